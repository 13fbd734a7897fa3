// The level objects' animation step and the upload of their frame art into their own tile
// area of the older console's video memory, within the frame's transfer budget.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/gvars.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "host/regs.h"

namespace {

// One less than the 2250-word budget within which the runtime drains its transfer requests.
constexpr s16 ART_BUDGET = 2249;
// reg_w(reg_cell(0)): scratch: the total the budget is tested on

} // namespace

// A negative entry is a jump marker: the word after it is how many bytes before the marker
// the animation goes on; the entry reached is taken as it is.
void G_Obj_AnimAdvance(void) {
    const u32 o = reg_l(reg_cell_b(0));
    const u32 table = reg_l(reg_cell(2));
    u16 pos = static_cast<u16>(mem_r16(o + OBJ_SLOT_ANIM_POS) + 2);
    mem_w16(o + OBJ_SLOT_ANIM_POS, pos);
    u32 p = table + static_cast<u32>(static_cast<s32>(static_cast<s16>(pos)));
    reg_set_l(reg_cell(2), p);
    u16 frame = mem_r16(p);
    mem_w16(o + OBJ_SLOT_FRAME_WANTED, frame);
    if (frame & 0x8000) {
        const s16 back = mem_rs16(p + 2);
        reg_set_w(reg_cell(1), static_cast<u16>(back));
        p -= static_cast<u32>(static_cast<s32>(back));
        reg_set_l(reg_cell(2), p);
        pos = static_cast<u16>(pos - back);
        mem_w16(o + OBJ_SLOT_ANIM_POS, pos);
        mem_w16(o + OBJ_SLOT_FRAME_WANTED, mem_r16(p));
    }
}

void G_Obj_UploadFrameArt(void) {
    const u32 o = reg_l(reg_cell_b(0));
    const u16 frame = mem_r16(o + OBJ_SLOT_FRAME_WANTED);
    reg_set_w(reg_cell_b(14), frame);
    if (frame == mem_r16(o + OBJ_SLOT_FRAME_SHOWN)) return;

    const u32 frames = mem_r32(o + OBJ_SLOT_DESC) + OBJ_DESC_FRAMES;
    const u32 entry = frames + static_cast<u32>(static_cast<s32>(static_cast<s16>(frame)));
    reg_set_l(reg_cell_b(10), entry);
    const u32 record = frames + mem_r32(entry);
    reg_set_l(reg_cell(2), record);
    const u16 words = mem_r16(record + static_cast<u32>(OBJ_FRAME_ART_WORDS));
    reg_set_w(reg_cell(1), words);

    // A frame that would pass the budget waits; the next call tries again.
    const s16 total = static_cast<s16>(gv_rd(GV_dma_words_queued) + words);
    reg_set_w(reg_cell(0), static_cast<u16>(total));
    if (total > ART_BUDGET - port_dma_reserve()) return;

    mem_w16(o + OBJ_SLOT_FRAME_SHOWN, frame);
    const u32 source = record + static_cast<u32>(static_cast<s32>(
                                    mem_rs16(record + static_cast<u32>(OBJ_FRAME_ART_OFFSET))));
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell(2), source);
    // Bits 10-0 of the attribute word are the first tile; the shift drops the others.
    reg_set_w(reg_cell_b(14), static_cast<u16>(mem_r16(o + OBJ_SLOT_ATTR) << 5));
    G_QueueDMA();
    gv_wr(GV_vdp_queue_offset, static_cast<u16>(gv_rd(GV_vdp_queue_offset) + reg_w(reg_cell(1))));
}
