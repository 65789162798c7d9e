/*
 * Turns the argument list into a RenderOptions, or throws a RenderError that says what is wrong.
 * One pass over the arguments stores each option and collects the words that are not options; the
 * combinations are checked only after that, so options and file names may come in any order. What
 * is left over decides the mode: the demo is settled first, then a batch if an output folder was
 * given, and otherwise a single render with one input and one output. Values with a limited range
 * go through small parsers that check the text before converting it.
 */
#include "tools/render/CommandLine.h"

#include "tools/render/RenderError.h"

#include <limits>

namespace qzrender
{
namespace
{
// getChildFile returns an absolute path as it is and resolves a relative one, including "..",
// against the folder the program was started in.
juce::File fileFromArgument (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

// Switches may be typed as words as well as 0 and 1.
bool parseSwitchWord (const juce::String& text, double& result)
{
    // Trims and ignores case, so " ON " gives 1.0. For any other word result stays untouched.
    const auto word = text.trim().toLowerCase();
    if (word == "on" || word == "true" || word == "yes")
        result = 1.0;
    else if (word == "off" || word == "false" || word == "no")
        result = 0.0;
    else
        return false;
    return true;
}
} // namespace

RenderOptions CommandLine::parse (const juce::StringArray& arguments, const juce::File& defaultPlugin, int defaultJobs)
{
    RenderOptions options;
    options.plugin = defaultPlugin;
    // At least one, because the batch loop cannot advance with no slots; a core count may be
    // reported as 0.
    options.jobs = std::max (1, defaultJobs);
    juce::StringArray positional;
    bool demo = false;
    // Needed because --scale 1 stores the same value as the default, so snapshotScale alone cannot
    // show that the option was typed.
    bool scaleGiven = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Takes the next argument whatever it looks like, so a value may start with a dash, as in
        // "--block -5", and is then judged by its own parser. Moving i on keeps the loop from
        // reading the value again as an option or a file.
        const auto takeValue = [&]() -> juce::String
        {
            if (i + 1 >= arguments.size())
                throw RenderError (argument + " needs a value (see --help)");
            return arguments[++i];
        };

        // Returns at once and ignores what follows, but a bad argument before it has already
        // thrown.
        if (argument == "--help" || argument == "-h")
        {
            options.mode = RenderOptions::Mode::help;
            return options;
        }

        // Repeated --set options are all kept, in the order typed; for the other options that take
        // a value, the last one wins.
        if (argument == "--set")
            options.settings.push_back (parseSetting (takeValue()));
        else if (argument == "--block")
            options.blockSize = parseBlockSize (takeValue());
        else if (argument == "--sidechain")
            options.sidechain = fileFromArgument (takeValue());
        else if (argument == "--plugin")
            options.plugin = fileFromArgument (takeValue());
        else if (argument == "--preset")
            options.preset = takeValue();
        else if (argument == "--out-dir")
            options.outputFolder = fileFromArgument (takeValue());
        else if (argument == "--jobs")
            options.jobs = parseJobs (takeValue());
        else if (argument == "--float")
            options.floatOutput = true;
        else if (argument == "--snapshot")
            options.snapshot = fileFromArgument (takeValue());
        else if (argument == "--scale")
        {
            options.snapshotScale = parseScale (takeValue());
            scaleGiven = true;
        }
        else if (argument == "--dark")
            options.snapshotDark = true;
        else if (argument == "--demo")
        {
            demo = true;
            options.output = fileFromArgument (takeValue());
        }
        else if (argument.startsWith ("-") && argument != "-")
            throw RenderError ("unknown option " + argument + " (see --help)");
        else
            positional.add (argument);
    }

    // Comes before the checks below, so other options given along with --demo are accepted without
    // complaint.
    if (demo)
    {
        if (! positional.isEmpty())
            throw RenderError ("--demo writes the demo signal and takes no other files");
        options.mode = RenderOptions::Mode::demo;
        return options;
    }

    // A default-constructed File stands for "not given", here and in the checks that follow.
    if ((scaleGiven || options.snapshotDark) && options.snapshot == juce::File())
        throw RenderError ("--scale and --dark are for the editor picture: add --snapshot FILE.png");

    if (options.outputFolder != juce::File())
    {
        if (positional.isEmpty())
            throw RenderError ("--out-dir needs at least one input file");
        // Each of these names a single file, which cannot be shared out among several inputs.
        if (options.sidechain != juce::File() || options.snapshot != juce::File())
            throw RenderError ("--sidechain and --snapshot render one file: leave out --out-dir");

        for (const auto& name : positional)
        {
            // Compares each input with those already accepted. a/kick.wav and b/kick.wav would
            // both become kick.wav in the output folder, where two renders might even write it at
            // the same time.
            const auto input = fileFromArgument (name);
            for (const auto& other : options.inputs)
                if (other.getFileName() == input.getFileName())
                    throw RenderError ("two inputs are named " + input.getFileName().quoted()
                                       + ", and their outputs would be one file in --out-dir");
            // With --out-dir mix and the input mix/a.wav, the output path equals the input path,
            // so this throws before anything is rendered.
            if (options.outputFolder.getChildFile (input.getFileName()) == input)
                throw RenderError ("--out-dir holds the input " + input.getFullPathName().quoted()
                                   + " itself: its output would replace it");
            options.inputs.add (input);
        }
        options.mode = RenderOptions::Mode::batch;
        return options;
    }

    // Exactly two, so a forgotten output or a stray third name is an error rather than a guess.
    // The mode keeps its default, render.
    if (positional.size() != 2)
        throw RenderError ("expected an input and an output file, or input files and --out-dir (see --help)");

    options.input = fileFromArgument (positional[0]);
    options.output = fileFromArgument (positional[1]);
    return options;
}

ParameterSetting CommandLine::parseSetting (const juce::String& argument)
{
    // Splits at the first equals sign, so any later one belongs to the value. Without one the
    // index is -1, which makes the id empty, and the check below throws.
    const auto equals = argument.indexOfChar ('=');
    ParameterSetting setting;
    setting.id = argument.substring (0, equals).trim();
    setting.text = argument.substring (equals + 1).trim();

    if (equals <= 0 || setting.id.isEmpty())
        throw RenderError ("--set takes id=value, e.g. --set threshold=-20 (got \"" + argument + "\")");

    // A word that is neither stays a word: a choice's name ("Mid/Side", "2x") or "off" for a knob
    // whose top is off, which only the plug-in's parameter can tell.
    if (! parseNumber (setting.text, setting.value) && ! parseSwitchWord (setting.text, setting.value))
    {
        // Text that is neither a number nor a switch word passes only if it has a letter and no
        // unusual characters. "2x" and "Mid/Side" get through, while "?" or an empty value throws
        // here, before any plug-in is asked.
        const juce::String letters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        if (! setting.text.containsAnyOf (letters) || ! setting.text.containsOnly (letters + "0123456789/-. "))
            throw RenderError ("--set " + argument + ": \"" + setting.text + "\" is not a number");
        // Marks the value as undecided; text then carries the meaning. NaN never equals itself, so
        // test for it with std::isnan, not with ==.
        setting.value = std::numeric_limits<double>::quiet_NaN();
    }

    return setting;
}

int CommandLine::parseBlockSize (const juce::String& argument)
{
    double value = 0.0;
    // The order matters: value is looked at only once parsing has succeeded, and the range is
    // checked before the cast, so the int cannot overflow. 512.5 fails because its floor is 512.
    if (! parseNumber (argument, value) || ! juce::exactlyEqual (value, std::floor (value)) || value < 1.0 || value > maximumBlockSize)
        throw RenderError ("--block takes a whole number of samples from 1 to "
                           + juce::String (maximumBlockSize) + " (got \"" + argument + "\")");
    return (int) value;
}

double CommandLine::parseScale (const juce::String& argument)
{
    double value = 0.0;
    // Both ends are allowed, and fractions are fine, unlike in the parsers for --block and --jobs.
    if (! parseNumber (argument, value) || value < 0.7 || value > 2.5)
        throw RenderError ("--scale takes the editor's size from 0.7 to 2.5 (got \"" + argument + "\")");
    return value;
}

int CommandLine::parseJobs (const juce::String& argument)
{
    double value = 0.0;
    // The upper limit also bounds the number of threads, since a batch runs one per file in
    // progress.
    if (! parseNumber (argument, value) || ! juce::exactlyEqual (value, std::floor (value)) || value < 1.0 || value > maximumJobs)
        throw RenderError ("--jobs takes a whole number from 1 to " + juce::String (maximumJobs) + " (got \"" + argument + "\")");
    return (int) value;
}

juce::String CommandLine::usage()
{
    // The limits and defaults below are plain text, not built from the constants, so a change to
    // the default block size of 512 or to the range in parseScale must be repeated here. The lines
    // are wrapped by hand.
    return "usage: qz-render IN.wav OUT.wav [options]\n"
           "       qz-render IN.wav... --out-dir DIR [--jobs N] [options]\n"
           "       qz-render --demo OUT.wav\n"
           "\n"
           "Renders IN.wav offline through the QZ Zuz Evur VST3 plug-in into OUT.wav\n"
           "(same sample rate and bit depth as IN.wav) and prints its levels. With\n"
           "--out-dir, renders every input into a file of the same name in DIR, each\n"
           "through its own instance of the plug-in, and ends with a table of levels.\n"
           "\n"
           "options:\n"
           "  --preset NAME      start from a factory preset (by its name, e.g.\n"
           "                     \"Mix Bus Glue\") or a .vstpreset file; --set goes on top\n"
           "  --set ID=VALUE     set a parameter in its own units; repeatable, e.g.\n"
           "                     --set threshold=-20 --set ratio=4 --set autorelease=1\n"
           "  --sidechain SC.wav feed SC.wav (same rate and length as IN.wav) to the\n"
           "                     plug-in's sidechain input\n"
           "  --out-dir DIR      batch: render every input file into DIR\n"
           "  --jobs N           batch: files rendered at once (default: the cores)\n"
           "  --block N          samples per processing block (default 512)\n"
           "  --float            write 32-bit float instead of the input's bit depth\n"
           "  --plugin PATH      the .vst3 bundle to load (default: the one installed with\n"
           "                     qz-render, else the one just built)\n"
           "  --snapshot PIC.png also save a picture of the editor after the render: its\n"
           "                     history shows the last 8 s of the file (drawn by this\n"
           "                     build's editor and engine, fed the same blocks)\n"
           "  --scale S          the picture's size, 0.7 to 2.5 times natural (default 1)\n"
           "  --dark             the picture in the dark theme\n"
           "  --demo OUT.wav     write the built-in demo signal (8 s drums and bass)\n"
           "  --help             show this text\n"
           "\n"
           "parameters: threshold (dB), ratio, attack (ms), release (ms), autorelease (0/1),\n"
           "            mix (%), inGain (dB), outGain (dB), gainMatch (0/1), bypass (0/1),\n"
           "            scFilter (Hz), scListen (0/1), delta (0/1), knee (dB),\n"
           "            range (dB, or off), link (%), channelMode (Stereo or Mid/Side, 0/1),\n"
           "            scLowPass (Hz, or off), scBellFreq (Hz), scBellGain (dB),\n"
           "            lookahead (ms), oversampling (Off, 2x or 4x, 0/1/2), clip (0/1)\n"
           "\n"
           "The output lines up with the input: the plug-in's latency (lookahead,\n"
           "oversampling) is taken out.\n";
}
} // namespace qzrender
