// SPDX-License-Identifier: GPL-3.0-or-later
// One side of a voice's diffusion network: four slowly modulated feedback combs in
// parallel, then four all-pass stages in series. Delays are fixed sample counts,
// independent of the host rate.
//
// Each line is a ring just long enough for its longest delay, so a comb reads a few samples
// ahead of where it writes and an all-pass reads and writes the same slot: the values read
// are exactly those of lines of `lineLength` samples, with a third of the memory and the
// reads and writes of a run on the same cache lines. All eight rings (84 KB) sit in one heap
// block, allocated once at construction, so that an engine holding many diffusers can live
// anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class AllPassDiffuser
{
public:
    // The longest delay a line could hold is lineLength - 1 samples.
    static constexpr int lineLength = 8192;
    static constexpr int numCombs = 4;
    static constexpr int numAllPasses = 4;

    static constexpr std::array<int, numCombs> combBaseDelays { 5261, 4651, 4027, 3559 };
    static constexpr std::array<float, numCombs> combPhaseIncrements { 0.0003f, 0.000339f, 0.000378f, 0.000417f };
    static constexpr std::array<int, numAllPasses> allPassDelays { 1637, 971, 499, 211 };

    // A comb's delay swings by at most this much around its base.
    static constexpr int combSwing = 24;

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

    // Two diffusers at once, each as its own process call would run it. A voice's left and
    // right diffusers are reset and run together, so their modulation is the same and is
    // worked out once; should the two ever differ, they simply run one after the other. Each
    // output may be its own side's input, but must not be the other side's.
    static constexpr int maxRun = 64;

    // A run's modulation (its delays, their range and the phases it ends on), kept for a
    // next run of the same length that starts from the same phases: typically another voice's
    // diffusers, which were reset and have run together with these since. What is kept is a
    // function of the start phases and the length alone, so taking it up gives the same bits
    // as working it out again. A caller keeps one and hands it to the processPair calls it
    // makes; it is not to be shared between threads.
    struct Modulation
    {
        int length = 0;     // 0 until something is kept
        int run;
        std::array<std::uint32_t, numCombs> from;
        std::array<float, numCombs> to;
        std::array<int, numCombs> shortest, longest;
        alignas (32) int delays[numCombs][maxRun];
    };

    // With shared, a call of at most maxRun samples takes up the modulation kept there when
    // it fits, and keeps its own there otherwise.
    static void processPair (AllPassDiffuser& left, AllPassDiffuser& right, const float* inputLeft, const float* inputRight,
                             float* outputLeft, float* outputRight, int numSamples, float feedback,
                             Modulation* shared = nullptr) noexcept;

    float combPhase (int comb) const noexcept { return combPhases[(std::size_t) comb]; }

    // Ring lengths: a comb's longest delay (base + swing, plus a margin); an all-pass's delay.
    static constexpr int combRingLength (int comb) noexcept { return combBaseDelays[(std::size_t) comb] + combSwing + 8; }
    static constexpr int allPassRingLength (int stage) noexcept { return allPassDelays[(std::size_t) stage]; }
    static constexpr int allPassDelaySum() noexcept
    {
        int n = 0;
        for (int k = 0; k < numAllPasses; ++k)
            n += allPassDelays[(std::size_t) k];
        return n;
    }
    static constexpr int totalRingLength() noexcept
    {
        int n = 0;
        for (int k = 0; k < numCombs; ++k)
            n += combRingLength (k);
        for (int k = 0; k < numAllPasses; ++k)
            n += allPassRingLength (k);
        return n;
    }

    struct RunState;

private:
    RunState runState() noexcept;

    // The rings, with a few slots to spare either side: a run may load (and ignore) a slot
    // just beyond a comb's ring.
    static constexpr int margin = 16;
    std::unique_ptr<float[]> memory { new float[(std::size_t) (totalRingLength() + 2 * margin)]() };
    std::array<float*, numCombs> combLines {};
    std::array<float*, numAllPasses> allPassLines {};
    std::array<int, numCombs> combWrite {};
    std::array<float, numCombs> combPhases {};
    std::array<int, numAllPasses> allPassIndex {};
};
