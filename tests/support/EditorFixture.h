#pragma once

#include "UiHarness.h"

#include "plugin/PluginEditor.h"
#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "family/state/SharedSettings.h"

#include <cmath>
#include <initializer_list>
#include <memory>

namespace qztest::editor
{
inline void removeSharedSettings()
{
    family::sharedSettingsOptions().getDefaultFile().deleteFile();
}

inline void writeSharedSetting (const juce::String& key, const juce::String& value)
{
    juce::PropertiesFile file (family::sharedSettingsOptions());
    file.setValue (key, value);
    file.saveIfNeeded();
}

/** The stored text of a key, or "(none)". */
inline juce::String readSharedSetting (const juce::String& key)
{
    juce::PropertiesFile file (family::sharedSettingsOptions());
    return file.getValue (key, "(none)");
}

/** Each channel within `tolerance`: gradients and rounding move a pixel by a step or two. */
inline bool nearColour (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance
        && std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

inline bool isOneOf (float value, std::initializer_list<float> candidates)
{
    for (auto c : candidates)
        if (std::abs (value - c) <= 1.0e-5f * c)
            return true;
    return false;
}

/** The content component inside a scaling editor: the first child of its canvas. */
inline VorletAudioProcessorEditor& contentOf (juce::Component& editor)
{
    return dynamic_cast<VorletAudioProcessorEditor&> (*editor.getChildComponent (0)->getChildComponent (0));
}

/** Every timer of an open editor once, in the order they were started: the content's, the
    strip's, the meters'. */
inline void tickEverything (juce::AudioProcessorEditor& editor)
{
    auto& canvas = *editor.getChildComponent (0);
    contentOf (editor).timerCallback();
    for (auto* child : canvas.getChildren())
    {
        if (auto* strip = dynamic_cast<family::IoStrip*> (child))
            strip->timerCallback();
        else if (auto* meter = dynamic_cast<family::LevelMeter*> (child))
            meter->timerCallback();
    }
}

/** A processor with its editor open in a real window at the natural size, mouse events through
    the window. Children of the content are found by their place in the child order; the timer
    is not left to run on its own but ticked by the test, a counted number of times. */
struct EditorFixture
{
    static juce::AudioProcessorEditor* freshEditor (VorletAudioProcessor& p)
    {
        removeSharedSettings();
        return p.createEditor();
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            content.timerCallback();
    }

    float value (const char* id) { return processor.ioState().getRawParameterValue (id)->load(); }

    void setParameter (const char* id, float realValue)
    {
        auto* p = processor.ioState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    HistoryView& view()
    {
        return dynamic_cast<HistoryView&> (*content.getChildComponent (6));
    }

    /** The content's own look and feel, which its whole tree paints with. */
    FamilyLookAndFeel& look() { return dynamic_cast<FamilyLookAndFeel&> (content.getLookAndFeel()); }

    juce::ScopedJuceInitialiser_GUI juceInit;
    VorletAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { freshEditor (processor) };
    VorletAudioProcessorEditor& content = contentOf (*editor);
    qztest::UiHarness ui { *editor };
};
} // namespace qztest::editor
