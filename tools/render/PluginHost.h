#pragma once

#include "tools/render/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qzrender
{
// One instance of a VST3 plug-in, loaded through JUCE's VST3 hosting and run offline.
// Needs a JUCE message manager on the calling thread.
class PluginHost
{
public:
    explicit PluginHost (const juce::File& bundle);
    ~PluginHost();

    bool hasSidechainInput() const;

    // Sets the buses (main in and out with `mainChannels`, the sidechain input with
    // `sidechainChannels` or disabled when 0) and prepares for offline processing.
    void prepare (int mainChannels, int sidechainChannels, double sampleRate, int blockSize);

    // Sets each parameter by its ID in its own units; throws RenderError for an
    // unknown ID or a value outside the parameter's range.
    void apply (const std::vector<ParameterSetting>& settings);

    // Processes one block in place: the main channels, then the sidechain channels.
    void process (juce::AudioBuffer<float>& buffer);

    /** How many samples late the plug-in's output comes, as it reports it. */
    int latency() const;

    void release();

    // Each setting's parameter as the plug-in itself reports it now, e.g. "threshold -20.0 dB".
    juce::StringArray readBack (const std::vector<ParameterSetting>& settings);

private:
    struct Range
    {
        double minimum = 0.0, maximum = 1.0;
        juce::String minimumText, maximumText;
        bool isSwitch = false;   // named states (two for a switch): their indices or their names
        juce::StringArray choices;
        bool offAtTop = false;   // a number range whose top is named "Off"
    };

    juce::HostedAudioProcessorParameter* find (const juce::String& id) const;
    static Range rangeOf (const juce::HostedAudioProcessorParameter& parameter);

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
} // namespace qzrender
