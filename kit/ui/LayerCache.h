// SPDX-License-Identifier: GPL-3.0-or-later
// A picture that changes rarely (a ground, a texture laid over everything), kept as an image
// at the pixel scale it is shown at and blitted instead of being drawn again.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brume::ui
{

class LayerCache
{
public:
    // Draws the layer of size units (in the context's own units) at the context's origin:
    // from the cached image when it was made at the context's pixel scale and not
    // invalidated since, otherwise after painting it anew with draw (in the same units).
    void paint (juce::Graphics& g, juce::Rectangle<int> size, bool withAlpha,
                const std::function<void (juce::Graphics&)>& draw);

    // The next paint draws the layer anew.
    void invalidate() noexcept { valid = false; }

    // How many times the layer was drawn anew (for tests).
    int renders() const noexcept { return renderCount; }

private:
    juce::Image image;
    float scale = 0.0f;
    juce::Rectangle<int> bounds;
    bool valid = false;
    int renderCount = 0;
};

} // namespace brume::ui
