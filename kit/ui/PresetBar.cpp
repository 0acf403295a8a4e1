// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetBar.h"

#include <cmath>

namespace brume::ui
{

namespace
{
// Lets the user choose, step through, save and reset patches, while the store holds the current
// name. buildMenu() numbers the entries and collects the user's patches in names;
// handleMenuResult() needs that same list to turn an id back into a patch, and step() walks the
// same order. Loads go through the store's morph, and a timer polls the current name so that
// changes made elsewhere show up too. hasEntries() takes a menu of nothing but separators as
// empty.
bool hasEntries (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;

    return false;
}

juce::Array<juce::File> sortedChildren (const juce::File& folder, int what, const juce::String& pattern)
{
    // Not recursive, since addFolder() descends by itself to build a sub-menu for each folder.
    auto found = folder.findChildFiles (what, false, pattern, juce::File::FollowSymlinks::noCycles);
    // Ids and steps follow this order, and the file search itself promises none.
    found.sort();
    return found;
}
} // namespace

PresetBar::PresetBar (Theme& theme, PresetStore& s)
    : nameButton (theme, {}), saveButton (theme, "save"), resetButton (theme, "reset"),
      store (s), lookAndFeel (theme)
{
    setLookAndFeel (&lookAndFeel);

    nameButton.setTooltip ("choose a patch");
    saveButton.setTooltip ("save these settings as a patch");
    resetButton.setTooltip ("every setting back to its default");

    nameButton.onClick = [this] { showMenu(); };
    saveButton.onClick = [this] { askName(); };
    resetButton.onClick = [this] { reset(); };

    addAndMakeVisible (nameButton);
    addAndMakeVisible (saveButton);
    // Added hidden: resized() reads showReset, so a change of that flag shows only after the next
    // layout.
    addChildComponent (resetButton);

    timerCallback();
    startTimer (pollMilliseconds);
}

PresetBar::~PresetBar()
{
    stopTimer();

    // An open menu draws with this bar's lookAndFeel and must not outlive it.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    saveWindow.reset();
    setLookAndFeel (nullptr);
}

juce::String PresetBar::shortName (const juce::String& name)
{
    // "bass/deep/sub" is shown as "sub".
    return name.containsChar ('/') ? name.fromLastOccurrenceOf ("/", false, false) : name;
}

void PresetBar::resized()
{
    int w = getWidth();
    const int h = getHeight();

    resetButton.setVisible (showReset);

    if (showReset)
    {
        // At width 200, reset starts at 166 and w drops to 160; save then starts at 126 and the
        // name is 120 wide, with gaps of 6 between them.
        resetButton.setBounds (w - 34, 0, 34, h);
        w -= 40;
    }

    saveButton.setBounds (w - 34, 0, juce::jmin (w, 34), h);
    nameButton.setBounds (0, 0, juce::jmax (w - 40, 0), h);
}

void PresetBar::timerCallback()
{
    const auto name = shortName (store.current());

    if (name != nameButton.text)
    {
        shownName = name;
        nameButton.text = name;
        nameButton.repaint();
    }
}

void PresetBar::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A wheel notch steps once; the many small moves of a touch pad add up to one step, and
    // the glide after a flick is ignored.
    if (wheel.isInertial)
        return;

    wheelTravel += wheel.deltaY;

    if (std::abs (wheelTravel) >= wheelStep)
    {
        // Upward travel goes to the previous patch. Three moves of 0.06 add up to 0.18 and make
        // one step; the excess is dropped, not carried over.
        const int direction = wheelTravel < 0.0f ? 1 : -1;
        wheelTravel = 0.0f;
        step (direction);
    }
}

void PresetBar::addFolder (juce::PopupMenu& menu, const juce::File& folder, const juce::String& prefix,
                           juce::StringArray& names, int depth)
{
    // The top folder has depth 0, so six levels below it are read. The limit also ends the descent
    // when a linked folder leads back up.
    if (depth > maxDepth)
        return;

    const auto current = store.current();

    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories, "*"))
    {
        const auto name = sub.getFileName();

        if (name.startsWith ("."))
            continue;

        juce::PopupMenu subMenu;
        // names is shared by the whole recursion, which keeps ids unique. Patches in sub-folders
        // are added before the files of the folder itself.
        addFolder (subMenu, sub, prefix + name + "/", names, depth + 1);

        if (hasEntries (subMenu))
            menu.addSubMenu (name, subMenu);
    }

    for (const auto& file : sortedChildren (folder, juce::File::findFiles, "*.patch"))
    {
        // Ids from 9000 on belong to the folder actions.
        if (names.size() + firstUserId >= firstRevealId)
            break;

        const auto name = file.getFileNameWithoutExtension();
        names.add (prefix + name);
        // The name was just added, so the first patch has size 1 and gets id 1000, matching index
        // 0 in names.
        menu.addItem (names.size() + firstUserId - 1, name, true, prefix + name == current);
    }
}

juce::PopupMenu PresetBar::buildMenu (juce::StringArray& names)
{
    juce::PopupMenu menu;
    const auto current = store.current();

    menu.addSectionHeader ("factory");
    const auto factory = store.factoryNames();

    // Ids start at 1 because the menu answers 0 when it is closed without a choice.
    for (int k = 0; k < factory.size(); ++k)
        menu.addItem (k + 1, factory[k], true, factory[k] == current);

    juce::PopupMenu yours;
    addFolder (yours, store.folder(), {}, names, 0);

    if (hasEntries (yours))
    {
        menu.addSectionHeader ("yours");

        // The items are copied with their ids, so these still match names.
        for (juce::PopupMenu::MenuItemIterator it (yours); it.next();)
            menu.addItem (it.getItem());
    }

    menu.addSeparator();
    menu.addItem (patchesFolderId, "show patches folder");

    for (size_t j = 0; j < store.revealFolders.size(); ++j)
        menu.addItem (firstRevealId + (int) j, "show " + store.revealFolders[j].first + " folder");

    return menu;
}

void PresetBar::handleMenuResult (int id, const juce::StringArray& names)
{
    auto showFolder = [this] (const juce::File& folder)
    {
        // A folder not there yet is created first; if that fails, the check below keeps it from
        // being opened.
        folder.createDirectory();

        if (folder.isDirectory() && reveal)
            reveal (folder);
    };

    if (id <= 0)
        return;

    // Tested before the range from 9000 up, which would otherwise take 9999 as reveal folder 999.
    if (id == patchesFolderId)
    {
        showFolder (store.folder());
    }
    else if (id >= firstRevealId)
    {
        const auto j = (size_t) (id - firstRevealId);

        if (j < store.revealFolders.size())
            showFolder (store.revealFolders[j].second);
    }
    else if (id >= firstUserId)
    {
        const auto index = id - firstUserId;

        if (index < names.size())
        {
            const auto name = names[index];
            store.morph ([this, name] { store.load (name); });
        }
    }
    else
    {
        store.morph ([this, id] { store.loadFactory (id - 1); });
    }

    // Shows the new name without waiting for the next poll.
    timerCallback();
}

void PresetBar::showMenu()
{
    lookAndFeel.refresh();

    // Shared with the callback, which runs after this function has returned and needs the list
    // this menu was built with.
    auto names = std::make_shared<juce::StringArray>();
    auto menu = buildMenu (*names);
    menu.setLookAndFeel (&lookAndFeel);
    menuOpen = true;

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [bar = juce::Component::SafePointer<PresetBar> (this), names] (int id)
                        {
                            // The bar may have been deleted while the menu was open.
                            if (bar == nullptr)
                                return;

                            bar->menuOpen = false;
                            bar->handleMenuResult (id, *names);
                        });
}

void PresetBar::step (int delta)
{
    juce::StringArray names;
    // Only names is wanted here; the folders are scanned again, so patches added or removed since
    // the last step count.
    buildMenu (names);

    const auto factory = store.factoryNames();
    const int count = factory.size() + names.size();

    // An empty list would also make the modulo below divide by zero.
    if (count == 0 || delta == 0)
        return;

    auto nameAt = [&] (int i) { return i < factory.size() ? factory[i] : names[i - factory.size()]; };
    const auto current = store.current();

    int position = -1;

    // A factory and a user patch may share a name, so the last position is used as long as its
    // name is still current. Without it a step from the second of the two would start from the
    // first. Failing that, the factory patch is preferred.
    if (lastStep >= 0 && lastStep < count && nameAt (lastStep) == current)
        position = lastStep;
    else if (const int u = names.indexOf (current); u >= 0 && ! factory.contains (current))
        position = factory.size() + u;
    else
        position = factory.indexOf (current);

    int next;

    // With no known position, forward starts at the first patch and backward at the last.
    // Otherwise the index wraps: with 5 patches, position 0 and delta -1 give -1, then 4.
    if (position < 0)
        next = delta > 0 ? 0 : count - 1;
    else
        next = ((position + delta) % count + count) % count;

    lastStep = next;

    if (next < factory.size())
        store.morph ([this, next] { store.loadFactory (next); });
    else
    {
        const auto name = names[next - factory.size()];
        store.morph ([this, name] { store.load (name); });
    }

    timerCallback();
}

void PresetBar::reset()
{
    if (onReset)
        onReset();
    else
        store.morph ([this] { store.loadInit(); });

    timerCallback();
}

void PresetBar::askName()
{
    auto* cover = getParentComponent();

    if (cover == nullptr)
        return;

    // The window is kept between uses and made anew only when the bar has moved to another parent.
    if (saveWindow == nullptr || saveWindow->cover != cover)
    {
        saveWindow = std::make_unique<SaveWindow> (lookAndFeel.theme, *cover, "save patch", "patch");
        saveWindow->setLookAndFeel (&lookAndFeel);
        saveWindow->clean = [] (const juce::String& typed) { return PresetStore::cleanName (typed); };
        // The current patch's own name does not count as taken, so saving over it is not reported
        // as a clash.
        saveWindow->exists = [this] (const juce::String& name)
        {
            const auto file = store.fileFor (name);
            return file.exists() && ! file.isDirectory() && name != store.current();
        };
        saveWindow->onSave = [this] (const juce::String& name) { return store.save (name); };
        saveWindow->onClose = [this] { timerCallback(); };
    }

    saveWindow->open (store.current());
}

} // namespace brume::ui
