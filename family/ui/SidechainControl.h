#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace family
{
/** The "SIDECHAIN" pill with an HP field (drag up and down to set "scFilter", double-click
    for off) and a LISTEN field (click to switch "scListen"). It draws itself dim while the
    owner's query says that no external sidechain drives the detector. */
class SidechainControl : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    /** `hasSidechain` tells whether an external sidechain signal is present; it may be empty. */
    SidechainControl (juce::AudioProcessorValueTreeState& state, std::function<bool()> hasSidechain);
    ~SidechainControl() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** The two fields, in the control's own coordinates (right and bottom edges excluded). */
    static juce::Rectangle<float> hpField()      { return { 86.0f, 3.0f, 76.0f, 22.0f }; }
    static juce::Rectangle<float> listenField()  { return { 166.0f, 3.0f, 62.0f, 22.0f }; }

    /** Normalised "scFilter" position after dragging from `startValue` at `startY` to `y`:
        120 pixels up cover the whole travel. */
    static float dragTarget (float startValue, int startY, int y) noexcept;

    /** What the HP field shows for a cut-off in hertz: "HP  off" below 21 Hz. */
    static juce::String hpText (float hertz);

private:
    std::function<bool()> hasSidechain;
    juce::RangedAudioParameter* hpParameter = nullptr;
    juce::RangedAudioParameter* listenParameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> hpAttachment;       // empty when the state lacks "scFilter"
    std::unique_ptr<juce::ParameterAttachment> listenAttachment;   // empty when the state lacks "scListen"
    bool dragging = false;
    int dragStartY = 0;
    float dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainControl)
};
} // namespace family
