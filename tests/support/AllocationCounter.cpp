/*
 * Replaces the C allocation functions with versions that first consult per-thread settings and
 * then forward to glibc's own __libc_ functions. A live ScopedCounter turns counting on, and
 * failNextAllocation arms a single null result. Without VELLOMAR_COUNT_ALLOCATIONS the same
 * interface does nothing.
 */
#include "tests/support/AllocationCounter.h"

#include <cstddef>

#if VELLOMAR_COUNT_ALLOCATIONS

namespace
{
// Plain thread-locals in the executable use static TLS, which never allocates.
thread_local int counted = 0;
// A depth rather than a flag, so the end of an inner ScopedCounter leaves counting on for the
// outer one.
thread_local int counting = 0;
thread_local bool failNext = false;

bool shouldFail()
{
    // Counting comes before the failure test, so a refused request is counted too.
    if (counting > 0)
        ++counted;

    if (failNext)
    {
        failNext = false;
        return true;
    }

    return false;
}
} // namespace

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size) { return shouldFail() ? nullptr : __libc_malloc (size); }
void* calloc (std::size_t count, std::size_t size) { return shouldFail() ? nullptr : __libc_calloc (count, size); }
void* realloc (void* old, std::size_t size) { return shouldFail() ? nullptr : __libc_realloc (old, size); }
void* memalign (std::size_t alignment, std::size_t size) { return shouldFail() ? nullptr : __libc_memalign (alignment, size); }
// Goes through the memalign above, as posix_memalign does, so one request counts once and uses up
// one armed failure.
void* aligned_alloc (std::size_t alignment, std::size_t size) { return memalign (alignment, size); }

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    *result = memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}
}

namespace allocations
{
bool available() { return true; }
// The total is shared by the thread's counters, so constructing an inner one restarts the outer
// one's count.
ScopedCounter::ScopedCounter() { counted = 0; ++counting; }
ScopedCounter::~ScopedCounter() { --counting; }
int ScopedCounter::count() const { return counted; }
void failNextAllocation() { failNext = true; }
} // namespace allocations

#else

namespace allocations
{
bool available() { return false; }
ScopedCounter::ScopedCounter() {}
ScopedCounter::~ScopedCounter() {}
int ScopedCounter::count() const { return 0; }
void failNextAllocation() {}
} // namespace allocations

#endif
