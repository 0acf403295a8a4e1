// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Envelope.h"

#include "engine/FastMath.h"

#include <algorithm>

namespace
{
    void stageLength (float milliseconds, double sampleRate, float& divisor, int& end) noexcept
    {
        const double length = static_cast<double> (milliseconds) / 1000.0 * sampleRate;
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

float Envelope::advance (const EnvelopeTimes& times) noexcept
{
    switch (stage)
    {
        case stageAttack:
        {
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
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = advance (times);
        if (levels != nullptr)
            levels[i] = l;
    }
}

void Envelope::trigger() noexcept
{
    attackStart = stage == stageIdle ? 0.0f : level;
    stage = stageAttack;
    counter = 0;
}

void Envelope::release() noexcept
{
    releaseStart = level;
    stage = stageRelease;
    counter = 0;
}

void Envelope::reset() noexcept
{
    *this = Envelope{};
}
