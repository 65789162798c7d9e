#include "family/ui/LevelMeter.h"

#include "family/dsp/IoFeed.h"
#include "family/state/SharedSettings.h"

#include <cmath>
#include <cstdlib>

namespace family
{
namespace
{
juce::String tooltipFor (bool isOutput)
{
    const juce::String common (
        " The bar is the peak level, the line the loudest peak of the last two seconds. The number is the loudest "
        "peak so far: click it to start again. The red mark above the bars lights for three seconds when a sample "
        "goes over 0 dB or sits flat at full scale. The small word under the title says whether it shows the "
        "highest sample (peak) or the true peak (true pk) (what the sound reaches between the samples once it is "
        "played, as streaming services measure it): click it to change.");

    return isOutput ? "Output level: the sound this plug-in sends out (after Out and Gain Match)." + common
                    : "Input level: the sound this plug-in hears (after the In slider)." + common;
}
} // namespace

LevelMeter::LevelMeter (IoHost& h, bool output, int topRow, int margin)
    : host (h),
      isOutput (output),
      top (topRow),
      bottomMargin (margin)
{
    look.setDark (host.ioDark());
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setTooltip (tooltipFor (isOutput));
}

bool LevelMeter::pictureMode()
{
    static const bool on = std::getenv ("QZ_PICTURE") != nullptr;
    return on;
}

//==============================================================================
float LevelMeter::proportionOf (float db) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

float LevelMeter::squeezeForPicture (float db) noexcept
{
    if (db <= -14.0f)
        return db;

    return -14.0f + 10.0f * (1.0f - std::exp (-(db + 14.0f) / 10.0f));
}

float LevelMeter::followBar (float level, float p) noexcept
{
    if (p > level)
        return p;

    return juce::jmax (level - 1.2f, p);
}

juce::String LevelMeter::peakText (float highestLinear)
{
    if (highestLinear <= 1.0e-5f)
        return "-inf";

    return juce::String (20.0 * std::log10 ((double) highestLinear), 1);
}

float LevelMeter::yOf (float db) const noexcept
{
    return (float) barsBottom() - proportionOf (db) * (float) barsHeight();
}

juce::Rectangle<int> LevelMeter::barsArea() const noexcept
{
    // From the clip marks above the bars to their bottom, the hold lines' overhang included.
    return juce::Rectangle<int>::leftTopRightBottom (columnX() - 3, barsTop() - 8, columnX() + 23, barsBottom() + 2);
}

LevelMeter::Shown LevelMeter::shownNow() const
{
    Shown s;
    s.truePeak = host.ioFeed().truePeakMode.load();
    s.highest = highest;
    // Formatting the number costs more than the rest of a tick, and the highest peak seldom changes.
    s.peak = juce::exactlyEqual (highest, painted.highest) ? painted.peak : peakText (highest);
    s.clipLit = clipHold > 0;
    s.channels = shownChannels;
    for (int c = 0; c < 2; ++c)
    {
        s.level[c] = levelDb[c];
        s.hold[c] = holds[c].level();
    }
    return s;
}

//==============================================================================
void LevelMeter::timerCallback()
{
    const bool dark = host.ioDark();

    if (look.dark != dark)
    {
        look.setDark (dark);
        repaint();
    }

    auto& feed = host.ioFeed();

    if (tick++ % 20 == 19)
        feed.truePeakMode.exchange (truePeakPreferred());

    const auto reading = (isOutput ? feed.output : feed.input).take();
    const int s = reading.samples;
    const bool clip = reading.clipped;
    const float* peak = reading.peak;
    shownChannels = reading.channels >= 2 ? 2 : 1;

    const bool picture = pictureMode();
    lastReadingEmpty = s <= 0 && ! clip;

    if (clip && ! picture)
        clipHold = 90;
    else if (clipHold > 0)
        --clipHold;

    for (int c = 0; c < 2; ++c)
    {
        auto p = s > 0 ? 20.0f * std::log10 (juce::jmax (1.0e-6f, peak[c])) : -120.0f;

        if (picture)
            p = squeezeForPicture (p);

        levelDb[c] = followBar (levelDb[c], p);
        holds[c].follow (p);
        lastReading[c] = p;

        const auto candidate = picture ? std::pow (10.0f, p / 20.0f) : peak[c];

        if (candidate > highest)
            highest = candidate;
    }

    const auto now = shownNow();
    if (now.truePeak != painted.truePeak)
        repaint (modeArea());
    if (now.peak != painted.peak || now.clipLit != painted.clipLit)
        repaint (peakArea());
    if (now.clipLit != painted.clipLit || now.channels != painted.channels)
    {
        barsPending = barsArea();
        repaint (barsPending);
    }
    else
        repaintBarsMoved (painted, now);
    painted = now;
}

bool LevelMeter::atRest() const noexcept
{
    const auto& feed = host.ioFeed();
    const auto& meter = isOutput ? feed.output : feed.input;
    if (meter.samples.load (std::memory_order_relaxed) > 0 || meter.clipped.load (std::memory_order_relaxed))
        return false;
    if (! lastReadingEmpty || clipHold > 0 || look.dark != host.ioDark() || feed.truePeakMode.load() != painted.truePeak)
        return false;

    for (int c = 0; c < 2; ++c)
        if (! juce::exactlyEqual (levelDb[c], lastReading[c]) || ! juce::exactlyEqual (holds[c].level(), lastReading[c]))
            return false;
    return true;
}

// A bar that moved changes the rows between its old and new top, a hold line the rows around
// its old and new level; above all of them nothing changed, and neither did anything below them:
// there both bars cover their tracks, before and after, and the hold lines that stood still are
// drawn as they were. The repaint is that band, in whole rows of the bars' area, and neither of
// its edges cuts near a bar's top or a hold line: the renderer rounds the edge pixels of a
// rectangle cut to a single row of the clip differently from a full paint. Bands of ticks that
// wait for the same paint are joined into one, whose edges are then those of the last band to
// move them, clear of what is drawn now; as separate rectangles of the clip they could cut near a
// bar's top that moved after them.
void LevelMeter::repaintBarsMoved (const Shown& before, const Shown& now)
{
    constexpr float margin = 3.0f; // antialiasing and a device pixel at 70 %, with room to spare
    const auto bottom = (float) barsBottom();
    float topEdge = bottom, bottomEdge = (float) barsTop();
    bool moved = false;
    for (int c = 0; c < 2; ++c)
    {
        // A bar too short to be drawn shows the track down to the bottom; yOf puts it within half a
        // pixel of there, so the band runs to the bottom for it.
        if (! juce::exactlyEqual (before.level[c], now.level[c]))
        {
            const float a = yOf (before.level[c]), b = yOf (now.level[c]);
            topEdge = juce::jmin (topEdge, a, b);
            bottomEdge = juce::jmax (bottomEdge, a, b);
            moved = true;
        }
        // The line is two pixels tall around its level.
        if (! juce::exactlyEqual (before.hold[c], now.hold[c]))
        {
            const float a = yOf (before.hold[c]), b = yOf (now.hold[c]);
            topEdge = juce::jmin (topEdge, a - 1.0f, b - 1.0f);
            bottomEdge = juce::jmax (bottomEdge, a + 1.0f, b + 1.0f);
            moved = true;
        }
    }
    if (! moved)
        return;

    topEdge -= margin;
    bottomEdge += margin;

    // What the band's edges must keep clear of, as drawn now: each bar's top and hold line, and the
    // bottom of the bars.
    struct Edge { float top, bottom; };
    Edge edges[5];
    int numEdges = 0;
    edges[numEdges++] = { bottom - 0.5f, bottom };
    for (int c = 0; c < now.channels; ++c)
    {
        const float barTop = yOf (now.level[c]);
        if (bottom - barTop >= 0.5f)
            edges[numEdges++] = { barTop, barTop };
        if (now.hold[c] > -60.0f)
            edges[numEdges++] = { yOf (now.hold[c]) - 1.0f, yOf (now.hold[c]) + 1.0f };
    }
    for (int pass = 0; pass < numEdges; ++pass)
        for (int i = 0; i < numEdges; ++i)
        {
            const auto& e = edges[i];
            if (e.bottom + margin > topEdge && e.top - margin < topEdge)
                topEdge = e.top - margin;
            if (e.bottom + margin > bottomEdge && e.top - margin < bottomEdge)
                bottomEdge = e.bottom + margin;
        }

    const auto area = barsArea();
    auto band = area;
    if (std::isfinite (topEdge) && std::isfinite (bottomEdge))
    {
        const int y0 = juce::jlimit (area.getY(), area.getBottom(), (int) std::floor (topEdge));
        const int y1 = juce::jlimit (area.getY(), area.getBottom(), (int) std::ceil (bottomEdge));
        band = area.withTop (y0).withBottom ((float) y1 > bottom - margin ? area.getBottom() : y1);
    }
    barsPending = barsPending.isEmpty() ? band : barsPending.getUnion (band);
    repaint (barsPending);
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    if (e.y >= top + 13 && e.y < top + 27)
    {
        auto& feed = host.ioFeed();
        const bool truePeak = ! feed.truePeakMode.load();
        feed.truePeakMode.exchange (truePeak);

        storeTruePeakPreferred (truePeak);
    }

    if (e.y >= top + 13 && e.y < top + 46)
    {
        highest = 0.0f;
        clipHold = 0;
        holds[0].moveTo (-70.0f);
        holds[1].moveTo (-70.0f);
        repaint();
    }
}

//==============================================================================
// The background, the title, the scale and the bars' tracks: the same from one theme, size or
// channel count change to the next. The mode word and the number, drawn after it, share no pixel
// with the scale's labels or the tracks.
void LevelMeter::paintStatic (juce::Graphics& g)
{
    const auto& palette = look.palette;
    const auto h = getHeight();
    const auto colX = columnX();

    g.setGradientFill (juce::ColourGradient (palette.backgroundTop, 0.0f, 0.0f,
                                             palette.backgroundBottom, 0.0f, (float) h, false));
    // Exactly the bounds: at a fractional scale the whole clip would reach into the strip's top
    // row, which is drawn before the meters, and cover its line.
    g.fillRect (getLocalBounds());

    g.setColour (palette.textDim);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.14f));
    // Centred over the bars like a 23-pixel box would be, but wide enough that the kerned
    // "OUT" (about 26 pixels) is never cut to "O...".
    g.drawText (isOutput ? "OUT" : "IN", juce::Rectangle<int> (colX - 12, top, 43, 14), juce::Justification::centred, true);

    const int tickX1 = isOutput ? colX - 4 : colX + 19;
    const int tickX2 = isOutput ? colX : colX + 22;
    const int labelX = isOutput ? 0 : colX + 28;
    const auto labelJustification = isOutput ? juce::Justification::centredRight : juce::Justification::centredLeft;

    g.setFont (familyFont (9.5f, false));

    for (int mark : { 0, -6, -12, -24, -36, -48, -60 })
    {
        const auto y = yOf ((float) mark);
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x59));
        g.drawLine ((float) tickX1, y, (float) tickX2, y, 1.0f);
        g.setColour (palette.textDim);
        g.drawText (juce::String (mark), juce::Rectangle<int> (labelX, (int) (y - 6.0f), 19, 12), labelJustification, true);
    }

    // The bars' tracks: each bar and hold line is drawn over its track, and nothing else is.
    g.setColour (palette.track);
    for (int i = 0; i < shownChannels; ++i)
        g.fillRoundedRectangle ((float) (colX + 11 * i), (float) barsTop(), 8.0f, (float) barsHeight(), 2.5f);
}

void LevelMeter::paint (juce::Graphics& g)
{
    if (g.getClipBounds().contains (barsPending))
        barsPending = {};

    const auto& palette = look.palette;
    const auto colX = columnX();
    const bool truePeak = host.ioFeed().truePeakMode.load();

    staticLayer.draw (g, *this, (look.dark ? 1 : 0) + 2 * shownChannels, [this] (juce::Graphics& layer) { paintStatic (layer); });

    g.setColour (truePeak ? palette.accent : palette.textDim);
    g.setFont (familyFont (9.5f, false).withExtraKerningFactor (0.08f));
    g.drawText (truePeak ? "true pk" : "peak", juce::Rectangle<int> (colX - 12, top + 14, 43, 12),
                juce::Justification::centred, true);

    g.setColour (clipHold > 0 ? palette.alert : palette.text.withAlpha ((juce::uint8) 0xd9));
    g.setFont (familyFont (11.5f, true));
    g.drawText (peakText (highest), juce::Rectangle<int> (colX - 4, top + 28, 27, 16), juce::Justification::centred, true);

    const auto yTop = (float) barsTop();
    const auto yBottom = (float) barsBottom();

    for (int i = 0; i < shownChannels; ++i)
    {
        const auto bx = (float) (colX + 11 * i);
        const auto barTop = yOf (levelDb[i]);
        const auto barHeight = yBottom - barTop;

        if (barHeight >= 0.5f)
        {
            g.setColour (palette.accent);
            g.fillRect (juce::Rectangle<float> (bx, barTop, 8.0f, barHeight));
        }

        if (holds[i].level() > -60.0f)
        {
            g.setColour (palette.text.withAlpha ((juce::uint8) 0xe6));
            g.fillRect (juce::Rectangle<float> (bx - 1.0f, yOf (holds[i].level()) - 1.0f, 10.0f, 2.0f));
        }

        g.setColour (clipHold > 0 ? palette.alert : palette.textDim.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (bx, yTop - 6.0f, 8.0f, 3.0f, 1.5f);
    }
}
} // namespace family
