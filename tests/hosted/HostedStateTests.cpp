#include "Vst3Host.h"

#include <gtest/gtest.h>

// The saved state as a DAW sees it: the built bundle, loaded through JUCE's VST3 host. That host
// keeps the plug-in's own block as its component state, base64 in an "IComponent" element.

namespace
{
std::unique_ptr<juce::XmlElement> hostXml (const juce::MemoryBlock& hostState)
{
    return juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
}

// The VST3 wrapper appends a trailer of its own to the block; the block's length field says where it ends.
juce::MemoryBlock pluginBlock (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (auto xml = hostXml (hostState))
        if (auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());

    if (block.getSize() >= 9)
        block.setSize (juce::jmin (block.getSize(), (size_t) juce::ByteOrder::littleEndianInt (static_cast<char*> (block.getData()) + 4) + 9));
    return block;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 8) : juce::String();
}

juce::MemoryBlock withPluginBlock (const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)
{
    juce::MemoryBlock result;
    if (auto xml = hostXml (hostState))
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
} // namespace

TEST (HostedVst3State, BlockCarriesEveryValueAndTheThemeToAnotherInstance)
{
    auto first = qztest::loadBuiltVst3();
    auto second = qztest::loadBuiltVst3();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    const std::map<juce::String, float> settings = {
        { "attack", 42.42f }, { "autorelease", 0.0f }, { "bypass", 1.0f }, { "delta", 1.0f },
        { "gainMatch", 1.0f }, { "inGain", 11.3f }, { "mix", 7.0f }, { "outGain", -19.9f },
        { "ratio", 19.9f }, { "release", 21.0f }, { "scFilter", 999.0f }, { "scListen", 1.0f },
        { "threshold", -0.1f },
    };
    for (const auto& [id, value] : settings)
        qztest::setHostedValue (*first, id, value);

    juce::MemoryBlock firstState;
    first->getStateInformation (firstState);
    const auto block = pluginBlock (firstState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    // The plug-in saved what the host set, in ID order, and no theme of its own yet.
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_FALSE (xml->hasAttribute ("darkMode"));
    ASSERT_EQ (xml->getNumChildElements(), (int) settings.size());
    auto expected = settings.begin();
    for (auto* node : xml->getChildIterator())
    {
        SCOPED_TRACE (expected->first);
        EXPECT_EQ (node->getStringAttribute ("id"), expected->first);
        EXPECT_NEAR (node->getDoubleAttribute ("value"), expected->second, 1.0e-4);
        ++expected;
    }

    // The theme is reachable from the host only through the block: give the block a dark theme.
    xml->setAttribute ("darkMode", "1");
    juce::MemoryBlock darkBlock;
    juce::AudioProcessor::copyXmlToBinary (*xml, darkBlock);
    const auto darkState = withPluginBlock (firstState, darkBlock);
    second->setStateInformation (darkState.getData(), (int) darkState.getSize());

    for (const auto& [id, value] : settings)
    {
        auto* a = qztest::findHostedParameter (*first, id);
        auto* b = qztest::findHostedParameter (*second, id);
        ASSERT_TRUE (a != nullptr && b != nullptr) << id;
        EXPECT_EQ (b->getValue(), a->getValue()) << id;
    }

    // Saved again by the second instance: the same block, theme included, byte for byte.
    juce::MemoryBlock secondState;
    second->getStateInformation (secondState);
    const auto secondBlock = pluginBlock (secondState);
    EXPECT_EQ (secondBlock, darkBlock) << textOf (secondBlock) << "\n" << textOf (darkBlock);
    auto secondXml = juce::AudioProcessor::getXmlFromBinary (secondBlock.getData(), (int) secondBlock.getSize());
    ASSERT_NE (secondXml, nullptr);
    EXPECT_EQ (secondXml->getStringAttribute ("darkMode"), "1");
}
