/*
 * Checks the plug-in's parameters against one hand-written table, then drives them the ways a host
 * does: by normalised position, by plain value and by typed text. The fixture gives each test a
 * fresh processor, so what one test writes never reaches the next. The layout test walks the table
 * by index, which makes row order part of what is checked; the others look a parameter up by id,
 * write to it and convert the stored value back to plain units.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter in plain units, not normalised ones. The text can be a word where the
// value is an end of the range: 40 dB of range and a 20000 Hz low pass both read "Off".
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isBool;
    // The skew follows from the value wanted at mid travel: log(0.5) / log((centre - minimum) /
    // (maximum - minimum)). For the ratio with 4 in the centre that is log(0.5) / log(2.9 / 18.9),
    // about 0.36979. Changing an end of a skewed range therefore changes its skew too.
    float minimum, maximum, step, skew, defaultValue;
    const char* label;
    const char* defaultText;
};

// The product's parameter table, in the order the host sees it.
const ParameterRow parameterTable[] = {
    { "threshold", "Threshold", false, -60.0f, 0.0f, 0.1f, 1.0f, -14.0f, "dB", "-14.0" },
    { "ratio", "Ratio", false, 1.1f, 20.0f, 0.1f, 0.36978674f, 4.0f, ":1", "4.0" },
    { "attack", "Attack", false, 0.1f, 100.0f, 0.01f, 0.22990455f, 10.0f, "ms", "10.00" },
    { "release", "Release", false, 20.0f, 2000.0f, 1.0f, 0.32197878f, 300.0f, "ms", "300" },
    { "autorelease", "Auto release", true, 0, 1, 1, 1, 1.0f, "", "On" },
    { "mix", "Mix", false, 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%", "100" },
    { "inGain", "Input Gain", false, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", "0.0" },
    { "outGain", "Output Gain", false, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", "0.0" },
    { "gainMatch", "Gain Match", true, 0, 1, 1, 1, 0.0f, "", "Off" },
    { "bypass", "Bypass", true, 0, 1, 1, 1, 0.0f, "", "Off" },
    { "scFilter", "Sidechain Filter", false, 20.0f, 1000.0f, 1.0f, 0.30369461f, 20.0f, "Hz", "20" },
    { "scListen", "Sidechain Listen", true, 0, 1, 1, 1, 0.0f, "", "Off" },
    { "delta", "Delta", true, 0, 1, 1, 1, 0.0f, "", "Off" },
    { "knee", "Knee", false, 0.0f, 24.0f, 0.1f, 1.0f, 6.0f, "dB", "6.0" },
    { "range", "Range", false, 1.0f, 40.0f, 0.1f, 0.54765397f, 40.0f, "dB", "Off" },
    { "link", "Stereo Link", false, 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%", "100" },
    { "channelMode", "Channel Mode", false, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Stereo" },
    { "scLowPass", "Sidechain Low Pass", false, 200.0f, 20000.0f, 1.0f, 0.28906482f, 20000.0f, "Hz", "Off" },
    { "scBellFreq", "Sidechain Bell Freq", false, 60.0f, 16000.0f, 1.0f, 0.24486715f, 1000.0f, "Hz", "1000" },
    { "scBellGain", "Sidechain Bell Gain", false, -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, "dB", "0.0" },
    { "lookahead", "Lookahead", false, 0.0f, 10.0f, 0.1f, 1.0f, 0.0f, "ms", "0.0" },
    { "oversampling", "Oversampling", false, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, "", "Off" },
    { "clip", "Clip", true, 0, 1, 1, 1, 0.0f, "", "Off" },
};

class ParameterTest : public ::testing::Test
{
protected:
    // Declared before the processor so that JUCE is initialised first and shut down last; members
    // are built in this order and destroyed in reverse.
    juce::ScopedJuceInitialiser_GUI juceInit;
    VorletAudioProcessor processor;

    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor.ioState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};
} // namespace

TEST_F (ParameterTest, LayoutMatchesTheTableInHostOrder)
{
    const auto& params = processor.getParameters();
    // The loop pairs entries by index, so the sizes have to agree first: the test stops here when
    // a parameter was added or removed without its row.
    ASSERT_EQ (params.size(), (int) std::size (parameterTable));

    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), row.id);
        // JUCE uses the version hint to order Audio Unit parameters, so a changed hint can move a
        // parameter for those hosts even when this list keeps its order.
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        // Works both ways: a switch must be a bool parameter, and a row that isn't one must not
        // be.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr, row.isBool);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // The skew comes out of logarithms, so it is compared within a small absolute tolerance.
        EXPECT_NEAR (range.skew, row.skew, 2e-7f);

        // getValue() is normalised and has to go back through the range. The current value is
        // checked as well as the default, because a new processor must start out on its defaults.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText);
    }
}

TEST_F (ParameterTest, SkewedRangesPutTheirCentreAtMidTravel)
{
    struct Case { const char* id; float normalised; float expected; };
    const Case cases[] = {
        { "ratio", 0.0f, 1.1f },   // never 1.0: the step counts from the minimum
        { "ratio", 0.5f, 4.0f },
        { "ratio", 1.0f, 20.0f },
        { "attack", 0.5f, 5.0f },
        { "release", 0.5f, 250.0f },
        { "scFilter", 0.5f, 120.0f },
        { "threshold", 0.5f, -30.0f },
        { "range", 0.5f, 12.0f },
        { "scLowPass", 0.5f, 2000.0f },
        { "scBellFreq", 0.5f, 1000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " @ " + juce::String (c.normalised));
        auto& p = param (c.id);
        p.setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), c.expected, 1e-4f);
    }
}

// convertTo0to1 limits the value to the range and snaps it before normalising. Steps count from
// the minimum: a ratio of 4.04 lies 29.4 steps above 1.1, which rounds to 29 and gives 4.0. An
// input gain of 7.06 lies 310.6 steps above -24 and becomes 7.1.
TEST_F (ParameterTest, HostValuesAreClampedAndSnappedToTheStep)
{
    struct Case { const char* id; float value; float expected; };
    const Case cases[] = {
        { "inGain", 7.06f, 7.1f },
        { "threshold", -80.0f, -60.0f },
        { "ratio", 1.0f, 1.1f },
        { "ratio", 4.04f, 4.0f },
        { "attack", 10.004f, 10.0f },
        { "release", 300.4f, 300.0f },
        { "mix", 49.6f, 50.0f },
        { "scFilter", 2000.0f, 1000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + juce::String (c.value));
        auto& p = param (c.id);
        p.setValueNotifyingHost (p.convertTo0to1 (c.value));
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), c.expected, 1e-4f);
    }
}

// Typed text goes through the same limits and steps as a host value. Text without a number reads
// as 0, so "abc" puts the threshold at 0 dB, and a unit after the number is ignored.
TEST_F (ParameterTest, TextConvertsBothWays)
{
    struct Case { const char* id; const char* typed; float expected; const char* shown; };
    const Case cases[] = {
        { "threshold", "-70", -60.0f, "-60.0" },
        { "threshold", "abc", 0.0f, "0.0" },
        { "threshold", "-20.04 dB", -20.0f, "-20.0" },
        { "attack", "0.123", 0.12f, "0.12" },
        { "release", "1234.4", 1234.0f, "1234" },
        { "bypass", "yes", 1.0f, "On" },
        { "bypass", "TRUE", 1.0f, "On" },
        { "bypass", "2", 1.0f, "On" },
        { "bypass", "0", 0.0f, "Off" },
        { "bypass", "off", 0.0f, "Off" },
        { "delta", "No", 0.0f, "Off" },
        { "delta", "on", 1.0f, "On" },
        { "range", "off", 40.0f, "Off" },
        { "range", "12.04", 12.0f, "12.0" },
        { "range", "99", 40.0f, "Off" },
        { "scLowPass", "OFF", 20000.0f, "Off" },
        { "scLowPass", "4500.4", 4500.0f, "4500" },
        { "channelMode", "Mid/Side", 1.0f, "Mid/Side" },
        { "channelMode", "Stereo", 0.0f, "Stereo" },
        { "knee", "0", 0.0f, "0.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- '" + c.typed + "'");
        auto& p = param (c.id);
        p.setValueNotifyingHost (p.getValueForText (c.typed));
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), c.expected, 1e-4f);
        // The text is made from the stored value, not from what was typed: "99" for the range is
        // limited to 40, the top of its range, and so reads back as "Off".
        EXPECT_EQ (p.getCurrentValueAsText(), c.shown);
    }

    // A host that asks for a short text gets it cut to that length.
    EXPECT_EQ (param ("attack").getText (param ("attack").convertTo0to1 (10.0f), 3), "10.");
}
