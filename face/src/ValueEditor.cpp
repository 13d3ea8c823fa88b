#include <brimvault/face/Face.h>

#include <brimvault/face/ControlActions.h>
#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/face/ValueText.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>

// The value texts of the knobs, the click-to-type value editor and the target nudge.
namespace brimvault::ui
{
namespace
{
constexpr int targetField = 6;

juce::String asciiMinus (const juce::String& text)
{
    return text.replace (typographicMinus, "-");
}

// One decimal of the plain value, ASCII minus: what the target field opens with.
juce::String targetText (const juce::RangedAudioParameter& param)
{
    const double v = std::round ((double) plainValueOf (param) * 10.0) / 10.0;
    return juce::String (v == 0.0 ? 0.0 : v, 1);
}
} // namespace

juce::String Face::formatKnobValue (const KnobCtl& knob) const
{
    if (knob.param == nullptr)
        return {};

    const float c = plainValueOf (*knob.param);
    const auto id = knob.param->getParameterID();

    if (id == "drive")
        return juce::String (c, 1);
    if (id == "ceiling")
    {
        const float tenths = 10.0f * c;
        const int decimals = std::abs (tenths - std::round (tenths)) > 0.05f ? 2 : 1;
        return formatSigned (c, decimals) + " dB";
    }
    if (id == "release")
        return juce::String (percentToSeconds (c), 2) + " s";
    if (id == "attack")
        return juce::String (c, 1) + " ms";
    return juce::String ((int) std::lround (c)) + " %";
}

juce::Rectangle<float> Face::valueHitRect (int field) noexcept
{
    if (field == 0)
        return { 263.0f, 576.0f, 38.0f, 18.0f };
    if (field >= 1 && field <= 4)
        return { 390.0f + 76.0f * (float) (field - 1) - 34.0f, 616.0f, 68.0f, 16.0f };
    if (field == 5)
        return { 146.0f, 474.0f, 68.0f, 16.0f };
    if (field == targetField)
        return { 934.0f, 288.0f, 60.0f, 26.0f };
    return {};
}

void Face::initialiseValueEditor()
{
    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setSelectAllWhenFocused (true);
    valueEditor.setMultiLine (false);
    valueEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0c0e13));
    valueEditor.setColour (juce::TextEditor::textColourId, palette::text);
    valueEditor.setColour (juce::TextEditor::highlightColourId, palette::ice.withAlpha ((juce::uint8) 0x4c));
    valueEditor.setColour (juce::TextEditor::outlineColourId, palette::rim);
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, palette::ice.withAlpha ((juce::uint8) 0xb2));

    // Return commits, Escape cancels, leaving the field commits. A message
    // posted for an earlier opening is stale, and so is a focus loss while
    // the box has the focus again.
    valueEditor.onReturnPosted = [this] (int generation) {
        if (generation == editGeneration)
            finishValueEdit (true);
    };
    valueEditor.onEscapePosted = [this] (int generation) {
        if (generation == editGeneration)
            finishValueEdit (false);
    };
    valueEditor.onFocusLossPosted = [this] (int generation) {
        if (generation == editGeneration && ! valueEditor.hasKeyboardFocus (true))
            finishValueEdit (true);
    };
}

void Face::editValue (int field)
{
    if (field < 0 || field > targetField)
        return;
    if (editField >= 0)
        finishValueEdit (true); // also when it is the same field

    const auto* param = field == targetField ? parameter ("target_value") : knobs[(size_t) field]->param;
    if (param == nullptr)
        return;

    editField = field;
    valueEditor.generation = ++editGeneration;

    const auto r = valueHitRect (field) * scale;
    valueEditor.setBounds (juce::Rectangle<int> ((int) std::lround (r.getX()), (int) std::lround (r.getY()),
                                                 (int) std::lround (r.getWidth()), (int) std::lround (r.getHeight()))
                               .expanded (1));

    const type::TextStyle style { 400, field == 0 || field == targetField ? 16.0f : 13.0f, 0.0f, false, 0 };
    const auto font = type::fontFor (style, scale);
    valueEditor.setFont (font);
    valueEditor.applyFontToAllText (font, true);

    const auto text = field == targetField ? targetText (*param)
                                           : asciiMinus (formatKnobValue (*knobs[(size_t) field]).upToFirstOccurrenceOf (" ", false, false));
    editOpenedText = text;
    editOpenedValue = param->getValue();

    valueEditor.setText (text, false);
    valueEditor.setVisible (true);
    valueEditor.toFront (false);
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

void Face::finishValueEdit (bool commit)
{
    if (editField < 0)
        return;

    const int field = editField;
    editField = -1;
    valueEditor.generation = ++editGeneration; // whatever the box still has posted is stale now

    const auto text = asciiMinus (valueEditor.getText()).trim();
    valueEditor.setVisible (false);

    if (! commit || text.isEmpty())
        return;

    auto* param = field == targetField ? parameter ("target_value") : knobs[(size_t) field]->param;
    if (param == nullptr)
        return;
    // Leaving the text as it opened sets nothing; neither does a field whose
    // parameter moved meanwhile (a knob drag, a preset, undo, automation):
    // its text is older than the value.
    if (text == editOpenedText || ! (std::abs (param->getValue() - editOpenedValue) <= 1.0e-6f))
        return;

    if (field == targetField)
    {
        const auto v = typedPlainValue ("target_value", text, -30.0f, 30.0f);
        if (! v.has_value())
            return;
        // An Off target becomes Integrated, its value repaired as the menu does.
        actions::commitTypedTarget (processor, *v);
        return;
    }

    const auto& range = param->getNormalisableRange();
    if (const auto v = typedPlainValue (param->getParameterID(), text, range.start, range.end))
        setParameterInTransaction (param->getParameterID(), *v, knobs[(size_t) field]->row->name);
}

void Face::nudgeTarget (float step)
{
    actions::nudgeTarget (processor, step);
}

void Face::setParameterInTransaction (const juce::String& parameterID, float plainValue, const juce::String& transactionName)
{
    processor.setParameterInTransaction (parameterID, plainValue, transactionName);
}
} // namespace brimvault::ui
