/*
 * Puts a tally in front of the real allocator. Each replaced function notes its call in a
 * thread-local record and then forwards it, while the AllocationCounter members only reset, arm,
 * disarm and read that record. A counter built with a library path first looks up the address span
 * of that library, and allocations then walk the stack to see whether a return address falls
 * inside it. Build, read and destroy a counter on the thread under test, with the watched library
 * already loaded.
 */
#include "AllocationCounter.h"
#include "Sanitizers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#endif

namespace
{

// Kept outside the AllocationCounter object because the replaced functions have no object to
// reach.
struct ThreadCounts
{
    bool armed = false;
    bool walkingStack = false;
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    // Sum of the requested sizes; releases take nothing off, so this is not the memory in use.
    std::size_t bytes = 0;
    std::size_t fromLibrary = 0;
    std::uintptr_t libraryBegin = 0; // the watched library's mapped span; empty when none
    std::uintptr_t libraryEnd = 0;
};

thread_local ThreadCounts counts;

#if defined(__GLIBC__)
// The walk starts at the innermost call, so a library frame further up than this is missed and the
// allocation counts only in the total.
constexpr int maxFrames = 128;

// The lowest and highest address mapped for the loaded library whose path starts with `path`.
void findLibrary(const char* path, std::uintptr_t& begin, std::uintptr_t& end)
{
    // dl_iterate_phdr takes a plain function pointer, so the lambda cannot capture: the path and
    // the span found travel through its data pointer.
    struct Search
    {
        const char* path;
        std::uintptr_t begin = 0, end = 0;
    } search { path };
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            if (info->dlpi_name == nullptr || std::strncmp(info->dlpi_name, s.path, std::strlen(s.path)) != 0)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                {
                    // With a load address of 0x10000, segments at 0x0 of 0x800 bytes and at 0x2000
                    // of 0x400 bytes give the span 0x10000 to 0x12400, the gap between them
                    // included.
                    const std::uintptr_t from = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    s.begin = s.begin == 0 ? from : std::min(s.begin, from);
                    s.end = std::max(s.end, from + info->dlpi_phdr[i].p_memsz);
                }
            // A nonzero return ends the iteration, so the first matching library wins.
            return 1;
        },
        &search);
    begin = search.begin;
    end = search.end;
}

[[maybe_unused]] bool libraryOnStack() noexcept
{
    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    for (int i = 0; i < count; ++i)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (address >= counts.libraryBegin && address < counts.libraryEnd)
            return true;
    }
    return false;
}

// The first backtrace loads the unwinder (and allocates): done before arming.
void loadUnwinder()
{
    void* frame[1];
    (void) backtrace(frame, 1);
}
#else
void findLibrary(const char*, std::uintptr_t& begin, std::uintptr_t& end) { begin = end = 0; }
[[maybe_unused]] bool libraryOnStack() noexcept { return false; }
void loadUnwinder() {}
#endif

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

void noteAllocation(std::size_t size) noexcept
{
    if (!counts.armed)
        return;
    ++counts.allocations;
    counts.bytes += size;
    // The stack walk may allocate itself; such nested calls are counted but not walked.
    if (counts.libraryEnd != 0 && !counts.walkingStack)
    {
        counts.walkingStack = true;
        if (libraryOnStack())
            ++counts.fromLibrary;
        counts.walkingStack = false;
    }
}

// Null is left out, as freeing or deleting it releases nothing.
void noteRelease(const void* p) noexcept
{
    if (p != nullptr && counts.armed)
        ++counts.deallocations;
}

} // namespace

// On glibc (sanitizers aside, whose runtimes own malloc) the C allocator itself is replaced: this
// executable's definitions come first in symbol lookup, for every library loaded into it, and
// forward to glibc's own entry points. Elsewhere only operator new counts. They are exported whatever
// the tree's default visibility: a hidden definition (as clang makes one under -fvisibility=hidden)
// binds only this executable's own calls, and the other libraries' go to glibc uncounted.
#if defined(__GLIBC__) && !MORVA_SANITIZED
extern "C"
{
// glibc's allocator under names that the definitions below do not replace, so forwarding to them
// cannot recurse.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* p);
}

namespace
{
// These go straight to glibc: through malloc, an operator new would reach the replacement below
// and count twice.
void* rawAllocate(std::size_t size) noexcept { return __libc_malloc(size); }
void* rawAllocateAligned(std::size_t alignment, std::size_t size) noexcept { return __libc_memalign(alignment, size); }
void rawRelease(void* p) noexcept { __libc_free(p); }

// 16 & 15 is 0, so 16 passes; 24 & 23 is 16, so 24 fails. Zero needs its own test, since the mask
// alone would let it through.
bool isPowerOfTwo(std::size_t x) noexcept { return x != 0 && (x & (x - 1)) == 0; }
} // namespace

#pragma GCC visibility push(default)
extern "C"
{
void* malloc(std::size_t size) noexcept
{
    // Noted before the call, so a request that fails counts too.
    noteAllocation(size);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    noteAllocation(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    // In glibc, resizing a block to 0 frees it, so that counts as a release. Any other call counts
    // as one allocation of the full new size: growing 100 bytes to 150 adds 150, and no release is
    // noted for the old block.
    if (size == 0 && p != nullptr)
        noteRelease(p);
    else
        noteAllocation(size);
    return __libc_realloc(p, size);
}
void free(void* p) noexcept
{
    noteRelease(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    // Alignment 24 fails the first test, and 4 fails the second where pointers take 8 bytes.
    // Errors come back as the return value, and a rejected call is not counted.
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    noteAllocation(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept
{
    noteAllocation(size);
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size) noexcept
{
    noteAllocation(size);
    return __libc_pvalloc(size);
}
}
#pragma GCC visibility pop
#else
namespace
{
void* rawAllocate(std::size_t size) noexcept { return std::malloc(size); }
void* rawAllocateAligned(std::size_t alignment, std::size_t size) noexcept
{
    // Rounds the size up to a multiple of the alignment, as C11 asks of aligned_alloc: 100 bytes
    // at alignment 64 become 163 / 64 * 64 = 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void rawRelease(void* p) noexcept { std::free(p); }
} // namespace
#endif

namespace
{

void* allocate(std::size_t size, std::size_t alignment)
{
    // Noted before the size is raised, so a request for 0 bytes adds one allocation and no bytes.
    // The raise matters because malloc(0) may return null, which operator new would take for a
    // failure.
    noteAllocation(size);
    if (size == 0)
        size = 1;
    return alignment > alignof(std::max_align_t) ? rawAllocateAligned(alignment, size) : rawAllocate(size);
}

void release(void* p)
{
    noteRelease(p);
    rawRelease(p);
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
// Every form ends in release: free takes plain and aligned blocks alike, so the size and alignment
// are not needed.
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

// Counters on one thread share the same record, so keep to one at a time: building another zeroes
// the tallies, and destroying either disarms both.
AllocationCounter::AllocationCounter()
{
    counts = ThreadCounts {};
    counts.armed = true;
}

AllocationCounter::AllocationCounter(const char* libraryPath)
{
    // Arming comes last, so what the unwinder and the library search allocate stays out of the
    // tallies. The span is read once, here; if no library matches it stays empty and no stack is
    // walked.
    counts = ThreadCounts {};
    loadUnwinder();
    findLibrary(libraryPath, counts.libraryBegin, counts.libraryEnd);
    counts.armed = true;
}

AllocationCounter::~AllocationCounter()
{
    counts.armed = false;
}

std::size_t AllocationCounter::allocations() const { return counts.allocations; }
std::size_t AllocationCounter::deallocations() const { return counts.deallocations; }
std::size_t AllocationCounter::bytes() const { return counts.bytes; }
std::size_t AllocationCounter::allocationsFromLibrary() const { return counts.fromLibrary; }

} // namespace kelto::morva::test
