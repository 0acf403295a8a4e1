// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeepOnScreen.h"

namespace brume::ui
{

namespace
{
// Fits an editor's maximum size to one display. The public entry gathers JUCE's displays and the
// mouse position, then passes them to the overload that does the work, which can also be called
// with a made-up list. That overload picks a display with chooseScreen, lowers the constrainer's
// maximum and finally shrinks an editor that exceeds it.
const ScreenArea* chooseScreen (const std::vector<ScreenArea>& screens, juce::Point<int> mouse)
{
    for (const auto& s : screens)
        if (s.userArea.contains (mouse))
            return &s;

    const ScreenArea* nearest = nullptr;
    auto best = 0.0;

    for (const auto& s : screens)
    {
        const auto d = s.userArea.getCentre().toDouble().getDistanceFrom (mouse.toDouble());

        if (nearest == nullptr || d < best)
        {
            nearest = &s;
            best = d;
        }
    }

    if (nearest != nullptr)
        return nearest;

    for (const auto& s : screens)
        if (s.isMain)
            return &s;

    return nullptr;
}
} // namespace

void keepOnScreen (juce::AudioProcessorEditor& editor)
{
    if (editor.getConstrainer() == nullptr)
        return;

    std::vector<ScreenArea> screens;

    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        screens.push_back ({ d.userArea, d.isMain });

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    keepOnScreen (editor, screens, mouse);
}

void keepOnScreen (juce::AudioProcessorEditor& editor, const std::vector<ScreenArea>& screens, juce::Point<int> mouse)
{
    auto* constrainer = editor.getConstrainer();

    if (constrainer == nullptr)
        return;

    const auto* screen = chooseScreen (screens, mouse);

    if (screen == nullptr)
        return;

    const auto maxW = constrainer->getMaximumWidth();
    const auto maxH = constrainer->getMaximumHeight();
    const auto w = screen->userArea.getWidth();
    const auto h = screen->userArea.getHeight();

    // Sizes below 1 would make the divisions below meaningless, and the height must exceed the 30
    // units held back from it.
    if (maxW < 1 || maxH < 1 || w < 1 || h - 30 <= 0)
        return;

    // A 1600 x 1200 maximum on a 1280 x 750 area gives k = min(720 / 1200, 1280 / 1600, 1) = 0.6,
    // so 960 x 720. The cap of 1 means the maximum is not scaled up, and since the result is
    // stored in the constrainer, a later call starts from the reduced size. The constrainer's
    // minimum wins over the scaled value, even at the cost of the proportions.
    const auto k = juce::jmin ((double) (h - 30) / maxH, (double) w / maxW, 1.0);
    const auto newMaxW = juce::jmax (constrainer->getMinimumWidth(), juce::roundToInt (k * maxW));
    const auto newMaxH = juce::jmax (constrainer->getMinimumHeight(), juce::roundToInt (k * maxH));
    constrainer->setMaximumSize (newMaxW, newMaxH);

    if (editor.getWidth() > newMaxW || editor.getHeight() > newMaxH)
    {
        // One factor for both sides keeps the editor's shape: 1200 x 900 against 960 x 720 gives
        // 0.8.
        const auto f = juce::jmin ((double) newMaxW / editor.getWidth(), (double) newMaxH / editor.getHeight());
        editor.setBounds (editor.getX(), editor.getY(), juce::roundToInt (f * editor.getWidth()),
                          juce::roundToInt (f * editor.getHeight()));
    }
}

} // namespace brume::ui
