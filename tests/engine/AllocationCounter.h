#pragma once

// Counts the operator-new calls made on this thread while a scope is open.
// The replacement operators live in AudioThreadAllocationTest.cpp, the one
// place in the engine test binary that defines them; any test of the binary
// can include this header.

#include <cstdint>

namespace brimvault::testing
{

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    /** Allocations on this thread since the scope opened. */
    std::int64_t count() const;

private:
    std::int64_t start;
};

} // namespace brimvault::testing
