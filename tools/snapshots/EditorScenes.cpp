// The whole editor as the host opens it, at its natural size, over a fresh processor.

#include "Scenes.h"

#include "plugin/PluginProcessor.h"

namespace
{
/** Owns the processor and its editor, the editor going first. */
struct EditorScene : juce::Component
{
    explicit EditorScene (bool dark)
    {
        processor.ioState().state.setProperty ("darkMode", dark, nullptr);
        editor.reset (processor.createEditorIfNeeded());
        if (editor != nullptr)
            addAndMakeVisible (*editor);
    }

    ~EditorScene() override { editor.reset(); }

    void resized() override
    {
        if (editor != nullptr)
            editor->setBounds (getLocalBounds());
    }

    VorletAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

const qzsnap::Registration editor ("editor", 828, 598, [] (bool dark) { return std::make_unique<EditorScene> (dark); });
} // namespace
