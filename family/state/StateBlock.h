#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace family
{
/** Replaces destData with the framework's XML block form of the parameter tree: "VC2!",
    the text's length, the tree as one line of XML with its declaration, and a 0 byte.
    Every parameter's current value goes into its node, not only the ones the parameter
    state has flushed, so the block carries all of them, except that a parameter named in
    `savedAwayFromDefault` is left out while it holds its default (parameters added after a
    release, so that a block of that release's settings stays the same bytes). `extra`, when
    given, goes in as the root's last child, after the "PARAM" children. */
void writeStateBlock (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destData,
                      const juce::XmlElement* extra = nullptr,
                      const juce::StringArray& savedAwayFromDefault = {});

/** Whether a parameter holds its default value exactly. */
bool holdsDefault (const juce::RangedAudioParameter&);

/** The element a block holds, or nullptr when the block is shorter than 9 bytes, lacks the
    magic number, declares a length of 0 or less, or holds no element. A declared length
    beyond the data is cut to the data. Text the framework's parser cannot survive
    (see xmlIsSafeToParse) counts as holding no element. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

/** Makes the tree of xml the parameter state's tree, whole. Each parameter takes the
    "value" of the first "PARAM" node with its ID, clamped to its range and snapped to its
    step; one without a node, or whose node has no "value", goes back to its default. Every
    other node and property stays in the tree untouched, takes no effect, and is saved again;
    an attribute repeated within one element keeps only its first value, the one read. */
void restoreState (juce::AudioProcessorValueTreeState& state, const juce::XmlElement& xml);
} // namespace family
