// SPDX-License-Identifier: GPL-3.0-or-later
// Button faces, menu backgrounds and rows, tooltips and text-field outlines.
#include "Riso.h"

namespace brume::ui::riso
{

namespace
{
    // Draws the kit's flat, print-like widget parts with JUCE graphics calls, taking colours from
    // the Palette passed in. Outlined parts build a rounded path here and send it through
    // strokeRough, which roughens and strokes it. Lit parts are instead two filled shapes, a
    // voice3 one peeping out from under a teal one. Nothing is kept between calls, apart from the
    // colour, font and fill left set on the Graphics context.
    juce::Path roundedRect (float x, float y, float w, float h, float corner)
    {
        juce::Path p;
        p.addRoundedRectangle (x, y, w, h, corner);
        return p;
    }

    void strokeRough (juce::Graphics& g, const juce::Path& outline, juce::Colour colour)
    {
        g.setColour (colour);
        g.strokePath (rough (outline), outlineStroke());
    }
} // namespace

void roughFace (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour ink, float corner)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);
    // The outline is inset by half a unit on each side; the clamps keep a face narrower than one
    // unit from getting a negative size.
    strokeRough (g, roundedRect (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                                 juce::jmax (area.getHeight() - 1.0f, 0.0f), corner), ink);
}

void box (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, bool on, float corner)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (! on)
    {
        roughFace (g, area, p.btnBg, p.keyInk, corner);
        return;
    }

    // Both layers are shrunk by the offset between them so that together they fill the area
    // exactly. A 40 x 20 box gives two 38.8 x 19 rectangles: teal at the top left, voice3 reaching
    // to 40 and 20, visible along the right and bottom edges.
    const auto w2 = juce::jmax (w - 1.2f, 0.0f);
    const auto h2 = juce::jmax (h - 1.0f, 0.0f);
    g.setColour (p.voice3);
    g.fillRoundedRectangle (x + 1.2f, y + 1.0f, w2, h2, corner);
    g.setColour (p.teal);
    g.fillRoundedRectangle (x, y, w2, h2, corner);
}

void menuBackground (juce::Graphics& g, int width, int height, const Palette& p)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (p.panel);
    g.fillRect (0.0f, 0.0f, w, h);

    {
        // The grain fill applies only inside this scope; the previous fill comes back when it
        // closes.
        juce::Graphics::ScopedSaveState save (g);
        g.setFillType (grainFill (p.light));
        g.fillRect (0.0f, 0.0f, w, h);
    }

    strokeRough (g, roundedRect (0.75f, 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 1.0f), p.keyInk);
}

// Draws one menu row in layers: highlight, shortcut, text, then the arrow or tick at the right. A
// separator draws its dashed line and returns before any of these.
void menuItem (juce::Graphics& g, juce::Rectangle<int> area,
               bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
               const juce::String& text, const juce::String& shortcutText,
               const juce::Font& font, const Palette& p, int margin)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (isSeparator)
    {
        const auto cy = (float) (y + h / 2) + 0.5f;
        const float dashes[] = { 2.0f, 1.5f };
        g.setColour (p.keyInk.withAlpha ((juce::uint8) 0x66));
        g.drawDashedLine (juce::Line<float> ((float) x + 6.0f, cy, (float) (x + w) - 6.0f, cy), dashes, 2, 1.0f);
        return;
    }

    // An inactive row stays unlit under the mouse and keeps its dim text.
    const auto lit = isActive && isHighlighted;

    if (lit)
    {
        // The bar leaves 3 units at the sides and 1 above and below, then gives up the layer
        // offset as in box. In a row 100 wide at x = 0, teal covers 3 to 95.8 and voice3 4.2 to
        // 97.
        const auto w2 = juce::jmax ((float) juce::jmax (w - 6, 0) - 1.2f, 0.0f);
        const auto h2 = juce::jmax ((float) juce::jmax (h - 2, 0) - 1.0f, 0.0f);
        g.setColour (p.voice3);
        g.fillRoundedRectangle ((float) x + 3.0f + 1.2f, (float) y + 2.0f, w2, h2, 1.0f);
        g.setColour (p.teal);
        g.fillRoundedRectangle ((float) x + 3.0f, (float) y + 1.0f, w2, h2, 1.0f);
    }

    const auto textColour = lit ? p.activeText : (isActive ? p.ddText : p.textDim);
    g.setFont (font);

    auto textWidth = juce::jmax (w - 2 * margin, 0);
    // Reserves 12 units for the arrow or tick; the jmin stops the width going below zero. With w =
    // 100 and margin = 10 the text gets 68 units, ending at 78, and the mark is centred on 88.
    if (isTicked || hasSubMenu)
        textWidth -= juce::jmin (textWidth, 12);

    const juce::Rectangle<int> textArea (x + margin, y, textWidth, h);

    // Shortcut and text share one rectangle and are aligned to its opposite ends.
    if (shortcutText.isNotEmpty())
    {
        g.setColour (lit ? p.activeText : p.textDim);
        g.drawText (shortcutText, textArea, juce::Justification::centredRight, false);
    }

    g.setColour (textColour);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    const auto mx = (float) (x + w - margin - 2);
    const auto my = (float) (y + h / 2);

    // A row with a submenu shows the arrow even if it is also ticked.
    if (hasSubMenu)
    {
        juce::Path arrow;
        arrow.startNewSubPath (mx - 1.5f, my - 3.0f);
        arrow.lineTo (mx + 1.5f, my);
        arrow.lineTo (mx - 1.5f, my + 3.0f);
        g.setColour (textColour);
        g.strokePath (arrow, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else if (isTicked)
    {
        // On a lit row the dot is drawn without its voice3 under-layer, as the bar beneath already
        // uses those colours.
        if (! lit)
        {
            g.setColour (p.voice3);
            g.fillEllipse (mx - 2.5f + 0.9f, my - 2.5f + 0.7f, 5.0f, 5.0f);
        }

        g.setColour (lit ? p.activeText : p.teal);
        g.fillEllipse (mx - 2.5f, my - 2.5f, 5.0f, 5.0f);
    }
}

void tooltip (juce::Graphics& g, const juce::String& text, int width, int height,
              const juce::Font& font, const Palette& p, juce::Justification justification)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (p.btnBg);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
    strokeRough (g, roundedRect (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), h - 1.0f, 2.0f), p.keyInk);

    g.setFont (font);
    g.setColour (p.ddText);
    // The 7 units left free on each side match the 14 that KitLookAndFeel::getTooltipBounds adds
    // to the text width.
    g.drawText (text, juce::Rectangle<int> (7, 0, width - 14, height), justification, true);
}

void textEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor, const Palette& p)
{
    if (! editor.isEnabled())
        return;

    // Focus held by a child of the editor counts as well. A read-only editor keeps the plain ink
    // outline even when focused.
    textFieldOutline (g, width, height, p, editor.hasKeyboardFocus (true) && ! editor.isReadOnly());
}

void textFieldOutline (juce::Graphics& g, int width, int height, const Palette& p, bool focused)
{
    strokeRough (g, roundedRect (0.5f, 0.5f, juce::jmax ((float) width - 1.0f, 0.0f), juce::jmax ((float) height - 1.0f, 0.0f), 1.5f),
                 focused ? p.teal : p.keyInk);
}

} // namespace brume::ui::riso
