#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>

namespace qztest
{
/** The first plug-in a format finds at this path (or identifier), instantiated; fails the test
    when there is none. */
std::unique_ptr<juce::AudioPluginInstance> loadBuilt (juce::AudioPluginFormat&, const juce::String& fileOrIdentifier,
                                                      double sampleRate, int blockSize);

/** Loads the built VST3 bundle through JUCE's VST3 hosting, the path a DAW takes:
    module entry, factory, component and controller. Call on the test's main thread. */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate = 48000.0, int blockSize = 512);

/** The VST3 parameter ID the plug-in publishes for one of its own parameter IDs. */
juce::String vst3IdFor (const juce::String& parameterId);

/** The hosted parameter with this ID, or nullptr. */
juce::HostedAudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance&, const juce::String& id);

/** Sets a hosted parameter to a value in its own units, through the plug-in's own text parsing. */
void setHostedValue (juce::AudioPluginInstance&, const juce::String& id, float realValue);

/** Where the loaded bundle's machine code lies in memory (its executable segments), or two
    nullptrs while it is not loaded: tells the plug-in's own calls from its host's. */
std::pair<const void*, const void*> builtVst3CodeRange();

/** The plug-in's editor as a DAW shows it: its VST3 view in a window of its own on the desktop. */
std::unique_ptr<juce::AudioProcessorEditor> openHostedEditor (juce::AudioPluginInstance&);

/** Runs the message loop for a while, as a host's idle time would: timers (the plug-in's own run
    through the host's run loop), repaints and window events. Call on the message thread. */
void runMessageLoop (int milliseconds);
} // namespace qztest
