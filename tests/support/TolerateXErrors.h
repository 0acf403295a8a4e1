// SPDX-License-Identifier: GPL-3.0-or-later
// For tests that open windows on a bare virtual display.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace quilltest
{
// Without a window manager some of the atoms JUCE asks about do not exist, and Xlib's default
// handler would end the process over those harmless errors: this one ignores them.
inline void tolerateXErrors()
{
    juce::Desktop::getInstance().getDisplays();
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}
} // namespace quilltest
