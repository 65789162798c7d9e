#pragma once

#include "tools/render/CommandLine.h"

#include "plugin/PluginProcessor.h"

#include <memory>
#include <optional>

namespace qzrender
{
// A picture of the plug-in's editor after a render: this build's processor gets the same
// settings and the same blocks as the hosted plug-in, with its editor open, and the editor's
// step is taken every 33 ms of audio as if the file were playing. So the history graph, the
// reduction readout and the meters show the last seconds of the file.
// Needs a JUCE message manager on the calling thread.
class EditorSnapshot
{
public:
    EditorSnapshot (int mainChannels, int sidechainChannels, double sampleRate, int blockSize,
                    const std::vector<ParameterSetting>& settings, bool dark);
    ~EditorSnapshot();

    // One block as the hosted plug-in gets it: main channels, then sidechain channels.
    void process (const juce::AudioBuffer<float>& block);

    // Sizes the editor to `scale` of its natural size, paints it and writes a PNG.
    // Returns the picture's size; throws RenderError when the file cannot be written.
    juce::Rectangle<int> save (const juce::File& png, double scale);

private:
    void tick();
    void closeEditor();

    VorletAudioProcessor processor;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    std::optional<juce::String> userScale;   // the user's stored editor scale, put back on closing
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double samplesPerTick = 1584.0;
    double samplesSinceTick = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorSnapshot)
};
} // namespace qzrender
