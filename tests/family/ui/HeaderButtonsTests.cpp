#include "EllipsisProbe.h"
#include "KitProbe.h"
#include "UiHarness.h"

#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/HelpButton.h"
#include "family/ui/HelpTooltipWindow.h"
#include "family/state/SharedSettings.h"
#include "family/ui/ThemeButton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

using qztest::kit::colourNear;
using qztest::kit::countPixels;
using qztest::kit::hueNear;
using qztest::kit::keepSnapshot;
using qztest::kit::KitStage;

namespace
{
// The help cache keeps what it read for 500 ms of the system's millisecond counter. A read
// stamped half the counter's range away makes the next helpOn() read the file again, just as
// it would once 500 ms have passed.
void letHelpCacheExpire()
{
    family::helpOnAt (juce::Time::getMillisecondCounter() + 0x80000000u);
}

void storeHelp (bool on)
{
    ASSERT_TRUE (family::store (family::helpSettingsOptions(), "help", on));
    letHelpCacheExpire();
}

/** The text of "help" in the shared settings file, as it is on disk now. */
juce::String storedHelp()
{
    juce::PropertiesFile settings (family::helpSettingsOptions());
    return settings.getValue ("help", "absent");
}

// The tooltip window's timer is private to it; a C-style cast reaches the Timer base.
void tick (juce::TooltipWindow& w)
{
    ((juce::Timer&) w).timerCallback();
}

// A tooltip window that has just hidden a tip shows the next one at its next tick, without the
// hover delay; this lets a test see what the window would show for the control under the mouse.
void prime (juce::TooltipWindow& w)
{
    w.displayTip ({ 1, 1 }, "-");
    w.hideTip();
}

/** A small editor-like tree: the tooltip window on it, the two header buttons and a knob. */
struct Header : juce::Component
{
    explicit Header (bool dark = false) : stage (dark)
    {
        setSize (300, 100);
        addAndMakeVisible (stage);
        stage.setBounds (getLocalBounds());
        stage.addAndMakeVisible (help);
        stage.addAndMakeVisible (theme);
        stage.addAndMakeVisible (knob);
        help.setBounds (300 - 86, 20, 28, 28);
        theme.setBounds (300 - 52, 20, 28, 28);
        knob.setBounds (20, 10, 80, 80);
        knob.setTooltip ("Threshold: where compression starts");
    }

    KitStage stage;
    HelpButton help;
    ThemeButton theme;
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    family::HelpTooltipWindow tips { this };
};

/** Every test starts and ends as a user without preferences. */
class HeaderButtons : public ::testing::Test
{
protected:
    void SetUp() override { removeSettings(); }
    void TearDown() override { removeSettings(); }

    static void removeSettings()
    {
        // Only ever the private folder that the test runner made for this process.
        const auto file = family::helpSettingsOptions().getDefaultFile();
        ASSERT_TRUE (file.getFullPathName().contains ("qz-tests-")) << file.getFullPathName();
        file.deleteFile();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F (HeaderButtons, NamesTipsAndNoKeyboardFocus)
{
    Header header;
    EXPECT_EQ (header.help.getName(), "help");
    EXPECT_EQ (header.help.getTooltip(), "Pop-up help: on or off");
    EXPECT_EQ (header.theme.getName(), "theme");
    EXPECT_EQ (header.theme.getTooltip(), "Switch light / dark");

    int themeClicks = 0;
    header.theme.onClick = [&] { ++themeClicks; };

    qztest::UiHarness ui (header);
    for (juce::Button* b : { (juce::Button*) &header.help, (juce::Button*) &header.theme })
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getName();
        ui.pause();
        ui.click (ui.centreOf (*b));
        EXPECT_FALSE (b->hasKeyboardFocus (true)) << b->getName() << " took the focus on a click";
    }
    EXPECT_EQ (themeClicks, 1);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}

// A click stores the opposite of what the cache holds; within the cache period a second click
// therefore stores the same value again. Once the cache has caught up, the next click flips it back.
TEST_F (HeaderButtons, ClickStoresTheOppositeOfTheCachedState)
{
    Header header;
    qztest::UiHarness ui (header);
    letHelpCacheExpire();

    const auto start = juce::Time::getMillisecondCounter();
    ui.click (ui.centreOf (header.help));
    EXPECT_EQ (storedHelp(), "0") << "help defaults to on, so the first click switches it off";
    EXPECT_TRUE (family::helpOn()) << "the cache still holds the old value";

    ui.pause();
    ui.click (ui.centreOf (header.help));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    if (elapsed < 400)
        EXPECT_EQ (storedHelp(), "0") << "a second click within the cache period writes the same value";

    letHelpCacheExpire();
    EXPECT_FALSE (family::helpOn());
    ui.pause();
    ui.click (ui.centreOf (header.help));
    EXPECT_EQ (storedHelp(), "1");

    if (elapsed >= 400)
        GTEST_SKIP() << "the machine took " << elapsed << " ms for two clicks; the within-the-cache case was not checked";
}

// The tooltip window, ticked with the mouse over each control: every tip while help is on; with
// help off only the help button's own. A click on the help button silences the other tips once
// the cache has caught up, in this window and in another instance's.
TEST_F (HeaderButtons, TipsAreSuppressedWhileHelpIsOffExceptTheHelpButtons)
{
    Header header, other;
    qztest::UiHarness ui (header);

    // Whether the window shows a tip once the mouse rests on `control`.
    // JUCE shows no tip where the mouse was last pressed, so each look starts with a click on
    // an empty spot (earlier clicks on the controls, also by earlier tests, would hide their tips).
    const auto tipShownOver = [&] (juce::Component& control)
    {
        ui.pause();
        ui.click ({ 150.0f, 95.0f });
        tick (header.tips);
        prime (header.tips);
        ui.move (ui.centreOf (control));
        tick (header.tips);
        return header.tips.isVisible();
    };

    struct Case { const char* name; bool help; juce::Component* control; bool shown; };
    const Case cases[] = {
        { "knob, help on", true, &header.knob, true },
        { "theme button, help on", true, &header.theme, true },
        { "help button, help on", true, &header.help, true },
        { "knob, help off", false, &header.knob, false },
        { "theme button, help off", false, &header.theme, false },
        { "help button, help off", false, &header.help, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        storeHelp (c.help);
        EXPECT_EQ (tipShownOver (*c.control), c.shown);

        auto* client = dynamic_cast<juce::TooltipClient*> (c.control);
        ASSERT_NE (client, nullptr);
        EXPECT_EQ (header.tips.getTipFor (*c.control), c.shown ? client->getTooltip() : juce::String());
    }

    // Help on; the user switches it off with the button.
    storeHelp (true);
    ASSERT_TRUE (tipShownOver (header.knob));
    const auto clicked = juce::Time::getMillisecondCounter();
    ui.click (ui.centreOf (header.help));
    EXPECT_EQ (storedHelp(), "0");
    const auto shownWhileCached = tipShownOver (header.knob);
    if (juce::Time::getMillisecondCounter() - clicked < 400)
        EXPECT_TRUE (shownWhileCached) << "within the cache period tips still show";

    letHelpCacheExpire();
    EXPECT_FALSE (tipShownOver (header.knob)) << "the knob's tip must go once the cache has caught up";
    EXPECT_TRUE (tipShownOver (header.help)) << "the help button's own tip stays";
    EXPECT_EQ (other.tips.getTipFor (other.knob), juce::String()) << "another instance's tips go too";
    EXPECT_EQ (other.tips.getTipFor (other.help), "Pop-up help: on or off");
}

// JUCE's tooltip polling (the window's timer and the desktop's mouse poll that its global mouse
// listener starts) runs only while the mouse is over the window the tips belong to, which is the
// whole top-level component, also where the tip window's own parent sits inside another one.
// The mouse leaving takes a shown tip with it.
TEST_F (HeaderButtons, TipWindowPollsOnlyWhileTheMouseIsInItsWindow)
{
    const auto timerOf = [] (juce::TooltipWindow& w) -> juce::Timer& { return (juce::Timer&) w; };
    const auto desktopPolls = [] { return ((juce::Timer&) juce::Desktop::getInstance()).isTimerRunning(); };

    juce::Component window;
    Header header;
    window.setSize (400, 200);
    window.addAndMakeVisible (header);
    header.setTopLeftPosition (100, 0);
    qztest::UiHarness ui (window);
    ui.leave();

    const auto expectPolling = [&] (bool on, const char* where)
    {
        SCOPED_TRACE (where);
        EXPECT_EQ (header.tips.isPolling(), on);
        EXPECT_EQ (timerOf (header.tips).isTimerRunning(), on);
        EXPECT_EQ (desktopPolls(), on);
    };
    expectPolling (false, "the mouse outside");

    ui.move (ui.centreOf (header.knob));
    expectPolling (true, "over the knob");
    EXPECT_EQ (timerOf (header.tips).getTimerInterval(), 123);

    ui.move (ui.centreOf (header.help));
    expectPolling (true, "from the knob onto the help button");
    ui.move ({ 40.0f, 100.0f });
    expectPolling (true, "beside the tip window's parent, in the same window");

    header.tips.displayTip ({ 150, 50 }, "a tip");
    ASSERT_TRUE (header.tips.isVisible());
    ui.leave();
    expectPolling (false, "the mouse gone again");
    EXPECT_FALSE (header.tips.isVisible()) << "the tip goes with the mouse";

    ui.move (ui.centreOf (header.theme));
    expectPolling (true, "back in");
}

// The help button's look follows helpOn() at each paint: an accent disc with "?" in onAccent
// while help is on; an outlined circle in textDim (text under the mouse) while it is off.
TEST_F (HeaderButtons, HelpButtonShowsTheHelpStateInBothThemes)
{
    for (bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
        Header header (dark);
        qztest::UiHarness ui (header);
        const auto b = header.help.getBounds(); // 28 x 28: the disc is (5, 5, 18, 18)

        storeHelp (true);
        auto image = qztest::snapshot (header.stage, 4.0f);
        keepSnapshot (image, juce::String ("help-on-") + (dark ? "dark" : "light"));
        const auto px = [&] (float x, float y) { return image.getPixelAt ((int) ((b.getX() + x) * 4), (int) ((b.getY() + y) * 4)); };
        EXPECT_TRUE (colourNear (px (14.0f, 6.0f), p.accent, 1)) << "disc above the mark";
        EXPECT_TRUE (colourNear (px (6.5f, 14.0f), p.accent, 1)) << "disc left of the mark";
        EXPECT_EQ (px (14.0f, 3.5f).getAlpha(), 0) << "nothing outside the disc";
        const juce::Rectangle<int> mark ((b.getX() + 9) * 4, (b.getY() + 8) * 4, 10 * 4, 12 * 4);
        EXPECT_GT (countPixels (image, p.onAccent, 3, mark), 30) << "the ? in onAccent";

        storeHelp (false);
        image = qztest::snapshot (header.stage, 4.0f);
        keepSnapshot (image, juce::String ("help-off-") + (dark ? "dark" : "light"));
        EXPECT_TRUE (hueNear (px (14.0f, 5.6f), p.textDim)) << "ring at the top";
        EXPECT_EQ (px (8.5f, 14.0f).getAlpha(), 0) << "no disc inside the ring";
        EXPECT_GT (countPixels (image, p.textDim, 3, mark), 30) << "the ? in textDim";
        EXPECT_EQ (countPixels (image, p.accent, 20, b * 4), 0);

        ui.move (ui.centreOf (header.help));
        image = qztest::snapshot (header.stage, 4.0f);
        EXPECT_TRUE (hueNear (px (14.0f, 5.6f), p.text)) << "ring brightens under the mouse";
        EXPECT_GT (countPixels (image, p.text, 3, mark), 30) << "and so does the ?";
    }
}

// The theme icon: a ring with its right half filled, one colour, textDim or text under the mouse.
TEST_F (HeaderButtons, ThemeButtonIconInBothThemes)
{
    for (bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
        Header header (dark);
        qztest::UiHarness ui (header);
        const auto b = header.theme.getBounds(); // 28 x 28: ring (6.75, 6.75, 14.5, 14.5), half disc centred on (14, 14) radius 5.5

        for (bool over : { false, true })
        {
            if (over)
                ui.move (ui.centreOf (header.theme));
            const auto image = qztest::snapshot (header.stage, 4.0f);
            keepSnapshot (image, juce::String ("theme-") + (dark ? "dark" : "light") + (over ? "-over" : ""));
            const auto px = [&] (float x, float y) { return image.getPixelAt ((int) ((b.getX() + x) * 4), (int) ((b.getY() + y) * 4)); };
            const auto ink = over ? p.text : p.textDim;

            EXPECT_TRUE (colourNear (px (14.0f, 6.8f), ink, 2)) << "ring, top";
            EXPECT_TRUE (colourNear (px (21.2f, 14.0f), ink, 2)) << "ring, right";
            EXPECT_TRUE (colourNear (px (16.5f, 14.0f), ink, 2)) << "right half filled";
            EXPECT_TRUE (colourNear (px (14.6f, 10.0f), ink, 2)) << "right half filled, near the top";
            EXPECT_EQ (px (11.0f, 14.0f).getAlpha(), 0) << "left half empty";
            EXPECT_EQ (px (14.0f, 4.5f).getAlpha(), 0) << "nothing outside the ring";
        }
    }
}

// Foreign look and feel: the buttons paint in the light palette, whatever theme is around.
TEST_F (HeaderButtons, ButtonsOutsideTheKitPaintLight)
{
    storeHelp (true);
    HelpButton help;
    help.setSize (28, 28);
    const auto image = qztest::snapshot (help);
    EXPECT_TRUE (colourNear (image.getPixelAt (7, 14), FamilyPalette::light().accent, 1));
}

//==============================================================================
namespace
{
struct AuditTarget : juce::Component
{
    AuditTarget()
    {
        setSize (400, 300);

        addAndMakeVisible (knob);
        knob.setBounds (10, 20, 90, 110);
        knob.setTooltip ("Threshold: where compression starts");

        addAndMakeVisible (go);
        go.setBounds (120, 5, 60, 24);

        addAndMakeVisible (panel);
        panel.setBounds (200, 40, 180, 200);
        panel.addAndMakeVisible (toggle);
        toggle.setBounds (8, 10, 100, 26);
        toggle.setTooltip ("Auto release");
        panel.addAndMakeVisible (inner);
        inner.setBounds (0, 50, 180, 100);
        inner.addAndMakeVisible (fader);
        fader.setBounds (4, 4, 120, 22);
        fader.setTooltip ("Pick one");

        addChildComponent (hidden);
        hidden.setBounds (0, 250, 50, 20);
        hidden.setTooltip ("never listed");

        addAndMakeVisible (sliver);
        sliver.setBounds (60, 250, 3, 30);
        addAndMakeVisible (flat);
        flat.setBounds (70, 250, 30, 3);

        addChildComponent (hiddenPanel);
        hiddenPanel.setBounds (100, 200, 80, 80);
        hiddenPanel.addAndMakeVisible (insideHidden);
        insideHidden.setBounds (0, 0, 40, 40);
    }

    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::TextButton go { "Go" };
    juce::Component panel, inner, hiddenPanel;
    juce::ToggleButton toggle { "Auto" };
    juce::Slider fader { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::TextButton hidden { "Hidden" }, sliver { "s" }, flat { "f" }, insideHidden { "in" };
};

juce::String padded (const char* name)
{
    return juce::String (name).paddedRight (' ', 28);
}

juce::String runAudit (family::HelpTooltipWindow& tips)
{
    ::testing::internal::CaptureStdout();
    tips.auditor.timerCallback();
    return ::testing::internal::GetCapturedStdout();
}

struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }
    ~ScopedEnv() { unsetenv (name); }
    const char* name;
};
} // namespace

// With "QZ_TIPS" set as the window is built, one timer tick 120 ms later prints the header line
// and one line per visible control of at least 4 x 4 pixels, indented per level, in this format.
TEST_F (HeaderButtons, AuditPrintsEveryControlInTheExactFormat)
{
    AuditTarget target;
    const ScopedEnv env ("QZ_TIPS", "1");
    family::HelpTooltipWindow tips (&target);

    ASSERT_TRUE (tips.auditor.isTimerRunning());
    EXPECT_EQ (tips.auditor.getTimerInterval(), 120);

    const auto output = runAudit (tips);
    EXPECT_FALSE (tips.auditor.isTimerRunning()) << "the audit runs once";

    const auto expected = juce::String ("--- help text audit of ") + typeid (target).name() + " (400x300)\n"
        + padded (typeid (juce::Slider).name()) + "   10,  20  90x110  []  Threshold: where compression starts\n"
        + padded (typeid (juce::TextButton).name()) + "  120,   5  60x24  [Go]  NO HELP TEXT\n"
        + "  " + padded (typeid (juce::ToggleButton).name()) + "    8,  10  100x26  [Auto]  Auto release\n"
        + "    " + padded (typeid (juce::Slider).name()) + "    4,   4  120x22  []  Pick one\n";
    EXPECT_EQ (output, expected);
}

TEST_F (HeaderButtons, AuditRunsOnlyWhenAskedAndOnlyWhileItsTargetLives)
{
    {
        AuditTarget target;
        const ScopedEnv env ("QZ_TIPS", nullptr);
        family::HelpTooltipWindow tips (&target);
        EXPECT_FALSE (tips.auditor.isTimerRunning()) << "no audit without QZ_TIPS";
    }
    {
        AuditTarget target;
        const ScopedEnv env ("QZ_TIPS", "");
        family::HelpTooltipWindow tips (&target);
        EXPECT_TRUE (tips.auditor.isTimerRunning()) << "an empty QZ_TIPS is set all the same";
    }
    {
        auto target = std::make_unique<AuditTarget>();
        const ScopedEnv env ("QZ_TIPS", "yes");
        family::HelpTooltipWindow tips (target.get());
        target.reset();
        EXPECT_EQ (runAudit (tips), "") << "a target that is gone is not audited";
    }
}

// A control without a tip is listed as such, also a slider's; only a slider's own parts
// (its text box, its buttons) disappear when they carry no tip.
TEST_F (HeaderButtons, AuditListsUntippedSlidersButNotTheirParts)
{
    juce::Component target;
    target.setSize (200, 200);
    juce::Slider bare (juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft);
    target.addAndMakeVisible (bare);
    bare.setBounds (10, 10, 150, 30);
    juce::Label caption ("caption", "Ratio");
    target.addAndMakeVisible (caption);
    caption.setBounds (10, 60, 100, 20);

    const ScopedEnv env ("QZ_TIPS", "1");
    family::HelpTooltipWindow tips (&target);
    const auto lines = juce::StringArray::fromLines (runAudit (tips).trimEnd());

    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[1].startsWith (typeid (juce::Slider).name())) << lines[1];
    EXPECT_TRUE (lines[1].endsWith ("[]  NO HELP TEXT")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith (typeid (juce::Label).name())) << "a label is a tooltip client: " << lines[2];
    EXPECT_TRUE (lines[2].endsWith ("NO HELP TEXT")) << lines[2];
}

// No text of the kit may come out shortened at its natural size because the installed stand-in
// for the design's face runs wider. The probe itself must see a shortened text when there is one.
TEST_F (HeaderButtons, TextsFitTheirRoomWithTheInstalledFace)
{
    for (bool help : { true, false })
    {
        storeHelp (help);
        Header header;
        EXPECT_EQ (qztest::componentsDrawingAnEllipsis (header).joinIntoString ("; "), "");
    }

    KitStage stage;
    stage.setSize (200, 40);
    juce::TextButton cramped ("Gain match");
    stage.addAndMakeVisible (cramped);
    cramped.setBounds (0, 0, 40, 24);
    const auto found = qztest::componentsDrawingAnEllipsis (stage);
    ASSERT_EQ (found.size(), 1) << "the probe missed a shortened text";
    EXPECT_TRUE (found[0].contains (typeid (juce::TextButton).name()));
}
