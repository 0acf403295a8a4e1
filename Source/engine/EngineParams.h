// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WindowGrid.h"

// Every parameter value the voices read in one chunk, filled once per chunk by the processor.
// "Modulated" fields come from the LFO bank's value function (glided, then LFO-modulated);
// "raw" fields are the parameter tree's stored values, neither glided nor modulated.
// Choice, bool and int parameters are passed as the floats the bank returns; the engine
// truncates or compares them itself.
struct EngineParams
{
    // Host.
    double sampleRate = 44100.0; // the prepared host rate
    int outputChannels = 2;      // channels of the output bus (the right side reads the sample's second channel only with 2 or more)

    // Per-chunk grid refresh: host tempo and transport, modulated `winSyncMode`, `windowSizeIdx`
    // and `manualWindows`, and the raw grid settings (raw `winSyncMode`, `windowSizeIdx`,
    // `manualWindows`, `sliceMode`, `loopStart`, `loopEnd`).
    WindowGrid::ChunkInput grid;

    // Raw values read when a note starts.
    struct NoteStart
    {
        float globalTune = 0.0f;   // raw `globalTune`, semitones
        float unisonDetune = 0.0f; // raw `unisonDetune`
        float grainSize = 100.0f;  // raw `grainSize`, percent
        float unisonCount = 1.0f;  // raw `unisonCount`, 1..4
        float grainSync = 0.0f;    // raw `grainSync`
        float playbackMode = 0.0f; // raw `playbackMode`
        // raw `loopStart` and `loopEnd` are grid.raw.loopStart and grid.raw.loopEnd
    } raw;

    // Modulated values.
    float monoMode = 0.0f;       // `monoMode`
    float globalTune = 0.0f;     // `globalTune`, semitones
    float unisonCount = 1.0f;    // `unisonCount`
    float unisonDetune = 0.0f;   // `unisonDetune`
    float unisonSpread = 0.5f;   // `unisonSpread`
    float glide = 0.0f;          // `glide`, seconds
    float loopStart = 0.0f;      // `loopStart`, percent
    float loopEnd = 100.0f;      // `loopEnd`, percent
    float grainSize = 100.0f;    // `grainSize`, percent
    float grainSync = 0.0f;      // `grainSync`
    float crossfade = 0.0f;      // `crossfade` (blur), percent
    float fadeIn = 0.0f;         // `fadeIn`, percent of the sample
    float fadeOut = 0.0f;        // `fadeOut`, percent of the sample
    float playbackMode = 0.0f;   // `playbackMode`: 0 loop quantized, 1 loop unquantized, 2 one shot, 3 time stretch
    float sliceMode = 0.0f;      // `sliceMode`: 0 sequential, 1 shuffle once, 2 shuffle each
    float winRandom = 0.0f;      // `winRandom`

    float envAttack = 1.0f;      // `envAttack`, ms
    float envDecay = 200.0f;     // `envDecay`, ms
    float envSustain = 1.0f;     // `envSustain`
    float envRelease = 300.0f;   // `envRelease`, ms
    float adLoop = 0.0f;         // `adLoop`

    float saturation = 0.0f;     // `saturation`, percent
    float filterEnabled = 0.0f;  // `filterEnabled`
    float filterMode = 1.0f;     // `filterMode`, 0..7
    float filterFreq = 5000.0f;  // `filterFreq`, Hz
    float filterRes = 0.3f;      // `filterRes`
    float filterKeytrack = 0.0f; // `filterKeytrack`
    float filterEnvAmt = 0.0f;   // `filterEnvAmt`

    float feedback = 0.0f;       // `feedback` (diffuse), percent
};
