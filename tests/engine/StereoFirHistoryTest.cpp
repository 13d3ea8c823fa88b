// The stereo FIR history against the plain one-channel history: each lane of
// a stereo convolution must be exactly what the scalar convolution of that
// channel gives, through runs of zeros (where the stereo history skips the
// arithmetic) and back.

#include <brimvault/engine/FirHistory.h>
#include <brimvault/engine/StereoFirHistory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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


// The folded forms for symmetric taps (stereo, and the one-channel one of
// FirHistory.h): against a long-double sum of the unfolded products they may
// differ only by rounding, and they must read only the first half of the taps
// (the rest here are NaN, so any read shows).
TEST (StereoFirHistoryTest, FoldedDotProductSumsSymmetricTapsFromTheirFirstHalf)
{
    for (int length : { 1, 2, 3, 4, 8, 9, 18, 19, 88, 115, 131 })
    {
        std::mt19937 rng (static_cast<unsigned> (length) + 100u);
        std::uniform_real_distribution<double> u (-1.0, 1.0);
        std::vector<double> taps (static_cast<size_t> (length));
        for (int k = 0; k < (length + 1) / 2; ++k)
            taps[static_cast<size_t> (k)] = taps[static_cast<size_t> (length - 1 - k)] = u (rng);

        std::vector<StereoPair> w (taps.size());
        for (auto& x : w)
            x = makePair (u (rng), u (rng));

        std::vector<StereoPair> halfTaps (taps.size(), makePair (std::nan (""), std::nan ("")));
        spreadTaps (taps.data(), (length + 1) / 2, 1.0, halfTaps.data());
        const StereoPair y = StereoFirHistory::foldedDotProduct (w.data(), halfTaps.data(), length);

        std::vector<double> halfScalarTaps (taps.begin(), taps.end()), left (taps.size());
        std::fill (halfScalarTaps.begin() + (length + 1) / 2, halfScalarTaps.end(), std::nan (""));
        for (size_t k = 0; k < w.size(); ++k)
            left[k] = w[k][0];
        EXPECT_EQ (foldedDotProduct (halfScalarTaps.data(), left.data(), length), y[0]) << "length " << length;

        for (int lane = 0; lane < 2; ++lane)
        {
            long double exact = 0.0L, magnitude = 0.0L;
            for (size_t k = 0; k < taps.size(); ++k)
            {
                exact += static_cast<long double> (w[k][lane]) * taps[k];
                magnitude += std::fabs (static_cast<long double> (w[k][lane]) * taps[k]);
            }
            EXPECT_NEAR (static_cast<double> (exact), y[lane], static_cast<double> (magnitude) * 1e-15) << "length " << length << ", lane " << lane;
        }
    }
}
