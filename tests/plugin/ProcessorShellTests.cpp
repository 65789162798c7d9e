/*
 * Pins down what a host learns from the processor without playing audio: the channel layouts it
 * takes, its buses, its bypass parameter and its single program. Candidate layouts are only asked
 * about, never applied, so one processor can answer for all of them.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// The order of the input buses matters: the main input is bus 0 and the sidechain bus 1. An empty
// optional leaves the sidechain bus out altogether, whereas Set::disabled() keeps the bus with no
// channels; hosts may offer either.
juce::AudioProcessor::BusesLayout layout (Set in, Set out, std::optional<Set> sidechain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    if (sidechain)
        l.inputBuses.add (*sidechain);
    l.outputBuses.add (out);
    return l;
}
} // namespace

// Main input and output must have the same width, mono or stereo. The sidechain may be missing,
// disabled, mono or stereo, whatever the width of the main buses.
TEST (ProcessorShell, AcceptsExactlyTheSupportedLayouts)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    VorletAudioProcessor processor;

    struct Case { const char* what; juce::AudioProcessor::BusesLayout layout; bool accepted; };
    const Case cases[] = {
        { "stereo, sidechain disabled", layout (Set::stereo(), Set::stereo(), Set::disabled()), true },
        { "mono, no sidechain bus", layout (Set::mono(), Set::mono(), std::nullopt), true },
        { "stereo, mono sidechain", layout (Set::stereo(), Set::stereo(), Set::mono()), true },
        { "mono, stereo sidechain", layout (Set::mono(), Set::mono(), Set::stereo()), true },
        { "stereo, stereo sidechain", layout (Set::stereo(), Set::stereo(), Set::stereo()), true },
        { "mono in, stereo out", layout (Set::mono(), Set::stereo(), Set::disabled()), false },
        { "stereo in, mono out", layout (Set::stereo(), Set::mono(), Set::disabled()), false },
        { "5.1 main", layout (Set::create5point1(), Set::create5point1(), Set::disabled()), false },
        { "3-channel sidechain", layout (Set::stereo(), Set::stereo(), Set::createLCR()), false },
        { "disabled main input", layout (Set::disabled(), Set::disabled(), Set::disabled()), false },
        { "LCR main", layout (Set::createLCR(), Set::createLCR(), std::nullopt), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;

    // Unlike the disabled main input above, this layout has no input bus at all, so the check must
    // cope with an empty list.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInput));
}

TEST (ProcessorShell, IdentityBusesAndPrograms)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    VorletAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "QZ Zuz Evur");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // Lookahead defaults to 0 ms and oversampling to "Off", so a new processor has no delay to
    // report.
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // The counts are asserted because the lines below dereference the buses.
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 1)->getDefaultLayout(), Set::stereo());

    // The host's bypass switch is the plug-in's own "bypass" parameter.
    EXPECT_EQ (processor.getBypassParameter(), processor.ioState().getParameter ("bypass"));

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // There is just the one program, so selecting another and renaming it must both leave things
    // as they were.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    EXPECT_EQ (processor.ioOutputId(), "outGain");
    EXPECT_TRUE (processor.ioHasMatch());
}
