// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/EngineParams.h"

namespace quilltest
{
// Tests set the modulated values; the raw ones a note start and the grid read follow them
// unless a test sets them apart afterwards.
inline void rawFollowsModulated (EngineParams& p)
{
    p.raw.globalTune = p.globalTune;
    p.raw.unisonDetune = p.unisonDetune;
    p.raw.grainSize = p.grainSize;
    p.raw.unisonCount = p.unisonCount;
    p.raw.grainSync = p.grainSync;
    p.raw.playbackMode = p.playbackMode;
    p.grid.raw.loopStart = p.loopStart;
    p.grid.raw.loopEnd = p.loopEnd;
    p.grid.raw.sliceMode = p.sliceMode;
}
} // namespace quilltest
