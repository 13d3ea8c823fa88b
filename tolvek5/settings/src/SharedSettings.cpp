/*
 * Keeps settings in one XML file per user, shared by handles that all point at a single object in
 * the process. A write travels from a handle to the store, which takes the inter-process lock,
 * re-reads the file, applies the batch and replaces the file in one step, so changes made by other
 * processes survive. Reads come from memory, the user's set first and then the all-users set, and
 * see another process's changes only after a reload or a write. Locks nest in one order: the
 * object's lock, the inter-process lock, then the property set's own lock.
 */
#include <tolvek5/settings/SharedSettings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace tolvek5::settings
{

namespace settingsKey
{
    // writeValues tests for the "editor." and "controller." prefixes, so a change of prefix here
    // must be made there too.
    juce::String editorWidth (const juce::String& productId) { return "editor." + productId + ".width"; }
    juce::String editorHeight (const juce::String& productId) { return "editor." + productId + ".height"; }
    juce::String controllerDefault (const juce::String& productId) { return "controller." + productId + ".default"; }

    // This prefix is not among those writeValues refuses off the message thread, so these keys can
    // be written from other threads.
    juce::String updates (const juce::String& productId, const juce::String& field)
    {
        return "updates." + productId + "." + field;
    }
}

namespace
{
    // The longest a reload or write waits for another process before it gives up and returns
    // false; on the message thread this is also how long the interface can stall.
    constexpr int processLockTimeoutMs = 150;

    bool onMessageThread()
    {
        // Asking must not create the message manager as a side effect. Without one the answer is
        // false, so message-thread work is refused.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    // An absolute folder from an environment variable, or the fallback.
    juce::File folderFromEnvironment (const char* name, const juce::String& fallback, bool firstOfList)
    {
        if (const char* value = std::getenv (name))
        {
            auto text = juce::String::fromUTF8 (value);
            // "/opt/xdg:/etc/xdg" gives "/opt/xdg". If the first entry is relative, the fallback
            // is used; later entries are not tried.
            if (firstOfList)
                text = text.upToFirstOccurrenceOf (":", false, false);

            if (juce::File::isAbsolutePath (text))
                return juce::File (text);
        }
        return juce::File (fallback);
    }

    // The framework's own save ignores a short write, so on a full disk it can
    // replace a good file with a truncated one. This writes the same XML form
    // (a value that parses as XML is kept as an element) and replaces the file
    // only when every byte reached the temporary file.
    bool saveAsXml (juce::PropertiesFile& settings)
    {
        // The caller holds the inter-process lock and the set's lock, so neither the file nor the
        // properties change while they are written out.
        const auto& file = settings.getFile();
        if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
            return false;

        juce::XmlElement doc ("PROPERTIES");
        const auto& props = settings.getAllProperties();
        for (int i = 0; i < props.size(); ++i)
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", props.getAllKeys()[i]);

            if (auto child = juce::parseXML (props.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute ("val", props.getAllValues()[i]);
        }

        const auto text = doc.toString();
        const auto* bytes = text.toRawUTF8();
        const auto size = std::strlen (bytes);

        // The temporary file sits beside the target, so the final step is a move within one
        // folder. An early return deletes it and leaves the target as it was.
        juce::TemporaryFile temp (file);
        {
            // The inner scope closes the stream before the size is checked and the file is moved.
            // Since write may only fill a buffer, the status is read after the flush.
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk())
                return false;

            const bool written = out.write (bytes, size);
            out.flush();
            if (! written || out.getStatus().failed())
                return false;
        }

        if (temp.getFile().getSize() != (juce::int64) size)
            return false;

        if (! temp.overwriteTargetFileWithTemporary())
            return false;

        // Cleared only once the new file is in place; on the failure paths the flag stays set and
        // writeValues deals with it.
        settings.setNeedsToBeSaved (false);
        return true;
    }

    // Holds a weak pointer, so the registry doesn't keep the store alive: it goes with the last
    // handle, and the next open() builds a new one that reads the file afresh.
    struct Registry
    {
        juce::SpinLock lock;
        std::weak_ptr<detail::SharedSettingsFile> current;
    };

    Registry& registry()
    {
        static Registry r;
        return r;
    }
}

namespace detail
{

juce::PropertiesFile::Options SharedSettingsFile::fileOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "OrvaneUI";
    o.folderName = "Orvane Audio";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = -1; // only explicit saves
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr; // the store holds its own inter-process lock
    return o;
}

juce::File SharedSettingsFile::defaultUserFile()
{
    const auto o = fileOptions();
    // juce::File expands "~" to the home folder, which gives the absolute path the fallback needs.
    return folderFromEnvironment ("XDG_CONFIG_HOME", juce::File ("~/.config").getFullPathName(), false)
        .getChildFile (o.folderName)
        .getChildFile (o.applicationName + o.filenameSuffix);
}

juce::File SharedSettingsFile::defaultCommonFile()
{
    const auto o = fileOptions();
    return folderFromEnvironment ("XDG_CONFIG_DIRS", "/etc/xdg", true)
        .getChildFile (o.folderName)
        .getChildFile (o.applicationName + o.filenameSuffix);
}

juce::String SharedSettingsFile::lockNameFor (const juce::File& file)
{
    // Processes that resolve the same settings path get the same lock name, while a different
    // $XDG_CONFIG_HOME leads to a separate lock.
    return "OrvaneUI-" + juce::String::toHexString (file.getFullPathName().hashCode64());
}

// The initialisers rely on the declaration order in the class: userFile before lockName, lockName
// before processLock. No settings are read here; that waits for getUserSettings.
SharedSettingsFile::SharedSettingsFile()
    : userFile (defaultUserFile()),
      commonFile (defaultCommonFile()),
      lockName (lockNameFor (userFile)),
      processLock (lockName)
{
}

SharedSettingsFile::~SharedSettingsFile()
{
    tooltipsListeners.reset();
    // Every batch is saved at once or rolled back, so nothing is pending here;
    // clear the flag anyway so that closing never writes behind a failed save.
    if (userSettings != nullptr)
        userSettings->setNeedsToBeSaved (false);
}

juce::PropertiesFile* SharedSettingsFile::getUserSettings()
{
    // The lock is re-entrant, so reload, writeValues and lookup can call this while already
    // holding it.
    const juce::ScopedLock sl (objectLock);

    if (userSettings == nullptr)
    {
        const auto options = fileOptions();
        // A missing file reads as empty; an unreadable one leaves the set empty.
        commonSettings = std::make_unique<juce::PropertiesFile> (commonFile, options);
        userSettings = std::make_unique<juce::PropertiesFile> (userFile, options);
        // The fallback is a raw pointer. It stays valid because commonSettings is declared first
        // and is therefore destroyed after userSettings.
        userSettings->setFallbackPropertySet (commonSettings.get());
    }

    return userSettings.get();
}

// The framework's reload only adds and overwrites keys, so a key that another
// process removed would survive in memory and be written back by the next
// save. Start from an empty set; when the file can't be read keep what was
// last loaded. A file of zero bytes (left by a crash or a full disk before
// the first save, or made by hand) holds no settings: it reads as an empty
// store, so that the next save can replace it. A file with content that
// doesn't parse stays unread and unwritten, so nothing in it is lost.
bool SharedSettingsFile::reloadLocked (juce::PropertiesFile& settings)
{
    const juce::ScopedLock sl (settings.getLock());

    // A full copy, taken before the clear, so a failed read can put back what was in memory.
    const auto lastLoaded = settings.getAllProperties();
    settings.getAllProperties().clear();

    const auto& file = settings.getFile();
    // Must come before the framework's reload, which would fail on an empty file because there is
    // nothing to parse.
    if (file.existsAsFile() && file.getSize() == 0)
    {
        settings.setNeedsToBeSaved (false);
        return true;
    }

    if (! settings.reload())
    {
        settings.getAllProperties() = lastLoaded;
        return false;
    }

    settings.setNeedsToBeSaved (false);
    return true;
}

bool SharedSettingsFile::reload()
{
    if (! onMessageThread())
        return false;

    const juce::ScopedLock sl (objectLock);
    auto* settings = getUserSettings();
    if (settings == nullptr)
        return false;

    if (! processLock.enter (processLockTimeoutMs))
        return false;

    // Only the user's file is read again; the all-users set stays as it was on first use.
    const bool ok = reloadLocked (*settings);
    processLock.exit();
    return ok;
}

bool SharedSettingsFile::writeValues (const juce::NamedValueSet& values)
{
    // The whole batch is checked before anything is touched, so one refused key means none of the
    // others is written.
    for (const auto& nv : values)
    {
        const auto key = nv.name.toString();
        if ((key.startsWith ("editor.") || key.startsWith ("controller.")) && ! onMessageThread())
            return false;
    }

    const juce::ScopedLock sl (objectLock);
    auto* settings = getUserSettings();
    if (settings == nullptr)
        return false;

    if (! processLock.enter (processLockTimeoutMs))
        return false;

    bool ok = false;
    {
        // Held from the re-read to the save or rollback, so lookup, which takes the same lock,
        // can't see the emptied set or values that fail to reach the disk.
        const juce::ScopedLock fileLock (settings->getLock());

        if (reloadLocked (*settings))
        {
            // Taken after the re-read, so a rollback keeps what other processes wrote and drops
            // only this batch.
            const auto snapshot = settings->getAllProperties();

            for (const auto& nv : values)
                settings->setValue (nv.name.toString(), nv.value);

            // reloadLocked cleared the flag and setValue raises it only for a changed value, so a
            // batch that matches the file succeeds without a write.
            ok = ! settings->needsToBeSaved() || saveAsXml (*settings);

            if (! ok)
            {
                settings->getAllProperties() = snapshot;
                settings->setNeedsToBeSaved (false);
            }
        }
    }

    processLock.exit();
    return ok;
}

std::optional<juce::String> SharedSettingsFile::lookup (const juce::String& key)
{
    juce::PropertiesFile* settings = nullptr;
    juce::PropertiesFile* common = nullptr;
    {
        // Needed only to fetch the pointers: once created, both sets live as long as this object.
        const juce::ScopedLock sl (objectLock);
        settings = getUserSettings();
        common = commonSettings.get();
    }

    if (settings == nullptr)
        return std::nullopt;

    {
        const juce::ScopedLock fileLock (settings->getLock());
        // containsKey ignores the fallback set, and a key stored with empty text counts as
        // present, so it hides the all-users value.
        if (settings->containsKey (key))
            return settings->getValue (key);
    }

    if (common != nullptr)
    {
        const juce::ScopedLock fileLock (common->getLock());
        if (common->containsKey (key))
            return common->getValue (key);
    }

    return std::nullopt;
}

void SharedSettingsFile::addTooltipsListener (TooltipsListener* listener)
{
    if (listenersOnce.load (std::memory_order_acquire) != 2)
    {
        int expected = 0;
        // One caller moves 0 to 1 and builds the list; others wait for 2. The release store paired
        // with the acquire loads makes the finished list visible to whoever reads 2.
        if (listenersOnce.compare_exchange_strong (expected, 1, std::memory_order_acq_rel))
        {
            tooltipsListeners = std::make_unique<ListenerList>();
            listenersOnce.store (2, std::memory_order_release);
        }
        else
        {
            while (listenersOnce.load (std::memory_order_acquire) != 2)
                juce::Thread::yield();
        }
    }

    tooltipsListeners->add (listener); // the list ignores a second registration
}

void SharedSettingsFile::removeTooltipsListener (TooltipsListener* listener)
{
    // Below 2 there is no list yet, so there is nothing to remove.
    if (listenersOnce.load (std::memory_order_acquire) == 2)
        tooltipsListeners->remove (listener);
}

void SharedSettingsFile::notifyTooltipsChanged (bool showTooltips)
{
    // GCC takes the list's on-stack iterator for a dangling pointer.
   #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wdangling-pointer"
   #endif
    if (listenersOnce.load (std::memory_order_acquire) == 2)
        tooltipsListeners->call ([showTooltips] (TooltipsListener& l) { l.showTooltipsChanged (showTooltips); });
   #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic pop
   #endif
}

} // namespace detail

SharedSettings SharedSettings::open()
{
    auto& r = registry();
    // Covers both the check and the creation, so two simultaneous callers can't end up with two
    // stores.
    const juce::SpinLock::ScopedLockType sl (r.lock);

    if (auto live = r.current.lock())
        return SharedSettings (std::move (live));

    auto created = std::make_shared<detail::SharedSettingsFile>();
    r.current = created;
    return SharedSettings (std::move (created));
}

juce::PropertiesFile* SharedSettings::getUserSettings() const { return object->getUserSettings(); }
bool SharedSettings::reload() const { return object->reload(); }
bool SharedSettings::writeValues (const juce::NamedValueSet& values) const { return object->writeValues (values); }

bool SharedSettings::setValue (const juce::String& key, const juce::var& value) const
{
    // Each call costs a full re-read and possibly a save; keys that belong together should go
    // through writeValues as one batch.
    juce::NamedValueSet batch;
    batch.set (key, value);
    return writeValues (batch);
}

// Parsing stops at the first character that doesn't fit: " -12px" gives -12 and "abc" gives 0.
int SharedSettings::parseInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    long long value = 0;
    while (p.isDigit())
    {
        value = value * 10 + (*p - '0');
        // Clamping after each digit keeps the value at 2147483648 or less, so the next
        // multiplication can't overflow however long the text is.
        if (value > (long long) INT_MAX + 1)
            value = (long long) INT_MAX + 1;
        ++p;
    }

    // The clamp is one above INT_MAX so that -2147483648 can be reached; without the sign the same
    // value becomes 2147483647.
    if (negative)
        return (int) -value;
    return value > INT_MAX ? INT_MAX : (int) value;
}

bool SharedSettings::getBool (const juce::String& key) const
{
    // A stored true is written as "1". The word "true" has no digits, so it reads as false.
    if (auto text = object->lookup (key))
        return parseInt (*text) != 0;
    return true;
}

int SharedSettings::getInt (const juce::String& key, int defaultValue) const
{
    // The default stands in for a missing key only; stored text without digits gives 0.
    if (auto text = object->lookup (key))
        return parseInt (*text);
    return defaultValue;
}

juce::String SharedSettings::getText (const juce::String& key) const
{
    return object->lookup (key).value_or (juce::String());
}

int SharedSettings::getTooltipsOffHintShown() const
{
    return getInt (settingsKey::tooltipsOffHintShown, 0);
}

SharedSettings::Size SharedSettings::getEditorSize (const juce::String& productId, Size defaultSize) const
{
    // Each side falls back separately: with only a width of 900 stored and a default of 800 by
    // 600, the result is 900 by 600.
    return { getInt (settingsKey::editorWidth (productId), defaultSize.width),
             getInt (settingsKey::editorHeight (productId), defaultSize.height) };
}

void SharedSettings::setShowTooltips (bool showTooltips) const
{
    // Written first, so a listener that reads the key back finds the new value. After a failed
    // write the store still holds the old one, and only the argument passed to listeners carries
    // the choice.
    setValue (settingsKey::showTooltips, showTooltips);
    object->notifyTooltipsChanged (showTooltips);
}

void SharedSettings::addTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener) const
{
    object->addTooltipsListener (listener);
}

void SharedSettings::removeTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener) const
{
    object->removeTooltipsListener (listener);
}

} // namespace tolvek5::settings
