#include "tools/render/CommandLine.h"
#include "tools/render/DemoSignal.h"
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
    const auto installed = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getSiblingFile ("lib/vst3/QZ Zuz Evur.vst3");
    return installed.isDirectory() ? installed : juce::File (QZ_DEFAULT_VST3);
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = qzrender::CommandLine::parse (arguments, defaultPlugin());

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
            {
                // VST3 hosting runs on a JUCE message thread: this one.
                juce::ScopedJuceInitialiser_GUI juce;
                std::cout << qzrender::RenderSession::run (options);
                return 0;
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
    return 1;
}
