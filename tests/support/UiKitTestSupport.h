#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "family/state/SharedSettings.h"
#include "family/state/ThemeState.h"

#include <gtest/gtest.h>

#include <vector>

// Own namespace: other test headers have same-named inline helpers, which would merge at link time.
namespace qztest::uikit
{
/** A user who has never set a preference: no shared settings file and no legacy file, so a
    processor built after this starts light and the meters start in sample peak, whatever
    earlier tests in the same process wrote. Put it before the processor in a fixture. */
struct FreshUserSettings
{
    FreshUserSettings() { clear(); }
    ~FreshUserSettings() { clear(); }

    static void clear()
    {
        family::sharedSettingsOptions().getDefaultFile().deleteFile();
        ThemeState::options ("Vrem", "Vrem").getDefaultFile().deleteFile();
    }
};

/** Records what a host would see of parameter changes: gesture starts, values and gesture ends,
    in order, by parameter index. */
class GestureLog : public juce::AudioProcessorListener
{
public:
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    struct Event
    {
        char kind;   // 'b' begin, 'v' value, 'e' end
        int index;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { events.push_back ({ 'v', index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index, 0.0f }); }

    int count (char kind, int index) const
    {
        int n = 0;
        for (const auto& e : events)
            n += (e.kind == kind && e.index == index) ? 1 : 0;
        return n;
    }

    /** Gestures on this parameter that carried at least one value change. */
    int gesturesWithChanges (int index) const
    {
        int n = 0;
        bool open = false, changed = false;
        for (const auto& e : events)
        {
            if (e.index != index)
                continue;
            if (e.kind == 'b') { open = true; changed = false; }
            if (e.kind == 'v') changed = true;
            if (e.kind == 'e') { n += (open && changed) ? 1 : 0; open = false; }
        }
        return n;
    }

    /** True when every begin has its end and every value change of the parameter lies inside one. */
    bool wellFormed (int index) const
    {
        bool open = false;
        for (const auto& e : events)
        {
            if (e.index != index)
                continue;
            if (e.kind == 'b') { if (open) return false; open = true; }
            if (e.kind == 'v' && ! open) return false;
            if (e.kind == 'e') { if (! open) return false; open = false; }
        }
        return ! open;
    }

    void clear() { events.clear(); }

    std::vector<Event> events;

private:
    juce::AudioProcessor& processor;
};

inline int parameterIndex (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* p = state.getParameter (id);
    return p != nullptr ? p->getParameterIndex() : -1;
}

/** Sets a parameter in its own units, as the host would. */
inline void setParameter (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* p = state.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

inline float parameterValue (juce::AudioProcessorValueTreeState& state, const char* id)
{
    return state.getRawParameterValue (id)->load();
}

/** Colours compare within a small tolerance per channel: anti-aliased edges and gradients
    land within a step or two of the exact value. */
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not "
                                         << expected.toDisplayString (true);
}

inline ::testing::AssertionResult colourNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    auto result = colourNear (image.getPixelAt (x, y), expected, tolerance);
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}
} // namespace qztest::uikit
