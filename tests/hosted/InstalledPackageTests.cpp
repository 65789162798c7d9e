/*
 * Loads the VST3 bundle named by an environment variable through JUCE's VST3 host, checks how it
 * describes itself, then plays a sine through it. The check on loaded objects asks the dynamic
 * linker what is mapped at that moment, so it has to come while the instance is alive. The
 * DISABLED_ prefix makes GoogleTest skip the test unless disabled tests are asked for.
 */
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <link.h>

#include <cmath>
#include <cstdlib>

// Run only by tests/package/run-package-test.sh, which unpacks the Debian package into a
// temporary root and names the VST3 bundle in it through QZ_INSTALLED_VST3.

namespace
{
// The loaded shared objects whose path lies below a folder.
juce::StringArray loadedObjectsBelow (const juce::File& folder)
{
    struct Search
    {
        juce::File folder;
        juce::StringArray found;
    } search { folder, {} };

    // The C interface takes a plain function pointer, so the lambda captures nothing and reaches
    // the search through the data argument.
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        // The main program is reported with an empty name; the absolute-path check drops it before
        // a juce::File is built from it.
        if (info->dlpi_name != nullptr && juce::File::isAbsolutePath (info->dlpi_name)
            && juce::File (info->dlpi_name).isAChildOf (s.folder))
            s.found.add (info->dlpi_name);
        // Any other value would end the walk at this object.
        return 0;
    }, &search);

    return search.found;
}
} // namespace

TEST (InstalledPackage, DISABLED_LoadsAndProcessesTheInstalledVst3)
{
    const auto* path = std::getenv ("QZ_INSTALLED_VST3");
    ASSERT_NE (path, nullptr) << "QZ_INSTALLED_VST3 names the bundle in the unpacked package";
    const juce::File bundle (juce::String::fromUTF8 (path));
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    // Fatal on a mismatch, because types[0] is read from here on.
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "QZ Zuz Evur");
    EXPECT_EQ (types[0]->manufacturerName, "Quorvel Audio");
    EXPECT_EQ (types[0]->version, juce::String (QZ_PROJECT_VERSION));

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    // The code running is the package's, not the build tree's.
    const auto loaded = loadedObjectsBelow (bundle);
    ASSERT_EQ (loaded.size(), 1) << loaded.joinIntoString (", ");
    EXPECT_TRUE (loaded[0].endsWith ("/Contents/x86_64-linux/QZ Zuz Evur.so")) << loaded[0];

    // A loud 1 kHz sine comes out turned down at a low threshold, and finite.
    qztest::setHostedValue (*plugin, "threshold", -30.0f);
    qztest::setHostedValue (*plugin, "ratio", 10.0f);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float inPeak = 0.0f, outPeak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Counting samples across blocks keeps the phase continuous: one period is 48 samples,
            // which does not divide 512.
            const auto s = 0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 512 + i) / 48000.0);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        // Measured first, as processBlock overwrites the input in place.
        inPeak = juce::jmax (inPeak, buffer.getMagnitude (0, 512));
        plugin->processBlock (buffer, midi);
        // Block 150 starts 1.6 s in (76800 samples), so the onset of the gain reduction is left
        // out of the peak.
        if (block >= 150)
            outPeak = juce::jmax (outPeak, buffer.getMagnitude (0, 512));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    plugin->releaseResources();
    // Silence would pass the next check, so it is ruled out here.
    EXPECT_GT (outPeak, 0.0f);
    // The input peaks near 0.7, about -3.1 dB, so the output has to stay below about -9.1 dB.
    EXPECT_LT (juce::Decibels::gainToDecibels (outPeak), juce::Decibels::gainToDecibels (inPeak) - 6.0f);
}
