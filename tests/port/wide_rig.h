// What the margin makers' tests share: a console image with the game's sprite list, fake
// renderer answers and disc files, and a plan writer that turns a grid of sources into runs.
#pragma once

#include "port/port.h"
#include "port/wide_local.h"

#include "host/log.h"
#include "host/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace wide_rig {

inline int g_view = 0;    // the title view as last requested
inline int g_margin = 54; // the renderer's margin per side
inline int g_black = 0;
inline u32 g_frame = 100;
inline int g_reads = 0;
inline std::map<std::string, std::vector<u8>> g_files;

inline void fake_view(int on) {
    g_view = on != 0;
}
inline int fake_extra(void) {
    return g_view ? g_margin : 0;
}
inline int fake_black(void) {
    return g_black;
}
inline u32 fake_frames(void) {
    return g_frame;
}
inline u32 fake_read(const char *path, u32 offset, void *dst, u32 len) {
    g_reads++;
    auto it = g_files.find(path);
    if (it == g_files.end() || offset >= it->second.size()) return 0;
    const u32 n = std::min<u32>(len, static_cast<u32>(it->second.size()) - offset);
    std::memcpy(dst, it->second.data() + offset, n);
    return n;
}

inline void setup(void) {
    ASSERT_EQ(mem_init(), 1);
    mem_reset_for_test();
    v3d_warn_reset();
    g_view = 0;
    g_margin = 54;
    g_black = 0;
    g_frame = 100;
    g_reads = 0;
    g_files.clear();
    const wide_services s = {fake_view, fake_extra, fake_black, fake_frames, fake_read};
    wide_set_services_for_test(&s);
    // The makers' own tests hold them to their carried plans; planning is tested on its own.
    wide_set_planning_for_test(0);
}

// --- The sprite list ---------------------------------------------------------------------------

inline void list_set_count(u32 n) {
    mem_w32(GV_spe_cmd_count.addr, n);
}
inline u32 list_count(void) {
    return mem_r32(GV_spe_cmd_count.addr);
}
inline u32 cmd_at(u32 base, u32 k) {
    return base + 32 * k;
}
// A full-screen picture command at entry k: control 0, draw mode 0x08A8, 320 x 224 at 0, 0.
inline void put_picture_cmd(u32 k, u32 vram_off, u16 pmod = WIDE_PMOD) {
    const u32 a = cmd_at(GT_spe_cmd_list.addr, k);
    mem_fill(a, 0, 32);
    mem_w16(a + WIDE_CMD_PMOD, pmod);
    mem_w16(a + 6, 0x1234); // a colour word the copies must keep
    mem_w16(a + WIDE_CMD_SRCA, static_cast<u16>(vram_off / 8));
    mem_w16(a + WIDE_CMD_SIZE, WIDE_SIZE_320);
}
// A frame's list of n commands with the picture last (entries before it are plain headers).
inline void list_with_picture(u32 n, u32 vram_off) {
    for (u32 k = 0; k + 1 < n; k++) {
        mem_fill(cmd_at(GT_spe_cmd_list.addr, k), 0, 32);
        mem_w16(cmd_at(GT_spe_cmd_list.addr, k), 0x0009);
    }
    put_picture_cmd(n - 1, vram_off);
    list_set_count(n);
}
// The vertical blank's copy of the list into sprite VRAM.
inline void vblank_copy(void) {
    mem_copy(WIDE_SPE_LIST, GT_spe_cmd_list.addr, list_count() * 32);
}

// --- Pictures ----------------------------------------------------------------------------------

inline u16 rgb555(int r, int g, int b) {
    return static_cast<u16>(0x8000 | (b & 31) << 10 | (g & 31) << 5 | (r & 31));
}
inline void put_dots(u32 vram_off, const std::vector<u16> &dots) {
    for (size_t i = 0; i < dots.size(); i++)
        mem_w16(MEM_SPE_VRAM + vram_off + 2 * static_cast<u32>(i), dots[i]);
}
inline std::vector<u8> be_bytes(const std::vector<u16> &dots) {
    std::vector<u8> b(dots.size() * 2);
    for (size_t i = 0; i < dots.size(); i++) {
        b[2 * i] = static_cast<u8>(dots[i] >> 8);
        b[2 * i + 1] = static_cast<u8>(dots[i]);
    }
    return b;
}
inline std::vector<u8> vram_bytes(u32 off, u32 n) {
    std::vector<u8> b(n);
    mem_read(b.data(), MEM_SPE_VRAM + off, n);
    return b;
}

// A sky-like picture: a vertical gradient with a little horizontal drift and texture.
inline std::vector<u16> sky_picture(int seed) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            const int t = (x * 7 + y * 13 + seed * 5) % 9;
            p[y * WIDE_W + x] =
                rgb555(4 + y / 16 + t / 4, 8 + y / 12 + (x / 40) % 3, 20 + (y + x / 32) % 12);
        }
    return p;
}

// --- The plan writer ---------------------------------------------------------------------------

// Runs for a grid of rows x width sources (row after row, at most 64 dots a run).
inline std::vector<u16> runs_of(const std::vector<int> &grid, int width) {
    std::vector<u16> runs;
    for (size_t row = 0; row * width < grid.size(); row++) {
        int c = 0;
        while (c < width) {
            const int src = grid[row * width + c];
            int len = 1;
            while (c + len < width && len < 64 && grid[row * width + c + len] == src) len++;
            runs.push_back(static_cast<u16>(src << 6 | (len - 1)));
            c += len;
        }
    }
    return runs;
}

// One side's tables as the test keeps them.
struct side_tables {
    std::vector<s16> shifts;
    std::vector<u16> runs;
    std::vector<u16> edges;
    std::vector<s16> strokes;
    wide_side view(int words) const {
        return {shifts.data(),  static_cast<u32>(shifts.size() / words),
                runs.data(),    static_cast<u32>(runs.size()),
                edges.data(),   static_cast<u32>(edges.size() / 2),
                strokes.data(), static_cast<u32>(strokes.size() / 4)};
    }
};

} // namespace wide_rig
