// SPDX-License-Identifier: GPL-3.0-or-later
// Eight floats as one vector (one AVX register, or two SSE registers on the baseline), the
// mask its comparisons give, and unaligned loads and stores. Everything here is inlined into
// its callers, so the ABI note about wide vectors passed by value does not apply to them.
#pragma once

namespace EightFloats
{
    using Floats = float __attribute__ ((vector_size (32)));
    using Mask = int __attribute__ ((vector_size (32)));

    [[gnu::always_inline]] inline Floats load (const float* p) noexcept
    {
        Floats v;
        __builtin_memcpy (&v, p, sizeof v);
        return v;
    }

    [[gnu::always_inline]] inline void store (float* p, Floats v) noexcept
    {
        __builtin_memcpy (p, &v, sizeof v);
    }

    [[gnu::always_inline]] inline Floats splat (float x) noexcept
    {
        return Floats { x, x, x, x, x, x, x, x };
    }
}
