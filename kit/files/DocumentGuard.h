// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace brume::files
{
/** A look at a settings document before the framework's XML parser sees it. The parser
    follows entity declarations that refer to themselves, recurses once per nesting level and
    can loop on a processing instruction inside a tag, so a document is refused when it holds
    anything a settings document never needs:
    - more than maxBytes bytes;
    - a DOCTYPE, an entity or any other declaration (comments and CDATA sections are allowed);
    - a processing instruction anywhere but the XML declaration at the very start;
    - elements nested deeper than maxDepth;
    - a tag that is cut off, holds a "<" outside its quoted values, or closes more than it opened. */
struct DocumentLimits
{
    size_t maxBytes = 4u << 20;
    int maxDepth = 8;
};

bool isPlainSettingsDocument (const char* utf8, size_t numBytes, const DocumentLimits& limits = {});
bool isPlainSettingsDocument (const juce::String& text, const DocumentLimits& limits = {});
} // namespace brume::files
