#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qzpresets
{
/** The plug-in's saved-state block with a factory preset's values, as getStateInformation writes it. */
juce::MemoryBlock presetBlock (size_t presetIndex);

/** The 32 hex digits a VST3 preset file names the plug-in's component class by: JUCE's class ID
    for these manufacturer and plug-in codes, in the SDK's text form (non-COM byte order). */
juce::String vst3ClassIdText (const juce::String& manufacturerCode, const juce::String& pluginCode);

/** A VST3 preset file: header ("VST3", version 1, class ID, offset of the chunk list), the
    component state, and the chunk list naming it "Comp". */
juce::MemoryBlock vst3PresetFile (const juce::String& classId, const juce::MemoryBlock& componentState);

/** Writes every factory preset as "<name>.vstpreset" into folder; false on a write error. */
bool writeVst3Presets (const juce::File& folder, const juce::String& classId);

/** Writes every factory preset as a .ttl file into an LV2 bundle and lists them in its
    manifest.ttl (again after the framework has rewritten it); false on a write error. */
bool writeLv2Presets (const juce::File& bundle, const juce::String& pluginUri);

/** The URI of a factory preset in the LV2 world. */
juce::String lv2PresetUri (const juce::String& pluginUri, size_t presetIndex);
} // namespace qzpresets
