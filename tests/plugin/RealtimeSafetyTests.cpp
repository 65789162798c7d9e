/*
 * Checks that processBlock makes no heap, lock or file-open call. The first test triggers each
 * kind of call on purpose, because a count of zero means something only if the counters respond.
 * The other two build a Session, which prepares a processor for one layout and one set of
 * parameters, and call run() to feed it blocks and stop at the first violation. All three are
 * skipped where the watch is unavailable.
 */
#include "AllocationCounter.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

struct Layout { const char* name; Set main, sidechain; };

// One set-up to run. The table below fills it by position, so new fields belong at the end, with a
// default.
struct Variant
{
    const char* name;
    // Plain values, not normalised, stored before prepareToPlay.
    std::vector<std::pair<const char*, float>> params;
    bool truePeak = false;
    bool bypassCycle = false; // fade to bypass, stay bypassed, fade back
    bool moveLatency = false; // lookahead and oversampling automated between blocks
};

// The size given to prepareToPlay and the capacity of the host buffer, so no run may ask for
// longer blocks.
constexpr int maximumBlock = 2048;

// Drives processBlock as a host would, arming the watch only around each call.
struct Session
{
    // The order matters: buses first, then parameters, then prepareToPlay, so that preparing sees
    // both. The result of setBusesLayout is kept for the test to assert, since a constructor
    // cannot use ASSERT.
    Session (const Layout& layout, const Variant& v) : variant (v)
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout.main);
        buses.inputBuses.add (layout.sidechain);
        buses.outputBuses.add (layout.main);
        accepted = processor.setBusesLayout (buses);

        for (const auto& p : variant.params)
            set (p.first, p.second);
        processor.prepareToPlay (48000.0, maximumBlock);
        if (variant.truePeak)
            processor.ioStage().feed().truePeakMode = true;

        // Inputs and outputs share the channels of one buffer, so it needs the larger count:
        // stereo with a stereo sidechain has 4 inputs and 2 outputs, hence 4 channels.
        channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        host.setSize (channels, maximumBlock);
    }

    // Stores into the raw value directly: plain units, no limiting or snapping to the range, and
    // no notification to the host.
    void set (const char* id, float value) { processor.ioState().getRawParameterValue (id)->store (value); }

    // A loud tone with noise on every channel (the sidechain too), so every stage has work.
    void fill (int n)
    {
        // The position runs on across blocks, so the tone has no jumps at their edges. The channel
        // number shifts the phase by one radian per channel, which keeps left and right different.
        // The peak stays within 0.7 + 0.1 = 0.8.
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < n; ++k)
                host.setSample (c, k, 0.7f * (float) std::sin (0.05 * (double) (position + k) + c)
                                          + 0.2f * (random.nextFloat() - 0.5f));
    }

    // Runs `count` blocks of `n` samples; returns false (with a message) at the first violation.
    ::testing::AssertionResult run (int n, int count)
    {
        // Each pass sets threshold, scFilter and scBellFreq again, so a variant's own value for
        // one of these lasts only through prepareToPlay.
        for (int b = 0; b < count; ++b)
        {
            fill (n);
            // Refers to the first n samples of the host buffer without copying them. It is built
            // before the watch starts, so that its own set-up is not counted.
            juce::AudioBuffer<float> block (host.getArrayOfWritePointers(), channels, n);
            // Parameter automation between blocks: redesigns and ramps must not allocate either.
            set ("threshold", -30.0f + (float) (b % 3));
            set ("scFilter", b % 2 == 0 ? 150.0f : 20.0f);
            set ("scBellFreq", b % 2 == 0 ? 900.0f : 1100.0f);
            if (variant.moveLatency)
            {
                // Lookahead alternates while oversampling steps through its three settings, so six
                // blocks in a row cover every pairing.
                set ("lookahead", b % 2 == 0 ? 7.0f : 3.0f);
                set ("oversampling", (float) (b % 3));
            }

            ScopedRealtimeWatch watch;
            processor.processBlock (block, midi);
            // Stopped before the failure message is put together, as that may allocate.
            const auto counts = watch.stop();

            position += n;
            if (! counts.clean())
                return ::testing::AssertionFailure() << variant.name << ", blocks of " << n << ": " << counts;
        }
        return ::testing::AssertionSuccess();
    }

    // A reference, so the variant has to outlive the session.
    const Variant& variant;
    // Must stay ahead of the processor, which needs JUCE running for its whole life.
    juce::ScopedJuceInitialiser_GUI juceInit;
    VorletAudioProcessor processor;
    bool accepted = false;
    int channels = 0;
    juce::AudioBuffer<float> host;
    juce::MidiBuffer midi;
    // The fixed seed gives every session the same noise, so a failure can be repeated.
    juce::Random random { 42 };
    long long position = 0;
};
} // namespace

TEST (RealtimeSafety, WatchSeesAllocationsLocksAndFileAccess)
{
    if (! realtimeWatchAvailable())
        GTEST_SKIP() << "sanitizer build: the runtime owns the heap and lock functions";

    // The member pointer picks the counter that the action has to raise.
    struct Case { const char* what; std::function<void()> action; long RealtimeCounts::*counter; };
    std::mutex mutex;
    juce::CriticalSection section;
    // The volatile pointers keep the compiler from removing a new and delete pair whose result is
    // unused.
    const Case cases[] = {
        { "new", [] { int* volatile p = new int (1); delete p; }, &RealtimeCounts::allocations },
        { "new[] / delete[]", [] { float* volatile p = new float[16]; delete[] p; }, &RealtimeCounts::frees },
        { "aligned new", [] { struct alignas (64) Wide { float v[16]; }; Wide* volatile p = new Wide(); delete p; }, &RealtimeCounts::allocations },
        { "nothrow new", [] { double* volatile p = new (std::nothrow) double (1.0); delete p; }, &RealtimeCounts::allocations },
        { "malloc", [] { void* volatile p = std::malloc (8); std::free (p); }, &RealtimeCounts::allocations },
        { "calloc", [] { void* volatile p = std::calloc (4, 8); std::free (p); }, &RealtimeCounts::frees },
        { "a juce::AudioBuffer", [] { juce::AudioBuffer<float> b (2, 64); }, &RealtimeCounts::allocations },
        { "a juce::String", [] { juce::String s ("a long enough string to need the heap"); }, &RealtimeCounts::allocations },
        { "std::mutex", [&] { std::lock_guard<std::mutex> lock (mutex); }, &RealtimeCounts::locks },
        { "juce::CriticalSection", [&] { const juce::ScopedLock lock (section); }, &RealtimeCounts::locks },
        { "fopen", [] { if (auto* f = std::fopen ("/dev/null", "r")) std::fclose (f); }, &RealtimeCounts::fileOpens },
        { "juce::File", [] { juce::MemoryBlock data; juce::File ("/dev/null").loadFileAsData (data); }, &RealtimeCounts::fileOpens },
    };

    for (const auto& c : cases)
    {
        ScopedRealtimeWatch watch;
        c.action();
        const auto counts = watch.stop();
        // Only more than zero is asked for, because one library call may allocate or lock several
        // times.
        EXPECT_GT (counts.*(c.counter), 0) << c.what << ": " << counts;
    }

    // Plain arithmetic counts nothing, and nothing is counted once the watch has stopped.
    ScopedRealtimeWatch watch;
    // Volatile, so that the loop is not optimised away and the watch has real work to span.
    volatile float sum = 0.0f;
    for (int i = 0; i < 1000; ++i)
        sum = sum + std::sqrt ((float) i);
    const auto counts = watch.stop();
    int* volatile late = new int (2);
    delete late;
    EXPECT_TRUE (counts.clean()) << counts;
}

TEST (RealtimeSafety, ProcessBlockNeverAllocatesLocksOrTouchesFiles)
{
    if (! realtimeWatchAvailable())
        GTEST_SKIP() << "sanitizer build: the runtime owns the heap and lock functions";

    const Layout layouts[] = {
        { "stereo", Set::stereo(), Set::disabled() },
        { "stereo with stereo sidechain", Set::stereo(), Set::stereo() },
        { "stereo with mono sidechain", Set::stereo(), Set::mono() },
        { "mono", Set::mono(), Set::disabled() },
        { "mono with stereo sidechain", Set::mono(), Set::stereo() },
    };

    // After the parameters, the flags stand for true peak, the bypass cycle and moving latency, in
    // that order.
    const Variant variants[] = {
        { "defaults (auto release)", {} },
        { "manual release, 50 % mix, gains", { { "autorelease", 0.0f }, { "mix", 50.0f }, { "inGain", 6.0f }, { "outGain", -3.0f } } },
        { "delta", { { "delta", 1.0f } } },
        { "gain match", { { "gainMatch", 1.0f }, { "inGain", 3.0f } } },
        { "true-peak meters", {}, true },
        { "sidechain listen", { { "scListen", 1.0f } } },
        { "listen and delta, gain match", { { "scListen", 1.0f }, { "delta", 1.0f }, { "gainMatch", 1.0f } } },
        { "bypass", {}, false, true },
        { "prepared bypassed", { { "bypass", 1.0f } } },
        { "half link, mid/side, knee and range", { { "link", 50.0f }, { "channelMode", 1.0f }, { "knee", 18.0f }, { "range", 6.0f } } },
        { "sidechain EQ, every band", { { "scLowPass", 3000.0f }, { "scBellGain", 6.0f }, { "scBellFreq", 2500.0f } } },
        { "EQ, listen, unlinked left/right", { { "scLowPass", 3000.0f }, { "scListen", 1.0f }, { "link", 0.0f } } },
        { "lookahead, 2x, clip", { { "lookahead", 5.0f }, { "oversampling", 1.0f }, { "clip", 1.0f } } },
        { "4x, EQ, listen and delta", { { "oversampling", 2.0f }, { "scLowPass", 3000.0f }, { "scListen", 1.0f }, { "delta", 1.0f } } },
        { "lookahead and oversampling automated, mid/side", { { "channelMode", 1.0f }, { "clip", 1.0f } }, false, false, true },
    };

    for (const auto& layout : layouts)
        for (const auto& variant : variants)
        {
            SCOPED_TRACE (layout.name);
            Session s (layout, variant);
            ASSERT_TRUE (s.accepted);
            const auto beatsBefore = s.processor.compressorFeed().blocks.load();

            // Together these are 4 + 200 + 4 + 4 + 4 + 200 = 416 blocks, empty ones included; the
            // check for more than 400 beats at the end rests on that sum. Changing the sizes or
            // repeats means changing that limit too.
            for (const auto n : { maximumBlock, 1, 7, 64, 512, 0 })
                ASSERT_TRUE (s.run (n, n <= 1 ? 200 : 4));

            if (variant.bypassCycle)
            {
                // At 48 kHz, 8 ms are 384 samples, so 400 blocks of one sample outlast the fade
                // and the next blocks run fully bypassed.
                s.set ("bypass", 1.0f);
                ASSERT_TRUE (s.run (1, 400));            // the 8 ms fade, sample by sample
                ASSERT_TRUE (s.run (maximumBlock, 3));   // fully bypassed
                ASSERT_TRUE (s.run (1, 1));
                // Ten blocks of 64 are 640 samples, again longer than 384.
                s.set ("bypass", 0.0f);
                ASSERT_TRUE (s.run (64, 10));            // and back
            }

            // The compressor stage really ran inside processBlock (unless bypassed from the start).
            if (s.processor.ioState().getRawParameterValue ("bypass")->load() < 0.5f)
                EXPECT_GT (s.processor.compressorFeed().blocks.load(), beatsBefore + 400) << variant.name;
        }
}

// A/B switches, copies, presets, undo and redo run on the message thread between blocks; the
// blocks after each of them, which see every parameter move at once, stay as clean as any.
TEST (RealtimeSafety, BlocksAfterCompareUndoAndPresetsStayClean)
{
    if (! realtimeWatchAvailable())
        GTEST_SKIP() << "sanitizer build: the runtime owns the heap and lock functions";

    const Layout layout { "stereo with stereo sidechain", Set::stereo(), Set::stereo() };
    // Needs a name of its own because the session keeps a reference to it.
    const Variant variant { "edit session", {} };
    Session s (layout, variant);
    ASSERT_TRUE (s.accepted);
    auto& session = *s.processor.ioSession();

    // The order builds on itself: the presets and the copy come first so that there are steps to
    // undo, and the redo needs the undos before it.
    const std::function<void()> edits[] = {
        [&] { session.loadPreset (3); },
        [&] { session.switchSlot(); },
        [&] { session.loadPreset (7); },
        [&] { session.switchSlot(); },
        [&] { session.copyToOther(); },
        [&] { session.undo(); },
        [&] { session.undo(); },
        [&] { session.redo(); },
        [&] { session.loadPreset (1); },
    };

    for (const auto& edit : edits)
    {
        // Runs with no watch armed, so the edit itself may allocate and lock. Only the blocks that
        // follow are counted, and the first of them meets the whole jump at once.
        edit();
        ASSERT_TRUE (s.run (512, 3));
        ASSERT_TRUE (s.run (1, 50));
    }
}
