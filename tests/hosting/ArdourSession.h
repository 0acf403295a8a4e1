// SPDX-License-Identifier: GPL-3.0-or-later
// Renders MIDI through a built quillmere in Ardour's headless Lua session tool: the session is
// made in a folder of its own, with Ardour's "None" backend, and the plug-in's state arrives
// through Ardour's own preset mechanism for the format.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace quilltest::ardour
{
enum class Format
{
    lv2,
    vst3
};

inline const char* formatName (Format f) { return f == Format::lv2 ? "LV2" : "VST3"; }

struct Note
{
    int pitch = 60;
    double start = 0.0;  // quarter notes
    double length = 1.0; // quarter notes
    int velocity = 100;
};

struct Job
{
    Format format = Format::lv2;
    juce::File folder;       // everything the run writes goes below it
    juce::MemoryBlock state; // the plug-in's state, as getStateInformation gives it
    std::vector<Note> notes;
    double tempo = 120.0;
    double seconds = 4.0;
    double rate = 48000.0;
    int timeoutSeconds = 90;
    bool presetAtCreation = false; // the preset comes with the new track, not after it
    juce::String watched;          // the label of a parameter whose value the host shows after a preset loaded on a made track
};

struct Result
{
    bool finished = false;    // the session tool ended by itself within the time allowed
    bool presetLoaded = false;
    bool exported = false;
    bool closed = false;      // the session was closed and the tool went on
    juce::uint32 exitCode = 1;
    double watchedValue = -1.0; // the host's value of the watched parameter (normalised for VST3, plain for LV2)
    juce::String log;           // what the tool printed
    juce::AudioBuffer<float> audio;
};

// The session tool, or an empty text when Ardour is not installed.
juce::String luaTool();
juce::String installHint();

Result render (const Job& job);
} // namespace quilltest::ardour
