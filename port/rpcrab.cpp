// The extended edition's crab (object type code 452): its descriptor image built into the
// program, the older look's art of its frames, and its handler.
#include "port/port.h"
#include "port/port_local.h"

#include "game/records/program_records.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"

namespace {

#include "port/rpcrab_art.inc"

constexpr u32 IMAGE = RPCRAB_IMAGE_AT;
constexpr u32 ANIM_TABLE = IMAGE + 4;
constexpr u32 BOUND_LOW = OBJ_SLOT_PARAMS;      // +36
constexpr u32 BOUND_HIGH = OBJ_SLOT_PARAMS + 2; // +38
constexpr u32 DIRECTION = OBJ_SLOT_PARAMS + 4;  // +40: 0 increasing, else decreasing
constexpr u32 TIMER = OBJ_SLOT_PARAMS + 6;      // +42
constexpr u16 AXIS_Y = 0x0800;                  // attribute bit: walks along Y
constexpr u16 TURN_POS = 50;                    // a turn maps animation position p to 50 - p

static_assert(RPCRAB_IMAGE_AT >= 0x002E0000u && RPCRAB_IMAGE_AT + RPCRAB_IMAGE_SIZE <= 0x002F0000u,
              "the crab's image must lie in the video transfers' source window");
static_assert(RPCRAB_IMAGE_SIZE <= 0x2000u, "the crab's image must stay within 0x2000 bytes");

// The frames' art went into the list since it was last emptied (an act with two crabs places
// the image twice; the list has room for one set).
bool s_art_listed;

// A new timer from the random table (the cursor advances by 2), also left in the tick word.
void draw_timer(u32 o) {
    const u32 cursor = gv_rd(GV_random_cursor);
    gv_wr(GV_random_cursor, cursor + 2);
    const u16 t = static_cast<u16>((mem_r8(cursor) & 0x3Fu) + 10u);
    mem_w16(o + TIMER, t);
    reg_set_w(reg_cell(1), t);
}

void turn(u32 o) {
    mem_w16(o + DIRECTION, static_cast<u16>(~mem_r16(o + DIRECTION)));
    const u16 pos = static_cast<u16>(TURN_POS - mem_r16(o + OBJ_SLOT_ANIM_POS));
    mem_w16(o + OBJ_SLOT_ANIM_POS, pos);
    reg_set_w(reg_cell(1), pos);
}

} // namespace

u32 rp_crab_desc(void) {
    mem_write(IMAGE, RPCRAB_IMAGE, RPCRAB_IMAGE_SIZE);
    const port_below_calls &c = port_below();
    if (c.pel_gfx_art_add && !s_art_listed) {
        for (u32 f = 0; f < RPCRAB_FRAMES; f++)
            c.pel_gfx_art_add(IMAGE + RPCRAB_ART_AT[f], RPCRAB_ART_BYTES, RPCRAB_PEL_ART[f]);
        s_art_listed = true;
    }
    return IMAGE;
}

void rpcrab_act_load(void) {
    if (port_below().pel_gfx_art_clear) port_below().pel_gfx_art_clear();
    s_art_listed = false;
}

void rpcrab_reset_for_test(void) {
    s_art_listed = false;
}

void rp_crab(void) {
    const u32 o = reg_l(reg_cell_b(0));
    if (reg_w(reg_cell(1)) != 0) {
        reg_set_l(reg_cell(2), ANIM_TABLE);
        G_Obj_AnimAdvance();
    }
    const u8 hit = mem_r8(o + OBJ_SLOT_HIT);
    mem_w8(o + OBJ_SLOT_HIT, static_cast<u8>(hit & ~1u));
    if (hit & 1u) {
        G_Obj_DestroyMekkit();
        return;
    }
    if (mem_r16(FRAME_DIVIDER_2) == 0) {
        const s16 timer = static_cast<s16>(mem_r16(o + TIMER) - 1u);
        mem_w16(o + TIMER, static_cast<u16>(timer));
        if (timer <= 0) {
            draw_timer(o);
            turn(o);
        } else {
            const u32 at = o + ((mem_r16(o + OBJ_SLOT_ATTR) & AXIS_Y) ? OBJ_SLOT_Y : OBJ_SLOT_X);
            const int down = mem_r16(o + DIRECTION) != 0;
            const s16 c = static_cast<s16>(mem_r16(at) + (down ? 0xFFFFu : 1u));
            const s16 bound = mem_rs16(o + (down ? BOUND_LOW : BOUND_HIGH));
            if (down ? c >= bound : c <= bound) {
                mem_w16(at, static_cast<u16>(c));
                return;
            }
            mem_w16(at, static_cast<u16>(bound));
            draw_timer(o);
            turn(o);
        }
    }
    G_Obj_UploadFrameArt();
}
