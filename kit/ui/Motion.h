// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the system asks for reduced motion, and the fade-in of popup menus.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <optional>

namespace brume::ui
{

class Motion
{
public:
    Motion() = delete;

    // The system's reduce-motion setting, read at most once every three seconds.
    // Without a system preference to read (Linux, Windows) the answer is false.
    static bool reduced();

    // Called for every popup menu window: fades it in over 90 ms unless motion is reduced.
    static void fadeInMenu (juce::Component& window);

    // Forces the answer of reduced() (for tests); an empty optional goes back to the system.
    static void setReducedForTesting (std::optional<bool> forced);

    // How many times the system preference has been read so far (for tests of the cache).
    static int preferenceReads();

    // Forgets the cached answer so that the next call reads the preference again (for tests).
    static void resetCacheForTesting();

    static constexpr std::uint32_t cacheMilliseconds = 3000;
    static constexpr int menuFadeMilliseconds = 90;
};

} // namespace brume::ui
