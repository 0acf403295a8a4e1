// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Estimates a sample's tempo in beats per minute from the onsets of its first channel
// over its first 60 seconds: an onset curve of 256-frame blocks, autocorrelated at the
// lags of every beat of every tempo from 60 to 240 bpm in half steps (each beat's lag
// rounded on its own, so the beats stay in phase), slowest among equal scores, and
// doubled when twice the winner (at most 240) scores at least 85 % as well on the beats it
// adds between the winner's.
// Returns 0 when there is no estimate (fewer than 2048 frames, a rate of 256 frames a
// minute or less, no channel, or a curve without onsets); 120 when no lag fits the curve.
float estimateTempo (const juce::AudioBuffer<float>& buffer, double fileRate);
