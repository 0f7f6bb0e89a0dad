#include "kit/BmpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "kit/Bitmap.h"
#include "kit/Palette.h"
#include "os/MessageBox.h"

namespace {

// The largest pixel data a picture within CBitmap's size limit can have (32 bits per pixel).
constexpr int64_t kMaxImageBytes = int64_t{CBitmap::kMaxSide} * CBitmap::kMaxSide * 4;

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t Opaque(uint8_t red, uint8_t green, uint8_t blue) {
    return 0xFF000000u | (uint32_t{red} << 16) | (uint32_t{green} << 8) | uint32_t{blue};
}

// Converts the bottom-up rows in bits (rowBytes each, height rows) into picture. Indexed depths
// look their pixels up in the colour table (colours entries of blue, green, red, reserved); an
// index past the table's end paints black. False for a depth that has no uncompressed layout.
bool ConvertRows(const BitmapInfoHeader& info, const uint8_t* bits, int64_t rowBytes,
                 const uint8_t* colours, uint32_t colourCount, CBitmap& picture) {
    const int width = info.biWidth;
    const int height = info.biHeight;
    const int depth = info.biBitCount;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        return false;
    }
    auto lookUp = [&](uint32_t index) -> uint32_t {
        if (index >= colourCount) {
            return 0xFF000000u;
        }
        const uint8_t* c = colours + 4 * index;
        return Opaque(c[2], c[1], c[0]);
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = bits + static_cast<int64_t>(height - 1 - y) * rowBytes;
        uint32_t* dst = picture.GetRow(y);
        for (int x = 0; x < width; ++x) {
            switch (depth) {
                case 1:
                    dst[x] = lookUp((src[x >> 3] >> (7 - (x & 7))) & 1u);
                    break;
                case 4:
                    dst[x] = lookUp((x & 1) ? (src[x >> 1] & 0x0Fu) : (src[x >> 1] >> 4));
                    break;
                case 8:
                    dst[x] = lookUp(src[x]);
                    break;
                case 16: {
                    // 5 bits each of red, green and blue, widened to 8 bits.
                    const uint16_t v = Get16(src + 2 * x);
                    const uint8_t r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
                    dst[x] = Opaque(static_cast<uint8_t>((r << 3) | (r >> 2)),
                                    static_cast<uint8_t>((g << 3) | (g >> 2)),
                                    static_cast<uint8_t>((b << 3) | (b >> 2)));
                    break;
                }
                case 24:
                    dst[x] = Opaque(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                    break;
                case 32:
                    dst[x] = Opaque(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
                    break;
            }
        }
    }
    return true;
}

}  // namespace

CBmpFile::~CBmpFile() {
    Close();
}

bool CBmpFile::Open(const std::string& path) {
    Close();
    // Non-blocking, so that opening a pipe does not wait for a writer; refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    m_position = 0;
    return true;
}

void CBmpFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_size = 0;
    m_position = 0;
}

bool CBmpFile::Seek(uint64_t offset) {
    if (m_fd < 0) {
        return false;
    }
    m_position = offset;
    return true;
}

size_t CBmpFile::Read(void* buffer, size_t count) {
    if (m_fd < 0) {
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, static_cast<uint8_t*>(buffer) + done, count - done,
                                  static_cast<off_t>(m_position));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
        m_position += static_cast<uint64_t>(n);
    }
    return done;
}

uint64_t CBmpFile::Remaining() const {
    return m_position < m_size ? m_size - m_position : 0;
}

bool CBmpFile::InitBmp(BitmapFileHeader* fileHeader, BitmapInfoHeader* infoHeader) {
    BitmapFileHeader scratch;
    BitmapFileHeader& fh = fileHeader ? *fileHeader : scratch;
    Seek(0);
    uint8_t raw[kInfoHeaderSize];
    if (Read(raw, kFileHeaderSize) != kFileHeaderSize) {
        plat::MessageBox("Read failed on BITMAPFILEHEADER.");
        return false;
    }
    fh.bfType = Get16(raw);
    fh.bfSize = Get32(raw + 2);
    fh.bfReserved1 = Get16(raw + 6);
    fh.bfReserved2 = Get16(raw + 8);
    fh.bfOffBits = Get32(raw + 10);
    if (fh.bfType != 0x4D42) {
        plat::MessageBox("Not a Bitmap (.bmp) file.");
        return false;
    }
    if (!infoHeader) {
        return true;
    }
    if (Read(raw, kInfoHeaderSize) != kInfoHeaderSize) {
        plat::MessageBox("Read failed on BITMAPINFOHEADER.");
        return false;
    }
    BitmapInfoHeader& ih = *infoHeader;
    ih.biSize = Get32(raw);
    ih.biWidth = static_cast<int32_t>(Get32(raw + 4));
    ih.biHeight = static_cast<int32_t>(Get32(raw + 8));
    ih.biPlanes = Get16(raw + 12);
    ih.biBitCount = Get16(raw + 14);
    ih.biCompression = Get32(raw + 16);
    ih.biSizeImage = Get32(raw + 20);
    ih.biXPelsPerMeter = static_cast<int32_t>(Get32(raw + 24));
    ih.biYPelsPerMeter = static_cast<int32_t>(Get32(raw + 28));
    ih.biClrUsed = Get32(raw + 32);
    ih.biClrImportant = Get32(raw + 36);
    // Only the 40-byte header is understood; older (12) and newer (108, 124) ones are refused.
    if (ih.biSize != kInfoHeaderSize) {
        plat::MessageBox("InitBmp: older bitmap file format.");
        return false;
    }
    return true;
}

bool CBmpFile::GetBitmap(CBitmap* bitmap, CPalette* palette) {
    CPalette temporary;
    CPalette* pal = palette ? palette : &temporary;

    BitmapFileHeader fh;
    BitmapInfoHeader ih;
    if (!InitBmp(&fh, &ih)) {
        return false;
    }

    // From here on a failure leaves the palette object without a palette.
    auto fail = [pal](const char* text) {
        plat::MessageBox(text);
        pal->DeleteObject();
        return false;
    };

    uint32_t colourCount = ih.biClrUsed;
    if (colourCount == 0) {
        colourCount = ih.biBitCount == 1   ? 2
                      : ih.biBitCount == 4 ? 16
                      : ih.biBitCount == 8 ? 256
                                           : 0;
    }

    // The colour table follows the info header. A count the file cannot hold is a short read,
    // found before anything is allocated for it; a longer table than a palette can take (256
    // entries) cannot be made a palette.
    std::unique_ptr<uint8_t[]> colours;
    if (colourCount > 0) {
        if (uint64_t{colourCount} * 4 > Remaining()) {
            return fail("Read failed on Color bytes.");
        }
        if (colourCount > static_cast<uint32_t>(CPalette::kMaxEntries)) {
            return fail("CreatePalette failed.");
        }
        colours.reset(new (std::nothrow) uint8_t[4 * colourCount]);
        if (!colours) {
            return fail("Out of memory for BITMAPINFO.");
        }
        if (Read(colours.get(), 4 * colourCount) != 4 * colourCount) {
            return fail("Read failed on Color bytes.");
        }
        std::unique_ptr<PaletteEntry[]> entries(new (std::nothrow) PaletteEntry[colourCount]);
        if (!entries) {
            return fail("Out of Memory for LOGPALETTE");
        }
        for (uint32_t i = 0; i < colourCount; ++i) {
            const uint8_t* c = colours.get() + 4 * i;
            entries[i].red = c[2];
            entries[i].green = c[1];
            entries[i].blue = c[0];
            entries[i].flags = 0;
        }
        if (!pal->CreatePalette(entries.get(), static_cast<int>(colourCount))) {
            return fail("CreatePalette failed.");
        }
    }

    if (!bitmap) {
        // Only the palette was wanted.
        return true;
    }

    // Every row padded to a multiple of 4 bytes; computed in 64 bits from the signed fields, so
    // a top-down file (negative height) gives a negative size, which cannot be allocated. Sides
    // beyond what a picture may have are refused here too, before any size is multiplied out.
    const int64_t width = ih.biWidth;
    const int64_t height = ih.biHeight;
    if (width > CBitmap::kMaxSide || width < -CBitmap::kMaxSide || height > CBitmap::kMaxSide ||
        height < -CBitmap::kMaxSide) {
        return fail("GetBitmap: Out of Memory for image");
    }
    const int64_t rowBytes = (int64_t{ih.biBitCount} * width + 31) / 32 * 4;
    const int64_t imageBytes = rowBytes * height;
    if (imageBytes < 0 || imageBytes > kMaxImageBytes) {
        return fail("GetBitmap: Out of Memory for image");
    }

    // Rows the file does not hold are a short read, found before the memory is allocated.
    Seek(fh.bfOffBits);
    if (static_cast<uint64_t>(imageBytes) > Remaining()) {
        return fail("GetBitmap: Read failed on image bits.");
    }
    std::unique_ptr<uint8_t[]> bits(new (std::nothrow)
                                        uint8_t[static_cast<size_t>(imageBytes) + 1]);
    if (!bits) {
        return fail("GetBitmap: Out of Memory for image");
    }
    if (Read(bits.get(), static_cast<size_t>(imageBytes)) != static_cast<size_t>(imageBytes)) {
        return fail("GetBitmap: Read failed on image bits.");
    }

    // Realising the palette before the conversion changes nothing on a true-colour display.
    pal->RealizePalette();
    CBitmap picture;
    if (!picture.Create(ih.biWidth, ih.biHeight) ||
        !ConvertRows(ih, bits.get(), rowBytes, colours.get(), colours ? colourCount : 0, picture)) {
        return fail("CreateDIBitmap failed.");
    }
    bits.reset();

    if (!bitmap->Attach(picture)) {
        return fail("GetBitmap: Attach failed.");
    }
    return true;
}
