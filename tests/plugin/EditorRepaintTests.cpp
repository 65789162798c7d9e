#include "EditorFixture.h"
#include "Vst3Host.h"
#include "WindowPicture.h"

#include "family/dsp/MeterTap.h"
#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "family/ui/ScalingEditor.h"
#include "family/state/SharedSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// The editor repaints only what changes on a tick and copies its unchanging layers from images.
// These check that what a window shows after each kind of change is what a full paint shows:
// no pixel left stale, none different.
namespace
{
constexpr int naturalWidth = 828, naturalHeight = 598;

juce::Point<int> sizeAt (double scale)
{
    return { juce::roundToInt (naturalWidth * scale), juce::roundToInt (naturalHeight * scale) };
}

// Loud bursts with quiet gaps, so meters and history move and the compressor works and lets go.
void processLoud (VorletAudioProcessor& processor, int blocks, long long& t)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int k = 0; k < 512; ++k, ++t)
        {
            const float level = (t / 9000) % 3 == 0 ? 0.02f : 0.8f;
            const float s = level * std::sin (0.031f * (float) t);
            buffer.setSample (0, k, s);
            buffer.setSample (1, k, 0.9f * s);
        }
        processor.processBlock (buffer, midi);
    }
}

/** An editor in a real window with a picture of what the window shows, driven by the mouse. */
struct WindowFixture : qztest::editor::EditorFixture
{
    WindowFixture()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        window.flush();
    }

    void settle()
    {
        ui.leave();
        qztest::runMessageLoop (20);
        for (int i = 0; i < ticksToSettle; ++i)
            qztest::editor::tickEverything (*editor);
    }

    /** Clicks a component of the editor, with the window moved so that the point is on a 1920 x 1080 screen. */
    void clickOn (juce::Component& c)
    {
        const auto centre = ui.centreOf (c);
        editor->setTopLeftPosition (0, juce::jmin (0, 1000 - (int) centre.y));
        ui.pause();
        ui.click (centre);
    }

    static constexpr int ticksToSettle = 8;

    /** The window after the change, against a new editor of this processor at the same size and
        with the same ticks, painted in full. */
    qztest::PictureDifference windowAgainstFreshEditor()
    {
        settle();
        const auto shown = window.flush();

        std::unique_ptr<juce::AudioProcessorEditor> fresh (processor.createEditor());
        fresh->setSize (editor->getWidth(), editor->getHeight());
        for (int i = 0; i < ticksToSettle; ++i)
            qztest::editor::tickEverything (*fresh);
        return qztest::differenceBetween (shown, fresh->createComponentSnapshot (fresh->getLocalBounds()));
    }

    /** The window against a full paint of the same editor with the history graph's picture
        painted afresh, with the points where the moved picture has them. */
    qztest::PictureDifference windowAgainstFreshPicture()
    {
        const auto shown = window.flush();
        view().forgetPicture();
        return qztest::differenceBetween (shown, editor->createComponentSnapshot (editor->getLocalBounds()));
    }

    /** The window against a full paint of the same editor, as it is now. */
    qztest::PictureDifference windowAgainstFullPaint()
    {
        const auto shown = window.flush();
        return qztest::differenceBetween (shown, editor->createComponentSnapshot (editor->getLocalBounds()));
    }

    void setScale (double scale)
    {
        const auto size = sizeAt (scale);
        editor->setSize (size.x, size.y);
    }

    juce::Component& child (int index) { return *content.getChildComponent (index); }

    qztest::WindowPicture window { *editor };
};

::testing::AssertionResult samePicture (const qztest::PictureDifference& d)
{
    if (d.pixels == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << d.pixels << " pixels differ, by up to " << d.largest << ", first at "
                                         << d.first.toString();
}
// Pixels may differ by a level or two where the renderer rounds the same shape at other whole-pixel
// offsets (the moved picture against one painted where the window's plot starts); a pixel left
// stale or a move by a wrong distance differs by far more, along the output line.
::testing::AssertionResult nearlySamePicture (const qztest::PictureDifference& d)
{
    constexpr int levels = 3;
    if (d.largest <= levels)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << d.pixels << " pixels differ, by up to " << d.largest << " (at most " << levels
                                         << " allowed), first at " << d.first.toString();
}
} // namespace

//==============================================================================
// Ticks with audio running repaint the meters, the readouts and the history graph in parts;
// after each, the window holds exactly what a full paint of the editor would give.
TEST (EditorRepaint, TicksWithAudioLeaveNoStalePixelsAtEveryScaleInBothThemes)
{
    WindowFixture f;
    f.setParameter ("threshold", -24.0f);
    f.setParameter ("gainMatch", 1.0f);
    long long t = 0;

    for (const bool dark : { false, true })
        for (const double scale : { 0.7, 1.0, 2.5 })
        {
            SCOPED_TRACE ((dark ? "dark " : "light ") + juce::String (scale).toStdString());
            f.processor.ioState().state.setProperty ("darkMode", dark, nullptr);
            f.setScale (scale);
            for (int tick = 0; tick < 40; ++tick)
            {
                processLoud (f.processor, 3, t);
                qztest::editor::tickEverything (*f.editor);
                if (tick % 8 == 7)
                    EXPECT_TRUE (samePicture (f.windowAgainstFullPaint())) << "tick " << tick;
            }

            // Then silence: the readouts fall back and the history goes still.
            for (int tick = 0; tick < 40; ++tick)
            {
                juce::AudioBuffer<float> silence (2, 512);
                silence.clear();
                juce::MidiBuffer midi;
                f.processor.processBlock (silence, midi);
                qztest::editor::tickEverything (*f.editor);
            }
            EXPECT_TRUE (samePicture (f.windowAgainstFullPaint()));
        }
}

// A tick repaints only the rows of the graph its history reaches, then and now. Jumps between
// far-apart levels and bar lengths, ticks left to pile up before the window paints, values off
// both ends of the scales, a change at the graph's first and last point alone, the threshold
// line high, in the middle and low: after each paint the window equals a full paint.
TEST (EditorRepaint, HistoryRepaintsEveryRowItsLevelsAndBarsLeftOrReached)
{
    WindowFixture f;
    auto& view = f.view();

    struct Step
    {
        const char* what;
        float in, out, gr; // dB around which the points wobble
        float threshold;   // the threshold line and its label cross the input area
        bool paint;        // false: the next step comes before the window paints
    };
    const Step steps[] = {
        { "loud", -10.0f, -14.0f, 6.0f, -24.0f, true },
        { "quiet, far below the loud rows", -42.0f, -42.0f, 0.0f, -24.0f, true },
        { "loud again, not painted yet", -8.0f, -12.0f, 14.0f, -24.0f, false },
        { "quieter still, two ticks in one paint", -50.0f, -51.0f, 0.0f, -24.0f, true },
        { "silence below the scale", -120.0f, -120.0f, 0.0f, -24.0f, true },
        { "over the top of both scales", 6.0f, 3.0f, 40.0f, -24.0f, true },
        { "ends only", 6.0f, 3.0f, 40.0f, -24.0f, true },
        { "threshold near the top", -30.0f, -32.0f, 12.0f, -1.0f, true },
        { "levels under a high threshold", -20.0f, -22.0f, 9.0f, -1.0f, true },
        { "threshold near the bottom", -15.0f, -18.0f, 4.0f, -57.0f, true },
        { "levels over a low threshold", -25.0f, -27.0f, 2.0f, -57.0f, true },
        { "middle levels", -24.0f, -28.0f, 3.0f, -57.0f, true },
    };

    for (const double scale : { 0.7, 1.0, 2.5 })
    {
        f.setScale (scale);
        f.window.flush();
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (scale).toStdString() + ": " + step.what);
            auto shown = view.shown();
            for (int i = 0; i < HistoryView::points; ++i)
            {
                const float wobble = 5.0f * std::sin (0.37f * (float) i);
                shown.in[(size_t) i] = step.in + wobble;
                shown.out[(size_t) i] = step.out + 0.8f * wobble;
                shown.gr[(size_t) i] = juce::jmax (0.0f, step.gr + 0.5f * wobble);
            }
            shown.thresholdDb = step.threshold;
            if (juce::String (step.what) == "ends only")
            {
                shown.in.front() = shown.out.front() = -60.0f;
                shown.in.back() = shown.out.back() = -57.0f;
            }
            view.show (shown);
            if (step.paint)
                EXPECT_TRUE (samePicture (f.windowAgainstFullPaint()));
        }
    }
}

// The graph's picture moves with the history by whole device pixels and paints only the columns
// at its ends. Moved by one, a few, most and more than half of the points, with the oldest points
// changed alone (a reader may catch them mid-write), with values off both scales and with the
// threshold moved, then with audio at every scale in both themes: the window is what a picture
// painted anew gives, with the points at the same places (within the renderer's rounding), and
// the moves paint few columns.
TEST (EditorRepaint, TheGraphsMovingPictureIsAFreshPaintOfTheSameHistory)
{
    WindowFixture f;
    auto& view = f.view();
    f.setParameter ("threshold", -24.0f);
    long long t = 0;

    const auto level = [] (long long n, float base) { return base + 9.0f * std::sin (0.23f * (float) n) + 4.0f * std::sin (1.7f * (float) n); };
    // The history of points first to first + 399: a jagged level, with bars where it is loud.
    const auto historyFrom = [&] (long long first)
    {
        auto s = view.shown();
        s.guideKind = HistoryView::GuideKind::none;
        for (int i = 0; i < HistoryView::points; ++i)
        {
            const long long n = first + i;
            s.in[(size_t) i] = n % 97 < 5 ? -120.0f : (n % 89 < 3 ? 8.0f : level (n, -20.0f));
            s.out[(size_t) i] = level (n, -25.0f) - 3.0f;
            s.gr[(size_t) i] = n % 71 < 4 ? 45.0f : juce::jmax (0.0f, level (n, 2.0f));
        }
        return s;
    };

    struct Move
    {
        const char* what;
        int points;            // how far the history moves on
        bool oldestChanged;    // the oldest points' values change besides
        float threshold;
    };
    const Move moves[] = {
        { "one point", 1, false, -24.0f },
        { "two points", 2, false, -24.0f },
        { "the oldest points alone", 0, true, -24.0f },
        { "seven points with the oldest changed", 7, true, -24.0f },
        { "190 points", 190, false, -24.0f },
        { "more than half the points", 260, false, -24.0f },
        { "the threshold moved", 3, false, -40.0f },
        { "one point again", 1, false, -40.0f },
    };

    for (const double scale : { 0.7, 1.0, 2.5 })
    {
        SCOPED_TRACE (juce::String (scale).toStdString());
        f.setScale (scale);
        long long first = 1000;
        auto s = historyFrom (first);
        view.show (s);
        f.window.flush();
        for (int round = 0; round < 3; ++round)
            for (const auto& move : moves)
            {
                SCOPED_TRACE (move.what);
                first += move.points;
                s = historyFrom (first);
                if (move.oldestChanged)
                    for (size_t i = 0; i < 3; ++i)
                        s.in[i] = s.out[i] = -3.0f - (float) i;
                s.thresholdDb = move.threshold;
                view.show (s);
                EXPECT_TRUE (nearlySamePicture (f.windowAgainstFreshPicture()));
            }
    }

    for (const bool dark : { false, true })
        for (const double scale : { 0.7, 1.0, 2.5 })
        {
            SCOPED_TRACE ((dark ? "audio, dark " : "audio, light ") + juce::String (scale).toStdString());
            f.processor.ioState().state.setProperty ("darkMode", dark, nullptr);
            f.setScale (scale);
            f.window.flush();
            const int scenesBefore = view.picture().scenesPainted();
            const int columnsBefore = view.picture().columnsPainted();
            constexpr int ticks = 30;
            for (int tick = 0; tick < ticks; ++tick)
            {
                processLoud (f.processor, 3, t);
                qztest::editor::tickEverything (*f.editor);
                f.window.flush();
            }
            EXPECT_LE (view.picture().scenesPainted() - scenesBefore, 2) << "the whole plot painted again on a move";
            const auto plotWidth = f.editor->getLocalArea (&view, view.plotArea()).getWidth();
            EXPECT_LT (view.picture().columnsPainted() - columnsBefore, ticks * plotWidth / 8) << "each move paints its ends only";
            EXPECT_TRUE (nearlySamePicture (f.windowAgainstFreshPicture()));
        }
}

// A long hold within the ladder's 0.01 dB tolerance below a step marks that step alone: were the
// step under it marked too, that mark would stay on screen once the hold moved on.
TEST (EditorRepaint, TheHoldMarkJustBelowAStepLeavesNothingBehind)
{
    WindowFixture f;
    auto& view = f.view();
    for (const float hold : { 7.995f, 9.0f, 5.995f, 3.0f, 19.995f, 17.5f })
    {
        SCOPED_TRACE (hold);
        auto shown = view.shown();
        shown.grHoldLong = hold;
        view.show (shown);
        EXPECT_TRUE (samePicture (f.windowAgainstFullPaint()));
    }
}

// The meters repaint only the rows their bars and hold lines moved through: a peak, the fall,
// the hold line standing and then sinking, ticks left to pile up before a paint.
TEST (EditorRepaint, MetersRepaintEveryRowTheirBarsAndHoldLinesLeftOrReached)
{
    WindowFixture f;
    std::vector<family::LevelMeter*> meters;
    for (auto* child : f.editor->getChildComponent (0)->getChildren())
        if (auto* meter = dynamic_cast<family::LevelMeter*> (child))
            meters.push_back (meter);
    ASSERT_EQ (meters.size(), 2u);

    struct Step
    {
        float peak; // fed to both taps before the first of the ticks; 0: nothing played
        int ticks;
        bool paint;
    };
    const Step steps[] = {
        { 0.9f, 1, true }, { 0.0f, 4, true },   { 0.02f, 1, false }, { 0.0f, 3, true },
        { 0.6f, 1, false }, { 0.0f, 1, true }, { 0.0f, 64, true },  { 0.0f, 30, true }, { 0.3f, 1, true },
    };

    family::MeterTap inTap { f.processor.ioFeed().input }, outTap { f.processor.ioFeed().output };
    for (const double scale : { 0.7, 1.0, 2.5 })
    {
        f.setScale (scale);
        f.window.flush();
        int n = 0;
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (scale).toStdString() + ": step " + juce::String (n++).toStdString());
            if (step.peak > 0.0f)
            {
                juce::AudioBuffer<float> block (2, 64);
                block.clear();
                block.setSample (0, 10, step.peak);
                block.setSample (1, 20, 0.7f * step.peak);
                inTap.feed (block, false);
                outTap.feed (block, false);
            }
            for (int t = 0; t < step.ticks; ++t)
                for (auto* meter : meters)
                    meter->timerCallback();
            if (step.paint)
                EXPECT_TRUE (samePicture (f.windowAgainstFullPaint()));
        }
    }
}

// A still editor asks for nothing: no audio, nothing moved, nothing repainted.
TEST (EditorRepaint, AStillEditorRepaintsNothing)
{
    WindowFixture f;
    for (int i = 0; i < 80; ++i)
        qztest::editor::tickEverything (*f.editor);
    f.window.flush();

    for (int i = 0; i < 10; ++i)
        qztest::editor::tickEverything (*f.editor);
    EXPECT_TRUE (f.window.pending().isEmpty()) << f.window.pending().getBounds().toString();
}

// Each change a user or a host makes repaints all it touches: the window then equals a new
// editor opened in that state.
TEST (EditorRepaint, ThemeSwitchRepaintsEverything)
{
    WindowFixture f;
    for (const double scale : { 0.7, 1.0, 2.5 })
    {
        SCOPED_TRACE (scale);
        f.setScale (scale);
        f.clickOn (f.child (7));
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));
    }
}

TEST (EditorRepaint, ResizeRepaintsEverything)
{
    WindowFixture f;
    for (const double scale : { 2.5, 0.7, 1.0 })
    {
        SCOPED_TRACE (scale);
        f.setScale (scale);
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));
    }
}

// The same kinds of change with the editor at rest and only the window's own frames stepping it,
// as in a host with the transport stopped: each is shown, and the window equals a full paint.
TEST (EditorRepaint, AnEditorAtRestShowsEveryChangeOnItsOwnFrames)
{
    WindowFixture f;
    auto& scaling = dynamic_cast<family::ScalingEditor&> (*f.editor);
    const auto rest = [&]
    {
        f.ui.leave();
        for (int waited = 0; waited < 5000 && ! scaling.atRest(); waited += 100)
            qztest::runMessageLoop (100);
        EXPECT_TRUE (scaling.atRest());
    };
    auto& threshold = dynamic_cast<juce::Slider&> (f.child (0));
    const bool autoReleaseAtStart = f.processor.ioState().getRawParameterValue ("autorelease")->load() > 0.5f;

    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        { "threshold automated from another thread", [&] { std::thread ([&] { f.setParameter ("threshold", -33.0f); }).join(); } },
        { "Auto release switched, the release knob dimmed or lit", [&] { f.setParameter ("autorelease", autoReleaseAtStart ? 0.0f : 1.0f); } },
        { "a value typed into the threshold's box", [&] { threshold.setValue (-12.0, juce::sendNotificationSync); } },
        { "the theme switched", [&] { f.processor.themeState().switchTheme(); } },
        { "the window resized", [&] { f.setScale (0.7); } },
        { "help clicked on", [&] { f.clickOn (f.child (8)); } },
        { "Auto release switched back", [&] { f.setParameter ("autorelease", autoReleaseAtStart ? 1.0f : 0.0f); } },
        { "help clicked off", [&] { f.clickOn (f.child (8)); } },
        { "the theme switched back", [&] { f.processor.themeState().switchTheme(); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        rest();
        const int before = scaling.stepsTaken();
        change.make();
        qztest::runMessageLoop (700);
        EXPECT_GT (scaling.stepsTaken(), before);
        EXPECT_TRUE (samePicture (f.windowAgainstFullPaint()));
    }
    EXPECT_FLOAT_EQ (f.view().shown().thresholdDb, -12.0f);
}

TEST (EditorRepaint, HelpOnAndOffRepaintsTheHelpButton)
{
    WindowFixture f;
    // The help state is cached for 500 ms; a read stamped half the counter's range away makes the
    // next helpOn() read the file again, as it would once the time has passed.
    const auto letHelpCacheExpire = [] { family::helpOnAt (juce::Time::getMillisecondCounter() + 0x80000000u); };
    letHelpCacheExpire();
    const bool helpAtStart = family::helpOn();
    for (int i = 0; i < 2; ++i)
    {
        f.clickOn (f.child (8));
        letHelpCacheExpire();
        EXPECT_EQ (family::helpOn(), i == 0 ? ! helpAtStart : helpAtStart);
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));
    }
}

// A value typed into a knob's box, and values a host automates, from the message thread and
// from another thread: the knob, its text and the threshold line in the graph follow.
TEST (EditorRepaint, TypedAndAutomatedValuesRepaintTheirKnobsAndTheGraph)
{
    WindowFixture f;
    auto& threshold = dynamic_cast<juce::Slider&> (f.child (0));

    juce::Label* box = nullptr;
    for (auto* c : threshold.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            box = label;
    ASSERT_NE (box, nullptr);

    f.ui.click (f.ui.centreOf (*box));
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr) << "a click opens the value box for typing";
    // The keys go to the box as the focused window would hand them on (a bare X server has no
    // window manager to give the window the keyboard).
    typing->selectAll();
    for (const char c : juce::String ("-20"))
        typing->keyPressed (juce::KeyPress (c, {}, (juce::juce_wchar) c));
    typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    qztest::runMessageLoop (20); // the box takes its return key as a message
    EXPECT_FLOAT_EQ (f.value ("threshold"), -20.0f);
    EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));

    f.setParameter ("ratio", 10.0f);
    f.setParameter ("mix", 55.0f);
    EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));

    std::thread host ([&f] { f.setParameter ("threshold", -33.0f); f.setParameter ("attack", 3.0f); });
    host.join();
    EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));
}

// The advanced panel opened and closed with the mouse, its values automated, the theme switched and
// the window resized while it is open: the window equals a new editor in that state (which opens with the panel as
// this instance left it). Audio playing under it repaints nothing the panel covers, and once it
// closes the graph comes back whole, at every scale.
TEST (EditorRepaint, AdvancedPanelLeavesNoStalePixels)
{
    WindowFixture f;
    auto& panel = f.child (11);
    auto& toggle = f.child (12);
    long long t = 0;

    for (const double scale : { 0.7, 1.0, 2.5 })
    {
        SCOPED_TRACE (scale);
        f.setScale (scale);
        f.clickOn (toggle);
        ASSERT_TRUE (panel.isVisible());
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));

        f.setParameter ("scBellGain", scale > 1.0 ? -6.0f : 6.0f);
        f.setParameter ("range", 10.0f + (float) scale);
        f.setParameter ("channelMode", scale > 0.8 && scale < 1.2 ? 0.0f : 1.0f);
        std::thread host ([&f, scale] { f.setParameter ("scLowPass", 5000.0f * (float) scale); f.setParameter ("scFilter", 90.0f); });
        host.join();
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));

        f.processor.themeState().switchTheme();
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));

        f.setScale (scale > 2.0 ? 0.85 : scale + 0.4);
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor())) << "resized while open";
        f.setScale (scale);

        f.clickOn (toggle);
        ASSERT_FALSE (panel.isVisible());
        EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor())) << "closed";
    }

    // Audio moves the meters and the readout, whose holds a new editor would not have: from here
    // the window is checked against a full paint of its own editor.
    for (const double scale : { 0.7, 1.0, 2.5 })
    {
        SCOPED_TRACE (scale);
        f.setScale (scale);
        f.clickOn (toggle);
        f.window.flush();
        for (int tick = 0; tick < 24; ++tick)
        {
            processLoud (f.processor, 3, t);
            qztest::editor::tickEverything (*f.editor);
        }
        const auto covered = f.editor->getLocalArea (&panel, panel.getLocalBounds()).reduced (2);
        for (const auto& r : f.window.pending())
            EXPECT_FALSE (r.intersects (covered)) << r.toString() << " is under the panel";
        EXPECT_TRUE (samePicture (f.windowAgainstFullPaint()));

        f.clickOn (toggle);
        ASSERT_FALSE (panel.isVisible());
        EXPECT_TRUE (samePicture (f.windowAgainstFullPaint())) << "closed";

        // The graph shows what the last step read at once, not what it showed when the panel
        // opened: with no new audio, the next step has nothing to repaint in the plot.
        qztest::editor::tickEverything (*f.editor);
        const auto plot = f.editor->getLocalArea (&f.view(), f.view().plotArea()).reduced (2);
        for (const auto& r : f.window.pending())
            EXPECT_FALSE (r.intersects (plot)) << r.toString() << " in the plot";

        processLoud (f.processor, 3, t);
        qztest::editor::tickEverything (*f.editor);
        EXPECT_TRUE (samePicture (f.windowAgainstFullPaint())) << "the graph's first tick after closing";
    }
}

// Auto on dims the release knob and off brightens it, at every scale.
TEST (EditorRepaint, ReleaseKnobDimmingFollowsAuto)
{
    WindowFixture f;
    for (const double scale : { 0.7, 1.0, 2.5 })
    {
        SCOPED_TRACE (scale);
        f.setScale (scale);
        for (int i = 0; i < 2; ++i)
        {
            const float before = f.value ("autorelease");
            f.clickOn (f.child (5));
            ASSERT_NE (f.value ("autorelease"), before);
            EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));
        }
    }
}

// Switching gain match off takes its readout away; the strip repaints it at its next tick.
TEST (EditorRepaint, GainMatchOffClearsItsReadout)
{
    WindowFixture f;
    auto& strip = dynamic_cast<family::IoStrip&> (*f.editor->getChildComponent (0)->getChildComponent (1));
    f.setParameter ("gainMatch", 1.0f);
    f.settle();
    f.window.flush();

    f.clickOn (strip.matchToggle());
    ASSERT_EQ (f.value ("gainMatch"), 0.0f);
    EXPECT_TRUE (samePicture (f.windowAgainstFreshEditor()));
}
