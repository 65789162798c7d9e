#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The editor's tooltip window. Help texts are the controls' tooltips; while the user has
    pop-up help switched off they stay hidden, except the help button's own.

    When the environment variable "QZ_TIPS" is set as the window is built, it prints every
    control of its parent's tree with its help text to the standard output, once, 120 ms later,
    and then the controls of the components beside that parent (the editor's IO strip and meters). */
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    explicit HelpTooltipWindow (juce::Component* parent);

    juce::String getTipFor (juce::Component&) override;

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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTooltipWindow)
};

/** Prints one line per slider, button, combo box or tooltip client below `parent` (visible and at
    least 4 x 4 pixels), indented two spaces per level; a slider's own untipped parts are left out. */
void auditTooltips (juce::Component& parent, int depth);
} // namespace family
