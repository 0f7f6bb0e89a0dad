// CBmpFile: a background picture file (.bmp: file header, 40-byte info header, optional colour
// table, uncompressed bottom-up pixel rows) opened for reading, and the reader that turns it into
// a picture ready to paint (CBitmap) and the palette of its colour table (CPalette).
// Usage: Open, one GetBitmap, Close (or let the destructor close it). Every failure is shown in
// a message box at once and reported as false; the object keeps nothing of what it read.
// Ownership: the caller owns the file object and the bitmap and palette it hands over.
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CBitmap;
class CPalette;

// The 14-byte file header, decoded from its little-endian fields.
struct BitmapFileHeader {
    uint16_t bfType = 0;  // 0x4D42, the letters BM
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 0;  // file offset of the pixel rows
};

// The 40-byte info header, decoded from its little-endian fields.
struct BitmapInfoHeader {
    uint32_t biSize = 0;  // 40
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

class CBmpFile {
public:
    static constexpr size_t kFileHeaderSize = 14;
    static constexpr size_t kInfoHeaderSize = 40;

    CBmpFile() = default;
    ~CBmpFile();  // closes the file
    CBmpFile(const CBmpFile&) = delete;
    CBmpFile& operator=(const CBmpFile&) = delete;

    // Opens path for reading. False, silently, when it cannot be opened or is not a plain file
    // (a pipe or a device could block the one thread); the caller reports it.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads and tests both headers from the start of the file. Either output may be null:
    // without fileHeader a scratch one is used, without infoHeader only the file header is read.
    bool InitBmp(BitmapFileHeader* fileHeader, BitmapInfoHeader* infoHeader);
    // Reads the whole picture into bitmap (unless null; it must be empty) and the colour table,
    // when the file has one, into palette (which may be null). On a failure after the headers
    // the palette object is left without a palette.
    bool GetBitmap(CBitmap* bitmap, CPalette* palette);

private:
    bool Seek(uint64_t offset);
    // Reads up to count bytes at the current position; returns how many it read.
    size_t Read(void* buffer, size_t count);
    // Bytes between the current position and the end of the file.
    uint64_t Remaining() const;

    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};
