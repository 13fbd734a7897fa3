// A test-side writer of the stage image's camera data: the follow camera's state table, the goal
// camera's mode and interpolation tables and its three key scripts (won, final quota missed,
// extra-life prize); and a double reference of the cameras' view matrix. Plain functions over
// the image accessors.
#pragma once

#include "host/mem.h"
#include "special/ss_camera.h"
#include "special/ss_math.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace ss_cam_image {

// Offsets of the routines of states 0..17 from the table's own address.
inline constexpr u16 k_state_offsets[SS_CAM_STATES] = {
    0x0114, 0x0164, 0x05F0, 0x04E8, 0x0578, 0x020C, 0x0350, 0x06AC, 0x0710,
    0x02A8, 0x0760, 0x046C, 0x0024, 0x0DE0, 0x0EB2, 0x1086, 0x07DC, 0x131E};
// The goal camera's mode routines and the interpolation routines, by index.
inline constexpr u32 k_modes[5] = {0x060500DE, 0x060500C0, 0x060500BC, 0x060500C4, 0x060500D4};
inline constexpr u32 k_interps[5] = {SS_INTERP_LINEAR, SS_INTERP_EASE_IN, SS_INTERP_EASE_OUT,
                                     SS_INTERP_EASE_BOTH, SS_INTERP_CUT};

struct key {
    s16 dist, pitch, heading, roll;
    u8 types[4];
    u32 rate;
};
// The last key of each script carries end values only (no types, no rate).
inline const std::vector<key> &won(void) {
    static const std::vector<key> k = {{124, -4096, -32768, 0, {0, 0, 0, 0}, 0x888},
                                       {124, -2048, 16384, 0, {0, 0, 0, 0}, 0x888},
                                       {124, 0, 0, 0, {0, 0, 0, 0}, 0x888},
                                       {124, 4096, -16384, 0, {0, 0, 0, 0}, 0x888},
                                       {152, 8192, -32768, 0, {4, 4, 4, 4}, 0x222},
                                       {152, 8192, -32768, 0, {0, 0, 0, 0}, 0x2D8},
                                       {152, 8192, 16384, 0, {0, 0, 0, 0}, 0x2D8},
                                       {152, 8192, 0, 0, {0, 0, 0, 0}, 0x2D8},
                                       {152, 8192, -16384, 0, {0, 0, 0, 0}, 0x2D8},
                                       {152, 8192, -32768, 0, {0, 0, 0, 0}, 0xFFFC02D8},
                                       {152, 8192, 16384, 0, {}, 0}};
    return k;
}
inline const std::vector<key> &missed(void) {
    static const std::vector<key> k = {
        {640, 1408, -4096, 0, {2, 0, 0, 0}, 0x444},  {122, 1408, -4096, 0, {4, 4, 4, 4}, 0x444},
        {122, 1408, -4096, 0, {0, 2, 0, 0}, 0x444},  {122, -3584, -6144, 0, {4, 4, 4, 4}, 0x2D8},
        {122, -3584, -6144, 0, {0, 0, 0, 0}, 0xCCC}, {122, 4096, -20480, 0, {0, 1, 0, 0}, 0xCCC},
        {122, -3328, -32768, 0, {0, 0, 1, 0}, 0},    {122, -3328, -32768, 0, {}, 0}};
    return k;
}
inline const std::vector<key> &prize(void) {
    static const std::vector<key> k = {
        {72, -5056, -16384, 0, {0, 0, 0, 0}, 0x444}, {72, -5056, -32768, 0, {0, 0, 0, 0}, 0x444},
        {72, -5056, 16384, 0, {0, 0, 0, 0}, 0x444},  {72, -5056, 0, 0, {0, 0, 0, 0}, 0x444},
        {72, -5056, -16384, 0, {0, 0, 0, 0}, 0x444}, {72, -5056, -32768, 0, {0, 0, 1, 0}, 0x888},
        {72, -5056, 24576, 0, {0, 0, 0, 0}, 0},      {72, -5056, 24576, 0, {}, 0}};
    return k;
}

// Writes a script at addr; the last key's types and rate are left out (the next script starts
// there).
inline void put_script(u32 addr, const std::vector<key> &keys) {
    for (size_t i = 0; i < keys.size(); i++) {
        const u32 a = addr + SS_KEY_SIZE * static_cast<u32>(i);
        const key &k = keys[i];
        mem_w16(a + 0, static_cast<u16>(k.dist));
        mem_w16(a + 2, static_cast<u16>(k.pitch));
        mem_w16(a + 4, static_cast<u16>(k.heading));
        mem_w16(a + 6, static_cast<u16>(k.roll));
        if (i + 1 == keys.size()) break;
        for (u32 t = 0; t < 4; t++) mem_w8(a + SS_KEY_TYPES + t, k.types[t]);
        mem_w32(a + SS_KEY_RATE, k.rate);
    }
}

inline void install(void) {
    for (u32 s = 0; s < SS_CAM_STATES; s++)
        mem_w16(ss_at(ST_cam_state_table, s), k_state_offsets[s]);
    for (u32 i = 0; i < 5; i++) {
        mem_w32(ss_at(ST_cam_mode_table, i), k_modes[i]);
        mem_w32(ss_at(ST_cam_interp_table, i), k_interps[i]);
    }
    put_script(ST_cam_script_won.addr, won());
    put_script(ST_cam_script_missed.addr, missed());
    put_script(ST_cam_script_prize.addr, prize());
}

// The view matrix in doubles: T(-pre) Rz(-roll) Rx(pitch) Ry(-heading) T(-position), with the
// stage's table sines (pre is the goal camera's view offset); the rows of the 3x4 matrix.
inline void view_ref(double m[3][4], s32 pitch, s32 heading, s32 roll, const double pos[3],
                     const double pre[3]) {
    auto rot = [](int axis, s32 a, double r[3][3]) {
        const double s = ss_course_image::table_sin(static_cast<u16>(a)),
                     c = ss_course_image::table_cos(static_cast<u16>(a));
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) r[i][j] = i == j;
        const int i = axis == 0 ? 1 : axis == 1 ? 2 : 0, j = axis == 0 ? 2 : axis == 1 ? 0 : 1;
        r[i][i] = c;
        r[j][j] = c;
        r[j][i] = s;
        r[i][j] = -s;
    };
    double a[3][3], b[3][3], c[3][3], t[3][3], r[3][3];
    rot(2, -roll, a);
    rot(0, pitch, b);
    rot(1, -heading, c);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            t[i][j] = 0;
            for (int k = 0; k < 3; k++) t[i][j] += a[i][k] * b[k][j];
        }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            r[i][j] = 0;
            for (int k = 0; k < 3; k++) r[i][j] += t[i][k] * c[k][j];
        }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m[i][j] = r[i][j];
        m[i][3] = -pre[i];
        for (int k = 0; k < 3; k++) m[i][3] -= r[i][k] * pos[k];
    }
}

// Expects the current matrix to be that view, within the rounding of the fixed-point steps.
inline void expect_view(s32 pitch, s32 heading, s32 roll, const double pos[3],
                        const double pre[3]) {
    double m[3][4];
    view_ref(m, pitch, heading, roll, pos, pre);
    const u32 top = ss_mtx_current();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(mem_rs32(ss_mtx_el(top, i, j)) / 65536.0, m[i][j], 2e-4) << i << j;
        EXPECT_NEAR(mem_rs32(ss_mtx_el(top, i, 3)) / 65536.0, m[i][3], 0.05) << i;
    }
}

} // namespace ss_cam_image
