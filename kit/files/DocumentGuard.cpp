// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/DocumentGuard.h"

#include <cstring>
#include <string_view>

namespace brume::files
{
namespace
{
    // The offset just past the first `what` at or after `from`, or npos.
    size_t pastNext (std::string_view text, size_t from, std::string_view what)
    {
        const auto at = text.find (what, from);
        return at == std::string_view::npos ? at : at + what.size();
    }

    // Scans a start or end tag from just after its "<"; returns the offset past its ">", or npos
    // when it is cut off or holds a "<" outside its quoted values. selfClosing tells "/>".
    size_t pastTag (std::string_view text, size_t from, bool& selfClosing)
    {
        char quote = 0;
        for (size_t i = from; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '<')
                return std::string_view::npos;
            else if (c == '>')
            {
                selfClosing = i > from && text[i - 1] == '/';
                return i + 1;
            }
        }
        return std::string_view::npos;
    }
} // namespace

bool isPlainSettingsDocument (const char* utf8, size_t numBytes, const DocumentLimits& limits)
{
    if (utf8 == nullptr || numBytes > limits.maxBytes)
        return false;

    // A NUL ends the text as the parser reads it.
    const std::string_view text (utf8, ::strnlen (utf8, numBytes));
    constexpr auto npos = std::string_view::npos;
    size_t i = 0;

    // A byte order mark and white space may come before the declaration.
    if (text.substr (0, 3) == "\xEF\xBB\xBF")
        i = 3;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    if (text.substr (i, 5) == "<?xml")
    {
        i = pastNext (text, i + 5, "?>");
        if (i == npos)
            return false;
    }

    int depth = 0;
    while ((i = text.find ('<', i)) != npos)
    {
        const auto rest = text.substr (i);
        if (rest.substr (0, 4) == "<!--")
            i = pastNext (text, i + 4, "-->");
        else if (rest.substr (0, 9) == "<![CDATA[")
            i = pastNext (text, i + 9, "]]>");
        else if (rest.substr (0, 2) == "<!" || rest.substr (0, 2) == "<?")
            return false;
        else
        {
            const bool closing = rest.substr (0, 2) == "</";
            bool selfClosing = false;
            i = pastTag (text, i + (closing ? 2 : 1), selfClosing);
            if (i == npos)
                return false;
            if (closing)
            {
                if (--depth < 0)
                    return false;
            }
            else if (! selfClosing && ++depth > limits.maxDepth)
                return false;
        }
        if (i == npos)
            return false;
    }
    return true;
}

bool isPlainSettingsDocument (const juce::String& text, const DocumentLimits& limits)
{
    return isPlainSettingsDocument (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}
} // namespace brume::files
