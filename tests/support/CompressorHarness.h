#pragma once

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <functional>
#include <optional>

// Drives the compressor stage directly, the way the block frame does after its input gain,
// with parameters set as raw values (so tests can also reach values outside the knobs' ranges).
struct CompressorHarness
{
    using Set = juce::AudioChannelSet;
    using Signal = std::function<float (int channel, long long sample)>;

    explicit CompressorHarness (double rate = 48000.0, int maximumBlock = 512,
                                Set main = Set::stereo(), Set sidechain = Set::disabled())
        : sampleRate (rate)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (sidechain);
        layout.outputBuses.add (main);
        const auto accepted = processor.setBusesLayout (layout);
        jassert (accepted);
        juce::ignoreUnused (accepted);
        prepare (maximumBlock);
    }

    void prepare (int maximumBlock)
    {
        processor.prepareCompressor (sampleRate);
        processor.prepareSidechainStage (sampleRate, maximumBlock);
    }

    void set (const char* id, float value)
    {
        processor.ioState().getRawParameterValue (id)->store (value);
    }

    int mainChannels() const { return processor.getMainBusNumInputChannels(); }
    int sidechainChannels() const { return processor.getChannelCountOfBus (true, 1); }
    int hostChannels() const { return juce::jmax (mainChannels() + sidechainChannels(), mainChannels()); }

    // One block of `n` samples: main channels from `main`, sidechain channels from `sidechain`
    // (silence when absent); the block is left in `block` after processing.
    void run (int n, const Signal& main, const Signal& sidechain = {})
    {
        block.setSize (hostChannels(), n, false, false, true);
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int k = 0; k < n; ++k)
            {
                const auto t = position + k;
                if (c < mainChannels())
                    block.setSample (c, k, main (c, t));
                else
                    block.setSample (c, k, sidechain ? sidechain (c - mainChannels(), t) : 0.0f);
            }

        juce::MidiBuffer midi;
        processor.processMain (block, midi);
        position += n;
    }

    // Runs `seconds` of signal in blocks of `blockSize`; `afterBlock` sees every processed block.
    void runFor (double seconds, int blockSize, const Signal& main, const Signal& sidechain = {},
                 const std::function<void()>& afterBlock = {})
    {
        auto remaining = (long long) std::llround (seconds * sampleRate);
        while (remaining > 0)
        {
            const auto n = (int) juce::jmin ((long long) blockSize, remaining);
            run (n, main, sidechain);
            if (afterBlock)
                afterBlock();
            remaining -= n;
        }
    }

    float gr() const { return processor.compressorFeed().grNow.load(); }

    juce::ScopedJuceInitialiser_GUI juceInit;
    double sampleRate;
    VorletAudioProcessor processor;
    juce::AudioBuffer<float> block;
    long long position = 0;
};

// Signals whose detector envelope is known exactly: the detector's high-pass passes the Nyquist
// frequency with a gain of exactly 1, so an alternating ±a holds the envelope at a.
inline CompressorHarness::Signal nyquist (float amplitude)
{
    return [amplitude] (int, long long t) { return (t & 1) == 0 ? amplitude : -amplitude; };
}

inline CompressorHarness::Signal sine (double frequency, float amplitude, double rate = 48000.0)
{
    return [=] (int, long long t)
    {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) t / rate);
    };
}

inline CompressorHarness::Signal silence()
{
    return [] (int, long long) { return 0.0f; };
}

inline float dbToAmplitude (double db) { return (float) std::pow (10.0, db / 20.0); }
