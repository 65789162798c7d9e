#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qzrender
{
// A mono or stereo WAV file opened for block-wise reading; throws RenderError
// with a one-line reason when the file cannot be used.
class WavReader
{
public:
    explicit WavReader (const juce::File& file);

    const juce::File& getFile() const noexcept { return file; }
    int getNumChannels() const noexcept;
    double getSampleRate() const noexcept;
    juce::int64 getLengthInSamples() const noexcept;
    int getBitsPerSample() const noexcept;
    bool isFloatingPoint() const noexcept;

    // Fills `numSamples` samples of every channel of `destination` (which has this file's channel count).
    void read (juce::AudioBuffer<float>& destination, juce::int64 startSample, int numSamples);

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavReader)
};
} // namespace qzrender
