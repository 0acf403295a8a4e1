// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palette.h"

namespace brume::ui
{

// Builds the colour sets of the light and dark looks and gives access by index to the colours a
// user may edit. defaults() sets the token and fixed colours, then deriveCopies() fills the slots
// that repeat a token. Writing through tokenColour() changes the token alone, so deriveCopies()
// has to run afterwards for the copies to follow.
Palette Palette::defaults (bool light)
{
    Palette p;
    p.light = light;

    if (light)
    {
        p.paper   = juce::Colour (0xffece5d6);
        p.panel   = juce::Colour (0xfff7f3ea);
        p.keyInk  = juce::Colour (0xff24263a);
        p.label   = juce::Colour (0xff45475a);
        p.value   = juce::Colour (0xff575968);
        p.teal    = juce::Colour (0xff00838a);
        p.yellow  = juce::Colour (0xffffe04a);
        p.pink    = juce::Colour (0xffff4fa3);
        p.violet  = juce::Colour (0xff6b52a8);

        p.textDim   = juce::Colour (0xff686770);
        p.btnActive = juce::Colour (0xffe2dccb);
        // Equal to value here but a slot of its own: an edit of the value token does not reach it.
        p.offText   = juce::Colour (0xff575968);
        // Key ink with alpha 0x3d, about 24 percent.
        p.dash      = juce::Colour (0x3d24263a);
        p.lfoTint3  = juce::Colour (0xffd9a400);
        p.lfoText1  = juce::Colour (0xffc02c6d);
        p.lfoText2  = juce::Colour (0xff5e4699);
        p.lfoText3  = juce::Colour (0xff8a6800);
        p.lfoText4  = juce::Colour (0xff00838a);
        p.dots      = juce::Colour (0x4224263a);
    }
    else
    {
        p.paper   = juce::Colour (0xff121012);
        p.panel   = juce::Colour (0xff1b181b);
        p.keyInk  = juce::Colour (0xffece6d8);
        p.label   = juce::Colour (0xffbdb7ab);
        p.value   = juce::Colour (0xffa9a397);
        p.teal    = juce::Colour (0xff3ec4b6);
        p.yellow  = juce::Colour (0xffebcb3c);
        p.pink    = juce::Colour (0xffff6db4);
        p.violet  = juce::Colour (0xffb29cf2);

        p.textDim   = juce::Colour (0xff938d81);
        p.btnActive = juce::Colour (0xff332e33);
        p.offText   = juce::Colour (0xffa9a397);
        p.dash      = juce::Colour (0x33ece6d8);
        // Matches yellow in this mode only; the light look has a different shade, so this cannot
        // be a derived copy.
        p.lfoTint3  = juce::Colour (0xffebcb3c);
        p.lfoText1  = juce::Colour (0xffff8fc6);
        p.lfoText2  = juce::Colour (0xffbfaef5);
        p.lfoText3  = juce::Colour (0xffebcb3c);
        p.lfoText4  = juce::Colour (0xff3ec4b6);
        p.dots      = juce::Colour (0x21ece6d8);
    }

    p.deriveCopies();
    return p;
}

void Palette::deriveCopies()
{
    panelBorder = textDark = caption = btnBorder = ddText = btnText = caret = highlightText = keyInk;
    btnBg = waveArea = panel;
    active = lfoTint4 = teal;
    voice3 = pink;
    voice2 = violet;
    // Chosen by the mode, so light must be set before this runs.
    activeText = light ? juce::Colour (0xffffffff) : juce::Colour (0xff121012);
}

const std::vector<Token>& tokens()
{
    // Built on the first call; pointers to members let one table serve every Palette object.
    static const std::vector<Token> list {
        { "paper",   &Palette::paper },
        { "panel",   &Palette::panel },
        { "key ink", &Palette::keyInk },
        { "label",   &Palette::label },
        { "value",   &Palette::value },
        { "teal",    &Palette::teal },
        { "yellow",  &Palette::yellow },
    };
    return list;
}

const char* tokenName (int index)
{
    const auto& list = tokens();
    const auto first = (int) list.size();

    // A negative index falls back to token 0.
    if (index < first)
        return list[(size_t) juce::jmax (index, 0)].name;

    return index == first ? "pink" : "violet";
}

juce::Colour& tokenColour (Palette& p, int index)
{
    const auto& list = tokens();
    const auto first = (int) list.size();

    // Maps indices exactly as tokenName() does, so name and colour stay paired: 6 is yellow, 7
    // pink, 8 violet.
    if (index < first)
        return p.*(list[(size_t) juce::jmax (index, 0)].slot);

    return index == first ? p.pink : p.violet;
}

const juce::Colour& tokenColour (const Palette& p, int index)
{
    // The cast picks the other overload, which only selects a slot and writes nothing.
    return tokenColour (const_cast<Palette&> (p), index);
}

} // namespace brume::ui
