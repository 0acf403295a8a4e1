// SPDX-License-Identifier: GPL-3.0-or-later
// The version feed's text: checking a downloaded body, the cache file that keeps the last
// feed with its day, and the comparison of two version texts.
#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <string>

namespace brume
{

// Nesting deeper than this is refused before the recursive parser sees it.
constexpr int maxFeedDepth = 32;

// The largest cache file that is read; anything bigger counts as no cache.
constexpr juce::int64 maxCacheBytes = 256 * 1024;

// The body as a JSON object: valid UTF-8, one object that ends the text (nothing but white
// space after it), nesting at most maxFeedDepth. Anything else gives nothing.
std::optional<juce::var> parseFeedObject (const std::string& body);

struct CachedFeed
{
    juce::int64 day = 0;
    juce::var latest; // void, or the feed object
};

// Reads the cache: a regular file of at most maxCacheBytes holding {"day": n, "latest": {...}}.
// A missing, oversized or malformed file gives day 0 and no feed.
CachedFeed readCache (const juce::File& cache);

// Replaces the cache's content with {"day": day, "latest": feed} as multi-line JSON, through
// a temporary file beside it that is then renamed over it. Creates the folder if needed.
bool writeCache (const juce::File& cache, juce::int64 day, const juce::var& feed);

// Whether version v (trimmed, split at ".") is above own, part by part, each part counting
// by its leading decimal digits as atoi reads them; missing parts count as 0.
bool isNewerVersion (const juce::String& v, const juce::String& own);

} // namespace brume
