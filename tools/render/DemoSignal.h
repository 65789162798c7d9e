#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace qzrender
{
// The product's demo material: eight seconds of a drum pattern (kick, snare, hats)
// and a bass line at 120 BPM, at mix-bus level (sample peak -4 dBFS), always the
// same samples so renders of it can be compared.
class DemoSignal
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr double lengthSeconds = 8.0;
    static constexpr int numChannels = 2;
    static constexpr int bitsPerSample = 24;
    static constexpr double peakDb = -4.0;

    static juce::AudioBuffer<float> generate();

    // Writes the demo as a 48 kHz stereo 24-bit WAV file.
    static void write (const juce::File& file);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemoSignal)
};
} // namespace qzrender
