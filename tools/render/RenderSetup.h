// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Puts the instrument into the state a render asks for: patch, sample and parameter settings.

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QuillProcessor;

// Loads the patch (a factory name, a .patch file, or a patch of the user's patch folder),
// then the sample, then the --set values. False, with a message, on the first failure; a
// render without any sample to play is a failure too.
bool setUpInstrument (QuillProcessor& processor, const RenderOptions& options, juce::String& error);

// Loads a built quillmere VST3 or LV2 and gives it the state of `configured`. Nothing, with
// a message, when the file is not a plug-in, not quillmere, or does not load.
std::unique_ptr<juce::AudioPluginInstance> loadPluginLike (const juce::String& path, QuillProcessor& configured,
                                                           double rate, int block, juce::String& error);
