// SPDX-License-Identifier: GPL-3.0-or-later
// Global colours the synth's look-and-feel and views read. The editor's applyTheme is their
// only writer (through Clr::setFrom); until then they hold the light defaults.
#pragma once

#include "kit/ui/Palette.h"
#include <array>

namespace Clr
{
extern juce::Colour bg, panel, panelBorder, textDark, caption, text, value, textDim, waveText,
                    btnBg, btnBorder, ddText, btnText, caret, active, activeText, btnActive,
                    waveArea, dash, ink, waveFill;

// Tints and text colours of LFOs 1 to 4, and the colours of the voice marks.
extern std::array<juce::Colour, 4> lfoTint, lfoText, voice;

// A copy of the whole current palette.
extern brume::ui::Palette pal;

// Copies palette into pal and fills every named colour from it.
void setFrom (const brume::ui::Palette& palette);
} // namespace Clr
