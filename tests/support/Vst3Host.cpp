/*
 * Loads a built plug-in through JUCE's hosting classes and drives it from a test: setting
 * parameters, opening the editor, pumping messages and locating its code in memory. Parameter
 * access starts from the plug-in's own ID, which is converted to the VST3 ID and matched against
 * the hosted parameters. A failed load marks the test as failed but does not stop it, so callers
 * must check the returned pointer.
 */
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <link.h>

namespace juce::detail
{
// The step MessageManager::runDispatchLoopUntil takes; that call is compiled out with modal loops off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace qztest
{
std::unique_ptr<juce::AudioPluginInstance> loadBuilt (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                                                      double sampleRate, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrIdentifier);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << fileOrIdentifier;
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate: " << error;
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    return loadBuilt (format, QZ_VST3_BUNDLE, sampleRate, blockSize);
}

juce::String vst3IdFor (const juce::String& parameterId)
{
    // A hosted parameter's ID is its numeric VST3 ID as text, so the number becomes a string that
    // findHostedParameter can compare directly.
    return juce::String (juce::VST3ClientExtensions::convertJuceParameterId (parameterId, true));
}

juce::HostedAudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto vst3Id = vst3IdFor (id);
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == vst3Id)
                return hosted;
    return nullptr;
}

void setHostedValue (juce::AudioPluginInstance& plugin, const juce::String& id, float realValue)
{
    auto* p = findHostedParameter (plugin, id);
    // An unknown ID fails the test and returns from this function only; the calling test runs on.
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->getValueForText (juce::String (realValue)));
}

std::pair<const void*, const void*> builtVst3CodeRange()
{
    struct Search
    {
        juce::String fileName;
        const char* begin = nullptr;
        const char* end = nullptr;
    } search;

    const juce::File bundle (QZ_VST3_BUNDLE);
    // On Linux the module inside a bundle carries the bundle's name: Foo.vst3 holds Foo.so.
    search.fileName = bundle.getFileNameWithoutExtension() + ".so";

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        // Returning 0 moves on to the next loaded module; the 1 below ends the walk.
        if (info->dlpi_name == nullptr || juce::File (info->dlpi_name).getFileName() != s.fileName)
            return 0;

        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
                continue;
            // Segment addresses are relative to where the module was loaded. The range grows to
            // span all executable segments, gaps included: 0x1000-0x2000 and 0x5000-0x6000 give
            // 0x1000-0x6000.
            const auto* first = reinterpret_cast<const char*> (info->dlpi_addr + segment.p_vaddr);
            s.begin = s.begin == nullptr ? first : juce::jmin (s.begin, first);
            s.end = juce::jmax (s.end, first + segment.p_memsz);
        }
        return 1;
    }, &search);

    return { search.begin, search.end };
}

std::unique_ptr<juce::AudioProcessorEditor> openHostedEditor (juce::AudioPluginInstance& plugin)
{
    // The caller owns the editor and must destroy it before the plug-in.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->setVisible (true);
        editor->addToDesktop (0);
    }
    return editor;
}

void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // The time is checked between messages, so a slow one can overrun it. The sleep keeps an empty
    // queue from spinning the processor.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace qztest
