// The pictures of the speech window's buttons, built into the program: the Talk key up (133) and
// pressed (134), 79 x 47, and the Skip key up (138) and pressed (139), 26 x 20. They are looked
// up by number, or by resource name: "#" and the number ("#133"), as the window forms it.
// The same pictures ship as files in resources/bitmaps/.
// Ownership: the caller owns the bitmap it hands in. Threading: main thread only.
#pragma once

#include <string>

class CBitmap;

namespace plat {

constexpr int kTalkUpBitmap = 133;
constexpr int kTalkDownBitmap = 134;
constexpr int kSkipUpBitmap = 138;
constexpr int kSkipDownBitmap = 139;

// Fills bitmap, which must be empty, with the picture of that number. False for an unknown
// number or name, a null or non-empty bitmap.
bool LoadBitmapResource(int id, CBitmap* bitmap);
bool LoadBitmapResource(const std::string& name, CBitmap* bitmap);

}  // namespace plat
