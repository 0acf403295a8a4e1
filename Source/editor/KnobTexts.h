// SPDX-License-Identifier: GPL-3.0-or-later
// What a knob's value line shows for its slider value, and how a number typed into it
// maps back to a slider value.
#pragma once

#include <juce_core/juce_core.h>

namespace knobtext
{
// The value line of the knob bound to paramId at slider value v; grainSynced tells the
// grain-size knob to show its divisor. Empty for parameters this table does not know.
juce::String valueText (const juce::String& paramId, double v, bool grainSynced);

// The typed-number conversion of the knob bound to paramId; null for the windows knob
// and for parameters that take the typed number unchanged.
using Conversion = double (*) (double);
Conversion typedConversion (const juce::String& paramId);
} // namespace knobtext
