// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builds a function for the baseline and for the instruction sets named, chosen at load by
// the dynamic linker. Sanitizer builds turn this off (QUILL_TARGET_CLONES=OFF): the clones'
// resolvers run before a sanitizer's runtime is set up, and the baseline is then all there is.
#if QUILL_NO_TARGET_CLONES
 #define QUILL_TARGET_CLONES(...)
#else
 #define QUILL_TARGET_CLONES(...) __attribute__ ((target_clones (__VA_ARGS__)))
#endif
