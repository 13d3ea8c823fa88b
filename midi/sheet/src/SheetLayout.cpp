/*
 * Turns measured word widths, row counts, flags and a scale into the rectangles of the whole
 * sheet, without touching a component. compute() wraps the input and an empty result in a Builder,
 * whose run() fixes the scale and panel first, then the scroll bar thickness and row height, and
 * then picks a two-column or a one-column body. The section routines stack downwards: each takes a
 * top edge and most return the bottom they reached, which places the next one. Panel, title, close
 * word and body viewport are in the sheet's coordinates, the sections in the body's, and the
 * device words in their own scrolled list. scaleFor() stands apart and supplies the scale before
 * compute() is called.
 */
#include <orvane/midi/SheetLayout.h>
#include <orvane/midi/SheetTheme.h>

#include <numeric>

namespace orvane::midi
{

namespace
{
    using Rect = SheetLayout::Rect;

    // One layout pass: the section routines write into `out` and return the
    // bottom of what they placed. Integer divisions truncate toward zero.
    struct Builder
    {
        // Both members are references, so the input and the result must outlive the Builder;
        // compute() keeps them alive for the one call.
        const SheetLayoutInput& in;
        SheetLayout& out;

        // Converts design units to pixels with out.scale, so run() must store the scale before
        // anything calls this. Each distance is rounded on its own, so sums can differ by a pixel:
        // at scale 1.2, px (36) + px (22) is 43 + 26 = 69, while px (58) is 70.
        int px (double n) const noexcept { return roundHalfEven (n * (double) out.scale); }

        int sizeWordsWidth() const { return std::accumulate (in.sizeWords.begin(), in.sizeWords.end(), 0); }

        // Tests whether the words fit in one row with the tight gap of px (8) and px (18) kept for
        // the percent sign. At scale 1 and width 232, five words of 40 need 32 + 18 + 200 = 250
        // and take two rows; five of 30 need 200 and stay in one. A single word is not split.
        int countSizeRows (int width) const
        {
            const int words = (int) in.sizeWords.size();
            return words >= 2 && (words - 1) * px (8) + px (18) + sizeWordsWidth() > width ? 2 : 1;
        }

        // Hands out the height from the top: search field, gap, header, then the footer from the
        // bottom, and the rows get the rest. Each part is capped by what remains, so a short area
        // yields zero heights instead of negative ones. out.rowHeight must be set already.
        void layoutList (Rect area, bool reserveRight, bool withSearch)
        {
            // The reserve narrows the search field, header and footer; the list itself keeps the
            // full width of the area.
            const int lw = juce::jmax (0, area.getWidth() - (reserveRight ? px (12) : 0));
            int top = area.getY(), remaining = area.getHeight();

            if (withSearch)
            {
                const int sh = juce::jmin (area.getHeight(), px (32));
                out.searchField = { area.getX(), area.getY(), lw, sh };
                remaining -= sh;
                const int gap = juce::jmin (remaining, px (14));
                remaining -= gap;
                top += sh + gap;
            }
            else
            {
                // Even at zero height the field carries the width, because the column layout below
                // reads it from here.
                out.searchField = { area.getX(), area.getY(), lw, 0 };
            }
            out.searchShown = withSearch;

            const int lh = juce::jmin (remaining, px (24));
            out.listHeader = { area.getX(), top, lw, lh };
            const int rest = remaining - lh;

            const int fh = juce::jmin (rest, px (40));
            // Pinned to the bottom of the area, so the pixels left over from whole rows fall
            // between list and footer.
            out.listFooter = { area.getX(), top + lh + rest - fh, lw, fh };

            const int free = rest - fh;
            // Cuts the list to whole rows: 100 free pixels with rows of 32 give 96. The inner jmax
            // keeps the remainder from dividing by zero.
            const int rows = juce::jmax (0, free - free % juce::jmax (1, out.rowHeight));
            out.list = { area.getX(), top + lh, area.getWidth(), rows };

            layoutColumns (out.searchField.getWidth() - px (12));
            layoutFooterWords (lw);
        }

        // Places the columns from the right edge t leftwards, and the name takes what is left. The
        // x values are relative to the list's left edge. At scale 1 and t = 500: learnX 372,
        // rangeX 280, channelX 236, ccX 176, and a name width of 176 - 14 - 10 = 152.
        void layoutColumns (int t)
        {
            auto& c = out.columns;
            int bw = px (64);
            c.learnX = t - 2 * bw;
            c.nameX = px (14);
            c.rangeWidth = px (92);
            const int fixed = px (44) + px (60) + px (10);
            // The range column is the first to go when the name would drop below px (120). At t =
            // 460 the name would get 332 - 14 - 92 - 114 = 112, so the range goes. Its zero width
            // also tells the painting to leave out the heading.
            if (c.learnX - c.nameX - c.rangeWidth - fixed < px (120))
                c.rangeWidth = 0;
            // The second resort is narrower buttons. This can hold only once the range is gone,
            // since the test above covers the same sum. At t = 370, 242 - 14 - 114 = 114 is too
            // little, so learnX moves to 258 and the name gets 130.
            if (c.learnX - c.rangeWidth - c.nameX - fixed < px (120))
            {
                bw = px (56);
                c.learnX = t - 2 * bw;
            }
            c.rangeX = c.learnX - c.rangeWidth;
            c.channelX = c.rangeX - px (44);
            c.ccX = c.channelX - px (60);
            c.nameWidth = juce::jmax (px (40), c.ccX - c.nameX - px (10));
            c.learnWidth = c.removeWidth = bw;
        }

        // Fills the footer from right to left, with `a` as the width still free. Each word and gap
        // takes at most `a`, so it cannot go below zero, and the status text gets the remainder.
        // With lw 400 and words of 80 and 70 at scale 1: 388, minus 82 and 20, minus 72 and 16,
        // leaves 198.
        void layoutFooterWords (int lw)
        {
            const auto& f = out.listFooter;
            // One pixel is spared at the top for the line that paintListHeader draws along the
            // footer's edge.
            const int y = f.getY() + 1, h = juce::jmax (0, f.getHeight() - 1);
            int a = juce::jmax (0, lw - px (12));

            out.clearDefaultShown = in.hasDefault;
            out.clearDefaultWord = {};
            if (in.hasDefault)
            {
                const int w = juce::jmin (a, px (2) + in.clearDefaultWord);
                a -= w;
                out.clearDefaultWord = { f.getX() + a, y, w, h };
                a -= juce::jmin (a, px (20));
            }

            out.saveDefaultWord = {};
            if (in.canSaveDefault)
            {
                const int w = juce::jmin (a, px (2) + in.saveDefaultWord);
                a -= w;
                out.saveDefaultWord = { f.getX() + a, y, w, h };
                a -= juce::jmin (a, px (16));
            }

            out.status = { f.getX(), y, a, h };
        }

        // Stacks the header, the scrolled device list and the line about a missing device. `rows`
        // caps the visible lines, not the number of devices.
        int layoutDevices (int x, int y, int width, int rows)
        {
            out.deviceHeader = { x, y, width, px (36) };
            const int rw = juce::jmin (width, px (2) + in.rescanWord);
            out.rescanWord = { x + width - rw, y, rw, juce::jmax (0, px (18)) };
            // At least one line is kept, even without device words. Five words with `rows` 3 give
            // 3 * 28 = 84 at scale 1, and the others are reached by scrolling.
            out.deviceViewport = { x, y + px (36), width,
                                   juce::jmin (juce::jmax (1, rows), juce::jmax (1, in.deviceWords)) * px (28) };
            // Zero height when there is nothing to say, so the next section moves up and the
            // painting skips the text.
            out.noDevice = { x, out.deviceViewport.getBottom(), width, in.noDevices ? px (24) : 0 };
            return out.noDevice.getBottom();
        }

        // Splits the words over one or two rows and spreads each row by its own gap.
        int layoutSizeWords (int x, int y, int width)
        {
            out.sizeHeader = { x, y, width, px (36) };
            const int top = y + px (36), rh = px (28);
            const int words = (int) in.sizeWords.size();
            const int rows = countSizeRows (width);
            // Rounds up, so the first row takes the odd word: five words in two rows give (5 - 1 +
            // 2) / 2 = 3, then 2. With no words the jmax gives 1 and the row below stays empty.
            const int perRow = juce::jmax (1, (words - 1 + rows) / rows);
            out.percent = {};
            out.sizeWords.assign ((size_t) words, {});

            for (int i = 0; i < rows; ++i)
            {
                const int first = i * perRow, end = juce::jmin ((i + 1) * perRow, words);
                const int k = end - first;
                int gap = 0;
                if (k >= 2)
                {
                    int sum = 0;
                    for (int j = first; j < end; ++j)
                        sum += in.sizeWords[(size_t) j];
                    // Shares the spare width between the words, within px (6) and px (16). Space
                    // for the percent sign is held back in the second row too, although the sign
                    // stands in the first.
                    gap = juce::jlimit (px (6), px (16), (width - px (18) - sum) / (k - 1));
                }

                int cursor = x;
                for (int j = first; j < end; ++j)
                {
                    const int w = in.sizeWords[(size_t) j];
                    out.sizeWords[(size_t) j] = { cursor, top + i * rh, w, rh };
                    cursor += w + gap;
                }
                // The cursor is already one gap past the last word, so that gap is taken off
                // before the sign is placed.
                if (i == 0 && k > 0)
                    out.percent = { cursor - gap + px (6), top, px (16), rh };
            }

            out.sizeNotice = { x, top + rows * rh, width, in.sizeNotice ? px (20) : 0 };
            return out.sizeNotice.getBottom();
        }

        // Every rectangle is emptied first, because applyLayout hides a control with empty bounds
        // and paintMappingSection stops at an empty header. Values left from an earlier pass would
        // show the section again.
        int layoutMapping (int x, int y, int width)
        {
            out.ccField = out.channelField = out.rangeStartField = out.rangeEndField = {};
            out.sevenBitWord = out.fourteenBitWord = out.followWord = out.toggleWord = out.applyWord = {};
            out.mappingHeader = out.controlName = out.fieldBlock = out.bitsLabel = out.buttonLabel = {};

            if (! in.mappingShown)
            {
                out.note = { x, y, width, 0 };
                return y;
            }

            out.mappingHeader = { x, y, width, px (36) };
            out.controlName = { x, y + px (36), width, px (28) };

            // `p` is the row height and `o` centres a field in it: (32 - 26) / 2 = 3 at scale 1.
            const int ft = y + px (36) + px (30), p = px (32), fh = px (26), o = (p - fh) / 2;
            const int fw = px (56), lw = px (76), fx = x + lw;
            out.fieldBlock = { x, ft, width, 3 * p };
            out.ccField = { fx, ft + o, fw, fh };
            out.channelField = { fx, ft + o + p, fw, fh };
            out.rangeStartField = { fx, ft + o + 2 * p, fw, fh };
            out.rangeEndField = { x + lw + fw + px (20), ft + o + 2 * p, fw, fh };

            const int by = ft + 3 * p;
            out.bitsLabel = { x, by, lw, p };
            out.sevenBitWord = { fx, by, in.sevenBitWord, p };
            out.fourteenBitWord = { out.sevenBitWord.getRight() + px (16), by, in.fourteenBitWord, p };

            // Tracks the last row placed, so that Apply shares a line with the button words if
            // they are there and with the bit words otherwise.
            int lastTop = by;
            if (in.buttonRow)
            {
                const int ty = by + p;
                out.buttonLabel = { x, ty, lw, p };
                out.followWord = { fx, ty, in.followWord, p };
                out.toggleWord = { out.followWord.getRight() + px (16), ty, in.toggleWord, p };
                lastTop = ty;
            }

            const int aw = px (2) + in.applyWord;
            out.applyWord = { x + width - aw, lastTop, aw, p };
            out.note = { x, lastTop + p, width, in.fieldNote ? px (32) : 0 };
            return out.note.getBottom();
        }

        // Places the sections as well as measuring them, and returns the body height needed. It
        // may run twice in a pass, so it has to overwrite whatever the first run left. The divider
        // at -1 tells paintBody to draw none.
        int measureSingleColumn (int width)
        {
            out.dividerX = -1;

            int sw = px (18);
            for (int w : in.sizeWords)
                sw += w + px (12);

            int top = 0;
            // Sizes and devices stand side by side only if px (150) remains for the devices. Five
            // words of 30 at scale 1 make sw = 18 + 5 * 42 = 228, so a width of 402 is enough. sw
            // allows px (12) per word, more than countSizeRows asks for, so the words then stay in
            // one row.
            if (px (24) + sw + px (150) > width)
            {
                const int y = layoutSizeWords (0, px (12), width);
                top = layoutDevices (0, y + px (14), width, 3) + px (14);
            }
            else
            {
                const int a = layoutSizeWords (0, px (12), sw);
                const int b = layoutDevices (px (24) + sw, px (12), width - px (24) - sw, 3);
                top = juce::jmax (a, b) + px (14);
            }

            const bool withSearch = in.controls > 8;
            // 46 is the search field of 32 plus its gap of 14, as layoutList spends them; 24 and
            // 40 below are the header and footer.
            const int m = withSearch ? 46 : 0;
            const int height = juce::jmax (1, in.rows) * juce::jmax (1, out.rowHeight) + px (m + 24 + 40);
            layoutList ({ 0, top, width, height }, false, withSearch);

            return layoutMapping (0, out.listFooter.getBottom() + px (12), width) + px (12);
        }

        // Puts the list on the left and the sections in a right column of px (232). With iw 800 at
        // scale 1 the right column starts at 568, the divider is at 543 and the list is 519 wide,
        // which leaves 24 pixels on either side of the line.
        void layoutTwoColumns (int iw, int vh)
        {
            out.wide = true;
            out.bodyWidth = iw;
            out.bodyHeight = vh;
            const int bw = iw, bh = vh;

            const int cw2 = juce::jmin (bw, px (232));
            const int g = px (24);
            const int d = (bw - cw2) - juce::jmin (bw - cw2, g);
            out.dividerX = d - 1;

            const int t = juce::jmin (bh, px (20));
            layoutList ({ 0, t, d - juce::jmin (d, g + 1), bh - t }, true, true);

            const int x = bw - cw2;
            const int k = in.buttonRow ? 32 : 0;
            const int notice = in.sizeNotice ? px (20) : 0;
            // Adds up what the right column needs besides the device lines. 226 is the mapping
            // section: 36 + 30 + 3 * 32 + 32 + 32 for header, name, fields, bits and note, so a
            // change in layoutMapping must be carried over here. It is counted even while the
            // section is hidden.
            const int used = px (20) + 2 * (px (36) + px (22)) + countSizeRows (cw2) * px (28) + px (226 + k) + notice;
            // The height left over becomes device lines, from 2 to 6. With bh 500 at scale 1 and
            // one row of sizes, 500 - 390 = 110 gives 3.
            const int n = juce::jlimit (2, 6, (bh - used) / juce::jmax (1, px (28)));

            const int y1 = layoutDevices (x, px (20), cw2, n);
            const int y2 = layoutSizeWords (x, y1 + px (22), cw2);
            layoutMapping (x, y2 + px (22), cw2);
        }

        void layoutOneColumn (int iw, int vh)
        {
            out.wide = false;
            int w = iw;
            int h = measureSingleColumn (iw);
            if (h > vh)
            {
                // Too tall, so the body will scroll: room is made for the scroll bar and
                // everything is placed again, since a narrower width can wrap the size words or
                // drop a column.
                w = juce::jmax (1, iw - out.scrollBarThickness - px (6));
                h = measureSingleColumn (w);
            }
            out.bodyWidth = w;
            out.bodyHeight = juce::jmax (vh, h);
        }

        // Stacks the words in the coordinates of the scrolled list, not the body. It needs the
        // final deviceViewport, so it runs after the columns are settled.
        void layoutDeviceWords()
        {
            const int rh = px (28);
            const int w = juce::jmax (1, out.deviceViewport.getWidth() - out.scrollBarThickness - px (4));
            out.deviceWords.clear();
            for (int i = 0; i < in.deviceWords; ++i)
                out.deviceWords.push_back ({ 0, i * rh, w, rh });
            out.deviceListWidth = w;
            out.deviceListHeight = juce::jmax (1, in.deviceWords * rh);
        }

        void run()
        {
            const int W = in.width, H = in.height;
            out.scale = in.scale;

            // The margin is a sixteenth of the width, at least 8 and at most px (32). W = 400 at
            // scale 1 gives 25 and a panel of 350; W = 1000 gives 32, and the panel stops at 880.
            const int mx = juce::jmin (juce::jmax (W / 16, 8), px (32));
            const int pw = juce::jmin (juce::jmax (1, W - 2 * mx), px (880));
            const int my = juce::jmin (juce::jmax (H / 16, 8), px (32));
            const int ph = juce::jmin (juce::jmax (1, H - 2 * my), px (560));
            out.panel = { (W - pw) / 2, (H - ph) / 2, pw, ph };

            const int inset = juce::jmin (juce::jmax (pw / 20, 10), px (24));
            const int iw = juce::jmax (0, pw - 2 * inset);
            const int ix = out.panel.getX() + inset;
            // An eighth of the panel, at least 30, but the caps px (52) and the panel height win
            // over that minimum. The rest, `r`, therefore cannot be negative.
            const int hh = juce::jmin (juce::jmax (ph / 8, 30), px (52), juce::jmax (0, ph));
            const int r = juce::jmax (0, ph) - hh;

            const int cw = juce::jmin (iw, px (8) + in.closeWord);
            out.closeWord = { ix + iw - cw, out.panel.getY(), cw, hh };
            out.title = { ix, out.panel.getY(), iw - cw, hh };

            const int gap = juce::jmin (r, px (8));
            out.bodyViewport = { ix, out.panel.getY() + hh, iw, r - gap };
            const int vh = out.bodyViewport.getHeight();

            // Both values must be set before a column layout starts, which reads them for whole
            // rows and for the scrolled width.
            out.scrollBarThickness = juce::jmax (4, px (6));
            out.rowHeight = px (32);

            if (iw >= px (640) && vh >= px (400))
                layoutTwoColumns (iw, vh);
            else
                layoutOneColumn (iw, vh);

            layoutDeviceWords();
        }
    };
} // namespace

// Uses the tighter of the two ratios, so the design fits in both directions: 1200 x 600 against a
// design of 1000 x 600 gives 1.0, not 1.2. A design size of zero counts as 1, which avoids a
// division by zero. The lower limit is tested first and wins over the upper one.
float SheetLayout::scaleFor (int width, int height, int designWidth, int designHeight, float minScale, float maxScale) noexcept
{
    auto s = (float) juce::jmin ((double) height / juce::jmax (1, designHeight), (double) width / juce::jmax (1, designWidth));
    return minScale > s ? minScale : juce::jmin (maxScale, s);
}

SheetLayout SheetLayout::compute (const SheetLayoutInput& input)
{
    SheetLayout layout;
    Builder { input, layout }.run();
    return layout;
}

} // namespace orvane::midi
