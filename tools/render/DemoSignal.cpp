#include "tools/render/DemoSignal.h"

#include "tools/render/WavWriter.h"

namespace qzrender
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double beatSeconds = 0.5;   // 120 BPM

// Adds `value` to both channels with a constant-power pan (-1 left .. +1 right).
void addPanned (juce::AudioBuffer<float>& buffer, int index, double value, double pan)
{
    const auto angle = (pan + 1.0) * juce::MathConstants<double>::pi * 0.25;
    buffer.addSample (0, index, (float) (value * std::cos (angle)));
    buffer.addSample (1, index, (float) (value * std::sin (angle)));
}

// A kick: a sine that falls quickly from about 140 Hz to 48 Hz, with a short click.
void addKick (juce::AudioBuffer<float>& buffer, int start, double gain)
{
    const auto length = std::min ((int) (0.45 * DemoSignal::sampleRate), buffer.getNumSamples() - start);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / DemoSignal::sampleRate;
        const auto frequency = 48.0 + 92.0 * std::exp (-t / 0.035);
        phase += twoPi * frequency / DemoSignal::sampleRate;
        const auto body = std::sin (phase) * std::exp (-t / 0.22);
        const auto click = std::sin (twoPi * 1800.0 * t) * std::exp (-t / 0.002) * 0.3;
        addPanned (buffer, start + i, gain * (body + click), 0.0);
    }
}

// A snare: a 190 Hz tone under a burst of brightened noise, both decaying fast.
void addSnare (juce::AudioBuffer<float>& buffer, int start, double gain, juce::Random& random)
{
    const auto length = std::min ((int) (0.3 * DemoSignal::sampleRate), buffer.getNumSamples() - start);
    double previousNoise = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / DemoSignal::sampleRate;
        const auto noise = random.nextDouble() * 2.0 - 1.0;
        const auto bright = noise - 0.6 * previousNoise;   // gentle high-pass
        previousNoise = noise;
        const auto tone = std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.05);
        addPanned (buffer, start + i, gain * (0.7 * tone + 0.5 * bright * std::exp (-t / 0.08)), 0.1);
    }
}

// A closed hat: a very short burst of high-passed noise.
void addHat (juce::AudioBuffer<float>& buffer, int start, double gain, double pan, juce::Random& random)
{
    const auto length = std::min ((int) (0.06 * DemoSignal::sampleRate), buffer.getNumSamples() - start);
    double previousNoise = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / DemoSignal::sampleRate;
        const auto noise = random.nextDouble() * 2.0 - 1.0;
        const auto bright = noise - previousNoise;
        previousNoise = noise;
        addPanned (buffer, start + i, gain * bright * std::exp (-t / 0.012), pan);
    }
}

// A bass note: the first four harmonics of a saw, with a short attack and a plucked decay.
void addBassNote (juce::AudioBuffer<float>& buffer, int start, int length, double frequency, double gain)
{
    length = std::min (length, buffer.getNumSamples() - start);
    const auto release = (int) (0.01 * DemoSignal::sampleRate);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / DemoSignal::sampleRate;
        double wave = 0.0;
        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            wave += std::sin (twoPi * frequency * harmonic * t) / harmonic;

        const auto attack = std::min (1.0, t / 0.004);
        const auto decay = 0.55 + 0.45 * std::exp (-t / 0.12);
        const auto tail = std::min (1.0, (length - i) / (double) release);
        addPanned (buffer, start + i, gain * wave * attack * decay * tail, 0.0);
    }
}
} // namespace

juce::AudioBuffer<float> DemoSignal::generate()
{
    const auto numSamples = (int) (lengthSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();

    juce::Random random (0x515a);   // fixed seed: the demo is the same every time
    const auto at = [] (double beats) { return (int) std::lround (beats * beatSeconds * sampleRate); };
    const auto beats = (int) (lengthSeconds / beatSeconds);

    for (int beat = 0; beat < beats; ++beat)
    {
        const auto inBar = beat % 4;
        if (inBar == 0 || inBar == 2)
            addKick (buffer, at (beat), 0.9);
        if (inBar == 2 && (beat / 4) % 2 == 1)
            addKick (buffer, at (beat + 0.75), 0.6);   // a pickup every other bar
        if (inBar == 1 || inBar == 3)
            addSnare (buffer, at (beat), 0.8, random);

        for (int eighth = 0; eighth < 2; ++eighth)
            addHat (buffer, at (beat + 0.5 * eighth), eighth == 0 ? 0.12 : 0.08, eighth == 0 ? -0.4 : 0.4, random);
    }

    // Eighth notes around E1 - G1 - A1 - D2, one bar each, octave jumps on the offbeats.
    const double roots[] = { 41.20, 49.00, 55.00, 73.42 };
    for (int eighth = 0; eighth < beats * 2; ++eighth)
    {
        const auto root = roots[(eighth / 8) % 4];
        const auto frequency = (eighth % 4 == 3) ? root * 2.0 : root;
        addBassNote (buffer, at (eighth * 0.5), at (0.45), frequency, 0.35);
    }

    const auto peak = buffer.getMagnitude (0, numSamples);
    buffer.applyGain (juce::Decibels::decibelsToGain ((float) peakDb) / peak);
    return buffer;
}

void DemoSignal::write (const juce::File& file)
{
    const auto buffer = generate();
    WavWriter writer (file, sampleRate, numChannels, bitsPerSample);
    writer.write (buffer, buffer.getNumSamples());
    writer.commit();
}
} // namespace qzrender
