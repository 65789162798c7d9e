/*
 * Turns a preset into a list of settings, each an ID, a value and that value as text. The name is
 * compared with the factory table first; only when nothing matches does a .vstpreset suffix make
 * it a file path. A file's bytes go through componentState(), which cuts out the component state,
 * and then into a temporary processor whose parameters are read back. Both routes build their
 * entries with settingOf(), and input that cannot be used ends in a RenderError.
 */
#include "tools/render/PresetSettings.h"

#include "tools/render/RenderError.h"

#include "PresetFiles.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

#include <cstring>

namespace qzrender
{
namespace
{
ParameterSetting settingOf (const juce::String& id, double value)
{
    // Six decimals, then the trailing zeros go, then a bare point: -20 runs from "-20.000000"
    // through "-20." to "-20". The point stops the first trim, so 100 keeps its own zeros.
    return { id, value, juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") };
}

// A .vstpreset: "VST3", version, the class ID as 32 hex digits, the chunk list's offset; the
// list ("List", count, then id, offset, size each) says where the component state ("Comp") is.
juce::MemoryBlock componentState (const juce::MemoryBlock& data, const juce::String& name)
{
    const auto bad = [&] (const juce::String& why) { return RenderError ("the preset file " + name + " " + why); };
    // 48 bytes, which is also the lowest offset accepted below for the list and for the state.
    constexpr size_t headerSize = 4 + 4 + 32 + 8;

    // Reads the block in place without copying it, so stream positions equal offsets in the file.
    juce::MemoryInputStream in (data, false);
    char magic[4] {};
    if (data.getSize() < headerSize || in.read (magic, 4) != 4 || std::memcmp (magic, "VST3", 4) != 0)
        throw bad ("is not a VST3 preset");

    // Skips the version, which is not checked, to reach the class ID.
    in.readInt();
    char classId[32] {};
    in.read (classId, 32);
    const auto expected = qzpresets::vst3ClassIdText (QZ_MANUFACTURER_CODE, QZ_PLUGIN_CODE);
    if (juce::String (classId, 32) != expected)
        throw bad ("belongs to another plug-in");

    const auto listOffset = in.readInt64();
    // The order counts: check the offset, seek, then read four bytes, which leaves the stream at
    // the entry count.
    if (listOffset < (juce::int64) headerSize || ! in.setPosition (listOffset) || in.read (magic, 4) != 4
        || std::memcmp (magic, "List", 4) != 0)
        throw bad ("has no chunk list");

    // The end-of-data test ends the loop when the count promises more entries than the file has.
    for (auto count = in.readInt(); count > 0 && ! in.isExhausted(); --count)
    {
        char id[4] {};
        in.read (id, 4);
        // Both numbers are read before the ID decides, so that continue finds the stream at the
        // next entry.
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        if (std::memcmp (id, "Comp", 4) != 0)
            continue;
        if (offset < (juce::int64) headerSize || size <= 0 || offset + size > (juce::int64) data.getSize())
            break;
        // The returned block holds its own copy of the bytes.
        return { data.begin() + offset, (size_t) size };
    }
    // Reached without a "Comp" entry, and also when the first one has a range that is refused.
    throw bad ("holds no plug-in state");
}
} // namespace

juce::StringArray PresetSettings::factoryNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresetTable())
        names.add (preset.name);
    return names;
}

std::vector<ParameterSetting> PresetSettings::load (const juce::String& nameOrFile)
{
    for (const auto& preset : factoryPresetTable())
    {
        if (nameOrFile.trim().equalsIgnoreCase (preset.name))
        {
            std::vector<ParameterSetting> settings;
            for (const auto& [id, value] : presetValues (preset))
                settings.push_back (settingOf (id, (double) value));
            return settings;
        }
    }

    // An absolute path stays as it is; a relative one starts at the working directory.
    if (nameOrFile.endsWithIgnoreCase (".vstpreset"))
        return fromPresetFile (juce::File::getCurrentWorkingDirectory().getChildFile (nameOrFile));

    throw RenderError ("there is no factory preset \"" + nameOrFile + "\"; the factory presets are: \""
                       + factoryNames().joinIntoString ("\", \"") + "\" (or give a .vstpreset file)");
}

// The file's state goes into this build's processor, which reads it as the plug-in does and
// hands back every value in its own units.
std::vector<ParameterSetting> PresetSettings::fromPresetFile (const juce::File& file)
{
    const auto name = file.getFullPathName().quoted();
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        throw RenderError ("cannot read the preset file " + name);

    const auto state = componentState (data, name);
    VorletAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());

    std::vector<ParameterSetting> settings;
    // The cast passes over parameters that have no range to convert with.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() != "bypass")
                settings.push_back (settingOf (ranged->getParameterID(), (double) ranged->convertFrom0to1 (ranged->getValue())));
    return settings;
}
} // namespace qzrender
