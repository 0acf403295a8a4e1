// SPDX-License-Identifier: GPL-3.0-or-later
// This product's settings for the maker's shared version check: the maker's site from the
// build, the product's feed key and its own version.
#pragma once

#include "kit/updates/Updates.h"

namespace brume::ui
{
class Theme;
}

// The feed is <site>/versions.json and the downloads page <site>/downloads/.
brume::Updates::Settings productUpdateSettings();

// Hands productUpdateSettings() to the shared version check, so that the first holder the
// window makes (its update link) is created with them; gives back theme for that link.
brume::ui::Theme& shareUpdateSettings (brume::ui::Theme& theme);
