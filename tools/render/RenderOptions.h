// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line of quillmere-render.

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

struct RenderOptions
{
    juce::String patch = "krakow";      // factory name or a .patch file
    juce::String sample;                // overrides the patch's sample when set
    juce::String midi;                  // a standard MIDI file; empty: the built-in phrase
    std::optional<double> tempo;        // bpm; default the MIDI file's first tempo, else 120
    double rate = 48000.0;
    int block = 512;
    double tail = 4.0;                  // seconds rendered after the last MIDI event
    int bits = 24;                      // 16, 24, or 32 for float
    std::vector<std::pair<juce::String, double>> sets; // --set ID=VALUE in the parameter's own units
    juce::String plugin;                // a built VST3 or LV2 of quillmere to render through
    juce::String output;
    bool quiet = false;
    bool help = false;
};

struct ParsedOptions
{
    RenderOptions options;
    juce::String error; // empty when the command line was understood
};

// Reads the arguments after the program name.
ParsedOptions parseRenderOptions (const juce::StringArray& args);

juce::String renderUsage();
