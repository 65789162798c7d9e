#include "plugin/PluginProcessor.h"


#include <cmath>

namespace
{
// The skew that puts `centre` at the middle of the knob's travel, in float as the range stores it.
float skewForCentre (float minimum, float maximum, float centre)
{
    return std::log (0.5f) / std::log ((centre - minimum) / (maximum - minimum));
}

std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name,
                                                       float minimum, float maximum, float step,
                                                       float skew, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (minimum, maximum, step, skew),
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterBool> boolParam (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties VorletAudioProcessor::busesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

VorletAudioProcessor::VorletAudioProcessor()
    : AudioProcessor (busesProperties()),
      state (*this, nullptr, "STATE", createLayout())
{
}

VorletAudioProcessor::~VorletAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VorletAudioProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (floatParam ("threshold", "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -14.0f, "dB"));
    layout.add (floatParam ("ratio", "Ratio", 1.1f, 20.0f, 0.1f, skewForCentre (1.1f, 20.0f, 4.0f), 4.0f, ":1"));
    layout.add (floatParam ("attack", "Attack", 0.1f, 100.0f, 0.01f, skewForCentre (0.1f, 100.0f, 5.0f), 10.0f, "ms"));
    layout.add (floatParam ("release", "Release", 20.0f, 2000.0f, 1.0f, skewForCentre (20.0f, 2000.0f, 250.0f), 300.0f, "ms"));
    layout.add (boolParam ("autorelease", "Auto release", true));
    layout.add (floatParam ("mix", "Mix", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%"));
    layout.add (floatParam ("inGain", "Input Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB"));
    layout.add (floatParam ("outGain", "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB"));
    layout.add (boolParam ("gainMatch", "Gain Match", false));
    layout.add (boolParam ("bypass", "Bypass", false));
    layout.add (floatParam ("scFilter", "Sidechain Filter", 20.0f, 1000.0f, 1.0f, skewForCentre (20.0f, 1000.0f, 120.0f), 20.0f, "Hz"));
    layout.add (boolParam ("scListen", "Sidechain Listen", false));
    layout.add (boolParam ("delta", "Delta", false));
    return layout;
}

//==============================================================================
const juce::String VorletAudioProcessor::getName() const { return "QZ Zuz Evur"; }
double VorletAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VorletAudioProcessor::acceptsMidi() const { return false; }
bool VorletAudioProcessor::producesMidi() const { return false; }
bool VorletAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VorletAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

juce::AudioProcessorParameter* VorletAudioProcessor::getBypassParameter() const
{
    return state.getParameter ("bypass");
}

// One program only. Hosts and the VST3 validator reject an unnamed program, so it is "Default".
int VorletAudioProcessor::getNumPrograms() { return 1; }
int VorletAudioProcessor::getCurrentProgram() { return 0; }
void VorletAudioProcessor::setCurrentProgram (int) {}
const juce::String VorletAudioProcessor::getProgramName (int) { return "Default"; }
void VorletAudioProcessor::changeProgramName (int, const juce::String&) {}

bool VorletAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    const auto& mainIn = layout.inputBuses.getReference (0);
    if (! isMonoOrStereo (mainIn) || layout.outputBuses.getReference (0) != mainIn)
        return false;

    if (layout.inputBuses.size() > 1)
    {
        const auto& sidechain = layout.inputBuses.getReference (1);
        if (! sidechain.isDisabled() && ! isMonoOrStereo (sidechain))
            return false;
    }
    return true;
}

//==============================================================================
void VorletAudioProcessor::prepareToPlay (double, int)
{
    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void VorletAudioProcessor::releaseResources() {}

void VorletAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

//==============================================================================
void VorletAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    if (auto xml = state.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VorletAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml != nullptr && xml->getTagName().equalsIgnoreCase (state.state.getType().toString()))
        state.replaceState (juce::ValueTree::fromXml (*xml));
}

//==============================================================================
juce::AudioProcessorValueTreeState& VorletAudioProcessor::ioState() { return state; }

family::IoStage& VorletAudioProcessor::ioStage() { return io; }

juce::String VorletAudioProcessor::ioOutputId() const { return "outGain"; }
bool VorletAudioProcessor::ioHasMatch() const { return true; }
bool VorletAudioProcessor::ioDark() const { return false; }

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorletAudioProcessor();
}
