/*
 * Hosts the built plug-in for tests and reaches its parameters by the plug-in's own IDs,
 * translating each to its hosted ID before the search.
 */
#include "Vst3Host.h"

#include <gtest/gtest.h>

namespace qztest
{
// Either failure is recorded without stopping the test and gives a null pointer, so callers must
// check the result.
std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, QZ_VST3_BUNDLE);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << QZ_VST3_BUNDLE;
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate: " << error;
    return instance;
}

juce::String vst3IdFor (const juce::String& parameterId)
{
    // The numeric ID becomes decimal text, to compare with getParameterID().
    return juce::String (juce::VST3ClientExtensions::convertJuceParameterId (parameterId, true));
}

juce::HostedAudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto vst3Id = vst3IdFor (id);
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == vst3Id)
                return hosted;
    return nullptr;
}

void setHostedValue (juce::AudioPluginInstance& plugin, const juce::String& id, float realValue)
{
    auto* p = findHostedParameter (plugin, id);
    // On null this leaves only this function; the calling test runs on.
    ASSERT_NE (p, nullptr) << id;
    // The setter takes a normalised 0 to 1 value, hence the conversion through text.
    p->setValueNotifyingHost (p->getValueForText (juce::String (realValue)));
}
} // namespace qztest
