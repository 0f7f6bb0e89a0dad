// Style flags for the windows and controls of the window kit, combined with |. Flags that do not
// apply to a kind of control are ignored by it. Plain values; main thread only, like the kit.
#pragma once

namespace plat {

enum KitStyle : unsigned {
    kStyleVisible = 1u << 0,      // shown when created
    kStyleBorder = 1u << 1,       // thin border; the client area lies one pixel inside it
    kStyleTabStop = 1u << 2,      // reachable with the Tab key
    kStyleMultiLine = 1u << 3,    // edit: Enter inserts a line break (otherwise Enter is ignored)
    kStyleAutoVScroll = 1u << 4,  // edit: scrolls up when a line is added at the bottom
    kStyleAutoHScroll = 1u << 5,  // edit: long lines scroll sideways instead of wrapping
    kStyleReadOnly = 1u << 6,     // edit: the user cannot change the text
    kStyleVScroll = 1u << 7,      // edit: a vertical scroll bar while the text is taller than it
};

}  // namespace plat
