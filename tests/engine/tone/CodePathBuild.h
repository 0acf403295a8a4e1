// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing which build of the engine's kernels runs, for tests that hold the builds to the same values.
#pragma once

#include "engine/CodePaths.h"

namespace tonetest
{
    // Runs one build's loops while it lives: 0 the widest the CPU has, 1 AVX2 at most, 2 the
    // baseline.
    struct Build
    {
        explicit Build (int build)
        {
            CodePaths::avx2Ceiling = build == 1;
            CodePaths::baselineOnly = build == 2;
        }
        ~Build()
        {
            CodePaths::avx2Ceiling = false;
            CodePaths::baselineOnly = false;
        }
        Build (const Build&) = delete;
        Build& operator= (const Build&) = delete;

        static const char* name (int build) { return build == 0 ? "widest" : build == 1 ? "AVX2" : "baseline"; }
    };
}
