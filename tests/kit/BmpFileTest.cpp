/*
 * Builds small bitmap files byte by byte in memory, writes them to a temporary directory, and
 * checks what CBmpFile makes of them. MakeBmp produces well-formed files; With32, Truncated and
 * Put16 then spoil one in a chosen place, so that a refusal can be traced to a single stage of
 * reading. The fixture holds the bitmap, the palette and the recorded messages that a read leaves
 * behind, and expected colours come from the same Table functions that filled the file. The last
 * tests leave the made files and check the shipped pictures and the button resources against fixed
 * sizes and against each other.
 */
#include "kit/BmpFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Bitmap.h"
#include "kit/ButtonBitmaps.h"
#include "kit/Palette.h"
#include "support/MessageRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first, as bitmap files do. The buffer must already reach at + 1, since
// indexing does not grow a vector.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = (v >> (8 * i)) & 0xFF;
    }
}

// Colour table entry i of the files made here, and the pixel it stands for.
uint8_t TableRed(int i) {
    return static_cast<uint8_t>(i);
}
// Falls as red rises, so an exchange of the two channels shows: entry 1 has red 1, green 254 and
// blue 3.
uint8_t TableGreen(int i) {
    return static_cast<uint8_t>(255 - i);
}
// The cast keeps the low eight bits once i passes 85: entry 128 gives 384, stored as 128, and
// entry 255 gives 765, stored as 253.
uint8_t TableBlue(int i) {
    return static_cast<uint8_t>(i * 3);
}
// The opaque 0xAARRGGBB value expected from GetPixel. Entry 15 has red 15, green 240 and blue 45,
// so it becomes 0xFF0FF02D.
uint32_t TableColor(int i) {
    return 0xFF000000u | (uint32_t{TableRed(i)} << 16) | (uint32_t{TableGreen(i)} << 8) |
           TableBlue(i);
}

// A bitmap file of the given depth and size with tableEntries colours written after the 40-byte
// header. value(x, y) gives each pixel's raw value: a colour index for 1, 4 and 8 bits, the
// 16-bit word, or 0xRRGGBB for 24 and 32 bits. Rows are written bottom-up, each padded to 4
// bytes, and every bit that is not a pixel is set, so that padding read as a pixel shows.
Bytes MakeBmp(int bits, int width, int height, uint32_t clrUsed, int tableEntries,
              const std::function<uint32_t(int, int)>& value) {
    // Rounds the row's bits up to whole 32-bit words. For 33 pixels, 1 bit gives (33 + 31) / 32 =
    // 2 words or 8 bytes, and 24 bits give 823 / 32 = 25 words or 100 bytes.
    const size_t rowBytes = (static_cast<size_t>(bits) * width + 31) / 32 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; each colour takes four bytes, so
    // a 256-entry table puts the pixels at 1078.
    const size_t offBits = 54 + 4 * static_cast<size_t>(tableEntries);
    // Starting from zeros leaves the header fields not written below at 0, among them the
    // compression field at offset 30.
    Bytes b(offBits + rowBytes * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The offsets used from here on are those the spoiled files aim at: 10 is the start of the
    // pixels, 14 the info header's size, 18 the width, 22 the height, 28 the depth and 46 the
    // number of colours used.
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, static_cast<uint32_t>(offBits));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<uint16_t>(bits));
    Put32(b, 46, clrUsed);
    for (int i = 0; i < tableEntries; ++i) {
        // The file stores a colour as blue, green, red, reserved, so the reader has to turn the
        // order round.
        b[54 + 4 * i] = TableBlue(i);
        b[54 + 4 * i + 1] = TableGreen(i);
        b[54 + 4 * i + 2] = TableRed(i);
        b[54 + 4 * i + 3] = 0x5A;  // reserved: never shows
    }
    for (int y = 0; y < height; ++y) {
        // The picture's top row goes last in the file: with height 3, y = 0 lands in the third
        // stored row.
        uint8_t* row = b.data() + offBits + rowBytes * (height - 1 - y);
        std::fill_n(row, rowBytes, 0xFF);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = value(x, y);
            switch (bits) {
                case 1:
                case 4: {
                    const int perByte = 8 / bits;
                    // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0
                    // shifts by 4 and x = 1 by 0; at 1 bit, x = 0 shifts by 7 and x = 7 by 0.
                    const int shift = 8 - bits * (x % perByte + 1);
                    const uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
                    // The row was filled with ones, so the pixel's bits must be cleared before the
                    // value is put in; a plain OR would leave every index at its maximum.
                    row[x / perByte] =
                        static_cast<uint8_t>((row[x / perByte] & ~mask) | ((v << shift) & mask));
                    break;
                }
                case 8:
                    row[x] = static_cast<uint8_t>(v);
                    break;
                case 16:
                    row[2 * x] = v & 0xFF;
                    row[2 * x + 1] = (v >> 8) & 0xFF;
                    break;
                default: {
                    const int n = bits / 8;
                    row[n * x] = v & 0xFF;
                    row[n * x + 1] = (v >> 8) & 0xFF;
                    row[n * x + 2] = (v >> 16) & 0xFF;
                    if (n == 4) {
                        row[n * x + 3] = 0x12;  // the fourth byte is not alpha
                    }
                }
            }
        }
    }
    return b;
}

// Gives each test a directory, bitmap, palette and message list of its own, so nothing from one
// test's read can satisfy another's checks.
class BmpFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place; the finished name
        // is then copied to m_dir.
        char pattern[] = "/tmp/mervox-bmp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // A second call with the same name replaces the earlier file. The stream closes on return, so
    // the bytes are on disk before the caller opens the path.
    std::string Write(const Bytes& bytes, const std::string& name = "picture.bmp") {
        const std::string path = m_dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Reads bytes with GetBitmap into m_bitmap and m_palette.
    bool Read(const Bytes& bytes) {
        // Expects m_bitmap to be empty: GetBitmap refuses an object that already holds a picture.
        // The result is that of GetBitmap alone, as a failed Open is reported here separately.
        CBmpFile file;
        EXPECT_TRUE(file.Open(Write(bytes)));
        return file.GetBitmap(&m_bitmap, &m_palette);
    }

    // Gives m_palette a palette of its own, as a caller's object may already hold.
    void GivePaletteAnEntry() {
        const PaletteEntry e{1, 2, 3, 0};
        ASSERT_TRUE(m_palette.CreatePalette(&e, 1));
    }

    std::string m_dir;
    // Collects messages over the whole test; comparing the full vector therefore checks their
    // number and order as well as their text.
    CMessageRecorder m_messages;
    CBitmap m_bitmap;
    CPalette m_palette;
};

// The remainder keeps the index inside the depth's colour table: at 4 bits, x = 3 and y = 2 give
// 27 % 16 = 11. The step of 7 makes horizontal neighbours differ at 1, 4 and 8 bits alike.
uint32_t IndexPattern(int bits, int x, int y) {
    return static_cast<uint32_t>(x * 7 + y * 3) % (1u << bits);
}

// Widens five bits to eight by repeating the top three bits below, so both ends of the range are
// reached: 0 stays 0, 16 becomes 132 and 31 becomes 255.
uint32_t Expand5(uint32_t v) {
    return (v << 3) | (v >> 2);
}

// The row sizes are written out as numbers instead of computed, which makes them a check on
// MakeBmp's own rounding too.
struct DepthCase {
    int bits;
    int expectedEntries;
    size_t rowBytes;  // of a 33-pixel row
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// DepthCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.bits << " bits";
}

class BmpDepthTest : public BmpFileTest, public ::testing::WithParamInterface<DepthCase> {};

// 33 pixels never fill a row exactly, so every depth reads padding at the end of each row.
TEST_P(BmpDepthTest, ThirtyThreePixelRowsReadWithTheirPadding) {
    const DepthCase c = GetParam();
    const int width = 33, height = 3;
    const bool indexed = c.bits <= 8;
    auto raw = [&](int x, int y) -> uint32_t {
        if (indexed) {
            return IndexPattern(c.bits, x, y);
        }
        if (c.bits == 16) {
            // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. The masks stop a
            // value from spilling into its neighbour: x = 32 wraps to red 0.
            return static_cast<uint32_t>(((x & 31) << 10) | ((y * 9 & 31) << 5) | ((x + y) & 31));
        }
        // The largest values are 224, 100 and 34 for this size, so each channel stays within its
        // own byte.
        return static_cast<uint32_t>((x * 7) << 16 | (y * 50) << 8 | (x + y));
    };
    // The colours-used field is 0 although indexed files carry a full table, so the reader must
    // derive 2, 16 or 256 entries from the depth.
    const Bytes bytes = MakeBmp(c.bits, width, height, 0, c.expectedEntries, raw);
    ASSERT_EQ(bytes.size(), 54 + 4 * static_cast<size_t>(c.expectedEntries) + c.rowBytes * 3);

    ASSERT_TRUE(Read(bytes));
    EXPECT_TRUE(m_messages.m_messages.empty());
    ASSERT_EQ(m_bitmap.GetWidth(), width);
    ASSERT_EQ(m_bitmap.GetHeight(), height);
    EXPECT_EQ(m_palette.GetEntryCount(), c.expectedEntries);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t v = raw(x, y);
            uint32_t expected;
            if (indexed) {
                expected = TableColor(static_cast<int>(v));
            } else if (c.bits == 16) {
                expected = 0xFF000000u | Expand5((v >> 10) & 31) << 16 |
                           Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
            } else {
                // Full alpha is expected at 32 bits too, where the file's fourth byte is 0x12; a
                // reader that copied it would fail here.
                expected = 0xFF000000u | v;
            }
            ASSERT_EQ(m_bitmap.GetPixel(x, y), expected) << "x " << x << " y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpDepthTest,
                         ::testing::Values(DepthCase{1, 2, 8}, DepthCase{4, 16, 20},
                                           DepthCase{8, 256, 36}, DepthCase{16, 0, 68},
                                           DepthCase{24, 0, 100}, DepthCase{32, 0, 132}),
                         [](const auto& test) { return std::to_string(test.param.bits) + "Bits"; });

TEST_F(BmpFileTest, PaletteTakesTheTableInRedGreenBlueOrderWithFlagsZero) {
    const Bytes bytes = MakeBmp(8, 4, 2, 0, 256, [](int x, int) { return x; });
    ASSERT_TRUE(Read(bytes));
    ASSERT_EQ(m_palette.GetEntryCount(), 256);
    for (int i : {0, 1, 128, 255}) {
        const PaletteEntry e = m_palette.GetEntry(i);
        EXPECT_EQ(e.red, TableRed(i));
        EXPECT_EQ(e.green, TableGreen(i));
        EXPECT_EQ(e.blue, TableBlue(i));
        // The file's reserved byte is 0x5A, so a zero here shows it was not carried over into the
        // flags.
        EXPECT_EQ(e.flags, 0);
    }
}

// Having no colour table is not a failure: the read succeeds and the palette object simply stays
// empty.
TEST_F(BmpFileTest, TrueColourFileWithoutColoursLeavesThePaletteEmpty) {
    ASSERT_TRUE(Read(MakeBmp(24, 5, 5, 0, 0, [](int, int) { return 0x102030; })));
    EXPECT_FALSE(m_bitmap.IsNull());
    EXPECT_TRUE(m_palette.IsNull());
    EXPECT_EQ(m_bitmap.GetPixel(4, 4), 0xFF102030u);
}

TEST_F(BmpFileTest, TrueColourFileWithSixteenColoursBuildsASixteenEntryPalette) {
    // The 16 colours move the pixels from offset 54 to 118. They fill the palette, yet the pixels
    // keep their own colours.
    ASSERT_TRUE(Read(MakeBmp(24, 5, 5, 16, 16, [](int, int) { return 0x102030; })));
    EXPECT_EQ(m_palette.GetEntryCount(), 16);
    EXPECT_EQ(m_palette.GetColor(15), TableColor(15));
    EXPECT_EQ(m_bitmap.GetPixel(0, 0), 0xFF102030u);
}

// A short colour table (biClrUsed below the depth's maximum) with pixels that index past it:
// they paint black instead of reading beyond the table.
TEST_F(BmpFileTest, IndexPastAShortColourTablePaintsBlack) {
    ASSERT_TRUE(Read(MakeBmp(8, 4, 1, 2, 2, [](int x, int) { return x == 3 ? 200 : x % 2; })));
    EXPECT_EQ(m_palette.GetEntryCount(), 2);
    EXPECT_EQ(m_bitmap.GetPixel(1, 0), TableColor(1));
    EXPECT_EQ(m_bitmap.GetPixel(3, 0), 0xFF000000u);
}

TEST_F(BmpFileTest, WithoutABitmapObjectOnlyThePaletteIsRead) {
    Bytes bytes = MakeBmp(4, 33, 2, 0, 16, [](int, int) { return 1; });
    bytes.resize(54 + 64);  // no pixel rows at all: they are not read
    CBmpFile file;
    ASSERT_TRUE(file.Open(Write(bytes)));
    ASSERT_TRUE(file.GetBitmap(nullptr, &m_palette));
    EXPECT_EQ(m_palette.GetEntryCount(), 16);
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(BmpFileTest, WithoutAPaletteObjectTheBitmapIsStillMade) {
    CBmpFile file;
    // Nine 1-bit pixels reach into a second byte of the row. The colours must still come from the
    // file's table, though no palette object is there to receive it.
    ASSERT_TRUE(file.Open(Write(MakeBmp(1, 9, 2, 0, 2, [](int x, int) { return x & 1; }))));
    ASSERT_TRUE(file.GetBitmap(&m_bitmap, nullptr));
    EXPECT_EQ(m_bitmap.GetPixel(1, 1), TableColor(1));
}

TEST_F(BmpFileTest, InitBmpWithoutAnInfoHeaderReadsTheFileHeaderAlone) {
    Bytes bytes = MakeBmp(24, 1, 1, 0, 0, [](int, int) { return 0; });
    // Leaves exactly the 14-byte file header, so any attempt to read the info header must fail.
    bytes.resize(14);
    CBmpFile file;
    ASSERT_TRUE(file.Open(Write(bytes)));
    BitmapFileHeader fh;
    ASSERT_TRUE(file.InitBmp(&fh, nullptr));
    // The letters B (0x42) and M (0x4D) read as one little-endian word.
    EXPECT_EQ(fh.bfType, 0x4D42);
    EXPECT_EQ(fh.bfOffBits, 54u);
    EXPECT_TRUE(file.InitBmp(nullptr, nullptr));
    BitmapInfoHeader ih;
    // The third call on the same open file. Its message names the info header, so the two earlier
    // calls did not spoil the reading of the file header.
    EXPECT_FALSE(file.InitBmp(nullptr, &ih));
    EXPECT_EQ(m_messages.m_messages, std::vector<std::string>{"Read failed on BITMAPINFOHEADER."});
}

// The bytes come from a function, so each file is built when its test runs and not while the table
// is being initialised.
struct BadFileCase {
    const char* name;
    std::function<Bytes()> make;
    const char* message;
    bool paletteKept;  // failures in the headers come before the palette is touched
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpBadFileTest : public BmpFileTest, public ::testing::WithParamInterface<BadFileCase> {};

// 1222 bytes in all: 54 of headers, 1024 of colour table and four rows of 36. The truncated cases
// below count from these sizes.
Bytes Good8Bit() {
    return MakeBmp(8, 33, 4, 0, 256, [](int x, int y) { return IndexPattern(8, x, y); });
}

Bytes Good24Bit() {
    return MakeBmp(24, 33, 4, 0, 0, [](int x, int) { return x; });
}

// Takes its buffer by value and returns the changed copy, which lets calls be nested to spoil two
// fields of one file.
Bytes With32(Bytes b, size_t at, uint32_t v) {
    Put32(b, at, v);
    return b;
}

Bytes Truncated(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

TEST_P(BmpBadFileTest, IsRefusedWithItsMessage) {
    const BadFileCase c = GetParam();
    // A palette the caller had must survive a header failure; one made from the file must not
    // survive a later failure.
    if (c.paletteKept) {
        // Only for header failures; in the other cases the palette starts empty, so finding it
        // empty afterwards means that nothing made from the file was left in it.
        GivePaletteAnEntry();
    }
    EXPECT_FALSE(Read(c.make()));
    // Exactly one message: a failure must not set off further reports from later stages.
    EXPECT_EQ(m_messages.m_messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(m_bitmap.IsNull());
    EXPECT_EQ(m_palette.IsNull(), !c.paletteKept);
}

// Ordered roughly by how far the read gets. 0x0000424D is stored low byte first and so swaps the
// two letters. 1000 table bytes hold 250 of 256 colours. The run-length file keeps 40 pixel bytes
// where the rows need 144. A height of 8193 is refused for its size, while 8192 by 8192 passes
// that check and fails only for want of pixel bytes. Two most negative sides have a positive
// product, so a check of the product's sign alone would miss them.
const BadFileCase kBadFiles[] = {
    {"ShorterThanAFileHeader", [] { return Truncated(Good8Bit(), 13); },
     "Read failed on BITMAPFILEHEADER.", true},
    {"EmptyFile", [] { return Bytes{}; }, "Read failed on BITMAPFILEHEADER.", true},
    {"NotStartingWithBM", [] { return With32(Good8Bit(), 0, 0x0000424D); },
     "Not a Bitmap (.bmp) file.", true},
    {"ShorterThanAnInfoHeader", [] { return Truncated(Good8Bit(), 53); },
     "Read failed on BITMAPINFOHEADER.", true},
    {"OlderTwelveByteHeader", [] { return With32(Good8Bit(), 14, 12); },
     "InitBmp: older bitmap file format.", true},
    {"NewerHundredAndEightByteHeader", [] { return With32(Good8Bit(), 14, 108); },
     "InitBmp: older bitmap file format.", true},
    {"ColourTableCut", [] { return Truncated(Good8Bit(), 54 + 1000); },
     "Read failed on Color bytes.", false},
    {"HugeColourCount", [] { return With32(Good24Bit(), 46, 0xFFFFFFFFu); },
     "Read failed on Color bytes.", false},
    {"MoreColoursThanAPaletteHolds",
     [] { return MakeBmp(24, 2, 2, 300, 300, [](int, int) { return 0; }); },
     "CreatePalette failed.", false},
    {"PixelRowsCut", [] { return Truncated(Good8Bit(), Good8Bit().size() - 1); },
     "GetBitmap: Read failed on image bits.", false},
    {"PixelOffsetPastTheEnd", [] { return With32(Good8Bit(), 10, 0xFFFFFFF0u); },
     "GetBitmap: Read failed on image bits.", false},
    // Run-length data is shorter than the rows it stands for; compression is not looked at.
    {"RunLengthCompressed", [] { return With32(Truncated(Good8Bit(), 54 + 1024 + 40), 30, 1); },
     "GetBitmap: Read failed on image bits.", false},
    {"TopDownRows", [] { return With32(Good24Bit(), 22, static_cast<uint32_t>(-4)); },
     "GetBitmap: Out of Memory for image", false},
    {"WidthBeyondThePictureLimit", [] { return With32(Good24Bit(), 18, 0x7FFFFFFFu); },
     "GetBitmap: Out of Memory for image", false},
    {"HeightBeyondThePictureLimit", [] { return With32(Good24Bit(), 22, 8193); },
     "GetBitmap: Out of Memory for image", false},
    {"WidthAndHeightAtTheLimitInATinyFile",
     [] { return With32(With32(Good24Bit(), 18, 8192), 22, 8192); },
     "GetBitmap: Read failed on image bits.", false},
    {"BothSidesMostNegative",
     [] { return With32(With32(Good24Bit(), 18, 0x80000000u), 22, 0x80000000u); },
     "GetBitmap: Out of Memory for image", false},
    {"ZeroWidth", [] { return With32(Good24Bit(), 18, 0); }, "CreateDIBitmap failed.", false},
    {"DepthWithoutALayout",
     [] {
         // The depth is a 16-bit field; With32 would also write into the compression field that
         // follows it.
         Bytes b = Good24Bit();
         Put16(b, 28, 7);
         return b;
     },
     "CreateDIBitmap failed.", false},
};

// The case name becomes part of the test's name, so names must be unique and, as GoogleTest
// requires, free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Hostile, BmpBadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(BmpFileTest, BitmapObjectThatAlreadyHoldsAPictureIsNotOverwritten) {
    ASSERT_TRUE(m_bitmap.Create(2, 2, 0xFF00FF00u));
    // The file itself is good, so the refusal comes from m_bitmap alone. The caller's picture must
    // stay as it was, and the palette must not be filled for a read that failed.
    EXPECT_FALSE(Read(Good8Bit()));
    EXPECT_EQ(m_messages.m_messages, std::vector<std::string>{"GetBitmap: Attach failed."});
    EXPECT_EQ(m_bitmap.GetWidth(), 2);
    EXPECT_EQ(m_bitmap.GetPixel(1, 1), 0xFF00FF00u);
    EXPECT_TRUE(m_palette.IsNull());
}

TEST_F(BmpFileTest, OpenRefusesWhatIsNotAPlainFile) {
    CBmpFile file;
    EXPECT_FALSE(file.Open(m_dir + "/missing.bmp"));
    EXPECT_FALSE(file.Open(m_dir));
    const std::string fifo = m_dir + "/fifo.bmp";
    // Opening a FIFO for reading normally blocks until a writer appears, so an Open that did not
    // guard against this would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(file.Open(fifo));  // and returns at once, with no writer
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.GetBitmap(&m_bitmap, &m_palette));
    // The single message comes from GetBitmap on the unopened object; the three refused Open calls
    // report nothing themselves.
    EXPECT_EQ(m_messages.m_messages, std::vector<std::string>{"Read failed on BITMAPFILEHEADER."});
}

// The shipped button files are the pictures built into the program, pixel for pixel.
TEST_F(BmpFileTest, ShippedButtonFilesMatchTheBuiltInPictures) {
    const struct {
        const char* file;
        int id;
        int width;
        int height;
    } buttons[] = {
        {"talk_up.bmp", plat::kTalkUpBitmap, 79, 47},
        {"talk_down.bmp", plat::kTalkDownBitmap, 79, 47},
        {"skip_up.bmp", plat::kSkipUpBitmap, 26, 20},
        {"skip_down.bmp", plat::kSkipDownBitmap, 26, 20},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.file);
        CBmpFile file;
        // Read from the source tree through a path set by the build, not from the test's temporary
        // directory.
        ASSERT_TRUE(file.Open(std::string(MERVOX_SOURCE_DIR) + "/resources/bitmaps/" + b.file));
        CBitmap fromFile;
        CPalette palette;
        ASSERT_TRUE(file.GetBitmap(&fromFile, &palette));
        EXPECT_EQ(fromFile.GetWidth(), b.width);
        EXPECT_EQ(fromFile.GetHeight(), b.height);
        CBitmap builtIn;
        ASSERT_TRUE(plat::LoadBitmapResource(b.id, &builtIn));
        EXPECT_TRUE(builtIn.SamePixels(fromFile));
        CBitmap byName;
        // The same picture asked for by text: a # followed by the decimal number must lead to what
        // the number itself does.
        ASSERT_TRUE(plat::LoadBitmapResource("#" + std::to_string(b.id), &byName));
        EXPECT_TRUE(byName.SamePixels(builtIn));
    }
    // Up and pressed differ.
    CBitmap up, down;
    // Also guards the comparisons above: a SamePixels that always said yes would fail here.
    ASSERT_TRUE(plat::LoadBitmapResource(plat::kTalkUpBitmap, &up));
    ASSERT_TRUE(plat::LoadBitmapResource(plat::kTalkDownBitmap, &down));
    EXPECT_FALSE(up.SamePixels(down));
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(BmpFileTest, UnknownButtonResourcesAreRefused) {
    CBitmap b;
    // In turn: a number with no picture, a number without its #, a # without a number, trailing
    // characters, a number too large for 32 bits, and an empty name. One bitmap serves them all
    // because a refusal leaves it empty.
    for (const char* name : {"#135", "133", "#", "#133x", "#99999999999", ""}) {
        EXPECT_FALSE(plat::LoadBitmapResource(name, &b)) << name;
    }
    EXPECT_FALSE(plat::LoadBitmapResource(plat::kTalkUpBitmap, nullptr));
    EXPECT_TRUE(b.IsNull());
    ASSERT_TRUE(plat::LoadBitmapResource(plat::kSkipUpBitmap, &b));
    EXPECT_FALSE(plat::LoadBitmapResource(plat::kSkipUpBitmap, &b));  // already holds one
}

TEST_F(BmpFileTest, ShippedBackgroundCoversTheWholePaintedArea) {
    CBmpFile file;
    ASSERT_TRUE(file.Open(std::string(MERVOX_SOURCE_DIR) +
                          "/resources/client-home/sessions/background.bmp"));
    ASSERT_TRUE(file.GetBitmap(&m_bitmap, &m_palette));
    // Only the size and the number of colours are fixed here, so the picture can be redrawn as
    // long as it stays 800 by 600 with 256 palette entries.
    EXPECT_EQ(m_bitmap.GetWidth(), 800);
    EXPECT_EQ(m_bitmap.GetHeight(), 600);
    EXPECT_EQ(m_palette.GetEntryCount(), 256);
}

}  // namespace
