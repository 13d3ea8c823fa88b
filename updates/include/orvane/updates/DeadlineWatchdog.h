#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane::updates
{

// A one-shot deadline on its own thread: after the given time the function is
// called on that thread, unless cancel() came first.
class DeadlineWatchdog
{
public:
    DeadlineWatchdog() = default;
    ~DeadlineWatchdog();

    // Arms the deadline. A timeout of 0 or less expires at once. A watchdog
    // that is still armed is cancelled first. Throws std::system_error when
    // the thread cannot be started.
    void start (std::int64_t timeoutMs, std::function<void()> onExpiry);

    // Disarms the deadline and waits for the thread to end (which includes a
    // call of the function that is already under way). Called on the
    // watchdog's own thread it throws std::system_error (resource deadlock).
    void cancel();

private:
    void wait();

    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;          // guarded by mutex
    std::int64_t durationMs = 0;
    std::function<void()> onExpiry;
    std::thread thread;

    DeadlineWatchdog (const DeadlineWatchdog&) = delete;
    DeadlineWatchdog& operator= (const DeadlineWatchdog&) = delete;
};

} // namespace orvane::updates
