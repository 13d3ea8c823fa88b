/*
 * Connects knobs to parameters and paints them. bindKnob sets the range, feel and callbacks of one
 * knob; from then on slider changes are snapped and sent to the host inside change gestures. The
 * dragging flag links the three callbacks, so that each gesture is opened and closed once, and it
 * also lights the knob. Painting takes its position from the parameter through knobPosition, not
 * from the slider, with drawKnobBody for the fixed body and drawKnob for the ticks and pointer.
 */
#include <brimvault/face/Knob.h>

#include <brimvault/face/Palette.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>

namespace brimvault::ui
{
Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The sweep is 1.5 pi, or 270 degrees: 1.25 pi lies at -135 degrees from the top and 2.75 pi
    // at +135, the same ends drawKnob uses.
    setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    setMouseClickGrabsKeyboardFocus (false);
}

Knob::~Knob()
{
    // The feel slider's contract: an open burst ends while this part still exists.
    endPendingGesture();
}

//==============================================================================
tolvek5::ui::FeelSlider::Feel knobFeel (const juce::String& id, double defaultPlain)
{
    tolvek5::ui::FeelSlider::Feel feel;
    feel.stepMode = 1;
    feel.stepOrigin = 0.0;
    feel.fineDragFactor = 0.1;
    feel.snapTolerance = 0.15;
    feel.snapTarget = 0.0;
    feel.resetEnabled = true;

    // These three move in small steps and have a snap interval; other parameters step by 5, or by
    // 1 in fine mode, with the interval at 0. Drive belongs to this group but has a coarse step of
    // 1 instead of 0.5.
    const bool fine = id == "drive" || id == "ceiling" || id == "attack";
    feel.step = id == "drive" ? 1.0 : (fine ? 0.5 : 5.0);
    feel.fineStep = fine ? 0.1 : 1.0;
    feel.snapInterval = fine ? 1.0 : 0.0;
    feel.snapTargetTolerance = fine ? 0.35 : 0.0;
    // Three parameters have a reset value fixed here, which may differ from the parameter's
    // default; the rest reset to defaultPlain.
    feel.resetValue = id == "drive" ? 0.0 : id == "ceiling" ? -1.0 : id == "attack" ? 0.3 : defaultPlain;
    return feel;
}

float plainValueOf (const juce::RangedAudioParameter& param)
{
    float v = param.getValue();
    // jlimit would let a NaN through, since comparisons with it are false, so a non-finite value
    // is replaced before the clamp.
    if (! std::isfinite (v))
        v = param.getDefaultValue();
    const auto& range = param.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)));
}

float knobPosition (const Face::KnobCtl& knob)
{
    if (knob.param == nullptr)
        return 0.0f;

    const float v = plainValueOf (*knob.param);
    const auto& range = knob.param->getNormalisableRange();
    float p;
    // Attack is spread by ratio: 1 ms gives 0.5 * log10 (10) = 0.5, the middle of the travel. The
    // others are linear in plain units, whatever the range's skew.
    if (knob.param->getParameterID() == "attack")
        p = 0.5f * std::log10 (v / 0.1f); // 0.1 ms at the start, 10 ms at the end
    else
        p = (v - range.start) / (range.end - range.start);
    // An empty range divides 0 by 0, and an attack of 0 gives minus infinity; both end at position
    // 0.
    return std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
}

//==============================================================================
void Face::bindKnob (KnobCtl& ctl)
{
    auto& knob = ctl.knob;
    if (ctl.param == nullptr)
    {
        // Without a parameter the knob cannot act; it stays inert.
        knob.setEnabled (false);
        return;
    }

    auto& param = *ctl.param;
    const auto& range = param.getNormalisableRange();
    // The interval of 0 leaves the slider continuous; onValueChange snaps to the parameter's legal
    // values instead. The skew is carried over so that slider and parameter share one scale.
    knob.setNormalisableRange (juce::NormalisableRange<double> (range.start, range.end, 0.0, range.skew, false));
    knob.getProperties().set (tolvek5::ui::controllerParameterProperty, param.getParameterID());

    const double defaultPlain = range.convertFrom0to1 (param.getDefaultValue());
    knob.setFeel (knobFeel (param.getParameterID(), defaultPlain));

    knob.setTitle (ctl.row->name);
    knob.setHelpText (ctl.row->help);
    knob.setTooltip (ctl.row->help);
    // The callbacks hold a reference to ctl, so it must stay at the same address while the knob
    // can call them.
    knob.textFromValueFunction = [this, &ctl] (double) { return formatKnobValue (ctl); };
    // Set without notification, because binding must not look like a user's edit.
    knob.setValue (plainValueOf (param), juce::dontSendNotification);

    knob.onDragStart = [this, &ctl] {
        // A second start during a drag would open a gesture that has no matching end.
        if (ctl.dragging)
            return;
        // A new transaction comes first, so that the drag's changes do not join the previous undo
        // step.
        processor.guardedUndo().beginNewTransaction (ctl.row->name);
        ctl.param->beginChangeGesture();
        ctl.dragging = true;
    };
    knob.onValueChange = [&ctl] {
        auto& p = *ctl.param;
        const auto& r = p.getNormalisableRange();
        // A change outside a drag has no open gesture, so it brings its own begin and end; within
        // a drag a nested pair would break the balance.
        const bool ownGesture = ! ctl.dragging;
        if (ownGesture)
            p.beginChangeGesture();
        p.setValueNotifyingHost (r.convertTo0to1 (r.snapToLegalValue ((float) ctl.knob.getValue())));
        if (ownGesture)
            p.endChangeGesture();
    };
    knob.onDragEnd = [&ctl] {
        // An end without a start is ignored, which keeps gesture calls paired.
        if (! ctl.dragging)
            return;
        ctl.param->endChangeGesture();
        ctl.dragging = false;
    };
}

//==============================================================================
namespace
{
juce::Colour styleColour (int style)
{
    return juce::Colour (style == 0 ? 0xffa6dcffu : style == 2 ? 0xff4a84ffu : 0xff22ccffu);
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

juce::Path segment (juce::Point<float> a, juce::Point<float> b)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    return p;
}
} // namespace

void drawKnobBody (Face::Cv& cv, float cx, float cy, const KnobSpec& spec)
{
    const float R = spec.bodyRadius, c = spec.capRadius;
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::Path body;
    body.addEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);
    // Shadow and grain write straight into the layer's pixels, so both are skipped when there is
    // no layer. Subtracting the origin turns panel coordinates into the layer's own; the 4 drops
    // the shadow downwards.
    if (cv.layer != nullptr)
        drawShadow (*cv.layer, cv.scale, body, palette::shadow.withAlpha ((juce::uint8) 0xb2), 9.0f,
                    { -cv.originX, 4.0f - cv.originY }, cv.clip);

    auto& g = cv.graphics();
    g.setColour (juce::Colour (0xff121519));
    g.fillPath (body);

    // Knurl: lit from above, odd lines light and even lines dark.
    const int n = (int) std::lround (R * 5.6f);
    // With 5.6 lines per unit of radius on a circumference of about 6.28 R, the lines stand about
    // 1.12 units apart at the rim.
    for (int i = 0; i < n; ++i)
    {
        const float theta = 2.0f * pi * (float) i / (float) n; // clockwise from the positive x axis
        // y grows downwards, so the top has sin = -1 and s = 1, the bottom s = 0. Light lines fade
        // from alpha 0.085 at the top to 0.025 at the bottom, while dark ones deepen from 0.18 to
        // 0.30.
        const float s = 0.5f - 0.5f * std::sin (theta);
        const juce::Point<float> dir (std::cos (theta), std::sin (theta));
        const auto from = juce::Point<float> (cx, cy) + dir * (R - spec.ridgeLength);
        const auto to = juce::Point<float> (cx, cy) + dir * R;
        if (i % 2 == 1)
            g.setColour (palette::white.withAlpha (0.06f * s + 0.025f));
        else
            g.setColour (palette::black.withAlpha (0.12f * (1.0f - s) + 0.18f));
        g.strokePath (segment (from, to), juce::PathStrokeType (1.0f));
    }

    juce::ColourGradient capFill (juce::Colour (0xff272a31), 0.0f, cy - c, juce::Colour (0xff131519), 0.0f, cy + c, false);
    capFill.addColour (0.5, juce::Colour (0xff1b1e24));
    g.setGradientFill (capFill);
    g.fillEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c);

    if (cv.layer != nullptr)
        addRoundedGrain (*cv.layer, cv.scale, { cx - c - cv.originX, cy - c - cv.originY, 2.0f * c, 2.0f * c }, c, 0.2f,
                         cv.clip);

    // Angles here start at the positive x axis, but addCentredArc counts from the top, hence the
    // added quarter turn. The light arcs cover the upper half and the dark one the lower.
    const auto arc = [&] (float radius, float from, float to, juce::Colour colour) {
        juce::Path p;
        p.addCentredArc (cx, cy, radius, radius, 0.0f, from + pi / 2.0f, to + pi / 2.0f, true);
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (1.0f));
    };
    arc (c, 3.3929203f, 6.031858f, palette::white.withAlpha ((juce::uint8) 0x26));
    arc (c, 0.15707964f, 2.984513f, palette::black.withAlpha ((juce::uint8) 0x80));
    arc (R - 0.5f, 3.6128316f, 5.811947f, palette::white.withAlpha ((juce::uint8) 0x14));
}

void Face::drawKnob (Cv& cv, const KnobCtl& ctl, float cx, float cy, const KnobSpec& spec)
{
    const bool lit = ctl.knob.isMouseButtonDown() || ctl.dragging;
    const float p = knobPosition (ctl);
    const auto s = styleColour (styleIndex());
    const auto litTick = lit ? mixColour (s, palette::white, 0.3f) : s;
    const juce::Point<float> centre (cx, cy);
    auto& g = cv.graphics();

    for (int j = 0; j < spec.tickCount; ++j)
    {
        // A single tick would divide by zero, so it is placed at the start.
        const float t = spec.tickCount > 1 ? (float) j / (float) (spec.tickCount - 1) : 0.0f;
        // Position 0 gives -135 degrees, 0.5 points straight up and 1 gives +135.
        const float a = 270.0f * t - 135.0f;
        // The small tolerance keeps a tick lit when rounding puts the knob a hair below it.
        g.setColour (t <= p + 1e-6f ? litTick : juce::Colour (0xff23272e));
        g.strokePath (segment (pointOnArc (centre, spec.ringRadius, a), pointOnArc (centre, spec.ringRadius + spec.tickLength, a)),
                      roundStroke (2.0f));
    }

    const float a = 270.0f * p - 135.0f;
    const auto pointer = segment (pointOnArc (centre, spec.pointerInner, a), pointOnArc (centre, spec.pointerOuter, a));
    // A dark stroke, one unit wider and 0.6 lower, goes down first and leaves an edge around the
    // light pointer.
    g.setColour (palette::black.withAlpha ((juce::uint8) 0x99));
    g.strokePath (pointer, roundStroke (spec.pointerWidth + 1.0f), juce::AffineTransform::translation (0.0f, 0.6f));
    g.setColour (juce::Colour (0xffe6eaf0));
    g.strokePath (pointer, roundStroke (spec.pointerWidth));
}
} // namespace brimvault::ui
