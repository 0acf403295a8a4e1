// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveformDisplay.h"

#include "Clr.h"
#include "kit/ui/Riso.h"
#include "kit/ui/Theme.h"

#include <cmath>
#include <filesystem>

namespace riso = brume::ui::riso;

namespace
{
// Peaks above this would leave the 122-high box; they are drawn at its edge.
constexpr float maxDrawnPeak = WaveformDisplay::outlineCentre / WaveformDisplay::outlinePeak;

// Largest magnitude of data[0 .. n - 1]; values that are not finite count as silence.
float peakOf (const float* data, int n) noexcept
{
    if (n <= 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    // Negating the minimum turns the deepest trough into a magnitude: a range of -0.8 to 0.5 gives
    // 0.8.
    const auto peak = juce::jmax (-range.getStart(), range.getEnd());

    if (std::isfinite (peak))
        return peak;

    // Reached only when the fast pass gave a result that is not finite. For 0.3, infinity and -0.5
    // this slower scan skips the infinity and returns 0.5.
    float m = 0.0f;

    for (int i = 0; i < n; ++i)
        if (std::isfinite (data[i]))
            m = juce::jmax (m, std::abs (data[i]));

    return m;
}

// The 48-bit linear congruential source of the grain textures.
struct GrainRandom
{
    // The fixed seed makes each new generator repeat the same sequence, so textures of one size
    // come out alike every time.
    juce::uint64 state = 17;

    float next() noexcept
    {
        // The unsigned product may wrap at 64 bits, which leaves the low 48 bits kept by the mask
        // correct.
        state = (state * 25214903917ull + 11ull) & ((1ull << 48) - 1ull);
        // Uses the upper 32 of the 48 bits. From the seed 17 the state becomes 428653366600, its
        // upper part is 6540731, and the value is about 0.0015.
        const auto value = (double) (state >> 16) / 4294967296.0;
        // Without the cap a value just under 1 could round up to exactly 1 when narrowed to float.
        return (float) juce::jmin (value, 0.9999999);
    }
};

// Centres the line on x, half its width to either side. A bottom above the top draws nothing.
void verticalLine (juce::Graphics& g, float x, float top, float bottom, float width)
{
    g.fillRect (x - width * 0.5f, top, width, juce::jmax (bottom - top, 0.0f));
}
} // namespace

WaveformDisplay::WaveformDisplay() = default;

// Tests the pointer before using it. A true result also promises a channel 0 with at least one
// frame, which rebuild() relies on.
bool WaveformDisplay::hasSample() const noexcept
{
    return sample != nullptr && sample->getNumSamples() > 0 && sample->getNumChannels() > 0;
}

float WaveformDisplay::xOf (float fraction) const noexcept
{
    return (fraction - viewStart) * zoom * (float) getWidth();
}

// The inverse of xOf: in the same view, x 200 gives 0.25 + 200 / 400 / 2 = 0.5. A component
// without width gives viewStart instead of dividing by zero.
float WaveformDisplay::fractionAt (float x) const noexcept
{
    const auto w = (float) getWidth();
    return w > 0.0f ? viewStart + x / w / zoom : viewStart;
}

// Reduces channel 0 to one peak per column, in units that do not depend on zoom or component size.
// paintOutline applies the view as a transform, so panning and resizing need no new scan of the
// sample.
void WaveformDisplay::rebuild()
{
    // Part of the key in paintOutline: layers printed from the previous outline no longer match
    // and are dropped.
    ++outlineGeneration;
    upperPath.clear();
    lowerPath.clear();
    outlineShape.clear();

    if (! hasSample())
        return;

    const auto frames = (juce::int64) sample->getNumSamples();
    // Frames scanned per column, at least 1. If there were 400 columns, 100 frames would give 1,
    // and neighbouring columns would repeat the same frame.
    const auto length = frames / outlineColumns >= 2 ? frames / outlineColumns : (juce::int64) 1;
    const float* data = sample->getReadPointer (0);

    // A juce::Path stores three floats for each point, a marker with x and y; the extra one is the
    // starting point.
    upperPath.preallocateSpace (3 * (outlineColumns + 1));
    lowerPath.preallocateSpace (3 * (outlineColumns + 1));
    upperPath.startNewSubPath (0.0f, outlineCentre);
    lowerPath.startNewSubPath (0.0f, outlineCentre);

    for (int i = 0; i < outlineColumns; ++i)
    {
        // The 64-bit frame count keeps this product from overflowing on long samples.
        const auto first = frames * i / outlineColumns;
        const auto end = juce::jmin (first + length, frames);
        const auto peak = first < frames ? juce::jmin (peakOf (data + first, (int) (end - first)), maxDrawnPeak) : 0.0f;

        upperPath.lineTo ((float) i, outlineCentre - outlinePeak * peak);
        lowerPath.lineTo ((float) i, outlineCentre + outlinePeak * peak);
    }

    // Each side is closed along the centre line in a copy for filling. The open originals stay as
    // they are, so stroking them draws the wave's edge without a line through the middle.
    for (const auto* side : { &upperPath, &lowerPath })
    {
        juce::Path closed (*side);
        closed.lineTo ((float) outlineColumns, outlineCentre);
        closed.closeSubPath();
        outlineShape.addPath (closed);
    }
}

void WaveformDisplay::resized()
{
    // Making the textures visits every pixel of each one, so a repeated call at the same size does
    // nothing.
    if (getLocalBounds() == texturedSize)
        return;

    texturedSize = getLocalBounds();
    makeGrainTextures();
    // The tinted prints are made from the grain textures and would otherwise keep the old size.
    printTextures = {};
}

void WaveformDisplay::makeGrainTextures()
{
    // White noise shaped by a smooth random field: a lattice every 22 pixels, interpolated.
    constexpr int cell = 22;
    // Textures have twice the component's size and are halved again in printTexture. The minimum
    // of 8 gives a valid image even for an empty component.
    const auto w = juce::jmax (2 * getWidth(), 8);
    const auto h = juce::jmax (2 * getHeight(), 8);
    // Two extra lattice points let the last pixel read a right-hand neighbour. For a width of 800
    // there are 38 columns; pixel 799 lies in cell 36 and reads points 36 and 37.
    const auto columns = w / cell + 2;
    const auto rows = h / cell + 2;

    // One generator runs on through all the textures, which gives each its own grain. Changing the
    // order of draws changes every texture after that point.
    GrainRandom random;
    std::vector<float> lattice ((size_t) (columns * rows));

    for (auto& image : grainTextures)
    {
        for (auto& value : lattice)
            value = random.next();

        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
        {
            const auto j = y / cell;
            const auto v = (float) (y - j * cell) / (float) cell;
            auto* row = pixels.getLinePointer (y);

            for (int x = 0; x < w; ++x)
            {
                const auto i = x / cell;
                const auto u = (float) (x - i * cell) / (float) cell;
                const auto* top = lattice.data() + j * columns + i;
                const auto* bottom = top + columns;
                // Blends along x on the lattice rows above and below, then between them along y,
                // so cell borders leave no visible steps.
                const auto field = (1.0f - v) * (top[0] + u * (top[1] - top[0]))
                                 + v * (bottom[0] + u * (bottom[1] - bottom[0]));
                // Mixes the slow field with noise for each pixel, then stretches the contrast.
                // Both at 0.5 give 0.24 * 2.6 = 0.624, both at 0.2 fall below zero and are clear,
                // and both at 0.9 are fully opaque.
                const auto opacity = juce::jlimit (0.0f, 1.0f, (field * 0.42f + random.next() * 0.78f - 0.36f) * 2.6f);
                const auto a = (juce::uint8) juce::roundToInt (opacity * 255.0f);

                // PixelARGB holds premultiplied colour, so white at opacity a has a in all four
                // channels.
                reinterpret_cast<juce::PixelARGB*> (row + x * pixels.pixelStride)->setARGB (a, a, a, a);
            }
        }
    }
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();

    // The same face as a plain button: panel fill and a rough key-ink outline.
    riso::box (g, getLocalBounds().toFloat(), Clr::pal, false, 1.5f);

    if (! hasSample())
    {
        g.setColour (Clr::waveText);
        g.setFont (brume::ui::makeInter (10.0f));
        g.drawText ("[bring audio here]", getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    // The bounds may arrive in reverse order, so they are sorted before use. Painting follows the
    // shown loop, while the mouse handlers edit loopStart and loopEnd.
    const auto lo = juce::jmin (shownLoopStart, shownLoopEnd);
    const auto hi = juce::jmax (shownLoopStart, shownLoopEnd);

    g.setColour (Clr::waveFill.withAlpha ((juce::uint8) 15));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xOf (lo), 0.0f, xOf (hi), h));
    g.setColour (Clr::ink.withAlpha ((juce::uint8) 128));
    verticalLine (g, xOf (lo), 0.0f, h, 1.0f);
    verticalLine (g, xOf (hi), 0.0f, h, 1.0f);

    // Order matters from here: the wave covers the loop wash, and window marks, fades and voices
    // go on top of it in turn.
    paintOutline (g, lo, hi);
    paintWindowMarks (g);
    paintFades (g, lo, hi);
    paintVoices (g);
}

namespace
{
// The context's pixels per unit; 1 when it cannot tell.
float pixelScaleOf (juce::Graphics& g)
{
    // The limits keep the scale usable as a divisor in drawLayer and stop a stray value from
    // asking makeLayer for a huge image.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return std::isfinite (scale) && scale > 0.01f && scale < 16.0f ? scale : 1.0f;
}

// Draws a layer made at the context's pixel size back in place: no resampling happens.
void drawLayer (juce::Graphics& g, const juce::Image& layer, float scale)
{
    // Images are drawn with the opacity of the current fill, so an earlier translucent colour
    // would fade the layer.
    g.setOpacity (1.0f);
    g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale));
}
} // namespace

// Runs draw at once on a clear image, in component units: at scale 1.5 a width of 400 becomes 600
// pixels. Sizes are held to at least 1 because an image needs some area.
juce::Image WaveformDisplay::makeLayer (float scale, const std::function<void (juce::Graphics&)>& draw) const
{
    juce::Image layer (juce::Image::ARGB,
                       juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), true);
    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return layer;
}

void WaveformDisplay::paintOutline (juce::Graphics& g, float lo, float hi)
{
    if (outlineShape.isEmpty())
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto span = 1.0f / zoom;
    // Agrees with xOf: at zoom 2, viewStart 0.25 and width 400, the middle column goes to 400 and
    // then moves left by 200, to x 200. Changing only one of the two would shift the wave away
    // from its handles.
    const auto transform = juce::AffineTransform::scale (w / (span * (float) outlineColumns), h / outlineHeight)
                               .translated (-viewStart / span * w, 0.0f);

    const juce::Rectangle<int> loop (juce::roundToInt (xOf (lo)), 1,
                                     juce::roundToInt (juce::jmax (xOf (hi) - xOf (lo), 0.0f)),
                                     juce::roundToInt (h - 2.0f));

    // The prints change only with the outline, the view, the size and the colours, so they are
    // kept as layers of the context's pixel size (one per grain texture), drawn through R or
    // around it. The loop, which may move on every tick, only chooses the clip.
    const auto scale = pixelScaleOf (g);
    // Lists what the cached layers depend on. A new input to their drawing must be added here, or
    // old pixels stay on screen.
    const OutlineKey key { outlineGeneration, zoom, viewStart, scale, getWidth(), getHeight(),
                           Clr::waveFill.getARGB(), Clr::waveArea.getARGB(), Clr::pal.voice3.getARGB() };

    // Only clears the layers. Each is made again when first needed, so a grain texture that is not
    // shown costs nothing.
    if (! (key == outlineKey))
    {
        outlineKey = key;
        underLayer = {};
        outsideLayers = {};
        insideLayers = {};
    }

    if (! underLayer.isValid())
    {
        // A pink copy printed slightly off register under the paper-coloured wave.
        underLayer = makeLayer (scale, [&] (juce::Graphics& lg)
        {
            const auto pink = Clr::pal.voice3;
            lg.setColour (pink.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) pink.getAlpha() * 0.85f))));
            lg.fillPath (outlineShape, transform.translated (1.6f, 1.1f));
            lg.setColour (Clr::waveArea);
            lg.fillPath (outlineShape, transform);
        });
    }

    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (loop);
        drawLayer (g, underLayer, scale);
    }

    // The remainder of a negative number is negative in C++, so the count is added before the
    // second remainder. With a count of 3, frame -1 gives 2.
    const auto frame = (size_t) (((grainFrame % grainTextureCount) + grainTextureCount) % grainTextureCount);

    // Without a grain texture the paper-coloured wave drawn above stands alone.
    if (! grainTextures[frame].isValid())
        return;

    // The grain texture works as an alpha mask over teal: filling with a teal copy of it
    // draws the same pixels as clipping to its alpha, at a fraction of the cost.
    const auto printWith = [&] (float fillAlpha, float strokeAlpha)
    {
        const auto& print = printTexture (frame, scale);
        return makeLayer (scale, [&] (juce::Graphics& lg)
        {
            const juce::PathStrokeType stroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
            // The print is already in pixels. Shrinking it by 1 / scale cancels the layer's own
            // scaling, so one print pixel fills one layer pixel.
            juce::FillType fill (print, juce::AffineTransform::scale (1.0f / scale));
            fill.setOpacity (fillAlpha);
            lg.setFillType (fill);
            lg.fillPath (outlineShape, transform);
            fill.setOpacity (strokeAlpha);
            lg.setFillType (fill);
            lg.strokePath (upperPath, stroke, transform);
            lg.strokePath (lowerPath, stroke, transform);
        });
    };

    // Outside the loop the print is faint, 76 of 255 for the fill and 115 for the edge; inside it
    // is nearly solid.
    if (! outsideLayers[frame].isValid())
        outsideLayers[frame] = printWith (76.0f / 255.0f, 115.0f / 255.0f);

    if (! insideLayers[frame].isValid())
        insideLayers[frame] = printWith (242.0f / 255.0f, 1.0f);

    {
        juce::Graphics::ScopedSaveState save (g);
        // The same rectangle is cut out here and kept below, so the two prints meet without
        // overlapping or leaving a gap.
        g.excludeClipRegion (loop);
        drawLayer (g, outsideLayers[frame], scale);
    }

    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (loop);
        drawLayer (g, insideLayers[frame], scale);
    }
}

// Makes the tinted copy of one grain texture on first use. The reference points into
// printTextures, and a later call with another colour or scale clears what it refers to, so use it
// at once.
const juce::Image& WaveformDisplay::printTexture (size_t frame, float scale)
{
    // Prints for all frames share one colour and scale, so a change in either drops the whole set.
    if (printColour != Clr::waveFill || printScale != scale)
    {
        printColour = Clr::waveFill;
        printScale = scale;
        printTextures = {};
    }

    auto& print = printTextures[frame];

    if (print.isValid())
        return print;

    const auto& source = grainTextures[frame];
    // Half the doubled texture is the component's size, then scaled to pixels: a component 400
    // wide has a source of 800 and, at scale 1.5, a print of 600.
    const auto w = juce::jmax (1, juce::roundToInt ((float) source.getWidth() * 0.5f * scale));
    const auto h = juce::jmax (1, juce::roundToInt ((float) source.getHeight() * 0.5f * scale));
    print = juce::Image (juce::Image::ARGB, w, h, true);

    {
        juce::Graphics g (print);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (source, juce::AffineTransform::scale (0.5f * scale));
    }

    // White of varying opacity becomes teal of the same opacity.
    const auto teal = printColour.withAlpha ((juce::uint8) 255).getPixelARGB();
    juce::Image::BitmapData pixels (print, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < h; ++y)
    {
        auto* row = pixels.getLinePointer (y);

        for (int x = 0; x < w; ++x)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (row + x * pixels.pixelStride);
            auto tinted = teal;
            tinted.multiplyAlpha (pixel->getAlpha());
            *pixel = tinted;
        }
    }

    return print;
}

void WaveformDisplay::paintWindowMarks (juce::Graphics& g)
{
    // Marks stand only between windows, so a single window has none.
    if (windowCount <= 1 || sampleFrames <= 0)
        return;

    // The marks change only with the grid and the view: kept as one layer of pixels.
    const auto scale = pixelScaleOf (g);
    const MarksKey key { windowCount, zoom, viewStart, scale, getWidth(), getHeight(), Clr::dash.getARGB() };

    // The validity test covers the first paint, when the key could match before a layer exists.
    if (! (key == marksKey) || ! marksLayer.isValid())
    {
        marksKey = key;
        marksLayer = makeLayer (scale, [this] (juce::Graphics& lg) { drawWindowMarks (lg); });
    }

    drawLayer (g, marksLayer, scale);
}

void WaveformDisplay::drawWindowMarks (juce::Graphics& g) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Only the marks that fall inside the component: i / windowCount in [viewStart, viewStart + 1 / zoom].
    const auto first = juce::jmax (1, (int) std::floor (viewStart * (float) windowCount));
    const auto last = juce::jmin (windowCount - 1, (int) std::ceil ((viewStart + 1.0f / zoom) * (float) windowCount));

    // Dashes of 1 and gaps of 1, every dash of every line filled at once. The dashes are plain
    // rectangles rather than the lines clipped to stripes: clipping one many-edged region by
    // another makes JUCE's edge table copy between overlapping memory.
    const auto dashesPerLine = (int) std::ceil (h / 2.0f);
    juce::RectangleList<float> dashes;
    // Reserves room for every dash up front; a height of 122 needs 61 for each line.
    dashes.ensureStorageAllocated (juce::jmax (0, last - first + 1) * dashesPerLine);

    for (int i = first; i <= last; ++i)
    {
        const auto x = xOf ((float) i / (float) windowCount);

        if (x >= 0.0f && x <= w)
            for (float y = 0.0f; y < h; y += 2.0f)
                dashes.addWithoutMerging ({ x - 0.5f, y, 1.0f, juce::jmin (1.0f, h - y) });
    }

    if (dashes.isEmpty())
        return;

    g.setColour (Clr::dash);
    g.fillRectList (dashes);
}

void WaveformDisplay::paintFades (juce::Graphics& g, float lo, float hi)
{
    const auto h = (float) getHeight();
    // Fade lengths are fractions of the whole sample, not of the loop, and are measured inwards
    // from its two ends.
    const auto fi = xOf (lo + fadeInLength);
    const auto fo = xOf (hi - fadeOutLength);

    g.setColour (Clr::waveFill.withAlpha ((juce::uint8) 46));

    if (fadeInLength > 0.001f)
    {
        juce::Path ramp;
        ramp.addTriangle (xOf (lo), h, fi, 0.0f, fi, h);
        g.fillPath (ramp);
    }

    if (fadeOutLength > 0.001f)
    {
        juce::Path ramp;
        ramp.addTriangle (fo, h, fo, 0.0f, xOf (hi), h);
        g.fillPath (ramp);
    }

    const auto handleColour = Clr::ink.withAlpha ((juce::uint8) 217);

    // Handles are drawn even for a zero fade, where they sit on the loop's ends and can still be
    // dragged inwards.
    for (const auto x : { fi, fo })
    {
        g.setColour (handleColour);
        verticalLine (g, x, 0.0f, h, 1.2f);
        g.fillRect (x - 4.0f, h - 8.0f, 8.0f, 8.0f);
        g.setColour (Clr::waveArea);
        g.drawRect (x - 4.0f, h - 8.0f, 8.0f, 8.0f, 1.0f);
    }
}

void WaveformDisplay::paintVoices (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    constexpr float laneTop = 7.0f;

    for (const auto& mark : voiceMarks)
    {
        // The number indexes voiceTrails, so a mark outside the range is skipped.
        if (mark.voice < 0 || mark.voice >= voiceCount)
            continue;

        const auto colour = Clr::voice[(size_t) (mark.voice % 4)];
        const auto& trail = voiceTrails[(size_t) mark.voice];

        // Runs from the faintest entry to the strongest, so stronger lines cover weaker ones.
        // Entry 0 is left out; the solid line at mark.position is drawn last. Halfway down the
        // trail the alpha factor is 0.21.
        for (int k = juce::jmin (trail.count, trailDepth) - 1; k >= 1; --k)
        {
            g.setColour (colour.withMultipliedAlpha (0.42f * (1.0f - (float) k / (float) trailDepth)));
            verticalLine (g, xOf (trail.positions[(size_t) k]), laneTop, h, 1.0f);
        }

        const auto gx0 = xOf (mark.grainStart);
        const auto gx1 = xOf (mark.grainEnd);

        // A negative start, an empty or reversed span, or a band no more than 2 wide draws
        // nothing.
        if (mark.grainStart >= 0.0f && mark.grainStart < mark.grainEnd && gx1 - gx0 > 2.0f)
        {
            // A band centred 3.5 below the top, its ends softened more as blur grows.
            const auto clampedBlur = juce::jlimit (0.0f, 1.0f, blur);
            const auto band = colour.withMultipliedAlpha ((1.0f - clampedBlur) * 0.9f);
            // The share of the band that fades at each end. A blur of 0.4 gives 0.2, with full
            // colour from 0.2 to 0.8 and an alpha factor of 0.54.
            const auto soft = juce::jmin (clampedBlur * 0.5f, 0.5f);
            const juce::Rectangle<float> area (gx0, 2.0f, gx1 - gx0, 3.0f);

            if (soft > 0.001f)
            {
                juce::ColourGradient gradient (band.withAlpha (0.0f), gx0, 0.0f, band.withAlpha (0.0f), gx1, 0.0f, false);
                gradient.addColour (soft, band);
                gradient.addColour (1.0 - soft, band);
                g.setGradientFill (gradient);
            }
            else
            {
                g.setColour (band);
            }

            g.fillRect (area);
            g.setColour (band);
            verticalLine (g, gx0, 1.0f, 6.0f, 1.0f);
            verticalLine (g, gx1, 1.0f, 6.0f, 1.0f);
        }

        const auto x = xOf (mark.position);
        g.setColour (colour);
        verticalLine (g, x, laneTop, h, 1.5f);

        juce::Path marker;
        marker.addTriangle (x - 3.0f, 0.5f, x + 3.0f, 0.5f, x, laneTop);
        g.fillPath (marker);
    }
}

void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press that hits no handle leaves mouseDrag with nothing to do.
    dragMode = dragNone;

    // An empty display has no handles to grab: every press asks for a file.
    if (! hasSample())
    {
        if (onEmptyClick)
            onEmptyClick();
        return;
    }

    const auto x = e.position.x;
    const auto lo = juce::jmin (loopStart, loopEnd);
    const auto hi = juce::jmax (loopStart, loopEnd);
    const auto near = [x, this] (float fraction, float pixels) { return std::abs (x - xOf (fraction)) <= pixels; };

    // Fade handles are tested first because with a zero fade they lie on the loop's ends. With
    // both at x 100, a press at 105 takes the fade and one at 89, 11 away, takes the loop end.
    if (near (lo + fadeInLength, 10.0f))
        dragMode = dragFadeIn;
    else if (near (hi - fadeOutLength, 10.0f))
        dragMode = dragFadeOut;
    else if (near (lo, 12.0f))
        dragMode = dragLoopStart;
    else if (near (hi, 12.0f))
        dragMode = dragLoopEnd;
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto f = juce::jlimit (0.0f, 1.0f, fractionAt (e.position.x));
    // Keeps each fade at least 0.01 shorter than the loop: from 0.2 to 0.6 the longest is 0.39.
    // Very short loops give 0 rather than a negative limit.
    const auto longestFade = juce::jmax (loopEnd - loopStart - 0.01f, 0.0f);

    switch (dragMode)
    {
        case dragLoopStart:
            // The start stops 0.001 short of the end: with the end at 0.6, dragging to 0.8 gives
            // 0.599. The field is updated before the callback receives both bounds.
            loopStart = juce::jmax (juce::jmin (f, loopEnd - 0.001f), 0.0f);
            if (onLoopChanged)
                onLoopChanged (loopStart, loopEnd);
            break;

        case dragLoopEnd:
            loopEnd = juce::jmin (juce::jmax (f, loopStart + 0.001f), 1.0f);
            if (onLoopChanged)
                onLoopChanged (loopStart, loopEnd);
            break;

        case dragFadeIn:
            fadeInLength = juce::jlimit (0.0f, longestFade, f - loopStart);
            if (onFadesChanged)
                onFadesChanged (fadeInLength, fadeOutLength);
            break;

        case dragFadeOut:
            fadeOutLength = juce::jlimit (0.0f, longestFade, loopEnd - f);
            if (onFadesChanged)
                onFadesChanged (fadeInLength, fadeOutLength);
            break;

        default:
            // Returns before the repaint, as nothing has moved.
            return;
    }

    repaint();
}

void WaveformDisplay::mouseUp (const juce::MouseEvent&)
{
    dragMode = dragNone;
}

void WaveformDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel pans a zoomed view; unzoomed, it goes on to the parent as usual.
    if (! (zoom > 1.0f))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // The last allowed start still fills the view: at zoom 4 it is 0.75, showing 0.75 to 1. A
    // positive deltaY moves towards the sample's beginning.
    viewStart = juce::jlimit (0.0f, 1.0f - 1.0f / zoom, viewStart - 0.1f * wheel.deltaY);
    repaint();
}

namespace
{
bool isAudioName (const juce::String& path)
{
    // The absolute-path test must come first, since juce::File expects a full path. Only the name
    // is examined, not the disk.
    return juce::File::isAbsolutePath (path) && juce::File (path).hasFileExtension (WaveformDisplay::audioExtensions);
}

// A regular file (after links), not a directory, device or pipe that a decoder could block on.
bool isRegularFile (const juce::String& path)
{
    // With an error_code, a missing or unreadable path gives false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error);
}
} // namespace

// One suitable name among several files is enough. The check on the file itself waits until the
// drop, so hovering causes no disk access.
bool WaveformDisplay::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isAudioName (path))
            return true;

    return false;
}

// Takes the first file that passes both tests and ignores the rest; if none passes, the drop has
// no effect.
void WaveformDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (isAudioName (path) && isRegularFile (path))
        {
            if (onFileDropped)
                onFileDropped (juce::File (path));
            return;
        }
    }
}
