#pragma once

#include "plugin/PluginProcessor.h"

#include "family/ui/DeltaControl.h"
#include "family/ui/EditorTick.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/HelpButton.h"
#include "family/ui/HelpTooltipWindow.h"
#include "family/ui/HoldTracker.h"
#include "family/ui/LayerCache.h"
#include "family/ui/PeakHold.h"
#include "family/ui/SidechainControl.h"
#include "family/ui/ThemeButton.h"

#include <array>
#include <limits>
#include <memory>

/** The editor's content: header, delta and sidechain controls, the five knobs with the "Auto"
    toggle, and the history graph. Always 700 x 520; family::ScalingEditor scales it. */
class VorletAudioProcessorEditor : public juce::Component,
                                   public family::EditorTick
{
public:
    explicit VorletAudioProcessorEditor (VorletAudioProcessor&);
    ~VorletAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One 33 ms step of the editor: theme, heartbeat, release knob, history snapshot, guide, and a repaint of
        the parts of the history graph that changed. */
    void timerCallback() override;

    static constexpr int historyPoints = VorletAudioProcessor::historySize;

    /** What the history graph highlights for the control in use. */
    enum class GuideKind
    {
        none = 0,
        threshold = 1,
        mix = 4,
        ratio = 5,
        attack = 6,
        release = 7
    };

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

    //==============================================================================
    /** The eight-second graph of input level, output level, threshold and gain reduction,
        with the current reduction as a number and a ladder. It has no timer: the editor
        copies the compressor's history into it and calls repaintWhatChanged(). */
    class HistoryView : public juce::Component,
                        public juce::SettableTooltipClient
    {
    public:
        HistoryView();
        ~HistoryView() override;

        void paint (juce::Graphics&) override;

        /** Repaints what differs from the last repaint: of the plot, when only the history
            moved, the rows its bars and levels reach now or reached then (see
            repaintHistoryMoved()); the readout's number
            when it or its colour changed, the ladder's steps that lit, went out or gained or
            lost the hold mark. */
        void repaintWhatChanged();

        /** The plot with its guides, and the readout column to its right. */
        juce::Rectangle<int> plotArea() const;
        juce::Rectangle<int> columnArea() const;

        std::array<float, historyPoints> inLevels {}, outLevels {}, grLevels {};
        float thresholdDb = -14.0f;
        float grShown = 0.0f;
        float grHoldShort = 0.0f;
        float grHoldLong = 0.0f;
        bool active = false;
        GuideKind guideKind = GuideKind::none;
        juce::String guideText;
        float mixShown = 1.0f;
        float ratioShown = 0.0f;
        const FamilyLookAndFeel* lookAndFeel = nullptr; // the editor's, not owned

    private:
        struct Plot
        {
            std::array<float, historyPoints> in {}, out {}, gr {};
            float thresholdDb = 0.0f, mixShown = 0.0f, ratioShown = 0.0f;
            GuideKind guideKind = GuideKind::none;
            juce::String guideText;

            bool operator== (const Plot&) const;
        };

        struct Column
        {
            float value = std::numeric_limits<float>::quiet_NaN(); // the number's, formatted only when it changes
            juce::String number;
            bool bright = false;
            int litSteps = 0, holdStep = -1;
        };

        /** The rows, in view coordinates, that a plot's history reaches: the bars from the end of
            the shortest down to the end of the longest, the levels from the highest point to the
            lowest. */
        struct Reach
        {
            float barsTop = 0.0f, barsBottom = 0.0f, levelsTop = 0.0f, levelsBottom = 0.0f;
            bool finite = true;
        };

        Plot plotNow() const;
        Column columnNow() const;
        Reach reachOf (const Plot&) const;
        void repaintHistoryMoved (const Reach& before, const Reach& now);
        void repaintLadderSteps (const Column& now, const Column& before);
        bool stepLit (int step) const;
        bool holdMarkOn (int step) const;

        Plot plotPainted;
        Column columnPainted;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryView)
    };

private:
    void readHistory();
    void updateGuide();
    void toggleTheme();
    void paintBackground (juce::Graphics&);

    VorletAudioProcessor& processor;
    family::DeltaControl deltaControl;
    family::SidechainControl sidechainControl;
    FamilyLookAndFeel look;
    family::LayerCache background { true };
    family::HelpTooltipWindow tooltipWindow;
    juce::Slider thresholdKnob;
    SteppedSlider ratioKnob, attackKnob, releaseKnob;
    juce::Slider mixKnob;
    juce::ToggleButton autoReleaseButton { "Auto" };
    HistoryView history;
    ThemeButton themeButton;
    HelpButton helpButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> thresholdAttachment, ratioAttachment,
        attackAttachment, releaseAttachment, mixAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoReleaseAttachment;
    family::HoldTracker holdTracker;
    juce::Rectangle<int> historyPanel, knobRow;
    std::array<juce::Rectangle<int>, 5> knobCells;

    // The history graph's display state, carried from tick to tick.
    int lastBlockCount = 0;
    int staleTicks = 0;
    float grSmoothed = 0.0f;
    family::PeakHold grHoldShort { 24, 0.12f }, grHoldLong { 60, 0.3f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletAudioProcessorEditor)
};
