/*
 * Feeds MeterFrame batches to a HistoryView and checks the HistoryFrame entries, indices and
 * repaint flags that come out. The push tests go from single frames, through random batches
 * compared with plain vectors, to a ring that has wrapped and is then cleared. The settings test
 * works on flags instead: settingsChanged raises them and draw lowers them, so a view has to be
 * settled and drawn before a change can be measured. Views are local to a test or a table row, so
 * no history carries over between them.
 */
#include "HistoryFixture.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

using namespace brimvault::test;
using brimvault::ui::HistoryFrame;

namespace
{
// NaN compares unequal even to itself, so a plain comparison neither clamps it nor sees two NaN
// settings as equal. Both situations have rows in the tables below.
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One row of the conversion table: set edits a fresh frame, and one field of the resulting entry
// is compared with expected.
struct ConversionCase
{
    const char* name;
    std::function<void (MeterFrame&)> set;
    // A pointer to member lets one loop check a different field per row; it is applied to the
    // entry with .* below.
    float HistoryFrame::*field;
    float expected;
};
} // namespace

// One frame's slots become the history entry's; outside values are held to
// what the display can draw (silence or full scale), never NaN.
TEST (HistoryStoreTest, ConvertsOneFrame)
{
    // Peaks convert as 20 * log10 (amplitude), so 0.5 gives -6.0206 and 0.1 gives -20. RMS comes
    // from a mean square and uses 10 * log10, so 0.01 also gives -20.
    const ConversionCase cases[] = {
        { "zero peaks are silence", [] (MeterFrame&) {}, &HistoryFrame::outPeakDb, -200.0f },
        { "left zero", [] (MeterFrame&) {}, &HistoryFrame::leftPeakDb, -200.0f },
        { "right zero", [] (MeterFrame&) {}, &HistoryFrame::rightPeakDb, -200.0f },
        { "half amplitude", [] (MeterFrame& f) { f[0] = 0.5f; }, &HistoryFrame::outPeakDb, -6.0206f },
        { "right peak from slot 2", [] (MeterFrame& f) { f[2] = 0.1f; }, &HistoryFrame::rightPeakDb, -20.0f },
        { "below 1e-10 is silence", [] (MeterFrame& f) { f[0] = 1.0e-11f; }, &HistoryFrame::outPeakDb, -200.0f },
        { "both mean square from slot 8", [] (MeterFrame& f) { f[8] = 0.25f; f[3] = 0.5f; }, &HistoryFrame::meanSquare, 0.25f },
        { "left mean square from slot 3", [] (MeterFrame& f) { f[3] = 0.5f; }, &HistoryFrame::leftMeanSquare, 0.5f },
        { "negative reduction is 0", [] (MeterFrame& f) { f[6] = -3.0f; }, &HistoryFrame::grA, 0.0f },
        { "B above A is A", [] (MeterFrame& f) { f[6] = 4.0f; f[9] = 7.0f; }, &HistoryFrame::grB, 4.0f },
        { "B below A stays", [] (MeterFrame& f) { f[6] = 4.0f; f[9] = 2.0f; }, &HistoryFrame::grB, 2.0f },
        { "short-term from slot 10", [] (MeterFrame& f) { f[10] = -14.0f; }, &HistoryFrame::shortTermLufs, -14.0f },
        { "momentary from slot 11", [] (MeterFrame& f) { f[11] = -9.0f; }, &HistoryFrame::momentaryLufs, -9.0f },
        { "true peak from slot 7", [] (MeterFrame& f) { f[7] = 1.0f; }, &HistoryFrame::truePeakDb, 0.0f },
        // Bad input.
        { "NaN peak is silence", [] (MeterFrame& f) { f[0] = nanValue; }, &HistoryFrame::outPeakDb, -200.0f },
        { "infinite peak is full scale", [] (MeterFrame& f) { f[0] = inf; }, &HistoryFrame::outPeakDb, 60.0f },
        { "huge peak is full scale", [] (MeterFrame& f) { f[1] = 1.0e30f; }, &HistoryFrame::leftPeakDb, 60.0f },
        { "NaN reduction is 0", [] (MeterFrame& f) { f[6] = nanValue; }, &HistoryFrame::grA, 0.0f },
        { "NaN B is 0", [] (MeterFrame& f) { f[6] = 5.0f; f[9] = nanValue; }, &HistoryFrame::grB, 0.0f },
        { "infinite reduction is held", [] (MeterFrame& f) { f[6] = inf; }, &HistoryFrame::grA, 200.0f },
        { "NaN mean square is 0", [] (MeterFrame& f) { f[8] = nanValue; }, &HistoryFrame::meanSquare, 0.0f },
        { "negative mean square is 0", [] (MeterFrame& f) { f[4] = -1.0f; }, &HistoryFrame::rightMeanSquare, 0.0f },
        { "NaN mean square gives silent RMS", [] (MeterFrame& f) { f[8] = nanValue; }, &HistoryFrame::rmsDb, -200.0f },
        { "NaN loudness is undefined", [] (MeterFrame& f) { f[10] = nanValue; }, &HistoryFrame::shortTermLufs, -200.0f },
        { "infinite loudness is full scale", [] (MeterFrame& f) { f[11] = inf; }, &HistoryFrame::momentaryLufs, 60.0f },
        { "the first frame's hold is its own peak", [] (MeterFrame& f) { f[0] = 0.5f; }, &HistoryFrame::peakHoldDb, -6.0206f },
        { "one frame's RMS is its mean square", [] (MeterFrame& f) { f[8] = 0.01f; }, &HistoryFrame::rmsDb, -20.0f },
    };

    for (const auto& c : cases)
    {
        // A new view per row keeps the hold and the RMS down to one frame. With a shared view,
        // neighbouring rows would raise the hold and enter the mean.
        HistoryView view;
        auto f = MeterFrame();
        c.set (f);
        // The entry at index 0 means something only once the frame has been taken, hence ASSERT
        // and not EXPECT.
        ASSERT_EQ (view.push (&f, 1), 1);
        EXPECT_NEAR (view.frameAt (0).*c.field, c.expected, 1.0e-3f) << c.name;
    }
}

// A plain vector of every frame is the oracle for the ring: the hold of a
// frame is the largest peak of it and its neighbours (the newest waits for
// its successor), the RMS the mean of the last nine mean squares.
TEST (HistoryStoreTest, RingMatchesPlainHistory)
{
    // The fixed seed repeats the same frames on each run with a given standard library, so a
    // failing index can be looked at again.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (0.0f, 1.0f);
    // A batch is at most half of the 4096 entries the ring keeps, and its varying size makes
    // writes start at different slots and run across the end.
    std::uniform_int_distribution<int> batchSize (1, 2048);

    HistoryView view;
    // These vectors drop nothing, so a position in them is the same number as the view's absolute
    // frame index.
    std::vector<float> peaks, meanSquares;
    std::vector<MeterFrame> batch;

    // At least 12000 frames go through 4096 slots, so the ring wraps twice or more (at frames 4096
    // and 8192).
    while (peaks.size() < 12000)
    {
        batch.resize ((size_t) batchSize (random));
        for (auto& f : batch)
        {
            f = MeterFrame::silent();
            // About one frame in five is exactly zero, so the silence branch is mixed in with
            // ordinary levels and also meets the hold of its neighbours.
            f[0] = random() % 5 == 0 ? 0.0f : level (random);
            f[8] = level (random) * level (random);
            // The peak is compared exactly further down, so this expression must round to the same
            // float as the store's. The limit fits the floor: 20 * log10 (1e-10) is -200.
            peaks.push_back (f[0] > 1.0e-10f ? 20.0f * std::log10 (f[0]) : -200.0f);
            meanSquares.push_back (f[8]);
        }
        ASSERT_EQ (view.push (batch.data(), (int) batch.size()), (int) batch.size());

        const auto newest = (std::int64_t) peaks.size() - 1;
        ASSERT_EQ (view.getWriteIndex(), newest);
        // The ring keeps 4096 frames, newest included. Until it is full the subtraction is
        // negative and the oldest index stays 0.
        ASSERT_EQ (view.getOldestIndex(), std::max<std::int64_t> (0, newest - 4095));

        // The whole kept range is checked after each batch, not just the new frames, because a new
        // batch still changes the hold of the frame that was newest before it.
        for (auto i = view.getOldestIndex(); i <= newest; ++i)
        {
            const auto at = (size_t) i;
            // The newest frame's hold is its own peak until its successor arrives.
            float hold = peaks[at];
            // Frame 0 has no predecessor, and -200 can't raise its hold. For the oldest kept frame
            // the predecessor has already left the ring but still counts, so a hold can't be
            // recomputed from the ring's contents alone.
            if (i < newest)
                hold = std::max ({ hold, peaks[at + 1], i > 0 ? peaks[at - 1] : -200.0f });

            // Near the start fewer than nine values exist and n follows that: frame 3 averages
            // frames 0 to 3, frame 20 averages frames 12 to 20.
            double sum = 0.0;
            int n = 0;
            for (auto j = std::max<std::int64_t> (0, i - 8); j <= i; ++j, ++n)
                sum += meanSquares[(size_t) j];

            const auto& h = view.frameAt (i);
            ASSERT_EQ (h.outPeakDb, peaks[at]) << i;
            ASSERT_EQ (h.peakHoldDb, hold) << i;
            // The RMS gets a small tolerance, as a mean summed another way may round differently.
            // The floor of 1e-20 corresponds to 10 * log10 (1e-20) = -200 dB.
            ASSERT_NEAR (h.rmsDb, 10.0 * std::log10 (std::max (1.0e-20, sum / n)), 1.0e-4) << i;
        }
    }
}

// The second batch of 2500 crosses the end of the ring: frames 4096 to 4999 replace the entries in
// slots 0 to 903, which leaves frame 904 as the oldest.
TEST (HistoryStoreTest, FiveThousandPushesWrapTheRing)
{
    HistoryView view;
    std::vector<MeterFrame> frames (5000);
    // Peaks repeat every 100 frames from -0.05 down to -9.95 dB, so a value tells which frame was
    // read: 4999 % 100 = 99 gives -9.95, and 904 % 100 = 4 gives -0.45.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = steadyFrame (-(double) (i % 100) / 10.0 - 0.05, -200.0);

    view.push (frames.data(), 2500);
    view.push (frames.data() + 2500, 2500);

    EXPECT_EQ (view.getWriteIndex(), 4999);
    EXPECT_EQ (view.getOldestIndex(), 904);
    // The newest frame sits in slot 4999 & 4095 = 903, the oldest in slot 904.
    EXPECT_EQ (&view.frameAt (4999), &view.frameAt (903));
    EXPECT_NEAR (view.frameAt (4999).outPeakDb, -9.95f, 1.0e-3f);
    EXPECT_NEAR (view.frameAt (904).outPeakDb, -0.45f, 1.0e-3f);

    // Newest -1 with oldest 0 is the empty range, so a loop from oldest to newest runs zero times.
    // Slot 903 held frame 4999 until here, so its silence shows that the entries are wiped and not
    // just the index.
    view.clear();
    EXPECT_EQ (view.getWriteIndex(), -1);
    EXPECT_EQ (view.getOldestIndex(), 0);
    EXPECT_EQ (view.frameAt (903).outPeakDb, -200.0f);
    // A null pointer with a positive count and a negative count both take nothing and leave the
    // index where it was.
    EXPECT_EQ (view.push (nullptr, 3), 0);
    EXPECT_EQ (view.push (frames.data(), -1), 0);
    EXPECT_EQ (view.getWriteIndex(), -1);
}

namespace
{
// One row of the settings table: before shapes the settings the view is settled on, after is the
// change under test, and the three flags are what that change must raise.
struct SettingsCase
{
    const char* name;
    std::function<void (HistoryView::Settings&)> before, after;
    bool scales, columns, readouts;
};

// As a before step this leaves the default settings in place; as an after step it hands the view
// the same settings again.
const auto unchanged = [] (HistoryView::Settings&) {};
} // namespace

// Each change raises exactly its flags. A change of the target counts when it
// is switched on or off, or when its row or its label changes, so that a PLR
// target drifting with the codec margin does not repaint the backdrop.
TEST (HistoryStoreTest, SettingsRaiseTheirFlags)
{
    using S = HistoryView::Settings;
    // Pairs of rows bracket a threshold: a ceiling step of 0.00005 is ignored and 0.0002 counts,
    // while the effective ceiling ignores 0.0005 and counts 0.002. The label row differs by just
    // 0.002 too, but at one decimal -8.049 reads -8.0 and -8.051 reads -8.1.
    const SettingsCase cases[] = {
        { "nothing", unchanged, unchanged, false, false, false },
        { "ceiling by 0.00005", unchanged, [] (S& s) { s.ceilingDb += 0.00005f; }, false, false, false },
        { "ceiling by 0.0002", unchanged, [] (S& s) { s.ceilingDb += 0.0002f; }, true, true, false },
        { "style", unchanged, [] (S& s) { s.style = 2; }, true, true, false },
        { "reduced effects", unchanged, [] (S& s) { s.reducedEffects = true; }, false, true, false },
        { "target NaN to NaN", [] (S& s) { s.targetLevel = nanValue; }, [] (S& s) { s.targetLevel = nanValue; }, false, false, false },
        { "target switched off", unchanged, [] (S& s) { s.targetLevel = nanValue; }, true, false, false },
        { "target switched on", [] (S& s) { s.targetLevel = nanValue; }, [] (S& s) { s.targetLevel = -14.0f; }, true, false, false },
        { "target by 0.00005", unchanged, [] (S& s) { s.targetLevel += 0.00005f; }, false, false, false },
        { "target within its row and label", unchanged, [] (S& s) { s.targetLevel = -8.01f; }, false, false, false },
        { "target to another row", unchanged, [] (S& s) { s.targetLevel = -8.3f; }, true, false, false },
        { "target, same row, new label", [] (S& s) { s.targetLevel = -8.049f; }, [] (S& s) { s.targetLevel = -8.051f; }, true, false, false },
        { "bypass", unchanged, [] (S& s) { s.bypassed = true; }, false, false, true },
        { "codec margin", unchanged, [] (S& s) { s.codecMarginActive = true; }, false, false, true },
        { "listen", unchanged, [] (S& s) { s.listenMode = 2; }, false, false, true },
        { "effective ceiling by 0.0005", unchanged, [] (S& s) { s.effectiveCeilingDb -= 0.0005f; }, false, false, false },
        { "effective ceiling by 0.002", unchanged, [] (S& s) { s.effectiveCeilingDb -= 0.002f; }, false, false, true },
        { "true peak", unchanged, [] (S& s) { s.maxTruePeakDb = -3.0f; }, false, false, true },
        { "integrated", unchanged, [] (S& s) { s.integratedLufs = -12.0f; }, false, false, true },
        { "integrated undefined to undefined", [] (S& s) { s.integratedLufs = nanValue; }, [] (S& s) { s.integratedLufs = nanValue; }, false, false, false },
    };

    auto surface = makeSurface (0.75f);
    for (const auto& c : cases)
    {
        HistoryView view;
        HistoryView::Settings s;
        c.before (s);
        // The starting settings are applied and drawn first. Otherwise flags raised by the before
        // step would still be up and hide what the after step raises.
        view.settingsChanged (s);
        view.redrawAll (surface);
        view.draw (surface); // lowers every flag

        // A flag still up here would let a row that expects true pass without its change having
        // done anything.
        ASSERT_FALSE (view.areScalesDirty() || view.areColumnsDirty() || view.areReadoutsDirty()) << c.name;
        c.after (s);
        view.settingsChanged (s);
        EXPECT_EQ (view.areScalesDirty(), c.scales) << c.name;
        EXPECT_EQ (view.areColumnsDirty(), c.columns) << c.name;
        EXPECT_EQ (view.areReadoutsDirty(), c.readouts) << c.name;
    }
}
