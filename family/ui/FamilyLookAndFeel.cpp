/*
 * Draws the kit's buttons, toggles and sliders from one palette and supplies its font. setDark()
 * swaps the palette and copies parts of it into JUCE's colour identifiers, so that the text boxes,
 * labels and caret drawn by JUCE match. Components that paint themselves get the same palette
 * through familyPalette(), which looks at their current look and feel on each call. Variants of a
 * single component are chosen by properties on it, read at paint time.
 */
#include "family/ui/FamilyLookAndFeel.h"

#include "family/ui/StandInFace.h"

#include <algorithm>
#include <cmath>

namespace
{
// A property that was never set counts as false, so a component has the plain style until it asks
// for another.
bool hasFlag (const juce::Component& c, const char* name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// Zero has to lie strictly inside the range: -12 to 12 is bipolar, while 0 to 12 and -12 to 0 are
// not.
bool isBipolar (const juce::Slider& slider)
{
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
}

// A pill: rounded so that the short ends are half circles.
void fillPill (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
}

void outlinePill (juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    g.drawRoundedRectangle (r, r.getHeight() * 0.5f, thickness);
}

// An outline lies half outside its path, so an inset of 1 leaves room for a stroke up to 2 pixels
// thick. A box smaller than its insets gets a size of zero.
juce::Rectangle<float> insetBox (float w, float h, float inset)
{
    return { inset, inset, std::max (0.0f, w - 2.0f * inset), std::max (0.0f, h - 2.0f * inset) };
}

// Paints from back to front: the shadow, the disc over it, then the dot. The shadow's opacity is k
// times the palette's own strength, held to 0.6 at most, so a palette with a strong shadow cannot
// turn it solid black.
void drawShadowedThumb (juce::Graphics& g, const FamilyPalette& p, juce::Rectangle<float> outer,
                        float k, int radius, juce::Point<int> offset,
                        juce::Rectangle<float> dot, juce::Colour dotColour)
{
    juce::Path disc;
    disc.addEllipse (outer);
    juce::DropShadow (juce::Colours::black.withAlpha (std::min (k * p.shadow, 0.6f)), radius, offset)
        .drawForPath (g, disc);
    g.setColour (p.thumb);
    g.fillPath (disc);
    g.setColour (dotColour);
    g.fillEllipse (dot);
}
} // namespace

//==============================================================================
FamilyLookAndFeel::FamilyLookAndFeel()
{
    // Makes the palette and the colour identifiers agree from the start, before an owner picks a
    // theme.
    setDark (false);
}

void FamilyLookAndFeel::setDark (bool shouldBeDark)
{
    dark = shouldBeDark;
    // The palette has to be replaced before the setColour calls, which read from it. A colour
    // identifier added below follows the theme; one set elsewhere does not.
    palette = shouldBeDark ? FamilyPalette::dark() : FamilyPalette::light();

    setColour (juce::Slider::textBoxTextColourId, palette.textDim);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, palette.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::Label::textColourId, palette.textDim);
    setColour (juce::TextEditor::textColourId, palette.text);
    setColour (juce::TextEditor::backgroundColourId, palette.track);
    setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha ((juce::uint8) 0x4c));
    setColour (juce::CaretComponent::caretColourId, palette.accent);
}

void FamilyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool over, bool down)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto r = insetBox (w, h, 1.0f);

    // A disabled quiet button skips this branch and gets the filled track below. drawButtonText()
    // tests in the same order, so both kinds of button look alike when disabled.
    if (button.isEnabled() && hasFlag (button, "quiet"))
    {
        g.setColour (palette.accent.withAlpha (down ? 0.25f : (over ? 0.15f : 0.0f)));
        fillPill (g, r);
        g.setColour (palette.accent.withAlpha ((juce::uint8) 0xb2));
        outlinePill (g, insetBox (w, h, 1.5f), 1.2f);
        return;
    }

    auto fill = palette.accent;
    // Disabled wins over the mouse states, and down is tested before over because a pressed button
    // is normally under the mouse as well.
    if (! button.isEnabled())
        fill = palette.track;
    else if (down)
        fill = palette.accent.darker (0.2f);
    else if (over)
        fill = palette.accent.brighter (0.1f);

    g.setColour (fill);
    fillPill (g, r);
}

void FamilyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if (! button.isEnabled())
        g.setColour (palette.textDim);
    else if (hasFlag (button, "quiet"))
        g.setColour (palette.accent);
    else
        g.setColour (palette.onAccent);

    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void FamilyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool over, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto r = insetBox (w, h, 1.0f);

    if (button.getToggleState())
    {
        g.setColour (palette.accent.withAlpha ((juce::uint8) (over ? 0x3d : 0x2b)));
        fillPill (g, r);
        g.setColour (palette.accent);
        // At an inset of 1.5 the 1.3 pixel outline covers from 0.85 to 2.15 pixels in, so it hides
        // the edge of the translucent fill, which lies at 1.
        outlinePill (g, insetBox (w, h, 1.5f), 1.3f);
        g.setColour (palette.text);
    }
    else
    {
        g.setColour (over ? palette.textDim : palette.track);
        outlinePill (g, r, 1.3f);
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xbf));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), r, juce::Justification::centred, true);
}

juce::Font FamilyLookAndFeel::getLabelFont (juce::Label&)
{
    return familyFont (12.0f, true);
}

int FamilyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
        || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
        return 14;

    // A slider narrower than 24 pixels gets half its width instead, so that the thumb fits: 16
    // pixels wide gives 8.
    return std::min (12, slider.getWidth() / 2);
}

void FamilyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float pos, float, float, juce::Slider::SliderStyle,
                                          juce::Slider& slider)
{
    const auto cy = (float) y + (float) height / 2.0f;
    const auto left = (float) x + 14.0f;
    const auto right = (float) (x + width) - 14.0f;
    const auto bipolar = isBipolar (slider);
    const auto origin = bipolar ? (left + right) / 2.0f : left;

    g.setColour (palette.track);
    g.fillRoundedRectangle ({ left - 6.0f, cy - 3.0f, right - left + 12.0f, 6.0f }, 3.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xb2 : 0x8c)));
    // min and abs let the bar grow to either side of the origin: with the origin at 100 and the
    // thumb at 60 it starts at 60 and is 40 wide.
    g.fillRoundedRectangle ({ std::min (pos, origin), cy - 3.0f, std::abs (pos - origin), 6.0f }, 3.0f);

    if (bipolar)
    {
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle ({ origin - 0.75f, cy - 9.0f, 1.5f, 18.0f }, 0.75f);
    }

    drawShadowedThumb (g, palette, { pos - 13.0f, cy - 13.0f, 26.0f, 26.0f }, 0.18f, 8, { 0, 2 },
                       { pos - 4.5f, cy - 4.5f, 9.0f, 9.0f }, palette.accent);
}

void FamilyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float pos, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto valueColour = hasFlag (slider, "leaf") ? palette.leaf : palette.accent;

    const juce::Rectangle<float> b ((float) x + 6.0f, (float) y + 6.0f,
                                    (float) std::max (0, width - 12), (float) std::max (0, height - 12));
    const auto cx = b.getCentreX();
    const auto cy = b.getCentreY();
    // The 6 pixel margin and these 2 pixels keep the thumb, which rides on the arc, inside the
    // bounds. A 60 pixel knob gives a box of 48 and a radius of 22; the thumb then reaches 22 + 6
    // = 28 of the 30 pixels from centre to edge.
    const auto radius = std::min (b.getWidth(), b.getHeight()) / 2.0f - 2.0f;

    // The proportion at which the value arc begins. On an unskewed range of -12 to 12 zero lies at
    // 0.5, the middle of the sweep; asking the slider keeps this right for skewed or lopsided
    // ranges too.
    const auto origin = isBipolar (slider) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (palette.track);
    g.strokePath (background, stroke);

    // Sorted so that the arc is drawn forwards on both sides of the origin: pos 0.25 with origin
    // 0.5 covers the sweep from 0.25 to 0.5.
    const auto a0 = startAngle + std::min (pos, origin) * (endAngle - startAngle);
    const auto a1 = startAngle + std::max (pos, origin) * (endAngle - startAngle);
    // With the value at its origin there is no arc to show, and only the track and the thumb are
    // drawn.
    if (a1 - a0 > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, radius, radius, 0.0f, a0, a1, true);
        g.setColour (valueColour);
        g.strokePath (value, stroke);
    }

    // JUCE counts rotary angles clockwise from twelve o'clock, hence sine for x and minus cosine
    // for y, as y grows downwards: angle 0 puts the thumb straight above the centre.
    const auto angle = startAngle + pos * (endAngle - startAngle);
    const auto px = cx + radius * std::sin (angle);
    const auto py = cy - radius * std::cos (angle);
    drawShadowedThumb (g, palette, { px - 6.0f, py - 6.0f, 12.0f, 12.0f }, 0.16f, 5, { 0, 1 },
                       { px - 2.5f, py - 2.5f, 5.0f, 5.0f }, valueColour);
}

//==============================================================================
const FamilyPalette& familyPalette (const juce::Component& component)
{
    // getLookAndFeel() also finds one set on a parent, so children need none of their own. The
    // reference points into that object: setDark() changes what it shows, and it must not be kept
    // beyond the look and feel's life.
    if (auto* laf = dynamic_cast<const FamilyLookAndFeel*> (&component.getLookAndFeel()))
        return laf->palette;

    // Initialised once, on first use; a function-local static is safe against a concurrent first use.
    static const FamilyPalette fallback = FamilyPalette::light();
    return fallback;
}

namespace family
{
juce::String familyTypefaceName()
{
    // Where the design's face is missing (Linux), JUCE would fall back to whatever sans the
    // system has, which runs wider and ellipsises texts sized for the design. The built-in face
    // shares Helvetica's advance widths, so every text keeps the room it was laid out for.
    return StandInFace::getInstance()->getFamilyName();
}
} // namespace family

// Asks familyTypefaceName() on each call, so the built-in face is registered before a font looks
// it up by name.
juce::Font familyFont (float height, bool light)
{
    // The stand-ins have no Light weight; asking for it anyway lets JUCE pick the face's Regular.
    return juce::Font (juce::FontOptions (family::familyTypefaceName(), "Regular", height))
        .withTypefaceStyle (light ? "Light" : "Regular");
}
