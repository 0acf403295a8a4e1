// SPDX-License-Identifier: GPL-3.0-or-later
#include "KnobTexts.h"
#include "QuillProcessor.h"

#include <cmath>

namespace knobtext
{
namespace
{
juce::String whole (double v)
{
    return juce::String ((juce::int64) std::round (v));
}

// The limits also keep the result inside the tables that valueText indexes with it.
int clampedRound (double v, int lo, int hi)
{
    return juce::jlimit (lo, hi, (int) std::round (v));
}

// Percent of full, but zero or less gives 1 and not 0: with full = 5000, 50 gives 2500 and 0 gives
// 1.
double percentTimes (double v, double full) { return v <= 0.0 ? 1.0 : v / 100.0 * full; }
} // namespace

juce::String valueText (const juce::String& id, double v, bool grainSynced)
{
    // Indexed by the slider's 0 to 18; position 9 is "1x".
    static constexpr const char* windowLengths[] = { "1/16", "1/12", "1/8", "1/7", "1/6", "1/5", "1/4", "1/3", "1/2", "1x",
                                                     "2x", "3x", "4x", "5x", "6x", "7x", "8x", "12x", "16x" };
    static constexpr int voiceCounts[] = { 1, 2, 4, 8 };
    static constexpr int grainDivisors[] = { 1, 2, 3, 4, 5, 6, 7, 8, 12, 16 };

    if (id == "manualWindows")
        return juce::String (clampedRound (v, 1, 512));
    if (id == "windowSizeIdx")
        return windowLengths[clampedRound (v, 0, 18)];
    // The slider holds a step from 1 to 4, not the count: step 3 shows 4 voices.
    if (id == "unisonCount")
        return juce::String (voiceCounts[clampedRound (v, 1, 4) - 1]);
    // The test for zero turns a negative zero into a plain one, which would otherwise read
    // "+-0.00".
    if (id == "globalTune")
        return (v >= 0.0 ? "+" : "") + juce::String (v == 0.0 ? 0.0 : v, 2);
    // The parameter's 0 to 4 is shown as 0 to 100, so 2 shows 50.
    if (id == "glide")
        return whole (v * 0.25 * 100.0);
    // Runs backwards, as a larger grain means a smaller divisor: 100 gives "1x", 50 gives index
    // 4.5, rounded to 5, so "6x", and 0 gives "16x".
    if (id == "grainSize" && grainSynced)
        return juce::String (grainDivisors[clampedRound ((100.0 - v) / 100.0 * 9.0, 0, 9)]) + "x";
    if (id == "loopStart" || id == "loopEnd" || id == "grainSize" || id == "crossfade" || id == "feedback"
        || id == "saturation" || id == "filterFreq")
        return whole (v);
    if (id == "unisonDetune" || id == "unisonSpread" || id == "filterRes" || id == "filterEnvAmt")
        return juce::String ((juce::int64) std::round ((float) v * 100.0f));
    if (id == "envSustain")
        return whole (v * 100.0);
    // Milliseconds shown as a percentage of the longest time: 1250 of 5000 shows 25.
    if (id == "envAttack" || id == "envDecay")
        return whole (v / 5000.0 * 100.0);
    if (id == "envRelease")
        return whole (v / 8000.0 * 100.0);
    if (id == "volume")
        return QuillProcessor::volumeText ((float) v, 32);
    return {};
}

// Each conversion undoes the scaling in valueText and has to change with it. The lambdas capture
// nothing, which is what lets them become plain function pointers.
Conversion typedConversion (const juce::String& id)
{
    if (id == "glide")
        return [] (double v) { return v / 100.0 * 4.0; };
    // A typed count goes up to the next one available: 3 gives step 3, which is 4 voices, and 5
    // gives step 4, which is 8.
    if (id == "unisonCount")
        return [] (double v) { return v <= 1.0 ? 1.0 : (v <= 2.0 ? 2.0 : (v <= 4.0 ? 3.0 : 4.0)); };
    if (id == "unisonDetune" || id == "unisonSpread" || id == "envSustain" || id == "filterRes" || id == "filterEnvAmt")
        return [] (double v) { return v / 100.0; };
    if (id == "envAttack" || id == "envDecay")
        return [] (double v) { return percentTimes (v, 5000.0); };
    if (id == "envRelease")
        return [] (double v) { return percentTimes (v, 8000.0); };
    return nullptr;
}
} // namespace knobtext
