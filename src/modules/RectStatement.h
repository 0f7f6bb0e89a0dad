// The rectangle statement of the module blocks: after its keyword, `{` x `,` y `,` width `,`
// height `}` `;`, held as left, top, right, bottom (x, y, x + width, y + height). Used by every
// module that places a window (text, user list, speech). Free function; main thread only, like
// the session-file reader it reads from.
#pragma once

#include "kit/KitRect.h"

class CSessionFile;

// The default place of a module window or control: 0, 0, 32, 32.
constexpr plat::KitRect kDefaultModuleRect{0, 0, 32, 32};

// Reads the part of the statement after its keyword into rect. On a malformed statement the
// lexer has shown its "missing %s before %s" message, rect is unchanged and the result is false.
// A rectangle whose right (x + width) or bottom (y + height) is no 32-bit integer is refused the
// same way with "rectangle out of range", so that its width and height can be computed.
bool ParseRectStatement(CSessionFile& file, plat::KitRect& rect);
