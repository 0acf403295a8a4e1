// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two factory samples. Both are eight bars of 4/4 at 90 bpm (21.33 s at 48 kHz), built
// on C so that MIDI note 48 (C3) plays them in tune, with a note on every beat for a steady
// pulse. They are computed from fixed seeds and come out identical on every run.

#include "SampleSynth.h"

namespace factorysamples
{
constexpr double tempoBpm = 90.0;
constexpr int beatsPerBar = 4;
constexpr int bars = 8;
constexpr int framesPerBeat = 32000; // 60 / 90 s at 48 kHz: 125 blocks of 256 frames
constexpr int totalFrames = framesPerBeat * beatsPerBar * bars;
constexpr double peakDb = -3.0;

inline double beatSeconds() { return framesPerBeat / samplesynth::sampleRate; }

// "waves": surf swelling in and breaking every two bars over a soft C chord, with a
// marimba-like figure on every beat.
samplesynth::Stereo makeWaves();

// "birds": several birds calling on and between the beats over a soft C bed and a
// kalimba-like pulse on the first and third beat.
samplesynth::Stereo makeBirds();
} // namespace factorysamples
