// SPDX-License-Identifier: GPL-3.0-or-later
// What the patch store does for this instrument: its factory patches and the hooks that
// add and read the instrument's own attributes (LFO links and pages, the sample). The
// editor, the renderer and the tests set a store up through here, so they behave alike.
#pragma once

#include "LegacyVolume.h"
#include "kit/ui/PresetStore.h"

#include <vector>

class QuillProcessor;

// "krakow" and "porto", in menu order.
std::vector<brume::ui::PresetStore::Shipped> factoryPatches();

// Installs beforeSave, afterLoad and the "samples" entry of revealFolders for processor.
//  beforeSave: lfoAssign from the bank, lfoPages from the live state, sampleCopy by the
//              sample-copy rule (copying the sample into the samples folder when needed),
//              samplePath: the processor's current sample (currentSamplePath()).
//  afterLoad:  lfoAssign and lfoPages into the live state, the legacy outputGain, the LFO
//              links, then the sample by copy name and path.
void installPatchHooks (brume::ui::PresetStore& store, QuillProcessor& processor);

// The factory patches and the hooks together: a store ready for use with processor.
void setUpPatchStore (brume::ui::PresetStore& store, QuillProcessor& processor);
