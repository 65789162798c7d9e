#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  The per-user settings that all of the maker's plug-ins share: "darkMode", "help",
    "truePeak" and "scale" in Plugins.settings of the folder Vexmoor. No file object
    outlives one access: every read opens the file, reads one key and closes it; every
    write opens it, sets one key, saves if that changed anything and closes it. So two
    instances, or two plug-ins, writing different keys at different moments keep both.
    There is no lock, in the process or between processes. A missing or unreadable file
    reads as empty; a failed save is ignored. An unreadable file is never changed: the first
    write moves it aside (Plugins.settings.unreadable, or .unreadable.2 and on when that is
    taken) and starts a fresh file. Reads never write.

    On Linux the folders sit in $XDG_CONFIG_HOME (~/.config when that is unset or not an
    absolute path); on macOS in ~/Library/Application Support. */

namespace family
{
/** Options for one of the maker's per-user settings files, folderName/applicationName.settings:
    per user, case-sensitive keys, XML, saved after 3000 ms when not saved at once, no process lock. */
juce::PropertiesFile::Options userSettingsOptions (const juce::String& folderName,
                                                   const juce::String& applicationName);

/** The shared file's options, ("Vexmoor", "Plugins"). */
juce::PropertiesFile::Options sharedSettingsOptions();

/** The shared file's options, as the help button and the tooltip window build them. */
juce::PropertiesFile::Options helpSettingsOptions();

/** The shared file's options, as the level meters build them. */
juce::PropertiesFile::Options meterSettingsOptions();

/** Opens a settings file (loading it from disk). A file that the framework cannot read, or
    that its XML parser could not read without harm, is left untouched and reads as empty;
    storeIn() keeps it aside before it writes a fresh one. */
juce::PropertiesFile openSettings (const juce::PropertiesFile::Options& options);

/** The shared settings file, opened; what family::ScalingEditor::sharedOptions() returns. */
juce::PropertiesFile openSharedSettings();

/** A switch from an open settings file: true when the integer value of its text is not 0. */
bool flagIn (const juce::PropertySet& settings, juce::StringRef key, bool fallback);

/** A number from an open settings file; text that is not a number reads as 0. */
double numberIn (const juce::PropertySet& settings, juce::StringRef key, double fallback);

/** Sets one key of an open settings file and saves it if that changed anything.
    Returns false when the file could not be saved; nothing else depends on that. */
bool storeIn (juce::PropertiesFile& settings, juce::StringRef key, const juce::var& value);

/** Opens the file, reads one switch, closes it. */
bool readFlag (const juce::PropertiesFile::Options& options, juce::StringRef key, bool fallback);

/** Opens the file, reads one number, closes it. */
double readNumber (const juce::PropertiesFile::Options& options, juce::StringRef key, double fallback);

/** Opens the file, stores one key (saving at once if it changed), closes it. False when the save failed. */
bool store (const juce::PropertiesFile::Options& options, juce::StringRef key, const juce::var& value);

//==============================================================================
/** Whether pop-up help is on ("help", default true). Read from the file at most once per
    500 ms of the system's millisecond counter; the cache is shared by every instance in the
    process and used from the message thread only. */
bool helpOn();

/** helpOn() at a given reading of the millisecond counter; a reading of 0 means never read. */
bool helpOnAt (juce::uint32 now);

/** The help button's switch: stores "help" as the opposite of helpOn(). The cache is left
    alone, so helpOn() shows the change once 500 ms have passed since its last read. */
void switchHelp();

/** Whether the level meters should show true peak ("truePeak", default false). Not cached. */
bool truePeakPreferred();

/** Stores the meter mode that a click on a level meter chose. False when the save failed. */
bool storeTruePeakPreferred (bool truePeak);

//==============================================================================
/** The smallest and largest editor scale that a stored "scale" opens at. */
constexpr double smallestEditorScale = 0.7;
constexpr double largestEditorScale = 2.5;

/** "scale" from an open settings file, default 1.0, limited to 0.7 ... 2.5. */
double editorScaleIn (const juce::PropertySet& settings);

/** Stores the editor's closing scale (its width over its natural width) as it is, unlimited. */
bool storeEditorScaleIn (juce::PropertiesFile& settings, double scale);

/** editorScaleIn on the shared file, opened and closed for this read. */
double readEditorScale();

/** storeEditorScaleIn on the shared file, opened and closed for this write. */
bool storeEditorScale (double scale);
} // namespace family
