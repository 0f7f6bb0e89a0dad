#include "modules/RectStatement.h"

#include <cstdint>
#include <limits>

#include "lang/SessionFile.h"

namespace {

// True when a + b is a 32-bit integer; then right - left and bottom - top are the width and
// height as given, and no later arithmetic on them overflows for want of room.
bool SumFits(int32_t a, int32_t b, int& sum) {
    const int64_t wide = static_cast<int64_t>(a) + b;
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    sum = static_cast<int>(wide);
    return true;
}

}  // namespace

bool ParseRectStatement(CSessionFile& file, plat::KitRect& rect) {
    int32_t values[4] = {};
    if (!file.Expect(TOK_LBRACE)) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !file.Expect(TOK_COMMA)) {
            return false;
        }
        if (!file.Expect(TOK_INTEGER)) {
            return false;
        }
        values[i] = file.IntValue();
    }
    if (!file.Expect(TOK_RBRACE) || !file.Expect(TOK_SEMICOLON)) {
        return false;
    }
    int right = 0;
    int bottom = 0;
    if (!SumFits(values[0], values[2], right) || !SumFits(values[1], values[3], bottom)) {
        file.ReportError("rectangle out of range");
        return false;
    }
    rect.left = values[0];
    rect.top = values[1];
    rect.right = right;
    rect.bottom = bottom;
    return true;
}
