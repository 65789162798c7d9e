#include "EditorFixture.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

// The editor as a DAW on a HiDPI screen opens it: the host's content scale through the built
// bundle's VST3 view, on top of the user's stored scale, in a real window on the X server.

namespace
{
// What the screen shows in `area`, read back from the X server.
juce::Image screenPixels (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    XSync (display, False);
    auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;
    if (grabbed != nullptr)
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (grabbed, x, y);
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                           (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (grabbed);
    }
    XCloseDisplay (display);
    return image;
}

// The mean difference of two pictures of one layout, per channel (0 to 255), after both are
// brought to `size`: small when one is the other at another scale, large when one is cut off.
double layoutDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> size)
{
    const auto x = a.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::highResamplingQuality);
    const auto y = b.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::highResamplingQuality);
    double sum = 0.0;
    for (int j = 0; j < size.getHeight(); ++j)
        for (int i = 0; i < size.getWidth(); ++i)
        {
            const auto p = x.getPixelAt (i, j), q = y.getPixelAt (i, j);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    return sum / (3.0 * size.getWidth() * size.getHeight());
}

struct Opened
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image picture;
};

// Opens the hosted editor at the stored user scale, gives it the host's scale as a HiDPI host
// does once the view is attached, and lets both sides settle.
Opened openAtScales (juce::AudioPluginInstance& plugin, const char* userScale, float hostScale)
{
    // The pointer off every window, so that no hover shows in the pictures.
    if (auto* display = XOpenDisplay (nullptr))
    {
        XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, DisplayWidth (display, 0) - 1, 0);
        XSync (display, False);
        XCloseDisplay (display);
    }
    qztest::editor::writeSharedSetting ("scale", userScale);
    Opened opened { qztest::openHostedEditor (plugin), {} };
    if (opened.editor == nullptr)
        return opened;
    qztest::runMessageLoop (200);
    opened.editor->setScaleFactor (hostScale);
    qztest::runMessageLoop (700);
    opened.picture = screenPixels (opened.editor->getScreenBounds());
    return opened;
}
} // namespace

TEST (HostedScale, HostScaleTimesUserScaleNeverLargerThanTheWorkArea)
{
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto workArea = display->userArea;
    const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("QZ_SCALE_PICTURES",
                                        juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()));
    folder.createDirectory();

    // The editor at its natural size, closed again: a plug-in instance has one editor at a time.
    const juce::Rectangle<int> natural (828, 598);
    juce::Image reference;
    {
        const auto opened = openAtScales (*plugin, "1", 1.0f);
        ASSERT_NE (opened.editor, nullptr);
        ASSERT_EQ (opened.editor->getBounds().withZeroOrigin(), natural);
        reference = opened.picture;
    }

    struct Case
    {
        float host;
        const char* user;
        int width, height;   // the window in pixels
    };
    // 828 x 598 at each scale; where that is larger than the 1920 x 1080 work area, the largest
    // editor size that fits (rounded down), times the host's scale.
    const Case cases[] = {
        { 1.5f, "0.7", 870, 629 },  { 1.5f, "1", 1242, 897 },  { 1.5f, "2.5", 1494, 1080 },
        { 2.0f, "0.7", 1160, 838 }, { 2.0f, "1", 1494, 1080 }, { 2.0f, "2.5", 1494, 1080 },
    };
    ASSERT_EQ (workArea, juce::Rectangle<int> (0, 0, 1920, 1080)) << "the sizes below are for tools/test.sh's Xvfb screen";

    juce::String table = "host  user   window   difference\n";
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.host, 1) + " x " + c.user;
        SCOPED_TRACE (what);
        const auto opened = openAtScales (*plugin, c.user, c.host);
        ASSERT_NE (opened.editor, nullptr);
        const auto window = opened.editor->getBounds();
        const auto difference = layoutDifference (opened.picture, reference, natural);
        table << juce::String (c.host, 1) << "   " << juce::String (c.user).paddedRight (' ', 5) << "  " << window.getWidth()
              << " x " << window.getHeight() << "   " << juce::String (difference, 2) << "\n";

        EXPECT_EQ (window.getWidth(), c.width);
        EXPECT_EQ (window.getHeight(), c.height);
        EXPECT_TRUE (workArea.contains (opened.editor->getScreenBounds()));

        // Nothing cropped and nothing left empty: the window shows the whole editor, which at any
        // scale is the natural-size picture enlarged.
        ASSERT_EQ (opened.picture.getBounds(), window.withZeroOrigin());
        EXPECT_LT (difference, 3.0);
        const auto file = folder.getChildFile ("hosted-scale-" + juce::String (c.host, 1) + "-" + c.user + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (opened.picture, out)) << file.getFullPathName();
    }
    std::printf ("%s", table.toRawUTF8());

    // A cropped or empty window is what the measure above must catch: the reference's top-left
    // three quarters, enlarged, is far from the whole.
    const auto cropped = reference.getClippedImage (natural.withSizeKeepingCentre (621, 448).withPosition (0, 0));
    const auto croppedDifference = layoutDifference (cropped, reference, natural);
    std::printf ("three quarters of it, enlarged: %.2f\n", croppedDifference);
    EXPECT_GT (croppedDifference, 6.0);

    // The user's own scale is what is stored, not the one the screen forced.
    qztest::editor::writeSharedSetting ("scale", "2.5");
    {
        auto opened = openAtScales (*plugin, "2.5", 2.0f);
    }
    EXPECT_EQ (qztest::editor::readSharedSetting ("scale"), "2.5");
    qztest::editor::removeSharedSettings();
}
