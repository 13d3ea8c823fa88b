// Proves that the engine's audio-thread calls allocate nothing, lock nothing and
// make no system call. Allocation and locking are counted through replacements
// of the allocator and the pthread lock functions in this binary; system calls
// are caught by running the calls in a forked child under strict seccomp, where
// any call other than read, write and exit kills the child.

#include <brimvault/engine/EngineSettings.h>
#include <brimvault/engine/LimiterEngine.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

// These glibc entry points do the real work behind every replacement below. Calling them directly
// keeps one request from passing through two counting functions and being counted twice.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// The switch and the counters are process-wide, so an allocation or lock on any thread counts
// while the switch is on. Relaxed order is enough because no other data is published through them.
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
std::atomic<long> frees { 0 };
std::atomic<long> locks { 0 };

void noteAllocation()
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// A null pointer is not counted, since freeing null releases nothing.
void noteFree (void* p)
{
    if (p != nullptr && counting.load (std::memory_order_relaxed))
        frees.fetch_add (1, std::memory_order_relaxed);
}

void noteLock()
{
    if (counting.load (std::memory_order_relaxed))
        locks.fetch_add (1, std::memory_order_relaxed);
}

// RTLD_NEXT looks for the name in the libraries after this binary in the search order, which finds
// the real pthread function and not the replacement that is asking. The caller must name the
// matching function type, because the cast checks nothing.
template <typename F>
F nextSymbol (const char* name)
{
    return reinterpret_cast<F> (dlsym (RTLD_NEXT, name));
}
}

// ---- allocator replacements ------------------------------------------------

extern "C" void* malloc (size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}

extern "C" void* calloc (size_t a, size_t b)
{
    noteAllocation();
    return __libc_calloc (a, b);
}

// Each call counts as one allocation, whether the block grows, shrinks or moves. A release of the
// old block inside it is not added to the frees.
extern "C" void* realloc (void* p, size_t n)
{
    noteAllocation();
    return __libc_realloc (p, n);
}

extern "C" void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

extern "C" void* aligned_alloc (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

extern "C" void* memalign (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

extern "C" int posix_memalign (void** out, size_t alignment, size_t n)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, n);
    // On failure the caller's pointer is left untouched and the error comes back as the return
    // value.
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

// Counts once and then goes straight to glibc, bypassing the malloc above. A request for 0 bytes
// becomes 1, so a null result can only mean failure, which this form must report by throwing.
void* operator new (size_t n)
{
    noteAllocation();
    if (void* p = __libc_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

// The array forms forward to the single-object forms and add no count of their own, so one array
// expression is one allocation.
void* operator new[] (size_t n)
{
    return operator new (n);
}

void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (n == 0 ? 1 : n);
}

void* operator new[] (size_t n, const std::nothrow_t& t) noexcept
{
    return operator new (n, t);
}

// Types with more than the default alignment are allocated through this form. Without it their
// allocations would escape the count.
void* operator new (size_t n, std::align_val_t a)
{
    noteAllocation();
    if (void* p = __libc_memalign (static_cast<size_t> (a), n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t n, std::align_val_t a)
{
    return operator new (n, a);
}

// The other delete forms end here, so each release is counted once. The aligned ones can share it
// because glibc frees memalign blocks with the same function as malloc blocks.
void operator delete (void* p) noexcept
{
    noteFree (p);
    __libc_free (p);
}

void operator delete[] (void* p) noexcept
{
    operator delete (p);
}

void operator delete (void* p, size_t) noexcept
{
    operator delete (p);
}

void operator delete[] (void* p, size_t) noexcept
{
    operator delete (p);
}

void operator delete (void* p, std::align_val_t) noexcept
{
    operator delete (p);
}

void operator delete[] (void* p, std::align_val_t) noexcept
{
    operator delete (p);
}

void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    operator delete (p);
}

void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    operator delete (p);
}

// ---- lock entry points -----------------------------------------------------

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    static auto next = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    return next (m);
}

// A trylock that fails still counts, because the audio path must not even try to lock.
extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock();
    static auto next = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    return next (m);
}

// Read locks count just as write locks do.
extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    static auto next = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    return next (l);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    static auto next = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    return next (l);
}

extern "C" int pthread_spin_lock (pthread_spinlock_t* l)
{
    noteLock();
    static auto next = nextSymbol<int (*) (pthread_spinlock_t*)> ("pthread_spin_lock");
    return next (l);
}

// ---- the audio-thread workload ---------------------------------------------

namespace
{
using namespace brimvault::engine;

// The engine is a raw pointer with no destructor behind it, so each test deletes it when done.
// Settings and samples are built beforehand, so that exercise only reads settings and passes
// pointers.
struct Workload
{
    LimiterEngine* engine = nullptr;
    std::vector<EngineSettings> settings;
    std::vector<float> left, right;
};

Workload makeWorkload (double rate, bool live)
{
    Workload w;
    // Three styles times four steps give 12 settings. Step 3, for example, has drive 30, ceiling
    // -2.5, release 60 and attack 7.8, while the low bits of the step flip curve, contain and
    // codecMargin.
    for (int style = 0; style < 3; ++style)
        for (int k = 0; k < 4; ++k)
        {
            ControlSnapshot s;
            s.style = style;
            s.drive = 6.0f + 8.0f * static_cast<float> (k);
            s.ceiling = -1.0f - 0.5f * static_cast<float> (k);
            s.release = 20.0f * static_cast<float> (k);
            s.attack = 0.3f + 2.5f * static_cast<float> (k); // every change starts or defers a crossfade
            s.punch = 25.0f * static_cast<float> (k);
            s.curve = (k & 1) != 0;
            s.link = 33.0f * static_cast<float> (k);
            s.contain = (k & 1) == 0;
            s.live = live;
            s.codecMargin = (k & 2) != 0;
            w.settings.push_back (makeEngineSettings (s));
        }

    w.engine = LimiterEngine::create();
    w.engine->prepare (rate, w.settings.front());

    // Not-a-number, infinity and a subnormal value, which may send processing down rarely used
    // branches that must obey the same rules.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-42f };
    std::uint32_t state = 12345;
    for (int i = 0; i < 8192; ++i)
    {
        // The unsigned multiply wraps at 32 bits, and the fixed seed gives every run the same
        // samples.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits convert to float exactly and map to the range from -1 up to but not
        // including 1.
        const float v = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        // The odd values come round in turn: index 0 is not-a-number, 997 infinity, 1994
        // subnormal, 2991 not-a-number again.
        w.left.push_back (i % 997 == 0 ? bad[(i / 997) % 3] : v);
        w.right.push_back (i % 1499 == 0 ? 1.0f : -v * 0.7f);
    }
    return w;
}

// setSettings, process in uneven blocks and reset, as the audio thread calls them.
void exercise (Workload& w, int rounds)
{
    std::vector<float>& l = w.left;
    std::vector<float>& r = w.right;
    // The sizes include a single sample, an empty block and one far larger than the rest. Seven
    // sizes against 12 settings means that each round pairs them differently.
    const int sizes[] = { 1, 7, 64, 256, 4096, 0, 333 };
    EngineBlockStats stats;
    size_t s = 0;

    for (int round = 0; round < rounds; ++round)
    {
        int offset = 0;
        for (int n : sizes)
        {
            w.engine->setSettings (w.settings[s++ % w.settings.size()]);
            w.engine->process (l.data() + offset, r.data() + offset, n, &stats);
            w.engine->process (l.data() + offset, r.data() + offset, n, nullptr);
            // The offset runs 0, 1, 8, 72, 328, then (328 + 4096) % 2048 = 328 again. Staying
            // below 2048 keeps even the 4096 block inside the 8192 samples.
            offset = (offset + n) % 2048;
            (void) w.engine->getLatencySamples();
            (void) w.engine->getEffectiveCeilingDb();
            (void) w.engine->getCodecMarginDb();
        }
        // In a run of ten rounds this resets the engine after the fifth and the tenth.
        if (round % 5 == 4)
            w.engine->reset();
    }
}
}

TEST (EngineRealtimeTest, CountersSeeAllocationsAndLocks)
{
    // The harness itself: what it must catch, it catches.
    allocations = 0;
    locks = 0;
    counting = true;
    // Two allocations, the vector object and its buffer of 100 ints. The malloc below makes the
    // third.
    auto* v = new std::vector<int> (100);
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock (&m);
    // Unlocking is not counted, so the expected number of locks is exactly one.
    pthread_mutex_unlock (&m);
    void* p = std::malloc (10);
    counting = false;
    std::free (p);
    delete v;
    EXPECT_GE (allocations.load(), 3);
    EXPECT_EQ (locks.load(), 1);
}

TEST (EngineRealtimeTest, ProcessAndSetSettingsNeitherAllocateNorLock)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool live : { false, true })
        {
            Workload w = makeWorkload (rate, live);
            exercise (w, 1); // warm up outside the count

            allocations = 0;
            frees = 0;
            locks = 0;
            counting = true;
            exercise (w, 10);
            // Counting stops before the checks, since building a failure message or deleting the
            // engine would itself touch the allocator.
            counting = false;

            EXPECT_EQ (allocations.load(), 0) << rate << " Hz, live " << live;
            EXPECT_EQ (frees.load(), 0) << rate << " Hz, live " << live;
            EXPECT_EQ (locks.load(), 0) << rate << " Hz, live " << live;
            delete w.engine;
        }
}

TEST (EngineRealtimeTest, ProcessAndSetSettingsMakeNoSystemCall)
{
    for (bool live : { false, true })
    {
        Workload w = makeWorkload (48000.0, live);
        exercise (w, 1); // binds every function the calls use before the fork

        int fds[2];
        ASSERT_EQ (pipe (fds), 0);
        // The child works on its own copy of the engine and buffers, made before the restriction
        // begins.
        const pid_t child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // This has to come before the prctl call, because close is itself forbidden
            // afterwards.
            close (fds[0]);
            // From here on only read, write and exit are allowed; anything else
            // kills the child with SIGKILL.
            if (prctl (PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0)
                syscall (SYS_exit, 2);
            exercise (w, 10);
            // The byte is sent only after the whole workload has run, so its arrival proves that
            // the child got to the end.
            const char done = 'k';
            if (write (fds[1], &done, 1) != 1)
                syscall (SYS_exit, 3);
            // Strict mode permits the plain exit call but not exit_group, which the usual library
            // exit functions make, so the child leaves through a raw system call.
            syscall (SYS_exit, 0);
        }

        // With the parent's write end closed, the read below returns 0 if the child died without
        // writing. Left open, it would block forever.
        close (fds[1]);
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        char got = 0;
        const auto n = read (fds[0], &got, 1);
        close (fds[0]);

        // Status 2 is the child's report that prctl refused strict mode. The skip returns from the
        // test, so the engine is deleted first.
        if (WIFEXITED (status) && WEXITSTATUS (status) == 2)
        {
            delete w.engine;
            GTEST_SKIP() << "strict seccomp is not available here";
        }

        EXPECT_TRUE (WIFEXITED (status)) << "live " << live << ": child killed by signal "
                                         << (WIFSIGNALED (status) ? WTERMSIG (status) : 0)
                                         << " (a system call on the audio path)";
        // The exit status has a meaning only after a normal exit. Here 3 would mean that the write
        // to the pipe failed.
        if (WIFEXITED (status))
        {
            EXPECT_EQ (WEXITSTATUS (status), 0);
        }
        EXPECT_EQ (n, 1);
        EXPECT_EQ (got, 'k');
        delete w.engine;
    }
}

// The seccomp harness catches a system call when one happens.
TEST (EngineRealtimeTest, SeccompChildIsKilledByASystemCall)
{
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        if (prctl (PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0)
            syscall (SYS_exit, 2);
        (void) syscall (SYS_getpid);
        // Reached only if getpid was let through. The child then exits normally and the signal
        // check in the parent fails.
        syscall (SYS_exit, 0);
    }
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    if (WIFEXITED (status) && WEXITSTATUS (status) == 2)
        GTEST_SKIP() << "strict seccomp is not available here";
    EXPECT_TRUE (WIFSIGNALED (status));
}
