// The act start: objects of the current section, the player and camera at the start (or at the
// point kept for the return from a special stage), the birds re-created after a special stage,
// the act's set-up script, the act clock and the first two game frames.
#include "game/runtime/runtime.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// Register cells and scratch places.
// reg_cell_b(0): the act's level_record
// reg_cell_b(1): the camera record
// reg_w(reg_cell_b(3)): the trail word of re-created birds
// reg_cell_b(4): walks level_work
// reg_cell_b(6): the removal list
// reg_cell_b(7): the player record
// reg_cell_b(11): start record, then bird record
// reg_cell(2): marker slot, then bird kind entry
// reg_b(reg_cell(1)): the bird count of one kind
// The scratch word reg_cell(1) (the set-up dispatch value) is the word view of the same cell.
// reg_cell(1): scratch
// reg_w(reg_cell(5)): dispatch

constexpr u32 SLOTS_X = GT_obj_slot.addr + OBJ_SLOT_X; // a removal word w clears the long here + w
constexpr u32 SLOT_OFFSET_MAX = (OBJ_SLOT_COUNT - 1) * OBJ_SLOT_SIZE;
constexpr u32 REMOVALS_MAX = OBJ_SLOT_COUNT;
constexpr u32 MARKER_HEIGHT_PARAM = 38;
constexpr u8 ATTR_MIRROR_BIT = 0x08; // of the attribute's high byte: 0x0800

constexpr u32 CREATURES_KEPT = 5;
constexpr u32 CREATURE_BASE = GT_obj_slot.addr - 2; // entry w names the slot at base + w
constexpr u32 BIRD_KIND_TABLE_PTR = 0x060898D4u;
constexpr u32 BIRD_KINDS = 4;
constexpr u32 BIRD_SIZE = 48;
constexpr u16 BIRD_TRAIL_START = 0x07EC;
constexpr u16 BIRD_TRAIL_RAISE = 0x4000;
constexpr u32 BIRD_TRAIL_WORD = 40, BIRD_KIND = 5, BIRD_LINK = 28, BIRD_STATE = 16;

constexpr u32 FOLLOW_PATH_RECORDS = 20;
constexpr s16 CAMERA_MAX_X = 7840, CAMERA_MAX_Y = 3872;
constexpr u16 FACING_AFTER_SPECIAL = 0x0700;

u16 start_section(void) {
    return gv_rd(GV_act_section);
}

// Clears the X long of the slot named by byte offset w; an offset outside the 80 slots is
// refused (see the callers).
bool clear_slot_x(u32 w) {
    if (w > SLOT_OFFSET_MAX) return false;
    mem_w32(SLOTS_X + w, 0);
    return true;
}

void place_marker(u32 table, s16 k) {
    // Unlike the console, a marker offset outside the 80 slots places nothing: it is disc data
    // used as a byte offset and would write into the register cells and beyond.
    if (static_cast<u32>(k) > SLOT_OFFSET_MAX) {
        v3d_warn_once("level-marker",
                      "game: the level's section marker slot offset %d is outside the "
                      "object slots; no marker placed",
                      k);
        return;
    }
    const u32 slot = GT_obj_slot.addr + static_cast<u32>(k);
    const u32 rec = table + ACT_START_MARKERS + start_section();
    mem_w16(slot + OBJ_SLOT_X, mem_r16(rec));
    s16 v = mem_rs16(rec + 2);
    u8 attr = mem_r8(slot + OBJ_SLOT_ATTR);
    if (v < 0) {
        attr |= ATTR_MIRROR_BIT;
        v = static_cast<s16>(-v);
    } else {
        attr &= static_cast<u8>(~ATTR_MIRROR_BIT);
    }
    mem_w8(slot + OBJ_SLOT_ATTR, attr);
    mem_w16(slot + OBJ_SLOT_Z, static_cast<u16>(v));
    mem_w16(slot + MARKER_HEIGHT_PARAM, static_cast<u16>(v));
    mem_w16(slot + OBJ_SLOT_Y, mem_r16(rec + 4));
}

// Empties the slots of the section's removal list. Unlike the console, the walk stops after
// 80 entries and skips offsets outside the slots: the list is disc data ended only by a
// negative word.
void remove_listed(u32 table) {
    u32 list = table + ACT_START_REMOVALS;
    if (start_section() == 6) list += static_cast<u32>(mem_rs16(table + ACT_START_LIST6_DIST));
    u32 i = 0;
    for (; i < REMOVALS_MAX; i++) {
        const s16 w = mem_rs16(list + 2 * i);
        if (w < 0) break;
        if (!clear_slot_x(static_cast<u32>(w)))
            v3d_warn_once("level-removal",
                          "game: the level's removal list offset %d is outside the "
                          "object slots; skipped",
                          w);
    }
    if (i == REMOVALS_MAX)
        v3d_warn_once("level-removal-end",
                      "game: the level's removal list has no end within %u entries", REMOVALS_MAX);
}

// After a special stage: removes again the enemies that released a bird; the entries done.
u32 remove_creatures(void) {
    u32 e = 0;
    for (; e < CREATURES_KEPT; e++) {
        const u16 w = mem_r16(gt_at(GT_creature_list, e));
        if (w == 0) break;
        const u32 obj = CREATURE_BASE + w;
        mem_w32(obj + OBJ_SLOT_X, 0);
        if (mem_r16(obj + OBJ_SLOT_TYPE) == 12) mem_w32(obj + OBJ_SLOT_SIZE + OBJ_SLOT_X, 0);
        if (mem_r16(obj + OBJ_SLOT_TYPE) == 16)
            for (u32 k = 1; k <= 4; k++) mem_w32(obj + k * OBJ_SLOT_SIZE + OBJ_SLOT_X, 0);
        if (mem_r16(obj + OBJ_SLOT_TYPE) == 240) mem_w32(obj - OBJ_SLOT_SIZE + OBJ_SLOT_X, 0);
    }
    return e;
}

void recreate_birds(void) {
    const u32 e = remove_creatures();
    gv_wr(GV_bird_spawn_offset, static_cast<u16>(4 * e));
    reg_set_l(reg_cell_b(11), GT_bird_records.addr);
    reg_set_w(reg_cell_b(3), BIRD_TRAIL_START);
    reg_set_l(reg_cell(2), mem_r32(BIRD_KIND_TABLE_PTR));
    for (u32 k = 0; k < BIRD_KINDS; k++) {
        reg_set_b(reg_cell(1), mem_r8(gt_at(GT_bird_kind_counts, k)));
        G_Level_InitStartState(1);
    }
    gv_wr(GV_birds_delivered_kept, static_cast<u16>(e - gv_rd(GV_bird_count)));
}

void place_birds_of_kind(void) {
    const s8 m = reg_sb(reg_cell(1));
    const u32 entry = reg_l(reg_cell(2));
    if (m > 0) {
        const u8 kind = mem_r8(entry + 3);
        u16 trail = static_cast<u16>(reg_w(reg_cell_b(3)) + BIRD_TRAIL_RAISE);
        for (s8 i = 0; i < m; i++) {
            const u32 q = reg_l(reg_cell_b(11));
            mem_w16(q + BIRD_TRAIL_WORD, trail);
            mem_w8(q + BIRD_KIND, kind);
            mem_w32(q + BIRD_LINK, 0);
            mem_w8(q + BIRD_STATE, 0xFF);
            mem_w16(q, 0xFFFF);
            reg_set_l(reg_cell_b(11), q + BIRD_SIZE);
            gv_wr(GV_bird_trail_offset, static_cast<u16>(gv_rd(GV_bird_trail_offset) + BIRD_SIZE));
            gv_wr(GV_bird_count, static_cast<u16>(gv_rd(GV_bird_count) + 1));
            trail = static_cast<u16>(trail + 4);
        }
        reg_set_w(reg_cell_b(3), static_cast<u16>(trail - BIRD_TRAIL_RAISE));
    }
    reg_set_l(reg_cell(2), entry + 4);
}

void warn_missing_slope_tables(void) {
    for (u32 k = 0; k < 3; k++)
        if (mem_r32(gt_at(GT_slope_table_ptrs, k)) != 0) return;
    v3d_warn_once("level-slopes",
                  "game: the level's slope tables are not known; floors read as flat "
                  "at the cell's height");
}

// The set-up scripts by level index x 4 (4 .. 88).
constexpr u32 k_setup_scripts[22] = {
    ADDR_G_LevelInit_Fernhollow1,      ADDR_G_LevelInit_Fernhollow2,
    ADDR_G_LevelInit_Fernhollow3_Boss, ADDR_G_LevelInit_Cogworks1,
    ADDR_G_LevelInit_Cogworks2,        ADDR_G_LevelInit_Ashenkeep2,
    ADDR_G_LevelInit_Ashenkeep1,       ADDR_G_LevelInit_Ashenkeep3_Boss,
    ADDR_G_LevelInit_Frostreach1,      ADDR_G_LevelInit_Frostreach2,
    ADDR_G_LevelInit_Frostreach3_Boss, ADDR_G_LevelInit_Emberdeep2,
    ADDR_G_LevelInit_Emberdeep1,       ADDR_G_LevelInit_Emberdeep3_Boss,
    ADDR_G_LevelInit_Bumperdome1,      ADDR_G_LevelInit_Bumperdome2,
    ADDR_G_LevelInit_Bumperdome3_Boss, ADDR_G_LevelInit_Cogworks3_Boss,
    ADDR_G_LevelInit_Clockyard2,       ADDR_G_LevelInit_Clockyard1,
    ADDR_G_LevelInit_Clockyard3_Boss,  ADDR_G_LevelInit_Lastbout,
};

// Clears vblank_done and waits frames until the vertical-blank handler sets it.
void wait_vblank_done(void) {
    gv_wr(GV_vblank_done, 0);
    while (gv_rd(GV_vblank_done) == 0) G_Sys_WaitFrame();
}

} // namespace

s16 level_floor_height(u16 x, u16 y) {
    const u16 cell = static_cast<u16>(
        ((static_cast<s16>(x - (x & 31)) >> 4) + static_cast<u16>((y - (y & 31)) * 8)) & 0x7FFF);
    const u16 w = mem_r16(GT_height_map.addr + cell);
    const s32 h = static_cast<s8>(w >> 8) * 8;
    const u32 s = w & 0xFF;
    const u32 t0 = mem_r32(gt_at(GT_slope_table_ptrs, 0));
    const u32 t1 = mem_r32(gt_at(GT_slope_table_ptrs, 1));
    const u32 t2 = mem_r32(gt_at(GT_slope_table_ptrs, 2));
    const u32 r = t1 + static_cast<u32>(static_cast<s32>(mem_rs16(t0 + 2 * s)));
    const s16 a = static_cast<s16>(mem_r16(r) + 2 * (x & 31));
    const s16 b = static_cast<s16>(mem_r16(r + 2) + 2 * (y & 31));
    const s16 p = static_cast<s16>(static_cast<u16>(mem_r16(t2 + static_cast<u32>(s32(a))) +
                                                    mem_r16(t2 + static_cast<u32>(s32(b))))) >>
                  2;
    return static_cast<s16>(p + mem_r16(r + 4) + h);
}

void G_Level_InitStartState(u32 mode) {
    if (mode == 1) {
        place_birds_of_kind();
        return;
    }
    warn_missing_slope_tables();
    const u32 table = mem_r32(reg_l(reg_cell_b(0)) + LEVEL_RECORD_START_TABLE);
    reg_set_l(reg_cell_b(11), table);
    gv_wr(GV_act_start_table_ptr, table);
    reg_set_l(reg_cell_b(6), table + ACT_START_REMOVALS);
    const s16 k = mem_rs16(table + ACT_START_MARKER_SLOT);
    reg_set_l(reg_cell(2), GT_obj_slot.addr + static_cast<u32>(static_cast<s32>(k)));
    reg_set_l(reg_cell_b(11), table + start_section());
    if (k >= 0) place_marker(table, k);
    if (start_section() != 0) remove_listed(table);
    G_Level_InitPlayerAndCamera();
    if (gv_rd(GV_special_stage_request) == 0) {
        mem_fill(GT_creature_list.addr, 0, 2 * CREATURES_KEPT);
        gv_wr(GV_creature_list_len, 0);
        mem_w16(GV_act_flags.addr, 0);
        mem_fill(GT_bird_kind_counts.addr, 0, 8);
    } else {
        recreate_birds();
    }
    xlat_call(ADDR_G_Obj_InitScreenPos);
}

void G_Level_InitPlayerAndCamera(void) {
    const u32 pl = GT_player_rec.addr;
    reg_set_l(reg_cell_b(7), pl);
    reg_set_l(reg_cell_b(1), GT_camera_rec.addr);
    if (gv_rd(GV_special_stage_request) == 0) {
        const u32 start = reg_l(reg_cell_b(11));
        mem_w16(pl + PLAYER_REC_X, mem_r16(start));
        mem_w16(pl + PLAYER_REC_Y, mem_r16(start + 2));
        mem_w16(pl + PLAYER_REC_FACING, mem_r16(start + 4));
        port_rp_start_point();
        mem_w16(pl + PLAYER_REC_X + 2, 0);
    } else {
        mem_w16(pl + PLAYER_REC_FACING, FACING_AFTER_SPECIAL);
        mem_w16(pl + PLAYER_REC_X, mem_r16(gt_at(GT_resume_point, 0)));
        mem_w16(pl + PLAYER_REC_X + 2, 0);
        mem_w16(pl + PLAYER_REC_Y, mem_r16(gt_at(GT_resume_point, 1)));
    }
    mem_w16(pl + PLAYER_REC_Y + 2, 0);

    const u16 x = mem_r16(pl + PLAYER_REC_X), y = mem_r16(pl + PLAYER_REC_Y);
    const u16 cell = static_cast<u16>(
        ((static_cast<s16>(x - (x & 31)) >> 4) + static_cast<u16>((y - (y & 31)) * 8)) & 0x7FFF);
    mem_w16(pl + PLAYER_REC_MAP_CELL, cell);
    mem_w16(pl + PLAYER_REC_Z, static_cast<u16>(level_floor_height(x, y)));
    mem_w16(pl + PLAYER_REC_Z + 2, 0);

    // The camera over the player's projected position, with the look offsets of its facing.
    const u32 X = mem_r32(pl + PLAYER_REC_X), Y = mem_r32(pl + PLAYER_REC_Y);
    const u32 Z = mem_r32(pl + PLAYER_REC_Z);
    const s32 sx = (static_cast<s32>(X - Y) >> 16) + 4096;
    const s32 sy = static_cast<s32>((static_cast<u32>(static_cast<s32>(X + Y) >> 1) - Z)) >> 16;
    const u32 facing_table = gv_rd(GV_sine_table_ptr);
    const u32 i =
        static_cast<u32>(-static_cast<s32>(mem_r16(pl + PLAYER_REC_FACING)) - 256) & 0x7FF;
    const s16 look_x = static_cast<s16>((mem_rs8(facing_table + i) >> 1) - 160);
    const s16 look_y = static_cast<s16>((mem_rs8(facing_table + i + 512) >> 2) - 124);
    mem_w16(GT_camera_rec.addr + CAMERA_LOOK_X, static_cast<u16>(look_x));
    mem_w16(GT_camera_rec.addr + CAMERA_LOOK_Y, static_cast<u16>(look_y));
    const u16 cx = static_cast<u16>((sx + look_x) & 0xFFF8);
    const u16 cy = static_cast<u16>((sy + look_y) & 0xFFF8);
    mem_w16(GT_camera_rec.addr + CAMERA_X, cx);
    mem_w16(GT_camera_rec.addr + CAMERA_Y, cy);
    mem_w16(GT_camera_rec.addr + CAMERA_PREV_X, cx);
    mem_w16(GT_camera_rec.addr + CAMERA_PREV_Y, cy);
    mem_w32(GT_camera_rec.addr + CAMERA_NEG_X, 0u - (u32(cx) << 16 | cx));
    mem_w32(GT_camera_rec.addr + CAMERA_Y_COPY, u32(cy) << 16 | cy);

    const s16 bounds[4] = {0, 0, CAMERA_MAX_X, CAMERA_MAX_Y};
    for (u32 k = 0; k < 4; k++) mem_w16(gt_at(GT_camera_bounds, k), static_cast<u16>(bounds[k]));

    const u16 attr = static_cast<u16>((mem_r16(pl + PLAYER_REC_ATTR) & 0x8000) |
                                      mem_r16(pl + PLAYER_REC_FACING));
    for (u32 k = 0; k < FOLLOW_PATH_RECORDS; k++) {
        const u32 rec = gt_at(GT_follow_path, k);
        mem_w32(rec + 0, X);
        mem_w32(rec + 4, Y);
        mem_w16(rec + 8, cell);
        mem_w16(rec + 10, attr);
        mem_w16(rec + 12, 0);
        mem_w16(rec + 14, mem_r16(pl + PLAYER_REC_Z));
    }
}

void G_Level_InitPerLevel(u32 mode) {
    u16 d;
    if (mode == 1) {
        d = reg_w(reg_cell(5));
    } else {
        const u32 work = GT_level_work.addr;
        for (u32 a = work; a < work + GT_level_work.size; a++) {
            reg_set_l(reg_cell_b(4), a);
            mem_w8(a, 0);
        }
        reg_set_l(reg_cell_b(4), work);
        d = static_cast<u16>(gv_rd(GV_level_index) * 4);
        reg_set_w(reg_cell(1), d);
        reg_set_w(reg_cell(5), d);
    }
    if (d == 0) return;
    if (d > 88 || d % 4) {
        xlat_call(ADDR_G_Debug_BadSwitch);
        return;
    }
    xlat_call(k_setup_scripts[d / 4 - 1]);
}

void G_Level_PrimePlayerShadow(void) {
    mem_w16(GT_player_rec.addr + PLAYER_REC_SHADOW_HIDDEN, 1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_STATE, 0);
    xlat_call(ADDR_G_Player_BuildShadow);
}

void G_Level_PrepareStart(void) {
    G_InitVDPRamCode();
    G_ResetScreen_KeepVInt();
    G_ClearGameVars();
    G_Level_LoadAssets_Entry();
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++)
        mem_w16(gt_at(GT_obj_slot, k) + OBJ_SLOT_DEPTH, 0xFFFF);
    G_Level_InitPerLevel(0);

    const s16 goal = static_cast<s16>(gv_rd(GV_goal_time));
    if (gv_rd(GV_special_stage_request) != 0) {
        gv_wr(GV_birds_delivered, gv_rd(GV_birds_delivered_kept));
        gv_wr(GV_act_time, static_cast<u16>(port_rp_resume_time(goal)));
    } else if (start_section() != 0) {
        gv_wr(GV_act_time, static_cast<u16>(port_rp_restart_time(goal)));
    } else {
        gv_wr(GV_goal_time, static_cast<u16>(port_rp_par_time()));
        gv_wr(GV_goal_bonus, 0);
        gv_wr(GV_act_time,
              static_cast<u16>(port_rp_restart_time(static_cast<s16>(gv_rd(GV_goal_time)))));
    }
    G_Planes_BuildInitial();

    gv_wr(GV_dma_unlimited, 1);
    wait_vblank_done();
    G_VInt_UpdateVDP();
    if (gv_rd(GV_forced_input_frames) <= 1) gv_wr(GV_forced_input_frames, 2);
    gv_wr(GV_pad_byte, 0xFF);
    gv_wr(GV_forced_input, 0xFFFF);

    xlat_call(ADDR_G_GameFrame_Update);
    wait_vblank_done();
    G_VInt_UpdateVDP();
    gv_wr(GV_dma_unlimited, 0);
    xlat_call(ADDR_G_GameFrame_Update);
    wait_vblank_done();
    G_VInt_UpdateVDP();
}
