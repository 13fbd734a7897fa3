// Zone 2's animated art: the background frame the vertical-blank copy sends, eight frames
// backwards one a frame, and every other frame a 64-word piece of the streamed art block.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 FRAME_STEP = 0x200, COUNTER_MASK = 0x0FFF;
constexpr u32 DIVIDER_TWO = 1;
constexpr u16 STREAM_DEST = 0xDB00, STREAM_WORDS = 0x40;

} // namespace

void G_Ashenkeep_AnimateScrollArt(void) {
    gv_wr(GV_art_anim_request, 1);
    const u16 counter = zone_w16(lw_art_counter);
    gv_wr(GV_art_anim_frame, static_cast<u32>(static_cast<s32>(static_cast<s16>(counter)) / 512));
    reg_set_w(reg_cell(1), counter);
    zone_set_w16(lw_art_counter, static_cast<u16>((counter - FRAME_STEP) & COUNTER_MASK));
    if (zone_divider(DIVIDER_TWO) != 0) return;
    const u32 source = zone_table_long(zone_level_ptr(LEVEL_PTR_AK_STREAM)) +
                       static_cast<u32>(static_cast<s32>(gv_rd(GV_art_anim_offset)));
    zone_dma_request(source, STREAM_DEST, STREAM_WORDS);
}
