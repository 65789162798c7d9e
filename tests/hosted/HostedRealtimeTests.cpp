#include "AllocationCounter.h"
#include "Vst3Host.h"

#include "family/state/SharedSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The audio thread's work through the built VST3, as a DAW drives it: JUCE's VST3 host calls the
// bundle's VST3 wrapper, which calls processBlock. The watch is armed around the host's whole
// processBlock, so the host's side counts too; what the bundle's own code called is counted apart.
//
// What that path does per block, found with a debugger on the armed thread: nothing allocates or
// opens a file on either side. The host side locks three uncontended juce::CriticalSections of its
// MIDI event lists (clearing both, reading the output list back). The bundle's side takes exactly
// one lock: JUCE's VST3 wrapper holds the processor's callback lock around processBlock, against
// prepare and release on the message thread. The processor itself takes none (RealtimeSafety tests).
// So: no allocation, free or file open anywhere; exactly one lock per block from the bundle's code.

namespace
{
using Set = juce::AudioChannelSet;

constexpr int announcedBlock = 512;

struct Layout { const char* name; Set main, sidechain; bool sidechainSignal; };

struct Variant
{
    const char* name;
    std::vector<std::pair<const char*, float>> params;
    bool truePeak = false;
    bool bypassCycle = false;
};

class HostedSession
{
public:
    HostedSession (juce::AudioPluginInstance& p, const Layout& l) : plugin (p), layout (l)
    {
        const auto [begin, end] = qztest::builtVst3CodeRange();
        codeBegin = begin;
        codeEnd = end;
    }

    bool prepare()
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses = { layout.main, layout.sidechain };
        buses.outputBuses = { layout.main };
        if (! plugin.setBusesLayout (buses))
            return false;
        plugin.prepareToPlay (48000.0, announcedBlock);
        mainChannels = plugin.getChannelCountOfBus (true, 0);
        channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        host.setSize (channels, announcedBlock);
        return true;
    }

    // A loud tone with noise on every main channel, and on the sidechain when it is meant to carry signal.
    void fill (int n)
    {
        for (int c = 0; c < channels; ++c)
        {
            const bool carries = c < mainChannels || layout.sidechainSignal;
            for (int k = 0; k < n; ++k)
                host.setSample (c, k, carries ? 0.7f * (float) std::sin (0.05 * (double) (position + k) + c)
                                                    + 0.2f * (random.nextFloat() - 0.5f)
                                              : 0.0f);
        }
    }

    // Runs `count` blocks of `n` samples with host automation between them; stops at the first fault.
    ::testing::AssertionResult run (int n, int count)
    {
        for (int b = 0; b < count; ++b)
        {
            fill (n);
            juce::AudioBuffer<float> block (host.getArrayOfWritePointers(), channels, n);
            // Automation from the host: delivered inside the next process call, where the wrapper
            // hands it to the parameters and the stages redesign their filters.
            qztest::setHostedValue (plugin, "threshold", -30.0f + (float) (b % 3));
            qztest::setHostedValue (plugin, "scFilter", b % 2 == 0 ? 150.0f : 20.0f);

            ScopedRealtimeWatch watch (codeBegin, codeEnd);
            plugin.processBlock (block, midi);
            const auto all = watch.stop();
            const auto bundle = watch.fromCodeRange();

            position += n;
            if (all.allocations != 0 || all.frees != 0 || all.fileOpens != 0 || bundle.locks != 1)
                return ::testing::AssertionFailure() << "blocks of " << n << ": whole path " << all
                                                     << "; from the bundle's code " << bundle;
        }
        return ::testing::AssertionSuccess();
    }

    juce::AudioPluginInstance& plugin;
    const Layout& layout;
    const void* codeBegin = nullptr;
    const void* codeEnd = nullptr;
    int mainChannels = 0, channels = 0;
    juce::AudioBuffer<float> host;
    juce::MidiBuffer midi;
    juce::Random random { 42 };
    long long position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedSession)
};

// Sets the plug-in's parameters back to the defaults between variants, through the host.
void resetToDefaults (juce::AudioPluginInstance& plugin)
{
    for (auto* p : plugin.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}
} // namespace

// Without this the tests below could pass for a counter that never sees the bundle's heap.
TEST (HostedRealtime, WatchSeesTheBundlesOwnHeapUseApartFromTheHosts)
{
    if (! realtimeWatchAvailable())
        GTEST_SKIP() << "sanitizer build: the runtime owns the heap and lock functions";

    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    const auto [begin, end] = qztest::builtVst3CodeRange();
    ASSERT_TRUE (begin != nullptr && begin < end);

    // Saving state allocates on both sides: the host's stream and the plug-in's XML.
    juce::MemoryBlock state;
    ScopedRealtimeWatch watch (begin, end);
    plugin->getStateInformation (state);
    const auto all = watch.stop();
    const auto bundle = watch.fromCodeRange();

    EXPECT_GT (bundle.allocations, 0) << all;
    EXPECT_GT (all.allocations, bundle.allocations) << "the host's own allocations are not told apart";
    EXPECT_GT (state.getSize(), 0u);
}

TEST (HostedRealtime, ProcessBlockThroughTheVst3NeverAllocatesOrTouchesFiles)
{
    if (! realtimeWatchAvailable())
        GTEST_SKIP() << "sanitizer build: the runtime owns the heap and lock functions";

    const Layout layouts[] = {
        { "stereo, no sidechain", Set::stereo(), Set::disabled(), false },
        { "stereo, stereo sidechain driving the detector", Set::stereo(), Set::stereo(), true },
        { "stereo, silent stereo sidechain", Set::stereo(), Set::stereo(), false },
        { "mono, mono sidechain driving the detector", Set::mono(), Set::mono(), true },
    };

    const Variant variants[] = {
        { "defaults (auto release)", {} },
        { "manual release, 50 % mix, gains", { { "autorelease", 0.0f }, { "mix", 50.0f }, { "inGain", 6.0f }, { "outGain", -3.0f } } },
        { "delta", { { "delta", 1.0f } } },
        { "gain match", { { "gainMatch", 1.0f }, { "inGain", 3.0f } } },
        { "true-peak meters", {}, true },
        { "sidechain listen", { { "scListen", 1.0f } } },
        { "listen and delta, gain match", { { "scListen", 1.0f }, { "delta", 1.0f }, { "gainMatch", 1.0f } } },
        { "bypass fading in and out, then prepared bypassed", {}, false, true },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        auto plugin = qztest::loadBuiltVst3 (48000.0, announcedBlock);
        ASSERT_NE (plugin, nullptr);

        for (const auto& variant : variants)
        {
            SCOPED_TRACE (variant.name);
            resetToDefaults (*plugin);
            for (const auto& p : variant.params)
                qztest::setHostedValue (*plugin, p.first, p.second);
            // The meter mode is the user's preference, read from the shared settings on prepare.
            ASSERT_TRUE (family::storeTruePeakPreferred (variant.truePeak));

            HostedSession s (*plugin, layout);
            ASSERT_TRUE (s.prepare());
            ASSERT_TRUE (s.codeBegin != nullptr);

            for (const auto n : { announcedBlock, 1, 7, 64, 0 })
                ASSERT_TRUE (s.run (n, n <= 1 ? 200 : 4));

            if (variant.bypassCycle)
            {
                qztest::setHostedValue (*plugin, "bypass", 1.0f);
                ASSERT_TRUE (s.run (1, 400));             // the 8 ms fade, sample by sample
                ASSERT_TRUE (s.run (announcedBlock, 3));  // fully bypassed
                qztest::setHostedValue (*plugin, "bypass", 0.0f);
                ASSERT_TRUE (s.run (64, 10));             // and back
                qztest::setHostedValue (*plugin, "bypass", 1.0f);
                ASSERT_TRUE (s.run (64, 1));
                ASSERT_TRUE (s.prepare());                // prepared while bypassed: no fade at all
                ASSERT_TRUE (s.run (announcedBlock, 4));
            }
            plugin->releaseResources();
        }
    }
    family::storeTruePeakPreferred (false);
}
