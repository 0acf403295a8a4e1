// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One unison copy of a voice: where it reads the sample and how fast. Its filter states live
// with its voice, side by side with those of the other copies.
struct GrainPlayer
{
    bool active = false;
    int note = 0;
    int voice = 0;
    int unisonIndex = 0;
    bool reversed = false;
    double targetRate = 1.0;  // frames per output sample, negative when reversed
    double currentRate = 1.0; // follows the target through glide

    int windowIndex = 0;      // position in the play order of the window being played
    double position = 0.0;    // read position in frames
    double grainPhase = 0.0;  // output samples since the current window step began
    double windowPeriod = 64.0;
    int regionStart = 0;
    int regionEnd = 0;

    double crossfadePosition = 0.0; // read position of the sound being faded out
    double crossfadePhase = 0.0;    // its grain phase, for its blur gain
    double crossfadePeriod = 64.0;  // and its window period
    int crossfadeCount = 0;         // samples left; 0 means no crossfade
    int crossfadeLength = 0;

    // Inactive, rate 1, phase 0, no crossfade.
    void reset() noexcept
    {
        active = false;
        currentRate = 1.0;
        grainPhase = 0.0;
        crossfadeCount = 0;
    }
};
