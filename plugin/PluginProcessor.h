#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "family/ui/IoHost.h"
#include "family/dsp/IoStage.h"
#include "family/dsp/SidechainStage.h"
#include "family/state/ThemeState.h"
#include "family/state/EditSession.h"
#include "family/dsp/LinearSmoother.h"

#include <array>
#include <atomic>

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

    //==============================================================================
    /** The compressor stage, run once per block between the input gain and gain match:
        detector, gain computer, wet/dry mix, history, delta and sidechain listen. */
    void processMain (juce::AudioBuffer<float>&, juce::MidiBuffer&);

    /** Resets the compressor for a new sample rate (part of prepareToPlay). */
    void prepareCompressor (double sampleRate);

    /** Sizes the sidechain stage's buffers and rearms its latch (part of prepareToPlay). */
    void prepareSidechainStage (double sampleRate, int maximumBlockSize);

    static constexpr int historySize = 400;

private:
    static BusesProperties busesProperties();

    juce::AudioProcessorValueTreeState state;
    family::IoStage io;
    family::SidechainStage sidechainStage;

public:
    //==============================================================================
    // Published by the audio thread; the editor and the sidechain control poll them.
    std::atomic<bool> sidechainActive { false };

private:
    bool sidechainSeen = false;

public:
    float monitoring = 0.0f; // audio thread only: 1 while delta or listen replaces the output
    std::atomic<int> blockCounter { 0 };

private:
    std::atomic<float>* sidechainGainParam = nullptr;

    ThemeState theme;
    family::EditSession session;

public:
    std::atomic<float> grNow { 0.0f };

private:
    // The compressor's working state, audio thread only.
    double compRate = 48000.0;
    int historyInterval = 960;
    int historyCount = 0;
    bool autoRelease = false;
    float envelopeDecay = 0.99f;
    float grAverageCoeff = 0.999f;
    float attackCoeff = 0.9f;
    float releaseCoeff = 0.999f;
    float blockThreshold = -14.0f;
    float blockRatio = 4.0f;
    float detectorHpf[5] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float detectorState[2][2] {};
    float envelope = 0.0f;
    float grDb = 0.0f;
    float grAverage = 0.0f;
    float inPeak = 0.0f, outPeak = 0.0f, grPeak = 0.0f;
    LinearSmoother mixSmoother;

public:
    // The history feed: one point per 20 ms, historyWrite is the oldest point.
    std::atomic<int> historyWrite { 0 };
    std::array<std::atomic<float>, historySize> historyIn, historyOut, historyGr;

private:
    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* ratioParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* autoReleaseParam = nullptr;
    std::atomic<float>* mixParam = nullptr;

    void resetHistory();
    template <int detectorChannels>
    void runCompressor (juce::AudioBuffer<float>&, int numSamples, const float* detector0, const float* detector1);
    void recoverFromNonFinite();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletAudioProcessor)
};
