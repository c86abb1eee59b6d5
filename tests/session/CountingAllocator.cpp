/*
 * Forwards the C heap functions to glibc's own entry points and keeps two shared atomic totals:
 * the bytes held now and the highest value that total has reached. Taking a block adds its usable
 * size and may raise the peak; giving one back subtracts it. peakBytesDuring restarts the peak at
 * the current total, runs the work and returns the rise, so calls to it must not overlap: they
 * share one peak.
 */
#include "tests/session/CountingAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TOLM_COUNTS_HEAP_BYTES 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TOLM_COUNTS_HEAP_BYTES 0
 #endif
#endif
#ifndef TOLM_COUNTS_HEAP_BYTES
 #define TOLM_COUNTS_HEAP_BYTES 1
#endif

namespace
{
    // Signed: memory taken before the program's own code ran may be given back uncounted.
    std::atomic<long long> held { 0 };
    std::atomic<long long> peak { 0 };

    inline void* noteTaken (void* p) noexcept
    {
        if (p != nullptr)
        {
            const auto size = (long long) malloc_usable_size (p);
            const auto now = held.fetch_add (size, std::memory_order_relaxed) + size;
            auto seen = peak.load (std::memory_order_relaxed);
            // A failed exchange reloads seen, so the loop ends once this total is stored or
            // another thread has stored one at least as high.
            while (now > seen && ! peak.compare_exchange_weak (seen, now, std::memory_order_relaxed)) {}
        }
        return p;
    }

    inline void noteGiven (void* p) noexcept
    {
        if (p != nullptr)
            held.fetch_sub ((long long) malloc_usable_size (p), std::memory_order_relaxed);
    }
}

#if TOLM_COUNTS_HEAP_BYTES
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept                  { return noteTaken (__libc_malloc (size)); }
    void* calloc (size_t count, size_t size) noexcept    { return noteTaken (__libc_calloc (count, size)); }
    void* memalign (size_t alignment, size_t size) noexcept { return noteTaken (__libc_memalign (alignment, size)); }
    void* aligned_alloc (size_t alignment, size_t size) noexcept { return noteTaken (__libc_memalign (alignment, size)); }
    void* valloc (size_t size) noexcept                  { return noteTaken (__libc_valloc (size)); }
    // The size is read from the block itself, so it has to be noted before the block is freed.
    void free (void* p) noexcept                         { noteGiven (p); __libc_free (p); }

    void* realloc (void* p, size_t size) noexcept
    {
        // Read before the call, because p may no longer be valid after it.
        const auto before = p != nullptr ? (long long) malloc_usable_size (p) : 0;
        void* q = __libc_realloc (p, size);
        if (q == nullptr && size != 0)
            return nullptr;   // p stays as it was
        // A size of 0 with a null result also arrives here: p was freed, its bytes are subtracted
        // and noteTaken adds nothing.
        held.fetch_sub (before, std::memory_order_relaxed);
        return noteTaken (q);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16
        // and is refused.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = noteTaken (p);
        return 0;
    }
}
#endif

namespace sessiontest
{
    bool heapIsCounted() { return TOLM_COUNTS_HEAP_BYTES != 0; }

    std::size_t peakBytesDuring (const std::function<void()>& work)
    {
        const auto before = held.load();
        // With 1000 bytes held and an old peak of 5000, the peak restarts at 1000; work that
        // reaches 1800 then gives 800.
        peak.store (before);
        work();
        const auto most = peak.load();
        return most > before ? (std::size_t) (most - before) : 0;
    }
}
