// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the allocations made on a thread while a Counting object lives there. Include it in
// exactly one source file of a binary. A plain build replaces every allocation function of the
// binary with one that counts and calls the C library's own; AddressSanitizer and
// ThreadSanitizer own the allocator themselves, so under them the count comes from the
// sanitizer's allocation hook instead.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Set to 1 when the compiler announces either sanitizer; the replacement functions below are then
 // left out and the hook is installed instead.
 #define QUILL_ALLOCATIONS_FROM_SANITIZER 1
#else
 #define QUILL_ALLOCATIONS_FROM_SANITIZER 0
#endif

#if ! QUILL_ALLOCATIONS_FROM_SANITIZER
// glibc's own entry points. The replacements must call these, since calling malloc from the
// replaced malloc would recurse without end.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);
#endif

namespace quilltest::allocations
{
// One flag per thread: a Counting object on the audio thread does not make other threads'
// allocations count.
inline thread_local bool countingHere = false;
// One total shared by the threads, hence atomic.
inline std::atomic<int> counted { 0 };

// Called on the allocating thread before the memory is fetched. Releases do not come through here,
// so only allocations are counted.
inline void note() noexcept
{
    if (countingHere)
    {
        // Relaxed order is enough for a bare total; a test that counts on another thread joins it
        // before reading.
        counted.fetch_add (1, std::memory_order_relaxed);
        if (std::getenv ("QUILL_TRAP_ON_AUDIO_ALLOCATION") != nullptr) // run under gdb to see where
            __builtin_trap();
    }
}

// Counts this thread's allocations while it lives (when `on`).
struct Counting
{
    // Use one at a time per thread: the destructor clears the flag and does not restore an earlier
    // value, so an inner object would end the outer one's counting.
    explicit Counting (bool on = true) { countingHere = on; }
    ~Counting() { countingHere = false; }
    // A copy's destructor would switch counting off while the original still lives.
    Counting (const Counting&) = delete;
    Counting& operator= (const Counting&) = delete;
};

inline int count() noexcept { return counted.load (std::memory_order_relaxed); }
inline void reset() noexcept { counted = 0; }

// Ordinary operator new reports failure by throwing, where the C functions return null.
inline void* allocateOrThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace quilltest::allocations

#if QUILL_ALLOCATIONS_FROM_SANITIZER
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace quilltest::allocations
{
inline void noteSanitizerAllocation (const volatile void*, size_t) { note(); }
inline void ignoreSanitizerFree (const volatile void*) {}
// The value is not used; initialising it installs the hooks during static initialisation, before
// main runs.
static const int sanitizerHooks = __sanitizer_install_malloc_and_free_hooks (noteSanitizerAllocation, ignoreSanitizerFree);
} // namespace quilltest::allocations
#else
// C linkage gives these the C library's own names, so calls to malloc and its relatives bind here.
extern "C"
{
void* malloc (size_t n) { quilltest::allocations::note(); return __libc_malloc (n); }
void* calloc (size_t count, size_t n) { quilltest::allocations::note(); return __libc_calloc (count, n); }
// Counts as one allocation whether the block grows, shrinks or stays in place.
void* realloc (void* p, size_t n) { quilltest::allocations::note(); return __libc_realloc (p, n); }
void* memalign (size_t alignment, size_t n) { quilltest::allocations::note(); return __libc_memalign (alignment, n); }
void* aligned_alloc (size_t alignment, size_t n) { quilltest::allocations::note(); return __libc_memalign (alignment, n); }
// Reports failure through its return value, not by a null result alone.
int posix_memalign (void** out, size_t alignment, size_t n)
{
    quilltest::allocations::note();
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}
void free (void* p) { __libc_free (p); }
}

// Goes straight to __libc_malloc, as passing through malloc above would count one allocation
// twice. A request for zero bytes asks for one, because operator new must return a non-null
// pointer even then.
void* operator new (size_t n) { quilltest::allocations::note(); return quilltest::allocations::allocateOrThrow (__libc_malloc (n ? n : 1)); }
void* operator new[] (size_t n) { quilltest::allocations::note(); return quilltest::allocations::allocateOrThrow (__libc_malloc (n ? n : 1)); }
// The nothrow forms hand a null result back to the caller instead of throwing.
void* operator new (size_t n, const std::nothrow_t&) noexcept { quilltest::allocations::note(); return __libc_malloc (n ? n : 1); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { quilltest::allocations::note(); return __libc_malloc (n ? n : 1); }
void* operator new (size_t n, std::align_val_t a) { quilltest::allocations::note(); return quilltest::allocations::allocateOrThrow (__libc_memalign ((size_t) a, n ? n : 1)); }
void* operator new[] (size_t n, std::align_val_t a) { quilltest::allocations::note(); return quilltest::allocations::allocateOrThrow (__libc_memalign ((size_t) a, n ? n : 1)); }
// One release function serves the plain, sized and aligned forms, because glibc frees memalign
// memory like malloc memory. The size and alignment arguments are not needed.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
#endif
