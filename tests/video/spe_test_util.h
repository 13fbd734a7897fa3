// Helpers of the sprite-chip tests: commands and textures in SPE VRAM, a framebuffer with a guard
// band around it, a seeded generator and the corpus scale.
#pragma once

#include "tests/support/corpus_scale.h"

#include "host/log.h"
#include "host/mem.h"
#include "video/spe_local.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

// Small deterministic generator (xorshift64*).
struct spe_rng {
    u64 s;
    explicit spe_rng(u64 seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    u32 next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<u32>((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    u32 below(u32 n) { return n ? next() % n : 0; }
    s32 range(s32 lo, s32 hi) {
        return lo + static_cast<s32>(below(static_cast<u32>(hi - lo + 1)));
    }
    bool chance(u32 percent) { return below(100) < percent; }
};

// Random corpora run at this multiple of their CI size (BV_CORPUS_SCALE, at least 1).
inline int spe_corpus_scale() {
    return test_corpus_scale();
}

// A 1040 x 512 framebuffer inside a guard band whose contents must never change.
struct guarded_fb {
    static constexpr size_t GUARD = 8192;
    static constexpr size_t DOTS = size_t(SPE_FB_PITCH) * SPE_FB_ROWS;
    std::vector<u16> buf;
    explicit guarded_fb(u16 fill = 0x5A5A) : buf(DOTS + 2 * GUARD) {
        for (size_t i = 0; i < buf.size(); i++) buf[i] = guard_value(i);
        clear(fill);
    }
    static u16 guard_value(size_t i) { return static_cast<u16>(0xC3A5 ^ (i * 7)); }
    void clear(u16 fill) { std::fill(buf.begin() + GUARD, buf.begin() + GUARD + DOTS, fill); }
    u16 *fb() { return buf.data() + GUARD; }
    u16 &at(int x, int y) { return fb()[size_t(y) * SPE_FB_PITCH + x]; }
    bool guard_intact() const {
        for (size_t i = 0; i < GUARD; i++)
            if (buf[i] != guard_value(i) || buf[GUARD + DOTS + i] != guard_value(GUARD + DOTS + i))
                return false;
        return true;
    }
    bool same_dots(const guarded_fb &o) const {
        return std::memcmp(buf.data() + GUARD, o.buf.data() + GUARD, DOTS * 2) == 0;
    }
};

inline spe_cmd spe_make(u16 ctrl) {
    spe_cmd c;
    std::memset(&c, 0, sizeof c);
    c.ctrl = ctrl;
    return c;
}

// A normal sprite command: texture at tex_off (a multiple of 8), w x h dots, top-left (x, y).
inline spe_cmd spe_sprite(u16 pmod, u16 colr, u32 tex_off, int w, int h, int x, int y,
                          u16 ctrl = 0) {
    spe_cmd c = spe_make(ctrl);
    c.pmod = pmod;
    c.colr = colr;
    c.srca = static_cast<u16>(tex_off / 8);
    c.size = static_cast<u16>(((w / 8) << 8) | h);
    c.xa = static_cast<u16>(x);
    c.ya = static_cast<u16>(y);
    return c;
}

inline void spe_put_cmd(u32 off, const spe_cmd &c) {
    u8 b[SPE_CMD_SIZE];
    spe_cmd_store(b, &c);
    mem_write(MEM_SPE_VRAM + off, b, SPE_CMD_SIZE);
}
inline void spe_put_end(u32 off) {
    spe_put_cmd(off, spe_make(SPE_CTRL_END));
}
inline void spe_vram_w8(u32 off, u8 v) {
    mem_w8(MEM_SPE_VRAM + (off & SPE_VRAM_MASK), v);
}
inline void spe_vram_w16(u32 off, u16 v) {
    mem_w16(MEM_SPE_VRAM + (off & SPE_VRAM_MASK), v);
}

// The default display state of the console's sprite library after its reset.
// A polygon command covering the rectangle (x0, y0) - (x1, y1) in one colour.
inline spe_cmd spe_rect(int x0, int y0, int x1, int y1, u16 colour, u16 pmod) {
    spe_cmd c = spe_make(SPE_POLYGON);
    c.pmod = pmod;
    c.colr = colour;
    c.xa = u16(x0), c.ya = u16(y0), c.xb = u16(x1), c.yb = u16(y0);
    c.xc = u16(x1), c.yc = u16(y1), c.xd = u16(x0), c.yd = u16(y1);
    return c;
}
// A w x h RGB texture at off: colour c where (x + y) & 1 == phase, else empty.
inline void spe_checker(u32 off, int w, int h, int phase, u16 c) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            spe_vram_w16(off + 2 * u32(y * w + x), ((x + y) & 1) == phase ? c : 0);
}
// Writes the commands from offset 0 on, then the end command.
inline void spe_put_list(std::initializer_list<spe_cmd> cmds) {
    u32 off = 0;
    for (const spe_cmd &c : cmds) {
        spe_put_cmd(off, c);
        off += SPE_CMD_SIZE;
    }
    spe_put_end(off);
}
inline void spe_default_display() {
    std::memset(&g_rspe, 0, sizeof g_rspe);
    g_rspe.width = 320;
    g_rspe.height = 224;
    g_rspe.erase_color = 0x8000;
    g_rspe.erase_x2 = 319;
    g_rspe.erase_y2 = 223;
    g_rspe.erase_at_change = 1;
}

// A fresh console image and sprite-chip state.
inline void spe_test_reset() {
    mem_init();
    mem_reset_for_test();
    r_spe_entry_reset_for_test();
    r_spe_reset();
    r_spe_alpha(0);
    spe_default_display();
    r_spe_quad_log_clear();
    r_spe_line_log_clear();
    v3d_warn_reset();
    g_spe_alpha.pass = 0;
    r_spe_alpha_reset_for_test();
    g_spe_alpha.ab = nullptr;
    g_spe_alpha.ab_n = 0;
}
