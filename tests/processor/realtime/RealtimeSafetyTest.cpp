// processBlock must not allocate, lock or call the system. This binary
// replaces the allocation functions and interposes the lock and system-call
// wrappers of the C library, counting every call made on the armed thread.

#include "../ProcessorFixture.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <new>

// The C library's own entry points. The replacements below call these, which avoids both recursion
// into themselves and a dlsym lookup, which can itself allocate.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace
{
// Per thread, so work done by other threads during a measurement is not counted. A plain bool with
// a constant initial value can be read inside malloc without any set-up of its own.
thread_local bool armed = false;
// Shared by all threads, but raised only on an armed one. Relaxed order is enough because
// countDuring reads the totals on the thread that produced them.
std::atomic<long> allocations { 0 }, locks { 0 }, systemCalls { 0 };

inline void countAllocation() noexcept  { if (armed) allocations.fetch_add (1, std::memory_order_relaxed); }
inline void countLock() noexcept        { if (armed) locks.fetch_add (1, std::memory_order_relaxed); }
inline void countSystemCall() noexcept  { if (armed) systemCalls.fetch_add (1, std::memory_order_relaxed); }

// Finds the definition that follows this binary in the search order, which for the names below is
// the real function. Asking for the name in the usual way would give back the wrapper and recurse
// without end.
template <typename Fn>
Fn next (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

struct Counts
{
    long allocations, locks, systemCalls;
};

// Runs f with counting armed on this thread; returns what it counted.
template <typename F>
Counts countDuring (F&& f)
{
    // Zeroed before arming and read after disarming, so neither step falls inside the measurement.
    // Calls can't be nested: an inner one would reset the totals of the outer one and leave it
    // disarmed.
    allocations = 0;
    locks = 0;
    systemCalls = 0;
    armed = true;
    f();
    armed = false;
    return { allocations.load(), locks.load(), systemCalls.load() };
}
} // namespace

//==============================================================================
// Allocation.
extern "C" void* malloc (size_t n)                  { countAllocation(); return __libc_malloc (n); }
extern "C" void* calloc (size_t n, size_t s)        { countAllocation(); return __libc_calloc (n, s); }
extern "C" void* realloc (void* p, size_t n)        { countAllocation(); return __libc_realloc (p, n); }
// Releasing counts as an allocation event, because giving memory back can do as much work in the
// allocator as taking it. A null pointer is left out, as freeing it does nothing.
extern "C" void free (void* p)                      { if (p != nullptr) countAllocation(); __libc_free (p); }
extern "C" void* memalign (size_t a, size_t n)      { countAllocation(); return __libc_memalign (a, n); }
extern "C" void* aligned_alloc (size_t a, size_t n) { countAllocation(); return __libc_memalign (a, n); }
extern "C" int posix_memalign (void** out, size_t a, size_t n)
{
    // Failure is reported through the return value, which is 0 or the error code, and not through
    // a null result as in the functions above.
    countAllocation();
    *out = __libc_memalign (a, n);
    return *out != nullptr ? 0 : ENOMEM;
}

void* operator new (size_t n)
{
    countAllocation();
    // Goes to the C library directly and not through the malloc above, so one new counts once. A
    // request for zero bytes becomes one byte, because operator new has to return a non-null
    // pointer.
    if (void* p = __libc_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting; a count here as well would double
// it.
void* operator new[] (size_t n)                                    { return operator new (n); }
// Hands back null on failure where the form above throws.
void* operator new (size_t n, const std::nothrow_t&) noexcept      { countAllocation(); return __libc_malloc (n == 0 ? 1 : n); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept    { countAllocation(); return __libc_malloc (n == 0 ? 1 : n); }
void* operator new (size_t n, std::align_val_t a)
{
    countAllocation();
    if (void* p = __libc_memalign ((size_t) a, n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a)                { return operator new (n, a); }
// The remaining delete forms end here, directly or through one another. One release function
// serves them all because __libc_free takes memory from both __libc_malloc and __libc_memalign.
void operator delete (void* p) noexcept                            { if (p != nullptr) countAllocation(); __libc_free (p); }
void operator delete[] (void* p) noexcept                          { operator delete (p); }
void operator delete (void* p, size_t) noexcept                    { operator delete (p); }
void operator delete[] (void* p, size_t) noexcept                  { operator delete (p); }
void operator delete (void* p, std::align_val_t) noexcept          { operator delete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept        { operator delete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept  { operator delete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { operator delete (p); }

//==============================================================================
// Locks.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    // The lookup runs on the first call and its result is kept; the other wrappers below follow
    // the same pattern. Unlocking has no wrapper, since the lock that comes before it has already
    // been counted.
    static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    countLock();
    return real (m);
}
extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    // Counted whether or not the mutex is obtained: the rule is about touching locks at all, not
    // about having waited.
    countLock();
    return real (m);
}
extern "C" int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    static auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
    // Waiting on a condition blocks the thread and takes the mutex again before returning, so it
    // counts as a lock.
    countLock();
    return real (c, m);
}
extern "C" int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    static auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> ("pthread_cond_timedwait");
    countLock();
    return real (c, m, t);
}
extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    // Shared access counts like exclusive access, because a reader has to wait while a writer
    // holds the lock.
    countLock();
    return real (l);
}
extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    countLock();
    return real (l);
}
extern "C" int sem_wait (sem_t* s)
{
    static auto real = next<int (*) (sem_t*)> ("sem_wait");
    countLock();
    return real (s);
}

//==============================================================================
// System calls a real-time thread must not make.
extern "C" ssize_t write (int fd, const void* b, size_t n)
{
    static auto real = next<ssize_t (*) (int, const void*, size_t)> ("write");
    countSystemCall();
    return real (fd, b, n);
}
extern "C" ssize_t read (int fd, void* b, size_t n)
{
    static auto real = next<ssize_t (*) (int, void*, size_t)> ("read");
    countSystemCall();
    return real (fd, b, n);
}
extern "C" int close (int fd)
{
    static auto real = next<int (*) (int)> ("close");
    countSystemCall();
    return real (fd);
}
extern "C" int nanosleep (const struct timespec* a, struct timespec* b)
{
    static auto real = next<int (*) (const struct timespec*, struct timespec*)> ("nanosleep");
    // Sleeping can be asked for through nanosleep, clock_nanosleep or usleep, so all three are
    // wrapped. The self-test's juce::Thread::sleep has to arrive at one of them.
    countSystemCall();
    return real (a, b);
}
extern "C" int clock_nanosleep (clockid_t c, int f, const struct timespec* a, struct timespec* b)
{
    static auto real = next<int (*) (clockid_t, int, const struct timespec*, struct timespec*)> ("clock_nanosleep");
    countSystemCall();
    return real (c, f, a, b);
}
extern "C" int usleep (useconds_t u)
{
    static auto real = next<int (*) (useconds_t)> ("usleep");
    countSystemCall();
    return real (u);
}
extern "C" int sched_yield()
{
    static auto real = next<int (*)()> ("sched_yield");
    // Yielding gives the processor away for a time the caller can't bound, so it counts even
    // though it doesn't sleep.
    countSystemCall();
    return real();
}
extern "C" int poll (struct pollfd* f, nfds_t n, int t)
{
    static auto real = next<int (*) (struct pollfd*, nfds_t, int)> ("poll");
    // Counted whatever the timeout, as even a poll that returns at once enters the kernel.
    countSystemCall();
    return real (f, n, t);
}

//==============================================================================
using brimvault::test::ProcessorTest;
using brimvault::test::makeMusic;

namespace
{
struct Case
{
    const char* name;
    // Plain parameter values, turned into floats when the test sets them.
    int listen, dither;
    bool shaping, bypass, hostBypass, offline, mono, learning, editorOpen;
    // Samples per block. Zero is a special case that asks for a hundred empty blocks.
    int blockSize;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it the struct would
// be shown as raw bytes.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

struct RealtimeSafetyTest : ProcessorTest, ::testing::WithParamInterface<Case> {};
} // namespace

TEST (RealtimeSafetyCounters, CountWhatTheyClaimToCount)
{
    // The replacements must see calls from this binary, or the test below
    // proves nothing.
    const auto c = countDuring ([] {
        // The vector object and its floats are two allocations, and deleting them adds two
        // releases. The expectations are lower bounds, so extra calls made by the library don't
        // matter.
        auto* v = new std::vector<float> (100);
        delete v;
        juce::CriticalSection cs;
        const juce::ScopedLock sl (cs);
        juce::Thread::sleep (1);
    });

    EXPECT_GE (c.allocations, 2);
    EXPECT_GE (c.locks, 1);
    EXPECT_GE (c.systemCalls, 1);
}

TEST_P (RealtimeSafetyTest, ProcessBlockNeitherAllocatesNorLocksNorCallsTheSystem)
{
    const auto c = GetParam();
    auto p = std::make_unique<BrimvaultAudioProcessor>();

    if (c.mono)
    {
        // The layout is set before prepareToPlay, so that preparation already sees one channel.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (p->setBusesLayout (layout));
    }

    // Prepared for 512 samples, while the Offline and LongBlocks cases pass 1024 and 10000. Larger
    // blocks therefore have to be handled without growing a buffer during processing.
    p->prepareToPlay (48000.0, 512);
    p->setPlainParameterValue ("drive", 12.0f);
    p->setPlainParameterValue ("listen", (float) c.listen);
    p->setPlainParameterValue ("dither", (float) c.dither);
    p->setPlainParameterValue ("noise_shaping", c.shaping ? 1.0f : 0.0f);
    p->setPlainParameterValue ("bypass", c.bypass ? 1.0f : 0.0f);
    p->setNonRealtime (c.offline);
    if (c.learning)
    {
        // The learning state is set directly. The epoch is raised before the flag, so a reader
        // that sees the flag also sees the new epoch.
        p->learnEpoch.fetch_add (1);
        p->learnActive.store (true);
    }
    if (c.editorOpen)
        p->editorOpened();

    const int channels = c.mono ? 1 : 2;
    auto music = makeMusic (2 * 48000, 48000.0, 0.9f);
    juce::AudioBuffer<float> audio (channels, music.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        audio.copyFrom (ch, 0, music, ch, 0, music.getNumSamples());
    // One invalid sample brings the handling of bad input into the measurement. With blocks of 512
    // it falls into the third one, which starts at 1024, at position 210.
    audio.setSample (0, 1234, std::numeric_limits<float>::quiet_NaN());

    // Views of the buffer, made before counting starts.
    std::vector<juce::AudioBuffer<float>> blocks;
    if (c.blockSize == 0)
        blocks.resize (100, juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), channels, 0, 0));
    // Only whole blocks are used: 96000 samples give 187 blocks of 512 and leave 256 over, or 9
    // blocks of 10000. The test for a size above zero keeps the empty-block case from looping for
    // ever.
    for (int offset = 0; c.blockSize > 0 && offset + c.blockSize <= audio.getNumSamples(); offset += c.blockSize)
        blocks.emplace_back (audio.getArrayOfWritePointers(), channels, offset, c.blockSize);
    // Created out here so that its construction isn't counted; the same buffer goes to each block.
    juce::MidiBuffer midi;

    const auto counts = countDuring ([&] {
        for (auto& b : blocks)
        {
            if (c.hostBypass)
                p->processBlockBypassed (b, midi);
            else
                p->processBlock (b, midi);
        }
    });

    // Compared after counting has ended, because GoogleTest allocates and writes when it reports.
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.systemCalls, 0);
    // With no blocks the three zeros above would be reached without processing anything.
    EXPECT_FALSE (blocks.empty());
}

// Bypass sets the plug-in's own parameter and still goes through processBlock, while HostBypass
// takes the separate processBlockBypassed path. The names become part of the test names, so they
// have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Modes, RealtimeSafetyTest,
    ::testing::Values (
        //     name            listen dither shaping bypass host  offline mono  learn editor block
        Case { "Normal",          0,   0,   false,  false, false, false, false, false, false, 512 },
        Case { "Unity",           1,   0,   false,  false, false, false, false, false, true,  512 },
        Case { "Delta",           2,   0,   false,  false, false, false, false, false, true,  480 },
        Case { "Codec",           3,   0,   false,  false, false, false, false, false, false, 512 },
        Case { "Dither24",        0,   1,   false,  false, false, false, false, false, true,  512 },
        Case { "Dither16",        0,   2,   false,  false, false, false, false, false, false, 256 },
        Case { "Dither16Shaped",  1,   2,   true,   false, false, false, false, false, true,  512 },
        Case { "Bypass",          0,   0,   false,  true,  false, false, false, false, true,  512 },
        Case { "HostBypass",      2,   2,   false,  false, true,  false, false, false, true,  512 },
        Case { "Offline",         1,   0,   false,  false, false, true,  false, false, false, 1024 },
        Case { "MonoLearning",    1,   2,   true,   false, false, false, true,  true,  true,  512 },
        Case { "Learning",        0,   0,   false,  false, false, false, false, true,  true,  64 },
        Case { "LongBlocks",      2,   1,   false,  false, false, false, false, false, true,  10000 },
        Case { "EmptyBlocks",     0,   2,   false,  true,  false, false, false, false, true,  0 }),
    [] (const auto& info) { return std::string (info.param.name); });
