// Items 28 to 30 and 36 to 39 of the bottom strip: the style keys, the
// quality keys, the latency readout and the ADVANCED switch.

#include "ItemStyles.h"

#include <brimvault/face/Palette.h>
#include <brimvault/face/PanelItems.h>
#include <brimvault/face/ReadoutText.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>

namespace brimvault::ui::items
{
namespace
{
using Cv = Face::Cv;

// A selector key of `kind` lit while `lit` says so.
void addSelectorKey (Face& face, int key, int kind, const char* textKey, juce::Rectangle<float> rect,
                     const char* caption, std::function<bool()> lit)
{
    face.addItem (Face::growKeyRect (rect),
                  [&face, key, lit] { return keyState (face.keys[(size_t) key], lit()); },
                  [&face, key, kind, textKey, rect, caption, lit] (Cv& cv)
    {
        face.drawKey (cv, textKey, rect, kind, caption, {}, lit(), palette::ice, &face.keys[(size_t) key]);
    });
}
} // namespace

void addStyleKeys (Face& face)
{
    static const char* const textKeys[] = { "style.clear", "style.punch", "style.dense" };
    static const char* const captions[] = { "CLEAR", "PUNCH", "DENSE" };

    for (int j = 0; j < 3; ++j)
        addSelectorKey (face, j, 0, textKeys[j], { 20.0f + 62.0f * (float) j, 568, 58, 26 }, captions[j],
                        [&face, j] { return face.styleIndex() == j; });
}

void addStripControls (Face& face)
{
    addSelectorKey (face, 7, 1, "quality.master", { 690, 568, 76, 26 }, "MASTER",
                    [&face] { return choiceIndex (face.qualityParam) == 0; });
    addSelectorKey (face, 8, 1, "quality.live", { 770, 568, 76, 26 }, "LIVE",
                    [&face] { return choiceIndex (face.qualityParam) == 1; });

    // The latency pair stays centred on x 768 as the number's width changes.
    face.addItem ({ 688, 617, 160, 15 },
                  [&face]
                  {
                      return juce::String (latencySamples (face.processor)) + "|"
                           + juce::String (latencyRate (face.processor), 0);
                  },
                  [&face] (Cv& cv)
    {
        const juce::String label ("latency");
        const auto value = readout::latencyText (latencySamples (face.processor), latencyRate (face.processor));
        const auto ml = type::measureText (regular11, label);
        const auto mv = type::measureText (regular11, value);
        const float wL = ml.inkRight - ml.inkLeft;
        const float wV = mv.inkRight - mv.inkLeft;
        const float x = std::round (768.0f - (wV + wL + 4.0f) * 0.5f);

        face.drawText (cv, "strip.latency.label", regular11, label, x, 628.0f, type::alignLeft, false, palette::label);
        face.drawText (cv, "strip.latency.value", regular11, value, x + wL + 4.0f, 628.0f, type::alignLeft, false,
                       palette::subText);
    });

    face.addItem (Face::growKeyRect ({ 904, 568, 120, 26 }),
                  [&face] { return keyState (face.keys[19], face.advancedShown); },
                  [&face] (Cv& cv)
    {
        face.drawKey (cv, "more.advanced", { 904, 568, 120, 26 }, 3, "ADVANCED", {}, face.advancedShown, palette::ice,
                      &face.keys[19]);
    });
}

// The framework's own latency and rate fields are written by a prepare on
// the host's thread; these are the copies the processor publishes for the
// editor.
int latencySamples (const BrimvaultAudioProcessor& processor)
{
    return processor.getPublishedLatencySamples();
}

double latencyRate (const BrimvaultAudioProcessor& processor)
{
    return processor.getPublishedSampleRate();
}
} // namespace brimvault::ui::items
