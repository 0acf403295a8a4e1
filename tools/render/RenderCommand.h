// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// The whole of quillmere-render: reads the arguments after the program name, renders and
// writes the output, and returns the process's exit code (0 on success). Messages go to err;
// the progress bar too, when showProgress is set.
int runRender (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress);
