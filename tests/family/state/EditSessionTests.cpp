/*
 * Drives the processor's edit session as the editor would and checks what each action leaves in
 * the parameters, the undo history and the saved block. Gestures that change a value, slot
 * switches, copies that change the other slot and preset loads go into one shared history; a value
 * set without a gesture does not. Expected numbers are mostly defaults or values set earlier in
 * the same test, so the order of calls matters. The last two tests go through the saved block,
 * where the slot not shown travels in an element of its own.
 */
#include "SavedStateSupport.h"
#include "SettingsTestSupport.h"

#include "family/state/StateBlock.h"
#include "plugin/FactoryPresets.h"

#include <gtest/gtest.h>

// A/B compare, undo and the factory presets, as the editor's controls drive them: each edit is a
// parameter gesture, as the framework's attachments make one.

using namespace qztest;

namespace
{
using EditSessionTest = WithCleanSettings;

// The pointer is not checked. Tests keep this reference across setStateInformation, so a restore
// must leave the processor with the same session object.
family::EditSession& sessionOf (VorletAudioProcessor& p)
{
    return *p.ioSession();
}

// What a knob drag or a button click in the editor does to its parameter.
void gesture (VorletAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = parameter (p, id);
    // Begin and end bracket the change, and that is how the session tells a user's edit from
    // automation: setValue changes the parameter without them. The value is given in the
    // parameter's own units and normalised on the way.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    param->endChangeGesture();
}

// The value the parameter would really hold: the trip through 0 to 1 clamps it to the range and
// snaps it to a step, so an outGain of 99 comes back as 24.
float legal (VorletAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = parameter (p, id);
    return param->convertFrom0to1 (param->convertTo0to1 (value));
}

// Counts begins and ends apart, so a gesture left open shows as a difference between the two. The
// empty overrides are there because the listener's interface requires them.
struct GestureCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    int begun = 0, ended = 0;
};
} // namespace

TEST_F (EditSessionTest, EachGestureIsOneStepAndAutomationIsNone)
{
    VorletAudioProcessor p;
    auto& session = sessionOf (p);
    EXPECT_FALSE (session.canUndo());

    gesture (p, "threshold", -30.0f);
    setValue (p, "ratio", 8.0f);                    // the host's automation: not the user's edit
    // The mix is at 100 by default, so this gesture ends where it began and must add no step;
    // otherwise the first undo below would take back nothing visible.
    gesture (p, "mix", 100.0f);                     // a click that changes nothing
    gesture (p, "bypass", 1.0f);
    ASSERT_TRUE (session.canUndo());

    session.undo();
    EXPECT_EQ (rawValue (p, "bypass"), 0.0f);
    EXPECT_EQ (rawValue (p, "threshold"), -30.0f);
    session.undo();
    EXPECT_EQ (rawValue (p, "threshold"), -14.0f);
    EXPECT_EQ (rawValue (p, "ratio"), 8.0f) << "undo takes back the user's edits only";
    EXPECT_FALSE (session.canUndo()) << "two edits, two steps";

    session.redo();
    EXPECT_EQ (rawValue (p, "threshold"), -30.0f);
    // The bypass edit is still waiting to be redone here, which gives the next gesture something
    // to drop.
    EXPECT_TRUE (session.canRedo());

    // A new edit after an undo drops what could have been redone.
    gesture (p, "attack", 3.0f);
    EXPECT_FALSE (session.canRedo());
    session.undo();
    session.undo();
    // The history is now threshold, then attack, so two undos bring both back to their defaults of
    // 10 and -14.
    EXPECT_EQ (rawValue (p, "attack"), 10.0f);
    EXPECT_EQ (rawValue (p, "threshold"), -14.0f);
}

TEST_F (EditSessionTest, SwitchingShowsTheOtherSlotAsOneStepTheHostRecords)
{
    VorletAudioProcessor p;
    auto& session = sessionOf (p);
    gesture (p, "threshold", -30.0f);
    gesture (p, "bypass", 1.0f);

    // B starts as a copy of A.
    session.switchSlot();
    EXPECT_TRUE (session.showingB());
    EXPECT_EQ (rawValue (p, "threshold"), -30.0f);

    gesture (p, "threshold", -20.0f);
    gesture (p, "ratio", 8.0f);
    gesture (p, "autorelease", 0.0f);
    // Four parameters now differ between B and A, the number of gestures expected from the switch
    // below.
    gesture (p, "scFilter", 150.0f);

    GestureCounter gestures;
    // Listening during the switch alone keeps the test's own gestures out of the count. The counts
    // are read right after it, so the switch must close its gestures before it returns.
    p.addListener (&gestures);
    session.switchSlot();
    p.removeListener (&gestures);

    EXPECT_FALSE (session.showingB());
    EXPECT_EQ (rawValue (p, "threshold"), -30.0f);
    EXPECT_EQ (rawValue (p, "ratio"), 4.0f);
    EXPECT_EQ (rawValue (p, "autorelease"), 1.0f);
    EXPECT_EQ (rawValue (p, "scFilter"), 20.0f);
    EXPECT_EQ (rawValue (p, "bypass"), 1.0f) << "the host's bypass is no slot's";
    EXPECT_EQ (gestures.begun, 4) << "one gesture for each parameter that moved";
    EXPECT_EQ (gestures.ended, 4);

    session.switchSlot();
    EXPECT_EQ (rawValue (p, "threshold"), -20.0f);
    EXPECT_EQ (rawValue (p, "ratio"), 8.0f);

    // Undo takes back the switch whole: values and letter. The switch's own gestures were no edits.
    session.undo();
    EXPECT_FALSE (session.showingB());
    EXPECT_EQ (rawValue (p, "threshold"), -30.0f);
    // This undoes the earlier switch from B to A, so B comes back with its -20.
    session.undo();
    EXPECT_TRUE (session.showingB());
    EXPECT_EQ (rawValue (p, "threshold"), -20.0f);
    session.undo();
    EXPECT_EQ (rawValue (p, "scFilter"), 20.0f) << "then the last edit made in B";
    // Three redos replay the scFilter edit, the switch to A and the switch to B, ending in B with
    // 150.
    session.redo();
    session.redo();
    session.redo();
    EXPECT_TRUE (session.showingB());
    EXPECT_EQ (rawValue (p, "scFilter"), 150.0f);
}

TEST_F (EditSessionTest, CopyMakesTheOtherSlotTheOneShown)
{
    VorletAudioProcessor p;
    auto& session = sessionOf (p);
    session.switchSlot();
    gesture (p, "threshold", -40.0f);
    session.switchSlot();
    EXPECT_EQ (rawValue (p, "threshold"), -14.0f);

    // A now has threshold -14 and mix 40, while B still has threshold -40, so the copy has
    // something to overwrite in both.
    gesture (p, "mix", 40.0f);
    session.copyToOther();
    session.switchSlot();
    EXPECT_EQ (rawValue (p, "threshold"), -14.0f) << "B was overwritten by A";
    EXPECT_EQ (rawValue (p, "mix"), 40.0f);

    // The copy is a step of its own: undone, B holds what it held.
    session.undo();
    // The first undo takes back the switch, the second the copy, which leaves A shown. Were the
    // copy no step, the second would take back the mix edit and B would still read -14.
    session.undo();
    session.switchSlot();
    EXPECT_EQ (rawValue (p, "threshold"), -40.0f);
}

TEST_F (EditSessionTest, PresetsSetTheirTableValuesLeaveBypassAndTheOtherSlotAndUndo)
{
    VorletAudioProcessor p;
    auto& session = sessionOf (p);
    const auto& table = factoryPresetTable();
    ASSERT_GE (table.size(), 8u);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ (session.presets().size(), table.size());

    session.switchSlot();
    gesture (p, "threshold", -44.0f);
    session.switchSlot();
    // Bypass is switched on by hand so that a preset which wrote it back to 0 would be noticed.
    gesture (p, "bypass", 1.0f);
    gesture (p, "delta", 1.0f);

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].name);
        // Taken before each load: a single undo must bring back every parameter at once, however
        // many the preset moved.
        const auto before = rawValues (p);
        session.loadPreset (i);

        for (const auto& [id, value] : presetValues (table[i]))
            EXPECT_EQ (rawValue (p, id), legal (p, id, value)) << id;
        EXPECT_EQ (rawValue (p, "bypass"), 1.0f);
        // A match is found although bypass is on, and each preset must find its own index, so no
        // two may set the same values.
        EXPECT_EQ (session.matchingPreset(), (int) i);
        EXPECT_EQ (session.presets()[i].name, juce::String (table[i].name));

        session.undo();
        EXPECT_EQ (rawValues (p), before);
        // Redone so that the next preset loads on top of this one, not on the settings made by
        // hand.
        session.redo();
    }

    gesture (p, "threshold", -50.0f);
    EXPECT_EQ (session.matchingPreset(), -1);

    session.switchSlot();
    EXPECT_EQ (rawValue (p, "threshold"), -44.0f) << "B kept its own settings";
}

// The table's values are ones the parameters hold exactly, so a preset file says what a host shows.
TEST_F (EditSessionTest, TableValuesSitOnTheParameterSteps)
{
    VorletAudioProcessor p;
    std::set<juce::String> names, slugs;
    for (const auto& preset : factoryPresetTable())
    {
        SCOPED_TRACE (preset.name);
        // The second member of insert's result is false for a duplicate, so names and slugs must
        // each be unique.
        EXPECT_TRUE (names.insert (preset.name).second);
        EXPECT_TRUE (slugs.insert (preset.slug).second);
        EXPECT_TRUE (juce::String (preset.slug).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-"));
        const auto values = presetValues (preset);
        // A preset gives a value for each parameter but one.
        EXPECT_EQ (values.size(), parameterIds().size() - 1);
        for (const auto& [id, value] : values)
            EXPECT_NEAR (legal (p, id, value), value, 1.0e-5f) << id;
    }
}

TEST_F (EditSessionTest, BlockCarriesTheOtherSlotOnlyOnceTheSlotsDiffer)
{
    VorletAudioProcessor fresh, p;
    const auto freshText = savedText (fresh);
    auto& session = sessionOf (p);

    // Edits, automation and a copy that changes nothing leave the block as it always was.
    gesture (p, "threshold", -30.0f);
    // B has not been shown yet and still follows A, even through automation. The copy below
    // therefore finds nothing to change, and the block needs no slot element.
    setValue (p, "ratio", 6.0f);
    session.copyToOther();
    EXPECT_FALSE (savedText (p).contains (family::EditSession::elementName));

    session.switchSlot();
    gesture (p, "threshold", -20.0f);
    gesture (p, "mix", 55.0f);

    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // Thirteen PARAM children at indices 0 to 12, then the slot's element at 13.
    ASSERT_EQ (xml->getNumChildElements(), 14);
    auto* slot = xml->getChildElement (13);
    EXPECT_EQ (slot->getTagName(), family::EditSession::elementName) << "after the PARAM children";
    EXPECT_EQ (slot->getNumChildElements(), 0);
    // The letter names the slot stored in the element, not the one shown: B is shown, so its
    // values are in the PARAM children and A's are here.
    EXPECT_EQ (slot->getStringAttribute ("slot"), "A");
    EXPECT_EQ (slot->getDoubleAttribute ("threshold"), -30.0);
    EXPECT_EQ (slot->getDoubleAttribute ("mix"), 100.0);
    EXPECT_FALSE (slot->hasAttribute ("bypass"));

    // Restored elsewhere: B shown with its values, A behind it, no history.
    VorletAudioProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());
    auto& restored = sessionOf (other);
    EXPECT_TRUE (restored.showingB());
    EXPECT_FALSE (restored.canUndo());
    EXPECT_EQ (rawValue (other, "threshold"), -20.0f);
    EXPECT_EQ (rawValue (other, "mix"), 55.0f);
    EXPECT_EQ (savedText (other), blockText (block)) << "saved again unchanged";
    restored.switchSlot();
    EXPECT_EQ (rawValue (other, "threshold"), -30.0f);
    EXPECT_EQ (rawValue (other, "mix"), 100.0f);
    EXPECT_EQ (rawValue (other, "ratio"), 6.0f);

    // Today's reader keeps the element as unknown content: the live values stay the PARAM ones.
    VorletAudioProcessor old;
    // Restores straight into the state, past the session, as a reader that knows nothing of slots
    // would.
    family::restoreState (old.ioState(), *xml);
    EXPECT_EQ (rawValue (old, "threshold"), -20.0f);
    EXPECT_EQ (rawValue (old, "mix"), 55.0f);

    // A block without the element restores as ever: both slots hold its values.
    other.setStateInformation (blockFromText (freshText).getData(), (int) blockFromText (freshText).getSize());
    EXPECT_FALSE (restored.showingB());
    // B held -20 before this restore, so a slot that was not reset would show up here.
    restored.switchSlot();
    EXPECT_EQ (rawValues (other), rawValues (fresh));
    EXPECT_EQ (savedText (fresh), freshText);
}

TEST_F (EditSessionTest, UnreadableSlotContentIsIgnored)
{
    VorletAudioProcessor p;
    // The first element mixes unreadable numbers, values out of range or off a step, and a good
    // one (mix 40). Its id and value attributes and its nested PARAM imitate a live setting and
    // would turn the mix into 3 or 7 if read as one. The second element would give a threshold of
    // -1 if it were used.
    const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>"
                                    "<PARAM id=\"threshold\" value=\"-22.0\"/><PARAM id=\"mix\" value=\"80\"/>"
                                    "<OTHERSLOT slot=\"zz\" threshold=\"abc\" ratio=\"nan\" attack=\"1e999\" "
                                    "release=\"\" mix=\"40\" outGain=\"99\" inGain=\"-0.04\" id=\"mix\" value=\"3\">"
                                    "<PARAM id=\"mix\" value=\"7\"/></OTHERSLOT>"
                                    "<OTHERSLOT slot=\"A\" threshold=\"-1\"/></STATE>");
    const auto block = blockFromText (text);
    p.setStateInformation (block.getData(), (int) block.getSize());

    auto& session = sessionOf (p);
    EXPECT_EQ (rawValue (p, "mix"), 80.0f) << "nothing inside the element reaches the live settings";
    EXPECT_FALSE (session.showingB()) << "a letter that is neither: A shown";

    session.switchSlot();
    // An attribute that gives no finite number falls back to the live value from the same block:
    // -22, not the default of -14. Ratio, attack and release have no PARAM here, so for them the
    // live value is the default.
    EXPECT_EQ (rawValue (p, "threshold"), -22.0f);
    EXPECT_EQ (rawValue (p, "ratio"), 4.0f);
    EXPECT_EQ (rawValue (p, "attack"), 10.0f);
    EXPECT_EQ (rawValue (p, "release"), 300.0f);
    EXPECT_EQ (rawValue (p, "mix"), 40.0f);
    EXPECT_EQ (rawValue (p, "outGain"), 24.0f) << "clamped";
    EXPECT_EQ (rawValue (p, "inGain"), 0.0f) << "snapped";

    // Only one element is ever saved again.
    EXPECT_EQ (savedText (p).indexOf (family::EditSession::elementName),
               savedText (p).lastIndexOf (family::EditSession::elementName));
}
