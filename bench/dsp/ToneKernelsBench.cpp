// SPDX-License-Identifier: GPL-3.0-or-later
// Per-sample cost of the voice tone and output kernels, against the standard library's
// tanh, exp and sin where a fast form replaces them. Items are samples (or calls).
#include "engine/AllPassDiffuser.h"
#include "engine/CodePaths.h"
#include "engine/Envelope.h"
#include "engine/FastMath.h"
#include "engine/OutputLimiter.h"
#include "engine/OutputStage.h"
#include "engine/SVFilter.h"
#include "engine/Saturation.h"
#include "engine/TargetClones.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // Samples per pass of a timed loop. Each item count is multiplied by it, so the reported cost
    // stays per sample when it changes.
    constexpr int chunk = 64;

    // Repeatable noise from -amplitude to just below amplitude. The seed is fixed, so two calls of
    // the same length give the same shape at different levels, and separate runs measure the same
    // input.
    std::vector<float> signal (std::size_t n, float amplitude)
    {
        std::vector<float> x (n);
        std::uint32_t s = 1u;
        for (auto& v : x)
        {
            // The unsigned product wraps at 32 bits, which the generator relies on. The top 24
            // bits fit a float exactly: the first s is 1015568748, s >> 8 is 3967065, and the
            // sample is about -0.527 times the amplitude.
            s = s * 1664525u + 1013904223u;
            v = amplitude * (static_cast<float> (s >> 8) / 8388608.0f - 1.0f);
        }
        return x;
    }

    // Times f one sample at a time over a fixed input. The function is a template parameter, so
    // the compiler can inline it and the loop carries no indirect call.
    template <typename F>
    void runUnary (benchmark::State& state, F f, float amplitude)
    {
        const auto x = signal (chunk, amplitude);
        std::vector<float> y (chunk);
        for (auto _ : state)
        {
            for (int i = 0; i < chunk; ++i)
                y[(size_t) i] = f (x[(size_t) i]);
            // Handing out the pointer and then clobbering memory makes the compiler treat y as
            // read, so it must really store the results in every pass.
            benchmark::DoNotOptimize (y.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    void fastTanh (benchmark::State& s) { runUnary (s, [] (float v) { return FastMath::tanh (v); }, 4.0f); }
    // Same input as fastTanh, but through the overload that takes a whole array, so the difference
    // between the two is the gain of working in runs.
    void fastTanhRun (benchmark::State& state)
    {
        const auto x = signal (chunk, 4.0f);
        std::vector<float> y (chunk);
        for (auto _ : state)
        {
            FastMath::tanh (x.data(), y.data(), chunk);
            benchmark::DoNotOptimize (y.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    void stdTanh (benchmark::State& s) { runUnary (s, [] (float v) { return std::tanh (v); }, 4.0f); }
    // Noise within 3.4 shifted down by 3.5 gives arguments from -6.9 to just under -0.1, so both
    // exponentials are measured on negative arguments only.
    void fastExp (benchmark::State& s) { runUnary (s, [] (float v) { return FastMath::exp (v - 3.5f); }, 3.4f); }
    void stdExp (benchmark::State& s) { runUnary (s, [] (float v) { return std::exp (v - 3.5f); }, 3.4f); }
    // sin2Pi takes its argument in turns. stdSin multiplies by 2 pi itself, so that both work out
    // the same angles, from -1 to 1 turn.
    void fastSin (benchmark::State& s) { runUnary (s, [] (float v) { return FastMath::sin2Pi (v); }, 1.0f); }
    void stdSin (benchmark::State& s) { runUnary (s, [] (float v) { return std::sin (6.2831853f * v); }, 1.0f); }

    // Works in place as saturation() does, so each pass takes the previous pass's output as its
    // input. The argument is the saturation amount.
    void saturationOneAtATime (benchmark::State& state)
    {
        Saturation sat;
        sat.setAmount (static_cast<float> (state.range (0)));
        auto x = signal (chunk, 0.9f);
        for (auto _ : state)
        {
            for (auto& v : x)
                v = sat.process (v);
            benchmark::DoNotOptimize (x.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    void saturation (benchmark::State& state)
    {
        Saturation sat;
        sat.setAmount (static_cast<float> (state.range (0)));
        constexpr int rows = 8;   // a bank's row of lanes per sample, as the engine runs it
        auto x = signal (chunk * rows, 0.9f);
        int n = chunk * rows;
        for (auto _ : state)
        {
            // Makes the length, 64 * 8 = 512, look unknown to the compiler; otherwise it could
            // build a loop for exactly that count, which a caller with a varying length would not
            // get.
            benchmark::DoNotOptimize (n);
            sat.process (x.data(), n);
            benchmark::DoNotOptimize (x.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk * rows);
    }

    // The run as the engine builds it with AVX-512, sixteen samples side by side.
    __attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void saturateSixteenWide (const Saturation& sat, float* y, int n)
    {
        sat.process<16> (y, n);
    }

    void saturationAvx512 (benchmark::State& state)
    {
        // Must come before the call below: that function is compiled for AVX-512 whatever the
        // machine, and a processor without it would stop on an illegal instruction. Returning here
        // skips only this benchmark.
        if (! InstructionSets::cpuHasAvx512Wide)
        {
            state.SkipWithError ("no AVX-512");
            return;
        }
        Saturation sat;
        sat.setAmount (static_cast<float> (state.range (0)));
        constexpr int rows = 8;
        auto x = signal (chunk * rows, 0.9f);
        int n = chunk * rows;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (n);
            saturateSixteenWide (sat, x.data(), n);
            benchmark::DoNotOptimize (x.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk * rows);
    }

    // The filter lives outside the timed loop, so its memories carry on from chunk to chunk as in
    // a running voice. The argument is the filter mode.
    void filterFixedCutoff (benchmark::State& state)
    {
        SVFilter filter;
        const int mode = static_cast<int> (state.range (0));
        const auto x = signal (chunk, 0.5f);
        float acc = 0.0f;
        for (auto _ : state)
        {
            const auto c = SVFilter::Coefficients::make (0.05f, 0.5f);   // once per chunk
            for (int i = 0; i < chunk; ++i)
                acc += filter.process (x[(size_t) i], c, mode);
            // The sum depends on every output, so using it keeps the filter calls from being
            // optimised away.
            benchmark::DoNotOptimize (acc);
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // Sixteen filters (eight unison copies, two sides) in lanes; items are filter samples.
    void filterLanes (benchmark::State& state)
    {
        SVFilterLanes<16> bank;
        SVFilterLanes<16>::Coefficients c;
        // All sixteen lanes get the coefficients filterFixedCutoff uses, so the cost per filter
        // sample can be compared with the single filter's.
        c.setAll (SVFilter::Coefficients::make (0.05f, 0.5f));
        const int mode = static_cast<int> (state.range (0));
        const auto x = signal (chunk * 16, 0.5f);
        float frame[16];
        float acc = 0.0f;
        for (auto _ : state)
        {
            for (int t = 0; t < chunk; ++t)
            {
                // The input is interleaved by lane: sample t of lane l is at t * 16 + l, so t = 2
                // and l = 3 reads x[35]. It is copied into frame because the bank overwrites what
                // it is given, and the copy is part of the measured time.
                for (int l = 0; l < 16; ++l)
                    frame[l] = x[(size_t) (t * 16 + l)];
                bank.process (frame, c, mode);
                // Two lanes are enough to keep the result in use; summing all sixteen would add
                // work that is not the filter's.
                acc += frame[0] + frame[15];
            }
            benchmark::DoNotOptimize (acc);
        }
        state.SetItemsProcessed (state.iterations() * chunk * 16);
    }

    // Cutoff, normalisation and coefficients are worked out anew for each sample, the costly case
    // that filterEnvelopeCutoffRun does in runs.
    void filterEnvelopeCutoff (benchmark::State& state)
    {
        SVFilter filter;
        const auto x = signal (chunk, 0.5f);
        float acc = 0.0f, level = 0.0f;
        for (auto _ : state)
        {
            for (int i = 0; i < chunk; ++i)
            {
                // A ramp in steps of 0.001 that starts again once it has passed 1, after about
                // 1000 samples or some 16 chunks, so the cutoff moves on every sample.
                level = level > 1.0f ? 0.0f : level + 0.001f;
                const float cutoff = FilterCutoff::modulated (500.0f, level, 1.0f);
                acc += filter.process (x[(size_t) i], FilterCutoff::normalise (cutoff, 48000.0), 0.5f, SVFilter::lowpass24);
            }
            benchmark::DoNotOptimize (acc);
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // The same work as the voice does it: a chunk of envelope levels, cutoffs and coefficients
    // computed in runs, then the filter.
    void filterEnvelopeCutoffRun (benchmark::State& state)
    {
        SVFilter filter;
        const auto x = signal (chunk, 0.5f);
        float levels[chunk], cutoffs[chunk];
        SVFilter::Coefficients coefficients[chunk];
        float acc = 0.0f, level = 0.0f;
        for (auto _ : state)
        {
            // The same ramp as in filterEnvelopeCutoff, stored first so that the later steps can
            // work on arrays. level keeps the last value, so the ramp goes on across chunks.
            for (int i = 0; i < chunk; ++i)
                levels[i] = level = level > 1.0f ? 0.0f : level + 0.001f;
            // Does modulated() and normalise() in one run. The constants here and in the next call
            // must match those of filterEnvelopeCutoff, or the two results no longer compare.
            FilterCutoff::normalisedRun (500.0f, levels, 1.0f, 48000.0, cutoffs, chunk);
            SVFilter::Coefficients::make (cutoffs, 0.5f, coefficients, chunk);
            for (int i = 0; i < chunk; ++i)
                acc += filter.process (x[(size_t) i], coefficients[i], SVFilter::lowpass24);
            benchmark::DoNotOptimize (acc);
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // A chunk's per-sample coefficients for a moving cutoff, as a voice whose cutoff follows
    // its envelope makes them. The argument picks the build: 0 the widest, 1 AVX2, 2 the baseline.
    void filterCoefficientRun (benchmark::State& state)
    {
        // The switches are shared by all the benchmarks. Argument 0 leaves both off, 1 sets only
        // the AVX2 ceiling and 2 only the baseline.
        CodePaths::avx2Ceiling = state.range (0) == 1;
        CodePaths::baselineOnly = state.range (0) == 2;
        float cutoffs[chunk];
        // Cutoffs rise evenly from 0.01 to 0.01 + 0.0007 * 63 = 0.0541, so no two samples can
        // share coefficients.
        for (int i = 0; i < chunk; ++i)
            cutoffs[i] = 0.01f + 0.0007f * (float) i;
        SVFilter::Coefficients coefficients[chunk];
        for (auto _ : state)
        {
            // Tells the compiler that the cutoffs may have changed, so it can't compute the
            // coefficients once and move them out of the loop.
            benchmark::DoNotOptimize (cutoffs);
            SVFilter::Coefficients::make (cutoffs, 0.6f, coefficients, chunk);
            benchmark::DoNotOptimize (coefficients);
        }
        // Without this reset the benchmarks that run later would be held to the narrower build as
        // well.
        CodePaths::avx2Ceiling = false;
        CodePaths::baselineOnly = false;
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // A chunk's cutoffs for an envelope that moves, as a voice whose cutoff follows it works
    // them out. The argument picks the build: 0 the widest, 1 AVX2, 2 the baseline.
    void cutoffOpeningRun (benchmark::State& state)
    {
        CodePaths::avx2Ceiling = state.range (0) == 1;
        CodePaths::baselineOnly = state.range (0) == 2;
        float levels[chunk], cutoffs[chunk];
        // Levels from 0.3 to 0.3 + 0.01 * 63 = 0.93, all different, so every cutoff has to be
        // worked out.
        for (int i = 0; i < chunk; ++i)
            levels[i] = 0.3f + 0.01f * (float) i;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (levels);
            FilterCutoff::normalisedRun (500.0f, levels, 0.8f, 48000.0, cutoffs, chunk);
            benchmark::DoNotOptimize (cutoffs);
        }
        CodePaths::avx2Ceiling = false;
        CodePaths::baselineOnly = false;
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // Voices' banks of four copies a side (the third argument: how many), each with its
    // first copy following the envelope, through one chunk: the engine's filter work per
    // chunk. Items are bank samples. The second argument picks the baseline build's loops.
    void filterRuns (benchmark::State& state)
    {
        const int mode = static_cast<int> (state.range (0));
        CodePaths::baselineOnly = state.range (1) != 0;
        const int banks = static_cast<int> (state.range (2));
        constexpr int lanes = SVFilterRun::lanes;
        std::vector<SVFilterRun::Bank> filters ((std::size_t) banks);
        std::vector<SVFilterRun::Bank::Coefficients> coefficients ((std::size_t) banks);
        // One set of coefficients per sample for each bank, made before the timing starts, so that
        // only the filters are measured here; filterCoefficientRun measures the making.
        std::vector<std::vector<SVFilter::Coefficients>> moving ((std::size_t) banks);
        std::vector<std::vector<float>> rows ((std::size_t) banks);
        std::vector<SVFilterRun> runs ((std::size_t) banks);
        const auto x = signal (chunk * lanes, 0.5f);
        for (int b = 0; b < banks; ++b)
        {
            const auto ub = (std::size_t) b;
            // Each bank gets its own fixed cutoff: bank 0 has 0.01 and bank 7 has 0.038.
            coefficients[ub].setAll (SVFilter::Coefficients::make (0.01f + 0.004f * (float) b, 0.6f));
            for (int i = 0; i < chunk; ++i)
                moving[ub].push_back (SVFilter::Coefficients::make (0.02f + 0.0005f * (float) i, 0.6f));
            rows[ub] = x;
            // The run keeps raw pointers, so this comes after the bank's push_back calls and the
            // copy into rows, either of which can move the storage. The mask 0x11 has bits 0 and 4
            // set: with four copies a side, the first copy of each side.
            runs[ub] = { &filters[ub], rows[ub].data(), &coefficients[ub], moving[ub].data(), 0x11u };
        }
        for (auto _ : state)
        {
            // The filters write over their rows, so each pass starts from fresh input. Copying
            // into the existing storage keeps the pointers in runs valid; the copy is included in
            // the time.
            for (int b = 0; b < banks; ++b)
                std::copy (x.begin(), x.end(), rows[(std::size_t) b].begin());
            SVFilterRun::process (runs.data(), banks, mode, chunk);
            benchmark::DoNotOptimize (rows[0].data());
        }
        CodePaths::baselineOnly = false;
        // The lanes are left out of the count: an item is one sample of a whole bank.
        state.SetItemsProcessed (state.iterations() * chunk * banks);
    }

    void envelope (benchmark::State& state)
    {
        Envelope env;
        const auto times = EnvelopeTimes::make (5.0f, 20.0f, 0.5f, 30.0f, state.range (0) != 0, 48000.0);
        float levels[chunk];
        int n = 0;
        for (auto _ : state)
        {
            // n counts chunks, in a cycle of 40. The trigger comes before chunk 0 and, since n has
            // already been incremented, the release before chunk 29. So 29 chunks are held and 11
            // released, and the average covers both.
            if (n++ % 40 == 0)
                env.trigger();
            if (n % 40 == 30)
                env.release();
            env.render (times, levels, chunk);
            benchmark::DoNotOptimize (levels);
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    void diffuser (benchmark::State& state)
    {
        // On the heap because the delay lines are large: 4 MB for sixteen diffusers is about 256
        // KB for each.
        auto d = std::make_unique<AllPassDiffuser>();
        const auto x = signal (chunk, 0.5f);
        float acc = 0.0f;
        for (auto _ : state)
        {
            for (int i = 0; i < chunk; ++i)
                acc += d->process (x[(size_t) i], 0.9f);
            benchmark::DoNotOptimize (acc);
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    void diffuserRun (benchmark::State& state)
    {
        auto d = std::make_unique<AllPassDiffuser>();
        auto x = signal (chunk, 0.5f);
        for (auto _ : state)
        {
            // Input and output are the same buffer, so a pass diffuses what the previous pass
            // left. The amount is the 0.9 of diffuser(), which goes sample by sample.
            d->process (x.data(), x.data(), chunk, 0.9f);
            benchmark::DoNotOptimize (x.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // Sixteen diffusers (eight voices, both sides) with their 4 MB of lines, as the engine has them.
    void diffuseEightVoices (benchmark::State& state)
    {
        auto diffusers = std::make_unique<std::array<AllPassDiffuser, 16>>();
        auto l = signal (chunk, 0.3f), r = signal (chunk, 0.2f);
        for (auto _ : state)
        {
            // Voice v owns diffusers 2v and 2v + 1, one for each side: voice 3 uses 6 and 7. All
            // eight work on the same pair of buffers, one after the other.
            for (int v = 0; v < 8; ++v)
                OutputStage::diffuseVoice (l.data(), r.data(), chunk, 1.0f, (*diffusers)[(size_t) (2 * v)], (*diffusers)[(size_t) (2 * v + 1)]);
            benchmark::DoNotOptimize (l.data());
        }
        // Not multiplied by the eight voices, so the figure is the cost of a frame with all of
        // them, unlike the per-voice figure of the next benchmark.
        state.SetItemsProcessed (state.iterations() * chunk);   // output frames
    }

    // range(0) voices (both sides) sharing one modulation per chunk, as the engine runs them,
    // with range(1) KB of other data read between chunks, as the rest of the engine does:
    // the cost of the diffusers' lines coming back from the outer caches.
    void diffuseVoicesBetweenOtherWork (benchmark::State& state)
    {
        const int voices = static_cast<int> (state.range (0));
        auto diffusers = std::make_unique<std::array<AllPassDiffuser, 16>>();
        // A KB is 256 floats, so the argument 4096 gives 1048576 floats, or 4 MB. With 0 the
        // vector is empty and the reading loop does nothing.
        auto other = signal ((std::size_t) state.range (1) * 256, 0.1f);
        // Handed to every voice by pointer and declared outside the loop, so it also lasts from
        // one chunk to the next.
        AllPassDiffuser::Modulation kept;
        const auto inLeft = signal (chunk, 0.3f), inRight = signal (chunk, 0.2f);
        auto l = inLeft, r = inRight;
        float acc = 0.0f;
        for (auto _ : state)
        {
            // Restoring the input keeps the level from drifting over many passes. It happens
            // before the clock starts, so it costs nothing in the result.
            l = inLeft;
            r = inRight;
            // A step of 16 floats is 64 bytes, one read per cache line on common processors, which
            // is enough to bring the whole block through the caches.
            for (std::size_t i = 0; i < other.size(); i += 16)
                acc += other[i];
            benchmark::DoNotOptimize (acc);
            // The clock covers the diffusers alone. Reading the other data has to stay before it,
            // since only its effect on the caches is wanted, not its own cost.
            const auto began = std::chrono::steady_clock::now();
            for (int v = 0; v < voices; ++v)
                OutputStage::diffuseVoice (l.data(), r.data(), chunk, 0.9f, (*diffusers)[(size_t) (2 * v)],
                                           (*diffusers)[(size_t) (2 * v + 1)], &kept);
            benchmark::DoNotOptimize (l.data());
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count());
        }
        state.SetItemsProcessed (state.iterations() * chunk * voices);   // voice frames
    }

    void outputStage (benchmark::State& state)
    {
        OutputStage out;
        // Prepared for blocks of up to 512, and then run with chunks of 64. The argument is the
        // volume handed to process().
        out.prepare (48000.0, 512);
        auto l = signal (chunk, 0.7f), r = signal (chunk, 0.6f);
        const float volume = static_cast<float> (state.range (0));
        for (auto _ : state)
        {
            float* channels[] = { l.data(), r.data() };
            out.process (channels, 2, chunk, volume, 1.0f, 1.0f);
            benchmark::DoNotOptimize (l.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // Silence in after the memories have died away: the stage only moves its smoothers.
    void outputStageSilent (benchmark::State& state)
    {
        // Memories that die away can end in denormal numbers, which many processors handle slowly.
        // Flushing them to zero for the whole function keeps that cost out of the figure.
        const juce::ScopedNoDenormals noDenormals;
        OutputStage out;
        out.prepare (48000.0, 512);
        std::vector<float> l (chunk, 0.0f), r (chunk, 0.0f);
        for (auto _ : state)
        {
            float* channels[] = { l.data(), r.data() };
            out.process (channels, 2, chunk, 0.0f, 1.0f, 1.0f);
            benchmark::DoNotOptimize (l.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    // The limiter alone on a stereo pair, ours against juce's; the argument is the peak level
    // in hundredths (below 32 the first stage's power is never needed).
    void limiter (benchmark::State& state)
    {
        OutputLimiter lim;
        // Threshold -1 and release 100, the values juceLimiter sets, so that both limiters do the
        // same job.
        lim.prepare (48000.0, -1.0f, 100.0f);
        const float level = static_cast<float> (state.range (0)) / 100.0f;
        const auto l0 = signal (chunk, level), r0 = signal (chunk, level * 0.9f);
        auto l = l0, r = r0;
        for (auto _ : state)
        {
            // The limiter works in place, so without fresh input it would soon be fed its own
            // limited output. Both limiter benchmarks pay for these copies alike; the sizes match,
            // so nothing is allocated.
            l = l0;
            r = r0;
            lim.process (l.data(), r.data(), chunk);
            benchmark::DoNotOptimize (l.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }

    void juceLimiter (benchmark::State& state)
    {
        juce::dsp::Limiter<float> lim;
        // Sample rate, largest block and channel count, in that order.
        lim.prepare ({ 48000.0, 512, 2 });
        lim.setThreshold (-1.0f);
        lim.setRelease (100.0f);
        lim.reset();
        const float level = static_cast<float> (state.range (0)) / 100.0f;
        const auto l0 = signal (chunk, level), r0 = signal (chunk, level * 0.9f);
        auto l = l0, r = r0;
        for (auto _ : state)
        {
            l = l0;
            r = r0;
            float* channels[] = { l.data(), r.data() };
            // The block only refers to l and r, and the replacing context writes the result back
            // into them, in place as in limiter().
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) chunk);
            lim.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (l.data());
        }
        state.SetItemsProcessed (state.iterations() * chunk);
    }
}

BENCHMARK (fastTanh);
BENCHMARK (fastTanhRun);
BENCHMARK (stdTanh);
BENCHMARK (fastExp);
BENCHMARK (stdExp);
BENCHMARK (fastSin);
BENCHMARK (stdSin);
BENCHMARK (saturation)->Arg (19)->Arg (50)->Arg (100);
BENCHMARK (saturationAvx512)->Arg (19)->Arg (100);
BENCHMARK (saturationOneAtATime)->Arg (19)->Arg (100);
// DenseRange includes both ends, so this runs the eight modes 0 to 7.
BENCHMARK (filterFixedCutoff)->DenseRange (0, 7);
BENCHMARK (filterLanes)->Arg (1)->Arg (2)->Arg (5);
BENCHMARK (filterEnvelopeCutoff);
BENCHMARK (filterEnvelopeCutoffRun);
BENCHMARK (filterCoefficientRun)->DenseRange (0, 2);
BENCHMARK (cutoffOpeningRun)->DenseRange (0, 2);
// Every combination of mode, build and bank count: 4 * 2 * 2 = 16 runs.
BENCHMARK (filterRuns)->ArgsProduct ({ { 1, 2, 5, 7 }, { 0, 1 }, { 4, 8 } });
BENCHMARK (envelope)->Arg (0)->Arg (1);
BENCHMARK (diffuser);
BENCHMARK (diffuserRun);
BENCHMARK (diffuseEightVoices);
// UseManualTime makes the library report the times given to SetIterationTime; without it the
// reading of the other data would be counted too.
BENCHMARK (diffuseVoicesBetweenOtherWork)->ArgsProduct ({ { 1, 4, 8 }, { 0, 256, 4096 } })->UseManualTime();
BENCHMARK (outputStage)->Arg (0)->Arg (6);
BENCHMARK (outputStageSilent);
// Peaks of 0.25 and 0.70 lie on either side of the 0.32 below which the first stage's power is not
// needed, so both the cheap and the costly path are measured.
BENCHMARK (limiter)->Arg (25)->Arg (70);
BENCHMARK (juceLimiter)->Arg (25)->Arg (70);

BENCHMARK_MAIN();
