#include "SavedStateSupport.h"
#include "Vst3Host.h"

#include "plugin/FactoryPresets.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

// The factory presets as the build writes them: VST3 preset files, read back through the SDK's own
// preset loader in the hosted bundle, and LV2 presets in the built bundle, read back through lilv.

namespace
{
juce::File presetFile (const FactoryPreset& preset)
{
    return juce::File (QZ_PRESET_DIR).getChildFile (juce::String (preset.name) + ".vstpreset");
}

// What the plug-in's own parameters make of a table value, and the text a host shows for it.
struct Expected
{
    float normalised;
    juce::String text;
};

Expected expectedFor (VorletAudioProcessor& reference, const juce::String& id, float value)
{
    auto* p = qztest::parameter (reference, id);
    const auto normalised = p->convertTo0to1 (value);
    return { normalised, p->getText (normalised, 1024) };
}

juce::int64 int64At (const juce::MemoryBlock& data, size_t at)
{
    return (juce::int64) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (data.getData()) + at);
}

// The hosted plug-in reads a preset file through the SDK's own preset reader, as a DAW's browser does.
bool loadPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& d) : bytes (d) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }
        const juce::MemoryBlock& bytes;
        bool loaded = false;
    } visitor (data);

    plugin.getExtensions (visitor);
    return visitor.loaded;
}

std::map<juce::String, float> blockValues (const juce::MemoryBlock& block)
{
    std::map<juce::String, float> values;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        for (auto* node : xml->getChildWithTagNameIterator ("PARAM"))
            values[node->getStringAttribute ("id")] = (float) node->getDoubleAttribute ("value");
    return values;
}
} // namespace

TEST (FactoryPresetFiles, EveryVst3PresetDecodesAndLoadsToTheTableValues)
{
    VorletAudioProcessor reference;
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);

    for (const auto& preset : factoryPresetTable())
    {
        SCOPED_TRACE (preset.name);
        juce::MemoryBlock data;
        ASSERT_TRUE (presetFile (preset).loadFileAsData (data)) << presetFile (preset).getFullPathName();

        // The format's layout: header, the component state, the chunk list naming it.
        ASSERT_GE (data.getSize(), 48u + 8u + 20u);
        const auto* bytes = static_cast<const char*> (data.getData());
        EXPECT_EQ (std::string (bytes, 4), "VST3");
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 1u);
        EXPECT_TRUE (juce::String (bytes + 8, 32).containsOnly ("0123456789ABCDEF"));
        const auto listAt = (size_t) int64At (data, 40);
        ASSERT_EQ (listAt + 28, data.getSize());
        EXPECT_EQ (std::string (bytes + listAt, 4), "List");
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + listAt + 4), 1u);
        EXPECT_EQ (std::string (bytes + listAt + 8, 4), "Comp");
        EXPECT_EQ (int64At (data, listAt + 12), 48);
        const auto size = (size_t) int64At (data, listAt + 20);
        ASSERT_EQ (48 + size, listAt);

        // The component state is the plug-in's own block, as a fresh instance writes it after the preset.
        const juce::MemoryBlock block (bytes + 48, size);
        const auto text = qztest::blockText (block);
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>")) << text;
        EXPECT_FALSE (text.contains ("OTHERSLOT"));
        const auto values = blockValues (block);
        const auto later = VorletAudioProcessor::laterParameterIds();
        size_t laterAwayFromDefault = 0;
        for (const auto& [id, value] : presetValues (preset))
            if (later.contains (id) && ! juce::exactlyEqual (expectedFor (reference, id, value).normalised,
                                                             qztest::parameter (reference, id)->getDefaultValue()))
                ++laterAwayFromDefault;
        EXPECT_EQ (values.size(), 13u + laterAwayFromDefault) << "the first release's 13, and the later ones in use";
        EXPECT_EQ (values.at ("bypass"), 0.0f);

        // Loaded through the hosted bundle by the SDK's preset reader, which checks the class ID,
        // into an instance where every value first differs from the preset's.
        for (const auto& [id, value] : presetValues (preset))
        {
            const auto expected = expectedFor (reference, id, value).normalised;
            qztest::findHostedParameter (*plugin, id)->setValueNotifyingHost (qztest::parameter (reference, id)->isBoolean()
                                                                                ? 1.0f - expected
                                                                                : (expected < 0.5f ? 0.9f : 0.1f));
        }
        ASSERT_TRUE (loadPresetFile (*plugin, data));

        for (const auto& [id, value] : presetValues (preset))
        {
            auto* hosted = qztest::findHostedParameter (*plugin, id);
            ASSERT_NE (hosted, nullptr) << id;
            const auto expected = expectedFor (reference, id, value);
            EXPECT_NEAR (hosted->getValue(), expected.normalised, 1.0e-6f) << id;
            EXPECT_EQ (hosted->getCurrentValueAsText(), expected.text) << id;
            // A later parameter at its default is not in the block at all.
            if (values.count (id) != 0 || ! later.contains (id))
                EXPECT_NEAR (values.at (id), value, 1.0e-4f) << id;
        }
    }

    // A preset file for some other plug-in is refused by that same reader.
    juce::MemoryBlock data;
    ASSERT_TRUE (presetFile (factoryPresetTable().front()).loadFileAsData (data));
    static_cast<char*> (data.getData())[8 + 31] ^= 1;
    EXPECT_FALSE (loadPresetFile (*plugin, data));
}

TEST (FactoryPresetFiles, LilvListsEveryLv2PresetWithTheTableValues)
{
    const juce::String uri (QZ_LV2_URI);
    auto* world = lilv_world_new();
    const auto bundleUri = juce::URL (juce::File (QZ_LV2_BUNDLE)).toString (false) + "/";
    auto* bundle = lilv_new_uri (world, bundleUri.toRawUTF8());
    lilv_world_load_bundle (world, bundle);

    auto* pluginUri = lilv_new_uri (world, uri.toRawUTF8());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    ASSERT_NE (plugin, nullptr) << bundleUri;

    auto* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
    auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    auto* stateKey = lilv_new_uri (world, "http://lv2plug.in/ns/ext/state#state");
    auto* presets = lilv_plugin_get_related (plugin, presetClass);

    std::map<juce::String, const LilvNode*> byLabel;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        if (auto* name = lilv_world_get (world, preset, label, nullptr))
        {
            byLabel[lilv_node_as_string (name)] = preset;
            lilv_node_free (name);
        }
    }

    // The framework's one program preset, "Default", and every factory preset.
    EXPECT_EQ (byLabel.size(), factoryPresetTable().size() + 1);

    VorletAudioProcessor reference;
    for (const auto& preset : factoryPresetTable())
    {
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (byLabel.count (preset.name), 1u);
        auto* state = lilv_world_get (world, byLabel[preset.name], stateKey, nullptr);
        ASSERT_NE (state, nullptr);

        const auto valueOf = [&] (const juce::String& key) -> LilvNode*
        {
            auto* keyNode = lilv_new_uri (world, (uri + ":" + key).toRawUTF8());
            auto* value = lilv_world_get (world, state, keyNode, nullptr);
            lilv_node_free (keyNode);
            return value;
        };

        // The block the framework hands to the plug-in when the preset loads ...
        auto* stateString = valueOf ("StateString");
        ASSERT_NE (stateString, nullptr);
        ASSERT_TRUE (lilv_node_is_string (stateString));
        juce::MemoryBlock block;
        ASSERT_TRUE (block.fromBase64Encoding (lilv_node_as_string (stateString)));
        lilv_node_free (stateString);

        VorletAudioProcessor loaded;
        loaded.setStateInformation (block.getData(), (int) block.getSize());

        // ... and the values written beside it, both the table's.
        for (const auto& [id, value] : presetValues (preset))
        {
            auto* node = valueOf (id);
            ASSERT_NE (node, nullptr) << id;
            // Typed xsd:float, as the parameters' atom:Float range asks (lv2_validate checks the type),
            // which this lilv reads as a literal rather than a number.
            ASSERT_TRUE (lilv_node_is_literal (node)) << id;
            EXPECT_NEAR (juce::String (lilv_node_as_string (node)).getFloatValue(), value, 1.0e-4f) << id;
            lilv_node_free (node);
            EXPECT_EQ (qztest::parameter (loaded, id)->getValue(), expectedFor (reference, id, value).normalised) << id;
        }
        lilv_node_free (state);
    }

    lilv_nodes_free (presets);
    for (auto* n : { presetClass, label, stateKey, pluginUri, bundle })
        lilv_node_free (n);
    lilv_world_free (world);
}

// lv2info, lilv's own listing, names every factory preset of the bundle.
TEST (FactoryPresetFiles, Lv2infoNamesEveryPreset)
{
    const auto path = juce::File::createTempFile ("lv2path");
    ASSERT_TRUE (path.createDirectory());
    ASSERT_TRUE (juce::File (QZ_LV2_BUNDLE).createSymbolicLink (path.getChildFile ("QZ Zuz Evur.lv2"), true));

    juce::ChildProcess lv2info;
    const auto command = "env LV2_PATH=\"" + path.getFullPathName() + "\" lv2info " + juce::String (QZ_LV2_URI);
    ASSERT_TRUE (lv2info.start (juce::StringArray { "sh", "-c", command }));
    const auto output = lv2info.readAllProcessOutput();
    path.deleteRecursively();

    for (const auto& preset : factoryPresetTable())
        EXPECT_TRUE (output.contains (preset.name)) << preset.name << "\n" << output;
}
