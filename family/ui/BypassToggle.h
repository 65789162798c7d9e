#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The strip's "Bypass" toggle: an outlined pill while off, filled in the alert colour while on. */
class BypassToggle : public juce::ToggleButton
{
public:
    BypassToggle();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static const char* const tooltipText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassToggle)
};
} // namespace family
