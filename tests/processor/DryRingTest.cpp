#include <brimvault/processor/DryRing.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using brimvault::processor::DryRing;

// Chunks of uneven length, many times round the ring: every delayed read
// gives the input that many samples back (silence before the first), both
// channels apart, wherever the chunk's write wrapped.
TEST (DryRingTest, DelayedReadsGiveTheInputLatencySamplesBack)
{
    for (int latency : { 0, 1, 37, 200 })
    {
        constexpr int largestChunk = 64;
        DryRing ring;
        ring.prepare (latency, largestChunk);
        std::vector<float> history;   // every input sample so far, left channel
        int n = 1;

        for (int call = 0; call < 60; ++call)
        {
            std::vector<float> left ((size_t) n), right ((size_t) n);

            for (int k = 0; k < n; ++k)
            {
                left[(size_t) k] = (float) (history.size() + (size_t) k + 1);
                right[(size_t) k] = -left[(size_t) k];
            }

            const int start = ring.write (left.data(), right.data(), n);
            const auto before = (long) history.size();
            history.insert (history.end(), left.begin(), left.end());

            for (int k = 0; k < n; ++k)
            {
                const long at = before + k - latency;
                const float expected = at < 0 ? 0.0f : history[(size_t) at];
                ASSERT_EQ (ring.delayedLeft (start, k), expected) << latency << " call " << call << " k " << k;
                ASSERT_EQ (ring.delayedRight (start, k), -expected) << latency << " call " << call << " k " << k;
            }

            n = n * 7 % largestChunk + 1;
        }

        EXPECT_GT ((int) history.size(), 3 * ring.size()) << latency;
    }
}
} // namespace
