// SPDX-License-Identifier: GPL-3.0-or-later
// The background check of the maker's version feed, shared by every editor of the process
// through juce::SharedResourcePointer<brume::Updates>. At most one download a day: the feed
// and the day it came are kept in a cache file.
#pragma once

#include "FeedDownload.h"

#include <juce_core/juce_core.h>
#include <functional>

namespace brume
{

class Updates : public juce::Thread
{
public:
    struct Settings
    {
        juce::String site;         // the maker's web site, "https://host"
        juce::String feedUrl;      // empty: site + "/versions.json"
        juce::File cacheFile;      // empty: defaultCacheFile()
        juce::String productKey;   // the feed member holding this product's version
        juce::String ownVersion;   // the running product's version
        std::function<juce::int64()> today; // days since 1970-01-01 UTC; empty: the system clock
        DownloadLimits limits;
    };

    // The settings the shared instance is created with; the product sets them before it
    // creates the first holder. Without them the shared instance never downloads.
    static void setSharedSettings (Settings settings);

    // Made by juce::SharedResourcePointer: the shared settings.
    Updates();
    // Reads the cache and, unless it was written today, starts the download thread.
    explicit Updates (Settings settings);
    // Asks the thread to exit and waits for it; a download in progress gives up at once.
    ~Updates() override;

    // The feed's version of this product when it is newer than the own version, else empty.
    juce::String newerVersion() const;

    // site + "/downloads/" for an http(s) site, else empty; never taken from the feed.
    juce::String downloadsPage() const;
    // The site's host name, for the link's tooltip.
    juce::String siteName() const;

    juce::File cacheFile() const;
    // "updates.json" in the maker's folder (brume::makerFolder).
    static juce::File defaultCacheFile();
    // Days since 1970-01-01 UTC of a time in milliseconds, in integer division.
    static juce::int64 dayOf (juce::int64 milliseconds);

    // One download attempt: the body must be a JSON object of bounded size; only then are the
    // cache and the in-memory feed replaced.
    void run() override;

    juce::int64 today() const;

    const Settings settings;
    juce::CriticalSection lock; // guards day and latest
    juce::int64 day = 0;
    juce::var latest;

    static constexpr int stopWaitMilliseconds = 6000;
};

} // namespace brume
