/*
 * Gives the click areas their single action and their descriptions. A mouse press and an
 * accessibility press run the same onClick, and an area without a callback ignores both. bindHits
 * covers ten slots of the shared hits array, 0 to 6 for value fields and 7 to 9 for meters, so the
 * order of its tables must match that layout.
 */
#include <brimvault/face/Face.h>

// The invisible hit areas: the value fields and the three meters.
namespace brimvault::ui
{
void Face::Hit::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

std::unique_ptr<juce::AccessibilityHandler> Face::Hit::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] {
            // onClick is looked up at the time of the press, so a callback assigned after this
            // handler was made still works.
            if (onClick)
                onClick();
        }));
}

void Face::bindHits()
{
    static constexpr const char* fieldHelp = "Click to type a value; Return sets it, Escape cancels.";
    for (int i = 0; i <= 6; ++i)
    {
        auto& hit = hits[(size_t) i];
        // Fields 0 to 5 take their name from the knob table; field 6 is not looked up there and
        // gets a fixed title.
        hit.setTitle (i < 6 ? juce::String (knobTable[(size_t) i].name) + " value" : juce::String ("Target value"));
        hit.setHelpText (fieldHelp);
        hit.setTooltip (fieldHelp);
        hit.setMouseCursor (juce::MouseCursor::IBeamCursor);
    }

    struct Meter
    {
        const char* title;
        const char* help;
    };
    static constexpr Meter meters[] = {
        { "Gain reduction meter",
          "GAIN REDUCTION\nHow far the limiter turns the music down, on the same dB scale as the heat on the display. The "
          "bright line holds the deepest of the last 2 s; Max GR in the column reads it." },
        { "Output meter",
          "OUTPUT\nLeft and right: the peak (dim) and the RMS (bright), on the level scale beside them. The ice line is the "
          "highest true peak so far; Max peak (dBTP) in the column reads it. Click to start the measurement again." },
        { "Loudness meter",
          "LOUDNESS\nThe short-term loudness (3 s), on the level scale beside it; the pink pointer is your target. "
          "Short-term in the column reads it. Click to start the measurement again." },
    };
    for (size_t m = 0; m < 3; ++m)
    {
        auto& hit = hits[7 + m];
        hit.setTitle (meters[m].title);
        hit.setHelpText (meters[m].help);
        hit.setTooltip (meters[m].help);
    }
}
} // namespace brimvault::ui
