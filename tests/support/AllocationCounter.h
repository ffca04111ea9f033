#pragma once

// Counts heap allocations made on the calling thread, and can make the next one fail, so tests
// can show that the audio path allocates nothing and survives when memory runs out.
namespace allocations
{
// False in builds whose sanitizers own malloc; tests that need counting skip there.
bool available();

struct ScopedCounter
{
    ScopedCounter();
    ~ScopedCounter();
    int count() const;
};

// The next allocation on this thread returns null (operator new then throws std::bad_alloc).
void failNextAllocation();
} // namespace allocations
