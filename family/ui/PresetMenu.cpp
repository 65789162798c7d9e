/*
 * Shows which preset the current settings match and offers the list in a pop-up. The index in
 * shownPreset drives the label, its colour and the ticked item; it comes from asking the session
 * for a match, at construction, on a session notice or when followSettings is called from outside.
 * A choice goes to the session alone, so the label follows the resulting settings rather than the
 * click.
 */
#include "family/ui/PresetMenu.h"

namespace family
{
PresetMenu::PresetMenu (EditSession& s)
    : juce::Button ("Presets"), session (s)
{
    setTooltip ("Factory presets: starting points for bus work. Choosing one changes the letter you hear, "
                "not the other one, and Undo takes it back. The name shows while the settings match it.");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    session.addListener (this);
    shownPreset = session.matchingPreset();
}

PresetMenu::~PresetMenu()
{
    // The session is held by reference, so it must still exist here.
    session.removeListener (this);
}

juce::String PresetMenu::label() const
{
    return shownPreset >= 0 ? session.presets()[(size_t) shownPreset].name : juce::String ("Presets");
}

void PresetMenu::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& palette = familyPalette (*this);
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, (float) getWidth() - 2.0f), juce::jmax (0.0f, (float) getHeight() - 2.0f));

    g.setColour (over || down ? palette.textDim : palette.track);
    g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.3f);

    g.setColour (shownPreset >= 0 ? palette.text : palette.text.withAlpha ((juce::uint8) 0xbf));
    g.setFont (familyFont (13.0f, false));
    // 28 pixels stay free on the right: the chevron spans 12 to 20 pixels from that edge, so a
    // long name is cut before it.
    g.drawText (label(), r.withTrimmedLeft (14.0f).withTrimmedRight (28.0f), juce::Justification::centredLeft, true);

    // The chevron says a menu opens here.
    const auto cx = r.getRight() - 16.0f;
    const auto cy = r.getCentreY();
    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.0f);
    chevron.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (over || down ? palette.text : palette.textDim);
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void PresetMenu::clicked()
{
    const auto* strip = dynamic_cast<const FamilyLookAndFeel*> (&getLookAndFeel());
    menuLook.follow (strip != nullptr && strip->dark);

    juce::PopupMenu menu;
    // The menu is still open after this function returns, so its look is a member, not a local.
    menu.setLookAndFeel (&menuLook);
    menu.addSectionHeader ("Factory presets");
    for (size_t i = 0; i < session.presets().size(); ++i)
        menu.addItem ((int) i + 1, session.presets()[i].name, true, (int) i == shownPreset);

    // The choice arrives later, when this button may already be deleted; safe is then null and the
    // choice is dropped.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                        [safe = safeThis] (int itemId)
                        {
                            if (safe != nullptr)
                                safe->menuItemChosen (itemId);
                        });
}

void PresetMenu::menuItemChosen (int itemId)
{
    // Zero means the menu was closed without a choice, which is why IDs start at one: ID 1 loads
    // preset 0.
    if (itemId > 0)
        session.loadPreset ((size_t) itemId - 1);
}

void PresetMenu::editSessionChanged()
{
    followSettings();
}

void PresetMenu::followSettings()
{
    // This runs repeatedly, so only a changed match costs a repaint.
    if (const auto match = session.matchingPreset(); match != shownPreset)
    {
        shownPreset = match;
        repaint();
    }
}

//==============================================================================
void PresetMenu::MenuLook::follow (bool darkTheme)
{
    setDark (darkTheme);
    setColour (juce::PopupMenu::backgroundColourId, palette.panel);
    setColour (juce::PopupMenu::textColourId, palette.text);
    setColour (juce::PopupMenu::headerTextColourId, palette.textDim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette.accent.withAlpha ((juce::uint8) 0x2b));
    setColour (juce::PopupMenu::highlightedTextColourId, palette.text);
}

juce::Font PresetMenu::MenuLook::getPopupMenuFont()
{
    return familyFont (14.0f, false);
}
} // namespace family
