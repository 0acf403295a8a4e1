// SPDX-License-Identifier: GPL-3.0-or-later
// A voice's amplitude envelope: attack, decay, sustain and an exponential release,
// with an optional attack-decay loop. Advanced one output sample at a time.
#pragma once

struct EnvelopeTimes
{
    // Stage lengths in samples as divisors (at least 1) and as integer stage ends.
    float attackDivisor = 1.0f, decayDivisor = 1.0f, releaseDivisor = 1.0f;
    int attackEnd = 0, decayEnd = 0, releaseEnd = 0;
    float sustain = 1.0f;
    bool adLoop = false;

    // Times in milliseconds at the host rate; computed once per chunk from the modulated values.
    static EnvelopeTimes make (float attackMs, float decayMs, float sustainLevel, float releaseMs,
                               bool loopAttackDecay, double sampleRate) noexcept;
};

struct Envelope
{
    static constexpr int stageIdle = 0, stageAttack = 1, stageDecay = 2, stageSustain = 3, stageRelease = 4;

    int stage = stageIdle;
    float level = 0.0f;
    float releaseStart = 0.0f;
    float attackStart = 0.0f;
    float displayPosition = -1.0f;   // -1 idle, 0..1 attack, 1..2 decay, 2.5 sustain, 3..4 release
    int counter = 0;                 // samples spent in the current stage

    // One output sample: updates the level and display position, returns the level.
    float advance (const EnvelopeTimes& times) noexcept;

    // Advances numSamples times, writing each sample's level; levels may be null.
    void render (const EnvelopeTimes& times, float* levels, int numSamples) noexcept;

    // Starts the attack from the current level (from 0 when idle).
    void trigger() noexcept;

    // Enters the release from the current level.
    void release() noexcept;

    // Idle and silent.
    void reset() noexcept;

    bool isIdle() const noexcept { return stage == stageIdle; }
};
