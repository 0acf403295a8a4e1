// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveWindow.h"

#include "KitLookAndFeel.h"
#include "Riso.h"

namespace brume::ui
{

// Runs a small dialogue over the covered component. open() resets the state and shows the field;
// confirm() cleans the text, asks exists, then calls onSave; close() leaves without saving. The
// flags conflict and failed carry the state between these calls: they decide the message, the
// panel height and the confirm button's text, so layout() must follow a change to them while the
// window is shown. The window listens to the cover to keep its size and to notice its deletion.
SaveWindow::SaveWindow (Theme& t, juce::Component& c, juce::String heading, juce::String what)
    : theme (t), cover (&c), title (std::move (heading)), kind (std::move (what)),
      cancelButton (t, "cancel"), confirmButton (t, "save")
{
    setWantsKeyboardFocus (true);
    setVisible (false);

    nameField.setMultiLine (false);
    nameField.setReturnKeyStartsNewLine (false);
    nameField.setEscapeAndReturnKeysConsumed (true);
    nameField.setSelectAllWhenFocused (false);
    nameField.onReturnKey = [this] { confirm(); };
    nameField.onEscapeKey = [this] { close(); };
    nameField.onTextChange = [this]
    {
        // A warning or failure belongs to the name it was raised for. Clearing conflict on an edit
        // means the new name is checked again rather than replacing a patch unasked.
        if (conflict || failed)
        {
            conflict = false;
            failed = false;
            layout();
        }
    };
    addAndMakeVisible (nameField);

    cancelButton.onClick = [this] { close(); };
    confirmButton.onClick = [this] { confirm(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (confirmButton);

    restyle();
    cover->addChildComponent (this);
    cover->addComponentListener (this);
    setBounds (cover->getLocalBounds());
}

SaveWindow::~SaveWindow()
{
    // The pointer is null once the cover has been deleted, and there is then nothing to unregister
    // from.
    if (cover != nullptr)
        cover->removeComponentListener (this);
}

void SaveWindow::open (const juce::String& text)
{
    conflict = false;
    failed = false;
    // The false argument suppresses the change notification, so onTextChange does not run for this
    // text.
    nameField.setText (text, false);
    nameField.selectAll();
    restyle();

    if (cover != nullptr)
        setBounds (cover->getLocalBounds());

    layout();
    setVisible (true);
    toFront (false);
    // Comes after setVisible, since a component that is not showing cannot take the keyboard
    // focus.
    nameField.grabKeyboardFocus();
}

juce::Rectangle<int> SaveWindow::panelBounds() const
{
    // The message line adds 18 units. In a window 200 high the panel starts at 47 and is 86 high
    // with a message, or starts at 56 and is 68 high without one.
    const bool tall = conflict || failed;
    const int x = (getWidth() - panelWidth) / 2;
    const int y0 = (getHeight() + (tall ? 0 : 18) - 106) / 2;
    // The panel ends 8 units below the buttons.
    return { x, y0, panelWidth, tall ? 86 : 68 };
}

void SaveWindow::layout()
{
    const bool tall = conflict || failed;
    const auto panel = panelBounds();
    const int x = panel.getX();
    const int y0 = panel.getY();

    nameField.setBounds (x + 8, y0 + 22, 248, 16);

    // Without a message the buttons move up into its 18 units: they start at y0 + 46 instead of y0
    // + 64.
    const int buttonsY = y0 + 64 - (tall ? 0 : 18);
    cancelButton.setBounds (x + 8, buttonsY, 52, 14);
    confirmButton.setBounds (x + 204, buttonsY, 52, 14);
    confirmButton.text = conflict ? "replace" : "save";
    confirmButton.repaint();
    repaint();
}

void SaveWindow::restyle()
{
    styleTextEditor (nameField, theme);
    nameField.setIndents (3, 1);
    nameField.setTextToShowWhenEmpty (kind + " name", theme.palette.textDim);
    repaint();
}

juce::String SaveWindow::message() const
{
    if (conflict)
        return "a " + kind + " called " + shownName + " already exists";

    if (failed)
        return "could not save the " + kind;

    return {};
}

void SaveWindow::confirm()
{
    // With no clean function set, the text is taken as typed.
    const auto name = clean ? clean (nameField.getText()) : nameField.getText();

    if (name.isEmpty())
    {
        nameField.grabKeyboardFocus();
        return;
    }

    shownName = name;

    // With conflict already set, this is the second confirmation of the same name, so the check is
    // skipped and the save goes ahead.
    if (! conflict && exists && exists (name))
    {
        conflict = true;
        failed = false;
        layout();
        nameField.grabKeyboardFocus();
        return;
    }

    // With no onSave handler the save counts as done and the window closes.
    const bool saved = onSave == nullptr || onSave (name);

    if (! saved)
    {
        // Nothing was written: the window stays open with the name, and says so.
        conflict = false;
        // Since conflict is cleared as well, another try asks again if the name exists.
        failed = true;
        layout();
        nameField.grabKeyboardFocus();
        return;
    }

    setVisible (false);
    conflict = false;
    failed = false;

    if (onClose)
        onClose();
}

void SaveWindow::close()
{
    setVisible (false);
    conflict = false;
    failed = false;

    // Called last, once the window is hidden and its flags are cleared, so a handler may open it
    // again.
    if (onClose)
        onClose();
}

void SaveWindow::paint (juce::Graphics& g)
{
    const auto& p = theme.palette;

    // The covered content shows through, faded towards the paper.
    g.fillAll (p.paper.withAlpha (0.72f));

    const auto panel = panelBounds().toFloat();
    riso::panelShadow (g, panel, p.teal);
    riso::roughFace (g, panel, p.panel, p.keyInk, 3.0f);

    const int x = (int) panel.getX();
    const int y0 = (int) panel.getY();

    g.setColour (p.caption);
    g.setFont (theme.font (10.89f));
    g.drawText (title, x + 8, y0 + 5, 248, 14, juce::Justification::centredLeft, true);

    if (const auto text = message(); text.isNotEmpty())
    {
        g.setColour (failed ? p.lfoText1 : p.label);
        g.setFont (theme.font (8.47f));
        g.drawText (text, x + 8, y0 + 42, 248, 16, juce::Justification::centredLeft, true);
    }
}

bool SaveWindow::keyPressed (const juce::KeyPress& key)
{
    // Handles Escape when the window has the focus; in the field, onEscapeKey does this.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        close();
        return true;
    }

    return false;
}

// A click beside the field or outside the panel does not close the window; it returns the focus to
// the field.
void SaveWindow::mouseDown (const juce::MouseEvent&)
{
    nameField.grabKeyboardFocus();
}

void SaveWindow::componentMovedOrResized (juce::Component& c, bool, bool)
{
    if (&c == cover)
    {
        // The window is a child of the cover, so it takes the cover's local bounds, which start at
        // 0, 0.
        setBounds (c.getLocalBounds());
        layout();
    }
}

void SaveWindow::componentBeingDeleted (juce::Component& c)
{
    if (&c == cover)
    {
        c.removeComponentListener (this);
        cover = nullptr;
    }
}

} // namespace brume::ui
