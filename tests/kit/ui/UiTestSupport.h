// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the look tests: a clean shared settings file inside the temporary home,
// mouse events without a display, and pixel inspection of painted images.
#pragma once

#include "kit/ui/Motion.h"
#include "kit/ui/Theme.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace uitest
{

// The temporary home the test runner provides: QUILL_TEST_HOME, or else HOME when it is not
// the account's real home folder. Empty when there is none.
inline juce::File temporaryHome()
{
    if (const char* testHome = std::getenv ("QUILL_TEST_HOME"))
        return juce::File (juce::String::fromUTF8 (testHome));

    const char* home = std::getenv ("HOME");
    const auto* account = getpwuid (getuid());

    if (home == nullptr || account == nullptr || account->pw_dir == nullptr)
        return {};

    const juce::File homeDir (juce::String::fromUTF8 (home));
    const juce::File realHome (juce::String::fromUTF8 (account->pw_dir));
    return juce::File::isAbsolutePath (juce::String::fromUTF8 (home)) && homeDir != realHome && ! realHome.isAChildOf (homeDir) ? homeDir : juce::File();
}

// Gives each test its own home folder inside the temporary home (CTest may run tests in
// parallel), so that each starts without a shared settings file. Skips when there is no
// temporary home: the real home is never touched.
class SettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto home = temporaryHome();

        if (home == juce::File())
            GTEST_SKIP() << "no temporary home for the shared settings file";

        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        ownHome = home.getChildFile ("homes").getChildFile (juce::String (info->test_suite_name()) + "." + info->name());
        ownHome.deleteRecursively();
        ownHome.createDirectory();

        if (const char* previous = std::getenv ("HOME"))
            previousHome = juce::String::fromUTF8 (previous);

        if (const char* previous = std::getenv ("XDG_CONFIG_HOME"))
            previousConfig = juce::String::fromUTF8 (previous);

        setenv ("HOME", ownHome.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", ownHome.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        file = brume::ui::Theme::settingsFile();

        if (! file.isAChildOf (ownHome))
        {
            file = juce::File();
            GTEST_SKIP() << "the shared settings file is not below HOME";
        }

        file.getParentDirectory().createDirectory();
    }

    void TearDown() override
    {
        if (ownHome != juce::File())
        {
            if (previousHome.isEmpty())
                unsetenv ("HOME");
            else
                setenv ("HOME", previousHome.toRawUTF8(), 1);

            if (previousConfig.isEmpty())
                unsetenv ("XDG_CONFIG_HOME");
            else
                setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);

            ownHome.deleteRecursively();
        }
    }

    // Writes keys into the settings file on disk, as another plug-in would.
    void writeSettings (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        juce::PropertiesFile other (brume::ui::Theme::settingsFile(), brume::ui::Theme::settingsOptions());

        for (const auto& [key, value] : values)
            other.setValue (key, value);

        ASSERT_TRUE (other.saveIfNeeded());
    }

    juce::File file;
    juce::File ownHome;
    juce::String previousHome, previousConfig;
};

// Forces the reduced-motion answer for the lifetime of the object.
struct ScopedReducedMotion
{
    explicit ScopedReducedMotion (bool reduced) { brume::ui::Motion::setReducedForTesting (reduced); }
    ~ScopedReducedMotion() { brume::ui::Motion::setReducedForTesting (std::nullopt); }
};

inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> at (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}

// Paints into a transparent ARGB image of w x h pixels, drawing at the given scale.
inline juce::Image paintImage (int w, int h, float scale, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return image;
}

inline juce::Image paintComponent (juce::Component& c, float scale = 1.0f)
{
    return paintImage (juce::roundToInt ((float) c.getWidth() * scale), juce::roundToInt ((float) c.getHeight() * scale),
                       scale, [&c] (juce::Graphics& g) { c.paintEntireComponent (g, true); });
}

// Largest difference of the colour channels (alpha ignored) of an opaque-ish pixel and a colour.
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

// Pixels of at least half coverage whose colour is within tolerance of colour.
inline int countNear (const juce::Image& image, juce::Colour colour, int tolerance = 40,
                      juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();

    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (c.getAlpha() >= 128 && colourDistance (c, colour) <= tolerance)
                ++n;
        }

    return n;
}

inline int countOpaque (const juce::Image& image, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();

    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++n;

    return n;
}

} // namespace uitest

namespace juce
{
// The message loop's own step (juce_events): delivers one queued message, or returns false
// when none is waiting. Tests run it to deliver what components post to themselves.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace uitest
{

// Delivers every message already queued (a text field's change and return notices, say).
inline void deliverMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Hands a key press to target and, while nobody takes it, to each parent in turn, the way a
// window's peer delivers keys to the focused component; then delivers the messages it posted.
inline bool pressKey (juce::Component& target, const juce::KeyPress& key)
{
    bool taken = false;

    for (auto* c = &target; c != nullptr && ! taken; c = c->getParentComponent())
        taken = c->keyPressed (key);

    deliverMessages();
    return taken;
}

// Types text into target one character at a time.
inline void typeText (juce::Component& target, const juce::String& text)
{
    for (auto ch : text)
        pressKey (target, juce::KeyPress (0, juce::ModifierKeys(), ch));
}

inline const juce::KeyPress returnKey { juce::KeyPress::returnKey };
inline const juce::KeyPress escapeKey { juce::KeyPress::escapeKey };

} // namespace uitest
