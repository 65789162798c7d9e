#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace family
{
class IoStrip;
class LevelMeter;

/** The editor that the host sees. Its content, the IO strip below it and a level meter on
    each side sit at their natural sizes on one canvas, which a single transform scales to the
    window, and one timer steps them all. The window keeps the canvas's aspect ratio, goes from 70 % to 250 % and opens at
    the size the user last left an editor at. */
class ScalingEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    ScalingEditor (juce::AudioProcessor&, std::unique_ptr<juce::Component> content);
    ~ScalingEditor() override;

    void resized() override;

    /** One 33 ms step of the whole editor, in this order: the content (when it is an
        EditorTick), the IO strip on every fourth step, the input meter, the output meter. */
    void timerCallback() override;

    /** The shared per-user settings file, opened; it holds the editor's "scale". */
    juce::PropertiesFile sharedOptions() const;

private:
    juce::Component canvas;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<IoStrip> strip;
    std::unique_ptr<LevelMeter> inMeter, outMeter;
    int naturalWidth = 1, naturalHeight = 1;
    int contentHeight = 1;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingEditor)
};

/** Keeps every button in c's tree from taking the keyboard focus, by click or by tabbing. */
void noKeysOnButtons (juce::Component& c);
} // namespace family
