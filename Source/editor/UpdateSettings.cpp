// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateSettings.h"

// Builds the version-check settings afresh on each call, and publishes them before handing the
// theme back for chaining.
brume::Updates::Settings productUpdateSettings()
{
    brume::Updates::Settings s;
    s.site = QUILL_MAKER_SITE;
    s.productKey = "lowmere";
    s.ownVersion = JucePlugin_VersionString;
    return s;
}

brume::ui::Theme& shareUpdateSettings (brume::ui::Theme& theme)
{
    brume::Updates::setSharedSettings (productUpdateSettings());
    return theme;
}
