/*
 * Checks where the face puts its child components, which of them are visible, and how it reads the
 * style parameter. Layout turns unscaled design rectangles into pixel bounds at a given scale, and
 * the expected pixels are written out so that a change in rounding shows. The fixture only
 * attaches the face, so a test that needs bounds calls layout itself.
 */
#include "FaceFixture.h"

using namespace brimvault;
using brimvault::ui::Face;

namespace
{
struct LayoutTest : test::FaceTest
{
    LayoutTest() { face.attach (editor); }
    juce::Component editor;
};
} // namespace

TEST_F (LayoutTest, ComponentBoundsFollowTheScaleEachCoordinateRoundedTiesToEven)
{
    struct Case
    {
        float scale;
        const char* what;
        int index;
        juce::Rectangle<int> bounds;
    };
    // Position and size are rounded separately. Knob 0 at 1.6 has x 243 × 1.6 = 388.8 → 389, y 549
    // × 1.6 = 878.4 → 878 and size 78 × 1.6 = 124.8 → 125.
    const Case cases[] = {
        { 0.75f, "knob", 0, { 182, 412, 58, 58 } },    // 58.5 → 58
        { 1.0f, "knob", 0, { 243, 549, 78, 78 } },
        { 1.25f, "knob", 0, { 304, 686, 98, 98 } },    // 97.5 → 98
        { 1.5f, "knob", 0, { 364, 824, 117, 117 } },   // 364.5 → 364
        { 1.6f, "knob", 0, { 389, 878, 125, 125 } },
        { 0.75f, "knob", 5, { 117, 315, 36, 36 } },
        { 1.25f, "knob", 5, { 195, 525, 60, 60 } },
        { 0.75f, "key", 0, { 15, 426, 44, 20 } },      // right edge 59, not round (78 × 0.75) = 58
        { 1.25f, "key", 0, { 25, 710, 72, 32 } },      // 72.5 → 72, 32.5 → 32
        { 1.6f, "key", 0, { 32, 909, 93, 42 } },
        { 0.75f, "key", 15, { 741, 4, 27, 20 } },
        { 1.25f, "key", 15, { 1235, 6, 45, 32 } },     // 6.25 → 6
        { 1.5f, "key", 15, { 1482, 8, 54, 39 } },      // 7.5 → 8
        { 1.6f, "key", 15, { 1581, 8, 58, 42 } },
        { 1.6f, "key", 34, { 928, 747, 205, 42 } },
        { 0.75f, "hit", 0, { 197, 432, 28, 14 } },     // 28.5 → 28, 13.5 → 14
        { 1.5f, "hit", 0, { 394, 864, 57, 27 } },      // 394.5 → 394
        { 0.75f, "hit", 3, { 381, 462, 51, 12 } },
        { 1.6f, "hit", 3, { 813, 986, 109, 26 } },
        { 1.25f, "hit", 6, { 1168, 360, 75, 32 } },    // 1167.5 → 1168, 32.5 → 32
        { 1.6f, "hit", 9, { 1322, 64, 48, 758 } },
    };
    for (const auto& c : cases)
    {
        // The same face is laid out again for each case, so no result may depend on the scale
        // before it.
        face.layout (c.scale);
        // The casts give the three branches one common pointer type. Any word other than knob or
        // key selects a hit area.
        const juce::Component* component = juce::String (c.what) == "knob" ? (juce::Component*) &face.knobs[(size_t) c.index]->knob
                                         : juce::String (c.what) == "key"  ? (juce::Component*) &face.keys[(size_t) c.index]
                                                                           : (juce::Component*) &face.hits[(size_t) c.index];
        EXPECT_EQ (component->getBounds(), c.bounds) << c.what << " " << c.index << " at " << c.scale;
    }
}

TEST_F (LayoutTest, ValueFieldsLieUnderTheirKnobs)
{
    for (int i = 1; i <= 4; ++i)
    {
        const auto knob = Face::knobRect (i), field = Face::valueHitRect (i);
        // The four centres lie 76 units apart, at 390, 466, 542 and 618.
        EXPECT_FLOAT_EQ (knob.getCentreX(), 390.0f + 76.0f * (float) (i - 1));
        EXPECT_FLOAT_EQ (field.getCentreX(), knob.getCentreX());
        EXPECT_EQ (Face::hitRect (i), field);
    }
    // In unscaled units. At 1.25 the left edge becomes 1167.5 and rounds to 1168, as in the table
    // above.
    EXPECT_EQ (Face::hitRect (6), juce::Rectangle<float> (934, 288, 60, 26));
}

TEST_F (LayoutTest, AttachLeavesTheAdvancedControlsCodecKeyAndBackToNormalKeyHidden)
{
    EXPECT_FALSE (face.advancedShown);
    EXPECT_FALSE (face.overlayDirty);
    EXPECT_FALSE (face.keys[6].isVisible());
    EXPECT_FALSE (face.keys[34].isVisible());
    EXPECT_FALSE (face.valueEditor.isVisible());
    EXPECT_FALSE (face.knobs[5]->knob.isVisible());
    EXPECT_FALSE (face.hits[5].isVisible());
    for (int i = 25; i <= 33; ++i)
        EXPECT_FALSE (face.keys[(size_t) i].isVisible()) << i;
    for (int i = 0; i <= 24; ++i)
        EXPECT_EQ (face.keys[(size_t) i].isVisible(), i != 6) << i;
    // Six knobs, ten hit areas, the value editor and 35 keys make 52. Hidden components are
    // children too and count.
    EXPECT_EQ (editor.getNumChildComponents(), 6 + 10 + 1 + 35);

    face.setAdvancedShown (true);
    EXPECT_TRUE (face.overlayDirty);
    EXPECT_TRUE (face.knobs[5]->knob.isVisible());
    for (int i = 25; i <= 33; ++i)
        EXPECT_TRUE (face.keys[(size_t) i].isVisible()) << i;
    // Showing the advanced controls must not reveal the codec key, which stays hidden.
    EXPECT_FALSE (face.keys[6].isVisible());

    // The advanced controls lie above everything else after a layout.
    face.layout (1.0f);
    // A higher child index means nearer the front, so the attack knob must come after key 24, and
    // its hit area after the knob.
    const int attackAt = editor.getIndexOfChildComponent (&face.knobs[5]->knob);
    EXPECT_GT (attackAt, editor.getIndexOfChildComponent (&face.keys[24]));
    EXPECT_GT (editor.getIndexOfChildComponent (&face.hits[5]), attackAt);
}

TEST_F (LayoutTest, StyleIndexFollowsTheStyleChoice)
{
    for (int style = 0; style <= 2; ++style)
    {
        setPlain ("style", (float) style);
        EXPECT_EQ (face.styleIndex(), style);
    }
    // A value that is not a number still gives a style.
    param ("style").setValueNotifyingHost (std::nanf (""));
    // Which style is chosen does not matter here, only that the index stays within the three that
    // exist.
    EXPECT_GE (face.styleIndex(), 0);
    EXPECT_LE (face.styleIndex(), 2);

    // The background painter remembers the style it painted.
    setPlain ("style", 2.0f);
    auto surface = test::makeSurface (1.0f);
    // Makes sure that the painted style is not already 2, so the check after painting proves that
    // repaintAll recorded it.
    EXPECT_NE (face.paintedStyle, face.styleIndex());
    face.repaintAll (surface);
    EXPECT_EQ (face.paintedStyle, 2);
}
