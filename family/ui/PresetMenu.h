#pragma once

#include "family/state/EditSession.h"
#include "family/ui/FamilyLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** A pill in the IO strip naming the preset the settings match ("Presets" when none), with a
    chevron; a click opens the factory presets as a menu, and choosing one loads it into the slot
    shown as one undoable step. The menu never runs a modal loop. */
class PresetMenu : public juce::Button,
                   private EditSession::Listener
{
public:
    explicit PresetMenu (EditSession&);
    ~PresetMenu() override;

    void paintButton (juce::Graphics&, bool over, bool down) override;
    using juce::Button::clicked;
    void clicked() override;

    /** What the pill reads now. */
    juce::String label() const;

    /** Loads the preset a menu item stands for: item IDs are the preset's index plus one. */
    void menuItemChosen (int itemId);

    /** Repaints the pill when the settings came to match another preset or none. Automation
        and the other controls change the settings without a word to the session, so the strip
        calls this from its timer. */
    void followSettings();

    static constexpr int naturalWidth = 188;

private:
    void editSessionChanged() override;

    /** The kit's palette and font for the pop-up menu, in the theme of the strip. */
    class MenuLook : public FamilyLookAndFeel
    {
    public:
        MenuLook() = default;
        void follow (bool dark);
        juce::Font getPopupMenuFont() override;
    };

    EditSession& session;
    MenuLook menuLook;
    int shownPreset = -1;
    juce::Component::SafePointer<PresetMenu> safeThis { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenu)
};
} // namespace family
