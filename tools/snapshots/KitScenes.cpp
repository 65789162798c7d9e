// The look and feel's buttons, toggles and sliders, in their states.

#include "Scenes.h"

#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/StripLook.h"

namespace
{
using qzsnap::Gallery;
using qzsnap::Registration;

template <typename ButtonType>
std::unique_ptr<ButtonType> button (const juce::String& text, bool quiet, bool enabled = true)
{
    auto b = std::make_unique<ButtonType> (text);
    // JUCE's stock button classes have no member for this flag, so it travels with the component
    // as a named property.
    b->getProperties().set ("quiet", quiet);
    b->setEnabled (enabled);
    return b;
}

// A button shows the mouse's state; set after the button is shown, which resets it.
void showAs (juce::Button& b, juce::Button::ButtonState state, bool on = false)
{
    // Both states are set on each call, so leaving out the last argument switches the button off.
    b.setToggleState (on, juce::dontSendNotification);
    b.setState (state);
}

std::unique_ptr<juce::Slider> rotary (double minimum, double maximum, double value, bool leaf,
                                      juce::Slider::TextEntryBoxPosition box = juce::Slider::NoTextBox)
{
    auto s = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, box);
    // The range goes first because a slider clips its value to the current range, 0 to 10 by
    // default: 42 set earlier would stay at 10, and -0.5 would become 0.
    s->setRange (minimum, maximum);
    s->setValue (value, juce::dontSendNotification);
    s->getProperties().set ("leaf", leaf);
    // Replaces JUCE's default box size with 60 by 16; the false keeps the box editable.
    if (box != juce::Slider::NoTextBox)
        s->setTextBoxStyle (box, false, 60, 16);
    return s;
}

std::unique_ptr<juce::Slider> linear (double minimum, double maximum, double value)
{
    auto s = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    s->setRange (minimum, maximum);
    s->setValue (value, juce::dontSendNotification);
    return s;
}

// The size has to match the grid, here four columns and two rows of 120 by 56 cells, or the
// picture cuts cells off or leaves a gap. The theme flag goes unused because the buttons inherit
// their look from the parent.
const Registration buttons ("kit-buttons", 4 * 120, 2 * 56, [] (bool)
{
    using S = juce::Button::ButtonState;
    auto g = std::make_unique<Gallery> (120, 56, 4);
    g->add (button<juce::TextButton> ("Gain match", false), "filled", 100, 26);
    showAs (g->add (button<juce::TextButton> ("Gain match", false), "filled, over", 100, 26), S::buttonOver);
    showAs (g->add (button<juce::TextButton> ("Gain match", false), "filled, down", 100, 26), S::buttonDown);
    g->add (button<juce::TextButton> ("Gain match", false, false), "filled, disabled", 100, 26);
    g->add (button<juce::TextButton> ("Listen", true), "quiet", 100, 26);
    showAs (g->add (button<juce::TextButton> ("Listen", true), "quiet, over", 100, 26), S::buttonOver);
    showAs (g->add (button<juce::TextButton> ("Listen", true), "quiet, down", 100, 26), S::buttonDown);
    g->add (button<juce::TextButton> ("Listen", true, false), "quiet, disabled", 100, 26);
    return g;
});

const Registration toggles ("kit-toggles", 6 * 100, 56, [] (bool)
{
    using S = juce::Button::ButtonState;
    auto g = std::make_unique<Gallery> (100, 56, 6);
    g->add (button<juce::ToggleButton> ("Auto", false), "off", 80, 24);
    showAs (g->add (button<juce::ToggleButton> ("Auto", false), "off, over", 80, 24), S::buttonOver);
    // The normal state is passed only to reach the last argument, which turns the toggle on.
    showAs (g->add (button<juce::ToggleButton> ("Auto", false), "on", 80, 24), S::buttonNormal, true);
    showAs (g->add (button<juce::ToggleButton> ("Auto", false), "on, over", 80, 24), S::buttonOver, true);
    g->add (button<juce::ToggleButton> ("Auto", false, false), "off, disabled", 80, 24);
    showAs (g->add (button<juce::ToggleButton> ("Auto", false, false), "on, disabled", 80, 24), S::buttonNormal, true);
    return g;
});

const Registration rotaries ("kit-rotary", 6 * 100, 120, [] (bool)
{
    auto g = std::make_unique<Gallery> (100, 120, 6);
    g->add (rotary (0.0, 1.0, 0.3, false), "0..1 at 0.3", 80, 80);
    g->add (rotary (-1.0, 1.0, 0.0, false), "-1..1 at 0", 80, 80);
    g->add (rotary (-1.0, 1.0, 0.5, false), "-1..1 at 0.5", 80, 80);
    // Halfway along its range, like 0 in -1..1 above, but with zero at the upper end instead of
    // under the value.
    g->add (rotary (-1.0, 0.0, -0.5, false), "-1..0 at -0.5", 80, 80);
    g->add (rotary (0.0, 1.0, 0.75, true), "leaf", 80, 80);
    // The extra 18 pixels make room for the 16 pixel text box, and 98 still fits the 104 left
    // above the caption.
    g->add (rotary (0.0, 100.0, 42.0, false, juce::Slider::TextBoxBelow), "with text box", 80, 98);
    return g;
});

/** Linear sliders under the kit's look (left column) and the strip's (right column). */
struct LinearScene : juce::Component
{
    LinearScene()
    {
        kit = std::make_unique<Gallery> (220, 50, 1);
        kit->add (linear (-1.0, 1.0, 0.5), "kit, -1..1", 200, 30);
        kit->add (linear (0.0, 1.0, 0.6), "kit, 0..1", 200, 30);
        strip = std::make_unique<Gallery> (220, 50, 1);
        // 6 lies halfway along this range while zero lies a third of the way, so the two positions
        // can be told apart.
        strip->add (linear (-12.0, 24.0, 6.0), "strip, -12..24", 200, 30);
        strip->add (linear (0.0, 1.0, 0.6), "strip, 0..1", 200, 30);
        addAndMakeVisible (*kit);
        addAndMakeVisible (*strip);
    }

    // Detaches the look while it and the gallery both exist, since JUCE expects a look to be out
    // of use before it is deleted.
    ~LinearScene() override { strip->setLookAndFeel (nullptr); }

    // Runs when the scene gets its parent; in the constructor there is none to inherit a look
    // from. The theme is set before the look is installed, so the sliders are first notified with
    // the right one. Under another kind of look the cast gives null and the theme stays as it was.
    void parentHierarchyChanged() override
    {
        // The strip's look follows the theme of the look around it.
        if (auto* around = dynamic_cast<FamilyLookAndFeel*> (&getLookAndFeel()))
            stripLook.setDark (around->dark);
        strip->setLookAndFeel (&stripLook);
    }

    void resized() override
    {
        kit->setBounds (0, 0, 220, 100);
        strip->setBounds (220, 0, 220, 100);
    }

    // Declared before the galleries so that it is destroyed after them.
    family::StripLook stripLook;
    std::unique_ptr<Gallery> kit, strip;
};

const Registration linears ("kit-linear", 440, 100, [] (bool) { return std::make_unique<LinearScene>(); });
} // namespace
