// What runs on the audio thread allocates nothing: the meter's push, reset,
// prepare and readings, the loudness core's push (also past its exact list),
// and the quantiser. Checked by counting operator new on the test's thread.

#include "AllocationCounter.h"
#include "LoudnessSignals.h"

#include <brimvault/engine/LoudnessCore.h>
#include <brimvault/engine/LoudnessMeter.h>
#include <brimvault/engine/OutputQuantiser.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

//==============================================================================
namespace
{
// Per thread, so what other threads allocate meanwhile never reaches a test's count. It is a depth
// rather than a flag, so that counters can nest: the inner one ending leaves the outer one still
// counting.
thread_local int countingDepth = 0;
// A running total that is never set back; each counter remembers where it stood and reports the
// difference.
thread_local std::int64_t allocations = 0;

void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocations;
}

void* allocate (std::size_t n)
{
    noteAllocation();

    // malloc may return null for zero bytes, which would read as out of memory here, while
    // operator new must return a valid pointer even for size 0. Hence at least one byte.
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t n, std::align_val_t a)
{
    noteAllocation();
    void* p = nullptr;
    // posix_memalign rejects alignments below the size of a pointer, so with 8-byte pointers a
    // request for 4 becomes 8.
    const auto alignment = std::max ((std::size_t) a, sizeof (void*));

    if (posix_memalign (&p, alignment, n == 0 ? 1 : n) == 0)
        return p;

    throw std::bad_alloc();
}
} // namespace

// Replaces the global operators for the whole test program. The array, nothrow and aligned forms
// go through the same two helpers, so none escapes the count; direct calls to malloc are not seen.
void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes null. The
    // attempt has been counted by then.
    try { return allocate (n); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n); } catch (...) { return nullptr; }
}
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a); } catch (...) { return nullptr; }
}

// Both malloc and posix_memalign memory is released with free, so every form of delete can be the
// same. Releases are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace brimvault::testing
{
// A counter must be created, read and destroyed on one thread, since both variables it uses are
// thread-local.
AllocationCounter::AllocationCounter() : start (allocations) { ++countingDepth; }
AllocationCounter::~AllocationCounter() { --countingDepth; }
std::int64_t AllocationCounter::count() const { return allocations - start; }
} // namespace brimvault::testing

//==============================================================================
namespace brimvault::engine
{
namespace
{
using testing::AllocationCounter;
using namespace testsignals;

TEST (AudioThreadAllocation, CounterSeesAnAllocation)
{
    AllocationCounter counter;
    // Two allocations: the vector object itself, then its buffer for 10 ints. Without this check,
    // a counter that saw nothing would let the zero counts below pass.
    auto p = std::make_unique<std::vector<int>> (10);
    EXPECT_GE (counter.count(), 2);
}

TEST (AudioThreadAllocation, LoudnessMeterAllocatesOnlyWhenConstructed)
{
    const auto s = programme (8.0, 48000.0, 21);
    // The signal and the meter take their memory before the counter starts.
    auto meter = std::make_unique<LoudnessMeter>();

    AllocationCounter counter;
    ASSERT_TRUE (meter->prepare (44100.0));
    ASSERT_TRUE (meter->prepare (48000.0));

    for (std::size_t i = 0; i < s.size(); i += 700)
    {
        // The last block is cut to what remains: with 1000 samples left, 700 and then 300.
        meter->push (s.left.data() + i, s.right.data() + i, (int) std::min<std::size_t> (700, s.size() - i));
        meter->takeTruePeak();
        meter->getMomentary();
        meter->getShortTerm();
    }

    // Real readings show that the meter measured the signal, so the zero count covers working code
    // and not an idle path.
    EXPECT_GT (meter->getIntegrated(), -100.0);
    EXPECT_GT (meter->getLoudnessRange(), 0.0);
    meter->getMaxTruePeakDb();
    meter->reset();
    // A refused rate must not allocate either.
    EXPECT_FALSE (meter->prepare (1.0));
    EXPECT_EQ (counter.count(), 0);
}

TEST (AudioThreadAllocation, LoudnessCorePastItsExactListAllocatesNothing)
{
    const auto s = programme (30.0, 48000.0, 22);
    LoudnessCore core;
    // Configured with the larger size before counting, so the smaller one below can reuse its
    // storage.
    ASSERT_TRUE (core.configure (48000.0, 2, nullptr, 20));

    AllocationCounter counter;
    ASSERT_TRUE (core.configure (48000.0, 2, nullptr, 10));   // within what it holds

    for (std::size_t i = 0; i < s.size(); i += 1024)
    {
        const float* ch[2] = { s.left.data() + i, s.right.data() + i };
        core.push (ch, (int) std::min<std::size_t> (1024, s.size() - i));
    }

    // Proves that the run went beyond the 10 configured above; otherwise the zero count would say
    // nothing about that case.
    ASSERT_GT (core.integratedValueCount(), 10);
    core.integrated();
    core.range();
    core.reset();
    EXPECT_EQ (counter.count(), 0);
}

TEST (AudioThreadAllocation, OutputQuantiserAllocatesNothing)
{
    std::vector<float> l (4096, 0.3f), r (4096, -0.3f), codesL (4096), codesR (4096);
    OutputQuantiser q;

    AllocationCounter counter;

    for (int mode : { 0, 1, 2 })
    {
        // Reconfiguring inside the counted loop covers the change from one mode to the next as
        // well.
        q.configure (48000.0, mode, true, true, 4354678);
        q.setCeilingGain (0.9);
        const float* in[2] = { l.data(), r.data() };
        float* out[2] = { codesL.data(), codesR.data() };
        q.process (in, out, 2, 4096, 0);
        // Converts in place, with the same buffer as source and destination; the next pass writes
        // it anew.
        OutputQuantiser::restoreFloat (mode, codesL.data(), codesL.data(), 4096);
    }

    EXPECT_EQ (counter.count(), 0);
}

} // namespace
} // namespace brimvault::engine
