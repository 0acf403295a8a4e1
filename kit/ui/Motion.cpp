// SPDX-License-Identifier: GPL-3.0-or-later
#include "Motion.h"

#if JUCE_MAC
 #include <CoreFoundation/CoreFoundation.h>
#endif

namespace brume::ui
{

namespace
{
    // Process-wide cache, used from the message thread only.
    struct MotionCache
    {
        bool answer = false;
        std::uint32_t stamp = 0; // 0 = never read
        int reads = 0;
        // When set, it answers for the preference and leaves stamp and reads untouched.
        std::optional<bool> forced;
    };

    MotionCache& cache()
    {
        static MotionCache c;
        return c;
    }

    bool readSystemPreference()
    {
        bool answer = false;
       #if JUCE_MAC
        // Both strings come from Create calls, so they are owned here and released below;
        // CFRelease must not be given null, hence the separate checks.
        auto key = CFStringCreateWithCString (kCFAllocatorDefault, "reduceMotion", kCFStringEncodingUTF8);
        auto app = CFStringCreateWithCString (kCFAllocatorDefault, "com.apple.universalaccess", kCFStringEncodingUTF8);

        if (key != nullptr && app != nullptr)
        {
            Boolean valid = false;
            const auto value = CFPreferencesGetAppBooleanValue (key, app, &valid);
            answer = valid && value;
        }

        if (key != nullptr) CFRelease (key);
        if (app != nullptr) CFRelease (app);
       #endif
        return answer;
    }
} // namespace

bool Motion::reduced()
{
    auto& c = cache();

    if (c.forced.has_value())
        return *c.forced;

    const auto now = juce::Time::getMillisecondCounter();

    // The unsigned difference stays right when the counter wraps: stamp 0xffffff00 and now 0x100
    // give an age of 512 ms.
    if (c.stamp != 0 && (std::uint32_t) (now - c.stamp) <= cacheMilliseconds)
        return c.answer;

    // A counter value of 0 is stored as 1, since 0 would read as never read.
    c.stamp = juce::jmax (now, (std::uint32_t) 1);
    c.answer = readSystemPreference();
    ++c.reads;
    return c.answer;
}

void Motion::fadeInMenu (juce::Component& window)
{
    if (reduced())
        return;

    window.setAlpha (0.0f);

    juce::Component::SafePointer<juce::Component> safe (&window);
    // The fade starts in a later message, when the window may already be gone; the safe pointer is
    // then null. The bounds are read at that moment and passed as the target, so only the alpha
    // changes.
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* w = safe.getComponent())
            juce::Desktop::getInstance().getAnimator().animateComponent (w, w->getBounds(), 1.0f,
                                                                         menuFadeMilliseconds, false, 1.0, 1.0);
    });
}

void Motion::setReducedForTesting (std::optional<bool> forced)
{
    cache().forced = forced;
}

int Motion::preferenceReads()
{
    return cache().reads;
}

void Motion::resetCacheForTesting()
{
    cache().stamp = 0;
}

} // namespace brume::ui
