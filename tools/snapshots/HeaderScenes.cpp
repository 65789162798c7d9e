// The header's help and theme buttons, with pop-up help on and off.

#include "Scenes.h"

#include "family/ui/HelpButton.h"
#include "family/state/SharedSettings.h"
#include "family/ui/ThemeButton.h"

namespace
{
using qzsnap::Gallery;
using qzsnap::Registration;

/** The header buttons with pop-up help on or off; the help state is the (private) user setting. */
std::unique_ptr<juce::Component> headerButtons (bool helpIsOn)
{
    family::store (family::helpSettingsOptions(), "help", helpIsOn);
    family::helpOnAt (juce::Time::getMillisecondCounter() + 0x80000000u); // the next paint reads it

    auto g = std::make_unique<Gallery> (90, 56, 4);
    g->add (std::make_unique<HelpButton>(), "help", 28, 28);
    g->add (std::make_unique<HelpButton>(), "help, over", 28, 28).setState (juce::Button::buttonOver);
    g->add (std::make_unique<ThemeButton>(), "theme", 28, 28);
    g->add (std::make_unique<ThemeButton>(), "theme, over", 28, 28).setState (juce::Button::buttonOver);
    return g;
}

const Registration helpOnScene ("header-buttons-help-on", 4 * 90, 56, [] (bool) { return headerButtons (true); });
const Registration helpOffScene ("header-buttons-help-off", 4 * 90, 56, [] (bool) { return headerButtons (false); });
} // namespace
