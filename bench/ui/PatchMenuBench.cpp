// SPDX-License-Identifier: GPL-3.0-or-later
// Time to build the patch menu from a patch folder of 1,000 patches in 50 sub-folders, as a
// click on the patch bar's name does before the menu opens (aim: at most 50 ms).
#include <benchmark/benchmark.h>

#include "kit/ui/PresetBar.h"
#include "kit/ui/PresetStore.h"
#include "support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

namespace
{
class BenchProcessor : public quilltest::StubProcessor
{
public:
    BenchProcessor() : tree (*this, nullptr, "Parameters", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "cutoff", 1 }, "cutoff",
                                                            juce::NormalisableRange<float> (20.0f, 20000.0f), 5000.0f));
        return l;
    }

    juce::AudioProcessorValueTreeState tree;
};

// A store whose folders live in a temporary folder instead of the user's own.
class ScratchStore : public brume::ui::PresetStore
{
public:
    ScratchStore (juce::AudioProcessorValueTreeState& t, juce::File f) : PresetStore (t, "bench"), root (std::move (f)) {}
    juce::File pluginFolder() const override { return root; }
    juce::File root;
};

void patchMenu1000In50Folders (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto root = juce::File::createTempFile ("patch-menu-bench");
    const auto patches = root.getChildFile ("patches");
    const juce::String patch = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters/>\n";

    for (int f = 0; f < 50; ++f)
    {
        const auto folder = patches.getChildFile ("folder " + juce::String (f));
        folder.createDirectory();

        for (int p = 0; p < 20; ++p)
            folder.getChildFile ("patch " + juce::String (p) + ".patch").replaceWithText (patch);
    }

    {
        BenchProcessor processor;
        ScratchStore store (processor.tree, root);
        brume::ui::Theme theme;
        brume::ui::PresetBar bar (theme, store);
        store.setCurrent ("folder 7/patch 3");

        for (auto _ : state)
        {
            juce::StringArray names;
            auto menu = bar.buildMenu (names);
            benchmark::DoNotOptimize (menu);

            if (names.size() != 1000)
                state.SkipWithError ("the menu does not hold 1,000 patches");
        }
    }

    root.deleteRecursively();
}
} // namespace

BENCHMARK (patchMenu1000In50Folders)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
