#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qzrender
{
// How far the output's level falls below the input's, measured as the RMS over all
// channels in consecutive 20 ms windows; the largest such drop over the file.
// Windows where the input is quieter than -70 dBFS (silence) do not count.
class LevelDropTracker
{
public:
    static constexpr double windowSeconds = 0.020;
    static constexpr double silenceDb = -70.0;

    LevelDropTracker (int numChannels, double sampleRate);

    void add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples);

    // The largest drop in dB so far, 0 when the output never fell below the input;
    // a final window shorter than half a window is left out.
    double getLargestDropDb() const;

private:
    void closeWindow (double& largest) const;

    int numChannels;
    int windowLength;
    int samplesInWindow = 0;
    double inputSquares = 0.0, outputSquares = 0.0;
    double largestDropDb = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelDropTracker)
};
} // namespace qzrender
