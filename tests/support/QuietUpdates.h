// SPDX-License-Identifier: GPL-3.0-or-later
// Holds the shared version check for a test's time, created with settings that never
// download, so that the windows a test opens share it and reach no server. share() puts an
// instance of other settings (a loopback feed) in its place before a window is opened.
#pragma once

#include "kit/updates/FeedText.h"
#include "kit/updates/Updates.h"

#include <optional>

namespace quilltest
{
class QuietUpdates
{
public:
    QuietUpdates() { share ({}); }

    ~QuietUpdates()
    {
        holder.reset();
        brume::Updates::setSharedSettings ({});
    }

    // The next shared instance is made with settings; nothing else may hold the old one.
    void share (brume::Updates::Settings settings)
    {
        holder.reset();
        brume::Updates::setSharedSettings (std::move (settings));
        holder.emplace();
    }

    brume::Updates& updates() { return holder->get(); }

private:
    std::optional<juce::SharedResourcePointer<brume::Updates>> holder;
};

// Writes an empty feed from today into the maker's cache below the current home, so that a
// built plug-in loaded into the test starts no download.
inline bool writeTodaysEmptyFeed()
{
    return brume::writeCache (brume::Updates::defaultCacheFile(),
                              brume::Updates::dayOf (juce::Time::currentTimeMillis()),
                              juce::var (new juce::DynamicObject()));
}
} // namespace quilltest
