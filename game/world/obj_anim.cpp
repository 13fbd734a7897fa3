// The level objects' animation step and the upload of their frame art into their own tile
// area of the older console's video memory, within the frame's transfer budget.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/gvars.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"

namespace {

// One less than the 2250-word budget within which the runtime drains its transfer requests.
constexpr s16 ART_BUDGET = 2249;
constexpr u32 BUDGET_SUM = 0x06097992u; // u16 scratch: the total the budget is tested on

} // namespace

// A negative entry is a jump marker: the word after it is how many bytes before the marker
// the animation goes on; the entry reached is taken as it is.
void G_Obj_AnimAdvance(void) {
    const u32 o = mem_r32(OBJ_CURRENT);
    const u32 table = mem_r32(OBJ_ANIM_TABLE);
    u16 pos = static_cast<u16>(mem_r16(o + OBJ_SLOT_ANIM_POS) + 2);
    mem_w16(o + OBJ_SLOT_ANIM_POS, pos);
    u32 p = table + static_cast<u32>(static_cast<s32>(static_cast<s16>(pos)));
    mem_w32(OBJ_ANIM_TABLE, p);
    u16 frame = mem_r16(p);
    mem_w16(o + OBJ_SLOT_FRAME_WANTED, frame);
    if (frame & 0x8000) {
        const s16 back = mem_rs16(p + 2);
        mem_w16(WORLD_SCRATCH_WORD, static_cast<u16>(back));
        p -= static_cast<u32>(static_cast<s32>(back));
        mem_w32(OBJ_ANIM_TABLE, p);
        pos = static_cast<u16>(pos - back);
        mem_w16(o + OBJ_SLOT_ANIM_POS, pos);
        mem_w16(o + OBJ_SLOT_FRAME_WANTED, mem_r16(p));
    }
}

void G_Obj_UploadFrameArt(void) {
    const u32 o = mem_r32(OBJ_CURRENT);
    const u16 frame = mem_r16(o + OBJ_SLOT_FRAME_WANTED);
    mem_w16(WORLD_SCRATCH_DEST, frame);
    if (frame == mem_r16(o + OBJ_SLOT_FRAME_SHOWN)) return;

    const u32 frames = mem_r32(o + OBJ_SLOT_DESC) + OBJ_DESC_FRAMES;
    const u32 entry = frames + static_cast<u32>(static_cast<s32>(static_cast<s16>(frame)));
    mem_w32(WORLD_SCRATCH_ENTRY, entry);
    const u32 record = frames + mem_r32(entry);
    mem_w32(WORLD_SCRATCH_TABLE, record);
    const u16 words = mem_r16(record + static_cast<u32>(OBJ_FRAME_ART_WORDS));
    mem_w16(WORLD_SCRATCH_WORD, words);

    // A frame that would pass the budget waits; the next call tries again.
    const s16 total = static_cast<s16>(gv_rd(GV_dma_words_queued) + words);
    mem_w16(BUDGET_SUM, static_cast<u16>(total));
    if (total > ART_BUDGET - port_dma_reserve()) return;

    mem_w16(o + OBJ_SLOT_FRAME_SHOWN, frame);
    const u32 source = record + static_cast<u32>(static_cast<s32>(
                                    mem_rs16(record + static_cast<u32>(OBJ_FRAME_ART_OFFSET))));
    mem_w32(WORLD_SCRATCH_X, source);
    mem_w32(WORLD_SCRATCH_TABLE, source);
    // Bits 10-0 of the attribute word are the first tile; the shift drops the others.
    mem_w16(WORLD_SCRATCH_DEST, static_cast<u16>(mem_r16(o + OBJ_SLOT_ATTR) << 5));
    G_QueueDMA();
    gv_wr(GV_vdp_queue_offset,
          static_cast<u16>(gv_rd(GV_vdp_queue_offset) + mem_r16(WORLD_SCRATCH_WORD)));
}
