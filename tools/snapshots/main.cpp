// qz-snapshots: writes <name>-light.png and <name>-dark.png for every registered scene and
// reports any text drawn shortened with an ellipsis (exit status 1 when there is one).
//
//   qz-snapshots [--scale N] [--only TEXT] [OUTPUT-FOLDER]
//
// Scale defaults to 2, the folder to ./snapshots; --only keeps the scenes whose name contains TEXT.
// The user's own settings are never touched: the tool runs with a private, empty config folder.

#include "EllipsisProbe.h"
#include "Scenes.h"

#include "family/ui/FamilyLookAndFeel.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
/** The kit's background under a look and feel of the scene's theme. */
class Backdrop : public juce::Component
{
public:
    Backdrop (bool dark, int width, int height)
    {
        laf.setDark (dark);
        setLookAndFeel (&laf);
        setSize (width, height);
    }

    ~Backdrop() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        const auto& p = familyPalette (*this);
        g.setGradientFill (juce::ColourGradient::vertical (p.backgroundTop, 0.0f, p.backgroundBottom, (float) getHeight()));
        g.fillAll();
    }

private:
    FamilyLookAndFeel laf;
};

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

int run (int argc, char** argv)
{
    float scale = 2.0f;
    juce::String only;
    juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--scale" && i + 1 < argc)
            scale = juce::jlimit (0.5f, 8.0f, juce::String (argv[++i]).getFloatValue());
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg.startsWith ("-"))
        {
            std::fprintf (stderr, "usage: qz-snapshots [--scale N] [--only TEXT] [OUTPUT-FOLDER]\n");
            return 2;
        }
        else
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    }

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    std::printf ("kit face: %s\n", family::familyTypefaceName().toRawUTF8());

    int written = 0, shortened = 0;
    for (const auto& scene : qzsnap::allScenes())
    {
        if (only.isNotEmpty() && ! scene.name.contains (only))
            continue;

        for (bool dark : { false, true })
        {
            const auto file = folder.getChildFile (scene.name + (dark ? "-dark.png" : "-light.png"));
            Backdrop backdrop (dark, scene.width, scene.height);
            auto content = scene.create (dark);
            backdrop.addAndMakeVisible (*content);
            content->setBounds (backdrop.getLocalBounds());
            // As an editor installing its look on a finished tree: sliders rebuild their text boxes.
            backdrop.sendLookAndFeelChange();

            const auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, scale);
            if (! writePng (image, file))
            {
                std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 2;
            }
            ++written;
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());

            for (const auto& where : qztest::componentsDrawingAnEllipsis (backdrop))
            {
                ++shortened;
                std::printf ("  shortened text in %s (%s): %s\n", scene.name.toRawUTF8(), dark ? "dark" : "light", where.toRawUTF8());
            }

            backdrop.removeChildComponent (content.get());
        }
    }

    std::printf ("%d pictures, %d shortened texts\n", written, shortened);
    return shortened == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qz-snapshots-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return 2;

    const std::filesystem::path home (pattern);
    std::filesystem::create_directories (home / ".config");
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    const auto result = run (argc, argv);

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
