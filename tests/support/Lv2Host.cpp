/*
 * Gives tests two ways to host the built LV2 bundle: as an ordinary JUCE plug-in instance, or
 * through lilv and the plain C interface. On the raw path the constructor maps URIs, offers the
 * wanted features, instantiates, connects the ports and activates. After that setParameter only
 * queues values; run writes them into the input port as one atom sequence, processes a block under
 * a realtime watch, and readOutput files the plug-in's answers for reported. One table of URI
 * numbers serves the plug-in, the queue and the reports.
 */
#include "Lv2Host.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <limits>

namespace qztest
{
std::unique_ptr<juce::AudioPluginInstance> loadBuiltLv2 (double sampleRate, int blockSize)
{
    juce::LV2PluginFormat format;
    return loadBuilt (format, QZ_LV2_BUNDLE, sampleRate, blockSize);
}

juce::AudioProcessorParameter* findLv2Parameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            // JUCE's LV2 host names a parameter by its property's URI, marked as a "designation".
            if (hosted->getParameterID() == "des:" + juce::String (QZ_LV2_URI) + ":" + id)
                return hosted;
    return nullptr;
}

//==============================================================================
namespace
{
// Size of each atom port buffer: 65536 bytes, held as 8192 words of 64 bits.
constexpr size_t atomBytes = 1 << 16;

// Sending and reading back both build the URI here, so a parameter has the same number in the
// queue and in the reports.
std::string parameterUri (const juce::String& id) { return (juce::String (QZ_LV2_URI) + ":" + id).toStdString(); }
} // namespace

// Holds what the instance points into while it lives: features, options and port buffers. It is
// destroyed after the RawLv2 destructor body has freed the instance, and only then is the lilv
// world freed.
struct RawLv2::Impl
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LV2_URID_Map mapData {};
    LV2_Feature mapFeature {};
    LV2_Feature optionsFeature {};
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<LV2_Options_Option> options;
    std::vector<const LV2_Feature*> features;
    int32_t maxBlock = 0, nominalBlock = 0;
    LV2_Atom_Forge forge {};
    // 64-bit elements give the buffers the 8-byte alignment that LV2 atoms need.
    std::vector<uint64_t> in = std::vector<uint64_t> (atomBytes / sizeof (uint64_t)),
                          out = std::vector<uint64_t> (atomBytes / sizeof (uint64_t));
    uint32_t atomChunk = 0, atomObject = 0, patchSet = 0, patchProperty = 0, patchValue = 0, atomFloat = 0;

    ~Impl() { lilv_world_free (world); }
};

RawLv2::RawLv2 (Features wanted, double sampleRate) : impl (std::make_unique<Impl>())
{
    auto& d = *impl;
    // Room for every URI the plug-in will ever map, so the table never moves while it runs.
    uris.reserve (4096);
    // The C callback cannot capture anything, so the object travels in the handle and the lambda
    // casts it back.
    d.mapData.handle = this;
    d.mapData.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<RawLv2*> (h)->map (uri); };
    d.mapFeature = { LV2_URID__map, &d.mapData };
    d.features.push_back (&d.mapFeature);

    const auto intType = map (LV2_ATOM__Int);
    d.maxBlock = wanted.maxBlockLength;
    d.nominalBlock = wanted.nominalBlockLength;
    // The option stores the address of the number, so the number lives in Impl and not in the
    // constructor's argument.
    if (d.maxBlock > 0)
        d.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &d.maxBlock });
    if (d.nominalBlock > 0)
        d.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &d.nominalBlock });
    // An all-zero entry ends the option list. It must be added before data() is taken below, since
    // a later push_back could move the array.
    d.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
    d.optionsFeature = { LV2_OPTIONS__options, d.options.data() };
    d.features.push_back (&d.optionsFeature);
    if (wanted.boundedBlockLength)
        d.features.push_back (&d.boundedFeature);
    // The feature array has no count; a null pointer marks its end.
    d.features.push_back (nullptr);

    d.atomChunk = map (LV2_ATOM__Chunk);
    d.atomObject = map (LV2_ATOM__Object);
    d.atomFloat = map (LV2_ATOM__Float);
    d.patchSet = map (LV2_PATCH__Set);
    d.patchProperty = map (LV2_PATCH__property);
    d.patchValue = map (LV2_PATCH__value);
    lv2_atom_forge_init (&d.forge, &d.mapData);

    // A bundle URI names a directory, and lilv expects it to end in a slash.
    const auto bundleUri = juce::URL (juce::File (QZ_LV2_BUNDLE)).toString (false) + "/";
    auto* bundle = lilv_new_uri (d.world, bundleUri.toRawUTF8());
    lilv_world_load_bundle (d.world, bundle);
    lilv_node_free (bundle);
    auto* uri = lilv_new_uri (d.world, QZ_LV2_URI);
    d.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (d.world), uri);
    lilv_node_free (uri);
    if (d.plugin == nullptr)
    {
        ADD_FAILURE() << "lilv finds no " << QZ_LV2_URI << " in " << QZ_LV2_BUNDLE;
        return;
    }

    auto* created = lilv_plugin_instantiate (d.plugin, sampleRate, d.features.data());
    // A refused instantiation is not a test failure here, because a test may leave out a feature
    // on purpose; loaded() then returns false and run does nothing.
    if (created == nullptr)
        return;
    instance = created;

    auto* inst = static_cast<LilvInstance*> (instance);
    // Audio ports start out as null, so a test that never calls connectAudio for one of them runs
    // with that port unconnected.
    for (const auto* symbol : { "audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4", "audio_out_1", "audio_out_2" })
        lilv_instance_connect_port (inst, portIndex (symbol), nullptr);
    lilv_instance_connect_port (inst, portIndex ("in"), d.in.data());
    lilv_instance_connect_port (inst, portIndex ("out"), d.out.data());
    // The plug-in gets the member's address, so setEnabled takes effect at the next run without
    // connecting again.
    lilv_instance_connect_port (inst, portIndex ("enabled"), &enabled);
    lilv_instance_connect_port (inst, portIndex ("freeWheeling"), &freeWheeling);
    lilv_instance_connect_port (inst, portIndex ("latency"), &latency);
    lilv_instance_activate (inst);
}

RawLv2::~RawLv2()
{
    if (auto* inst = static_cast<LilvInstance*> (instance))
    {
        // Undoes the constructor in reverse order: an active instance is deactivated before it is
        // freed.
        lilv_instance_deactivate (inst);
        lilv_instance_free (inst);
    }
}

uint32_t RawLv2::map (const std::string& uri)
{
    if (const auto it = urids.find (uri); it != urids.end())
        return it->second;
    uris.push_back (uri);
    // The number is the table's size after adding, so the first URI gets 1 and the second 2. LV2
    // reserves 0 for "no URI", and it is never handed out.
    return urids[uri] = (uint32_t) uris.size();
}

// An unknown symbol fails the test and gives the largest uint32_t, which matches no port.
uint32_t RawLv2::portIndex (const char* symbol) const
{
    auto* node = lilv_new_string (impl->world, symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (impl->plugin, node);
    lilv_node_free (node);
    EXPECT_NE (port, nullptr) << symbol;
    return port != nullptr ? lilv_port_get_index (impl->plugin, port) : std::numeric_limits<uint32_t>::max();
}

void RawLv2::connectAudio (const char* symbol, float* data)
{
    if (auto* inst = static_cast<LilvInstance*> (instance))
        lilv_instance_connect_port (inst, portIndex (symbol), data);
}

void RawLv2::setParameter (const juce::String& id, float value)
{
    // Values wait in call order; setting the same parameter twice before a run sends both, the
    // later one last.
    pending.emplace_back (map (parameterUri (id)), value);
}

float RawLv2::reported (const juce::String& id) const
{
    // Looks the URI up without adding it. NaN comes back both for a URI never mapped and for one
    // with no report yet.
    const auto it = urids.find (parameterUri (id));
    if (it == urids.end())
        return std::numeric_limits<float>::quiet_NaN();
    const auto r = reports.find (it->second);
    return r != reports.end() ? r->second : std::numeric_limits<float>::quiet_NaN();
}

void RawLv2::run (int n)
{
    auto* inst = static_cast<LilvInstance*> (instance);
    if (inst == nullptr)
        return;

    auto& d = *impl;
    auto* forge = &d.forge;
    // Starts again at the front of the buffer, so the last block's messages are overwritten. With
    // nothing pending the plug-in still receives a valid, empty sequence.
    lv2_atom_forge_set_buffer (forge, reinterpret_cast<uint8_t*> (d.in.data()), atomBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (forge, &sequence, 0);
    for (const auto& [property, value] : pending)
    {
        // Every message is stamped with frame 0, so the values apply from the start of the block.
        lv2_atom_forge_frame_time (forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (forge, &object, 0, d.patchSet);
        lv2_atom_forge_key (forge, d.patchProperty);
        lv2_atom_forge_urid (forge, property);
        lv2_atom_forge_key (forge, d.patchValue);
        lv2_atom_forge_float (forge, value);
        // Closes this object; otherwise the next event would be counted as part of it instead of
        // following it in the sequence.
        lv2_atom_forge_pop (forge, &object);
    }
    lv2_atom_forge_pop (forge, &sequence);
    pending.clear();

    // The output port's size says how much room there is; the plug-in writes its sequence there.
    auto* out = reinterpret_cast<LV2_Atom*> (d.out.data());
    // Has to be set before each run, as the plug-in replaces this header with its own. The size
    // leaves out the 8-byte atom header: 65536 - 8 = 65528.
    out->type = d.atomChunk;
    out->size = (uint32_t) (atomBytes - sizeof (LV2_Atom));

    {
        // The watch covers the plug-in's run alone. Building the input and reading the output,
        // which may allocate in the reports map, stay outside the counts.
        ScopedRealtimeWatch watch;
        lilv_instance_run (inst, (uint32_t) n);
        const auto c = watch.stop();
        counts.allocations += c.allocations;
        counts.frees += c.frees;
        counts.locks += c.locks;
        counts.fileOpens += c.fileOpens;
    }
    readOutput();
}

void RawLv2::readOutput()
{
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (impl->out.data());
    // Still a chunk means the plug-in wrote no sequence, so there are no events to walk through.
    if (sequence->atom.type == impl->atomChunk)
        return;

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != impl->atomObject)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != impl->patchSet)
            continue;
        // Both start as null because the lookup only fills in keys it finds; a message lacking
        // either one is ignored.
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, impl->patchProperty, &property, impl->patchValue, &value, 0);
        // Only float values are kept, and a later message replaces an earlier one: 0.5 and then
        // 0.7 in one block leaves 0.7.
        if (property != nullptr && value != nullptr && value->type == impl->atomFloat)
            reports[reinterpret_cast<const LV2_Atom_URID*> (property)->body] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
}
} // namespace qztest
