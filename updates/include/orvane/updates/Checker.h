#pragma once

#include <tolvek5/settings/SharedSettings.h>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orvane::updates
{

// Asks the maker's update service, at most once a day, whether a newer
// version of the product exists. One request per check runs on a worker
// thread of the lowest priority, bounded by a deadline; failed checks are
// retried with an exponential backoff and jitter. A successful answer is
// cached in the shared settings ("updates.<product>.latest", ".page",
// ".download", ".checkedAt") and announced to the change listeners on the
// message thread.
class Checker : public juce::ChangeBroadcaster
{
public:
    // The answer of the last successful check (or the cached one).
    struct State
    {
        juce::String product;
        juce::String currentVersion;
        juce::String latest;       // newest version text from the service
        juce::String page;         // web page about the release
        juce::String download;     // download address for this platform
        juce::int64 checkedAt = 0; // ms since 1970 of the last success, 0 = never
    };

    // What a check takes from its surroundings. The defaults are the real
    // clocks, a freshly seeded random source and the request's own limits;
    // tests replace them.
    struct Environment
    {
        std::function<juce::int64()> wallClockMs;   // milliseconds since 1970
        std::function<juce::int64()> steadyClockMs; // monotonic milliseconds
        std::function<int (int)> randomBelow;       // uniform integer in [0, bound)
        int connectionTimeoutMs = 5000;             // 0: no connection or stall limit
        int deadlineMs = 12000;                     // whole request, redirects included

        static Environment standard();
    };

    static constexpr juce::int64 checkIntervalMs = 86400000;
    static constexpr int maxBodyBytes = 16384;
    static constexpr int readChunkBytes = 1024;
    static constexpr int maxRedirects = 2;
    static constexpr int maxFailures = 16;

    // The value of the request's `platform` parameter and the key of the
    // reply's "download" object that holds this platform's address.
    static const char* platformName() noexcept;

    Checker();
    explicit Checker (Environment environment);
    ~Checker() override;

    // The process's checker, made when no holder keeps one alive.
    static std::shared_ptr<Checker> shared();

    // Sets what is asked for and where, and reads the cached answer.
    void configure (const juce::String& product, const juce::String& currentVersion, const juce::String& endpoint);

    // Starts a check when one is due; true when a worker was started.
    bool checkIfDue();

    State getState() const;

    // Aborts a running check; it ends as a failed one.
    void cancel();

private:
    class Worker;
    class ExitListener;
    friend struct CheckerProbe;

    bool isEnabled() const;
    void loadCached();
    bool run (const std::atomic<bool>& stop);
    juce::String fetchBody (const juce::String& address, const std::atomic<bool>& stop);
    static State parseReply (const juce::String& text, const juce::String& product, const juce::String& currentVersion);
    void scheduleRetry (bool ok);
    juce::String key (const juce::String& name) const;

    const Environment environment;

    juce::CriticalSection stateLock;
    juce::CriticalSection requestLock;
    juce::WebInputStream* inFlight = nullptr; // requestLock
    juce::String product;                     // stateLock
    juce::String currentVersion;              // stateLock
    juce::String endpoint;                    // stateLock
    const juce::String keyPrefix { "updates." };
    juce::int64 nextAttempt = 0;              // stateLock; steady ms, 0 = no retry pending
    int failures = 0;                         // stateLock
    State state;                              // stateLock
    tolvek5::settings::SharedSettings settings;
    std::atomic<bool> busy { false };
    std::unique_ptr<Worker> worker;           // swapped under requestLock

    JUCE_DECLARE_NON_COPYABLE (Checker)
};

} // namespace orvane::updates
