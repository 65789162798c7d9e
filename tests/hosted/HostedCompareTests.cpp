#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>

// A/B compare through the built VST3 as a DAW runs it: both slots travel with the host's state
// from one instance to another, and a real click on the A/B switch in the plug-in's own window
// (sent through the X server, as a user's would be) changes the parameters the host sees and the
// sound that comes out.

namespace
{
// JUCE's VST3 host keeps the plug-in's component state as base64 in an "IComponent" element; the
// VST3 wrapper appends a trailer of its own after the block, whose length field says where it ends.
juce::MemoryBlock pluginBlock (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    if (block.getSize() >= 9)
        block.setSize (juce::jmin (block.getSize(), (size_t) juce::ByteOrder::littleEndianInt (static_cast<char*> (block.getData()) + 4) + 9));
    return block;
}

juce::MemoryBlock withPluginBlock (const juce::MemoryBlock& hostState, const juce::XmlElement& state)
{
    juce::MemoryBlock block, result;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            component->deleteAllTextElements();
            component->addTextElement (block.toBase64Encoding());
        }
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
    }
    return result;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

float hostedValue (juce::AudioPluginInstance& plugin, const char* id)
{
    auto* p = qztest::findHostedParameter (plugin, id);
    return p != nullptr ? p->getValue() : -1.0f;
}

// The RMS level out of the plug-in for a steady 1 kHz sine at -6 dBFS, after it has settled.
float outputLevel (juce::AudioPluginInstance& plugin)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    double sum = 0.0;
    int counted = 0;

    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = (float) (0.5 * std::sin (phase));
            phase += juce::MathConstants<double>::twoPi * 1000.0 / 48000.0;
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        plugin.processBlock (buffer, midi);
        if (b >= 150)
        {
            for (int i = 0; i < blockSize; ++i)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            counted += blockSize;
        }
    }
    return (float) std::sqrt (sum / counted);
}

// A left click at a point on the screen, through the X server's test extension.
void clickOnScreen (juce::Point<int> p)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
    XSync (display, False);
    qztest::runMessageLoop (150);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);
    qztest::runMessageLoop (100);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
    qztest::runMessageLoop (300);
}
} // namespace

TEST (HostedCompare, BothSlotsTravelWithTheStateAndAClickOnTheSwitchChangesParametersAndSound)
{
    juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})).getChildFile ("Vexmoor/Plugins.settings").deleteFile();

    auto first = qztest::loadBuiltVst3();
    auto second = qztest::loadBuiltVst3();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // B shown, compressing hard; A behind it, barely at all.
    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    auto state = xmlOf (pluginBlock (hostState));
    ASSERT_NE (state, nullptr);
    for (auto* node : state->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = node->getStringAttribute ("id");
        if (id == "threshold") node->setAttribute ("value", -40.0);
        if (id == "ratio")     node->setAttribute ("value", 10.0);
    }
    auto* slot = state->createNewChildElement ("OTHERSLOT");
    slot->setAttribute ("slot", "A");
    slot->setAttribute ("threshold", -2.0);
    slot->setAttribute ("ratio", 1.5);
    const auto withSlots = withPluginBlock (hostState, *state);
    first->setStateInformation (withSlots.getData(), (int) withSlots.getSize());

    // Saved by the first instance and restored into the second: the same block, both slots.
    juce::MemoryBlock saved, again;
    first->getStateInformation (saved);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    second->getStateInformation (again);
    EXPECT_EQ (pluginBlock (again), pluginBlock (saved));
    auto savedXml = xmlOf (pluginBlock (saved));
    ASSERT_NE (savedXml, nullptr);
    auto* savedSlot = savedXml->getChildByName ("OTHERSLOT");
    ASSERT_NE (savedSlot, nullptr);
    EXPECT_EQ (savedSlot->getStringAttribute ("slot"), "A");
    EXPECT_EQ (savedSlot->getDoubleAttribute ("threshold"), -2.0);

    auto* threshold = qztest::findHostedParameter (*second, "threshold");
    ASSERT_NE (threshold, nullptr);
    EXPECT_EQ (threshold->getCurrentValueAsText(), "-40.0");

    second->prepareToPlay (48000.0, 512);
    const auto levelB = outputLevel (*second);
    const auto thresholdB = hostedValue (*second, "threshold");

    // The A/B switch sits in the IO strip at (568, 545, 60, 28) of the editor's natural 828 x 598.
    auto editor = qztest::openHostedEditor (*second);
    ASSERT_NE (editor, nullptr);
    qztest::runMessageLoop (800);
    ASSERT_EQ (editor->getWidth(), 828);
    clickOnScreen (editor->getScreenPosition() + juce::Point<int> (568 + 44, 520 + 25 + 14));

    EXPECT_EQ (threshold->getCurrentValueAsText(), "-2.0") << "the host sees slot A's values";
    EXPECT_NE (hostedValue (*second, "threshold"), thresholdB);
    EXPECT_EQ (qztest::findHostedParameter (*second, "ratio")->getCurrentValueAsText(), "1.5");

    const auto levelA = outputLevel (*second);
    EXPECT_GT (juce::Decibels::gainToDecibels (levelA) - juce::Decibels::gainToDecibels (levelB), 10.0f)
        << "B: " << levelB << ", A: " << levelA;

    // And the block now holds B behind A.
    juce::MemoryBlock afterSwitch;
    second->getStateInformation (afterSwitch);
    auto switched = xmlOf (pluginBlock (afterSwitch));
    ASSERT_NE (switched, nullptr);
    auto* behind = switched->getChildByName ("OTHERSLOT");
    ASSERT_NE (behind, nullptr);
    EXPECT_EQ (behind->getStringAttribute ("slot"), "B");
    EXPECT_EQ (behind->getDoubleAttribute ("threshold"), -40.0);

    editor.reset();
    second->releaseResources();
}
