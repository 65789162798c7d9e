#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qzrender
{
// Writes a WAV file into a hidden temporary file next to the target and moves it
// into place on commit(), so a failed render never leaves a partial file behind:
// without commit() the temporary file is removed when the writer goes away.
class WavWriter
{
public:
    // 32 bits means IEEE float; 8, 16 and 24 are integer PCM.
    WavWriter (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample);
    ~WavWriter();

    void write (const juce::AudioBuffer<float>& source, int numSamples);
    void commit();

private:
    [[noreturn]] void fail() const;

    juce::File target;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr;   // owned by `writer`; kept to see write errors

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavWriter)
};
} // namespace qzrender
