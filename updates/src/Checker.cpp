/*
 * Decides when an update check is due, runs it on a worker thread and publishes the answer.
 * configure() has to come before checkIfDue(), which starts nothing without a product and a
 * version. Control then passes through Worker::run, Checker::run, fetchBody and parseReply, and a
 * good answer ends in the settings, the state and a change message. stateLock guards the
 * configuration, the answer and the retry data; requestLock guards the worker pointer and the
 * stream in flight. Neither is held while the worker waits on the network or while a worker is
 * joined.
 */
#include <orvane/updates/Checker.h>

#include <orvane/updates/Addresses.h>
#include <orvane/updates/DeadlineWatchdog.h>
#include <orvane/updates/Versions.h>

#include <chrono>
#include <cstdlib>
#include <limits>

#if JUCE_LINUX
 #include <pthread.h>
 #include <sched.h>
#endif

namespace orvane::updates
{

namespace
{
    // Deeper JSON than this is not a reply of the service; refusing it keeps
    // the recursive parser from running the worker's stack out.
    constexpr int maxJsonDepth = 32;

    bool isRedirectStatus (int status) noexcept
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF)
    // and no NUL bytes, so the text conversion sees only well-formed input.
    bool isWellFormedText (const juce::uint8* data, size_t size) noexcept
    {
        size_t i = 0;
        while (i < size)
        {
            const auto b = data[i];
            if (b == 0)
                return false;

            if (b < 0x80)
            {
                ++i;
                continue;
            }

            // `lowest` is the smallest value that needs this many bytes, which exposes overlong
            // forms: c0 80 decodes to 0, below 0x80, and is refused. The bytes e2 82 ac give 2,
            // then 0x82, then 0x20ac, which is at least 0x800 and passes.
            int extra = 0;
            juce::uint32 value = 0, lowest = 0;
            if ((b & 0xe0) == 0xc0)      { extra = 1; value = b & 0x1fu; lowest = 0x80; }
            else if ((b & 0xf0) == 0xe0) { extra = 2; value = b & 0x0fu; lowest = 0x800; }
            else if ((b & 0xf8) == 0xf0) { extra = 3; value = b & 0x07u; lowest = 0x10000; }
            else return false;

            // The lead byte and its `extra` followers must all lie inside the buffer. As i < size
            // here, the subtraction cannot wrap.
            if (size - i <= (size_t) extra)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto c = data[i + (size_t) k];
                if ((c & 0xc0) != 0x80)
                    return false;
                value = (value << 6) | (c & 0x3fu);
            }

            if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;

            i += (size_t) extra + 1;
        }
        return true;
    }

    // The nesting depth of arrays and objects, counted outside strings.
    bool isShallowJson (const juce::String& text) noexcept
    {
        int depth = 0;
        bool inString = false, escaped = false;

        // Brackets inside a string do not nest, so strings are tracked, and an escaped quote does
        // not end one. Depth 32 still passes; the 33rd open bracket is refused.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); )
        {
            const auto c = p.getAndAdvance();

            if (inString)
            {
                if (escaped)          escaped = false;
                else if (c == '\\')   escaped = true;
                else if (c == '"')    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maxJsonDepth)
                    return false;
            }
            else if (c == ']' || c == '}')
            {
                --depth;
            }
        }
        return true;
    }

    // Decimal milliseconds as stored in the settings; anything that is not a
    // plain (optionally negative) number reads as 0. Saturates.
    juce::int64 parseMillis (const juce::String& text) noexcept
    {
        const auto t = text.trim();
        auto p = t.getCharPointer();
        const bool negative = *p == '-';
        if (negative)
            ++p;

        if (p.isEmpty())
            return 0;

        juce::int64 value = 0;
        constexpr auto top = std::numeric_limits<juce::int64>::max();

        while (! p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            if (c < '0' || c > '9')
                return 0;

            const int digit = (int) (c - '0');
            // The test comes before the multiplication, so the sum cannot overflow. With
            // 922337203685477580 read so far, a 7 gives exactly the largest value, while an 8 or
            // any further digit stays at that top. Its negation still fits the type.
            value = value > (top - digit) / 10 ? top : value * 10 + digit;
        }
        return negative ? -value : value;
    }

    // The address a redirect's Location names, resolved against the request's
    // address; empty when it is a form this checker does not follow.
    juce::String resolveLocation (const juce::String& current, const juce::String& location)
    {
        const auto target = location.trim();
        if (target.startsWithIgnoreCase ("https://") || target.startsWithIgnoreCase ("http://"))
            return target;

        const int schemeEnd = current.indexOf ("://");
        if (schemeEnd <= 0)
            return {};

        // This form also begins with a single slash, so it has to be tested before the next one.
        // It keeps only the current scheme and its colon.
        if (target.startsWith ("//"))
            return current.substring (0, schemeEnd + 1) + target;

        if (target.startsWithChar ('/'))
        {
            // The search starts behind the "://", whose slashes would otherwise be taken for the
            // start of the path. A Location of "/v2" replaces everything after the host and port,
            // the query included.
            const int pathStart = current.indexOfAnyOf ("/?#", schemeEnd + 3);
            return (pathStart < 0 ? current : current.substring (0, pathStart)) + target;
        }

        return {};
    }

    // The framework's Linux thread start ignores the priority it is given, so
    // the worker moves itself to the idle scheduler, which needs no rights.
    void lowerOwnPriority() noexcept
    {
       #if JUCE_LINUX
        sched_param param {};
        // The idle policy accepts only a static priority of 0. The call's result is ignored, so a
        // refusal merely leaves the check at its former priority.
        param.sched_priority = 0;
        pthread_setschedparam (pthread_self(), SCHED_IDLE, &param);
       #endif
    }
}

//==============================================================================
class Checker::Worker : public juce::Thread
{
public:
    explicit Worker (Checker& c) : juce::Thread ("Update check"), owner (c) {}
    // Joins without a time limit, because the thread uses `stop` and `owner` until run() returns.
    ~Worker() override { waitForThreadToExit (-1); }

    void run() override
    {
        lowerOwnPriority();

        bool ok = false;
        // An exception must not leave the thread function. It counts as a failed check and so
        // leads to a retry like any other failure.
        try
        {
            ok = owner.run (stop);
        }
        catch (...)
        {
            ok = false;
        }

        // The retry time is set before `busy` is cleared. In the other order checkIfDue() could
        // see an idle checker with the old retry data and start again at once.
        owner.scheduleRetry (ok);
        owner.busy = false;
    }

    // Each worker has its own flag, so cancelling one check cannot carry over to the next.
    std::atomic<bool> stop { false };

private:
    Checker& owner;
};

class Checker::ExitListener : public juce::WebInputStream::Listener
{
public:
    explicit ExitListener (const std::atomic<bool>& s) : stop (s) {}

    bool postDataSendProgress (juce::WebInputStream&, int, int) override { return ! stop.load(); }

private:
    const std::atomic<bool>& stop;
};

//==============================================================================
Checker::Environment Checker::Environment::standard()
{
    Environment e;
    e.wallClockMs = [] { return juce::Time::currentTimeMillis(); };
    e.steadyClockMs = []
    {
        using namespace std::chrono;
        return (juce::int64) duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    };
    e.randomBelow = [] (int bound) { return juce::Random().nextInt (bound); };
    return e;
}

const char* Checker::platformName() noexcept
{
   #if JUCE_WINDOWS
    return "win";
   #else
    return "linux";
   #endif
}

Checker::Checker() : Checker (Environment::standard()) {}

// The three functions of the environment are called without a test, so each must be set; an empty
// std::function throws when called.
Checker::Checker (Environment e)
    : environment (std::move (e)),
      settings (tolvek5::settings::SharedSettings::open())
{
}

Checker::~Checker()
{
    cancel();

    std::unique_ptr<Worker> finished;
    {
        // The worker is taken out under the lock but joined outside it. The worker and its
        // deadline thread both need requestLock to finish, so joining while holding it would
        // deadlock.
        const juce::ScopedLock rl (requestLock);
        finished = std::move (worker);
    }
    finished.reset(); // joins the thread
}

std::shared_ptr<Checker> Checker::shared()
{
    static juce::SpinLock registryLock;
    static std::weak_ptr<Checker> current;

    // Held across the creation as well, so two callers at the same moment cannot make two
    // checkers. Only a weak pointer is kept: the caller has to hold the result, or the checker is
    // destroyed.
    const juce::SpinLock::ScopedLockType sl (registryLock);

    if (auto alive = current.lock())
        return alive;

    auto created = std::make_shared<Checker>();
    current = created;
    return created;
}

void Checker::configure (const juce::String& newProduct, const juce::String& newVersion, const juce::String& newEndpoint)
{
    const juce::ScopedLock sl (stateLock);
    product = newProduct;
    currentVersion = newVersion;
    endpoint = newEndpoint;
    // Comes after the product is set, because the settings keys are built from it. A check already
    // running goes on with the values it copied at its start.
    loadCached();
}

Checker::State Checker::getState() const
{
    // The copy is made under the lock, so the version and the addresses in it belong to the same
    // answer.
    const juce::ScopedLock sl (stateLock);
    return state;
}

bool Checker::isEnabled() const
{
    // Present with any value, the empty one included, switches checks off.
    if (std::getenv ("ORVANE_NO_UPDATE_CHECK") != nullptr)
        return false;

    return settings.getBool (tolvek5::settings::settingsKey::checkForUpdates);
}

bool Checker::checkIfDue()
{
    if (! isEnabled() || busy.load())
        return false;

    {
        const juce::ScopedLock sl (stateLock);

        if (product.isEmpty() || currentVersion.isEmpty())
            return false;

        const auto now = environment.wallClockMs();
        const auto checkedAt = state.checkedAt;

        // A time stamp ahead of the clock (a clock set back, a damaged file)
        // would otherwise hold checks off until that date.
        const bool due = checkedAt < 1 || checkedAt > now || now - checkedAt >= checkIntervalMs;
        // Retries are timed on the steady clock, so changing the system time neither shortens nor
        // prolongs the wait.
        const bool allowed = nextAttempt < 1 || environment.steadyClockMs() >= nextAttempt;

        if (! (due && allowed))
            return false;
    }

    // `busy` was clear, so an earlier worker has finished its check.
    std::unique_ptr<Worker> finished;
    {
        const juce::ScopedLock rl (requestLock);
        finished = std::move (worker);
    }
    // The old thread may still be returning from run() after it cleared `busy`, so it is joined
    // before a new one takes its place.
    finished.reset();

    bool started = false;
    // Set before the thread starts. Set afterwards, it could overwrite the clearing by a worker
    // that finished quickly, and no further check would start.
    busy = true;

    try
    {
        auto fresh = std::make_unique<Worker> (*this);
        auto* w = fresh.get();
        {
            const juce::ScopedLock rl (requestLock);
            // Stored before the start, so that cancel() can reach the worker from its first
            // moment; `w` still points to it after the move.
            worker = std::move (fresh);
        }
        // On Linux the priority can only be given when the thread starts.
        started = w->startThread (juce::Thread::Priority::background);
    }
    catch (...)
    {
        started = false;
    }

    if (! started)
    {
        busy = false;
        // A thread that did not start counts as a failed check, so repeated calls back off instead
        // of trying each time.
        scheduleRetry (false);
        return false;
    }

    return true;
}

void Checker::cancel()
{
    // Does not wait for the worker to end. The lock also keeps the stream alive during its
    // cancel(), since fetchBody must take it to withdraw the pointer before the stream is
    // destroyed.
    const juce::ScopedLock rl (requestLock);

    if (worker == nullptr || worker->stop.load())
        return;

    if (inFlight != nullptr)
        inFlight->cancel();

    worker->stop = true;
}

juce::String Checker::key (const juce::String& name) const
{
    // Reads `product`, so the caller must hold stateLock. run() builds its keys from its own copy
    // instead.
    return keyPrefix + product + "." + name;
}

void Checker::loadCached()
{
    // Starts from an empty state, so a change of product drops the earlier product's answer. A
    // text that fails its check stays empty.
    State cached;
    cached.product = product;
    cached.currentVersion = currentVersion;

    // The file is the user's, but what it holds came from the network once:
    // it passes the same checks as a fresh reply.
    const auto latest = settings.getText (key ("latest")).trim();
    const auto page = settings.getText (key ("page")).trim();
    const auto download = settings.getText (key ("download")).trim();

    if (isPlausibleVersionText (latest))
        cached.latest = latest;
    if (isSafeWebAddress (page))
        cached.page = page;
    if (isSafeWebAddress (download))
        cached.download = download;

    cached.checkedAt = parseMillis (settings.getText (key ("checkedAt")));
    state = cached;
}

juce::String Checker::fetchBody (const juce::String& address, const std::atomic<bool>& stop)
{
    juce::String body;
    juce::String current = address;

    // Each pass sends one request. With maxRedirects at 2, passes 0 and 1 may redirect and pass 2
    // must deliver, so at most three requests are sent. Every failure returns an empty text.
    for (int hop = 0;; ++hop)
    {
        if (! isPermittedRequestAddress (current))
            return {};

        // Redirects are followed here rather than by the transport, so that
        // each target is checked before anything is sent to it.
        juce::WebInputStream stream (juce::URL (current), false);
        stream.withExtraHeaders ("Accept: application/json")
              .withConnectionTimeout (environment.connectionTimeoutMs)
              .withNumRedirectsToFollow (0);

        {
            // A cancel that came before this stream was published has set
            // `stop`; one that comes after finds the stream and aborts it.
            const juce::ScopedLock rl (requestLock);
            if (stop.load())
                return {};
            inFlight = &stream;
        }

        // Declared after the stream and therefore destroyed before it on every way out of the
        // pass, `continue` and exceptions included. No cancel() can then find a pointer to a dead
        // stream.
        struct Unpublish
        {
            Checker& c;
            ~Unpublish()
            {
                const juce::ScopedLock rl (c.requestLock);
                c.inFlight = nullptr;
            }
        } unpublish { *this };

        ExitListener listener (stop);
        if (! stream.connect (&listener) || stop.load())
            return {};

        const int status = stream.getStatusCode();

        if (isRedirectStatus (status))
        {
            if (hop >= maxRedirects)
                return {};

            const auto next = resolveLocation (current, stream.getResponseHeaders()["Location"]);
            if (next.isEmpty() || ! isPermittedRedirect (current, next))
                return {};

            current = next;
            continue;
        }

        if (status != 200)
            return {};

        juce::MemoryOutputStream collected (256);
        char chunk[readChunkBytes];

        // The size is tested before each read of up to 1024 bytes, so a body at 16383 bytes can
        // still grow to 17407. Anything beyond that is left unread.
        while (! stop.load() && collected.getDataSize() < (size_t) maxBodyBytes)
        {
            const int n = stream.read (chunk, readChunkBytes);
            if (n <= 0)
                break;
            collected.write (chunk, (size_t) n);
        }

        if (stop.load()
            || ! isWellFormedText (static_cast<const juce::uint8*> (collected.getData()), collected.getDataSize()))
            return {};

        return collected.toUTF8();
    }
}

bool Checker::run (const std::atomic<bool>& stop)
{
    // Copied once under the lock, so that the request, the reply and the settings keys all use the
    // same product even if configure() is called meanwhile.
    juce::String prod, version, address;
    {
        const juce::ScopedLock sl (stateLock);
        prod = product;
        version = currentVersion;
        address = endpoint;
    }

    const auto url = juce::URL (address)
                         .withParameter ("product", prod)
                         .withParameter ("platform", platformName())
                         .withParameter ("version", version);

    juce::String body;
    {
        DeadlineWatchdog deadline;
        deadline.start (environment.deadlineMs, [this] { cancel(); });
        body = fetchBody (url.toString (true), stop);
        // Waits for an expiry already under way, so the test of `stop` below sees its final value
        // and a late deadline cannot strike while the answer is being stored.
        deadline.cancel();
    }

    if (stop.load() || body.isEmpty())
        return false;

    auto reply = parseReply (body, prod, version);
    if (reply.latest.isEmpty())
        return false; // a reply without a version is a failed check

    reply.checkedAt = environment.wallClockMs();

    // Each write reloads and saves the file; a failed one still lets the
    // answer reach the state and the owner.
    const auto keyOf = [&] (const char* name) { return keyPrefix + prod + "." + name; };
    settings.setValue (keyOf ("latest"), reply.latest);
    settings.setValue (keyOf ("page"), reply.page);
    settings.setValue (keyOf ("download"), reply.download);
    // Written last: if the process ends between these writes, the older time remains and the next
    // check is not put off by an unfinished save.
    settings.setValue (keyOf ("checkedAt"), juce::String (reply.checkedAt));

    {
        const juce::ScopedLock sl (stateLock);
        state = reply;
    }

    // Sent after the state is stored and the lock released, so a listener that calls getState()
    // gets the new answer. It is sent for each success, even when the version is unchanged, and
    // not for failures.
    sendChangeMessage();
    return true;
}

Checker::State Checker::parseReply (const juce::String& text, const juce::String& prod, const juce::String& version)
{
    State reply;
    reply.product = prod;
    reply.currentVersion = version;

    // Has to precede the parser, which recurses once per level. An empty `latest` in the returned
    // state is how run() learns that the reply was unusable.
    if (! isShallowJson (text))
        return reply;

    const auto parsed = juce::JSON::parse (text);
    auto* object = parsed.getDynamicObject();
    if (! parsed.isObject() || object == nullptr)
        return reply;

    const auto textOf = [] (const juce::var& v) { return v.isVoid() || v.isUndefined() ? juce::String() : v.toString(); };

    // The other names are tried only when the earlier one is absent or empty. A `latest` that is
    // present but not a plausible version is not replaced by them.
    auto latest = textOf (object->getProperty ("latest"));
    if (latest.isEmpty())
        latest = textOf (object->getProperty ("winVersion"));
    if (latest.isEmpty())
        latest = textOf (object->getProperty ("version"));
    latest = latest.trim();

    // Reply fields are outside input: what fails its check counts as absent.
    if (isPlausibleVersionText (latest))
        reply.latest = latest;

    const auto page = textOf (object->getProperty ("page")).trim();
    if (isSafeWebAddress (page))
        reply.page = page;

    const auto download = object->getProperty ("download");
    // Only an object keyed by platform is read; a plain text under "download" leaves the address
    // empty without failing the reply.
    if (auto* links = download.getDynamicObject(); links != nullptr && download.isObject())
    {
        const auto address = textOf (links->getProperty (platformName())).trim();
        if (isSafeWebAddress (address))
            reply.download = address;
    }

    return reply;
}

void Checker::scheduleRetry (bool ok)
{
    const juce::ScopedLock sl (stateLock);

    if (ok)
    {
        failures = 0;
        nextAttempt = 0;
        return;
    }

    const int n = failures;
    failures = juce::jmin (n + 1, maxFailures);

    // Doubles from one minute: the first failure waits 60000 ms, the second 120000, the ninth
    // 15360000. The tenth would give 30720000 and is held at 21600000, six hours. Capping the
    // shift at 9 keeps it in range whatever the count.
    const juce::int64 delay = juce::jmin ((juce::int64) 60000 << juce::jmin (n, 9), (juce::int64) 21600000);
    const int spread = (int) (delay / 4);
    // Adds up to a quarter of the delay, so the first retry comes after 60 to 75 seconds. The
    // limit holds even if a replaced random source returns a number outside its range.
    const int jitter = juce::jlimit (0, spread, environment.randomBelow (spread + 1));

    nextAttempt = environment.steadyClockMs() + delay + jitter;
}

} // namespace orvane::updates
