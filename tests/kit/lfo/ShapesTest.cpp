// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/lfo/Shapes.h"
#include "kit/lfo/SyncDivisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace brume::lfo;

// Compares the shape functions, random generator, sync divisions and free rate with values worked
// out by hand. frameValue() takes a shape number, a phase from 0 up to but not including 1 and an
// optional noise record: shapes 0 to 13 depend on the phase alone, while 14 to 17 read the record
// or, without one, draw a fixed preview from a hash. Random numbers come from drawRandom(), which
// advances a state owned by the caller, so evaluating a shape and drawing for it are separate
// steps.
struct ShapeCase
{
    int shape;
    float phase;
    float expected;
};

// Hand-evaluated points of each shape's formula.
const ShapeCase shapeCases[] = {
    { 0, 0.0f, 0.0f }, { 0, 0.25f, 1.0f }, { 0, 0.75f, -1.0f },                 // sine
    { 1, 0.0f, -1.0f }, { 1, 0.25f, 0.0f }, { 1, 0.5f, 1.0f }, { 1, 0.75f, 0.0f }, // triangle
    { 2, 0.0f, -1.0f }, { 2, 0.75f, 0.5f },                                     // saw
    { 3, 0.0f, 1.0f }, { 3, 0.25f, 0.5f },                                      // ramp
    { 4, 0.49f, 1.0f }, { 4, 0.5f, -1.0f },                                     // square
    { 5, 0.24f, 1.0f }, { 5, 0.25f, -1.0f },                                    // pulse
    { 6, 0.09f, 1.0f }, { 6, 0.1f, -1.0f },                                     // thin pulse
    { 7, 0.0f, -1.0f }, { 7, 0.3f, 1.0f / 1.5f - 1.0f }, { 7, 0.99f, 1.0f },    // 4 steps
    { 8, 0.0f, -1.0f }, { 8, 0.5f, 4.0f / 3.5f - 1.0f }, { 8, 0.99f, 1.0f },    // 8 steps
    { 9, 0.0f, -1.0f }, { 9, 0.5f, -0.761596f }, { 9, 0.9999999f, 1.0f },       // rise: (e^2 - 1) x 2 / 53.59815 - 1
    { 10, 0.0f, 1.0f }, { 10, 0.5f, -0.761596f },                               // fall
    { 11, 0.0f, -1.0f }, { 11, 0.5f, 1.0f },                                    // bump
    { 12, 0.25f, 0.6f }, { 12, 0.0f, 0.0f },                                    // harmonic: (1 - 0.5 + 0.25) / 1.25
    { 13, 0.25f, 1.0f }, { 13, 0.5f, 0.0f }, { 13, 0.0f, 0.0f },               // chirp: sin (8 pi x^2)
};

TEST (Shapes, DeterministicShapesFollowTheirFormulas)
{
    for (const auto& c : shapeCases)
    {
        EXPECT_NEAR (frameValue (c.shape, c.phase, nullptr), c.expected, 2e-5f)
            << shapeNames[(size_t) c.shape] << " at " << c.phase;

        // The fields are the random state, previous, current, drift and noise. They are filled
        // with distinct values other than 0, so a formula that read one of them would give a
        // different result.
        LfoNoise noise { 99u, 0.3f, -0.7f, 0.2f, 0.9f };
        EXPECT_EQ (frameValue (c.shape, c.phase, &noise), frameValue (c.shape, c.phase, nullptr))
            << "the noise record only matters to the random shapes";
    }
}

TEST (Shapes, RandomShapesReadTheNoiseRecord)
{
    // Previous is -0.5, current 0.5, drift 0.25 and noise -0.75, so each of the expectations below
    // points to one field or to the path between two.
    LfoNoise noise { 1u, -0.5f, 0.5f, 0.25f, -0.75f };

    EXPECT_FLOAT_EQ (frameValue (14, 0.0f, &noise), -0.5f);      // random 1 starts at previous
    EXPECT_NEAR (frameValue (14, 0.5f, &noise), 0.0f, 1e-6f);     // half way on the cosine
    EXPECT_NEAR (frameValue (14, 0.999999f, &noise), 0.5f, 1e-5f); // and ends at current
    EXPECT_EQ (frameValue (15, 0.3f, &noise), 0.5f);
    EXPECT_EQ (frameValue (16, 0.3f, &noise), 0.25f);
    EXPECT_EQ (frameValue (17, 0.3f, &noise), -0.75f);
    EXPECT_EQ (noise.randomState, 1u) << "evaluating draws nothing";
}

TEST (Shapes, UnknownShapesGiveZero)
{
    LfoNoise noise { 1u, 1.0f, 1.0f, 1.0f, 1.0f };

    // Shape numbers run from 0 to 17, so -1 and 18 are the first ones outside on either side. The
    // record is full of ones, and reading it by mistake would give 1 and not 0.
    for (int shape : { -1, 18, 100 })
    {
        EXPECT_EQ (frameValue (shape, 0.3f, nullptr), 0.0f);
        EXPECT_EQ (frameValue (shape, 0.3f, &noise), 0.0f);
    }
}

TEST (Shapes, EveryShapeStaysWithinMinusOneToOne)
{
    // The fields sit at the ends of their range, so the random shapes are tested at their largest
    // values and random 1 crosses the whole range.
    LfoNoise noise { 1u, -1.0f, 1.0f, -1.0f, 1.0f };

    for (int shape = 0; shape < shapeCount; ++shape)
        for (int i = 0; i < 1000; ++i)
        {
            const float x = static_cast<float> (i) / 1000.0f;
            // The small allowance is for single precision rounding at the peaks.
            EXPECT_LE (std::abs (frameValue (shape, x, nullptr)), 1.0f + 1e-5f) << shape << " at " << x;
            EXPECT_LE (std::abs (frameValue (shape, x, &noise)), 1.0f + 1e-5f) << shape << " at " << x;
        }
}

TEST (Shapes, NamesInOrder)
{
    // The position in this list is the number frameValue() takes, so reordering the names without
    // the formulas would label shapes wrongly.
    EXPECT_EQ (std::string (shapeNames[0]), "sine");
    EXPECT_EQ (std::string (shapeNames[8]), "8 steps");
    EXPECT_EQ (std::string (shapeNames[9]), "rise");
    EXPECT_EQ (std::string (shapeNames[17]), "noise");
}

// ---------------------------------------------------------------------------------------
// previews of the random shapes (no noise record)

TEST (ShapePreview, HashMatchesReferenceValues)
{
    // evaluated by hand from: u ^= u >> 13; u *= 0x5bd1e995; u ^= u >> 15; (u & 0xffff) / 32767.5 - 1
    EXPECT_FLOAT_EQ (previewHash (0u), -1.0f);
    // For 1 the first shift changes nothing and the product is 0x5bd1e995. Its low half 0xe995
    // combined with 0xb7a3 from the shift by 15 gives 0x5e36, or 24118, and 24118 / 32767.5 - 1 is
    // -0.26397.
    EXPECT_NEAR (previewHash (1u), -0.2639658f, 1e-6f);
    EXPECT_NEAR (previewHash (0x12345678u), -0.6812390f, 1e-6f);
}

TEST (ShapePreview, PreviewsMatchReferenceValues)
{
    // The factor before G is the step the phase falls into: 0.5 is step 3 of 6 for shape 15 and
    // step 60 of 120 for shape 17. Shape 14 has knots a quarter apart, so 0.125 is the mean of a0
    // and a1, (-0.5615 + 0.9791) / 2 = 0.2088.
    struct Case
    {
        int shape;
        float phase, expected;
    };
    // reference values worked out independently from the preview formulas
    const Case cases[] = {
        { 14, 0.0f, -0.5615167f },  // a0 = H (0xdaa66d13)
        { 14, 0.25f, 0.9790951f },  // a1 = H (G + 0xdaa66d13)
        { 14, 0.125f, 0.2087892f }, // half way between a0 and a1
        { 15, 0.0f, -0.3343328f },  // 0.9 H (0xcc623a9b)
        { 15, 0.5f, 0.0311055f },   // 0.9 H (3 G + 0xcc623a9b)
        { 16, 0.3f, 0.0057968f },   // 0.6 sin (..) cos (..) + 0.075 H (12 G)
        { 17, 0.0f, -0.2593500f },  // 0.9 H (0x538453d7)
        { 17, 0.5f, 0.8129870f },   // 0.9 H (60 G + 0x538453d7)
    };

    for (const auto& c : cases)
        EXPECT_NEAR (frameValue (c.shape, c.phase, nullptr), c.expected, 2e-5f) << c.shape << " at " << c.phase;
}

TEST (ShapePreview, StepsHoldTheirValueAcrossEachStep)
{
    struct Case
    {
        int shape, steps;
    };

    for (const auto& c : { Case { 15, 6 }, Case { 17, 120 } })
        for (int step = 0; step < c.steps; step += 7)
        {
            // Sampling at 1 and 99 percent of a step keeps clear of its edges, where rounding
            // could land in the neighbouring step. Step 7 of 120 is read at 7.01 / 120 and 7.99 /
            // 120.
            const float first = (static_cast<float> (step) + 0.01f) / static_cast<float> (c.steps);
            const float last = (static_cast<float> (step) + 0.99f) / static_cast<float> (c.steps);
            EXPECT_EQ (frameValue (c.shape, first, nullptr), frameValue (c.shape, last, nullptr))
                << c.shape << " step " << step;
        }

    // random 1 is continuous across its knots
    for (float knot : { 0.25f, 0.5f, 0.75f })
        EXPECT_NEAR (frameValue (14, knot - 1e-6f, nullptr), frameValue (14, knot, nullptr), 1e-4f);
}

// ---------------------------------------------------------------------------------------
// the random generator

TEST (RandomDraws, XorshiftSequenceFromAKnownState)
{
    // x ^= x << 13; x ^= x >> 17; x ^= x << 5, by hand from 1
    uint32_t state = 1u;
    // From 1, the shift by 13 gives 8193, the shift by 17 adds nothing, and 8193 xor 262176 is
    // 270369.
    const uint32_t states[] = { 270369u, 67634689u, 2647435461u };
    const float values[] = { -0.96776950f, -0.93731677f, 0.59890053f };

    for (int i = 0; i < 3; ++i)
    {
        // The call also moves the state on, so the state is compared after it. Checking both tells
        // an error in the sequence from one in the scaling to -1 to 1.
        EXPECT_NEAR (drawRandom (state), values[i], 1e-6f) << i;
        EXPECT_EQ (state, states[i]) << i;
    }
}

TEST (RandomDraws, StayWithinMinusOneToOne)
{
    // The start must not be 0, because shifts and exclusive-ors of 0 give 0 and the sequence would
    // stand still.
    uint32_t state = 0x01234567u;
    // Starting at the opposite ends lets the first draw replace both.
    float lowest = 1.0f, highest = -1.0f;

    for (int i = 0; i < 100000; ++i)
    {
        const float v = drawRandom (state);
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
    }

    EXPECT_GE (lowest, -1.0f);
    EXPECT_LE (highest, 1.0f);
    // The bounds alone would also accept draws squeezed into part of the range, so the draws have
    // to come close to both ends as well.
    EXPECT_LT (lowest, -0.99f);
    EXPECT_GT (highest, 0.99f);
}

// ---------------------------------------------------------------------------------------
// sync divisions and free rate

TEST (SyncDivisions, RateSelectsDivision)
{
    struct Case
    {
        double rate;
        int index;
        const char* name;
        double beats;
    };
    // The pairs are consistent with fifteen equal parts of the rate: 0.45 x 15 = 6.75 selects
    // index 6, and 0.0666 and 0.0667 lie on either side of 1 / 15. A rate of 1 would give 15 and
    // is held at the last index, 14, and rates outside 0 to 1 are held at the ends too.
    const Case cases[] = {
        { 0.0, 0, "8 bars", 32.0 },   { 0.0666, 0, "8 bars", 32.0 }, { 0.0667, 1, "4 bars", 16.0 },
        { 0.2, 3, "1 bar", 4.0 },     { 0.45, 6, "1/4", 1.0 },       { 0.55, 8, "1/4 t", 2.0 / 3.0 },
        { 0.99, 14, "1/32", 0.125 },  { 1.0, 14, "1/32", 0.125 },    { -0.5, 0, "8 bars", 32.0 },
        { 3.0, 14, "1/32", 0.125 },
    };

    for (const auto& c : cases)
    {
        const int index = syncDivisionIndex (c.rate);
        EXPECT_EQ (index, c.index) << c.rate;
        // Names and beats are parallel arrays read with the same index, so an entry added to one
        // needs its partner in the other.
        EXPECT_EQ (std::string (syncDivisionNames[(size_t) index]), c.name) << c.rate;
        EXPECT_DOUBLE_EQ (syncDivisionBeats[(size_t) index], c.beats) << c.rate;
    }
}

TEST (SyncDivisions, FreeRateSpansTwoHundredthsToTwoHundredHertz)
{
    EXPECT_NEAR (freeRateHz (0.0), 0.02, 1e-12);
    EXPECT_NEAR (freeRateHz (0.5), 2.0, 1e-12);
    EXPECT_NEAR (freeRateHz (1.0), 200.0, 1e-9);
    // 10000^0.25 is 10, so a quarter of the way gives 0.02 x 10 = 0.2 Hz. Equal steps of the knob
    // multiply the rate by equal factors.
    EXPECT_NEAR (freeRateHz (0.25), 0.2, 1e-12);
}
} // namespace
