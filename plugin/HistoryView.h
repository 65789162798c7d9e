#pragma once

#include "family/dsp/CompressorFeed.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "plugin/ScrollingPicture.h"

#include <array>
#include <functional>
#include <limits>

/** The eight-second graph of input level, output level, threshold and gain reduction, with the
    current reduction as a number and a ladder. It has no timer and reads nothing itself: the
    editor hands it a snapshot on each step, and it repaints what that changed. */
class HistoryView : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    static constexpr int points = family::CompressorFeed::historySize;

    /** What the graph highlights for the control in use. */
    enum class GuideKind
    {
        none = 0,
        threshold = 1,
        mix = 4,
        ratio = 5,
        attack = 6,
        release = 7
    };

    /** All the graph shows: the history oldest first, the threshold, the reduction readout with
        its holds, and the guide of the control in use. */
    struct Snapshot
    {
        std::array<float, points> in {}, out {}, gr {};
        float thresholdDb = -14.0f;
        float grShown = 0.0f, grHoldShort = 0.0f, grHoldLong = 0.0f;
        bool active = false;
        GuideKind guideKind = GuideKind::none;
        juce::String guideText;
        float mixShown = 1.0f;
        float ratioShown = 0.0f;
    };

    /** Paints with the palette of `look`, which must outlive the view. */
    explicit HistoryView (const FamilyLookAndFeel& look);
    ~HistoryView() override;

    /** Takes what to show and repaints what differs from the last repaint: of the plot, when only
        the history moved, the rows its bars and levels reach now or reached then (see
        repaintHistoryMoved()); the readout's number when it or its colour changed, the ladder's
        steps that lit, went out or gained or lost the hold mark. */
    void show (const Snapshot&);

    /** What the view shows now. */
    const Snapshot& shown() const noexcept { return current; }

    /** What the owner paints under the view: whether it is painting it now (not when the view is
        painted on its own), and the painter, in the view's coordinates. Under the plot it must be
        one opaque colour along each row. With it, the plot is kept as a picture that moves with
        the history (see ScrollingPicture); without it, the plot is drawn in full at every paint. */
    struct Backdrop
    {
        std::function<bool()> painting;
        ScrollingPicture::Backdrop paint;
    };

    void setBackdrop (Backdrop);

    /** For the owner's paint, before it paints what lies under the view: takes out of its clip
        the device pixels that the plot's picture will cover, so that they are painted once. The
        view's paint then fills them, with the backdrop where it does not draw the picture after
        all. */
    void leavePictureUnpainted (juce::Graphics& ownerContext);

    /** Forgets the plot's picture, so that the next paint draws it afresh, with the points where
        the picture had them. */
    void forgetPicture();

    /** The plot's picture, for a look at what it painted. */
    const ScrollingPicture& picture() const noexcept { return plotPicture; }

    void paint (juce::Graphics&) override;
    void lookAndFeelChanged() override;

    /** The plot with its guides, and the readout column to its right. */
    juce::Rectangle<int> plotArea() const;
    juce::Rectangle<int> columnArea() const;

private:
    struct Geometry;

    struct Column
    {
        float value = std::numeric_limits<float>::quiet_NaN(); // the number's, formatted only when it changes
        juce::String number;
        bool bright = false;
        int litSteps = 0, holdStep = -1;
    };

    /** The rows, in view coordinates, that a plot's history reaches: the bars from their top
        down to the end of the longest, the levels from the highest point to the lowest. */
    struct Reach
    {
        float barsTop = 0.0f, barsBottom = 0.0f, levelsTop = 0.0f, levelsBottom = 0.0f;
        bool finite = true;
    };

    Column columnNow() const;
    Reach reachOf (const Snapshot&) const;
    void repaintHistoryMoved (const Reach& before, const Reach& now);
    void repaintLadderSteps (const Column& now, const Column& before);
    bool stepLit (int step) const;
    bool holdMarkOn (int step) const;

    bool picturable() const;
    ScrollingPicture::Plot plotOf() const;
    bool paintPicture (juce::Graphics&);
    void paintBackdropLeftUnpainted (juce::Graphics&);
    void paintLevels (juce::Graphics&, const Geometry&, int first, int last) const;
    void paintBars (juce::Graphics&, const Geometry&, int first, int last) const;
    void paintTitle (juce::Graphics&) const;
    void paintThresholdCaption (juce::Graphics&, const Geometry&) const;
    void paintGuides (juce::Graphics&, const Geometry&) const;
    void paintColumn (juce::Graphics&) const;

    const FamilyLookAndFeel& look;
    Snapshot current;
    Snapshot plotPainted = nothingPainted();
    Column columnPainted;
    Backdrop backdrop;
    ScrollingPicture plotPicture;
    Snapshot picturePainted = nothingPainted();
    juce::Rectangle<int> leftUnpainted; // device pixels the owner's paint left for the picture

    static Snapshot nothingPainted();
    static int pointsMoved (const Snapshot& before, const Snapshot& now);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryView)
};
