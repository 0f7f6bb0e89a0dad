/*
 * Stores a copy of a colour table and answers index lookups with a fallback instead of failing.
 */
#include "kit/Palette.h"

#include <cstddef>

bool CPalette::CreatePalette(const PaletteEntry* entries, int count) {
    // A filled palette is never overwritten; DeleteObject must come first.
    if (!m_entries.empty() || !entries || count < 1 || count > kMaxEntries) {
        return false;
    }
    m_entries.assign(entries, entries + count);
    return true;
}

void CPalette::DeleteObject() {
    m_entries.clear();
}

PaletteEntry CPalette::GetEntry(int i) const {
    if (i < 0 || i >= GetEntryCount()) {
        return PaletteEntry{};
    }
    return m_entries[static_cast<std::size_t>(i)];
}

uint32_t CPalette::GetColor(int i) const {
    const PaletteEntry e = GetEntry(i);
    if (i < 0 || i >= GetEntryCount()) {
        return 0xFF000000u;
    }
    // Red 0x12, green 0x34, blue 0x56 give 0xFF123456; flags are left out.
    return 0xFF000000u | (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | uint32_t{e.blue};
}
