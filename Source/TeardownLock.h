// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <optional>

// The message manager's lock, taken by an object's destructor and held until the object's
// last member is gone. Hosts may destroy the processor on a thread of their own while the
// message thread runs the framework's timers over it (the parameter tree writes its values
// back into its state on one); with this held, no such callback runs half-way through the
// teardown, and none is left registered when the members go. Declare it before every member
// it guards: members go in reverse order, so it is released last.
class TeardownLock
{
public:
    void acquire()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
            lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;
};
