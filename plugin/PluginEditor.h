#pragma once

#include "plugin/AdvancedPanel.h"
#include "plugin/HistoryView.h"
#include "plugin/PluginProcessor.h"

#include "family/ui/DeltaControl.h"
#include "family/ui/EditorTick.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/HelpButton.h"
#include "family/ui/HelpTooltipWindow.h"
#include "family/ui/HoldTracker.h"
#include "family/ui/LayerCache.h"
#include "family/ui/PeakHold.h"
#include "family/ui/PillToggle.h"
#include "family/ui/SidechainControl.h"
#include "family/ui/ThemeButton.h"

#include <array>
#include <memory>

/** The editor's content: header, delta and sidechain controls, the five knobs with the "Auto"
    toggle, the history graph, and the advanced panel that its "ADVANCED" toggle lays over the
    graph's plot. Always 700 x 520; family::ScalingEditor scales it. */
class VorletAudioProcessorEditor : public juce::Component,
                                   public family::EditorTick
{
public:
    explicit VorletAudioProcessorEditor (VorletAudioProcessor&);
    ~VorletAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** One 33 ms step of the editor: theme, heartbeat, release knob, history snapshot, guide, and a repaint of
        the parts of the history graph that changed. */
    void timerCallback() override;

    /** No block since the last step, the readout dark with its holds down, and the graph showing
        the threshold the knob holds. */
    bool atRest() const override;

    //==============================================================================
    /** A knob that a drag moves from step to step, nearest on a logarithmic scale,
        with a dot beside the arc for every step. */
    class SteppedSlider : public juce::Slider
    {
    public:
        SteppedSlider (juce::Slider::SliderStyle, juce::Slider::TextEntryBoxPosition);
        ~SteppedSlider() override;

        void paint (juce::Graphics&) override;
        double snapValue (double attemptedValue, juce::Slider::DragMode) override;

        juce::Array<double> steps; // ascending

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SteppedSlider)
    };

private:
    void readHistory();
    void updateGuide();
    void toggleTheme();
    void showAdvanced (bool open);
    void paintBackground (juce::Graphics&);
    void drawBackground (juce::Graphics&);

    VorletAudioProcessor& processor;
    family::DeltaControl deltaControl;
    family::SidechainControl sidechainControl;
    FamilyLookAndFeel look;
    family::LayerCache background { true };
    bool paintingChildren = false; // between paint() and paintOverChildren(): the children are painted over the background
    family::HelpTooltipWindow tooltipWindow;
    juce::Slider thresholdKnob;
    SteppedSlider ratioKnob, attackKnob, releaseKnob;
    juce::Slider mixKnob;
    juce::ToggleButton autoReleaseButton { "Auto" };
    HistoryView history { look };
    ThemeButton themeButton;
    HelpButton helpButton;
    AdvancedPanel advancedPanel { processor.ioState(), look };
    family::PillToggle advancedToggle { "Advanced" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> thresholdAttachment, ratioAttachment,
        attackAttachment, releaseAttachment, mixAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoReleaseAttachment;
    family::HoldTracker holdTracker;
    juce::Rectangle<int> historyPanel, knobRow;
    std::array<juce::Rectangle<int>, 5> knobCells;

    // The history graph's display state, carried from tick to tick.
    HistoryView::Snapshot historyShown;
    int lastBlockCount = 0;
    int staleTicks = 0;
    static constexpr int staleAfterTicks = 6; // steps without a block before the readout goes dark
    float grSmoothed = 0.0f;
    family::PeakHold grHoldShort { 24, 0.12f }, grHoldLong { 60, 0.3f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletAudioProcessorEditor)
};
