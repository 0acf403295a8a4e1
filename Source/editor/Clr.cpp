// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clr.h"

namespace Clr
{
// These must stay above the initialiser at the end: globals in one source file are constructed in
// order, and setFrom assigns to all of them during start-up.
juce::Colour bg, panel, panelBorder, textDark, caption, text, value, textDim, waveText,
             btnBg, btnBorder, ddText, btnText, caret, active, activeText, btnActive,
             waveArea, dash, ink, waveFill;
std::array<juce::Colour, 4> lfoTint, lfoText, voice;
brume::ui::Palette pal;

// Colours are copied by value, so editing pal alone changes none of the named ones; call this
// again instead. Some sources serve twice: teal fills the waveform and marks the first voice, and
// lfoTint3 is also the fourth voice's colour.
void setFrom (const brume::ui::Palette& p)
{
    pal = p;
    bg = p.paper;
    panel = p.panel;
    panelBorder = p.panelBorder;
    textDark = p.textDark;
    caption = p.caption;
    text = p.label;
    value = p.value;
    textDim = waveText = p.textDim;
    btnBg = p.btnBg;
    btnBorder = p.btnBorder;
    ddText = p.ddText;
    btnText = p.btnText;
    caret = p.caret;
    active = p.active;
    activeText = p.activeText;
    btnActive = p.btnActive;
    waveArea = p.waveArea;
    dash = p.dash;
    ink = p.keyInk;
    waveFill = p.teal;
    lfoTint = { p.pink, p.violet, p.lfoTint3, p.lfoTint4 };
    lfoText = { p.lfoText1, p.lfoText2, p.lfoText3, p.lfoText4 };
    voice = { p.teal, p.voice2, p.voice3, p.lfoTint3 };
}

namespace
{
    // Start from the light defaults so that anything drawn before the first applyTheme looks sane.
    [[maybe_unused]] const bool initialised = (setFrom (brume::ui::Palette::defaults (true)), true);
}
} // namespace Clr
