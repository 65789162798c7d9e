#include "family/dsp/KernelTestSwitches.h"
#include "family/dsp/Compressor.h"
#include "family/dsp/LoudnessWeigher.h"
#include "family/dsp/TruePeak.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

// The whole processBlock chain, rendered bit for bit. Every sample that leaves the processor,
// every meter reading, the gain-match averages and correction, the reduction and the history go into one
// hash per scenario; the stored hashes were taken from the engine before any of its speed-ups.
// With the compressor's gains taken from the C library and the weighers in their transposed form
// (as they were then), a change of a single bit anywhere (a reordered sum, a fused multiply-add,
// a different logarithm) fails here. The hashes hold for glibc's libm on x86-64, whose expf,
// exp10f and log10f results they contain.
// The engine as it ships computes its gains itself and weighs in direct form; that render is
// held to the exact one within stated tolerances, every value compared.

namespace
{
using Set = juce::AudioChannelSet;
constexpr double pi = juce::MathConstants<double>::pi;

struct Hash
{
    std::uint64_t value = 1469598103934665603ull;   // FNV-1a

    void add (std::uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
        {
            value ^= (word >> (8 * i)) & 0xffu;
            value *= 1099511628211ull;
        }
    }

    void add (float f)
    {
        // NaNs count as one value: their payloads say nothing about the engine.
        if (std::isnan (f))
            f = std::numeric_limits<float>::quiet_NaN();
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        add (bits);
    }

    void add (double d)
    {
        if (std::isnan (d))
            d = std::numeric_limits<double>::quiet_NaN();
        std::uint64_t bits;
        std::memcpy (&bits, &d, sizeof bits);
        add ((std::uint32_t) bits);
        add ((std::uint32_t) (bits >> 32));
    }

    void add (int i) { add ((std::uint32_t) i); }
    void add (bool b) { add ((std::uint32_t) (b ? 1 : 0)); }
};

// What a value is, for comparing two renders: how far the engine's own gains may move it.
enum class Kind
{
    exact,        // upstream of the gains (input side, reduction, counters): the same bits
    sample,       // an output sample or peak: within 1e-6 absolute
    truePeak,     // a true peak, either meter's: within 5e-6 relative
    sum,          // an output sum of squares over `samples` samples, or a mean square (1 sample)
    weighed,      // the input's K-weighted power average: within 1e-11 relative
    decibels,     // an output level or correction in dB: within 1e-4 dB
};

// Every value of a render, in order, with its hash.
struct Render
{
    Hash hash;
    std::vector<double> values;
    std::vector<Kind> kinds;
    std::vector<int> samples;   // how many squares a sum holds

    template <typename T>
    void add (T v, Kind kind, int squares = 1)
    {
        hash.add (v);
        values.push_back ((double) v);
        kinds.push_back (kind);
        samples.push_back (squares);
    }
};

// Switches the compressor to the C library's gains, the weighers to the transposed form and the
// true-peak interpolators to unfused sums for one render.
struct ExactEngine
{
    using Switches = family::KernelTestSwitches;

    explicit ExactEngine (bool on)
        : previousGains (Switches::libraryGains),
          previousWeighers (Switches::transposedWeighers),
          previousPeaks (Switches::unfusedTruePeaks)
    {
        Switches::libraryGains = on;
        Switches::transposedWeighers = on;
        Switches::unfusedTruePeaks = on;
    }
    ~ExactEngine()
    {
        Switches::libraryGains = previousGains;
        Switches::transposedWeighers = previousWeighers;
        Switches::unfusedTruePeaks = previousPeaks;
    }
    const bool previousGains, previousWeighers, previousPeaks;
};

// A busy mix: partials, noise and a 2 Hz pulse, a stretch near full scale (to clip), a quiet
// stretch, and a kick-like sidechain. Deterministic for a given seed.
struct Signals
{
    explicit Signals (double rate) : sampleRate (rate) {}

    float mix (int channel, long long t)
    {
        const double s = (double) t / sampleRate;
        const double pulse = 0.3 + 0.7 * std::pow (0.5 + 0.5 * std::cos (2.0 * pi * 2.0 * s), 3.0);
        const double tonal = 0.30 * std::sin (2.0 * pi * 110.0 * s) + 0.15 * std::sin (2.0 * pi * 220.7 * s)
                           + 0.10 * std::sin (2.0 * pi * 1327.0 * s) + 0.05 * std::sin (2.0 * pi * 5011.0 * s);
        const double noise = 0.25 * (random.nextDouble() * 2.0 - 1.0);
        const double swell = std::fmod (s, 2.5) < 0.3 ? 1.6 : (std::fmod (s, 2.5) > 2.0 ? 0.02 : 0.9);
        return (float) (swell * pulse * (tonal * (channel == 0 ? 1.0 : 0.85) + noise));
    }

    float kick (long long t) const
    {
        const double beat = std::fmod ((double) t / sampleRate, 0.5);
        return (float) (0.8 * std::exp (-beat * 12.0) * std::sin (2.0 * pi * 55.0 * beat));
    }

    double sampleRate;
    juce::Random random { 11 };
};

struct Scenario
{
    const char* name;
    double sampleRate;
    Set main, sidechain;
    bool truePeak;
    std::vector<int> blockSizes;   // cycled
    double seconds;
    // Called before every block with the block's index and its start in seconds; may set
    // parameters, the meter mode, or return true to feed silence.
    std::function<bool (VorletAudioProcessor&, int, double)> before;
    // Called on every input sample after the signal is made; may replace it.
    std::function<float (int, long long, float)> tamper;
    std::uint64_t expected;
};

void set (VorletAudioProcessor& p, const char* id, float value)
{
    p.ioState().getRawParameterValue (id)->store (value);
}

Render render (const Scenario& scenario, bool exactEngine)
{
    const ExactEngine exact (exactEngine);
    juce::ScopedJuceInitialiser_GUI juceInit;
    VorletAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (scenario.main);
    layout.inputBuses.add (scenario.sidechain);
    layout.outputBuses.add (scenario.main);
    Render hash;
    if (! processor.setBusesLayout (layout))
        return hash;

    int largest = 0;
    for (auto n : scenario.blockSizes)
        largest = juce::jmax (largest, n);

    set (processor, "gainMatch", 1.0f);
    if (scenario.before)
        scenario.before (processor, -1, 0.0);
    processor.prepareToPlay (scenario.sampleRate, largest);
    processor.ioStage().feed().truePeakMode.store (scenario.truePeak);

    const int mainChannels = processor.getMainBusNumInputChannels();
    const int sidechainChannels = processor.getChannelCountOfBus (true, 1);
    juce::AudioBuffer<float> buffer (mainChannels + sidechainChannels, largest);
    juce::MidiBuffer midi;
    Signals signals (scenario.sampleRate);

    const auto total = (long long) std::llround (scenario.seconds * scenario.sampleRate);
    long long position = 0;
    auto& io = processor.ioStage();

    for (int index = 0; position < total; ++index)
    {
        const int n = (int) juce::jmin ((long long) scenario.blockSizes[(size_t) index % scenario.blockSizes.size()],
                                        total - position);
        const bool silent = scenario.before ? scenario.before (processor, index, (double) position / scenario.sampleRate)
                                            : false;

        for (int k = 0; k < n; ++k)
        {
            const auto t = position + k;
            const float kick = signals.kick (t);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                float v = c < mainChannels ? signals.mix (c, t) : kick * (c == mainChannels ? 1.0f : 0.7f);
                if (silent)
                    v = 0.0f;
                if (scenario.tamper)
                    v = scenario.tamper (c, t, v);
                buffer.setSample (c, k, v);
            }
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        processor.processBlock (block, midi);

        for (int c = 0; c < mainChannels; ++c)
            for (int k = 0; k < n; ++k)
                hash.add (block.getSample (c, k), Kind::sample);

        hash.add (io.feed().matchDbShown.load(), Kind::decibels);
        hash.add (io.gainMatch().correctionDb(), Kind::decibels);
        hash.add (io.gainMatch().inputAverage(), Kind::weighed);
        hash.add (io.gainMatch().outputAverage(), Kind::sum);
        hash.add (processor.compressorFeed().grNow.load(), Kind::exact);
        // Whether delta or listen replaced the output, as the IO stage was told.
        const auto on = [&processor] (const char* id) { return processor.ioState().getRawParameterValue (id)->load() > 0.5f; };
        const auto monitored = on ("delta") || (processor.sidechainActive() && on ("scListen"));
        hash.add (monitored ? 1.0f : 0.0f, Kind::exact);
        hash.add (processor.sidechainActive(), Kind::exact);
        hash.add (processor.compressorFeed().blocks.load(), Kind::exact);

        // A meter's reader comes by now and then, as the editor's timer does.
        if (index % 3 == 2)
        {
            for (auto* tap : { &io.feed().input, &io.feed().output })
            {
                const bool output = tap == &io.feed().output;
                hash.add (tap->samples.exchange (0), Kind::exact);
                hash.add (tap->clipped.exchange (false), Kind::exact);
                const bool interpolated = io.feed().truePeakMode.load();
                for (int c = 0; c < 2; ++c)
                    hash.add (tap->peak[c].exchange (0.0f), interpolated ? Kind::truePeak : (output ? Kind::sample : Kind::exact));
                hash.add (tap->channels.load(), Kind::exact);
            }
        }
        position += n;
    }

    hash.add (processor.compressorFeed().historyWrite.load(), Kind::exact);
    for (int i = 0; i < VorletAudioProcessor::historySize; ++i)
    {
        hash.add (processor.compressorFeed().historyIn[(size_t) i].load(), Kind::exact);
        hash.add (processor.compressorFeed().historyOut[(size_t) i].load(), Kind::decibels);
        hash.add (processor.compressorFeed().historyGr[(size_t) i].load(), Kind::exact);
    }
    return hash;
}

// Turns the knobs through their ranges over a render, a step every few blocks.
bool sweepKnobs (VorletAudioProcessor& p, int index, double)
{
    if (index < 0)
        return false;
    const int step = index / 7;
    set (p, "threshold", -36.0f + 6.5f * (float) (step % 6));
    set (p, "ratio", step % 5 == 4 ? 25.0f : 1.0f + 2.7f * (float) (step % 5));
    set (p, "attack", step % 4 == 0 ? 0.0f : 0.37f * (float) (step % 4) * (float) (step % 4) * 20.0f);
    set (p, "release", step % 3 == 0 ? 2.0f : 90.0f * (float) (step % 3) * (float) (step % 7 + 1));
    set (p, "autorelease", step % 4 < 2 ? 1.0f : 0.0f);
    set (p, "mix", step % 5 == 3 ? 35.0f : (step % 9 == 8 ? 0.0f : 100.0f));
    set (p, "inGain", step % 6 == 5 ? 6.0f : (step % 6 == 2 ? -9.5f : 0.0f));
    set (p, "outGain", step % 8 == 7 ? -3.0f : (step % 8 == 1 ? 2.5f : 0.0f));
    set (p, "gainMatch", step % 10 == 9 ? 0.0f : 1.0f);
    return false;
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list {
        { "defaults, sample peak, 512", 48000.0, Set::stereo(), Set::disabled(), false, { 512 }, 6.0,
          [] (VorletAudioProcessor&, int, double s) { return s >= 4.5; },   // the last 1.5 s silent
          {}, 0xba178e6dd7420206ull },
        { "defaults, true peak, 64", 48000.0, Set::stereo(), Set::disabled(), true, { 64 }, 3.0, {}, {}, 0x43e8ff7cae3d406aull },
        { "knobs swept, odd block sizes", 48000.0, Set::stereo(), Set::disabled(), false,
          { 1, 17, 512, 333, 64, 2048, 5, 960, 4096 }, 8.0, sweepKnobs, {}, 0x20c82495c65a51cdull },
        { "knobs swept, 44.1 kHz, true peak", 44100.0, Set::stereo(), Set::disabled(), true,
          { 441, 128, 7 }, 6.0, sweepKnobs, {}, 0x9c0fad745c8e5022ull },
        { "sidechain: filter, listen, delta, mix", 48000.0, Set::stereo(), Set::stereo(), false, { 256, 100 }, 8.0,
          [] (VorletAudioProcessor& p, int index, double s)
          {
              set (p, "scFilter", s < 2.0 ? 20.0f : (s < 4.0 ? 150.0f : (s < 5.0 ? 21.5f : 700.0f)));
              set (p, "scListen", s >= 3.0 && s < 3.5 ? 1.0f : 0.0f);
              set (p, "delta", (s >= 4.0 && s < 5.0) || s >= 7.5 ? 1.0f : 0.0f);
              set (p, "mix", s >= 4.5 ? 50.0f : 100.0f);
              set (p, "threshold", -24.0f);
              set (p, "autorelease", s < 6.0 ? 1.0f : 0.0f);
              return index >= 0 && s < 0.3;   // silent at first: the detector waits for the sidechain
          },
          {}, 0x8de0604debf8ae9ull },
        { "bypass: fades, reversals, held", 48000.0, Set::stereo(), Set::disabled(), true, { 160, 512 }, 5.0,
          [] (VorletAudioProcessor& p, int index, double s)
          {
              if (index < 0)
                  return false;
              const bool on = (s >= 1.0 && s < 1.004) || (s >= 2.0 && s < 3.0) || s >= 4.0;
              set (p, "bypass", on ? 1.0f : 0.0f);
              set (p, "inGain", s >= 2.5 ? 4.0f : 0.0f);
              return false;
          },
          {}, 0x878f1e40682b5bacull },
        { "mono, mono sidechain, true peak", 48000.0, Set::mono(), Set::mono(), true, { 300, 48 }, 5.0,
          [] (VorletAudioProcessor& p, int, double s)
          {
              set (p, "scFilter", 80.0f);
              set (p, "autorelease", s < 2.5 ? 1.0f : 0.0f);
              set (p, "outGain", s >= 1.0 ? 6.0f : 0.0f);
              return false;
          },
          {}, 0xaca8245c54e6331aull },
        { "non-finite and full-scale samples", 48000.0, Set::stereo(), Set::disabled(), false, { 512, 73 }, 4.0,
          [] (VorletAudioProcessor& p, int, double s)
          {
              p.ioStage().feed().truePeakMode.store (s >= 2.0);
              return false;
          },
          [] (int c, long long t, float v)
          {
              if (t == 30000 + c)
                  return std::numeric_limits<float>::quiet_NaN();
              if (t == 70000)
                  return std::numeric_limits<float>::infinity();
              if (t >= 110000 && t < 110004)
                  return c == 0 ? 1.0f : -0.9996f;
              return v;
          },
          0x899c1167d56c378bull },
        { "silence after loud audio: the decay into denormals", 48000.0, Set::stereo(), Set::disabled(), true,
          { 512 }, 12.0, [] (VorletAudioProcessor&, int, double s) { return s >= 1.0; }, {}, 0x1e7db0b0e718f90cull },
    };
    return list;
}
} // namespace

TEST (ChainGolden, RendersBitForBitAsBeforeAsTheExactEngine)
{
   #if ! (defined (__GLIBC__) && (defined (__x86_64__) || defined (_M_X64)))
    GTEST_SKIP() << "the stored hashes contain glibc's x86-64 libm results";
   #endif

    for (const auto& scenario : scenarios())
    {
        const auto got = render (scenario, true).hash.value;
        EXPECT_EQ (got, scenario.expected) << scenario.name << ": 0x" << std::hex << got;
    }
}

// The engine's own gains are within one unit in the last place of the library's, and nothing
// upstream of them (detector, reduction, input side) may move at all, but for the meters' true
// peaks, which the interpolators' fused sums move by a few units in the last place: within 5e-6
// of the peak (see TruePeak.FusedLevelsAgreeAndStayCloseToTheUnfusedSums for the bound). The direct-form weighers
// are the same filters with other roundings: the input's weighed average, which nothing else
// moves, stays within 1e-11 of the transposed form's (relative; about 1e-14 here). An output
// sample moves by at most that unit times its level, held here to 1e-6 (−120 dBFS). A sum of N squares whose
// samples each move by at most 1e-6 moves by at most 2e-6·√(N·sum) + N·1e-12 (Cauchy–Schwarz), a
// mean square by 2e-6·√mean + 1e-12; this bound holds even where delta leaves a tiny output whose
// relative error is large. Levels and corrections in dB: 1e-4 dB, far below anything visible.
TEST (ChainGolden, TheEngineStaysWithinItsTolerancesOfTheExactRender)
{
    for (const auto& scenario : scenarios())
    {
        const auto exact = render (scenario, true);
        const auto engine = render (scenario, false);
        EXPECT_EQ (render (scenario, false).hash.value, engine.hash.value) << scenario.name << ": a rerun differs";
        ASSERT_EQ (engine.values.size(), exact.values.size()) << scenario.name;

        double worst[6] {};
        for (size_t i = 0; i < exact.values.size(); ++i)
        {
            const auto a = exact.values[i], b = engine.values[i];
            const auto kind = exact.kinds[i];
            if (std::isnan (a) || std::isnan (b))
            {
                ASSERT_EQ (std::isnan (a), std::isnan (b)) << scenario.name << ", value " << i;
                continue;
            }
            if (juce::exactlyEqual (a, b))
                continue;

            const auto apart = std::abs (a - b);
            const auto relative = apart / std::max (std::abs (a), 1.0e-30);
            auto& w = worst[(int) kind];
            switch (kind)
            {
                case Kind::exact:    ASSERT_EQ (a, b) << scenario.name << ", value " << i; break;
                case Kind::sample:   w = std::max (w, apart);    ASSERT_LE (apart, 1.0e-6) << scenario.name << ", value " << i; break;
                case Kind::sum:
                {
                    const auto n = (double) exact.samples[i];
                    w = std::max (w, relative);
                    ASSERT_LE (apart, 2.0e-6 * std::sqrt (n * std::abs (a)) + n * 1.0e-12) << scenario.name << ", value " << i;
                    break;
                }
                case Kind::weighed:  w = std::max (w, relative); ASSERT_LE (relative, 1.0e-11) << scenario.name << ", value " << i; break;
                case Kind::truePeak: w = std::max (w, relative); ASSERT_LE (relative, 5.0e-6) << scenario.name << ", value " << i; break;
                case Kind::decibels: w = std::max (w, apart);    ASSERT_LE (apart, 1.0e-4) << scenario.name << ", value " << i; break;
            }
        }
        std::printf ("%s: furthest sample %.3g, sum %.3g relative, weighed %.3g relative, true peak %.3g relative, "
                     "level %.3g dB\n", scenario.name, worst[(int) Kind::sample], worst[(int) Kind::sum],
                     worst[(int) Kind::weighed], worst[(int) Kind::truePeak], worst[(int) Kind::decibels]);
    }
}
