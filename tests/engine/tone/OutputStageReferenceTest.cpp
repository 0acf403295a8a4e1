// SPDX-License-Identifier: GPL-3.0-or-later
// The output stage against a plain per-sample form of its formulas with std::tanh and
// juce::dsp::Limiter itself, over long mixed programmes: level changes and ramps through the
// drive range, the switch dip, loud bursts, non-finite samples and silences long enough for
// every memory to die away.
#include "engine/OutputStage.h"

#include "engine/tone/ToneSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace
{
    // Feeds the same chunks, volumes and dip ramps to OutputStage and to a scalar reference, then
    // compares the results sample by sample to within 1e-5. One helper lays out volume and dip for
    // each 64-sample chunk, another builds the audio of each channel, and the parameterised test
    // runs both stages on separate copies because they work in place. The reference carries its
    // gain, drive, blocker and limiter memory from call to call, so both sides must see the chunks
    // in the same order. A second test checks exact silence while the gain moves.
    class ReferenceStage
    {
    public:
        explicit ReferenceStage (double rate)
        {
            // One-pole coefficients for 5 ms and 20 ms: at 48 kHz they are 1 - exp(-1/240), about
            // 0.00416, and 1 - exp(-1/960), about 0.00104.
            driveCoefficient = (float) (1.0 - std::exp (-1.0 / (0.005 * rate)));
            gainCoefficient = (float) (1.0 - std::exp (-1.0 / (0.02 * rate)));
            limiter.prepare ({ rate, 512, 2 });
            limiter.setThreshold (-1.0f);
            limiter.setRelease (100.0f);
            limiter.reset();
        }

        // The order is dip, level and drive, DC blocker, limiter, clip. Just the clip reaches
        // channels beyond the second.
        void process (float* const* ch, int numChannels, int n, float volumeDb, float p, float q)
        {
            const int sides = std::min (numChannels, 2);
            if (! (p >= 1.0f && q >= 1.0f))
            {
                const float step = (q - p) / (float) std::max (n, 1);
                for (int i = 0; i < n; ++i)
                {
                    // p moves before it is used, so the last sample lands on q. From 1 to 0.7 over
                    // 64 samples, p starts at 0.9953 and ends at 0.7, where the factor is 0.49 *
                    // 1.6 = 0.784.
                    p += step;
                    for (int c = 0; c < sides; ++c)
                        ch[c][i] *= p * p * (3.0f - 2.0f * p);
                }
            }

            if (volumeDb != targetVolume)
            {
                targetVolume = volumeDb;
                target = std::pow (10.0f, volumeDb / 20.0f);
            }
            // The first call jumps straight to its gain. The drive has no such jump and glides up
            // from 0.
            if (! started)
            {
                gain = target;
                started = true;
            }
            const float driveTarget = std::clamp (volumeDb / 6.0f, 0.0f, 1.0f);
            for (int i = 0; i < n; ++i)
            {
                // Both smoothers advance once per frame, outside the channel loop, so the two
                // sides share the same gain and drive.
                gain += (target - gain) * gainCoefficient;
                drive += (driveTarget - drive) * driveCoefficient;
                for (int c = 0; c < sides; ++c)
                {
                    float y = gain * ch[c][i];
                    if (drive > 0.0005f)
                    {
                        // The offset d makes the curve lopsided. Subtracting t keeps 0 at 0, and
                        // dividing by 1 - t * t, the slope of tanh at d, keeps the slope there at
                        // 1. The blend reaches 1 at a drive of 0.25, so the curve fades in instead
                        // of switching on.
                        const float d = 0.3f * drive, t = std::tanh (d);
                        y = y + std::min (4.0f * drive, 1.0f) * ((std::tanh (y + d) - t) / (1.0f - t * t) - y);
                    }
                    float out = y - previousIn[c] + 0.9995f * previousOut[c];
                    if (! std::isfinite (out))
                        out = 0.0f;
                    // Both memories must stay finite, or one bad sample would circulate in the
                    // recursion for good.
                    previousIn[c] = std::isfinite (y) ? y : 0.0f;
                    previousOut[c] = out;
                    ch[c][i] = out;
                }
            }

            juce::dsp::AudioBlock<float> block (ch, (size_t) sides, (size_t) n);
            limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    ch[c][i] = std::clamp (ch[c][i], -1.0f, 1.0f);
        }

    private:
        float gain = 1.0f, target = 1.0f, targetVolume = 0.0f, drive = 0.0f;
        float gainCoefficient, driveCoefficient;
        bool started = false;
        float previousIn[2] {}, previousOut[2] {};
        juce::dsp::Limiter<float> limiter;
    };

    struct Chunk
    {
        float volumeDb, dipStart, dipEnd;
    };

    // Volume per chunk: steady, jumps, slow ramps through 0 dB into full drive and back, a
    // wobble like an LFO's, and a few switch dips.
    std::vector<Chunk> schedule (int chunks)
    {
        std::vector<Chunk> s ((size_t) chunks);
        for (int c = 0; c < chunks; ++c)
        {
            float v;
            // The pattern repeats every 1200 chunks, 1.6 s at 48 kHz. Its slow ramp starts at -36
            // dB and crosses 0 dB near phase 471.
            const int phase = c % 1200;
            if (phase < 150)
                v = 0.0f;
            else if (phase < 300)
                v = -12.0f;
            else if (phase < 500)
                v = -36.0f + 42.0f * (float) (phase - 300) / 200.0f;
            else if (phase < 650)
                v = 6.0f;
            else if (phase < 800)
                v = 3.0f;
            else
                v = -2.0f + 8.0f * (float) std::sin (0.05 * phase);
            const bool dip = c % 97 < 3;
            // A dip spans three chunks whose ends meet: 1 to 0.7, 0.7 to 0.4, 0.4 to 0.1. The next
            // chunk is back at 1 at once.
            s[(size_t) c] = { v, dip ? 1.0f - 0.3f * (float) (c % 97) : 1.0f, dip ? 0.7f - 0.3f * (float) (c % 97) : 1.0f };
        }
        return s;
    }

    // Bursts of noise and tones at many levels, with silences of up to four seconds.
    std::vector<float> programme (std::uint32_t seed, std::size_t length)
    {
        std::vector<float> x;
        std::uint32_t k = 0;
        while (x.size() < length)
        {
            const double levels[] = { 0.3, 1.5, 0.0, 0.05, 4.0, 0.8, 0.0 };
            const double level = levels[k % 7];
            // Part 2 is the first silence and lasts 192000 samples; part 6 lasts 20000. The seed
            // plays no role here, so silences line up across channels.
            const std::size_t n = level == 0.0 ? (k % 3 == 2 ? 192000 : 20000) : 15000;
            const auto part = level == 0.0 ? std::vector<float> (n, 0.0f)
                            : (k % 2 == 0 ? tonetest::noise (level, n, seed + k)
                                          : tonetest::sine (0.002 + 0.0007 * (k % 5), level, n));
            x.insert (x.end(), part.begin(), part.end());
            ++k;
        }
        x.resize (length);
        return x;
    }

    struct ProgrammeCase
    {
        int channels;
        bool flushDenormals;
    };

    class OutputStageMatchesFormulas : public ::testing::TestWithParam<ProgrammeCase> {};

    TEST_P (OutputStageMatchesFormulas, OverALongProgramme)
    {
        const auto c = GetParam();
        // The optional keeps the flushing guard alive to the end of the test, so both stages run
        // under the same floating-point mode.
        std::optional<juce::ScopedNoDenormals> noDenormals;   // as on the audio thread, or not
        if (c.flushDenormals)
            noDenormals.emplace();

        constexpr std::size_t length = 48000 * 14;
        constexpr int chunk = 64;
        OutputStage stage;
        stage.prepare (48000.0, 512);
        ReferenceStage reference (48000.0);

        std::vector<std::vector<float>> ours, theirs;
        for (int ch = 0; ch < c.channels; ++ch)
            ours.push_back (programme (100u * (std::uint32_t) ch + 1u, length));
        // Sample 30011 lies 11 samples into the first long silence, so a lingering trace would
        // stand out against zeros.
        ours[0][30011] = std::nanf ("");
        if (c.channels > 1)
            ours[1][70007] = -INFINITY;
        if (c.channels > 2)
            ours[2][1000] = 5.0f;   // beyond the pair: only clipped
        theirs = ours;

        const auto plan = schedule ((int) (length / chunk));
        for (std::size_t k = 0; k < plan.size(); ++k)
        {
            std::vector<float*> a, b;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                a.push_back (ours[(size_t) ch].data() + k * chunk);
                b.push_back (theirs[(size_t) ch].data() + k * chunk);
            }
            const auto& p = plan[k];
            stage.process (a.data(), c.channels, chunk, p.volumeDb, p.dipStart, p.dipEnd);
            reference.process (b.data(), c.channels, chunk, p.volumeDb, p.dipStart, p.dipEnd);
        }

        // A NaN on either side fails this comparison as well.
        for (int ch = 0; ch < c.channels; ++ch)
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_NEAR (ours[(size_t) ch][i], theirs[(size_t) ch][i], 1e-5f) << "channel " << ch << " sample " << i;
    }

    INSTANTIATE_TEST_SUITE_P (OutputStage, OutputStageMatchesFormulas,
                              ::testing::Values (ProgrammeCase { 2, true }, ProgrammeCase { 2, false },
                                                 ProgrammeCase { 1, true }, ProgrammeCase { 3, true }));

    TEST (OutputStageSilence, StaysExactlySilentWhileTheLevelGlides)
    {
        const juce::ScopedNoDenormals noDenormals;
        OutputStage stage;
        stage.prepare (48000.0, 512);
        std::vector<float> l (64, 0.0f), r (64, -0.0f);
        float* channels[] = { l.data(), r.data() };
        stage.process (channels, 2, 64, -20.0f, 1.0f, 1.0f);
        const float start = stage.getSmoothedGain();
        for (int k = 0; k < 10; ++k)
        {
            // Processing is in place, so the negative zeros have to be written again before each
            // call.
            std::fill (r.begin(), r.end(), -0.0f);
            stage.process (channels, 2, 64, 6.0f, 1.0f, 1.0f);
            for (int i = 0; i < 64; ++i)
            {
                // Comparing bits tells -0 from +0, which a float comparison treats as equal.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (l[(size_t) i]), 0u);
                ASSERT_EQ (std::bit_cast<std::uint32_t> (r[(size_t) i]), 0u);
            }
        }
        // Ten chunks of the 20 ms smoother: the gain has moved the same way it would on sound.
        float expected = start, target = std::pow (10.0f, 6.0f / 20.0f);
        for (int i = 0; i < 640; ++i)
            expected += (target - expected) * stage.getGainCoefficient();
        EXPECT_EQ (stage.getSmoothedGain(), expected);
        // 640 samples are 2.7 time constants of the 5 ms drive smoother, which brings it to about
        // 0.93.
        EXPECT_GT (stage.getSmoothedDrive(), 0.5f);
    }
}
