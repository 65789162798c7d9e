#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The header's round "?" button: an accent disc while pop-up help is on, an outlined circle
    while it is off. A click switches the user's "help" preference; the new look shows once
    the help cache has caught up and the button repaints. Its own tip shows even with help off. */
class HelpButton : public juce::Button
{
public:
    HelpButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpButton)
};
