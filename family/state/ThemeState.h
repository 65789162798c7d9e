#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** An instance's colour theme: the "darkMode" property of the root of its parameter tree,
    which travels with the host's project, or, while the root has none, the user's default,
    which comes from the maker's shared settings file when the instance is built.

    Lives on the message thread; the audio thread never asks for the theme. */
class ThemeState
{
public:
    /** tree is the parameter state's tree, held by reference so that a restored tree is seen. */
    ThemeState (juce::ValueTree& tree, bool userDefault);

    /** Options of one of the maker's settings files: ("Vexmoor", "Plugins") for the shared
        file, ("Vrem", "Vrem") for the legacy one. */
    static juce::PropertiesFile::Options options (const juce::String& folderName,
                                                  const juce::String& applicationName);

    /** The user's default theme for a new instance: the shared file's "darkMode", or, where
        that has none, the legacy file's, or light. Each file is opened, read and closed. */
    static bool readUserDefault();

    /** The theme of this instance: the root's "darkMode", or the user's default. */
    bool isDark() const;

    /** The user's default of this instance, fixed at construction apart from switchTheme(). */
    bool userDefault() const noexcept { return fallback; }

    /** The theme button's switch: this instance takes the other theme, in its tree (so the
        project keeps it) and as its default; the shared file keeps it as the default for
        instances created from now on. Other running instances keep their own theme. A
        failed save only loses the new default for later instances. */
    void switchTheme();

private:
    juce::ValueTree& tree;
    bool fallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeState)
};
