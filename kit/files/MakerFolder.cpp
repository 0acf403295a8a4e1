// SPDX-License-Identifier: GPL-3.0-or-later
#include "MakerFolder.h"

namespace brume
{

// Builds the folder's path afresh on each call, appending one or two levels to the user's
// application data directory.
juce::File makerFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

   #if JUCE_MAC
    base = base.getChildFile ("Application Support");
   #endif

    return base.getChildFile ("brumeworks");
}

} // namespace brume
