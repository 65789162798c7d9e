#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <memory>
#include <vector>

namespace qzrender
{
struct Levels
{
    double samplePeakDb = -HUGE_VAL;    // dBFS
    double truePeakDb = -HUGE_VAL;      // dBTP
    double loudnessLufs = -HUGE_VAL;    // integrated, gated
};

// Sample peak, true peak and integrated loudness of one signal (ITU-R BS.1770 /
// EBU R 128, measured by libebur128), fed block by block.
class LoudnessAnalyser
{
public:
    LoudnessAnalyser (int numChannels, double sampleRate);
    ~LoudnessAnalyser();

    void add (const juce::AudioBuffer<float>& block, int numSamples);
    Levels getLevels() const;

private:
    struct StateDeleter
    {
        void operator() (ebur128_state* state) const;
    };

    int numChannels;
    std::unique_ptr<ebur128_state, StateDeleter> state;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAnalyser)
};
} // namespace qzrender
