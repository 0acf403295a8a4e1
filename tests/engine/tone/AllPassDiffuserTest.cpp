// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AllPassDiffuser.h"
#include "engine/CodePaths.h"
#include "engine/FastMath.h"
#include "engine/OutputStage.h"

#include "engine/tone/CodePathBuild.h"
#include "engine/tone/ToneSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace
{
    constexpr int horizon = AllPassDiffuser::lineLength;

    // The samples at which comb k reads back what was written at sample 0: t = delay(t),
    // with the delay wobbling by sin(2 pi phase) * 24 around its base, phase advancing
    // (as a float) before every read.
    std::vector<int> combHits (int k)
    {
        const float start[] = { 0.0f, 0.25f, 0.5f, 0.75f };
        float phase = start[k];
        std::vector<int> hits;
        for (int t = 0; t < horizon; ++t)
        {
            phase += AllPassDiffuser::combPhaseIncrements[(size_t) k];
            if (phase > 1.0f)
                phase -= 1.0f;
            const double wobble = std::sin (2.0 * tonetest::pi * phase) * 24.0 + AllPassDiffuser::combBaseDelays[(size_t) k];
            const int delay = std::clamp ((int) wobble, 64, horizon - 1);
            if (t == delay)
                hits.push_back (t);
        }
        return hits;
    }

    // Impulse response of one stage "out = d - s/2, line = s + d/2" with delay D:
    // -1/2 at 0, then 1, 1/2, 1/4, ... at D, 2D, 3D, ...
    std::map<int, double> stageResponse (int delay)
    {
        std::map<int, double> h { { 0, -0.5 } };
        double a = 1.0;
        for (int t = delay; t < horizon; t += delay, a *= 0.5)
            h[t] = a;
        return h;
    }

    std::map<int, double> convolve (const std::map<int, double>& a, const std::map<int, double>& b)
    {
        std::map<int, double> out;
        for (auto [ta, va] : a)
            for (auto [tb, vb] : b)
                if (ta + tb < horizon)
                    out[ta + tb] += va * vb;
        return out;
    }

    TEST (AllPassDiffuser, AnImpulseReappearsAtTheCombAndAllPassLags)
    {
        std::map<int, double> expected;
        for (int k = 0; k < AllPassDiffuser::numCombs; ++k)
        {
            const auto hits = combHits (k);
            ASSERT_FALSE (hits.empty());
            for (int t : hits)
            {
                EXPECT_NEAR (t, AllPassDiffuser::combBaseDelays[(size_t) k], 24);
                expected[t] += 0.25;
            }
        }
        for (int d : AllPassDiffuser::allPassDelays)
            expected = convolve (expected, stageResponse (d));

        auto diffuser = std::make_unique<AllPassDiffuser>();
        int nonZero = 0;
        for (int t = 0; t < horizon; ++t)
        {
            const float y = diffuser->process (t == 0 ? 1.0f : 0.0f, 0.0f);
            const auto it = expected.find (t);
            const double want = it == expected.end() ? 0.0 : it->second;
            ASSERT_NEAR (y, want, 1e-6) << "sample " << t;
            nonZero += y != 0.0f;
        }
        EXPECT_GT (nonZero, 20);
        // nothing before the shortest comb has come round
        EXPECT_EQ (expected.begin()->first, combHits (3).front());
    }

    TEST (AllPassDiffuser, CombFeedbackIsLimitedToNinetySevenHundredths)
    {
        const auto x = tonetest::noise (0.3, 20000);
        struct Case { float given, acts; };
        for (auto c : { Case { 1.5f, 0.97f }, Case { 0.99f, 0.97f }, Case { -0.4f, 0.0f } })
        {
            auto a = std::make_unique<AllPassDiffuser>();
            auto b = std::make_unique<AllPassDiffuser>();
            for (float v : x)
                ASSERT_EQ (a->process (v, c.given), b->process (v, c.acts)) << c.given;
        }
    }

    TEST (AllPassDiffuser, FeedbackMakesTheCombsRingLonger)
    {
        auto dry = std::make_unique<AllPassDiffuser>();
        auto wet = std::make_unique<AllPassDiffuser>();
        double dryTail = 0.0, wetTail = 0.0;
        for (int t = 0; t < 40000; ++t)
        {
            const float in = t < 100 ? 0.5f : 0.0f;
            const float a = dry->process (in, 0.0f), b = wet->process (in, 0.9f);
            if (t > 30000)
            {
                dryTail += a * a;
                wetTail += b * b;
            }
        }
        EXPECT_GT (wetTail, 1000.0 * dryTail);
        EXPECT_GT (wetTail, 1e-4);
    }

    TEST (AllPassDiffuser, OutputStaysWithinPlusMinusOne)
    {
        auto diffuser = std::make_unique<AllPassDiffuser>();
        for (float v : tonetest::noise (50.0, 30000))
        {
            const float y = diffuser->process (v, 0.97f);
            ASSERT_LE (std::abs (y), 1.0f);
        }
    }

    TEST (AllPassDiffuser, ANonFiniteInputDoesNotPoisonTheLines)
    {
        auto diffuser = std::make_unique<AllPassDiffuser>();
        diffuser->process (0.5f, 0.9f);
        diffuser->process (std::nanf (""), 0.9f);
        diffuser->process (INFINITY, 0.9f);
        for (int t = 0; t < 20000; ++t)
            ASSERT_TRUE (std::isfinite (diffuser->process (0.0f, 0.9f))) << t;
    }

    TEST (AllPassDiffuser, ResetSilencesTheLinesAndRestartsThePhases)
    {
        auto used = std::make_unique<AllPassDiffuser>();
        auto fresh = std::make_unique<AllPassDiffuser>();
        for (float v : tonetest::noise (0.5, 10000))
            used->process (v, 0.95f);
        used->reset();
        for (int k = 0; k < AllPassDiffuser::numCombs; ++k)
            EXPECT_EQ (used->combPhase (k), 0.25f * (float) k);
        for (float v : tonetest::noise (0.5, 12000, 99u))
            ASSERT_EQ (used->process (v, 0.5f), fresh->process (v, 0.5f));
    }

    TEST (AllPassDiffuser, RunsGiveExactlyWhatSingleSamplesGive)
    {
        auto single = std::make_unique<AllPassDiffuser>();
        auto runs = std::make_unique<AllPassDiffuser>();
        const auto x = tonetest::noise (0.6, 40000, 21u);
        std::vector<float> y (x.size());
        const int lengths[] = { 64, 1, 37, 64, 200, 13, 0, 63, 5 };   // 200 is taken as 64, 64, 64, 8
        std::size_t pos = 0;
        for (int k = 0; pos < x.size(); ++k)
        {
            const int n = (int) std::min<std::size_t> ((std::size_t) lengths[k % 9], x.size() - pos);
            const float fb = k % 4 == 0 ? 0.97f : 0.4f;
            runs->process (x.data() + pos, y.data() + pos, n, fb);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (y[pos + (std::size_t) i], single->process (x[pos + (std::size_t) i], fb)) << pos + (std::size_t) i;
            pos += (std::size_t) n;
        }
    }

    TEST (AllPassDiffuser, RunsMayWorkInPlace)
    {
        auto a = std::make_unique<AllPassDiffuser>();
        auto b = std::make_unique<AllPassDiffuser>();
        auto x = tonetest::noise (0.6, 640, 22u);
        std::vector<float> y (x.size());
        a->process (x.data(), y.data(), (int) x.size(), 0.8f);
        b->process (x.data(), x.data(), (int) x.size(), 0.8f);
        EXPECT_EQ (x, y);
    }

    TEST (AllPassDiffuser, PhasesWrapBelowOne)
    {
        auto diffuser = std::make_unique<AllPassDiffuser>();
        for (int t = 0; t < 10000; ++t)
        {
            diffuser->process (0.0f, 0.0f);
            for (int k = 0; k < AllPassDiffuser::numCombs; ++k)
            {
                ASSERT_GE (diffuser->combPhase (k), 0.0f);
                ASSERT_LE (diffuser->combPhase (k), 1.0f);
            }
        }
    }

    // The diffuser written the plain way, with full 8192-sample lines and one shared write
    // index, to hold the short rings of the real one to the same values.
    class LongLineDiffuser
    {
    public:
        float process (float input, float feedback)
        {
            const float x = std::isfinite (input) ? input : 0.0f;
            const float c = std::clamp (feedback, 0.0f, 0.97f);
            float sum = 0.0f;
            for (std::size_t k = 0; k < 4; ++k)
            {
                phase[k] += AllPassDiffuser::combPhaseIncrements[k];
                if (phase[k] > 1.0f)
                    phase[k] -= 1.0f;
                const float wobble = FastMath::sin2Pi (phase[k]) * 24.0f + (float) AllPassDiffuser::combBaseDelays[k];
                const int delay = std::clamp ((int) wobble, 64, 8191);
                const float r = comb[k][(std::size_t) ((write - delay + 8192) % 8192)];
                comb[k][(std::size_t) write] = x + c * r;
                sum += r;
            }
            float s = sum * 0.25f;
            for (std::size_t k = 0; k < 4; ++k)
            {
                const float d = allPass[k][(std::size_t) ((write + 8192 - AllPassDiffuser::allPassDelays[k]) % 8192)];
                const float out = d - 0.5f * s;
                allPass[k][(std::size_t) write] = s + 0.5f * d;
                s = out;
            }
            write = (write + 1) % 8192;
            return std::clamp (s, -1.0f, 1.0f);
        }

    private:
        std::vector<std::vector<float>> comb = std::vector<std::vector<float>> (4, std::vector<float> (8192, 0.0f));
        std::vector<std::vector<float>> allPass = comb;
        float phase[4] { 0.0f, 0.25f, 0.5f, 0.75f };
        int write = 0;
    };

    TEST (AllPassDiffuser, ShortRingsGiveWhatFullLinesGive)
    {
        // Long enough for every phase to wrap and every ring to go round many times; the
        // feedback changes now and then, as the `feedback` knob's LFO would change it.
        auto runs = std::make_unique<AllPassDiffuser>();
        auto single = std::make_unique<AllPassDiffuser>();
        LongLineDiffuser plain;
        const auto x = tonetest::noise (0.8, 48000 * 6, 31u);
        std::vector<float> y (x.size());
        for (std::size_t start = 0; start < x.size(); start += 64)
        {
            const float fb = 0.97f * (float) ((start / 6400) % 5) / 4.0f;
            runs->process (x.data() + start, y.data() + start, 64, fb);
            for (std::size_t i = start; i < start + 64; ++i)
            {
                const float want = plain.process (x[i], fb);
                ASSERT_EQ (y[i], want) << i;
                ASSERT_EQ (single->process (x[i], fb), want) << i;
            }
        }
    }

    TEST (AllPassDiffuser, PairsGiveWhatEachSideGivesAlone)
    {
        // In step, and then out of step (the right side one run ahead), where the pair must
        // fall back to running its sides one after the other.
        for (const bool inStep : { true, false })
        {
            auto left = std::make_unique<AllPassDiffuser>(), right = std::make_unique<AllPassDiffuser>();
            auto refLeft = std::make_unique<AllPassDiffuser>(), refRight = std::make_unique<AllPassDiffuser>();
            if (! inStep)
            {
                std::vector<float> warm = tonetest::noise (0.5, 37, 5u), out (37);
                right->process (warm.data(), out.data(), 37, 0.6f);
                refRight->process (warm.data(), out.data(), 37, 0.6f);
            }
            const auto xl = tonetest::noise (0.7, 30000, 41u), xr = tonetest::noise (0.7, 30000, 42u);
            std::vector<float> yl (xl.size()), yr (xr.size()), wl (xl.size()), wr (xr.size());
            for (std::size_t start = 0; start < xl.size(); start += 50)
            {
                const int n = (int) std::min<std::size_t> (50, xl.size() - start);
                const float fb = start % 1000 < 500 ? 0.9f : 0.2f;
                AllPassDiffuser::processPair (*left, *right, xl.data() + start, xr.data() + start,
                                              yl.data() + start, yr.data() + start, n, fb);
                refLeft->process (xl.data() + start, wl.data() + start, n, fb);
                refRight->process (xr.data() + start, wr.data() + start, n, fb);
            }
            EXPECT_EQ (yl, wl) << inStep;
            EXPECT_EQ (yr, wr) << inStep;
        }
    }

    TEST (AllPassDiffuser, PairedRunsOfAnyLengthMatchSingleSamplesBitForBit)
    {
        // Long enough for every ring to go round a dozen times and every phase to wrap many
        // times, so that runs meet the rings' starts and the delays' steps at every offset;
        // the lengths put the run boundaries anywhere. The left side runs in place. Inputs
        // carry non-finite values, signed zeros and subnormals; the feedback its extremes.
        struct Case { std::vector<int> lengths; float feedback; };
        const Case cases[] = {
            { { 64 }, 0.97f },
            { { 1, 63, 64, 17, 64, 64, 3, 0 }, 0.0f },
            { { 7, 64, 50, 64, 64, 64, 129, 31 }, 1.5f },
            { { 64, 2, 64, 61, 64, 33 }, std::numeric_limits<float>::quiet_NaN() },
            { { 64, 64, 64, 11, 64, 5 }, 0.5f },
            { { 16, 16, 15, 16, 16, 16, 9, 16, 17 }, 0.97f }, // small host blocks' chunks
        };
        constexpr std::size_t length = 70000;
        auto xl = tonetest::noise (2.0, length, 51u), xr = tonetest::noise (0.4, length, 52u);
        for (std::size_t i = 0; i < length; i += 997)
        {
            xl[i] = std::numeric_limits<float>::quiet_NaN();
            xr[(i * 7) % length] = (i / 997) % 2 == 0 ? INFINITY : -INFINITY;
            xl[(i * 3 + 1) % length] = -0.0f;
            xr[(i * 5 + 2) % length] = 1e-40f;
        }
        const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };

        for (const auto& c : cases)
        {
            auto left = std::make_unique<AllPassDiffuser>(), right = std::make_unique<AllPassDiffuser>();
            auto refLeft = std::make_unique<AllPassDiffuser>(), refRight = std::make_unique<AllPassDiffuser>();
            std::vector<float> yl = xl, yr (length);
            std::size_t pos = 0;
            for (std::size_t r = 0; pos < length; ++r)
            {
                const int n = (int) std::min<std::size_t> ((std::size_t) c.lengths[r % c.lengths.size()], length - pos);
                AllPassDiffuser::processPair (*left, *right, yl.data() + pos, xr.data() + pos, yl.data() + pos, yr.data() + pos,
                                              n, c.feedback);
                for (std::size_t i = pos; i < pos + (std::size_t) n; ++i)
                {
                    ASSERT_EQ (bits (yl[i]), bits (refLeft->process (xl[i], c.feedback))) << c.feedback << " at " << i;
                    ASSERT_EQ (bits (yr[i]), bits (refRight->process (xr[i], c.feedback))) << c.feedback << " at " << i;
                }
                for (int k = 0; k < AllPassDiffuser::numCombs; ++k)
                    ASSERT_EQ (bits (left->combPhase (k)), bits (refLeft->combPhase (k))) << k << " at " << pos;
                pos += (std::size_t) n;
            }
        }
    }

    TEST (AllPassDiffuser, PhasesAfterRunsOfEveryLengthFollowThePlainChain)
    {
        // The phases of a run are mostly worked out side by side rather than one addition
        // after another; they must be the plain float chain bit for bit, through every binade
        // from the smallest phases after a wrap up to 1, across every wrap, for runs of every
        // length from 1 to 64 (and the 16-sample form for short runs).
        const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
        for (int length = 1; length <= 64; ++length)
        {
            auto diffuser = std::make_unique<AllPassDiffuser>();
            std::vector<float> x (64, 0.0f), y (64);
            float plain[AllPassDiffuser::numCombs] { 0.0f, 0.25f, 0.5f, 0.75f };
            // Long enough for the slowest phase to wrap a few times.
            for (int done = 0; done < 12000; done += length)
            {
                diffuser->process (x.data(), y.data(), length, 0.5f);
                for (std::size_t k = 0; k < AllPassDiffuser::numCombs; ++k)
                {
                    for (int i = 0; i < length; ++i)
                    {
                        plain[k] += AllPassDiffuser::combPhaseIncrements[k];
                        if (plain[k] > 1.0f)
                            plain[k] -= 1.0f;
                    }
                    ASSERT_EQ (bits (diffuser->combPhase ((int) k)), bits (plain[k]))
                        << "comb " << k << ", runs of " << length << ", after " << done + length;
                }
            }
        }
    }

    TEST (AllPassDiffuser, RunsOfEveryLengthAndFeedbackMatchSingleSamples)
    {
        // Every run length from 1 to 64 over the feedback's range, alone and as a pair, each
        // against single samples, long enough for every ring to wrap inside some run.
        const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
        constexpr std::size_t length = 6000;
        const auto xl = tonetest::noise (0.9, length, 61u), xr = tonetest::noise (0.9, length, 62u);
        for (int run = 1; run <= 64; ++run)
        {
            for (const float fb : { 0.0f, 0.33f, 0.6f, 0.97f, 1.0f })
            {
                auto left = std::make_unique<AllPassDiffuser>(), right = std::make_unique<AllPassDiffuser>();
                auto alone = std::make_unique<AllPassDiffuser>();
                auto refLeft = std::make_unique<AllPassDiffuser>(), refRight = std::make_unique<AllPassDiffuser>();
                std::vector<float> yl (length), yr (length), ya (length);
                for (std::size_t pos = 0; pos < length; pos += (std::size_t) run)
                {
                    const int n = (int) std::min<std::size_t> ((std::size_t) run, length - pos);
                    AllPassDiffuser::processPair (*left, *right, xl.data() + pos, xr.data() + pos, yl.data() + pos,
                                                  yr.data() + pos, n, fb);
                    alone->process (xr.data() + pos, ya.data() + pos, n, fb);
                }
                for (std::size_t i = 0; i < length; ++i)
                {
                    const float wantLeft = refLeft->process (xl[i], fb), wantRight = refRight->process (xr[i], fb);
                    ASSERT_EQ (bits (yl[i]), bits (wantLeft)) << "runs of " << run << ", feedback " << fb << ", at " << i;
                    ASSERT_EQ (bits (yr[i]), bits (wantRight)) << "runs of " << run << ", feedback " << fb << ", at " << i;
                    ASSERT_EQ (bits (ya[i]), bits (wantRight)) << "runs of " << run << ", feedback " << fb << ", at " << i;
                }
            }
        }
    }

    TEST (AllPassDiffuser, PairsSharingTheirModulationGiveWhatEachPairGivesAlone)
    {
        // Four pairs run one after another through one kept modulation, as voices would,
        // against four pairs that each work theirs out. Now and then a pair is reset or sits
        // out a chunk, so that pairs fall out of step and the kept modulation is missed as
        // well as taken up; chunk lengths run through 1..64 and one longer call.
        constexpr int pairs = 4;
        const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
        std::vector<std::unique_ptr<AllPassDiffuser>> shared, alone;
        for (int i = 0; i < 2 * pairs; ++i)
        {
            shared.push_back (std::make_unique<AllPassDiffuser>());
            alone.push_back (std::make_unique<AllPassDiffuser>());
        }
        AllPassDiffuser::Modulation kept;
        const auto xl = tonetest::noise (0.7, 200, 71u), xr = tonetest::noise (0.7, 200, 72u);
        std::vector<float> yl (200), yr (200), wl (200), wr (200);
        for (int chunk = 0; chunk < 3000; ++chunk)
        {
            const int n = chunk % 97 == 5 ? 150 : 1 + (chunk * 7) % 64;
            const float fb = chunk % 300 < 150 ? 0.9f : 0.3f;
            for (int v = 0; v < pairs; ++v)
            {
                if ((chunk + v) % 211 == 0)
                {
                    shared[(std::size_t) (2 * v)]->reset();
                    shared[(std::size_t) (2 * v + 1)]->reset();
                    alone[(std::size_t) (2 * v)]->reset();
                    alone[(std::size_t) (2 * v + 1)]->reset();
                }
                if ((chunk * 3 + v) % 157 == 0)
                    continue;
                const float* l = xl.data() + v;
                const float* r = xr.data() + v;
                AllPassDiffuser::processPair (*shared[(std::size_t) (2 * v)], *shared[(std::size_t) (2 * v + 1)], l, r,
                                              yl.data(), yr.data(), n, fb, &kept);
                AllPassDiffuser::processPair (*alone[(std::size_t) (2 * v)], *alone[(std::size_t) (2 * v + 1)], l, r,
                                              wl.data(), wr.data(), n, fb);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (bits (yl[(std::size_t) i]), bits (wl[(std::size_t) i])) << "chunk " << chunk << ", pair " << v;
                    ASSERT_EQ (bits (yr[(std::size_t) i]), bits (wr[(std::size_t) i])) << "chunk " << chunk << ", pair " << v;
                }
                for (int k = 0; k < AllPassDiffuser::numCombs; ++k)
                    ASSERT_EQ (bits (shared[(std::size_t) (2 * v)]->combPhase (k)), bits (alone[(std::size_t) (2 * v)]->combPhase (k)));
            }
        }
    }

    using Diffusers = std::vector<std::unique_ptr<AllPassDiffuser>>;

    // Pair v of `runs` over n samples of x from pos, sharing `kept`, its left side in place,
    // against the same pair of `single` one sample at a time, bit for bit.
    ::testing::AssertionResult pairRunMatchesSingles (Diffusers& runs, Diffusers& single, std::vector<std::vector<float>>& x,
                                                      int v, std::size_t pos, int n, float fb, AllPassDiffuser::Modulation& kept)
    {
        const auto bits = [] (float f) { return std::bit_cast<std::uint32_t> (f); };
        const auto left = (std::size_t) (2 * v), rightSide = left + 1;
        auto& l = x[left];
        const auto& r = x[rightSide];
        const std::vector<float> dry (l.begin() + (std::ptrdiff_t) pos, l.begin() + (std::ptrdiff_t) pos + n);
        std::vector<float> right ((std::size_t) n);
        AllPassDiffuser::processPair (*runs[left], *runs[rightSide], l.data() + pos, r.data() + pos, l.data() + pos,
                                      right.data(), n, fb, &kept);
        for (std::size_t i = 0; i < (std::size_t) n; ++i)
        {
            if (bits (l[pos + i]) != bits (single[left]->process (dry[i], fb)))
                return ::testing::AssertionFailure() << "pair " << v << ", left side at " << pos + i;
            if (bits (right[i]) != bits (single[rightSide]->process (r[pos + i], fb)))
                return ::testing::AssertionFailure() << "pair " << v << ", right side at " << pos + i;
        }
        return ::testing::AssertionSuccess();
    }

    TEST (AllPassDiffuser, WholeRunsThroughEveryDelayStepMatchSingleSamples)
    {
        // Whole runs of 64 and of 16 go eight samples at a time through the combs and stages
        // together. Over two turns of the slowest comb's modulation every delay rises and
        // falls through its steps, some within eight samples, and every ring wraps inside
        // runs at many offsets; six pairs share one kept modulation, the left sides in place.
        // Inputs carry non-finite values, signed zeros and values beyond the output's limit.
        constexpr int pairs = 6;
        constexpr std::size_t length = 115 * 64;   // over two turns of 3334 samples, in whole runs
        for (const int run : { 64, 16 })
        {
            std::vector<std::unique_ptr<AllPassDiffuser>> runs, single;
            for (int i = 0; i < 2 * pairs; ++i)
            {
                runs.push_back (std::make_unique<AllPassDiffuser>());
                single.push_back (std::make_unique<AllPassDiffuser>());
            }
            std::vector<std::vector<float>> x;
            for (int i = 0; i < 2 * pairs; ++i)
            {
                x.push_back (tonetest::noise (i % 3 == 0 ? 3.0 : 0.7, length, 80u + (unsigned) i));
                for (std::size_t t = (std::size_t) i * 13; t < length; t += 401)
                    x.back()[t] = t % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (t % 3 == 1 ? -0.0f : -INFINITY);
            }
            AllPassDiffuser::Modulation kept;
            int stepsWithinEight = 0;
            for (std::size_t pos = 0; pos < length; pos += (std::size_t) run)
            {
                const float fb = (pos / 1024) % 2 == 0 ? 0.97f : 0.45f;
                for (int v = 0; v < pairs; ++v)
                    ASSERT_TRUE (pairRunMatchesSingles (runs, single, x, v, pos, run, fb, kept)) << "runs of " << run;
                // How often a comb's delay steps within eight samples of a run.
                for (std::size_t k = 0; k < AllPassDiffuser::numCombs; ++k)
                {
                    float phase = kept.to[k];
                    const auto delayAt = [k] (float p) {
                        return (int) (FastMath::sin2Pi (p) * 24.0f + (float) AllPassDiffuser::combBaseDelays[k]);
                    };
                    int last = delayAt (phase);
                    for (int i = 1; i < 8; ++i)
                    {
                        phase += AllPassDiffuser::combPhaseIncrements[k];
                        phase -= phase > 1.0f ? 1.0f : 0.0f;
                        stepsWithinEight += delayAt (phase) != last;
                        last = delayAt (phase);
                    }
                }
            }
            EXPECT_GT (stepsWithinEight, 100) << "runs of " << run;
        }
    }

    using tonetest::Build;

    TEST (AllPassDiffuser, EveryBuildRunsPairsSideBySideAsSingleSamples)
    {
        // Each build (its own vector width) against single samples: four pairs in step sharing
        // one kept modulation, as voices run, and one pair out of step, whose sides run one
        // after the other. Whole runs of 64 and of 16 and a few shorter ones, over two turns
        // of the slowest comb's modulation, so that delays step inside vectors and rings wrap
        // inside runs; the left sides run in place and carry non-finite values.
        constexpr int pairs = 5;
        constexpr std::size_t length = 115 * 64;
        const int lengths[] = { 64, 64, 16, 64, 16, 16, 16, 16, 64, 40, 64, 7, 9, 64 };
        for (int build = 0; build < 3; ++build)
        {
            const Build paths (build);
            std::vector<std::unique_ptr<AllPassDiffuser>> runs, single;
            std::vector<std::vector<float>> x;
            for (int i = 0; i < 2 * pairs; ++i)
            {
                runs.push_back (std::make_unique<AllPassDiffuser>());
                single.push_back (std::make_unique<AllPassDiffuser>());
                x.push_back (tonetest::noise (i % 3 == 0 ? 2.5 : 0.7, length, 90u + (unsigned) i));
                for (std::size_t t = (std::size_t) i * 7; t < length; t += 523)
                    x.back()[t] = t % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : INFINITY;
            }
            // The last pair's right side runs one sample ahead.
            const float warm = 0.3f;
            runs.back()->process (&warm, std::vector<float> (1).data(), 1, 0.8f);
            single.back()->process (warm, 0.8f);

            AllPassDiffuser::Modulation kept;
            std::size_t pos = 0;
            for (std::size_t r = 0; pos < length; ++r)
            {
                const int n = (int) std::min<std::size_t> ((std::size_t) lengths[r % std::size (lengths)], length - pos);
                const float fb = (pos / 1500) % 2 == 0 ? 0.97f : 0.5f;
                for (int v = 0; v < pairs; ++v)
                    ASSERT_TRUE (pairRunMatchesSingles (runs, single, x, v, pos, n, fb, kept)) << "build " << build;
                pos += (std::size_t) n;
            }
        }
    }

    // ---- per-voice diffusion ------------------------------------------------------------

    class VoiceDiffusion : public ::testing::Test
    {
    protected:
        std::unique_ptr<AllPassDiffuser> left = std::make_unique<AllPassDiffuser>();
        std::unique_ptr<AllPassDiffuser> right = std::make_unique<AllPassDiffuser>();
        std::vector<float> inLeft = tonetest::noise (0.5, 64, 1u), inRight = tonetest::noise (0.5, 64, 2u);
    };

    TEST_F (VoiceDiffusion, OnePercentOrLessStaysDry)
    {
        for (float fb : { 0.0f, 0.005f, 0.01f, -1.0f })
        {
            auto l = inLeft, r = inRight;
            OutputStage::diffuseVoice (l.data(), r.data(), 64, fb, *left, *right);
            EXPECT_EQ (l, inLeft) << fb;
            EXPECT_EQ (r, inRight) << fb;
            EXPECT_EQ (left->combPhase (0), 0.0f) << "the diffuser must not advance at " << fb;
        }
    }

    TEST_F (VoiceDiffusion, AboveOnePercentMixesDryAndDiffused)
    {
        const float fb = 0.3f;
        auto refLeft = std::make_unique<AllPassDiffuser>();
        auto refRight = std::make_unique<AllPassDiffuser>();
        for (int chunk = 0; chunk < 200; ++chunk)
        {
            auto l = tonetest::noise (0.5, 64, 10u + (unsigned) chunk), r = tonetest::noise (0.5, 64, 500u + (unsigned) chunk);
            const auto dl = l, dr = r;
            OutputStage::diffuseVoice (l.data(), r.data(), 64, fb, *left, *right);
            for (int i = 0; i < 64; ++i)
            {
                const float c = std::min (0.98f * fb, 0.97f);
                ASSERT_FLOAT_EQ (l[(size_t) i], dl[(size_t) i] * (1.0f - fb) + fb * refLeft->process (dl[(size_t) i], c));
                ASSERT_FLOAT_EQ (r[(size_t) i], dr[(size_t) i] * (1.0f - fb) + fb * refRight->process (dr[(size_t) i], c));
            }
        }
    }

    TEST_F (VoiceDiffusion, AtOneHundredPercentOnlyTheDiffuserIsHeard)
    {
        auto ref = std::make_unique<AllPassDiffuser>();
        for (int chunk = 0; chunk < 200; ++chunk)
        {
            auto l = tonetest::noise (0.5, 64, 10u + (unsigned) chunk), r = l;
            const auto dry = l;
            OutputStage::diffuseVoice (l.data(), r.data(), 64, 1.0f, *left, *right);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (l[(size_t) i], ref->process (dry[(size_t) i], 0.97f));
        }
    }
}
