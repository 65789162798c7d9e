/*
 * Stress-tests the plugin editor on the test's own thread while a second thread pushes audio
 * through the same processor without pause. A helper prepares the processor, starts that thread
 * and stops it again, and the three tests open and close, resize and restore state around it. The
 * processor is the one object both threads share. In each test it is declared before the helper,
 * so the audio thread is joined before the processor is destroyed.
 */
#include "EditorFixture.h"

#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// The editor and the audio thread meet only through atomics; these run under ThreadSanitizer
// (tools/test-sanitized.sh) to prove it, with the editor's timers ticking while audio runs.
namespace
{
class AudioThread
{
public:
    // Prepares before the thread exists, then waits for four finished blocks, so a test begins its
    // work with audio already flowing.
    explicit AudioThread (VorletAudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] { run(); });
        while (blocks.load() < 4)
            std::this_thread::yield();
    }

    ~AudioThread()
    {
        // The flag must be set before join, or run() would loop forever. The join itself is needed
        // because destroying a std::thread that is still joinable ends the program.
        stop = true;
        thread.join();
    }

    int blocksDone() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Counts samples across blocks, so the sine and its bursts continue from one block to the
        // next. At 48 kHz the level switches every 12000 samples, which is 0.25 s.
        long long t = 0;
        while (! stop.load())
        {
            // The buffer is refilled each time because processBlock overwrites it in place.
            for (int k = 0; k < 256; ++k, ++t)
            {
                // Bursts loud enough to be compressed, with quiet gaps between them.
                const float level = (t / 12000) % 2 == 0 ? 0.7f : 0.02f;
                const float s = level * std::sin (0.05f * (float) t);
                buffer.setSample (0, k, s);
                buffer.setSample (1, k, -s);
            }
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    }

    VorletAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

} // namespace

TEST (EditorThreads, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    AudioThread audio (processor);

    for (int i = 0; i < 100; ++i)
    {
        // The pointer owns the editor and destroys it at the end of each pass, so the next pass
        // gets a new one, all while blocks are being processed.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        qztest::editor::tickEverything (*editor);
        if (i % 10 == 0)
            editor->createComponentSnapshot (editor->getLocalBounds());
        qztest::editor::tickEverything (*editor);
    }
    // The constructor has already waited for four blocks, so a fifth shows that audio went on
    // during the test.
    EXPECT_GT (audio.blocksDone(), 4);
}

TEST (EditorThreads, ResizesWhileAudioRuns)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    AudioThread audio (processor);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    qztest::UiHarness window (*editor);
    // Steps through 41 widths, the last being 2059. Each request is a square, which leaves the
    // editor's constrainer to settle the real size.
    for (int width = 579; width <= 2070; width += 37)
    {
        editor->setBoundsConstrained ({ 0, 0, width, width });
        qztest::editor::tickEverything (*editor);
        editor->createComponentSnapshot ({ 0, 0, 64, 64 });
    }
    EXPECT_EQ (qztest::editor::contentOf (*editor).getBounds(), juce::Rectangle<int> (64, 0, 700, 520));
}

// A host restoring a project while the window is open and audio runs: the tree is replaced on
// the message thread, the attachments follow it and the audio thread only sees new values.
TEST (EditorThreads, StateRestoredWhileAudioRunsAndTheEditorIsOpen)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    juce::AudioProcessorParameter* threshold = nullptr;
    for (auto* p : processor.getParameters())
        if (dynamic_cast<juce::AudioProcessorParameterWithID&> (*p).paramID == "threshold")
            threshold = p;
    ASSERT_NE (threshold, nullptr);

    // Both states are captured before the audio thread starts. The parameter is left at 0.9, so
    // the first restore, to 0.1, is already a real change, as is each later one.
    juce::MemoryBlock low, high;
    threshold->setValueNotifyingHost (0.1f);
    processor.getStateInformation (low);
    threshold->setValueNotifyingHost (0.9f);
    processor.getStateInformation (high);

    AudioThread audio (processor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    for (int i = 0; i < 200; ++i)
    {
        const auto& block = i % 2 == 0 ? low : high;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        qztest::editor::tickEverything (*editor);
        EXPECT_FLOAT_EQ (threshold->getValue(), i % 2 == 0 ? 0.1f : 0.9f);
    }
    EXPECT_GT (audio.blocksDone(), 4);
}
