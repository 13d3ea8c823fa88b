/*
 * Checks the embedded typefaces and images against a list built here from naming and size rules.
 * expectedTable supplies the 76 file names and pixel sizes in table order, and resourceNameOf
 * derives the second name under which each asset is also found. The table and image tests walk
 * that list, while the typeface test compares the embedded bytes with the files in
 * BRIMVAULT_FONT_DIR. The last test feeds near misses to both lookups and expects a null pointer
 * and a size of 0.
 */
#include <brimvault/assets/Assets.h>

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// One row of the expected table. A width of 0 makes the image tests skip the row.
struct Expected
{
    std::string fileName;
    int width, height; // 0 for the typefaces
};

// The embedded set, in table order, with the pixel size of every image.
std::vector<Expected> expectedTable()
{
    // The order counts, because the table test compares index by index. The total is 3 typefaces +
    // 54 keys + 4 knobs + 6 slots + 6 switches + 3 logos = 76.
    std::vector<Expected> table {
        { "ArchivoBrimvault-400.ttf", 0, 0 },
        { "ArchivoBrimvault-600.ttf", 0, 0 },
        { "IBMPlexMono-Regular.ttf", 0, 0 },
    };

    // Sorted as text, not as numbers, so 120 and 128 come before 22.
    const std::pair<int, int> keySizes[] = { { 120, 26 }, { 128, 26 }, { 22, 22 }, { 26, 26 }, { 36, 26 },
                                             { 56, 26 },  { 58, 26 },  { 76, 26 }, { 86, 26 } };
    // The name gives the key's own size; the image adds 12 in each direction before scaling.
    // key-120x26 at 2x is (120 + 12) × 2 = 264 by (26 + 12) × 2 = 76 pixels.
    for (const auto& [w, h] : keySizes)
        for (const char* state : { "down", "lit", "up" })
            for (int d : { 2, 4 })
                table.push_back ({ "key-" + std::to_string (w) + "x" + std::to_string (h) + "-" + state + "@"
                                       + std::to_string (d) + "x.png",
                                   (w + 12) * d, (h + 12) * d });

    // The number in the name is doubled, then 18 is added: knob-16 at 2x is (32 + 18) × 2 = 100
    // pixels square.
    for (int n : { 16, 30 })
        for (int d : { 2, 4 })
            table.push_back ({ "knob-" + std::to_string (n) + "@" + std::to_string (d) + "x.png", (2 * n + 18) * d, (2 * n + 18) * d });

    // Slots add 8 instead of 12, so the height is 26 + 8 = 34 before scaling. The widths are again
    // in text order.
    for (int w : { 120, 236, 60 })
        for (int d : { 2, 4 })
            table.push_back ({ "slot-" + std::to_string (w) + "x26@" + std::to_string (d) + "x.png", (w + 8) * d, 34 * d });

    // Same allowance as the keys: 120 + 12 = 132 and 26 + 12 = 38.
    for (const char* state : { "down", "lit", "up" })
        for (int d : { 2, 4 })
            table.push_back ({ std::string ("switch-120x26-") + state + "@" + std::to_string (d) + "x.png", 132 * d, 38 * d });

    // Written out because the widths are not exact multiples: twice 101 would be 202, not 203.
    table.push_back ({ "orvane-logo@1x.png", 101, 24 });
    table.push_back ({ "orvane-logo@2x.png", 203, 48 });
    table.push_back ({ "orvane-logo@3x.png", 304, 72 });
    return table;
}

// Letters and digits kept, the extension's dot made an underscore.
std::string resourceNameOf (const std::string& fileName)
{
    // The last dot is the extension's. A name without a dot gets no underscore, since no index
    // equals npos.
    const auto dot = fileName.rfind ('.');
    std::string name;
    for (size_t i = 0; i < fileName.size(); ++i)
    {
        if (i == dot)
            name += '_';
        else if (std::isalnum (static_cast<unsigned char> (fileName[i])))
            name += fileName[i];
    }
    return name;
}

// A file that cannot be read gives an empty block, so the caller must check the size.
juce::MemoryBlock fileBytes (const std::string& name)
{
    juce::MemoryBlock block;
    juce::File (BRIMVAULT_FONT_DIR).getChildFile (name).loadFileAsData (block);
    return block;
}
} // namespace

TEST (AssetsTest, TablesListEveryFileInOrderWithDerivedResourceNames)
{
    const auto table = expectedTable();
    // Fatal on purpose: the loop below indexes the list up to 75.
    ASSERT_EQ (table.size(), 76u);
    ASSERT_EQ (brimvault::assets::resourceCount(), 76);

    for (int i = 0; i < 76; ++i)
    {
        SCOPED_TRACE (table[(size_t) i].fileName);
        EXPECT_STREQ (brimvault::assets::originalFileName (i), table[(size_t) i].fileName.c_str());
        EXPECT_EQ (brimvault::assets::resourceName (i), resourceNameOf (table[(size_t) i].fileName));
    }

    // The indices just outside the table, -1 and 76, must give null.
    EXPECT_EQ (brimvault::assets::resourceName (-1), nullptr);
    EXPECT_EQ (brimvault::assets::originalFileName (76), nullptr);
    // The first image after the three typefaces, spelt out so that the naming rule is also checked
    // without resourceNameOf.
    EXPECT_STREQ (brimvault::assets::resourceName (3), "key120x26down2x_png");
}

TEST (AssetsTest, EveryImageIsFoundByBothNamesAsRgbaPngOfItsSize)
{
    for (const auto& expected : expectedTable())
    {
        if (expected.width == 0)
            continue;
        SCOPED_TRACE (expected.fileName);

        // Starts at an impossible size, so a lookup that forgets to set it fails the size check
        // below.
        int byFileSize = -1, byNameSize = -1;
        const char* byFile = brimvault::assets::findByFileName (expected.fileName.c_str(), byFileSize);
        const char* byName = brimvault::assets::findResource (resourceNameOf (expected.fileName).c_str(), byNameSize);
        ASSERT_NE (byFile, nullptr);
        // Compares addresses: both names must lead to the same bytes, not to two copies.
        EXPECT_EQ (byFile, byName);
        EXPECT_EQ (byFileSize, byNameSize);
        // The signature takes 8 bytes and the whole IHDR chunk 25. Stopping here keeps the fixed
        // offsets below inside the data.
        ASSERT_GT (byFileSize, 33);

        // Signature, then IHDR: width, height, bit depth 8, colour type 6 (RGBA).
        const auto* bytes = reinterpret_cast<const unsigned char*> (byFile);
        EXPECT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        // 8 bytes of signature, 4 of chunk length and 4 of chunk type put the width at 16, the
        // height at 20, the bit depth at 24 and the colour type at 25.
        EXPECT_EQ (bytes[24], 8);
        EXPECT_EQ (bytes[25], 6);

        // The dimensions are checked on the decoded picture, which also shows that the data after
        // the header can be read.
        const auto image = juce::ImageFileFormat::loadFrom (byFile, (size_t) byFileSize);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), expected.width);
        EXPECT_EQ (image.getHeight(), expected.height);
    }
}

TEST (AssetsTest, ImagesAreNotBlank)
{
    for (const auto& expected : expectedTable())
    {
        if (expected.width == 0)
            continue;
        SCOPED_TRACE (expected.fileName);

        int size = 0;
        const char* data = brimvault::assets::findByFileName (expected.fileName.c_str(), size);
        ASSERT_NE (data, nullptr);
        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);

        // Something is drawn, and the margin's corners stay clear for the panel beneath.
        int opaque = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                opaque += image.getPixelAt (x, y).getAlpha() > 200 ? 1 : 0;
        // More than a twentieth of the pixels must be nearly opaque; for a 264 × 76 key that is
        // more than 1003.
        EXPECT_GT (opaque, image.getWidth() * image.getHeight() / 20);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, 0).getAlpha(), 0);
    }
}

TEST (AssetsTest, TypefacesAreTheFetchedFilesUnderTheirEmbeddedNames)
{
    for (const auto& [fileName, resource] : { std::pair { "ArchivoBrimvault-400.ttf", "ArchivoBrimvault400_ttf" },
                                              std::pair { "ArchivoBrimvault-600.ttf", "ArchivoBrimvault600_ttf" },
                                              std::pair { "IBMPlexMono-Regular.ttf", "IBMPlexMonoRegular_ttf" } })
    {
        SCOPED_TRACE (fileName);
        const auto onDisk = fileBytes (fileName);
        // Without this, a missing font file would only show up as a size mismatch further down.
        ASSERT_GT (onDisk.getSize(), 0u);

        int size = 0;
        const char* data = brimvault::assets::findResource (resource, size);
        ASSERT_NE (data, nullptr);
        // Must hold before memcmp, which reads that many bytes from both blocks.
        ASSERT_EQ ((size_t) size, onDisk.getSize());
        EXPECT_EQ (std::memcmp (data, onDisk.getData(), onDisk.getSize()), 0);

        int byFileSize = 0;
        EXPECT_EQ (brimvault::assets::findByFileName (fileName, byFileSize), data);
        EXPECT_EQ (byFileSize, size);

        // TrueType outlines.
        EXPECT_EQ (std::memcmp (data, "\x00\x01\x00\x00", 4), 0);
    }
}

TEST (AssetsTest, NamesOutsideTheTablesGiveNothing)
{
    // A text whose hash equals a real name's (31 × 'A' + 'r' = 31 × 'B' + 'S')
    // must not be taken for it.
    ASSERT_EQ (31 * 'A' + 'r', 31 * 'B' + 'S');

    // Each entry misses in its own way: null, empty, trailing space, wrong case, a file name, no
    // extension, the equal-hash text and a trailing newline.
    const char* resourceNames[] = { nullptr, "", "IBMPlexMonoRegular_ttf ", "ibmplexmonoregular_ttf", "knob-30@4x.png",
                                    "knob304x", "BSchivoBrimvault400_ttf", "knob304x_png\n" };
    for (const char* name : resourceNames)
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        // A non-zero start proves that a failed lookup resets the size itself.
        int size = 1234;
        EXPECT_EQ (brimvault::assets::findResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    // The same idea for file names, with a resource name, a scale that does not exist and a folder
    // prefix among them.
    const char* fileNames[] = { nullptr, "", "KNOB-30@4X.PNG", "knob-30@4x.png ", "knob304x_png", "knob-30@4x",
                                "key-120x26-up@3x.png", "assets/knob-30@4x.png" };
    for (const char* name : fileNames)
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        int size = 1234;
        EXPECT_EQ (brimvault::assets::findByFileName (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}
