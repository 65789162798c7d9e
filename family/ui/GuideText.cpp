/*
 * Joins two strings, so "Drive" and "40 %" give "DRIVE  40 %".
 */
#include "family/ui/GuideText.h"

namespace family
{
juce::String guideText (const juce::String& name, const juce::String& value, const juce::String&)
{
    return name.toUpperCase() + "  " + value;
}
} // namespace family
