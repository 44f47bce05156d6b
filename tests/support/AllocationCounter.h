// Counts heap allocations made on the current thread while armed: global operator new is replaced,
// and on glibc so are malloc and its kin (calloc, realloc, the aligned forms), for every library
// of the process, a dlopen'ed plug-in included. Used by the real-time tests: arm, run, read.
#pragma once

#include <cstddef>

namespace kelto::morva::test
{

class AllocationCounter
{
public:
    AllocationCounter();  // arms the counter on this thread, from 0
    // Also counts apart the allocations made with a frame of the loaded library whose path starts
    // with `libraryPath` on the call stack (glibc only; elsewhere that count stays 0).
    explicit AllocationCounter(const char* libraryPath);
    ~AllocationCounter(); // disarms it
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t allocations() const; // operator new and malloc-family calls on this thread since arming
    std::size_t deallocations() const;
    std::size_t bytes() const;
    std::size_t allocationsFromLibrary() const;
};

} // namespace kelto::morva::test
