// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The raw (stored, unmodulated) parameter values the window grid is cut and ordered from.
// The processor fills it from the parameter tree's raw values whenever it asks for a rebuild.
struct GridSettings
{
    float winSyncMode = 0.0f;    // raw `winSyncMode`: 0 "sync - session", 1 "manual"
    float windowSizeIdx = 9.0f;  // raw `windowSizeIdx`, 0..18
    float manualWindows = 32.0f; // raw `manualWindows`, 1..512
    float sliceMode = 0.0f;      // raw `sliceMode`: 0 "sequential", 1 "shuffle once", 2 "shuffle each"
    float loopStart = 0.0f;      // raw `loopStart`, percent
    float loopEnd = 100.0f;      // raw `loopEnd`, percent
};
