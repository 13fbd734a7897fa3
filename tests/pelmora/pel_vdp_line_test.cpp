// Video chip lines: the renderer against a slow dot-by-dot reference over seeded random states
// (with a per-line callback), kept pictures against lines drawn one by one, and hand fixtures
// for sprite limits, masking, priorities, shadow and highlight, scroll modes and the display
// switch.
#include "pelmora/pel_vdp_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// --- The slow reference, written dot by dot from the chip's rules -----------------------

u32 rd16(const pel_vdp &v, u32 a) {
    return u32(v.vram[a & 0xFFFF]) << 8 | v.vram[(a + 1) & 0xFFFF];
}

int ref_width(const pel_vdp &v) {
    return (v.regs[12] & 1) || (v.regs[12] & 0x80) ? 320 : 256;
}

int cells_of(int bits) {
    return bits == 0 ? 32 : bits == 1 ? 64 : bits == 2 ? 32 : 128;
}

// The full-form dot of a name-table entry at pattern position (px, py) within its cell.
u8 entry_dot(const pel_vdp &v, u32 entry, int cx, int cy) {
    const int row = (entry & 0x1000) ? 7 - cy : cy;
    const int col = (entry & 0x0800) ? 7 - cx : cx;
    const u32 n = entry & 0x7FF;
    const u8 byte = v.vram[(n * 32 + row * 4 + col / 2) & 0xFFFF];
    const int colour = col % 2 == 0 ? byte >> 4 : byte & 15;
    const int pal = (entry >> 13) & 3;
    const int prio = (entry >> 15) & 1;
    return u8(colour | pal << 4 | prio << 7);
}

u8 ref_plane(const pel_vdp &v, int p, int x, int y) {
    const int modes[4] = {0, 7, 0xF8, 0xFF};
    const u32 hs = (v.regs[13] & 0x3F) * 1024 + (modes[v.regs[11] & 3] & y) * 4 + 2 * p;
    const int h = int(rd16(v, hs) & 0x3FF);
    const int wc = cells_of(v.regs[16] & 3), hc = cells_of((v.regs[16] >> 4) & 3);
    int px = (x - h) % (8 * wc);
    if (px < 0) px += 8 * wc;
    const int vs = (v.regs[11] & 4) ? v.vsram[(p + 2 * (x / 16)) % 40] : v.vsram[p];
    const int py = (y + vs) % (8 * hc);
    const u32 table = p == 0 ? (v.regs[2] & 0x38) * 1024u : (v.regs[4] & 7) * 8192u;
    const u32 entry = rd16(v, table + ((py / 8) * wc + px / 8) * 2);
    return entry_dot(v, entry, px % 8, py % 8);
}

bool ref_in_window(const pel_vdp &v, int x, int y, int w) {
    const int rows = 8 * (v.regs[18] & 31);
    const bool covered = (v.regs[18] & 0x80) ? y >= rows : y < rows;
    if (covered) return true;
    int b = 16 * (v.regs[17] & 31);
    if (b > w) b = w;
    return (v.regs[17] & 0x80) ? x >= b : x < b;
}

u8 ref_window(const pel_vdp &v, int x, int y, int w) {
    const u32 table = (v.regs[3] & (w == 320 ? 0x3C : 0x3E)) * 1024u;
    const int r = w == 320 ? 64 : 32;
    const u32 entry = rd16(v, table + ((y / 8) * r + x / 8) * 2);
    return entry_dot(v, entry, x % 8, y % 8);
}

u8 plain_of(u8 d) {
    return (d & 15) ? d : 0;
}

// The sprite layer of line y; with looks, a sprite whose number has a look of its size takes
// its colours from the look's solid dots (or, with open, its open dots) instead.
void ref_sprites(const pel_vdp &v, int y, u8 *s, const pel_sprite_look *const *looks = nullptr,
                 const u8 *sizes = nullptr, bool open = false) {
    const int w = ref_width(v);
    const int n = w == 320 ? 80 : 64, max_line = w == 320 ? 20 : 16;
    const u32 base = (v.regs[5] & (w == 320 ? 0x7E : 0x7F)) * 512u;
    for (int x = 0; x < w; x++) s[x] = 0;
    std::vector<int> list;
    int at = 0, visited = 0;
    while (true) {
        visited++;
        const u32 e = base + at * 8;
        const int top = int(rd16(v, e) & 0x1FF) - 128;
        const int hgt = 8 * ((v.vram[(e + 2) & 0xFFFF] & 3) + 1);
        if (top <= y && y < top + hgt) {
            if (int(list.size()) == max_line) break;
            list.push_back(at);
        }
        const int link = v.vram[(e + 3) & 0xFFFF] & 0x7F;
        if (link == 0 || link >= n || visited >= n) break;
        at = link;
    }
    int used = 0;
    bool before = false;
    for (int k : list) {
        if (used >= w) break;
        const u32 e = base + k * 8;
        const int xraw = int(rd16(v, e + 6) & 0x1FF);
        if (xraw == 0) {
            if (before) break;
            continue;
        }
        before = true;
        const int size = v.vram[(e + 2) & 0xFFFF];
        const int hc = (size & 3) + 1, wc = ((size >> 2) & 3) + 1;
        const int sw = 8 * wc;
        const u32 entry = rd16(v, e + 4);
        const int top = int(rd16(v, e) & 0x1FF) - 128;
        const int cols = sw < w - used ? sw : w - used;
        for (int i = 0; i < cols; i++) {
            const int x = xraw - 128 + i;
            if (x < 0 || x >= w) continue;
            const int r = y - top;
            const int row = (entry & 0x1000) ? 8 * hc - 1 - r : r;
            const int col = (entry & 0x0800) ? sw - 1 - i : i;
            const u32 pat = ((entry & 0x7FF) + (col / 8) * hc + row / 8) % 2048;
            const u8 byte = v.vram[pat * 32 + (row % 8) * 4 + (col % 8) / 2];
            int colour = (col % 2 == 0) ? byte >> 4 : byte & 15;
            if (looks && looks[k] && sizes[k] == (size & 15))
                colour = (open ? looks[k]->open : looks[k]->solid)[row * sw + col];
            if (colour == 0 || s[x] != 0) continue;
            s[x] = u8(colour | ((entry >> 13) & 3) << 4 | ((entry >> 15) & 1) << 7);
        }
        used += sw;
    }
}

u32 ref_level(u16 c, int level) {
    u32 out = 0xFF000000u;
    const int ch[3] = {(c >> 1) & 7, (c >> 5) & 7, (c >> 9) & 7};
    for (int k = 0; k < 3; k++) {
        const int val = level == 0   ? ch[k] * 255 / 14
                        : level == 1 ? ch[k] * 255 / 7
                                     : (ch[k] + 7) * 255 / 14;
        out |= u32(val) << (16 - 8 * k);
    }
    return out;
}

void ref_line(const pel_vdp &v, int y, u32 *dots) {
    const int w = ref_width(v);
    const int back = v.regs[7] & 63;
    if (!(v.regs[1] & 0x40)) {
        for (int x = 0; x < w; x++) dots[x] = ref_level(v.cram[back], 1);
        return;
    }
    u8 s[320];
    ref_sprites(v, y, s);
    const bool sh = v.regs[12] & 8;
    for (int x = 0; x < w; x++) {
        u8 a = ref_in_window(v, x, y, w) ? ref_window(v, x, y, w) : ref_plane(v, 0, x, y);
        u8 b = ref_plane(v, 1, x, y);
        const u8 sp = s[x];
        if (!sh) {
            a = plain_of(a);
            b = plain_of(b);
            u8 r;
            if (sp && ((sp & 0x80) || !((a & 0x80) || (b & 0x80))))
                r = sp;
            else if (a & 0x80)
                r = a;
            else if ((b & 0x80) || a == 0)
                r = b;
            else
                r = a;
            dots[x] = ref_level(v.cram[r ? r & 63 : back], 1);
            if ((v.regs[0] & 0x20) && x < 8) dots[x] = ref_level(v.cram[back], 1);
            continue;
        }
        u8 p;
        if (a & 0x80)
            p = (a & 15) ? a : b;
        else if (b & 0x80)
            p = (b & 15) ? b : a;
        else
            p = (a & 15) ? a : b;
        if ((p & 15) == 0) p = 0;
        const bool some = (a & 0x80) || (b & 0x80);
        int level;
        u8 shown;
        const bool visible = sp && (!(p & 0x80) || (sp & 0x80));
        if (visible && ((sp >> 4) & 3) == 3 && (sp & 15) == 14) {
            shown = p;
            level = some ? 2 : 1;
        } else if (visible && ((sp >> 4) & 3) == 3 && (sp & 15) == 15) {
            shown = p;
            level = 0;
        } else if (visible && (sp & 15) == 14) {
            shown = sp;
            level = 1;
        } else if (visible) {
            shown = sp;
            level = ((sp & 0x80) || some) ? 1 : 0;
        } else {
            shown = p;
            level = some ? 1 : 0;
        }
        dots[x] = ref_level(v.cram[shown ? shown & 63 : back], level);
        if ((v.regs[0] & 0x20) && x < 8) dots[x] = ref_level(v.cram[back], 1);
    }
}

// --- Random states ------------------------------------------------------------------------

struct rng {
    u32 s;
    u32 next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return int(next() % u32(n)); }
};

void put16(pel_vdp &v, u32 a, u32 value) {
    v.vram[a & 0xFFFF] = u8(value >> 8);
    v.vram[(a + 1) & 0xFFFF] = u8(value);
}

void random_state(pel_vdp &v, rng &r) {
    pel_vdp_reset(&v);
    for (auto &b : v.vram) b = u8(r.next());
    // Runs of empty pattern rows so that transparency and priority decide often.
    for (int i = 0; i < 400; i++) {
        const u32 a = r.next() & 0xFFFF;
        const int n = 1 + r.below(64);
        for (int k = 0; k < n; k++) v.vram[(a + k) & 0xFFFF] = r.below(3) ? 0 : v.vram[a];
    }
    for (auto &c : v.cram) c = u16(r.next() & 0x0EEE);
    for (auto &s : v.vsram) s = u16(r.next() & (r.below(2) ? 0x07FF : 0x1F));
    for (auto &g : v.regs) g = u8(r.next());
    v.regs[0] = u8(r.below(3) == 0 ? 0x24 : 0x04);
    v.regs[1] = u8(r.below(12) == 0 ? 0x04 : 0x44);
    static const u8 k_r12[] = {0x81, 0x00, 0x89, 0x08, 0x01, 0x80, 0x81, 0x89};
    v.regs[12] = k_r12[r.below(8)];
    v.regs[11] = u8(r.below(8));
    v.regs[16] = u8(r.next() & 0x33);
    if (r.below(3) == 0)
        v.regs[17] = v.regs[18] = 0; // no window
    else if (r.below(2))
        v.regs[18] = u8(r.next() & 0x80), v.regs[17] = u8(r.next() & 0x9F);
    else
        v.regs[17] = 0, v.regs[18] = u8(r.next() & 0x9F);
    // A sprite table with sensible positions and links: a chain, sometimes with a loop.
    const int w = pel_vdp_width(&v);
    const u32 base = (v.regs[5] & (w == 320 ? 0x7E : 0x7F)) * 512u;
    const int n = w == 320 ? 80 : 64;
    const int band = r.below(3) == 0 ? 40 : 224; // crowded lines now and then
    for (int i = 0; i < n; i++) {
        const u32 e = base + i * 8;
        put16(v, e, u32(128 - 16 + r.below(band + 16)));
        v.vram[(e + 2) & 0xFFFF] = u8(r.next() & 0x0F);
        int link = i + 1;
        const int kind = r.below(40);
        if (kind == 0)
            link = r.below(n); // a jump, maybe a loop
        else if (kind == 1)
            link = 0; // an early end
        else if (kind == 2)
            link = n + r.below(40); // out of the table
        v.vram[(e + 3) & 0xFFFF] = u8(link & 0x7F);
        put16(v, e + 4, r.next());
        const int xk = r.below(16);
        put16(v, e + 6, xk == 0 ? 0 : xk == 1 ? r.next() : u32(128 - 32 + r.below(w + 32)));
    }
}

// Between lines: new scroll values, registers and colours, as a line interrupt would.
struct line_changes {
    rng r;
};

void change_between_lines(pel_vdp *v, int line, void *user) {
    rng &r = static_cast<line_changes *>(user)->r;
    if (line == 0 || r.below(6)) return;
    const u16 vs[2] = {u16(r.next()), u16(r.next())};
    pel_vdp_vsram_write(v, r.below(40), vs, 2);
    const u8 hs[4] = {u8(r.next()), u8(r.next()), u8(r.next()), u8(r.next())};
    const u32 table = (v->regs[13] & 0x3F) * 1024u;
    pel_vdp_vram_write(v, table + u32(r.below(224)) * 4, hs, 4);
    if (r.below(3) == 0) pel_vdp_set_reg(v, u16(11 << 8 | r.below(8)));
    if (r.below(4) == 0) pel_vdp_set_reg(v, u16(2 << 8 | (r.next() & 0x38)));
    if (r.below(5) == 0) pel_vdp_set_reg(v, u16(12 << 8 | (r.below(2) ? 0x89 : 0x81)));
    if (r.below(6) == 0) {
        const u16 c = u16(r.next());
        pel_vdp_cram_write(v, r.below(64), &c, 1);
    }
}

TEST(PelVdpLine, MatchesTheDotByDotReferenceOverRandomStates) {
    auto v = std::make_unique<pel_vdp>();
    auto copy = std::make_unique<pel_vdp>();
    std::vector<u32> got(320 * 224), want(320 * 224);
    pel_vdp_alpha(nullptr, 0);
    int checked = 0;
    for (u32 seed = 1; seed <= 300; seed++) {
        rng r{seed * 2654435761u + 1};
        random_state(*v, r);
        const bool with_callback = seed % 3 == 0;
        *copy = *v;
        line_changes ch{{seed * 40503u + 7}};
        std::fill(got.begin(), got.end(), 0x12345678u);
        pel_vdp_render(v.get(), got.data(), 320, with_callback ? change_between_lines : nullptr,
                       &ch);
        // The reference replays the same changes before each of its lines.
        line_changes ch2{{seed * 40503u + 7}};
        std::fill(want.begin(), want.end(), 0x12345678u);
        for (int y = 0; y < 224; y++) {
            if (with_callback) change_between_lines(copy.get(), y, &ch2);
            ref_line(*copy, y, want.data() + y * 320);
        }
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++)
                if (got[y * 320 + x] != want[y * 320 + x]) {
                    FAIL() << "seed " << seed << " line " << y << " dot " << x << ": " << std::hex
                           << got[y * 320 + x] << " != " << want[y * 320 + x];
                }
        checked++;
    }
    EXPECT_EQ(checked, 300);
}

// Between lines: sprite table entries rewritten in place (positions, sizes, links), as a game
// that moves sprites during the picture would; the memory written directly, not through a
// writer.
struct sprite_moves {
    rng r;
};

void move_sprites_between_lines(pel_vdp *v, int line, void *user) {
    rng &r = static_cast<sprite_moves *>(user)->r;
    if (line == 0 || r.below(3)) return;
    const int w = pel_vdp_width(v);
    const u32 base = (v->regs[5] & (w == 320 ? 0x7E : 0x7F)) * 512u;
    const u32 e = base + u32(r.below(w == 320 ? 80 : 64)) * 8u;
    switch (r.below(4)) {
    case 0: put16(*v, e, u32(128 + line - 8 + r.below(16))); break; // onto or off this line
    case 1: v->vram[(e + 2) & 0xFFFF] = u8(r.next() & 0x0F); break;
    case 2: v->vram[(e + 3) & 0xFFFF] = u8(r.below(3) ? r.next() & 0x7F : 0); break;
    default: put16(*v, e + 6, u32(128 - 16 + r.below(w + 16))); break;
    }
}

TEST(PelVdpLine, SpriteTableChangesBetweenLinesAreSeen) {
    auto v = std::make_unique<pel_vdp>();
    auto copy = std::make_unique<pel_vdp>();
    std::vector<u32> got(320 * 224), want(320 * 224);
    pel_vdp_alpha(nullptr, 0);
    for (u32 seed = 1; seed <= 40; seed++) {
        rng r{seed * 2246822519u + 3};
        random_state(*v, r);
        *copy = *v;
        sprite_moves m{{seed * 69069u + 5}}, m2{{seed * 69069u + 5}};
        std::fill(got.begin(), got.end(), 0u);
        std::fill(want.begin(), want.end(), 0u);
        pel_vdp_render(v.get(), got.data(), 320, move_sprites_between_lines, &m);
        for (int y = 0; y < 224; y++) {
            move_sprites_between_lines(copy.get(), y, &m2);
            ref_line(*copy, y, want.data() + y * 320);
        }
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++)
                ASSERT_EQ(got[y * 320 + x], want[y * 320 + x])
                    << "seed " << seed << " line " << y << " dot " << x;
    }
}

// Sprites drawn from looks into two layers at once (solid dots into one, open dots into the
// other) against the reference, over random tables, looks and sizes that match or not.
TEST(PelVdpLine, SpritesFromLooksMatchTheReference) {
    auto v = std::make_unique<pel_vdp>();
    std::vector<pel_sprite_look> store(PEL_VDP_SPRITES);
    for (u32 seed = 1; seed <= 40; seed++) {
        rng r{seed * 1103515245u + 12345};
        random_state(*v, r);
        const int w = pel_vdp_width(v.get());
        const u32 base = (v->regs[5] & (w == 320 ? 0x7E : 0x7F)) * 512u;
        const pel_sprite_look *looks[PEL_VDP_SPRITES] = {};
        u8 sizes[PEL_VDP_SPRITES] = {};
        for (int n = 0; n < PEL_VDP_SPRITES; n++) {
            pel_sprite_look &l = store[size_t(n)];
            for (int i = 0; i < 1024; i++) {
                l.solid[i] = u8(r.below(5) ? 1 + r.below(15) : 0);
                l.open[i] = u8(r.below(2) ? l.solid[i] : 0);
            }
            if (r.below(2)) looks[n] = &l;
            const u8 size = v->vram[(base + u32(n) * 8 + 2) & 0xFFFF] & 15;
            sizes[n] = r.below(8) ? size : u8(size ^ 1);
        }
        for (int y = 0; y < 224; y++) {
            u8 s1[320], s2[320], want1[320], want2[320];
            pel_vdp_sprites(v.get(), y, s1, s2, looks, sizes);
            ref_sprites(*v, y, want1, looks, sizes, false);
            ref_sprites(*v, y, want2, looks, sizes, true);
            for (int x = 0; x < w; x++) {
                ASSERT_EQ(s1[x], want1[x]) << "seed " << seed << " line " << y << " dot " << x;
                ASSERT_EQ(s2[x], want2[x]) << "seed " << seed << " line " << y << " dot " << x;
            }
        }
    }
}

// Lines of two records drawn in turn: each line shows its own record's sprites.
TEST(PelVdpLine, LinesOfTwoRecordsInTurn) {
    auto a = std::make_unique<pel_vdp>();
    auto b = std::make_unique<pel_vdp>();
    std::vector<u32> got(320), want(320);
    pel_vdp_alpha(nullptr, 0);
    for (u32 seed = 1; seed <= 20; seed++) {
        rng r{seed * 362437u + 11};
        random_state(*a, r);
        random_state(*b, r);
        if (seed % 2) std::memcpy(b->regs, a->regs, sizeof a->regs); // the same table address
        for (int y = 0; y < 224; y++) {
            const pel_vdp &v = (y / 3) % 2 ? *b : *a;
            std::fill(got.begin(), got.end(), 0u);
            std::fill(want.begin(), want.end(), 0u);
            pel_vdp_render_line(&v, y, got.data());
            ref_line(v, y, want.data());
            ASSERT_EQ(got, want) << "seed " << seed << " line " << y;
        }
    }
}

// Lines shown 320 dots wide: a 256-dot line shows its dot floor(4j / 5) at dot j, a 320-dot
// line is itself; in every mode (display off, shadow and highlight, the blanked column).
TEST(PelVdpLine, WideLinesAreTheReferenceWidened) {
    auto v = std::make_unique<pel_vdp>();
    pel_vdp_alpha(nullptr, 0);
    std::vector<u32> got(320), want(320);
    int narrow = 0;
    for (u32 seed = 1; seed <= 120; seed++) {
        rng r{seed * 2246822519u + 3};
        random_state(*v, r);
        const int w = pel_vdp_width(v.get());
        narrow += w == 256;
        for (int y = 0; y < 224; y += 3) {
            std::fill(want.begin(), want.end(), 0x12345678u);
            ref_line(*v, y, want.data());
            if (w == 256)
                for (int j = 319; j >= 0; j--) want[size_t(j)] = want[size_t(4 * j / 5)];
            std::fill(got.begin(), got.end(), 0x9ABCDEF0u);
            pel_vdp_render_line_320(v.get(), y, got.data());
            for (int x = 0; x < 320; x++)
                if (got[size_t(x)] != want[size_t(x)])
                    FAIL() << "seed " << seed << " line " << y << " dot " << x << ": " << std::hex
                           << got[size_t(x)] << " != " << want[size_t(x)];
        }
    }
    EXPECT_GT(narrow, 20);
}

TEST(PelVdpLine, LayersMatchTheReferenceLayers) {
    auto v = std::make_unique<pel_vdp>();
    for (u32 seed = 1; seed <= 60; seed++) {
        rng r{seed * 97u + 3};
        random_state(*v, r);
        const int w = pel_vdp_width(v.get());
        for (int y = 0; y < 224; y += 7) {
            u8 layers[960];
            std::memset(layers, 0xEE, sizeof layers);
            pel_vdp_line_layers(v.get(), y, layers);
            u8 s[320];
            ref_sprites(*v, y, s);
            for (int x = 0; x < w; x++) {
                const u8 a = plain_of(ref_in_window(*v, x, y, w) ? ref_window(*v, x, y, w)
                                                                 : ref_plane(*v, 0, x, y));
                ASSERT_EQ(layers[x], a) << seed << " " << y << " " << x;
                ASSERT_EQ(layers[320 + x], plain_of(ref_plane(*v, 1, x, y)));
                ASSERT_EQ(layers[640 + x], s[x]);
            }
            for (int x = w; x < 320; x++) {
                ASSERT_EQ(layers[x], 0xEE);
                ASSERT_EQ(layers[320 + x], 0xEE);
                ASSERT_EQ(layers[640 + x], 0xEE);
            }
            u8 alone[320];
            pel_vdp_line_sprites(v.get(), y, alone);
            ASSERT_EQ(std::memcmp(alone, s, size_t(w)), 0);
        }
    }
}

// Between the lines of a kept picture: scroll values, registers and colours, never the video
// memory.
void change_all_but_video_memory(pel_vdp *v, int line, void *user) {
    rng &r = static_cast<line_changes *>(user)->r;
    if (line == 0 || r.below(5)) return;
    const u16 vs[2] = {u16(r.next()), u16(r.next())};
    pel_vdp_vsram_write(v, r.below(2) ? 0 : r.below(40), vs, 2);
    if (r.below(4) == 0) pel_vdp_set_reg(v, u16(2 << 8 | (r.next() & 0x38)));
    if (r.below(6) == 0) pel_vdp_set_reg(v, u16(4 << 8 | (r.next() & 7)));
    if (r.below(8) == 0) pel_vdp_set_reg(v, u16(11 << 8 | r.below(8)));
    if (r.below(8) == 0) pel_vdp_set_reg(v, u16(12 << 8 | (r.below(2) ? 0x89 : 0x81)));
    if (r.below(10) == 0) pel_vdp_set_reg(v, u16(16 << 8 | (r.next() & 0x33)));
    if (r.below(12) == 0) pel_vdp_set_reg(v, u16(5 << 8 | (r.next() & 0x7F)));
    if (r.below(6) == 0) {
        const u16 c = u16(r.next());
        pel_vdp_cram_write(v, r.below(64), &c, 1);
    }
}

// Between kept pictures: a pattern that a shown plane cell names, a name entry, a sprite, a
// stray byte, or nothing; written straight into the memory (no writer counts it) or not.
void change_video_memory(pel_vdp &v, rng &r) {
    const int kind = r.below(6);
    if (kind == 0) return;
    const int p = r.below(2);
    const u32 table = p ? (v.regs[4] & 7u) * 8192u : (v.regs[2] & 0x38u) * 1024u;
    const u32 name = table + u32(r.below(32 * 64)) * 2;
    if (kind == 1) {
        const u32 tile = rd16(v, name) & 0x7FF;
        v.vram[(tile * 32 + u32(r.below(32))) & 0xFFFF] ^= u8(1 + r.below(255));
    } else if (kind == 2) {
        put16(v, name, r.next());
    } else if (kind == 3) {
        const int w = pel_vdp_width(&v);
        const u32 base = (v.regs[5] & (w == 320 ? 0x7E : 0x7F)) * 512u;
        put16(v, base + u32(r.below(w == 320 ? 80 : 64)) * 8 + u32(2 * r.below(4)), r.next());
    } else if (kind == 4) {
        v.vram[r.next() & 0xFFFF] = u8(r.next());
    } else {
        const u8 b[2] = {u8(r.next()), u8(r.next())};
        pel_vdp_vram_write(&v, name, b, 2);
    }
}

// Kept pictures against the same pictures drawn line by line, over runs of pictures of one
// record whose video memory changes between them, with and without see-through sprites.
TEST(PelVdpLine, KeptPicturesMatchLinesDrawnOneByOne) {
    auto v = std::make_unique<pel_vdp>();
    auto start = std::make_unique<pel_vdp>();
    std::vector<u32> got(320 * 224), want(320 * 224);
    int pictures = 0;
    for (u32 seed = 1; seed <= 60; seed++) {
        rng r{seed * 3266489917u + 5};
        random_state(*v, r);
        // Often a plane size that is kept (32 or 64 cells wide, one scroll value a line).
        if (r.below(4)) v->regs[16] = u8(r.below(2) | (r.next() & 0x30));
        if (r.below(4)) v->regs[11] &= 3;
        const int alpha = seed % 4 == 0;
        for (int n = 0; n < 8; n++) {
            if (n) change_video_memory(*v, r);
            *start = *v;
            const u32 lines_seed = r.next();
            line_changes ch{{lines_seed | 1}};
            pel_vdp_alpha(v.get(), alpha);
            std::fill(got.begin(), got.end(), 0x12345678u);
            pel_vdp_render_320(v.get(), got.data(), 320, change_all_but_video_memory, &ch);
            *v = *start;
            line_changes ch2{{lines_seed | 1}};
            pel_vdp_alpha(v.get(), alpha);
            for (int y = 0; y < 224; y++) {
                change_all_but_video_memory(v.get(), y, &ch2);
                want[size_t(y) * 320] = 0x9ABCDEF0u;
                pel_vdp_render_line_320(v.get(), y, want.data() + y * 320);
            }
            for (int i = 0; i < 320 * 224; i++)
                if (got[size_t(i)] != want[size_t(i)])
                    FAIL() << "seed " << seed << " picture " << n << " line " << i / 320 << " dot "
                           << i % 320 << ": " << std::hex << got[size_t(i)]
                           << " != " << want[size_t(i)];
            pictures++;
        }
    }
    pel_vdp_alpha(nullptr, 0);
    EXPECT_EQ(pictures, 480);
}

// Between pictures drawn without a callback: the video memory as change_video_memory changes
// it, then colours, scroll values and registers, through the writers or straight into the
// record.
void change_between_pictures(pel_vdp &v, rng &r) {
    change_video_memory(v, r);
    if (r.below(3) == 0) {
        const u16 c = u16(r.next());
        pel_vdp_cram_write(&v, r.below(64), &c, 1);
    }
    if (r.below(4) == 0) v.cram[r.below(64)] = u16(r.next() & 0x0EEE);
    if (r.below(5) == 0) v.regs[5] = u8(r.next() & 0x7F); // another sprite table
    if (r.below(6) == 0) v.regs[11] = u8(r.below(4));
    if (r.below(6) == 0) v.regs[12] = u8(r.below(2) ? 0x89 : 0x81);
    if (r.below(4) == 0) v.vsram[r.below(2)] = u16(r.next() & 0x07FF);
}

// Pictures drawn whole without a callback (where rows, colours and sprite lists found for one
// picture or line are used again) against the slow reference, over runs of pictures whose
// record changes between them, of one record or of two in turn.
TEST(PelVdpLine, StillPicturesMatchTheReference) {
    auto one = std::make_unique<pel_vdp>();
    auto two = std::make_unique<pel_vdp>();
    std::vector<u32> got(320 * 224), want(320 * 224);
    pel_vdp_alpha(nullptr, 0);
    int pictures = 0;
    for (u32 seed = 1; seed <= 30; seed++) {
        rng r{seed * 2654435769u + 17};
        random_state(*one, r);
        random_state(*two, r);
        for (pel_vdp *v : {one.get(), two.get()}) {
            // Mostly planes whose rows are kept (32 or 64 cells wide, one scroll value a line).
            if (r.below(4)) v->regs[16] = u8(r.below(2) | (r.next() & 0x30));
            if (r.below(4)) v->regs[11] &= 3;
        }
        const bool in_turn = seed % 2 == 0;
        for (int n = 0; n < 8; n++) {
            pel_vdp *v = in_turn && n % 2 ? two.get() : one.get();
            if (n >= 2) change_between_pictures(*v, r);
            std::fill(got.begin(), got.end(), 0x12345678u);
            std::fill(want.begin(), want.end(), 0x12345678u);
            pel_vdp_render(v, got.data(), 320, nullptr, nullptr);
            for (int y = 0; y < 224; y++) ref_line(*v, y, want.data() + y * 320);
            for (int i = 0; i < 320 * 224; i++)
                if (got[size_t(i)] != want[size_t(i)])
                    FAIL() << "seed " << seed << " picture " << n << " line " << i / 320 << " dot "
                           << i % 320 << ": " << std::hex << got[size_t(i)]
                           << " != " << want[size_t(i)];
            pictures++;
        }
    }
    EXPECT_EQ(pictures, 240);
}

// Before some lines: a pattern that the line's plane rows name and one of their name entries,
// written straight into the video memory, and now and then a scroll value.
struct shown_writes {
    rng r;
};

void write_shown_cells(pel_vdp *v, int line, void *user) {
    rng &r = static_cast<shown_writes *>(user)->r;
    if (line == 0 || r.below(3) == 0) return;
    const int wc = cells_of(v->regs[16] & 3), hc = cells_of((v->regs[16] >> 4) & 3);
    for (int p = 0; p < 2; p++) {
        const u32 table = p ? (v->regs[4] & 7u) * 8192u : (v->regs[2] & 0x38u) * 1024u;
        const int py = (line + v->vsram[p]) % (8 * hc);
        const u32 name = table + u32((py / 8) * wc + r.below(wc)) * 2;
        const u32 tile = rd16(*v, name) & 0x7FF;
        v->vram[(tile * 32 + u32(py % 8) * 4 + u32(r.below(4))) & 0xFFFF] ^= u8(1 + r.below(255));
        if (r.below(3) == 0) put16(*v, table + u32((py / 8) * wc + r.below(wc)) * 2, r.next());
    }
    if (r.below(4) == 0) v->vsram[r.below(2)] = u16(r.next() & 0x07FF);
}

// A picture whose callback writes the cells it is about to show straight into the video
// memory (no writer sees it), drawn after a picture without callback, against the reference
// replaying the same writes: rows found for the earlier picture or for earlier lines must not
// be used.
TEST(PelVdpLine, CallbackWritesIntoShownCellsAreSeen) {
    auto v = std::make_unique<pel_vdp>();
    auto copy = std::make_unique<pel_vdp>();
    std::vector<u32> got(320 * 224), want(320 * 224);
    pel_vdp_alpha(nullptr, 0);
    for (u32 seed = 1; seed <= 30; seed++) {
        rng r{seed * 2246822519u + 29};
        random_state(*v, r);
        v->regs[16] = u8(r.below(2) | (r.next() & 0x30));
        v->regs[11] &= 3;
        pel_vdp_render(v.get(), got.data(), 320, nullptr, nullptr);
        *copy = *v;
        shown_writes w{{seed * 69069u + 1}}, w2{{seed * 69069u + 1}};
        std::fill(got.begin(), got.end(), 0u);
        std::fill(want.begin(), want.end(), 0u);
        pel_vdp_render(v.get(), got.data(), 320, write_shown_cells, &w);
        for (int y = 0; y < 224; y++) {
            write_shown_cells(copy.get(), y, &w2);
            ref_line(*copy, y, want.data() + y * 320);
        }
        for (int i = 0; i < 320 * 224; i++)
            if (got[size_t(i)] != want[size_t(i)])
                FAIL() << "seed " << seed << " line " << i / 320 << " dot " << i % 320 << ": "
                       << std::hex << got[size_t(i)] << " != " << want[size_t(i)];
    }
}

// --- Hand fixtures ------------------------------------------------------------------------

// A small scene: display on, 320 wide, plane A at 0xC000, B at 0xE000, window off, sprites at
// 0xF000, scroll table at 0xFC00; pattern 1 solid colour 1, pattern 2 solid colour 2, ...
struct scene {
    std::unique_ptr<pel_vdp> v = std::make_unique<pel_vdp>();
    scene() {
        pel_vdp_reset(v.get());
        pel_vdp_set_reg(v.get(), 0x0144);
        pel_vdp_set_reg(v.get(), 0x0230);
        pel_vdp_set_reg(v.get(), 0x0407);
        pel_vdp_set_reg(v.get(), 0x0578);
        for (int n = 1; n < 16; n++) std::memset(v->vram + n * 32, n * 0x11, 32);
        for (int i = 0; i < 64; i++) v->cram[i] = u16((i * 2) & 0x0EEE) | u16(i >> 3) << 9;
    }
    void plane(int p, u16 entry) { // fills a whole plane with one entry
        const u32 t = p ? 0xE000 : 0xC000;
        for (int i = 0; i < 64 * 32; i++) put16(*v, t + i * 2, entry);
    }
    void sprite(int n, int x, int y, u8 size, u16 entry, int link) {
        const u32 e = 0xF000 + n * 8;
        put16(*v, e, u32(y + 128));
        v->vram[e + 2] = size;
        v->vram[e + 3] = u8(link);
        put16(*v, e + 4, entry);
        put16(*v, e + 6, u32(x));
    }
    std::vector<u8> sprites(int y) {
        std::vector<u8> s(320);
        pel_vdp_line_sprites(v.get(), y, s.data());
        return s;
    }
    std::vector<u32> line(int y) {
        std::vector<u32> d(320);
        pel_vdp_render_line(v.get(), y, d.data());
        return d;
    }
    u32 colour(int index, int level = 1) { return ref_level(v->cram[index], level); }
};

TEST(PelVdpLine, SpriteLimitsAndMasking) {
    struct fixture {
        const char *what;
        void (*build)(scene &);
        int line;
        std::vector<std::pair<int, u8>> dots; // (x, expected sprite byte)
    };
    const std::vector<fixture> fixtures = {
        {"21st sprite of a line missing there only",
         [](scene &s) {
             for (int i = 0; i < 21; i++)
                 s.sprite(i, 128 + i * 8, i == 20 ? 4 : 0, 0, u16(1 + i % 15), i < 20 ? i + 1 : 0);
         },
         6,
         {{0, 0x01}, {19 * 8, 0x05}, {20 * 8, 0}}},
        {"the 21st still draws on a line of its own",
         [](scene &s) {
             for (int i = 0; i < 21; i++)
                 s.sprite(i, 128 + i * 8, i == 20 ? 4 : 0, 0, u16(1 + i % 15), i < 20 ? i + 1 : 0);
         },
         10,
         {{20 * 8, 0x06}, {0, 0}}},
        {"masking first does not mask",
         [](scene &s) {
             s.sprite(0, 0, 0, 0, 1, 1);
             s.sprite(1, 128, 0, 0, 2, 0);
         },
         0,
         {{0, 0x02}}},
        {"masking after a positioned sprite hides the rest",
         [](scene &s) {
             s.sprite(0, 500, 0, 0, 3, 1); // off screen but positioned
             s.sprite(1, 0, 0, 0, 1, 2);
             s.sprite(2, 128, 0, 0, 2, 0);
         },
         0,
         {{0, 0}}},
        // A 32-dot sprite of one cell row takes patterns first .. first + 3, one a cell.
        {"ten 32-dot sprites fill the budget, an eleventh is missing",
         [](scene &s) {
             for (int i = 0; i < 11; i++) s.sprite(i, 128 + i * 8, 0, 0x0C, u16(1 + i), i + 1);
             s.sprite(11, 128 + 200, 0, 0, 9, 0);
         },
         0,
         {{0, 0x01}, {9 * 8, 0x0A}, {200, 0}}},
        {"a sprite crossing the budget is cut",
         [](scene &s) {
             for (int i = 0; i < 9; i++) s.sprite(i, 500, 0, 0x0C, 1, i + 1); // 288 dots off
             s.sprite(9, 128 + 100, 0, 0x0C, 2, 0);                           // 32 dots, 32 left
             s.sprite(10, 0, 0, 0, 1, 0);
         },
         0,
         {{100, 0x02}, {131, 0x05}}},
        {"only the columns left in the budget",
         [](scene &s) {
             for (int i = 0; i < 9; i++) s.sprite(i, 500, 0, 0x0C, 1, i + 1);
             s.sprite(9, 128 + 10, 0, 0x04, 1, 10);  // 16 dots: 304 used
             s.sprite(10, 128 + 100, 0, 0x0C, 2, 0); // only 16 of its 32 columns
         },
         0,
         {{10, 0x01}, {100, 0x02}, {115, 0x03}, {116, 0}}},
    };
    for (const fixture &f : fixtures) {
        scene s;
        f.build(s);
        const std::vector<u8> got = s.sprites(f.line);
        for (auto [x, want] : f.dots) EXPECT_EQ(got[x], want) << f.what << " at dot " << x;
    }
}

// A kept picture whose lines widen from 256 to 320 dots: the lines below take the wider
// line's sprite limit (20, not 16) as when drawn one by one.
void widen_at_line_5(pel_vdp *v, int line, void *) {
    if (line == 5) pel_vdp_set_reg(v, 0x0C81);
}

TEST(PelVdpLine, KeptPictureFollowsAWidthChangeBetweenLines) {
    scene s;
    for (int i = 0; i < 20; i++)
        s.sprite(i, 128 + i * 8, 8, 0, u16(1 + i % 15), i < 19 ? i + 1 : 0);
    pel_vdp_set_reg(s.v.get(), 0x0C00);
    pel_vdp_alpha(nullptr, 0);
    auto start = std::make_unique<pel_vdp>(*s.v);
    std::vector<u32> got(320 * 224), want(320 * 224);
    pel_vdp_render_320(s.v.get(), got.data(), 320, widen_at_line_5, nullptr);
    *s.v = *start;
    for (int y = 0; y < 224; y++) {
        widen_at_line_5(s.v.get(), y, nullptr);
        pel_vdp_render_line_320(s.v.get(), y, want.data() + y * 320);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got[8 * 320 + 19 * 8], s.colour(0x05)); // the 20th sprite is there
}

TEST(PelVdpLine, PrioritiesShadowHighlightAndScroll) {
    { // A high plane B dot hides a low sprite; a high sprite shows over a high plane A dot.
        scene s;
        s.plane(0, 0x8000 | 3);
        s.plane(1, 0x2000 | 4);
        s.sprite(0, 128, 0, 0, 0x0005, 1);
        s.sprite(1, 136, 0, 0, 0x8006, 0);
        auto d = s.line(0);
        EXPECT_EQ(d[0], s.colour(3));
        EXPECT_EQ(d[8], s.colour(6));
        s.plane(0, 0);
        s.plane(1, 0x8000 | 0x2000 | 4);
        d = s.line(0);
        EXPECT_EQ(d[0], s.colour(0x14));
        EXPECT_EQ(d[8], s.colour(6));
    }
    { // Shadow and highlight: no priority anywhere is all shadow, backdrop included.
        scene s;
        pel_vdp_set_reg(s.v.get(), 0x0C89);
        pel_vdp_set_reg(s.v.get(), 0x0705);
        s.plane(0, 0);
        s.plane(1, 0);
        for (int i = 0; i < 30; i++) put16(*s.v, 0xC000 + i * 2, 2);
        auto d = s.line(0);
        EXPECT_EQ(d[0], s.colour(2, 0));
        EXPECT_EQ(d[319], s.colour(5, 0));
        // The operators over a high, empty plane dot (priority still counts) and a low one.
        s.plane(1, 0x8000);
        for (int i = 0; i < 40; i++) put16(*s.v, 0xC000 + i * 2, 2);
        s.sprite(0, 128, 0, 0, 0x6000 | 14, 1); // highlight
        s.sprite(1, 136, 0, 0, 0x6000 | 15, 2); // shadow
        s.sprite(2, 144, 0, 0, 0x4000 | 14, 0); // palette 2 colour 14: drawn normally
        d = s.line(0);
        EXPECT_EQ(d[0], s.colour(2, 2));
        EXPECT_EQ(d[8], s.colour(2, 0));
        EXPECT_EQ(d[16], s.colour(0x2E, 1));
        EXPECT_EQ(d[24], s.colour(2, 1));
        // Register 0 bit 5 masks the first 8 dots with the backdrop at normal level.
        pel_vdp_set_reg(s.v.get(), 0x0024);
        d = s.line(0);
        EXPECT_EQ(d[7], s.colour(5, 1));
        EXPECT_EQ(d[8], s.colour(2, 0));
    }
    { // Horizontal scroll mode 1 repeats the first eight lines' values.
        scene s;
        pel_vdp_set_reg(s.v.get(), 0x0B01);
        s.plane(1, 0);
        for (int i = 0; i < 64 * 32; i++) put16(*s.v, 0xC000 + i * 2, u16(1 + (i % 64) % 15));
        for (int y = 0; y < 224; y++) put16(*s.v, 0xFC00 + y * 4, u32(y < 8 ? 8 * y : 999));
        for (int y = 0; y < 32; y++) {
            const auto d = s.line(y);
            // (0 - h) mod 512 lands in cell (512 - 8*(y&7))/8 of the row (rows repeat by 8).
            const int cell = ((512 - 8 * (y & 7)) / 8) % 64;
            EXPECT_EQ(d[0], s.colour(1 + cell % 15)) << y;
        }
    }
    { // Per-column vertical scroll wraps after entry 39.
        scene s;
        pel_vdp_set_reg(s.v.get(), 0x0B04);
        pel_vdp_set_reg(s.v.get(), 0x1011); // 64 x 64 cells
        s.plane(1, 0);
        for (int row = 0; row < 64; row++)
            for (int c = 0; c < 64; c++)
                put16(*s.v, 0xC000 + (row * 64 + c) * 2, u16(1 + row % 15));
        u16 vs[40];
        for (int i = 0; i < 40; i++) vs[i] = u16(8 * (i / 2));
        pel_vdp_vsram_write(s.v.get(), 0, vs, 40);
        const auto d = s.line(0);
        for (int x = 0; x < 320; x += 16) EXPECT_EQ(d[x], s.colour(1 + (x / 16) % 15)) << x;
        // The last of the 20 columns reads entries 38 and 39.
        EXPECT_EQ(d[319], s.colour(1 + 19 % 15));
    }
    { // Display off: the backdrop colour everywhere, even with register 0 bit 5 set.
        scene s;
        pel_vdp_set_reg(s.v.get(), 0x0104);
        pel_vdp_set_reg(s.v.get(), 0x0024);
        pel_vdp_set_reg(s.v.get(), 0x0709);
        s.plane(0, 0x8001);
        const auto d = s.line(5);
        for (u32 c : d) EXPECT_EQ(c, pel_vdp_rgb(s.v->cram[9]));
    }
}

TEST(PelVdpLine, ColourCacheFollowsEachRecordsColours) {
    scene a, b;
    a.plane(0, 1);
    b.plane(0, 1);
    a.v->cram[1] = 0x000E;
    b.v->cram[1] = 0x0E00;
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(a.line(0)[0], 0xFFFF0000u);
        EXPECT_EQ(b.line(0)[0], 0xFF0000FFu);
    }
}

TEST(PelVdpLine, NothingWrittenBeyondTheWidth) {
    scene s;
    pel_vdp_set_reg(s.v.get(), 0x0C00);
    std::vector<u32> d(321, 0xDEADBEEF);
    pel_vdp_render_line(s.v.get(), 0, d.data());
    EXPECT_NE(d[255], 0xDEADBEEFu);
    EXPECT_EQ(d[256], 0xDEADBEEFu);
    pel_vdp_set_reg(s.v.get(), 0x0104);
    pel_vdp_render_line(s.v.get(), 0, d.data());
    EXPECT_EQ(d[256], 0xDEADBEEFu);
}

// Garbage records: every table and link random, nothing read outside the record (the
// sanitizer build shows it), every walk ends.
TEST(PelVdpLine, GarbageRecordsAlwaysEnd) {
    auto v = std::make_unique<pel_vdp>();
    std::vector<u32> d(320 * 224);
    for (u32 seed = 1; seed <= 40; seed++) {
        rng r{seed * 7919u};
        for (auto &b : v->vram) b = u8(r.next());
        for (auto &c : v->cram) c = u16(r.next());
        for (auto &s : v->vsram) s = u16(r.next());
        for (auto &g : v->regs) g = u8(r.next());
        v->regs[1] |= 0x40;
        pel_vdp_render(v.get(), d.data(), 320, nullptr, nullptr);
        pel_vdp_alpha(v.get(), 1);
        pel_vdp_render(v.get(), d.data(), 320, nullptr, nullptr);
        pel_vdp_alpha(nullptr, 0);
    }
}

} // namespace
