/*
 * Turns the factory preset table into files a host can load: one .vstpreset per entry for VST3,
 * and one .ttl per entry plus manifest entries for an LV2 bundle. Both writers walk the table by
 * index and take the saved state for that index from presetBlock, which loads the preset into a
 * processor and saves it again. The VST3 path wraps the bytes in a binary container, while the LV2
 * path embeds them as text. Either writer stops at the first file it cannot write and leaves those
 * already written in place.
 */
#include "PresetFiles.h"

#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

namespace qzpresets
{
namespace
{
// Packs four characters with the first in the highest byte, so "Abcd" gives 0x41626364. The length
// is not checked: code must hold at least four characters, and further ones are ignored.
juce::uint32 fourCharCode (const juce::String& code)
{
    juce::uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (juce::uint8) code[i];
    return value;
}

// A preset file's marker in manifest.ttl, so that writing again does not list a preset twice.
const char* const manifestMarker = "# Factory presets";
} // namespace

juce::MemoryBlock presetBlock (size_t presetIndex)
{
    // Each call builds its own processor, so one preset's values cannot carry over into the next
    // block.
    VorletAudioProcessor processor;
    auto& session = *processor.ioSession();
    // Must come before getStateInformation, or the block would hold the state the processor starts
    // with.
    session.loadPreset (presetIndex);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::String vst3ClassIdText (const juce::String& manufacturerCode, const juce::String& pluginCode)
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (fourCharCode (manufacturerCode), fourCharCode (pluginCode),
                                                                    juce::VST3ClientExtensions::InterfaceType::component);
    juce::String text;
    // Padding keeps two digits per byte: 10 becomes "0A", not "A". The 16 bytes thus give exactly
    // the 32 characters that vst3PresetFile writes.
    for (auto byte : id)
        text << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    return text;
}

juce::MemoryBlock vst3PresetFile (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    // The state starts right after this header, at byte 48. With a 100-byte state the chunk list
    // starts at 148, and its one entry says offset 48, size 100.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    // Copies 32 bytes without a terminator or a length check, so classId must be at least that
    // long.
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + (juce::int64) componentState.getSize());
    out.write (componentState.getData(), componentState.getSize());

    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}

bool writeVst3Presets (const juce::File& folder, const juce::String& classId)
{
    if (! folder.createDirectory())
        return false;

    const auto& table = factoryPresetTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        // The same index picks the state and the file name, and the name is used as it stands, so
        // table names must be valid in file names.
        const auto bytes = vst3PresetFile (classId, presetBlock (i));
        if (! folder.getChildFile (juce::String (table[i].name) + ".vstpreset").replaceWithData (bytes.getData(), bytes.getSize()))
            return false;
    }
    return true;
}

juce::String lv2PresetUri (const juce::String& pluginUri, size_t presetIndex)
{
    return pluginUri + ":preset-" + factoryPresetTable()[presetIndex].slug;
}

bool writeLv2Presets (const juce::File& bundle, const juce::String& pluginUri)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    // A missing manifest reads as empty text too, so the bundle must have been built before this
    // runs.
    auto manifestText = manifest.loadFileAsString();
    if (manifestText.isEmpty())
        return false;

    const auto& table = factoryPresetTable();
    // The entries use the pset, lv2, rdfs and xsd prefixes without declaring them, relying on the
    // manifest text they are appended to.
    juce::String entries;
    entries << "\n" << manifestMarker << "\n";

    // The key the framework keeps its state block under, declared so that validators know it.
    entries << "<" << pluginUri << ":StateString>\n"
            << "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
            << "\trdfs:label \"State\" ;\n"
            << "\trdfs:range xsd:string .\n\n";

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto uri = lv2PresetUri (pluginUri, i);
        const auto fileName = juce::String ("preset-") + table[i].slug + ".ttl";

        entries << "<" << uri << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:seeAlso <" << fileName << "> .\n\n";

        // The framework restores a whole block from its state string; the values beside it, under
        // the parameters' own URIs, say what the preset holds to anyone reading the bundle.
        juce::String ttl;
        // toBase64Encoding writes JUCE's own format, with the size in front, which
        // MemoryBlock::fromBase64Encoding reads back; a standard Base64 decoder does not.
        ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
            << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
            << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
            << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
            << "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n"
            << "<" << uri << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label \"" << table[i].name << "\" ;\n"
            << "\tstate:state [\n"
            << "\t\t<" << pluginUri << ":StateString> \"" << presetBlock (i).toBase64Encoding() << "\" ;\n";

        const auto values = presetValues (table[i]);
        // Counts the values written, so that the last one ends without a semicolon before the
        // closing bracket.
        size_t n = 0;
        for (const auto& [id, value] : values)
            ttl << "\t\t<" << pluginUri << ":" << id << "> \"" << juce::String ((double) value, 2) << "\"^^xsd:float"
                << (++n < values.size() ? " ;\n" : "\n");   // typed as the parameters' atom:Float range asks
        ttl << "\t] .\n";

        if (! bundle.getChildFile (fileName).replaceWithText (ttl))
            return false;
    }

    // The framework's helper writes manifest.ttl anew whenever the bundle is linked.
    const auto at = manifestText.indexOf (manifestMarker);
    // Cuts from the marker to the end of the text, so whatever follows an earlier run's entries
    // goes with them.
    if (at >= 0)
        manifestText = manifestText.substring (0, at).trimEnd() + "\n";

    // Written last: if a preset file fails, the manifest stays as it was and names no file that
    // was not written.
    return manifest.replaceWithText (manifestText + entries);
}
} // namespace qzpresets
