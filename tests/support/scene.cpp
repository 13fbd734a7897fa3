// Scripted scenes for renderer tests and benchmarks.
#include "tests/support/scene.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "host/shots.h"
#include "video/bge.h"
#include "video/bge_local.h"
#include "video/render.h"
#include "video/scl.h"
#include "video/spe.h"
#include "video/spe_local.h"

#include <cstring>
#include <vector>

namespace {

constexpr u32 TEX_BASE = 0x40000; // SPE VRAM offset of the 16 textures
// 2,048 bytes for each texture, so the 16 of them take 0x8000 bytes from TEX_BASE.
constexpr u32 TEX_BYTES = 32 * 32 * 2;

// Xorshift step: a state of 0 would stay 0 for good, so callers must seed it with another value.
u32 rng_next(u32 *s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

// Stores the command in its console byte layout first, then copies it to offset off of SPE VRAM.
void put_cmd(u32 off, const spe_cmd &c) {
    u8 b[SPE_CMD_SIZE];
    spe_cmd_store(b, &c);
    mem_write(MEM_SPE_VRAM + off, b, SPE_CMD_SIZE);
}

spe_cmd cmd(u16 ctrl) {
    spe_cmd c;
    std::memset(&c, 0, sizeof c);
    c.ctrl = ctrl;
    return c;
}

// Writes the two commands that each list starts with and returns the offset for the next one. The
// clip corner is inclusive, so (319, 223) covers 320 x 224 dots.
u32 head(u32 off) {
    spe_cmd c = cmd(SPE_SYSTEM_CLIP);
    c.xc = 319;
    c.yc = 223;
    put_cmd(off, c);
    off += SPE_CMD_SIZE;
    c = cmd(SPE_LOCAL_COORD);
    put_cmd(off, c);
    return off + SPE_CMD_SIZE;
}

void textures(void) {
    std::vector<u8> t(16 * TEX_BYTES);
    for (int n = 0; n < 16; n++)
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                // Opaque RGB dots with a transparent corner, so the sprites overlap visibly.
                u16 v =
                    (x + y < 6) ? 0 : u16(0x8000 | ((x + n) & 31) | ((y & 31) << 5) | (n << 11));
                // The high bit marks an RGB dot. Texture 2 at x = 10, y = 4 holds 0x8000 | 12 | 4
                // << 5 | 2 << 11 = 0x908C, stored at byte 4,372.
                be16_store(&t[size_t(n) * TEX_BYTES + size_t(y) * 64 + size_t(x) * 2], v);
            }
    mem_write(MEM_SPE_VRAM + TEX_BASE, t.data(), u32(t.size()));
}

void hook_in(void) {
    SCL_VblankStart();
}
void hook_out(void) {
    SCL_VblankEnd();
}

} // namespace

void scene_reset(int aspect) {
    mem_init();
    mem_reset_for_test();
    // The memory reset starts the write generations again; the colour RAM decoding, which
    // skips a load when no colour was written since the generation it saw, would take the
    // colours of an earlier test as current.
    r_bge_load_cram_reset_for_test();
    r_spe_entry_reset_for_test();
    v3d_warn_reset();
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = aspect;
    rec.true_alpha = 0;
    settings_set_live_for_test(&rec);
    render_reset_for_test();
    render_init();
    SPR_Initial(MEM_HWRAM + 0x1000);
    SPR_SetEraseData(0, 0, 0, 319, 223); // erased dots transparent, so the screens show
    textures();
    // Lists start at offset 0, so an end command there makes the list empty until a scene writes
    // one.
    mem_w16(MEM_SPE_VRAM, SPE_CTRL_END);
}

void scene_bge(int count, u32 seed) {
    // Keeps the generator off 0. As a result seeds 2 and 3 draw the same scene.
    u32 s = seed | 1;
    std::vector<u8> vram(MEM_BGE_VRAM_SIZE);
    // Pattern names (two words each) in the first 64 KiB, cells after them.
    for (u32 a = 0; a < 0x10000; a += 4) {
        be16_store(&vram[a], u16(rng_next(&s) & 0x000F));
        // Cells are numbered in steps of 32 bytes, so 0x800 is byte 0x10000, the first one after
        // the pattern names.
        be16_store(&vram[a + 2], u16(0x800 + rng_next(&s) % 0x3000));
    }
    for (u32 a = 0x10000; a < MEM_BGE_VRAM_SIZE; a += 4) {
        u32 v = rng_next(&s);
        // Every fourth 32-byte cell is blank. The random word is drawn all the same, so the other
        // cells don't depend on this choice.
        if (((a >> 5) & 3) == 0) v = 0;
        std::memcpy(&vram[a], &v, 4);
    }
    mem_write(MEM_BGE_VRAM, vram.data(), MEM_BGE_VRAM_SIZE);
    std::vector<u8> cram(MEM_CRAM_SIZE);
    for (u8 &b : cram) b = u8(rng_next(&s));
    mem_write(MEM_CRAM, cram.data(), MEM_CRAM_SIZE);

    bge_klib &k = g_rklib;
    // All four screens are set, not just the first count, so none stays on from an earlier scene.
    for (int i = 0; i < 4; i++) {
        bge_screen &b = k.screen[i];
        b = bge_screen{};
        b.on = i < count;
        b.colour_mode = 0;
        // The sum reduces to p: each screen has its planes at 0, 0x4000, 0x8000 and 0xC000, and
        // all four share the same 64 KiB of names.
        for (int p = 0; p < 4; p++) b.plane[p] = s32(((i * 4 + p) % 4) * 0x4000);
        b.step_x = b.step_y = 0x10000;
        // The first screen gets 4 and the last 1, all below the sprites' 6.
        k.screen_prio[i] = u8(4 - i);
        k.cram_offset[i] = u8(i);
    }
    for (int i = 0; i < 8; i++) k.sprite_prio[i] = 6;
    k.width = 320;
    k.height = 224;
    k.latch = 1;
    k.groups |= BGE_GRP_SPRITE_CTRL | BGE_GRP_SPRITE_PRIO | BGE_GRP_SCREEN_PRIO;
}

void scene_list(const scene_sprite *sprites, int count) {
    u32 off = head(0);
    // Stops short of the textures, which follow the list area in SPE VRAM, and leaves room for the
    // end command; sprites beyond that are dropped.
    for (int i = 0; i < count && off < TEX_BASE - SPE_CMD_SIZE; i++) {
        const scene_sprite &p = sprites[i];
        spe_cmd c = cmd(SPE_NORMAL_SPRITE);
        c.pmod = 5 << 3; // RGB texels
        // Addresses count in units of 8 bytes: texture 1 at 0x40800 becomes 0x8100.
        c.srca = u16((TEX_BASE + u32(p.tex & 15) * TEX_BYTES) / 8);
        // Width in units of 8 dots in the high byte, height in the low one: 24 x 20 gives 0x0314.
        c.size = u16(((p.w / 8) << 8) | (p.h & 0xFF));
        c.xa = u16(p.x);
        c.ya = u16(p.y);
        put_cmd(off, c);
        off += SPE_CMD_SIZE;
    }
    put_cmd(off, cmd(SPE_CTRL_END));
}

void scene_rects(const int (*rects)[4], int n, u16 colour) {
    u32 off = head(0);
    for (int i = 0; i < n; i++) {
        const int *r = rects[i];
        spe_cmd c = cmd(SPE_POLYGON);
        c.pmod = 0x00C0;
        c.colr = colour;
        // Corners go round from the top left: top right, bottom right, bottom left. Another order
        // would cross the sides.
        c.xa = u16(r[0]), c.ya = u16(r[1]);
        c.xb = u16(r[2]), c.yb = u16(r[1]);
        c.xc = u16(r[2]), c.yc = u16(r[3]);
        c.xd = u16(r[0]), c.yd = u16(r[3]);
        put_cmd(off, c);
        off += SPE_CMD_SIZE;
    }
    put_cmd(off, cmd(SPE_CTRL_END));
}

void scene_rect(int x0, int y0, int x1, int y1, u16 colour) {
    const int r[1][4] = {{x0, y0, x1, y1}};
    scene_rects(r, 1, colour);
}

void scene_scroll(int screen, int x, int y) {
    static const u32 flags[4] = {4, 8, 0x10, 0x20};
    SCL_Open(flags[screen & 3]);
    // Positions are 16.16 fixed point. The cast to unsigned lets negative dots through: -1 becomes
    // 0xFFFF0000.
    SCL_MoveTo(u32(x) << 16, u32(y) << 16, 0);
    SCL_Close();
}

void scene_blank(void) {
    SCL_VblankStart();
    SCL_VblankEnd();
    render_frame();
}

void scene_use_platform(int on) {
    platform_set_modes_for_test(1, 0);
    platform_set_vblank_in(on ? hook_in : nullptr);
    platform_set_vblank_out(on ? hook_out : nullptr);
}

void scene_demo_frame(int f, int n) {
    scene_demo_sprites(f, n);
    scene_demo_scroll(f);
}

void scene_demo_sprites(int f, int n) {
    std::vector<scene_sprite> v(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; i++) {
        // The seed depends on the sprite's number alone and the place on f alone, so a frame can
        // be drawn without those before it. The order of the draws is part of the scene: a new one
        // belongs after the others.
        u32 s = u32(i) * 2654435761u + 12345u;
        const int bx = int(rng_next(&s) % 360) - 20, by = int(rng_next(&s) % 260) - 18;
        const int vx = int(rng_next(&s) % 7) - 3, vy = int(rng_next(&s) % 5) - 2;
        scene_sprite &p = v[size_t(i)];
        p.w = 8 * int(1 + rng_next(&s) % 4);
        p.h = int(8 + rng_next(&s) % 25);
        p.x = (bx + vx * f) % 400 - 40;
        p.y = (by + vy * f) % 280 - 28;
        p.tex = i & 15;
    }
    scene_list(v.data(), n);
}

void scene_demo_scroll(int f) {
    // At f = 10 the screens stand at (10, 0), (20, 5), (30, 10) and (40, 15).
    for (int s = 0; s < 4; s++) scene_scroll(s, f * (s + 1), f * s / 2);
}

u64 scene_hash(void) {
    int w = 0, h = 0;
    const u32 *px = render_get_frame(&w, &h);
    const u64 dots = px ? frame_hash(px, u32(w) * u32(h)) : 0;
    // The size is mixed in so that equal dots in another shape, such as 224 x 320 for 320 x 224,
    // hash differently.
    return dots ^ (u64(u32(w)) << 32) ^ u64(u32(h)) * 0x9E3779B97F4A7C15ull;
}
