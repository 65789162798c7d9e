#pragma once

#include "family/dsp/CompressorStage.h"
#include "family/dsp/DenormalsOff.h"

#include <cmath>
#include <functional>

// Drives the compressor stage directly, the way the block frame does after its input gain, with
// settings written straight into `settings` (so tests can also reach values outside the knobs'
// ranges).
struct CompressorHarness
{
    using Set = juce::AudioChannelSet;
    using Signal = std::function<float (int channel, long long sample)>;

    explicit CompressorHarness (double rate = 48000.0, int maximumBlock = 512,
                                Set main = Set::stereo(), Set sidechain = Set::disabled())
        : sampleRate (rate), mainChannels (main.size()), sidechainChannels (sidechain.size())
    {
        prepare (maximumBlock);
    }

    void prepare (int maximumBlock) { stage.prepare (sampleRate, maximumBlock); }

    family::CompressorSettings& law() { return settings.compressor; }

    // One block of `n` samples: main channels from `main`, sidechain channels from `sidechain`
    // (silence when absent); the main channels are left in `block` after processing.
    void run (int n, const Signal& main, const Signal& sidechain = {})
    {
        block.setSize (mainChannels, n, false, false, true);
        sidechainBlock.setSize (sidechainChannels, n, false, false, true);
        for (int c = 0; c < mainChannels; ++c)
            for (int k = 0; k < n; ++k)
                block.setSample (c, k, main (c, position + k));
        for (int c = 0; c < sidechainChannels; ++c)
            for (int k = 0; k < n; ++k)
                sidechainBlock.setSample (c, k, sidechain ? sidechain (c, position + k) : 0.0f);

        const family::DenormalsOff noDenormals;
        monitored = stage.process (block, sidechainBlock, settings);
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

    float gr() const { return stage.feed().grNow.load(); }
    const family::CompressorFeed& feed() const { return stage.feed(); }

    double sampleRate;
    int mainChannels, sidechainChannels;
    family::CompressorStage stage;
    family::CompressorStageSettings settings;
    juce::AudioBuffer<float> block, sidechainBlock;
    bool monitored = false;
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
