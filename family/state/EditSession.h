#pragma once

#include "family/state/CompareSlots.h"
#include "family/state/EditHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace family
{
/** The editor's A/B compare, undo and redo, and factory presets, for one processor instance.

    It covers every parameter of the state except the host's bypass. Edits are the parameter
    gestures the editor's controls make (a drag, a double-click, a click), so host automation and
    a restored block never enter the history. Switching slots, copying one to the other, loading a
    preset, undo and redo set the parameters as gestures of their own, which the host records.
    Message thread only; nothing here is reached from the audio thread. */
class EditSession : private juce::AudioProcessorParameter::Listener
{
public:
    /** Told, on the message thread, after every change of the slots, the history or the presets' match. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void editSessionChanged() = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** `savedAwayFromDefault`: parameters a saved slot carries only while away from their
        default, and that a slot saved without them holds at their default. */
    EditSession (juce::AudioProcessorValueTreeState&, std::vector<Preset> factoryPresets,
                 juce::StringArray savedAwayFromDefault = {});
    ~EditSession() override;

    //==============================================================================
    bool showingB() const noexcept { return slots.showingB(); }
    void switchSlot();
    void copyToOther();

    const std::vector<Preset>& presets() const noexcept { return factory; }
    void loadPreset (size_t index);

    /** The preset whose values the parameters hold now, or -1. */
    int matchingPreset() const;

    bool canUndo() const noexcept { return history.canUndo(); }
    bool canRedo() const noexcept { return history.canRedo(); }
    void undo();
    void redo();

    /** The values the parameters hold now. */
    Settings current() const;
    const CompareSlots& compareSlots() const noexcept { return slots; }

    //==============================================================================
    /** The element a saved block carries after its "PARAM" children: the slot not shown, as
        attributes named by parameter ID. nullptr while both slots hold the same and A is shown,
        so that such a block stays as it always was. */
    std::unique_ptr<juce::XmlElement> stateElement() const;

    /** Takes every slot element out of a block's root before the parameters are restored from it;
        the first one is returned for restoreFrom. */
    static std::unique_ptr<juce::XmlElement> detachStateElement (juce::XmlElement& root);

    /** After the parameters have been restored: the slot not shown comes from `element` where it
        names a parameter with a number, from the restored values elsewhere; no element means both
        slots hold the restored values. The history starts again. */
    void restoreFrom (const juce::XmlElement* element);

    static constexpr const char* elementName = "OTHERSLOT";

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::RangedAudioParameter* parameterAt (int index) const;
    float valueOf (const juce::RangedAudioParameter&) const;
    void apply (const Settings&);
    void record (EditStep);
    void changed();
    Settings changedOnly (const Settings& before, const Settings& after) const;

    juce::AudioProcessorValueTreeState& state;
    std::vector<juce::RangedAudioParameter*> covered;
    juce::StringArray sparse;   // saved only while away from their default
    std::vector<Preset> factory;
    CompareSlots slots;
    EditHistory history;
    std::map<int, float> gestureStarts;
    bool applying = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditSession)
};
} // namespace family
