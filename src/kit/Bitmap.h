// CBitmap: a picture ready to paint, held in memory: width, height and 32-bit pixels 0xAARRGGBB
// (in the machine's word order, as QImage::Format_ARGB32 reads them), row 0 at the top, rows
// packed without padding. The Qt shell paints it through a QImage over GetBits(); the headless
// kit and the tests compare it pixel for pixel. An object may be empty (no picture), as a
// bitmap object without a bitmap handle is.
// Ownership: the object that creates a CBitmap owns it (the session owns its background, a
// button its two pictures); the pixels belong to the CBitmap. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CBitmap {
public:
    // Largest width and height a picture may have; larger ones are refused rather than allocated.
    static constexpr int kMaxSide = 8192;

    CBitmap() = default;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Makes a width x height picture, every pixel set to fill. False when this object already
    // holds a picture, when a side is not within 1 .. kMaxSide, or when there is no memory.
    bool Create(int width, int height, uint32_t fill = 0xFF000000u);
    // Takes over source's picture, leaving source empty. False (both left as they are) when this
    // object already holds a picture or source holds none.
    bool Attach(CBitmap& source);
    // Frees the picture; the object is then empty.
    void DeleteObject();

    bool IsNull() const { return !m_pixels; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The pixel at x, y; 0 (transparent black) outside the picture or when there is none.
    uint32_t GetPixel(int x, int y) const;
    // Sets the pixel at x, y; ignored outside the picture.
    void SetPixel(int x, int y, uint32_t argb);
    // Row y (0 at the top) of GetWidth() pixels; null outside the picture.
    uint32_t* GetRow(int y);
    const uint32_t* GetRow(int y) const;
    // All rows, top first, GetWidth() * GetHeight() pixels; null when empty.
    const uint32_t* GetBits() const { return m_pixels.get(); }
    // True when both hold pictures of the same size and pixels, or both are empty.
    bool SamePixels(const CBitmap& other) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<uint32_t[]> m_pixels;
};
