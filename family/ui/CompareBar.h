#pragma once

#include "family/state/EditSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The A/B switch, the copy to the other slot, and undo and redo, side by side in the IO strip.
    188 x 28 at the kit's natural size. Everything it does goes through the EditSession. */
class CompareBar : public juce::Component,
                   private EditSession::Listener
{
public:
    /** The two letters in one pill; the one shown is lit. A click shows the other. */
    class SlotSwitch : public juce::Button
    {
    public:
        explicit SlotSwitch (EditSession&);
        void paintButton (juce::Graphics&, bool over, bool down) override;

    private:
        EditSession& session;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotSwitch)
    };

    /** "A > B" or "B > A": makes the slot not shown a copy of the one shown. */
    class CopyButton : public juce::Button
    {
    public:
        explicit CopyButton (EditSession&);
        void paintButton (juce::Graphics&, bool over, bool down) override;

    private:
        EditSession& session;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CopyButton)
    };

    /** A round button with a turning arrow: back for undo, on for redo. */
    class StepButton : public juce::Button
    {
    public:
        explicit StepButton (bool isRedo);
        void paintButton (juce::Graphics&, bool over, bool down) override;

    private:
        bool redo;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepButton)
    };

    explicit CompareBar (EditSession&);
    ~CompareBar() override;

    void resized() override;

    SlotSwitch& slotSwitch() noexcept { return slots; }
    CopyButton& copyButton() noexcept { return copy; }
    StepButton& undoButton() noexcept { return undo; }
    StepButton& redoButton() noexcept { return redo; }

    static constexpr int naturalWidth = 188;

private:
    void editSessionChanged() override;

    EditSession& session;
    SlotSwitch slots;
    CopyButton copy;
    StepButton undo { false }, redo { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompareBar)
};
} // namespace family
