// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/CodePaths.h"

// Builds a function for the baseline and for wider instruction sets, and picks the build on
// each call: the widest the CPU has, or the baseline while CodePaths::baselineOnly is set.
// The function's body is `nameBody`, always inlined, so that each build compiles it for its
// own instruction set. Sanitizer builds (QUILL_TARGET_CLONES=OFF) run the baseline only.
namespace InstructionSets
{
   #if QUILL_NO_TARGET_CLONES
    inline constexpr bool cpuHasAvx2 = false, cpuHasFma = false, cpuHasAvx512 = false, cpuHasAvx512Wide = false;
   #else
    // Worked out once at load, so the audio thread never meets a guarded first use.
    inline const bool cpuHasAvx2 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2") != 0; }();
    inline const bool cpuHasFma = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("fma") != 0; }();
    inline const bool cpuHasAvx512 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx512f") != 0; }();
    inline const bool cpuHasAvx512Wide = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
            && __builtin_cpu_supports ("avx512vl");
    }();
   #endif

    inline bool wide() noexcept { return ! CodePaths::baselineOnly.load (std::memory_order_relaxed); }
    inline bool avx2() noexcept { return cpuHasAvx2 && wide(); }
    inline bool fma() noexcept { return cpuHasFma && wide(); }
    inline bool belowAvx512() noexcept { return CodePaths::avx2Ceiling.load (std::memory_order_relaxed); }
    inline bool avx512() noexcept { return cpuHasAvx512 && wide() && ! belowAvx512(); }
    inline bool avx512Wide() noexcept { return cpuHasAvx512Wide && wide() && ! belowAvx512(); }
}


// `name` for the baseline and AVX2.
#define QUILL_BUILT_FOR_AVX2(ret, name, params, args) \
    __attribute__ ((target ("avx2"))) ret name##ForAvx2 params noexcept { return name##Body args; } \
    ret name##ForBaseline params noexcept { return name##Body args; } \
    ret name params noexcept { return InstructionSets::avx2() ? name##ForAvx2 args : name##ForBaseline args; }

// `name` for the baseline, AVX2 and AVX-512.
#define QUILL_BUILT_FOR_AVX512_AVX2(ret, name, params, args) \
    __attribute__ ((target ("avx512f"))) ret name##ForAvx512 params noexcept { return name##Body args; } \
    __attribute__ ((target ("avx2"))) ret name##ForAvx2 params noexcept { return name##Body args; } \
    ret name##ForBaseline params noexcept { return name##Body args; } \
    ret name params noexcept \
    { \
        if (InstructionSets::avx512()) \
            return name##ForAvx512 args; \
        return InstructionSets::avx2() ? name##ForAvx2 args : name##ForBaseline args; \
    }

// As QUILL_BUILT_FOR_AVX512_AVX2, for a body that takes its vectors' width in floats as its
// template argument: 16 in the AVX-512 build, 8 in the others.
#define QUILL_BUILT_FOR_AVX512_AVX2_BY_WIDTH(ret, name, params, args) \
    __attribute__ ((target ("avx512f"))) ret name##ForAvx512 params noexcept { return name##Body<16> args; } \
    __attribute__ ((target ("avx2"))) ret name##ForAvx2 params noexcept { return name##Body<8> args; } \
    ret name##ForBaseline params noexcept { return name##Body<8> args; } \
    ret name params noexcept \
    { \
        if (InstructionSets::avx512()) \
            return name##ForAvx512 args; \
        return InstructionSets::avx2() ? name##ForAvx2 args : name##ForBaseline args; \
    }

// `name` for the baseline, FMA and AVX-512.
#define QUILL_BUILT_FOR_AVX512_FMA(ret, name, params, args) \
    __attribute__ ((target ("avx512f"))) ret name##ForAvx512 params noexcept { return name##Body args; } \
    __attribute__ ((target ("fma"))) ret name##ForFma params noexcept { return name##Body args; } \
    ret name##ForBaseline params noexcept { return name##Body args; } \
    ret name params noexcept \
    { \
        if (InstructionSets::avx512()) \
            return name##ForAvx512 args; \
        return InstructionSets::fma() ? name##ForFma args : name##ForBaseline args; \
    }

// A void `name` for the baseline, AVX2 and AVX-512 with DQ and VL, where every build must give
// the same values: AVX-512 brings fused multiply-adds, which round differently, so its build
// keeps products and sums separate.
#define QUILL_BUILT_FOR_AVX512_AVX2_SEPARATE(name, params, args) \
    __attribute__ ((target ("avx512f,avx512dq,avx512vl"), optimize ("fp-contract=off"))) \
    void name##ForAvx512 params noexcept { name##Body args; } \
    __attribute__ ((target ("avx2"))) void name##ForAvx2 params noexcept { name##Body args; } \
    void name##ForBaseline params noexcept { name##Body args; } \
    void name params noexcept \
    { \
        if (InstructionSets::avx512Wide()) \
            name##ForAvx512 args; \
        else if (InstructionSets::avx2()) \
            name##ForAvx2 args; \
        else \
            name##ForBaseline args; \
    }
