// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quill::vst3
{
// Puts a handler of its own between every VST3 edit controller that listens to the processor
// and the host's component handler, one that passes restart requests on to the host from the
// message loop instead of from inside the call that made them; edits go straight through.
// The framework's controller asks the host to re-read every parameter from within
// setComponentState, and a host that holds one of its own locks around that call and takes the
// same lock again to answer the request (Ardour 7 does both with the plug-in's process lock when
// it loads a preset) would wait there for itself. Call it when the state is about to be
// restored: hosts hand the state to the component before they hand it to the controller.
// Controllers that already have the handler, or have no host handler, are left as they are.
void deferHostRestarts (juce::AudioProcessor& processor);
} // namespace quill::vst3
