/*
 * Drives the delta and sidechain header controls with simulated mouse input and checks three
 * results: the parameter value, the gestures logged on the processor, and the pixels of a
 * snapshot. The fixture places both controls on a themed backdrop and connects them to the
 * parameter state of a real processor. A typical input test presets a parameter, clears the log,
 * lets time pass, acts through the harness, then reads the outcome. Painting tests set the theme,
 * the parameters and the sidechain flag directly. A last test connects the same controls to a
 * processor that has none of their parameters.
 */
#include "UiHarness.h"
#include "UiKitTestSupport.h"

#include "family/ui/DeltaControl.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/SidechainControl.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using qztest::uikit::colourNear;
using qztest::uikit::parameterValue;
using qztest::uikit::setParameter;

/** The editor's header in miniature: a background in the kit's palette, with the look and
    feel installed on the whole tree as the editor's content does. */
struct Backdrop : juce::Component
{
    Backdrop() { setLookAndFeel (&look); }
    // The look is a member, so it dies before the Component base does. Detaching it here keeps the
    // base from holding a look that no longer exists.
    ~Backdrop() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (familyPalette (*this).backgroundTop); }
    // Changing the look's colours does not by itself tell the components that use it, so the
    // change is sent down the tree and the backdrop is redrawn.
    void setDark (bool dark) { look.setDark (dark); sendLookAndFeelChange(); repaint(); }
    FamilyLookAndFeel look;
};

/** Header controls on a backdrop in a real window, with a real processor behind them. */
struct HeaderControls : ::testing::Test
{
    // Members are built in this order and destroyed in reverse. JUCE therefore starts before the
    // processor and the components, and shuts down after them.
    juce::ScopedJuceInitialiser_GUI gui;
    qztest::uikit::FreshUserSettings freshUser;
    VorletAudioProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.ioState();
    Backdrop backdrop;
    family::DeltaControl delta { state };
    std::atomic<bool> sidechainActive { false };   // stands in for the audio thread's report
    // The query reads the flag each time it is called, so a test can flip the flag after
    // construction. It captures the fixture, and the flag must stay declared above the control.
    family::SidechainControl sidechain { state, [this] { return sidechainActive.load(); } };
    qztest::uikit::GestureLog log { processor };
    const int deltaIndex = qztest::uikit::parameterIndex (state, "delta");
    const int hpIndex = qztest::uikit::parameterIndex (state, "scFilter");
    const int listenIndex = qztest::uikit::parameterIndex (state, "scListen");

    // Where the controls sit on the backdrop, with room around them for drags.
    const juce::Point<float> deltaOrigin { 20.0f, 200.0f };
    const juce::Point<float> sidechainOrigin { 100.0f, 200.0f };

    HeaderControls()
    {
        // The height leaves room for the longest drags: one that starts at control y 14 and goes
        // up 200 pixels ends at backdrop y 200 + 14 - 200 = 14, still inside.
        backdrop.setSize (360, 400);
        backdrop.addAndMakeVisible (delta);
        backdrop.addAndMakeVisible (sidechain);
        // The top left corners here and on the next line repeat deltaOrigin and sidechainOrigin.
        // Move them together, or the clicks land beside their targets.
        delta.setBounds (20, 200, 62, 28);
        sidechain.setBounds (100, 200, 232, 28);
    }

    // Turns a position inside the control into a backdrop position, which is what the harness is
    // given: (31, 14) on the delta control becomes (51, 214).
    juce::Point<float> onDelta (float x, float y) const { return deltaOrigin + juce::Point<float> (x, y); }
    juce::Point<float> onSidechain (float x, float y) const { return sidechainOrigin + juce::Point<float> (x, y); }
};
} // namespace

//==============================================================================
TEST_F (HeaderControls, DeltaSwitchesOnEveryClickAnywhereOnItAsOneGestureEach)
{
    qztest::UiHarness ui (backdrop);

    // Corners, the middle, and the 3-pixel bands above and below the pill all count.
    const juce::Point<float> points[] = { { 31.0f, 14.0f }, { 0.0f, 0.0f }, { 61.0f, 27.0f }, { 31.0f, 1.0f }, { 5.0f, 26.0f } };
    bool expected = false;

    for (auto p : points)
    {
        log.clear();
        // JUCE counts presses that are close in time and place as a multiple click, so successive
        // clicks are kept apart.
        ui.pause();
        ui.click (onDelta (p.x, p.y));
        expected = ! expected;
        EXPECT_EQ (parameterValue (state, "delta") > 0.5f, expected) << "click at " << p.toString();
        // Exactly one begin and one end per click. The log was cleared just before, so earlier
        // clicks cannot add to the counts.
        EXPECT_EQ (log.count ('b', deltaIndex), 1);
        EXPECT_EQ (log.count ('e', deltaIndex), 1);
        EXPECT_TRUE (log.wellFormed (deltaIndex));
    }

    ui.pause();
    // The control is 62 wide, so x = 63 falls in the gap before the sidechain control. Five clicks
    // have left delta on, and it must stay on.
    ui.click (onDelta (63.0f, 14.0f));
    EXPECT_EQ (parameterValue (state, "delta") > 0.5f, expected) << "a click beside the control is not on it";
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}

TEST_F (HeaderControls, DeltaPillFillsWithTheAccentOnlyWhileOn)
{
    for (bool dark : { false, true })
    {
        backdrop.setDark (dark);
        const auto& palette = backdrop.look.palette;

        setParameter (state, "delta", 0.0f);
        // Pixel (4, 14) lies inside the outline and (0, 14) on it, so the pair tells an empty
        // outlined pill from one that is filled or not drawn.
        auto off = qztest::snapshot (delta);
        EXPECT_TRUE (colourNear (off, 4, 14, juce::Colours::transparentBlack, 0)) << "inside the outlined pill, dark " << dark;
        EXPECT_FALSE (colourNear (off, 0, 14, juce::Colours::transparentBlack, 0)) << "the outline's left edge";

        setParameter (state, "delta", 1.0f);
        auto on = qztest::snapshot (delta);
        EXPECT_TRUE (colourNear (on, 4, 14, palette.accent, 0)) << "dark " << dark;
        EXPECT_TRUE (colourNear (on, 31, 1, juce::Colours::transparentBlack, 0)) << "the pill starts 3 pixels down";
        EXPECT_TRUE (colourNear (on, 60, 14, palette.accent, 0)) << "the pill is 62 wide";
        // Column 61 is the last one, where the rounded end may cover a little less than the whole
        // pixel. Hence a minimum alpha instead of an exact colour.
        EXPECT_GT (on.getPixelAt (61, 14).getAlpha(), 0xe0) << "the pill is 62 wide";
    }
}

//==============================================================================
TEST_F (HeaderControls, SidechainClicksHitOnlyTheirFields)
{
    qztest::UiHarness ui (backdrop);

    struct Case { float x, y; bool togglesListen; const char* what; };
    // The hits and near misses pin LISTEN to about x 166 to 228 and y 3 to 25 in control
    // coordinates.
    const Case cases[] = {
        { 166.0f, 3.0f, true, "LISTEN's top left corner" },
        { 227.5f, 24.5f, true, "LISTEN's bottom right corner" },
        { 228.5f, 14.0f, false, "right of LISTEN" },
        { 164.0f, 14.0f, false, "between the fields" },
        { 197.0f, 2.0f, false, "above LISTEN" },
        { 197.0f, 25.5f, false, "below LISTEN" },
        { 124.0f, 14.0f, false, "the HP field" },
        { 40.0f, 14.0f, false, "the title" },
    };

    bool listen = false;
    for (const auto& c : cases)
    {
        log.clear();
        ui.pause();
        ui.click (onSidechain (c.x, c.y));
        // The expected state carries over from case to case: on after the first, off after the
        // second, then off for the six misses.
        listen = c.togglesListen ? ! listen : listen;
        EXPECT_EQ (parameterValue (state, "scListen") > 0.5f, listen) << c.what;
        EXPECT_EQ (log.count ('v', listenIndex), c.togglesListen ? 1 : 0) << c.what;
        EXPECT_TRUE (log.wellFormed (listenIndex)) << c.what;
        // 20 Hz is the filter's off value. A press on the HP field without movement must not
        // change it.
        EXPECT_EQ (parameterValue (state, "scFilter"), 20.0f) << c.what;
        EXPECT_EQ (log.count ('v', hpIndex), 0) << c.what;
    }

    // Clicks work whether or not a sidechain drives the detector.
    sidechainActive = true;
    ui.pause();
    ui.click (onSidechain (197.0f, 14.0f));
    EXPECT_EQ (parameterValue (state, "scListen") > 0.5f, ! listen);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}

TEST_F (HeaderControls, DraggingTheHpFieldCoversTheWholeRangeIn120Pixels)
{
    qztest::UiHarness ui (backdrop);

    struct Case { float startHz; float dy; float expectedHz; const char* what; };
    // Negative dy is upwards, and 120 pixels are the full travel. Halfway gives 20 + 980 *
    // 0.5^(1/0.3037), about 120 Hz. Starting at 120 Hz means starting at 0.5, so 60 pixels up
    // reach 1.0, which is 1000 Hz.
    const Case cases[] = {
        { 20.0f, -60.0f, 120.0f, "half the travel up from off is the middle, 120 Hz" },
        { 20.0f, -30.0f, 30.0f, "a quarter up: 20 + 980 * 0.25^(1/0.3037), snapped to 30 Hz" },
        { 20.0f, -200.0f, 1000.0f, "past 120 pixels stops at the top" },
        { 120.0f, 100.0f, 20.0f, "down past the bottom stops at off" },
        { 120.0f, -60.0f, 1000.0f, "from the middle, 60 pixels up reach the top" },
    };

    for (const auto& c : cases)
    {
        setParameter (state, "scFilter", c.startHz);
        // Cleared after the preset, so that the change made by setParameter is not counted as part
        // of the drag.
        log.clear();
        ui.pause();
        ui.drag (onSidechain (124.0f, 14.0f), onSidechain (124.0f, 14.0f + c.dy), 12);
        // The comparison is exact, so the quarter-travel case also proves the snapping: the curve
        // alone gives about 30.2 Hz.
        EXPECT_EQ (parameterValue (state, "scFilter"), c.expectedHz) << c.what;
        EXPECT_EQ (log.count ('b', hpIndex), 1) << c.what;
        EXPECT_EQ (log.count ('e', hpIndex), 1) << c.what;
        EXPECT_EQ (log.gesturesWithChanges (hpIndex), 1) << c.what;
        EXPECT_TRUE (log.wellFormed (hpIndex)) << c.what;
    }

    // A drag that starts outside the HP field does nothing, even when it then crosses the field.
    setParameter (state, "scFilter", 20.0f);
    log.clear();
    ui.pause();
    // The press at y = 40 is below the 28-pixel-high control, so it lands on the backdrop.
    ui.drag (onSidechain (40.0f, 40.0f), onSidechain (124.0f, -40.0f), 12);
    EXPECT_EQ (parameterValue (state, "scFilter"), 20.0f);
    EXPECT_TRUE (log.events.empty());
}

TEST_F (HeaderControls, DoubleClickingTheHpFieldTurnsTheFilterOffInOneGesture)
{
    qztest::UiHarness ui (backdrop);
    setParameter (state, "scFilter", 500.0f);
    log.clear();

    ui.doubleClick (onSidechain (124.0f, 14.0f));
    EXPECT_EQ (parameterValue (state, "scFilter"), 20.0f);
    // A double-click contains two ordinary clicks. A single value event shows that neither of them
    // writes a value of its own besides the reset.
    EXPECT_EQ (log.count ('v', hpIndex), 1);
    EXPECT_EQ (log.gesturesWithChanges (hpIndex), 1);
    EXPECT_TRUE (log.wellFormed (hpIndex));

    // Elsewhere a double-click is only two clicks.
    setParameter (state, "scFilter", 500.0f);
    ui.pause();
    ui.doubleClick (onSidechain (40.0f, 14.0f));
    EXPECT_EQ (parameterValue (state, "scFilter"), 500.0f);
}

TEST_F (HeaderControls, SidechainShowsListenOnlyWhileASidechainDrivesTheDetector)
{
    // Four pixels in from LISTEN's left edge at 166, where the fill shows when the field is lit.
    const juce::Point<int> insideListen { 170, 14 };

    for (bool dark : { false, true })
    {
        backdrop.setDark (dark);
        const auto& palette = backdrop.look.palette;

        // The parameter stays on for both the dim and the lit snapshot, so the flag alone makes
        // the difference. Nothing here notifies the control, which has to learn of the change
        // through its query.
        setParameter (state, "scListen", 1.0f);
        sidechainActive = false;
        auto dim = qztest::snapshot (sidechain);
        EXPECT_TRUE (colourNear (dim, insideListen.x, insideListen.y, juce::Colours::transparentBlack, 0)) << "dark " << dark;

        sidechainActive = true;
        auto lit = qztest::snapshot (sidechain);
        EXPECT_TRUE (colourNear (lit, insideListen.x, insideListen.y, palette.accent, 0)) << "dark " << dark;

        // The flag is still true here, so this time the parameter alone must clear the fill.
        setParameter (state, "scListen", 0.0f);
        auto off = qztest::snapshot (sidechain);
        EXPECT_TRUE (colourNear (off, insideListen.x, insideListen.y, juce::Colours::transparentBlack, 0)) << "dark " << dark;
    }

    // An owner that gives no query gets a control that is never connected.
    family::SidechainControl unqueried (state, nullptr);
    // Same size as the fixture's control, so insideListen still points into LISTEN. Listen is then
    // switched on, so a control that took itself for connected would show a fill.
    unqueried.setBounds (0, 0, 232, 28);
    setParameter (state, "scListen", 1.0f);
    auto image = qztest::snapshot (unqueried);
    EXPECT_TRUE (colourNear (image, insideListen.x, insideListen.y, juce::Colours::transparentBlack, 0));
}

TEST (SidechainControl, HpTextShowsOffBelow21Hertz)
{
    struct Case { float hertz; const char* text; };
    // The limit applies to the unrounded value: 20.99 would round to 21 but still reads as off.
    // From 21 up the text is rounded to whole hertz, so 999.6 shows as 1000.
    const Case cases[] = { { 20.0f, "HP  off" }, { 20.99f, "HP  off" }, { 21.0f, "HP  21 Hz" },
                           { 120.0f, "HP  120 Hz" }, { 999.6f, "HP  1000 Hz" } };
    for (const auto& c : cases)
        EXPECT_EQ (family::SidechainControl::hpText (c.hertz), juce::String (c.text)) << c.hertz;
}

//==============================================================================
namespace
{
/** A processor of some other plug-in of the maker's, without the header's parameters. */
struct BareProcessor : juce::AudioProcessor
{
    // Registers one unrelated parameter, so a lookup of "delta", "scFilter" or "scListen" in this
    // state finds nothing. The null argument means no undo manager.
    BareProcessor()
        : state (*this, nullptr, "STATE",
                 { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "other", 1 }, "Other", 0.0f, 1.0f, 0.5f) })
    {
    }

    const juce::String getName() const override { return "bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
} // namespace

TEST (HeaderControlsWithoutTheirParameters, PaintAndTakeClicksWithoutEffect)
{
    juce::ScopedJuceInitialiser_GUI gui;
    BareProcessor processor;
    Backdrop backdrop;
    // Declared after the processor and the backdrop, so the controls are destroyed first and the
    // state outlives them.
    family::DeltaControl delta (processor.state);
    family::SidechainControl sidechain (processor.state, [] { return true; });
    backdrop.setSize (360, 100);
    backdrop.addAndMakeVisible (delta);
    backdrop.addAndMakeVisible (sidechain);
    delta.setBounds (10, 10, 62, 28);
    sidechain.setBounds (100, 10, 232, 28);

    qztest::UiHarness ui (backdrop);
    // The input covers each interactive area in turn. In control coordinates these are (30, 14) on
    // delta, (124, 14) on the HP field for the drag and the double-click, and (200, 14) on LISTEN.
    ui.click ({ 40.0f, 24.0f });
    ui.pause();
    ui.drag ({ 224.0f, 24.0f }, { 224.0f, -40.0f });
    ui.pause();
    ui.doubleClick ({ 224.0f, 24.0f });
    ui.pause();
    ui.click ({ 300.0f, 24.0f });

    EXPECT_TRUE (qztest::snapshot (backdrop).isValid());
    // The unrelated parameter keeps its default, so no input was written to the wrong parameter.
    EXPECT_EQ (processor.state.getRawParameterValue ("other")->load(), 0.5f);
}
