// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorLayout.h"

namespace layout
{
// Each row holds a caption, the parameter id, a help text and the bounds as x, y, width and
// height. Ids must match the parameter tree exactly. Neighbours in a group touch: the first knob
// spans 20 to 64 and the next starts at 64. If the declared count exceeds the rows, the array is
// silently padded with empty entries; too many rows fail to compile. The level knob comes last
// although it sits in the upper row.
const std::array<Knob, knobCount> knobs { {
    { "pitch", "globalTune", "tape pitch, plus or minus 24 semitones", { 20, 232, 44, 57 } },
    { "glide", "glide", "portamento between notes", { 64, 232, 44, 57 } },
    { "start", "loopStart", "where the loop starts", { 108, 232, 44, 57 } },
    { "end", "loopEnd", "where the loop ends", { 152, 232, 44, 57 } },
    { "windows", "windowSizeIdx", "how many windows the sample is cut into", { 220, 232, 44, 57 } },
    { "grain size", "grainSize", "grain size, or a multiple when grain sync is on", { 264, 232, 44, 57 } },
    { "blur", "crossfade", "crossfade between grains", { 308, 232, 44, 57 } },
    { "diffuse", "feedback", "reverb and diffusion", { 352, 232, 44, 57 } },
    { "voices", "unisonCount", "unison voices", { 396, 232, 44, 57 } },
    { "detune", "unisonDetune", "unison detune", { 440, 232, 44, 57 } },
    { "spread", "unisonSpread", "unison stereo spread", { 484, 232, 44, 57 } },
    { "attack", "envAttack", "envelope attack", { 188, 336, 44, 57 } },
    { "decay", "envDecay", "envelope decay", { 232, 336, 44, 57 } },
    { "sustain", "envSustain", "envelope sustain", { 276, 336, 44, 57 } },
    { "release", "envRelease", "envelope release", { 320, 336, 44, 57 } },
    { "saturation", "saturation", "filter drive", { 388, 336, 58, 57 } },
    { "frequency", "filterFreq", "filter cutoff", { 446, 336, 58, 57 } },
    { "resonance", "filterRes", "filter resonance", { 504, 336, 58, 57 } },
    { "env amount", "filterEnvAmt", "how far the envelope moves the cutoff", { 562, 336, 58, 57 } },
    { "level", "volume", "output level. above 0 db adds warm drive", { 576, 232, 44, 57 } },
} };

// The first text is the parameter id; there is no caption. The winSyncMode box sits in the sample
// section, and typing a window count can change it too.
const std::array<Combo, comboCount> combos { {
    { "playbackMode", "how the sample plays back", { 92, 209, 104, 16 } },
    { "sliceMode", "the order the windows play in", { 350, 209, 84, 16 } },
    { "winSyncMode", "window count from the session tempo, or set by hand", { 474, 169, 96, 16 } },
    { "filterMode", "filter type", { 480, 313, 84, 16 } },
} };

// The first text names the toggle and the third is the parameter id; they can differ, as with loop
// and adLoop. The mono toggle lies above all the sections, which start at y 42.
const std::array<Toggle, toggleCount> toggles { {
    { "mono", "mono", "monoMode", "one voice or many", { 388, 15, 34, 16 } },
    { "filterOn", "on", "filterEnabled", "filter on or off", { 446, 314, 28, 14 } },
    { "keytrack", "key track", "filterKeytrack", "the cutoff follows the note played", { 570, 314, 50, 14 } },
    { "loop", "loop", "adLoop", "loop the attack and decay", { 320, 314, 44, 14 } },
    { "winRandom", "random", "winRandom", "play the windows in random order", { 440, 210, 44, 14 } },
    { "grainSync", "grain sync", "grainSync", "lock the grain size to the window length", { 490, 210, 62, 14 } },
} };

// These have no parameter id, since they trigger actions. They share a row with the winSyncMode
// box at 6-pixel gaps: zoom in ends at 468, the box spans 474 to 570 and load starts at 576, so
// widening one means moving its neighbours.
const std::array<Action, actionCount> actions { {
    { "load", "load", "load an audio file, up to 60 seconds", { 576, 170, 44, 14 } },
    { "+", "zoom in", "zoom in on the waveform", { 420, 170, 48, 14 } },
    { "-", "zoom out", "zoom out of the waveform", { 362, 170, 52, 14 } },
} };

// Boxes are 8 pixels apart: playback ends at x 204 and flakes starts at 212. The controls above
// use the same coordinates, not offsets within a box, so moving a section means moving its
// controls as well.
const std::array<Section, 6> sections { {
    { "sample", { 12, 42, 616, 152 } },
    { "playback", { 12, 202, 192, 96 } },
    { "flakes", { 212, 202, 348, 96 } },
    { "out", { 568, 202, 60, 96 } },
    { "envelope", { 12, 306, 360, 96 } },
    { "filter", { 380, 306, 248, 96 } },
} };
} // namespace layout
