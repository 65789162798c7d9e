/*
 * Turns a block of host audio into compressed audio and keeps the parameters, the host's latency
 * figure and the saved session in step with it. Parameters live in one value tree, and the audio
 * thread reads them through atomic pointers looked up once in the constructor. For each block the
 * settings are gathered into one struct, then the IO stage opens the block, the compressor stage
 * processes it and the IO stage closes it. Lookahead and oversampling also alter the latency,
 * which is recomputed from the same settings and passed to the host from a timer or a listener.
 * Saving and restoring carry the parameter tree together with the edit session's own element.
 */
#include "plugin/PluginProcessor.h"

#include "family/dsp/Decibels.h"
#include "family/dsp/DenormalsOff.h"
#include "family/state/SharedSettings.h"
#include "family/state/StateBlock.h"
#include "family/ui/ScalingEditor.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginEditor.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float rangeOff = 40.0f;   // the range knob's top: no ceiling on the reduction

// The skew that puts `centre` at the middle of the knob's travel, in float as the range stores it.
float skewForCentre (float minimum, float maximum, float centre)
{
    // The range maps a value to its proportion of the span raised to the skew, so this solves
    // p^skew = 0.5. For the ratio knob, p = (4 - 1.1) / (20 - 1.1) = 0.153 and the skew is about
    // 0.37. The centre has to lie strictly between the ends: at the minimum the inner logarithm is
    // infinite, and at the maximum it is zero and becomes the divisor.
    return std::log (0.5f) / std::log ((centre - minimum) / (maximum - minimum));
}

// The default is in the parameter's own units, not normalised to 0..1. The step is the grid that
// values snap to.
std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name,
                                                       float minimum, float maximum, float step,
                                                       float skew, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (minimum, maximum, step, skew),
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

// A float parameter whose top value means "off" (a ceiling or a filter that is out of the way).
std::unique_ptr<juce::AudioParameterFloat> offAtTopParam (const char* id, const char* name,
                                                          float minimum, float maximum, float step,
                                                          float skew, int decimals, const char* label)
{
    // Both lambdas capture by value because the parameter keeps them long after this function has
    // returned.
    auto toText = [maximum, decimals] (float v, int)
    {
        // With a maximum of 40 and one decimal, 40 shows as "Off" and 12.5 as "12.5". The unnamed
        // int is the host's length limit, which is not applied.
        return v >= maximum ? juce::String ("Off") : juce::String (v, decimals);
    };
    auto fromText = [maximum] (const juce::String& text)
    {
        // The inverse of toText: "Off" in any case, with or without surrounding spaces, gives the
        // maximum, so displayed text can be typed back in. Text without a leading number parses as
        // 0, which lies below both ranges built here and ends up at their minimum.
        return text.trim().equalsIgnoreCase ("off") ? maximum : text.getFloatValue();
    };
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (minimum, maximum, step, skew),
                                                        maximum,
                                                        juce::AudioParameterFloatAttributes().withLabel (label)
                                                            .withStringFromValueFunction (toText)
                                                            .withValueFromStringFunction (fromText));
}

std::unique_ptr<juce::AudioParameterBool> boolParam (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

// A disabled bus has an empty channel set and so fails this test; a caller that accepts disabled
// buses has to check for that first.
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

// A parameter source's value; `fallback` when the source is missing.
float valueOf (const std::atomic<float>* source, float fallback) noexcept
{
    // Relaxed order is enough because each value stands alone: no other data is published along
    // with it.
    return source != nullptr ? source->load (std::memory_order_relaxed) : fallback;
}

// Bools are stored as 0 or 1, so 0.5 splits them. A two-way choice works too, since its raw value
// is the index: "Mid/Side" is 1 and reads as on. A missing source reads as off.
bool switchOn (const std::atomic<float>* source) noexcept
{
    return valueOf (source, 0.0f) > 0.5f;
}

// A view of `count` of the host's channels from `first` on (no copy, no allocation); a host may
// hand over fewer channels than its buses declare.
juce::AudioBuffer<float> channelsOf (juce::AudioBuffer<float>& buffer, int first, int count) noexcept
{
    // Stereo main plus stereo sidechain needs four channels. If the host hands over three, first =
    // 2 and count = 2 leave one available, so the view has one channel; if it hands over two, the
    // view is empty.
    const auto available = juce::jmax (0, buffer.getNumChannels() - first);
    // The offset is capped as well as the count, so the pointer never goes past the end of the
    // channel array, even when `first` does. The view borrows the buffer's memory and is valid
    // only as long as that buffer is.
    return { buffer.getArrayOfWritePointers() + juce::jmin (first, buffer.getNumChannels()),
             juce::jlimit (0, available, count), buffer.getNumSamples() };
}

// The lookups need the parameters to exist already, so `state` has to be constructed before `io`;
// the declaration order in the class sees to that.
family::IoStage::Sources ioSources (juce::AudioProcessorValueTreeState& state)
{
    return { state.getRawParameterValue ("inGain"), state.getRawParameterValue ("outGain"),
             state.getRawParameterValue ("gainMatch"), state.getRawParameterValue ("bypass") };
}
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties VorletAudioProcessor::busesProperties()
{
    // The sidechain starts disabled, so a host that never connects one sees a plain stereo effect.
    // Its index, 1, is what sidechainChannels() and isBusesLayoutSupported() rely on.
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

VorletAudioProcessor::VorletAudioProcessor()
    : AudioProcessor (busesProperties()),
      state (*this, nullptr, "STATE", createLayout()),
      bypassParameter (state.getParameter ("bypass")),
      io (ioSources (state)),
      theme (state.state, ThemeState::readUserDefault()),
      session (state, factoryPresets(), laterParameterIds())
{
    // The order here must match the field order of StageSources: every entry has the same pointer
    // type, so two swapped lines would still compile and cross two controls. This is filled before
    // the listeners and the timer start, because both lead to stageSettings(), which reads it.
    sources = { state.getRawParameterValue ("threshold"), state.getRawParameterValue ("ratio"),
                state.getRawParameterValue ("attack"), state.getRawParameterValue ("release"),
                state.getRawParameterValue ("autorelease"), state.getRawParameterValue ("mix"),
                state.getRawParameterValue ("inGain"), state.getRawParameterValue ("scFilter"),
                state.getRawParameterValue ("scListen"), state.getRawParameterValue ("delta"),
                state.getRawParameterValue ("knee"), state.getRawParameterValue ("range"),
                state.getRawParameterValue ("link"), state.getRawParameterValue ("channelMode"),
                state.getRawParameterValue ("scLowPass"), state.getRawParameterValue ("scBellFreq"),
                state.getRawParameterValue ("scBellGain"), state.getRawParameterValue ("lookahead"),
                state.getRawParameterValue ("oversampling"), state.getRawParameterValue ("clip") };

    // The host learns of a new latency from the message thread: at once when the change comes
    // from there, else within a few frames (the audio thread may not call into the host).
    state.addParameterListener ("lookahead", this);
    state.addParameterListener ("oversampling", this);
    startTimerHz (20);
}

VorletAudioProcessor::~VorletAudioProcessor()
{
    // The timer and the listeners go first, while the members their callbacks use are still alive.
    stopTimer();
    state.removeParameterListener ("lookahead", this);
    state.removeParameterListener ("oversampling", this);
}

// The ids are the keys for saved states and for every lookup in the constructor, so renaming one
// breaks both. A parameter appended to the later group also belongs in laterParameterIds().
juce::AudioProcessorValueTreeState::ParameterLayout VorletAudioProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (floatParam ("threshold", "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -14.0f, "dB"));
    layout.add (floatParam ("ratio", "Ratio", 1.1f, 20.0f, 0.1f, skewForCentre (1.1f, 20.0f, 4.0f), 4.0f, ":1"));
    layout.add (floatParam ("attack", "Attack", 0.1f, 100.0f, 0.01f, skewForCentre (0.1f, 100.0f, 5.0f), 10.0f, "ms"));
    layout.add (floatParam ("release", "Release", 20.0f, 2000.0f, 1.0f, skewForCentre (20.0f, 2000.0f, 250.0f), 300.0f, "ms"));
    layout.add (boolParam ("autorelease", "Auto release", true));
    layout.add (floatParam ("mix", "Mix", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%"));
    layout.add (floatParam ("inGain", "Input Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB"));
    layout.add (floatParam ("outGain", "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB"));
    layout.add (boolParam ("gainMatch", "Gain Match", false));
    layout.add (boolParam ("bypass", "Bypass", false));
    layout.add (floatParam ("scFilter", "Sidechain Filter", 20.0f, 1000.0f, 1.0f, skewForCentre (20.0f, 1000.0f, 120.0f), 20.0f, "Hz"));
    layout.add (boolParam ("scListen", "Sidechain Listen", false));
    layout.add (boolParam ("delta", "Delta", false));

    // Added after the first release: a block at their defaults leaves them out (see
    // optionalParameterIds), so the earlier release's blocks and today's are the same bytes.
    layout.add (floatParam ("knee", "Knee", 0.0f, 24.0f, 0.1f, 1.0f, 6.0f, "dB"));
    // The skew call spells out 40, the value of rangeOff. The two have to change together, or 12
    // dB leaves the middle of the knob.
    layout.add (offAtTopParam ("range", "Range", 1.0f, rangeOff, 0.1f, skewForCentre (1.0f, 40.0f, 12.0f), 1, "dB"));
    layout.add (floatParam ("link", "Stereo Link", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%"));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "channelMode", 1 }, "Channel Mode",
                                                              juce::StringArray { "Stereo", "Mid/Side" }, 0));
    layout.add (offAtTopParam ("scLowPass", "Sidechain Low Pass", 200.0f, 20000.0f, 1.0f,
                               skewForCentre (200.0f, 20000.0f, 2000.0f), 0, "Hz"));
    layout.add (floatParam ("scBellFreq", "Sidechain Bell Freq", 60.0f, 16000.0f, 1.0f,
                            skewForCentre (60.0f, 16000.0f, 1000.0f), 1000.0f, "Hz"));
    layout.add (floatParam ("scBellGain", "Sidechain Bell Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, "dB"));
    layout.add (floatParam ("lookahead", "Lookahead", 0.0f, family::CompressorStage::maximumLookaheadMs, 0.1f, 1.0f, 0.0f, "ms"));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "oversampling", 1 }, "Oversampling",
                                                              juce::StringArray { "Off", "2x", "4x" }, 0));
    layout.add (boolParam ("clip", "Clip", false));
    return layout;
}

juce::StringArray VorletAudioProcessor::laterParameterIds()
{
    return { "knee", "range", "link", "channelMode", "scLowPass", "scBellFreq", "scBellGain",
             "lookahead", "oversampling", "clip" };
}

//==============================================================================
const juce::String VorletAudioProcessor::getName() const { return "QZ Zuz Evur"; }
double VorletAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VorletAudioProcessor::acceptsMidi() const { return false; }
bool VorletAudioProcessor::producesMidi() const { return false; }
bool VorletAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VorletAudioProcessor::createEditor()
{
    // The content keeps a reference to this processor, so the processor must outlive it. The
    // wrapper takes ownership of the content, and the caller takes ownership of the wrapper.
    auto content = std::make_unique<VorletAudioProcessorEditor> (*this);
    return new family::ScalingEditor (*this, std::move (content));
}

juce::AudioProcessorParameter* VorletAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

// One program only. Hosts and the VST3 validator reject an unnamed program, so it is "Default".
int VorletAudioProcessor::getNumPrograms() { return 1; }
int VorletAudioProcessor::getCurrentProgram() { return 0; }
void VorletAudioProcessor::setCurrentProgram (int) {}
const juce::String VorletAudioProcessor::getProgramName (int) { return "Default"; }
void VorletAudioProcessor::changeProgramName (int, const juce::String&) {}

bool VorletAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    // Input and output must be the same set, since the main channels are processed in place: mono
    // to mono and stereo to stereo pass, mono to stereo does not.
    const auto& mainIn = layout.inputBuses.getReference (0);
    if (! isMonoOrStereo (mainIn) || layout.outputBuses.getReference (0) != mainIn)
        return false;

    if (layout.inputBuses.size() > 1)
    {
        // The sidechain's width is independent of the main bus, so a mono key on a stereo track is
        // accepted, and so is no key at all.
        const auto& sidechain = layout.inputBuses.getReference (1);
        if (! sidechain.isDisabled() && ! isMonoOrStereo (sidechain))
            return false;
    }
    return true;
}

//==============================================================================
void VorletAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    io.prepare (sampleRate, family::truePeakPreferred());   // the one settings read of the audio side
    stage.prepare (sampleRate, maximumBlockSize);
    // Gives the freshly prepared stage the current parameter values before the first block
    // arrives.
    stage.follow (stageSettings());
    reportLatency();
}

// Everything stays allocated until the processor goes.
void VorletAudioProcessor::releaseResources() {}

void VorletAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // For the whole block: the weighers' doubles decay into denormals in long silence.
    const family::DenormalsOff noDenormals;

    // The host packs the input buses one after another, so the sidechain begins where the main
    // channels end: at channel 2 for stereo, at 1 for mono. If the buffer is too short, the main
    // bus is served first and the sidechain gets what is left.
    auto main = channelsOf (buffer, 0, getChannelCountOfBus (true, 0));
    const auto sidechain = channelsOf (buffer, main.getNumChannels(), sidechainChannels());

    // One snapshot serves the whole block; a knob moved during the block takes effect in the next
    // one.
    const auto settings = stageSettings();
    // When begin() returns false the compressor is skipped, but it still receives the settings, so
    // it is up to date when processing resumes.
    if (io.begin (main, stage.latency()))
        io.end (main, stage.process (main, sidechain, settings));
    else
        stage.follow (settings);   // unheard while bypassed: no need to fade
}

//==============================================================================
int VorletAudioProcessor::wantedLatency() const noexcept
{
    // The rate is zero until the host has set one. Lookahead is in milliseconds, so a sample count
    // needs the rate: 1 ms is 48 samples at 48 kHz and 96 at 96 kHz.
    const auto rate = getSampleRate();
    return rate > 0.0 ? family::CompressorStage::latencyFor (stageSettings(), rate) : 0;
}

void VorletAudioProcessor::reportLatency()
{
    // The timer comes here twenty times a second, so an unchanged figure stops at the comparison
    // and the host is not bothered.
    const auto wanted = wantedLatency();
    if (wanted != getLatencySamples())
        setLatencySamples (wanted);
}

void VorletAudioProcessor::parameterChanged (const juce::String&, float)
{
    // Automation can arrive on the audio thread, where nothing is done; the next timer tick, at
    // most about 50 ms later, picks the change up. The arguments are ignored because
    // reportLatency() works from all the settings.
    if (juce::MessageManager::existsAndIsCurrentThread())
        reportLatency();
}

void VorletAudioProcessor::timerCallback()
{
    reportLatency();
}

//==============================================================================
void VorletAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The session's element is a temporary that lives until this call returns, so the raw pointer
    // is good for the length of the call.
    family::writeStateBlock (state, destData, session.stateElement().get(), laterParameterIds());
}

// A block that is not ours is ignored whole; the theme follows the restored tree by itself.
void VorletAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Unreadable data gives null and a foreign tree fails the tag test; either way the current
    // state stays untouched.
    if (auto xml = family::readStateBlock (data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase (state.state.getType().toString()))
        {
            // The session's element is taken out before the parameters are restored, so the
            // parameter tree does not receive it. The session is restored last, on top of the new
            // parameter values.
            const auto slot = family::EditSession::detachStateElement (*xml);
            family::restoreState (state, *xml);
            session.restoreFrom (slot.get());
        }
}

//==============================================================================
juce::AudioProcessorValueTreeState& VorletAudioProcessor::ioState() { return state; }

family::IoFeed& VorletAudioProcessor::ioFeed() { return io.feed(); }

juce::String VorletAudioProcessor::ioOutputId() const { return "outGain"; }
bool VorletAudioProcessor::ioHasMatch() const { return true; }
bool VorletAudioProcessor::ioDark() const { return theme.isDark(); }

//==============================================================================
int VorletAudioProcessor::sidechainChannels() const noexcept
{
    // A missing or disabled bus counts as zero channels, which makes processBlock() pass an empty
    // sidechain view.
    const auto* bus = getBus (true, 1);
    return bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
}

// Called from the audio thread for each block and from the message thread for the latency, so it
// only loads atomics and fills a local struct: no locks and no allocation.
family::CompressorStageSettings VorletAudioProcessor::stageSettings() const noexcept
{
    family::CompressorStageSettings s;
    s.compressor.thresholdDb = valueOf (sources.threshold, 0.0f);
    s.compressor.ratio = valueOf (sources.ratio, 4.0f);
    s.compressor.attackMs = valueOf (sources.attack, 10.0f);
    s.compressor.releaseMs = valueOf (sources.release, 300.0f);
    s.compressor.autoRelease = switchOn (sources.autoRelease);
    s.compressor.mixPercent = valueOf (sources.mix, 100.0f);
    // The same input gain also goes to the IO stage through ioSources(); here it is handed over as
    // the sidechain's gain.
    s.sidechainGainDb = valueOf (sources.inGain, 0.0f);
    s.compressor.kneeDb = valueOf (sources.knee, 6.0f);
    // The knob's top stands for no limit: 39.9 passes through as a 39.9 dB ceiling, while 40
    // becomes infinity. A missing source falls back to the top and so also means no limit.
    const auto range = valueOf (sources.range, rangeOff);
    s.compressor.rangeDb = range < rangeOff ? range : std::numeric_limits<float>::infinity();
    s.compressor.linkPercent = valueOf (sources.link, 100.0f);
    s.compressor.midSide = switchOn (sources.channelMode);
    s.sidechainEq.highPassHz = valueOf (sources.scFilter, 20.0f);
    s.sidechainEq.lowPassHz = valueOf (sources.scLowPass, 20000.0f);
    s.sidechainEq.bellHz = valueOf (sources.scBellFreq, 1000.0f);
    s.sidechainEq.bellDb = valueOf (sources.scBellGain, 0.0f);
    s.listen = switchOn (sources.scListen);
    s.delta = switchOn (sources.delta);
    s.lookaheadMs = valueOf (sources.lookahead, 0.0f);
    // The raw value is the choice's index as a float, rounded before it is compared. Indices 0, 1
    // and 2 ("Off", "2x", "4x") become the factors 1, 2 and 4.
    const auto oversampling = juce::roundToInt (valueOf (sources.oversampling, 0.0f));
    s.oversampling = oversampling >= 2 ? 4 : oversampling == 1 ? 2 : 1;
    s.clip = switchOn (sources.clip);
    return s;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The entry point JUCE's plug-in wrappers call by this name for each new instance; the caller
    // owns the result.
    return new VorletAudioProcessor();
}
