/*
 * Measures a signal's peaks and loudness by interleaving each block for libebur128, which
 * accumulates its state across add() calls. getLevels() queries that state and converts the peaks
 * to decibels.
 */
#include "tools/render/LoudnessAnalyser.h"

#include "tools/render/RenderError.h"

namespace qzrender
{
namespace
{
double toDb (double linear)
{
    // Half of full scale gives about -6.02 dB; zero is handled apart because it has no logarithm.
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -HUGE_VAL;
}
} // namespace

void LoudnessAnalyser::StateDeleter::operator() (ebur128_state* s) const
{
    // The library takes the address of the pointer so that it can null it; here that only clears
    // the local copy.
    ebur128_destroy (&s);
}

LoudnessAnalyser::LoudnessAnalyser (int channels, double sampleRate)
    : numChannels (channels),
      state (ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate),
                           EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK))
{
    if (state == nullptr)
        throw RenderError ("cannot measure loudness of " + juce::String (channels) + " channels at "
                           + juce::String (sampleRate) + " Hz");
}

LoudnessAnalyser::~LoudnessAnalyser() = default;

void LoudnessAnalyser::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    jassert (block.getNumChannels() >= numChannels);
    // The vector keeps its capacity, so blocks no longer than an earlier one need no new
    // allocation.
    interleaved.resize ((size_t) (numSamples * numChannels));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* source = block.getReadPointer (channel);
        // In stereo, frame 3 of the second channel lands at 3 * 2 + 1 = 7.
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) (i * numChannels + channel)] = source[i];
    }

    if (ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) numSamples) != EBUR128_SUCCESS)
        throw RenderError ("loudness measurement failed");
}

Levels LoudnessAnalyser::getLevels() const
{
    Levels levels;
    double samplePeak = 0.0, truePeak = 0.0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        double value = 0.0;
        // The loudest channel sets the peak; a failed query leaves the maximum as it was.
        if (ebur128_sample_peak (state.get(), (unsigned int) channel, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value);
        if (ebur128_true_peak (state.get(), (unsigned int) channel, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);
    }

    levels.samplePeakDb = toDb (samplePeak);
    levels.truePeakDb = toDb (truePeak);

    // Silence (everything below the absolute gate) comes back as -HUGE_VAL.
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global (state.get(), &loudness) == EBUR128_SUCCESS)
        levels.loudnessLufs = loudness;

    return levels;
}
} // namespace qzrender
