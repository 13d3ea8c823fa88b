// The stereo FIR history against the plain one-channel history: each lane of
// a stereo convolution must be exactly what the scalar convolution of that
// channel gives, through runs of zeros (where the stereo history skips the
// arithmetic) and back.

#include <brimvault/engine/FirHistory.h>
#include <brimvault/engine/StereoFirHistory.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace brimvault::engine;

TEST (StereoFirHistoryTest, EachLaneMatchesTheScalarConvolution)
{
    for (int length : { 1, 3, 12, 18, 88, 115, 131 })
    {
        std::mt19937 rng (static_cast<unsigned> (length));
        std::uniform_real_distribution<double> u (-1.0, 1.0);
        std::vector<double> taps (static_cast<size_t> (length));
        for (auto& t : taps)
            t = u (rng);
        std::vector<StereoPair> spread (taps.size());
        spreadTaps (taps.data(), length, 1.0, spread.data());

        StereoFirHistory stereo (length);
        FirHistory left (length), right (length);

        for (int i = 0; i < 6 * length + 400; ++i)
        {
            // Stretches of silence longer than the history, single zeros, and
            // one lane silent while the other is not.
            const bool silent = (i / (length + 7)) % 3 == 1;
            const double l = silent ? 0.0 : u (rng);
            const double r = silent || i % 5 == 0 ? 0.0 : u (rng);
            stereo.push (makePair (l, r));
            left.push (l);
            right.push (r);

            const StereoPair y = stereo.convolve (spread.data());
            ASSERT_EQ (leftOf (y), left.convolve (taps.data())) << "length " << length << ", sample " << i;
            ASSERT_EQ (rightOf (y), right.convolve (taps.data())) << "length " << length << ", sample " << i;
            ASSERT_EQ (leftOf (stereo.at (length - 1)), left.at (length - 1));
        }

        stereo.reset();
        EXPECT_EQ (leftOf (stereo.convolve (spread.data())), 0.0);
    }
}

