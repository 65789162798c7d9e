#pragma once

#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/IoHost.h"
#include "family/ui/LayerCache.h"
#include "family/ui/PeakHold.h"

#include <limits>

namespace family
{
/** One of the two narrow columns beside the editor's content: title, metering mode, the
    highest peak so far, and one or two bars with a clip mark, a two-second hold line and a
    dB scale. It empties its meter tap on each 33 ms step of the editor
    (family::ScalingEditor's) and keeps all the ballistics itself.

    Clicking the mode word switches the instance between sample peak and true peak and keeps
    the choice as the user's preference; clicking the number below it starts it afresh. */
class LevelMeter : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    LevelMeter (IoHost& host, bool isOutput, int top = 58, int bottomMargin = 14);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** One 33 ms step: theme, mode re-read, tap, ballistics, and a repaint of the parts whose
        look changed (the mode word, the highest-peak number, the bars). */
    void timerCallback();

    /** Whether a step now would change nothing: no audio in the feed since the last step, the bar
        and the hold lines down on the last reading, no clip mark lit, the theme and mode as drawn. */
    bool atRest() const noexcept;

    /** Whether "QZ_PICTURE" was set when this was first asked, once per process. In picture
        mode loud peaks are squeezed below −4 dB and the clip mark never lights. */
    static bool pictureMode();

    //==============================================================================
    // The arithmetic of the display, on its own so that it can be checked.

    /** Where a level in dBFS sits between −60 dB (0) and 0 dB (1), clamped. */
    static float proportionOf (float db) noexcept;

    /** Picture mode's squeeze of peaks above −14 dB towards −4 dB. */
    static float squeezeForPicture (float db) noexcept;

    /** Moves a bar level one tick towards a new peak `p`: instant rise, 1.2 dB fall. */
    static float followBar (float level, float p) noexcept;

    /** The highest-peak number: "-inf" at or below 1e-5, else dBFS with one decimal. */
    static juce::String peakText (float highestLinear);

    /** y of a level in this meter's bar area. */
    float yOf (float db) const noexcept;

    int columnX() const noexcept     { return 17 + (isOutput ? 9 : 0); }
    int barsTop() const noexcept     { return top + 48; }
    int barsBottom() const noexcept  { return getHeight() - bottomMargin; }
    int barsHeight() const noexcept  { return getHeight() - top - bottomMargin - 48; }

    /** What a tick may repaint: the mode word, the highest-peak number, and the bars with their
        hold lines and clip marks. */
    juce::Rectangle<int> modeArea() const noexcept  { return { columnX() - 13, top + 13, 45, 14 }; }
    juce::Rectangle<int> peakArea() const noexcept  { return { columnX() - 6, top + 27, 31, 18 }; }
    juce::Rectangle<int> barsArea() const noexcept;

    //==============================================================================
    float barLevel (int channel) const noexcept   { return levelDb[channel]; }
    float holdLevel (int channel) const noexcept  { return holds[channel].level(); }
    float highestPeak() const noexcept            { return highest; }
    int clipTicksLeft() const noexcept            { return clipHold; }
    int channelsShown() const noexcept            { return shownChannels; }
    bool isDark() const noexcept                  { return look.dark; }

private:
    /** Everything a tick can change in the picture, as last repainted. */
    struct Shown
    {
        bool truePeak = false;
        float highest = std::numeric_limits<float>::quiet_NaN(); // the peak's, formatted only when it changes
        juce::String peak;
        bool clipLit = false;
        int channels = 0;
        float level[2] {}, hold[2] {};
    };

    Shown shownNow() const;
    void repaintBarsMoved (const Shown& before, const Shown& now);
    void paintStatic (juce::Graphics&);

    IoHost& host;
    FamilyLookAndFeel look;   // holds the palette only; never installed
    LayerCache staticLayer;
    Shown painted;
    juce::Rectangle<int> barsPending; // the bars' rows asked to be repainted since the last paint
    const bool isOutput;
    const int top;
    const int bottomMargin;
    int shownChannels = 2;
    int tick = 0;
    float highest = 0.0f;
    int clipHold = 0;
    bool lastReadingEmpty = false;
    float lastReading[2] { -120.0f, -120.0f };
    float levelDb[2] { -120.0f, -120.0f };
    // The hold lines jump up to a peak, stand for 60 ticks, then fall 0.6 dB a tick.
    PeakHold holds[2] { { 60, 0.6f, -120.0f }, { 60, 0.6f, -120.0f } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace family
