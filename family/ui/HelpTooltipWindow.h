#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The editor's tooltip window. Help texts are the controls' tooltips; while the user has
    pop-up help switched off they stay hidden, except the help button's own.

    When the environment variable "QZ_TIPS" is set as the window is built, it prints every
    control of its parent's tree with its help text to the standard output, once, 120 ms later,
    and then the controls of the components beside that parent (the editor's IO strip and meters).

    While the mouse is outside the window it sits in, it stops JUCE's tooltip polling (its own
    123 ms timer, and the desktop's 100 ms mouse poll its global mouse listener starts), which
    would otherwise wake the process eighteen times a second for nothing; it starts them again
    when the mouse comes in. */
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    explicit HelpTooltipWindow (juce::Component* parent);
    ~HelpTooltipWindow() override;

    juce::String getTipFor (juce::Component&) override;
    void parentHierarchyChanged() override;

    /** Whether it is polling for the component under the mouse (the mouse is in its window). */
    bool isPolling() const noexcept { return polling; }

    /** Prints the help-text audit of `target` when its timer fires; then stops. */
    class Auditor : public juce::Timer
    {
    public:
        explicit Auditor (juce::Component* targetToAudit);

        void timerCallback() override;

        juce::Component::SafePointer<juce::Component> target;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Auditor)
    };

    Auditor auditor;

private:
    /** Starts or stops the polling; whether it should run follows the mouse over `watched`. */
    void setPolling (bool shouldPoll);
    void followMouse();

    /** Hears the mouse enter and leave the window's whole tree. */
    struct Presence : juce::MouseListener
    {
        explicit Presence (HelpTooltipWindow& w) : window (w) {}
        void mouseEnter (const juce::MouseEvent&) override { window.followMouse(); }
        void mouseExit (const juce::MouseEvent&) override  { window.followMouse(); }
        HelpTooltipWindow& window;
    };

    Presence presence { *this };
    juce::Component::SafePointer<juce::Component> watched;
    bool polling = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTooltipWindow)
};

/** Prints one line per slider, button, combo box or tooltip client below `parent` (visible and at
    least 4 x 4 pixels), indented two spaces per level; a slider's own untipped parts are left out. */
void auditTooltips (juce::Component& parent, int depth);
} // namespace family
