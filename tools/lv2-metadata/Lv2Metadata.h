// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Mends the plug-in description that the framework writes into an LV2 bundle (dsp.ttl):
// - a choice's scale points carry the values the host sends and shows, 0, 1, 2, ..., as its
//   range does, instead of fractions of the range;
// - the release's version, major.minor.patch, becomes lv2:minorVersion (1000 x major + minor)
//   and lv2:microVersion (patch), rather than the last two parts alone (0.0 for 1.0.0);
// - an empty maintainer e-mail (which hosts read as the file's own address) is left out.
// Running it again over its own result changes nothing.

#include <string>

std::string mendLv2Description (const std::string& ttl, const std::string& version);
