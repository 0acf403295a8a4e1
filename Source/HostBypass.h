// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The bypass switch the processor hands the VST3 wrapper as its own.
//
// A processor without a bypass parameter gets the wrapper's switch, whose value the wrapper
// keeps in a private trailer after the processor's state. On a restore the wrapper reads that
// trailer's length from the host's bytes without checking it against the data and hands
// whatever it points at to the framework's tree reader, so a damaged state reads out of
// bounds. With a switch of the processor's own the wrapper neither writes nor reads the
// trailer's contents. The switch is not one of the instrument's parameters (nor in its state),
// and its ID hashes to the VST3 ID of the wrapper's own switch ('byps'), so a host sees the
// same bypass as before. Other formats keep the framework's bypass.
class HostBypass
{
public:
    juce::AudioProcessorParameter* parameterFor (juce::AudioProcessor::WrapperType wrapper) const noexcept
    {
        return wrapper == juce::AudioProcessor::wrapperType_VST3 ? const_cast<juce::AudioParameterBool*> (&parameter) : nullptr;
    }

    // True when `handedOut` is this switch and it is on; the processor then plays through as
    // the wrapper's bypass did.
    bool engaged (const juce::AudioProcessorParameter* handedOut) const noexcept
    {
        return handedOut == &parameter && parameter.get();
    }

    // The wrapper's own switch has the VST3 ID 'byps'; this text's hash, with the top bit
    // cleared as the wrapper does, is the same.
    static constexpr const char* id = "bypassaclguakm";

private:
    juce::AudioParameterBool parameter { juce::ParameterID { id, 1 }, "Bypass", false };
};
