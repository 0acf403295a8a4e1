// SPDX-License-Identifier: GPL-3.0-or-later
// The riso-print drawing routines: rough outlines, dot screens, paper grain and
// misregistered two-ink faces. Message thread only.
#pragma once

#include "Palette.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace brume::ui::riso
{

// Roughness every outline of the look uses: displacement of at most 0.32 units,
// noise sampled at 0.42 per unit.
constexpr float roughDisplacement = 0.32f;
constexpr float roughNoiseScale = 0.42f;

// The path flattened into steps of at most 1.25 units, each point moved by noise.
juce::Path rough (const juce::Path& path,
                  float displacement = roughDisplacement,
                  float noiseScale = roughNoiseScale);

// The 1024 x 1024 paper grain of a mode, built once per process and cached.
const juce::Image& grainTile (bool light);

// A cached tile of 5 x 5 dots, four times oversampled (draw it under scale(0.25)).
const juce::Image& dotTile (juce::Colour colour, float spacing, float radius);

// Fills area with a dot screen anchored at the context's origin.
void fillDots (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
               float spacing = 2.4f, float radius = 0.5f);

// A dot-screen shadow of a box, offset by (2.5, 2.5); drawn before the box's face.
void panelShadow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                  float spacing = 2.0f);

// A face filled with `fill` and its rough outline in `ink`, half a unit inside the area's edge:
// the panels, boxes, fields and switches of the look.
void roughFace (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour ink, float corner);

// A button face: panel with a rough outline, or (on) the teal print over a pink copy.
void box (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, bool on, float corner);

// Background of a popup menu or dialog.
void menuBackground (juce::Graphics& g, int width, int height, const Palette& p);

// One popup-menu row.
void menuItem (juce::Graphics& g, juce::Rectangle<int> area,
               bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
               const juce::String& text, const juce::String& shortcutText,
               const juce::Font& font, const Palette& p, int margin);

// A tooltip body.
void tooltip (juce::Graphics& g, const juce::String& text, int width, int height,
              const juce::Font& font, const Palette& p, juce::Justification justification);

// Outline of a text field: teal with focus, key ink without, nothing when disabled.
void textEditorOutline (juce::Graphics& g, int width, int height,
                        juce::TextEditor& editor, const Palette& p);

// The rough outline of a text field of width x height, teal when focused, else key ink.
void textFieldOutline (juce::Graphics& g, int width, int height, const Palette& p, bool focused);

// The tiled grain fill every caller uses: the mode's grain tile at half size.
juce::FillType grainFill (bool light);

// A dot screen as a fill, anchored at the context's origin: the dotTile of colour, spacing
// and radius drawn at a quarter of its size. Fills any shape with dots.
juce::FillType dotFill (juce::Colour colour, float spacing, float radius);

// Stroke of every rough outline: 1.0 wide, curved joints, rounded ends.
juce::PathStrokeType outlineStroke (float width = 1.0f);

} // namespace brume::ui::riso
