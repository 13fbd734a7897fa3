// The extended edition's act changes (crabs and rings added at load, the zone-7 passages, the
// first act's start point, a parked enemy, the zone-6 gimmick's kept state, a shadow hider)
// and its bird locator (the arrow at the view's edge and the hop of the missing birds' icons).
#include "port/port.h"
#include "port/port_local.h"

#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/regs.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// reg_cell_b(0): the current level object
// reg_cell_b(1): the current sprite object
// reg_cell_b(11): the start record / the sprite table's write position
// reg_w(reg_cell(1)): the game's argument word
// reg_w(reg_cell_b(2)): the HUD's size-and-link word

u32 slot(u32 k) {
    return gt_at(GT_obj_slot, k);
}
void remove_slot(u32 k) {
    mem_w16(slot(k) + OBJ_SLOT_SCREEN_X, 0);
    mem_w16(slot(k) + OBJ_SLOT_DEPTH, 0xFFFF);
}

// The rows the act load applies: every field written whatever the slot held.
struct fixup {
    u16 progress, slot, type4, y, z, x, attr, p36, p38, p40, w32;
    u8 b25;
};
constexpr fixup FIXUPS[8] = {
    {4, 28, 113, 683, 432, 2496, 0xE8EF, 683, 747, 0, 256, 3},
    {4, 34, 113, 1600, 232, 3200, 0xE0EF, 3200, 3264, 0, 256, 3},
    {5, 38, 113, 2809, 8, 3289, 0xE08D, 3225, 3289, 0, 256, 3},
    {5, 51, 113, 2592, 712, 960, 0xE780, 960, 1024, 0, 256, 3},
    {16, 62, 88, 4032, 288, 3264, 0xC8EF, 0, 0, 0, 512, 3},
    {17, 61, 87, 2944, 832, 1056, 0xC0EF, 0, 0, 0, 512, 3},
    {19, 62, 88, 1392, 576, 1392, 0xC0EF, 0, 0, 0, 512, 3},
    {20, 64, 87, 1824, 480, 2336, 0xC0EF, 0, 0, 0, 512, 3},
};

constexpr int NEAR = 5;
constexpr u16 LOCATOR_HOLD = 120;
constexpr u16 ARROW_PATTERN = 0xC6BC;
constexpr s32 VIEW_LEFT = 132, VIEW_RIGHT = 428, VIEW_TOP = 132, VIEW_BOTTOM = 332;

// The bird locator, cleared at the player set-up.
struct near_bird {
    s32 dist;
    u32 addr;
};
s16 s_twibbo_index = -8;
near_bird s_twibbo_near[NEAR];
u16 s_locator_delay;
u32 s_locator_target;
// The game's word when the locator was asked this frame: the released birds' last icon.
u16 s_last_icon;

} // namespace

void rp_locator_reset(void) {
    s_twibbo_index = -8;
    for (near_bird &n : s_twibbo_near) n = {};
    s_locator_delay = 0;
    s_locator_target = 0;
    s_last_icon = 0;
}

u32 rp_locator_target(void) {
    return s_locator_target;
}

// --- Act changes ------------------------------------------------------------------------

void rp_level_fixups(void) {
    rpcrab_act_load();
    if (!rp_on()) return;
    const u16 step = gv_rd(GV_progress_step);
    for (const fixup &f : FIXUPS) {
        if (f.progress != step) continue;
        const u32 s = slot(f.slot);
        mem_w16(s + OBJ_SLOT_TYPE, static_cast<u16>(4u * f.type4));
        mem_w32(s + OBJ_SLOT_Y, static_cast<u32>(f.y) << 16);
        mem_w32(s + OBJ_SLOT_Z, static_cast<u32>(f.z) << 16);
        mem_w32(s + OBJ_SLOT_X, static_cast<u32>(f.x) << 16);
        mem_w16(s + OBJ_SLOT_ATTR, f.attr);
        mem_w16(s + OBJ_SLOT_PARAMS, f.p36);
        mem_w16(s + OBJ_SLOT_PARAMS + 2, f.p38);
        mem_w16(s + OBJ_SLOT_PARAMS + 4, f.p40);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0);
        mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
        mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
        mem_w16(s + OBJ_SLOT_ANIM_RELOAD, f.w32);
        mem_w8(s + OBJ_SLOT_CLASS, f.b25);
    }
}

void rp_wall_open(int act) {
    if (!rp_on() || gv_rd(GV_special_stage_request) == 0) return;
    const u32 map = mem_r32(PTR_CELL_HEIGHT_MAP);
    if (act == 1) {
        remove_slot(19);
        remove_slot(20);
        mem_w16(map + 0x3060, 0x4900);
    } else if (act == 2) {
        remove_slot(38);
        remove_slot(39);
        mem_w16(map + 0x3F86, 0x3D00);
    }
}

void rp_start_point(void) {
    if (!rp_on() || gv_rd(GV_progress_step) != 1) return;
    if (mem_r16(reg_l(reg_cell_b(11))) != 2896) return;
    mem_w16(GT_player_rec.addr + PLAYER_REC_X, 2800);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Y, 2752);
    mem_w16(GT_player_rec.addr + PLAYER_REC_FACING, 1280);
}

int rp_orbit_park(void) {
    if (!rp_on() || gv_rd(GV_level_index) != 1) return 0;
    const u32 o = reg_l(reg_cell_b(0));
    mem_w16(o + OBJ_SLOT_SIZE + OBJ_SLOT_X, 1);
    mem_w16(o + OBJ_SLOT_SIZE + OBJ_SLOT_Y, 1);
    reg_set_l(reg_cell_b(11), o + OBJ_SLOT_SIZE);
    return 1;
}

void rp_cw2_init(void) {
    if (!rp_on() || (gv_rd(GV_act_flags) & 1u)) return;
    mem_w16(slot(61) + OBJ_SLOT_SCREEN_X, 0);
}

void rp_cw2_frame(void) {
    if (!rp_on() || mem_r16(slot(22) + OBJ_SLOT_SCREEN_X) != 0) return;
    gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | 1u));
    mem_w16(slot(61) + OBJ_SLOT_SCREEN_X, mem_r16(gt_at(GT_item_slots_saved, 0)));
}

void rp_shadow_cell(void) {
    if (!rp_on()) return;
    const u32 o = reg_l(reg_cell_b(0));
    const u16 x = mem_r16(o + OBJ_SLOT_X), y = mem_r16(o + OBJ_SLOT_Y);
    const u16 cell = static_cast<u16>(((x >> 4) & 0xFFFEu) + ((y << 3) & 0xFF00u));
    if (cell == mem_r16(GT_player_rec.addr + PLAYER_REC_CELL))
        mem_w16(GT_player_rec.addr + PLAYER_REC_SHADOW_IN_GROUP, 1);
}

// --- The bird locator -----------------------------------------------------------------------

int rp_no_twibbo_hud(void) {
    if (!rp_on()) return 0;
    if (gv_rd(GV_progress_step) != 20 && !rp_challenge()) return 0;
    s_locator_target = 0;
    return 1;
}

void rp_sprobj_reset(void) {
    s_twibbo_index = -8;
}

void rp_sprobj_count(void) {
    const u8 kind = mem_r8(reg_l(reg_cell_b(1)) + SPROBJ_KIND);
    if (kind >= 1 && kind <= 4) s_twibbo_index = static_cast<s16>(s_twibbo_index + 8);
}

void rp_sprobj_record(u32 s, u32 distance) {
    if (s_twibbo_index < 0) return;
    const int k = (s_twibbo_index < 32 ? s_twibbo_index : 32) / 8;
    s_twibbo_near[k] = {static_cast<s32>(distance), s};
}

void rp_twibbo_delay(void) {
    if (rp_on()) s_locator_delay = LOCATOR_HOLD;
}

void rp_twibbo_locate(void) {
    s_last_icon = reg_w(reg_cell(1));
    if (!rp_on()) return;
    s_locator_target = 0;
    if (s_locator_delay != 0) {
        s_locator_delay--;
        return;
    }
    const s32 n = static_cast<s16>(reg_w(reg_cell(1)));
    const s32 loose = n - (gv_rd(GV_bird_count) + gv_rd(GV_birds_delivered));
    if (loose < 0) return;
    const int last = loose < NEAR - 1 ? static_cast<int>(loose) : NEAR - 1;
    int best = 0;
    for (int k = 1; k <= last; k++)
        if (s_twibbo_near[k].dist <= s_twibbo_near[best].dist) best = k;
    s_locator_target = s_twibbo_near[best].addr;
}

int rp_twibbo_bounce(void) {
    if (!rp_on()) return 0;
    // The HUD's word counts the released icons still to come after this one; the icon's own
    // number is the last icon's (the word when the locator was asked) less that.
    const u32 i = static_cast<u16>(s_last_icon - reg_w(reg_cell(1)));
    if (i < gv_rd(GV_bird_count)) return 0;
    const u32 angle = 1024u + 32u * ((8u * i + mem_r16(FRAME_DIVIDER_32)) % 32u);
    return mem_rs8(gv_rd(GV_sine_table_ptr) + angle) >> 4;
}

void rp_twibbo_arrow(void) {
    if (!rp_on() || s_locator_target == 0) return;
    const u32 t = s_locator_target;
    const s32 m = port_wide_extra();
    const u32 x = mem_r32(t + SPROBJ_X), y = mem_r32(t + SPROBJ_Y);
    s32 sx = static_cast<s16>(static_cast<u16>((x - y) >> 16) -
                              mem_r16(GT_camera_rec.addr + CAMERA_X) + 4216u);
    s32 sy =
        static_cast<s16>(static_cast<u16>((x + y) >> 17) - mem_r16(GT_camera_rec.addr + CAMERA_Y) -
                         mem_r16(t + SPROBJ_Z) + 112u);
    const auto clamp_y = [&sy] {
        sy = sy < VIEW_TOP ? VIEW_TOP : sy > VIEW_BOTTOM ? VIEW_BOTTOM : sy;
    };
    if (sx < VIEW_LEFT - m) {
        sx = VIEW_LEFT - m;
        clamp_y();
    } else if (sx > VIEW_RIGHT + m) {
        sx = VIEW_RIGHT + m;
        clamp_y();
    } else if (sy < VIEW_TOP) {
        sy = VIEW_TOP;
    } else if (sy > VIEW_BOTTOM) {
        sy = VIEW_BOTTOM;
    } else {
        return;
    }
    if (mem_rs16(FRAME_DIVIDER_2) <= 0) return;
    const u8 link = static_cast<u8>(reg_w(reg_cell_b(2)));
    // Unlike the console, which wrote the entry past a full sprite table, the world's writer
    // refuses the table's last entry: no arrow then and the link word stays.
    if (!world_sprite_append(static_cast<u16>(sy), 0x05, link, ARROW_PATTERN, static_cast<u16>(sx)))
        return;
    reg_set_w(reg_cell_b(2), static_cast<u16>(link + 0x0501u));
}
