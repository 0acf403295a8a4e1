// SPDX-License-Identifier: GPL-3.0-or-later
#include "SynthLF.h"
#include "Clr.h"
#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/Motion.h"
#include "kit/ui/Riso.h"
#include "kit/ui/SliderMotion.h"
#include "kit/ui/Theme.h"

using brume::ui::makeInter;
namespace riso = brume::ui::riso;

// Skins the synth's controls by answering JUCE's paint and layout calls with riso shapes in the
// current Clr colours. Colours take two routes: the drawing methods read Clr at each paint, while
// stock JUCE drawing looks up the colour ids that refresh() stores here. The constructor runs
// refresh() so that those ids are filled before a component asks for them. Push buttons and
// toggles share one face, drawn by drawButtonBackground, and put their own text on top. The
// objects drawn are the only source of control state, as nothing is remembered between calls.
SynthLF::SynthLF()
{
    refresh();
}

// The ids hold copies of the colours, so a changed palette reaches stock-drawn parts only after
// another call here. Setting them does not repaint; components already on screen need a repaint of
// their own.
void SynthLF::refresh()
{
    setColour (juce::PopupMenu::backgroundColourId, Clr::btnBg);
    setColour (juce::PopupMenu::textColourId, Clr::ddText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Clr::btnActive);
    setColour (juce::PopupMenu::highlightedTextColourId, Clr::ddText);
    setColour (juce::Slider::textBoxTextColourId, Clr::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, Clr::btnBg);
    setColour (juce::TextEditor::backgroundColourId, Clr::btnBg);
    setColour (juce::TextEditor::outlineColourId, Clr::btnBorder);
    setColour (juce::TextEditor::focusedOutlineColourId, Clr::active);
    setColour (juce::TextEditor::textColourId, Clr::ddText);
    setColour (juce::TextButton::textColourOffId, Clr::btnText);
    setColour (juce::TextButton::textColourOnId, Clr::activeText);
    setColour (juce::TextButton::buttonColourId, Clr::btnBg);
    setColour (juce::TextButton::buttonOnColourId, Clr::active);
    setColour (juce::AlertWindow::backgroundColourId, Clr::panel);
    setColour (juce::AlertWindow::textColourId, Clr::caption);
    setColour (juce::AlertWindow::outlineColourId, Clr::panelBorder);
    setColour (juce::ComboBox::outlineColourId, Clr::btnBorder);
}

void SynthLF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                    bool isHighlighted, bool isDown)
{
    // The mono toggle shows its state by its text, never by the lit face.
    const auto on = button.getToggleState() && button.getName() != "mono";
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    // Undoes the press transform on return, so text drawn afterwards keeps its full size while the
    // face shrinks.
    juce::Graphics::ScopedSaveState save (g);

    // Shrinks about the centre: a face 100 wide is drawn 96 wide, with 2 free on either side.
    if (isDown)
        g.addTransform (juce::AffineTransform::scale (0.96f, 0.96f, w * 0.5f, h * 0.5f));

    riso::box (g, { 0.0f, 0.0f, w, h }, Clr::pal, on, 1.5f);

    if (! isHighlighted && ! isDown)
        return;

    // A lit face gets a faint wash of its text colour, an unlit one a much stronger wash of
    // btnActive. Pressing raises the alpha from 26 to 56 when lit and from 140 to 242 when unlit.
    // The jmax calls keep tiny buttons from giving negative sizes.
    if (on)
    {
        g.setColour (Clr::activeText.withAlpha ((juce::uint8) (isDown ? 0x38 : 0x1a)));
        g.fillRoundedRectangle (0.0f, 0.0f, juce::jmax (w - 1.2f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 1.0f);
    }
    else
    {
        g.setColour (Clr::btnActive.withAlpha ((juce::uint8) (isDown ? 0xf2 : 0x8c)));
        g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 1.0f);
    }
}

void SynthLF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (makeInter (8.47f));
    g.setColour (button.getToggleState() ? Clr::activeText : Clr::btnText);
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 0, button.getWidth(), button.getHeight()),
                juce::Justification::centred, true);
}

void SynthLF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    // The face comes first because it would cover the text. The colour argument is ignored there.
    drawButtonBackground (g, button, Clr::btnBg, isHighlighted, isDown);

    const auto on = button.getToggleState();
    const auto isMono = button.getName() == "mono";
    const auto text = isMono ? juce::String (on ? "mono" : "poly") : button.getButtonText();

    g.setFont (makeInter (8.47f));
    // The mono toggle keeps the plain text colour in both states, to match a face that never
    // lights.
    g.setColour (isMono ? Clr::btnText : (on ? Clr::activeText : Clr::btnText));
    g.drawText (text, juce::Rectangle<int> (0, 0, button.getWidth(), button.getHeight()),
                juce::Justification::centred, true);
}

// The empty body replaces the stock outline, so none is drawn around text editors.
void SynthLF::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&)
{
}

void SynthLF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    riso::menuBackground (g, width, height, Clr::pal);
}

// The icon and the per-item text colour are ignored; rows take their colours from Clr::pal alone.
void SynthLF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                 bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                 bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                 const juce::Drawable*, const juce::Colour*)
{
    riso::menuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                    text, shortcutKeyText, makeInter (10.0f), Clr::pal, 8);
}

void SynthLF::preparePopupMenuWindow (juce::Component& newWindow)
{
    brume::ui::Motion::fadeInMenu (newWindow);
}

void SynthLF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    riso::roughFace (g, { 0.0f, 0.0f, w, h }, Clr::pal.btnBg, Clr::pal.keyInk, 1.5f);

    // The true includes child components. The text label covers much of the box, and without it
    // the highlight would vanish while the pointer is over the text.
    if (box.isMouseOver (true))
    {
        g.setColour (Clr::btnActive.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 1.0f);
    }

    // The caret hangs from the right edge: in a box 80 wide it spans x 70 to 75, whatever button
    // area JUCE passes in.
    juce::Path arrow;
    arrow.startNewSubPath (w - 10.0f, h / 2.0f - 1.2f);
    arrow.lineTo (w - 7.5f, h / 2.0f + 1.3f);
    arrow.lineTo (w - 5.0f, h / 2.0f - 1.2f);
    g.setColour (Clr::caret);
    g.strokePath (arrow, juce::PathStrokeType (0.75f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font SynthLF::getComboBoxFont (juce::ComboBox&)
{
    return makeInter (8.47f);
}

void SynthLF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 12 free on the right for the caret. In a box 80 wide the text ends at 68 and the
    // caret starts at 70, so changing one means checking the other.
    label.setBounds (4, 0, box.getWidth() - 16, box.getHeight());
    label.setFont (makeInter (8.47f));
}

juce::Font SynthLF::getLabelFont (juce::Label& label)
{
    // Gives back the label's own font, which lets the one set in positionComboBoxText take effect.
    return label.getFont();
}

void SynthLF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float, float, juce::Slider& slider)
{
    const auto& p = Clr::pal;

    const auto tint = (int) slider.getProperties().getWithDefault ("tint", 0);
    const auto tinted = tint >= 1;
    // Tints count from 1 and the table from 0; a tint of 7 is held to 4 and reads entry 3. Zero or
    // less means untinted.
    const auto tintColour = tinted ? Clr::lfoTint[(size_t) juce::jmin (tint, 4) - 1] : juce::Colour();
    const auto near = brume::ui::SliderMotion::nearOf (slider);

    // The knob is the largest circle that fits, centred in the given area.
    const auto d = (float) juce::jmin (width, height);
    const auto left = (float) x + (float) width / 2.0f - d / 2.0f;
    const auto top = (float) y + (float) height / 2.0f - d / 2.0f;
    const auto cx = left + d / 2.0f;
    const auto cy = top + d / 2.0f;
    // Sizes below are meant for a diameter of 30, where u is 1; at 60 the arc radius doubles to
    // 24.4.
    const auto u = d / 30.0f;

    g.setColour (p.panel);
    g.fillEllipse (left, top, d, d);

    // An untinted ring thickens as near grows, from 1 at 0 to 1.5 at 1. Insetting the path by half
    // the thickness keeps the stroke inside the disc.
    const auto t = tinted ? 2.0f : 1.0f + 0.5f * near;
    const auto ringSize = juce::jmax (d - t, 0.0f);
    juce::Path ring;
    ring.addEllipse (left + t / 2.0f, top + t / 2.0f, ringSize, ringSize);
    g.setColour (tinted ? tintColour : p.keyInk);
    g.strokePath (riso::rough (ring), riso::outlineStroke (t));

    // Angles run clockwise from twelve o'clock over a fixed 270 degrees: 0 gives -135, 0.5 gives 0
    // and 1 gives 135. The slider's own start and end angles are not used.
    const auto a = juce::degreesToRadians (sliderPos * 270.0f - 135.0f);

    // Below this the arc would be shorter than 1.35 degrees, so it is left out.
    if (sliderPos > 0.005f)
    {
        const auto r = 12.2f * u;
        juce::Path arc;
        arc.addCentredArc (cx + 0.7f, cy + 0.5f, r, r, 0.0f, juce::degreesToRadians (-135.0f), a, true);
        // Tint 3 has its own arc colour, though its ring still uses the tint table.
        g.setColour (tint == 3 ? p.yellow : (tinted ? tintColour : p.teal));
        g.strokePath (arc, juce::PathStrokeType (juce::jmax (2.4f * u, 1.6f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::butt));
    }

    const auto dot = d < 28.0f ? 3.5f : 4.5f;
    // Sine for x and minus cosine for y, because the angle starts at the top and y grows
    // downwards. At 0.5 the dot sits straight above the centre.
    const auto px = cx + 8.75f * u * std::sin (a);
    const auto py = cy - 8.75f * u * std::cos (a);
    g.setColour (p.keyInk);
    g.fillEllipse (px - dot / 2.0f, py - dot / 2.0f, dot, dot);
}

void SynthLF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    riso::tooltip (g, text, width, height, makeInter (12.0f), Clr::pal, juce::Justification::centredLeft);
}

void SynthLF::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    brume::ui::drawResizerLines (g, w, h, Clr::textDim);
}
