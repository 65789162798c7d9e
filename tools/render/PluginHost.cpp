/*
 * Loads a VST3 bundle and drives it as a host: settings by parameter ID, bus layout, processing
 * and release. The constructor creates the instance; prepare() must succeed before process(), and
 * release() ends processing but keeps the instance, so readBack() still works afterwards. Both
 * apply() and readBack() look parameters up through find(), and apply() uses rangeOf() to decide
 * whether a setting is a named state, "off" or a number.
 */
#include "tools/render/PluginHost.h"

#include "tools/render/RenderError.h"

#include <cmath>
#include <limits>

namespace qzrender
{
namespace
{
juce::AudioChannelSet channelSet (int numChannels)
{
    return numChannels == 0 ? juce::AudioChannelSet::disabled()
                            : juce::AudioChannelSet::canonicalChannelSet (numChannels);
}
} // namespace

PluginHost::PluginHost (const juce::File& bundle)
{
    const auto failure = [&] (const juce::String& reason)
    {
        return RenderError ("cannot load the plug-in " + bundle.getFullPathName().quoted() + ": " + reason);
    };

    if (! bundle.exists())
        throw failure ("no such bundle");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        throw failure ("not a loadable VST3 bundle");

    juce::String error;
    // The rate and block size here are just starting values; prepare() sets the real ones.
    instance = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, error);
    if (instance == nullptr)
        throw failure (error.isNotEmpty() ? error : juce::String ("the plug-in did not start"));
}

PluginHost::~PluginHost()
{
    release();
}

bool PluginHost::hasSidechainInput() const
{
    return instance->getBusCount (true) > 1;
}

void PluginHost::prepare (int mainChannels, int sidechainChannels, double sampleRate, int blockSize)
{
    if (sidechainChannels > 0 && ! hasSidechainInput())
        throw RenderError ("the plug-in has no sidechain input");

    // Every bus is switched off first, so that extra inputs or outputs beyond the main pair and
    // the sidechain stay disabled and the buffer needs no channels for them.
    auto layout = instance->getBusesLayout();
    for (auto& set : layout.inputBuses)
        set = juce::AudioChannelSet::disabled();
    for (auto& set : layout.outputBuses)
        set = juce::AudioChannelSet::disabled();

    layout.inputBuses.getReference (0) = channelSet (mainChannels);
    layout.outputBuses.getReference (0) = channelSet (mainChannels);
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = channelSet (sidechainChannels);

    if (! instance->setBusesLayout (layout))
        throw RenderError ("the plug-in does not accept " + juce::String (mainChannels) + " channel(s) in and out"
                           + (sidechainChannels > 0 ? " with a " + juce::String (sidechainChannels) + "-channel sidechain"
                                                    : juce::String()));

    instance->setNonRealtime (true);
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    // Set only once everything above has succeeded, so release() does not release resources that
    // were never prepared.
    prepared = true;
}

// Settings are applied in order and the first bad one throws, leaving those before it in effect.
void PluginHost::apply (const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        auto* parameter = find (setting.id);
        if (parameter == nullptr)
            throw RenderError ("the plug-in has no parameter \"" + setting.id + "\" (see --help)");

        const auto range = rangeOf (*parameter);
        // The slack scales with the range: -60 to 0 allows 0.00006 beyond either end. With "off"
        // at the top the maximum is infinite, so a width of 1 is used instead.
        const auto tolerance = 1.0e-6 * std::max (1.0, range.offAtTop ? 1.0 : range.maximum - range.minimum);
        // Not-a-number compares false both times and so does not count as outside; the branches
        // below test for it themselves.
        const auto outside = setting.value < range.minimum - tolerance || setting.value > range.maximum + tolerance;

        const auto word = setting.text.trim();
        if (range.isSwitch)
        {
            // By name, or by the index of the state (0 and 1 for a switch, 0 to n - 1 for a choice).
            const auto last = range.choices.size() - 1;
            auto index = range.choices.indexOf (word, true);
            // A state's name takes precedence over its index. With three choices "2" selects the
            // last, while "1.5" and "3" are refused.
            if (index < 0 && ! std::isnan (setting.value) && ! outside && juce::exactlyEqual (setting.value, std::round (setting.value)))
                index = (int) setting.value;
            if (index < 0)
            {
                juce::StringArray states;
                for (int i = 0; i <= last; ++i)
                    states.add (juce::String (i) + " (" + range.choices[i].toLowerCase() + ")");
                // The joined part stops before the last state, which gives "0 (a), 1 (b) or 2
                // (c)".
                const auto listed = last == 1 ? states[0] + " or " + states[1]
                                              : states.joinIntoString (", ", 0, last) + " or " + states[last];
                throw RenderError (setting.id + "=" + setting.text + ": " + (last == 1 ? "a switch" : "a choice")
                                   + " takes " + listed);
            }
            // States are evenly spaced over 0 to 1, so index 1 of three becomes 0.5. rangeOf()
            // makes last at least 1, so this does not divide by zero.
            parameter->setValueNotifyingHost ((float) index / (float) last);
        }
        else if (range.offAtTop && word.equalsIgnoreCase ("off"))
        {
            parameter->setValueNotifyingHost (1.0f);
        }
        else
        {
            if (std::isnan (setting.value))
                throw RenderError ("--set " + setting.id + "=" + setting.text + ": \"" + setting.text + "\" is not a number");
            if (outside)
                throw RenderError (setting.id + "=" + setting.text + " is outside its range "
                                   + range.minimumText + " to " + range.maximumText);
            // The plug-in's own text-to-value conversion maps the value through its range and skew.
            parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (setting.value, 6)));
        }
    }
}

void PluginHost::process (juce::AudioBuffer<float>& buffer)
{
    jassert (prepared);
    // The buffer is handed to the plug-in on each call, so events left in it from the previous
    // block must not be fed back.
    midi.clear();
    instance->processBlock (buffer, midi);
}

int PluginHost::latency() const
{
    return juce::jmax (0, instance->getLatencySamples());
}

void PluginHost::release()
{
    if (prepared)
        instance->releaseResources();
    prepared = false;
}

juce::StringArray PluginHost::readBack (const std::vector<ParameterSetting>& settings)
{
    // A state round trip makes the host side take every parameter's value from the
    // plug-in itself, rather than echoing back what was sent.
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->setStateInformation (state.getData(), (int) state.getSize());

    juce::StringArray lines;
    for (const auto& setting : settings)
    {
        if (auto* parameter = find (setting.id))
        {
            const auto label = parameter->getLabel();
            // A label such as ":1" is joined directly, giving "4:1", while "dB" gets a space.
            const auto separator = label.isEmpty() || label.startsWithChar (':') ? "" : " ";
            lines.add (setting.id + " " + parameter->getText (parameter->getValue(), 64) + separator + label);
        }
    }
    return lines;
}

// A JUCE plug-in's VST3 parameter IDs are hashes of its string IDs; other plug-ins
// may use the string itself.
juce::HostedAudioProcessorParameter* PluginHost::find (const juce::String& id) const
{
    // The flag selects between two forms of the hash, and which one a plug-in uses depends on how
    // it was built, so both are tried.
    const juce::StringArray candidates { id,
                                         juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true)),
                                         juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, false)) };

    for (int index = 0; index < instance->getParameters().size(); ++index)
        if (auto* parameter = instance->getHostedParameter (index))
            if (candidates.contains (parameter->getParameterID()))
                return parameter;
    return nullptr;
}

// VST3 hands a host only normalised values, so the range is read from the plug-in's
// own texts for the two ends; texts that are not numbers ("Off", "On") mark a switch.
PluginHost::Range PluginHost::rangeOf (const juce::HostedAudioProcessorParameter& parameter)
{
    Range range;
    range.minimumText = parameter.getText (0.0f, 64);
    range.maximumText = parameter.getText (1.0f, 64);

    const auto minimumIsNumber = parseNumber (range.minimumText, range.minimum);
    const auto maximumIsNumber = parseNumber (range.maximumText, range.maximum);
    if (minimumIsNumber && ! maximumIsNumber && range.maximumText.equalsIgnoreCase ("off"))
    {
        // Values up to the top; one beyond it is the top, as the plug-in's text conversion takes it.
        range.offAtTop = true;
        // An infinite maximum keeps apply() from refusing large numbers as out of range.
        range.maximum = std::numeric_limits<double>::infinity();
    }
    else if (! minimumIsNumber || ! maximumIsNumber)
    {
        // Named states, as many as the parameter has steps (two for a switch).
        range.isSwitch = true;
        // Three steps give last = 2 and texts read at 0, 0.5 and 1. The lower limit of 1 ensures
        // two states and a nonzero divisor.
        const auto last = juce::jmax (1, parameter.getNumSteps() - 1);
        for (int i = 0; i <= last; ++i)
            range.choices.add (parameter.getText ((float) i / (float) last, 64));
        range.minimum = 0.0;
        range.maximum = (double) last;
    }
    return range;
}
} // namespace qzrender
