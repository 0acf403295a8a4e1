// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the messages a test has posted (asynchronous calls, text editors' key and focus
// messages) without a dispatch loop of its own.
#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of its Linux dispatch loop: handles one pending message, or returns false
// straight away when there is none.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace edittest
{
inline void pumpMessages (int limit = 1000)
{
    for (int i = 0; i < limit && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace edittest
