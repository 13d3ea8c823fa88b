#pragma once

#include "../support/TemporarySettingsFolder.h"

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace brimvault::test
{

// Keeps every headless editor test away from the network and the user's
// settings: the update check is switched off for the process, and the
// settings live in a temporary folder.
struct ShellEnvironment
{
    ShellEnvironment() { ::setenv ("ORVANE_NO_UPDATE_CHECK", "", 1); }
};

// A real processor and the framework's message thread (this thread); the
// editors are opened by the tests.
struct ShellTest : ::testing::Test
{
    std::unique_ptr<BrimvaultAudioProcessorEditor> openEditor()
    {
        return std::make_unique<BrimvaultAudioProcessorEditor> (*processor);
    }

    // Writes the two size keys the size keeper reads, straight to the file.
    static void saveSizeTexts (const juce::String& width, const juce::String& height)
    {
        auto settings = tolvek5::settings::SharedSettings::open();
        juce::NamedValueSet values;
        values.set (tolvek5::settings::settingsKey::editorWidth ("Brimvault"), width);
        values.set (tolvek5::settings::settingsKey::editorHeight ("Brimvault"), height);
        ASSERT_TRUE (settings.writeValues (values));
    }

    static void forgetSize()
    {
        // Reloading after the file is gone drops every key it held.
        auto settings = tolvek5::settings::SharedSettings::open();
        settings.getFile().getUserFile().deleteFile();
        settings.reload();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<BrimvaultAudioProcessor> processor = std::make_unique<BrimvaultAudioProcessor>();
};

} // namespace brimvault::test
