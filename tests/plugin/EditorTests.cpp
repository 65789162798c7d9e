#include "EditorFixture.h"
#include "Vst3Host.h"

#include "family/ui/GuideText.h"
#include "family/ui/HoldTracker.h"
#include "family/ui/ScalingEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using Editor = VorletAudioProcessorEditor;

//==============================================================================
// The window's size comes from the stored scale, limited on the way in but not on the way out,
// and never opens larger than the screen's work area.
TEST (EditorScale, OpensAtTheStoredScaleAndStoresTheSizeItWasLeftAt)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    ASSERT_EQ (display->userArea, juce::Rectangle<int> (0, 0, 1920, 1080)) << "the sizes below are for tools/test.sh's Xvfb screen";

    // 250 % would be 2070 x 1495: the largest that fits 1920 x 1080 is 1495 x 1080.
    struct Case { const char* stored; int width, height; };
    const Case cases[] = { { nullptr, 828, 598 }, { "3", 1495, 1080 }, { "0.5", 580, 419 },
                           { "1.5", 1242, 897 }, { "0.7", 580, 419 }, { "2.5", 1495, 1080 } };

    VorletAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored == nullptr ? "none" : c.stored);
        qztest::editor::removeSharedSettings();
        if (c.stored != nullptr)
            qztest::editor::writeSharedSetting ("scale", c.stored);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }

    // A user drag of the corner goes through the constrainer: fixed aspect, 579 x 418 up to 2070 x 1495.
    qztest::editor::removeSharedSettings();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 579);
        EXPECT_EQ (constrainer->getMinimumHeight(), 418);
        EXPECT_EQ (constrainer->getMaximumWidth(), 2070);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1495);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 828.0 / 598.0);

        editor->setBoundsConstrained ({ 0, 0, 5000, 5000 });
        EXPECT_EQ (editor->getWidth(), 2070);
        EXPECT_EQ (editor->getHeight(), 1495);

        editor->setSize (1242, 897);
    }
    EXPECT_EQ (qztest::editor::readSharedSetting ("scale").getDoubleValue(), 1.5);

    // The size the screen forced is not the user's: 2.5 stays stored.
    qztest::editor::writeSharedSetting ("scale", "2.5");
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (editor->getWidth(), 1495);
    }
    EXPECT_EQ (qztest::editor::readSharedSetting ("scale").getDoubleValue(), 2.5);
    qztest::editor::writeSharedSetting ("scale", "1.5");
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1242, 897));

        // Whatever the host did to the window is written back as it was, not limited.
        editor->setSize (3312, 2392);
    }
    EXPECT_EQ (qztest::editor::readSharedSetting ("scale").getDoubleValue(), 4.0);
}

namespace
{
void prepareForBlocksOf (VorletAudioProcessor& processor, int blockSize)
{
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
}
} // namespace

// While audio plays, the window's frames step the editor every 33 ms on average, whatever the
// display's rate (at most 30 steps a second on a 144 Hz display): the meters' and the graph's
// ballistics count steps, so a step late on every frame would slow them. After a stall, one step
// and not a burst of the missed ones.
TEST (EditorTick, FramesStepTheEditorEvery33MsWhileAudioPlaysAtAnyDisplayRate)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    prepareForBlocksOf (processor, 256);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;

    for (const double hz : { 144.0, 100.0, 60.0, 50.0 })
    {
        SCOPED_TRACE (hz);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& scaling = dynamic_cast<family::ScalingEditor&> (*editor);
        const int atStart = scaling.stepsTaken();
        const auto frameWithAudio = [&] (double t)
        {
            processor.processBlock (block, midi);
            scaling.frame (t);
        };

        const double start = 5000.0;
        double t = start;
        for (int frame = 0; t < start + 10000.0; t = start + ++frame * 1000.0 / hz)
            frameWithAudio (t);
        const int steps = scaling.stepsTaken() - atStart;
        EXPECT_GE (steps, 302) << "10 s at 33 ms is 303 steps";
        EXPECT_LE (steps, 304);

        // Nothing for half a second, then frames again.
        const int beforeStall = scaling.stepsTaken();
        t += 500.0;
        frameWithAudio (t);
        frameWithAudio (t + 1000.0 / hz);
        EXPECT_EQ (scaling.stepsTaken() - beforeStall, 1) << "a stall is made up by one step";
        frameWithAudio (t + 34.0);
        EXPECT_EQ (scaling.stepsTaken() - beforeStall, 2) << "and the steps go on 33 ms later";
    }
}

// With no audio the editor comes to rest once its readouts have fallen back, and then takes no
// steps at all, on frames at any rate, until something it shows moves: a block of audio, a
// parameter (from the host or another thread), the theme, the window's size. Each of those
// brings the steps back, and once it is shown the editor rests again.
TEST (EditorTick, AnIdleEditorRestsUntilSomethingChanges)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    prepareForBlocksOf (processor, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& scaling = dynamic_cast<family::ScalingEditor&> (*editor);

    double t = 1000.0;
    const auto runFrames = [&] (double seconds)
    {
        const int before = scaling.stepsTaken();
        int frames = 0;
        for (const double end = t + 1000.0 * seconds; t < end; t += 1000.0 / 144.0)
        {
            scaling.frame (t);
            // The knobs follow their parameters on the message loop, as in a host.
            if (++frames % 8 == 0)
                qztest::runMessageLoop (1);
        }
        return scaling.stepsTaken() - before;
    };

    EXPECT_GT (runFrames (3.0), 0) << "an editor just opened shows itself";
    EXPECT_TRUE (scaling.atRest());
    EXPECT_EQ (runFrames (5.0), 0) << "at rest, 144 frames a second take no step";

    const auto loudBlock = []
    {
        juce::AudioBuffer<float> b (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, 0.9f * std::sin (0.05f * (float) i));
        return b;
    }();

    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const auto setParameter = [&processor] (const char* id, float realValue)
    {
        auto* p = processor.ioState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    };
    const bool autoReleaseAtStart = processor.ioState().getRawParameterValue ("autorelease")->load() > 0.5f;
    const Change changes[] = {
        { "a block of audio", [&] { auto b = loudBlock; juce::MidiBuffer midi; processor.processBlock (b, midi); } },
        { "the threshold, automated", [&] { setParameter ("threshold", -31.0f); } },
        { "auto release switched from another thread", [&] { std::thread ([&] { setParameter ("autorelease", autoReleaseAtStart ? 0.0f : 1.0f); }).join(); } },
        { "the theme", [&] { processor.themeState().switchTheme(); } },
        { "the window's size", [&] { editor->setSize (editor->getWidth() * 2, editor->getHeight() * 2); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        change.make();
        EXPECT_FALSE (scaling.atRest());
        EXPECT_GT (runFrames (0.1), 0) << "the change is stepped within a tenth of a second";
        // The meters' hold lines stand for two seconds and then fall for up to seven.
        runFrames (10.0);
        EXPECT_TRUE (scaling.atRest()) << "and the editor rests again";
        EXPECT_EQ (runFrames (2.0), 0);
    }

    // What the steps showed: the threshold in the graph, the release knob dimmed with auto release.
    auto& content = qztest::editor::contentOf (*editor);
    EXPECT_FLOAT_EQ (dynamic_cast<HistoryView&> (*content.getChildComponent (6)).shown().thresholdDb, -31.0f);
    EXPECT_EQ (content.getChildComponent (3)->isEnabled(), autoReleaseAtStart);
}

// In a real window nobody calls frame(): the window's own frame callback must.
TEST (EditorTick, TheOpenWindowStepsTheEditorByItself)
{
    qztest::editor::EditorFixture f;
    auto& scaling = dynamic_cast<family::ScalingEditor&> (*f.editor);
    const int atStart = scaling.stepsTaken();
    qztest::runMessageLoop (500);
    EXPECT_GE (scaling.stepsTaken() - atStart, 3) << "half a second is about fifteen steps";
}

// Every child sits at its natural place on the unscaled canvas, in its order, at any window size.
TEST (EditorLayout, ChildrenAtTheirPlacesInTheirOrderAtEveryScale)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    struct Row { const char* what; juce::Rectangle<int> bounds; bool visible = true; };
    const Row contentChildren[] = {
        { "threshold knob", { 48, 364, 98, 92 } },  { "ratio knob", { 174, 364, 98, 92 } },
        { "attack knob", { 300, 364, 98, 92 } },    { "release knob", { 426, 364, 98, 92 } },
        { "mix knob", { 552, 364, 98, 92 } },       { "Auto toggle", { 445, 454, 60, 24 } },
        { "history", { 46, 74, 608, 238 } },        { "theme button", { 648, 20, 28, 28 } },
        { "help button", { 614, 20, 28, 28 } },     { "delta control", { 206, 17, 62, 28 } },
        { "sidechain control", { 280, 17, 232, 28 } },
        { "advanced panel, closed", { 30, 62, 520, 260 }, false }, { "advanced toggle", { 452, 74, 84, 15 } },
    };
    const Row canvasChildren[] = {
        { "content", { 64, 0, 700, 520 } }, { "strip", { 0, 520, 828, 78 } },
        { "input meter", { 0, 0, 64, 520 } }, { "output meter", { 764, 0, 64, 520 } },
    };

    for (const int width : { 580, 828, 1242, 2070 })
    {
        SCOPED_TRACE (width);
        editor->setSize (width, juce::roundToInt (width * 598.0 / 828.0));

        auto& canvas = *editor->getChildComponent (0);
        EXPECT_EQ (canvas.getBounds(), juce::Rectangle<int> (0, 0, 828, 598));
        EXPECT_EQ (canvas.getTransform(), juce::AffineTransform::scale ((float) width / 828.0f));

        ASSERT_EQ (canvas.getNumChildComponents(), (int) std::size (canvasChildren));
        for (int i = 0; i < canvas.getNumChildComponents(); ++i)
            EXPECT_EQ (canvas.getChildComponent (i)->getBounds(), canvasChildren[i].bounds) << canvasChildren[i].what;

        auto* content = dynamic_cast<Editor*> (canvas.getChildComponent (0));
        ASSERT_NE (content, nullptr);
        // The tooltip window stays on top, hidden.
        ASSERT_EQ (content->getNumChildComponents(), (int) std::size (contentChildren) + 1);
        EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (content->getChildComponent ((int) std::size (contentChildren))), nullptr);
        for (int i = 0; i < (int) std::size (contentChildren); ++i)
        {
            auto* child = content->getChildComponent (i);
            EXPECT_EQ (child->getBounds(), contentChildren[i].bounds) << contentChildren[i].what;
            EXPECT_EQ (child->isVisible(), contentChildren[i].visible) << contentChildren[i].what;
        }
    }

    auto& content = qztest::editor::contentOf (*editor);
    EXPECT_NE (dynamic_cast<Editor::SteppedSlider*> (content.getChildComponent (1)), nullptr);
    EXPECT_EQ (dynamic_cast<Editor::SteppedSlider*> (content.getChildComponent (0)), nullptr);
    EXPECT_EQ (content.getChildComponent (5)->getName(), "Auto");
}

// At a fractional scale the canvas's children meet inside a pixel row (at 580 wide the strip
// starts at y = 364.25); the window must still be covered, with no see-through seam or edge.
TEST (EditorLayout, CoversEveryPixelOfTheWindowAtEveryScale)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    for (const int width : { 580, 828, 1000, 2070 })
    {
        SCOPED_TRACE (width);
        editor->setSize (width, juce::roundToInt (width * 598.0 / 828.0));
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());

        int seeThrough = 0;
        juce::Point<int> first;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0xff && seeThrough++ == 0)
                    first = { x, y };

        EXPECT_EQ (seeThrough, 0) << "first at " << first.toString();

        // The strip's top line runs on under both meters, which are drawn after the strip.
        const auto s = (float) width / 828.0f;
        const int lineRow = (int) (520.0f * s);
        for (const float meterX : { 32.0f, 796.0f })
        {
            const int x = (int) (meterX * s);
            const auto line = image.getPixelAt (x, lineRow);
            const auto below = image.getPixelAt (x, lineRow + (int) std::ceil (3.0f * s));
            EXPECT_GT (std::abs (line.getBrightness() - below.getBrightness()), 0.025f) << "under the meter at " << meterX;
        }
    }
}

//==============================================================================
// Knobs are used with the mouse, as a user would, and the parameters are read back.
TEST (EditorKnobs, DragsSnapToStepsAndDoubleClicksReturnToTheirValues)
{
    qztest::editor::EditorFixture f;
    auto& ratio = *f.content.getChildComponent (1);
    auto& attack = *f.content.getChildComponent (2);
    auto& mix = *f.content.getChildComponent (4);

    // A drag that proposes a value between the steps lands on the nearest one; a continued
    // drag walks on from its own unsnapped position.
    const auto start = f.ui.centreOf (ratio);
    f.ui.press (start);
    for (int dy = 1; dy <= 80; ++dy)
    {
        f.ui.move (start - juce::Point<float> (0.0f, (float) dy));
        const float value = f.value ("ratio");
        EXPECT_TRUE (qztest::editor::isOneOf (value, { 2.0f, 4.0f, 10.0f })) << value << " after " << dy << " px";
    }
    EXPECT_FLOAT_EQ (f.value ("ratio"), 10.0f);
    f.ui.move (start);
    EXPECT_FLOAT_EQ (f.value ("ratio"), 4.0f);
    f.ui.release (start);

    f.ui.pause();
    f.ui.drag (f.ui.centreOf (attack), f.ui.centreOf (attack) + juce::Point<float> (0.0f, 200.0f));
    EXPECT_FLOAT_EQ (f.value ("attack"), 0.1f);
    f.ui.pause();
    f.ui.doubleClick (f.ui.centreOf (attack));
    EXPECT_EQ (f.value ("attack"), 10.0f);

    f.ui.pause();
    f.ui.drag (f.ui.centreOf (mix), f.ui.centreOf (mix) + juce::Point<float> (0.0f, 100.0f));
    EXPECT_LT (f.value ("mix"), 100.0f);
    f.ui.pause();
    {
        // The window system reports held keys through the current modifiers, not the mouse event.
        const juce::ScopedValueSetter<juce::ModifierKeys> alt (juce::ModifierKeys::currentModifiers, juce::ModifierKeys::altModifier);
        f.ui.click (f.ui.centreOf (mix));
    }
    EXPECT_EQ (f.value ("mix"), 100.0f);

    // A value from the host is shown as it is, not snapped.
    f.setParameter ("ratio", 7.3f);
    EXPECT_EQ (dynamic_cast<juce::Slider&> (ratio).getTextFromValue (7.3), "7.3 : 1");
    EXPECT_FLOAT_EQ (f.value ("ratio"), 7.3f);
}

TEST (EditorKnobs, SnappingIsNearestOnALogScaleWithTiesGoingDown)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    Editor::SteppedSlider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.snapValue (6.32, juce::Slider::absoluteDrag), 6.32) << "no steps: unchanged";

    knob.steps = { 2.0, 4.0, 10.0 };
    struct Case { double proposed, snapped; };
    for (const auto& c : { Case { 6.32, 4.0 }, Case { 6.33, 10.0 }, Case { 2.82, 2.0 }, Case { 2.83, 4.0 },
                           Case { 1.1, 2.0 }, Case { 20.0, 10.0 } })
        EXPECT_EQ (knob.snapValue (c.proposed, juce::Slider::absoluteDrag), c.snapped) << c.proposed;

    // Exactly halfway on the log scale (2 between 1 and 4) goes to the lower step.
    knob.steps = { 1.0, 4.0 };
    EXPECT_EQ (knob.snapValue (2.0, juce::Slider::absoluteDrag), 1.0);
}

TEST (EditorKnobs, ValueTexts)
{
    qztest::editor::EditorFixture f;
    struct Case { int knob; double value; const char* text; };
    const Case cases[] = {
        { 0, -14.0, "-14.0 dB" }, { 0, -60.0, "-60.0 dB" }, { 1, 4.0, "4.0 : 1" }, { 1, 7.3, "7.3 : 1" },
        { 2, 0.25, "0.25 ms" },   { 2, 4.0, "4.0 ms" },     { 2, 10.0, "10 ms" },   { 2, 30.0, "30 ms" },
        { 2, 12.5, "12.5 ms" },   { 3, 999.0, "999 ms" },   { 3, 1000.0, "1.00 s" }, { 3, 2000.0, "2.00 s" },
        { 3, 300.0, "300 ms" },   { 4, 100.0, "100 %" },    { 4, 49.6, "50 %" },
    };
    for (const auto& c : cases)
    {
        auto& knob = dynamic_cast<juce::Slider&> (*f.content.getChildComponent (c.knob));
        EXPECT_EQ (knob.getTextFromValue (c.value), c.text);
    }

    // The text box shows the editor's text, not the parameter's own.
    auto& threshold = dynamic_cast<juce::Slider&> (*f.content.getChildComponent (0));
    auto* box = dynamic_cast<juce::Label*> (threshold.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "-14.0 dB");
    EXPECT_TRUE (box->isEditable());
    EXPECT_EQ (box->getBounds().getWidth(), 90);
    EXPECT_EQ (box->getBounds().getHeight(), 18);
}

TEST (EditorKnobs, StepDotsSitOnTheArcAtEachStep)
{
    qztest::editor::EditorFixture f;
    auto& ratio = dynamic_cast<Editor::SteppedSlider&> (*f.content.getChildComponent (1));
    EXPECT_EQ (ratio.steps, juce::Array<double> ({ 2.0, 4.0, 10.0 }));
    EXPECT_EQ (dynamic_cast<Editor::SteppedSlider&> (*f.content.getChildComponent (2)).steps,
               juce::Array<double> ({ 0.1, 0.3, 1.0, 3.0, 10.0, 30.0 }));
    EXPECT_EQ (dynamic_cast<Editor::SteppedSlider&> (*f.content.getChildComponent (3)).steps,
               juce::Array<double> ({ 100.0, 300.0, 600.0, 1200.0 }));

    const auto image = ratio.createComponentSnapshot (ratio.getLocalBounds(), true, 4.0f);
    const auto area = ratio.getLookAndFeel().getSliderLayout (ratio).sliderBounds.reduced (6).toFloat();
    const float radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f + 4.0f;
    const auto dim = f.look().palette.textDim;
    for (const double step : { 2.0, 4.0, 10.0 })
    {
        const float angle = juce::MathConstants<float>::pi * (1.2f + 1.6f * (float) ratio.valueToProportionOfLength (step));
        const juce::Point<float> dot (area.getCentreX() + radius * std::sin (angle), area.getCentreY() - radius * std::cos (angle));
        const auto pixel = image.getPixelAt (juce::roundToInt (dot.x * 4.0f), juce::roundToInt (dot.y * 4.0f));
        EXPECT_GT (pixel.getAlpha(), 200) << step;
        EXPECT_NEAR (pixel.getRed(), dim.getRed(), 12) << step;
    }
}

// With the automatic release on, the release knob is dimmed and ignores the mouse, and the
// guide still names it; turning Auto off with the mouse brings it back on the next tick.
TEST (EditorKnobs, AutoReleaseDisablesTheReleaseKnob)
{
    qztest::editor::EditorFixture f;
    auto& release = *f.content.getChildComponent (3);
    auto& autoButton = *f.content.getChildComponent (5);
    ASSERT_EQ (f.value ("autorelease"), 1.0f);

    f.tick();
    EXPECT_FALSE (release.isEnabled());
    EXPECT_NEAR (release.getAlpha(), 0.38f, 0.5f / 255.0f);

    f.ui.drag (f.ui.centreOf (release), f.ui.centreOf (release) - juce::Point<float> (0.0f, 60.0f));
    EXPECT_FLOAT_EQ (f.value ("release"), 300.0f) << "a disabled knob must not move";

    f.ui.move (f.ui.centreOf (release));
    f.tick();
    EXPECT_EQ (f.view().shown().guideText, "RELEASE  300 ms  (Auto is on)");
    EXPECT_EQ (f.view().shown().guideKind, HistoryView::GuideKind::release);

    f.ui.pause();
    f.ui.click (f.ui.centreOf (autoButton));
    EXPECT_EQ (f.value ("autorelease"), 0.0f);
    EXPECT_FALSE (release.isEnabled()) << "follows on the next tick";
    f.tick();
    EXPECT_TRUE (release.isEnabled());
    EXPECT_EQ (release.getAlpha(), 1.0f);
    EXPECT_EQ (f.view().shown().guideText, "AUTO RELEASE  off");

    f.ui.pause();
    f.ui.drag (f.ui.centreOf (release), f.ui.centreOf (release) - juce::Point<float> (0.0f, 60.0f));
    EXPECT_GT (f.value ("release"), 300.0f);

    // And on again.
    f.ui.pause();
    f.ui.click (f.ui.centreOf (autoButton));
    EXPECT_EQ (f.value ("autorelease"), 1.0f);
    f.tick();
    EXPECT_FALSE (release.isEnabled());
    EXPECT_NEAR (release.getAlpha(), 0.38f, 0.5f / 255.0f);
}

//==============================================================================
TEST (EditorGuide, FollowsTheHoveredControlAndStaysWithAHeldOne)
{
    qztest::editor::EditorFixture f;
    auto& threshold = *f.content.getChildComponent (0);
    auto& ratio = *f.content.getChildComponent (1);
    auto& attack = *f.content.getChildComponent (2);
    auto& mix = *f.content.getChildComponent (4);

    struct Case { juce::Component* over; HistoryView::GuideKind kind; const char* text; };
    const Case hovering[] = {
        { &threshold, HistoryView::GuideKind::threshold, "THRESHOLD  -14.0 dB" },
        { &ratio, HistoryView::GuideKind::ratio, "RATIO  4.0 : 1" },
        { &attack, HistoryView::GuideKind::attack, "ATTACK  10 ms" },
        { &mix, HistoryView::GuideKind::mix, "MIX  100 %" },
        { f.content.getChildComponent (6), HistoryView::GuideKind::none, "" },
    };
    for (const auto& c : hovering)
    {
        f.ui.move (f.ui.centreOf (*c.over));
        f.tick();
        EXPECT_EQ (f.view().shown().guideKind, c.kind) << c.text;
        EXPECT_EQ (f.view().shown().guideText, c.text);
    }

    f.ui.move (f.ui.centreOf (ratio));
    f.tick();
    EXPECT_FLOAT_EQ (f.view().shown().ratioShown, 4.0f);
    EXPECT_FLOAT_EQ (f.view().shown().mixShown, 1.0f);

    // The text box of a knob is part of the knob.
    auto& box = *threshold.getChildComponent (0);
    f.ui.move (f.ui.centreOf (box));
    f.tick();
    EXPECT_EQ (f.view().shown().guideText, "THRESHOLD  -14.0 dB");

    // Holding the ratio knob keeps its guide while the mouse wanders onto another knob ...
    f.ui.pause();
    f.ui.press (f.ui.centreOf (ratio));
    f.ui.move (f.ui.centreOf (attack));
    f.tick();
    EXPECT_EQ (f.view().shown().guideKind, HistoryView::GuideKind::ratio);
    // ... and once released, the knob under the mouse decides.
    f.ui.release (f.ui.centreOf (attack));
    f.tick();
    EXPECT_EQ (f.view().shown().guideKind, HistoryView::GuideKind::attack);

    // Gone one tick after the mouse leaves the editor.
    f.ui.leave();
    f.tick();
    EXPECT_EQ (f.view().shown().guideKind, HistoryView::GuideKind::none);
    EXPECT_TRUE (f.view().shown().guideText.isEmpty());

    f.setParameter ("mix", 0.0f);
    f.ui.move (f.ui.centreOf (mix));
    f.tick();
    EXPECT_EQ (f.view().shown().guideText, "MIX  0 %");
    EXPECT_FLOAT_EQ (f.view().shown().mixShown, 0.0f);
}

TEST (EditorGuide, HoldTrackerPrefersTheHeldComponent)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::Component parent, a, b, inner;
    parent.setSize (300, 100);
    parent.addAndMakeVisible (a);
    parent.addAndMakeVisible (b);
    a.addAndMakeVisible (inner);
    a.setBounds (0, 0, 100, 100);
    inner.setBounds (10, 10, 50, 50);
    b.setBounds (200, 0, 100, 100);
    family::HoldTracker tracker;
    parent.addMouseListener (&tracker, true);

    qztest::UiHarness ui (parent);
    ui.move ({ 250.0f, 50.0f });
    EXPECT_TRUE (tracker.on (b));
    EXPECT_FALSE (tracker.on (a));

    ui.press ({ 30.0f, 30.0f }); // on `inner`, inside `a`
    ui.move ({ 250.0f, 50.0f });
    EXPECT_TRUE (tracker.on (a));
    EXPECT_TRUE (tracker.on (inner));
    EXPECT_FALSE (tracker.on (b));
    ui.release ({ 250.0f, 50.0f });
    EXPECT_TRUE (tracker.on (b));
    EXPECT_FALSE (tracker.on (a));

    parent.removeMouseListener (&tracker);
    EXPECT_EQ (family::guideText ("Auto release", "on", "ignored"), "AUTO RELEASE  on");
}

//==============================================================================
// A click on the theme button switches this instance, its saved state and the user's default;
// the editor paints in the other palette from the next tick.
TEST (EditorTheme, ButtonSwitchesAndTheNextTickRepaints)
{
    qztest::editor::EditorFixture f;
    const auto backgroundAt = [&f]
    {
        return f.content.createComponentSnapshot ({ 0, 0, 700, 520 }).getPixelAt (2, 0);
    };
    const auto light = FamilyPalette::light(), dark = FamilyPalette::dark();
    EXPECT_TRUE (qztest::editor::nearColour (backgroundAt(), light.backgroundTop));

    auto& themeButton = *f.content.getChildComponent (7);
    f.ui.click (f.ui.centreOf (themeButton));
    EXPECT_TRUE (f.processor.ioDark());
    EXPECT_EQ (qztest::editor::readSharedSetting ("darkMode"), "1");
    EXPECT_TRUE ((bool) f.processor.ioState().state.getProperty ("darkMode"));
    EXPECT_TRUE (qztest::editor::nearColour (backgroundAt(), light.backgroundTop)) << "the editor follows on its next tick";

    f.tick();
    EXPECT_TRUE (f.look().dark);
    EXPECT_TRUE (qztest::editor::nearColour (backgroundAt(), dark.backgroundTop));

    f.ui.pause();
    f.ui.click (f.ui.centreOf (themeButton));
    f.tick();
    EXPECT_TRUE (qztest::editor::nearColour (backgroundAt(), light.backgroundTop));
    EXPECT_EQ (qztest::editor::readSharedSetting ("darkMode"), "0");
}

TEST (EditorFocus, ClickingButtonsNeverTakesTheKeyboardFocus)
{
    qztest::editor::EditorFixture f;
    for (int i : { 5, 7, 8 })
    {
        auto& button = *f.content.getChildComponent (i);
        EXPECT_FALSE (button.getWantsKeyboardFocus());
        f.ui.pause();
        f.ui.click (f.ui.centreOf (button));
        EXPECT_FALSE (button.hasKeyboardFocus (true)) << i;
    }
}

// In a real window: an editor at rest lets the window's frames go, so that an idle window's frame
// timer can stop, and everything still reaches the screen: a repaint asked for meanwhile is
// painted, a frame listener added meanwhile gets frames, and a parameter from the host brings the
// editor's own steps back within a few tenths of a second.
TEST (EditorTick, AtRestTheWindowsFramesGoAndComeBack)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    qztest::editor::removeSharedSettings();
    VorletAudioProcessor processor;
    prepareForBlocksOf (processor, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& scaling = dynamic_cast<family::ScalingEditor&> (*editor);

    struct PaintCounter : juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    } counter;
    editor->addAndMakeVisible (counter);
    counter.setBounds (0, 0, 8, 8);
    qztest::UiHarness window (*editor);

    const auto waitFor = [] (const std::function<bool()>& done, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && ! done(); waited += 10)
            qztest::runMessageLoop (10);
        return done();
    };

    EXPECT_TRUE (scaling.followsFrames()) << "an editor just opened steps on the window's frames";
    ASSERT_TRUE (waitFor ([&] { return ! scaling.followsFrames(); }, 3000)) << "and lets them go once at rest";

    const auto paintsBefore = counter.paints;
    counter.repaint();
    EXPECT_TRUE (waitFor ([&] { return counter.paints > paintsBefore; }, 500)) << "a repaint at rest is painted";

    int frames = 0;
    {
        juce::VBlankAttachment listener (editor.get(), [&frames] { ++frames; });
        EXPECT_TRUE (waitFor ([&] { return frames > 2; }, 500)) << "a frame listener added at rest gets frames";

        // At most 60 frames a second, whatever the display says (this server names no rate, for
        // which the framework would otherwise take 100): faster frames would paint nothing more.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto framesBefore = frames;
        qztest::runMessageLoop (1000);
        const auto perSecond = (frames - framesBefore) * 1000.0 / (juce::Time::getMillisecondCounterHiRes() - start);
        EXPECT_LE (perSecond, 63.0);
        EXPECT_GT (perSecond, 10.0);
    }

    ASSERT_TRUE (waitFor ([&] { return ! scaling.followsFrames(); }, 3000));
    const auto stepsBefore = scaling.stepsTaken();
    auto* threshold = processor.ioState().getParameter ("threshold");
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-33.0f));
    EXPECT_TRUE (waitFor ([&] { return scaling.followsFrames() && scaling.stepsTaken() > stepsBefore; }, 500))
        << "a parameter from the host brings the steps back";

    ASSERT_TRUE (waitFor ([&] { return ! scaling.followsFrames(); }, 3000));
    window.move (window.centreOf (counter));
    EXPECT_TRUE (scaling.followsFrames()) << "the mouse brings the frames back at once";
}
