/*
 * Tests the way from typed text to a parameter value and back to displayed text, and the rules for
 * when an open value field writes its text or drops it. The first test calls the parser alone; the
 * others work on a face, where editValue opens a field, valueEditor holds its text and
 * finishValueEdit closes it. editField is the index of the open field, or -1 when none is open.
 * The names in the undo history show whether a commit was recorded, and under which name.
 */
#include "FaceFixture.h"

#include <brimvault/face/ValueText.h>

#include <cmath>
#include <optional>

using namespace brimvault;
using brimvault::ui::Face;

namespace
{
// The typographic minus, U+2212. Knob texts show it while fields open with a plain hyphen, so the
// parser is tested with both.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

struct ValueEditorTest : test::FaceTest
{
    ValueEditorTest() { face.layout (1.0f); }

    // Opens a field, types, and closes it as Return (commit) or Escape would.
    void type (int field, const juce::String& text, bool commit = true)
    {
        face.editValue (field);
        // Replaces the whole content, as typing over selected text does; false means that no
        // change message is sent.
        face.valueEditor.setText (text, false);
        face.finishValueEdit (commit);
    }
};
} // namespace

TEST (ValueTextTest, TypedTextTable)
{
    struct Case
    {
        const char* id;
        juce::String typed;
        float start, end;
        // Empty when the text must be refused, which leaves the parameter as it was. That differs
        // from text whose number lies outside the range, which gives the nearer end.
        std::optional<float> value;
    };
    const auto none = std::optional<float>();
    // The release rows follow 100 * log10 (ms / 316). So 1.5 is read as 1500 ms and gives 67.64,
    // and 500, taken as milliseconds, gives 19.93. "2 MS" shows that a written unit wins over the
    // size of the number, in capitals too: 2 alone would be 2 s, or 80.1, but 2 ms is below the
    // shortest time and gives 0. A lone sign, which counts as 0 for drive, is refused here because
    // a time of 0 has no place on the scale.
    const Case cases[] = {
        { "drive", "12 dB", 0, 30, 12.0f },
        { "drive", "1,5", 0, 30, 1.5f },          // a comma is the decimal point here
        { "drive", "1,5.2", 0, 30, 15.2f },       // but not beside a point
        { "drive", " +7.25 ", 0, 30, 7.25f },
        { "drive", "45", 0, 30, 30.0f },          // limited, not refused
        { "drive", "-3", 0, 30, 0.0f },
        { "drive", "abc", 0, 30, none },          // junk changes nothing
        { "drive", "", 0, 30, none },
        { "drive", "   ", 0, 30, none },
        { "drive", "-", 0, 30, 0.0f },            // a lone sign reads as 0
        { "drive", "1.2.3", 0, 30, 1.2f },        // reading stops where the number does
        { "drive", "99999999999999999999999999999999", 0, 30, 30.0f },
        { "ceiling", minus + "3", -12, 0, -3.0f },
        { "ceiling", "1.5", -12, 0, 0.0f },
        { "ceiling", "-0.5 dBTP", -12, 0, -0.5f },
        { "release", "1.5", 0, 100, 67.6404f },   // seconds
        { "release", "500", 0, 100, 19.9283f },   // 10 or more: milliseconds
        { "release", "300 ms", 0, 100, 0.0f },    // 316 ms is the shortest
        { "release", "2 MS", 0, 100, 0.0f },
        { "release", "0", 0, 100, none },         // no time at all changes nothing
        { "release", "-2", 0, 100, none },
        { "release", "-", 0, 100, none },
        { "target_value", "40", -30, 30, 30.0f },
        { "target_value", minus + "14.5 LUFS", -30, 30, -14.5f },
    };
    for (const auto& c : cases)
    {
        const auto v = ui::typedPlainValue (c.id, c.typed, c.start, c.end);
        // Has to be an ASSERT: it stops the test before the code below reads an expected value
        // that isn't there.
        ASSERT_EQ (v.has_value(), c.value.has_value()) << c.id << " '" << c.typed << "'";
        if (v.has_value())
        {
            EXPECT_NEAR (*v, *c.value, 1e-3f) << c.id << " '" << c.typed << "'";
        }
    }
}

TEST_F (ValueEditorTest, KnobValueTextsAcrossEveryRange)
{
    struct Case
    {
        int knob;
        float plain;
        juce::String text;
    };
    // Knob 1 shows a second decimal only if the value needs it: -3.3 keeps one, -3.33 gets two.
    // Knob 2 holds 0 to 100 but shows seconds, from 316 ms, rounded to 0.32 s, up to 3.16 s. The
    // percentages are rounded to whole numbers, so 49.6 reads 50 %.
    const Case cases[] = {
        { 0, 0.0f, "0.0" },       { 0, 12.34f, "12.3" },       { 0, 30.0f, "30.0" },
        { 1, -1.0f, minus + "1.0 dB" }, { 1, -0.25f, minus + "0.25 dB" }, { 1, -12.0f, minus + "12.0 dB" },
        { 1, 0.0f, "0.0 dB" },    { 1, -3.3f, minus + "3.3 dB" }, { 1, -3.33f, minus + "3.33 dB" },
        { 1, -0.04f, minus + "0.04 dB" }, // the two-decimal rule holds for a value this close to 0
        { 2, 0.0f, "0.32 s" },    { 2, 50.0f, "1.00 s" },     { 2, 100.0f, "3.16 s" },
        { 3, 50.0f, "50 %" },     { 3, 0.0f, "0 %" },          { 3, 100.0f, "100 %" }, { 3, 49.6f, "50 %" },
        { 4, 75.0f, "75 %" },
        { 5, 0.3f, "0.3 ms" },    { 5, 0.1f, "0.1 ms" },       { 5, 10.0f, "10.0 ms" },
    };
    for (const auto& c : cases)
    {
        auto& knob = *face.knobs[(size_t) c.knob];
        // Parameters take normalised values from 0 to 1, so the plain value is converted through
        // the parameter's own range first.
        knob.param->setValueNotifyingHost (knob.param->convertTo0to1 (c.plain));
        EXPECT_EQ (face.formatKnobValue (knob), c.text) << c.knob << " at " << c.plain;
        // What the knob reports (accessibility) is the parameter's text, whatever value it is asked about.
        EXPECT_EQ (knob.knob.getTextFromValue (-999.0), c.text);
    }

    // A value that is not a number shows the parameter's nearest legal value.
    auto& drive = *face.knobs[0];
    drive.param->setValueNotifyingHost (std::nanf (""));
    EXPECT_EQ (face.formatKnobValue (drive), "0.0");
    // This 7 is a normalised value, where 1 is already the top, and not 7 dB. The text must
    // therefore show the end of the range, 30.0.
    drive.param->setValueNotifyingHost (7.0f);
    EXPECT_EQ (face.formatKnobValue (drive), "30.0");
}

TEST_F (ValueEditorTest, FieldsOpenWithThePlainNumberSelected)
{
    struct Case
    {
        int field;
        const char* id;
        float plain;
        const char* text;
    };
    // The opening text has no unit and a plain hyphen, unlike the knob's own text. Release opens
    // in seconds, so a plain 50 gives 1.00.
    const Case cases[] = { { 0, "drive", 0.0f, "0.0" }, { 1, "ceiling", -1.0f, "-1.0" }, { 2, "release", 50.0f, "1.00" },
                           { 5, "attack", 0.3f, "0.3" }, { 6, "target_value", -14.0f, "-14.0" } };
    for (const auto& c : cases)
    {
        setPlain (c.id, c.plain);
        face.editValue (c.field);
        EXPECT_EQ (face.editField, c.field);
        EXPECT_EQ (face.valueEditor.getText(), c.text);
        EXPECT_TRUE (face.valueEditor.isVisible());
        // The editor covers the field's hit area at the current scale, plus one pixel on each
        // side.
        EXPECT_EQ (face.valueEditor.getBounds(), ui::Face::pixelBounds (Face::valueHitRect (c.field), 1.0f).expanded (1));
        // Closes without writing, so that the next field opens from a closed state; opening a
        // field over an open one would commit the open one.
        face.finishValueEdit (false);
        EXPECT_EQ (face.editField, -1);
        EXPECT_FALSE (face.valueEditor.isVisible());
    }
}

TEST_F (ValueEditorTest, TypedValuesSetTheirParameterInOneNamedStep)
{
    struct Case
    {
        int field;
        const char* typed;
        const char* id;
        float expected;
        const char* step;
    };
    // Cases that follow each other on one parameter end on different values, because each has to
    // add an undo step of its own. Text beyond the range, such as 1.5 for ceiling, is limited and
    // still counts as an edit.
    const Case cases[] = {
        { 0, "12 dB", "drive", 12.0f, "Drive" },
        { 0, "1,5", "drive", 1.5f, "Drive" },
        { 1, "-3", "ceiling", -3.0f, "Ceiling" },
        { 1, "1.5", "ceiling", 0.0f, "Ceiling" },
        { 2, "1.5", "release", 67.6f, "Release" },
        { 2, "500", "release", 19.9f, "Release" },
        { 2, "300 ms", "release", 0.0f, "Release" },
        { 3, "80", "punch", 80.0f, "Punch" },
        { 4, "10 %", "link", 10.0f, "Link" },
        { 5, "2.5", "attack", 2.5f, "Attack" },
        { 6, "-12", "target_value", -12.0f, "Target" },
        { 6, "-40", "target_value", -30.0f, "Target" },
    };
    for (const auto& c : cases)
    {
        const int before = undoNames().size();
        type (c.field, c.typed);
        // Expected values are written to one decimal, so the tolerance is a little over half of
        // that: 67.6404 passes against 67.6.
        EXPECT_NEAR (plain (c.id), c.expected, 0.051f) << c.typed;
        ASSERT_EQ (undoNames().size(), before + 1) << c.typed;
        // Descriptions come newest first, so index 0 is the step just made.
        EXPECT_EQ (undoNames()[0], c.step);
    }
}

TEST_F (ValueEditorTest, NothingChangesForJunkEscapeOrAnUntouchedField)
{
    setPlain ("drive", 12.34f);
    setPlain ("release", 10.0f);
    // The two changes above reach the parameter tree only when flushed. They are pushed through
    // first and then cleared, or they would turn up later as undo steps and spoil the count of 0
    // at the end.
    processor.flushParametersToTree();
    processor.guardedUndo().getUndoManager().clearUndoHistory();

    type (0, "abc");
    type (0, "");
    type (0, "20", false);      // Escape
    type (0, "12.3");           // what it opened with: not 12.34 rounded down
    // 10.0 is about 398 ms and is shown as 0.40; read back, 400 ms gives 100 * log10 (400 / 316) =
    // 10.24. A commit must therefore notice that the text is unchanged and skip the write.
    face.editValue (2);         // release 10.0 opens as 0.40 s; left as it is it must not become 10.2
    face.finishValueEdit (true);
    type (2, "0");              // no release time at all

    EXPECT_FLOAT_EQ (plain ("drive"), 12.34f);
    EXPECT_FLOAT_EQ (plain ("release"), 10.0f);
    EXPECT_EQ (undoNames().size(), 0);
}

TEST_F (ValueEditorTest, AFieldWhoseParameterMovesElsewhereIsCancelledNotWrittenBack)
{
    setPlain ("drive", 3.0f);
    face.editValue (0);
    face.valueEditor.setText ("20", false);

    // The knob is dragged (or a preset loads, or the host automates) while the field is open.
    setPlain ("drive", 5.0f);
    auto surface = test::makeSurface (1.0f);
    std::vector<juce::Rectangle<float>> dirty;
    // render is where an open field is checked against its parameter: it finds that drive has
    // moved since the field opened and closes the field without writing 20.
    face.render (surface, dirty);
    EXPECT_EQ (face.editField, -1);
    EXPECT_FALSE (face.valueEditor.isVisible());
    EXPECT_FLOAT_EQ (plain ("drive"), 5.0f);

    // Also when the commit comes before any render pass.
    face.editValue (0);
    face.valueEditor.setText ("20", false);
    setPlain ("drive", 6.0f);
    // Even a commit must not write the 20 here, since drive has gone from 5.0, where the field
    // opened, to 6.0. finishValueEdit has to make this check itself, as no render came between.
    face.finishValueEdit (true);
    EXPECT_FLOAT_EQ (plain ("drive"), 6.0f);
}

TEST_F (ValueEditorTest, OpeningAnotherFieldCommitsTheOpenOneFirst)
{
    face.editValue (0);
    face.valueEditor.setText ("9", false);
    face.editValue (1);
    EXPECT_FLOAT_EQ (plain ("drive"), 9.0f);
    EXPECT_EQ (face.editField, 1);
    EXPECT_EQ (face.valueEditor.getText(), "-1.0");

    // A close posted for the first field is stale by now.
    const int stale = face.editGeneration - 1;
    face.valueEditor.onFocusLossPosted (stale);
    face.valueEditor.onReturnPosted (stale);
    face.valueEditor.onEscapePosted (stale);
    EXPECT_EQ (face.editField, 1);

    // A current Return commits, a current Escape cancels.
    face.valueEditor.setText ("-2", false);
    face.valueEditor.onReturnPosted (face.editGeneration);
    EXPECT_EQ (face.editField, -1);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -2.0f);
    face.editValue (1);
    face.valueEditor.setText ("-5", false);
    face.valueEditor.onEscapePosted (face.editGeneration);
    EXPECT_EQ (face.editField, -1);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -2.0f);
}

TEST_F (ValueEditorTest, AResizeOrClosingTheCardCancelsTheEditItConcerns)
{
    face.editValue (0);
    face.valueEditor.setText ("9", false);
    // The editor's bounds were worked out for the old scale. A new layout drops the edit, and
    // drive keeps 0.0 instead of taking the typed 9.
    face.layout (1.25f);
    EXPECT_EQ (face.editField, -1);
    EXPECT_FLOAT_EQ (plain ("drive"), 0.0f);

    // The attack field stays open while the card opens, and is cancelled when it closes.
    face.editValue (5);
    face.valueEditor.setText ("4", false);
    face.setAdvancedShown (true);
    EXPECT_EQ (face.editField, 5);
    face.setAdvancedShown (false);
    EXPECT_EQ (face.editField, -1);
    EXPECT_FLOAT_EQ (plain ("attack"), 0.3f);
}

TEST_F (ValueEditorTest, TargetNudgeTable)
{
    struct Case
    {
        int kind;
        float value, step, expected;
        int expectedKind;
    };
    // A nudge keeps kinds 1 and 2 but turns kind 0 into 1, starting from the stored value: -14
    // plus 1 gives -13. Results stop at -30 and 30, so 29.5 plus 1 gives 30.
    const Case cases[] = {
        { 1, -14.0f, -1.0f, -15.0f, 1 }, { 1, -14.0f, -0.1f, -14.1f, 1 }, { 1, -30.0f, -1.0f, -30.0f, 1 },
        { 1, 29.5f, 1.0f, 30.0f, 1 },    { 2, -9.0f, 0.1f, -8.9f, 2 },    { 0, -14.0f, 1.0f, -13.0f, 1 },
    };
    for (const auto& c : cases)
    {
        setPlain ("target_kind", (float) c.kind);
        setPlain ("target_value", c.value);
        face.nudgeTarget (c.step);
        EXPECT_NEAR (plain ("target_value"), c.expected, 1e-4f) << c.value << " + " << c.step;
        EXPECT_EQ ((int) plain ("target_kind"), c.expectedKind);
        EXPECT_EQ (undoNames()[0], "Target");
    }
}
