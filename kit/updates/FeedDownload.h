// SPDX-License-Identifier: GPL-3.0-or-later
// One bounded, cancellable HTTP(S) GET: the body of a 200 answer, or nothing.
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <optional>
#include <string>

namespace brume
{

struct DownloadLimits
{
    int connectTimeoutMilliseconds = 5000;
    int totalTimeoutMilliseconds = 30000; // the whole transfer, however slowly it trickles in
    int maxRedirects = 3;
    size_t maxBytes = 64 * 1024;           // a longer body is abandoned as soon as it passes this
    int stopPollMilliseconds = 50;         // how often shouldStop is asked while waiting
};

// Fetches url (http or https only, redirects likewise). Returns the whole body when the final
// answer has status 200, arrived complete and is at most maxBytes long; nothing on any
// failure, timeout or when shouldStop answered true, which it is asked at least every
// stopPollMilliseconds while the transfer waits on the network.
std::optional<std::string> downloadBody (const juce::String& url, const DownloadLimits& limits,
                                         const std::function<bool()>& shouldStop);

} // namespace brume
