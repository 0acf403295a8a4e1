// SPDX-License-Identifier: GPL-3.0-or-later
// The folder that holds every file of the maker's plug-ins on this machine: the shared
// settings file, the version-feed cache and each product's patches and samples.
#pragma once

#include <juce_core/juce_core.h>

namespace brume
{

// userApplicationDataDirectory / "brumeworks" on Linux and Windows (on Linux that honours
// XDG_CONFIG_HOME, by default ~/.config); on macOS the "Application Support" level of
// ~/Library comes between them. Not created here.
juce::File makerFolder();

} // namespace brume
