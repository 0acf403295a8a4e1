// SPDX-License-Identifier: GPL-3.0-or-later
// A small processor whose parameter tree the LFO tests run against: a few plain knobs,
// one with skew 0.3, switches of every kind, the twenty LFO settings, and optionally a
// crowd of extra knobs for the table-size limit.
#pragma once

#include "kit/lfo/Bank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/StubProcessor.h"

#include <memory>
#include <ostream>

namespace juce
{
// readable failure messages for texts
inline void PrintTo (const String& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
} // namespace juce

namespace brume::lfo::test
{
// The number is padded to two digits, so 7 gives "x07" and 12 gives "x12". From 100 on the ID
// simply grows to three digits.
inline juce::String extraID (int i)
{
    return "x" + juce::String (i).paddedLeft ('0', 2);
}

class TestProcessor : public quilltest::StubProcessor
{
public:
    // The null argument means the tree gets no undo manager. makeLayout has to be static, since it
    // runs while tree is still being built.
    explicit TestProcessor (int extraKnobs = 0)
        : tree (*this, nullptr, "Parameters", makeLayout (extraKnobs))
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout (int extraKnobs)
    {
        using Range = juce::NormalisableRange<float>;
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // The ID doubles as the display name here; the switches further down that have fixed IDs
        // get a separate name.
        auto addFloat = [&layout] (const juce::String& id, Range range, float def) {
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, id, range, def));
        };

        addFloat ("grainSize", Range (1.0f, 100.0f, 0.001f, 1.0f), 100.0f);
        addFloat ("feedback", Range (0.0f, 100.0f, 0.001f, 1.0f), 0.0f);
        addFloat ("crossfade", Range (0.0f, 100.0f, 0.001f, 1.0f), 0.0f);
        // The skew bends the knob's travel: half way up gives 20 + 19980 * 0.5^(1 / 0.3), about
        // 2002, instead of the linear middle of 10010.
        addFloat ("filterFreq", Range (20.0f, 20000.0f, 0.001f, 0.3f), 5000.0f);
        addFloat ("Mix", Range (0.0f, 1.0f, 0.0f, 1.0f), 1.0f);
        // The interval of 1 snaps values to whole numbers, unlike "Mix" above, whose interval of 0
        // means no snapping.
        addFloat ("steppedKnob", Range (0.0f, 10.0f, 1.0f, 1.0f), 2.0f);
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "filterEnabled", 0 }, "filter on", false));
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "manualWindows", 0 }, "manual windows", 1, 512, 32));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "sliceMode", 0 }, "slice mode",
                                                                  juce::StringArray { "a", "b", "c" }, 0));

        // LFO numbers in parameter IDs count from 1, not 0. Only the first LFO gets its own Rate
        // default, so a test that mixes up LFOs can notice it.
        for (int n = 1; n <= 4; ++n)
        {
            addFloat (Bank::pid (n, "Shape"), Range (0.0f, 1.0f), 0.0f);
            addFloat (Bank::pid (n, "Rate"), Range (0.0f, 1.0f), n == 1 ? 0.34f : 0.45f);
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { Bank::pid (n, "Sync"), 0 },
                                                                    Bank::pid (n, "Sync"), false));
            addFloat (Bank::pid (n, "Depth"), Range (-1.0f, 1.0f), 0.5f);
        }

        // These switches come after all sixteen settings of the loop above instead of beside their
        // own LFO, which fixes their place in the parameter order.
        for (int n = 1; n <= 4; ++n)
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { Bank::pid (n, "Uni"), 0 },
                                                                    Bank::pid (n, "Uni"), false));

        // The extra knobs go last, so their number never shifts the position of the parameters
        // before them.
        for (int i = 0; i < extraKnobs; ++i)
            addFloat (extraID (i), Range (0.0f, 1.0f), 0.5f);

        return layout;
    }

    /** Sets a parameter to a value in its own units, as the host would. */
    void set (const juce::String& id, float plain)
    {
        // The ID must exist in the layout, because the pointer is used without a check.
        auto* parameter = tree.getParameter (id);
        // The host side works in 0 to 1, so the plain value is converted first: 25 for "feedback"
        // is sent as 0.25, and index 1 of the three "sliceMode" choices as 0.5.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // The atomic holds the value in plain units and belongs to the tree, so the pointer must not
    // outlive this processor. An unknown ID gives null.
    const std::atomic<float>* raw (const juce::String& id) const { return tree.getRawParameterValue (id); }

    const juce::String getName() const override { return "test"; }

    juce::AudioProcessorValueTreeState tree;
};
} // namespace brume::lfo::test
