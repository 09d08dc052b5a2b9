#ifndef KEYBASE_ALLOCATOR_H
#define KEYBASE_ALLOCATOR_H

#include <cstddef>

// The heap as the key list uses it. Tests can make allocations fail to reach
// the out-of-memory paths; the program never does.
class Allocator
{
public:
    static void* Allocate(std::size_t size);          // uninitialised
    static void* AllocateZeroed(std::size_t size);    // zero-filled
    static void* Reallocate(void* block, std::size_t size);
    static void Release(void* block);

    // Lets the next `successes` requests succeed and fails every one after
    // them; a negative value (the default) never fails.
    static void FailAfter(int successes);
};

#endif
