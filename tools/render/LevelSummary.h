#pragma once

#include "tools/render/LevelDropTracker.h"
#include "tools/render/LoudnessAnalyser.h"

namespace qzrender
{
// The levels of a render's input and output, and the printed summary of them.
class LevelSummary
{
public:
    LevelSummary (int numChannels, double sampleRate);

    void add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples);

    Levels getInputLevels() const { return input.getLevels(); }
    Levels getOutputLevels() const { return output.getLevels(); }
    double getLargestDropDb() const { return drop.getLargestDropDb(); }

    // Three aligned lines: input, output and the largest 20 ms drop.
    juce::String format() const;

    // One decimal, or "-inf" for silence.
    static juce::String formatDb (double value);

private:
    LoudnessAnalyser input, output;
    LevelDropTracker drop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelSummary)
};
} // namespace qzrender
