#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** A small switch drawn as the header's "DELTA" pill: outlined while off, filled with the accent
    while on, its text in capitals. A click switches it; what that does is the owner's onClick.
    It never takes the keyboard focus. */
class PillToggle : public juce::Button
{
public:
    explicit PillToggle (const juce::String& label);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggle)
};
} // namespace family
