// KitRect: a rectangle of the window kit, held as left, top, right and bottom (right and bottom
// one past the last column and row). Positions of child windows and controls are in the client
// coordinates of their parent. A plain value; main thread only, like the kit.
#pragma once

namespace plat {

struct KitRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const KitRect&) const = default;
};

}  // namespace plat
