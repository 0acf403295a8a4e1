// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/VoiceMix.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Random bank rows, gains, levels and pans, mixed both ways: the mix must be the plain sum per
// sample, copy by copy onto silence, bit for bit (signed zeros too).
struct MixCase
{
    // Numbers of the sounding copies, in rising order: 0 to 3 lie in the first bank, 4 to 7 in the
    // second.
    std::vector<int> copies;
    int numSamples;
};

// The mix is compared by bit pattern, since -0.0f == 0.0f would hide a wrong sign of zero.
std::uint32_t bits (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

TEST (VoiceMix, EveryCopyAddsInOrderOntoSilence)
{
    const MixCase cases[] = {
        { { 0 }, 64 },          { { 0, 1 }, 64 },       { { 0, 1, 2, 3 }, 64 },
        { { 0, 1, 2, 3, 4, 5, 6, 7 }, 64 }, { { 1, 3 }, 37 }, { { 0, 2, 5, 7 }, 8 },
        { { 0, 1, 2, 3 }, 1 },  { { 0, 1, 2, 3, 4, 5, 6, 7 }, 15 }, { { 4, 5, 6, 7 }, 64 },
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.copies.size() << " copies, " << c.numSamples << " samples");
        std::array<std::array<float, 64 * 8>, 2> banks {};
        for (auto& bank : banks)
            for (auto& v : bank)
                v = value (random);
        // A sample where every product is -0: the sum starts from +0, as one copy at a time does.
        for (auto& bank : banks)
            for (int lane = 0; lane < 8; ++lane)
                bank[(size_t) lane] = -0.0f;

        // Gains and levels go by a copy's place in the list, the pans below by its number: with
        // copies 1 and 3, copy 3 uses gains[1] but panLeft[3]. abs keeps these factors from being
        // negative, so the -0 in the first row stays -0 in each product.
        std::array<std::array<float, 64>, 8> gains {}, levels {};
        for (int l = 0; l < 8; ++l)
            for (int s = 0; s < 64; ++s)
            {
                gains[(size_t) l][(size_t) s] = std::abs (value (random));
                levels[(size_t) l][(size_t) s] = std::abs (value (random));
            }
        std::array<float, 8> panLeft {}, panRight {};
        for (int i = 0; i < 8; ++i)
        {
            panLeft[(size_t) i] = std::abs (value (random));
            panRight[(size_t) i] = std::abs (value (random));
        }

        VoiceMix m;
        int highest = 0;
        for (int i : c.copies)
            highest = std::max (highest, i);
        // Banks are counted up to the highest copy, so 4 to 7 alone still make two, with no copy
        // taken from the first.
        m.numBanks = highest / 4 + 1;
        m.banks[0] = banks[0].data();
        m.banks[1] = banks[1].data();
        m.laneIndex = c.copies.data();
        m.laneCount = (int) c.copies.size();
        for (int l = 0; l < m.laneCount; ++l)
        {
            m.gains[l] = gains[(size_t) l].data();
            m.levels[l] = levels[(size_t) l].data();
        }
        m.panLeft = panLeft.data();
        m.panRight = panRight.data();
        std::array<float, 64> busLeft {}, busRight {};
        // The 9s show two things: the run must be overwritten, not added to, and samples from
        // numSamples on must stay untouched.
        busLeft.fill (9.0f);
        busRight.fill (9.0f);
        m.busLeft = busLeft.data();
        m.busRight = busRight.data();
        m.mix (c.numSamples);

        for (int s = 0; s < 64; ++s)
        {
            float left = 0.0f, right = 0.0f;
            for (int l = 0; l < m.laneCount; ++l)
            {
                const int i = c.copies[(size_t) l];
                // A bank holds eight floats per sample, four left values and then four right ones.
                // Copy 5 is lane 1 of the second bank, so it reads row[1] and row[5]. Gain times
                // level is formed first; another order of the products could round differently and
                // fail the bit comparison.
                const float* row = banks[(size_t) (i / 4)].data() + s * 8;
                const float gain = gains[(size_t) l][(size_t) s] * levels[(size_t) l][(size_t) s];
                left += row[i % 4] * gain * panLeft[(size_t) i];
                right += row[4 + i % 4] * gain * panRight[(size_t) i];
            }
            if (s >= c.numSamples)
                left = right = 9.0f; // past the run nothing is written
            ASSERT_EQ (bits (busLeft[(size_t) s]), bits (left)) << "sample " << s;
            ASSERT_EQ (bits (busRight[(size_t) s]), bits (right)) << "sample " << s;
        }
    }
}
} // namespace
