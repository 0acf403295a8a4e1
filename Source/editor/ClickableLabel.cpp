// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClickableLabel.h"

#include "Clr.h"
#include "kit/ui/Theme.h"

#include <cstdlib>
#include <limits>

namespace
{
// The value is clamped while still 64 bits wide, so narrowing cannot wrap it. If the limits are
// reversed the lower one wins: 5 and 3 always give 5.
int clampTo (int lo, int hi, juce::int64 v) noexcept
{
    return (int) juce::jmin ((juce::int64) juce::jmax (lo, hi), juce::jmax ((juce::int64) lo, v));
}

// "120 bpm" gives "120"; text without a space comes back whole.
juce::String numberPart (const juce::String& text)
{
    return text.upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

ClickableLabel::ClickableLabel() = default;

ClickableLabel::~ClickableLabel()
{
    // Runs while the label is still whole, so the entry loses its callbacks and leaves the parent
    // before it is freed.
    closeEntry (entry.get());
}

int ClickableLabel::leadingInteger (const juce::String& text)
{
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max(), value);
}

void ClickableLabel::mouseDown (const juce::MouseEvent& e)
{
    // A drag is measured from this press and this starting number, not from the previous move, so
    // text the refresh writes meanwhile does not disturb it.
    dragStartY = e.y;
    startValue = leadingInteger (numberPart (getText()));
    dragging = false;
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void ClickableLabel::mouseDrag (const juce::MouseEvent& e)
{
    const auto d = dragStartY - e.y;

    // One pixel of jitter still counts as a click. Once set, the flag stays set until the next
    // press, so dragging back to the start does not open the entry.
    if (std::abs (d) > 1)
        dragging = true;

    if (! dragging || ! onEdit)
        return;

    // Upward movement is positive. With a step of 0.5 and a start of 120, ten pixels up gives 125.
    const auto v = juce::roundToInt ((float) d * step + (float) startValue);
    onEdit (juce::String (clampTo (minValue, maxValue, v)));
}

void ClickableLabel::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::IBeamCursor);

    if (! dragging)
        showEntry();
}

void ClickableLabel::showEntry()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    // A click while an entry is still open finishes that one first, as leaving it would.
    if (auto* previous = entry.get())
    {
        // This commits the typed number and queues a deferred close. The entry is destroyed right
        // after, so that queued call finds its safe pointer empty and does nothing.
        if (previous->onFocusLost)
            previous->onFocusLost();
        closeEntry (previous);
    }

    entry = std::make_unique<juce::TextEditor>();
    auto* field = entry.get();
    field->setFont (brume::ui::makeInter (9.68f));
    field->setColour (juce::TextEditor::backgroundColourId, Clr::btnBg);
    field->setColour (juce::TextEditor::outlineColourId, Clr::btnBorder);
    field->setColour (juce::TextEditor::focusedOutlineColourId, Clr::btnBorder);
    field->setColour (juce::TextEditor::textColourId, Clr::ddText);
    // The selection and caret as the kit's text fields draw them, so that the selected
    // number stays readable in both palettes.
    field->setColour (juce::TextEditor::highlightColourId, Clr::active.withAlpha ((juce::uint8) 0x59));
    field->setColour (juce::TextEditor::highlightedTextColourId, Clr::ddText);
    field->setColour (juce::CaretComponent::caretColourId, Clr::caret);
    field->setText (numberPart (getText()), juce::dontSendNotification);
    field->selectAll();

    const auto area = getBoundsInParent();
    // The entry is a sibling of the label, hence bounds in the parent's coordinates, widened by 4
    // pixels on each side.
    field->setBounds (area.getX() - 4, area.getY(), juce::jmax (area.getWidth() + 8, 0), juce::jmax (area.getHeight(), 0));

    // The entry's outcome is decided once (a Return followed by the focus loss it causes must
    // not commit twice), with the callback and the limits as they were when it opened.
    auto finished = std::make_shared<bool> (false);
    juce::Component::SafePointer<ClickableLabel> self (this);
    const juce::Component::SafePointer<juce::TextEditor> safeField (field);
    // Closing is deferred because it is asked for from inside the field's own callback; destroying
    // the field there would destroy the running function too. Label or field may be gone by the
    // time the message arrives, so both are checked.
    const auto close = [self, safeField]
    {
        juce::MessageManager::callAsync ([self, safeField]
                                         {
                                             if (self != nullptr && safeField != nullptr)
                                                 self->closeEntry (safeField.getComponent());
                                         });
    };
    // The bare field pointer is usable because this runs only from the field's own callbacks. The
    // finished flag is set before edit is called, as the callback itself may move the focus and
    // bring control back here.
    const auto commit = [finished, close, field, edit = onEdit, lo = minValue, hi = maxValue]
    {
        if (*finished)
            return;

        *finished = true;
        // Text without a leading number reads as 0 and is then clamped, so with limits 1 and 512
        // it commits 1.
        const auto n = clampTo (lo, hi, leadingInteger (field->getText()));

        if (edit)
            edit (juce::String (n));

        close();
    };

    field->onReturnKey = commit;
    field->onFocusLost = commit;
    // Marking the entry finished first keeps the focus loss that follows a cancel from committing
    // the text.
    field->onEscapeKey = [finished, close]
    {
        if (*finished)
            return;

        *finished = true;
        close();
    };

    // The field must be showing before it can take the keyboard focus, so it joins the parent
    // first.
    parent->addAndMakeVisible (field);
    field->grabKeyboardFocus();
}

void ClickableLabel::closeEntry (juce::TextEditor* which)
{
    // A late request for an entry that was already closed or replaced must not remove the current
    // one.
    if (which == nullptr || which != entry.get())
        return;

    // Nothing the entry does while it goes may commit again.
    which->onReturnKey = nullptr;
    which->onEscapeKey = nullptr;
    which->onFocusLost = nullptr;

    if (auto* parent = which->getParentComponent())
        parent->removeChildComponent (which);

    entry.reset();
}
