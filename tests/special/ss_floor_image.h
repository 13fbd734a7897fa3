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
        mem_w32(ss_at(ST_ss_floor_setups, k), k_setups[k]);
        mem_w32(ss_at(ST_ss_floor_param_a, k), k_param_a[k]);
        mem_w32(ss_at(ST_ss_floor_param_b, k), k_param_b[k]);
        mem_w16(ss_at(ST_ss_fog_colours, k), k_fog_colours[k]);
    }
    mem_w32(ss_at(ST_ss_fog_row_list, 0), k_fog_block0);
    mem_w32(ss_at(ST_ss_fog_row_list, 1), k_fog_block1);
    mem_w32(ss_at(ST_ss_fog_row_list, 2), 0);
    mem_w32(ss_at(ST_ss_fog_send_list, 0), k_fog_block0);
    mem_w32(ss_at(ST_ss_fog_send_list, 1), k_fog_block1);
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
        mem_w16(ss_at(ST_ss_bg_maps_a, k), k_maps_a[k]);
        mem_w16(ss_at(ST_ss_bg4_maps_b, k), k_maps_b4[k]);
    }
    mem_w16(SV_ss_bg4_display.addr, 0x1130);
    mem_w16(SV_ss_bg5_display.addr, 0x1010);
    mem_w16(SV_ss_bg6_display.addr, 0x1010);
    mem_w32(SV_ss_bg5_map_src.addr, 0x00208008u);
    const ss_table calc[2] = {ST_ss_bg5_colour_calc, ST_ss_bg6_colour_calc};
    for (const ss_table &t : calc) {
        mem_w16(ss_at(t, 0), 0x0040);
        mem_w16(ss_at(t, 1), 0x0000);
    }
}

// A screen file of n bytes whose every word holds its own word index (cut to 16 bits), so each
// word a loader writes names the word it came from.
inline void put_self_offset_screen(u32 n) {
    for (u32 i = 0; 2 * i < n; i++) mem_w16(ST_ss_screen_file.addr + 2 * i, static_cast<u16>(i));
}

// The text printers' tables: the glyphs of the codes 0x20..0x5F, the colour words (which are
// also the escape words of '0'..'5'), the decimal divisors and fraction tables, the matrix
// step, the row pitch, and a handler table whose first 17 entries are set (to stand-in
// addresses: which routine each names does not matter here).
inline constexpr u16 k_frac_tables[5][8] = {
    {0, 6250, 12500, 18750, 25000, 31250, 37500, 43750},
    {0, 781, 1563, 2344, 3125, 3906, 4688, 5469},
    {0, 98, 195, 293, 391, 489, 586, 684},
    {0, 12, 24, 36, 49, 61, 73, 85},
    {0, 2, 3, 5, 6, 8, 9, 11},
};
inline constexpr u16 k_txt_colours[6] = {0x2000, 0x2000, 0xD000, 0xE000, 0xF000, 0xF000};

inline s8 glyph_of(u8 c) {
    if (c >= '0' && c <= '9') return static_cast<s8>(1 + c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<s8>(11 + c - 'A');
    const char *more = "&\"'.,:/-!*#+%";
    for (int k = 0; more[k]; k++)
        if (more[k] == c) return static_cast<s8>(37 + k);
    return 0;
}

inline void put_txt(void) {
    for (u32 c = 0x20; c < 0x60; c++)
        mem_w8(ST_txt_glyph_table.addr + c, static_cast<u8>(glyph_of(static_cast<u8>(c))));
    for (u32 k = 0; k < 6; k++) mem_w16(ss_at(ST_txt_colour_words, k), k_txt_colours[k]);
    const u16 whole[4] = {10000, 1000, 100, 10};
    for (u32 k = 0; k < 4; k++) mem_w16(ss_at(ST_txt_whole_divisors, k), whole[k]);
    const ss_table fr[5] = {ST_txt_frac_bits14_12, ST_txt_frac_bits11_9, ST_txt_frac_bits8_6,
                            ST_txt_frac_bits5_3, ST_txt_frac_bits2_0};
    for (u32 g = 0; g < 5; g++)
        for (u32 k = 0; k < 8; k++) mem_w16(ss_at(fr[g], k), k_frac_tables[g][k]);
    mem_w16(SV_txt_frac_bit15.addr, 50000);
    u32 div = 10000000;
    for (u32 k = 0; k < 7; k++, div /= 10) mem_w32(ss_at(ST_txt_bcd_divisors, k), div);
    mem_w16(SV_txt_matrix_step.addr, 52);
    for (u32 k = 0; k < 32; k++)
        mem_w32(ss_at(ST_txt_handler_table, k), k < 17 ? 0x06043400u + 4 * k : 0);
    mem_w16(SV_txt_row_pitch.addr, 0x0080);
    for (u32 k = 0; k < 128; k++) mem_w16(ss_at(ST_txt_char_cells, k), 0);
}

} // namespace ss_floor_image
