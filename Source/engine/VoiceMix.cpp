// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceMix.h"
#include "engine/TargetClones.h"

#include "EightFloats.h"

// The eight-float vectors here stay inside their functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    // Eight samples or eight lanes as one vector.
    using Octet = EightFloats::Floats;
    using OctetMask = EightFloats::Mask;
    using EightFloats::load;

    // Eight rows of a bank (lanes: four left copies, then four right copies) into one vector
    // per lane, each holding that lane's eight samples.
    [[gnu::always_inline]] inline void transpose (const Octet (&r)[8], Octet (&columns)[8]) noexcept
    {
        const OctetMask low { 0, 8, 1, 9, 4, 12, 5, 13 }, high { 2, 10, 3, 11, 6, 14, 7, 15 };
        const Octet t0 = __builtin_shuffle (r[0], r[1], low), t1 = __builtin_shuffle (r[0], r[1], high);
        const Octet t2 = __builtin_shuffle (r[2], r[3], low), t3 = __builtin_shuffle (r[2], r[3], high);
        const Octet t4 = __builtin_shuffle (r[4], r[5], low), t5 = __builtin_shuffle (r[4], r[5], high);
        const Octet t6 = __builtin_shuffle (r[6], r[7], low), t7 = __builtin_shuffle (r[6], r[7], high);

        const OctetMask even { 0, 1, 8, 9, 4, 5, 12, 13 }, odd { 2, 3, 10, 11, 6, 7, 14, 15 };
        const Octet u0 = __builtin_shuffle (t0, t2, even), u1 = __builtin_shuffle (t0, t2, odd);
        const Octet u2 = __builtin_shuffle (t1, t3, even), u3 = __builtin_shuffle (t1, t3, odd);
        const Octet u4 = __builtin_shuffle (t4, t6, even), u5 = __builtin_shuffle (t4, t6, odd);
        const Octet u6 = __builtin_shuffle (t5, t7, even), u7 = __builtin_shuffle (t5, t7, odd);

        const OctetMask front { 0, 1, 2, 3, 8, 9, 10, 11 }, back { 4, 5, 6, 7, 12, 13, 14, 15 };
        columns[0] = __builtin_shuffle (u0, u4, front);
        columns[1] = __builtin_shuffle (u1, u5, front);
        columns[2] = __builtin_shuffle (u2, u6, front);
        columns[3] = __builtin_shuffle (u3, u7, front);
        columns[4] = __builtin_shuffle (u0, u4, back);
        columns[5] = __builtin_shuffle (u1, u5, back);
        columns[6] = __builtin_shuffle (u2, u6, back);
        columns[7] = __builtin_shuffle (u3, u7, back);
    }

    // Eight samples from s on: each bank's rows turned into one vector per lane, then the
    // copies summed in order. Count is the number of copies when they are copies 0..Count-1 in
    // order (known at compile time, so the columns stay in registers), or 0 for any others.
    template <int Count>
    [[gnu::always_inline]] inline void mixOctet (const VoiceMix& m, int s) noexcept
    {
        constexpr int lanes = VoiceMix::rowLanes, copiesPerBank = VoiceMix::copiesPerBank;
        constexpr int fixedBanks = (Count + copiesPerBank - 1) / copiesPerBank;
        const int numBanks = Count > 0 ? fixedBanks : m.numBanks;
        const int count = Count > 0 ? Count : m.laneCount;

        Octet columns[2][lanes];
        for (int b = 0; b < numBanks; ++b)
        {
            Octet rowsIn[8];
            for (int r = 0; r < 8; ++r)
                rowsIn[r] = load (m.banks[b] + (s + r) * lanes);
            transpose (rowsIn, columns[b]);
        }

        Octet sumLeft {}, sumRight {};
       #pragma GCC unroll 8
        for (int l = 0; l < count; ++l)
        {
            const int i = Count > 0 ? l : m.laneIndex[l];
            const Octet gain = load (m.gains[l] + s) * load (m.levels[l] + s);
            const float pl = m.panLeft[i], pr = m.panRight[i];
            const Octet panL { pl, pl, pl, pl, pl, pl, pl, pl }, panR { pr, pr, pr, pr, pr, pr, pr, pr };
            sumLeft += columns[i / copiesPerBank][i % copiesPerBank] * gain * panL;
            sumRight += columns[i / copiesPerBank][copiesPerBank + i % copiesPerBank] * gain * panR;
        }
        __builtin_memcpy (m.busLeft + s, &sumLeft, sizeof sumLeft);
        __builtin_memcpy (m.busRight + s, &sumRight, sizeof sumRight);
    }

    // Eight samples at a time, then the rest one by one. Built for AVX2 (no FMA: the same
    // values) and the baseline.
    [[gnu::always_inline]] inline void mixRowsBody (const VoiceMix& m, int numSamples) noexcept
    {
        constexpr int lanes = VoiceMix::rowLanes, copiesPerBank = VoiceMix::copiesPerBank;
        const int whole = numSamples & ~7;

        // The usual case: every copy of the unison sounds, in order.
        bool inOrder = true;
        for (int l = 0; l < m.laneCount; ++l)
            inOrder = inOrder && m.laneIndex[l] == l;
        const int fixed = inOrder && m.numBanks == (m.laneCount + copiesPerBank - 1) / copiesPerBank ? m.laneCount : 0;

        for (int s = 0; s < whole; s += 8)
        {
            switch (fixed)
            {
                case 1: mixOctet<1> (m, s); break;
                case 2: mixOctet<2> (m, s); break;
                case 4: mixOctet<4> (m, s); break;
                case 8: mixOctet<8> (m, s); break;
                default: mixOctet<0> (m, s); break;
            }
        }

        for (int s = whole; s < numSamples; ++s)
        {
            float sumLeft = 0.0f, sumRight = 0.0f;
            for (int l = 0; l < m.laneCount; ++l)
            {
                const int i = m.laneIndex[l];
                const float* row = m.banks[i / copiesPerBank] + s * lanes;
                const float gain = m.gains[l][s] * m.levels[l][s];
                sumLeft += row[i % copiesPerBank] * gain * m.panLeft[i];
                sumRight += row[copiesPerBank + i % copiesPerBank] * gain * m.panRight[i];
            }
            m.busLeft[s] = sumLeft;
            m.busRight[s] = sumRight;
        }
    }

    QUILL_BUILT_FOR_AVX2 (void, mixRows, (const VoiceMix& m, int numSamples), (m, numSamples))
}

void VoiceMix::mix (int numSamples) const noexcept
{
    if (numSamples > 0 && numSamples <= 64 && laneCount > 0 && laneCount <= maxCopies && numBanks > 0 && numBanks <= 2)
        mixRows (*this, numSamples);
}
