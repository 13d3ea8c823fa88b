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

    ~TemporarySettingsFolder()
    {
        if (root != juce::File())
            root.deleteRecursively();
    }

    static juce::File userFolder() { return juce::File (std::getenv ("XDG_CONFIG_HOME")).getChildFile ("Orvane Audio"); }
    static juce::File commonFolder() { return juce::File (std::getenv ("XDG_CONFIG_DIRS")).getChildFile ("Orvane Audio"); }

    juce::File root;
};

} // namespace brimvault::test
