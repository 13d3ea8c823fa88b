/*
 * Checks the plug-in's parameter set against one hand-written table, so that a changed id, order,
 * range, default or choice list fails a test. The fixture builds a fresh host for each test and
 * gives access to the same parameters in two ways: by index through the processor, and by id
 * through the value tree. The first test proves order and identity, the second proves ranges and
 * defaults in plain units, and the last two prove the mapping between plain and normalised values.
 */
#include "../support/ParameterHost.h"
#include <gtest/gtest.h>

namespace
{
    struct ParameterLayoutTest : ::testing::Test
    {
        brimvault::test::ParameterHost host;
        juce::AudioProcessor& processor = host.processor;
        juce::AudioProcessorValueTreeState& tree = host.tree;
    };

    enum class Kind { floating, choice, boolean };

    struct Expected
    {
        const char* id;
        const char* name;
        Kind kind;
        float minimum, maximum, step, skew, defaultValue;
        const char* label;
        juce::StringArray choices;
    };

    const std::vector<Expected>& expectedParameters()
    {
        // The rows stand in creation order, because the first test compares them by index. The
        // plain values are in the parameter's own unit, and for a choice they are indices: style
        // runs from 0 to 2 for three entries and its default 1 is "Punch".
        static const std::vector<Expected> table = {
            { "style", "Style", Kind::choice, 0, 2, 1, 1, 1, "", { "Clear", "Punch", "Dense" } },
            { "drive", "Drive", Kind::floating, 0, 30, 0.01f, 1, 0, "dB", {} },
            { "ceiling", "Ceiling", Kind::floating, -12, 0, 0.01f, 1, -1, "dBTP", {} },
            { "release", "Release", Kind::floating, 0, 100, 0.1f, 1, 50, "%", {} },
            { "attack", "Attack", Kind::floating, 0.1f, 10, 0.01f, 0.5f, 0.3f, "ms", {} },
            { "punch", "Punch", Kind::floating, 0, 100, 0.1f, 1, 50, "%", {} },
            { "link", "Link", Kind::floating, 0, 100, 0.1f, 1, 75, "%", {} },
            { "curve", "Curve", Kind::choice, 0, 1, 1, 1, 1, "", { "Smooth", "Converter" } },
            { "contain", "Contain", Kind::boolean, 0, 1, 1, 1, 1, "", {} },
            { "codec_margin_auto", "Codec Margin", Kind::boolean, 0, 1, 1, 1, 0, "", {} },
            { "listen", "Listen", Kind::choice, 0, 3, 1, 1, 0, "", { "Normal", "Unity", "Delta", "Codec" } },
            { "target_kind", "Target", Kind::choice, 0, 3, 1, 1, 1, "", { "Off", "Integrated", "Short-term max", "PLR" } },
            { "target_value", "Target Value", Kind::floating, -30, 30, 0.1f, 1, -8, "LUFS", {} },
            { "dither", "Dither", Kind::choice, 0, 2, 1, 1, 0, "", { "Off", "24-bit", "16-bit" } },
            { "noise_shaping", "Noise Shaping", Kind::boolean, 0, 1, 1, 1, 0, "", {} },
            { "quality", "Quality", Kind::choice, 0, 1, 1, 1, 0, "", { "Master", "Live" } },
            { "bypass", "Bypass", Kind::boolean, 0, 1, 1, 1, 0, "", {} },
        };
        return table;
    }
}

TEST_F (ParameterLayoutTest, SeventeenParametersInTheOrderOfCreation)
{
    const auto& params = processor.getParameters();
    const auto& expected = expectedParameters();
    // This stops the test on a wrong count, so the loop below can index both lists with the same
    // i.
    ASSERT_EQ (params.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].id) << "index " << i;
        EXPECT_EQ (p->getName (100), expected[i].name) << expected[i].id;
        EXPECT_EQ (p->getVersionHint(), 1) << expected[i].id;
        // The array of ids is indexed side by side with the parameters, so its order must be the
        // creation order too. The comparison is by text, not by pointer.
        EXPECT_STREQ (brimvault::parameterIds[i], expected[i].id);
    }
}

TEST_F (ParameterLayoutTest, RangesDefaultsLabelsAndChoices)
{
    for (const auto& e : expectedParameters())
    {
        SCOPED_TRACE (e.id);
        auto* p = tree.getParameter (e.id);
        ASSERT_NE (p, nullptr);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum);
        EXPECT_FLOAT_EQ (range.end, e.maximum);
        // getDefaultValue() is normalised, so it is converted back to plain units before the
        // comparison. The raw value in the tree is already plain, and a fresh host must start at
        // the default.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue);
        EXPECT_FLOAT_EQ (tree.getRawParameterValue (e.id)->load(), e.defaultValue);

        // Step, skew and label are compared for the floating kind alone. A choice is compared by
        // its whole list, order included, since a stored index means nothing without that order.
        switch (e.kind)
        {
            case Kind::floating:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                EXPECT_FLOAT_EQ (range.interval, e.step);
                EXPECT_FLOAT_EQ (range.skew, e.skew);
                EXPECT_EQ (p->getLabel(), e.label);
                break;
            case Kind::choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->choices, e.choices);
                break;
            }
            case Kind::boolean:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
                break;
        }
    }
}

// The attack knob's skew puts its default well above the middle of a linear
// mapping; a lost skew moves every stored attack value.
TEST_F (ParameterLayoutTest, AttackSkewShapesTheNormalisedScale)
{
    auto* attack = tree.getParameter ("attack");
    // Computed by hand: (0.3 - 0.1) / 9.9 is 0.0202, and the power 0.5 makes it about 0.142.
    // Without the skew the default would sit at 0.020.
    const float expected = std::pow ((0.3f - 0.1f) / (10.0f - 0.1f), 0.5f);
    EXPECT_NEAR (attack->getDefaultValue(), expected, 1e-6f);
    // The way back raises to 1 / 0.5, so 0.5 becomes 0.25 and the plain value is 2.575 ms. The
    // tolerance of 0.01 leaves room for snapping to the 0.01 step.
    EXPECT_NEAR (attack->convertFrom0to1 (0.5f), 0.1f + 9.9f * 0.25f, 0.01f);
}

// Steps count from the start of the range, not from zero: -14.04 lies 159.6 steps of 0.1 above
// -30, which rounds to 160 steps and gives -14.0. The last two cases lie outside their range and
// must land on its nearest end.
TEST_F (ParameterLayoutTest, PlainValuesSnapToTheStep)
{
    struct Case { const char* id; float plain; float snapped; };
    const Case cases[] = {
        { "drive", 12.3456f, 12.35f },
        { "release", 33.33f, 33.3f },
        { "target_value", -14.04f, -14.0f },
        { "drive", 45.0f, 30.0f },
        { "ceiling", -20.0f, -12.0f },
    };
    for (const auto& c : cases)
    {
        auto* p = tree.getParameter (c.id);
        EXPECT_NEAR (p->convertFrom0to1 (p->convertTo0to1 (c.plain)), c.snapped, 1e-4f) << c.id << " " << c.plain;
    }
}
