// SPDX-License-Identifier: GPL-3.0-or-later
#include "PalettePanel.h"

#include "KitLookAndFeel.h"
#include "Riso.h"

namespace brume::ui
{

// Edits the token colours of both looks in hex fields and applies them while typing. A complete
// entry goes through entryChanged() into the settings in memory, the theme rebuilds its palette,
// and onColoursChanged tells the owner; save() stores the settings and reset() removes the
// entries. hexOf() supplies the field texts: it masks off the alpha and pads with zeros, so
// 0xff00838a gives "838a" and then "00838a".
juce::String hexOf (juce::Colour colour)
{
    return juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toLowerCase();
}

PalettePanel::PalettePanel (Theme& t)
    : theme (t), saveButton (t, "save"), resetButton (t, "reset"), closeButton (t, "close")
{
    saveButton.onClick = [this] { save(); };
    resetButton.onClick = [this] { reset(); };
    // onClose is looked up at the click, so the owner can set it after construction.
    closeButton.onClick = [this] { if (onClose) onClose(); };

    addAndMakeVisible (saveButton);
    addAndMakeVisible (resetButton);
    addAndMakeVisible (closeButton);

    for (bool light : { false, true })
    {
        auto& fields = light ? lightFields : darkFields;

        for (int i = 0; i < tokenCount; ++i)
        {
            auto f = std::make_unique<juce::TextEditor>();
            // The true hands the filter over to the editor, which deletes it.
            f->setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (6, "0123456789abcdefABCDEF"), true);
            f->setIndents (3, 1);
            f->onTextChange = [this, light, i] { entryChanged (light, i); };
            f->onReturnKey = [this] { giveAwayKeyboardFocus(); };
            addAndMakeVisible (*f);
            // Pushed in token order, because the rest of the panel finds a field by its token
            // index.
            fields.push_back (std::move (f));
        }
    }

    fill();
}

PalettePanel::~PalettePanel() = default;

void PalettePanel::fill()
{
    // The texts are set without a change message, and this flag makes entryChanged() ignore any
    // that arrives all the same.
    filling = true;
    const auto dark = theme.paletteFor (false);
    const auto light = theme.paletteFor (true);

    for (int i = 0; i < tokenCount; ++i)
    {
        styleTextEditor (*darkFields[(size_t) i], theme);
        darkFields[(size_t) i]->setText (hexOf (tokenColour (dark, i)), false);
        styleTextEditor (*lightFields[(size_t) i], theme);
        lightFields[(size_t) i]->setText (hexOf (tokenColour (light, i)), false);
    }

    filling = false;
    repaint();
}

void PalettePanel::entryChanged (bool light, int index)
{
    if (filling)
        return;

    // An unfinished entry such as "ffe" leaves the last stored colour in force.
    const auto text = field (light, index).getText();

    // The field's filter admits only hex digits and at most six of them.
    if (text.length() != 6 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return;

    const auto key = Theme::tokenKey (light, index);
    // Lower case makes "FFE04A" and "ffe04a" the same entry in the comparison below.
    const auto entry = text.toLowerCase();

    // A refused keystroke still reports a change; the same entry again changes nothing.
    if (theme.settings->containsKey (key) && theme.settings->getValue (key) == entry)
        return;

    theme.settings->setValue (key, entry);
    // Rebuilt before the callback, so that the owner already finds the new palette when it is
    // told.
    theme.rebuildPalette();

    if (onColoursChanged)
        onColoursChanged();

    repaint();
}

void PalettePanel::save()
{
    // The colours are in use since they were typed; this only makes them last.
    theme.settings->saveIfNeeded();
}

void PalettePanel::reset()
{
    // Clears the entries of both looks, not just the one on show, and stores that without a
    // separate save.
    for (bool light : { false, true })
        for (int i = 0; i < tokenCount; ++i)
            theme.settings->removeValue (Theme::tokenKey (light, i));

    theme.settings->saveIfNeeded();
    theme.rebuildPalette();
    // Runs after the rebuild to pick up the restored colours. As it raises no edits, the keys just
    // removed are not written back.
    fill();

    if (onColoursChanged)
        onColoursChanged();
}

juce::Rectangle<int> PalettePanel::rowBounds (int index) const
{
    // With five rows per column, token 7 lands in column 1, row 2. In a panel 476 wide,
    // columnWidth is 230 and the row is x 238, y 76, 222 wide.
    const int column = index / rowsPerColumn;
    const int row = index % rowsPerColumn;
    const int columnWidth = (getWidth() - 16) / 2;
    return { 8 + columnWidth * column, 36 + 20 * row, columnWidth - 8, 20 };
}

void PalettePanel::resized()
{
    const int w = getWidth();
    saveButton.setBounds (w - 124, 7, 36, 14);
    resetButton.setBounds (w - 84, 7, 36, 14);
    closeButton.setBounds (w - 44, 7, 36, 14);

    for (int i = 0; i < tokenCount; ++i)
    {
        const auto r = rowBounds (i);
        // The offsets 76 and 152 are repeated for the headings in paint(). A field 50 wide ends 4
        // units before its swatch, which starts at 130 or 206.
        darkFields[(size_t) i]->setBounds (r.getX() + 76, r.getY() + 2, 50, r.getHeight() - 4);
        lightFields[(size_t) i]->setBounds (r.getX() + 152, r.getY() + 2, 50, r.getHeight() - 4);
    }
}

void PalettePanel::paint (juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    riso::roughFace (g, { 0.0f, 0.0f, w, h }, p.panel, p.keyInk, 3.0f);

    g.setColour (p.caption);
    g.setFont (theme.font (10.89f));
    g.drawText ("palette", 8, 8, 40, 12, juce::Justification::centredLeft, false);

    g.setColour (p.textDim);
    g.setFont (theme.font (8.47f));
    g.drawText ("hex, dark and light. save keeps them for every brumeworks plugin.",
                46, 8, getWidth() - 190, 12, juce::Justification::centredLeft, true);

    for (int first : { 0, rowsPerColumn })
    {
        const int x = rowBounds (first).getX();
        g.drawText ("dark", x + 76, 24, 50, 10, juce::Justification::centredLeft, false);
        g.drawText ("light", x + 152, 24, 50, 10, juce::Justification::centredLeft, false);
    }

    // The swatches show both looks whichever is active, while the panel itself is drawn from
    // theme.palette.
    const auto dark = theme.paletteFor (false);
    const auto light = theme.paletteFor (true);

    auto swatch = [&] (float x, float y, float rh, juce::Colour colour)
    {
        g.setColour (colour);
        // Leaves 3 units above and below, so a row 20 high gets a swatch of 12 by 14; the edge
        // path runs half a unit inside it.
        g.fillRoundedRectangle (x, y + 3.0f, 12.0f, rh - 6.0f, 1.5f);
        juce::Path edge;
        edge.addRoundedRectangle (x + 0.5f, y + 3.5f, 11.0f, juce::jmax (rh - 7.0f, 0.0f), 1.5f);
        g.setColour (p.keyInk);
        g.strokePath (riso::rough (edge), riso::outlineStroke());
    };

    for (int i = 0; i < tokenCount; ++i)
    {
        const auto r = rowBounds (i);
        g.setColour (p.label);
        g.setFont (theme.font (9.68f));
        g.drawText (tokenName (i), r.getX(), r.getY(), 76, r.getHeight(), juce::Justification::centredLeft, false);

        const auto x = (float) r.getX();
        const auto y = (float) r.getY();
        const auto rh = (float) r.getHeight();
        swatch (x + 130.0f, y, rh, tokenColour (dark, i));
        swatch (x + 206.0f, y, rh, tokenColour (light, i));
    }
}

} // namespace brume::ui
