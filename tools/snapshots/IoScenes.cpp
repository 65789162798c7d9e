// The IO strip, the level meters and the header's delta and sidechain controls, each over a
// real processor in the scene's theme.

#include "Scenes.h"

#include "family/ui/DeltaControl.h"
#include "family/dsp/MeterTap.h"
#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "family/ui/SidechainControl.h"
#include "plugin/PluginProcessor.h"

namespace
{
using qzsnap::Gallery;
using qzsnap::Registration;

// The theme is a property of the state tree, not a parameter, and is set before a component is
// built on the processor. The null argument means no undo manager.
std::unique_ptr<VorletAudioProcessor> processorIn (bool dark)
{
    auto p = std::make_unique<VorletAudioProcessor>();
    p->ioState().state.setProperty ("darkMode", dark, nullptr);
    return p;
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 that
// setValueNotifyingHost() expects. The ID must be one the processor has, as the pointer is used as
// it comes.
void set (VorletAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.ioState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A block whose channel c peaks at peaks[c] in its first sample. */
juce::AudioBuffer<float> peakBlock (std::initializer_list<float> peaks)
{
    // The buffer's memory starts out undefined, hence the clear() before single samples are set.
    // The number of peaks sets the channel count, so one peak makes a mono block.
    juce::AudioBuffer<float> b ((int) peaks.size(), 64);
    b.clear();
    int c = 0;
    for (auto p : peaks)
        b.setSample (c++, 0, p);
    return b;
}

/** Another of the maker's plug-ins, one without gain match. */
struct HostWithoutMatch : family::IoHost
{
    // Keeps only a reference, so the processor must outlive this host. Apart from the match
    // answer, everything is passed on to it.
    explicit HostWithoutMatch (VorletAudioProcessor& p) : processor (p) {}
    juce::AudioProcessorValueTreeState& ioState() override { return processor.ioState(); }
    family::IoFeed& ioFeed() override { return processor.ioFeed(); }
    juce::String ioOutputId() const override { return processor.ioOutputId(); }
    bool ioHasMatch() const override { return false; }
    bool ioDark() const override { return processor.ioDark(); }
    VorletAudioProcessor& processor;
};

/** Top: gain match on with a 3.2 dB cut, In up, Out down. Bottom: a plug-in without gain match, bypassed. */
struct StripScene : juce::Component
{
    explicit StripScene (bool dark)
        : withMatch (processorIn (dark)), withoutMatch (processorIn (dark)), otherHost (*withoutMatch)
    {
        set (*withMatch, "inGain", 4.5f);
        set (*withMatch, "outGain", -2.0f);
        set (*withMatch, "gainMatch", 1.0f);
        // Written straight into the feed, because no audio runs through the processor here to
        // produce a reading.
        withMatch->ioFeed().matchDbShown = -3.2f;
        set (*withoutMatch, "bypass", 1.0f);

        upper = std::make_unique<family::IoStrip> (*withMatch);
        lower = std::make_unique<family::IoStrip> (otherHost);
        addAndMakeVisible (*upper);
        addAndMakeVisible (*lower);
    }

    void resized() override
    {
        // Two strips of 78 with a gap of 4 put the second at 82 and end at 160, the height
        // registered below.
        upper->setBounds (0, 0, 828, 78);
        lower->setBounds (0, 82, 828, 78);
    }

    // The order of these members matters: otherHost is built from *withoutMatch, so that must
    // exist first, and the strips, declared last, are destroyed before the hosts they were given.
    std::unique_ptr<VorletAudioProcessor> withMatch, withoutMatch;
    HostWithoutMatch otherHost;
    std::unique_ptr<family::IoStrip> upper, lower;
};

/** Left pair: stereo in sample peak, a clip a moment ago and the bars falling under their hold
    lines. Right pair: true peak, nothing played into the input, a mono output. */
struct MeterScene : juce::Component
{
    explicit MeterScene (bool dark)
        : loud (processorIn (dark)), quiet (processorIn (dark))
    {
        // Gives the meters their order: 0 and 1 are the loud processor's input and output, 2 and 3
        // the quiet one's.
        for (auto* p : { loud.get(), quiet.get() })
        {
            meters.push_back (std::make_unique<family::LevelMeter> (*p, false));
            meters.push_back (std::make_unique<family::LevelMeter> (*p, true));
        }
        for (auto& m : meters)
            addAndMakeVisible (*m);

        // The taps fill the feeds, and the timer callbacks are called by hand, so the picture
        // depends on a fixed number of ticks and not on the clock.
        family::MeterTap loudIn { loud->ioFeed().input }, loudOut { loud->ioFeed().output };
        // 1.2 lies above full scale, about +1.6 dB, which makes the clip; the second channel stays
        // below at 0.7.
        loudIn.feed (peakBlock ({ 1.2f, 0.7f }), false);
        loudOut.feed (peakBlock ({ 0.6f, 0.5f }), false);
        meters[0]->timerCallback();
        meters[1]->timerCallback();
        // A much lower block, 0.3 after 1.2 or about -10.5 dB, gives the bars somewhere to fall
        // to.
        loudIn.feed (peakBlock ({ 0.3f, 0.2f }), false);
        loudOut.feed (peakBlock ({ 0.25f, 0.2f }), false);
        meters[0]->timerCallback();
        meters[1]->timerCallback();
        // Eight more ticks with nothing new fed let the bars sink away from their hold lines.
        for (int i = 0; i < 8; ++i)
        {
            meters[0]->timerCallback();
            meters[1]->timerCallback();
        }

        // The mode is set before the first block, and the quiet tap is fed with true to match,
        // where the loud ones get false.
        quiet->ioFeed().truePeakMode = true;
        family::MeterTap quietOut { quiet->ioFeed().output };
        quietOut.feed (peakBlock ({ 0.4f }), true);
        meters[3]->timerCallback();
        quietOut.feed (peakBlock ({ 0.15f }), true);
        // The input meter's only tick, with nothing fed to it.
        meters[2]->timerCallback();
        meters[3]->timerCallback();
    }

    void resized() override
    {
        // The right pair moves over by 16, so the meters start at 0, 64, 144 and 208 and end at
        // 272, the registered width.
        for (int i = 0; i < (int) meters.size(); ++i)
            meters[(size_t) i]->setBounds (i * 64 + (i >= 2 ? 16 : 0), 0, 64, 520);
    }

    // Declared before the meters, so the processors are destroyed after the meters that refer to
    // them.
    std::unique_ptr<VorletAudioProcessor> loud, quiet;
    std::vector<std::unique_ptr<family::LevelMeter>> meters;
};

/** Delta off and on; the sidechain control without and with a sidechain, in its field states. */
struct HeaderScene : juce::Component
{
    explicit HeaderScene (bool dark)
    {
        auto deltaIn = [&] (bool on) -> std::unique_ptr<juce::Component>
        {
            // The reference is to the processor itself, not to the vector's element, so it stays
            // valid when a later emplace_back() makes the vector grow and move its pointers.
            auto& p = *processors.emplace_back (processorIn (dark));
            set (p, "delta", on ? 1.0f : 0.0f);
            return std::make_unique<family::DeltaControl> (p.ioState());
        };
        auto sidechainIn = [&] (bool connected, float hertz, bool listen) -> std::unique_ptr<juce::Component>
        {
            auto& p = *processors.emplace_back (processorIn (dark));
            set (p, "scFilter", hertz);
            set (p, "scListen", listen ? 1.0f : 0.0f);
            // Captures the flag by value, since the control may call this after sidechainIn has
            // returned and its argument is gone.
            return std::make_unique<family::SidechainControl> (p.ioState(), [connected] { return connected; });
        };

        gallery.add (deltaIn (false), "delta off", 62, 28);
        gallery.add (deltaIn (true), "delta on", 62, 28);
        // Going by the captions, 20 Hz counts as off while 21 Hz further down is already on, so
        // the two show both sides of that edge.
        gallery.add (sidechainIn (false, 20.0f, true), "no sidechain, HP off, listen on", 232, 28);
        gallery.add (sidechainIn (true, 120.0f, true), "sidechain, HP 120 Hz, listen on", 232, 28);
        gallery.add (sidechainIn (false, 21.0f, false), "no sidechain, HP 21 Hz", 232, 28);
        gallery.add (sidechainIn (true, 1000.0f, false), "sidechain, HP 1000 Hz, listen off", 232, 28);
        addAndMakeVisible (gallery);
    }

    void resized() override { gallery.setBounds (getLocalBounds()); }

    std::vector<std::unique_ptr<VorletAudioProcessor>> processors;   // outlive the gallery's controls
    // Cells of 260 by 56 in two columns: the six controls fill three rows, 520 by 168, the size
    // registered for this scene.
    Gallery gallery { 260, 56, 2 };
};

// These objects are constructed at program start, but a scene and its processors come into being
// only when its lambda is called with a theme. The sizes must agree with the layouts above.
const Registration strip ("io-strip", 828, 160, [] (bool dark) { return std::make_unique<StripScene> (dark); });
const Registration meters ("level-meters", 4 * 64 + 16, 520, [] (bool dark) { return std::make_unique<MeterScene> (dark); });
const Registration header ("header-controls", 2 * 260, 3 * 56, [] (bool dark) { return std::make_unique<HeaderScene> (dark); });
} // namespace
