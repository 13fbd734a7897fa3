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

} // namespace ss_image
