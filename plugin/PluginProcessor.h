#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "family/dsp/Compressor.h"
#include "family/dsp/IoStage.h"
#include "family/dsp/SidechainStage.h"
#include "family/state/ThemeState.h"
#include "family/state/EditSession.h"
#include "family/ui/IoHost.h"

#include <atomic>

/** The plug-in: owns the parameters and the stages and wires them, block by block, in the
    order of the signal: the IO stage's input half, the compressor stage (sidechain, compressor,
    delta, listen), the IO stage's output half. */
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

    /** This instance's theme, for the editor and its theme button. */
    ThemeState& themeState() noexcept { return theme; }

    /** A/B compare, undo and the factory presets, for the editor. */
    family::EditSession* ioSession() override { return &session; }

    /** The reduction and the history, for the editor. */
    const family::CompressorFeed& compressorFeed() const noexcept { return compressor.feed(); }
    static constexpr int historySize = family::CompressorFeed::historySize;

    //==============================================================================
    /** The compressor stage, run once per block between the input gain and gain match, on the
        whole host buffer (main channels, then the sidechain's): the sidechain decision, the
        compressor, delta and sidechain listen. */
    void processMain (juce::AudioBuffer<float>&, juce::MidiBuffer&);

    /** Resets the compressor for a new sample rate (part of prepareToPlay). */
    void prepareCompressor (double sampleRate);

    /** Sizes the sidechain stage's buffers and rearms its latch (part of prepareToPlay). */
    void prepareSidechainStage (double sampleRate, int maximumBlockSize);

    /** 1 while delta or listen replaces the output, else 0 (audio thread). */
    float monitoring() const noexcept { return monitoringFlag; }

    // Published by the audio thread: whether the sidechain drove the last block (the sidechain
    // control shows it) and a count of compressor-stage runs (the editor's heartbeat).
    std::atomic<bool> sidechainActive { false };
    std::atomic<int> blockCounter { 0 };

private:
    static BusesProperties busesProperties();
    family::CompressorSettings compressorSettings() const noexcept;

    juce::AudioProcessorValueTreeState state;
    juce::AudioProcessorParameter* const bypassParameter;   // the host asks for it every block
    family::IoStage io;
    family::SidechainStage sidechainStage;
    family::Compressor compressor;
    ThemeState theme;
    family::EditSession session;

    bool sidechainSeen = false;   // audio thread: the sidechain has carried signal since prepare
    float monitoringFlag = 0.0f;

    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* ratioParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* autoReleaseParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* sidechainGainParam = nullptr;
    family::LastGain<family::linearGain> sidechainGainOf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletAudioProcessor)
};
