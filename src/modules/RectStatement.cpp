#include "modules/RectStatement.h"

#include <cstdint>

#include "lang/SessionFile.h"

namespace {

int WrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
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
    rect.left = values[0];
    rect.top = values[1];
    rect.right = WrappingSum(values[0], values[2]);
    rect.bottom = WrappingSum(values[1], values[3]);
    return true;
}
