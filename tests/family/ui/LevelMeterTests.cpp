#include "UiHarness.h"
#include "UiKitTestSupport.h"

#include "family/dsp/MeterTap.h"
#include "family/ui/LevelMeter.h"
#include "family/state/SharedSettings.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using family::LevelMeter;
using qztest::uikit::colourNear;

/** A block whose channel c peaks at peaks[c] in its first sample and is silent otherwise. */
juce::AudioBuffer<float> peakBlock (std::initializer_list<float> peaks, int samples = 64)
{
    juce::AudioBuffer<float> b ((int) peaks.size(), samples);
    b.clear();
    int c = 0;
    for (auto p : peaks)
        b.setSample (c++, 0, p);
    return b;
}

float dbOf (float linear) { return 20.0f * std::log10 (linear); }

/** The editor's two meters over a real processor, in a real window, at their usual size.
    Their timers never fire on their own here (no message loop runs), so each test steps them. */
struct Meters : ::testing::Test
{
    Meters()
    {
        canvas.setSize (128, 520);
        canvas.addAndMakeVisible (in);
        canvas.addAndMakeVisible (out);
        in.setBounds (0, 0, 64, 520);
        out.setBounds (64, 0, 64, 520);
    }

    // The audio side of the two meters, as the IO stage feeds them.
    void feedIn (const juce::AudioBuffer<float>& b)  { inTap.feed (b, feed().truePeakMode.load()); }
    void feedOut (const juce::AudioBuffer<float>& b) { outTap.feed (b, feed().truePeakMode.load()); }
    family::IoFeed& feed() { return processor.ioFeed(); }

    static void ticks (LevelMeter& m, int n)
    {
        for (int i = 0; i < n; ++i)
            m.timerCallback();
    }

    static bool settingsSayTruePeak()
    {
        juce::PropertiesFile settings (family::meterSettingsOptions());
        return settings.getBoolValue ("truePeak", false);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    qztest::uikit::FreshUserSettings freshUser;
    VorletAudioProcessor processor;
    family::MeterTap inTap { processor.ioFeed().input }, outTap { processor.ioFeed().output };
    juce::Component canvas;
    LevelMeter in { processor, false };
    LevelMeter out { processor, true };
};
} // namespace

//==============================================================================
TEST (LevelMeterArithmetic, MapsMinus60To0DbLinearlyAndSqueezesPicturePeaks)
{
    struct Case { float db, proportion; };
    for (const auto& c : { Case { -120.0f, 0.0f }, Case { -60.0f, 0.0f }, Case { -45.0f, 0.25f },
                           Case { -30.0f, 0.5f }, Case { -6.0f, 0.9f }, Case { 0.0f, 1.0f }, Case { 6.0f, 1.0f } })
        EXPECT_FLOAT_EQ (LevelMeter::proportionOf (c.db), c.proportion) << c.db;

    // Up to -14 dB picture mode shows levels unchanged; above, peaks approach -4 dB and never reach it.
    EXPECT_EQ (LevelMeter::squeezeForPicture (-14.0f), -14.0f);
    EXPECT_EQ (LevelMeter::squeezeForPicture (-30.0f), -30.0f);
    EXPECT_NEAR (LevelMeter::squeezeForPicture (0.0f), -6.466f, 0.001f);
    EXPECT_NEAR (LevelMeter::squeezeForPicture (6.0f), -5.353f, 0.001f);
    EXPECT_LT (LevelMeter::squeezeForPicture (60.0f), -4.0f);
    EXPECT_LT (LevelMeter::squeezeForPicture (-13.0f), -13.0f);

    struct Text { float linear; const char* text; };
    for (const auto& t : { Text { 0.0f, "-inf" }, Text { 1.0e-5f, "-inf" }, Text { 2.0e-5f, "-94.0" },
                           Text { 0.5f, "-6.0" }, Text { 1.0f, "0.0" }, Text { 1.05f, "0.4" } })
        EXPECT_EQ (LevelMeter::peakText (t.linear), juce::String (t.text)) << t.linear;
}

TEST_F (Meters, BarsRiseAtOnceFall1Point2DbPerTickAndHoldLinesStandFor60Ticks)
{
    feedIn (peakBlock ({ 0.5f, 0.25f }));
    in.timerCallback();
    EXPECT_NEAR (in.barLevel (0), dbOf (0.5f), 1.0e-4f);
    EXPECT_NEAR (in.barLevel (1), dbOf (0.25f), 1.0e-4f);
    EXPECT_NEAR (in.holdLevel (0), dbOf (0.5f), 1.0e-4f);
    EXPECT_FLOAT_EQ (in.highestPeak(), 0.5f);

    // Silence: the bars fall 1.2 dB a tick, the hold lines stay for 60 ticks and then fall 0.6 dB a tick.
    ticks (in, 10);
    EXPECT_NEAR (in.barLevel (0), dbOf (0.5f) - 12.0f, 1.0e-3f);
    EXPECT_NEAR (in.barLevel (1), dbOf (0.25f) - 12.0f, 1.0e-3f);
    ticks (in, 50);
    EXPECT_NEAR (in.holdLevel (0), dbOf (0.5f), 1.0e-4f) << "after 60 silent ticks";
    in.timerCallback();
    EXPECT_NEAR (in.holdLevel (0), dbOf (0.5f) - 0.6f, 1.0e-4f) << "the 61st";
    in.timerCallback();
    EXPECT_NEAR (in.holdLevel (0), dbOf (0.5f) - 1.2f, 1.0e-4f);
    EXPECT_NEAR (in.barLevel (0), dbOf (0.5f) - 62 * 1.2f, 1.0e-3f) << "the bar keeps falling below the drawn range";

    // A lower peak neither lowers the hold line nor restarts its 60 ticks; a higher one lifts it at once.
    feedIn (peakBlock ({ 0.1f, 0.1f }));
    in.timerCallback();
    EXPECT_NEAR (in.barLevel (0), -20.0f, 1.0e-3f);
    EXPECT_NEAR (in.holdLevel (0), dbOf (0.5f) - 1.8f, 1.0e-4f);
    feedIn (peakBlock ({ 0.9f, 0.1f }));
    in.timerCallback();
    EXPECT_NEAR (in.holdLevel (0), dbOf (0.9f), 1.0e-4f);
    EXPECT_FLOAT_EQ (in.highestPeak(), 0.9f);

    EXPECT_EQ (out.barLevel (0), -120.0f) << "the output meter never saw the input tap";
    EXPECT_EQ (feed().input.samples.load(), 0) << "the meter empties its tap";
}

TEST_F (Meters, EachMeterTakesItsOwnTap)
{
    feedIn (peakBlock ({ 0.5f, 0.5f }));
    feedOut (peakBlock ({ 0.25f, 0.125f }));
    in.timerCallback();
    out.timerCallback();
    EXPECT_FLOAT_EQ (in.highestPeak(), 0.5f);
    EXPECT_FLOAT_EQ (out.highestPeak(), 0.25f);
    EXPECT_NEAR (out.barLevel (1), dbOf (0.125f), 1.0e-4f);
}

TEST_F (Meters, InputMeterShowsTheLevelAfterTheInputGain)
{
    qztest::uikit::setParameter (processor.ioState(), "inGain", -6.0f);
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    int block = 0;
    const auto play = [&] (int blocks)
    {
        for (int end = block + blocks; block < end; ++block)
        {
            juce::AudioBuffer<float> b (2, 512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i, 0.5f * (float) std::sin (0.05 * (block * 512 + i)));
            processor.processBlock (b, midi);
        }
    };

    // The first block ramps the input gain down from unity; let the bars forget it.
    play (2);
    ticks (in, 100);
    play (2);
    in.timerCallback();
    EXPECT_NEAR (in.barLevel (0), dbOf (0.5f) - 6.0f, 0.05f);
    EXPECT_NEAR (in.barLevel (1), dbOf (0.5f) - 6.0f, 0.05f);
}

TEST_F (Meters, PaintsTheBarTopAndTheHoldLineWhereTheScaleSaysAndDropsTheSecondBarForMono)
{
    // -18 dB, then 10 silent ticks: the bar stands at -30 dB (row 306), the hold line at -18 dB (row 226).
    feedIn (peakBlock ({ 0.125893f, 0.125893f }));
    in.timerCallback();
    ticks (in, 10);
    ASSERT_NEAR (in.barLevel (0), -30.0f, 1.0e-3f);
    EXPECT_NEAR (in.yOf (-30.0f), 306.0f, 1.0e-4f);
    EXPECT_NEAR (in.yOf (-60.0f), 506.0f, 1.0e-4f);
    EXPECT_NEAR (in.yOf (0.0f), 106.0f, 1.0e-4f);

    auto image = qztest::snapshot (in);
    const FamilyPalette light = FamilyPalette::light();
    const int bar0 = 17 + 4, bar1 = 28 + 4;

    EXPECT_TRUE (colourNear (image, bar0, 306, light.accent, 3)) << "the bar's top row";
    EXPECT_TRUE (colourNear (image, bar0, 305, light.track, 3)) << "above the bar: the well";
    EXPECT_TRUE (colourNear (image, bar0, 480, light.accent, 0));
    EXPECT_TRUE (colourNear (image, bar1, 306, light.accent, 3));
    const auto holdColour = light.track.overlaidWith (light.text.withAlpha ((juce::uint8) 0xe6));
    EXPECT_TRUE (colourNear (image, bar0, 225, holdColour, 3)) << "the hold line";
    EXPECT_TRUE (colourNear (image, bar0, 226, holdColour, 3)) << "the hold line";
    EXPECT_TRUE (colourNear (image, bar0, 228, light.track, 3)) << "below the hold line: the well";
    EXPECT_FALSE (colourNear (image, 16, 300, light.track, 0)) << "the well starts at x 17";

    // A mono bus: only bar 0 is drawn, where it always is.
    feedIn (peakBlock ({ 0.5f }));
    in.timerCallback();
    EXPECT_EQ (in.channelsShown(), 1);
    image = qztest::snapshot (in);
    EXPECT_TRUE (colourNear (image, bar0, 480, light.accent, 0));
    EXPECT_FALSE (colourNear (image, bar1, 480, light.accent, 40)) << "no second bar";
    EXPECT_FALSE (colourNear (image, bar1, 300, light.track, 0)) << "no second well";
    EXPECT_TRUE (colourNear (image, bar1, 101, image.getPixelAt (40, 101), 1)) << "no second clip mark";

    feedIn (peakBlock ({ 0.5f, 0.5f }));
    in.timerCallback();
    EXPECT_EQ (in.channelsShown(), 2);
    image = qztest::snapshot (in);
    EXPECT_TRUE (colourNear (image, bar1, 480, light.accent, 0));

    // Exactly -60 dB sits at the bottom: no bar, and a hold line there is not drawn.
    feedOut (peakBlock ({ 0.001f, 0.001f }));
    out.timerCallback();
    ASSERT_EQ (out.holdLevel (0), -60.0f);
    image = qztest::snapshot (out);
    EXPECT_TRUE (colourNear (image, 26 + 4, 505, light.track, 0));
    EXPECT_TRUE (colourNear (image, 26 + 4, 503, light.track, 0));
}

TEST_F (Meters, AClipLightsTheMarkFor90TicksAndEachNewClipRestartsThem)
{
    const FamilyPalette light = FamilyPalette::light();
    const int mark0 = 17 + 4, mark1 = 28 + 4, markRow = 106 - 5;

    feedIn (peakBlock ({ 1.5f, 0.2f }));
    in.timerCallback();
    EXPECT_EQ (in.clipTicksLeft(), 90);
    auto image = qztest::snapshot (in);
    EXPECT_TRUE (colourNear (image, mark0, markRow, light.alert, 0));
    EXPECT_TRUE (colourNear (image, mark1, markRow, light.alert, 0)) << "one mark per bar, both lit";

    ticks (in, 40);
    EXPECT_EQ (in.clipTicksLeft(), 50);
    feedIn (peakBlock ({ 0.2f, 1.01f }));
    in.timerCallback();
    EXPECT_EQ (in.clipTicksLeft(), 90) << "a new clip restarts the 90 ticks";

    ticks (in, 89);
    EXPECT_EQ (in.clipTicksLeft(), 1);
    image = qztest::snapshot (in);
    EXPECT_TRUE (colourNear (image, mark0, markRow, light.alert, 0)) << "still lit on the last tick";

    in.timerCallback();
    EXPECT_EQ (in.clipTicksLeft(), 0);
    image = qztest::snapshot (in);
    EXPECT_FALSE (colourNear (image, mark0, markRow, light.alert, 60)) << "dark once the ticks are used up";
    const auto background = image.getPixelAt (mark0 - 10, markRow);
    EXPECT_TRUE (colourNear (image, mark0, markRow, background.overlaidWith (light.textDim.withAlpha ((juce::uint8) 0x40)), 2));

    // Three samples in a row at full scale count as a clip too (the tap's rule); two do not.
    juce::AudioBuffer<float> flat (1, 8);
    flat.clear();
    flat.setSample (0, 1, 1.0f);
    flat.setSample (0, 2, 1.0f);
    feedIn (flat);
    in.timerCallback();
    EXPECT_EQ (in.clipTicksLeft(), 0);
    flat.setSample (0, 3, 1.0f);
    feedIn (flat);
    in.timerCallback();
    EXPECT_EQ (in.clipTicksLeft(), 90);
}

TEST_F (Meters, ClicksOnTheModeRowSwitchAndStoreTheModeAndClicksOnEitherRowReset)
{
    qztest::UiHarness ui (canvas);

    // Rows are measured from the meter's top (58); the horizontal position plays no part.
    struct Case { float x; float y; bool switches, resets; };
    const Case cases[] = {
        { 32.0f, 58 + 12.5f, false, false },  // the title
        { 2.0f, 58 + 13.0f, true, true },     // first row of the mode word
        { 62.0f, 58 + 26.0f, true, true },    // last row of the mode word
        { 32.0f, 58 + 27.0f, false, true },   // first row of the number
        { 10.0f, 58 + 45.0f, false, true },   // last row of the number
        { 32.0f, 58 + 46.0f, false, false },  // below: the clip marks and the bars
        { 32.0f, 300.0f, false, false },
    };

    bool truePeak = false;
    for (const auto& c : cases)
    {
        feedIn (peakBlock ({ 1.5f, 0.5f }));
        in.timerCallback();
        ASSERT_GT (in.highestPeak(), 0.0f);

        ui.pause();
        ui.click ({ c.x, c.y });
        truePeak = c.switches ? ! truePeak : truePeak;
        const auto where = "click at y " + juce::String (c.y);
        EXPECT_EQ (feed().truePeakMode.load(), truePeak) << where;
        EXPECT_EQ (settingsSayTruePeak(), truePeak) << where;
        EXPECT_EQ (in.highestPeak() == 0.0f, c.resets) << where;
        EXPECT_EQ (in.clipTicksLeft() == 0, c.resets) << where;
        EXPECT_EQ (in.holdLevel (0) == -70.0f && in.holdLevel (1) == -70.0f, c.resets) << where;
    }

    // The output meter switches the same, shared mode.
    ui.pause();
    ui.click ({ 64.0f + 40.0f, 58 + 20.0f });
    EXPECT_EQ (feed().truePeakMode.load(), ! truePeak);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);

    // A reset hides the hold line (at the top after the clip, rows 105 and 106) and darkens the clip mark.
    const auto alert = FamilyPalette::light().alert;
    auto image = qztest::snapshot (in);
    EXPECT_FALSE (colourNear (image, 21, 105, image.getPixelAt (40, 105), 8)) << "the hold line before the reset";
    EXPECT_TRUE (colourNear (image, 21, 101, alert, 0)) << "the clip mark before the reset";
    ui.pause();
    ui.click ({ 32.0f, 58 + 36.0f });
    image = qztest::snapshot (in);
    EXPECT_TRUE (colourNear (image, 21, 105, image.getPixelAt (40, 105), 1)) << "no hold line after the reset";
    EXPECT_FALSE (colourNear (image, 21, 101, alert, 60)) << "no clip mark after the reset";
}

TEST_F (Meters, TheModeFollowsTheStoredPreferenceEvery20Ticks)
{
    family::store (family::meterSettingsOptions(), "truePeak", true);

    ticks (in, 19);
    EXPECT_FALSE (feed().truePeakMode.load()) << "not before the 20th tick";
    in.timerCallback();
    EXPECT_TRUE (feed().truePeakMode.load()) << "on the 20th tick";

    family::store (family::meterSettingsOptions(), "truePeak", false);
    ticks (in, 19);
    EXPECT_TRUE (feed().truePeakMode.load());
    in.timerCallback();
    EXPECT_FALSE (feed().truePeakMode.load()) << "on the 40th tick";

    // The mode word is the only orange-ish thing in its row: light accent has red far above blue,
    // textDim nearly equal ones.
    const auto orangeInModeRow = [this]
    {
        const auto image = qztest::snapshot (in);
        for (int x = 0; x < 64; ++x)
            for (int y = 58 + 14; y < 58 + 26; ++y)
                if (image.getPixelAt (x, y).getRed() - image.getPixelAt (x, y).getBlue() > 80)
                    return true;
        return false;
    };
    EXPECT_FALSE (orangeInModeRow()) << "\"peak\" is drawn in textDim";
    family::store (family::meterSettingsOptions(), "truePeak", true);
    ticks (in, 20);
    EXPECT_TRUE (orangeInModeRow()) << "\"true pk\" is drawn in the accent";
}

TEST_F (Meters, FollowTheInstanceThemeWithinOneTick)
{
    auto root = processor.ioState().state;
    EXPECT_FALSE (in.isDark());

    root.setProperty ("darkMode", true, nullptr);
    EXPECT_FALSE (in.isDark()) << "nothing changes between ticks";
    in.timerCallback();
    out.timerCallback();
    EXPECT_TRUE (in.isDark());
    const FamilyPalette dark = FamilyPalette::dark();
    auto image = qztest::snapshot (canvas);
    EXPECT_TRUE (colourNear (image, 1, 0, dark.backgroundTop, 1));
    EXPECT_TRUE (colourNear (image, 65, 519, dark.backgroundBottom, 2));
    EXPECT_TRUE (colourNear (image, 21, 300, dark.track, 0)) << "the input well";
    EXPECT_TRUE (colourNear (image, 64 + 30, 300, dark.track, 0)) << "the output well";

    LevelMeter late (processor, false);
    EXPECT_TRUE (late.isDark()) << "a meter built for a dark instance starts dark";

    root.setProperty ("darkMode", false, nullptr);
    in.timerCallback();
    EXPECT_FALSE (in.isDark());
}

TEST_F (Meters, CarryTheirHelpTexts)
{
    const juce::String common (
        " The bar is the peak level, the line the loudest peak of the last two seconds. The number is the loudest peak so far: "
        "click it to start again. The red mark above the bars lights for three seconds when a sample goes over 0 dB or sits "
        "flat at full scale. The small word under the title says whether it shows the highest sample (peak) or the true peak "
        "(true pk) (what the sound reaches between the samples once it is played, as streaming services measure it): click it "
        "to change.");
    EXPECT_EQ (in.getTooltip(), "Input level: the sound this plug-in hears (after the In slider)." + common);
    EXPECT_EQ (out.getTooltip(), "Output level: the sound this plug-in sends out (after Out and Gain Match)." + common);
}

//==============================================================================
// Picture mode is read once per process, so it is tested in a child process started with
// "QZ_PICTURE" set (to an empty value, which counts as set).
TEST (LevelMeterPictureMode, IsReadOncePerProcess)
{
    ASSERT_EQ (std::getenv ("QZ_PICTURE"), nullptr) << "run the tests without QZ_PICTURE";
    EXPECT_FALSE (LevelMeter::pictureMode());

    setenv ("QZ_PICTURE", "", 1);
    EXPECT_FALSE (LevelMeter::pictureMode()) << "setting it later has no effect";

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const bool started = child.start (juce::StringArray { self, "--gtest_also_run_disabled_tests",
                                                          "--gtest_filter=LevelMeterPictureChild.DISABLED_SqueezesPeaksAndNeverLightsTheClipMark" });
    unsetenv ("QZ_PICTURE");
    ASSERT_TRUE (started);
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
}

TEST (LevelMeterPictureChild, DISABLED_SqueezesPeaksAndNeverLightsTheClipMark)
{
    ASSERT_TRUE (LevelMeter::pictureMode());
    unsetenv ("QZ_PICTURE");
    EXPECT_TRUE (LevelMeter::pictureMode()) << "read once";

    juce::ScopedJuceInitialiser_GUI gui;
    qztest::uikit::FreshUserSettings freshUser;
    VorletAudioProcessor processor;
    LevelMeter meter (processor, false);
    meter.setSize (64, 520);
    auto& tap = processor.ioFeed().input;
    family::MeterTap input { tap };

    // -20 dB is below the squeeze and shows unchanged.
    input.feed (peakBlock ({ 0.1f, 0.1f }), false);
    meter.timerCallback();
    EXPECT_NEAR (meter.barLevel (0), -20.0f, 1.0e-3f);

    // 0 dBFS (and flat at full scale, a clip) shows at about -6.5 dB; the number reads -6.5.
    juce::AudioBuffer<float> full (2, 16);
    full.clear();
    for (int i = 0; i < 4; ++i)
        full.setSample (0, i, 1.0f);
    input.feed (full, false);
    ASSERT_TRUE (tap.clipped.load());
    meter.timerCallback();
    EXPECT_NEAR (meter.barLevel (0), -6.466f, 0.001f);
    EXPECT_EQ (LevelMeter::peakText (meter.highestPeak()), "-6.5");
    EXPECT_EQ (meter.clipTicksLeft(), 0);

    // +6 dBFS shows at about -5.4 dB.
    input.feed (peakBlock ({ 2.0f, 0.1f }), false);
    meter.timerCallback();
    EXPECT_NEAR (meter.barLevel (0), -5.35f, 0.01f);
    EXPECT_EQ (meter.clipTicksLeft(), 0);
    const auto image = qztest::snapshot (meter);
    EXPECT_FALSE (colourNear (image, 21, 101, FamilyPalette::light().alert, 60)) << "the clip mark stays dark";
}
