#pragma once

#include "../support/TemporarySettingsFolder.h"

#include <brimvault/face/Face.h>
#include <brimvault/face/Knob.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brimvault::test
{
// Counts the host-visible gesture calls of every parameter of a processor.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    void reset() { begins = ends = changes = 0; }

    juce::AudioProcessor& processor;
    int begins = 0, ends = 0, changes = 0;
};

// A surface with both layers at a scale, the panel layer a fixed pattern so
// that restoring the background shows.
inline ui::Surface makeSurface (float scale)
{
    ui::Surface s;
    s.scale = scale;
    s.pixelWidth = (int) std::lround (1040.0f * scale);
    s.pixelHeight = (int) std::lround (640.0f * scale);
    s.panelLayer = juce::Image (juce::Image::ARGB, s.pixelWidth, s.pixelHeight, true, juce::SoftwareImageType());
    s.frameLayer = juce::Image (juce::Image::ARGB, s.pixelWidth, s.pixelHeight, true, juce::SoftwareImageType());
    return s;
}

// The first differing pixel, or (-1, -1) when the areas agree.
inline juce::Point<int> firstDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), 4) != 0)
                return { x, y };
    return { -1, -1 };
}

// The real processor and a panel on it; parameters reached by ID.
struct FaceTest : ::testing::Test
{
    FaceTest() { processor.guardedUndo().getUndoManager().clearUndoHistory(); }

    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }

    void setPlain (const char* id, float v)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (v));
    }

    float plain (const char* id) { return ui::plainValueOf (param (id)); }

    // The names of the undoable transactions, the most recent first.
    juce::StringArray undoNames()
    {
        processor.flushParametersToTree();
        return processor.guardedUndo().getUndoManager().getUndoDescriptions();
    }

    inline static const TemporarySettingsFolder settingsFolder {};
    juce::ScopedJuceInitialiser_GUI gui;
    BrimvaultAudioProcessor processor;
    ui::Face face { processor };
};
} // namespace brimvault::test
