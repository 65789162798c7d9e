// What it costs to keep the editor open: the editor in a real window (run it under Xvfb), the
// processor fed from its own thread at real-time pace with loud material that keeps the
// compressor working, the message loop pumped as a host would. For each scale and theme it
// prints, per second, the CPU of the whole process minus the audio thread's, in % of one core.
//
//   qz_editor_bench [--seconds N] [--warmup S] [--scales 70,100,250] [--themes light,dark] [--idle] [--hover]
//
// The first S seconds (default 9) are not counted: the history graph shows eight seconds, and
// only once it is full of compressed audio does it draw all it can.
//   qz_editor_bench --pictures DIR [--scales ...] [--themes ...]
//
// --idle feeds no audio: what the open editor costs while nothing in it moves.
// The pointer rests outside the window, as while the user works elsewhere; --hover rests it over
// the middle of the editor (the history graph) instead.
// --pictures writes, instead, a PNG of the whole editor per scale and theme after the same
// material played through it for six seconds with the editor stepped in audio time: the same
// pixels on every run, to compare the editor's drawing before and after a change.
//
// The screen must hold the largest window (250 %: 2070 x 1495), e.g.
//   Xvfb :99 -screen 0 2200x1600x24 -nolisten tcp &   DISPLAY=:99 build/bench/qz_editor_bench

#include "plugin/PluginProcessor.h"

#include "family/ui/ScalingEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace juce::detail
{
// The step MessageManager::runDispatchLoopUntil takes; that call is compiled out with modal loops off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double pi = juce::MathConstants<double>::pi;

double seconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

Display* benchDisplay()
{
    static Display* keepAlive = XOpenDisplay (nullptr);
    return keepAlive;
}

// A bare X server lacks the window-manager atoms JUCE looks up without creating them.
void createWindowManagerAtoms()
{
    auto* keepAlive = benchDisplay();
    if (keepAlive == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_WM_MOVERESIZE" })
        XInternAtom (keepAlive, name, False);
    XSync (keepAlive, False);
}

// Four seconds of a dense stereo mix pulsing twice a second, peaking near -3 dBFS: at a
// threshold of -24 dB the compressor takes off several dB and lets go on every pulse.
juce::AudioBuffer<float> material()
{
    const int n = 4 * (int) sampleRate;
    juce::AudioBuffer<float> mix (2, n);
    juce::Random random (7);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double pulse = 0.2 + 0.8 * std::pow (0.5 + 0.5 * std::cos (2.0 * pi * 2.0 * t), 3.0);
        const double tonal = 0.30 * std::sin (2.0 * pi * 110.0 * t) + 0.15 * std::sin (2.0 * pi * 220.7 * t)
                           + 0.10 * std::sin (2.0 * pi * 1327.0 * t);
        for (int c = 0; c < 2; ++c)
            mix.setSample (c, i, (float) (0.7 * pulse * (tonal + 0.25 * (random.nextDouble() * 2.0 - 1.0))));
    }
    return mix;
}

/** Runs processBlock on its own thread, one block every 512 / 48000 s of wall-clock time. */
class AudioFeeder
{
public:
    explicit AudioFeeder (VorletAudioProcessor& p) : processor (p), mix (material())
    {
        thread = std::thread ([this] { run(); });
        pthread_getcpuclockid (thread.native_handle(), &clock);
    }

    ~AudioFeeder()
    {
        stop = true;
        thread.join();
    }

    double cpuSeconds() const { return seconds (clock); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        int position = 0;

        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, mix, c, position, blockSize);
            position = (position + blockSize) % (mix.getNumSamples() - blockSize);
            processor.processBlock (buffer, midi);

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    VorletAudioProcessor& processor;
    juce::AudioBuffer<float> mix;
    std::atomic<bool> stop { false };
    std::thread thread;
    clockid_t clock {};
};

void prepare (VorletAudioProcessor& processor, bool dark)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto& state = processor.ioState();
    if (auto* threshold = state.getParameter ("threshold"))
        threshold->setValueNotifyingHost (threshold->convertTo0to1 (-24.0f));
    state.state.setProperty ("darkMode", dark, nullptr);
}

void pumpMessages (double forSeconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * forSeconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

// Xvfb starts with the pointer in the middle of the screen, which is inside the 250 % window and
// outside the smaller ones; what JUCE does with a pointer over the window (hover tracking,
// tooltips) would then differ from one scale to the next. So the pointer goes where it is asked:
// to the screen's far corner, clear of every window, or over the middle of the editor (the graph).
void placePointer (const juce::Component& editor, bool overEditor)
{
    auto* display = benchDisplay();
    if (display == nullptr)
        return;
    const auto root = DefaultRootWindow (display);
    const auto screen = DefaultScreenOfDisplay (display);
    const auto target = overEditor ? editor.getScreenBounds().getCentre()
                                   : juce::Point<int> (WidthOfScreen (screen) - 1, HeightOfScreen (screen) - 1);
    XWarpPointer (display, None, root, 0, 0, 0, 0, target.x, target.y);
    XSync (display, False);
}

/** One scale and theme: mean % of a core over the measured seconds, after the warm-up. */
double measure (double scale, bool dark, int measuredSeconds, double warmupSeconds, bool idle, bool hover)
{
    VorletAudioProcessor processor;
    prepare (processor, dark);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto natural = editor->getChildComponent (0)->getBounds();
    editor->setSize (juce::roundToInt (natural.getWidth() * scale), juce::roundToInt (natural.getHeight() * scale));
    editor->setVisible (true);
    editor->addToDesktop (0);
    placePointer (*editor, hover);

    std::optional<AudioFeeder> feeder;
    if (! idle)
        feeder.emplace (processor);
    const auto audioCpu = [&feeder] { return feeder.has_value() ? feeder->cpuSeconds() : 0.0; };
    pumpMessages (warmupSeconds);

    std::printf ("%5.0f %%  %-5s ", scale * 100.0, dark ? "dark" : "light");
    double total = 0.0;
    std::vector<double> perSecond;
    for (int s = 0; s < measuredSeconds; ++s)
    {
        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        const double process0 = seconds (CLOCK_PROCESS_CPUTIME_ID);
        const double audio0 = audioCpu();
        pumpMessages (1.0);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
        const double editorCpu = (seconds (CLOCK_PROCESS_CPUTIME_ID) - process0) - (audioCpu() - audio0);
        const double percent = 100.0 * editorCpu / wall;
        total += percent;
        perSecond.push_back (percent);
        std::printf (" %5.1f", percent);
        std::fflush (stdout);
    }
    const double mean = total / measuredSeconds;
    // The median too: on a shared machine a second now and then takes much more than the rest.
    std::sort (perSecond.begin(), perSecond.end());
    const auto middle = perSecond.size() / 2;
    const double median = perSecond.size() % 2 != 0 ? perSecond[middle] : 0.5 * (perSecond[middle - 1] + perSecond[middle]);
    std::printf ("   mean %5.1f  median %5.1f\n", mean, median);

    editor->removeFromDesktop();
    return mean;
}

bool writePicture (double scale, bool dark, const juce::File& folder)
{
    VorletAudioProcessor processor;
    prepare (processor, dark);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto natural = editor->getChildComponent (0)->getBounds();
    editor->setSize (juce::roundToInt (natural.getWidth() * scale), juce::roundToInt (natural.getHeight() * scale));
    // Stepped in audio time, as the renderer's pictures are.
    auto& scaling = dynamic_cast<family::ScalingEditor&> (*editor);

    const auto mix = material();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const double samplesPerTick = 0.033 * sampleRate;
    double sinceTick = 0.0;
    for (int position = 0; position < 6 * (int) sampleRate; position += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, mix, c, position % (mix.getNumSamples() - blockSize), blockSize);
        processor.processBlock (buffer, midi);
        for (sinceTick += blockSize; sinceTick >= samplesPerTick; sinceTick -= samplesPerTick)
            scaling.timerCallback();
    }

    const auto file = folder.getChildFile (juce::String (dark ? "dark-" : "light-") + juce::String (juce::roundToInt (scale * 100.0)) + ".png");
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    folder.createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    const bool ok = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    std::printf ("%s %s\n", ok ? "wrote" : "could not write", file.getFullPathName().toRawUTF8());
    return ok;
}

std::vector<juce::String> listArgument (int argc, char** argv, const char* name, const char* fallback)
{
    juce::String text (fallback);
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == name)
            text = argv[i + 1];
    juce::StringArray parts;
    parts.addTokens (text, ",", {});
    parts.removeEmptyStrings();
    return { parts.begin(), parts.end() };
}
} // namespace

int main (int argc, char** argv)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "qz_editor_bench needs an X server (DISPLAY), e.g. Xvfb\n");
        return 2;
    }

    // Its own settings folder: the editor stores its scale and reads the user's choices there.
    std::string folder = (std::filesystem::temp_directory_path() / "qz-editor-bench-XXXXXX").string();
    if (mkdtemp (folder.data()) == nullptr)
        return 2;
    setenv ("HOME", folder.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (std::filesystem::path (folder) / ".config").c_str(), 1);

    createWindowManagerAtoms();

    const int measuredSeconds = juce::jmax (1, listArgument (argc, argv, "--seconds", "5").front().getIntValue());
    const double warmupSeconds = juce::jmax (1.0, listArgument (argc, argv, "--warmup", "9").front().getDoubleValue());
    const auto scales = listArgument (argc, argv, "--scales", "70,100,250");
    const auto themes = listArgument (argc, argv, "--themes", "light,dark");
    const auto pictures = listArgument (argc, argv, "--pictures", "");
    bool idle = false, hover = false;
    for (int i = 1; i < argc; ++i)
    {
        idle = idle || juce::String (argv[i]) == "--idle";
        hover = hover || juce::String (argv[i]) == "--hover";
    }

    int result = 0;
    if (! pictures.empty())
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        const auto pictureFolder = juce::File::getCurrentWorkingDirectory().getChildFile (pictures.front());
        for (const auto& theme : themes)
            for (const auto& scale : scales)
                if (! writePicture (scale.getDoubleValue() / 100.0, theme == "dark", pictureFolder))
                    result = 1;
    }
    else
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        std::printf ("CPU of everything but the audio thread, %% of one core, per second of %d:\n", measuredSeconds);
        for (const auto& theme : themes)
            for (const auto& scale : scales)
                measure (scale.getDoubleValue() / 100.0, theme == "dark", measuredSeconds, warmupSeconds, idle, hover);
    }

    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
    return result;
}
