// CPalette: the logical palette of a picture, built from its file's colour table: up to 256
// entries of red, green, blue and flags, in the table's order. The display is true-colour, so
// realising the palette changes no colour; the entries are kept for whoever wants them.
// An object may be empty (no palette), as a palette object without a palette handle is.
// Ownership: the object that creates a CPalette owns it (the session owns its background's).
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

class CPalette {
public:
    static constexpr int kMaxEntries = 256;

    CPalette() = default;
    CPalette(const CPalette&) = delete;
    CPalette& operator=(const CPalette&) = delete;

    // Makes the palette from count entries. False when this object already holds a palette or
    // count is not within 1 .. kMaxEntries.
    bool CreatePalette(const PaletteEntry* entries, int count);
    // Frees the palette; the object is then empty.
    void DeleteObject();

    bool IsNull() const { return m_entries.empty(); }
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i; an all-zero entry outside the palette.
    PaletteEntry GetEntry(int i) const;
    // Entry i as an opaque pixel 0xFFRRGGBB; opaque black outside the palette.
    uint32_t GetColor(int i) const;
    // Realises the palette on the display and returns how many colours of the system palette
    // changed: always 0 on a true-colour display.
    int RealizePalette() const { return 0; }

private:
    std::vector<PaletteEntry> m_entries;
};
