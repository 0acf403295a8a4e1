// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackServer.h"
#include "kit/ui/UiTestSupport.h"
#include "kit/updates/FeedText.h"
#include "kit/updates/UpdateLink.h"

using brume::Updates;
using brume::ui::Theme;
using brume::ui::UpdateLink;

namespace
{
// Serves both as the day written into the cache and as the day the settings report, so a cache
// written here counts as today's whatever the real date is.
constexpr juce::int64 fixedDay = 20500;

// Each test sets the shared settings, through share() or shareCacheOfToday(), before it builds an
// UpdateLink, because the link works with the shared Updates instance.
class UpdateLinkCheck : public uitest::SettingsFixture
{
protected:
    void SetUp() override
    {
        uitest::SettingsFixture::SetUp();

        // The base fixture may skip the test. Then the test body doesn't run, but TearDown still
        // does, so TearDown must not rely on theme or cache.
        if (IsSkipped())
            return;

        cache = ownHome.getChildFile ("cache/updates.json");
        theme = std::make_unique<Theme>();
    }

    void TearDown() override
    {
        // The settings are shared by the whole process, so they are emptied here to keep this
        // test's home folder and feed out of the next test.
        Updates::setSharedSettings ({});
        uitest::SettingsFixture::TearDown();
    }

    // The shared instance reads a cache from today naming version, and so downloads nothing.
    void shareCacheOfToday (const std::string& version)
    {
        // The raw string ends just after an opening quote, so version "2.0" gives {"lowmere":
        // "2.0"}.
        const auto feed = brume::parseFeedObject (R"({"lowmere": ")" + version + "\"}");
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
        // settings not shared.
        ASSERT_TRUE (feed.has_value());
        ASSERT_TRUE (brume::writeCache (cache, fixedDay, *feed));
        share ("http://127.0.0.1:9/never-asked");
    }

    void share (const std::string& feedUrl)
    {
        Updates::Settings s;
        s.site = "https://maker.example";
        s.feedUrl = feedUrl;
        s.cacheFile = cache;
        s.productKey = "lowmere";
        s.ownVersion = "1.0.0";
        // A fixed day keeps a run across midnight from turning today's cache into yesterday's.
        s.today = [] { return fixedDay; };
        Updates::setSharedSettings (s);
    }

    juce::File cache;
    std::unique_ptr<Theme> theme;
};
} // namespace

TEST_F (UpdateLinkCheck, ShowsOnceTheFeedNamesANewerVersion)
{
    updatestest::LoopbackServer server ({ { "/versions.json", { 200, R"({"lowmere": "1.1.0"})" } } });
    share (server.url ("/versions.json"));

    UpdateLink link (*theme);
    // The download runs on its own thread. Checking before it ends would race with the answer.
    ASSERT_TRUE (link.updates->waitForThreadToExit (15000));
    // Called by hand, so the link takes in the result without a running message loop.
    link.timerCallback();
    EXPECT_TRUE (link.isVisible());
    EXPECT_EQ (link.text, "update available");
    EXPECT_EQ (link.getTooltip(), "a new version is in your downloads at maker.example");
    EXPECT_EQ (server.requests(), 1);
}

TEST_F (UpdateLinkCheck, AddedVisibleWithNothingNewerHidesAtOnce)
{
    shareCacheOfToday ("1.0.0");
    UpdateLink link (*theme);
    EXPECT_FALSE (link.isVisible());
    // This is what addAndMakeVisible does to a child, so the link has to undo it itself when there
    // is nothing to show.
    link.setVisible (true);
    EXPECT_FALSE (link.isVisible());
}

TEST_F (UpdateLinkCheck, ClickInsideOpensOnlyTheDownloadsPage)
{
    shareCacheOfToday ("2.0");
    UpdateLink link (*theme);
    ASSERT_TRUE (link.isVisible());
    // Gives the link its bounds, without which there would be no inside for the clicks below.
    link.placeBeside (640, 520, 14);

    juce::StringArray opened;
    link.openPage = [&] (const juce::URL& page) { opened.add (page.toString (false)); };

    // The first release is 3 pixels beyond the right edge and the second 1 pixel above the top.
    // Neither may open a page.
    link.mouseUp (uitest::mouseAt (link, (float) link.getWidth() + 3.0f, 5.0f));
    link.mouseUp (uitest::mouseAt (link, 5.0f, -1.0f));
    EXPECT_TRUE (opened.isEmpty());

    link.mouseUp (uitest::mouseAt (link, 5.0f, 5.0f));
    EXPECT_EQ (opened, juce::StringArray ("https://maker.example/downloads/"));
}

// The default action hands the page to the desktop's opener (xdg-open), here a stand-in that
// only writes down what it was given.
TEST_F (UpdateLinkCheck, DefaultActionGoesThroughTheDesktopOpener)
{
    shareCacheOfToday ("2.0");
    const auto bin = ownHome.getChildFile ("bin");
    const auto record = ownHome.getChildFile ("opened.txt");
    bin.createDirectory();
    // The script prints its first argument without a newline, so the record can be compared with
    // the address exactly. The "\n" argument keeps plain line ends in the file, as a carriage
    // return would spoil the #! line.
    ASSERT_TRUE (bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (bin.getChildFile ("xdg-open").setExecutePermission (true));

    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    UpdateLink link (*theme);
    link.placeBeside (640, 520, 14);
    link.mouseUp (uitest::mouseAt (link, 2.0f, 2.0f));

    // The opener runs as a separate process, so its record may appear late. The wait is at most
    // 200 times 10 ms, or 2 seconds.
    for (int i = 0; i < 200 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    // The environment belongs to the whole process, so it is put back before the result is
    // checked.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_EQ (record.loadFileAsString(), "https://maker.example/downloads/");
}

TEST_F (UpdateLinkCheck, SitsLeftOfTheGivenEdgeAndPaintsInTheActiveInk)
{
    shareCacheOfToday ("2.0");

    for (bool light : { true, false })
    {
        theme->light = light;
        // The palette is made again after the flag changes, and the link is built anew in each
        // pass, so it starts without the pointer over it.
        theme->rebuildPalette();
        UpdateLink link (*theme);
        link.placeBeside (640, 520, 14);

        // The link is 8 pixels wider than its text, and its right edge lies 82 pixels left of the
        // given one, here at 558.
        const int tw = link.getWidth() - 8;
        EXPECT_NEAR ((float) tw, theme->font (8.47f).getStringWidthFloat (link.text), 0.5f);
        EXPECT_EQ (link.getRight(), 640 - 82);
        EXPECT_EQ (link.getY(), 520);
        EXPECT_EQ (link.getHeight(), 14);

        // Painted before the pointer enters, as the base for the comparison with the hovered
        // picture below.
        const auto rest = uitest::paintComponent (link, 4.0f);
        EXPECT_GT (uitest::countNear (rest, theme->palette.active, 60), 40);

        // Under the pointer the ink turns darker on light paper and brighter on dark paper,
        // and an underline appears below the text.
        link.mouseEnter (uitest::mouseAt (link, 2.0f, 2.0f));
        const auto hovered = link.ink();
        EXPECT_NEAR (hovered.getHue(), theme->palette.active.getHue(), 0.005f);
        // On dark paper equality is allowed, because brightness stops at 1 and an ink already
        // there can't get brighter.
        if (light)
            EXPECT_LT (hovered.getBrightness(), theme->palette.active.getBrightness());
        else
            EXPECT_GE (hovered.getBrightness(), theme->palette.active.getBrightness());

        const auto lit = uitest::paintComponent (link, 4.0f);
        // The bottom quarter of the picture, where the underline falls: for a height of 56 it
        // starts at 42 and is 14 high. More opaque pixels there than before show that the line was
        // added.
        const juce::Rectangle<int> underline (0, lit.getHeight() * 3 / 4, lit.getWidth(), lit.getHeight() / 4);
        EXPECT_GT (uitest::countOpaque (lit, underline), uitest::countOpaque (rest, underline));
    }
}
