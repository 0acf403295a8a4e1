// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two stereo renders sample for sample.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace quilltest
{
// The first sample at which two renders of the same length differ in any bit, or -1.
inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                return i;
    return -1;
}
} // namespace quilltest
