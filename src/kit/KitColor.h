// KitColor: a colour of the window kit as 32-bit 0xAARRGGBB, the pixel format of CBitmap; the
// kit's colours are always opaque. A plain value; main thread only, like the kit.
#pragma once

#include <cstdint>

namespace plat {

using KitColor = uint32_t;

// The opaque colour of the red, green and blue parts 0 .. 255.
constexpr KitColor KitRGB(int red, int green, int blue) {
    return 0xFF000000u | (static_cast<uint32_t>(red & 0xFF) << 16) |
           (static_cast<uint32_t>(green & 0xFF) << 8) | static_cast<uint32_t>(blue & 0xFF);
}

}  // namespace plat
