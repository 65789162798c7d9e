// The whole editor as the host opens it, at its natural size, over a fresh processor; and with
// its advanced panel open, at the defaults and with every control away from them.

#include "Scenes.h"

#include "plugin/PluginProcessor.h"

namespace
{
/** Owns the processor and its editor, the editor going first. */
struct EditorScene : juce::Component
{
    struct Setting { const char* id; float value; };

    explicit EditorScene (bool dark, bool advanced = false, std::initializer_list<Setting> settings = {})
    {
        processor.ioState().state.setProperty ("darkMode", dark, nullptr);
        processor.setAdvancedPanelOpen (advanced);
        for (const auto& s : settings)
            if (auto* p = processor.ioState().getParameter (s.id))
                p->setValueNotifyingHost (p->convertTo0to1 (s.value));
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

const qzsnap::Registration advanced ("editor-advanced", 828, 598, [] (bool dark)
{
    return std::make_unique<EditorScene> (dark, true);
});

// The longest value texts each knob can show, and the switch on its second choice.
const qzsnap::Registration advancedSet ("editor-advanced-set", 828, 598, [] (bool dark)
{
    return std::make_unique<EditorScene> (dark, true, std::initializer_list<EditorScene::Setting> {
        { "knee", 18.5f }, { "range", 12.5f }, { "link", 65.0f }, { "channelMode", 1.0f }, { "scFilter", 150.0f },
        { "scLowPass", 12500.0f }, { "scBellFreq", 3150.0f }, { "scBellGain", -12.5f }, { "lookahead", 7.5f },
        { "oversampling", 2.0f }, { "clip", 1.0f } });
});
} // namespace
