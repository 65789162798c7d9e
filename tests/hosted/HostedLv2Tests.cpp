#include "AllocationCounter.h"
#include "Lv2Host.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

// The built LV2 as Linux hosts drive it, beside the built VST3: JUCE's LV2 host with the buses it
// lays out by default, the host's enable port against the product's own Bypass, ports left
// unconnected, and blocks of every size with and without a promise of a largest one.

namespace
{
constexpr double rate = 48000.0;
constexpr int announced = 512;

// A loud two-tone signal the default settings (threshold -14 dB) compress by several dB.
float signal (int channel, long long k)
{
    const auto t = (double) k / rate;
    return (float) (0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t + channel)
                    + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 131.0 * t));
}

double rmsDb (const float* x, int n)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += (double) x[k] * x[k];
    return 10.0 * std::log10 (sum / juce::jmax (1, n) + 1.0e-30);
}

float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = a.size() == b.size() ? 0.0f : std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < juce::jmin (a.size(), b.size()); ++k)
        worst = juce::jmax (worst, std::abs (a[k] - b[k]));
    return worst;
}

// Runs a hosted plug-in over `blocks` blocks of the signal on its main channels (the rest silent)
// and returns the left output of the last one, with its input beside it.
struct LastBlock
{
    std::vector<float> in, out;
    double inDb() const { return rmsDb (in.data(), (int) in.size()); }
    double outDb() const { return rmsDb (out.data(), (int) out.size()); }
    bool passedThrough() const { return maxDifference (in, out) < 1.0e-6f; }
};

LastBlock runHosted (juce::AudioPluginInstance& plugin, int blocks, long long& position)
{
    const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const auto mainChannels = plugin.getChannelCountOfBus (true, 0);
    juce::AudioBuffer<float> buffer (channels, announced);
    juce::MidiBuffer midi;
    LastBlock last;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        for (int c = 0; c < mainChannels; ++c)
            for (int k = 0; k < announced; ++k)
                buffer.setSample (c, k, signal (c, position + k));
        last.in.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + announced);
        plugin.processBlock (buffer, midi);
        position += announced;
    }
    last.out.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + announced);
    return last;
}

// 40 blocks of 512 samples: far past the bypass's 8 ms crossfade and the compressor's attack.
constexpr int settle = 40;

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginInstance>()> load;
    std::function<juce::AudioProcessorParameter* (juce::AudioPluginInstance&)> productBypass;
};

const Format formats[] = {
    { "VST3", [] { return qztest::loadBuiltVst3 (rate, announced); },
      [] (juce::AudioPluginInstance& p) -> juce::AudioProcessorParameter* { return qztest::findHostedParameter (p, "bypass"); } },
    { "LV2", [] { return qztest::loadBuiltLv2 (rate, announced); },
      [] (juce::AudioPluginInstance& p) { return qztest::findLv2Parameter (p, "bypass"); } },
};
} // namespace

// JUCE's LV2 host connects no buffer to the ports of a bus it has disabled, the sidechain by
// default; the plug-in must read those as silence. The main output must be what the VST3 makes.
TEST (HostedLv2, ProcessesWithTheBusesAJuceHostLaysOut)
{
    using Set = juce::AudioChannelSet;
    struct Layout { const char* name; bool asLoaded; Set sidechain; };
    const Layout layouts[] = {
        { "as the host loads it", true, Set::disabled() },
        { "every optional bus disabled (the sidechain)", false, Set::disabled() },
        { "sidechain enabled, silent", false, Set::stereo() },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        auto lv2 = qztest::loadBuiltLv2 (rate, announced);
        auto vst3 = qztest::loadBuiltVst3 (rate, announced);
        ASSERT_TRUE (lv2 != nullptr && vst3 != nullptr);
        ASSERT_EQ (lv2->getBusCount (true), 2);

        if (layout.asLoaded)
        {
            EXPECT_FALSE (lv2->getBus (true, 1)->isEnabled()) << "the case that crashed: no buffer on the sidechain ports";
        }
        else
        {
            auto buses = lv2->getBusesLayout();
            buses.inputBuses.getReference (1) = layout.sidechain;
            ASSERT_TRUE (lv2->setBusesLayout (buses));
        }
        // The main bus cannot be disabled: its ports are not optional.
        auto noMain = lv2->getBusesLayout();
        noMain.inputBuses.getReference (0) = Set::disabled();
        EXPECT_FALSE (lv2->checkBusesLayoutSupported (noMain));

        auto vst3Buses = vst3->getBusesLayout();
        vst3Buses.inputBuses.getReference (1) = lv2->getBus (true, 1)->getCurrentLayout();
        ASSERT_TRUE (vst3->setBusesLayout (vst3Buses));

        lv2->prepareToPlay (rate, announced);
        vst3->prepareToPlay (rate, announced);
        long long lv2Position = 0, vst3Position = 0;
        const auto fromLv2 = runHosted (*lv2, settle, lv2Position);
        const auto fromVst3 = runHosted (*vst3, settle, vst3Position);

        EXPECT_LT (fromLv2.outDb(), fromLv2.inDb() - 3.0) << "not compressed";
        EXPECT_LT (maxDifference (fromLv2.out, fromVst3.out), 1.0e-6f) << "the LV2's output differs from the VST3's";
    }
}

// The product's own Bypass, set as the editor or automation sets it, must hold in both formats
// with the host's own bypass left alone, and survive a save and restore; the host's bypass must
// bypass as well. What JUCE's LV2 wrapper did before: it wrote its enable port (1) into the
// parameter at every block, so the product's Bypass went back to Off at once.
TEST (HostedBypass, ProductsBypassAndHostsBypassBothHoldAcrossSaveAndRestore)
{
    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        auto plugin = format.load();
        ASSERT_NE (plugin, nullptr);
        auto* bypass = format.productBypass (*plugin);
        auto* hostBypass = plugin->getBypassParameter();
        ASSERT_TRUE (bypass != nullptr && hostBypass != nullptr);
        plugin->prepareToPlay (rate, announced);

        long long position = 0;
        const auto compressed = runHosted (*plugin, settle, position);
        ASSERT_LT (compressed.outDb(), compressed.inDb() - 3.0);

        bypass->setValueNotifyingHost (1.0f);
        const auto productBypassed = runHosted (*plugin, settle, position);
        EXPECT_TRUE (productBypassed.passedThrough()) << "output " << productBypassed.outDb() << " dB, input " << productBypassed.inDb() << " dB";

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        auto restored = format.load();
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (saved.getData(), (int) saved.getSize());
        restored->prepareToPlay (rate, announced);
        long long restoredPosition = 0;
        const auto afterRestore = runHosted (*restored, settle, restoredPosition);
        EXPECT_TRUE (afterRestore.passedThrough()) << "restored: output " << afterRestore.outDb() << " dB, input " << afterRestore.inDb() << " dB";

        bypass->setValueNotifyingHost (0.0f);
        const auto back = runHosted (*plugin, settle, position);
        EXPECT_LT (back.outDb(), back.inDb() - 3.0) << "Bypass off does not bring the compressor back";

        hostBypass->setValueNotifyingHost (1.0f);
        const auto hostBypassed = runHosted (*plugin, settle, position);
        EXPECT_TRUE (hostBypassed.passedThrough()) << "host bypass: output " << hostBypassed.outDb() << " dB";
        hostBypass->setValueNotifyingHost (0.0f);
        const auto hostBack = runHosted (*plugin, settle, position);
        EXPECT_LT (hostBack.outDb(), hostBack.inDb() - 3.0);

        std::printf ("[bypass %s] input %.2f dB RMS; compressed %.2f dB; product's Bypass: max |out - in| %.3g, "
                     "after restore %.3g; Bypass off %.2f dB; host bypass %.3g; host bypass off %.2f dB\n",
                     format.name, compressed.inDb(), compressed.outDb(), (double) maxDifference (productBypassed.in, productBypassed.out),
                     (double) maxDifference (afterRestore.in, afterRestore.out), back.outDb(),
                     (double) maxDifference (hostBypassed.in, hostBypassed.out), hostBack.outDb());
    }
}

namespace
{
// A raw LV2 instance with all its audio ports on buffers of this fixture; `run` processes the
// signal's next n samples and keeps the left output.
struct RawSession
{
    explicit RawSession (qztest::RawLv2::Features features, int longest = announced) : lv2 (features)
    {
        for (auto& b : buffers)
            b.assign ((size_t) longest, 0.0f);
        connectAll();
    }

    void connectAll()
    {
        const char* symbols[] = { "audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4", "audio_out_1", "audio_out_2" };
        for (int i = 0; i < 6; ++i)
            lv2.connectAudio (symbols[i], buffers[(size_t) i].data());
    }

    void run (int n)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < n; ++k)
                buffers[(size_t) c][(size_t) k] = signal (c, position + k);
        lv2.run (n);
        output.insert (output.end(), buffers[4].begin(), buffers[4].begin() + n);
        lastIn.assign (buffers[0].begin(), buffers[0].begin() + n);
        lastOut.assign (buffers[4].begin(), buffers[4].begin() + n);
        position += n;
    }

    qztest::RawLv2 lv2;
    std::array<std::vector<float>, 6> buffers;
    std::vector<float> output, lastIn, lastOut;
    long long position = 0;
};
} // namespace

// The enable port acts when it changes, and only then; between changes the product's Bypass is
// the product's. The plug-in tells the host what its Bypass became, as for any parameter.
TEST (RawLv2, EnablePortMovesBypassOnlyWhenItChanges)
{
    RawSession s ({});
    ASSERT_TRUE (s.lv2.loaded());
    const auto blocks = [&] (int count) { for (int b = 0; b < count; ++b) s.run (announced); };
    const auto bypassed = [&] { return maxDifference (s.lastIn, s.lastOut) < 1.0e-6f; };

    blocks (settle);
    EXPECT_FALSE (bypassed());
    EXPECT_TRUE (std::isnan (s.lv2.reported ("bypass"))) << "the bypass was reported without a change";

    s.lv2.setParameter ("bypass", 1.0f);
    blocks (settle);
    EXPECT_TRUE (bypassed()) << "the product's Bypass did not hold with the enable port at 1";
    EXPECT_TRUE (std::isnan (s.lv2.reported ("bypass"))) << "the enable port overwrote the product's Bypass";

    s.lv2.setEnabled (0.0f);
    blocks (settle);
    EXPECT_TRUE (bypassed());
    EXPECT_EQ (s.lv2.reported ("bypass"), 1.0f);

    s.lv2.setEnabled (1.0f);
    blocks (settle);
    EXPECT_FALSE (bypassed()) << "enabling in the host did not bring the compressor back";
    EXPECT_EQ (s.lv2.reported ("bypass"), 0.0f);

    s.lv2.setParameter ("bypass", 1.0f);
    blocks (settle);
    EXPECT_TRUE (bypassed());
    s.lv2.setParameter ("bypass", 0.0f);
    blocks (settle);
    EXPECT_FALSE (bypassed());
}

// LV2 lets a host connect optional ports to nothing, and hosts built on JUCE do; an unconnected
// input reads as silence, and an output once connected and then left unconnected is never written
// again (the plug-in writes to scratch, not to a buffer it was given before). The same for the
// control output, where the plug-in reports parameter changes.
TEST (RawLv2, UnconnectedPortsReadAsSilenceAndAreNeverWrittenThrough)
{
    enum class Expect { reference, silence, leftUntouched };
    struct Case { const char* name; std::vector<const char*> unconnected; Expect expect; };
    const Case cases[] = {
        { "sidechain", { "audio_in_3", "audio_in_4" }, Expect::reference },
        { "main inputs", { "audio_in_1", "audio_in_2" }, Expect::silence },
        { "right output", { "audio_out_2" }, Expect::reference },
        { "every audio port but the left output", { "audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4", "audio_out_2" }, Expect::silence },
        { "every audio port", { "audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4", "audio_out_1", "audio_out_2" }, Expect::leftUntouched },
        { "the control output (messages to the host)", { "out" }, Expect::reference },
    };

    RawSession reference ({});
    ASSERT_TRUE (reference.lv2.loaded());
    for (int b = 0; b < 20; ++b)
        reference.run (announced);

    constexpr float untouched = 12345.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawSession s ({});
        ASSERT_TRUE (s.lv2.loaded());
        for (const auto* symbol : c.unconnected)
            s.lv2.connectAudio (symbol, nullptr);
        std::fill (s.buffers[4].begin(), s.buffers[4].end(), untouched);
        for (int b = 0; b < 20; ++b)
            s.run (announced);

        const auto expected = c.expect == Expect::reference ? reference.output
                            : std::vector<float> (s.output.size(), c.expect == Expect::silence ? 0.0f : untouched);
        EXPECT_EQ (maxDifference (s.output, expected), 0.0f);
    }
}

namespace
{
// Block lengths from 1 up to `longest`, a new one at every call, covering `total` samples.
std::vector<int> randomBlocks (int longest, int total, int seed)
{
    juce::Random random (seed);
    std::vector<int> sizes;
    for (int done = 0; done < total;)
    {
        // Short blocks often, as a graph that splits at automation points makes them.
        const auto n = random.nextInt (4) == 0 ? 1 + random.nextInt (8) : 1 + random.nextInt (longest);
        sizes.push_back (juce::jmin (n, total - done));
        done += sizes.back();
    }
    return sizes;
}
} // namespace

// PipeWire and others send a different length at every call, and may promise no largest one: the
// output must be the fixed blocks' to the bit, with nothing allocated, locked... on the way.
TEST (RawLv2, BlocksOfAnySizeGiveTheFixedBlocksOutputWithoutAllocating)
{
    struct Case { const char* name; qztest::RawLv2::Features features; int longest; };
    const Case cases[] = {
        { "bounded, largest 512, blocks 1 to 512", { true, 512, 0 }, 512 },
        { "largest 512 offered without the promise, blocks 1 to 1500", { false, 512, 0 }, 1500 },
        { "nominal 256 only, blocks 1 to 1000", { false, 0, 256 }, 1000 },
        { "no block length at all, blocks 1 to 9000", { false, 0, 0 }, 9000 },
    };
    constexpr int total = announced * 188; // two seconds

    RawSession fixed ({});
    ASSERT_TRUE (fixed.lv2.loaded());
    for (int done = 0; done < total; done += announced)
        fixed.run (announced);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawSession s (c.features, c.longest);
        ASSERT_TRUE (s.lv2.loaded()) << "refused to instantiate";
        const auto sizes = randomBlocks (c.longest, total, 7);
        for (const auto n : sizes)
            s.run (n);

        EXPECT_EQ (maxDifference (s.output, fixed.output), 0.0f);
        if (realtimeWatchAvailable())
        {
            const auto& counts = s.lv2.runCounts();
            EXPECT_EQ (counts.allocations, 0) << counts;
            EXPECT_EQ (counts.frees, 0) << counts;
            EXPECT_EQ (counts.fileOpens, 0) << counts;
        }
    }
}

// The same through JUCE's VST3 host: every length up to the announced one, and past it.
TEST (HostedVst3, BlocksOfAnySizeGiveTheFixedBlocksOutputWithoutAllocating)
{
    constexpr int total = announced * 188;
    const auto render = [&] (const std::vector<int>& sizes, RealtimeCounts* counts)
    {
        auto plugin = qztest::loadBuiltVst3 (rate, announced);
        std::vector<float> output;
        if (plugin == nullptr)
            return output;
        plugin->prepareToPlay (rate, announced);
        const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 2048);
        juce::MidiBuffer midi;
        long long position = 0;
        for (const auto n : sizes)
        {
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < n; ++k)
                    buffer.setSample (c, k, signal (c, position + k));
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            {
                ScopedRealtimeWatch watch;
                plugin->processBlock (block, midi);
                const auto c = watch.stop();
                if (counts != nullptr)
                {
                    counts->allocations += c.allocations;
                    counts->frees += c.frees;
                    counts->fileOpens += c.fileOpens;
                }
            }
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            position += n;
        }
        return output;
    };

    const auto fixed = render (std::vector<int> (total / announced, announced), nullptr);
    ASSERT_EQ (fixed.size(), (size_t) total);
    for (const auto longest : { announced, 2000 })
    {
        SCOPED_TRACE (longest);
        RealtimeCounts counts;
        const auto varied = render (randomBlocks (longest, total, 11), &counts);
        EXPECT_EQ (maxDifference (varied, fixed), 0.0f);
        if (realtimeWatchAvailable())
            EXPECT_TRUE (counts.allocations == 0 && counts.frees == 0 && counts.fileOpens == 0) << counts;
    }
}
