// SPDX-License-Identifier: GPL-3.0-or-later
// The window states the screenshots show, each set up on a fresh processor and editor.
#pragma once

#include "QuillProcessor.h"
#include "editor/QuillEditor.h"

#include <functional>
#include <vector>

namespace shots
{
struct State
{
    const char* name;
    // Brings a fresh processor with its open editor into the state.
    std::function<void (QuillProcessor&, QuillEditor&)> setUp;
    // Paints what lies over the window in its own windows (an open menu), in window pixels.
    std::function<void (QuillEditor&, juce::Graphics&)> overlay = {};
};

const std::vector<State>& states();

// Renders seconds of audio with the notes held, ticking the window 30 times a second.
void play (QuillProcessor& processor, QuillEditor& editor, std::initializer_list<int> notes, double seconds);
} // namespace shots
