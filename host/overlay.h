// The SETTINGS overlay as start-up feeds it: its font and whether a cartridge image is there.
#pragma once

#include "host/types.h"

// The disc's "FONTS/FONT16X8.BIN" (size bytes); the caller frees the data afterwards.
void overlay_set_font(const u8 *data, u32 size);
// Whether the older console's cartridge image was loaded (its items are offered then).
void platform_set_pelmora(int flag);
