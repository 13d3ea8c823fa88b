#pragma once

#include <brimvault/editor/shell/UpdateNotice.h>
#include <brimvault/editor/shell/WebPageOpener.h>

#include <orvane/updates/Checker.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace brimvault::editor
{
// The editor's hold on the process's update checker while it is open:
// configures it, asks it from a timer whether a check is due and shows the
// notice when the checker knows a newer version, the cached answer included.
// Message thread only.
class UpdateWatch : private juce::Timer, private juce::ChangeListener
{
public:
    static constexpr const char* endpoint = "https://updates.orvaneaudio.com/api/updates";
    static constexpr int firstCheckDelayMs = 2000; // soon after the editor opens
    static constexpr int checkIntervalMs = 60000;  // the checker itself keeps to once a day

    // The notice becomes a child of owner.
    explicit UpdateWatch (juce::Component& owner);
    ~UpdateWatch() override;

    // Takes the shared checker, configures it, shows an answer it already
    // holds and starts the timer. Called once, as the editor's last step.
    void start();

    // Places the notice, if shown, at the owner's scale.
    void layout (float scale);

    UpdateNotice* getNotice() noexcept { return notice.get(); }
    WebPageOpener& getOpener() noexcept { return opener; }
    orvane::updates::Checker* getChecker() noexcept { return checker.get(); }

    // Shows the notice when the state names a version newer than this one,
    // with a page or download address that survived the checker's checks.
    void showIfNewer (const orvane::updates::Checker::State&);

    // The environment variable and the user's "Check for updates" choice.
    static bool checksEnabled();

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void openAddress (const juce::String& address);
    void hideNotice();

    juce::Component& owner;
    std::shared_ptr<orvane::updates::Checker> checker;
    std::unique_ptr<UpdateNotice> notice;
    juce::String dismissedVersion;
    WebPageOpener opener;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (UpdateWatch)
};
} // namespace brimvault::editor
