/*
 * Puts the session's A/B slots and its undo history on screen as four buttons that paint
 * themselves. Clicks go straight to the EditSession, and the bar keeps no copy of which slot is
 * shown or what can be undone. The session answers through editSessionChanged(), which enables or
 * disables the step buttons and repaints the other two; those ask showingB() each time they paint.
 */
#include "family/ui/CompareBar.h"

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
namespace
{
// Leaves one pixel on each side for the outer half of the outline: a 60 x 28 button gives a 58 x
// 26 pill at (1, 1).
juce::Rectangle<float> pillArea (const juce::Component& c)
{
    return { 1.0f, 1.0f, juce::jmax (0.0f, (float) c.getWidth() - 2.0f), juce::jmax (0.0f, (float) c.getHeight() - 2.0f) };
}

// The outline of an idle kit toggle: track, textDim under the mouse.
void drawIdleOutline (juce::Graphics& g, const juce::Component& c, bool over)
{
    const auto& palette = familyPalette (c);
    const auto r = pillArea (c);
    g.setColour (over ? palette.textDim : palette.track);
    g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.3f);
}

// Neither Tab nor a click moves the keyboard focus to a button set up here, so it stays with
// whatever had it.
void setUp (juce::Button& b, const char* help)
{
    b.setTooltip (help);
    b.setWantsKeyboardFocus (false);
    b.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

//==============================================================================
CompareBar::SlotSwitch::SlotSwitch (EditSession& s)
    : juce::Button ("A/B"), session (s)
{
    setUp (*this, "A/B compare: two complete settings to switch between. Click to hear the other one; "
                  "what you change goes into the letter that is lit. B starts as a copy of A.");
}

void CompareBar::SlotSwitch::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto& palette = familyPalette (*this);
    const auto r = pillArea (*this);
    drawIdleOutline (g, *this, over);

    const bool b = session.showingB();
    // The lit half of a 58 pixel pill is 29 wide and starts at x 1 for A or at x 30 for B.
    auto lit = r.withWidth (r.getWidth() / 2.0f);
    if (b)
        lit.setX (r.getCentreX());

    g.setColour (palette.accent.withAlpha ((juce::uint8) (over ? 0x3d : 0x2b)));
    g.fillRoundedRectangle (lit, lit.getHeight() / 2.0f);
    g.setColour (palette.accent);
    // The outline is drawn half a pixel further in than the fill, and its corner shrinks with it:
    // a height of 26 gives a path 25 high with a radius of 12.5, so the ends stay half circles.
    g.drawRoundedRectangle (lit.reduced (0.5f), (lit.getHeight() - 1.0f) / 2.0f, 1.3f);

    g.setFont (familyFont (13.0f, false));
    const auto half = r.getWidth() / 2.0f;
    g.setColour (b ? palette.text.withAlpha ((juce::uint8) 0xbf) : palette.text);
    g.drawText ("A", r.withWidth (half), juce::Justification::centred, true);
    g.setColour (b ? palette.text : palette.text.withAlpha ((juce::uint8) 0xbf));
    g.drawText ("B", r.withTrimmedLeft (half), juce::Justification::centred, true);
}

//==============================================================================
CompareBar::CopyButton::CopyButton (EditSession& s)
    : juce::Button ("Copy"), session (s)
{
    setUp (*this, "Copy: makes the letter you do not hear the same as the one you hear, so that you can "
                  "try a change against where you started.");
}

void CompareBar::CopyButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& palette = familyPalette (*this);
    const auto r = pillArea (*this);
    drawIdleOutline (g, *this, over || down);

    // The left letter is the source, which is the slot shown, and the right one is the slot that
    // gets overwritten. While B is shown the button reads B, arrow, A.
    const bool b = session.showingB();
    const auto colour = palette.text.withAlpha ((juce::uint8) (down ? 0xff : 0xbf));
    const auto cx = r.getCentreX();
    const auto cy = r.getCentreY();

    g.setColour (colour);
    g.setFont (familyFont (13.0f, false));
    // The two letter boxes end 8 pixels from the centre on either side, which leaves the arrow its
    // span from cx - 6 to cx + 5.
    g.drawText (b ? "B" : "A", juce::Rectangle<float> (cx - 24.0f, r.getY(), 16.0f, r.getHeight()), juce::Justification::centred, true);
    g.drawText (b ? "A" : "B", juce::Rectangle<float> (cx + 8.0f, r.getY(), 16.0f, r.getHeight()), juce::Justification::centred, true);

    juce::Path arrow;
    arrow.startNewSubPath (cx - 6.0f, cy);
    arrow.lineTo (cx + 5.0f, cy);
    // The head is a second sub-path of the same path, so one stroke draws it together with the
    // shaft.
    arrow.startNewSubPath (cx + 1.5f, cy - 3.5f);
    arrow.lineTo (cx + 5.0f, cy);
    arrow.lineTo (cx + 1.5f, cy + 3.5f);
    g.strokePath (arrow, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
CompareBar::StepButton::StepButton (bool isRedo)
    : juce::Button (isRedo ? "redo" : "undo"), redo (isRedo)
{
    setUp (*this, isRedo ? "Redo: makes again what Undo took back."
                         : "Undo: takes back your last change in this window: a knob, a button, an A/B switch, "
                           "a copy or a preset. Automation and changes made by your music software are not undone here.");
}

void CompareBar::StepButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto& palette = familyPalette (*this);
    const bool enabled = isEnabled();
    // A disabled step button does not react to the mouse, neither here nor in the colour of its
    // arrow.
    drawIdleOutline (g, *this, enabled && (over || down));

    const auto c = pillArea (*this).getCentre();
    // Each horizontal offset below is multiplied by s, so a new point needs it too. The tip of the
    // head lies at c.x - 6.5 for undo and at c.x + 6.5 for redo, at the same height.
    const float s = redo ? -1.0f : 1.0f; // redo is undo mirrored

    juce::Path hook;
    hook.startNewSubPath (c.x - s * 5.0f, c.y - 2.5f);
    hook.lineTo (c.x + s * 1.0f, c.y - 2.5f);
    hook.cubicTo (c.x + s * 6.0f, c.y - 2.5f, c.x + s * 6.0f, c.y + 4.5f, c.x + s * 1.0f, c.y + 4.5f);
    hook.lineTo (c.x - s * 2.0f, c.y + 4.5f);

    juce::Path head;
    head.addTriangle (c.x - s * 6.5f, c.y - 2.5f, c.x - s * 2.5f, c.y - 6.0f, c.x - s * 2.5f, c.y + 1.0f);

    g.setColour (enabled ? (over || down ? palette.text : palette.text.withAlpha ((juce::uint8) 0xbf))
                         : palette.textDim.withAlpha ((juce::uint8) 0x66));
    g.strokePath (hook, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillPath (head);
}

//==============================================================================
CompareBar::CompareBar (EditSession& s)
    : session (s), slots (s), copy (s)
{
    slots.onClick = [this] { session.switchSlot(); };
    copy.onClick = [this] { session.copyToOther(); };
    undo.onClick = [this] { session.undo(); };
    redo.onClick = [this] { session.redo(); };

    // The buttons are of three different classes, so the casts are needed to give the braced list
    // a single element type.
    for (auto* b : { (juce::Button*) &slots, (juce::Button*) &copy, (juce::Button*) &undo, (juce::Button*) &redo })
        addAndMakeVisible (*b);

    session.addListener (this);
    // Called by hand once, because the session may already hold steps to undo or redo when the bar
    // is made.
    editSessionChanged();
}

CompareBar::~CompareBar()
{
    // The session is only referenced and has to outlive the bar. Without this call it would be
    // left with a pointer to a destroyed listener.
    session.removeListener (this);
}

void CompareBar::resized()
{
    // Fixed places that ignore the bar's own size. The last button ends at 160 + 28 = 188, which
    // is naturalWidth, so the two must change together.
    slots.setBounds (0, 0, 60, 28);
    copy.setBounds (66, 0, 56, 28);
    undo.setBounds (130, 0, 28, 28);
    redo.setBounds (160, 0, 28, 28);
}

void CompareBar::editSessionChanged()
{
    undo.setEnabled (session.canUndo());
    redo.setEnabled (session.canRedo());
    // A switch of slot alters no property of these two buttons, so nothing else would make them
    // paint the new letters.
    slots.repaint();
    copy.repaint();
}
} // namespace family
