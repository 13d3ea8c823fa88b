#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace brimvault::test
{

// Points the per-user and all-users settings folders at fresh temporary
// folders before anything opens the settings file, so that no test reads or
// writes the real user's settings. A child test process started by a test
// inherits the parent's folders through the environment.
struct TemporarySettingsFolder
{
    TemporarySettingsFolder()
    {
        if (std::getenv ("BRIMVAULT_TEST_SETTINGS_INHERITED") != nullptr)
            return;

        root = juce::File::createTempFile ("settings");
        root.createDirectory();
        root.getChildFile ("user").createDirectory();
        root.getChildFile ("common").createDirectory();
        ::setenv ("XDG_CONFIG_HOME", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_DIRS", root.getChildFile ("common").getFullPathName().toRawUTF8(), 1);
        ::setenv ("BRIMVAULT_TEST_SETTINGS_INHERITED", "1", 1);
    }

    // The store's inter-process lock is a file in /var/tmp (else /tmp) named
    // after the settings file's path. The real user's path is the same on
    // every run, so its one lock file stays; a temporary folder's path is new
    // each run and its lock file would be left behind forever. Only this
    // process and its children know the path, and by now they are done.
    ~TemporarySettingsFolder()
    {
        if (root == juce::File())
            return;

        for (const char* folder : { "/var/tmp", "/tmp" })
            juce::File (folder).getChildFile (lockName()).deleteFile();

        root.deleteRecursively();
    }

    static juce::File userFolder() { return juce::File (std::getenv ("XDG_CONFIG_HOME")).getChildFile ("Orvane Audio"); }
    // The settings store's lock name for the current user folder, written out
    // here because some test binaries hold a second copy of JUCE and can't link
    // the store; the settings tests check it against the store's own.
    static juce::String lockName()
    {
        return "OrvaneUI-" + juce::String::toHexString (userFolder().getChildFile ("OrvaneUI.settings").getFullPathName().hashCode64());
    }

    static juce::File commonFolder() { return juce::File (std::getenv ("XDG_CONFIG_DIRS")).getChildFile ("Orvane Audio"); }

    juce::File root;
};

} // namespace brimvault::test
