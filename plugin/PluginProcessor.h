#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "family/dsp/CompressorStage.h"
#include "family/dsp/IoStage.h"
#include "family/state/ThemeState.h"
#include "family/state/EditSession.h"
#include "family/ui/IoHost.h"

#include <atomic>

/** The plug-in: owns the parameters and the stages and wires them, block by block, in the
    order of the signal: the IO stage's input half, the compressor stage (sidechain, compressor,
    delta, listen), the IO stage's output half. */
class VorletAudioProcessor final : public juce::AudioProcessor,
                                   public family::IoHost,
                                   private juce::AudioProcessorValueTreeState::Listener,
                                   private juce::Timer
{
public:
    VorletAudioProcessor();
    ~VorletAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** The parameters added after the first release: a saved block (and a saved A/B slot)
        carries them only while they are away from their defaults. */
    static juce::StringArray laterParameterIds();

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
    family::IoFeed& ioFeed() override;
    juce::String ioOutputId() const override;
    bool ioHasMatch() const override;
    bool ioDark() const override;

    /** The input/output stage, for inspection. */
    family::IoStage& ioStage() noexcept { return io; }

    /** This instance's theme, for the editor and its theme button. */
    ThemeState& themeState() noexcept { return theme; }

    /** A/B compare, undo and the factory presets, for the editor. */
    family::EditSession* ioSession() override { return &session; }

    /** The reduction, the history and the heartbeat, for the editor. */
    const family::CompressorFeed& compressorFeed() const noexcept { return stage.feed(); }
    static constexpr int historySize = family::CompressorFeed::historySize;

    /** Whether the external sidechain drove the last block, for the sidechain control. */
    bool sidechainActive() const noexcept { return stage.sidechainActive(); }

    /** Whether the editor shows its advanced panel: the editor's own state, which an editor closed
        and opened again finds as it was, for as long as this instance lives. Never saved; message
        thread only. */
    bool advancedPanelOpen() const noexcept { return advancedOpen; }
    void setAdvancedPanelOpen (bool open) noexcept { advancedOpen = open; }

private:
    static BusesProperties busesProperties();
    family::CompressorStageSettings stageSettings() const noexcept;
    int sidechainChannels() const noexcept;

    // The latency the lookahead and oversampling ask for, told to the host from the message thread.
    int wantedLatency() const noexcept;
    void reportLatency();
    void parameterChanged (const juce::String&, float) override;
    void timerCallback() override;

    juce::AudioProcessorValueTreeState state;
    juce::AudioProcessorParameter* const bypassParameter;   // the host asks for it every block
    family::IoStage io;
    family::CompressorStage stage;
    ThemeState theme;
    family::EditSession session;
    bool advancedOpen = false;

    // The compressor stage's parameters, read once per block.
    struct StageSources
    {
        std::atomic<float>* threshold = nullptr;
        std::atomic<float>* ratio = nullptr;
        std::atomic<float>* attack = nullptr;
        std::atomic<float>* release = nullptr;
        std::atomic<float>* autoRelease = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* inGain = nullptr;
        std::atomic<float>* scFilter = nullptr;
        std::atomic<float>* scListen = nullptr;
        std::atomic<float>* delta = nullptr;
        std::atomic<float>* knee = nullptr;
        std::atomic<float>* range = nullptr;
        std::atomic<float>* link = nullptr;
        std::atomic<float>* channelMode = nullptr;
        std::atomic<float>* scLowPass = nullptr;
        std::atomic<float>* scBellFreq = nullptr;
        std::atomic<float>* scBellGain = nullptr;
        std::atomic<float>* lookahead = nullptr;
        std::atomic<float>* oversampling = nullptr;
        std::atomic<float>* clip = nullptr;
    };
    StageSources sources;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletAudioProcessor)
};
