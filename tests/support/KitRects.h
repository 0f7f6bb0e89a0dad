// Rectangle checks for the tests that place windows: whether one rectangle lies inside another
// and whether two overlap. Free functions only; nothing is owned. Threading: called on the
// test's main thread.
#pragma once

#include "kit/KitRect.h"

namespace kitrects {

// True when inner is not empty and lies wholly within outer.
inline bool Inside(const plat::KitRect& inner, const plat::KitRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.Width() > 0 && inner.Height() > 0;
}

// True when the two rectangles share any point (touching edges do not count).
inline bool Overlap(const plat::KitRect& a, const plat::KitRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace kitrects
