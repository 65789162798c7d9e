#pragma once

#include <juce_core/juce_core.h>

namespace family
{
/** The text of the history graph's guide pill: the control's name in capitals, two spaces,
    its value. The description is for the caller's own records and is not shown. */
juce::String guideText (const juce::String& name, const juce::String& value, const juce::String& description);
} // namespace family
