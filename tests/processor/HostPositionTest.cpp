// SPDX-License-Identifier: GPL-3.0-or-later
// The musical position read from what a host gives: the quarter-note position when there is
// one, else the bar, the time signature and the time.
#include <gtest/gtest.h>

#include "HostPosition.h"

#include <limits>

namespace
{
constexpr double rate = 48000.0;

struct Case
{
    const char* name;
    std::optional<double> ppq, bpm, seconds;
    std::optional<juce::int64> samples, bar;
    std::optional<std::pair<int, int>> signature;
    std::optional<double> expected;
};

juce::AudioPlayHead::PositionInfo positionOf (const Case& c)
{
    juce::AudioPlayHead::PositionInfo info;
    if (c.ppq) info.setPpqPosition (*c.ppq);
    if (c.bpm) info.setBpm (*c.bpm);
    if (c.seconds) info.setTimeInSeconds (*c.seconds);
    if (c.samples) info.setTimeInSamples (*c.samples);
    if (c.bar) info.setBarCount (*c.bar);
    if (c.signature) info.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.signature->first, c.signature->second });
    info.setIsPlaying (true);
    return info;
}

TEST (HostQuarterNotes, ComesFromWhatTheHostGives)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "the host's own position wins", 13.25, 90.0, 1.0, {}, 2, std::pair { 4, 4 }, 13.25 },
        { "a position that is not a number", nan, 90.0, 1.0, {}, {}, {}, std::nullopt },
        // 10 s at 90 bpm is 15 quarters, in the fourth 4/4 bar (from quarter 12).
        { "bar, signature and time agree", {}, 90.0, 10.0, {}, 3, std::pair { 4, 4 }, 15.0 },
        { "time in samples only", {}, 90.0, {}, (juce::int64) (10.0 * rate), 3, std::pair { 4, 4 }, 15.0 },
        // After a tempo change the time alone is off; the host's bar stays right.
        { "the bar holds against the time", {}, 120.0, 10.0, {}, 3, std::pair { 4, 4 }, 12.0 },
        { "bars of 6/8", {}, 60.0, 1.0, {}, 0, std::pair { 6, 8 }, 1.0 },
        { "bar without time", {}, {}, {}, {}, 5, std::pair { 3, 4 }, 15.0 },
        { "time without bar", {}, 120.0, 2.5, {}, {}, {}, 5.0 },
        { "nothing at all", {}, {}, {}, {}, {}, {}, std::nullopt },
        { "no tempo, no bar", {}, {}, 2.0, {}, {}, {}, std::nullopt },
        { "a broken signature", {}, {}, {}, {}, 2, std::pair { 0, 4 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto got = hostQuarterNotes (positionOf (c), rate);
        ASSERT_EQ (got.has_value(), c.expected.has_value()) << c.name;
        if (got)
        {
            EXPECT_NEAR (*got, *c.expected, 1.0e-9) << c.name;
        }
    }
}
} // namespace
