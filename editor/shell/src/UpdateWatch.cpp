#include <brimvault/editor/shell/UpdateWatch.h>
#include <brimvault/editor/shell/Version.h>

#include <orvane/updates/Versions.h>

#include <cstdlib>

namespace brimvault::editor
{
UpdateWatch::UpdateWatch (juce::Component& o) : owner (o)
{
    opener.onFinished = [this] (WebPageOpener::Outcome outcome)
    {
        if (notice != nullptr && outcome != WebPageOpener::Outcome::opened)
            notice->setMessage (UpdateNotice::openFailedText());
    };
}

UpdateWatch::~UpdateWatch()
{
    stopTimer();
    if (checker != nullptr)
        checker->removeChangeListener (this);

    // The last holder destroys the checker, which cancels a running check
    // and joins its worker; the stream's cancel makes that prompt.
    checker.reset();
    opener.onFinished = nullptr;
    hideNotice();
}

void UpdateWatch::start()
{
    checker = orvane::updates::Checker::shared();
    checker->configure (productId, productVersion, endpoint);
    checker->addChangeListener (this);

    // A newer version learnt by an earlier check (in this process or another)
    // sends no change message until the next fresh answer, a day later. A
    // user who switched the check off is not shown an old answer either.
    if (checksEnabled())
        showIfNewer (checker->getState());
    startTimer (firstCheckDelayMs);
}

bool UpdateWatch::checksEnabled()
{
    if (std::getenv ("ORVANE_NO_UPDATE_CHECK") != nullptr)
        return false;
    return tolvek5::settings::SharedSettings::open().getBool (tolvek5::settings::settingsKey::checkForUpdates);
}

void UpdateWatch::timerCallback()
{
    if (getTimerInterval() != checkIntervalMs)
        startTimer (checkIntervalMs);

    checker->checkIfDue();
}

void UpdateWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (checker != nullptr)
        showIfNewer (checker->getState());
}

void UpdateWatch::showIfNewer (const orvane::updates::Checker::State& state)
{
    if (state.latest.isEmpty() || ! orvane::updates::isNewerVersion (state.latest, productVersion))
        return;
    if (state.latest == dismissedVersion)
        return;
    if (notice != nullptr && notice->getLatest() == state.latest)
        return;

    hideNotice();
    notice = std::make_unique<UpdateNotice> (state.latest, state.page, state.download);
    notice->onOpen = [this] (const juce::String& address) { openAddress (address); };
    notice->onClose = [this]
    {
        dismissedVersion = notice->getLatest();
        // The close button's own click is still on the stack: delete later.
        juce::Component::SafePointer<juce::Component> keep (&owner);
        juce::MessageManager::callAsync ([this, keep] { if (keep != nullptr) hideNotice(); });
    };
    owner.addAndMakeVisible (*notice);
    notice->layout (scale);
}

void UpdateWatch::openAddress (const juce::String& address)
{
    if (! opener.isRunning())
        opener.open (address);
}

void UpdateWatch::layout (float s)
{
    scale = s;
    if (notice != nullptr)
        notice->layout (s);
}

void UpdateWatch::hideNotice()
{
    if (notice == nullptr)
        return;
    owner.removeChildComponent (notice.get());
    notice.reset();
}
} // namespace brimvault::editor
