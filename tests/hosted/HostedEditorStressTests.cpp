#include "Vst3Host.h"

#include "family/state/SharedSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

// The editor as a DAW treats it, through the built VST3: opened, resized and closed over and over on
// the message thread while the audio thread processes and automates every parameter. The message
// loop runs between the steps, so the plug-in's timers, repaints and the host's parameter
// dispatch to the editor all run against the audio thread. Seeds are fixed and printed on failure.

namespace
{
constexpr unsigned seed = 20261216u;
constexpr int blockSize = 256;

/** Aborts the whole run, with a message, when the guarded scope does not end in time: a hung
    thread can be neither joined nor reported by the test itself. */
class Watchdog
{
public:
    Watchdog (int seconds, const char* what)
        : thread ([this, seconds, what]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! finished.wait_for (lock, std::chrono::seconds (seconds), [this] { return done; }))
              {
                  std::fprintf (stderr, "hung for %d s: %s (seed %u)\n", seconds, what, seed);
                  std::abort();
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        finished.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Watchdog)
};

/** A host's audio thread: blocks of a bursty tone on the main and sidechain inputs, and a new random
    value for every parameter before each block, set as host automation is (no listener calls). */
class HostAudioThread
{
public:
    explicit HostAudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~HostAudioThread() { stopAndJoin(); }

    void stopAndJoin()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    long long blocksDone() const { return blocks.load(); }
    long long nonFiniteSamples() const { return nonFinite.load(); }

private:
    void run()
    {
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        const int outputs = plugin.getTotalNumOutputChannels();
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        const auto parameters = plugin.getParameters();
        long long t = 0;

        while (! stop.load())
        {
            for (auto* p : parameters)
            {
                auto v = uniform (rng);
                // Bypass only now and then, so the compressor keeps running most of the time.
                if (p == plugin.getBypassParameter())
                    v = uniform (rng) < 0.05f ? 1.0f : 0.0f;
                p->setValue (v);
            }

            for (int k = 0; k < blockSize; ++k, ++t)
            {
                const float level = (t / 9600) % 2 == 0 ? 0.9f : 0.05f;
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, k, level * std::sin (0.03f * (float) t * (1.0f + 0.2f * (float) c)));
            }
            plugin.processBlock (buffer, midi);
            // About twice real time: a steady stream that leaves the message thread a core to paint on.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

            for (int c = 0; c < outputs; ++c)
                for (int k = 0; k < blockSize; ++k)
                    if (! std::isfinite (buffer.getSample (c, k)))
                        ++nonFinite;
            ++blocks;
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 }, nonFinite { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostAudioThread)
};
} // namespace

TEST (HostedEditorStress, OpenResizeCloseWhileAudioRunsWithAutomation)
{
    SCOPED_TRACE ("seed " + juce::String (seed));
    family::sharedSettingsOptions().getDefaultFile().deleteFile();

    auto plugin = qztest::loadBuiltVst3 (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() };
    layout.outputBuses = { juce::AudioChannelSet::stereo() };
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    plugin->prepareToPlay (48000.0, blockSize);

    constexpr int naturalWidth = 828, naturalHeight = 598, cycles = 10, resizesPerCycle = 4;
    std::mt19937 rng (seed + 1u);
    std::uniform_real_distribution<float> scales (0.7f, 2.5f);

    {
        const Watchdog watchdog (120, "hosted editor open/resize/close while audio runs");
        HostAudioThread audio (*plugin);

        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            SCOPED_TRACE ("cycle " + juce::String (cycle));
            const auto blocksBefore = audio.blocksDone();

            auto editor = qztest::openHostedEditor (*plugin);
            ASSERT_NE (editor, nullptr);
            qztest::runMessageLoop (10);

            for (int step = 0; step < resizesPerCycle; ++step)
            {
                // Both limits in turn first, then anywhere between them.
                const auto scale = step == 0 ? (cycle % 2 == 0 ? 0.7f : 2.5f) : scales (rng);
                const int width = juce::roundToInt (naturalWidth * scale);
                const int height = juce::roundToInt (naturalHeight * scale);
                editor->setSize (width, height);
                qztest::runMessageLoop (3);

                // The view keeps its aspect ratio and the size asked for, within rounding.
                EXPECT_NEAR (editor->getWidth(), width, 2) << "scale " << scale;
                EXPECT_NEAR (editor->getHeight(), height, 2) << "scale " << scale;
            }

            qztest::runMessageLoop (10);
            editor.reset();

            // The audio thread never waits on the editor: it has moved on by the end of every cycle.
            const auto deadline = juce::Time::getMillisecondCounter() + 2000;
            while (audio.blocksDone() == blocksBefore && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
            ASSERT_GT (audio.blocksDone(), blocksBefore) << "audio thread stalled";
        }

        audio.stopAndJoin();
        EXPECT_GT (audio.blocksDone(), cycles);
        EXPECT_EQ (audio.nonFiniteSamples(), 0);
    }

    plugin->releaseResources();
    family::sharedSettingsOptions().getDefaultFile().deleteFile();
}
