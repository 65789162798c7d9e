#pragma once

#include "Lv2Host.h"
#include "Vst3Host.h"

#include <functional>
#include <memory>

namespace qztest
{
/** The two built bundles as hosts load them, for tests that hold both formats to the same
    behaviour: a name, how to load one, and how to find one of the product's parameters in it. */
struct BuiltFormat
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginInstance> (double sampleRate, int blockSize)> load;
    std::function<juce::AudioProcessorParameter* (juce::AudioPluginInstance&, const juce::String&)> find;
};

inline const BuiltFormat builtFormats[] = {
    { "VST3", [] (double rate, int block) { return loadBuiltVst3 (rate, block); },
      [] (juce::AudioPluginInstance& p, const juce::String& id) -> juce::AudioProcessorParameter* { return findHostedParameter (p, id); } },
    { "LV2", [] (double rate, int block) { return loadBuiltLv2 (rate, block); },
      [] (juce::AudioPluginInstance& p, const juce::String& id) { return findLv2Parameter (p, id); } },
};
} // namespace qztest
