#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tolvek5::settings
{

// Keys of the per-user settings file. Composed keys take the product id
// ("Brimvault"): "editor.<id>.width", "controller.<id>.default", ...
namespace settingsKey
{
    inline constexpr const char* showTooltips = "showTooltips";
    inline constexpr const char* tooltipsOffHintShown = "tooltipsOffHintShown";
    inline constexpr const char* checkForUpdates = "checkForUpdates";

    juce::String editorWidth (const juce::String& productId);
    juce::String editorHeight (const juce::String& productId);
    juce::String controllerDefault (const juce::String& productId);
    // field is "latest", "page", "download" or "checkedAt".
    juce::String updates (const juce::String& productId, const juce::String& field);
}

namespace detail
{

// The one owner of the per-user settings file in this process. Other
// processes (and other plug-in binaries in this one) meet it only through
// the file and the inter-process lock named after the file's path.
class SharedSettingsFile
{
public:
    struct TooltipsListener
    {
        virtual ~TooltipsListener() = default;
        virtual void showTooltipsChanged (bool showTooltips) = 0;
    };

    SharedSettingsFile();
    ~SharedSettingsFile();

    // The user's settings file, both files read on first use. Never null in
    // practice; callers still treat null as a missing file.
    juce::PropertiesFile* getUserSettings();

    // Re-reads the user's file from disk, dropping keys that other processes
    // removed. Message thread only.
    bool reload();

    // Writes a batch of keys and saves the file once, after taking in what
    // other processes wrote. On failure memory is rolled back to the file as
    // read and the result is false. Keys starting "editor." or "controller."
    // are refused off the message thread.
    bool writeValues (const juce::NamedValueSet& values);

    // The stored text of a key, looked up in the user's file and then in the
    // all-users file; empty when neither holds it.
    std::optional<juce::String> lookup (const juce::String& key);

    void addTooltipsListener (TooltipsListener* listener);
    void removeTooltipsListener (TooltipsListener* listener);
    void notifyTooltipsChanged (bool showTooltips);

    const juce::File& getUserFile() const noexcept { return userFile; }
    const juce::File& getCommonFile() const noexcept { return commonFile; }
    const juce::String& getLockName() const noexcept { return lockName; }

    // Where the files live: "Orvane Audio/OrvaneUI.settings" under
    // $XDG_CONFIG_HOME (else ~/.config), and under the first folder of
    // $XDG_CONFIG_DIRS (else /etc/xdg) for the all-users file.
    static juce::File defaultUserFile();
    static juce::File defaultCommonFile();
    static juce::String lockNameFor (const juce::File& userFile);

    static juce::PropertiesFile::Options fileOptions();

private:
    bool reloadLocked (juce::PropertiesFile& settings);

    using ListenerList = juce::ListenerList<TooltipsListener, juce::Array<TooltipsListener*>>;

    juce::CriticalSection objectLock;
    const juce::File userFile, commonFile;
    std::unique_ptr<juce::PropertiesFile> commonSettings, userSettings; // the user file falls back on the common one
    const juce::String lockName;
    juce::InterProcessLock processLock;
    std::unique_ptr<ListenerList> tooltipsListeners;
    std::atomic<int> listenersOnce { 0 }; // 0 none, 1 being created, 2 created

    JUCE_DECLARE_NON_COPYABLE (SharedSettingsFile)
};

} // namespace detail

// A handle on the process's settings file object; copies share it and the
// object goes with the last handle.
class SharedSettings
{
public:
    struct Size
    {
        int width = 0;
        int height = 0;
    };

    // The live object of this process, created when none is alive.
    static SharedSettings open();

    juce::PropertiesFile* getUserSettings() const;
    bool reload() const;
    bool writeValues (const juce::NamedValueSet& values) const;
    bool setValue (const juce::String& key, const juce::var& value) const;

    // Non-zero integer value of the stored text; missing reads as true.
    bool getBool (const juce::String& key) const;
    // Integer value of the stored text, or the default when missing.
    int getInt (const juce::String& key, int defaultValue) const;
    // Stored text, or empty.
    juce::String getText (const juce::String& key) const;

    int getTooltipsOffHintShown() const;
    Size getEditorSize (const juce::String& productId, Size defaultSize) const;

    // Writes the key, then tells every registered listener, even when the
    // write failed, so open editors follow the user's choice.
    void setShowTooltips (bool showTooltips) const;
    void addTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener) const;
    void removeTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener) const;

    detail::SharedSettingsFile& getFile() const noexcept { return *object; }
    bool sharesObjectWith (const SharedSettings& other) const noexcept { return object == other.object; }

    // The integer value of a stored text: leading white space, an optional
    // sign and the digits that follow; 0 when there are none, saturated at
    // the int range.
    static int parseInt (const juce::String& text) noexcept;

private:
    explicit SharedSettings (std::shared_ptr<detail::SharedSettingsFile> o) : object (std::move (o)) {}

    std::shared_ptr<detail::SharedSettingsFile> object;
};

} // namespace tolvek5::settings
