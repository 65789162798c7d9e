#include "EditorFixture.h"
#include "Vst3Host.h"

#include "family/ui/HelpTooltipWindow.h"
#include "family/ui/IoStrip.h"
#include "plugin/FactoryPresets.h"

#include <gtest/gtest.h>

// A/B, copy, undo, redo and the preset menu used with the mouse in the open editor, as a user
// would: real drags on the knobs, clicks on the strip's controls, the parameters read back.

namespace
{
family::IoStrip& stripOf (juce::Component& editor)
{
    for (auto* child : editor.getChildComponent (0)->getChildren())
        if (auto* strip = dynamic_cast<family::IoStrip*> (child))
            return *strip;
    throw std::runtime_error ("no IO strip");
}

struct CompareFixture : qztest::editor::EditorFixture
{
    family::IoStrip& strip = stripOf (*editor);
    family::CompareBar& bar = *strip.compare();
    family::PresetMenu& presets = *strip.presets();
    family::EditSession& session = *processor.ioSession();
    juce::Component& threshold = *content.getChildComponent (0);
    juce::Component& ratio = *content.getChildComponent (1);
    juce::Component& mix = *content.getChildComponent (4);

    void clickOn (juce::Component& c)
    {
        ui.pause();
        ui.click (ui.centreOf (c));
    }

    void dragUp (juce::Component& knob, float pixels)
    {
        ui.pause();
        ui.drag (ui.centreOf (knob), ui.centreOf (knob) - juce::Point<float> (0.0f, pixels));
    }
};

// The open menu's window: the one desktop window that is neither the editor nor a tooltip.
juce::Component* openMenuWindow (juce::Component& editor)
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i))
            if (c != &editor && c->isVisible() && c->getNumChildComponents() > 0 && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                return c;
    return nullptr;
}
} // namespace

TEST (CompareUi, ControlsSitInTheStripBesideTheOthersWithHelpTexts)
{
    CompareFixture f;
    const auto& s = f.strip;
    EXPECT_EQ (f.presets.getBounds(), juce::Rectangle<int> (72, 25, 188, 28));
    EXPECT_EQ (f.bar.getBounds(), juce::Rectangle<int> (568, 25, 188, 28));

    // Nothing that was there moves, and nothing overlaps.
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (0, 520, 828, 78));
    juce::Array<juce::Rectangle<int>> taken { f.presets.getBounds(), f.bar.getBounds(), s.getChildComponent (0)->getBounds(),
                                              s.getChildComponent (1)->getBounds() };
    taken.add (juce::Rectangle<int> (283, 25, 258, 28));
    for (int i = 0; i < taken.size(); ++i)
        for (int j = i + 1; j < taken.size(); ++j)
            EXPECT_FALSE (taken[i].intersects (taken[j])) << taken[i].toString() << " / " << taken[j].toString();

    for (juce::Button* b : { (juce::Button*) &f.presets, (juce::Button*) &f.bar.slotSwitch(), (juce::Button*) &f.bar.copyButton(),
                             (juce::Button*) &f.bar.undoButton(), (juce::Button*) &f.bar.redoButton() })
    {
        EXPECT_GT (b->getTooltip().length(), 20) << b->getName();
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getName();
    }
    EXPECT_FALSE (f.bar.undoButton().isEnabled());
    EXPECT_FALSE (f.bar.redoButton().isEnabled());
}

TEST (CompareUi, SwitchingSlotsWithTheMouseSwapsEverySettingAndUndoTakesItBack)
{
    CompareFixture f;

    f.dragUp (f.threshold, 40.0f);
    const auto thresholdA = f.value ("threshold");
    EXPECT_GT (thresholdA, -14.0f);

    f.clickOn (f.bar.slotSwitch());
    EXPECT_TRUE (f.session.showingB());
    EXPECT_EQ (f.value ("threshold"), thresholdA) << "B starts as a copy of A";

    f.dragUp (f.threshold, -80.0f);
    f.dragUp (f.ratio, 60.0f);
    const auto thresholdB = f.value ("threshold");
    const auto ratioB = f.value ("ratio");
    EXPECT_LT (thresholdB, thresholdA);
    EXPECT_NE (ratioB, 4.0f);

    f.clickOn (f.bar.slotSwitch());
    EXPECT_FALSE (f.session.showingB());
    EXPECT_EQ (f.value ("threshold"), thresholdA);
    EXPECT_EQ (f.value ("ratio"), 4.0f);
    EXPECT_EQ (dynamic_cast<juce::Slider&> (f.ratio).getValue(), 4.0) << "the knob follows";

    f.clickOn (f.bar.slotSwitch());
    EXPECT_EQ (f.value ("threshold"), thresholdB);
    EXPECT_EQ (f.value ("ratio"), ratioB);

    // Undo walks back through the switch, the two drags in B, and the first switch.
    ASSERT_TRUE (f.bar.undoButton().isEnabled());
    f.clickOn (f.bar.undoButton());
    EXPECT_FALSE (f.session.showingB());
    EXPECT_EQ (f.value ("threshold"), thresholdA);
    f.clickOn (f.bar.undoButton());
    f.clickOn (f.bar.undoButton());
    EXPECT_TRUE (f.session.showingB());
    EXPECT_EQ (f.value ("ratio"), 4.0f);
    EXPECT_EQ (f.value ("threshold"), thresholdB);
    f.clickOn (f.bar.redoButton());
    EXPECT_EQ (f.value ("ratio"), ratioB);

    // Copy, then switch: both letters the same.
    f.clickOn (f.bar.copyButton());
    f.clickOn (f.bar.slotSwitch());
    EXPECT_FALSE (f.session.showingB());
    EXPECT_EQ (f.value ("threshold"), thresholdB);
    EXPECT_EQ (f.value ("ratio"), ratioB);
}

TEST (CompareUi, UndoAndRedoFollowRealKnobDragsAndDoubleClicks)
{
    CompareFixture f;
    f.dragUp (f.threshold, 50.0f);
    const auto dragged = f.value ("threshold");
    f.dragUp (f.mix, -60.0f);
    const auto mixed = f.value ("mix");
    ASSERT_LT (mixed, 100.0f);
    f.ui.pause();
    f.ui.doubleClick (f.ui.centreOf (f.threshold));
    EXPECT_EQ (f.value ("threshold"), -14.0f);

    // The host's automation in between is no step of the user's.
    f.setParameter ("attack", 3.0f);

    f.clickOn (f.bar.undoButton());
    EXPECT_EQ (f.value ("threshold"), dragged);
    f.clickOn (f.bar.undoButton());
    EXPECT_EQ (f.value ("mix"), 100.0f);
    f.clickOn (f.bar.undoButton());
    EXPECT_EQ (f.value ("threshold"), -14.0f);
    EXPECT_FALSE (f.bar.undoButton().isEnabled());
    EXPECT_FLOAT_EQ (f.value ("attack"), 3.0f);

    f.clickOn (f.bar.redoButton());
    f.clickOn (f.bar.redoButton());
    EXPECT_EQ (f.value ("threshold"), dragged);
    EXPECT_EQ (f.value ("mix"), mixed);
    EXPECT_TRUE (f.bar.redoButton().isEnabled());
}

TEST (CompareUi, APresetChosenFromTheMenuLoadsAndIsUndone)
{
    CompareFixture f;
    const auto& table = factoryPresetTable();
    const size_t chosen = 3;

    f.dragUp (f.threshold, 30.0f);
    const auto before = f.value ("threshold");
    EXPECT_EQ (f.presets.label(), "Presets");

    // Opened in either theme: the menu takes the strip's palette (pictures for people to look at
    // go to $QZ_SNAPSHOT_DIR when it is set).
    for (const auto* theme : { "light", "dark" })
    {
        f.clickOn (f.presets);
        auto* shown = openMenuWindow (*f.editor);
        ASSERT_NE (shown, nullptr) << "the click opens the menu";
        if (const auto dir = qztest::snapshotDirectory(); dir != juce::File())
            qztest::writePng (qztest::snapshot (*shown, 2.0f), dir.getChildFile (juce::String ("preset-menu-") + theme + ".png"));
        if (juce::String (theme) == "dark")
            break;
        juce::PopupMenu::dismissAllActiveMenus();
        f.processor.themeState().switchTheme();
        qztest::runMessageLoop (300);
        ASSERT_TRUE (f.strip.isDark());
    }
    auto* menu = openMenuWindow (*f.editor);

    // The menu's rows from top to bottom: the heading, then the presets in table order.
    std::vector<juce::Component*> rows;
    for (auto* row : menu->getChildren())
        if (row->isVisible() && row->getHeight() > 4)
            rows.push_back (row);
    std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    ASSERT_EQ (rows.size(), table.size() + 1);

    // The row is chosen through the menu's own "press" action, as a screen reader or the keyboard
    // chooses it; the menu then closes and calls back as it does for a click.
    auto* handler = rows[chosen + 1]->getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    qztest::runMessageLoop (200);
    EXPECT_EQ (openMenuWindow (*f.editor), nullptr) << "the menu closed";

    for (const auto& [id, value] : presetValues (table[chosen]))
    {
        auto* p = f.processor.ioState().getParameter (id);
        EXPECT_EQ (f.value (id.toRawUTF8()), p->convertFrom0to1 (p->convertTo0to1 (value))) << id;
    }
    EXPECT_EQ (f.presets.label(), juce::String (table[chosen].name));

    f.clickOn (f.bar.undoButton());
    EXPECT_EQ (f.value ("threshold"), before);
    EXPECT_EQ (f.value ("mix"), 100.0f);
    EXPECT_EQ (f.presets.label(), "Presets");
}

// The help-text audit of the open editor lists the new controls, each with its own help text.
TEST (CompareUi, HelpTextAuditListsTheNewControls)
{
    CompareFixture f;
    family::HelpTooltipWindow* tips = nullptr;
    for (auto* child : f.content.getChildren())
        if (auto* t = dynamic_cast<family::HelpTooltipWindow*> (child))
            tips = t;
    ASSERT_NE (tips, nullptr);

    ::testing::internal::CaptureStdout();
    tips->auditor.timerCallback();
    const auto lines = juce::StringArray::fromLines (::testing::internal::GetCapturedStdout());

    for (juce::Button* b : { (juce::Button*) &f.presets, (juce::Button*) &f.bar.slotSwitch(), (juce::Button*) &f.bar.copyButton(),
                             (juce::Button*) &f.bar.undoButton(), (juce::Button*) &f.bar.redoButton() })
    {
        const auto found = std::count_if (lines.begin(), lines.end(), [&] (const juce::String& line)
                                          { return line.contains (typeid (*b).name()) && line.endsWith (b->getTooltip()); });
        EXPECT_EQ (found, 1) << b->getName() << "\n" << lines.joinIntoString ("\n");
    }
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("--- beside it: " + juce::String (typeid (f.strip).name())));
}
