#include "plugin/PluginProcessor.h"

#include "family/ui/ScalingEditor.h"
#include "family/state/SharedSettings.h"
#include "family/state/StateBlock.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginEditor.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QZ_COMPRESSOR_SSE 1
#else
 #define QZ_COMPRESSOR_SSE 0
#endif

namespace
{
// The skew that puts `centre` at the middle of the knob's travel, in float as the range stores it.
float skewForCentre (float minimum, float maximum, float centre)
{
    return std::log (0.5f) / std::log ((centre - minimum) / (maximum - minimum));
}

std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name,
                                                       float minimum, float maximum, float step,
                                                       float skew, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (minimum, maximum, step, skew),
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterBool> boolParam (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties VorletAudioProcessor::busesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

VorletAudioProcessor::VorletAudioProcessor()
    : AudioProcessor (busesProperties()),
      state (*this, nullptr, "STATE", createLayout()),
      theme (state.state, ThemeState::readUserDefault()),
      session (state, factoryPresets())
{
    sidechainStage.filterParam = state.getRawParameterValue ("scFilter");
    sidechainStage.listenParam = state.getRawParameterValue ("scListen");
    sidechainStage.deltaParam = state.getRawParameterValue ("delta");
    io.matchSuspend = &monitoring;
    sidechainGainParam = state.getRawParameterValue ("inGain");
    io.inGainParam = state.getRawParameterValue ("inGain");
    io.outGainParam = state.getRawParameterValue ("outGain");
    io.gainMatchParam = state.getRawParameterValue ("gainMatch");
    io.bypassParam = state.getRawParameterValue ("bypass");
    thresholdParam = state.getRawParameterValue ("threshold");
    ratioParam = state.getRawParameterValue ("ratio");
    attackParam = state.getRawParameterValue ("attack");
    releaseParam = state.getRawParameterValue ("release");
    autoReleaseParam = state.getRawParameterValue ("autorelease");
    mixParam = state.getRawParameterValue ("mix");

    resetHistory();
}

VorletAudioProcessor::~VorletAudioProcessor() = default;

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
    return layout;
}

//==============================================================================
const juce::String VorletAudioProcessor::getName() const { return "QZ Zuz Evur"; }
double VorletAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VorletAudioProcessor::acceptsMidi() const { return false; }
bool VorletAudioProcessor::producesMidi() const { return false; }
bool VorletAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VorletAudioProcessor::createEditor()
{
    auto content = std::make_unique<VorletAudioProcessorEditor> (*this);
    return new family::ScalingEditor (*this, std::move (content));
}

juce::AudioProcessorParameter* VorletAudioProcessor::getBypassParameter() const
{
    return state.getParameter ("bypass");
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

    const auto& mainIn = layout.inputBuses.getReference (0);
    if (! isMonoOrStereo (mainIn) || layout.outputBuses.getReference (0) != mainIn)
        return false;

    if (layout.inputBuses.size() > 1)
    {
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

    if (getLatencySamples() != 0)
        setLatencySamples (0);

    prepareCompressor (sampleRate);
    prepareSidechainStage (sampleRate, maximumBlockSize);
}

// Everything stays allocated until the processor goes.
void VorletAudioProcessor::releaseResources() {}

void VorletAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // For the whole block: the weighers' doubles decay into denormals in long silence.
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int mainChannels = juce::jmin (getMainBusNumInputChannels(), buffer.getNumChannels());

    if (n < 1 || mainChannels < 1)
    {
        processMain (buffer, midi);
        return;
    }

    // The main bus, referring to the host's first channels (no copy, no allocation).
    juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(), mainChannels, n);

    const bool bypassOn = io.bypassOn();
    const int readPos = io.captureDry (main, getLatencySamples());

    if (bypassOn && io.bypassMix >= 1.0f)
    {
        // Fully bypassed: the dry input goes out; gains, weighers and the compressor stand still.
        io.readDry (main, readPos);
        io.feedMeter (io.inTap, main);
        io.feedMeter (io.outTap, main);
        io.matchDbShown.store (0.0f);
        return;
    }

    const float inGain = io.inputGain();
    io.compensateInputGain (inGain);

    // The input is weighed before the input gain. When the dry ring holds it unchanged, it is
    // weighed from there together with the output, the two filter chains side by side.
    const bool weighTogether = io.dryHoldsBlock (main, readPos, getLatencySamples());
    double pIn = 0.0, pOut = 0.0;
    if (! weighTogether)
        pIn = io.inWeigher.power (main, io.sampleRate);

    // At unity input gain the input meter takes the dry input in that same pass.
    const bool meterInputLater = weighTogether && family::IoStage::isUnityRamp (io.lastInGain, inGain);
    io.lastInGain = family::IoStage::applyGainRamp (main, io.lastInGain, inGain);
    if (! meterInputLater)
        io.feedMeter (io.inTap, main);

    processMain (buffer, midi);

    if (weighTogether)
        io.weighInputAndOutput (main, readPos, pIn, pOut, meterInputLater);
    else
        pOut = io.outWeigher.power (main, io.sampleRate);
    // Suspended while delta or listen replaces the output, which must not be matched.
    const bool matchActive = io.gainMatchOn() && ! io.matchSuspended();
    io.updateMatch (pIn, pOut, n);

    const float match = matchActive ? family::IoStage::dbToGain (io.matchDb) : 1.0f;
    io.lastOutGain = family::IoStage::applyGainRamp (main, io.lastOutGain, match * io.outputGain());

    io.crossfadeBypass (main, readPos, bypassOn);
    io.feedMeter (io.outTap, main);
    io.matchDbShown.store (matchActive ? io.matchDb : 0.0f);
}

//==============================================================================
void VorletAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    family::writeStateBlock (state, destData, session.stateElement().get());
}

// A block that is not ours is ignored whole; the theme follows the restored tree by itself.
void VorletAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = family::readStateBlock (data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase (state.state.getType().toString()))
        {
            const auto slot = family::EditSession::detachStateElement (*xml);
            family::restoreState (state, *xml);
            session.restoreFrom (slot.get());
        }
}

//==============================================================================
juce::AudioProcessorValueTreeState& VorletAudioProcessor::ioState() { return state; }

family::IoStage& VorletAudioProcessor::ioStage() { return io; }

juce::String VorletAudioProcessor::ioOutputId() const { return "outGain"; }
bool VorletAudioProcessor::ioHasMatch() const { return true; }
bool VorletAudioProcessor::ioDark() const { return theme.isDark(); }

//==============================================================================
namespace
{
float valueOf (const std::atomic<float>* source, float fallback) noexcept
{
    return source != nullptr ? source->load (std::memory_order_relaxed) : fallback;
}

bool switchOn (const std::atomic<float>* source) noexcept
{
    return valueOf (source, 0.0f) > 0.5f;
}

// 10^x as the C library computes it; glibc's exp10f gives the same values as powf at half the cost.
inline float exp10Of (float x) noexcept
{
   #if defined (__GLIBC__)
    return ::exp10f (x);
   #else
    return std::pow (10.0f, x);
   #endif
}

float linearGain (float db) noexcept
{
    return db > -100.0f ? exp10Of (0.05f * db) : 0.0f;
}

// The release factor of auto release: its time constant grows from 100 ms when idle to 1.2 s
// once the reduction has averaged 8 dB.
inline float autoReleaseCoeff (float grAverage, float srf) noexcept
{
    return std::exp (-1.0f / (srf * (juce::jmin (grAverage * 0.125f, 1.0f) * 1.1f + 0.1f)));
}

// Applies the gains of a run with the wet/dry mix and follows the input and output peaks:
// out = wet × (gain × x) + (1 − wet) × x per sample and channel. The peaks take the larger of
// the old value and each new magnitude with the comparison that keeps the old value when the
// new one is NaN (and, for the input, the larger of the two channels compared the same way),
// so they come out the same whichever way the samples are grouped.
template <bool stereo>
void mixRun (float* out0, float* out1, const float* gain, const float* wet, int n,
             float& inPeak, float& outPeak) noexcept
{
    int i = 0;
    auto inPk = inPeak, outPk = outPeak;

   #if QZ_COMPRESSOR_SSE
    // Four samples per register, each lane doing the scalar arithmetic below.
    if (n >= 4)
    {
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto one = _mm_set1_ps (1.0f);
        auto inAcc = _mm_set1_ps (inPk), outAcc = _mm_set1_ps (outPk);

        for (; i + 4 <= n; i += 4)
        {
            const auto g = _mm_loadu_ps (gain + i);
            const auto w = _mm_loadu_ps (wet + i);
            const auto dryPart = _mm_sub_ps (one, w);
            const auto x0 = _mm_loadu_ps (out0 + i);
            const auto y0 = _mm_add_ps (_mm_mul_ps (w, _mm_mul_ps (g, x0)), _mm_mul_ps (dryPart, x0));
            const auto a0 = _mm_and_ps (x0, absMask);

            if constexpr (stereo)
            {
                const auto x1 = _mm_loadu_ps (out1 + i);
                const auto y1 = _mm_add_ps (_mm_mul_ps (w, _mm_mul_ps (g, x1)), _mm_mul_ps (dryPart, x1));
                _mm_storeu_ps (out0 + i, y0);
                _mm_storeu_ps (out1 + i, y1);
                // maxps (a, b) is a > b ? a : b, the scalar std::max (b, a).
                inAcc = _mm_max_ps (_mm_max_ps (_mm_and_ps (x1, absMask), a0), inAcc);
                outAcc = _mm_max_ps (_mm_and_ps (y0, absMask), outAcc);
                outAcc = _mm_max_ps (_mm_and_ps (y1, absMask), outAcc);
            }
            else
            {
                _mm_storeu_ps (out0 + i, y0);
                inAcc = _mm_max_ps (_mm_max_ps (a0, a0), inAcc);
                outAcc = _mm_max_ps (_mm_and_ps (y0, absMask), outAcc);
            }
        }

        // Every lane holds a magnitude (never NaN, never −0), so the order of these is free.
        alignas (16) float lanes[8];
        _mm_store_ps (lanes, inAcc);
        _mm_store_ps (lanes + 4, outAcc);
        inPk = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
        outPk = std::max (std::max (lanes[4], lanes[5]), std::max (lanes[6], lanes[7]));
    }
   #endif

    for (; i < n; ++i)
    {
        const auto x0 = out0[i];
        const auto x1 = stereo ? out1[i] : x0;
        const auto g = gain[i];
        const auto w = wet[i];

        const auto y0 = w * (g * x0) + (1.0f - w) * x0;
        out0[i] = y0;
        // An argument order that keeps the accumulator when a sample is NaN.
        inPk = std::max (inPk, std::max (std::abs (x0), std::abs (x1)));
        outPk = std::max (outPk, std::abs (y0));

        if constexpr (stereo)
        {
            const auto y1 = w * (g * x1) + (1.0f - w) * x1;
            out1[i] = y1;
            outPk = std::max (outPk, std::abs (y1));
        }
    }

    inPeak = inPk;
    outPeak = outPk;
}
} // namespace

void VorletAudioProcessor::prepareCompressor (double sampleRate)
{
    compRate = sampleRate;
    historyInterval = juce::jmax (64, (int) std::lround (0.02 * sampleRate));

    const auto srf = (float) compRate;
    envelopeDecay = std::exp (-1.0f / (0.002f * srf));
    grAverageCoeff = std::exp (-1.0f / (srf * 0.8f));

    // Start fully wet and glide to the knob's value, so a prepare never jumps to the dry signal.
    mixSmoother.reset ((int) std::floor (0.03 * sampleRate), 1.0f);

    // Second-order high-pass at 90 Hz, Q 1/sqrt 2: the detector ignores the low end that would
    // otherwise pump the whole mix.
    const auto w0 = 565.4866776461628 / compRate;
    const auto c = std::cos (w0);
    const auto alpha = std::sin (w0) / 1.41421356;
    const auto a0 = 1.0 + alpha;
    detectorHpf[0] = (float) ((1.0 + c) / 2.0 / a0);
    detectorHpf[1] = (float) (-(1.0 + c) / a0);
    detectorHpf[2] = detectorHpf[0];
    detectorHpf[3] = (float) (-2.0 * c / a0);
    detectorHpf[4] = (float) ((1.0 - alpha) / a0);

    historyCount = 0;
    for (auto& channel : detectorState)
        channel[0] = channel[1] = 0.0f;
    envelope = grDb = grAverage = 0.0f;
    inPeak = outPeak = grPeak = 0.0f;

    resetHistory();
}

void VorletAudioProcessor::prepareSidechainStage (double sampleRate, int maximumBlockSize)
{
    sidechainStage.prepare (sampleRate, maximumBlockSize, sidechainActive, sidechainSeen);
}

void VorletAudioProcessor::resetHistory()
{
    for (int i = 0; i < historySize; ++i)
    {
        historyIn[(size_t) i].store (-120.0f, std::memory_order_relaxed);
        historyOut[(size_t) i].store (-120.0f, std::memory_order_relaxed);
        historyGr[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
    historyWrite.store (0, std::memory_order_release);
}

void VorletAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto mainChannels = getChannelCountOfBus (true, 0);
    const auto channels = juce::jmin (mainChannels, buffer.getNumChannels());
    if (channels < 1)
        return;

    const auto channels2 = juce::jmin (channels, 2);
    const auto numSamples = buffer.getNumSamples();
    const auto srf = (float) compRate;

    blockThreshold = valueOf (thresholdParam, 0.0f);
    blockRatio = juce::jlimit (1.0f, 20.0f, valueOf (ratioParam, 4.0f));

    const auto attack = valueOf (attackParam, 10.0f);
    const auto attackTime = attack < 0.05f ? 0.00005f : juce::jmin (attack, 200.0f) / 1000.0f;
    attackCoeff = std::exp (-1.0f / (attackTime * srf));

    autoRelease = switchOn (autoReleaseParam);

    const auto release = valueOf (releaseParam, 300.0f);
    const auto releaseTime = release < 5.0f ? 0.005f : juce::jmin (release, 5000.0f) / 1000.0f;
    releaseCoeff = std::exp (-1.0f / (releaseTime * srf));

    const auto mix = valueOf (mixParam, 100.0f);
    mixSmoother.setTarget (mix < 0.0f ? 0.0f : juce::jmin (mix, 100.0f) * 0.01f);

    // The dry copy serves delta alone.
    const auto deltaOn = sidechainStage.deltaOn();
    if (deltaOn)
        sidechainStage.captureDry (buffer, channels2);

    const auto sidechainGain = linearGain (valueOf (sidechainGainParam, 0.0f));
    sidechainActive.store (false, std::memory_order_relaxed);
    const auto* sidechainBus = getBus (true, 1);
    const auto sidechainChannels = sidechainBus != nullptr && sidechainBus->isEnabled()
                                       ? sidechainBus->getNumberOfChannels() : 0;
    const auto sidechainUsed = sidechainStage.useSidechain (buffer, mainChannels, sidechainChannels,
                                                       sidechainGain, sidechainSeen, sidechainActive);

    if (numSamples > 0)
    {
        const auto* detector0 = sidechainUsed ? sidechainStage.filtered.getReadPointer (0) : buffer.getReadPointer (0);
        if (channels >= 2)
            runCompressor<2> (buffer, numSamples, detector0,
                              sidechainUsed ? sidechainStage.filtered.getReadPointer (1) : buffer.getReadPointer (1));
        else
            runCompressor<1> (buffer, numSamples, detector0, detector0);
    }

    recoverFromNonFinite();
    grNow.store (grDb, std::memory_order_relaxed);

    if (deltaOn)
    {
        const auto count = juce::jmin (sidechainStage.dry.getNumSamples(), numSamples);
        for (int c = 0; c < juce::jmin (buffer.getNumChannels(), channels2) && count > 0; ++c)
            juce::FloatVectorOperations::subtract (buffer.getWritePointer (c), sidechainStage.dry.getReadPointer (c),
                                                   buffer.getReadPointer (c), count);
    }

    const auto listening = sidechainUsed && sidechainStage.listenOn();
    if (listening)
        sidechainStage.listenCopy (buffer, channels2);

    monitoring = deltaOn || listening ? 1.0f : 0.0f;
    blockCounter.fetch_add (1, std::memory_order_relaxed);
}

template <int detectorChannels>
void VorletAudioProcessor::runCompressor (juce::AudioBuffer<float>& buffer, int numSamples,
                                          const float* detector0, const float* detector1)
{
    constexpr bool stereo = detectorChannels == 2;

    // Everything the loop touches lives in locals: the audio pointers could otherwise alias the
    // members and force a reload of every one of them on every sample.
    auto* main0 = buffer.getWritePointer (0);
    auto* main1 = stereo ? buffer.getWritePointer (1) : main0;

    const auto b0 = detectorHpf[0], b1 = detectorHpf[1], b2 = detectorHpf[2];
    const auto a1 = detectorHpf[3], a2 = detectorHpf[4];
    auto s1L = detectorState[0][0], s2L = detectorState[0][1];
    auto s1R = detectorState[1][0], s2R = detectorState[1][1];

    const auto srf = (float) compRate;
    const auto decay = envelopeDecay;
    const auto averageCoeff = grAverageCoeff;
    const auto attack = attackCoeff;
    const auto release = releaseCoeff;
    const auto threshold = blockThreshold;
    const auto slope = 1.0f - 1.0f / blockRatio;
    const auto useAutoRelease = autoRelease;
    const auto slowestRelease = autoReleaseCoeff (8.0f, srf);

    // Below this envelope the knee's answer is certainly 0; the margin (about 0.001 dB) is far
    // wider than the rounding of the logarithm, so skipping it there changes no result.
    const auto kneeFloor = (float) (std::pow (10.0, ((double) threshold - 3.0) / 20.0) * (1.0 - 1.0e-4));

    auto env = envelope;
    auto reduction = grDb;
    auto average = grAverage;
    auto inPk = inPeak, outPk = outPeak, grPk = grPeak;
    auto count = historyCount;
    const auto interval = historyInterval;
    auto write = historyWrite.load (std::memory_order_relaxed);
    auto wetSmoother = mixSmoother;

    // The samples go through in runs: first the detector, the gain computer and the ballistics,
    // a chain of dependent operations through expf from sample to sample in auto release; then
    // the gains and the mix, which do not feed back into it. Every value is computed by exactly
    // the operations, and in the order, of one sample at a time.
    constexpr int runLength = 256;
    float gain[runLength], wet[runLength];

    for (int start = 0; start < numSamples;)
    {
        // A run ends at the next history point at the latest.
        const int n = juce::jmin (runLength, numSamples - start, juce::jmax (1, interval - count));

        for (int j = 0; j < n; ++j)
        {
            const int i = start + j;
            const auto d0 = detector0[i];
            const auto y0 = b0 * d0 + s1L;
            s1L = b1 * d0 - a1 * y0 + s2L;
            s2L = b2 * d0 - a2 * y0;
            auto pk = std::abs (y0);

            if constexpr (stereo)
            {
                const auto d1 = detector1[i];
                const auto y1 = b0 * d1 + s1R;
                s1R = b1 * d1 - a1 * y1 + s2R;
                s2R = b2 * d1 - a2 * y1;
                pk = std::max (pk, std::abs (y1));
            }

            env = std::max (env * decay, pk);

            const auto level = std::max (env, 1.0e-6f);
            float wanted = 0.0f;
            if (level >= kneeFloor)
            {
                const auto over = 20.0f * std::log10 (level) - threshold;
                if (2.0f * over < -6.0f)
                    wanted = 0.0f;
                else if (2.0f * std::abs (over) <= 6.0f)
                    wanted = slope * ((over + 3.0f) * (over + 3.0f)) / 12.0f;
                else
                    wanted = slope * over;
            }

            float k;
            if (wanted > reduction)
                k = attack;
            else if (! useAutoRelease || juce::exactlyEqual (wanted, reduction)) // equal: k cannot change the result
                k = release;
            else
                k = average * 0.125f >= 1.0f ? slowestRelease : autoReleaseCoeff (average, srf);

            reduction = wanted + (reduction - wanted) * k;
            average = reduction + (average - reduction) * averageCoeff;
            grPk = std::max (grPk, reduction);
            gain[j] = reduction;
        }

        for (int j = 0; j < n; ++j)
        {
            const auto r = gain[j];
            gain[j] = juce::exactlyEqual (r, 0.0f) ? 1.0f : (r < 100.0f ? exp10Of (-0.05f * r) : 0.0f);
        }

        if (wetSmoother.isRamping())
            for (int j = 0; j < n; ++j)
                wet[j] = wetSmoother.next();
        else
            std::fill (wet, wet + n, wetSmoother.getTarget());

        mixRun<stereo> (main0 + start, main1 + start, gain, wet, n, inPk, outPk);

        count += n;
        start += n;

        if (count >= interval)
        {
            historyIn[(size_t) write].store (20.0f * std::log10 (std::max (1.0e-6f, inPk)), std::memory_order_relaxed);
            historyOut[(size_t) write].store (20.0f * std::log10 (std::max (1.0e-6f, outPk)), std::memory_order_relaxed);
            historyGr[(size_t) write].store (grPk, std::memory_order_relaxed);
            write = (write + 1) % historySize;
            historyWrite.store (write, std::memory_order_release);
            count = 0;
            inPk = outPk = grPk = 0.0f;
        }
    }

    detectorState[0][0] = s1L;
    detectorState[0][1] = s2L;
    detectorState[1][0] = s1R;
    detectorState[1][1] = s2R;
    envelope = env;
    grDb = reduction;
    grAverage = average;
    inPeak = inPk;
    outPeak = outPk;
    grPeak = grPk;
    historyCount = count;
    mixSmoother = wetSmoother;
}

// A NaN or infinite input sample would otherwise stay in the detector filter, the envelope or
// the reduction for good, and leave the compressor idle or its output silent until the next
// prepare. Once per block, anything that went non-finite puts the detector back to its prepared
// state; the audio itself is never touched here.
void VorletAudioProcessor::recoverFromNonFinite()
{
    const auto finite = std::isfinite (detectorState[0][0]) && std::isfinite (detectorState[0][1])
                        && std::isfinite (detectorState[1][0]) && std::isfinite (detectorState[1][1])
                        && std::isfinite (envelope) && std::isfinite (grDb) && std::isfinite (grAverage);
    if (finite)
        return;

    for (auto& channel : detectorState)
        channel[0] = channel[1] = 0.0f;
    envelope = grDb = grAverage = 0.0f;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorletAudioProcessor();
}
