/*
 * Builds the plug-in window and keeps it in step with the processor. The constructor ties the
 * knobs to the parameters, gives them their texts, help and steps, and resized() places
 * everything, including the rectangles that the background is drawn from. On each timer tick, the
 * theme is compared with the processor's, the meter feed is copied into historyShown, the guide
 * for the control under the mouse is added, and the result goes to the graph. The editor's paint
 * and the graph's backdrop draw the same background, and a flag raised in paint() and lowered in
 * paintOverChildren() tells the graph which of the two situations it is in.
 */
#include "plugin/PluginEditor.h"

#include "family/ui/Caption.h"
#include "family/ui/GuideText.h"
#include "family/ui/ScalingEditor.h"

#include <cmath>

namespace
{
// Shared by the row, its cells and the knobs' height in resized(), so one change here moves all
// three together.
constexpr int knobRowHeight = 154;

juce::String thresholdText (double v) { return juce::String (v, 1) + " dB"; }
juce::String ratioText (double v)     { return juce::String (v, 1) + " : 1"; }
juce::String mixText (double v)       { return juce::String (juce::roundToInt (v)) + " %"; }

// Short times get more decimals: 0.3 reads "0.30 ms" and 3 reads "3.0 ms".
juce::String attackText (double v)
{
    if (v < 1.0)
        return juce::String (v, 2) + " ms";
    if (v < 10.0)
        return juce::String (v, 1) + " ms";
    return juce::String (v) + " ms";
}

// The switch to seconds tests the unrounded value: 1200 reads "1.20 s" and 300 reads "300 ms",
// while 999.6 still takes the second form and reads "1000 ms".
juce::String releaseText (double v)
{
    if (v >= 1000.0)
        return juce::String (v / 1000.0, 2) + " s";
    return juce::String (juce::roundToInt (v)) + " ms";
}

// These help texts serve twice: as tooltips, and through getTooltip() in updateGuide() as part of
// the guide shown in the graph.
const char* const thresholdHelp = "The level above which the compressor starts to turn the sound down. Lower it to compress more "
                                  "of the mix. For a gentle glue, set it so the meter shows 1 to 3 dB of gain reduction on the loud parts.";
const char* const ratioHelp = "How firmly it turns the sound down once it is over the threshold. Around 2 is gentle; 4 is the usual "
                              "bus setting; 10 and up is firm and starts to act like a limiter.";
const char* const attackHelp = "How fast it reacts to a loud sound. Slow (10 to 30 ms) lets the start of each hit through, so the "
                               "drums keep their snap and the mix punches. Fast clamps down at once: smoother and flatter, with less punch.";
const char* const releaseHelp = "How fast it lets go, when Auto is off. Short follows every beat and pumps; long is smooth and holds "
                                "the mix together.";
const char* const mixHelp = "How much of the compressed sound is blended with the original. Below 100 % is parallel compression: "
                            "the body comes up while the original's punch stays.";
const char* const autoReleaseHelp = "Let the compressor choose the release from the music: quick for a lone hit, slower when the mix "
                                    "has been held down for a while. The Release knob is not used while this is on.";
const char* const historyHelp = "What the compressor is doing, over the last few seconds. Grey: the level coming in. The line: the "
                                "level going out. The dashed line is the threshold. The orange bars hanging from the top are the "
                                "gain being taken off, and the number on the right is the amount now.";
const char* const advancedHelp = "More settings, over the graph: how the compressor listens (knee, range, stereo link, "
                                 "stereo or mid/side) and the filters on what it listens to. Click again for the graph.";
} // namespace

//==============================================================================
VorletAudioProcessorEditor::VorletAudioProcessorEditor (VorletAudioProcessor& p)
    : processor (p),
      deltaControl (p.ioState()),
      sidechainControl (p.ioState(), [&p] { return p.sidechainActive(); }),
      tooltipWindow (this),
      thresholdKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      ratioKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      attackKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      releaseKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      mixKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow)
{
    // A first palette for the children to be built with; the processor's own theme is applied
    // further down, once they all exist.
    look.setDark (false);

    auto& state = p.ioState();
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // The attachments come before the knob table is applied. Each one sets its slider's range,
    // text functions and double-click value from the parameter, so attaching later would overwrite
    // the texts and values set in the loop below.
    thresholdAttachment = std::make_unique<SliderAttachment> (state, "threshold", thresholdKnob);
    ratioAttachment = std::make_unique<SliderAttachment> (state, "ratio", ratioKnob);
    attackAttachment = std::make_unique<SliderAttachment> (state, "attack", attackKnob);
    releaseAttachment = std::make_unique<SliderAttachment> (state, "release", releaseKnob);
    mixAttachment = std::make_unique<SliderAttachment> (state, "mix", mixKnob);
    autoReleaseAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "autorelease",
                                                                                                   autoReleaseButton);
    setLookAndFeel (&look);

    struct KnobRow
    {
        juce::Slider& knob;
        double doubleClickValue;
        juce::String (*text) (double);
        const char* help;
    };

    // The double-click values are in the parameters' own units. Those for ratio, attack and
    // release (4, 10 and 300) are also among the steps given to these knobs below, so a double
    // click lands on a dot.
    const KnobRow knobs[] = {
        { thresholdKnob, -14.0, thresholdText, thresholdHelp },
        { ratioKnob, 4.0, ratioText, ratioHelp },
        { attackKnob, 10.0, attackText, attackHelp },
        { releaseKnob, 300.0, releaseText, releaseHelp },
        { mixKnob, 100.0, mixText, mixHelp },
    };

    for (const auto& row : knobs)
    {
        row.knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
        row.knob.setDoubleClickReturnValue (true, row.doubleClickValue);
        row.knob.textFromValueFunction = row.text; // the editor's texts, not the parameter's
        row.knob.setTooltip (row.help);
        // The attachment has already filled the text box using the parameter's text; replacing the
        // function alone does not rewrite it.
        row.knob.updateText();
        addAndMakeVisible (row.knob);
    }

    autoReleaseButton.setTooltip (autoReleaseHelp);
    addAndMakeVisible (autoReleaseButton);

    // Steps are in the parameter's units and serve both snapValue() and the dots in paint(). Keep
    // them positive, because the snapping takes logarithms, and ascending, because it relies on
    // the first being the lowest when there is a tie.
    ratioKnob.steps = { 2.0, 4.0, 10.0 };
    attackKnob.steps = { 0.1, 0.3, 1.0, 3.0, 10.0, 30.0 };
    releaseKnob.steps = { 100.0, 300.0, 600.0, 1200.0 };
    // Assigning the plain steps member does not mark the slider dirty, so the new dots need an
    // explicit repaint.
    ratioKnob.repaint();
    attackKnob.repaint();
    releaseKnob.repaint();

    history.setTooltip (historyHelp);
    // Under the graph's plot lies the background; the plot's picture takes its rows from it.
    history.setBackdrop ({ [this] { return paintingChildren; },
                           [this] (juce::Graphics& g)
                           {
                               // drawBackground() works in the editor's coordinates, the graph's
                               // painter in the view's. With the graph at (46, 74), the shift by
                               // (-46, -74) brings the editor's pixel (46, 74) to the view's (0,
                               // 0).
                               g.addTransform (juce::AffineTransform::translation ((float) -history.getX(), (float) -history.getY()));
                               drawBackground (g);
                           } });
    addAndMakeVisible (history);

    // The click changes only the processor's theme state; the colours follow on the next timer
    // tick.
    themeButton.onClick = [this] { toggleTheme(); };

    addAndMakeVisible (themeButton);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (deltaControl);
    addAndMakeVisible (sidechainControl);

    advancedToggle.setTooltip (advancedHelp);
    // Set without a notification, since opening a new editor is not a click: the panel's
    // visibility is set directly below from the same stored state.
    advancedToggle.setToggleState (processor.advancedPanelOpen(), juce::dontSendNotification);
    advancedToggle.onClick = [this] { showAdvanced (advancedToggle.getToggleState()); };
    // Added after the graph and before the toggle. Child order is stacking order, so the panel
    // covers the plot while the toggle stays clickable on top of it.
    addChildComponent (advancedPanel);
    addAndMakeVisible (advancedToggle);
    advancedPanel.setVisible (processor.advancedPanelOpen());

    // The look and feel object stays the same and only its palette changes, so the children have
    // to be told explicitly through sendLookAndFeelChange().
    look.setDark (processor.themeState().isDark());
    sendLookAndFeelChange();

    family::noKeysOnButtons (*this);

    // Changing the size calls resized(), which needs the children and their settings in place.
    setSize (700, 520);

    // The second argument makes the tracker hear events from nested children too, which it needs
    // to follow the mouse over the knobs and not just over the editor's bare background.
    addMouseListener (&holdTracker, true);
}

VorletAudioProcessorEditor::~VorletAudioProcessorEditor()
{
    // No child may refer to the look and feel once the member holding it goes.
    setLookAndFeel (nullptr);
    // The tracker is a member, so it is taken off the listener list before it is destroyed.
    removeMouseListener (&holdTracker);
}

//==============================================================================
void VorletAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    themeButton.setBounds (w - 52, 20, 28, 28);
    helpButton.setBounds (w - 86, 20, 28, 28);
    deltaControl.setBounds (206, 17, 62, 28);
    sidechainControl.setBounds (280, 17, 232, 28);

    // At 700 by 520 the panel is 652 by 270 and ends at y = 328. The graph inside it runs from y =
    // 74 to 312, which leaves 16 px above and below.
    historyPanel = { 24, 58, w - 48, h - 250 };
    // Placed before the advanced panel, whose right edge is worked out from the graph's
    // plotArea(). The jmax keeps a very small window from giving a negative size.
    history.setBounds (46, 74, juce::jmax (0, w - 92), juce::jmax (0, h - 282));
    // Under the graph the background is the panel over a vertical gradient, one colour along each
    // row; the ticks repaint most of it thirty times a second.
    background.setSolidRows (history.getBounds());

    // The panel covers the plot and leaves the readout beside it; the toggle stays above it, in
    // the plot's title row, where the graph draws nothing.
    const int plotRight = history.getX() + history.plotArea().getRight();
    advancedPanel.setBounds (juce::Rectangle<int>::leftTopRightBottom (historyPanel.getX() + 6, historyPanel.getY() + 4,
                                                                     plotRight, history.getBottom() + 10));
    advancedToggle.setBounds (history.getX() + 406, history.getY(), 84, 15); // ends where the graph's traces end
    // The row starts 4 px under the history panel. paintBackground() draws the card from this
    // rectangle, so the card and the knobs move together.
    knobRow = { 34, historyPanel.getBottom() + 4, w - 68, knobRowHeight };

    // Integer division: at a width of 700, 632 / 5 gives cells of 126 px, and the 2 px left over
    // stay free at the right end.
    const int cellWidth = (w - 68) / 5;
    // With a row of 154 this gives 92: 32 px are kept above the knob for the caption and 30 below
    // it. The first branch guards against a row too low to hold a knob.
    const int knobHeight = knobRowHeight - 30 < 33 ? 0 : knobRowHeight - 62;
    // Same order as the captions in paintBackground(); changing one without the other would put
    // captions over the wrong knobs.
    juce::Slider* const knobsInCells[] = { &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob, &mixKnob };

    for (int i = 0; i < 5; ++i)
    {
        knobCells[(size_t) i] = { 34 + i * cellWidth, knobRow.getY(), cellWidth, knobRowHeight };
        // The width is clamped before the margins come off, so a cell narrower than 28 px gives 0
        // and not a negative width.
        knobsInCells[i]->setBounds (knobCells[(size_t) i].getX() + 14, knobRow.getY() + 32,
                                    juce::jmax (cellWidth, 28) - 28, knobHeight);
    }

    // Index 3 is the release cell; the 60 px button is centred in it, near the bottom of the row.
    const auto& releaseCell = knobCells[3];
    autoReleaseButton.setBounds (releaseCell.getX() + releaseCell.getWidth() / 2 - 30,
                                 knobRow.getY() + knobRowHeight - 32, 60, 24);
}

//==============================================================================
void VorletAudioProcessorEditor::timerCallback()
{
    // The theme is polled rather than pushed, so a change made anywhere in the processor's state
    // reaches the window here.
    const bool dark = processor.themeState().isDark();
    if (look.dark != dark)
    {
        look.setDark (dark);
        sendLookAndFeelChange();
    }

    // The count is only compared with the previous tick's, so relaxed ordering is enough. One new
    // block sets staleTicks back to 0; it grows only while no audio is being processed. This must
    // run before readHistory(), which judges activity by it.
    const int blocks = processor.compressorFeed().blocks.load (std::memory_order_relaxed);
    staleTicks = blocks == lastBlockCount ? staleTicks + 1 : 0;
    lastBlockCount = blocks;

    const bool autoRelease = processor.ioState().getRawParameterValue ("autorelease")->load() > 0.5f;
    // The knob is disabled and faded while Auto is on, because its value is not used then.
    releaseKnob.setEnabled (! autoRelease);
    releaseKnob.setAlpha (autoRelease ? 0.38f : 1.0f);

    // readHistory() fills the meters and the threshold, updateGuide() the guide fields; both write
    // to historyShown, so they must finish before it is handed to the graph.
    readHistory();
    updateGuide();

    if (advancedPanel.isVisible())
    {
        // The plot is under the panel: it keeps what it shows, so that the graph's ticks repaint
        // nothing there; the readout beside it goes on.
        auto underPanel = history.shown();
        // Starting from a copy of what the graph shows leaves the history arrays and the guide as
        // they were; the fields below are the ones that stay live.
        underPanel.thresholdDb = historyShown.thresholdDb;
        underPanel.grShown = historyShown.grShown;
        underPanel.grHoldShort = historyShown.grHoldShort;
        underPanel.grHoldLong = historyShown.grHoldLong;
        underPanel.active = historyShown.active;
        history.show (underPanel);
    }
    else
    {
        history.show (historyShown);
    }
}

// True when the meters have run down, no new block has come since the last tick, and the theme and
// threshold on show are current.
bool VorletAudioProcessorEditor::atRest() const
{
    const int blocks = processor.compressorFeed().blocks.load (std::memory_order_relaxed);
    // Exact comparison with zero works for grSmoothed because its fall is clamped to the target:
    // from 0.5 with a target of 0, the next value is max(-0.2, 0) = 0, with no endless small
    // remainder.
    return blocks == lastBlockCount && staleTicks >= staleAfterTicks && juce::exactlyEqual (grSmoothed, 0.0f)
        && juce::exactlyEqual (grHoldShort.level(), 0.0f) && juce::exactlyEqual (grHoldLong.level(), 0.0f)
        && look.dark == processor.themeState().isDark()
        && juce::exactlyEqual (historyShown.thresholdDb, (float) thresholdKnob.getValue());
}

void VorletAudioProcessorEditor::readHistory()
{
    const auto& feed = processor.compressorFeed();
    auto& shown = historyShown;
    // The write position is loaded with acquire before the entries, so the relaxed reads below
    // cannot be moved ahead of it.
    const int w = feed.historyWrite.load (std::memory_order_acquire);
    for (int k = 0; k < HistoryView::points; ++k)
    {
        // Unrolls the ring so that the oldest point comes first. With a write position of 5, k = 0
        // reads slot 5 and the last k wraps round to slot 4, the newest.
        const auto i = (size_t) ((w + k) % HistoryView::points);
        shown.in[(size_t) k] = feed.historyIn[i].load (std::memory_order_relaxed);
        shown.out[(size_t) k] = feed.historyOut[i].load (std::memory_order_relaxed);
        shown.gr[(size_t) k] = feed.historyGr[i].load (std::memory_order_relaxed);
    }

    // After enough ticks without a block the target becomes 0, so the readout runs down when the
    // audio stops and does not freeze at its last value.
    const bool active = staleTicks < staleAfterTicks;
    const float v = active ? feed.grNow.load (std::memory_order_relaxed) : 0.0f;
    // Rises by half the remaining gap per tick and falls by at most 0.7 dB. With a target of 4, a
    // reading of 0 goes to 2, 3, 3.5; with a target of 0, a reading of 3 goes to 2.3, 1.6, 0.9,
    // 0.2, 0.
    if (v > grSmoothed)
        grSmoothed += (v - grSmoothed) * 0.5f;
    else
        grSmoothed = juce::jmax (grSmoothed - 0.7f, v);

    shown.grShown = grSmoothed;
    // The holds follow the smoothed value, not the raw one, so they match what the readout
    // actually showed.
    shown.grHoldShort = grHoldShort.follow (grSmoothed);
    shown.grHoldLong = grHoldLong.follow (grSmoothed);
    shown.thresholdDb = (float) thresholdKnob.getValue();
    shown.active = active;
}

void VorletAudioProcessorEditor::updateGuide()
{
    using GuideKind = HistoryView::GuideKind;
    auto& shown = historyShown;
    // Cleared on every tick, so the guide goes away as soon as no control is in use, and mixShown
    // and ratioShown do not linger from a knob used earlier.
    shown.guideKind = GuideKind::none;
    shown.guideText = {};
    shown.mixShown = 1.0f;
    shown.ratioShown = 0.0f;

    // Only while the mouse is in the editor or holds something in it.
    if (! holdTracker.on (*this))
        return;

    // Uses the text function set in the constructor, so the guide and the knob's text box show the
    // same wording.
    const auto knobText = [] (juce::Slider& knob) { return knob.getTextFromValue (knob.getValue()); };

    const auto show = [&shown] (GuideKind kind, const juce::String& name, const juce::String& value,
                                juce::SettableTooltipClient& control)
    {
        shown.guideKind = kind;
        shown.guideText = family::guideText (name, value, control.getTooltip());
    };

    // The first match wins, so at most one control sets the guide.
    if (holdTracker.on (thresholdKnob))
    {
        show (GuideKind::threshold, "Threshold", knobText (thresholdKnob), thresholdKnob);
    }
    else if (holdTracker.on (ratioKnob))
    {
        show (GuideKind::ratio, "Ratio", knobText (ratioKnob), ratioKnob);
        shown.ratioShown = (float) ratioKnob.getValue();
    }
    else if (holdTracker.on (attackKnob))
    {
        show (GuideKind::attack, "Attack", knobText (attackKnob), attackKnob);
    }
    else if (holdTracker.on (releaseKnob))
    {
        auto value = knobText (releaseKnob);
        // The knob is disabled while Auto is on, so the guide says why its value has no effect.
        if (autoReleaseButton.getToggleState())
            value << "  (Auto is on)";
        show (GuideKind::release, "Release", value, releaseKnob);
    }
    else if (holdTracker.on (mixKnob))
    {
        show (GuideKind::mix, "Mix", knobText (mixKnob), mixKnob);
        // Converted to the slider's 0 to 1 proportion, the same scale as the default of 1 set
        // above.
        shown.mixShown = (float) mixKnob.valueToProportionOfLength (mixKnob.getValue());
    }
    else if (holdTracker.on (autoReleaseButton))
    {
        // Shares the release highlight with the Release knob, but with its own name, on/off text
        // and help.
        show (GuideKind::release, "Auto release", autoReleaseButton.getToggleState() ? "on" : "off", autoReleaseButton);
    }
}

void VorletAudioProcessorEditor::toggleTheme()
{
    processor.themeState().switchTheme();
}

// The state is kept in the processor, so an editor opened later starts with the panel as it was
// left.
void VorletAudioProcessorEditor::showAdvanced (bool open)
{
    processor.setAdvancedPanelOpen (open);
    advancedPanel.setVisible (open);

    // The plot comes back as the last step read it, not as it was when the panel opened.
    if (! open)
        history.show (historyShown);
}

//==============================================================================
void VorletAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Raised first and kept up while JUCE paints the children, so the graph's own paint sees it.
    // When the graph is painted by itself, the editor's paint() does not run and the flag stays
    // down.
    paintingChildren = true;
    // The graph's picture is opaque: what lies under it would only be painted over.
    history.leavePictureUnpainted (g);
    drawBackground (g);
}

// Draws nothing: JUCE calls it after the last child has been painted, which makes it the place to
// end the bracket opened in paint().
void VorletAudioProcessorEditor::paintOverChildren (juce::Graphics&)
{
    paintingChildren = false;
}

// Used by the editor's paint and by the graph's backdrop, so the rows behind the plot match the
// background around it.
void VorletAudioProcessorEditor::drawBackground (juce::Graphics& g)
{
    // Nothing here moves between a theme or size change and the next, and at 250 % it is most
    // of the window's pixels; the ticks repaint the history graph over it thirty times a second.
    background.draw (g, *this, look.dark ? 1 : 0, [this] (juce::Graphics& layer) { paintBackground (layer); });
}

// Draw here only what depends on the size, the theme and the rectangles from resized(). Whatever
// reaches under the graph must keep one colour along each row, as setSolidRows() was told.
void VorletAudioProcessorEditor::paintBackground (juce::Graphics& g)
{
    const auto& palette = look.palette;
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (palette.backgroundTop, 0.0f, palette.backgroundBottom, h));
    // The whole clip, not the bounds: at a fractional scale the pixels it shares with the meters
    // would otherwise stay partly see-through.
    g.fillAll();

    // The maker's mark: a seed with a leaf on a short stem.
    g.setColour (palette.accent);
    g.fillEllipse (30.0f, 23.927275f, 15.709091f, 20.072727f);

    juce::Path leaf;
    leaf.startNewSubPath (37.854546f, 24.145454f);
    leaf.cubicTo (37.854546f, 21.309092f, 40.472729f, 20.0f, 43.309090f, 20.436363f);
    leaf.cubicTo (42.872726f, 23.272728f, 40.472729f, 24.8f, 37.854546f, 24.145454f);
    leaf.closeSubPath();
    g.setColour (juce::Colour (look.dark ? 0xff8fbd73 : 0xff6e9f57));
    g.fillPath (leaf);

    g.setColour (juce::Colour (look.dark ? 0xff6a9a52 : 0xff4f7a3c));
    g.drawLine (37.854546f, 24.145454f, 37.418182f, 21.745455f, 1.0f);

    g.setColour (palette.text);
    g.setFont (familyFont (21.0f, true).withExtraKerningFactor (0.1f));
    g.drawText ("qz zuz evur", juce::Rectangle<int> (58, 18, 200, 28), juce::Justification::centredLeft, false);

    g.setColour (palette.textDim);
    g.setFont (familyFont (11.0f, true));
    // The text area ends at w - 98, which is 12 px before the help button at w - 86.
    g.drawText ("quorvel audio", juce::Rectangle<int> ((int) w - 298, 22, 200, 20), juce::Justification::centredRight, false);

    // One panel behind both the graph and the knobs, ending 10 px below the knob row. The graph
    // lies 22 px in from its sides and 16 px from its top, clear of the rounded corners and the
    // outline.
    const auto mainPanel = historyPanel.withBottom (knobRow.getBottom() + 10).toFloat();
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (mainPanel, 10.0f);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) (look.dark ? 0x38 : 0x33)));
    // Inset by half a pixel so that the 1 px line falls on whole pixels inside the panel's edge;
    // centred on the edge it would blur over two.
    g.drawRoundedRectangle (mainPanel.getX() + 0.5f, mainPanel.getY() + 0.5f,
                            juce::jmax (0.0f, mainPanel.getWidth() - 1.0f), juce::jmax (0.0f, mainPanel.getHeight() - 1.0f),
                            10.0f, 1.0f);

    juce::Path card;
    card.addRoundedRectangle (knobRow.toFloat(), 12.0f);
    // Drawn before the card, so that the fill lies over it. The opacity is 0.05 per unit of
    // palette.shadow, so 4 gives 0.2, and it is capped at 0.6 from 12 upwards. The card starts 20
    // px below the graph, so a 10 px blur does not reach the solid rows.
    juce::DropShadow (juce::Colours::black.withAlpha (juce::jmin (0.6f, 0.05f * palette.shadow)), 10, { 0, 2 })
        .drawForPath (g, card);
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0x99));
    g.fillPath (card);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (card, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const char* const captions[] = { "Threshold", "Ratio", "Attack", "Release", "Mix" };
    for (size_t i = 0; i < knobCells.size(); ++i)
    {
        const auto& cell = knobCells[i];
        // The caption ends 26 px below the row's top, 6 px above the knob, which starts at 32.
        family::drawCaption (g, look, captions[i], { cell.getX(), knobRow.getY() + 12, cell.getWidth(), 14 });
    }
}

//==============================================================================
VorletAudioProcessorEditor::SteppedSlider::SteppedSlider (juce::Slider::SliderStyle style,
                                                          juce::Slider::TextEntryBoxPosition textBox)
    : juce::Slider (style, textBox)
{
}

VorletAudioProcessorEditor::SteppedSlider::~SteppedSlider() = default;

// The slider draws itself first and the step dots go on top; without steps the loop adds nothing.
void VorletAudioProcessorEditor::SteppedSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    const auto area = getLookAndFeel().getSliderLayout (*this).sliderBounds;
    const auto dots = area.reduced (6).toFloat();
    const auto centre = dots.getCentre();
    // The dots sit on a circle just outside the inset area. For a slider area of 98 by 74, the
    // inset leaves 86 by 62 and the radius is 31 + 4 = 35; with a dot's half width of 1.6 it still
    // fits in the half height of 37.
    const float radius = juce::jmin (dots.getWidth(), dots.getHeight()) / 2.0f + 4.0f;
    const auto rotary = getRotaryParameters();

    g.setColour (familyPalette (*this).textDim);
    for (const auto step : steps)
    {
        // Goes through the slider's own mapping, so a skewed range puts each dot where the knob
        // points at that value.
        const auto p = (float) valueToProportionOfLength (step);
        const float angle = rotary.startAngleRadians + p * (rotary.endAngleRadians - rotary.startAngleRadians);
        // Rotary angles run clockwise from the top, hence sine for x and minus cosine for y: an
        // angle of 0 puts the dot straight above the centre.
        const juce::Point<float> dot (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle));
        g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre (dot));
    }
}

// JUCE calls this for values the user drags or types. Values set through the parameter attachment
// do not pass here, so automation may rest between two steps.
double VorletAudioProcessorEditor::SteppedSlider::snapValue (double attemptedValue, juce::Slider::DragMode)
{
    if (steps.isEmpty())
        return attemptedValue;

    // Nearest on a log scale; a tie keeps the lower step because only a strictly closer one replaces it.
    double best = steps.getFirst();
    // The distance is the size of the ratio, not the difference. Between 100 and 300 the border is
    // about 173, so 180 goes to 300 although 100 is nearer in plain milliseconds. An attempted
    // value of 0 makes every distance infinite, so no step is strictly closer and the first one is
    // returned.
    for (const auto step : steps)
        if (std::abs (std::log (step / attemptedValue)) < std::abs (std::log (best / attemptedValue)))
            best = step;

    return best;
}
