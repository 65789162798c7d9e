/*
 * Ties the parameters, the two compare slots and the undo history together. A control's gesture
 * arrives through the listener callback and becomes one step; slot switches, slot copies and
 * presets build theirs from the values read beforehand. Parameters are set through apply, which
 * raises a flag so that its own gestures are not recorded again. restoreFrom must run after the
 * parameters are restored, since it reads them for its fallback values.
 */
#include "family/state/EditSession.h"

#include "family/state/TextValues.h"

#include <cmath>

namespace family
{
namespace
{
// A value as the parameter can hold it: clamped to its range and snapped to its step.
float legal (const juce::RangedAudioParameter& p, float value)
{
    return p.convertFrom0to1 (p.convertTo0to1 (value));
}

// Only a whole number counts; anything else in a saved slot is ignored, not read as 0.
bool readNumber (const juce::String& text, double& result)
{
    const auto t = text.trim();
    // Turns away words such as nan or inf before parsing; an exponent can still overflow, hence
    // the finite check. On false, result may already be overwritten.
    if (t.isEmpty() || t.length() > 40 || ! t.containsOnly ("0123456789+-.eE"))
        return false;
    result = numberFromText (t);
    return std::isfinite (result);
}
} // namespace

EditSession::EditSession (juce::AudioProcessorValueTreeState& s, std::vector<Preset> factoryPresets,
                          juce::StringArray savedAwayFromDefault)
    : state (s), sparse (std::move (savedAwayFromDefault))
{
    // The bypass gets the listener like the others, so its gestures are recorded, but it stays out
    // of covered and so out of slots and presets.
    auto* bypass = state.processor.getBypassParameter();

    for (auto* p : state.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            ranged->addListener (this);
            if (p != bypass)
                covered.push_back (ranged);
        }
    }

    // Legalising lets matchingPreset compare for exact equality, and dropping IDs that are not
    // covered keeps its live.at lookup from throwing.
    for (auto& preset : factoryPresets)
    {
        Preset legalised { preset.name, {} };
        for (auto* p : covered)
            if (const auto it = preset.values.find (p->paramID); it != preset.values.end())
                legalised.values[p->paramID] = legal (*p, it->second);
        factory.push_back (std::move (legalised));
    }

}

EditSession::~EditSession()
{
    for (auto* p : state.processor.getParameters())
        p->removeListener (this);
}

//==============================================================================
float EditSession::valueOf (const juce::RangedAudioParameter& p) const
{
    return p.convertFrom0to1 (p.getValue());
}

Settings EditSession::current() const
{
    Settings values;
    for (auto* p : covered)
        values[p->paramID] = valueOf (*p);
    return values;
}

juce::RangedAudioParameter* EditSession::parameterAt (int index) const
{
    return dynamic_cast<juce::RangedAudioParameter*> (state.processor.getParameters()[index]);
}

Settings EditSession::changedOnly (const Settings& from, const Settings& to) const
{
    Settings result;
    // Values come from the second map, so callers swap the arguments for the two halves of a step:
    // between 0 and -6, one call gives -6, the other 0.
    for (const auto& [id, value] : to)
        if (const auto it = from.find (id); it == from.end() || ! juce::exactlyEqual (it->second, value))
            result[id] = value;
    return result;
}

// One gesture per parameter that moves, all open while the values change: the host records
// the lot as one edit.
void EditSession::apply (const Settings& values)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> moves;
    for (const auto& [id, value] : values)
        if (auto* p = state.getParameter (id); p != nullptr && ! juce::exactlyEqual (valueOf (*p), value))
            moves.emplace_back (p, value);

    const juce::ScopedValueSetter<bool> ownChange (applying, true);
    for (auto& [p, value] : moves)
        p->beginChangeGesture();
    for (auto& [p, value] : moves)
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    for (auto& [p, value] : moves)
        p->endChangeGesture();
}

void EditSession::record (EditStep step)
{
    // Two absent slot states compare equal, so a preset that moves nothing leaves no step and
    // keeps the redo steps; a switch flips the letter and is recorded even if no value moves.
    if (step.before.empty() && step.after.empty() && step.slotsBefore == step.slotsAfter)
        return;
    history.push (std::move (step));
    changed();
}

void EditSession::changed()
{
    listeners.call ([] (Listener& l) { l.editSessionChanged(); });
}

void EditSession::parameterGestureChanged (int index, bool starting)
{
    if (applying || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    auto* p = parameterAt (index);
    if (p == nullptr)
        return;

    if (starting)
    {
        // emplace keeps the first start of an index: starts at 0 and 2 followed by an end at 5
        // record 0 to 5, and a second end finds nothing.
        gestureStarts.emplace (index, valueOf (*p));
        return;
    }

    const auto start = gestureStarts.find (index);
    if (start == gestureStarts.end())
        return;

    const auto before = start->second;
    gestureStarts.erase (start);

    if (const auto after = valueOf (*p); ! juce::exactlyEqual (after, before))
        record ({ { { p->paramID, before } }, { { p->paramID, after } }, {}, {} });
}

//==============================================================================
void EditSession::switchSlot()
{
    // Read before apply changes the parameters. With A shown at 0 and B stored at -6, swap returns
    // -6 and keeps 0, so the step runs from 0 to -6, and undo also brings the old slots back.
    const auto live = current();
    const auto slotsBefore = slots;
    const auto next = slots.swap (live);

    apply (next);
    record ({ changedOnly (next, live), changedOnly (live, next), slotsBefore, slots });
}

void EditSession::copyToOther()
{
    const auto live = current();
    const auto slotsBefore = slots;
    slots.copyShownToOther (live);
    record ({ {}, {}, slotsBefore, slots });
}

void EditSession::loadPreset (size_t index)
{
    if (index >= factory.size())
        return;

    // Starting from the live values leaves parameters that the preset does not name where they
    // are.
    const auto live = current();
    auto target = live;
    for (const auto& [id, value] : factory[index].values)
        target[id] = value;

    apply (target);
    record ({ changedOnly (target, live), changedOnly (live, target), {}, {} });
}

int EditSession::matchingPreset() const
{
    const auto live = current();
    for (size_t i = 0; i < factory.size(); ++i)
    {
        bool same = true;
        for (const auto& [id, value] : factory[i].values)
            same = same && juce::exactlyEqual (live.at (id), value);
        if (same)
            return (int) i;
    }
    return -1;
}

void EditSession::undo()
{
    if (const auto* step = history.undo())
    {
        // The gestures made here are not recorded, so no push drops the redo steps or moves the
        // step being read.
        apply (step->before);
        if (step->slotsBefore)
            slots = *step->slotsBefore;
        changed();
    }
}

void EditSession::redo()
{
    if (const auto* step = history.redo())
    {
        apply (step->after);
        if (step->slotsAfter)
            slots = *step->slotsAfter;
        changed();
    }
}

//==============================================================================
std::unique_ptr<juce::XmlElement> EditSession::stateElement() const
{
    if (! slots.worthSaving (current()))
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (elementName);
    element->setAttribute ("slot", slots.showingB() ? "A" : "B");
    for (const auto& [id, value] : slots.otherSlot (current()))
    {
        // Must agree with restoreFrom, which reads a missing sparse ID as the default but other
        // missing IDs as the live value.
        if (sparse.contains (id))
            if (auto* p = state.getParameter (id); p != nullptr && juce::exactlyEqual (value, p->convertFrom0to1 (p->getDefaultValue())))
                continue;
        element->setAttribute (juce::Identifier (id), (double) value);
    }
    return element;
}

std::unique_ptr<juce::XmlElement> EditSession::detachStateElement (juce::XmlElement& root)
{
    std::unique_ptr<juce::XmlElement> first;
    while (auto* element = root.getChildByName (elementName))
    {
        // Passing false detaches the child without deleting it, so taken owns it; elements after
        // the first are deleted at the end of their pass.
        root.removeChildElement (element, false);
        std::unique_ptr<juce::XmlElement> taken (element);
        if (first == nullptr)
            first = std::move (taken);
    }
    return first;
}

void EditSession::restoreFrom (const juce::XmlElement* element)
{
    slots.reset();
    history.clear();
    // A gesture still open across the restore then finds no start when it ends and records
    // nothing.
    gestureStarts.clear();

    if (element != nullptr)
    {
        auto other = current();
        // The element holds the slot not shown: holding A means B is shown.
        const bool bShown = element->getStringAttribute ("slot") == "A";
        // Text that is not a number keeps the live value. Limiting comes before the cast because a
        // value such as 1e300 does not fit a float; with a range of 0 to 10, 12 becomes 10.
        for (auto* p : covered)
        {
            double v = 0.0;
            if (sparse.contains (p->paramID) && ! element->hasAttribute (p->paramID))
                other[p->paramID] = p->convertFrom0to1 (p->getDefaultValue());
            else if (element->hasAttribute (p->paramID) && readNumber (element->getStringAttribute (p->paramID), v))
                other[p->paramID] = legal (*p, (float) juce::jlimit ((double) p->getNormalisableRange().start,
                                                                     (double) p->getNormalisableRange().end, v));
        }
        slots.restore (std::move (other), bShown);
    }

    changed();
}
} // namespace family
