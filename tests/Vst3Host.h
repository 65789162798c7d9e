#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qztest
{
/** Loads the built VST3 bundle through JUCE's VST3 hosting, the path a DAW takes:
    module entry, factory, component and controller. Call on the test's main thread. */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate = 48000.0, int blockSize = 512);

/** The VST3 parameter ID the plug-in publishes for one of its own parameter IDs. */
juce::String vst3IdFor (const juce::String& parameterId);

/** The hosted parameter with this ID, or nullptr. */
juce::HostedAudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance&, const juce::String& id);

/** Sets a hosted parameter to a value in its own units, through the plug-in's own text parsing. */
void setHostedValue (juce::AudioPluginInstance&, const juce::String& id, float realValue);
} // namespace qztest
