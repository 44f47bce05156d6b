#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{

struct ThreadCounts
{
    bool armed = false;
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    std::size_t bytes = 0;
};

thread_local ThreadCounts counts;

} // namespace

// clang links ThreadSanitizer's runtime statically, global operator new included: there the
// runtime's operators stay and the counter counts nothing (counting tests skip under sanitizers).
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVA_RUNTIME_OWNS_NEW 1
#endif
#endif

#ifndef MORVA_RUNTIME_OWNS_NEW
namespace
{

void* allocate(std::size_t size, std::size_t alignment)
{
    if (counts.armed)
    {
        ++counts.allocations;
        counts.bytes += size;
    }
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t))
    {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    else
    {
        p = std::malloc(size);
    }
    return p;
}

void release(void* p)
{
    if (p == nullptr)
        return;
    if (counts.armed)
        ++counts.deallocations;
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = allocate(size, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    if (void* p = allocate(size, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
#endif

namespace kelto::morva::test
{

AllocationCounter::AllocationCounter()
{
    counts = ThreadCounts {};
    counts.armed = true;
}

AllocationCounter::~AllocationCounter()
{
    counts.armed = false;
}

std::size_t AllocationCounter::allocations() const { return counts.allocations; }
std::size_t AllocationCounter::deallocations() const { return counts.deallocations; }
std::size_t AllocationCounter::bytes() const { return counts.bytes; }

} // namespace kelto::morva::test
