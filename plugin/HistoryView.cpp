#include "plugin/HistoryView.h"

#include "family/ui/LayerCache.h"
#include "family/ui/TransferInset.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float ladderSteps[] = { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 10.0f, 14.0f, 17.0f, 20.0f };

juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// Bevelled joins: JUCE builds a round join from arcs in steps of 0.1 radian, and the jagged
// 400-point trace turns sharply at nearly every point; the arcs took about 40 % of the stroke's
// time. A bevel keeps the line's width and cuts only the outside of a join, by at most half the
// width at the sharpest turns; the two ends stay round.
juce::PathStrokeType traceStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded);
}

float columnWidthFor (float w) { return juce::jmin (w, 104.0f); }

// The oldest points, which a reader of the feed may catch while the newest is written over them:
// they may change without the history moving on, and the picture paints them at every move.
constexpr int unsettledPoints = 4;
} // namespace

HistoryView::HistoryView (const FamilyLookAndFeel& lookToUse)
    : look (lookToUse)
{
}

HistoryView::~HistoryView() = default;

// Where the plot puts its levels and bars in a view of this size, with the points `shift` right of
// their places (where the plot's picture has moved them). paint() draws with it and the repaint
// spans are worked out from it, so that the two cannot drift apart.
struct HistoryView::Geometry
{
    Geometry (float width, float height, float shiftOfPoints = 0.0f)
        : plotWidth (juce::jmax (0.0f, width - columnWidthFor (width) - 14.0f)),
          spacing (plotWidth / (float) points),
          levelTop (0.38f * height),
          levelHeight (juce::jmax (0.0f, height - levelTop)),
          levelBottom (levelTop + levelHeight),
          barRange (juce::jmax (0.0f, 0.38f * height - 26.0f)),
          shift (shiftOfPoints)
    {
    }

    // Each point in the middle of its own width.
    float xOf (int i) const { return ((float) i + 0.5f) * spacing + shift; }
    // Where the bar of point i starts.
    float barX (int i) const { return (float) i * spacing + shift; }
    // Levels fill the lower part; reduction bars hang into the upper part.
    float yOf (float db) const { return levelBottom - juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f) * levelHeight; }
    float barLength (float grDb) const { return juce::jlimit (0.0f, 1.0f, grDb / 20.0f) * barRange; }

    const float plotWidth, spacing, levelTop, levelHeight, levelBottom, barRange, shift;
};

juce::Rectangle<int> HistoryView::plotArea() const
{
    return getLocalBounds().withRight ((int) ((float) getWidth() - columnWidthFor ((float) getWidth())));
}

juce::Rectangle<int> HistoryView::columnArea() const
{
    return getLocalBounds().withLeft (plotArea().getRight());
}

bool HistoryView::stepLit (int step) const
{
    return current.active && current.grShown >= ladderSteps[step] - 0.01f;
}

// The long hold marks the highest step it reaches, with the ladder's tolerance on both sides, so
// that a hold just under a step marks that step alone.
bool HistoryView::holdMarkOn (int step) const
{
    constexpr int numSteps = (int) std::size (ladderSteps);
    const float hold = current.grHoldLong;
    return hold >= ladderSteps[step] - 0.01f && (step == numSteps - 1 || hold < ladderSteps[step + 1] - 0.01f);
}

namespace
{
bool sameGuide (const HistoryView::Snapshot& a, const HistoryView::Snapshot& b)
{
    return juce::exactlyEqual (a.thresholdDb, b.thresholdDb) && juce::exactlyEqual (a.mixShown, b.mixShown)
        && juce::exactlyEqual (a.ratioShown, b.ratioShown) && a.guideKind == b.guideKind && a.guideText == b.guideText;
}

// All that the plot draws; the readout's numbers are the column's.
bool samePlot (const HistoryView::Snapshot& a, const HistoryView::Snapshot& b)
{
    const auto same = [] (const auto& x, const auto& y)
    {
        return std::equal (x.begin(), x.end(), y.begin(), [] (float p, float q) { return juce::exactlyEqual (p, q); });
    };

    return same (a.in, b.in) && same (a.out, b.out) && same (a.gr, b.gr) && sameGuide (a, b);
}
} // namespace

// Unlike any snapshot, so that the first one repaints the whole plot.
HistoryView::Snapshot HistoryView::nothingPainted()
{
    Snapshot s;
    s.thresholdDb = std::numeric_limits<float>::quiet_NaN();
    return s;
}

HistoryView::Column HistoryView::columnNow() const
{
    const float hold = current.grHoldShort;
    Column c;
    c.value = hold;
    // Formatting a number costs more than the rest of a tick's look at the column, and the hold
    // keeps it for most ticks.
    c.number = juce::exactlyEqual (hold, columnPainted.value) ? columnPainted.number : juce::String (hold, 1);
    c.bright = current.active && hold > 0.05f;
    for (int i = 0; i < (int) std::size (ladderSteps); ++i)
    {
        c.litSteps += stepLit (i) ? 1 : 0;
        if (holdMarkOn (i))
            c.holdStep = i;
    }
    return c;
}

HistoryView::Reach HistoryView::reachOf (const Snapshot& plot) const
{
    const Geometry geometry ((float) getWidth(), (float) getHeight());

    Reach r;
    r.levelsTop = geometry.levelBottom;
    r.levelsBottom = geometry.levelTop;
    float longest = 0.0f;
    for (size_t i = 0; i < (size_t) points; ++i)
    {
        for (const float y : { geometry.yOf (plot.in[i]), geometry.yOf (plot.out[i]) })
        {
            r.finite = r.finite && std::isfinite (y);
            r.levelsTop = juce::jmin (r.levelsTop, y);
            r.levelsBottom = juce::jmax (r.levelsBottom, y);
        }
        const float length = geometry.barLength (plot.gr[i]);
        r.finite = r.finite && std::isfinite (length);
        longest = juce::jmax (longest, length);
    }
    // The bars hang from 18; with the span's margin their rows start 1.5 above, which holds a
    // device pixel at 70 % and leaves out the rows of the advanced panel's pill above the plot.
    r.barsTop = 19.5f;
    r.barsBottom = 18.0f + longest;
    return r;
}

// Each history point moves every tick, so the plot changes across its whole width, but only in
// the rows the bars and the levels reach, then or now: above the highest level the input area
// covers no pixel, below the lowest it covers all. The bars move with the points (their
// overlaps with their neighbours too), so their rows are repainted from the top. Only the input
// area's sloping ends, from the bottom corners up to the first and the last point, change at
// every height, in two narrow strips.
//
// The renderer rounds a partly covered pixel slightly differently when a clip leaves a single
// pixel of its run within a row, or a single row of a rectangle's edge; so the strips end only
// where the row is fully covered (the input area's inside) or empty, and the rows where a partly
// covered run crosses them (the threshold line and its label, the input area's bottom edge) are
// repainted whole. Whole-row spans are merged when close, so that no clip piece splits a bar.
// Spans of successive ticks overlap, so a repaint that waits for several ticks still covers all
// that moved.
void HistoryView::repaintHistoryMoved (const Reach& before, const Reach& now)
{
    const auto area = plotArea();
    if (! before.finite || ! now.finite || ! std::isfinite (current.thresholdDb))
    {
        repaint (area);
        return;
    }

    // Antialiasing, the thickest stroke's half-width and a device pixel at 70 %, with room to spare.
    constexpr float margin = 3.0f;
    const float h = (float) getHeight();
    const Geometry geometry ((float) getWidth(), h);
    const float yThreshold = geometry.yOf (current.thresholdDb);
    const float levelsTop = juce::jmin (before.levelsTop, now.levelsTop);

    struct Span { float top, bottom; };
    Span spans[] = {
        { juce::jmin (before.barsTop, now.barsTop), juce::jmax (before.barsBottom, now.barsBottom) },
        { levelsTop, juce::jmax (before.levelsBottom, now.levelsBottom) },
        { yThreshold - 17.0f, yThreshold + 1.0f }, // the line and its label
        { h - 1.0f, h },                           // the input area's bottom edge
    };
    std::sort (std::begin (spans), std::end (spans), [] (const Span& a, const Span& b) { return a.top < b.top; });

    const auto rows = [&area] (float top, float bottom)
    {
        const int y0 = (int) std::floor (top - margin);
        const int y1 = (int) std::ceil (bottom + margin);
        return juce::Rectangle<int> (area.getX(), y0, area.getWidth(), y1 - y0).getIntersection (area);
    };

    // Far enough apart that rounding to device pixels at 70 % cannot make two spans overlap.
    constexpr float apart = 2.0f * margin + 4.0f;
    Span merged = spans[0];
    for (size_t i = 1; i < std::size (spans); ++i)
    {
        if (spans[i].top - merged.bottom < apart)
        {
            merged.bottom = juce::jmax (merged.bottom, spans[i].bottom);
            continue;
        }
        repaint (rows (merged.top, merged.bottom));
        merged = spans[i];
    }
    repaint (rows (merged.top, merged.bottom));

    // The sloping ends, reaching margin into the input area's inside and past its right end.
    const float plotWidth = geometry.plotWidth;
    const float slope = 0.5f * plotWidth / (float) points;
    const auto ends = rows (levelsTop, h);
    const int leftEnd = (int) std::ceil (slope + margin);
    const int rightStart = (int) std::floor (plotWidth - slope - margin);
    repaint (ends.withRight (juce::jmin (ends.getRight(), leftEnd)));
    repaint (ends.withLeft (juce::jmax (ends.getX(), rightStart)).withRight (juce::jmin (ends.getRight(), (int) std::ceil (plotWidth + margin))));
}

namespace
{
// The ladder's steps, from 90 down, with 4 between them; paint() and the repaints share it.
float ladderSegment (float h) { return (h - 134.0f) / 10.0f; }
float ladderStepTop (int step, float h) { return 90.0f + (float) step * (ladderSegment (h) + 4.0f); }
} // namespace

// Only the steps that lit or went out, and those the hold mark left or reached, from the first to
// the last of them. Everything in the column is a filled or stroked shape or text, which the
// renderer covers row by row the same whichever rows the clip holds, so the rows can end anywhere
// clear of what changed; the hold mark's outline reaches 2.1 above and below its step.
void HistoryView::repaintLadderSteps (const Column& now, const Column& before)
{
    constexpr int numSteps = (int) std::size (ladderSteps);
    int first = numSteps, last = -1;
    const auto include = [&first, &last] (int step)
    {
        if (step >= 0 && step < numSteps)
        {
            first = juce::jmin (first, step);
            last = juce::jmax (last, step);
        }
    };

    for (int step = juce::jmin (now.litSteps, before.litSteps); step < juce::jmax (now.litSteps, before.litSteps); ++step)
        include (step);
    if (now.holdStep != before.holdStep)
    {
        include (now.holdStep);
        include (before.holdStep);
    }
    if (last < 0)
        return;

    // Antialiasing, a device pixel at 70 %, and the hold mark's outline, with room to spare.
    constexpr float margin = 2.1f + 1.5f;
    const float h = (float) getHeight();
    const int y0 = (int) std::floor (ladderStepTop (first, h) - margin);
    const int y1 = (int) std::ceil (ladderStepTop (last, h) + ladderSegment (h) + margin);
    const auto area = columnArea();
    repaint (area.withTop (y0).withBottom (y1).getIntersection (area));
}

void HistoryView::show (const Snapshot& snapshot)
{
    current = snapshot;
    if (! samePlot (current, plotPainted))
    {
        // A guide's pill, inset and marks are drawn over the history; those repaint in full.
        if (current.guideKind == GuideKind::none && sameGuide (current, plotPainted))
            repaintHistoryMoved (reachOf (plotPainted), reachOf (current));
        else
            repaint (plotArea());
        plotPainted = current;
    }

    auto column = columnNow();
    const auto area = columnArea();
    if (column.number != columnPainted.number || column.bright != columnPainted.bright)
        repaint (area.withTop (18).withHeight (50).getIntersection (area)); // the number, 22 to 64
    if (column.litSteps != columnPainted.litSteps || column.holdStep != columnPainted.holdStep)
        repaintLadderSteps (column, columnPainted);
    columnPainted = std::move (column);
}

namespace
{
juce::Font labelFont() { return familyFont (10.5f, false).withExtraKerningFactor (0.1f); }
} // namespace

void HistoryView::setBackdrop (Backdrop newBackdrop)
{
    backdrop = std::move (newBackdrop);
    forgetPicture();
}

void HistoryView::forgetPicture()
{
    plotPicture.forget();
}

void HistoryView::lookAndFeelChanged()
{
    // The theme's colours, and the backdrop's with them.
    forgetPicture();
    repaint();
}

// How many points the history moved on from `before` to `now`: the fewest for which every point
// of `now` but the unsettled oldest is the one that many further on in `before`, or
// ScrollingPicture::changed when no move keeps half the points or the guides differ. Where
// several moves fit (a still or repeating history), any of them shows the same points.
int HistoryView::pointsMoved (const Snapshot& before, const Snapshot& now)
{
    if (! sameGuide (before, now))
        return ScrollingPicture::changed;

    for (int k = 0; k <= points / 2; ++k)
    {
        bool same = true;
        for (int i = unsettledPoints; same && i < points - k; ++i)
        {
            const auto a = (size_t) i, b = (size_t) (i + k);
            same = juce::exactlyEqual (now.in[a], before.in[b]) && juce::exactlyEqual (now.out[a], before.out[b])
                && juce::exactlyEqual (now.gr[a], before.gr[b]);
        }
        if (same)
            return k;
    }
    return ScrollingPicture::changed;
}

bool HistoryView::picturable() const
{
    return current.guideKind == GuideKind::none && backdrop.painting != nullptr && backdrop.paint != nullptr && backdrop.painting();
}

void HistoryView::leavePictureUnpainted (juce::Graphics& ownerContext)
{
    leftUnpainted = {};
    const auto ownerToWindow = family::LayerCache::deviceTransformOf (ownerContext);
    if (! isVisible() || ! picturable() || ! ownerToWindow.has_value())
        return;

    // As the window will paint the view: moved to its place, then the owner's transform.
    const auto viewToWindow = juce::AffineTransform::translation ((float) getX(), (float) getY()).followedBy (*ownerToWindow);
    const auto covered = plotPicture.covers (viewToWindow, plotOf());
    if (ScrollingPicture::leaveUnpainted (ownerContext, covered))
        leftUnpainted = covered;
}

// What the owner left unpainted under the plot, painted as the owner would have.
void HistoryView::paintBackdropLeftUnpainted (juce::Graphics& g)
{
    if (leftUnpainted.isEmpty())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    if (ScrollingPicture::keepOnly (g, leftUnpainted))
        backdrop.paint (g);
    leftUnpainted = {};
}

ScrollingPicture::Plot HistoryView::plotOf() const
{
    const Geometry geometry ((float) getWidth(), (float) getHeight());
    ScrollingPicture::Plot plot;
    plot.area = plotArea();
    plot.bounds = getLocalBounds();
    plot.count = points;
    plot.firstX = geometry.xOf (0);
    plot.spacing = geometry.spacing;
    // A point's bar reaches half a spacing and 0.4 past it, the output line 0.8 (half its width).
    plot.reach = 0.5f * geometry.spacing + 1.3f;
    plot.unsettled = unsettledPoints;
    return plot;
}

// The levels, the threshold line and the bars from the plot's picture, which moves with the
// history instead of being drawn again at every paint; not with a guide on (those are drawn over
// the history and change it), nor when the view is painted on its own, without what lies under it.
bool HistoryView::paintPicture (juce::Graphics& g)
{
    if (! picturable())
        return false;

    const auto plot = plotOf();
    // Where the owner left pixels unpainted that the picture will not cover after all.
    const auto viewToWindow = family::LayerCache::deviceTransformOf (g);
    if (! viewToWindow.has_value() || ! plotPicture.covers (*viewToWindow, plot).contains (leftUnpainted))
        paintBackdropLeftUnpainted (g);

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const int moved = samePlot (picturePainted, current) ? ScrollingPicture::unchanged : pointsMoved (picturePainted, current);
    const auto scene = [this, w, h] (juce::Graphics& pg, float shift, int first, int last)
    {
        const Geometry shifted (w, h, shift);
        paintLevels (pg, shifted, first, last);
        paintBars (pg, shifted, first, last);
    };
    return plotPicture.draw (g, plot, moved, backdrop.paint, scene);
}

void HistoryView::paint (juce::Graphics& g)
{
    // A tick repaints the plot, the column or both; what lies outside the clip is not drawn.
    if (g.clipRegionIntersects (plotArea()))
    {
        const bool pictured = paintPicture (g);
        picturePainted = pictured ? current : nothingPainted();
        if (! pictured)
            paintBackdropLeftUnpainted (g);
        leftUnpainted = {};

        // Drawn here, the points go where the picture has them, so that the two agree.
        const Geometry geometry ((float) getWidth(), (float) getHeight(), plotPicture.shift());
        if (! pictured)
        {
            paintLevels (g, geometry, 0, points - 1);
            paintBars (g, geometry, 0, points - 1);
        }
        paintTitle (g);
        paintThresholdCaption (g, geometry);
        paintGuides (g, geometry);
    }

    if (g.clipRegionIntersects (columnArea()))
        paintColumn (g);
}

// The input area, the threshold line and the output line, from point `first` to point `last`
// (the area's sloping ends only at the plot's ends); the ratio's and the mix's guides are how
// these look while those knobs are in use.
void HistoryView::paintLevels (juce::Graphics& g, const Geometry& geometry, int first, int last) const
{
    const auto& palette = look.palette;
    const auto& s = current;
    const float plotWidth = geometry.plotWidth;
    const float levelBottom = geometry.levelBottom;

    juce::Path input;
    input.startNewSubPath (first == 0 ? 0.0f : geometry.xOf (first), levelBottom);
    for (int i = first; i <= last; ++i)
        input.lineTo (geometry.xOf (i), geometry.yOf (s.in[(size_t) i]));
    input.lineTo (last == points - 1 ? plotWidth : geometry.xOf (last), levelBottom);
    input.closeSubPath();
    g.setColour (withAlphaByte (palette.track, 0x6b));
    g.fillPath (input);

    const float yThreshold = geometry.yOf (s.thresholdDb);
    const bool thresholdGuide = s.guideKind == GuideKind::threshold;
    g.setColour (thresholdGuide ? palette.accent : withAlphaByte (palette.textDim, 0x99));
    g.drawLine (0.0f, yThreshold, plotWidth, yThreshold, thresholdGuide ? 2.0f : 1.1f);

    if (s.guideKind == GuideKind::ratio)
    {
        // What the compressor took away: the band between the input and the output.
        juce::Path removed;
        removed.startNewSubPath (geometry.xOf (first), geometry.yOf (s.in[(size_t) first]));
        for (int i = first + 1; i <= last; ++i)
            removed.lineTo (geometry.xOf (i), geometry.yOf (s.in[(size_t) i]));
        for (int i = last + 1; --i >= first;)
            removed.lineTo (geometry.xOf (i), geometry.yOf (s.out[(size_t) i]));
        removed.closeSubPath();
        g.setColour (withAlphaByte (palette.accent, 0x8c));
        g.fillPath (removed);
    }

    juce::Path output;
    output.preallocateSpace (3 * (last - first + 1) + 3);
    output.startNewSubPath (geometry.xOf (first), geometry.yOf (s.out[(size_t) first]));
    for (int i = first + 1; i <= last; ++i)
        output.lineTo (geometry.xOf (i), geometry.yOf (s.out[(size_t) i]));

    if (s.guideKind == GuideKind::mix)
    {
        const float alpha = s.mixShown < 0.0f ? 0.2f : 0.2f + 0.8f * juce::jmin (1.0f, s.mixShown);
        g.setColour (palette.accent.withAlpha (alpha));
        g.strokePath (output, traceStroke (2.6f));
    }
    else
    {
        g.setColour (withAlphaByte (palette.text, 0xd9));
        g.strokePath (output, traceStroke (1.6f));
    }
}

// Over the trace and the bars, so that neither scribbles over the word; on a backing of the
// panel's colour, as before.
void HistoryView::paintThresholdCaption (juce::Graphics& g, const Geometry& geometry) const
{
    const auto& palette = look.palette;
    const float yThreshold = geometry.yOf (current.thresholdDb);
    g.setColour (withAlphaByte (palette.panel, 0xe6));
    g.fillRoundedRectangle (3.0f, yThreshold - 17.0f, 84.0f, 14.0f, 4.0f);
    g.setColour (palette.textDim);
    g.setFont (labelFont());
    g.drawText ("THRESHOLD", juce::Rectangle<int> (6, (int) yThreshold - 16, 80, 12), juce::Justification::centredLeft, true);
}

// The reduction bars hanging from the top of points `first` to `last`, with the attack's or the
// release's marks on their ends while those are in use, and the lines that bound them.
void HistoryView::paintBars (juce::Graphics& g, const Geometry& geometry, int first, int last) const
{
    const auto& palette = look.palette;
    const auto& s = current;
    const float d = geometry.spacing;
    const float barWidth = juce::jmax (d + 0.4f, 1.0f);

    g.setColour (withAlphaByte (palette.accent, 0x8c));
    for (int i = first; i <= last; ++i)
    {
        const float length = geometry.barLength (s.gr[(size_t) i]);
        if (length > 0.5f)
            g.fillRect (juce::Rectangle<float> (geometry.barX (i), 18.0f, barWidth, length));
    }

    g.setColour (palette.accent);
    for (int i = first; i <= last; ++i)
    {
        const float length = geometry.barLength (s.gr[(size_t) i]);
        if (length > 0.5f)
            g.fillRect (juce::Rectangle<float> (geometry.barX (i), 18.0f + length - 1.3f, barWidth, 1.3f));
    }

    if (s.guideKind == GuideKind::attack || s.guideKind == GuideKind::release)
    {
        // Attack marks where the reduction grows, release where it shrinks.
        g.setColour (palette.text);
        for (int i = first; i < last; ++i)
        {
            const float h0 = geometry.barLength (s.gr[(size_t) i]);
            const float h1 = geometry.barLength (s.gr[(size_t) i + 1]);
            const bool edge = s.guideKind == GuideKind::attack ? h1 > h0 + 0.01f : h0 - 0.01f > h1;
            if (edge)
                g.drawLine (geometry.xOf (i), h0 + 18.0f, geometry.xOf (i + 1), h1 + 18.0f, 3.0f);
        }
    }

    g.setColour (palette.track);
    g.drawLine (0.0f, geometry.barRange + 22.0f, geometry.plotWidth, geometry.barRange + 22.0f, 1.0f);
    g.drawLine (0.0f, 16.0f, geometry.plotWidth, 16.0f, 1.0f);
}

// The bars' title, over them.
void HistoryView::paintTitle (juce::Graphics& g) const
{
    // Laying out a text costs more than filling its pixels; a tick's clip seldom holds this one.
    if (const juce::Rectangle<int> title (2, 1, 140, 12); g.clipRegionIntersects (title.expanded (3)))
    {
        g.setColour (look.palette.textDim);
        g.setFont (labelFont());
        g.drawText ("GAIN TAKEN OFF", title, juce::Justification::centredLeft, false);
    }
}

// Over everything else in the plot: the ratio's transfer inset and the pill with the control's
// name and value.
void HistoryView::paintGuides (juce::Graphics& g, const Geometry& geometry) const
{
    const auto& palette = look.palette;
    const auto& s = current;
    const float levelTop = geometry.levelTop;

    if (s.guideKind == GuideKind::ratio && s.ratioShown > 0.0f)
        family::drawTransferInset (g, palette, levelTop, s.thresholdDb, s.ratioShown);

    if (s.guideKind == GuideKind::none || s.guideText.isEmpty())
        return;

    const auto pillFont = familyFont (10.5f, false).withExtraKerningFactor (0.05f);
    JUCE_BEGIN_IGNORE_DEPRECATION_WARNINGS
    const float textWidth = pillFont.getStringWidthFloat (s.guideText);
    JUCE_END_IGNORE_DEPRECATION_WARNINGS

    float centreY = levelTop + 22.0f;
    if (s.guideKind == GuideKind::threshold)
        centreY = juce::jmax (geometry.yOf (s.thresholdDb) - 11.0f, levelTop + 12.0f);
    else if (s.guideKind == GuideKind::attack || s.guideKind == GuideKind::release)
        centreY = geometry.barRange + 7.0f;

    const juce::Rectangle<float> pill (geometry.plotWidth - 2.0f - (textWidth + 12.0f), centreY - 7.5f, textWidth + 12.0f, 15.0f);
    g.setColour (withAlphaByte (palette.panel, 0xeb));
    g.fillRoundedRectangle (pill, 7.5f);
    g.setColour (palette.accent);
    g.setFont (pillFont);
    g.drawText (s.guideText, pill, juce::Justification::centred, false);
}

// The title, the reduction as a number and the ladder with its hold mark.
void HistoryView::paintColumn (juce::Graphics& g) const
{
    const auto& palette = look.palette;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float columnWidth = columnWidthFor (w);
    const float x0 = w - columnWidth;
    const int cx = (int) x0;
    const int cw = (int) columnWidth;

    // A tick repaints the number or some of the ladder's steps; the texts and steps outside the
    // clip are left out, as laying out a text costs more than filling its pixels.
    const auto inClip = [&g] (juce::Rectangle<int> r) { return g.clipRegionIntersects (r.expanded (3)); };

    if (const juce::Rectangle<int> title (cx, 2, cw, 14); inClip (title))
    {
        g.setColour (palette.textDim);
        g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.12f));
        // Where the stand-in for the kit's face runs wider than the design, squeeze rather than cut the title.
        g.drawFittedText ("GAIN REDUCTION", title, juce::Justification::centred, 1, 0.9f);
    }

    if (const juce::Rectangle<int> number (cx, 22, cw, 42); inClip (number))
    {
        const float hold = current.grHoldShort;
        g.setColour (current.active && hold > 0.05f ? palette.text : palette.textDim);
        g.setFont (familyFont (36.0f, true));
        g.drawText (juce::String (hold, 1), number, juce::Justification::centred, false);
    }

    if (const juce::Rectangle<int> unit (cx, 62, cw, 16); inClip (unit))
    {
        g.setColour (palette.textDim);
        g.setFont (familyFont (13.0f, true));
        g.drawText ("dB", unit, juce::Justification::centred, false);
    }

    g.setFont (familyFont (10.0f, false));
    const float segment = ladderSegment (h);
    const float sx = x0 + columnWidth / 2.0f - 4.0f;
    constexpr int numSteps = (int) std::size (ladderSteps);
    for (int i = 0; i < numSteps; ++i)
    {
        const float step = ladderSteps[i];
        const float y = ladderStepTop (i, h);
        // The step, its hold mark and its label.
        if (! inClip (juce::Rectangle<float> (sx - 30.0f, y - 2.1f, 70.0f, segment + 4.2f).getSmallestIntegerContainer()))
            continue;

        if (stepLit (i))
            g.setColour (i < 7 ? palette.accent : palette.alert);
        else
            g.setColour (palette.track);
        g.fillRoundedRectangle (sx, y, 34.0f, segment, 3.0f);

        if (holdMarkOn (i))
        {
            g.setColour (palette.text);
            g.drawRoundedRectangle (sx - 1.5f, y - 1.5f, 37.0f, juce::jmax (0.0f, segment + 3.0f), 4.0f, 1.2f);
        }

        g.setColour (palette.textDim);
        g.drawText (juce::String ((int) step), juce::Rectangle<int> ((int) sx - 30, (int) y - 2, 26, (int) segment + 4),
                    juce::Justification::centredRight, false);
    }
}
