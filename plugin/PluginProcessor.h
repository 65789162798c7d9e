#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "family/IoHost.h"
#include "family/IoStage.h"

class VorletAudioProcessor final : public juce::AudioProcessor,
                                   public family::IoHost
{
public:
    VorletAudioProcessor();
    ~VorletAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==============================================================================
    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& ioState() override;
    family::IoStage& ioStage() override;
    juce::String ioOutputId() const override;
    bool ioHasMatch() const override;
    bool ioDark() const override;

private:
    static BusesProperties busesProperties();

    juce::AudioProcessorValueTreeState state;
    family::IoStage io;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletAudioProcessor)
};
