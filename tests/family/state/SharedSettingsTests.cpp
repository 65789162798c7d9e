/*
 * Checks the preferences that plugin instances share through one settings file: theme, help, true
 * peak and editor scale, along with the older file that is consulted for the theme alone. Tests
 * write a file, call the family functions or create a processor, and then read the file back to
 * see what was kept. An instance takes its theme default when it is created, true peak and scale
 * are read from disk on each call, and help goes through a cache with a time limit, so the order
 * of file writes, reads and constructions matters. Later tests cover files that cannot be parsed,
 * saves that fail and a second process writing to the same file.
 */
#include "SavedStateSupport.h"
#include "SettingsTestSupport.h"

#include "family/state/SharedSettings.h"
#include "family/state/ThemeState.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace qztest;

namespace
{
using SharedSettings = WithCleanSettings;

// Puts the help cache into a known state: read from disk at `now`.
bool freshHelpRead (juce::uint32 now)
{
    // The cache outlives a single test, so its last read may lie at an arbitrary time. The first
    // call moves it about half the counter's range away from now, whether it reads or finds a
    // recent value, and its result is not needed. The second call is then far outside the 500 ms
    // window and has to read the file.
    family::helpOnAt (now + 0x80000000u);
    return family::helpOnAt (now);
}

// Changes one environment variable for the length of a scope. The environment belongs to the whole
// process, so code that reads it must run while the object lives, and no other thread should be
// using it meanwhile.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* name, const char* value) : variable (name)
    {
        // The old value is copied into a string at once, because the pointer from getenv may
        // become invalid when the variable is set.
        if (auto* old = std::getenv (name))
            previous = old;
        // Null removes the variable, while an empty string sets it to nothing; the folder test
        // needs to tell the two apart.
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // A variable that did not exist before is removed again instead of being left behind
        // empty.
        if (previous.has_value())
            setenv (variable, previous->c_str(), 1);
        else
            unsetenv (variable);
    }

    // Only the pointer is kept, so the name must outlive the object. The callers pass string
    // literals.
    const char* variable;
    // Without a value, the variable was not set; an empty string means it was set to nothing.
    std::optional<std::string> previous;
};
} // namespace

TEST_F (SharedSettings, EveryBuilderGivesTheSameOptions)
{
    // ThemeState::options takes the folder first and then the application name, so this pair leads
    // to Vexmoor/Plugins.settings.
    const juce::PropertiesFile::Options all[] = { family::sharedSettingsOptions(), family::helpSettingsOptions(),
                                                  family::meterSettingsOptions(), ThemeState::options ("Vexmoor", "Plugins") };
    for (const auto& o : all)
    {
        EXPECT_EQ (o.applicationName, "Plugins");
        EXPECT_EQ (o.filenameSuffix, ".settings");
        EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
        EXPECT_FALSE (o.commonToAllUsers);
        EXPECT_FALSE (o.ignoreCaseOfKeyNames);
        EXPECT_FALSE (o.doNotSave);
        EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
        EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
        EXPECT_EQ (o.processLock, nullptr);
        // The same path for each builder is what lets the preferences live side by side; a builder
        // that differed would split them over two files.
        EXPECT_EQ (o.getDefaultFile(), sharedSettingsFile());
    }
    EXPECT_EQ (ThemeState::options ("Vrem", "Vrem").getDefaultFile(), legacySettingsFile());
}

TEST_F (SharedSettings, FilesLiveInTheUsersConfigFolder)
{
    const auto home = testConfigHome().getParentDirectory(); // TestMain's HOME
    // If "~" did not lead to the test's own home, the cases below that fall back to .config would
    // be about the real user's folder, so the test stops here.
    ASSERT_EQ (juce::File ("~"), home);

    struct Case { const char* what; std::optional<std::string> configHome; juce::File expected; };
    // An unset, empty or relative XDG_CONFIG_HOME leads to .config in the home folder; an absolute
    // path is used as it stands.
    const Case cases[] = {
        { "XDG_CONFIG_HOME set", (home.getFullPathName() + "/elsewhere").toStdString(), home.getChildFile ("elsewhere/Vexmoor/Plugins.settings") },
        { "XDG_CONFIG_HOME unset", std::nullopt, home.getChildFile (".config/Vexmoor/Plugins.settings") },
        { "XDG_CONFIG_HOME empty", std::string(), home.getChildFile (".config/Vexmoor/Plugins.settings") },
        { "XDG_CONFIG_HOME relative", std::string ("relative/dir"), home.getChildFile (".config/Vexmoor/Plugins.settings") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The guard has to last through both checks, since the default file is worked out from the
        // environment at the time of the call. An absent optional becomes null, which unsets the
        // variable.
        ScopedEnvironment env ("XDG_CONFIG_HOME", c.configHome ? c.configHome->c_str() : nullptr);
        EXPECT_EQ (family::sharedSettingsOptions().getDefaultFile(), c.expected);
        // The legacy file lies in a folder next to the shared one: for
        // .config/Vexmoor/Plugins.settings it is .config/Vrem/Vrem.settings.
        EXPECT_EQ (ThemeState::options ("Vrem", "Vrem").getDefaultFile(),
                   c.expected.getParentDirectory().getSiblingFile ("Vrem").getChildFile ("Vrem.settings"));
    }
}

TEST_F (SharedSettings, NoFilesGiveTheDefaultsAndReadingCreatesNone)
{
    VorletAudioProcessor processor;
    EXPECT_FALSE (processor.ioDark());
    // Help is on when nothing is stored, unlike dark mode and true peak, which are off.
    EXPECT_TRUE (freshHelpRead (1000));
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_EQ (family::readEditorScale(), 1.0);
    // Even the folder must not appear, so looking up a preference leaves no trace on disk.
    EXPECT_FALSE (testConfigHome().getChildFile ("Vexmoor").exists());
    EXPECT_FALSE (testConfigHome().getChildFile ("Vrem").exists());
}

TEST_F (SharedSettings, LegacyDarkModeIsTheFallbackAndIsNeverWritten)
{
    writeSettingsFile (legacySettingsFile(), { { "darkMode", "1" }, { "other", "kept" } });
    const auto legacyBefore = legacySettingsFile().loadFileAsString();

    VorletAudioProcessor processor;
    EXPECT_TRUE (processor.ioDark());

    processor.themeState().switchTheme();
    EXPECT_FALSE (processor.ioDark());
    // The new file holds darkMode alone. The legacy file's other key is not carried over.
    EXPECT_EQ (readSettingsFile (sharedSettingsFile()), (std::map<juce::String, juce::String> { { "darkMode", "0" } }));
    EXPECT_EQ (legacySettingsFile().loadFileAsString(), legacyBefore);

    // The shared file now decides, even though the legacy one still says dark.
    VorletAudioProcessor next;
    EXPECT_FALSE (next.ioDark());
}

TEST_F (SharedSettings, SharedFileBeatsLegacyFile)
{
    struct Case { const char* shared; const char* legacy; bool dark; };
    // What counts is whether the shared file has the key, not whether its value makes sense: "abc"
    // reads as 0 and gives light although the legacy file says dark. Here "true" also reads as 0,
    // whereas the same word in a saved block means dark.
    const Case cases[] = {
        { "0", "1", false }, { "1", "0", true }, { nullptr, "1", true }, { nullptr, "0", false },
        { "1", nullptr, true }, { "abc", "1", false }, { "-2147483648", nullptr, true }, { "true", nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shared != nullptr ? c.shared : "-") + " / " + (c.legacy != nullptr ? c.legacy : "-"));
        // The fixture cleans up around the whole test, so each case has to remove the files of the
        // one before.
        clearSettings();
        if (c.shared != nullptr)
            writeSettingsFile (sharedSettingsFile(), { { "darkMode", c.shared } });
        if (c.legacy != nullptr)
            writeSettingsFile (legacySettingsFile(), { { "darkMode", c.legacy } });

        VorletAudioProcessor processor;
        EXPECT_EQ (processor.ioDark(), c.dark);
        EXPECT_EQ (processor.themeState().userDefault(), c.dark);
    }
}

TEST_F (SharedSettings, ThemeSwitchChangesThisInstanceAndTheDefaultForNewOnes)
{
    VorletAudioProcessor first, second;
    ASSERT_FALSE (first.ioDark());

    first.themeState().switchTheme();
    EXPECT_TRUE (first.ioDark());
    // The second instance took its default when it was made. The switch reaches it neither
    // directly nor through the file.
    EXPECT_FALSE (second.ioDark());

    VorletAudioProcessor third;
    EXPECT_TRUE (third.ioDark());

    // Back again in the first: the others keep what they have.
    first.themeState().switchTheme();
    EXPECT_FALSE (first.ioDark());
    EXPECT_FALSE (second.ioDark());
    EXPECT_TRUE (third.ioDark());
    EXPECT_EQ (readSettingsFile (sharedSettingsFile()).at ("darkMode"), "0");
}

TEST_F (SharedSettings, ThemeWithoutAValidTreeIsTheDefault)
{
    // An invalid tree has nowhere to hold a theme for the instance, so isDark has to follow the
    // default, and the switch shows by changing that default.
    juce::ValueTree none;
    ThemeState theme (none, true);
    EXPECT_TRUE (theme.isDark());
    theme.switchTheme();
    EXPECT_FALSE (theme.isDark());
    EXPECT_EQ (readSettingsFile (sharedSettingsFile()).at ("darkMode"), "0");
}

TEST_F (SharedSettings, StoredScaleIsLimitedWhenRead)
{
    struct Case { const char* stored; double scale; };
    // Scales are limited to 0.7 through 2.5 on reading. Text that is no number reads as 0 and so
    // becomes 0.7, not the 1.0 that applies when nothing is stored; the huge exponents end at the
    // limit on their side.
    const Case cases[] = {
        { "3", 2.5 }, { "0.5", 0.7 }, { "1.5", 1.5 }, { "0.7", 0.7 }, { "2.5", 2.5 },
        { "abc", 0.7 }, { "nan", 0.7 }, { "1e99999999999", 2.5 }, { "-1e99999999999", 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        writeSettingsFile (sharedSettingsFile(), { { "scale", c.stored } });
        EXPECT_EQ (family::readEditorScale(), c.scale);
    }

    // Written as it is, unlimited.
    EXPECT_TRUE (family::storeEditorScale (3.0));
    EXPECT_EQ (readSettingsFile (sharedSettingsFile()).at ("scale"), "3.0");
    // The limit belongs to reading, so the 3.0 in the file is still given out as 2.5.
    EXPECT_EQ (family::readEditorScale(), 2.5);
}

TEST_F (SharedSettings, WritesKeepEveryOtherKey)
{
    writeSettingsFile (sharedSettingsFile(), { { "scale", "1.5" }, { "fromAnotherPlugin", "whatever" } });

    EXPECT_TRUE (family::storeTruePeakPreferred (true));
    EXPECT_TRUE (family::truePeakPreferred());
    family::switchHelp();

    // Comparing the whole map proves both that the foreign key survived and that the two writes
    // added nothing else. Help had no entry and counts as on, so switching it stores "0".
    const auto stored = readSettingsFile (sharedSettingsFile());
    EXPECT_EQ (stored, (std::map<juce::String, juce::String> {
                            { "scale", "1.5" }, { "fromAnotherPlugin", "whatever" }, { "truePeak", "1" }, { "help", "0" } }));
}

TEST_F (SharedSettings, EveryReadSeesTheFileAsItIsNow)
{
    // This first read makes the test meaningful: had the value been cached here, the next check
    // would still see false.
    EXPECT_FALSE (family::truePeakPreferred());
    writeSettingsFile (sharedSettingsFile(), { { "truePeak", "1" } });
    EXPECT_TRUE (family::truePeakPreferred());
    writeSettingsFile (sharedSettingsFile(), { { "truePeak", "0" } });
    EXPECT_FALSE (family::truePeakPreferred());
}

TEST_F (SharedSettings, HelpIsReadAtMostOncePer500Milliseconds)
{
    struct Case { const char* what; juce::uint32 start; };
    // The second start is 256 ms before the 32-bit counter wraps. Adding 500 gives 0xf4, a smaller
    // number than the start, yet the unsigned difference is still 500 and the cached value must
    // hold.
    const Case cases[] = { { "plain", 5000 }, { "across the counter's wrap", 0xffffff00u } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeSettingsFile (sharedSettingsFile(), { { "help", "0" } });
        EXPECT_FALSE (freshHelpRead (c.start));

        writeSettingsFile (sharedSettingsFile(), { { "help", "1" } });
        EXPECT_FALSE (family::helpOnAt (c.start + 1));
        // Exactly 500 ms after the read the old value still counts; the file is read again from
        // 501 ms on.
        EXPECT_FALSE (family::helpOnAt (c.start + 500));
        EXPECT_TRUE (family::helpOnAt (c.start + 501));

        // The read at +501 starts the next half second.
        writeSettingsFile (sharedSettingsFile(), { { "help", "0" } });
        // The last read was at +501, so +1001 is 500 ms later and still cached, while +1002 is 501
        // ms later and reads the new "0".
        EXPECT_TRUE (family::helpOnAt (c.start + 1001));
        EXPECT_FALSE (family::helpOnAt (c.start + 1002));
    }
}

TEST_F (SharedSettings, HelpSwitchShowsOnlyOnceTheCacheHasExpired)
{
    const auto before = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (freshHelpRead (before));
    family::switchHelp();
    const auto after = juce::Time::getMillisecondCounter();
    // The next check needs a time no more than 500 ms after the read at before. Stopping at 400
    // leaves a margin, so a slow machine gets this message instead of a misleading failure.
    ASSERT_LT (after - before, 400u) << "too slow to tell the cache from a new read";

    EXPECT_EQ (readSettingsFile (sharedSettingsFile()).at ("help"), "0");
    EXPECT_TRUE (family::helpOnAt (after));        // still the cached value
    // Since after is not earlier than before, this time is at least 501 ms past the read and the
    // cache has run out.
    EXPECT_FALSE (family::helpOnAt (after + 501)); // read again

    family::switchHelp();
    EXPECT_EQ (readSettingsFile (sharedSettingsFile()).at ("help"), "1");
}

TEST_F (SharedSettings, FailedSaveOnlyLosesThePreference)
{
    // A plain file where the folder should be: nothing can be saved.
    const auto blocker = testConfigHome().getChildFile ("Vexmoor");
    // The settings file would need this path as its folder, and a folder can't be created where a
    // plain file exists.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    VorletAudioProcessor processor;
    ASSERT_FALSE (processor.ioDark());
    processor.themeState().switchTheme();
    EXPECT_TRUE (processor.ioDark());
    // The instance keeps the new default in memory, and the theme goes into its saved block too.
    // What is lost is the default for instances made later, as the last check shows.
    EXPECT_TRUE (processor.themeState().userDefault());
    EXPECT_TRUE (savedText (processor).contains ("darkMode=\"1\""));

    EXPECT_FALSE (family::storeTruePeakPreferred (true));
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_FALSE (family::storeEditorScale (1.5));
    family::switchHelp();
    // A new read finds help on, its default, because the switch above could not be stored.
    EXPECT_TRUE (freshHelpRead (20000));

    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
    VorletAudioProcessor next;
    EXPECT_FALSE (next.ioDark());
}

namespace
{
// Files the framework cannot read: ones its XML parser would not survive, and ones it simply fails on.
std::vector<std::string> unreadableSettings()
{
    // Other tests pick entries 0 and 1 by index, so new texts belong at the end. Several entries
    // contain darkMode set to 1, so a reader that rescued part of such a file would be noticed by
    // a test that expects light.
    return {
    "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"&?a;\">]><PROPERTIES><VALUE name=\"darkMode\" val=\"&a;\"/></PROPERTIES>",
    ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000)).toStdString(),
    "<PROPERTIES><VALUE name=\"darkMode\" val=\"1\"/><VALUE name=\"x\" val=\"&#x",
    "<PROPERTIES><VALUE name=\"darkMode\" val=\"1\"/><?x?>text</PROPERTIES>",
    "<PROPERTIES><VALUE name=\"darkMode\" val=\"a9\xbb\xa6" "b\"/></PROPERTIES>",
    "<SETTINGS><VALUE name=\"darkMode\" val=\"1\"/></SETTINGS>",
    "darkMode=1\n",
    };
}

// Writes the bytes without any text conversion, which the entry with invalid UTF-8 needs. A failed
// ASSERT in here leaves this helper but not the test that called it.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // A missing file and an empty one both give an empty string. The check avoids building a
    // string from the data pointer of an empty block.
    return data.isEmpty() ? std::string() : std::string (static_cast<const char*> (data.getData()), data.getSize());
}

// Lists names directly inside the folder, subfolders included but not searched. They are sorted
// because the order in which a file system returns them is not fixed, and the tests compare whole
// lists.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST_F (SharedSettings, UnreadableFileIsLeftAsItIsAndKeptAsideAtTheFirstChange)
{
    for (const auto& text : unreadableSettings())
    {
        // The trace shows the first 60 bytes, since the nested entry alone is 300000 bytes long.
        SCOPED_TRACE (juce::String (text.substr (0, 60)).quoted());
        clearSettings();
        writeBytes (sharedSettingsFile(), text);
        writeSettingsFile (legacySettingsFile(), { { "darkMode", "1" } });

        // Every read sees it as empty and leaves it alone.
        {
            VorletAudioProcessor processor;
            EXPECT_TRUE (processor.ioDark()); // from the legacy file: the shared one read as empty
        }
        EXPECT_TRUE (freshHelpRead (30000));
        EXPECT_FALSE (family::truePeakPreferred());
        EXPECT_EQ (family::readEditorScale(), 1.0);
        EXPECT_EQ (bytesOf (sharedSettingsFile()), text);
        // Reading makes no copy either; the bad file is moved aside when something is to be
        // stored, not before.
        EXPECT_EQ (filesIn (sharedSettingsFile().getParentDirectory()), juce::StringArray { "Plugins.settings" });

        // The first change keeps it beside a fresh file, which the next changes go on with.
        EXPECT_TRUE (family::storeTruePeakPreferred (true));
        EXPECT_EQ (bytesOf (sharedSettingsFile().getSiblingFile ("Plugins.settings.unreadable")), text);
        // Nothing is salvaged from the bad text: the new file starts with just the key being
        // stored.
        EXPECT_EQ (readSettingsFile (sharedSettingsFile()), (std::map<juce::String, juce::String> { { "truePeak", "1" } }));
        EXPECT_TRUE (family::storeEditorScale (1.5));
        EXPECT_EQ (readSettingsFile (sharedSettingsFile()), (std::map<juce::String, juce::String> { { "truePeak", "1" }, { "scale", "1.5" } }));
        // The second store found a readable file, so there is still just one copy.
        EXPECT_EQ (filesIn (sharedSettingsFile().getParentDirectory()),
                   (juce::StringArray { "Plugins.settings", "Plugins.settings.unreadable" }));
    }
}

TEST_F (SharedSettings, EarlierUnreadableCopiesAreNeverOverwritten)
{
    const auto folder = sharedSettingsFile().getParentDirectory();
    writeBytes (folder.getChildFile ("Plugins.settings.unreadable"), "first");
    writeBytes (folder.getChildFile ("Plugins.settings.unreadable.2"), "second");

    // With the plain name and .2 taken, the copies go to the next free numbers: the first round
    // uses .3 and the second .4.
    for (const auto* name : { "Plugins.settings.unreadable.3", "Plugins.settings.unreadable.4" })
    {
        SCOPED_TRACE (name);
        writeBytes (sharedSettingsFile(), unreadableSettings()[1]);
        // The settings are opened while the file is bad, so the store below has an unreadable file
        // to deal with.
        auto settings = family::openSharedSettings();
        EXPECT_TRUE (family::storeEditorScaleIn (settings, 2.0));
        EXPECT_EQ (bytesOf (folder.getChildFile (name)), unreadableSettings()[1]);
        EXPECT_EQ (readSettingsFile (sharedSettingsFile()), (std::map<juce::String, juce::String> { { "scale", "2.0" } }));
    }
    EXPECT_EQ (bytesOf (folder.getChildFile ("Plugins.settings.unreadable")), "first");
    EXPECT_EQ (bytesOf (folder.getChildFile ("Plugins.settings.unreadable.2")), "second");
    // These are the new settings file and four copies: the plain name, .2, .3 and .4.
    EXPECT_EQ (filesIn (folder).size(), 5);
}

// A file that another process made readable again between this one's open and its write is not moved.
TEST_F (SharedSettings, FileRepairedSinceItWasOpenedIsWrittenAsUsual)
{
    writeBytes (sharedSettingsFile(), unreadableSettings()[0]);
    // The order is the point: open while the file is bad, let it be repaired, then write. The
    // write must go by what is on disk now, not by what the open found.
    auto settings = family::openSharedSettings();
    writeSettingsFile (sharedSettingsFile(), { { "fromAnotherPlugin", "kept" } });

    EXPECT_TRUE (family::storeEditorScaleIn (settings, 1.25));
    EXPECT_EQ (readSettingsFile (sharedSettingsFile()), (std::map<juce::String, juce::String> {
                   { "fromAnotherPlugin", "kept" }, { "scale", "1.25" } }));
    EXPECT_EQ (filesIn (sharedSettingsFile().getParentDirectory()), juce::StringArray { "Plugins.settings" });
}

TEST_F (SharedSettings, UnreadableLegacyFileIsOnlyEverRead)
{
    for (const auto& text : unreadableSettings())
    {
        SCOPED_TRACE (juce::String (text.substr (0, 60)).quoted());
        clearSettings();
        writeBytes (legacySettingsFile(), text);

        VorletAudioProcessor processor;
        // An unreadable legacy file offers no theme, so the default of light applies.
        EXPECT_FALSE (processor.ioDark());
        processor.themeState().switchTheme();
        EXPECT_TRUE (processor.ioDark());
        EXPECT_EQ (readSettingsFile (sharedSettingsFile()), (std::map<juce::String, juce::String> { { "darkMode", "1" } }));

        // The file keeps its bytes and gets no copy beside it, because changes go to the shared
        // file.
        EXPECT_EQ (bytesOf (legacySettingsFile()), text);
        EXPECT_EQ (filesIn (legacySettingsFile().getParentDirectory()), juce::StringArray { "Vrem.settings" });
    }
}

TEST_F (SharedSettings, StoredValueTheParserCannotSurviveBlocksTheSave)
{
    // A stored value that is itself such XML would be parsed when the file is saved: the save is refused.
    writeSettingsFile (sharedSettingsFile(), { { "fromAnotherPlugin", juce::String (unreadableSettings()[0]) }, { "scale", "2" } });
    const auto content = sharedSettingsFile().loadFileAsString();
    // The key being stored is harmless. The save is refused because it would write out the other
    // keys again, the dangerous value among them.
    EXPECT_FALSE (family::storeTruePeakPreferred (true));
    EXPECT_EQ (sharedSettingsFile().loadFileAsString(), content);
    // The refusal concerns saving; other values in the same file can still be read.
    EXPECT_EQ (family::readEditorScale(), 2.0);
}

// Two processes, each writing its own key at its own moment, between writes of this one.
TEST_F (SharedSettings, ProcessesWritingDifferentKeysKeepBoth)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto writeInChild = [&] (const char* key, const char* value)
    {
        // The child process inherits these variables. The guards put the old values back when the
        // lambda returns, which is after the child has ended.
        ScopedEnvironment dir ("QZ_SETTINGS_CHILD_DIR", testConfigHome().getFullPathName().toRawUTF8());
        ScopedEnvironment k ("QZ_SETTINGS_CHILD_KEY", key);
        ScopedEnvironment v ("QZ_SETTINGS_CHILD_VALUE", value);

        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                                      "--gtest_filter=SharedSettingsChild.DISABLED_StoresOneKey" }));
        // The output is read before waiting, because a child that filled its output pipe with
        // nobody reading would never finish.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        ASSERT_EQ (child.getExitCode(), 0u) << output;
        // A filter that matches no test can also end with exit code 0, so the output has to
        // confirm that one test ran and passed.
        ASSERT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    };

    // The writes alternate between this process and a child. Each must start from the file's
    // current content: if the store of darkMode used only what this process wrote before, the
    // child's truePeak would be gone.
    ASSERT_TRUE (family::store (family::sharedSettingsOptions(), "scale", 1.25));
    writeInChild ("truePeak", "1");
    ASSERT_TRUE (family::store (family::sharedSettingsOptions(), "darkMode", true));
    writeInChild ("help", "0");

    EXPECT_EQ (readSettingsFile (sharedSettingsFile()), (std::map<juce::String, juce::String> {
                   { "scale", "1.25" }, { "truePeak", "1" }, { "darkMode", "1" }, { "help", "0" } }));
    EXPECT_TRUE (family::truePeakPreferred());
}

// Run only by the test above, in a process of its own.
TEST (SharedSettingsChild, DISABLED_StoresOneKey)
{
    const auto* dir = std::getenv ("QZ_SETTINGS_CHILD_DIR");
    const auto* key = std::getenv ("QZ_SETTINGS_CHILD_KEY");
    const auto* value = std::getenv ("QZ_SETTINGS_CHILD_VALUE");
    // Without the three variables the test fails at once, so it writes nothing when started by
    // hand.
    ASSERT_TRUE (dir != nullptr && key != nullptr && value != nullptr);

    // This must come before the settings are used, because the file's path depends on it. There is
    // no fixture here to redirect the folder, and nothing is put back since the process ends with
    // this test.
    setenv ("XDG_CONFIG_HOME", dir, 1);
    juce::ScopedJuceInitialiser_GUI juceInit;
    EXPECT_TRUE (family::store (family::sharedSettingsOptions(), key, juce::String (value)));
}
