// SPDX-License-Identifier: GPL-3.0-or-later
// Where every control of the plug-in window sits on the 640 x 546 design canvas, with its
// name, text, parameter and tooltip.
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

namespace layout
{
// Rectangles below are in units of this canvas, before any window scale.
constexpr int canvasWidth = 640;
constexpr int canvasHeight = 546;

struct Knob
{
    const char* label;
    const char* paramId;
    const char* tooltip;
    juce::Rectangle<int> bounds;
};

// The twenty knobs, in construction and stacking order.
enum KnobIndex
{
    // The order is also the index: EditorRefresh.cpp finds the windows knob's attachment with
    // layout::windows, so a new knob needs its entry at the same place in the knobs table.
    // knobCount must stay last, because its value is the array's size.
    pitch, glide, start, end, windows, grainSize, blur, diffuse, voices, detune, spread,
    attack, decay, sustain, release, saturation, frequency, resonance, envAmount, level, knobCount
};
extern const std::array<Knob, knobCount> knobs;

struct Combo
{
    const char* paramId;
    const char* tooltip;
    juce::Rectangle<int> bounds;
};
// As with the knobs, the enum order is the table order and the last name is the count.
enum ComboIndex { playbackMode, sliceMode, winSyncMode, filterMode, comboCount };
extern const std::array<Combo, comboCount> combos;

struct Toggle
{
    const char* name;
    const char* text;
    const char* paramId;
    const char* tooltip;
    juce::Rectangle<int> bounds;
};
enum ToggleIndex { mono, filterOn, keyTrack, adLoop, winRandom, grainSync, toggleCount };
extern const std::array<Toggle, toggleCount> toggles;

struct Action
{
    const char* name;
    const char* text;
    const char* tooltip;
    juce::Rectangle<int> bounds;
};
enum ActionIndex { load, zoomIn, zoomOut, actionCount };
extern const std::array<Action, actionCount> actions;

struct Section
{
    const char* title;
    juce::Rectangle<float> bounds;
};
extern const std::array<Section, 6> sections;

inline const juce::Rectangle<int> sampleLabel { 20, 170, 200, 14 };
inline const juce::Rectangle<int> tempoLabel { 228, 170, 52, 14 };
inline const juce::Rectangle<int> windowsLabel { 282, 170, 72, 14 };
inline const juce::Rectangle<int> waveform { 20, 62, 600, 100 };
inline const juce::Rectangle<int> envelopeView { 20, 336, 160, 44 };
// Two boxes serve four LFO panels: panels 0 and 2 share the left one, 1 and 3 the right one.
inline const juce::Rectangle<int> lfoBox[2] { { 12, 410, 304, 96 }, { 324, 410, 304, 96 } };
inline const juce::Rectangle<int> titleView { 12, 10, 300, 24 };
inline const juce::Rectangle<int> signatureView { 520, 520, 100, 14 };
inline const juce::Rectangle<int> presetBar { 428, 15, 200, 16 };
inline const juce::Rectangle<int> palettePanel { 52, 42, 536, 185 };
// The update link ends its text left of this point, in the footer's row.
constexpr int updateLinkRight = 640, updateLinkTop = 520, updateLinkHeight = 14;

constexpr float minScale = 0.75f, maxScale = 2.5f, defaultScale = 1.5f;
// These are the canvas times the scale limits and must change with them: 640 x 0.75 = 480, 546 x
// 0.75 = 409.5 rounded up to 410, 640 x 2.5 = 1600 and 546 x 2.5 = 1365.
constexpr int minWidth = 480, maxWidth = 1600, minHeight = 410, maxHeight = 1365;
} // namespace layout
