// The full processBlock chain of the processor at 48 kHz stereo, timed per second of audio.
// Counters: cpu_per_audio_s (CPU seconds per second of audio) and realtime_x (how many times
// faster than real time).

#include "family/dsp/KernelTestSwitches.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int rate = (int) sampleRate;
constexpr double pi = juce::MathConstants<double>::pi;

// Ten seconds of a busy, dynamic stereo mix (partials, noise, a 2 Hz pulse) peaking near -3 dBFS,
// and a kick-like sidechain: enough to keep the compressor reducing and releasing all the time.
struct Material
{
    Material() : mix (2, 10 * rate), kick (2, 10 * rate)
    {
        juce::Random random (7);
        for (int i = 0; i < mix.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            const double pulse = 0.35 + 0.65 * std::pow (0.5 + 0.5 * std::cos (2.0 * pi * 2.0 * t), 3.0);
            const double tonal = 0.30 * std::sin (2.0 * pi * 110.0 * t) + 0.15 * std::sin (2.0 * pi * 220.7 * t)
                               + 0.10 * std::sin (2.0 * pi * 1327.0 * t) + 0.05 * std::sin (2.0 * pi * 5011.0 * t);
            for (int c = 0; c < 2; ++c)
            {
                const double noise = 0.25 * (random.nextDouble() * 2.0 - 1.0);
                mix.setSample (c, i, (float) (0.7 * pulse * (tonal * (c == 0 ? 1.0 : 0.9) + noise)));
            }
            const double beat = std::fmod (t, 0.5);
            const float k = (float) (0.8 * std::exp (-beat * 12.0) * std::sin (2.0 * pi * 55.0 * beat));
            kick.setSample (0, i, k);
            kick.setSample (1, i, k);
        }
    }

    juce::AudioBuffer<float> mix, kick;
};

const Material& material()
{
    static const Material m;
    return m;
}

struct Chain
{
    Chain (int block, bool truePeak, bool sidechain) : blockSize (block), useSidechain (sidechain)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);

        processor.ioState().getRawParameterValue ("gainMatch")->store (1.0f);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.ioStage().feed().truePeakMode.store (truePeak);

        buffer.setSize (sidechain ? 4 : 2, blockSize);
    }

    // Processes `samples` samples of the loud material (or of silence), continuing where it left off.
    void run (int samples, bool silent)
    {
        const auto& m = material();
        for (int done = 0; done < samples; done += blockSize)
        {
            const int n = juce::jmin (blockSize, samples - done);
            const int at = position % (m.mix.getNumSamples() - blockSize);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                if (silent || (silentKey && c >= 2))
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (c), n);
                else
                    juce::FloatVectorOperations::copy (buffer.getWritePointer (c),
                                                       (c < 2 ? m.mix : m.kick).getReadPointer (c % 2, at), n);
            }
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            processor.processBlock (block, midi);
            position += n;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    VorletAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int blockSize;
    bool useSidechain;
    int position = 0;
    bool silentKey = false;   // the sidechain bus connected but sent silence
};

void setCounters (benchmark::State& state, double audioSeconds)
{
    state.counters["cpu_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// Loud audio, one second per iteration. Arguments: block size, true peak, sidechain.
void loud (benchmark::State& state)
{
    Chain chain ((int) state.range (0), state.range (1) != 0, state.range (2) != 0);
    chain.run (rate, false);   // settle the averages and the envelopes first

    for (auto _ : state)
        chain.run (rate, false);

    setCounters (state, (double) state.iterations());
}

// The detector's controls all at work: link 50 %, mid/side, and the sidechain EQ's three bands.
void setDetectorControls (juce::AudioProcessorValueTreeState& params)
{
    params.getRawParameterValue ("link")->store (50.0f);
    params.getRawParameterValue ("channelMode")->store (1.0f);
    params.getRawParameterValue ("scFilter")->store (150.0f);
    params.getRawParameterValue ("scLowPass")->store (5000.0f);
    params.getRawParameterValue ("scBellFreq")->store (2500.0f);
    params.getRawParameterValue ("scBellGain")->store (4.0f);
}

// As loud() at sample peak without a sidechain, with the detector's controls at work on the
// plug-in's own input.
void loudDetectorControls (benchmark::State& state)
{
    Chain chain ((int) state.range (0), false, false);
    setDetectorControls (chain.processor.ioState());
    chain.run (rate, false);

    for (auto _ : state)
        chain.run (rate, false);

    setCounters (state, (double) state.iterations());
}

// The settings of the comparison with other compressors (../shared/peerbench) with the detector's
// controls at work as in loudDetectorControls: threshold -20 dB, gain match off, and a sidechain
// bus that is connected but silent, as a host that always connects it sends.
void peerConditions (benchmark::State& state)
{
    Chain chain ((int) state.range (0), false, true);
    auto& params = chain.processor.ioState();
    params.getRawParameterValue ("gainMatch")->store (0.0f);
    params.getRawParameterValue ("threshold")->store (-20.0f);
    setDetectorControls (params);
    chain.silentKey = true;
    chain.run (rate, false);

    for (auto _ : state)
        chain.run (rate, false);

    setCounters (state, (double) state.iterations());
}

// As loud() at sample peak without a sidechain, with 5 ms of lookahead (setting 0), or with the
// gain worked out at twice (1) or four times (2) the rate.
void loudLookaheadOversampling (benchmark::State& state)
{
    Chain chain ((int) state.range (0), false, false);
    auto& params = chain.processor.ioState();
    const auto setting = state.range (1);
    if (setting == 0)
        params.getRawParameterValue ("lookahead")->store (5.0f);
    else
        params.getRawParameterValue ("oversampling")->store ((float) setting);
    chain.run (rate, false);

    for (auto _ : state)
        chain.run (rate, false);

    setCounters (state, (double) state.iterations());
}

// As loud(), true peak, with the interpolators held to the SSE2 baseline that every x86-64 has.
void loudTruePeakSse2 (benchmark::State& state)
{
    family::KernelTestSwitches::truePeak = family::InstructionSet::sse2;
    Chain chain ((int) state.range (0), true, false);
    chain.run (rate, false);

    for (auto _ : state)
        chain.run (rate, false);
    family::KernelTestSwitches::truePeak = family::InstructionSet::avx512;

    setCounters (state, (double) state.iterations());
}

// Thirty seconds of digital silence straight after loud audio (which is not timed): the filters
// decay towards denormals over the first seconds. Arguments as above.
void silenceAfterLoud (benchmark::State& state)
{
    Chain chain ((int) state.range (0), state.range (1) != 0, state.range (2) != 0);

    for (auto _ : state)
    {
        state.PauseTiming();
        chain.run (2 * rate, false);
        state.ResumeTiming();
        chain.run (30 * rate, true);
    }

    setCounters (state, 30.0 * (double) state.iterations());
}
} // namespace

BENCHMARK (loud)
    ->ArgNames ({ "block", "truePeak", "sidechain" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (loudDetectorControls)
    ->ArgNames ({ "block" })
    ->ArgsProduct ({ { 64, 512 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (peerConditions)
    ->ArgNames ({ "block" })
    ->ArgsProduct ({ { 64, 512 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (loudLookaheadOversampling)
    ->ArgNames ({ "block", "setting" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (loudTruePeakSse2)
    ->ArgNames ({ "block" })
    ->Arg (512)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (silenceAfterLoud)
    ->ArgNames ({ "block", "truePeak", "sidechain" })
    ->ArgsProduct ({ { 512 }, { 0, 1 }, { 0 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
