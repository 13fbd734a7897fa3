// A test-side writer of the stage image's player tables: the offset tables of the player's
// input and motion routines and the three steering tables; and the player's records laid out
// as the player's creation leaves them. Plain functions over the image accessors.
#pragma once

#include "host/mem.h"
#include "special/ss_figure.h"
#include "special/ss_player.h"
#include "special/ss_vars.h"

namespace ss_player_image {

// Offsets of the input and motion routines of states 0..18, from the tables' own addresses.
inline constexpr u16 k_input_offsets[SS_PLAYER_STATES] = {
    0x0026, 0x0074, 0x008E, 0x018C, 0x01C4, 0x022C, 0x02BC, 0x02DA, 0x0304, 0x0304,
    0x036C, 0x0382, 0x0398, 0x03A0, 0x0388, 0x03C2, 0x03C2, 0x03A6, 0x03A6};
inline constexpr u16 k_motion_offsets[SS_PLAYER_STATES] = {
    0x0614, 0x06BE, 0x078C, 0x0908, 0x09F0, 0x0AF0, 0x0BA0, 0x0BE0, 0x0992, 0x0A94,
    0x0820, 0x0820, 0x087E, 0x087E, 0x087E, 0x0ADC, 0x0AE6, 0x08BC, 0x087E};
// Steering by the held directions: index 1 left, 2 right, 3 both.
inline constexpr s8 k_steer_air[4] = {0, 8, -8, 0};
inline constexpr s8 k_steer_run[4] = {0, 18, -18, 0};
inline constexpr s8 k_steer_roll[4] = {0, 12, -12, 0};

inline void put_tables(void) {
    for (u32 s = 0; s < SS_PLAYER_STATES; s++) {
        mem_w16(ss_at(ST_ss_plr_input_offs, s), k_input_offsets[s]);
        mem_w16(ss_at(ST_ss_plr_motion_offs, s), k_motion_offsets[s]);
    }
    for (u32 i = 0; i < 4; i++) {
        mem_w8(ss_at(ST_ss_steer_air, i), static_cast<u8>(k_steer_air[i]));
        mem_w8(ss_at(ST_ss_steer_run, i), static_cast<u8>(k_steer_run[i]));
        mem_w8(ss_at(ST_ss_steer_roll, i), static_cast<u8>(k_steer_roll[i]));
    }
}

// The player's records as its creation leaves them, with its data at `data`: the figure,
// motion and rail records cleared and linked, state 0, flags 0x30, requested animation 4,
// facing 0xC000 at (0, 0, 80.0).
inline void put_player(u32 data) {
    mem_fill(data, 0, 80);
    mem_fill(ST_ss_player_figure.addr, 0, 128);
    mem_fill(ST_ss_player_rail.addr, 0, SS_PR_SIZE);
    mem_w32(SV_ss_player_data.addr, data);
    mem_w32(data + SS_PD_FIGURE, ST_ss_player_figure.addr);
    mem_w32(data + SS_PD_MOTION, ST_ss_player_motion.addr);
    mem_w32(data + 16, 0x0604897Cu);
    mem_w32(ST_ss_player_motion.addr + SS_PM_RAIL, ST_ss_player_rail.addr);
    mem_w32(data + SS_PD_Z, 0x00500000u);
    mem_w16(data + SS_PD_ANGLE_Y, 0xC000u);
    mem_w8(ST_ss_player_figure.addr + SS_FIG_FLAGS, 0x30);
    mem_w16(ST_ss_player_figure.addr + SS_FIG_ANIM_REQ, 4);
    mem_w16(ST_ss_player_figure.addr + SS_FIG_ANIM_QUEUE, 0xFFFF);
}

} // namespace ss_player_image
