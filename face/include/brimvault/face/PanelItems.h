#pragma once

#include <brimvault/face/Face.h>

// The panel's retained items by area, appended by Face::buildItems in list
// order: the right column (items 1 to 17), the header (18 to 27), the style
// keys (28 to 30), the knobs (31 to 35) and the strip's quality keys, latency
// readout and ADVANCED switch (36 to 39). Each item's state key names
// everything its drawing reads; a key item's state is its key's stateBits
// with the item's lit condition as the flag. The items hold a reference to
// the panel and must not outlive it. Message thread only.
namespace brimvault::ui::items
{
void addRightColumn (Face& face);
void addHeader (Face& face);
void addStyleKeys (Face& face);
void addKnobs (Face& face);
void addStripControls (Face& face);

// The x at which the readout column's units start: 1024 minus the widest unit
// ink; the values end 4 units left of it.
float unitColumnX();

// The index of a choice parameter as the items read it (0 when missing).
int choiceIndex (const juce::RangedAudioParameter* parameter);

// The latency the processor last reported and the rate it was prepared at,
// from the values it publishes for the editor.
int latencySamples (const BrimvaultAudioProcessor& processor);
double latencyRate (const BrimvaultAudioProcessor& processor);
} // namespace brimvault::ui::items
