#include "family/ui/LayerCache.h"

#include <cmath>
#include <optional>

namespace family
{
namespace
{
// JUCE keeps the software renderer's transform to itself; this reads it through the renderer's
// protected state stack, which is the only way to know the device pixels a paint lands on.
struct SoftwareRendererPeek : juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<juce::AffineTransform> transformOf (juce::LowLevelGraphicsContext& context)
    {
        auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        if (software == nullptr)
            return {};

        auto stackMember = &SoftwareRendererPeek::stack;
        return (software->*stackMember)->transform.getTransform();
    }
};
} // namespace

void LayerCache::clear()
{
    image = {};
}

void LayerCache::draw (juce::Graphics& g, const juce::Component& owner, juce::int64 key, const Painter& paintLayer)
{
    const auto transform = SoftwareRendererPeek::transformOf (g.getInternalContext());
    const auto bounds = owner.getLocalBounds();

    if (! transform.has_value() || ! juce::exactlyEqual (transform->mat01, 0.0f) || ! juce::exactlyEqual (transform->mat10, 0.0f)
        || transform->mat00 <= 0.0f || transform->mat11 <= 0.0f || bounds.isEmpty())
    {
        paintLayer (g);
        return;
    }

    const auto& t = *transform;
    const auto device = bounds.toFloat().transformedBy (t).getSmallestIntegerContainer();
    const float fx = t.mat02 - std::floor (t.mat02);
    const float fy = t.mat12 - std::floor (t.mat12);

    const bool same = image.isValid() && key == imageKey && juce::exactlyEqual (t.mat00, scaleX)
                   && juce::exactlyEqual (t.mat11, scaleY) && juce::exactlyEqual (fx, fractionX)
                   && juce::exactlyEqual (fy, fractionY) && device.getWidth() == width && device.getHeight() == height;

    if (! same)
    {
        image = juce::Image (isOpaque ? juce::Image::RGB : juce::Image::ARGB, device.getWidth(), device.getHeight(), true,
                             juce::SoftwareImageType());
        const auto toImage = t.translated ((float) -device.getX(), (float) -device.getY());
        // The clip JUCE gives the component, found as JUCE finds it.
        painted = bounds.transformedBy (toImage).getIntersection (image.getBounds());
        {
            juce::Graphics layer (image);
            layer.addTransform (toImage);
            layer.reduceClipRegion (bounds);
            paintLayer (layer);
        }
        imageKey = key;
        scaleX = t.mat00;
        scaleY = t.mat11;
        fractionX = fx;
        fractionY = fy;
        width = device.getWidth();
        height = device.getHeight();
        ++renderCount;
    }

    // Only the part inside the clip: JUCE walks the whole of an image it draws, line by line.
    const auto clip = g.getClipBounds().toFloat().transformedBy (t).getSmallestIntegerContainer().expanded (1)
                          .getIntersection (painted + device.getPosition());
    if (clip.isEmpty())
        return;

    // Back to device pixels, where the image is copied as it is.
    juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.addTransform (t.inverted());
    g.drawImageAt (image.getClippedImage (clip - device.getPosition()), clip.getX(), clip.getY());
}
} // namespace family
