#include "HistoryCompose.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace brimvault::ui::historycompose;

// The four-pixel path gives the reference's bits for any valid premultiplied
// source over any opaque panel pixel, at every run length and offset.
TEST (HistoryComposeTest, FastRunEqualsReference)
{
    std::mt19937 random (11);
    const auto premultiplied = [&random] {
        const std::uint32_t a = random() % 4 == 0 ? (random() % 2) * 255u : random() % 256;
        const auto channel = [&] { return a == 0 ? 0u : random() % (a + 1); };
        return (a << 24) | (channel() << 16) | (channel() << 8) | channel();
    };

    std::vector<std::uint32_t> source (1031), panel (1031), fast (1031), reference (1031);
    for (int trial = 0; trial < 200; ++trial)
    {
        for (size_t i = 0; i < source.size(); ++i)
        {
            source[i] = premultiplied();
            panel[i] = 0xff000000u | (random() & 0x00ffffffu);
        }
        const int offset = trial % 7, count = (int) (random() % (source.size() - 7));
        overRun (fast.data() + offset, panel.data() + offset, source.data() + offset, count);
        overRunReference (reference.data() + offset, panel.data() + offset, source.data() + offset, count);
        for (int i = offset; i < offset + count; ++i)
            ASSERT_EQ (fast[(size_t) i], reference[(size_t) i]) << trial << " " << i;
    }
}

// Transparent words leave the panel pixel as it is, opaque ones replace it,
// and a half-covering word takes half of the panel, rounded.
TEST (HistoryComposeTest, OverOperationEdgeCases)
{
    const std::uint32_t panel = 0xff204060u;
    EXPECT_EQ (over (0u, panel), panel);
    EXPECT_EQ (over (0xff112233u, panel), 0xff112233u);
    EXPECT_EQ (over (0x80000000u, 0xffffffffu), 0xff7f7f7fu);
    EXPECT_EQ (over (0x80402010u, 0xff000000u), 0xff402010u);
}
