// SPDX-License-Identifier: GPL-3.0-or-later
// The amplitude envelope drawn as a shape (attack, decay, sustain and release, or repeating
// attack-decay cycles while the loop is on) with a marker for the voice being followed.
// The editor's refresh writes the fields and repaints; the view only draws them.
//
// Geometry in a w x h view: the curve runs from x 4 to R = w - 4 and from y 6 (full level)
// to B = h - 6 (silence). Each of attack, decay and release takes at most S = (w - 8) * 0.3,
// growing as the 0.4th power of its share of its longest time (5000, 5000 and 8000 ms).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ADSRDisplay : public juce::Component
{
public:
    static constexpr float longestAttackMs = 5000.0f;
    static constexpr float longestDecayMs = 5000.0f;
    static constexpr float longestReleaseMs = 8000.0f;
    static constexpr int maxLoopCycles = 40;
    static constexpr int releasePoints = 24;

    // The curve's corner points worked out for the current fields and size.
    struct Geometry
    {
        float left, right, top, bottom, attackWidth, decayWidth, releaseWidth, sustainY;
    };

    ADSRDisplay();

    void paint (juce::Graphics&) override;

    Geometry geometry() const noexcept;

    // The envelope's outline from (4, B) to (R, B), and the x of the followed voice's marker
    // (only meaningful while position >= 0).
    juce::Path envelopePath() const;
    float markerX() const noexcept;

    // Fields the editor's refresh writes.
    float attackMs = 1.0f;
    float decayMs = 1.0f;
    float sustain = 1.0f;
    float releaseMs = 1.0f;
    float position = -1.0f; // -1 none, 0..1 attack, 1..2 decay, 2..3 sustain, 3..4 release
    float level = 0.0f;
    bool loop = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRDisplay)
};
