/*
 * Builds and places the panel's controls: knobs, keys and hit areas, each found by its index in
 * the tables and rectangle functions here. The constructor looks up the parameters, binds the
 * controls and builds the drawn items; attach then adds the components to the editor, and layout
 * turns their rectangles from panel units into pixels at a given scale. Drawing is kept apart from
 * the components: items hold callbacks that paint through a Cv, whose graphics context maps panel
 * units onto a layer. setAdvancedShown switches the advanced card's controls as one group and
 * flags the overlay for the drawing code.
 */
#include <brimvault/face/Face.h>

#include <brimvault/face/Knob.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>
#include <utility>

namespace brimvault::ui
{
// The position in this table is the knob's number: the constructor pairs row i with knobs[i],
// knobRect places it by the same number, and row 5 must stay the attack knob, which is shown and
// hidden with the advanced card. The first text of each row is the parameter ID.
const std::array<Face::KnobRow, 6> Face::knobTable { {
    { "drive", "Drive", "DRIVE",
      "DRIVE\nHow hard the music is pushed into the wall: louder, with more work for the limiter (the heat shows it); "
      "0 to +30 dB. Drag, Shift for fine, double-click resets." },
    { "ceiling", "Ceiling", "CEILING",
      "CEILING\nThe highest true peak the output may reach, -12 to 0 dBTP (-1.0 for streaming). Drag, Shift for fine, "
      "double-click resets." },
    { "release", "Release", "RELEASE",
      "RELEASE\nHow slowly the steady gain recovers, 316 ms to 3.2 s: slower holds the level calmer, faster brings back "
      "the room. Drag, Shift for fine." },
    { "punch", "Punch", "PUNCH",
      "PUNCH\nHow much of the transients' tips the clip stage takes before the limiter: up for more snap, down for a "
      "gentler edge; 50 % is the style's tuning." },
    { "link", "Link", "LINK",
      "LINK\nHow much the two channels share their peak limiting: 100 % keeps the image still, lower lets each side "
      "work alone." },
    { "attack", "Attack", "ATTACK",
      "ATTACK\nThe limiter's attack, 0.1 to 10 ms: shorter catches the fastest peaks, longer is gentler on the "
      "transients." },
} };

// The position is the key's number, shared with keyHelp and keyRect. Dropping a name from the
// middle moves the later ones onto the wrong keys and leaves a null at the end, which the compiler
// accepts.
const std::array<const char*, Face::numKeys> Face::keyNames { {
    "Clear", "Punch", "Dense", "Normal", "Unity listen", "Delta listen", "Codec listen", "Master", "Live", "A", "B",
    "Copy to the other slot", "Undo", "Redo", "Options", "Bypass", "Previous preset", "Next preset", "Preset",
    "Advanced settings", "Target", "Target down", "Target up", "Learn Drive", "Loudness", "Close the advanced settings",
    "Smooth", "Converter", "Dither off", "24-bit dither", "16-bit dither", "Contain", "Noise shaping", "Codec margin",
    "Back to normal listening",
} };

// The null entries hold the places of keys 6 and 25, so that the later texts stay beside their
// keys; the constructor gives those two no tooltip.
const std::array<const char*, Face::numKeys> Face::keyHelp { {
    "CLEAR\nThe transparent style: the tips are clipped only well above the ceiling, the gain does the rest.",
    "PUNCH\nThe house style: transient tips clipped at the ceiling, the bass kept.",
    "DENSE\nThe loud style: more density from the fast stage for -6 and -5 LUFS masters, the bass kept.",
    "NORMAL\nHear the output.",
    "UNITY\nHear the output at the input's loudness, so the comparison is the sound, not the level (a slow loudness "
    "match, up to 24 dB). Monitoring only.",
    "DELTA\nHear what the limiter removes, at the input's level. Monitoring only.",
    nullptr,
    "MASTER\nThe full limiter for mixing and mastering (25.8 ms of latency at 48 kHz); the default.",
    "LIVE\nThe low-latency limiter for tracking and live sets: under 10 ms (8.5 ms at 48 kHz), a 1 ms lookahead, no "
    "band-limit stage. The host is told the new latency.",
    "A\nRecall setting A (the other slot keeps what you leave).",
    "B\nRecall setting B; the first visit starts as a copy of A.",
    "COPY\nCopy these settings into the other slot.",
    "UNDO\nThe last change (Ctrl+Z).",
    "REDO\nThe change you undid (Ctrl+Shift+Z or Ctrl+Y).",
    "OPTIONS\nSize, reset the loudness meter, tooltips on or off.",
    "BYPASS\nLit while Brimvault is limiting. Off, you hear the input delayed by the same latency, so nothing shifts in "
    "time; the same switch as your host's bypass. The meters keep reading.",
    "PREVIOUS PRESET\nDRIVE stays where it is.",
    "NEXT PRESET\nDRIVE stays where it is.",
    "PRESET\nThe style, ceiling and timing for a loudness target; click for the list. A preset never moves DRIVE.",
    "ADVANCED\nAttack, curve, dither, contain, noise shaping, codec margin.",
    "TARGET\nWhat Learn aims DRIVE at, and the line on the display: integrated loudness (the default), the short-term "
    "maximum, or PLR (true peak minus integrated); click for the list.",
    "TARGET DOWN\n1 dB (Shift: 0.1).",
    "TARGET UP\n1 dB (Shift: 0.1).",
    "LEARN DRIVE\nPlay the loudest part: over a few 4 s windows Learn sets DRIVE once so the music meets the target (one "
    "undo step). Click again to stop.",
    "LOUDNESS\nOf the output (BS.1770): integrated, short term (3 s), momentary (0.4 s) and range; the highest true peak "
    "so far; and the deepest gain reduction of the last 2 s. Click to start the measurement again.",
    nullptr,
    "SMOOTH\nA soft clip knee: rounder tips, a touch less punch.",
    "CONVERTER\nThe hard knee the styles are tuned with (default).",
    "DITHER OFF\nThe output stays in floating point.",
    "24 BIT\nTPDF dither to 24 bits, after the limiter.",
    "16 BIT\nTPDF dither to 16 bits, after the limiter (noise shaping beside it).",
    "CONTAIN\nKeeps the output below ~20 kHz, so the limiting leaves nothing above the band that codecs and converters "
    "fold back; on by default.",
    "NOISE SHAPING\nWith 16-bit dither at 44.1 or 48 kHz, moves the dither's noise up where it is heard least.",
    "CODEC MARGIN\nWhile the music is louder than -14 LUFS, the peaks are held up to 1 dB under the ceiling, so the peaks "
    "a codec rebuilds land around your ceiling on AAC 256 and MP3 320. The scope shows the ceiling held. Off by default.",
    "BACK TO NORMAL\nHear the limited output again (the same as LISTEN: NORMAL).",
} };

namespace
{
template <size_t... I>
std::array<Key, Face::numKeys> makeKeys (std::index_sequence<I...>)
{
    // Expanding the indices builds each Key straight into its array element from its name, so Key
    // needs neither a default constructor nor a copy.
    return { { Key (Face::keyNames[I])... } };
}

// Both ends are included. Key 34 is left out because it belongs to the panel below the card and is
// hidden when the card opens.
constexpr int firstAdvancedKey = 25, lastAdvancedKey = 33;
// The attack knob and its value field share the number 5, but one indexes knobs and the other
// hits.
constexpr int attackKnob = 5, attackHit = 5;
} // namespace

//==============================================================================
juce::Graphics& Face::Cv::graphics()
{
    // The context is made on first use and then kept, so layer, clip, scale and origin must be set
    // before the first call; later changes to them have no effect on it.
    if (context == nullptr)
    {
        jassert (layer != nullptr);
        context = std::make_unique<juce::Graphics> (*layer);
        // The clip is applied before the transform, so it is in layer pixels and not in panel
        // units. An empty clip means no clipping.
        if (clip.getWidth() > 0 && clip.getHeight() > 0)
            context->reduceClipRegion (clip);
        // Maps a panel x to (x - originX) * scale: with origin 10 and scale 2, x 15 lands on pixel
        // 10.
        context->addTransform (juce::AffineTransform (scale, 0.0f, -originX * scale, 0.0f, scale, -originY * scale));
    }
    return *context;
}

bool Face::meetsOverlay (juce::Rectangle<float> r) noexcept
{
    // The comparisons are strict, so a rectangle that only touches the overlay's edge does not
    // meet it, and an empty one never does.
    return r.getX() < overlayRight && r.getY() < overlayBottom && r.getRight() > overlayX && r.getBottom() > overlayY
        && r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

//==============================================================================
Face::Face (BrimvaultAudioProcessor& p)
    : processor (p), keys (makeKeys (std::make_index_sequence<numKeys>()))
{
    // These pointers are looked up once. An ID the processor does not know leaves a null, which
    // users such as styleIndex must test for.
    styleParam = parameter ("style");
    curveParam = parameter ("curve");
    containParam = parameter ("contain");
    codecMarginParam = parameter ("codec_margin_auto");
    listenParam = parameter ("listen");
    ditherParam = parameter ("dither");
    noiseShapingParam = parameter ("noise_shaping");
    qualityParam = parameter ("quality");
    bypassParam = parameter ("bypass");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // The row and parameter are filled in before bindKnob receives the control. Holding it by
        // unique_ptr keeps its address unchanged when ownership moves into knobs.
        auto ctl = std::make_unique<KnobCtl>();
        ctl->row = &knobTable[i];
        ctl->param = parameter (knobTable[i].id);
        bindKnob (*ctl);
        knobs[i] = std::move (ctl);
    }

    for (size_t i = 0; i < keys.size(); ++i)
        if (keyHelp[i] != nullptr)
        {
            keys[i].setTooltip (keyHelp[i]);
            keys[i].setHelpText (keyHelp[i]);
        }
    bindHits();
    bindActions();
    initialiseValueEditor();

    // The items' callbacks keep a reference to this face and read its keys and parameters when
    // they run, so the face must stay at one address for as long as they exist.
    buildItems();
}

Face::~Face()
{
    // Each gesture ends once: a pending key or wheel burst ends through its
    // drag end, then an open mouse drag; without the callbacks the feel
    // slider's own destructor cannot end either a second time.
    for (auto& ctl : knobs)
    {
        if (ctl == nullptr)
            continue;
        // Has to come before the callbacks are cleared below, because the pending gesture is ended
        // through onDragEnd.
        ctl->knob.endPendingGesture();
        if (ctl->dragging && ctl->param != nullptr)
            ctl->param->endChangeGesture();
        ctl->dragging = false;
        ctl->knob.onDragStart = nullptr;
        ctl->knob.onDragEnd = nullptr;
        ctl->knob.onValueChange = nullptr;
        ctl->knob.textFromValueFunction = nullptr;
    }
    // Emptied as well, so that the value editor cannot call back into the face through them while
    // the members are being destroyed.
    valueEditor.onReturnPosted = nullptr;
    valueEditor.onEscapePosted = nullptr;
    valueEditor.onFocusLossPosted = nullptr;
}

juce::RangedAudioParameter* Face::parameter (const juce::String& id) const
{
    return processor.getValueTreeState().getParameter (id);
}

//==============================================================================
void Face::attach (juce::Component& editor)
{
    // Components added later lie in front of earlier ones, so the hit areas come after the knobs
    // and the keys after both. The value editor and key 34 are added hidden.
    for (auto& ctl : knobs)
        editor.addAndMakeVisible (ctl->knob);
    for (auto& hit : hits)
        editor.addAndMakeVisible (hit);
    editor.addChildComponent (valueEditor);
    for (int i = 0; i <= 24; ++i)
        editor.addAndMakeVisible (keys[(size_t) i]);
    keys[6].setVisible (false); // the Codec listen choice has no key on the panel
    for (int i = 25; i <= 33; ++i)
        editor.addAndMakeVisible (keys[(size_t) i]);
    editor.addChildComponent (keys[34]);

    // setAdvancedShown returns at once when nothing changes. Claiming that the card is open forces
    // one full pass that hides its knob, hit area and keys.
    advancedShown = true;
    setAdvancedShown (false);
    // That pass marked the overlay as changed although no card had been shown, so the mark is
    // taken back.
    overlayDirty = false;
}

juce::Rectangle<float> Face::knobRect (int knob) noexcept
{
    // The rectangles are centred on the knob bodies that paintBackground draws: knob 0 on 243 + 39
    // = 282 and 549 + 39 = 588, knob 3 on 518 + 24 = 542 and 557 + 24 = 581. Move both together.
    if (knob == 0)
        return { 243.0f, 549.0f, 78.0f, 78.0f };
    if (knob >= 1 && knob <= 4)
        return { 366.0f + 76.0f * (float) (knob - 1), 557.0f, 48.0f, 48.0f };
    if (knob == 5)
        return { 156.0f, 420.0f, 48.0f, 48.0f };
    return {};
}

juce::Rectangle<float> Face::hitRect (int hit) noexcept
{
    // Hits 7 to 9 are tall columns from y 40 to 514; the rest are value fields, whose rectangles
    // come from valueHitRect.
    switch (hit)
    {
        case 7: return { 762.0f, 40.0f, 32.0f, 474.0f };
        case 8: return { 794.0f, 40.0f, 30.0f, 474.0f };
        case 9: return { 826.0f, 40.0f, 30.0f, 474.0f };
        default: return valueHitRect (hit);
    }
}

juce::Rectangle<float> Face::keyRect (int key) noexcept
{
    const auto k = (float) key;
    // Evenly spaced rows are computed from the key's number: key 2 starts at 20 + 62 * 2 = 144.
    // addStyleKeys draws with the same numbers, so a change here needs the same change there.
    if (key >= 0 && key <= 2)
        return { 20.0f + 62.0f * k, 568.0f, 58.0f, 26.0f };
    // Key 6 gets a rectangle in this row, at y 486, although attach hides it.
    if (key >= 3 && key <= 6)
        return { 904.0f, 402.0f + 28.0f * (k - 3.0f), 120.0f, 26.0f };
    if (key >= 9 && key <= 11)
        return { 784.0f + 30.0f * (k - 9.0f), 5.0f, 26.0f, 26.0f };
    if (key >= 26 && key <= 27)
        return { 228.0f + 90.0f * (k - 26.0f), 406.0f, 86.0f, 26.0f };
    if (key >= 28 && key <= 30)
        return { 228.0f + 60.0f * (k - 28.0f), 462.0f, 56.0f, 26.0f };

    // Single keys are listed one by one. Key 34 overlaps key 33 of the advanced card, which is why
    // setAdvancedShown hides it when the card opens. An unknown number gives an empty rectangle.
    switch (key)
    {
        case 7: return { 690.0f, 568.0f, 76.0f, 26.0f };
        case 8: return { 770.0f, 568.0f, 76.0f, 26.0f };
        case 12: return { 882.0f, 5.0f, 26.0f, 26.0f };
        case 13: return { 912.0f, 5.0f, 26.0f, 26.0f };
        case 14: return { 950.0f, 5.0f, 26.0f, 26.0f };
        case 15: return { 988.0f, 5.0f, 36.0f, 26.0f };
        case 16: return { 372.0f, 5.0f, 26.0f, 26.0f };
        case 17: return { 642.0f, 5.0f, 26.0f, 26.0f };
        case 18: return { 402.0f, 5.0f, 236.0f, 26.0f };
        case 19: return { 904.0f, 568.0f, 120.0f, 26.0f };
        case 20: return { 904.0f, 256.0f, 120.0f, 26.0f };
        case 21: return { 904.0f, 288.0f, 26.0f, 26.0f };
        case 22: return { 998.0f, 288.0f, 26.0f, 26.0f };
        case 23: return { 904.0f, 320.0f, 120.0f, 26.0f };
        case 24: return { 904.0f, 42.0f, 120.0f, 171.0f };
        case 25: return { 690.0f, 356.0f, 22.0f, 22.0f };
        case 31: return { 560.0f, 406.0f, 120.0f, 26.0f };
        case 32: return { 416.0f, 462.0f, 120.0f, 26.0f };
        case 33: return { 560.0f, 462.0f, 120.0f, 26.0f };
        case 34: return { 580.0f, 467.0f, 128.0f, 26.0f };
        default: return {};
    }
}

juce::Rectangle<int> Face::pixelBounds (juce::Rectangle<float> d, float s) noexcept
{
    // Each coordinate on its own, so a right edge never follows a rounded left edge.
    const auto near = [s] (float v) { return (int) std::nearbyint (v * s); }; // ties to even
    // Ties go to the even pixel in the default rounding mode: knob 0 at scale 1.5 starts at 364.5,
    // which becomes 364, and its width is 117 whatever the start was rounded to.
    return { near (d.getX()), near (d.getY()), near (d.getWidth()), near (d.getHeight()) };
}

void Face::layout (float s)
{
    // An open value edit is finished before any bounds change; a negative editField means that
    // none is open.
    scale = s;
    if (editField >= 0)
        finishValueEdit (false);

    // Hidden controls are placed too, so opening the advanced card later only has to change their
    // visibility.
    for (int i = 0; i < numKnobs; ++i)
        knobs[(size_t) i]->knob.setBounds (pixelBounds (knobRect (i), s));
    for (int i = 0; i < numKeys; ++i)
        keys[(size_t) i].setBounds (pixelBounds (keyRect (i), s));
    for (int i = 0; i < numHits; ++i)
        hits[(size_t) i].setBounds (pixelBounds (hitRect (i), s));

    // The advanced card lies over other controls, so its own are raised above them. The attack
    // knob follows the keys and its value field comes last, which leaves the field on top. Passing
    // false raises them without taking the keyboard focus.
    for (int i = firstAdvancedKey; i <= lastAdvancedKey; ++i)
        keys[(size_t) i].toFront (false);
    knobs[attackKnob]->knob.toFront (false);
    hits[attackHit].toFront (false);
}

//==============================================================================
int Face::styleIndex() const
{
    if (styleParam == nullptr)
        return 0;
    // The value is rounded before the cast, so 1.9999 gives 2 and not 1, and the limit keeps the
    // result usable as an index into three styles.
    return juce::jlimit (0, 2, (int) std::lround (plainValueOf (*styleParam)));
}

void Face::setAdvancedShown (bool show)
{
    // attach relies on this early return and sets advancedShown by hand to get past it.
    if (show == advancedShown)
        return;
    // Field 5 is the attack value, whose hit area is about to be hidden, so an edit open there is
    // finished first. Edits in other fields stay open.
    if (! show && editField == 5)
        finishValueEdit (false);

    // Nothing is painted here: the two flags and the emptied key leave the change for the drawing
    // code to pick up.
    advancedShown = show;
    overlayDirty = true;
    overlayRefresh = true;
    advancedKey = {};

    knobs[attackKnob]->knob.setVisible (show);
    hits[attackHit].setVisible (show);
    // Closing the card hides these keys again but does not bring back key 34, which is only ever
    // hidden in this method.
    for (int i = firstAdvancedKey; i <= lastAdvancedKey; ++i)
        keys[(size_t) i].setVisible (show);
    // The back-to-normal key lies under the card: it must not stay live there.
    if (show)
        keys[34].setVisible (false);
}

//==============================================================================
void Face::addItem (juce::Rectangle<float> bounds, std::function<juce::String()> stateKey, std::function<void (Cv&)> draw)
{
    // The bounds are in panel units and must cover all that draw paints. The state key should
    // contain everything the drawing depends on, as the latency item's key holds both the sample
    // count and the rate; otherwise a change would not show in it.
    Item item;
    item.bounds = bounds;
    item.stateKey = std::move (stateKey);
    item.draw = std::move (draw);
    items.push_back (std::move (item));
}

juce::Rectangle<float> Face::growKeyRect (juce::Rectangle<float> key) noexcept
{
    // Adds 6 units on each side, so the ADVANCED key at 904, 568 of 120 by 26 becomes 898, 562 of
    // 132 by 38. The limits keep a negative size from reaching the result.
    return { key.getX() - 6.0f, key.getY() - 6.0f, std::max (0.0f, key.getWidth() + 12.0f),
             std::max (0.0f, key.getHeight() + 12.0f) };
}
} // namespace brimvault::ui
