#include "KitProbe.h"

#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/StripLook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using qztest::kit::colourNear;
using qztest::kit::countPixels;
using qztest::kit::hex;
using qztest::kit::hueNear;
using qztest::kit::keepSnapshot;
using qztest::kit::KitStage;

namespace
{
struct PaletteEntry
{
    const char* name;
    juce::Colour FamilyPalette::*member;
    juce::uint32 dark, light;
};

// The two columns, typed from the design table (not from the code).
const PaletteEntry paletteTable[] = {
    { "backgroundTop", &FamilyPalette::backgroundTop, 0xff1f1d1a, 0xfff8f4ec },
    { "backgroundBottom", &FamilyPalette::backgroundBottom, 0xff151412, 0xffeee9df },
    { "panel", &FamilyPalette::panel, 0xff2a2724, 0xfffdfbf6 },
    { "haze", &FamilyPalette::haze, 0x0fffffff, 0x00000000 },
    { "text", &FamilyPalette::text, 0xffefece6, 0xff26231e },
    { "textDim", &FamilyPalette::textDim, 0xff958e83, 0xff8f897e },
    { "track", &FamilyPalette::track, 0xff3b3833, 0xffe6e0d4 },
    { "accent", &FamilyPalette::accent, 0xffff9447, 0xffef7d2d },
    { "alert", &FamilyPalette::alert, 0xffff6b7a, 0xffd8444f },
    { "onAccent", &FamilyPalette::onAccent, 0xff1f1005, 0xffffffff },
    { "thumb", &FamilyPalette::thumb, 0xfff2f3f5, 0xffffffff },
    { "sunken", &FamilyPalette::sunken, 0xff1b1a17, 0xffede8de },
    { "raised", &FamilyPalette::raised, 0xff403c36, 0xffffffff },
    { "leaf", &FamilyPalette::leaf, 0xff86c065, 0xff5f9a48 },
};

void expectPalette (const FamilyPalette& p, bool dark)
{
    for (const auto& e : paletteTable)
        EXPECT_EQ (hex (p.*(e.member)), hex (juce::Colour (dark ? e.dark : e.light)))
            << e.name << (dark ? " (dark)" : " (light)");
    EXPECT_FLOAT_EQ (p.shadow, dark ? 3.2f : 1.0f);
}

struct ColourIdEntry
{
    const char* name;
    int id;
    juce::uint32 dark, light;
};

const ColourIdEntry colourIdTable[] = {
    { "slider text", juce::Slider::textBoxTextColourId, 0xff958e83, 0xff8f897e },
    { "slider box outline", juce::Slider::textBoxOutlineColourId, 0x00000000, 0x00000000 },
    { "slider box background", juce::Slider::textBoxBackgroundColourId, 0x00000000, 0x00000000 },
    { "slider box highlight", juce::Slider::textBoxHighlightColourId, 0x40ff9447, 0x40ef7d2d },
    { "label text", juce::Label::textColourId, 0xff958e83, 0xff8f897e },
    { "editor text", juce::TextEditor::textColourId, 0xffefece6, 0xff26231e },
    { "editor background", juce::TextEditor::backgroundColourId, 0xff3b3833, 0xffe6e0d4 },
    { "editor highlight", juce::TextEditor::highlightColourId, 0x4cff9447, 0x4cef7d2d },
    { "caret", juce::CaretComponent::caretColourId, 0xffff9447, 0xffef7d2d },
};

void expectColourIds (FamilyLookAndFeel& laf, bool dark)
{
    for (const auto& e : colourIdTable)
        EXPECT_EQ (hex (laf.findColour (e.id)), hex (juce::Colour (dark ? e.dark : e.light)))
            << e.name << (dark ? " (dark)" : " (light)");
}
} // namespace

// A look and feel starts light; switching to dark and back lands exactly on the light values,
// palette and colour identifiers alike, and leaves every other identifier at JUCE's default.
TEST (FamilyLookAndFeel, ThemeSwitchInstallsExactPaletteAndColourIds)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    FamilyLookAndFeel laf;
    EXPECT_FALSE (laf.dark);
    expectPalette (laf.palette, false);
    expectColourIds (laf, false);
    expectPalette (FamilyPalette::light(), false);

    laf.setDark (true);
    EXPECT_TRUE (laf.dark);
    expectPalette (laf.palette, true);
    expectColourIds (laf, true);

    laf.setDark (false);
    EXPECT_FALSE (laf.dark);
    expectPalette (laf.palette, false);
    expectColourIds (laf, false);

    juce::LookAndFeel_V4 plain;
    for (int id : { (int) juce::TooltipWindow::backgroundColourId, (int) juce::TooltipWindow::textColourId,
                    (int) juce::TextButton::buttonColourId, (int) juce::PopupMenu::backgroundColourId })
    {
        laf.setDark (true);
        EXPECT_EQ (hex (laf.findColour (id)), hex (plain.findColour (id))) << "identifier " << id;
    }
}

// Painting code asks familyPalette: a component under a foreign look and feel (JUCE's own, or
// none at all) gets the light palette whatever theme some other kit look is in.
TEST (FamilyLookAndFeel, PaletteLookupFallsBackToLightForForeignLooks)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    FamilyLookAndFeel darkLook;
    darkLook.setDark (true);

    juce::Component parent, child, loose, foreign;
    juce::LookAndFeel_V4 v4;
    parent.setLookAndFeel (&darkLook);
    parent.addChildComponent (child);
    foreign.setLookAndFeel (&v4);

    expectPalette (familyPalette (loose), false);
    expectPalette (familyPalette (foreign), false);

    const auto& inherited = familyPalette (child);
    EXPECT_EQ (&inherited, &darkLook.palette) << "a child must see its parent's kit look";
    expectPalette (inherited, true);

    // The reference follows the look and feel when it changes theme.
    darkLook.setDark (false);
    expectPalette (inherited, false);

    // A kit look installed further down wins over the parent's.
    FamilyLookAndFeel own;
    own.setDark (true);
    child.setLookAndFeel (&own);
    EXPECT_EQ (&familyPalette (child), &own.palette);

    child.setLookAndFeel (nullptr);
    parent.setLookAndFeel (nullptr);
    foreign.setLookAndFeel (nullptr);
}

// The fallback is a function-static built on first use; a first use from several threads at
// once must see one fully built light palette (this matters most under the thread sanitizer).
TEST (FamilyLookAndFeel, FallbackPaletteIsSafeOnConcurrentFirstUse)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::Component loose;
    std::atomic<bool> go { false };
    std::vector<const FamilyPalette*> seen (6, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&, i]
        {
            while (! go.load())
                std::this_thread::yield();
            seen[i] = &familyPalette (loose);
        });

    go = true;
    for (auto& t : threads)
        t.join();

    for (auto* p : seen)
        EXPECT_EQ (p, seen.front());
    expectPalette (*seen.front(), false);
}

// The kit font: the face built into the binary, with Helvetica's advance widths, whatever the
// system has; never JUCE's wider default sans. "Light" is asked for even where it is missing.
TEST (FamilyLookAndFeel, FontRequestsTheBuiltInFace)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto name = family::familyTypefaceName();
    EXPECT_EQ (name, "Nimbus Sans");
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (name));

    struct Case { float height; bool light; const char* style; };
    for (const auto& c : { Case { 13.0f, false, "Regular" }, Case { 12.0f, true, "Light" }, Case { 22.0f, true, "Light" } })
    {
        const auto font = familyFont (c.height, c.light);
        EXPECT_EQ (font.getTypefaceName(), name);
        EXPECT_EQ (font.getTypefaceStyle(), c.style);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);

        auto face = font.getTypefacePtr();
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), name) << "JUCE drew another face for the " << c.style << " style";
    }

    // Labels (and with them the slider text boxes) use the light 12-pixel font.
    FamilyLookAndFeel laf;
    juce::Label label;
    const auto labelFont = laf.getLabelFont (label);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 12.0f);
    EXPECT_EQ (labelFont.getTypefaceStyle(), "Light");
}

TEST (FamilyLookAndFeel, ThumbRadiusByStyleAndWidth)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    FamilyLookAndFeel laf;
    family::StripLook strip;

    struct Case { juce::Slider::SliderStyle style; int width; int kit; };
    const Case cases[] = {
        { juce::Slider::LinearHorizontal, 10, 14 },
        { juce::Slider::LinearBar, 300, 14 },
        { juce::Slider::TwoValueHorizontal, 4, 14 },
        { juce::Slider::ThreeValueHorizontal, 60, 14 },
        { juce::Slider::RotaryHorizontalVerticalDrag, 60, 12 },
        { juce::Slider::RotaryHorizontalVerticalDrag, 21, 10 },
        { juce::Slider::LinearVertical, 23, 11 },
        { juce::Slider::LinearBarVertical, 0, 0 },
    };
    for (const auto& c : cases)
    {
        juce::Slider s (c.style, juce::Slider::NoTextBox);
        s.setSize (c.width, 40);
        EXPECT_EQ (laf.getSliderThumbRadius (s), c.kit) << "style " << (int) c.style << ", width " << c.width;
        EXPECT_EQ (strip.getSliderThumbRadius (s), 8);
    }
}

//==============================================================================
namespace
{
struct ButtonCase
{
    const char* name;
    bool dark, quiet;
    enum Action { idle, hover, press, disable, disableParent } action;
    juce::uint32 fill; // expected pixel inside the pill, away from the text
};
} // namespace

// Text buttons, driven by the mouse, in both themes: the pill's fill follows the state, and a
// disabled button (or one inside a disabled parent) is filled with `track`, quiet or not.
TEST (FamilyLookAndFeel, TextButtonFillFollowsMouseAndEnablement)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    const ButtonCase cases[] = {
        { "idle", false, false, ButtonCase::idle, 0xffef7d2d },
        { "hover brightens", false, false, ButtonCase::hover, 0xfff08840 },
        { "press darkens", false, false, ButtonCase::press, 0xffc76825 },
        { "disabled", false, false, ButtonCase::disable, 0xffe6e0d4 },
        { "disabled parent", false, false, ButtonCase::disableParent, 0xffe6e0d4 },
        { "dark idle", true, false, ButtonCase::idle, 0xffff9447 },
        { "dark press", true, false, ButtonCase::press, 0xffd47b3b },
        { "dark disabled", true, false, ButtonCase::disable, 0xff3b3833 },
        { "quiet idle", false, true, ButtonCase::idle, 0x00000000 },
        { "quiet hover", false, true, ButtonCase::hover, 0x26ef7d2d },
        { "quiet press", false, true, ButtonCase::press, 0x40ef7d2d },
        { "quiet disabled", false, true, ButtonCase::disable, 0xffe6e0d4 },
        { "quiet disabled parent, dark", true, true, ButtonCase::disableParent, 0xff3b3833 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component top;
        top.setSize (120, 60);
        KitStage stage (c.dark);
        top.addAndMakeVisible (stage);
        stage.setBounds (0, 0, 120, 60);
        juce::TextButton button ("Go");
        button.getProperties().set ("quiet", c.quiet);
        stage.addAndMakeVisible (button);
        button.setBounds (20, 18, 80, 24);

        qztest::UiHarness ui (top);
        if (c.action == ButtonCase::hover)
            ui.move (ui.centreOf (button));
        else if (c.action == ButtonCase::press)
            ui.press (ui.centreOf (button));
        else if (c.action == ButtonCase::disable)
            button.setEnabled (false);
        else if (c.action == ButtonCase::disableParent)
            stage.setEnabled (false);

        const auto image = qztest::snapshot (stage);
        EXPECT_TRUE (colourNear (image.getPixelAt (60, 21), juce::Colour (c.fill), 1));

        if (c.action == ButtonCase::press)
            ui.release (ui.centreOf (button));
    }
}

// The label colour of a text button: onAccent on the filled pill, accent on a quiet one, and
// textDim when disabled, even for a quiet button. Rendered at 4x so glyph stems hold pure colour.
TEST (FamilyLookAndFeel, TextButtonLabelColours)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    struct Case { const char* name; bool dark, quiet, enabled; juce::uint32 ink; juce::uint32 notInk; };
    const Case cases[] = {
        { "filled", false, false, true, 0xffffffff, 0xff8f897e },
        { "filled dark", true, false, true, 0xff1f1005, 0xff958e83 },
        { "quiet", false, true, true, 0xffef7d2d, 0xff8f897e },
        { "disabled", false, false, false, 0xff8f897e, 0xffffffff },
        { "disabled quiet", false, true, false, 0xff8f897e, 0xffef7d2d },
        { "disabled quiet dark", true, true, false, 0xff958e83, 0xffff9447 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KitStage stage (c.dark);
        stage.setSize (80, 24);
        juce::TextButton button ("HIM");
        button.getProperties().set ("quiet", c.quiet);
        button.setEnabled (c.enabled);
        stage.addAndMakeVisible (button);
        button.setBounds (stage.getLocalBounds());

        const auto image = qztest::snapshot (stage, 4.0f);
        const juce::Rectangle<int> textArea (25 * 4, 6 * 4, 30 * 4, 12 * 4);
        EXPECT_GT (countPixels (image, juce::Colour (c.ink), 3, textArea), 20) << "no glyph pixels in " << hex (juce::Colour (c.ink));
        EXPECT_EQ (countPixels (image, juce::Colour (c.notInk), 3, textArea), 0);
        keepSnapshot (image, juce::String ("button-label-") + c.name);
    }
}

// Quiet outline: an accent pill outline at alpha 0xb2 just inside the button.
TEST (FamilyLookAndFeel, QuietButtonOutline)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    KitStage stage;
    stage.setSize (80, 24);
    juce::TextButton button ("Go");
    button.getProperties().set ("quiet", true);
    stage.addAndMakeVisible (button);
    button.setBounds (stage.getLocalBounds());

    const auto image = qztest::snapshot (stage);
    EXPECT_TRUE (colourNear (image.getPixelAt (40, 1), juce::Colour (0xb2ef7d2d), 3)) << "top edge";
    EXPECT_TRUE (colourNear (image.getPixelAt (40, 22), juce::Colour (0xb2ef7d2d), 3)) << "bottom edge";
    EXPECT_EQ (image.getPixelAt (40, 4).getAlpha(), 0) << "an idle quiet button is not filled";
}

// Buttons of 2 x 2 pixels or less: every rectangle clamps at zero, nothing shows, nothing fails.
TEST (FamilyLookAndFeel, TinyButtonsDrawNothing)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    for (bool dark : { false, true })
        for (int size : { 0, 1, 2 })
        {
            KitStage stage (dark);
            stage.setSize (6, 6);
            juce::TextButton plain, quiet;
            juce::ToggleButton toggleOn, toggleOff;
            quiet.getProperties().set ("quiet", true);
            toggleOn.setToggleState (true, juce::dontSendNotification);
            for (juce::Button* b : { (juce::Button*) &plain, (juce::Button*) &quiet, (juce::Button*) &toggleOn, (juce::Button*) &toggleOff })
            {
                stage.addAndMakeVisible (*b);
                b->setBounds (2, 2, size, size);
                const auto image = qztest::snapshot (stage);
                EXPECT_EQ (countPixels (image, juce::Colours::transparentBlack, 0), 36)
                    << "size " << size << (dark ? " dark" : " light");
                stage.removeChildComponent (b);
            }
        }
}

// Toggles are outlined pills: on = accent outline over a faint accent fill (stronger on hover),
// off = an outline in track, textDim on hover. A real click switches it.
TEST (FamilyLookAndFeel, ToggleButtonFollowsStateAndHover)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    for (bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
        juce::Component top;
        top.setSize (120, 60);
        KitStage stage (dark);
        top.addAndMakeVisible (stage);
        stage.setBounds (top.getLocalBounds());
        juce::ToggleButton toggle ("Auto");
        stage.addAndMakeVisible (toggle);
        toggle.setBounds (20, 18, 80, 24);
        const juce::Point<int> inside (60, 21), edge (60, 19);

        qztest::UiHarness ui (top);
        auto image = qztest::snapshot (stage);
        EXPECT_EQ (image.getPixelAt (inside.x, inside.y).getAlpha(), 0) << "off: no fill";
        EXPECT_TRUE (hueNear (image.getPixelAt (edge.x, edge.y), p.track)) << "off: track outline";

        ui.move (ui.centreOf (toggle));
        image = qztest::snapshot (stage);
        EXPECT_TRUE (hueNear (image.getPixelAt (edge.x, edge.y), p.textDim)) << "off, hover: textDim outline";

        ui.click (ui.centreOf (toggle));
        ASSERT_TRUE (toggle.getToggleState());
        image = qztest::snapshot (stage);
        EXPECT_TRUE (colourNear (image.getPixelAt (inside.x, inside.y), p.accent.withAlpha ((juce::uint8) 0x3d), 1)) << "on, hover";

        ui.leave();
        image = qztest::snapshot (stage);
        EXPECT_TRUE (colourNear (image.getPixelAt (inside.x, inside.y), p.accent.withAlpha ((juce::uint8) 0x2b), 1)) << "on";
        EXPECT_TRUE (colourNear (image.getPixelAt (edge.x, edge.y), p.accent, 3)) << "on: opaque accent outline";
    }
}

//==============================================================================
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// JUCE's default rotary arc runs from 1.2 pi to 2.8 pi. A 100 x 100 slider without text box has
// its arc centred on (50, 50) with radius 42.
juce::Point<int> onArc (float angle, float radius = 42.0f)
{
    return { (int) std::floor (50.0f + radius * std::sin (angle)), (int) std::floor (50.0f - radius * std::cos (angle)) };
}

float angleOf (float proportion) { return 1.2f * pi + proportion * 1.6f * pi; }
} // namespace

// The value arc runs from the origin (the arc's start, or 0 of a range that spans 0) to the value;
// the pointer sits at the value with a dot in the value colour ("leaf" sliders in `leaf`).
TEST (FamilyLookAndFeel, RotarySliderArcOriginAndPointer)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    struct Case
    {
        const char* name;
        double minimum, maximum, value;
        bool leaf, dark;
        std::vector<float> valued, bare; // proportions along the arc drawn in the value colour / in track
    };
    const Case cases[] = {
        { "bipolar at its origin: no value arc", -1.0, 1.0, 0.0, false, false, {}, { 0.05f, 0.3f, 0.4f, 0.6f, 0.7f, 0.95f } },
        { "bipolar above 0", -1.0, 1.0, 0.5, false, false, { 0.55f, 0.62f }, { 0.3f, 0.45f, 0.9f } },
        { "bipolar below 0", -1.0, 1.0, -0.8, false, true, { 0.25f, 0.4f }, { 0.6f, 0.9f } },
        { "unipolar starts at the arc start", 0.0, 1.0, 0.5, false, false, { 0.05f, 0.3f, 0.4f }, { 0.6f, 0.9f } },
        { "negative-only starts at the arc start", -1.0, 0.0, -0.5, false, false, { 0.05f, 0.3f, 0.4f }, { 0.6f, 0.9f } },
        { "leaf", 0.0, 1.0, 0.75, true, false, { 0.1f, 0.6f }, { 0.9f } },
        { "leaf dark", 0.0, 1.0, 0.75, true, true, { 0.1f, 0.6f }, { 0.9f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = c.dark ? FamilyPalette::dark() : FamilyPalette::light();
        const auto valueColour = c.leaf ? p.leaf : p.accent;

        KitStage stage (c.dark);
        stage.setSize (100, 100);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.getProperties().set ("leaf", c.leaf);
        slider.setRange (c.minimum, c.maximum);
        slider.setValue (c.value, juce::dontSendNotification);
        stage.addAndMakeVisible (slider);
        slider.setBounds (stage.getLocalBounds());

        const auto image = qztest::snapshot (stage);
        keepSnapshot (image, juce::String ("rotary-") + c.name);

        for (auto proportion : c.valued)
        {
            const auto pt = onArc (angleOf (proportion));
            EXPECT_TRUE (colourNear (image.getPixelAt (pt.x, pt.y), valueColour, 6)) << "value arc at " << proportion;
        }
        for (auto proportion : c.bare)
        {
            const auto pt = onArc (angleOf (proportion));
            EXPECT_TRUE (colourNear (image.getPixelAt (pt.x, pt.y), p.track, 6)) << "bare track at " << proportion;
        }

        // Pointer: the dot in the value colour at the value, on a `thumb` disc.
        const auto proportion = (float) ((c.value - c.minimum) / (c.maximum - c.minimum));
        const auto angle = angleOf (proportion);
        const juce::Point<float> centre (50.0f + 42.0f * std::sin (angle), 50.0f - 42.0f * std::cos (angle));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) std::floor (centre.x), (int) std::floor (centre.y)), valueColour, 6)) << "pointer dot";
        const auto discPixel = (centre + juce::Point<float> (std::sin (angle + pi / 2), -std::cos (angle + pi / 2)) * 4.2f).toInt();
        EXPECT_TRUE (colourNear (image.getPixelAt (discPixel.x, discPixel.y), p.thumb, 20)) << "pointer disc";
    }
}

// Linear sliders: the kit's track and value bar with a centre mark for ranges that span 0; the
// strip's smaller version always draws its origin mark, where 0 lies (left end when the range starts at 0).
TEST (FamilyLookAndFeel, LinearSliderOriginMarks)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    family::StripLook stripLook;

    struct Case
    {
        const char* name;
        bool strip;
        double minimum, maximum;
        int markX;           // expected column of the origin mark, or -1 for none
        juce::Point<int> bar; // a pixel on the value bar
    };
    // Kit: thumb indent 14, track from 28 to 172, origin in the middle for a range spanning 0.
    // Strip: thumb indent 8, track from 16 to 184, origin where 0 lies.
    const Case cases[] = {
        { "kit bipolar, mark in the middle", false, -12.0, 24.0, 100, { 140, 20 } },
        { "kit unipolar, no mark", false, 0.0, 1.0, -1, { 100, 20 } },
        { "strip bipolar, mark at zero", true, -12.0, 24.0, 72, { 120, 20 } },
        { "strip unipolar, mark at the left end", true, 0.0, 1.0, 16, { 100, 20 } },
    };

    for (bool dark : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (dark ? ", dark" : ", light"));
            KitStage stage (dark, c.strip ? &stripLook : nullptr);
            stripLook.setDark (dark);
            const auto& p = c.strip ? stripLook.palette : stage.laf.palette;

            stage.setSize (200, 40);
            juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            slider.setRange (c.minimum, c.maximum);
            slider.setValue (c.maximum, juce::dontSendNotification);
            stage.addAndMakeVisible (slider);
            slider.setBounds (stage.getLocalBounds());

            const auto image = qztest::snapshot (stage);
            keepSnapshot (image, juce::String ("linear-") + c.name + (dark ? "-dark" : "-light"));

            // Row 15 lies above the track and the bar; the thumb and its shadow stay right of x = 150.
            std::vector<int> marked;
            for (int x = 0; x < 150; ++x)
                if (image.getPixelAt (x, 15).getAlpha() > 0)
                    marked.push_back (x);

            if (c.markX < 0)
            {
                EXPECT_TRUE (marked.empty());
            }
            else
            {
                ASSERT_FALSE (marked.empty());
                EXPECT_GE (marked.front(), c.markX - 1);
                EXPECT_LE (marked.back(), c.markX);
                const auto mark = image.getPixelAt (marked.front(), 15);
                EXPECT_TRUE (colourNear (mark, p.textDim.withAlpha (mark.getAlpha()), 1));
            }

            const auto barAlpha = c.strip ? (dark ? 0xcc : 0xb2) : (dark ? 0xb2 : 0x8c);
            // The bar lies over the track.
            const auto layered = p.track.overlaidWith (p.accent.withAlpha ((juce::uint8) barAlpha));
            EXPECT_TRUE (colourNear (image.getPixelAt (c.bar.x, c.bar.y), layered, 2));
        }
}
