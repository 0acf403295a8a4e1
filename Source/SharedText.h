// SPDX-License-Identifier: GPL-3.0-or-later
// A text that one thread writes while others read it at any time. Every access copies the
// text under a spin lock of its own, held for nothing but the copy, so a reader never sees
// a text half replaced and never holds up the writer for long.
#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <utility>

class SharedText
{
public:
    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        return text;
    }

    void set (juce::String newText)
    {
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            std::swap (text, newText);
        }
        // the old text is released here, outside the lock
    }

    SharedText& operator= (const juce::String& newText)
    {
        set (newText);
        return *this;
    }

    operator juce::String() const { return get(); }
    void clear() { set ({}); }
    bool isEmpty() const { return get().isEmpty(); }
    bool isNotEmpty() const { return get().isNotEmpty(); }

    friend bool operator== (const SharedText& a, const juce::String& b) { return a.get() == b; }
    friend std::ostream& operator<< (std::ostream& out, const SharedText& t) { return out << t.get().toStdString(); }

private:
    juce::String text;
    mutable juce::SpinLock lock;
};
