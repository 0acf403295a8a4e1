// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostPosition.h"

#include <cmath>

namespace
{
std::optional<double> finiteOrNothing (double v)
{
    return std::isfinite (v) ? std::optional<double> (v) : std::nullopt;
}

// Quarter notes since the start, from the time and the tempo: exact while the tempo stays.
std::optional<double> fromTime (const juce::AudioPlayHead::PositionInfo& position, double sampleRate)
{
    const auto bpm = position.getBpm();
    if (! bpm.hasValue() || ! (*bpm > 0.0) || ! std::isfinite (*bpm))
        return {};

    std::optional<double> seconds;
    if (const auto s = position.getTimeInSeconds())
        seconds = finiteOrNothing (*s);
    else if (const auto samples = position.getTimeInSamples(); samples.hasValue() && sampleRate > 0.0)
        seconds = finiteOrNothing ((double) *samples / sampleRate);
    if (! seconds)
        return {};
    return finiteOrNothing (*seconds * *bpm / 60.0);
}

struct Bar
{
    double start = 0.0, length = 4.0; // quarter notes
};

std::optional<Bar> currentBar (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto bar = position.getBarCount();
    const auto signature = position.getTimeSignature();
    if (! bar.hasValue() || ! signature.hasValue() || signature->numerator <= 0 || signature->denominator <= 0)
        return {};
    const double length = signature->numerator * 4.0 / signature->denominator;
    const auto start = finiteOrNothing ((double) *bar * length);
    if (! start)
        return {};
    return Bar { *start, length };
}
} // namespace

std::optional<double> hostQuarterNotes (const juce::AudioPlayHead::PositionInfo& position, double sampleRate)
{
    if (const auto ppq = position.getPpqPosition())
        return finiteOrNothing (*ppq);

    const auto timed = fromTime (position, sampleRate);
    const auto bar = currentBar (position);
    if (timed && bar)
    {
        // The host's bar is right even after tempo changes, which the time alone does not know
        // of; the place within the bar is then taken from the time, kept inside the bar.
        const double within = *timed - bar->start;
        if (within >= 0.0 && within < bar->length)
            return timed;
        return bar->start + (within - bar->length * std::floor (within / bar->length));
    }
    if (timed)
        return timed;
    if (bar)
        return bar->start;
    return {};
}
