/*
 * Shows and switches the pop-up help setting without keeping a copy of it: a click calls
 * family::switchHelp(), and every paint asks family::helpOn() afresh, so the look follows the
 * setting at the next repaint.
 */
#include "family/ui/HelpButton.h"

#include "family/ui/FamilyLookAndFeel.h"
#include "family/state/SharedSettings.h"

HelpButton::HelpButton()
    : juce::Button ("help")
{
    setTooltip ("Pop-up help: on or off");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    onClick = [this]
    {
        family::switchHelp();
        repaint();
    };
}

void HelpButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& p = familyPalette (*this);
    const auto ox = (float) (getWidth() - 18) / 2.0f;
    const auto oy = (float) (getHeight() - 18) / 2.0f;

    if (family::helpOn())
    {
        g.setColour (p.accent);
        g.fillEllipse (ox, oy, 18.0f, 18.0f);
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (over || down ? p.text : p.textDim);
        // Insetting by half the 1.5 stroke keeps the outline's outer edge on the disc's: 16.5 +
        // 1.5 = 18.
        g.drawEllipse (ox + 0.75f, oy + 0.75f, 16.5f, 16.5f, 1.5f);
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("?", juce::Rectangle<int> (juce::roundToInt (ox), juce::roundToInt (oy), 18, 18),
                juce::Justification::centred, true);
}
