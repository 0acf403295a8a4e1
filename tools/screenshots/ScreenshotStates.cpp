// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenshotStates.h"
#include "kit/updates/FeedText.h"

namespace shots
{
namespace
{
// Holds the table of window states and the helpers that bring a processor and its editor into
// them. A setUp loads patches or changes properties and editor members directly, then ends with
// tickAll or with play, which itself ends with a tick, so the window catches up before it is
// painted. main paints the window after setUp and calls overlay last, on the same image. The rate
// and block size match what main passes to prepareToPlay.
constexpr double rate = 48000.0;
constexpr int block = 512;

// The tool runs no message loop, so the timer callbacks that refresh the window are called by
// hand.
void tickAll (QuillEditor& editor)
{
    editor.timerCallback();
    for (auto& panel : editor.lfoPanels)
        panel->timerCallback();
    editor.presetBar.timerCallback();
}

// The factory patch "krakow" with its sample (from the build's factory samples when the
// plug-in's own folders do not hold it).
bool loadKrakow (QuillProcessor& processor, QuillEditor& editor)
{
    const auto names = editor.presetStore.factoryNames();
    editor.presetStore.loadFactory (names.indexOf ("krakow"));

    if (! processor.sampleLoaded.load())
    {
        // The patch's state names its sample file in sampleCopy; that name is looked up in the
        // build's sample folder.
        const auto copy = processor.apvts.state.getProperty ("sampleCopy").toString();
        processor.loadSample (juce::File (QUILL_FACTORY_SAMPLES_OUT).getChildFile (copy));
    }

    // Set after either way of loading and before the tick, so the window is refreshed with the
    // path of the sample in use.
    processor.apvts.state.setProperty ("samplePath", processor.currentSamplePath(), nullptr);
    tickAll (editor);
    return processor.sampleLoaded.load();
}

// Has the signature of State::setUp, so the table can name it directly. One second comes to 93
// blocks.
void playKrakow (QuillProcessor& p, QuillEditor& e)
{
    loadKrakow (p, e);
    play (p, e, { 48, 55, 64 }, 1.0);
}

// A few patches of the user's: two in the sub-folder "leads", two at the top; the current
// one is leads/glass.
void saveUserPatches (QuillEditor& e)
{
    // All four are saved at the top first, then two are moved. This runs again for other palettes
    // and scales under the same home folder; createDirectory accepts an existing folder and
    // moveFileTo replaces an existing target.
    auto& store = e.presetStore;
    for (const auto* name : { "warm pad", "tape hiss", "glass", "reed" })
        store.save (name);

    const auto leads = store.folder().getChildFile ("leads");
    leads.createDirectory();
    for (const auto* name : { "glass", "reed" })
        store.fileFor (name).moveFileTo (leads.getChildFile (juce::String (name) + ".patch"));

    // The move changed the patch's name to folder/name, so the current name is set afterwards and
    // the bar ticked to show it.
    store.setCurrent ("leads/glass");
    e.presetBar.timerCallback();
}

struct MenuRow
{
    // A copy, so the row does not depend on the iterator that produced it.
    juce::PopupMenu::Item item;
    int height;
};

// The rows of a popup menu and the size of its window, in canvas units.
std::vector<MenuRow> menuRows (juce::LookAndFeel& lf, const juce::PopupMenu& menu, juce::Point<int>& size)
{
    std::vector<MenuRow> rows;
    // 80 is the least width; a wider item raises it, and an item with a sub-menu asks for 24 more.
    int width = 80, height = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSize (item.text, item.isSeparator, -1, w, h);
        width = juce::jmax (width, w + (item.subMenu != nullptr ? 24 : 0));
        rows.push_back ({ item, h });
        height += h;
    }

    const auto border = lf.getPopupMenuBorderSize();
    // The border counts on both sides: a width of 80 with a border of 2 makes a window 84 wide.
    size = { width + 2 * border, height + 2 * border };
    return rows;
}

// A popup menu as its window shows it, with the item at highlighted lit; gives back each
// item's row. Paints at the window's scale, its top left corner at origin (canvas units).
std::vector<juce::Rectangle<int>> paintMenu (juce::Graphics& g, juce::LookAndFeel& lf, const juce::PopupMenu& menu,
                                             juce::Point<int> origin, float scale, int highlighted)
{
    juce::Point<int> size;
    const auto rows = menuRows (lf, menu, size);
    const auto border = lf.getPopupMenuBorderSize();
    std::vector<juce::Rectangle<int>> placed;

    juce::Graphics::ScopedSaveState save (g);
    // Scaling comes before the origin, so the origin is scaled too: (10, 40) at scale 1.5 lands on
    // pixel (15, 60). The saved state undoes both on return.
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (origin);
    lf.drawPopupMenuBackground (g, size.x, size.y);

    int y = border;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& item = rows[i].item;
        const juce::Rectangle<int> area (border, y, size.x - 2 * border, rows[i].height);

        if (item.isSectionHeader)
            lf.drawPopupMenuSectionHeader (g, area, item.text);
        else
            lf.drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, (int) i == highlighted, item.isTicked,
                                  item.subMenu != nullptr, item.text, item.shortcutKeyDescription, nullptr, nullptr);

        // Drawing is relative to the menu's corner; adding origin gives canvas coordinates, from
        // which a sub-menu can be placed.
        placed.push_back (area + origin);
        y += rows[i].height;
    }

    return placed;
}

// The patch menu open under the bar with the sub-folder "leads" open beside it.
void paintPatchMenu (QuillEditor& e, juce::Graphics& g)
{
    juce::StringArray names;
    const auto menu = e.presetBar.buildMenu (names);
    const auto s = e.scale();
    auto& lf = e.presetBar.lookAndFeel;
    lf.refresh(); // as the bar does before it shows a menu

    // Counts separators and headers too, as menuRows does, so the number is also an index into the
    // rows paintMenu returns. It stays -1 without "leads", and then no row is lit.
    int leadsRow = -1, row = 0;
    const juce::PopupMenu* leads = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++row)
        if (it.getItem().subMenu != nullptr && it.getItem().text == "leads")
        {
            leadsRow = row;
            // Points into menu, which has to stay alive until the sub-menu is painted.
            leads = it.getItem().subMenu.get();
        }

    const auto rows = paintMenu (g, lf, menu, e.presetBar.getBounds().getBottomLeft(), s, leadsRow);

    if (leads == nullptr || leadsRow < 0)
        return;

    // Beside its row, on the left when the window's right edge leaves no room (as a menu window does).
    juce::Point<int> size;
    // Called for the size alone, which the choice of side needs before anything is drawn.
    menuRows (lf, *leads, size);
    const auto& at = rows[(size_t) leadsRow];
    // A row at (4, 50) that is 150 wide puts the sub-menu at (156, 46).
    auto origin = at.getTopRight().translated (2, -4);
    if (origin.x + size.x > e.content.getWidth())
        origin = at.getPosition().translated (-size.x - 2, -4);
    paintMenu (g, lf, *leads, origin, s, 0);
}
} // namespace

void play (QuillProcessor& processor, QuillEditor& editor, std::initializer_list<int> notes, double seconds)
{
    juce::AudioBuffer<float> buffer (2, block);
    const auto blocks = (int) (seconds * rate / block);
    // 48000 * 0.033 / 512 is about 3.09 blocks. nextTick keeps the fraction, so ticks fall on
    // blocks 0, 4, 7, 10 and the average rate holds.
    const auto blocksPerTick = rate * 0.033 / block;
    auto nextTick = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        // The notes start at the first sample and get no note-off, so they still sound when the
        // window is painted.
        if (b == 0)
            for (auto n : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);

        buffer.clear();
        processor.processBlock (buffer, midi);

        if (b >= nextTick)
        {
            tickAll (editor);
            nextTick += blocksPerTick;
        }
    }

    // The loop's last tick can lie some blocks back; this one shows the end of the audio.
    tickAll (editor);
}

// Built on the first call and shared afterwards. The name becomes part of the PNG's file name, so
// it must be unique; an entry gives four images, two palettes at two scales.
const std::vector<State>& states()
{
    static const std::vector<State> list {
        { "empty", [] (QuillProcessor&, QuillEditor& e) { tickAll (e); } },
        { "krakow", playKrakow },
        { "second-lfo-pages", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              // Set before play, whose ticks then refresh the window with the new value.
              p.apvts.state.setProperty ("lfoPages", 3, nullptr);
              play (p, e, { 48, 55, 64 }, 1.0);
          } },
        { "assign-lfo1", [] (QuillProcessor& p, QuillEditor& e)
          {
              playKrakow (p, e);
              e.assignLfo = 1;
              e.refreshKnobs();
              tickAll (e);
          } },
        { "missing-sample", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              // Edits a copy and hands it back in binary form, so the processor restores it the
              // way it restores a state saved by a host.
              auto state = p.apvts.copyState();
              state.setProperty ("samplePath", "/nowhere/field recording 3.wav", nullptr);
              state.setProperty ("sampleCopy", "", nullptr);
              juce::MemoryBlock blob;
              juce::AudioProcessor::copyXmlToBinary (*state.createXml(), blob);
              p.setStateInformation (blob.getData(), (int) blob.getSize());
              tickAll (e);
          } },
        { "patch-menu", [] (QuillProcessor&, QuillEditor& e)
          {
              saveUserPatches (e);
              tickAll (e);
          },
          paintPatchMenu },
        { "save-replace", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              saveUserPatches (e);
              e.presetBar.askName();
              auto& window = *e.presetBar.saveWindow;
              // saveUserPatches has already stored this name, so confirm meets an existing patch.
              window.nameField.setText ("warm pad");
              window.confirm();
              tickAll (e);
          } },
        { "palette", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              e.paletteRequested();
              tickAll (e);
          } },
        { "update-link", [] (QuillProcessor& p, QuillEditor& e)
          {
              // As if today's feed had named a newer version.
              loadKrakow (p, e);
              auto& updates = *e.updateLink.updates;
              {
                  // The inner scope releases the lock before timerCallback runs.
                  const juce::ScopedLock hold (updates.lock);
                  updates.latest = *brume::parseFeedObject (R"({"lowmere": "1.1.0"})");
              }
              e.updateLink.timerCallback();
              tickAll (e);
          } },
        { "zoomed", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              // Zoom and view start are set first, so the ticks during the 56 blocks of play
              // already use them.
              e.zoomIn();
              e.zoomIn();
              e.waveform.viewStart = 0.3f;
              play (p, e, { 52 }, 0.6);
          } },
    };
    return list;
}
} // namespace shots
