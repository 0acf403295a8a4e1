// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-render: renders a quillmere patch playing a MIDI phrase into a WAV file.

#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return runRender (args, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}
