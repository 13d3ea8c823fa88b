#include <orvane/updates/DeadlineWatchdog.h>

#include <chrono>
#include <limits>
#include <system_error>

namespace orvane::updates
{

namespace
{
    using Clock = std::chrono::steady_clock;

    // Now plus the timeout, saturated at the clock's end.
    Clock::time_point deadlineAfter (std::int64_t timeoutMs)
    {
        const auto now = Clock::now();
        if (timeoutMs <= 0)
            return now;

        using Ms = std::chrono::milliseconds;
        const auto room = std::chrono::duration_cast<Ms> (Clock::time_point::max() - now).count();
        if (timeoutMs >= room)
            return Clock::time_point::max();

        return now + std::chrono::duration_cast<Clock::duration> (Ms (timeoutMs));
    }
}

DeadlineWatchdog::~DeadlineWatchdog()
{
    try
    {
        cancel();
    }
    catch (const std::system_error&)
    {
        // Destroyed from its own expiry function: the thread only returns
        // from here on, so let it go.
        thread.detach();
    }
}

void DeadlineWatchdog::start (std::int64_t timeoutMs, std::function<void()> f)
{
    cancel();

    // The new thread starts by taking the mutex, so it sees `thread` fully
    // assigned even when it expires at once.
    const std::lock_guard<std::mutex> lock (mutex);
    cancelled = false;
    durationMs = timeoutMs;
    onExpiry = std::move (f);
    thread = std::thread ([this] { wait(); });
}

void DeadlineWatchdog::cancel()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
    }
    wake.notify_all();

    if (thread.joinable())
    {
        if (thread.get_id() == std::this_thread::get_id())
            throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur));

        thread.join();
    }
}

void DeadlineWatchdog::wait()
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto deadline = deadlineAfter (durationMs);
    constexpr std::chrono::milliseconds longestWait (86400000);

    while (! cancelled)
    {
        const auto now = Clock::now();
        if (now >= deadline)
            break;

        auto remaining = std::chrono::ceil<std::chrono::milliseconds> (deadline - now);
        if (remaining > longestWait)
            remaining = longestWait;

        wake.wait_for (lock, remaining);
    }

    if (cancelled)
        return;

    auto f = onExpiry;
    lock.unlock();

    if (f)
        f();
}

} // namespace orvane::updates
