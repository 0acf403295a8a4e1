// SPDX-License-Identifier: GPL-3.0-or-later
#include "Updates.h"

#include "FeedText.h"
#include "kit/files/MakerFolder.h"

#include <mutex>

namespace brume
{

namespace
{
// Keeps the last version feed in memory and in a cache file, and fetches a new one on a background
// thread when the cached day is not today. The default constructor copies the shared settings, so
// a later change to them does not reach an instance that exists. The constructor fills day and
// latest from the cache, run replaces them after a good download, and newerVersion reads latest
// under the same lock. A failed download leaves the previous feed in place.
struct SharedSettings
{
    std::mutex mutex;
    Updates::Settings settings;
};

SharedSettings& shared()
{
    static SharedSettings s;
    return s;
}

Updates::Settings sharedCopy()
{
    auto& s = shared();
    const std::lock_guard<std::mutex> hold (s.mutex);
    return s.settings;
}

bool isWebSite (const juce::String& site)
{
    return site.startsWithIgnoreCase ("https://") || site.startsWithIgnoreCase ("http://");
}
} // namespace

void Updates::setSharedSettings (Settings settings)
{
    auto& s = shared();
    const std::lock_guard<std::mutex> hold (s.mutex);
    s.settings = std::move (settings);
}

Updates::Updates() : Updates (sharedCopy())
{
}

Updates::Updates (Settings s)
    : juce::Thread ("brumeworks updates"), settings (std::move (s))
{
    const auto cached = readCache (cacheFile());

    {
        const juce::ScopedLock hold (lock);
        day = cached.day;
        latest = cached.latest;
    }

    // Reading day without the lock is fine here: the thread that could change it has not started
    // yet.
    if (day != today())
        startThread (juce::Thread::Priority::low);
}

Updates::~Updates()
{
    stopThread (stopWaitMilliseconds);
}

juce::int64 Updates::dayOf (juce::int64 milliseconds)
{
    // Integer division: 86399999 gives day 0, 86400000 gives day 1.
    return milliseconds / 86400000;
}

juce::int64 Updates::today() const
{
    return settings.today ? settings.today() : dayOf (juce::Time::currentTimeMillis());
}

juce::File Updates::defaultCacheFile()
{
    return makerFolder().getChildFile ("updates.json");
}

juce::File Updates::cacheFile() const
{
    return settings.cacheFile == juce::File() ? defaultCacheFile() : settings.cacheFile;
}

juce::String Updates::downloadsPage() const
{
    if (! isWebSite (settings.site))
        return {};

    return settings.site.trimCharactersAtEnd ("/") + "/downloads/";
}

juce::String Updates::siteName() const
{
    return isWebSite (settings.site) ? juce::URL (settings.site).getDomain() : juce::String();
}

void Updates::run()
{
    auto url = settings.feedUrl;

    if (url.isEmpty() && isWebSite (settings.site))
        url = settings.site.trimCharactersAtEnd ("/") + "/versions.json";

    // The callback hands the thread's exit request to the download, so stopThread need not wait
    // for the whole body.
    const auto body = downloadBody (url, settings.limits, [this] { return threadShouldExit(); });

    if (! body.has_value() || threadShouldExit())
        return;

    const auto feed = parseFeedObject (*body);

    if (! feed.has_value() || threadShouldExit())
        return;

    // The file is written before the lock is taken, so newerVersion does not wait for the disk.
    writeCache (cacheFile(), today(), *feed);

    const juce::ScopedLock hold (lock);
    day = today();
    latest = *feed;
}

juce::String Updates::newerVersion() const
{
    const juce::ScopedLock hold (lock);

    // juce::Identifier asserts on an empty name, so an empty key has to return before the lookup.
    if (settings.productKey.isEmpty())
        return {};

    const auto v = latest.getProperty (juce::Identifier (settings.productKey), {}).toString();

    if (v.isEmpty() || ! isNewerVersion (v, settings.ownVersion))
        return {};

    return v;
}

} // namespace brume
