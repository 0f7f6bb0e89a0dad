#include "kit/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CBitmap::Create(int width, int height, uint32_t fill) {
    if (m_pixels || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return false;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    m_pixels.reset(new (std::nothrow) uint32_t[count]);
    if (!m_pixels) {
        return false;
    }
    std::fill_n(m_pixels.get(), count, fill);
    m_width = width;
    m_height = height;
    return true;
}

bool CBitmap::Attach(CBitmap& source) {
    if (m_pixels || !source.m_pixels) {
        return false;
    }
    m_pixels = std::move(source.m_pixels);
    m_width = source.m_width;
    m_height = source.m_height;
    source.m_width = 0;
    source.m_height = 0;
    return true;
}

void CBitmap::DeleteObject() {
    m_pixels.reset();
    m_width = 0;
    m_height = 0;
}

uint32_t CBitmap::GetPixel(int x, int y) const {
    const uint32_t* row = GetRow(y);
    if (!row || x < 0 || x >= m_width) {
        return 0;
    }
    return row[x];
}

void CBitmap::SetPixel(int x, int y, uint32_t argb) {
    uint32_t* row = GetRow(y);
    if (row && x >= 0 && x < m_width) {
        row[x] = argb;
    }
}

uint32_t* CBitmap::GetRow(int y) {
    if (!m_pixels || y < 0 || y >= m_height) {
        return nullptr;
    }
    return m_pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
}

const uint32_t* CBitmap::GetRow(int y) const {
    return const_cast<CBitmap*>(this)->GetRow(y);
}

bool CBitmap::SamePixels(const CBitmap& other) const {
    if (m_width != other.m_width || m_height != other.m_height) {
        return false;
    }
    if (!m_pixels || !other.m_pixels) {
        return !m_pixels && !other.m_pixels;
    }
    const size_t count = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    return std::memcmp(m_pixels.get(), other.m_pixels.get(), count * sizeof(uint32_t)) == 0;
}
