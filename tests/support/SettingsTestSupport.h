#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <map>

namespace qztest
{
/** The config folder TestMain made for this process; fails the test rather than hand back
    anything that could be the developer's own. */
inline juce::File testConfigHome()
{
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}));
    EXPECT_TRUE (home.getFullPathName().contains ("qz-tests-")) << home.getFullPathName();
    return home.getFullPathName().contains ("qz-tests-") ? home : juce::File();
}

inline juce::File sharedSettingsFile() { return testConfigHome().getChildFile ("Vexmoor/Plugins.settings"); }
inline juce::File legacySettingsFile() { return testConfigHome().getChildFile ("Vrem/Vrem.settings"); }

/** Writes a settings file as the framework's XML properties form, one VALUE per key. */
inline void writeSettingsFile (const juce::File& file, const std::map<juce::String, juce::String>& values)
{
    juce::XmlElement root ("PROPERTIES");
    for (const auto& [key, value] : values)
    {
        auto* e = root.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", value);
    }
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (root.writeTo (file));
}

/** The keys and texts a settings file holds, read back through the framework. */
inline std::map<juce::String, juce::String> readSettingsFile (const juce::File& file)
{
    std::map<juce::String, juce::String> values;
    if (auto xml = juce::parseXML (file))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");
    return values;
}

/** Every test that looks at the per-user settings starts and ends with none. */
class WithCleanSettings : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }

    static void clearSettings()
    {
        const auto home = testConfigHome();
        ASSERT_NE (home, juce::File());
        home.getChildFile ("Vexmoor").deleteRecursively();
        home.getChildFile ("Vrem").deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace qztest
