// SPDX-License-Identifier: GPL-3.0-or-later
#include "LayerCache.h"

namespace brume::ui
{

// Renders a picture once at the context's physical pixel scale and blits that image until the
// scale or size changes or invalidate() is called. A change of withAlpha or of what draw paints
// causes no redraw by itself.
void LayerCache::paint (juce::Graphics& g, juce::Rectangle<int> size, bool withAlpha,
                        const std::function<void (juce::Graphics&)>& draw)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Written as a negation so that a NaN scale is turned away too.
    if (! (s > 0.0f) || size.isEmpty())
        return;

    if (! valid || s != scale || size != bounds)
    {
        const auto w = juce::jmax (1, juce::roundToInt ((float) size.getWidth() * s));
        const auto h = juce::jmax (1, juce::roundToInt ((float) size.getHeight() * s));
        image = juce::Image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, w, h, true);
        {
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::scale (s));
            draw (layer);
        }
        scale = s;
        bounds = size;
        valid = true;
        ++renderCount;
    }

    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}

} // namespace brume::ui
