#include "family/state/StateBlock.h"

#include "family/state/TextValues.h"
#include "family/state/XmlGuard.h"

#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace family
{
namespace
{
// The parameter state's own names for its parameter nodes and their properties.
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

// "VC2!" read as a little-endian number, as juce::AudioProcessor::copyXmlToBinary writes it.
constexpr juce::uint32 xmlBlockMagic = 0x21324356;

// The parser keeps a repeated attribute, and the tree then holds the property twice: it reads
// the first and the XML writer saves the last. Keep only the first, so what is saved is what was read.
void keepFirstOfRepeatedProperties (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> pending { root };

    while (! pending.empty())
    {
        auto node = pending.back();
        pending.pop_back();
        for (const auto& child : node)
            pending.push_back (child);

        std::set<juce::String> seen;
        std::vector<juce::Identifier> names;
        for (int i = 0; i < node.getNumProperties(); ++i)
            if (const auto name = node.getPropertyName (i); seen.insert (name.toString()).second)
                names.push_back (name);

        if ((int) names.size() == node.getNumProperties())
            continue;

        std::vector<std::pair<juce::Identifier, juce::var>> kept;
        for (const auto& name : names)
            kept.emplace_back (name, node.getProperty (name));

        node.removeAllProperties (nullptr);
        for (const auto& [name, value] : kept)
            node.setProperty (name, value, nullptr);
    }
}

// juce::ValueTree::fromXml reads an attribute whose name starts with "base64:" as binary: its value
// is a size, a '.', and the data, and the size is allocated before a byte is read. A size the text
// cannot hold (or a negative one, which wraps) asks for more memory than there is.
bool binaryAttributesFit (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        for (auto* child : element->getChildIterator())
            pending.push_back (child);

        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            if (! element->getAttributeName (i).startsWith ("base64:"))
                continue;

            const auto& value = element->getAttributeValue (i);
            const auto dot = value.indexOfChar ('.');
            if (dot < 0)
                continue;

            // Read as juce::String::getIntValue reads it: spaces, a sign, digits.
            auto size = value.substring (0, dot).trimStart();
            const bool negative = size.startsWithChar ('-');
            size = size.trimCharactersAtStart ("+-").initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
            const auto room = (juce::int64) (value.length() - dot) * 3 / 4 + 3;
            if (size.length() > 12 || (negative && size.isNotEmpty()) || size.getLargeIntValue() > room)
                return false;
        }
    }
    return true;
}

// Whether a parameter's own node is the only child naming its ID: with another one behind it,
// leaving the own node out would make that other one the parameter's on the next restore.
bool onlyNodeNaming (const juce::ValueTree& tree, const juce::String& id)
{
    int naming = 0;
    for (const auto& child : tree)
        naming += child.getProperty (idProperty).toString() == id ? 1 : 0;
    return naming == 1;
}

juce::ValueTree parameterNode (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (paramType) && child.getProperty (idProperty).toString() == id)
            return child;
    return {};
}
} // namespace

bool holdsDefault (const juce::RangedAudioParameter& p)
{
    return juce::exactlyEqual (p.convertFrom0to1 (p.getValue()), p.convertFrom0to1 (p.getDefaultValue()));
}

void writeStateBlock (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destData,
                      const juce::XmlElement* extra, const juce::StringArray& savedAwayFromDefault)
{
    // copyState flushes under the state's lock, but only values it has marked as changed.
    auto copy = state.copyState();

    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto node = parameterNode (copy, ranged->paramID); node.isValid())
            {
                if (savedAwayFromDefault.contains (ranged->paramID) && holdsDefault (*ranged)
                    && node.getNumProperties() == 2 && node.getNumChildren() == 0 && onlyNodeNaming (copy, ranged->paramID))
                    copy.removeChild (node, nullptr);
                else if (auto* value = state.getRawParameterValue (ranged->paramID))
                    node.setProperty (valueProperty, (double) value->load(), nullptr);
            }

    destData.reset();
    if (auto xml = copy.createXml())
    {
        if (extra != nullptr)
            xml->addChildElement (new juce::XmlElement (*extra));
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
    }
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return {};

    // The length field is read as a signed number: above 2^31 it counts as negative.
    const auto declared = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declared == 0 || declared > (juce::uint32) std::numeric_limits<int>::max())
        return {};

    const auto text = juce::String::fromUTF8 (bytes + 8, juce::jmin ((int) declared, sizeInBytes - 8));
    if (! xmlIsSafeToParse (text))
        return {};

    return juce::parseXML (text);
}

void restoreState (juce::AudioProcessorValueTreeState& state, const juce::XmlElement& xml)
{
    if (! binaryAttributesFit (xml))
        return;

    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid())
        return;

    keepFirstOfRepeatedProperties (tree);

    // The parameter state links every child whose "id" names a parameter, whatever its type,
    // the last one winning, and reads its "value" with an unguarded text-to-float conversion.
    // So, while the tree is still nobody's: each parameter's own node gets its value as a
    // number within range, and every other child naming a parameter hides that name until
    // the swap is done.
    std::map<juce::String, juce::ValueTree> ownNodes;
    for (const auto& child : tree)
        if (child.hasType (paramType))
            ownNodes.emplace (child.getProperty (idProperty).toString(), child);

    // A parameter the block does not carry (one added after the block was saved) goes back to
    // its default; the parameter state would otherwise keep whatever it held. The nodes go in
    // the order the parameter state would have appended them itself: by ID.
    juce::StringArray missing;
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ownNodes.find (ranged->paramID) == ownNodes.end())
                missing.add (ranged->paramID);
    missing.sort (false);

    for (const auto& id : missing)
    {
        auto* parameter = state.getParameter (id);
        juce::ValueTree node (paramType);
        node.setProperty (idProperty, id, nullptr);
        node.setProperty (valueProperty, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        tree.appendChild (node, nullptr);
        ownNodes.emplace (id, node);
    }

    std::vector<std::pair<juce::ValueTree, juce::var>> hiddenIds;

    for (auto child : tree)
    {
        const auto id = child.getProperty (idProperty).toString();
        auto* parameter = state.getParameter (id);
        if (parameter == nullptr)
            continue;

        if (child == ownNodes[id])
        {
            if (const auto* value = child.getPropertyPointer (valueProperty))
            {
                const auto& range = parameter->getNormalisableRange();
                child.setProperty (valueProperty,
                                   juce::jlimit ((double) range.start, (double) range.end, numberFromVar (*value)),
                                   nullptr);
            }
        }
        else
        {
            hiddenIds.emplace_back (child, child.getProperty (idProperty));
            child.setProperty (idProperty, juce::var(), nullptr);
        }
    }

    state.replaceState (tree);

    // Putting the names back must not reach the parameter state, which would re-link to these
    // nodes. It listens through a private base, which only a C-style cast may name.
    auto* stateListener = (juce::ValueTree::Listener*) &state;
    for (auto& [node, id] : hiddenIds)
        node.setPropertyExcludingListener (stateListener, idProperty, id, nullptr);
}
} // namespace family
