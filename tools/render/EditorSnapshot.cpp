/*
 * Plays a render's blocks through an in-process copy of the plug-in and paints that copy's editor
 * to a PNG. The constructor prepares and sets up the processor, then opens the editor; process()
 * feeds it blocks and turns their length into editor steps; save() paints the editor and closes
 * it. Blocks must therefore come before save(), which works once per object. Closing puts the
 * user's stored editor scale back.
 */
#include "tools/render/EditorSnapshot.h"

#include "tools/render/RenderError.h"

#include "family/ui/ScalingEditor.h"
#include "family/state/SharedSettings.h"

namespace qzrender
{
namespace
{
juce::AudioChannelSet channelSet (int channels)
{
    return channels == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (channels);
}

constexpr double tickSeconds = 0.033;
} // namespace

EditorSnapshot::EditorSnapshot (int mainChannels, int sidechainChannels, double sampleRate, int blockSize,
                                const std::vector<ParameterSetting>& settings, bool dark)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet (mainChannels));
    layout.inputBuses.add (channelSet (sidechainChannels));
    layout.outputBuses.add (channelSet (mainChannels));
    if (! processor.setBusesLayout (layout))
        throw RenderError ("the editor picture needs a mono or stereo input (got " + juce::String (mainChannels) + " channels)");

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    scratch.setSize (juce::jmax (1, mainChannels + sidechainChannels), blockSize);
    samplesPerTick = tickSeconds * sampleRate;

    auto& state = processor.ioState();
    for (const auto& setting : settings)
        if (auto* parameter = state.getParameter (setting.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) setting.value));

    // The picture's theme is this instance's own, whatever the user's default is.
    state.state.setProperty ("darkMode", dark, nullptr);

    // Closing an editor stores its scale as the user's; the picture's scale must not stick.
    {
        auto shared = family::openSharedSettings();
        // With no stored scale userScale stays empty, and closeEditor() then removes the key
        // instead of writing one.
        if (shared.containsKey ("scale"))
            userScale = shared.getValue ("scale");
    }
    editor.reset (processor.createEditor());
}

EditorSnapshot::~EditorSnapshot()
{
    closeEditor();
}

void EditorSnapshot::closeEditor()
{
    // The destructor calls this again after save(), and that second call must leave the settings
    // alone.
    if (editor == nullptr)
        return;

    // The editor has to go first, because its closing stores the scale that the lines below
    // replace.
    editor.reset();
    auto shared = family::openSharedSettings();
    if (userScale.has_value())
        shared.setValue ("scale", *userScale);
    else
        shared.removeValue ("scale");
    shared.saveIfNeeded();
}

void EditorSnapshot::process (const juce::AudioBuffer<float>& block)
{
    const int numSamples = block.getNumSamples();
    const int channels = juce::jmin (block.getNumChannels(), scratch.getNumChannels());
    // The view borrows scratch's memory, so numSamples must not exceed the constructor's
    // blockSize. Processing this copy leaves the caller's block untouched.
    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), numSamples);
    view.clear();
    for (int channel = 0; channel < channels; ++channel)
        view.copyFrom (channel, 0, block, channel, 0, numSamples);

    processor.processBlock (view, midi);

    samplesSinceTick += numSamples;
    // The remainder carries over to later blocks: at 48 kHz a tick is 0.033 * 48000 = 1584
    // samples, so blocks of 512 reach 2048 on the fourth, take one step and keep 464.
    while (samplesSinceTick >= samplesPerTick)
    {
        samplesSinceTick -= samplesPerTick;
        tick();
    }
}

void EditorSnapshot::tick()
{
    // The editor's own step, as its window would take it while the file plays, in audio time instead.
    dynamic_cast<family::ScalingEditor&> (*editor).timerCallback();
}

juce::Rectangle<int> EditorSnapshot::save (const juce::File& png, double scale)
{
    // The canvas keeps the editor's natural size; the window is that times the scale.
    const auto& canvas = *editor->getChildComponent (0);
    editor->setSize (juce::roundToInt (canvas.getWidth() * scale), juce::roundToInt (canvas.getHeight() * scale));

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    png.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream appends to an existing file, so an old picture has to be removed
    // first.
    png.deleteFile();
    {
        juce::FileOutputStream out (png);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            throw RenderError ("could not write the editor picture " + png.getFullPathName().quoted());
    }

    closeEditor();
    return image.getBounds();
}
} // namespace qzrender
