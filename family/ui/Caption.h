#pragma once

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
/** A knob caption: the text in capitals, in the dim text colour, centred in the top 14 pixels of area. */
void drawCaption (juce::Graphics&, const FamilyLookAndFeel&, const juce::String& text, juce::Rectangle<int> area);
} // namespace family
