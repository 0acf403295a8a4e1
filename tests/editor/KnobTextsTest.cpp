// SPDX-License-Identifier: GPL-3.0-or-later
// The knobs' value lines and the typed numbers that map back to slider values, as one table.
#include "editor/KnobTexts.h"

#include <gtest/gtest.h>

namespace
{
// Checks the two directions of the knobs' text mapping as plain functions, with no editor or
// processor: slider value to displayed text, and typed number to slider value. Each direction has
// its own table, and each row becomes a separate test. The two are not strict inverses, since
// display rounds and typing clamps, so a new knob needs rows in both tables.
struct TextCase
{
    const char* paramId;
    double value;
    // Passed to every row, but it matters for grainSize: at 50 the line reads "6x" when synced and
    // "50" when not.
    bool grainSynced;
    const char* text;
};

class ValueText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (ValueText, ShowsTheValueAsTheKnobsLineDoes)
{
    const auto& c = GetParam();
    EXPECT_EQ (knobtext::valueText (c.paramId, c.value, c.grainSynced), juce::String (c.text))
        << c.paramId << " at " << c.value;
}

// Rows sit at limits and rounding points. Out-of-range values clamp, so windowSizeIdx 40 reads
// like 18 and manualWindows 0 like 1. Halves round up, 12.5 to 13. Negative zero must still show a
// plus sign. Unison values are choices, so 3 shows "4". Synced grain size runs backwards, from 16x
// at 0 to 1x at 100.
INSTANTIATE_TEST_SUITE_P (Knobs, ValueText, ::testing::Values (
    TextCase { "manualWindows", 32.4, false, "32" }, TextCase { "manualWindows", 0.0, false, "1" },
    TextCase { "manualWindows", 900.0, false, "512" },
    TextCase { "windowSizeIdx", 0.0, false, "1/16" }, TextCase { "windowSizeIdx", 9.0, false, "1x" },
    TextCase { "windowSizeIdx", 18.0, false, "16x" }, TextCase { "windowSizeIdx", 40.0, false, "16x" },
    TextCase { "unisonCount", 1.0, false, "1" }, TextCase { "unisonCount", 3.0, false, "4" },
    TextCase { "unisonCount", 4.0, false, "8" }, TextCase { "unisonCount", 0.0, false, "1" },
    TextCase { "globalTune", 0.0, false, "+0.00" }, TextCase { "globalTune", -0.0, false, "+0.00" },
    TextCase { "globalTune", -12.0, false, "-12.00" }, TextCase { "globalTune", 7.256, false, "+7.26" },
    TextCase { "glide", 2.0, false, "50" }, TextCase { "glide", 1.0, false, "25" },
    TextCase { "loopStart", 12.5, false, "13" }, TextCase { "loopEnd", 99.4, false, "99" },
    TextCase { "grainSize", 100.0, true, "1x" }, TextCase { "grainSize", 0.0, true, "16x" },
    TextCase { "grainSize", 50.0, true, "6x" }, TextCase { "grainSize", 50.0, false, "50" },
    TextCase { "crossfade", 33.3, false, "33" }, TextCase { "feedback", 0.5, false, "1" },
    TextCase { "saturation", 70.0, false, "70" }, TextCase { "filterFreq", 1234.5, false, "1235" },
    TextCase { "unisonDetune", 0.26, false, "26" }, TextCase { "unisonSpread", 1.0, false, "100" },
    TextCase { "filterRes", 0.0, false, "0" }, TextCase { "filterEnvAmt", -0.5, false, "-50" },
    TextCase { "envSustain", 0.7, false, "70" },
    TextCase { "envAttack", 2500.0, false, "50" }, TextCase { "envDecay", 1.0, false, "0" },
    TextCase { "envRelease", 4000.0, false, "50" },
    TextCase { "volume", 3.0, false, "+3.0 drive" }, TextCase { "volume", 0.0, false, "0.0 db" },
    TextCase { "volume", -12.0, false, "-12.0 db" }, TextCase { "unknown", 1.0, false, "" }));

struct TypedCase
{
    const char* paramId;
    double typed;
    double value;
};

class TypedValue : public ::testing::TestWithParam<TypedCase>
{
};

TEST_P (TypedValue, MapsTheNumberBackToTheSlider)
{
    const auto& c = GetParam();
    const auto conversion = knobtext::typedConversion (c.paramId);
    // An empty conversion means that the typed number already is the slider value and is used
    // unchanged.
    const auto v = conversion != nullptr ? conversion (c.typed) : c.typed;
    EXPECT_NEAR (v, c.value, 1e-9) << c.paramId << " typed " << c.typed;
}

// Typed unison counts map to the nearest choice: 3 and 4 both give choice 3, 8 gives choice 4, and
// -5 stops at 1. Envelope times never go below 1, so an attack of 0 becomes 1, while 50 becomes
// 2500, matching the display table.
INSTANTIATE_TEST_SUITE_P (Knobs, TypedValue, ::testing::Values (
    TypedCase { "globalTune", -7.5, -7.5 }, TypedCase { "glide", 50.0, 2.0 }, TypedCase { "loopStart", 30.0, 30.0 },
    TypedCase { "unisonCount", 1.0, 1.0 }, TypedCase { "unisonCount", 2.0, 2.0 }, TypedCase { "unisonCount", 3.0, 3.0 },
    TypedCase { "unisonCount", 4.0, 3.0 }, TypedCase { "unisonCount", 8.0, 4.0 }, TypedCase { "unisonCount", -5.0, 1.0 },
    TypedCase { "unisonDetune", 26.0, 0.26 }, TypedCase { "unisonSpread", 100.0, 1.0 },
    TypedCase { "envAttack", 50.0, 2500.0 }, TypedCase { "envAttack", 0.0, 1.0 }, TypedCase { "envDecay", -3.0, 1.0 },
    TypedCase { "envSustain", 70.0, 0.7 }, TypedCase { "envRelease", 50.0, 4000.0 }, TypedCase { "envRelease", -3.0, 1.0 },
    TypedCase { "saturation", 55.0, 55.0 }, TypedCase { "filterFreq", 880.0, 880.0 }, TypedCase { "filterRes", 40.0, 0.4 },
    TypedCase { "filterEnvAmt", -50.0, -0.5 }, TypedCase { "volume", -6.0, -6.0 }));

// Both ids are checked because the windows knob switches between these two parameters.
TEST (TypedValue, TheWindowsKnobHasNoConversion)
{
    EXPECT_EQ (knobtext::typedConversion ("windowSizeIdx"), nullptr);
    EXPECT_EQ (knobtext::typedConversion ("manualWindows"), nullptr);
}
} // namespace
