// A test-side writer of the stage program's image parts that the stage's math and drawing read
// in place: the sine and arctangent tables made from their formulas, the clipping words, the
// TV-mode bytes and the erase word; plus a fresh console image for each test.
#pragma once

#include "host/log.h"
#include "host/mem.h"
#include "special/ss_frames.h"
#include "special/ss_vars.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ss_image {

// Entry i of the sine table: sin(2 pi i / 4096) * 16384 truncated toward zero, for 0..5119
// (4096..5119 repeat 0..1023).
inline s16 sine_entry(int i) {
    const double pi = 3.14159265358979323846;
    return static_cast<s16>(std::trunc(std::sin(2.0 * pi * (i % 4096) / 4096.0) * 16384.0));
}

// Entry i of the arctangent table: atan(i / 4096) * 32768 / pi rounded up. The whole values at
// 0 and 4096 are exact; the tiny allowance keeps rounding in the library from lifting them.
inline s16 atan_entry(int i) {
    const double pi = 3.14159265358979323846;
    return static_cast<s16>(std::ceil(std::atan(i / 4096.0) * 32768.0 / pi - 1e-9));
}

inline void put_table(u32 addr, int n, s16 (*f)(int)) {
    std::vector<u8> b(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) be16_store(&b[2 * static_cast<size_t>(i)], static_cast<u16>(f(i)));
    mem_write(addr, b.data(), static_cast<u32>(b.size()));
}

inline void put_pair(u32 addr, u16 a, u16 b) {
    mem_w16(addr, a);
    mem_w16(addr + 2, b);
}

// The tables and the drawing's stage data (release variants 0 and 1).
inline void install(void) {
    put_table(ST_ss_sine_table.addr, 5120, sine_entry);
    put_table(ST_ss_atan_table.addr, 4097, atan_entry);
    mem_w16(SV_ss_spe_erase_lr.addr, 0x50E0);
    mem_w8(ST_ss_tv_modes.addr, 0);
    mem_w8(ST_ss_tv_modes.addr + 1, 1);
    put_pair(SV_ss_user_clip_ul.addr, 0, 0);
    put_pair(SV_ss_user_clip_lr.addr, 319, 223);
    put_pair(SV_ss_local_origin.addr, 0, 0);
    put_pair(SV_ss_sys_clip_lr.addr, 320, 223);
}

// A fresh image with the stage data above, plain (untracked) stores and no remembered warning.
inline void reset(void) {
    mem_init();
    mem_reset_for_test();
    ss_frames_reset_for_test();
    v3d_warn_reset();
    install();
}

// The commands of the finished list in drawing order: from header command 2 along the links up
// to the end command (which is not counted); fails on a list that does not end.
inline std::vector<u32> walk_list(void) {
    const u32 base = ST_ss_cmd_list.addr;
    std::vector<u32> out;
    u32 c = base + 64;
    for (int n = 0; n < 2000; n++) {
        c = base + 8u * mem_r16(c + SPE_OFF_LINK);
        if (mem_r16(c) & SPE_CTRL_END) return out;
        out.push_back(c);
    }
    ADD_FAILURE() << "the list does not end";
    return out;
}

// --- Background set-up data: the default register block, the resolution, rotation and loader
// tables, encoded from the settings they stand for ----------------------------------------------

// Register words of the default block (offset, value); every other word is 0.
struct bge_word {
    u16 off, value;
};
inline constexpr bge_word k_bge_default[] = {
    {0x00, 0x8100}, // display on, 320 x 224, not interlaced
    {0x0E, 0x1000}, // colour RAM mode 1
    {0x20, 0x1030}, // RBG0 and RBG1 on, colour 0 drawn for RBG0
    {0x28, 0x0001}, // NBG0 (RBG1): two-by-two, 16 colours
    {0x2A, 0x1100}, // RBG0: two-by-two, 256 colours
    {0x30, 0x8068}, // NBG0 (RBG1): one-word names, supplement 0x068
    {0x38, 0x8004}, // RBG0: one-word names, supplement 0x004
    {0x3E, 0x0030}, // map offsets: parameter A 0, parameter B 3
    {0x50, 0x0202},
    {0x52, 0x0202}, // parameter A planes A-P: 2 2 2 2 0 0 0 0 1 1 1 1 3 3 3 3
    {0x58, 0x0101},
    {0x5A, 0x0101},
    {0x5C, 0x0303},
    {0x5E, 0x0303},
    {0x60, 0x0101},
    {0x62, 0x0101}, // parameter B planes: 1 1 1 1 0 1 0 1 2 3 2 3 3 4 3 4
    {0x64, 0x0100},
    {0x66, 0x0100},
    {0x68, 0x0302},
    {0x6A, 0x0302},
    {0x6C, 0x0403},
    {0x6E, 0x0403},
    {0x78, 0x0001},
    {0x7C, 0x0001}, // NBG0 steps 1.0 (longs 0x78, 0x7C) and NBG1
                    // (0x88, 0x8C)
    {0x88, 0x0001},
    {0x8C, 0x0001},
    {0xAC, 0x0002},
    {0xAE, 0xFFC0}, // back screen: one colour at
                    // 0x25E5FF80
    {0xBC, 0x0002},
    {0xBE, 0xFF90}, // rotation tables at 0x25E5FF20
    {0xE0, 0x1527}, // sprite type 7, RGB, calc number 5, condition 1
    {0xEC, 0x0110}, // colour calculation: RBG0, mode 1
    {0xEE, 0x0300}, // special colour calculation mode 3 for RBG0
    {0xF0, 0x0506},
    {0xF2, 0x0505},
    {0xF4, 0x0505},
    {0xF6, 0x0505}, // sprite priorities
    {0xF8, 0x0003},
    {0xFC, 0x0004}, // NBG0 3, RBG0 4
    {0x100, 0x0F0D},
    {0x102, 0x1211},
    {0x104, 0x1513},
    {0x106, 0x1817}, // sprite ratios
    {0x108, 0x000F}, // NBG0 ratio 15
};

inline constexpr u8 k_bge_resolutions[8] = {0x00, 0x10, 0x01, 0x11, 0x02, 0x12, 0x03, 0x13};
inline constexpr u32 k_bg_loaders[7] = {0x06043B64u, 0x06043B64u, 0x06043E5Cu, 0x06043E5Cu,
                                        0x06043D6Cu, 0x06043F34u, 0x06043CD8u};

// A 96-byte rotation table: start 0, Y step per line 1.0, X step per dot 1.0, unit matrix,
// viewpoint and centre (176, 112, 256), scale 1.0, coefficient start 0xF0000000 stepping 1.0
// a line.
inline void put_rot_default(u32 addr) {
    mem_fill(addr, 0, 96);
    mem_w32(addr + 16, 0x10000);
    mem_w32(addr + 20, 0x10000);
    mem_w32(addr + 28, 0x10000);
    mem_w32(addr + 44, 0x10000);
    const u16 point[3] = {176, 112, 256};
    for (u32 k = 0; k < 3; k++) {
        mem_w16(addr + 52 + 2 * k, point[k]);
        mem_w16(addr + 60 + 2 * k, point[k]);
    }
    mem_w32(addr + 76, 0x10000);
    mem_w32(addr + 80, 0x10000);
    mem_w32(addr + 84, 0xF0000000u);
    mem_w32(addr + 88, 0x10000);
}

inline void put_bge_defaults(void) {
    mem_fill(ST_ss_bge_default.addr, 0, ST_ss_bge_default.size);
    for (const bge_word &w : k_bge_default) mem_w16(ST_ss_bge_default.addr + w.off, w.value);
    mem_write(ST_ss_bge_res_table.addr, k_bge_resolutions, 8);
    put_rot_default(ST_ss_rot_default.addr);
    for (u32 k = 0; k < 7; k++) mem_w32(ss_at(ST_ss_bg_loaders, k), k_bg_loaders[k]);
}

} // namespace ss_image
