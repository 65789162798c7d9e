#include "EditorFixture.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

namespace
{
// A DAW puts the plug-in's view in a window of its own and, on closing, lets the plug-in remove
// its view before the window goes: the window is the host editor itself, deleted with it.
std::unique_ptr<juce::AudioProcessorEditor> openInWindow (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->setVisible (true);
        editor->addToDesktop (0);
    }
    return editor;
}
} // namespace

// The editor as a DAW opens it: through the built bundle's VST3 view, in a real window.
TEST (HostedEditor, OpensResizesClosesAndReopensAtTheStoredScale)
{
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    qztest::editor::removeSharedSettings();

    {
        auto editor = openInWindow (*plugin);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 828);
        EXPECT_EQ (editor->getHeight(), 598);
        EXPECT_TRUE (editor->isResizable());

        editor->setSize (1242, 897);
        EXPECT_EQ (editor->getWidth(), 1242);
    }
    EXPECT_EQ (qztest::editor::readSharedSetting ("scale"), "1.5");

    {
        auto editor = openInWindow (*plugin);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1242);
        EXPECT_EQ (editor->getHeight(), 897);
    }
    qztest::editor::removeSharedSettings();
}
