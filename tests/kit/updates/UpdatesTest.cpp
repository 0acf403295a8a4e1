// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackServer.h"
#include "kit/updates/FeedText.h"
#include "kit/updates/Updates.h"
#include "patches/ScopedTestHome.h"

#include <gtest/gtest.h>

using brume::Updates;
using updatestest::Answer;
using updatestest::LoopbackServer;

namespace
{
constexpr juce::int64 fixedDay = 20500;

// "1.0.1" gives {"lowmere": "1.0.1", "elsewhere": "7.0"}. The second entry lets a test see that
// other products' versions survive the trip into the cache.
std::string feedWith (const std::string& version)
{
    return R"({"lowmere": ")" + version + R"(", "elsewhere": "7.0"})";
}

// A depth of 3 gives "deep":[[[]]]. The text is well-formed and names a newer version, so its
// nesting is the one thing that can get it refused.
std::string nested (int depth)
{
    return "{\"lowmere\":\"2.0\",\"deep\":" + std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']') + "}";
}

// Holds 204800 bytes of padding in well-formed JSON that names 2.0, so a refusal has to come from
// the size.
std::string largeFeed()
{
    return R"({"lowmere": "2.0", "padding": ")" + std::string (200 * 1024, 'x') + "\"}";
}

// Every answer the tests' server gives, by path.
std::map<std::string, Answer> routes()
{
    // The fields after the body are headers, silent, sized and truncated. The answers that must be
    // refused mostly carry 2.0 or 2.0.0, so one taken by mistake shows up as that version and not
    // as the cached one.
    return {
        { "/newer", { 200, feedWith ("1.0.1") } },
        { "/equal", { 200, feedWith ("1.0.0") } },
        { "/older", { 200, feedWith ("0.9.9") } },
        { "/missing", { 404, feedWith ("2.0.0") } },
        { "/array", { 200, R"(["lowmere", "2.0.0"])" } },
        { "/text", { 200, "lowmere 2.0.0, coming soon" } },
        { "/trailing", { 200, feedWith ("2.0.0") + " {}" } },
        { "/deep", { 200, nested (1000) } },
        { "/large", { 200, largeFeed() } },
        { "/large-unsized", { 200, largeFeed(), "", false, false } },
        { "/cut", { 200, feedWith ("2.0.0"), "", false, true, true } },
        { "/redirect", { 302, "", "Location: /newer\r\n" } },
        { "/loop", { 302, "", "Location: /loop\r\n" } },
        { "/silent", { 200, "", "", true } },
    };
}

// Tests here mostly build their own Updates from settingsFor(path), wait with finish(), then
// compare the object, the cache file and the server's request count.
class UpdatesCheck : public ::testing::Test
{
protected:
    Updates::Settings settingsFor (const std::string& path) const
    {
        Updates::Settings s;
        s.site = "https://maker.example";
        s.feedUrl = server.url (path);
        s.cacheFile = cache;
        s.productKey = "lowmere";
        // The version the table's answers are measured against: "/newer" is above it, "/equal" the
        // same and "/older" below.
        s.ownVersion = "1.0.0";
        s.today = [] { return fixedDay; };
        return s;
    }

    // A cache written on an earlier day, as a previous session would have left it.
    juce::String writeEarlierCache (const std::string& version)
    {
        const auto feed = brume::parseFeedObject (feedWith (version));
        EXPECT_TRUE (feed.has_value());
        // Day 20497 against today's 20500, so the cache is readable but out of date and a download
        // starts.
        EXPECT_TRUE (brume::writeCache (cache, fixedDay - 3, *feed));
        // The raw text is returned so that a test can show the file was left untouched byte for
        // byte.
        return cache.loadFileAsString();
    }

    static void finish (Updates& u)
    {
        // Without this wait the checks would race with the download thread. A timeout fails the
        // test but returns only from this helper.
        ASSERT_TRUE (u.waitForThreadToExit (15000));
    }

    ScopedTestHome home;
    // Built from home, so it must be declared after it.
    juce::File cache = home.scratch ("cache").getChildFile ("updates.json");
    LoopbackServer server { routes() };
};
} // namespace

// What each answer of the feed leaves in the cache and in memory, starting from a cache of an
// earlier day that names 1.2.0.
TEST_F (UpdatesCheck, EachAnswerOfTheFeed)
{
    struct Case
    {
        const char* path;
        bool written;   // the cache and the in-memory feed take the answer
        // Empty when the feed's version is not above 1.0.0. For a refused answer it is 1.2.0,
        // which still comes from the earlier cache.
        const char* newer;
    };

    // "/missing" sends a usable body with status 404, so the status alone must refuse it.
    // "/large-unsized" gives no length, so its size shows only while reading, and "/cut" closes
    // after half of what it announced.
    const Case cases[] = {
        { "/newer", true, "1.0.1" },
        { "/equal", true, "" },
        { "/older", true, "" },
        { "/redirect", true, "1.0.1" },
        { "/missing", false, "1.2.0" },
        { "/array", false, "1.2.0" },
        { "/text", false, "1.2.0" },
        { "/trailing", false, "1.2.0" },
        { "/deep", false, "1.2.0" },
        { "/large", false, "1.2.0" },
        { "/large-unsized", false, "1.2.0" },
        { "/cut", false, "1.2.0" },
        { "/loop", false, "1.2.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Written again for each case, since an accepted answer in the pass before has replaced
        // it.
        const auto before = writeEarlierCache ("1.2.0");
        const int requestsBefore = server.requests();

        Updates updates (settingsFor (c.path));
        finish (updates);

        // Proves that the server was really asked. The count isn't exact because a redirect takes
        // more than one request.
        EXPECT_GT (server.requests(), requestsBefore);
        EXPECT_EQ (updates.newerVersion(), juce::String (c.newer));

        const auto after = brume::readCache (cache);

        if (c.written)
        {
            EXPECT_EQ (after.day, fixedDay);
            EXPECT_EQ (updates.day, fixedDay);
            // Compared as text, because the two were built separately and comparing object values
            // would compare which object they are, not what they hold.
            EXPECT_EQ (juce::JSON::toString (after.latest), juce::JSON::toString (updates.latest));
            EXPECT_EQ (after.latest.getProperty ("elsewhere", {}).toString(), "7.0"); // other products' entries stay
        }
        else
        {
            // A refused answer leaves the file and the day alone, so the day stays 20497 and the
            // next instance will try again.
            EXPECT_EQ (cache.loadFileAsString(), before);
            EXPECT_EQ (updates.day, fixedDay - 3);
        }

        // Only the cache itself is left in its folder: the temporary file was renamed over it.
        EXPECT_EQ (cache.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST_F (UpdatesCheck, ACacheFromTodayStartsNoDownload)
{
    struct Case
    {
        const char* version;
        const char* newer;
    };

    const Case cases[] = {
        { "1.0.1", "1.0.1" }, { "1.1", "1.1" }, { "2", "2" }, { "1.0.0.1", "1.0.0.1" },
        { "1.0.0", "" }, { "1.0", "" }, { "0.9.9", "" }, { "", "" },
        { " 1.2.0 ", " 1.2.0 " }, { "1.0.0-beta", "" }, { "1..1", "1..1" },
        { "99999999999999999999", "99999999999999999999" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        const auto feed = brume::parseFeedObject (feedWith (c.version));
        ASSERT_TRUE (feed.has_value());
        ASSERT_TRUE (brume::writeCache (cache, fixedDay, *feed));

        // The settings point at a feed that would answer 1.0.1, so a download made by mistake
        // would reach the server and be counted below.
        Updates updates (settingsFor ("/newer"));
        EXPECT_FALSE (updates.isThreadRunning());
        EXPECT_EQ (updates.newerVersion(), juce::String (c.newer));
    }

    EXPECT_EQ (server.requests(), 0);
}

TEST_F (UpdatesCheck, AMalformedCacheCountsAsEmpty)
{
    // Carries today's day and version 9 in well-formed JSON. The padding alone is as long as
    // maxCacheBytes, so the whole is over the limit and only its size makes it unusable.
    const std::string oversized = "{\"day\": " + std::to_string (fixedDay) + ", \"latest\": {\"lowmere\": \"9\", \"pad\": \""
                                + std::string ((size_t) brume::maxCacheBytes, 'x') + "\"}}";
    // The third text has a good day but a list where an object belongs. Its day must read as 0
    // too: a cache is taken whole or not at all.
    const char* texts[] = { "not json", "[1, 2]", "{\"day\": 20500, \"latest\": [\"9.0\"]}", "", "{\"day\": 20500" };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (cache.replaceWithText (text));
        const auto read = brume::readCache (cache);
        EXPECT_EQ (read.day, 0);
        EXPECT_TRUE (read.latest.isVoid());
    }

    ASSERT_TRUE (cache.replaceWithText (oversized));
    EXPECT_EQ (brume::readCache (cache).day, 0);

    // With no usable cache a download is made, and the good answer replaces the bad file.
    Updates updates (settingsFor ("/newer"));
    // Day 0 differs from today's 20500, so this instance downloads at once.
    finish (updates);
    EXPECT_EQ (brume::readCache (cache).day, fixedDay);
    EXPECT_EQ (updates.newerVersion(), "1.0.1");
}

TEST_F (UpdatesCheck, LastHolderReturnsQuicklyWhileTheServerIsSilent)
{
    const auto before = writeEarlierCache ("1.2.0");
    auto updates = std::make_unique<Updates> (settingsFor ("/silent"));
    // Waits until the request has reached the server, so that the object is destroyed during a
    // download and not before it.
    ASSERT_TRUE (server.waitForRequests (1, std::chrono::seconds (10)));
    juce::Thread::sleep (200); // the thread is now waiting for an answer that never comes
    ASSERT_TRUE (updates->isThreadRunning());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    updates.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    // The server would hold the connection for as long as it lives, so a short time here means
    // that the destructor broke off the wait.
    EXPECT_LT (took, 1000.0);
    EXPECT_EQ (cache.loadFileAsString(), before);
}

TEST_F (UpdatesCheck, HoldersShareOneInstanceAndOneDownloadADay)
{
    // Has to come before the first SharedResourcePointer, since that pointer creates the shared
    // object.
    Updates::setSharedSettings (settingsFor ("/newer"));

    {
        // The inner block matters: when its last pointer goes, the shared object is destroyed, and
        // the block further down gets a new one that must start from the cache file.
        juce::SharedResourcePointer<Updates> first;
        juce::SharedResourcePointer<Updates> second;
        EXPECT_EQ (&first.getObject(), &second.getObject());
        finish (*first);
        EXPECT_EQ (second->newerVersion(), "1.0.1");
    }

    EXPECT_EQ (server.requests(), 1);

    // A new shared instance on the same day reads today's cache and does not download again.
    {
        juce::SharedResourcePointer<Updates> again;
        EXPECT_FALSE (again->isThreadRunning());
        EXPECT_EQ (again->newerVersion(), "1.0.1");
    }

    EXPECT_EQ (server.requests(), 1);
    // Leaves no settings behind that point at this test's server and home folder.
    Updates::setSharedSettings ({});
}

TEST_F (UpdatesCheck, AFailedDayIsTriedAgainByTheNextInstance)
{
    writeEarlierCache ("1.0.0");
    {
        Updates failing (settingsFor ("/missing"));
        // The 404 must not mark the day as done. If it did, the second instance would start no
        // download and the count below would stay at 1.
        finish (failing);
    }
    Updates retry (settingsFor ("/newer"));
    finish (retry);
    EXPECT_EQ (server.requests(), 2);
    EXPECT_EQ (retry.newerVersion(), "1.0.1");
}

TEST (UpdatesPages, DownloadsPageIsFixedBelowTheSite)
{
    struct Case
    {
        const char* site;
        const char* page;
        const char* name;
    };

    // A slash at the end of the site must not be doubled in the page's address. A file address or
    // an empty site gives no page and no name.
    const Case cases[] = {
        { "https://maker.example", "https://maker.example/downloads/", "maker.example" },
        { "https://maker.example/", "https://maker.example/downloads/", "maker.example" },
        { "file:///etc", "", "" },
        { "", "", "" },
    };

    for (const auto& c : cases)
    {
        Updates::Settings s;
        s.site = c.site;
        // Nothing creates this file, so the cache reads as day 0, which the settings below also
        // give as today.
        s.cacheFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("never-written.json");
        s.today = [] { return juce::int64 (0); }; // the missing cache's day: no download
        Updates u (s);
        EXPECT_FALSE (u.isThreadRunning());
        EXPECT_EQ (u.downloadsPage(), juce::String (c.page)) << c.site;
        EXPECT_EQ (u.siteName(), juce::String (c.name)) << c.site;
    }
}

TEST (UpdatesPages, DefaultCacheLivesInTheMakersFolder)
{
    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (Updates::defaultCacheFile(), config.getChildFile ("brumeworks/updates.json"));
    // 3 days of 86400000 ms plus 5 ms is still day 3, as the rest of a started day is dropped.
    EXPECT_EQ (Updates::dayOf (86400000LL * 3 + 5), 3);
}
