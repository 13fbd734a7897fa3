// Zone 1's ride launcher: catches the hero dropping onto its cell from the right height,
// holds him centred until a fresh press of the jump button, then throws him up and along Y
// for 100 frames under forced input with a trail of sparkles.
#include "game/zones/fernhollow_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

// Works as three stages tested in order: held, in flight, then free to be caught. The path word
// marks the hold and the state word, whose address comes in a register cell, counts the flight.
// The catch cell, its height and both launch speeds also come in register cells, and the height
// cell is changed by the catch tests.
constexpr u16 PATH_HELD = 2;
constexpr u8 PAD_JUMP = 0x20;
constexpr u16 LAUNCH_FRAMES = 100;
constexpr u16 SOUND_LAUNCH = 0x81;
constexpr u32 DIVIDER_TWO = 1, DIVIDER_FOUR_SELECTOR = 8;
constexpr u32 CELL_SIZE_MASK = 0xFFE0u;

void sparkle(void) {
    const zone_random2 r = zone_random_pair();
    zone_effect_sprite(
        {static_cast<u16>(mem_r16(GT_player_rec.addr + PLAYER_REC_SCREEN_X) + (r.r1 & 15u) - 12),
         static_cast<u16>(mem_r16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y) + (r.r2 & 15u) - 16),
         0xC7DB, 4, 3, zone_divider_phase(DIVIDER_TWO), static_cast<u8>(DIVIDER_FOUR_SELECTOR),
         16});
}

} // namespace

void G_Fernhollow_RideLauncher(void) {
    const u32 state = reg_l(reg_cell(2));
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_PATH) == PATH_HELD) {
        const u8 pad = gv_rd(GV_pad_byte), prev = gv_rd(GV_pad_byte_prev);
        // The pad bit is clear while the button is down, so a fresh press is a bit set in the
        // previous byte and clear in this one. A button held since before the catch does not
        // launch him.
        if ((pad & PAD_JUMP) || !(prev & PAD_JUMP)) return;
        mem_w16(GT_player_rec.addr + PLAYER_REC_PATH, 0);
        mem_w16(state, LAUNCH_FRAMES);
        mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, reg_l(reg_cell_b(3)));
        mem_w16(gt_at(GT_sound_request, 0), SOUND_LAUNCH);
    }
    if (mem_r16(state) != 0) {
        // A launch falls through to here in the same call, so its first frame leaves 99. The
        // return below keeps the catch tests off until the count runs out.
        mem_w16(state, static_cast<u16>(mem_r16(state) - 1));
        zone_force_input(2, 0x00FF);
        mem_w32(GT_player_rec.addr + PLAYER_REC_VY, reg_l(reg_cell_b(9)));
        mem_w16(GT_player_rec.addr + PLAYER_REC_JUMP_HELD, 0);
        mem_w16(GT_player_rec.addr + PLAYER_REC_AIR_READY, 0);
        sparkle();
        return;
    }
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_BUSY) != 0) return;
    if (reg_w(reg_cell_b(18)) != reg_w(reg_cell_b(14))) return;
    const u16 r = mem_r8(GT_player_rec.addr + PLAYER_REC_Y + 1) & 31u;
    reg_set_w(reg_cell(1), r);
    if (r > 7 && (!port_rp_on() || r > 23)) return;
    const s16 h = reg_sw(reg_cell_b(2));
    const s16 z = mem_rs16(GT_player_rec.addr + PLAYER_REC_Z);
    if (z <= h) return;
    reg_set_w(reg_cell_b(2), static_cast<u16>(h + 12));
    // With H = 100 he is caught at heights 101 to 111. On a miss from above the register keeps H +
    // 12.
    if (z >= static_cast<s16>(h + 12)) return;
    zone_path_start(PATH_HELD);
    mem_w16(GT_player_rec.addr + PLAYER_REC_FACING, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(h + 3)) << 16);
    // Masking finds the cell's low edge: X = 0x0A57 becomes 0x0A40 + 13 = 0x0A4D, and the shift
    // clears the fraction.
    const u32 x = (mem_r16(GT_player_rec.addr + PLAYER_REC_X) & CELL_SIZE_MASK) + 13;
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, x << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y,
            static_cast<u32>(mem_r16(GT_player_rec.addr + PLAYER_REC_Y) & CELL_SIZE_MASK) << 16);
    mem_w16(GT_player_rec.addr + PLAYER_REC_FLOOR_Z, static_cast<u16>(h - 24));
    mem_w32(GT_player_rec.addr + PLAYER_REC_LAUNCH_VZ, 0xFFFFBF01u);
    reg_set_w(reg_cell_b(2), static_cast<u16>(h - 24));
}
