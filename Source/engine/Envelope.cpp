// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Envelope.h"

#include "engine/FastMath.h"

#include <algorithm>

namespace
{
    // Splits one stage time into a divisor for the progress ratio and a whole-sample end: 500 ms
    // at 48000 Hz gives 24000 for both, while 0 ms gives divisor 1 and end 0, so the ratio never
    // divides by zero.
    void stageLength (float milliseconds, double sampleRate, float& divisor, int& end) noexcept
    {
        const double length = static_cast<double> (milliseconds) / 1000.0 * sampleRate;
        // The cap of 2.0e9 keeps the cast to int below within range, even for an infinite length.
        const double safe = length > 0.0 ? std::min (length, 2.0e9) : 0.0;   // NaN and negatives give 0
        divisor = static_cast<float> (std::max (safe, 1.0));
        end = static_cast<int> (safe);
    }
}

EnvelopeTimes EnvelopeTimes::make (float attackMs, float decayMs, float sustainLevel, float releaseMs,
                                   bool loopAttackDecay, double sampleRate) noexcept
{
    EnvelopeTimes t;
    stageLength (attackMs, sampleRate, t.attackDivisor, t.attackEnd);
    stageLength (decayMs, sampleRate, t.decayDivisor, t.decayEnd);
    stageLength (releaseMs, sampleRate, t.releaseDivisor, t.releaseEnd);
    t.sustain = sustainLevel;
    t.adLoop = loopAttackDecay;
    return t;
}

// The level is worked out before the counter moves on, so with attackEnd 4 and divisor 4 the
// attack gives t = 0, 0.25, 0.5, 0.75, and the peak of 1 is the first decay sample. A stage of
// length 0 still takes one sample.
float Envelope::advance (const EnvelopeTimes& times) noexcept
{
    switch (stage)
    {
        case stageAttack:
        {
            // If the times shrink while a stage is running, the counter can already be past the
            // new divisor; the limit holds t at 1 and the >= test below then ends the stage.
            const float t = std::min (static_cast<float> (counter) / times.attackDivisor, 1.0f);
            level = attackStart + t * (1.0f - attackStart);
            displayPosition = t;
            if (++counter >= times.attackEnd)
            {
                attackStart = 0.0f;
                stage = stageDecay;
                counter = 0;
            }
            break;
        }
        case stageDecay:
        {
            const float t = std::min (static_cast<float> (counter) / times.decayDivisor, 1.0f);
            // When looping, the decay falls to 0 whatever the sustain level, which meets the next
            // attack's start at 0 without a jump.
            level = times.adLoop ? 1.0f - t : 1.0f + (times.sustain - 1.0f) * t;
            displayPosition = 1.0f + t;
            if (++counter >= times.decayEnd)
            {
                if (times.adLoop)
                {
                    stage = stageAttack;
                    attackStart = 0.0f;
                }
                else
                {
                    stage = stageSustain;
                }
                counter = 0;
            }
            break;
        }
        case stageSustain:
            level = times.sustain;
            displayPosition = 2.5f;
            break;
        case stageRelease:
        {
            const float t = std::min (static_cast<float> (counter) / times.releaseDivisor, 1.0f);
            level = releaseStart * FastMath::exp (-6.9f * t);   // about -60 dB at the end
            displayPosition = 3.0f + t;
            if (++counter >= times.releaseEnd)
            {
                stage = stageIdle;
                // Replaces the level just computed, so the sample that ends the release is exactly
                // 0.
                level = 0.0f;
                displayPosition = -1.0f;
                counter = 0;
            }
            break;
        }
        default:
            stage = stageIdle;
            level = 0.0f;
            displayPosition = -1.0f;
            break;
    }
    return level;
}

void Envelope::render (const EnvelopeTimes& times, float* levels, int numSamples) noexcept
{
    // Without a buffer the state still has to move on sample by sample, so that a later call
    // continues from the right place.
    if (levels == nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
            advance (times);
        return;
    }

    // Stretch by stretch: within a stage each sample's level depends only on its counter, so a
    // stretch is one plain loop with the same arithmetic as advance; the stage's last sample
    // then goes through advance for the change of stage.
    int i = 0;
    while (i < numSamples)
    {
        const int left = numSamples - i;
        float* out = levels + i;
        int m = 0;   // samples of the stretch, before the one that ends the stage
        switch (stage)
        {
            case stageAttack:
            {
                // Leaves out the sample that ends the stage: attackEnd 100 with counter 0 gives
                // 99, and advance takes the last one. The lower bound covers a zero-length stage
                // or a counter already past the end.
                m = std::clamp (times.attackEnd - counter - 1, 0, left);
                const float start = attackStart, rise = 1.0f - attackStart, divisor = times.attackDivisor;
                for (int k = 0; k < m; ++k)
                    out[k] = start + std::min (static_cast<float> (counter + k) / divisor, 1.0f) * rise;
                if (m > 0)
                    displayPosition = std::min (static_cast<float> (counter + m - 1) / divisor, 1.0f);
                break;
            }
            case stageDecay:
            {
                m = std::clamp (times.decayEnd - counter - 1, 0, left);
                const float divisor = times.decayDivisor, fall = times.sustain - 1.0f;
                if (times.adLoop)
                    for (int k = 0; k < m; ++k)
                        out[k] = 1.0f - std::min (static_cast<float> (counter + k) / divisor, 1.0f);
                else
                    for (int k = 0; k < m; ++k)
                        out[k] = 1.0f + fall * std::min (static_cast<float> (counter + k) / divisor, 1.0f);
                if (m > 0)
                    displayPosition = 1.0f + std::min (static_cast<float> (counter + m - 1) / divisor, 1.0f);
                break;
            }
            case stageSustain:
                // Nothing in the sustain stage ends it, so it fills the rest of the block.
                m = left;
                std::fill_n (out, m, times.sustain);
                displayPosition = 2.5f;
                break;
            case stageRelease:
            {
                m = std::clamp (times.releaseEnd - counter - 1, 0, left);
                const float start = releaseStart, divisor = times.releaseDivisor;
                for (int k = 0; k < m; ++k)
                    out[k] = start * FastMath::exp (-6.9f * std::min (static_cast<float> (counter + k) / divisor, 1.0f));
                if (m > 0)
                    displayPosition = 3.0f + std::min (static_cast<float> (counter + m - 1) / divisor, 1.0f);
                break;
            }
            default:
                break;
        }

        if (m > 0)
        {
            level = out[m - 1];
            // Sustain has no end to count towards, and advance leaves its counter alone too.
            if (stage != stageSustain)
                counter += m;
            i += m;
            continue;
        }
        // Reached with m at 0: the sample that ends a stage, or an idle one. The next pass then
        // looks at the stage afresh.
        levels[i++] = advance (times);
    }
}

void Envelope::trigger() noexcept
{
    // A retrigger at level 0.6 rises from 0.6 to 1 over the full attack time, avoiding a jump to
    // 0.
    attackStart = stage == stageIdle ? 0.0f : level;
    stage = stageAttack;
    counter = 0;
}

void Envelope::release() noexcept
{
    // Calling this again during a release starts a new full-length fall from the level reached so
    // far.
    releaseStart = level;
    stage = stageRelease;
    counter = 0;
}

void Envelope::reset() noexcept
{
    *this = Envelope{};
}
