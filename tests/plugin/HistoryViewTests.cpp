#include "EditorFixture.h"
#include "WindowPicture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The view's mapping at its natural size, 608 x 238.
constexpr float viewHeight = 238.0f;
constexpr float levelTop = 0.38f * viewHeight;
constexpr float plotWidth = 608.0f - 104.0f - 14.0f;
constexpr float pointSpacing = plotWidth / 400.0f;
constexpr float barRange = 0.38f * viewHeight - 26.0f;

float rowOfLevel (float db)
{
    return viewHeight - juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f) * (viewHeight - levelTop);
}

juce::Image snapshotOf (HistoryView& view)
{
    return view.createComponentSnapshot (view.getLocalBounds());
}

// Runs the whole plug-in on a stereo tone: `seconds` of silence, then `seconds` of the tone.
void play (VorletAudioProcessor& processor, float amplitude, double silenceSeconds, double toneSeconds)
{
    constexpr int block = 480;
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto silentBlocks = (int) (silenceSeconds * 48000.0 / block);
    const auto toneBlocks = (int) (toneSeconds * 48000.0 / block);
    long long t = 0;
    for (int b = 0; b < silentBlocks + toneBlocks; ++b)
    {
        for (int k = 0; k < block; ++k, ++t)
        {
            const float s = b < silentBlocks ? 0.0f : amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) t / 48000.0f);
            buffer.setSample (0, k, s);
            buffer.setSample (1, k, s);
        }
        processor.processBlock (buffer, midi);
    }
}
} // namespace

// The compressor's own history, from a tone it compresses, reaches the view oldest first and is
// drawn where the mapping says: the threshold line on its row, each bar as long as its reduction.
TEST (HistoryView, DrawsTheEnginesHistoryAtItsMapping)
{
    qztest::editor::EditorFixture f;
    f.setParameter ("threshold", -30.0f);
    f.setParameter ("ratio", 4.0f);
    play (f.processor, 0.25f, 5.0, 3.0);
    f.tick();

    auto& view = f.view();
    const auto& shown = view.shown();
    const int w = f.processor.compressorFeed().historyWrite.load();
    for (int k = 0; k < 400; ++k)
    {
        ASSERT_EQ (shown.in[(size_t) k], f.processor.compressorFeed().historyIn[(size_t) ((w + k) % 400)].load()) << k;
        ASSERT_EQ (shown.gr[(size_t) k], f.processor.compressorFeed().historyGr[(size_t) ((w + k) % 400)].load()) << k;
    }
    EXPECT_NEAR (shown.in[399], -12.0f, 0.2f) << "the newest point is the tone";
    EXPECT_EQ (shown.in[0], -120.0f) << "the oldest point is from the silence";
    EXPECT_FLOAT_EQ (shown.thresholdDb, -30.0f);

    const auto image = snapshotOf (view);

    // The threshold line, over the silent part of the graph (right of its label).
    const int thresholdRow = (int) rowOfLevel (-30.0f);
    EXPECT_EQ (thresholdRow, 164);
    EXPECT_GT (image.getPixelAt (100, thresholdRow).getAlpha(), 0x50);
    EXPECT_EQ (image.getPixelAt (100, thresholdRow - 3).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, thresholdRow + 3).getAlpha(), 0);

    // The bar of a point in the steady part: accent down to its length, nothing below it.
    const int k = 390;
    const float reduction = shown.gr[(size_t) k];
    ASSERT_GT (reduction, 5.0f);
    ASSERT_LT (reduction, 19.0f);
    const float length = reduction / 20.0f * barRange;
    const int column = (int) (((float) k + 0.5f) * pointSpacing);
    const auto accent = f.look().palette.accent;
    const auto inside = image.getPixelAt (column, (int) (18.0f + length) - 3);
    EXPECT_GT (inside.getAlpha(), 0x70);
    EXPECT_NEAR (inside.getRed(), accent.getRed(), 10);
    EXPECT_NEAR (inside.getGreen(), accent.getGreen(), 10);
    EXPECT_EQ (image.getPixelAt (column, (int) std::ceil (18.0f + length) + 2).getAlpha(), 0);

    // Over the silence there is no bar at all.
    EXPECT_EQ (image.getPixelAt (100, 30).getAlpha(), 0);

    // The lowest threshold sits on the bottom edge of the level area.
    f.setParameter ("threshold", -60.0f);
    f.tick();
    EXPECT_GT (snapshotOf (view).getPixelAt (100, 237).getAlpha(), 0x30);
}

// The threshold's caption is drawn over the output line, in both themes: a trace running through
// the caption's box leaves its pixels nearly as they are with the trace far below (the backing
// lets a tenth of the trace through), where a trace drawn over the caption would replace them.
TEST (HistoryView, TheThresholdCaptionStaysOverTheTrace)
{
    qztest::editor::EditorFixture f;
    auto& view = f.view();
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        f.processor.ioState().state.setProperty ("darkMode", dark, nullptr);
        f.tick();

        auto s = view.shown();
        s.thresholdDb = -30.0f;
        s.in.fill (-120.0f);
        s.gr.fill (0.0f);
        // The caption's box spans the 14 rows ending 3 above the threshold line.
        const float row = rowOfLevel (-30.0f) - 10.0f;
        const float levelInTheBox = (viewHeight - row) / (viewHeight - levelTop) * 60.0f - 60.0f;
        s.out.fill (levelInTheBox);
        view.show (s);
        const auto through = snapshotOf (view);
        s.out.fill (-50.0f);
        view.show (s);
        const auto below = snapshotOf (view);

        int largest = 0;
        for (int y = (int) row - 1; y <= (int) row + 1; ++y)
            for (int x = 8; x < 84; ++x)
            {
                const auto a = through.getPixelAt (x, y), b = below.getPixelAt (x, y);
                for (const int d : { a.getAlpha() - b.getAlpha(), a.getRed() - b.getRed(), a.getGreen() - b.getGreen(), a.getBlue() - b.getBlue() })
                    largest = juce::jmax (largest, std::abs (d));
            }
        EXPECT_LT (largest, 0x30);
        EXPECT_GT (through.getPixelAt (200, (int) row).getAlpha(), 0xc0) << "right of the caption the trace is drawn";
    }
}

// The number rises halfway each tick, falls 0.7 dB per tick; the short hold stands 24 ticks and
// sinks 0.12 dB per tick, the long one 60 ticks and 0.3 dB per tick; six ticks without a new
// block and the reading drops out.
TEST (HistoryView, ReductionReadingSmoothsHoldsAndGoesStale)
{
    qztest::editor::EditorFixture f;
    const auto& shown = f.view().shown();
    // Stands in for the audio thread, the feed's one writer.
    auto& feed = const_cast<family::CompressorFeed&> (f.processor.compressorFeed());
    const auto tickWith = [&f, &feed] (float gr, bool newBlock = true)
    {
        feed.grNow.store (gr);
        if (newBlock)
            ++feed.blocks;
        f.tick();
    };

    tickWith (10.0f);
    EXPECT_FLOAT_EQ (shown.grShown, 5.0f);
    tickWith (10.0f);
    EXPECT_FLOAT_EQ (shown.grShown, 7.5f);
    for (int i = 0; i < 30; ++i)
        tickWith (10.0f);
    const float peak = shown.grShown;
    EXPECT_NEAR (peak, 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ (shown.grHoldShort, peak);
    EXPECT_FLOAT_EQ (shown.grHoldLong, peak);
    EXPECT_TRUE (shown.active);

    struct Check { int ticks; float shown, holdShort, holdLong; };
    const Check checks[] = {
        { 1, peak - 0.7f, peak, peak },
        { 14, juce::jmax (0.0f, peak - 14 * 0.7f), peak, peak },
        { 24, 0.0f, peak, peak },
        { 25, 0.0f, peak - 0.12f, peak },
        { 30, 0.0f, peak - 6 * 0.12f, peak },
        { 60, 0.0f, peak - 36 * 0.12f, peak },
        { 61, 0.0f, peak - 37 * 0.12f, peak - 0.3f },
        { 70, 0.0f, peak - 46 * 0.12f, peak - 10 * 0.3f },
    };
    int done = 0;
    for (const auto& c : checks)
    {
        while (done < c.ticks)
        {
            tickWith (0.0f);
            ++done;
        }
        SCOPED_TRACE (c.ticks);
        EXPECT_NEAR (shown.grShown, c.shown, 1e-4f);
        EXPECT_NEAR (shown.grHoldShort, c.holdShort, 1e-4f);
        EXPECT_NEAR (shown.grHoldLong, c.holdLong, 1e-4f);
    }

    // No new block: still active for five ticks, then the reading falls to 0 at its own pace.
    for (int i = 0; i < 5; ++i)
        tickWith (12.0f, false);
    EXPECT_TRUE (shown.active);
    EXPECT_GT (shown.grShown, 11.0f);
    const float before = shown.grShown;
    tickWith (12.0f, false);
    EXPECT_FALSE (shown.active);
    EXPECT_NEAR (shown.grShown, before - 0.7f, 1e-4f);
}

// The ladder lights each step that the reading reaches (with 0.01 dB of tolerance), in the alert
// colour for the top three, and only while the compressor is running.
TEST (HistoryView, LadderLightsTheStepsReached)
{
    qztest::editor::EditorFixture f;
    auto& view = f.view();
    const auto& palette = f.look().palette;
    const float segment = (viewHeight - 134.0f) / 10.0f;
    const auto segmentColour = [&] (const juce::Image& image, int i)
    {
        return image.getPixelAt (552 + 17, (int) (90.0f + (float) i * (segment + 4.0f) + segment / 2.0f));
    };

    struct Case { float reduction; bool active; int litUpTo; }; // litUpTo: index of the highest lit step, -1 none
    const Case cases[] = { { 13.98f, true, 6 }, { 13.99f, true, 7 }, { 25.0f, true, 9 }, { 25.0f, false, -1 }, { 0.5f, true, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.reduction) + (c.active ? " active" : " stale"));
        auto shown = view.shown();
        shown.grShown = c.reduction;
        shown.active = c.active;
        view.show (shown);
        const auto image = snapshotOf (view);
        for (int i = 0; i < 10; ++i)
        {
            const auto expected = i > c.litUpTo ? palette.track : (i < 7 ? palette.accent : palette.alert);
            EXPECT_EQ (segmentColour (image, i), expected) << "step " << i;
        }
    }
}

namespace
{
/** What the editor is to the graph: paints under it, hands it that as its backdrop and, when told
    to, leaves the pixels the graph's picture covers unpainted. */
struct GraphOwner : juce::Component
{
    explicit GraphOwner (bool rowsOfOneColour) : oneColourRows (rowsOfOneColour)
    {
        look.setDark (false);
        view.setBackdrop ({ [this] { return paintingChildren; },
                            [this] (juce::Graphics& g)
                            {
                                g.addTransform (juce::AffineTransform::translation ((float) -view.getX(), (float) -view.getY()));
                                paintUnder (g);
                            } });
        addAndMakeVisible (view);
        setSize (700, 300);
        view.setBounds (46, 30, 608, 238);
    }

    void paint (juce::Graphics& g) override
    {
        paintingChildren = true;
        if (leaveUnpainted)
            view.leavePictureUnpainted (g);
        paintUnder (g);
    }

    void paintOverChildren (juce::Graphics&) override { paintingChildren = false; }

    void paintUnder (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff4efe6), 0.0f, juce::Colour (0xffd8d0c0), (float) getHeight()));
        g.fillAll();
        if (! oneColourRows)
        {
            g.setColour (juce::Colour (0xff8090a0));
            for (int x = 0; x < getWidth(); x += 37)
                g.fillRect (x, 0, 9, getHeight());
        }
    }

    juce::Image pictureAt (float scale)
    {
        return createComponentSnapshot (getLocalBounds(), true, scale);
    }

    FamilyLookAndFeel look;
    HistoryView view { look };
    const bool oneColourRows;
    bool paintingChildren = false, leaveUnpainted = true;
};
} // namespace

// The owner leaves the pixels of the graph's picture unpainted: under a backdrop of one colour
// along each row the picture covers them, under one that is not (which the picture cannot move)
// the graph paints the backdrop there itself. Either way, at every scale, the owner's picture is
// the one it paints with nothing left out, and no pixel is see-through.
TEST (HistoryView, PixelsLeftToThePictureAreAlwaysPainted)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    for (const bool oneColourRows : { true, false })
        for (const float scale : { 0.7f, 1.0f, 2.5f })
        {
            SCOPED_TRACE (juce::String (oneColourRows ? "rows of one colour, " : "stripes, ") + juce::String (scale));
            GraphOwner owner (oneColourRows);
            auto s = owner.view.shown();
            for (int i = 0; i < HistoryView::points; ++i)
            {
                s.in[(size_t) i] = -20.0f + 8.0f * std::sin (0.3f * (float) i);
                s.out[(size_t) i] = -26.0f + 6.0f * std::sin (0.3f * (float) i);
                s.gr[(size_t) i] = 4.0f + 3.0f * std::sin (0.11f * (float) i);
            }
            owner.view.show (s);
            const auto left = owner.pictureAt (scale);
            owner.leaveUnpainted = false;
            owner.view.forgetPicture();
            const auto whole = owner.pictureAt (scale);

            int seeThrough = 0;
            for (int y = 0; y < left.getHeight(); ++y)
                for (int x = 0; x < left.getWidth(); ++x)
                    seeThrough += left.getPixelAt (x, y).getAlpha() != 0xff ? 1 : 0;
            EXPECT_EQ (seeThrough, 0);
            const auto d = qztest::differenceBetween (left, whole);
            EXPECT_EQ (d.pixels, 0) << "by up to " << d.largest << ", first at " << d.first.toString();
        }
}
