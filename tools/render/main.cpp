/*
 * Command-line entry point: parses the arguments into options and acts on their mode, which prints
 * the usage, writes a demo signal, or renders one file or a batch. Help and demo return before
 * JUCE's message system is started. Results go to stdout and failures to stderr; the exit code is
 * 1 after a caught exception or when a file of a batch failed.
 */
#include "tools/render/BatchRender.h"
#include "tools/render/CommandLine.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/PresetSettings.h"
#include "tools/render/RenderError.h"
#include "tools/render/RenderSession.h"

#include <juce_events/juce_events.h>

#include <iostream>

#ifndef QZ_DEFAULT_VST3
 #define QZ_DEFAULT_VST3 ""
#endif

namespace
{
// Installed (bin/ beside lib/vst3/ of one prefix, as the package lays it out) the renderer
// uses the plug-in installed with it; in the build tree, the one just built.
juce::File defaultPlugin()
{
    // The sibling is taken from the executable's folder: for a program in /usr/bin that gives
    // /usr/lib/vst3.
    const auto installed = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getSiblingFile ("lib/vst3/QZ Zuz Evur.vst3");
    // Tests for a folder, as the plug-in is expected to be a bundle and not a single file.
    return installed.isDirectory() ? installed : juce::File (QZ_DEFAULT_VST3);
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // Inside the try, so that an exception from parsing is reported like one from rendering.
        auto options = qzrender::CommandLine::parse (arguments, defaultPlugin(), juce::SystemStats::getNumCpus());

        switch (options.mode)
        {
            case qzrender::RenderOptions::Mode::help:
                std::cout << qzrender::CommandLine::usage();
                return 0;

            case qzrender::RenderOptions::Mode::demo:
                qzrender::DemoSignal::write (options.output);
                std::cout << "wrote the demo signal to " << options.output.getFullPathName() << "\n";
                return 0;

            case qzrender::RenderOptions::Mode::render:
            case qzrender::RenderOptions::Mode::batch:
            {
                // VST3 hosting runs on a JUCE message thread: this one.
                juce::ScopedJuceInitialiser_GUI juce;

                // The preset first, so that --set changes it.
                if (options.preset.isNotEmpty())
                {
                    auto settings = qzrender::PresetSettings::load (options.preset);
                    // With threshold in both, the list holds it twice, the preset's value first,
                    // so whoever applies it must go in order for the later one to win. The
                    // options' settings are copied in before the next line replaces them.
                    settings.insert (settings.end(), options.settings.begin(), options.settings.end());
                    options.settings = std::move (settings);
                }

                if (options.mode == qzrender::RenderOptions::Mode::render)
                {
                    std::cout << qzrender::RenderSession::run (options);
                    return 0;
                }

                // std::endl flushes, so each line shows up while the batch is still running, even
                // through a pipe.
                const auto outcome = qzrender::BatchRender::run (options, [] (const juce::String& line)
                                                                 { std::cout << line << std::endl; });
                std::cout << "\n" << outcome.table;
                // One failed file is enough for exit code 1, though the table is printed either
                // way.
                if (outcome.failed == 0)
                    return 0;
                std::cerr << "qz-render: " << outcome.failed << " of " << options.inputs.size() << " files failed\n";
                return 1;
            }
        }
    }
    catch (const qzrender::RenderError& error)
    {
        std::cerr << "qz-render: " << error.what() << "\n";
    }
    catch (const std::exception& error)
    {
        std::cerr << "qz-render: " << error.what() << "\n";
    }
    // Both handlers come through here.
    return 1;
}
