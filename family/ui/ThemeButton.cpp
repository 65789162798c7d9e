/*
 * Paints a 16 pixel icon centred in whatever size the button has, and keeps the button from taking
 * the keyboard focus.
 */
#include "family/ui/ThemeButton.h"

#include "family/ui/FamilyLookAndFeel.h"

ThemeButton::ThemeButton()
    : juce::Button ("theme")
{
    setTooltip ("Switch light / dark");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void ThemeButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& p = familyPalette (*this);
    const auto ox = (float) (getWidth() - 16) / 2.0f;
    const auto oy = (float) (getHeight() - 16) / 2.0f;

    g.setColour (over || down ? p.text : p.textDim);
    g.drawEllipse (ox + 0.75f, oy + 0.75f, 14.5f, 14.5f, 1.5f);

    juce::Path half;
    // Angles run clockwise from twelve o'clock, so 0 to pi covers the right half.
    half.addPieSegment (ox + 2.5f, oy + 2.5f, 11.0f, 11.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}
