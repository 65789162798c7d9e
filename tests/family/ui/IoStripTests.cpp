/*
 * Tests the strip of input and output gain knobs, gain match toggle, correction readout and bypass
 * toggle, over a real processor with its window contents drawn to images. The fixture builds the
 * processor first and the strip on top of it, so a change to a parameter, the feed or the theme
 * property can be followed through to a control or a pixel. Parameters are set directly or through
 * simulated mouse input. The theme is polled, so tests that change it step timerCallback() by hand
 * before they look. A second host that reports no gain match shares the same processor, which lets
 * both layouts be compared on one state.
 */
#include "UiHarness.h"
#include "UiKitTestSupport.h"

#include "family/ui/FamilyLookAndFeel.h"
#include "family/dsp/IoFeed.h"
#include "family/ui/IoStrip.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using qztest::uikit::colourNear;
using qztest::uikit::parameterValue;
using qztest::uikit::setParameter;

/** Another plug-in of the maker's, one without gain match: the processor's own answers
    except for ioHasMatch(). */
struct HostWithoutMatch : family::IoHost
{
    // Only a reference is kept, so the processor has to outlive this host. Sharing it means that a
    // strip on this host sees the same parameters and feed as the fixture's strip.
    explicit HostWithoutMatch (VorletAudioProcessor& p) : processor (p) {}
    juce::AudioProcessorValueTreeState& ioState() override { return processor.ioState(); }
    family::IoFeed& ioFeed() override { return processor.ioFeed(); }
    juce::String ioOutputId() const override { return processor.ioOutputId(); }
    bool ioHasMatch() const override { return false; }
    bool ioDark() const override { return processor.ioDark(); }
    VorletAudioProcessor& processor;
};

struct Strip : ::testing::Test
{
    // 828 by 78 is the size behind the fixed coordinates in the tests below; changing it moves the
    // pixels they sample.
    Strip() { strip.setSize (828, 78); }

    // Finds the text box of a knob by type, because juce::Slider keeps it as a private Label
    // child. The result is null when the knob has no text box; the tests dereference it directly,
    // so they rely on one being there.
    juce::Label* valueBox (juce::Slider& knob)
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    /** True when every pixel of the area has the strip's background colour. */
    static bool plain (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != background)
                    return false;
        return true;
    }

    // The order of these members matters. JUCE has to be initialised before components exist, and
    // the strip refers to the processor, so it is declared last and destroyed first.
    juce::ScopedJuceInitialiser_GUI gui;
    qztest::uikit::FreshUserSettings freshUser;
    VorletAudioProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.ioState();
    family::IoStrip strip { processor };
};
} // namespace

//==============================================================================
TEST_F (Strip, LaysOutTheKnobsAndTheCentredGroupWithAndWithoutGainMatch)
{
    using R = juce::Rectangle<int>;
    // The knobs sit 4 px from the sides, 56 wide, and take the height less 18: 78 - 18 = 60. The
    // middle group counts as 262 wide, so it starts at (828 - 262) / 2 = 283, and its 28 px
    // controls at (78 - 28) / 2 = 25.
    EXPECT_EQ (strip.inputKnob().getBounds(), R (4, 6, 56, 60));
    EXPECT_EQ (strip.outputKnob().getBounds(), R (768, 6, 56, 60));
    EXPECT_EQ (strip.matchToggle().getBounds(), R (283, 25, 80, 28));
    EXPECT_EQ (strip.readoutBounds(), R (371, 25, 66, 28));
    EXPECT_EQ (strip.bypassToggle().getBounds(), R (457, 25, 84, 28));
    EXPECT_TRUE (strip.matchToggle().isVisible());

    // Odd sizes make both centring divisions uneven. The right knob still follows the edge: 601 -
    // 60 = 541.
    strip.setSize (601, 101);
    EXPECT_EQ (strip.inputKnob().getBounds(), R (4, 6, 56, 83));
    EXPECT_EQ (strip.outputKnob().getBounds(), R (541, 6, 56, 83));
    EXPECT_EQ (strip.matchToggle().getBounds(), R (169, 36, 80, 28)) << "(601 - 262) / 2 and (101 - 28) / 2 truncate";
    EXPECT_EQ (strip.bypassToggle().getBounds(), R (343, 36, 84, 28));

    // The host is declared before the strip that refers to it, so it is destroyed after it.
    HostWithoutMatch other (processor);
    family::IoStrip lone (other);
    lone.setSize (828, 78);
    // Without gain match the bypass toggle is centred alone: (828 - 84) / 2 = 372.
    EXPECT_EQ (lone.bypassToggle().getBounds(), R (372, 25, 84, 28));
    EXPECT_TRUE (lone.readoutBounds().isEmpty());
    EXPECT_FALSE (lone.matchToggle().isVisible());
    EXPECT_EQ (lone.matchToggle().getParentComponent(), nullptr);

    // Never bound either: switching gain match on leaves the hidden toggle off.
    setParameter (state, "gainMatch", 1.0f);
    EXPECT_FALSE (lone.matchToggle().getToggleState());
    // Shows that the parameter really changed, so the check on the other strip does not pass for
    // want of a change.
    EXPECT_TRUE (strip.matchToggle().getToggleState());
}

TEST_F (Strip, KnobValueBoxesShowTheParameterTextInDecibels)
{
    EXPECT_EQ (valueBox (strip.inputKnob())->getText(), "0.0 dB");
    // 7.06 is chosen to need rounding to the one decimal shown.
    setParameter (state, "inGain", 7.06f);
    EXPECT_EQ (valueBox (strip.inputKnob())->getText(), "7.1 dB");
    setParameter (state, "outGain", -12.0f);
    EXPECT_EQ (valueBox (strip.outputKnob())->getText(), "-12.0 dB");

    EXPECT_EQ (strip.inputKnob().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (strip.inputKnob().getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (strip.inputKnob().isTextBoxEditable());
    EXPECT_EQ (strip.inputKnob().getTextBoxWidth(), 56);
    EXPECT_EQ (strip.inputKnob().getTextBoxHeight(), 16);
}

TEST_F (Strip, EveryControlCarriesItsHelpText)
{
    struct Case { juce::SettableTooltipClient& control; const char* text; };
    const Case cases[] = {
        { strip.inputKnob(), "Input gain: turns the sound up or down before this plug-in hears it. Double-click to go back to where it starts." },
        { strip.outputKnob(), "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB." },
        { strip.matchToggle(), "Gain match: keeps the output as loud as the sound that came in, so that when you change settings you hear what they do to the sound and not just a change in loudness. It makes up for In and for whatever the plug-in does. Out is yours to trim on top." },
        { strip.bypassToggle(), "Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other tracks). Your music software's own bypass button for this plug-in does the same." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.control.getTooltip(), juce::String (c.text));

    // A toggle outside a strip shows that the text comes from the toggle's class and is not set by
    // the strip.
    family::BypassToggle loose;
    EXPECT_EQ (loose.getTooltip(), strip.bypassToggle().getTooltip()) << "the toggle brings its own help text";
}

TEST_F (Strip, ControlsReachTheHostAsGesturesAndNeverTakeFocus)
{
    qztest::uikit::GestureLog log (processor);
    qztest::UiHarness ui (strip);
    const int inGain = qztest::uikit::parameterIndex (state, "inGain");
    const int outGain = qztest::uikit::parameterIndex (state, "outGain");
    const int match = qztest::uikit::parameterIndex (state, "gainMatch");
    const int bypass = qztest::uikit::parameterIndex (state, "bypass");

    ui.click (ui.centreOf (strip.matchToggle()));
    ui.pause();
    ui.click (ui.centreOf (strip.bypassToggle()));
    EXPECT_EQ (parameterValue (state, "gainMatch"), 1.0f);
    EXPECT_EQ (parameterValue (state, "bypass"), 1.0f);
    for (int index : { match, bypass })
    {
        EXPECT_EQ (log.gesturesWithChanges (index), 1);
        EXPECT_TRUE (log.wellFormed (index));
    }

    // Dragging the input knob up turns it up, in one gesture.
    ui.pause();
    // The text box takes the lowest 16 of the knob's 60 px, which leaves a dial 44 high with its
    // middle at 22. The knob's centre is at 30, so 8 px up is the middle of the dial.
    const auto knob = ui.centreOf (strip.inputKnob()) - juce::Point<float> (0.0f, 8.0f);
    // Screen y grows downwards, so subtracting 40 drags upwards.
    ui.drag (knob, knob - juce::Point<float> (0.0f, 40.0f));
    EXPECT_GT (parameterValue (state, "inGain"), 0.0f);
    EXPECT_EQ (log.count ('b', inGain), 1);
    EXPECT_TRUE (log.wellFormed (inGain));

    // Double-clicks return the knobs to where they start, each change inside a gesture.
    setParameter (state, "outGain", -7.5f);
    // Drops what the drag and the direct parameter change recorded, so the counts of one below
    // belong to the double-clicks. Both gains are away from 0 here, so each double-click has
    // something to change.
    log.clear();
    ui.pause();
    ui.doubleClick (knob);
    ui.pause();
    ui.doubleClick (ui.centreOf (strip.outputKnob()) - juce::Point<float> (0.0f, 8.0f));
    EXPECT_EQ (parameterValue (state, "inGain"), 0.0f);
    EXPECT_EQ (parameterValue (state, "outGain"), 0.0f);
    for (int index : { inGain, outGain })
    {
        EXPECT_EQ (log.gesturesWithChanges (index), 1);
        EXPECT_TRUE (log.wellFormed (index));
    }

    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    // The casts give the four controls one pointer type, which the braced list needs to deduce its
    // element type.
    for (juce::Component* c : { (juce::Component*) &strip.inputKnob(), (juce::Component*) &strip.outputKnob(),
                                (juce::Component*) &strip.matchToggle(), (juce::Component*) &strip.bypassToggle() })
        EXPECT_FALSE (c->getWantsKeyboardFocus());

    // The host's own bypass switch shows on the toggle.
    setParameter (state, "bypass", 0.0f);
    EXPECT_FALSE (strip.bypassToggle().getToggleState());
}

TEST (IoStripReadout, SignsWithPlusOrTheMinusSign)
{
    // U+2212, the true minus sign, is built from its code point. The knobs' value boxes differ:
    // they show a plain hyphen, as in "-12.0 dB".
    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    struct Case { float db; juce::String text; };
    // The sign comes from the value before rounding: -0.04 reads as minus 0.0, while -0.0f is not
    // below zero and gets a plus.
    const Case cases[] = { { 0.0f, "+0.0 dB" }, { -0.0f, "+0.0 dB" }, { 2.0f, "+2.0 dB" }, { 12.04f, "+12.0 dB" },
                           { -3.46f, minus + "3.5 dB" }, { -24.0f, minus + "24.0 dB" }, { -0.04f, minus + "0.0 dB" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (family::IoStrip::readoutText (c.db), c.text) << c.db;
        EXPECT_FALSE (family::IoStrip::readoutText (c.db).containsChar ('-')) << "never a hyphen";
    }
}

TEST_F (Strip, ShowsTheCorrectionOnlyWhileGainMatchIsOn)
{
    const auto background = FamilyPalette::light().backgroundBottom;
    // Written straight into the feed in place of the audio side, since no block is processed in
    // this test.
    processor.ioFeed().matchDbShown = -6.25f;

    auto image = qztest::snapshot (strip);
    EXPECT_TRUE (plain (image, strip.readoutBounds(), background)) << "gain match off: no readout";
    EXPECT_TRUE (colourNear (image, 1, 70, background, 0));

    setParameter (state, "gainMatch", 1.0f);
    image = qztest::snapshot (strip);
    EXPECT_FALSE (plain (image, strip.readoutBounds(), background)) << "gain match on: the readout";
    // Trimming 50 of the 66 px leaves the last 16, which short text starting at the left must not
    // reach.
    EXPECT_TRUE (plain (image, strip.readoutBounds().withTrimmedLeft (50), background)) << "left-aligned, short";

    HostWithoutMatch other (processor);
    family::IoStrip lone (other);
    lone.setSize (828, 78);
    image = qztest::snapshot (lone);
    // Gain match is still on here, so an empty area is due to the host. This one ends at x 371,
    // just short of the lone bypass toggle at 372; the next starts at 457, just past its right
    // edge at 456.
    EXPECT_TRUE (plain (image, { 283, 25, 88, 28 }, background)) << "no toggle and no readout left of Bypass";
    EXPECT_TRUE (plain (image, { 457, 25, 100, 28 }, background)) << "nor right of it";
}

TEST_F (Strip, FollowsTheInstanceThemeWithinOneTick)
{
    const auto light = FamilyPalette::light();
    const auto dark = FamilyPalette::dark();
    EXPECT_EQ (valueBox (strip.inputKnob())->findColour (juce::Label::textColourId), light.textDim);

    // The theme is a property of the state tree, not a parameter.
    state.state.setProperty ("darkMode", true, nullptr);
    EXPECT_FALSE (strip.isDark()) << "only on its timer";
    strip.timerCallback();
    EXPECT_TRUE (strip.isDark());

    auto image = qztest::snapshot (strip);
    EXPECT_TRUE (colourNear (image, 1, 70, dark.backgroundBottom, 0));
    // The line is textDim at alpha 0x29 over the background; the tolerance of 1 allows for
    // rounding in the blend.
    EXPECT_TRUE (colourNear (image, 400, 0, dark.backgroundBottom.overlaidWith (dark.textDim.withAlpha ((juce::uint8) 0x29)), 1))
        << "the top line";
    for (auto* knob : { &strip.inputKnob(), &strip.outputKnob() })
    {
        EXPECT_EQ (valueBox (*knob)->findColour (juce::Label::textColourId), dark.textDim) << "the value boxes follow";
        EXPECT_NE (dynamic_cast<family::StripLook*> (&valueBox (*knob)->getLookAndFeel()), nullptr) << "drawn by the strip's look";
    }

    HostWithoutMatch other (processor);
    family::IoStrip late (other);
    // No tick is given to this strip, so the theme must have been read while it was built.
    EXPECT_TRUE (late.isDark()) << "a strip built for a dark instance starts dark";

    state.state.setProperty ("darkMode", false, nullptr);
    strip.timerCallback();
    image = qztest::snapshot (strip);
    EXPECT_TRUE (colourNear (image, 1, 70, light.backgroundBottom, 0));
}

TEST_F (Strip, BypassIsOutlinedWhileOffAndFilledWithTheAlertColourWhileOn)
{
    qztest::UiHarness ui (strip);
    const auto light = FamilyPalette::light();
    const auto& toggle = strip.bypassToggle();
    // Both points are at mid-height, 28 / 2 = 14. At 6 px in, the pixel shows the fill; at 1 px
    // in, it shows the outline.
    const juce::Point<int> inside { toggle.getX() + 6, toggle.getY() + 14 };
    const juce::Point<int> edge { toggle.getX() + 1, toggle.getY() + 14 };

    auto image = qztest::snapshot (strip);
    EXPECT_TRUE (colourNear (image, inside.x, inside.y, light.backgroundBottom, 0));
    const auto idle = image.getPixelAt (edge.x, edge.y);
    EXPECT_FALSE (colourNear (idle, light.backgroundBottom, 0)) << "the outline";

    ui.move (ui.centreOf (toggle));
    image = qztest::snapshot (strip);
    const auto hovered = image.getPixelAt (edge.x, edge.y);
    // Sum of the channel differences. Hovering is judged by which colour lies nearer to textDim,
    // so the test needs no exact outline colour.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()); };
    EXPECT_LT (distance (hovered, light.textDim), distance (idle, light.textDim)) << "the outline darkens to textDim on hover";

    ui.click (ui.centreOf (toggle));
    // The pointer leaves first, so the filled state is drawn without hover.
    ui.leave();
    image = qztest::snapshot (strip);
    EXPECT_TRUE (colourNear (image, inside.x, inside.y, light.alert, 0));
    // The mirror image of the left point: the last column is getRight() - 1, and 6 px in from it
    // is getRight() - 7. Together they show that the fill spans the toggle.
    EXPECT_TRUE (colourNear (image, toggle.getRight() - 7, toggle.getY() + 14, light.alert, 0));
}
