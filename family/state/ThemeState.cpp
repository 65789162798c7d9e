/*
 * Keeps an instance's theme in its parameter tree and in a fallback flag, the tree being asked
 * first, and passes a switch on to the shared settings file.
 */
#include "family/state/ThemeState.h"

#include "family/state/SharedSettings.h"
#include "family/state/TextValues.h"

namespace
{
const juce::Identifier darkModeProperty ("darkMode");
}

ThemeState::ThemeState (juce::ValueTree& parameterTree, bool userDefault)
    : tree (parameterTree), fallback (userDefault)
{
}

juce::PropertiesFile::Options ThemeState::options (const juce::String& folderName, const juce::String& applicationName)
{
    return family::userSettingsOptions (folderName, applicationName);
}

bool ThemeState::readUserDefault()
{
    // The legacy answer serves as the default of the shared read, so a stored shared value
    // overrides it.
    const auto legacy = family::readFlag (options ("Vrem", "Vrem"), "darkMode", false);
    return family::readFlag (options ("Vexmoor", "Plugins"), "darkMode", legacy);
}

bool ThemeState::isDark() const
{
    if (tree.isValid())
        if (const auto* dark = tree.getPropertyPointer (darkModeProperty))
            return family::flagFromVar (*dark);

    return fallback;
}

void ThemeState::switchTheme()
{
    // Read before the writes below, which change what isDark returns.
    const auto dark = ! isDark();

    if (tree.isValid())
        tree.setProperty (darkModeProperty, dark, nullptr);

    fallback = dark;
    family::store (options ("Vexmoor", "Plugins"), "darkMode", dark);
}
