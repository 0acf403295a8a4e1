// SPDX-License-Identifier: GPL-3.0-or-later
// One side of a voice's diffusion network: four slowly modulated feedback combs in
// parallel, then four all-pass stages in series. Delays are fixed sample counts,
// independent of the host rate. Its 256 KB of delay lines live on the heap, allocated once
// at construction, so that an engine holding many diffusers can live anywhere.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

class AllPassDiffuser
{
public:
    static constexpr int lineLength = 8192;
    static constexpr int numCombs = 4;
    static constexpr int numAllPasses = 4;

    static constexpr std::array<int, numCombs> combBaseDelays { 5261, 4651, 4027, 3559 };
    static constexpr std::array<float, numCombs> combPhaseIncrements { 0.0003f, 0.000339f, 0.000378f, 0.000417f };
    static constexpr std::array<int, numAllPasses> allPassDelays { 1637, 971, 499, 211 };

    AllPassDiffuser();

    // Clears every line and index; modulation phases 0, 0.25, 0.5, 0.75.
    void reset() noexcept;

    // One diffused sample; feedback is the combs' feedback, limited to 0..0.97.
    float process (float input, float feedback) noexcept;

    // The same as calling process for each sample in turn (bit for bit), faster: no delay is
    // shorter than 64 samples, so within a run of up to 64 samples every read comes from
    // before the run and each line can be worked through on its own. input and output may
    // be the same array; any length is taken in runs of 64.
    void process (const float* input, float* output, int numSamples, float feedback) noexcept;

    static constexpr int maxRun = 64;

    float combPhase (int comb) const noexcept { return combs[(std::size_t) comb].phase; }

private:
    struct Line
    {
        float& operator[] (std::size_t i) noexcept { return samples[i]; }
        float operator[] (std::size_t i) const noexcept { return samples[i]; }
        float* data() noexcept { return samples.get(); }
        void fill (float value) noexcept { std::fill_n (samples.get(), lineLength, value); }

        std::unique_ptr<float[]> samples { new float[lineLength]() };
    };

    struct Comb
    {
        Line line;
        int write = 0;
        float phase = 0.0f;
    };

    struct AllPass
    {
        Line line;
        int write = 0;
    };

    std::array<Comb, numCombs> combs;
    std::array<AllPass, numAllPasses> allPasses;
};
