// qz-presets: writes the factory presets as VST3 preset files and into the LV2 bundle.
//   qz-presets --vst3 FOLDER --lv2 BUNDLE
#include "PresetFiles.h"

#include <cstdio>

int main (int argc, char** argv)
{
    // Declared first so that JUCE's message manager outlives the processors made while writing
    // presets.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);

    // Takes the argument after the first match. If the name comes last, StringArray returns an
    // empty string for the index past the end, and the option counts as not given.
    const auto option = [&] (const char* name) { return args.indexOf (name) >= 0 ? args[args.indexOf (name) + 1] : juce::String(); };
    const auto vst3 = option ("--vst3");
    const auto lv2 = option ("--lv2");

    if (vst3.isEmpty() && lv2.isEmpty())
    {
        std::fprintf (stderr, "usage: qz-presets [--vst3 FOLDER] [--lv2 BUNDLE]\n");
        return 2;
    }

    // Runs before the LV2 step, so a failure here leaves the bundle untouched.
    if (vst3.isNotEmpty() && ! qzpresets::writeVst3Presets (juce::File (vst3), qzpresets::vst3ClassIdText (QZ_MANUFACTURER_CODE, QZ_PLUGIN_CODE)))
    {
        std::fprintf (stderr, "qz-presets: cannot write into %s\n", vst3.toRawUTF8());
        return 1;
    }

    if (lv2.isNotEmpty() && ! qzpresets::writeLv2Presets (juce::File (lv2), QZ_LV2_URI))
    {
        std::fprintf (stderr, "qz-presets: cannot write into the LV2 bundle %s\n", lv2.toRawUTF8());
        return 1;
    }
    return 0;
}
