#include "EditorFixture.h"
#include "WindowPicture.h"

#include "family/state/SharedSettings.h"

#include <gtest/gtest.h>

namespace
{
constexpr int naturalWidth = 828, naturalHeight = 598;

// Where the advanced panel's toggle sits on the canvas: the history graph's title row, right.
const juce::Rectangle<int> toggleOnCanvas { 64 + 456, 74, 84, 15 };

juce::File referencePicture (bool dark, int percent)
{
    return juce::File (QZ_SOURCE_DIR).getChildFile ("tests/plugin/pictures")
        .getChildFile (juce::String ("default-editor-") + (dark ? "dark-" : "light-") + juce::String (percent) + ".png");
}

/** A new editor over a new processor at its defaults, settled, at `percent` of its natural size. */
juce::Image defaultEditorPicture (bool dark, int percent)
{
    qztest::editor::removeSharedSettings();
    family::helpOnAt (juce::Time::getMillisecondCounter() + 0x80000000u); // help as the file says: on
    VorletAudioProcessor processor;
    processor.ioState().state.setProperty ("darkMode", dark, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (juce::roundToInt (naturalWidth * percent / 100.0), juce::roundToInt (naturalHeight * percent / 100.0));
    for (int i = 0; i < 8; ++i)
        qztest::editor::tickEverything (*editor);
    return editor->createComponentSnapshot (editor->getLocalBounds());
}

/** Both pictures with the same area painted over, so that it counts as equal. */
qztest::PictureDifference differenceOutside (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> masked)
{
    auto maskedCopy = [&masked] (const juce::Image& image)
    {
        auto copy = image.createCopy();
        juce::Graphics g (copy);
        g.setColour (juce::Colours::magenta);
        g.fillRect (masked);
        return copy;
    };
    return qztest::differenceBetween (maskedCopy (a), maskedCopy (b));
}
} // namespace

// With the panel closed, as the editor opens by default, the editor is the picture it was before
// the panel existed (tests/plugin/pictures, drawn by this test with QZ_WRITE_REFERENCE_PICTURES=1
// before the toggle was added) everywhere but inside the toggle's rectangle.
TEST (AdvancedPanel, TheDefaultEditorIsUnchangedOutsideTheToggle)
{
    const bool writing = juce::SystemStats::getEnvironmentVariable ("QZ_WRITE_REFERENCE_PICTURES", {}).isNotEmpty();
    for (const bool dark : { false, true })
        for (const int percent : { 70, 100 })
        {
            SCOPED_TRACE ((dark ? "dark " : "light ") + std::to_string (percent) + " %");
            const auto picture = defaultEditorPicture (dark, percent);
            const auto file = referencePicture (dark, percent);
            if (writing)
                ASSERT_TRUE (qztest::writePng (picture, file));

            const auto reference = juce::ImageFileFormat::loadFrom (file);
            ASSERT_TRUE (reference.isValid()) << file.getFullPathName();

            // The rectangle on the window's pixels, with a pixel around it for the pill's antialiased edge.
            const auto scale = (float) percent / 100.0f;
            const auto masked = toggleOnCanvas.toFloat().transformedBy (juce::AffineTransform::scale (scale))
                                    .getSmallestIntegerContainer().expanded (1);
            const auto d = differenceOutside (picture, reference, masked);
            EXPECT_EQ (d.pixels, 0) << "by up to " << d.largest << ", first at " << d.first.toString();
        }
}
