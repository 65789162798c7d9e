#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Knows which component of an editor the mouse button is held on. Installed as a mouse
    listener on the editor with nested events, it sees every press and release below it. */
class HoldTracker : public juce::MouseListener
{
public:
    HoldTracker() = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** True when c is in use: while a button is held, when the held component is c or lies
        inside it; otherwise when the mouse is over c (or a child of c) or c is being dragged. */
    bool on (juce::Component& c) const;

private:
    juce::Component::SafePointer<juce::Component> held;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldTracker)
};
} // namespace family
