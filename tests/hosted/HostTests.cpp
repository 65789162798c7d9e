/*
 * Checks the built VST3 through JUCE's hosting classes: its description and buses, its parameter
 * table and texts, the channel layouts it takes, the sound of a quiet signal, and a state carried
 * from one instance to another. Each test loads its own instance, so no setting leaks from one
 * test into the next. Parameters are looked up by short ids such as "threshold", which qztest
 * helpers match to the ids the host sees. Pointers and sizes that later lines rely on are mostly
 * checked with ASSERT, other values with EXPECT, so one run can report several mismatches.
 */
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>

// These tests load the built bundle the way a DAW does and look at it only from the host's side.

TEST (HostedVst3, PublishesIdentity)
{
    // Declared first so that it is destroyed last: JUCE's message manager has to outlive the
    // format object.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, QZ_VST3_BUNDLE);
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "QZ Zuz Evur");
    EXPECT_EQ (d.manufacturerName, "Quorvel Audio");
    EXPECT_EQ (d.version, "1.8.8");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");

    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "QZ Zuz Evur");
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    // The total counts enabled buses only: two channels of main input plus none from the disabled
    // sidechain.
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    ASSERT_EQ (plugin->getBusCount (true), 2);
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());
    // The single program's name is checked by the VST3 validator's unit/program scan.
}

TEST (HostedVst3, ShowsTheParameterTableWithItsTexts)
{
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);

    // Rows are matched to parameters by index, so their order is part of the check: a parameter
    // added to the plug-in needs its row at the same position. The text column is what a freshly
    // loaded instance shows, that is, the defaults.
    struct Row { const char* id; const char* name; const char* label; const char* text; };
    const Row rows[] = {
        { "threshold", "Threshold", "dB", "-14.0" }, { "ratio", "Ratio", ":1", "4.0" },
        { "attack", "Attack", "ms", "10.00" },       { "release", "Release", "ms", "300" },
        { "autorelease", "Auto release", "", "On" }, { "mix", "Mix", "%", "100" },
        { "inGain", "Input Gain", "dB", "0.0" },     { "outGain", "Output Gain", "dB", "0.0" },
        { "gainMatch", "Gain Match", "", "Off" },    { "bypass", "Bypass", "", "Off" },
        { "scFilter", "Sidechain Filter", "Hz", "20" },
        { "scListen", "Sidechain Listen", "", "Off" }, { "delta", "Delta", "", "Off" },
        { "knee", "Knee", "dB", "6.0" },             { "range", "Range", "dB", "Off" },
        { "link", "Stereo Link", "%", "100" },       { "channelMode", "Channel Mode", "", "Stereo" },
        { "scLowPass", "Sidechain Low Pass", "Hz", "Off" },
        { "scBellFreq", "Sidechain Bell Freq", "Hz", "1000" }, { "scBellGain", "Sidechain Bell Gain", "dB", "0.0" },
        { "lookahead", "Lookahead", "ms", "0.0" },   { "oversampling", "Oversampling", "", "Off" },
        { "clip", "Clip", "", "Off" },
    };

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), (int) std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), qztest::vst3IdFor (rows[i].id));
        EXPECT_EQ (p->getName (100), rows[i].name);
        EXPECT_EQ (p->getLabel(), rows[i].label);
        EXPECT_EQ (p->getCurrentValueAsText(), rows[i].text);
        EXPECT_TRUE (p->isAutomatable());
    }

    // The later controls' own words, both ways.
    struct Typed { const char* id; const char* typed; const char* shown; };
    // Each text differs from what the parameter shows just before, so an ignored entry fails.
    // "range" starts at "Off", hence "6" comes first and "off" then has a number to replace.
    for (const auto& t : { Typed { "range", "6", "6.0" }, Typed { "range", "off", "Off" }, Typed { "scLowPass", "3000", "3000" },
                           Typed { "channelMode", "Mid/Side", "Mid/Side" }, Typed { "link", "50", "50" } })
    {
        auto* p = qztest::findHostedParameter (*plugin, t.id);
        p->setValueNotifyingHost (p->getValueForText (t.typed));
        EXPECT_EQ (p->getCurrentValueAsText(), t.shown) << t.id << " <- " << t.typed;
    }

    // Texts typed in the host come back through the plug-in's own parsing.
    qztest::setHostedValue (*plugin, "threshold", -70.0f);
    // -70 lies below the range and lands on its lower end, instead of being refused and leaving
    // the default -14.0.
    EXPECT_EQ (qztest::findHostedParameter (*plugin, "threshold")->getCurrentValueAsText(), "-60.0");
    auto* ratio = qztest::findHostedParameter (*plugin, "ratio");
    // This is the host's normalised 0 to 1 scale, so 0 means the lowest ratio, not a ratio of
    // zero.
    ratio->setValueNotifyingHost (0.0f);
    EXPECT_EQ (ratio->getCurrentValueAsText(), "1.1");

    // The host's bypass is the plug-in's "bypass" parameter.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (HostedVst3, NegotiatesLayouts)
{
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    struct Case { Set in, sidechain, out; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::disabled(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::disabled(), Set::create5point1(), false },
    };
    // All cases run on one instance, so each request starts from whatever layout the earlier ones
    // left.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses = { c.in, c.sidechain };
        l.outputBuses = { c.out };
        EXPECT_EQ (plugin->setBusesLayout (l), c.accepted)
            << c.in.getDescription() << " / " << c.sidechain.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostedVst3, PassesQuietAudioUnchanged)
{
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    // Far below the default threshold nothing is compressed and the default gains are unity.
    juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 512), reference;
    juce::MidiBuffer midi;
    // The sine's peak of 0.03 is about -30.5 dBFS, some 16 dB under the -14.0 threshold. Its phase
    // runs on across blocks (block 1 starts at sample 512), so no jump arises at the seams, and
    // the one radian between channels would expose a swap.
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.03f * std::sin (0.05f * (float) (block * 512 + i) + (float) ch));
        // processBlock works in place, so the input has to be copied before the call.
        reference.makeCopyOf (buffer);
        plugin->processBlock (buffer, midi);
        // Sample-by-sample equality also relies on zero latency: a delay of one sample would fail
        // here.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), reference.getSample (ch, i)) << "block " << block << " ch " << ch << " i " << i;
    }
    plugin->releaseResources();
}

TEST (HostedVst3, StateRoundTripsBetweenInstances)
{
    auto first = qztest::loadBuiltVst3();
    auto second = qztest::loadBuiltVst3();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // Every value differs from its default in the table above, so a second instance that ignored
    // the state could not pass.
    const std::pair<const char*, float> settings[] = {
        { "threshold", -23.4f }, { "ratio", 7.3f }, { "attack", 0.37f }, { "release", 1234.0f },
        { "autorelease", 0.0f }, { "mix", 61.0f }, { "inGain", -3.7f }, { "outGain", 5.1f },
        { "gainMatch", 1.0f }, { "bypass", 1.0f }, { "scFilter", 333.0f }, { "scListen", 1.0f }, { "delta", 1.0f },
    };
    for (const auto& [id, value] : settings)
        qztest::setHostedValue (*first, id, value);

    juce::MemoryBlock block;
    first->getStateInformation (block);
    // JUCE's binary form of XML adds nine bytes around the text: eight of header and a closing
    // zero. Anything larger holds some content.
    ASSERT_GT (block.getSize(), 9u);
    second->setStateInformation (block.getData(), (int) block.getSize());

    for (const auto& [id, value] : settings)
    {
        // The first instance's own reading is the reference, not the number in the list, since a
        // parameter may round what it is given.
        auto* a = qztest::findHostedParameter (*first, id);
        auto* b = qztest::findHostedParameter (*second, id);
        EXPECT_EQ (b->getValue(), a->getValue()) << id;
        EXPECT_EQ (b->getCurrentValueAsText(), a->getCurrentValueAsText()) << id;
    }
}
