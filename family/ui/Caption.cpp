/*
 * Draws one line of small, spaced capitals; withHeight sets 14 pixels even when the area is lower.
 */
#include "family/ui/Caption.h"

namespace family
{
void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& look, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (look.palette.textDim);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.12f));
    g.drawText (text.toUpperCase(), area.withHeight (14), juce::Justification::centred, true);
}
} // namespace family
