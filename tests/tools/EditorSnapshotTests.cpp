/*
 * Runs the built qz-render as a child process and checks the editor pictures it saves, then checks
 * option parsing within the test process. The first test has the program write a demo file,
 * renders it at two scales and in both themes, and samples pixels at places given in unscaled
 * canvas coordinates. The shared settings are set up before the renders and read back after them,
 * so the order of those steps matters.
 */
#include "EditorFixture.h"

#include "tools/render/CommandLine.h"
#include "tools/render/RenderError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Handed to the child so that it runs in the same environment as the test. POSIX leaves this
// declaration to the program.
extern char** environ;

namespace
{
// Runs the built qz-render with these arguments; returns its exit code, output in `out`.
int runRender (const juce::StringArray& arguments, juce::String& out)
{
    const auto outFile = juce::File::createTempFile (".out");
    std::vector<std::string> strings { QZ_RENDER_BINARY };
    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());
    // These pointers lead into the strings above, so the list must be complete before they are
    // taken: growing it could move the text. The closing null marks the end for posix_spawn.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Standard output is opened on the file first, then standard error is pointed at it. In the
    // other order, errors would go to the test's own output instead of `out`.
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    // Stays -1 when the program cannot be started, and is -1 again when a signal ends it, so
    // neither case looks like a real exit code of 0 to 255.
    int exitCode = -1;
    pid_t pid = 0;
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        // Waiting for the exit comes before reading the file, so the output is complete.
        waitpid (pid, &status, 0);
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    posix_spawn_file_actions_destroy (&actions);
    out = outFile.loadFileAsString();
    outFile.deleteFile();
    return exitCode;
}

// Averages red, green and blue over the area, ignoring alpha and dropping fractions. The area must
// not be empty, as the sums are divided by its pixel count.
juce::Colour mean (const juce::Image& image, juce::Rectangle<int> area)
{
    double r = 0, g = 0, b = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    const auto n = (double) area.getWidth() * area.getHeight();
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}
} // namespace

// A user renders a file and asks for the editor's picture: it shows the history of that file,
// at the size and in the theme asked for, and leaves the user's own editor size alone.
TEST (EditorSnapshot, RenderSavesTheEditorWithTheFilesHistory)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // createTempFile only picks an unused name, so the directory still has to be created.
    const auto dir = juce::File::createTempFile ("snap");
    ASSERT_TRUE (dir.createDirectory());
    const auto demo = dir.getChildFile ("demo.wav");
    juce::String out;
    ASSERT_EQ (runRender ({ "--demo", demo.getFullPathName() }, out), 0) << out;

    qztest::editor::removeSharedSettings();
    // 1.25 differs from both scales rendered below, so a render that overwrote it would show up in
    // the final check.
    qztest::editor::writeSharedSetting ("scale", "1.25");

    struct Case { const char* scale; bool dark; int width, height; };
    // The sizes are the unscaled 828 by 598 times the scale, rounded: at 0.7, 579.6 by 418.6
    // becomes 580 by 419.
    for (const auto& c : { Case { "1", false, 828, 598 }, Case { "0.7", true, 580, 419 } })
    {
        SCOPED_TRACE (c.scale);
        const auto picture = dir.getChildFile (juce::String ("editor-") + c.scale + ".png");
        juce::StringArray args { demo.getFullPathName(), dir.getChildFile ("out.wav").getFullPathName(),
                                 "--set", "threshold=-30", "--snapshot", picture.getFullPathName(), "--scale", c.scale };
        if (c.dark)
            args.add ("--dark");
        ASSERT_EQ (runRender (args, out), 0) << out;
        EXPECT_TRUE (out.contains ("saved the editor to " + picture.getFullPathName())) << out;

        const auto image = juce::ImageFileFormat::loadFrom (picture);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        const auto palette = c.dark ? FamilyPalette::dark() : FamilyPalette::light();
        // Taken from the rounded width, so sample points follow the real picture: 580 / 828 is
        // about 0.7005, and the header point (364, 2) lands on (254, 1) once fractions are
        // dropped.
        const float s = (float) c.width / 828.0f;
        const auto at = [s] (float x, float y) { return juce::Point<float> (x, y).transformedBy (juce::AffineTransform::scale (s)).toInt(); };

        // The header's background is the theme's.
        const auto header = at (64.0f + 300.0f, 2.0f);
        EXPECT_TRUE (qztest::editor::nearColour (image.getPixelAt (header.x, header.y), palette.backgroundTop, 4));

        // The demo is compressed at -30 dB: reduction bars hang in the graph (canvas: content at x 64,
        // history at (46, 74), bars from 18 down), and the ladder's first step is lit.
        const auto barArea = juce::Rectangle<int> (at (64.0f + 46.0f + 300.0f, 74.0f + 19.0f), at (64.0f + 46.0f + 480.0f, 74.0f + 24.0f));
        // At scale 1 this covers x 410 to 590 and y 93 to 98; at 0.7 it is 126 by 3 pixels. A mean
        // is used so that no single pixel decides the result.
        const auto bars = mean (image, barArea);
        // Orange has far more red than blue, while any grey gives 0, so one threshold serves both
        // the light and the dark theme.
        EXPECT_GT (bars.getRed() - bars.getBlue(), 60) << "expected orange bars, got " << bars.toDisplayString (false);

        // At scale 1 this is the point (679, 169).
        const auto firstStep = at (64.0f + 46.0f + 552.0f + 17.0f, 74.0f + 90.0f + 5.0f);
        EXPECT_TRUE (qztest::editor::nearColour (image.getPixelAt (firstStep.x, firstStep.y), palette.accent, 6));
    }

    EXPECT_EQ (qztest::editor::readSharedSetting ("scale"), "1.25") << "the picture's scale must not become the user's";
    qztest::editor::removeSharedSettings();
    dir.deleteRecursively();
}

// Parsing alone must reject bad options: no file is created here and no render is started.
TEST (EditorSnapshot, OptionsAreCheckedBeforeRendering)
{
    const auto parse = [] (juce::StringArray args) { return qzrender::CommandLine::parse (args, juce::File ("/x.vst3")); };

    const auto options = parse ({ "in.wav", "out.wav", "--snapshot", "pic.png", "--scale", "2.5", "--dark" });
    EXPECT_EQ (options.snapshot.getFileName(), "pic.png");
    // 2.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ (options.snapshotScale, 2.5);
    EXPECT_TRUE (options.snapshotDark);
    EXPECT_EQ (parse ({ "in.wav", "out.wav" }).snapshot, juce::File());

    // In order: a scale too large, one too small, one that is not a number, a theme and then a
    // scale without a snapshot to apply to, and a snapshot option with no file name.
    for (const auto& bad : { juce::StringArray { "in.wav", "out.wav", "--snapshot", "p.png", "--scale", "3" },
                             juce::StringArray { "in.wav", "out.wav", "--snapshot", "p.png", "--scale", "0.5" },
                             juce::StringArray { "in.wav", "out.wav", "--snapshot", "p.png", "--scale", "big" },
                             juce::StringArray { "in.wav", "out.wav", "--dark" },
                             juce::StringArray { "in.wav", "out.wav", "--scale", "1.5" },
                             juce::StringArray { "in.wav", "out.wav", "--snapshot" } })
        EXPECT_THROW (parse (bad), qzrender::RenderError) << bad.joinIntoString (" ");
}
