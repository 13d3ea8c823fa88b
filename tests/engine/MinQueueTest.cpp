#include <brimvault/engine/MinQueue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using brimvault::engine::MinQueue;

namespace
{
    double bruteForceMinimum (const std::vector<double>& pushed, int window)
    {
        const size_t n = std::min (pushed.size(), static_cast<size_t> (window));
        return *std::min_element (pushed.end() - static_cast<long> (n), pushed.end());
    }
}

// Random windows that grow and shrink from call to call, over values with many
// repeats (equal values must not drop the newer one) and long monotonic runs
// (the queue fills up to the window). A value that left a shorter window stays
// gone, so a growing window reaches back one more sample per call: the reference
// tracks that effective window.
TEST (MinQueueTest, MatchesBruteForceOverChangingWindows)
{
    struct Case
    {
        int maxWindow;
        int levels;      // distinct values the input draws from (few = many ties)
        int holdWindow;  // calls a window is kept before it changes (1 = every call)
    };

    const Case cases[] = {
        { 1, 5, 1 }, { 2, 3, 1 }, { 7, 4, 1 }, { 30, 1000000, 3 }, { 64, 2, 17 }, { 62, 10, 1 }, { 300, 50, 40 },
    };

    std::mt19937 rng (3);

    for (const auto& c : cases)
    {
        MinQueue queue (c.maxWindow);
        std::uniform_int_distribution<int> level (0, c.levels - 1);
        std::uniform_int_distribution<int> windowOf (1, c.maxWindow);
        std::uniform_int_distribution<int> shape (0, 3);

        std::vector<double> pushed;
        int window = windowOf (rng);
        int effective = 0;

        for (int i = 0; i < 20000; ++i)
        {
            if (i % c.holdWindow == 0)
                window = windowOf (rng);

            double v;
            switch ((i / 500) % 4 == 3 ? shape (rng) : 0)
            {
                case 1: v = i;  break;   // rising: the queue holds the whole window
                case 2: v = -i; break;   // falling: every push clears it
                default: v = level (rng) * 0.25 - 1.0; break;
            }

            pushed.push_back (v);
            effective = std::min (window, effective + 1);
            ASSERT_EQ (queue.push (v, window), bruteForceMinimum (pushed, effective))
                << "max window " << c.maxWindow << ", call " << i << ", window " << window;
        }
    }
}

TEST (MinQueueTest, GrowingWindowDoesNotBringBackExpiredValues)
{
    MinQueue queue (8);
    EXPECT_EQ (queue.push (-5.0, 8), -5.0);
    EXPECT_EQ (queue.push (1.0, 1), 1.0);   // -5 leaves the window of one
    EXPECT_EQ (queue.push (2.0, 8), 1.0);   // and does not return when it widens
    EXPECT_EQ (queue.push (3.0, 8), 1.0);
}

TEST (MinQueueTest, CapacityIsPowerOfTwoAboveWindowPlusTwo)
{
    struct Case { int maxWindow; int capacity; };
    const Case cases[] = { { 0, 2 }, { 1, 4 }, { 2, 4 }, { 3, 8 }, { 6, 8 }, { 7, 16 }, { 4798, 8192 } };

    for (const auto& c : cases)
        EXPECT_EQ (MinQueue (c.maxWindow).capacity(), c.capacity) << c.maxWindow;
}

// A window the queue was not sized for is held to what fits: the results stay
// minima of recent values and nothing is overwritten.
TEST (MinQueueTest, OversizedAndEmptyWindowsAreHeld)
{
    MinQueue queue (5);   // capacity 8: windows up to 7
    std::vector<double> pushed;
    for (int i = 0; i < 100; ++i)
    {
        pushed.push_back (i);
        ASSERT_EQ (queue.push (i, 1000), bruteForceMinimum (pushed, 7)) << i;
    }

    EXPECT_EQ (queue.push (-1.0, 0), -1.0);
    EXPECT_EQ (queue.push (5.0, -3), 5.0);
}

TEST (MinQueueTest, ResetForgetsEverything)
{
    MinQueue queue (16);
    for (int i = 0; i < 40; ++i)
        queue.push (-100.0 + i, 16);

    queue.reset();
    EXPECT_EQ (queue.push (3.0, 16), 3.0);
    EXPECT_EQ (queue.push (4.0, 16), 3.0);
    EXPECT_EQ (queue.push (2.0, 1), 2.0);
}
