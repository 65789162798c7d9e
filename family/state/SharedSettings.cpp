#include "family/state/SharedSettings.h"

#include "family/state/TextValues.h"
#include "family/state/XmlGuard.h"

#include <cerrno>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace family
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// Where Linux keeps per-user configuration. The framework's own default would put a
// visible folder straight into the home folder.
juce::File linuxConfigFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);
    return juce::File ("~/.config");
}
#endif

juce::PropertiesFile::Options readOnly (juce::PropertiesFile::Options options)
{
    options.doNotSave = true;
    return options;
}

bool startsWith (const juce::MemoryBlock& data, const char* magic)
{
    return data.getSize() >= 4 && std::memcmp (data.getData(), magic, 4) == 0;
}

// The same reading as juce::PropertiesFile: binary after one of its two magic numbers;
// otherwise XML, first the outer element of the first 8192 bytes, then the whole document
// (for UTF-16 text the framework parses the first 8192 bytes twice).
bool settingsFileIsSafe (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return true;

    if (startsWith (data, "PROP") || startsWith (data, "CPRP"))
        return true;

    for (const auto wholeFile : { false, true })
    {
        auto chunk = data;
        if (! wholeFile)
            chunk.setSize (juce::jmin (data.getSize(), (size_t) 8192));

        if (chunk.getSize() <= 2)
            continue;

        chunk.append ("", 1);
        const auto* bytes = static_cast<const char*> (chunk.getData());

        juce::String text;
        if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        {
            if (wholeFile)
                break;
            text = juce::String::createStringFromData (chunk.getData(), (int) chunk.getSize());
        }
        else
        {
            if (juce::CharPointer_UTF8::isByteOrderMark (bytes))
                bytes += 3;
            text = juce::String::fromUTF8 (bytes, (int) std::strlen (bytes));
        }

        // The children-reading walk covers the outer-only one over the same text.
        if (! xmlIsSafeToParse (text, true))
            return false;
    }
    return true;
}

// Whether the framework reads this file as settings: missing, or safe to parse and loaded.
// A file it cannot read would otherwise read as empty and be replaced at the next save.
bool fileReadsAsSettings (const juce::File& file, juce::PropertiesFile::Options options)
{
    if (! file.exists())
        return true;
    if (! file.existsAsFile() || ! settingsFileIsSafe (file))
        return false;

    options.doNotSave = true;
    return juce::PropertiesFile (file, options).isValidFile();
}

// An unreadable file is opened through a stand-in named below it: a path that cannot exist
// while the file does, so nothing is read from it, and with saving off nothing is written there.
const char* const standInName = "(unreadable)";

juce::File standInFor (const juce::File& file)    { return file.getChildFile (standInName); }
bool isStandIn (const juce::File& file)           { return file.getFileName() == standInName; }

// Moves an unreadable file to the first free name of Plugins.settings.unreadable,
// Plugins.settings.unreadable.2, ... so that no earlier copy is ever overwritten.
bool keepAside (const juce::File& file)
{
    for (int n = 1; n <= 1000; ++n)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable"
                                                + (n > 1 ? "." + juce::String (n) : juce::String()));
       #if ! JUCE_WINDOWS
        // link() never replaces an existing name, even when another process takes the same one now.
        if (::link (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        {
            // Another process may have replaced the file with a readable one since we looked.
            if (fileReadsAsSettings (aside, userSettingsOptions ({}, {})))
                return aside.deleteFile();

            return file.deleteFile();
        }
        if (errno == EEXIST)
            continue;
       #endif
        // No hard links here (or on this system): take the first name that is free now.
        if (! aside.exists())
            return file.moveFileTo (aside);
    }
    return false;
}

// The first change to settings that were opened through a stand-in: the unreadable file is
// kept aside, then a fresh file is written with every value that was set through the stand-in.
bool saveInPlaceOfUnreadable (const juce::File& file, const juce::StringPairArray& values)
{
    const auto options = userSettingsOptions ({}, {});
    if (! fileReadsAsSettings (file, options) && ! keepAside (file))
        return false;
    if (! fileReadsAsSettings (file, options))
        return false;

    juce::PropertiesFile fresh (file, options);
    for (int i = 0; i < values.size(); ++i)
        fresh.setValue (values.getAllKeys()[i], values.getAllValues()[i]);

    return fresh.saveIfNeeded();
}
} // namespace

juce::PropertiesFile::Options userSettingsOptions (const juce::String& folderName,
                                                   const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.folderName = folderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

   #if JUCE_LINUX || JUCE_BSD
    // The framework resolves the folder name against the home folder, and an absolute one as it is.
    options.folderName = linuxConfigFolder().getChildFile (folderName).getFullPathName();
   #endif

    return options;
}

juce::PropertiesFile::Options sharedSettingsOptions() { return userSettingsOptions ("Vexmoor", "Plugins"); }
juce::PropertiesFile::Options helpSettingsOptions()   { return userSettingsOptions ("Vexmoor", "Plugins"); }
juce::PropertiesFile::Options meterSettingsOptions()  { return userSettingsOptions ("Vexmoor", "Plugins"); }

juce::PropertiesFile openSettings (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    if (fileReadsAsSettings (file, options))
        return juce::PropertiesFile (file, options);

    return juce::PropertiesFile (standInFor (file), readOnly (options));
}

juce::PropertiesFile openSharedSettings()
{
    return openSettings (sharedSettingsOptions());
}

bool flagIn (const juce::PropertySet& settings, juce::StringRef key, bool fallback)
{
    return settings.containsKey (key) ? integerIsNonZero (settings.getValue (key)) : fallback;
}

double numberIn (const juce::PropertySet& settings, juce::StringRef key, double fallback)
{
    return settings.containsKey (key) ? numberFromText (settings.getValue (key)) : fallback;
}

bool storeIn (juce::PropertiesFile& settings, juce::StringRef key, const juce::var& value)
{
    settings.setValue (key, value);

    if (! settings.needsToBeSaved())
        return true;

    // Saving parses every stored value as XML: one the parser cannot survive blocks the save.
    for (const auto& text : settings.getAllProperties().getAllValues())
    {
        if (! xmlIsSafeToParse (text))
        {
            settings.setNeedsToBeSaved (false);
            return false;
        }
    }

    if (isStandIn (settings.getFile()))
    {
        settings.setNeedsToBeSaved (false);
        return saveInPlaceOfUnreadable (settings.getFile().getParentDirectory(), settings.getAllProperties());
    }

    return settings.saveIfNeeded();
}

bool readFlag (const juce::PropertiesFile::Options& options, juce::StringRef key, bool fallback)
{
    auto settings = openSettings (readOnly (options));
    return flagIn (settings, key, fallback);
}

double readNumber (const juce::PropertiesFile::Options& options, juce::StringRef key, double fallback)
{
    auto settings = openSettings (readOnly (options));
    return numberIn (settings, key, fallback);
}

bool store (const juce::PropertiesFile::Options& options, juce::StringRef key, const juce::var& value)
{
    auto settings = openSettings (options);
    return storeIn (settings, key, value);
}

//==============================================================================
bool helpOn()
{
    return helpOnAt (juce::Time::getMillisecondCounter());
}

bool helpOnAt (juce::uint32 now)
{
    static bool cachedHelp = true;
    static juce::uint32 lastRead = 0;

    if (lastRead != 0 && now - lastRead <= 500)
        return cachedHelp;

    cachedHelp = readFlag (helpSettingsOptions(), "help", true);
    lastRead = now;
    return cachedHelp;
}

void switchHelp()
{
    const auto current = helpOn();
    auto settings = openSettings (helpSettingsOptions());
    storeIn (settings, "help", ! current);
    helpOn();
}

bool truePeakPreferred()
{
    return readFlag (meterSettingsOptions(), "truePeak", false);
}

bool storeTruePeakPreferred (bool truePeak)
{
    return store (meterSettingsOptions(), "truePeak", truePeak);
}

//==============================================================================
double editorScaleIn (const juce::PropertySet& settings)
{
    return juce::jlimit (smallestEditorScale, largestEditorScale, numberIn (settings, "scale", 1.0));
}

bool storeEditorScaleIn (juce::PropertiesFile& settings, double scale)
{
    return storeIn (settings, "scale", scale);
}

double readEditorScale()
{
    auto settings = openSharedSettings();
    return editorScaleIn (settings);
}

bool storeEditorScale (double scale)
{
    auto settings = openSharedSettings();
    return storeEditorScaleIn (settings, scale);
}
} // namespace family
