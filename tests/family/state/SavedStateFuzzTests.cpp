#include "SavedStateSupport.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

// A host may hand back any bytes at all: a project file damaged on disk, a preset from another
// plug-in, a truncated copy. Mutated copies of a real block must either be ignored whole or
// restore values that the parameters can hold; nothing may crash (this also runs under
// AddressSanitizer and UndefinedBehaviorSanitizer, see tools/test-sanitized.sh).

namespace
{
using namespace qztest;

constexpr juce::int64 fuzzSeed = 0x5a7ed2026;
constexpr int mutationCount = 100000;

const char* const fragments[] = {
    "<", ">", "/>", "</", "\"", "'", "=", "&", "&#x", "&#x41;", "&#65;", "&amp;", "&lt;", "&#",
    "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<?xml version=\"1.0\"?>", " ", "\t", "\r\n",
    "<!DOCTYPE STATE [<!ENTITY a \"&?a;\">]>", "&a;", "&<a><a>;",
    "<PARAM id=\"threshold\" value=\"1e999\"/>", "<PARAM id=\"ratio\"/>", "<PARAM id=\"zzz\" value=\"1\"/>",
    "<NOTE id=\"mix\" value=\"7\"/>", "</STATE>", "<STATE>", "<state>", "base64:", " id=\"", " value=\"",
    " darkMode=\"", "\xff", "\xc0", "\xf0\x9f", "\xe2\x82\xac", "PARAM", "STATE",
    "<OTHERSLOT slot=\"A\" threshold=\"-70\" mix=\"x\" ratio=\"1e999\"/>", "<OTHERSLOT>", "</OTHERSLOT>",
    " slot=\"B\"", " slot=\"A\"", "OTHERSLOT", " attack=\"", "<OTHERSLOT><PARAM id=\"mix\" value=\"3\"/></OTHERSLOT>",
};

// The slot not shown, as a restore left it, must hold values the parameters can hold.
bool otherSlotIsValid (VorletAudioProcessor& p, juce::String& problem)
{
    const auto& session = *p.ioSession();
    for (const auto& [id, value] : session.compareSlots().otherSlot (session.current()))
    {
        const auto& range = qztest::parameter (p, id)->getNormalisableRange();
        const auto steps = (double) (value - range.start) / (double) range.interval;
        if (! std::isfinite (value) || value < range.start || value > range.end || std::abs (steps - std::round (steps)) >= 1.0e-3)
        {
            problem = id + " = " + juce::String (value);
            return false;
        }
    }
    return true;
}

const char* const hugeValues[] = {
    "1e99999999999", "-1e99999999999", "1e-99999999999", "nan", "-nan", "inf", "-inf",
    "-2147483648", "4294967296", "9223372036854775808", "0x10", "  12abc", "", "&#x41;", "1e39", "-3.4e38",
};

std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

void setLength (std::string& bytes, juce::uint32 length)
{
    for (size_t i = 0; i < 4 && 4 + i < bytes.size(); ++i)
        bytes[4 + i] = (char) (juce::uint8) (length >> (8 * i));
}

void fixLength (std::string& bytes)
{
    if (bytes.size() >= 9)
        setLength (bytes, (juce::uint32) (bytes.size() - 9));
}

// One of a few kinds of damage; the kind's name goes into any failure message.
const char* mutate (std::string& bytes, juce::Random& random)
{
    const auto position = [&] { return bytes.empty() ? (size_t) 0 : (size_t) random.nextInt ((int) bytes.size() + 1); };

    switch (random.nextInt (7))
    {
        case 0:
        {
            for (int flips = 1 + random.nextInt (8); --flips >= 0 && ! bytes.empty();)
                bytes[(size_t) random.nextInt ((int) bytes.size())] ^= (char) (1 << random.nextInt (8));
            return "bit flips";
        }
        case 1:
            bytes.resize (position());
            return "truncation";
        case 2:
        {
            const juce::uint32 lengths[] = { 0, 1, 8, (juce::uint32) bytes.size() - 10, (juce::uint32) bytes.size() - 9,
                                             (juce::uint32) bytes.size(), 0x7fffffffu, 0x80000000u, 0xffffffffu,
                                             (juce::uint32) random.nextInt() };
            setLength (bytes, lengths[random.nextInt ((int) std::size (lengths))]);
            return "lying length";
        }
        case 3:
        {
            std::string inserted;
            if (random.nextBool())
                for (int n = 1 + random.nextInt (16); --n >= 0;)
                    inserted += (char) random.nextInt (256);
            else
                inserted = fragments[random.nextInt ((int) std::size (fragments))];

            bytes.insert (std::min (position(), bytes.size()), inserted);
            if (random.nextInt (4) != 0)
                fixLength (bytes);
            return "inserted bytes";
        }
        case 4:
        {
            // Replace the text of one attribute with something no float holds, or with a lot of it.
            std::vector<size_t> starts;
            for (auto at = bytes.find ("=\""); at != std::string::npos; at = bytes.find ("=\"", at + 1))
                starts.push_back (at + 2);
            if (starts.empty())
                return "no attribute";

            const auto start = starts[(size_t) random.nextInt ((int) starts.size())];
            const auto end = bytes.find ('"', start);
            if (end == std::string::npos)
                return "no attribute";

            std::string value;
            switch (random.nextInt (4))
            {
                case 0:  value = std::string ((size_t) 1 + (size_t) random.nextInt (20000), '9'); break;
                case 1:  value = "-" + std::string ((size_t) 1 + (size_t) random.nextInt (20000), '7') + ".5e-3"; break;
                case 2:  value = std::string ((size_t) 1 + (size_t) random.nextInt (100000), 'x'); break;
                default: value = hugeValues[random.nextInt ((int) std::size (hugeValues))]; break;
            }
            bytes.replace (start, end - start, value);
            fixLength (bytes);
            return "huge attribute value";
        }
        case 5:
        {
            const auto from = position();
            const auto count = (size_t) random.nextInt (32);
            bytes.erase (std::min (from, bytes.size()), count);
            if (random.nextBool())
                fixLength (bytes);
            return "deleted bytes";
        }
        default:
        {
            // Duplicate a stretch in place: repeated nodes, repeated attributes, nesting.
            const auto from = position();
            const auto count = std::min ((size_t) random.nextInt (200), bytes.size() - std::min (from, bytes.size()));
            bytes.insert (std::min (from, bytes.size()), bytes.substr (std::min (from, bytes.size()), count));
            fixLength (bytes);
            return "repeated stretch";
        }
    }
}

juce::String printable (const std::string& bytes)
{
    juce::String s;
    for (auto c : bytes.substr (0, 600))
        s << (c >= 32 && c < 127 ? juce::String::charToString ((juce::juce_wchar) c)
                                 : "\\x" + juce::String::toHexString ((int) (juce::uint8) c).paddedLeft ('0', 2));
    return s + (bytes.size() > 600 ? "..." : "");
}
} // namespace

using SavedStateFuzz = WithCleanSettings;

TEST_F (SavedStateFuzz, MutatedBlocksAreIgnoredOrRestoreValuesTheParametersCanHold)
{
    // The seed block carries everything a block can: the theme, unknown nodes, every parameter,
    // and the A/B slot not shown (B is shown, A differs from it).
    VorletAudioProcessor source;
    const auto start = blockFromText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE darkMode=\"1\" x=\"y\">"
                                      "<PARAM id=\"threshold\" value=\"-23.4\"/><PARAM id=\"zzz\" value=\"1\"/>"
                                      "<OTHER><PARAM id=\"mix\" value=\"5\"/></OTHER></STATE>");
    source.setStateInformation (start.getData(), (int) start.getSize());
    source.ioSession()->switchSlot();
    for (const auto& id : parameterIds())
        if (id != "threshold")
            setValue (source, id, parameter (source, id)->convertFrom0to1 (0.3f));

    juce::MemoryBlock seedBlock;
    source.getStateInformation (seedBlock);
    const auto original = textOf (seedBlock);
    ASSERT_NE (original.find ("<OTHERSLOT slot=\"A\""), std::string::npos) << original;

    const auto trace = std::getenv ("QZ_FUZZ_TRACE") != nullptr;
    VorletAudioProcessor target, check;
    juce::Random random (fuzzSeed);
    int accepted = 0;

    for (int i = 0; i < mutationCount; ++i)
    {
        auto bytes = original;
        std::string kinds = mutate (bytes, random);
        for (int more = random.nextInt (3); --more >= 0;)
            kinds += std::string (" + ") + mutate (bytes, random);

        // An exactly sized copy, so that the sanitizer sees any read past its end.
        juce::HeapBlock<char> data (bytes.size());
        std::copy (bytes.begin(), bytes.end(), data.get());

        // From a known state, so that a restore of the unchanged parts shows too.
        for (auto* p : target.getParameters())
            p->setValueNotifyingHost (0.77f);

        const auto before = rawValues (target);
        // A hang or a sanitizer's abort reports no iteration: QZ_FUZZ_TRACE=1 names each one first.
        if (trace)
            std::cerr << "mutation " << i << " (" << kinds << ")" << std::endl;
        target.setStateInformation (bytes.empty() ? nullptr : data.get(), (int) bytes.size());
        const auto after = rawValues (target);
        [[maybe_unused]] const auto dark = target.ioDark();

        const auto context = [&] { return "seed " + juce::String (fuzzSeed) + ", mutation " + juce::String (i)
                                          + " (" + kinds + "), block: " + printable (bytes); };

        juce::String slotProblem;
        ASSERT_TRUE (otherSlotIsValid (target, slotProblem)) << slotProblem << "; " << context();

        if (after == before)
            continue;

        ++accepted;
        for (const auto& id : parameterIds())
            ASSERT_TRUE (isValidValue (target, id)) << id << " = " << after.at (id) << "; " << context();

        // Now and then: what was restored saves and restores again unchanged.
        if (accepted % 64 == 0)
        {
            juce::MemoryBlock saved;
            target.getStateInformation (saved);
            check.setStateInformation (saved.getData(), (int) saved.getSize());
            ASSERT_EQ (rawValues (check), after) << context();
            const auto& a = *target.ioSession();
            const auto& b = *check.ioSession();
            ASSERT_EQ (b.showingB(), a.showingB()) << context();
            ASSERT_EQ (b.compareSlots().otherSlot (b.current()), a.compareSlots().otherSlot (a.current())) << context();
        }
    }

    // The mutations must also have reached the restore, not only the early checks.
    EXPECT_GT (accepted, mutationCount / 20);
}
