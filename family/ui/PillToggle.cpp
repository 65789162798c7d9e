/*
 * Paints a two-state button from its toggle state, which the base class flips on each click. The
 * state picks fill or outline and leaves the matching text colour set for the label drawn last.
 */
#include "family/ui/PillToggle.h"

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
PillToggle::PillToggle (const juce::String& label)
    : juce::Button (label)
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PillToggle::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& palette = familyPalette (*this);
    const auto bounds = getLocalBounds().toFloat();
    const auto corner = bounds.getHeight() / 2.0f;

    if (getToggleState())
    {
        g.setColour (down ? palette.accent.darker (0.2f) : palette.accent);
        g.fillRoundedRectangle (bounds, corner);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (over || down ? palette.text : palette.textDim);
        // The stroke straddles its path, so insetting by 0.6, half its 1.2 width, keeps it inside
        // the bounds; the radius shrinks equally to keep the ends round.
        g.drawRoundedRectangle (bounds.reduced (0.6f), corner - 0.6f, 1.2f);
        g.setColour (palette.text);
    }

    // The header's labels are set this small in capitals with a little air between the letters.
    g.setFont (familyFont (juce::jmin (10.0f, bounds.getHeight() - 4.0f), false).withExtraKerningFactor (0.1f));
    g.drawText (getButtonText().toUpperCase(), getLocalBounds(), juce::Justification::centred, true);
}
} // namespace family
