#include "EditorFixture.h"
#include "Vst3Host.h"
#include "WindowPicture.h"

#include "family/state/SharedSettings.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr int naturalWidth = 828, naturalHeight = 598;

// Where the advanced panel's toggle sits on the canvas: the history graph's title row, right.
const juce::Rectangle<int> toggleOnCanvas { 64 + 452, 74, 84, 15 };

juce::File referencePicture (bool dark, int percent)
{
    return juce::File (QZ_SOURCE_DIR).getChildFile ("tests/plugin/pictures")
        .getChildFile (juce::String ("default-editor-") + (dark ? "dark-" : "light-") + juce::String (percent) + ".png");
}

/** A new editor over a new processor at its defaults, settled, at `percent` of its natural size. */
juce::Image defaultEditorPicture (bool dark, int percent)
{
    qztest::editor::removeSharedSettings();
    family::helpOnAt (juce::Time::getMillisecondCounter() + 0x80000000u); // help as the file says: on
    VorletAudioProcessor processor;
    processor.ioState().state.setProperty ("darkMode", dark, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (juce::roundToInt (naturalWidth * percent / 100.0), juce::roundToInt (naturalHeight * percent / 100.0));
    for (int i = 0; i < 8; ++i)
        qztest::editor::tickEverything (*editor);
    return editor->createComponentSnapshot (editor->getLocalBounds());
}

/** Both pictures with the same area painted over, so that it counts as equal. */
qztest::PictureDifference differenceOutside (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> masked)
{
    auto maskedCopy = [&masked] (const juce::Image& image)
    {
        auto copy = image.createCopy();
        juce::Graphics g (copy);
        g.setColour (juce::Colours::magenta);
        g.fillRect (masked);
        return copy;
    };
    return qztest::differenceBetween (maskedCopy (a), maskedCopy (b));
}
} // namespace

// With the panel closed, as the editor opens by default, the editor is the picture it was before
// the panel existed (tests/plugin/pictures, drawn by this test with QZ_WRITE_REFERENCE_PICTURES=1
// before the toggle was added) everywhere but inside the toggle's rectangle.
TEST (AdvancedPanel, TheDefaultEditorIsUnchangedOutsideTheToggle)
{
    const bool writing = juce::SystemStats::getEnvironmentVariable ("QZ_WRITE_REFERENCE_PICTURES", {}).isNotEmpty();
    for (const bool dark : { false, true })
        for (const int percent : { 70, 100 })
        {
            SCOPED_TRACE ((dark ? "dark " : "light ") + std::to_string (percent) + " %");
            const auto picture = defaultEditorPicture (dark, percent);
            const auto file = referencePicture (dark, percent);
            if (writing)
                ASSERT_TRUE (qztest::writePng (picture, file));

            const auto reference = juce::ImageFileFormat::loadFrom (file);
            ASSERT_TRUE (reference.isValid()) << file.getFullPathName();

            // The rectangle on the window's pixels, with a pixel around it for the pill's antialiased edge.
            const auto scale = (float) percent / 100.0f;
            const auto masked = toggleOnCanvas.toFloat().transformedBy (juce::AffineTransform::scale (scale))
                                    .getSmallestIntegerContainer().expanded (1);
            const auto d = differenceOutside (picture, reference, masked);
            EXPECT_EQ (d.pixels, 0) << "by up to " << d.largest << ", first at " << d.first.toString();
        }
}

namespace
{
/** The open editor with its advanced panel and toggle found by their types. */
struct PanelFixture : qztest::editor::EditorFixture
{
    template <typename Type>
    static Type& childOfType (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* found = dynamic_cast<Type*> (child))
                return *found;
        throw std::runtime_error ("no such child");
    }

    AdvancedPanel& panel = childOfType<AdvancedPanel> (content);
    family::PillToggle& toggle = childOfType<family::PillToggle> (content);

    void clickOn (juce::Component& c)
    {
        ui.pause();
        ui.click (ui.centreOf (c));
    }

    void open()
    {
        clickOn (toggle);
        ASSERT_TRUE (panel.isVisible());
    }

    juce::Slider& knob (const char* id)
    {
        auto* k = panel.knobFor (id);
        if (k == nullptr)
            throw std::runtime_error (std::string ("no knob for ") + id);
        return *k;
    }

    static juce::String shownText (juce::Slider& knob)
    {
        for (auto* child : knob.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                return box->getText();
        return "(no box)";
    }

    juce::MemoryBlock savedState()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
};
} // namespace

// The toggle opens and closes the panel over the graph; whether it is open is the editor's own:
// no parameter moves and the saved block stays the same, an editor opened again on this instance
// shows it as it was left, and a new instance starts closed.
TEST (AdvancedPanel, ToggleOpensAndClosesItAndAReopenedEditorKeepsIt)
{
    PanelFixture f;
    EXPECT_EQ (f.toggle.getBounds() + f.content.getPosition(), toggleOnCanvas) << "the rectangle the picture test leaves out";
    EXPECT_FALSE (f.panel.isVisible()) << "closed by default";
    EXPECT_FALSE (f.toggle.getToggleState());
    EXPECT_TRUE (f.panel.isOpaque());
    EXPECT_TRUE (f.panel.getBounds().contains (f.view().plotArea() + f.view().getPosition())) << "it covers the whole plot";
    EXPECT_FALSE (f.panel.getBounds().intersects (f.view().getBounds().withLeft (f.view().getX() + f.view().columnArea().getX())))
        << "the reduction readout stays in sight";
    EXPECT_GT (f.toggle.getTooltip().length(), 40);

    const auto stateBefore = f.savedState();
    std::vector<float> parametersBefore;
    for (auto* p : f.processor.getParameters())
        parametersBefore.push_back (p->getValue());

    f.open();
    EXPECT_TRUE (f.toggle.getToggleState());
    EXPECT_TRUE (f.processor.advancedPanelOpen());
    EXPECT_EQ (f.content.getComponentAt (f.ui.centreOf (f.knob ("knee")).toInt() - f.content.getPosition()), &f.knob ("knee"))
        << "the panel's knobs take the mouse over the graph";
    EXPECT_TRUE (f.savedState() == stateBefore);
    for (int i = 0; i < f.processor.getParameters().size(); ++i)
        EXPECT_EQ (f.processor.getParameters()[i]->getValue(), parametersBefore[(size_t) i]) << i;

    f.clickOn (f.toggle);
    EXPECT_FALSE (f.panel.isVisible());
    EXPECT_FALSE (f.processor.advancedPanelOpen());

    // Opened in one editor, which is then closed: the next editor of this instance opens with it.
    VorletAudioProcessor processor;
    const auto panelOf = [] (juce::AudioProcessorEditor& e) -> AdvancedPanel& { return PanelFixture::childOfType<AdvancedPanel> (qztest::editor::contentOf (e)); };
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        qztest::UiHarness ui (*editor);
        ui.click (ui.centreOf (PanelFixture::childOfType<family::PillToggle> (qztest::editor::contentOf (*editor))));
        EXPECT_TRUE (panelOf (*editor).isVisible());
    }
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_TRUE (panelOf (*editor).isVisible());
        EXPECT_TRUE (PanelFixture::childOfType<family::PillToggle> (qztest::editor::contentOf (*editor)).getToggleState());
    }
    VorletAudioProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> editor (other.createEditor());
    EXPECT_FALSE (panelOf (*editor).isVisible()) << "a new instance starts closed";
}

// Each knob dragged with the mouse moves its parameter the way it was dragged, a double-click
// takes it back to its default, and a value typed into its box, in the units it shows, is set.
TEST (AdvancedPanel, KnobsFollowDragsDoubleClicksAndTypedValues)
{
    PanelFixture f;
    f.open();

    struct Drag { const char* id; float pixelsUp; float byDefault; };
    const Drag drags[] = {
        { "knee", 40.0f, 6.0f },          { "range", -40.0f, 40.0f },      { "link", -40.0f, 100.0f },
        { "scFilter", 40.0f, 20.0f },     { "scLowPass", -40.0f, 20000.0f }, { "scBellFreq", 40.0f, 1000.0f },
        { "scBellGain", -40.0f, 0.0f },        { "lookahead", 40.0f, 0.0f },
    };
    for (const auto& d : drags)
    {
        SCOPED_TRACE (d.id);
        auto& knob = f.knob (d.id);
        ASSERT_FLOAT_EQ (f.value (d.id), d.byDefault);
        f.ui.pause();
        f.ui.drag (f.ui.centreOf (knob), f.ui.centreOf (knob) - juce::Point<float> (0.0f, d.pixelsUp));
        const auto moved = f.value (d.id);
        EXPECT_TRUE (d.pixelsUp > 0.0f ? moved > d.byDefault : moved < d.byDefault) << moved;
        EXPECT_EQ (PanelFixture::shownText (knob), knob.getTextFromValue (moved));

        f.ui.pause();
        f.ui.doubleClick (f.ui.centreOf (knob));
        EXPECT_FLOAT_EQ (f.value (d.id), d.byDefault);
    }

    struct Typed { const char* id; const char* text; float value; };
    const Typed typed[] = {
        { "knee", "3", 3.0f },                 { "range", "6.5 dB", 6.5f },       { "range", "off", 40.0f },
        { "link", "35", 35.0f },               { "scFilter", "150 Hz", 150.0f },  { "scFilter", "off", 20.0f },
        { "scLowPass", "8k", 8000.0f },        { "scLowPass", "Off", 20000.0f },  { "scBellFreq", "2.5 kHz", 2500.0f },
        { "scBellFreq", "440", 440.0f },       { "scBellGain", "-4.5", -4.5f },   { "lookahead", "2.5 ms", 2.5f },
        { "lookahead", "off", 0.0f },
    };
    for (const auto& t : typed)
    {
        SCOPED_TRACE (juce::String (t.id) + " <- " + t.text);
        auto& knob = f.knob (t.id);
        juce::Label* box = nullptr;
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);

        f.clickOn (*box);
        auto* typing = box->getCurrentTextEditor();
        ASSERT_NE (typing, nullptr) << "a click opens the value box for typing";
        typing->selectAll();
        for (const auto c : juce::String (t.text))
            typing->keyPressed (juce::KeyPress ((int) c, {}, c));
        typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        qztest::runMessageLoop (20);
        EXPECT_FLOAT_EQ (f.value (t.id), t.value);
    }

    // The switches' choices, clicked: channel mode, oversampling, clip.
    struct Switch { const char* id; family::ChoiceSwitch& control; juce::StringArray texts; std::vector<int> picks; };
    const Switch switches[] = { { "channelMode", f.panel.channelModeSwitch(), { "Stereo", "Mid/Side" }, { 1, 1, 0 } },
                                { "oversampling", f.panel.oversamplingSwitch(), { "Off", "2x", "4x" }, { 2, 1, 1, 0 } },
                                { "clip", f.panel.clipSwitch(), { "Off", "On" }, { 1, 0 } } };
    for (const auto& sw : switches)
    {
        SCOPED_TRACE (sw.id);
        ASSERT_EQ (sw.control.choices(), sw.texts.size());
        for (int i = 0; i < sw.texts.size(); ++i)
            EXPECT_EQ (sw.control.choice (i).getButtonText(), sw.texts[i]);
        for (const int pick : sw.picks)
        {
            f.clickOn (sw.control.choice (pick));
            EXPECT_EQ (f.value (sw.id), (float) pick);
            for (int i = 0; i < sw.texts.size(); ++i)
                EXPECT_EQ (sw.control.choice (i).getToggleState(), i == pick) << i;
        }
    }
}

// What the host automates, from the message thread or from its own, each control shows: the knob's
// position and its text ("Off" where the parameter is off), the switch's lit choice.
TEST (AdvancedPanel, HostAutomationMovesEachControlAndItsText)
{
    PanelFixture f;
    f.open();

    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "knee", 0.0f, "0.0 dB" },          { "knee", 12.5f, "12.5 dB" },         { "range", 6.5f, "6.5 dB" },
        { "range", 40.0f, "Off" },           { "link", 35.0f, "35 %" },            { "scFilter", 21.0f, "21 Hz" },
        { "scFilter", 150.0f, "150 Hz" },    { "scFilter", 20.0f, "Off" },         { "scLowPass", 1200.0f, "1.2 kHz" },
        { "scLowPass", 200.0f, "200 Hz" },   { "scLowPass", 20000.0f, "Off" },     { "scBellFreq", 999.0f, "999 Hz" },
        { "scBellFreq", 16000.0f, "16.0 kHz" }, { "scBellFreq", 80.0f, "80 Hz" }, { "scBellGain", 4.5f, "+4.5 dB" },
        { "scBellGain", -18.0f, "-18.0 dB" }, { "scBellGain", 0.0f, "0.0 dB" },  { "lookahead", 7.5f, "7.5 ms" },
        { "lookahead", 0.0f, "Off" },
    };
    for (const bool fromAnotherThread : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value) + (fromAnotherThread ? ", host thread" : ""));
            if (fromAnotherThread)
                std::thread ([&] { f.setParameter (c.id, c.value); }).join();
            else
                f.setParameter (c.id, c.value);
            qztest::runMessageLoop (20);
            auto& knob = f.knob (c.id);
            EXPECT_FLOAT_EQ ((float) knob.getValue(), f.value (c.id));
            EXPECT_EQ (PanelFixture::shownText (knob), c.text);
        }

    // The switches: each shows the host's choice, and only that one.
    struct Switch { const char* id; family::ChoiceSwitch& control; int choices; };
    const Switch switches[] = { { "channelMode", f.panel.channelModeSwitch(), 2 },
                                { "oversampling", f.panel.oversamplingSwitch(), 3 },
                                { "clip", f.panel.clipSwitch(), 2 } };
    for (const auto& sw : switches)
        for (const int choice : { sw.choices - 1, 0 })
        {
            SCOPED_TRACE (juce::String (sw.id) + " " + juce::String (choice));
            std::thread ([&] { f.setParameter (sw.id, (float) choice); }).join();
            qztest::runMessageLoop (20);
            for (int i = 0; i < sw.choices; ++i)
                EXPECT_EQ (sw.control.choice (i).getToggleState(), i == choice) << i;
        }
}

// Every control of the panel has its own help text for the "?" help.
TEST (AdvancedPanel, EveryControlHasItsOwnHelpText)
{
    PanelFixture f;
    juce::StringArray texts;
    for (const auto* id : { "knee", "range", "link", "scFilter", "scLowPass", "scBellFreq", "scBellGain", "lookahead" })
        texts.add (f.knob (id).getTooltip());
    texts.add (f.panel.channelModeSwitch().choice (0).getTooltip());
    texts.add (f.panel.oversamplingSwitch().choice (0).getTooltip());
    texts.add (f.panel.clipSwitch().choice (0).getTooltip());
    texts.add (f.toggle.getTooltip());

    for (const auto& text : texts)
        EXPECT_GT (text.length(), 60) << text;
    EXPECT_EQ (f.panel.channelModeSwitch().choice (1).getTooltip(), texts[8]);
    EXPECT_EQ (f.panel.oversamplingSwitch().choice (2).getTooltip(), texts[9]);
    EXPECT_EQ (f.panel.clipSwitch().choice (1).getTooltip(), texts[10]);
    auto unique = texts;
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), texts.size());
}
