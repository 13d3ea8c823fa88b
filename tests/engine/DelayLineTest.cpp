#include <brimvault/engine/DelayLine.h>
#include <brimvault/engine/StereoDelayLine.h>

#include <gtest/gtest.h>

#include <vector>

using brimvault::engine::DelayLine;
using brimvault::engine::StereoDelayLine;

TEST (DelayLineTest, ReturnsValuePushedLengthCallsEarlier)
{
    struct Case { int length; double fill; int expectedLength; };
    const Case cases[] = { { 0, 0.0, 0 }, { 1, 0.0, 1 }, { 5, 0.0, 5 }, { 50, 1.0, 50 }, { 479, -2.0, 479 }, { -4, 0.0, 0 } };

    for (const auto& c : cases)
    {
        DelayLine line (c.length, c.fill);
        ASSERT_EQ (line.length(), c.expectedLength);

        // Two passes: the second after a reset must behave like the first.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < 3 * c.expectedLength + 10; ++i)
            {
                const double want = i < c.expectedLength ? c.fill : static_cast<double> (i - c.expectedLength);
                ASSERT_EQ (line.push (i), want) << "length " << c.length << ", push " << i << ", pass " << pass;
            }
            line.reset();
        }
    }
}

// The fill value is what reset restores: a gain delay filled with 1.0 starts at
// unity again after every reset, not at 0.
TEST (DelayLineTest, ResetRestoresFillValue)
{
    DelayLine line (4);
    line.fill (1.0);
    for (int i = 0; i < 7; ++i)
        line.push (0.5);

    line.reset();
    std::vector<double> out;
    for (int i = 0; i < 6; ++i)
        out.push_back (line.push (0.25));
    EXPECT_EQ (out, (std::vector<double> { 1.0, 1.0, 1.0, 1.0, 0.25, 0.25 }));

    // Preparing again takes the new length and fill value.
    line.prepare (2);
    EXPECT_EQ (line.push (9.0), 0.0);
    EXPECT_EQ (line.push (8.0), 0.0);
    EXPECT_EQ (line.push (7.0), 9.0);
}

// Looking ahead must name exactly what the next pushes return, from every
// position of the ring (the read index wraps) and for every reach up to the
// delay's length.
TEST (DelayLineTest, UpcomingNamesWhatTheNextPushesReturn)
{
    for (int length : { 1, 2, 3, 7, 16 })
    {
        DelayLine line (length, -1.0);
        double next = 0.0;
        for (int start = 0; start < 2 * (length + 1); ++start)
        {
            std::vector<double> ahead;
            for (int k = 0; k < length; ++k)
                ahead.push_back (line.upcoming (k));

            std::vector<double> pushed;
            for (int k = 0; k < length; ++k)
                pushed.push_back (line.push (next++));
            // Each pass moves the ring's position back by one slot, so the
            // passes start from every slot in turn.
            ASSERT_EQ (ahead, pushed) << "length " << length << ", start " << start;
        }
    }
}

// The stereo line gives each channel what a DelayLine of the same length
// gives it, push by push and in every look ahead, before and after a reset.
TEST (DelayLineTest, StereoLineDelaysEachChannelAsAMonoLine)
{
    for (int length : { -3, 0, 1, 2, 7, 143 })
    {
        StereoDelayLine stereo (length);
        DelayLine monoL (length), monoR (length);
        ASSERT_EQ (stereo.length(), monoL.length());

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < 3 * stereo.length() + 10; ++i)
            {
                for (int k = 0; k < stereo.length(); ++k)
                {
                    ASSERT_EQ (stereo.upcoming (0, k), monoL.upcoming (k)) << "length " << length << ", push " << i;
                    ASSERT_EQ (stereo.upcoming (1, k), monoR.upcoming (k)) << "length " << length << ", push " << i;
                }
                // Every stretch of the look ahead at once, wrapping or not.
                for (int from = 0; from < stereo.length(); from += 3)
                {
                    const int n = stereo.length() - from;
                    std::vector<double> l (static_cast<size_t> (n)), r (static_cast<size_t> (n));
                    stereo.upcomingRun (from, n, l.data(), r.data());
                    for (int k = 0; k < n; ++k)
                    {
                        ASSERT_EQ (l[static_cast<size_t> (k)], monoL.upcoming (from + k)) << "length " << length << ", push " << i;
                        ASSERT_EQ (r[static_cast<size_t> (k)], monoR.upcoming (from + k)) << "length " << length << ", push " << i;
                    }
                }
                double l = i + 0.25, r = -i - 0.5;
                stereo.push (l, r);
                ASSERT_EQ (l, monoL.push (i + 0.25)) << "length " << length << ", push " << i << ", pass " << pass;
                ASSERT_EQ (r, monoR.push (-i - 0.5)) << "length " << length << ", push " << i << ", pass " << pass;
            }
            stereo.reset();
            monoL.reset();
            monoR.reset();
        }
    }
}
