// A test-side writer of the stage program's image parts that the floor, the fades, the fog rows,
// the background loaders and the text printers read in place: the routine tables by stage, the
// fog colours and row lists, the fog cycle record, the loaders' words and the printers' tables.
#pragma once

#include "host/mem.h"
#include "special/ss_vars.h"

namespace ss_floor_image {

inline constexpr u32 k_setups[7] = {0x060440B8u, 0x060440D8u, 0x060440F4u, 0x06044108u,
                                    0x0604411Cu, 0x06044130u, 0x06044140u};
inline constexpr u32 k_param_a[7] = {0x06044208u, 0x06044208u, 0x06044240u, 0x06044240u,
                                     0x06044278u, 0x06044278u, 0x060442BCu};
inline constexpr u32 k_param_b[7] = {0x0604430Cu, 0x0604430Cu, 0x0604430Cu, 0x0604430Cu,
                                     0x0604430Cu, 0x0604431Cu, 0x0604431Cu};
inline constexpr u16 k_fog_colours[7] = {0x8000, 0x8000, 0xFD50, 0xFD50, 0xFE28, 0xFE28, 0x8000};
inline constexpr u32 k_fog_block0 = 0x06044508u;
inline constexpr u32 k_fog_block1 = 0x06044608u;
inline constexpr u32 k_fog_dest = 0x25C18200u;

// The floor's tables and the fog cycle record as the stage program holds them.
inline void put_floor(void) {
    for (u32 k = 0; k < 7; k++) {
        mem_w32(st_at(ST_ss_floor_setups, k), k_setups[k]);
        mem_w32(st_at(ST_ss_floor_param_a, k), k_param_a[k]);
        mem_w32(st_at(ST_ss_floor_param_b, k), k_param_b[k]);
        mem_w16(st_at(ST_ss_fog_colours, k), k_fog_colours[k]);
    }
    mem_w32(st_at(ST_ss_fog_row_list, 0), k_fog_block0);
    mem_w32(st_at(ST_ss_fog_row_list, 1), k_fog_block1);
    mem_w32(st_at(ST_ss_fog_row_list, 2), 0);
    mem_w32(st_at(ST_ss_fog_send_list, 0), k_fog_block0);
    mem_w32(st_at(ST_ss_fog_send_list, 1), k_fog_block1);
    mem_w8(SV_ss_fog_countdown.addr, 4);
    mem_w8(SV_ss_fog_reload.addr, 4);
    mem_w8(SV_ss_fog_index.addr, 0);
    mem_w8(SV_ss_fog_blocks.addr, 2);
    mem_w32(SV_ss_fog_dest.addr, k_fog_dest);
    mem_w32(SV_ss_fog_list.addr, ST_ss_fog_send_list.addr);
}

// The background loaders' words of the stage program.
inline constexpr u16 k_maps_a[8] = {0x0100, 0x0100, 0x0302, 0x0302, 0x0100, 0x0100, 0x0302, 0x0302};
inline constexpr u16 k_maps_b4[8] = {0x0100, 0x0100, 0x0202, 0x0202,
                                     0x0100, 0x0100, 0x0202, 0x0202};
inline void put_bg(void) {
    mem_w16(SV_ss_bg01_fill_a.addr, 0x2000);
    mem_w16(SV_ss_bg01_fill_b.addr, 0x2080);
    mem_w16(SV_ss_bg23_fill_a.addr, 0x2000);
    mem_w16(SV_ss_bg23_fill_b.addr, 0x238E);
    for (u32 k = 0; k < 8; k++) {
        mem_w16(st_at(ST_ss_bg_maps_a, k), k_maps_a[k]);
        mem_w16(st_at(ST_ss_bg4_maps_b, k), k_maps_b4[k]);
    }
    mem_w16(SV_ss_bg4_display.addr, 0x1130);
    mem_w16(SV_ss_bg5_display.addr, 0x1010);
    mem_w16(SV_ss_bg6_display.addr, 0x1010);
    mem_w32(SV_ss_bg5_map_src.addr, 0x00208008u);
    const sstab calc[2] = {ST_ss_bg5_colour_calc, ST_ss_bg6_colour_calc};
    for (const sstab &t : calc) {
        mem_w16(st_at(t, 0), 0x0040);
        mem_w16(st_at(t, 1), 0x0000);
    }
}

// A screen file of n bytes whose every word holds its own word index (cut to 16 bits), so each
// word a loader writes names the word it came from.
inline void put_self_offset_screen(u32 n) {
    for (u32 i = 0; 2 * i < n; i++) mem_w16(ST_ss_screen_file.addr + 2 * i, static_cast<u16>(i));
}

} // namespace ss_floor_image
