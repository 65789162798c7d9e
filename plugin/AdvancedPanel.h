#pragma once

#include "family/ui/ChoiceSwitch.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/LayerCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** The finer settings, in groups of small knobs on a card that the editor lays over the history
    graph's plot: DETECTOR (knee, range, stereo link, channel mode), SIDECHAIN EQ (high-pass,
    low-pass, bell frequency and gain) and LOOKAHEAD & CLIP (lookahead, oversampling, clip), each
    a grid of two by two cells. Its whole area is painted, as the editor's background looks
    there, so nothing under it needs painting while it shows. */
class AdvancedPanel : public juce::Component
{
public:
    /** Paints with the palette of `look`, which must outlive the panel. */
    AdvancedPanel (juce::AudioProcessorValueTreeState&, const FamilyLookAndFeel& look);
    ~AdvancedPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The knob of one of the panel's float parameters, or nullptr. */
    juce::Slider* knobFor (const juce::String& parameterId);

    /** The Stereo / Mid/Side switch, the Off / 2x / 4x switch and the clip's Off / On. */
    family::ChoiceSwitch& channelModeSwitch() noexcept { return *channelMode; }
    family::ChoiceSwitch& oversamplingSwitch() noexcept { return *oversampling; }
    family::ChoiceSwitch& clipSwitch() noexcept { return *clip; }

    /** Groups the layout has room for, side by side, and cells per group. */
    static constexpr int groupSlots = 3;
    static constexpr int cellsPerGroup = 4;

    /** The card, in the panel's coordinates; the owner keeps its own controls over the panel
        (its toggle) inside the card's title row, above the first group row. */
    static juce::Rectangle<int> cardArea() { return { 4, 4, 510, 252 }; }

private:
    struct Cell
    {
        const char* caption = "";
        juce::Component* control = nullptr;
        juce::Rectangle<int> area; // the caption's top row and the control under it
    };

    struct Group
    {
        const char* title = "";
        std::array<Cell, cellsPerGroup> cells;
        juce::Rectangle<int> area;
    };

    struct Knob;

    void paintLayer (juce::Graphics&);

    const FamilyLookAndFeel& look;
    family::LayerCache layer { true };
    std::vector<std::unique_ptr<Knob>> knobs;
    std::unique_ptr<family::ChoiceSwitch> channelMode, oversampling, clip;
    std::vector<Group> groups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};
