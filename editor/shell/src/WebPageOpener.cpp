#include <brimvault/editor/shell/WebPageOpener.h>

#include <orvane/updates/Addresses.h>

#include <vector>

namespace brimvault::editor
{
namespace
{
// Children still running when their opener went away (the editor closed),
// polled until they end so that none stays behind as a zombie.
class OrphanedChildren : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    static void adopt (std::unique_ptr<juce::ChildProcess> child)
    {
        if (instance == nullptr)
            instance = new OrphanedChildren();
        instance->children.push_back (std::move (child));
        instance->startTimer (500);
    }

    ~OrphanedChildren() override
    {
        stopTimer();
        instance = nullptr;
    }

private:
    void timerCallback() override
    {
        for (auto it = children.begin(); it != children.end();)
            it = (*it)->isRunning() ? it + 1 : children.erase (it);

        if (children.empty())
            stopTimer();
    }

    static OrphanedChildren* instance;
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
};

OrphanedChildren* OrphanedChildren::instance = nullptr;
} // namespace

WebPageOpener::~WebPageOpener()
{
    stopTimer();
    if (child != nullptr && child->isRunning())
        OrphanedChildren::adopt (std::move (child));
}

juce::StringArray WebPageOpener::commandFor (const juce::String& address)
{
    return { program, address };
}

bool WebPageOpener::open (const juce::String& address)
{
    if (child != nullptr)
        return false;

    // The address was checked when the reply came in; it is checked again
    // here because this is where it leaves the program.
    if (! orvane::updates::isSafeWebAddress (address))
    {
        finish (Outcome::refused);
        return false;
    }

    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (commandFor (address), 0))
    {
        finish (Outcome::failed);
        return false;
    }

    child = std::move (process);
    startTimer (pollIntervalMs);
    return true;
}

void WebPageOpener::timerCallback()
{
    if (child == nullptr)
    {
        stopTimer();
        return;
    }

    if (child->isRunning())
        return;

    // A program that could not be executed ends with 255 (the fork's exit
    // after a failed exec); xdg-open reports its own failures as 1 to 4.
    const auto exitCode = child->getExitCode();
    child.reset();
    stopTimer();
    finish (exitCode == 0 ? Outcome::opened : Outcome::failed);
}

void WebPageOpener::finish (Outcome outcome)
{
    if (onFinished)
        onFinished (outcome);
}
} // namespace brimvault::editor
