/*
 * Drives the processor's saved state from both ends: the exact bytes that getStateInformation
 * writes, and what setStateInformation makes of blocks that are complete, partial, foreign or
 * damaged. The usual path is to build a text, wrap it in a block, load it into a processor and
 * then compare raw parameter values, listener counts, the theme and the block as saved again.
 * Where a reset has to be told from a value left alone, the parameters are moved away from their
 * defaults before the load, so that order matters. The theme test also depends on the shared
 * settings file, which supplies the theme when a block names none.
 */
#include "SavedStateSupport.h"
#include "SettingsTestSupport.h"

#include "family/state/SharedSettings.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qztest;

namespace
{
using SavedState = WithCleanSettings;

// The space at the end counts: saved blocks are compared byte for byte, and the root element
// follows directly after it.
const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// A block as a host would hand it back, built byte by byte so that tests can make it lie.
juce::MemoryBlock stateBody (const juce::String& body)
{
    return blockFromText (declaration + body);
}

// Nodes come out sorted by id, since that is the order of a std::map, and an id can't occur twice;
// tests that need a duplicate node write it by hand. Values are inserted without escaping, so they
// must not contain quotes, ampersands or angle brackets. For example, { "ratio", "8" } becomes
// <PARAM id="ratio" value="8"/>.
juce::String paramNodes (const std::map<juce::String, juce::String>& values)
{
    juce::String nodes;
    for (const auto& [id, value] : values)
        nodes << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return nodes;
}

// A value for every parameter, none of them its default, all on their steps.
const std::map<juce::String, float> elsewhere = {
    { "attack", 0.37f }, { "autorelease", 0.0f }, { "bypass", 1.0f }, { "delta", 1.0f },
    { "gainMatch", 1.0f }, { "inGain", -3.7f }, { "mix", 61.0f }, { "outGain", 5.1f },
    { "ratio", 7.3f }, { "release", 1234.0f }, { "scFilter", 333.0f }, { "scListen", 1.0f },
    { "threshold", -23.4f },
};

// Run this before a load, so that a parameter found at its default afterwards must have been put
// there by the load. Ids that are not in the table keep the value they had.
void moveEveryParameter (VorletAudioProcessor& processor)
{
    for (const auto& [id, value] : elsewhere)
        setValue (processor, id, value);
}
} // namespace

TEST_F (SavedState, FreshInstanceSavesTheFrameworkBlockWithEveryDefault)
{
    VorletAudioProcessor processor;
    juce::MemoryBlock block;
    // The block starts out longer than the result and full of 0xAA, so a save that appended to it
    // or kept its old size would fail the size check below.
    block.setSize (4096);
    block.fillWith (0xAA);
    processor.getStateInformation (block);

    // The nodes are in alphabetical order and numbers carry a decimal part, "10.0" rather than
    // "10". Controls such as knee are absent because a block names them only when they are away
    // from their defaults.
    const auto expectedText = declaration + "<STATE>"
        "<PARAM id=\"attack\" value=\"10.0\"/><PARAM id=\"autorelease\" value=\"1.0\"/>"
        "<PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"delta\" value=\"0.0\"/>"
        "<PARAM id=\"gainMatch\" value=\"0.0\"/><PARAM id=\"inGain\" value=\"0.0\"/>"
        "<PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"outGain\" value=\"0.0\"/>"
        "<PARAM id=\"ratio\" value=\"4.0\"/><PARAM id=\"release\" value=\"300.0\"/>"
        "<PARAM id=\"scFilter\" value=\"20.0\"/><PARAM id=\"scListen\" value=\"0.0\"/>"
        "<PARAM id=\"threshold\" value=\"-14.0\"/></STATE>";

    // Magic, little-endian length of the text, the text, one 0 byte; nothing of the old contents.
    const auto textBytes = expectedText.getNumBytesAsUTF8();
    // The 9 extra bytes are 4 for the magic, 4 for the length and 1 for the closing 0.
    ASSERT_EQ (block.getSize(), textBytes + 9);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // These four bytes are 0x21324356 in little-endian order, the number that
    // BadBlocksChangeNothing passes to its header helpers.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The declared length counts the text alone, without the header or the closing 0.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) textBytes);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_EQ (blockText (block), expectedText);

    // Byte for byte what the framework's own writer makes of that element.
    juce::MemoryBlock framework;
    // parseXML returns null for malformed text, so this dereference relies on expectedText being
    // well-formed.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (expectedText), framework);
    EXPECT_EQ (block, framework);
}

// A project saved by the first release: the later controls come back to their defaults (not
// to what the instance held), the A/B slot the block carries too, and the block saves again
// byte for byte as it was read.
TEST_F (SavedState, AFirstReleaseBlockRestoresTheLaterControlsToTheirDefaults)
{
    VorletAudioProcessor processor;
    // Each value must differ from the parameter's default, or the reset checked below would prove
    // nothing; link, for instance, is 20 here against a default of 100.
    const std::map<juce::String, float> later = { { "knee", 18.0f }, { "range", 5.0f }, { "link", 20.0f },
                                                  { "channelMode", 1.0f }, { "scLowPass", 900.0f },
                                                  { "scBellFreq", 250.0f }, { "scBellGain", -7.0f },
                                                  { "lookahead", 4.0f }, { "oversampling", 2.0f }, { "clip", 1.0f } };
    for (const auto& [id, value] : later)
        setValue (processor, id, value);
    processor.ioSession()->switchSlot();   // B shown, and A (the slot saved aside) holds the moved values

    // The shown values and those of slot A differ on purpose, threshold -20 against -33 and
    // scFilter 150 against 20, so that mixing up the two slots would show. Numbers are spelled as
    // the writer spells them, because the text has to come back unchanged.
    const auto body = juce::String ("<STATE>"
        "<PARAM id=\"attack\" value=\"10.0\"/><PARAM id=\"autorelease\" value=\"1.0\"/>"
        "<PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"delta\" value=\"0.0\"/>"
        "<PARAM id=\"gainMatch\" value=\"0.0\"/><PARAM id=\"inGain\" value=\"0.0\"/>"
        "<PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"outGain\" value=\"0.0\"/>"
        "<PARAM id=\"ratio\" value=\"4.0\"/><PARAM id=\"release\" value=\"300.0\"/>"
        "<PARAM id=\"scFilter\" value=\"150.0\"/><PARAM id=\"scListen\" value=\"0.0\"/>"
        "<PARAM id=\"threshold\" value=\"-20.0\"/>"
        "<OTHERSLOT slot=\"A\" attack=\"10.0\" autorelease=\"1.0\" delta=\"0.0\" gainMatch=\"0.0\" inGain=\"0.0\" "
        "mix=\"100.0\" outGain=\"0.0\" ratio=\"4.0\" release=\"300.0\" scFilter=\"20.0\" scListen=\"0.0\" threshold=\"-33.0\"/>"
        "</STATE>");
    const auto block = stateBody (body);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (rawValue (processor, "threshold"), -20.0f);
    EXPECT_EQ (rawValue (processor, "scFilter"), 150.0f);
    for (const auto& [id, value] : later)
        EXPECT_EQ (rawValue (processor, id), defaultValue (processor, id)) << id;

    // This looks at the slot that is not shown. Its values must come from the OTHERSLOT node, and
    // the ids that node lacks must be at their defaults instead of the moved values set aside
    // earlier.
    const auto other = processor.ioSession()->compareSlots().otherSlot (processor.ioSession()->current());
    EXPECT_EQ (other.at ("threshold"), -33.0f);
    for (const auto& [id, value] : later)
        EXPECT_EQ (other.at (id), defaultValue (processor, id)) << "the other slot's " << id;

    // Controls at their defaults add neither a PARAM node nor an attribute on OTHERSLOT, which is
    // why the saved text can equal the one that was loaded.
    EXPECT_EQ (savedText (processor), declaration + body);

    // Moved again, they are saved in the same form as every other parameter, and come back.
    setValue (processor, "knee", 12.5f);
    setValue (processor, "channelMode", 1.0f);
    EXPECT_TRUE (savedText (processor).contains ("<PARAM id=\"knee\" value=\"12.5\"/>"));
    EXPECT_TRUE (savedText (processor).contains ("<PARAM id=\"channelMode\" value=\"1.0\"/>"));
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // A new instance starts from its defaults, so 12.5 for knee can only come from the block. link
    // was not moved after the load, so it comes back as its default, 100.
    VorletAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (rawValue (reopened, "knee"), 12.5f);
    EXPECT_EQ (rawValue (reopened, "channelMode"), 1.0f);
    EXPECT_EQ (rawValue (reopened, "link"), 100.0f);
}

TEST_F (SavedState, RoundTripReproducesEveryValueExactly)
{
    VorletAudioProcessor first, second;
    // The fixed seed gives the same values on each run, so a round number in a failure message can
    // be reproduced.
    juce::Random random (20261216);

    // Anywhere on each parameter's travel, so every step and skew passes through text and back.
    for (int round = 0; round < 300; ++round)
    {
        // Round 0 puts each parameter at the top of its range and round 1 at the bottom. The top
        // needs its own round because nextFloat stays below 1.
        for (auto* p : first.getParameters())
            p->setValueNotifyingHost (round == 0 ? 1.0f : round == 1 ? 0.0f : random.nextFloat());

        // The second processor is not reset between rounds, so a restore runs over the values of
        // the round before. A parameter whose node is left out because it is at its default must
        // therefore be reset, not skipped.
        juce::MemoryBlock saved, again;
        first.getStateInformation (saved);
        second.setStateInformation (saved.getData(), (int) saved.getSize());

        // A switch saves as 0 or 1, so only its on/off state returns, not where the host left it.
        for (const auto& id : parameterIds())
        {
            ASSERT_EQ (rawValue (second, id), rawValue (first, id)) << id << " round " << round;
            if (! parameter (first, id)->isBoolean())
                ASSERT_EQ (parameter (second, id)->getValue(), parameter (first, id)->getValue()) << id << " round " << round;
        }
        // Saving what was just restored must give the same bytes, so repeated saving and loading
        // of a project does not drift.
        second.getStateInformation (again);
        ASSERT_EQ (again, saved) << "round " << round;
    }
}

TEST_F (SavedState, RestoreTakesEachValueThroughItsRange)
{
    struct Case
    {
        const char* what;
        juce::String body;
        std::map<juce::String, float> expected; // the rest go back to their defaults
    };

    // As numbers, 5000 nines lie far above the largest double, and a 1 after 5000 zeros lies far
    // below the smallest one. The restore has to end at a limit of the range in both cases:
    // release at 2000 and attack at 0.1.
    const juce::String manyDigits = juce::String::repeatedString ("9", 5000);
    const juce::String manyZeros = "0." + juce::String::repeatedString ("0", 5000) + "1";

    // Text is first read as a number, then limited to the range and put on a step. "abc" reads as
    // 0, which threshold can hold but ratio can't, so ratio ends at its minimum of 1.1. " 7.06 dB"
    // reads as 7.06 despite the space and the unit, and becomes 7.1 for inGain. Switches round to
    // a side: 0.7 is on, 0.2 and -3 are off, and "yes" is off because it is no number.
    const Case cases[] = {
        { "lower-case root", "<state>" + paramNodes ({ { "ratio", "8" } }) + "</state>", { { "ratio", 8.0f } } },
        { "some parameters only", "<STATE>" + paramNodes ({ { "threshold", "-30" }, { "mix", "50" } }) + "</STATE>",
          { { "threshold", -30.0f }, { "mix", 50.0f } } },
        { "outside the ranges",
          "<STATE>" + paramNodes ({ { "threshold", "-80" }, { "release", "5000" }, { "ratio", "0" },
                                    { "scFilter", "-5" }, { "inGain", "99" } }) + "</STATE>",
          { { "threshold", -60.0f }, { "release", 2000.0f }, { "ratio", 1.1f }, { "scFilter", 20.0f }, { "inGain", 24.0f } } },
        { "off the steps",
          "<STATE>" + paramNodes ({ { "outGain", "7.06" }, { "attack", "5.555" }, { "release", "250.4" } }) + "</STATE>",
          { { "outGain", 7.1f }, { "attack", 5.56f }, { "release", 250.0f } } },
        { "not numbers",
          "<STATE>" + paramNodes ({ { "threshold", "abc" }, { "ratio", "abc" }, { "mix", "nan" },
                                    { "attack", "" }, { "inGain", " 7.06 dB" } }) + "</STATE>",
          { { "threshold", 0.0f }, { "ratio", 1.1f }, { "mix", 0.0f }, { "attack", 0.1f }, { "inGain", 7.1f } } },
        { "numbers no float holds",
          "<STATE>" + paramNodes ({ { "scFilter", "1e99999999999" }, { "inGain", "-1e400" }, { "release", manyDigits },
                                    { "threshold", "-" + manyDigits }, { "attack", manyZeros }, { "mix", "inf" },
                                    { "outGain", "1e39" } }) + "</STATE>",
          { { "scFilter", 1000.0f }, { "inGain", -24.0f }, { "release", 2000.0f }, { "threshold", -60.0f },
            { "attack", 0.1f }, { "mix", 100.0f }, { "outGain", 24.0f } } },
        { "switches",
          "<STATE>" + paramNodes ({ { "bypass", "0.7" }, { "delta", "0.2" }, { "autorelease", "0" },
                                    { "gainMatch", "-3" }, { "scListen", "yes" } }) + "</STATE>",
          { { "bypass", 1.0f }, { "delta", 0.0f }, { "autorelease", 0.0f }, { "gainMatch", 0.0f }, { "scListen", 0.0f } } },
        { "a node without a value", "<STATE><PARAM id=\"threshold\"/><PARAM id=\"mix\" value=\"10\"/></STATE>",
          { { "mix", 10.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VorletAudioProcessor processor;
        // Without this step, a parameter that the restore ignored would still be at its default
        // and pass the check.
        moveEveryParameter (processor);

        const auto block = stateBody (c.body);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        for (const auto& id : parameterIds())
        {
            // An id missing from the case is expected at its default. In the last case mix must be
            // 10, while threshold, moved to -23.4 and then given a node without a value, must
            // return to its default.
            const auto found = c.expected.find (id);
            const auto expected = found != c.expected.end() ? found->second : defaultValue (processor, id);
            // The tolerance is there because a value put on a step by arithmetic, such as 7.1 or
            // 5.56, need not be the same float as the literal.
            EXPECT_NEAR (rawValue (processor, id), expected, 1.0e-4f) << id;
            EXPECT_TRUE (isValidValue (processor, id)) << id;
        }
    }
}

TEST_F (SavedState, UnknownContentStaysWithoutEffectAndIsSavedAgain)
{
    VorletAudioProcessor processor;
    // The counter exists before the load so that it hears the notifications. It is declared after
    // the processor and so is destroyed before it.
    ParameterChangeCounter changes (processor);

    // The first "PARAM" node of an ID is the parameter's; a later one of the same ID, and a node
    // of another type that names the parameter, are other content.
    const juce::String body = "<STATE flavour=\"mint\">"
                              "<PARAM id=\"threshold\" value=\"-20\" note=\"x\"/>"
                              "<PARAM id=\"zzz\" value=\"5\"/>"
                              "<NOTE id=\"threshold\" value=\"-3\"/>"
                              "<PARAM id=\"threshold\" value=\"-50\"/>"
                              "<EXTRA><INNER a=\"b\"/></EXTRA>"
                              "</STATE>";
    const auto block = stateBody (body);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (rawValue (processor, "threshold"), -20.0f);
    for (const auto& id : parameterIds())
        if (id != "threshold")
            EXPECT_EQ (rawValue (processor, id), defaultValue (processor, id)) << id;

    // Only the one parameter that changed told its listeners, and only once.
    EXPECT_EQ (changes.counts(), (std::map<juce::String, int> { { "threshold", 1 } }));

    // Everything comes back out in its place; the missing parameters are appended with their
    // values, but for those that a block carries only away from their defaults.
    juce::String expected = declaration + "<STATE flavour=\"mint\">"
                            "<PARAM id=\"threshold\" value=\"-20.0\" note=\"x\"/>"
                            "<PARAM id=\"zzz\" value=\"5\"/>"
                            "<NOTE id=\"threshold\" value=\"-3\"/>"
                            "<PARAM id=\"threshold\" value=\"-50\"/>"
                            "<EXTRA><INNER a=\"b\"/></EXTRA>";
    // Missing nodes are appended in the order of alwaysSavedIds; threshold is left out because it
    // already has its node. Going through a var holding a double gives the writer's spelling, such
    // as "10.0".
    for (const auto& id : alwaysSavedIds())
        if (id != "threshold")
            expected << "<PARAM id=\"" << id << "\" value=\"" << juce::var ((double) defaultValue (processor, id)).toString() << "\"/>";
    expected << "</STATE>";

    EXPECT_EQ (savedText (processor), expected);

    // And the parameter still writes into its own node after a later change.
    setValue (processor, "threshold", -33.0f);
    // The note attribute must survive the write: the value is replaced inside the existing node,
    // the node itself is not.
    EXPECT_TRUE (savedText (processor).contains ("<PARAM id=\"threshold\" value=\"-33.0\" note=\"x\"/>"));
    EXPECT_TRUE (savedText (processor).contains ("<NOTE id=\"threshold\" value=\"-3\"/><PARAM id=\"threshold\" value=\"-50\"/>"));
}

TEST_F (SavedState, BadBlocksChangeNothing)
{
    const auto goodText = declaration + "<STATE darkMode=\"1\">"
                          + paramNodes ({ { "threshold", "-41" }, { "ratio", "2" } }) + "</STATE>";

    // The elements are opened and never closed. The XML parser calls itself for each level, so
    // 100000 of them would exhaust the stack if the text reached it.
    const auto deep = declaration + "<STATE>" + juce::String::repeatedString ("<a>", 100000);

    struct Case { const char* what; juce::MemoryBlock block; };
    // Where only the header is wrong, the text is goodText, so accepting the block would show as
    // threshold -41. The wrong magic differs in a single byte, 0x33 for 0x32, and 0x80000000 is
    // negative as a signed 32-bit length. The adjacent literals "\xa6" "b" stay apart because a
    // hex escape would otherwise take the b as another digit.
    const Case cases[] = {
        { "empty", {} },
        { "the 8-byte header alone", header (0x21324356, 40) },
        { "header and the closing 0 only", headerAndBytes (0x21324356, 1, std::string (1, '\0')) },
        { "wrong magic", headerAndBytes (0x21334356, (juce::uint32) goodText.getNumBytesAsUTF8(), goodText.toStdString() + '\0') },
        { "length 0", headerAndBytes (0x21324356, 0, goodText.toStdString() + '\0') },
        { "length negative", headerAndBytes (0x21324356, 0x80000000u, goodText.toStdString() + '\0') },
        { "length -1", headerAndBytes (0x21324356, 0xffffffffu, goodText.toStdString() + '\0') },
        { "garbage", juce::MemoryBlock ("\x13\x37garbage that is no block at all", 33) },
        { "not XML", stateBody ("just some words") },
        { "unterminated XML", stateBody ("<STATE><PARAM id=\"threshold\" value=\"-3\"/>") },
        { "wrong root", stateBody ("<PRESET>" + paramNodes ({ { "threshold", "-3" } }) + "</PRESET>") },
        { "nested too deep for the parser's stack", blockFromText (deep) },
        { "an entity that expands itself forever",
          blockFromText ("<?xml version=\"1.0\"?><!DOCTYPE STATE [<!ENTITY a \"&?a;\">]><STATE x=\"&a;\"/>") },
        { "a hex escape at the very end", stateBody ("<STATE x=\"&#x") },
        { "text after a processing instruction", stateBody ("<STATE><?x?>a</STATE>") },
        { "stray UTF-8 continuation bytes", blockFromBytes (declaration.toStdString() + "<STATE x=\"a9\xbb\xa6" "b\"/>") },
        { "a UTF-8 sequence cut by the end", blockFromBytes (declaration.toStdString() + "<STATE x=\"\xf0") },
        { "binary that declares more bytes than it holds", stateBody ("<STATE base64:x=\"99999999999.ab\"/>") },
        { "binary of a negative size", stateBody ("<STATE><NOTE base64:x=\"-5.ab\"/></STATE>") },
        { "a declared length that leaves out the closing tag",
          [&] { auto b = blockFromText (goodText);
                // "</STATE>" is 8 bytes long, so the declared text stops just before it. The tag
                // is still there in the data, but the header says it is not part of the text.
                setDeclaredLength (b, (juce::uint32) goodText.getNumBytesAsUTF8() - 8); return b; }() },
    };

    VorletAudioProcessor processor;
    const auto good = blockFromText (goodText);
    // The good block makes the instance dark, which is not its default here, so a bad block that
    // reset the theme would be noticed as well.
    processor.setStateInformation (good.getData(), (int) good.getSize());
    moveEveryParameter (processor);
    ASSERT_TRUE (processor.ioDark());

    juce::MemoryBlock before;
    processor.getStateInformation (before);
    const auto valuesBefore = rawValues (processor);

    // Null data must be ignored whatever size comes with it. The first case in the loop would
    // reveal a change made by these two calls, since it compares with the values taken before
    // them.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new counter for each case starts empty. It also catches a value that was changed and
        // then put back, which comparing values alone would miss.
        ParameterChangeCounter changes (processor);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_EQ (rawValues (processor), valuesBefore);
        EXPECT_TRUE (changes.counts().empty());
        EXPECT_TRUE (processor.ioDark());
        juce::MemoryBlock after;
        // Comparing the whole block covers what the raw values do not, such as attributes on the
        // root.
        processor.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

TEST_F (SavedState, DeclaredLengthIsCutToTheDataPresent)
{
    const auto text = declaration + "<STATE>" + paramNodes ({ { "threshold", "-41" } }) + "</STATE>";

    struct Case { const char* what; juce::uint32 declared; bool accepted; };
    const auto textBytes = (juce::uint32) text.getNumBytesAsUTF8();
    // The header may promise more than is there, and reading then stops at the end of the data:
    // 0x7fffffff is accepted for this short text. A length that is too small is obeyed, so 8 bytes
    // less cuts off "</STATE>" and the block is refused.
    const Case cases[] = {
        { "exact", textBytes, true },
        { "counting the closing 0", textBytes + 1, true },
        { "far beyond the data", 0x7fffffffu, true },
        { "leaving out the closing tag", textBytes - 8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VorletAudioProcessor processor;
        auto block = blockFromText (text);
        setDeclaredLength (block, c.declared);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        // A refused block leaves the new instance at the default threshold of -14.
        EXPECT_FLOAT_EQ (rawValue (processor, "threshold"), c.accepted ? -41.0f : -14.0f);
    }
}

TEST_F (SavedState, ThemeTravelsWithTheBlock)
{
    // A user default of dark, so that a restored light theme shows.
    ASSERT_TRUE (family::store (family::sharedSettingsOptions(), "darkMode", true));

    VorletAudioProcessor source;
    ASSERT_TRUE (source.ioDark());
    // An instance that merely follows the user default saves no theme, so its block does not fix
    // one.
    EXPECT_FALSE (savedText (source).contains ("darkMode"));

    source.themeState().switchTheme(); // now light, and the default for new instances
    ASSERT_FALSE (source.ioDark());
    EXPECT_TRUE (savedText (source).startsWith (declaration + "<STATE darkMode=\"0\">"));
    // The switch above also stored light as the default. Dark has to be stored again before the
    // target is made, or the target would be light without any help from the block.
    ASSERT_TRUE (family::store (family::sharedSettingsOptions(), "darkMode", true));

    VorletAudioProcessor target;
    ASSERT_TRUE (target.ioDark());
    juce::MemoryBlock block;
    source.getStateInformation (block);
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE (target.ioDark());

    struct Case { const char* root; bool dark; };
    // The attribute counts as dark if it is a non-zero integer or the word yes or true in either
    // case. 4294967296 is 2 to the power of 32, whose low 32 bits are 0, so it reads as light.
    const Case cases[] = {
        { "<STATE darkMode=\"1\">", true },   { "<STATE darkMode=\"0\">", false },
        { "<STATE darkMode=\"yes\">", true }, { "<STATE darkMode=\"TRUE\">", true },
        { "<STATE darkMode=\"-2147483648\">", true }, { "<STATE darkMode=\"4294967296\">", false },
        { "<STATE darkMode=\"no\">", false },
        { "<STATE>", true }, // none: the instance's own default, dark here
    };
    // The same target runs through the cases in order. The one before the last leaves it light, so
    // the bare root has to bring back the dark default and not keep the theme it finds.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        const auto b = stateBody (juce::String (c.root) + "</STATE>");
        target.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (target.ioDark(), c.dark);
    }
}
