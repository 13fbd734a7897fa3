// The following birds into the frame's sprite table: a 16 x 16 sprite each with a bob, a
// shadow on the floor under it, a depth entry when it has just come into view; a shield's
// look lent to every bird for the frame.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/bird_records.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"

namespace {

// Added to x as well as to y to turn window positions into sprite table coordinates.
constexpr s32 SCREEN_TOP = 112;
constexpr s32 WINDOW_W = 336;
constexpr u16 WINDOW_H = 240;
constexpr u16 BIRD_SIZE_LINK = 0x05FF;
constexpr u16 SHADOW_ATTR = 0x67E1;
constexpr u16 SHIELD_LOOK = 0x46C9;
constexpr u16 SHIELD_SPECIAL = 0x06C0;
// The sine table as loaded ends here; the bob's pointer wraps a turn back past it.
constexpr u32 SINE_LAST_BYTE = 0x00207A39u;

u32 bird(u32 j) {
    return GT_bird_records.addr + BIRD_REC_SIZE * j;
}

// A negative depth marks a bird that has no depth entry. second_pass in birds.cpp keeps the sign
// when it refreshes the value, so the mark lasts until the bird is next shown.
void hide(u32 b) {
    mem_w16(b + BIRD_DEPTH, 0xFFFF);
}

} // namespace

void G_Twibbo_BuildSprites(void) {
    u32 count = gv_rd(GV_bird_count);
    if (count == 0) return;
    if (count > BIRD_REC_MAX) count = BIRD_REC_MAX;

    const s16 shield = static_cast<s16>(gv_rd(GV_shield));
    const bool lent = shield > 0;
    if (lent) {
        // The shield's bits 13 and 14 are replaced and 9 is added: 0x0680 gives 0x4689. The bird's
        // own bit 15 is put back in the loop.
        const u16 look = shield == static_cast<s16>(SHIELD_SPECIAL)
                             ? SHIELD_LOOK
                             : static_cast<u16>((shield & 0x9FFF) + 0x4009);
        for (u32 j = 0; j < count; j++) {
            const u16 attr = mem_r16(bird(j) + BIRD_ATTR);
            // Blank birds are pushed too, so that the pops at the end, in reverse order, match one
            // to one.
            reg_push16(attr);
            if (attr & 0xFF) mem_w16(bird(j) + BIRD_ATTR, static_cast<u16>((attr & 0x8000) | look));
        }
    }

    const s32 cam_x = mem_rs16(GT_camera_rec.addr), cam_y = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    const s32 extra = port_wide_extra();
    const u16 settle = gv_rd(GV_flock_settle);
    const bool hidden_all = mem_r16(GT_player_rec.addr + PLAYER_REC_VISIBILITY) != 0;
    u32 bob_at = gv_rd(GV_sine_table_ptr) +
                 static_cast<u32>(static_cast<s32>(mem_rs16(gt_at(GT_step_counters, 2))));
    for (u32 j = 0; j < count; j++) {
        const u32 b = bird(j);
        const u32 here = bob_at;
        // The next bird bobs a quarter turn (512 of 2048 bytes) further on. This comes before the
        // visibility tests, so a hidden bird does not shift the bob of those after it.
        bob_at += 512;
        if (bob_at > SINE_LAST_BYTE) bob_at = here - 1536;
        if (hidden_all) {
            hide(b);
            continue;
        }
        const s32 d = mem_rs16(b + BIRD_SCREEN_X) - (cam_x - 4104);
        if (static_cast<u16>(d + extra) >= static_cast<u32>(WINDOW_W + 2 * extra)) {
            hide(b);
            continue;
        }
        const s32 x = SCREEN_TOP + d;
        const s32 g = mem_rs16(b + BIRD_SCREEN_Y) - cam_y;
        // The bob stays within -2 to 1 lines. Once the flock settles, the settle count takes its
        // place and lowers the birds by up to 10 lines.
        const s32 bob = settle == 0 ? (mem_rs16(here) * 4) >> 16 : settle;
        const s32 y = g - mem_rs16(b + BIRD_Z) - 8 + bob;
        if (static_cast<u16>(y) > WINDOW_H) {
            hide(b);
            continue;
        }
        // The field changes from a world position to a screen line here, which is why g was read
        // first; touch_test and hazard_test in bird_collide.cpp rely on the screen line.
        mem_w16(b + BIRD_SCREEN_Y, static_cast<u16>(y));
        const u32 at = reg_l(reg_cell_b(11));
        mem_w16(b + BIRD_SPRITE_OFFSET, static_cast<u16>(at - GT_sprite_table.addr));
        const u16 attr = mem_r16(b + BIRD_ATTR);
        if ((attr & 0xFF) == 0 ||
            !world_sprite_append(static_cast<u16>(y + SCREEN_TOP), BIRD_SIZE_LINK >> 8,
                                 BIRD_SIZE_LINK & 0xFF, attr, static_cast<u16>(x))) {
            hide(b);
            continue;
        }
        // A bird already in view has a positive depth and gets no second entry. A stored -83
        // becomes 83 and is entered once.
        const s16 key = mem_rs16(b + BIRD_DEPTH);
        if (key <= 0) {
            const s16 shown = static_cast<s16>(-key);
            mem_w16(b + BIRD_DEPTH, static_cast<u16>(shown));
            world_depth_append(static_cast<u16>((b - GT_bird_records.addr) | DRAW_REF_LOW), shown);
        }
        const s16 floor = mem_rs16(b + BIRD_FLOOR);
        if (floor >= 0) {
            // The shadow is placed from the floor and not from the bird's height, so it stays down
            // while the bird jumps. A floor of -1, as on a path, gives none.
            const s32 s = g - floor + 12;
            if (static_cast<u16>(s) <= WINDOW_H)
                world_extra_sprite_append(static_cast<u16>(s + SCREEN_TOP), 0,
                                          static_cast<u16>(SHADOW_ATTR | (attr & 0x8000)),
                                          static_cast<u16>(x + 4));
        }
    }

    if (lent)
        for (u32 j = count; j-- > 0;) mem_w16(bird(j) + BIRD_ATTR, reg_pop16());
}
