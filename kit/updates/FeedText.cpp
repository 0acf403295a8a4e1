// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeedText.h"

#include <limits>

namespace brume
{

namespace
{
// Walks the text once, outside strings, and tells whether it is a single object closing at
// its end (trailing white space allowed) whose nesting stays within maxFeedDepth.
bool isOneShallowObject (const std::string& text)
{
    size_t i = 0;
    const auto n = text.size();

    auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

    while (i < n && isSpace (text[i]))
        ++i;

    if (i == n || text[i] != '{')
        return false;

    // Bracket kinds are not matched, so "{]" passes this walk and is left for the JSON parser to
    // refuse.
    int depth = 0;
    bool inString = false;

    for (; i < n; ++i)
    {
        const char c = text[i];

        if (inString)
        {
            // Steps over the escaped character, so \" does not end the string. A backslash at the
            // very end runs past the text and counts as never closed.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
        {
            inString = true;
        }
        else if (c == '{' || c == '[')
        {
            // The outer object is level 1, so level 32 is still accepted and level 33 is refused.
            if (++depth > maxFeedDepth)
                return false;
        }
        else if (c == '}' || c == ']')
        {
            // Depth is at least 1 here, because the walk starts on the opening brace and returns
            // as soon as it is back at 0.
            if (--depth == 0)
            {
                for (++i; i < n; ++i)
                    if (! isSpace (text[i]))
                        return false;

                return true;
            }
        }
    }

    return false; // never closed
}

// The part's leading decimal integer as atoi reads it (white space, a sign, digits), held
// within the range of int instead of overflowing.
int leadingNumber (const juce::String& part)
{
    auto p = part.getCharPointer();

    while (p.isWhitespace())
        ++p;

    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;

    // Capping at every digit keeps the next multiplication within 64 bits however long the part
    // is: 99999999999 ends as 2147483647. "7beta" gives 7 and "beta" gives 0.
    for (; p.isDigit(); ++p)
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<int>::max());

    return (int) (negative ? -value : value);
}
} // namespace

std::optional<juce::var> parseFeedObject (const std::string& body)
{
    // Must come first, because String::fromUTF8 below expects valid input.
    if (! juce::CharPointer_UTF8::isValidString (body.data(), (int) body.size()))
        return std::nullopt;

    if (! isOneShallowObject (body))
        return std::nullopt;

    juce::var parsed;

    if (juce::JSON::parse (juce::String::fromUTF8 (body.data(), (int) body.size()), parsed).failed())
        return std::nullopt;

    if (parsed.getDynamicObject() == nullptr || parsed.isArray())
        return std::nullopt;

    return parsed;
}

CachedFeed readCache (const juce::File& cache)
{
    CachedFeed result;

    if (! cache.existsAsFile() || cache.isSymbolicLink() || cache.getSize() > maxCacheBytes)
        return result;

    juce::MemoryBlock data;

    // The size is checked again because the file may have grown since the first look.
    if (! cache.loadFileAsData (data) || (juce::int64) data.getSize() > maxCacheBytes)
        return result;

    const auto parsed = parseFeedObject (data.toString().toStdString());

    if (! parsed.has_value())
        return result;

    const auto latest = parsed->getProperty ("latest", {});
    const bool feedIsObject = latest.getDynamicObject() != nullptr && ! latest.isArray();

    // A missing or null feed is accepted, so {"day": 5} still yields its day. With "latest": "x"
    // the day is dropped as well, since result is filled only after every check has passed.
    if (! latest.isVoid() && ! feedIsObject)
        return result; // a cache whose feed is not an object is no cache

    result.day = (juce::int64) parsed->getProperty ("day", 0);
    result.latest = latest;
    return result;
}

bool writeCache (const juce::File& cache, juce::int64 day, const juce::var& feed)
{
    if (! cache.getParentDirectory().createDirectory())
        return false;

    // The var below takes shared ownership and deletes the object when the last reference goes.
    auto* object = new juce::DynamicObject();
    object->setProperty ("day", day);
    object->setProperty ("latest", feed);
    const juce::var document (object);

    // If the write fails, the old cache is untouched and this object's destructor deletes the
    // partial file.
    juce::TemporaryFile temporary (cache);

    // The two false flags ask for UTF-8 without a byte order mark, as readCache needs the brace to
    // be the first thing after white space.
    if (! temporary.getFile().replaceWithText (juce::JSON::toString (document, false), false, false, "\n"))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

bool isNewerVersion (const juce::String& v, const juce::String& own)
{
    auto split = [] (const juce::String& text)
    {
        juce::StringArray parts;
        parts.addTokens (text, ".", {});
        return parts;
    };

    const auto a = split (v.trim());
    const auto b = split (own);

    // Parts compare as numbers and the first difference decides: 1.10 is above 1.9 because 10 > 9.
    // The shorter text is padded with zeros, so 1.2 and 1.2.0 are equal and give false.
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const int x = i < a.size() ? leadingNumber (a[i]) : 0;
        const int y = i < b.size() ? leadingNumber (b[i]) : 0;

        if (x != y)
            return x > y;
    }

    return false;
}

} // namespace brume
