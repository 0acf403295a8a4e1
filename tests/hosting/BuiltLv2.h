// SPDX-License-Identifier: GPL-3.0-or-later
// JUCE's LV2 host finds bundles by URI in ~/.lv2 only: the test home links the built bundle there.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace quilltest
{
// Several test processes share one home: a link that is right stays, and a missing or stale
// one is replaced in one step (made under its own name, renamed over).
inline bool linkBuiltLv2IntoHome (const juce::File& built)
{
    const auto lv2Home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    lv2Home.createDirectory();
    const auto link = lv2Home.getChildFile ("quillmere.lv2");
    if (link.isSymbolicLink() && link.getLinkedTarget() == built)
        return true;

    const auto fresh = lv2Home.getChildFile ("quillmere.lv2." + juce::Uuid().toString());
    return built.createSymbolicLink (fresh, true)
           && std::rename (fresh.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}
} // namespace quilltest
