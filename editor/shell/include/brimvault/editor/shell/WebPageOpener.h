#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace brimvault::editor
{
// Opens a web address from outside (the update service's reply) in the
// user's browser without any shell: the address is checked again, then
// handed to xdg-open as one argument of its own. The child is polled on the
// message thread until it ends, never waited for. Message thread only.
class WebPageOpener : private juce::Timer
{
public:
    enum class Outcome
    {
        opened,     // the opener ran and reported success
        refused,    // the address failed the check; nothing was started
        failed      // the opener could not be started or reported an error
    };

    static constexpr const char* program = "xdg-open";
    static constexpr int pollIntervalMs = 100;

    WebPageOpener() = default;
    ~WebPageOpener() override;

    // Starts the opener for the address. Returns false, after calling
    // onFinished, when the address is refused or nothing could be started;
    // also false, without a call, while an earlier opener is still running.
    bool open (const juce::String& address);

    bool isRunning() const noexcept { return child != nullptr; }

    // The command line for an address: the program, then the address alone.
    static juce::StringArray commandFor (const juce::String& address);

    // Called on the message thread once each open has an outcome.
    std::function<void (Outcome)> onFinished;

private:
    void timerCallback() override;
    void finish (Outcome);

    std::unique_ptr<juce::ChildProcess> child;

    JUCE_DECLARE_NON_COPYABLE (WebPageOpener)
};
} // namespace brimvault::editor
