/*
 * Paints the bypass pill itself instead of leaving it to the look and feel, which would light a
 * toggle in the accent colour. JUCE flips the toggle state on a click and paintButton() reads it
 * back; nothing here ties that state to a parameter.
 */
#include "family/ui/BypassToggle.h"

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
const char* const BypassToggle::tooltipText =
    "Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other tracks). "
    "Your music software's own bypass button for this plug-in does the same.";

BypassToggle::BypassToggle()
    : juce::ToggleButton ("Bypass")
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setTooltip (tooltipText);
}

void BypassToggle::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto& palette = familyPalette (*this);
    // One pixel in on each side, since half of the 1.3 pixel outline falls outside its path. A
    // component without a size yet gives an empty pill, not a negative one.
    const juce::Rectangle<float> r (1.0f, 1.0f,
                                    juce::jmax (0.0f, (float) getWidth() - 2.0f),
                                    juce::jmax (0.0f, (float) getHeight() - 2.0f));
    const auto corner = r.getHeight() / 2.0f;
    const bool on = getToggleState();

    if (on)
    {
        g.setColour (palette.alert);
        g.fillRoundedRectangle (r, corner);
    }
    else
    {
        g.setColour (over ? palette.textDim : palette.track);
        g.drawRoundedRectangle (r, corner, 1.3f);
    }

    g.setColour (on ? palette.onAccent : palette.text.withAlpha ((juce::uint8) 0xbf));
    g.setFont (familyFont (13.0f, false));
    g.drawText ("Bypass", r, juce::Justification::centred, true);
}
} // namespace family
