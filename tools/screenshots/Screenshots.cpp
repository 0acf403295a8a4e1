// SPDX-License-Identifier: GPL-3.0-or-later
// quill-screenshots: paints the whole plug-in window, without a display, into PNG files in
// the folder given as the first argument: every state of ScreenshotStates in the light and
// the dark palette at scale 1 and 1.5, named STATE-light-1x.png and so on. The shared settings
// file is never read or written: the tool runs with a home folder of its own, so the palettes
// shown are the built-in ones; a version-feed cache from today in that home keeps every window
// from downloading. Menus, which show in windows of their own, are painted over the window.
#include "ScreenshotStates.h"
#include "editor/Clr.h"
#include "kit/updates/FeedText.h"
#include "kit/updates/Updates.h"

#include <iostream>

namespace
{
juce::Image paintWindow (QuillEditor& editor)
{
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: quill-screenshots OUTDIR\n";
        return 2;
    }

    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quill-screenshots-" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);

    // An empty feed from today in the tool's own home: no window of the tool downloads anything.
    brume::writeCache (brume::Updates::defaultCacheFile(), brume::Updates::dayOf (juce::Time::currentTimeMillis()),
                       juce::var (new juce::DynamicObject()));

    if (! outDir.createDirectory())
    {
        std::cerr << "cannot make " << outDir.getFullPathName() << "\n";
        return 1;
    }

    int written = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;

        for (const auto& state : shots::states())
        {
            for (const bool light : { true, false })
            {
                for (const float scale : { 1.0f, 1.5f })
                {
                    auto processor = std::make_unique<QuillProcessor>();
                    processor->apvts.state.setProperty ("uiScale", (double) scale, nullptr);
                    processor->prepareToPlay (48000.0, 512);
                    auto editor = std::make_unique<QuillEditor> (*processor);
                    editor->theme.light = light;
                    editor->theme.palette = editor->theme.paletteFor (light);
                    editor->applyTheme();
                    state.setUp (*processor, *editor);

                    const auto name = juce::String (state.name) + (light ? "-light-" : "-dark-") + (scale > 1.0f ? "1.5x" : "1x") + ".png";
                    const auto file = outDir.getChildFile (name);

                    auto image = paintWindow (*editor);

                    if (state.overlay)
                    {
                        juce::Graphics g (image);
                        state.overlay (*editor, g);
                    }

                    if (! writePng (image, file))
                    {
                        std::cerr << "cannot write " << file.getFullPathName() << "\n";
                        return 1;
                    }

                    std::cout << file.getFullPathName() << "\n";
                    ++written;
                    editor.reset();
                    processor->releaseResources();
                }
            }
        }
    }

    home.deleteRecursively();
    return written > 0 ? 0 : 1;
}
