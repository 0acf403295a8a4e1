// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Metadata.h"

#include <sstream>
#include <vector>

namespace
{
bool startsWith (const std::string& s, const std::string& prefix) { return s.compare (0, prefix.size(), prefix) == 0; }

// The carriage return counts as blank, so lines from a CRLF file match as well. A line of blanks
// gives an empty string.
std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr (first, s.find_last_not_of (" \t\r") - first + 1);
}

std::string indentOf (const std::string& s) { return s.substr (0, s.find_first_not_of (" \t")); }

// major.minor.patch; missing or unreadable parts count as 0.
std::vector<long> versionParts (const std::string& version)
{
    // "1.2.3-beta" gives 1, 2, 3 and "2" gives 2, 0, 0; a fourth part is ignored.
    std::vector<long> parts;
    std::stringstream stream (version);
    std::string part;
    while (std::getline (stream, part, '.') && parts.size() < 3)
    {
        long value = 0;
        for (char c : part)
        {
            // Checked before another digit is added, so a part stays at or below 1000009. Even
            // 1000 times that plus a second such part fits a 32-bit long.
            if (c < '0' || c > '9' || value > 100000)
                break;
            value = value * 10 + (c - '0');
        }
        parts.push_back (value);
    }
    parts.resize (3, 0);
    return parts;
}
} // namespace

std::string mendLv2Description (const std::string& ttl, const std::string& version)
{
    const auto v = versionParts (version);
    // Version 2.5.1 gives minor 2005 and micro 1.
    const auto minor = std::to_string (1000 * v[0] + v[1]);
    const auto micro = std::to_string (v[2]);

    std::stringstream in (ttl);
    std::string out, line;
    bool inScalePoints = false;
    int nextValue = 0;
    while (std::getline (in, line))
    {
        const auto text = trimmed (line);
        if (startsWith (text, "lv2:scalePoint"))
        {
            inScalePoints = true;
            nextValue = 0;
        }
        else if (inScalePoints && startsWith (text, "rdf:value "))
        {
            // The old number is dropped and the points are numbered in file order: 0, 0.5, 1
            // become 0, 1, 2.
            line = indentOf (line) + "rdf:value " + std::to_string (nextValue++) + " ;";
        }
        else if (startsWith (text, "lv2:minorVersion "))
        {
            line = indentOf (line) + "lv2:minorVersion " + minor + " ;";
        }
        else if (startsWith (text, "lv2:microVersion "))
        {
            line = indentOf (line) + "lv2:microVersion " + micro + " ;";
        }
        else if (text == "foaf:mbox <> ;")
        {
            continue;
        }

        // Ends the list, so that an rdf:value further on is left alone. A line ending in "] ,"
        // does not, and the count runs on to the next point.
        if (inScalePoints && text.size() >= 3 && text.compare (text.size() - 3, 3, "] .") == 0)
            inScalePoints = false;
        out += line + "\n";
    }
    return out;
}
