#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace family
{
class EditorTick;
class IoHost;
class IoStrip;
class LevelMeter;

/** The editor that the host sees. Its content, the IO strip below it and a level meter on
    each side sit at their natural sizes on one canvas, which a single transform scales to the
    window, and one 33 ms tick steps them all. The window keeps the canvas's aspect ratio, goes from 70 % to 250 % and opens at
    the size the user last left an editor at.

    The host's content scale multiplies the user's: the window's pixels are the natural size times
    both. The editor never opens larger than the work area of its screen: where the user's scale
    would make it so, it shows at the largest scale that fits, and keeps the user's own for later. */
class ScalingEditor : public juce::AudioProcessorEditor,
                      private juce::AsyncUpdater
{
public:
    ScalingEditor (juce::AudioProcessor&, std::unique_ptr<juce::Component> content);
    ~ScalingEditor() override;

    void resized() override;

    /** The host's content scale (VST3's setContentScaleFactor, LV2's scale-factor option, both
        passed on by the framework's wrappers). */
    void setScaleFactor (float newScale) override;

    /** The scale the user chose (0.7 to 2.5, by the window's corner or last time): what is stored
        on closing, whatever the host's scale or the screen made the window show. */
    double getUserScale() const noexcept { return userScale; }

    /** One 33 ms step of the whole editor, in this order: the content (when it is an
        EditorTick), the IO strip on every fourth step, the input meter, the output meter. */
    void timerCallback();

    /** Called at each of the window's frames: steps the editor once 33 ms have passed since the
        last step was due (at most once per frame), however often the frames come, and leaves the
        step out while the editor is at rest (see atRest()). `nowMs` is a millisecond clock. */
    void frame (double nowMs);

    /** Whether a step now would change nothing: the content and both meters at rest (no new
        audio, their ballistics settled), no parameter, theme or gain-match correction moved since
        the last step, and a few steps taken since the last of those moved, the window was resized
        or the mouse did anything in it. */
    bool atRest() const;

    /** How many steps the editor has taken. */
    int stepsTaken() const noexcept { return steps; }

    /** Whether the window's frames reach the editor. At rest it lets them go (so that an idle
        window's frame timer can stop) and looks ten times a second whether it is still at rest;
        anything the mouse does brings them back at once. */
    bool followsFrames() const noexcept { return frames != nullptr; }

    /** The shared per-user settings file, opened; it holds the editor's "scale". */
    juce::PropertiesFile sharedOptions() const;

private:
    void handleAsyncUpdate() override;

    // Sizes the window to the user's scale, or to the largest that fits the screen's work area
    // at the host's scale where that is smaller.
    void fitToScreen();
    double largestScaleOnScreen() const;

    /** Wakes the editor on anything the mouse does anywhere in it. */
    struct MouseWake : public juce::MouseListener
    {
        explicit MouseWake (ScalingEditor& e) : editor (e) {}
        void mouseEnter (const juce::MouseEvent&) override { editor.wake(); }
        void mouseExit (const juce::MouseEvent&) override { editor.wake(); }
        void mouseMove (const juce::MouseEvent&) override { editor.wake(); }
        void mouseDown (const juce::MouseEvent&) override { editor.wake(); }
        void mouseDrag (const juce::MouseEvent&) override { editor.wake(); }
        void mouseUp (const juce::MouseEvent&) override { editor.wake(); }
        void mouseDoubleClick (const juce::MouseEvent&) override { editor.wake(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { editor.wake(); }
        ScalingEditor& editor;
    };

    void wake();
    bool inputsMoved() const;
    void rememberInputs();
    void followFrames();
    void lookWhetherStillAtRest();

    juce::Component canvas;
    std::unique_ptr<juce::Component> content;
    EditorTick* ticked = nullptr;   // the content, when it takes steps
    IoHost* ioHost = nullptr;       // the processor, when it feeds the strip and meters
    std::unique_ptr<IoStrip> strip;
    std::unique_ptr<LevelMeter> inMeter, outMeter;
    int naturalWidth = 1, naturalHeight = 1;
    int contentHeight = 1;
    int ticks = 0;
    int steps = 0;
    double nextTickMs = -1.0;
    double userScale = 1.0;
    float hostScale = 1.0f;
    // Resizes that are not the user's: the editor's own fitting, and the wrapper putting back
    // its bounds after a change of the host's scale (the refit follows, asynchronously).
    bool fitting = false, hostRescaling = false;

    int wakeStepsLeft = 0;
    // What the parts show follows these besides their feeds; a step notes them.
    std::vector<float> parametersSeen;
    bool darkSeen = false;
    float matchSeen = 0.0f;
    MouseWake mouseWake { *this };
    // The window's own frame callback steps the editor, rather than a timer of its own: the
    // repaints a step asks for are painted in the same frame. At rest the editor lets the
    // frames go and a slow look replaces them.
    std::unique_ptr<juce::VBlankAttachment> frames;
    juce::TimedCallback restLook { [this] { lookWhetherStillAtRest(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingEditor)
};

/** Keeps every button in c's tree from taking the keyboard focus, by click or by tabbing. */
void noKeysOnButtons (juce::Component& c);
} // namespace family
