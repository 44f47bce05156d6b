// Counts heap allocations made on the current thread while armed (global operator new replaced).
// Used by the real-time tests: arm, run the code under test, read the count.
#pragma once

#include <cstddef>

namespace kelto::morva::test
{

class AllocationCounter
{
public:
    AllocationCounter();  // arms the counter on this thread, from 0
    ~AllocationCounter(); // disarms it
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t allocations() const; // operator new calls on this thread since arming
    std::size_t deallocations() const;
    std::size_t bytes() const;
};

} // namespace kelto::morva::test
