#pragma once

#include "family/ui/FamilyPalette.h"

#include <juce_graphics/juce_graphics.h>

namespace family
{
/** The small static transfer curve shown while the ratio knob is in use: output level against
    input level from -48 dB to 0 dB, with the part above the threshold highlighted.
    levelTop is the top of the history graph's level area; the box sits just below it. */
void drawTransferInset (juce::Graphics&, const FamilyPalette&, float levelTop, float thresholdDb, float ratio);
} // namespace family
