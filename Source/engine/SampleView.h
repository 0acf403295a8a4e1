// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Read-only view of the loaded sample, valid while the sample lock is held.
// A null buffer means no sample has been loaded yet.
struct SampleView
{
    const juce::AudioBuffer<float>* buffer = nullptr;
    double fileRate = 44100.0;

    bool loaded() const noexcept { return buffer != nullptr; }
    int frames() const noexcept { return buffer != nullptr ? buffer->getNumSamples() : 0; }
    int channels() const noexcept { return buffer != nullptr ? buffer->getNumChannels() : 0; }
};
