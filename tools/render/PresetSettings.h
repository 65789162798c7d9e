#pragma once

#include "tools/render/CommandLine.h"

namespace qzrender
{
// What --preset names, as settings by parameter ID: a factory preset by its name (any case),
// or a VST3 preset file of this plug-in. Bypass is never part of a preset. Throws RenderError
// for a name that is no factory preset (listing the ones there are) or a file it cannot use.
class PresetSettings
{
public:
    static std::vector<ParameterSetting> load (const juce::String& nameOrFile);

    // The factory presets' names, in menu order.
    static juce::StringArray factoryNames();

private:
    static std::vector<ParameterSetting> fromPresetFile (const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSettings)
};
} // namespace qzrender
