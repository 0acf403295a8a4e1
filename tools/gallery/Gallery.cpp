// SPDX-License-Identifier: GPL-3.0-or-later
// quill-gallery: paints each widget of the riso look, in both palettes, at the editor's
// default scale 1.5 and at 2x, into PNG files in the folder given as the first argument.
// It never writes the shared settings file: the palettes shown are the built-in ones.
#include "editor/Clr.h"
#include "editor/SynthLF.h"
#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/PageSwitch.h"
#include "kit/ui/PolaritySwitch.h"
#include "kit/ui/Riso.h"
#include "kit/ui/SignatureView.h"
#include "kit/ui/SmallButton.h"
#include "kit/ui/Theme.h"
#include "kit/ui/TitleView.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <iostream>

namespace
{
using brume::ui::Palette;
using brume::ui::Theme;
namespace riso = brume::ui::riso;

// One picture. The size is multiplied by the scale in main, and draw receives a context that is
// already scaled, so scene code works in canvas units throughout: 150 x 36 becomes 225 x 54 pixels
// at 1.5.
struct Scene
{
    const char* name;
    int width, height; // canvas units
    std::function<void (juce::Graphics&, Theme&)> draw;
};

// The editor's ground: paper with its dot screen.
void ground (juce::Graphics& g, const Palette& p, int w, int h)
{
    g.fillAll (p.paper);
    riso::fillDots (g, { 0.0f, 0.0f, (float) w, (float) h }, p.dots);
}

// The paper grain over everything, as the editor lays it over all its children.
void grain (juce::Graphics& g, const Palette& p, int w, int h)
{
    // The fill type belongs to the context's state, so it is saved and restored around the grain.
    // Scenes call this last, since whatever is drawn afterwards would lie on top of it.
    juce::Graphics::ScopedSaveState save (g);
    g.setFillType (riso::grainFill (p.light));
    g.fillRect (0, 0, w, h);
}

// Paints a component that has no window or parent, by doing what a parent would: size it, move the
// origin to its corner and clip to its area.
void paintAt (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> bounds)
{
    // Comes first because the layout and getLocalBounds() depend on it.
    c.setBounds (bounds);
    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin (bounds.getPosition());
    // The clip is in the component's own coordinates, so it must follow the move of the origin.
    g.reduceClipRegion (c.getLocalBounds());
    c.paintEntireComponent (g, true);
}

// Draws from back to front: shadow, face, title. The title box is 80 units wide and a longer text
// ends in an ellipsis, which the third panel of the "sections" scene puts to the test.
void section (juce::Graphics& g, const Palette& p, juce::Rectangle<float> r, const juce::String& title)
{
    riso::panelShadow (g, r, p.teal);
    riso::roughFace (g, r, p.panel, p.keyInk, 3.0f);
    g.setFont (brume::ui::makeInter (10.89f));
    g.setColour (Clr::caption);
    g.drawText (title, juce::Rectangle<int> ((int) r.getX() + 8, (int) r.getY() + 8, 80, 14),
                juce::Justification::centredLeft, true);
}

// Rows are written as positional lists, so the order of the fields matters: { "glass choir",
// false, true, true, false } is an active, highlighted row without a tick. Fields left off keep
// their defaults.
struct MenuRow
{
    const char* text;
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    const char* shortcut = "";
};

// Calls the look and feel's popup menu methods directly, in the order a real menu would need them,
// so no menu window has to open. A null header leaves out the header row.
void menu (juce::Graphics& g, juce::LookAndFeel& lf, juce::Rectangle<int> area, int rowHeight,
           const char* header, const std::vector<MenuRow>& rows)
{
    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin (area.getPosition());
    lf.drawPopupMenuBackground (g, area.getWidth(), area.getHeight());

    int y = 4;

    if (header != nullptr)
    {
        lf.drawPopupMenuSectionHeader (g, { 0, y, area.getWidth(), rowHeight }, header);
        y += rowHeight;
    }

    for (const auto& row : rows)
    {
        // A separator takes half a row. The kit menu below thus needs 4 + 20 for the margin and
        // header, six rows of 20 and one of 10, which is 154 of its 170 units.
        const auto h = row.separator ? rowHeight / 2 : rowHeight;
        // The two null pointers mean no icon and no text colour of the row's own.
        lf.drawPopupMenuItem (g, { 0, y, area.getWidth(), h }, row.separator, row.active, row.highlighted,
                              row.ticked, row.subMenu, row.text, row.shortcut, nullptr, nullptr);
        y += h;
    }
}

// The lambdas capture nothing from here and get the theme only when drawn. Each name becomes part
// of a file name, so two scenes with the same name would overwrite each other's pictures.
std::vector<Scene> scenes()
{
    std::vector<Scene> list;

    list.push_back ({ "sections", 320, 150, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        ground (g, p, 320, 150);
        section (g, p, { 12.0f, 12.0f, 180.0f, 120.0f }, "sample");
        section (g, p, { 204.0f, 12.0f, 100.0f, 58.0f }, "grain");
        section (g, p, { 204.0f, 80.0f, 100.0f, 52.0f }, "a section with a long title");
        grain (g, p, 320, 150);
    } });

    list.push_back ({ "box", 130, 40, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        ground (g, p, 130, 40);
        riso::box (g, { 10.0f, 12.0f, 48.0f, 16.0f }, p, false, 1.5f);
        riso::box (g, { 70.0f, 12.0f, 48.0f, 16.0f }, p, true, 1.5f);
        grain (g, p, 130, 40);
    } });

    list.push_back ({ "menu_kit", 200, 190, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        // Built inside the scene, so it is made anew for each picture with the theme as it then
        // stands.
        brume::ui::KitLookAndFeel kit (t);
        ground (g, p, 200, 190);
        menu (g, kit, { 10, 10, 180, 170 }, 20, "factory", {
            { "init", false, true, false, true },
            { "glass choir", false, true, true, false },
            { "tape drift", false, true, false, false, true },
            { "", true },
            { "save as...", false, true, false, false, false, "ctrl s" },
            { "delete", false, false },
            { "a patch name far too long for its menu row", false, true },
        });
    } });

    list.push_back ({ "menu_synth", 160, 130, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        // Takes no theme, unlike the kit's look and feel; main sets the Clr colours from the same
        // palette before any scene runs.
        SynthLF synth;
        ground (g, p, 160, 130);
        menu (g, synth, { 10, 10, 140, 110 }, 16, nullptr, {
            { "loop - quantized", false, true, false, true },
            { "loop - unquantized", false, true, true, false },
            { "one shot", false, true, false, false },
            { "", true },
            { "time stretch", false, false },
            { "more", false, true, false, false, true },
        });
    } });

    list.push_back ({ "tooltip", 200, 60, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        brume::ui::KitLookAndFeel kit (t);
        SynthLF synth;
        ground (g, p, 200, 60);
        {
            // Each tooltip is drawn from its own origin, so the move is undone before the next
            // one.
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (10, 8);
            kit.drawTooltip (g, "save the current patch", 150, 20);
        }
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (10, 34);
            synth.drawTooltip (g, "grain size in percent", 170, 20);
        }
    } });

    list.push_back ({ "textfield", 150, 36, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        ground (g, p, 150, 36);
        for (const auto focused : { false, true })
        {
            // A new editor for each pass, so that nothing set for the unfocused field carries over
            // to the focused one.
            juce::TextEditor editor;
            brume::ui::KitLookAndFeel kit (t);
            editor.setLookAndFeel (&kit);
            brume::ui::styleTextEditor (editor, t);
            editor.setIndents (3, 1);
            // Set after the styling, because a TextEditor gives text its font and colour as the
            // text is inserted.
            editor.setText (focused ? "3ec4b" : "00838a");
            const juce::Rectangle<int> r (focused ? 80 : 10, 10, 60, 16);
            editor.setBounds (r);
            {
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (r.getPosition());
                g.reduceClipRegion (editor.getLocalBounds());
                editor.paintEntireComponent (g, true);
                // A display-less run cannot give keyboard focus: draw the focused outline directly.
                if (focused)
                    riso::textFieldOutline (g, r.getWidth(), r.getHeight(), p, true);
            }
            // The look and feel was declared after the editor and is destroyed before it, so the
            // editor must let go of it first.
            editor.setLookAndFeel (nullptr);
        }
        grain (g, p, 150, 36);
    } });

    list.push_back ({ "pageswitch", 150, 32, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        ground (g, p, 150, 32);
        for (int i = 0; i < 3; ++i)
        {
            // Three switches: page 0, page 1, and page 0 again with every page reporting links.
            brume::ui::PageSwitch sw (t, 0, 1);
            sw.currentPage = [i] { return i == 1 ? 1 : 0; };
            if (i == 2)
                sw.hasLinks = [] (int) { return true; };
            paintAt (g, sw, { 10 + i * 46, 10, 36, 12 });
        }
        grain (g, p, 150, 32);
    } });

    list.push_back ({ "polarity", 104, 32, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        ground (g, p, 104, 32);
        for (int i = 0; i < 2; ++i)
        {
            brume::ui::PolaritySwitch sw (t);
            // The first switch shows uni set, the second shows it cleared.
            sw.uni = i == 0;
            paintAt (g, sw, { 10 + i * 46, 10, 36, 12 });
        }
        grain (g, p, 104, 32);
    } });

    list.push_back ({ "smallbutton", 210, 34, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        ground (g, p, 210, 34);
        const char* captions[] = { "save", "reset", "close", "on" };
        for (int i = 0; i < 4; ++i)
        {
            brume::ui::SmallButton b (t, captions[i]);
            // With no mouse in play the states are set by hand: "save" is at rest, "reset"
            // hovered, "close" hovered and fully pressed, and "on" switched on.
            b.hover = i == 1 || i == 2;
            b.down = i == 2;
            b.press = i == 2 ? 1.0f : 0.0f;
            b.on = i == 3;
            paintAt (g, b, { 10 + i * 50, 10, 40, 14 });
        }
        grain (g, p, 210, 34);
    } });

    list.push_back ({ "title", 260, 40, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        ground (g, p, 260, 40);
        brume::ui::TitleView title (t, "quillmere");
        brume::ui::SignatureView signature (t);
        paintAt (g, title, { 10, 6, 120, 28 });
        paintAt (g, signature, { 150, 14, 100, 16 });
        grain (g, p, 260, 40);
    } });

    list.push_back ({ "knobs", 170, 250, [] (juce::Graphics& g, Theme& t) {
        const auto& p = t.palette;
        SynthLF synth;
        ground (g, p, 170, 250);
        section (g, p, { 6.0f, 6.0f, 158.0f, 238.0f }, "knobs");
        const float positions[] = { 0.0f, 0.5f, 1.0f };
        // One row for each tint from 0 to 4, with the knob at its start, middle and end.
        for (int tint = 0; tint <= 4; ++tint)
            for (int i = 0; i < 3; ++i)
            {
                // Never laid out or painted itself; it only carries the "tint" property into the
                // drawing call.
                juce::Slider slider;
                slider.getProperties().set ("tint", tint);
                // Columns start at 22, 70 and 118 and rows run from 30 to 198, so the last 30-unit
                // knob ends at 148, 228, inside the section.
                const auto x = 22 + i * 48;
                const auto y = 30 + tint * 42;
                // The angles are in radians, clockwise from the top. Their midpoint, (3.9269907 +
                // 8.6393795) / 2 = 6.2831851, is one full turn, so position 0.5 points straight
                // up.
                synth.drawRotarySlider (g, x, y, 30, 30, positions[i], 3.9269907f, 8.6393795f, slider);
            }
        grain (g, p, 170, 250);
    } });

    return list;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A JUCE file stream continues at the end of an existing file, so an old picture has to go
    // first or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: quill-gallery OUTDIR\n";
        return 2;
    }

    // Must outlive every font, component and image used below, so it is created before them and
    // lasts until main returns.
    juce::ScopedJuceInitialiser_GUI gui;
    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    // Succeeds as well when the folder already exists.
    if (! outDir.createDirectory())
    {
        std::cerr << "quill-gallery: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    Theme theme;
    int written = 0, failed = 0;

    for (const auto light : { true, false })
    {
        // The built-in palettes, whatever the user's settings hold; the settings file is left alone.
        theme.light = light;
        // The theme and the Clr colours must change together, and before the scenes are drawn, or
        // one picture would mix both palettes.
        theme.palette = Palette::defaults (light);
        Clr::setFrom (theme.palette);

        for (const auto& scene : scenes())
            for (const auto scale : { 1.5f, 2.0f })
            {
                // Cleared to transparent at the start; the size is rounded to whole pixels.
                juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) scene.width * scale),
                                   juce::roundToInt ((float) scene.height * scale), true);
                {
                    // The context has its own block so that it is finished with the image before
                    // the PNG is written.
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    scene.draw (g, theme);
                }

                // Gives, for example, "box_light_1.5x.png". Comparing floats exactly works because
                // the scale comes straight from the list above.
                const auto name = juce::String (scene.name) + "_" + (light ? "light" : "dark") + "_"
                                + (scale == 2.0f ? "2x" : "1.5x") + ".png";

                // A failed file is counted and the run goes on; it shows only in the exit code.
                if (writePng (image, outDir.getChildFile (name)))
                    ++written;
                else
                    ++failed;
            }
    }

    std::cout << "quill-gallery: wrote " << written << " images to " << outDir.getFullPathName() << "\n";
    return failed == 0 ? 0 : 1;
}
