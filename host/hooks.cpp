// The runner's game hooks and the player's after-images.
#include "host/hooks.h"

#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/input.h"
#include "host/options.h"
#include "game/records/obj_desc.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/settings.h"

namespace {

constexpr u32 MONITOR_SHIELD = 384; // the item kinds a monitor gives
constexpr u32 MONITOR_HOMING = 256;

// The after-images of this frame, as byte offsets into sprite_table (both 0 when none).
u32 s_trail_lo;
u32 s_trail_hi;

// The address of the player's current frame record in the loaded data: a piece count minus
// one, then 6 bytes a piece.
u32 player_frame_record(void) {
    u32 table = gv_rd(GV_player_art_ptr);
    s16 offset = mem_rs16(GT_player_rec.addr + PLAYER_REC_FRAME_LATCHED);
    u32 entry = table + static_cast<u32>(static_cast<s32>(offset));
    return table + (mem_r32(entry) & 0x00FFFFFFu);
}

int demo_playing(void) {
    return gv_rd(GV_demo_mode) != 0;
}

} // namespace

void port_title_reached(void) {
    hub_set_in_game(0);
    if (platform_exit_to_title_pending()) exit_to_title();
    const hub_entries *e = hub_get_entries();
    if (e->title_wide_begin) e->title_wide_begin();
}

int port_start_progress(void) {
    int act = platform_arg_int("act", -1);
    int emeralds = platform_arg_int("emeralds", -1);
    hub_set_in_game(1);
    if (act >= 1 && act <= 22) gv_wr(GV_progress_step, static_cast<u16>(act));
    if (emeralds >= 0 && emeralds <= 7) gv_wr(GV_emerald_count, static_cast<u16>(emeralds));
    const hub_entries *e = hub_get_entries();
    if (e->rp_game_start) e->rp_game_start();
    return e->save_start_game ? e->save_start_game() : 0;
}

int port_region(void) {
    const hub_entries *e = hub_get_entries();
    int release = e->disc_region ? e->disc_region() : 0;
    return release == 2 ? 1 : release == 3 ? 2 : 0;
}

int port_homing_always(void) {
    return platform_settings()->homing_always && !demo_playing();
}

int port_monitor_item(int kind) {
    if (kind == static_cast<int>(MONITOR_SHIELD) && port_homing_always())
        return static_cast<int>(MONITOR_HOMING);
    return kind;
}

void port_sprites_begin(void) {
    const hub_entries *e = hub_get_entries();
    if (e->render_wide_begin) e->render_wide_begin(e->pel_gfx_upload);
}

void port_sprites_end(void) {
    const hub_entries *e = hub_get_entries();
    if (e->render_wide_end) e->render_wide_end();
}

void port_player_sprites(void) {
    s_trail_lo = 0;
    s_trail_hi = 0;
}

u32 port_player_trail(void) {
    const u32 trail = GT_player_trail.addr;
    u32 idx = (gv_rd(GV_player_trail_index) + 4u) & 15u;
    gv_wr(GV_player_trail_index, static_cast<u16>(idx));
    const u32 start = mem_r32(SPRITE_TABLE_WRITE_CELL);
    u32 p = start;
    const u32 player = GT_player_rec.addr;
    if (mem_r16(player + PLAYER_REC_VISIBILITY) == 0 &&
        mem_rs16(player_frame_record() + OBJ_FRAME_PIECES) <= 3) {
        u16 cam_x = mem_r16(GT_camera_rec.addr);
        u16 cam_y = mem_r16(GT_camera_rec.addr + 2);
        // The entry written two frames ago, then the one written four frames ago.
        const u32 ages[2] = {(idx + 8u) & 15u, idx};
        for (u32 age : ages) {
            u16 ex = mem_r16(trail + age);
            u16 ey = mem_r16(trail + age + 2);
            if (ex == 0) continue;
            p = hub_player_frame_sprites(p, (ex - cam_x + 0x80u) & 0xFFFFu,
                                         (ey - cam_y + 0x80u) & 0xFFFFu);
        }
    }
    mem_w16(trail + idx, mem_r16(player + PLAYER_REC_SCREEN_X));
    mem_w16(trail + idx + 2, mem_r16(player + PLAYER_REC_SCREEN_Y));
    s_trail_lo = start - GT_sprite_table.addr;
    s_trail_hi = p - GT_sprite_table.addr;
    mem_w32(SPRITE_TABLE_WRITE_CELL, p);
    return s_trail_hi;
}

int port_sprite_mesh(u32 offset) {
    return s_trail_lo <= offset && offset < s_trail_hi ? 0x100 : 0;
}

u32 hub_player_frame_sprites(u32 dst, u32 x, u32 y) {
    const u32 rec = player_frame_record();
    s32 n = s32(mem_rs16(rec + OBJ_FRAME_PIECES)) + 1;
    if (n <= 0) return dst;
    u16 attr = mem_r16(GT_player_rec.addr + PLAYER_REC_SPRITE_ATTR);
    const int mirrored = (attr & 0x0800u) != 0;
    u16 px = static_cast<u16>(x);
    u16 py = static_cast<u16>(y);
    for (s32 k = 0; k < n; k++) {
        // Unlike the console, the copies stop at the table's end instead of running past it.
        if (dst + SPRITE_ENTRY_SIZE > SPRITE_TABLE_END) break;
        const u32 piece = rec + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * static_cast<u32>(k);
        const u32 step_x = mirrored ? SPRITE_PIECE_STEP_X_MIRROR : SPRITE_PIECE_STEP_X;
        px = static_cast<u16>(px + static_cast<u16>(mem_rs8(piece + step_x)));
        py = static_cast<u16>(py + mem_r16(piece + SPRITE_PIECE_STEP_Y));
        attr = static_cast<u16>(attr + mem_r8(piece + SPRITE_PIECE_TILE_STEP));
        mem_w16(dst + SPRITE_ENTRY_Y, py);
        mem_w8(dst + SPRITE_ENTRY_CELLS, mem_r8(piece + SPRITE_PIECE_CELLS));
        mem_w8(dst + SPRITE_ENTRY_LINK, 0);
        mem_w16(dst + SPRITE_ENTRY_ATTR, attr);
        mem_w16(dst + SPRITE_ENTRY_X, px);
        dst += SPRITE_ENTRY_SIZE;
    }
    return dst;
}

void hooks_reset_for_test(void) {
    s_trail_lo = 0;
    s_trail_hi = 0;
}
