// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// The host's musical position in quarter notes. Some hosts (and wrappers) leave the
// quarter-note position out and give the bar, the time signature and the time in samples
// instead; the position is then made from those. Nothing when the host gives nothing usable.
std::optional<double> hostQuarterNotes (const juce::AudioPlayHead::PositionInfo& position, double sampleRate);
