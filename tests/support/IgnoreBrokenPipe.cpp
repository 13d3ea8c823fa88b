// Linked into every test binary. JUCE's message queue on Linux is a socket
// pair that its destructor closes one end at a time; a timer or device thread
// that posts a message during process teardown then writes into a socket
// whose reader is gone, and the default SIGPIPE ends the test as a crash
// after it has passed. The write failing with EPIPE is harmless (JUCE ignores
// its result), so the test processes ignore the signal. Hosts and the
// standalone program own their own signal dispositions; the product does not
// change them.
#include <csignal>

namespace
{
const bool brokenPipeIgnored = [] { std::signal (SIGPIPE, SIG_IGN); return true; }();
} // namespace
