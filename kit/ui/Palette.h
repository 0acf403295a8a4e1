// SPDX-License-Identifier: GPL-3.0-or-later
// The named colours of the light or the dark look, and the nine user-editable tokens.
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace brume::ui
{

struct Palette
{
    // Token colours (the user may edit these).
    juce::Colour paper, panel, keyInk, label, value, teal, yellow, pink, violet;

    // Copies of key ink.
    juce::Colour panelBorder, textDark, caption, btnBorder, ddText, btnText, caret, highlightText;

    // Copies of panel, teal, pink and violet.
    juce::Colour btnBg, waveArea, active, lfoTint4, voice3, voice2;

    // Fixed per mode, never following a token.
    juce::Colour activeText, textDim, btnActive, offText, dash, lfoTint3;
    juce::Colour lfoText1, lfoText2, lfoText3, lfoText4, dots;

    bool light = true;

    // The built-in palette of a mode, before any token edit (copies already derived).
    static Palette defaults (bool light);

    // Refills every slot that copies a token or depends only on the mode.
    void deriveCopies();
};

struct Token
{
    const char* name;
    juce::Colour Palette::* slot;
};

// The first seven tokens ("paper" .. "yellow"); "pink" and "violet" follow as indices 7 and 8.
const std::vector<Token>& tokens();

constexpr int tokenCount = 9;

// Name of token index (0..8); any index of 8 or more gives "violet".
const char* tokenName (int index);

// The slot of token index (0..8) in p, for reading and writing.
juce::Colour& tokenColour (Palette& p, int index);
const juce::Colour& tokenColour (const Palette& p, int index);

} // namespace brume::ui
