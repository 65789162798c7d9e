/*
 * Feeds each block to separate loudness meters for input and output and to the drop tracker, then
 * formats their readings as text.
 */
#include "tools/render/LevelSummary.h"

namespace qzrender
{
namespace
{
juce::String formatLine (const char* name, const Levels& levels)
{
    // Padding to six characters lines up the columns: "-9.5" gets two leading spaces and "-12.3"
    // one.
    const auto field = [] (double value) { return LevelSummary::formatDb (value).paddedLeft (' ', 6); };
    return juce::String (name) + ": peak " + field (levels.samplePeakDb) + " dBFS, true peak "
           + field (levels.truePeakDb) + " dBTP, loudness " + field (levels.loudnessLufs) + " LUFS\n";
}
} // namespace

LevelSummary::LevelSummary (int numChannels, double sampleRate)
    : input (numChannels, sampleRate),
      output (numChannels, sampleRate),
      drop (numChannels, sampleRate)
{
}

void LevelSummary::add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int numSamples)
{
    input.add (in, numSamples);
    output.add (out, numSamples);
    drop.add (in, out, numSamples);
}

juce::String LevelSummary::format() const
{
    return formatLine ("input ", getInputLevels())
           + formatLine ("output", getOutputLevels())
           + "largest drop below input over 20 ms: " + formatDb (getLargestDropDb()) + " dB\n";
}

juce::String LevelSummary::formatDb (double value)
{
    // Not-a-number also ends up as "-inf", because its comparison with zero is false.
    if (! std::isfinite (value))
        return value > 0.0 ? "inf" : "-inf";

    // Avoid printing "-0.0" for values that round to zero.
    const auto rounded = std::round (value * 10.0) / 10.0;
    // For example, -0.04 rounds to negative zero, compares equal to zero and prints as "0.0".
    return juce::String (juce::exactlyEqual (rounded, 0.0) ? 0.0 : rounded, 1);
}
} // namespace qzrender
