#include "keybase/Allocator.h"

#include <atomic>
#include <cstdlib>

namespace
{
std::atomic<int> remaining{-1};

bool MayAllocate()
{
    int left = remaining.load();
    while (left >= 0)
    {
        if (left == 0)
            return false;
        if (remaining.compare_exchange_weak(left, left - 1))
            return true;
    }
    return true;
}
}

void* Allocator::Allocate(std::size_t size)
{
    return MayAllocate() ? std::malloc(size) : nullptr;
}

void* Allocator::AllocateZeroed(std::size_t size)
{
    return MayAllocate() ? std::calloc(1, size) : nullptr;
}

void* Allocator::Reallocate(void* block, std::size_t size)
{
    return MayAllocate() ? std::realloc(block, size) : nullptr;
}

void Allocator::Release(void* block)
{
    std::free(block);
}

void Allocator::FailAfter(int successes)
{
    remaining.store(successes);
}
