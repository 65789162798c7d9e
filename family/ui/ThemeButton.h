#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The header's round theme button: a ring with its right half filled, the same in both
    themes, brightening under the mouse. What a click does is the owner's onClick. */
class ThemeButton : public juce::Button
{
public:
    ThemeButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeButton)
};
