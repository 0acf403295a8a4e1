// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Mixing one voice's copies onto its bus. The copies' interpolated reads lie in banks of
// rows, one row of eight lanes per sample (a bank's four copies' left sides, then their right
// sides); each copy has per sample a gain (blur and fades) and an envelope level, and a pan
// pair. Per sample and side the bus gets, onto silence and in the copies' order,
// read x gain x level-product x pan, as one copy after another would add it.
struct VoiceMix
{
    static constexpr int maxCopies = 8;
    static constexpr int copiesPerBank = 4;
    static constexpr int rowLanes = 8;

    const float* banks[2] {};      // each bank's first row; rows are eight floats apart
    int numBanks = 0;
    const int* laneIndex = nullptr; // per rendered copy its index 0..7 (bank = index / 4)
    int laneCount = 0;
    const float* gains[maxCopies] {};   // per rendered copy, in laneIndex order
    const float* levels[maxCopies] {};
    const float* panLeft = nullptr;     // by copy index
    const float* panRight = nullptr;
    float* busLeft = nullptr;
    float* busRight = nullptr;

    // Writes numSamples samples (1..64) of both sides of the bus; outside that range, or
    // without a copy or bank, it writes nothing.
    void mix (int numSamples) const noexcept;
};
