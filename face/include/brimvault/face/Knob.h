#pragma once

#include <brimvault/face/Face.h>

#include <tolvek5/ui/FeelSlider.h>

namespace brimvault::ui
{
// A panel knob: a feel slider (rotary, horizontal and vertical drag, no text
// box, 1.25π to 2.75π) that paints nothing; the knob items draw it. Clicking
// does not take the keyboard focus. Message thread only.
class Knob : public tolvek5::ui::FeelSlider
{
public:
    Knob();
    ~Knob() override;

    void paint (juce::Graphics&) override {}
};

// A knob bound to its parameter. The panel owns one per knob index.
struct Face::KnobCtl
{
    const KnobRow* row = nullptr;
    juce::RangedAudioParameter* param = nullptr; // null when the tree lacks the row's ID
    Knob knob;
    bool dragging = false; // between the knob's drag start and drag end
};

// The feel of a knob by parameter ID (steps and snaps in plain units); for
// ids other than drive, ceiling and attack the reset value is defaultPlain.
tolvek5::ui::FeelSlider::Feel knobFeel (const juce::String& parameterID, double defaultPlain);

// The parameter's plain value: its normalised value (its default when not
// finite) limited to 0..1, converted through its range and snapped to a legal value.
float plainValueOf (const juce::RangedAudioParameter& param);

// Where the knob's value lies on its travel, 0..1 (attack on a log scale).
float knobPosition (const Face::KnobCtl& knob);

// The static body of a knob, for the background when its image is missing.
void drawKnobBody (Face::Cv& cv, float cx, float cy, const KnobSpec& spec);
} // namespace brimvault::ui
