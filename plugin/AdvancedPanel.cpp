/*
 * Builds, lays out and paints a panel of compressor settings in titled groups of four cells. The
 * constructor makes a knob or a switch for each parameter and then the groups, whose cells point
 * at those controls without owning them. resized() gives the groups and cells their areas, and
 * paintLayer() reads the same areas to place titles and captions, so a layout has to come before a
 * useful paint. The text functions at the top replace the parameters' own wording in the knobs'
 * value boxes.
 */
#include "plugin/AdvancedPanel.h"

#include "family/ui/Caption.h"

#include <functional>

namespace
{
juce::String decibelText (double v)   { return juce::String (v, 1) + " dB"; }
juce::String percentText (double v)   { return juce::String (juce::roundToInt (v)) + " %"; }
// Values under 0.05 would print as "0.0 ms", so they read as "Off" instead.
juce::String lookaheadText (double v) { return v < 0.05 ? juce::String ("Off") : juce::String (v, 1) + " ms"; }

juce::String rangeText (double v)
{
    // The limit counts as off from 40 dB upwards; 39.9 still shows as "39.9 dB".
    return v >= 40.0 ? juce::String ("Off") : decibelText (v);
}

// "+3.0 dB", "-3.0 dB"; a value that shows as zero shows without a sign.
juce::String bellGainText (double v)
{
    // 0.05 is half of the one decimal shown, so -0.04 gives "0.0 dB" and not "-0.0 dB".
    if (std::abs (v) < 0.05)
        return "0.0 dB";
    // Only the plus is added here, since decibelText() brings the minus with the number.
    return (v > 0.0 ? "+" : "") + decibelText (v);
}

// "150 Hz" below a kilohertz, "1.2 kHz" from there.
juce::String frequencyText (double hertz)
{
    // Rounded before the comparison, so that 999.6 becomes "1.0 kHz" and not "1000 Hz".
    if (juce::roundToInt (hertz) < 1000)
        return juce::String (juce::roundToInt (hertz)) + " Hz";
    return juce::String (hertz / 1000.0, 1) + " kHz";
}

// Below 21 Hz the high-pass is out of the way, as the header's HP field says.
juce::String highPassText (double hertz) { return hertz < 21.0 ? juce::String ("Off") : frequencyText (hertz); }
juce::String lowPassText (double hertz)  { return hertz >= 20000.0 ? juce::String ("Off") : frequencyText (hertz); }

// What a user types into a frequency's box: "2k", "2 kHz", "150", "150 Hz" or "off".
std::function<double (const juce::String&)> frequencyFromText (double offValue)
{
    // offValue is captured by value because the function lives on in the slider after this call
    // returns.
    return [offValue] (const juce::String& typed)
    {
        const auto text = typed.trim().toLowerCase();
        if (text == "off")
            return offValue;
        const auto number = text.getDoubleValue();
        // "2 kHz" reads as 2 and contains a k, giving 2000; "150 Hz" has none and stays 150. Text
        // without a number reads as 0, which the slider then brings into its own range.
        return text.containsChar ('k') ? number * 1000.0 : number;
    };
}

const char* const kneeHelp = "How gently the compressor starts to work as the level reaches the threshold. At 0 dB it "
                             "switches on sharply; a wider knee eases in over that many dB around the threshold, "
                             "which is smoother and harder to hear.";
const char* const rangeHelp = "The most gain the compressor may ever take off, however loud it gets. Set it to 3 or 4 dB "
                              "and the bus can never be squashed harder than that on the loudest hits. Off: no limit.";
const char* const linkHelp = "How much the two sides are turned down together. At 100 % a hit on one side turns both "
                             "down and the stereo picture stays put; lower lets each side be compressed on its own, "
                             "wider but it may wander. In Mid/Side the two are the middle and the sides.";
const char* const channelModeHelp = "Stereo compresses left and right. Mid/Side compresses the middle (what both speakers "
                                    "share: vocal, kick, bass) and the sides (the width) instead; Link sets how much "
                                    "they are turned down together.";
const char* const highPassHelp = "Takes the low end out of what the compressor listens to, so that kick and bass do not "
                                 "pump the whole mix. The same control as HP in the header. The sound itself keeps its "
                                 "low end. Off: nothing taken out.";
const char* const lowPassHelp = "Takes the top end out of what the compressor listens to, so that cymbals and hiss do "
                                "not set it off. The sound itself keeps its top end. Off: nothing taken out.";
const char* const bellFreqHelp = "Where the bell sits in what the compressor listens to. Turn Bell Gain up and sweep "
                                 "this to find the range it should react to most, such as a harsh vocal around 3 kHz; "
                                 "Listen in the header lets you hear it.";
const char* const bellGainHelp = "How much the bell lifts or cuts what the compressor listens to around Bell Freq. Up: "
                                 "it reacts more to that range; down: less. At 0 dB the bell is off. The sound itself "
                                 "is not equalised.";

const char* const lookaheadHelp = "Lookahead: how far ahead the compressor hears what is coming, so that it turns a hit down before "
                                  "it arrives instead of a moment after. The whole sound is delayed by as much, which "
                                  "the host makes up for. Off: no delay.";
const char* const oversamplingHelp = "Oversampling: works out and applies the gain, and the clip, at two or four times the sample rate, "
                                     "so that fast settings on bright material and the clip add no harsh folded-back "
                                     "tones. Costs processing power and about 1 ms of delay, which the host makes up for.";
const char* const clipHelp = "A soft clipper after the compressor that keeps the peaks under 0 dBFS. Everything below "
                             "about -6 dBFS passes untouched; louder peaks are rounded off. With oversampling on it "
                             "sounds cleanest.";

// A knob cell adds up exactly: caption 14, gap 2, knob 56 and value box 16 make the cell height of
// 88. Change one and the others have to follow.
constexpr int cellWidth = 76, cellHeight = 88, captionHeight = 14, knobHeight = 56, valueHeight = 16;
} // namespace

// One rotary slider tied to its parameter. The attachment is declared after the slider so that it
// is destroyed first, as it still refers to the slider while it goes.
struct AdvancedPanel::Knob
{
    juce::String parameterId;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// Keeps only a reference to the look, which must therefore outlive the panel. The order inside
// matters: knobs and switches first, then the groups that point at them.
AdvancedPanel::AdvancedPanel (juce::AudioProcessorValueTreeState& state, const FamilyLookAndFeel& lookToUse)
    : look (lookToUse)
{
    // Holds because paintLayer() begins by filling the whole panel, so nothing behind it needs to
    // be painted.
    setOpaque (true);

    struct KnobRow
    {
        const char* id;
        juce::String (*text) (double);
        // Where this is empty, the parsing that the attachment installed stays in force.
        std::function<double (const juce::String&)> fromText; // empty: the parameter's own
        const char* help;
    };
    const KnobRow rows[] = {
        { "knee", decibelText, {}, kneeHelp },
        { "range", rangeText, {}, rangeHelp },
        { "link", percentText, {}, linkHelp },
        { "scFilter", highPassText, frequencyFromText (20.0), highPassHelp },
        { "scLowPass", lowPassText, frequencyFromText (20000.0), lowPassHelp },
        { "scBellFreq", frequencyText, frequencyFromText (1000.0), bellFreqHelp },
        { "scBellGain", bellGainText, {}, bellGainHelp },
        { "lookahead", lookaheadText, [] (const juce::String& t) { return t.trim().equalsIgnoreCase ("off") ? 0.0 : t.getDoubleValue(); },
          lookaheadHelp },
    };

    for (const auto& row : rows)
    {
        // Each knob lives on the heap, so its slider keeps its address while the list grows; the
        // attachment and the cells both rely on that.
        auto knob = std::make_unique<Knob>();
        knob->parameterId = row.id;
        auto& slider = knob->slider;
        // Has to come before the text functions are set: the attachment installs the parameter's
        // own conversions on the slider and would overwrite them.
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, row.id, slider);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, cellWidth - 4, valueHeight);
        slider.textFromValueFunction = row.text; // the editor's texts, not the parameter's
        if (row.fromText)
            slider.valueFromTextFunction = row.fromText;
        slider.setTooltip (row.help);
        // The attachment has already filled the box with the parameter's wording; this writes it
        // again with the new function.
        slider.updateText();
        addAndMakeVisible (slider);
        knobs.push_back (std::move (knob));
    }

    // The three switches need their parameters to exist in the state, since the pointers are
    // dereferenced directly.
    channelMode = std::make_unique<family::ChoiceSwitch> (*state.getParameter ("channelMode"));
    channelMode->setTooltip (channelModeHelp);
    addAndMakeVisible (*channelMode);

    oversampling = std::make_unique<family::ChoiceSwitch> (*state.getParameter ("oversampling"));
    oversampling->setTooltip (oversamplingHelp);
    addAndMakeVisible (*oversampling);
    clip = std::make_unique<family::ChoiceSwitch> (*state.getParameter ("clip"));
    clip->setTooltip (clipHelp);
    addAndMakeVisible (*clip);

    // The ids below must match those in rows; one that does not gives a null control, and its cell
    // shows a caption only.
    const auto control = [this] (const char* id) -> juce::Component* { return knobFor (id); };
    Group detector { "Detector", {}, {} };
    detector.cells = { Cell { "Knee", control ("knee"), {} }, Cell { "Range", control ("range"), {} },
                       Cell { "Link", control ("link"), {} }, Cell { "Mode", channelMode.get(), {} } };
    Group sidechain { "Sidechain EQ", {}, {} };
    sidechain.cells = { Cell { "High-pass", control ("scFilter"), {} }, Cell { "Low-pass", control ("scLowPass"), {} },
                        Cell { "Bell freq", control ("scBellFreq"), {} }, Cell { "Bell gain", control ("scBellGain"), {} } };
    Group output { "Lookahead & Clip", {}, {} };
    // The closing empty cell has no control, so resized() gives it an area and places nothing in
    // it.
    output.cells = { Cell { "Ahead", control ("lookahead"), {} }, Cell { "Quality", oversampling.get(), {} },
                     Cell { "Clip", clip.get(), {} }, Cell {} };
    groups = { detector, sidechain, output };
}

// Defined here, where Knob is a complete type, because destroying the knobs needs its full
// definition.
AdvancedPanel::~AdvancedPanel() = default;

// Searches the knobs in order and returns a pointer into the one found, valid as long as the panel
// lives, or null when no knob has that id.
juce::Slider* AdvancedPanel::knobFor (const juce::String& parameterId)
{
    for (auto& knob : knobs)
        if (knob->parameterId == parameterId)
            return &knob->slider;
    return nullptr;
}

//==============================================================================
void AdvancedPanel::resized()
{
    // Under the card's title row: one title row per group, then two rows of two cells. The
    // group slots share the card's width whether or not a group fills them.
    const auto card = cardArea();
    constexpr int padding = 12, groupGap = 14, titleTop = 30, cellsTop = 52, rowGap = 6;
    // What is left after the padding and the gaps, shared equally in whole pixels. With three
    // slots, a card 640 wide gives (640 - 24 - 28) / 3 = 196.
    const int groupWidth = (card.getWidth() - 2 * padding - (groupSlots - 1) * groupGap) / groupSlots;

    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto& group = groups[g];
        const int x = card.getX() + padding + (int) g * (groupWidth + groupGap);
        // Runs from the title row to the bottom of the second row of cells: 22 + 2 * 88 + 6 = 204
        // pixels. paintLayer() takes the title's strip from its top.
        group.area = { x, card.getY() + titleTop, groupWidth, cellsTop - titleTop + 2 * cellHeight + rowGap };

        for (size_t i = 0; i < group.cells.size(); ++i)
        {
            auto& cell = group.cells[i];
            // Cells fill across, then down: index 2 is the first cell of the second row.
            const int column = (int) i % 2, row = (int) i / 2;
            // The second column ends flush with the group's right edge. In a group 196 wide it
            // starts 120 pixels in, which leaves 44 between the columns.
            cell.area = { x + column * (groupWidth - cellWidth), card.getY() + cellsTop + row * (cellHeight + rowGap),
                          cellWidth, cellHeight };
            const auto below = cell.area.withTrimmedTop (captionHeight + 2);

            // These two are centred on the knob's height alone, so they line up with the dials
            // beside them. The oversampling switch is taller and takes the value box's height as
            // well, and knobs get the full space below the caption.
            if (cell.control == channelMode.get() || cell.control == clip.get())
                cell.control->setBounds (below.withHeight (knobHeight).withSizeKeepingCentre (cellWidth - 10, 48));
            else if (cell.control == oversampling.get())
                cell.control->setBounds (below.withHeight (knobHeight + valueHeight).withSizeKeepingCentre (cellWidth - 10, 66));
            else if (cell.control != nullptr)
                cell.control->setBounds (below.reduced (2, 0));
        }
    }
}

// A knob's repaint clips the card's translucent fill at the knob's edges, where the renderer would
// round a pixel differently from a full paint; copied from the layer, every pixel is the same.
void AdvancedPanel::paint (juce::Graphics& g)
{
    layer.draw (g, *this, look.dark ? 1 : 0, [this] (juce::Graphics& l) { paintLayer (l); });
}

// Paints from back to front: background, veil, card, then titles and captions. The first fill must
// cover everything, as the panel is opaque.
void AdvancedPanel::paintLayer (juce::Graphics& g)
{
    const auto& palette = look.palette;

    // What the editor's background is here: its gradient over the editor's height under the veil
    // of the main panel, which this panel lies within.
    const auto* parent = getParentComponent();
    // The gradient is set in the panel's own coordinates but spans the parent. At y = 100 in a
    // parent 600 high it runs from -100 to 500, so the colours meet those around the panel.
    // Without a parent, the panel's own height is used.
    const auto top = (float) -getY();
    const auto bottom = (float) ((parent != nullptr ? parent->getHeight() : getHeight()) - getY());
    g.setGradientFill (juce::ColourGradient::vertical (palette.backgroundTop, top, palette.backgroundBottom, bottom));
    g.fillAll();
    g.fillAll (palette.panel.withAlpha ((juce::uint8) 0x8c));

    // The card, as the knob row's.
    juce::Path card;
    // The half pixel inset puts the 1 pixel outline on whole pixels and keeps it inside the card's
    // area.
    card.addRoundedRectangle (cardArea().toFloat().reduced (0.5f), 12.0f);
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0x99));
    g.fillPath (card);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (card, juce::PathStrokeType (1.0f));

    const auto titleFont = familyFont (10.5f, false).withExtraKerningFactor (0.14f);
    for (const auto& group : groups)
    {
        // The group's title between two rules that run out to the group's edges.
        const auto row = group.area.withHeight (14);
        // Put in capitals before measuring, so that the width is that of the text drawn.
        const auto title = juce::String (group.title).toUpperCase();
        JUCE_BEGIN_IGNORE_DEPRECATION_WARNINGS
        const int textWidth = (int) std::ceil (titleFont.getStringWidthFloat (title));
        JUCE_END_IGNORE_DEPRECATION_WARNINGS
        const auto text = row.withSizeKeepingCentre (textWidth + 2, row.getHeight());

        g.setColour (palette.track);
        const float y = (float) row.getCentreY();
        // Each rule stops 8 pixels short of the title. In a row 196 wide, a title box of 100
        // leaves 48 on each side and so rules of 40.
        g.drawLine ((float) row.getX(), y, (float) text.getX() - 8.0f, y, 1.0f);
        g.drawLine ((float) text.getRight() + 8.0f, y, (float) row.getRight(), y, 1.0f);

        g.setColour (palette.text.withAlpha ((juce::uint8) 0xbf));
        g.setFont (titleFont);
        g.drawText (title, text, juce::Justification::centred, true);

        // Captions take the top 14 pixels of each cell, the strip that resized() kept free above
        // the control.
        for (const auto& cell : group.cells)
            family::drawCaption (g, look, cell.caption, cell.area.withHeight (captionHeight));
    }
}
