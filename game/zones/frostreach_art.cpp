// Zone 4's streamed art: one 256-byte frame of one of the two animated background pieces a
// frame, the pieces taking turns on the two-frame divider, both at the shared art offset.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 DEST_A = 0xDB80, DEST_B = 0xDB00;
constexpr u16 FRAME_LONGS = 64;

} // namespace

void G_Frostreach_StreamArt(void) {
    const u32 o = static_cast<u32>(static_cast<s32>(gv_rd(GV_art_anim_offset)));
    const bool first = zone_divider(FR_DIVIDER_TWO) == 0;
    const u32 base =
        zone_table_long(zone_level_ptr(first ? LEVEL_PTR_FR_STREAM_A : LEVEL_PTR_FR_STREAM_B));
    zone_dma_request(base + o, first ? DEST_A : DEST_B, FRAME_LONGS);
}
