// The made acts' object pictures: plain shapes, outlined, in colours of their own, drawn into
// the act's GFX image where the program's sprite tables read them. Made test data: none of it
// is the game's.
#include "tests/support/gk_art.h"
#include "game/records/gvars.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/game_kit.h"
#include "tests/support/world_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <map>

namespace {

constexpr u16 ATTR_TILE = 0x07FF;
// The sprite table's tiles reach the first 0x20000 bytes of the sprite art from tile 0. Sprite
// art copied past them (the final stage's) does not show: the data file's art chunk list of
// that act moves the first SHARED_PART_BYTES of its sprite art image to PART_TILES_AT, where
// every other act's sprite art starts, and its parts' tiles are counted from there.
constexpr u32 TILE_REACH = 0x20000, PART_TILES_AT = 0x56C0, SHARED_PART_BYTES = 0x5000;
constexpr u32 SPRITE_ART_BYTES = 0x11800; // what the act start copies
// The descriptor the program draws from another table (it is not redrawn).
constexpr u32 SHARED_DESC = 0x002A6E1Au;
constexpr u32 MAX_FRAMES = 64, MAX_PIECES = 16;

// A canvas of dot values drawn by shapes.
struct canvas {
    gk_picture p;
    canvas(u32 w, u32 h) {
        p.w = w;
        p.h = h;
        p.dots.assign(w * h, 0);
    }
    void put(s32 x, s32 y, u8 c) {
        if (x >= 0 && y >= 0 && x < static_cast<s32>(p.w) && y < static_cast<s32>(p.h))
            p.dots[static_cast<u32>(y) * p.w + static_cast<u32>(x)] = c;
    }
    u8 at(s32 x, s32 y) const {
        if (x < 0 || y < 0 || x >= static_cast<s32>(p.w) || y >= static_cast<s32>(p.h)) return 0;
        return p.dots[static_cast<u32>(y) * p.w + static_cast<u32>(x)];
    }
    // An ellipse (a ring when r_in > 0: the dots between the two) about (cx, cy).
    void oval(double cx, double cy, double rx, double ry, u8 c, double r_in = 0) {
        for (u32 y = 0; y < p.h; y++)
            for (u32 x = 0; x < p.w; x++) {
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d <= 1.0 && d * rx >= r_in) put(static_cast<s32>(x), static_cast<s32>(y), c);
            }
    }
    void rect(s32 x0, s32 y0, s32 x1, s32 y1, u8 c) {
        for (s32 y = y0; y <= y1; y++)
            for (s32 x = x0; x <= x1; x++) put(x, y, c);
    }
    // A diamond of half-width r about (cx, cy).
    void diamond(s32 cx, s32 cy, s32 r, u8 c) {
        for (s32 y = -r; y <= r; y++)
            for (s32 x = -r; x <= r; x++)
                if (std::abs(x) + std::abs(y) <= r) put(cx + x, cy + y, c);
    }
    // A triangle pointing up, its base row y1 from x0 to x1, its apex at row y0.
    void triangle(s32 x0, s32 x1, s32 y0, s32 y1, u8 c) {
        for (s32 y = y0; y <= y1; y++) {
            const s32 half = (x1 - x0) * (y - y0) / (2 * (y1 - y0));
            const s32 mid = (x0 + x1) / 2;
            for (s32 x = mid - half; x <= mid + half; x++) put(x, y, c);
        }
    }
    // Digits of 3 x 5 dots a dot apart from (x, y).
    void number(u32 v, s32 x, s32 y, u8 c) {
        static const char *const k_digits[10][5] = {
            {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
            {"###", "..#", "###", "#..", "###"}, {"###", "..#", ".##", "..#", "###"},
            {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
            {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", ".#.", ".#."},
            {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"}};
        const std::string text = std::to_string(v);
        for (size_t i = 0; i < text.size(); i++)
            for (s32 row = 0; row < 5; row++)
                for (s32 col = 0; col < 3; col++)
                    if (k_digits[text[i] - '0'][row][col] == '#')
                        put(x + 4 * static_cast<s32>(i) + col, y + row, c);
    }
    // Every clear dot next to a drawn one becomes the outline.
    void outline(void) {
        canvas o = *this;
        for (s32 y = 0; y < static_cast<s32>(p.h); y++)
            for (s32 x = 0; x < static_cast<s32>(p.w); x++) {
                if (at(x, y)) continue;
                bool near = false;
                for (s32 dy = -1; dy <= 1; dy++)
                    for (s32 dx = -1; dx <= 1; dx++)
                        near |= at(x + dx, y + dy) != 0 && at(x + dx, y + dy) != GK_ART_OUTLINE;
                if (near) o.put(x, y, GK_ART_OUTLINE);
            }
        p.dots = o.p.dots;
    }
};

// The enemy: a red beetle, two white eyes looking right, dark legs.
gk_picture enemy(void) {
    canvas c(16, 16);
    for (s32 k = 0; k < 3; k++) {
        c.rect(3 + 4 * k, 12, 3 + 4 * k, 14, GK_ART_OUTLINE);
    }
    c.oval(8, 8, 7, 5.5, GK_ART_RED);
    c.rect(9, 5, 10, 7, GK_ART_WHITE);
    c.rect(12, 5, 13, 7, GK_ART_WHITE);
    c.put(10, 6, GK_ART_OUTLINE);
    c.put(13, 6, GK_ART_OUTLINE);
    c.outline();
    return c.p;
}

// The goal ring: a thick yellow ring 32 x 32 with a white glint.
gk_picture goal_ring(void) {
    canvas c(32, 32);
    c.oval(16, 16, 14.5, 14.5, GK_ART_YELLOW, 9.5);
    c.rect(9, 7, 11, 8, GK_ART_WHITE);
    c.outline();
    return c.p;
}

// A medal: a white disc with a yellow heart.
gk_picture medal(void) {
    canvas c(16, 16);
    c.oval(8, 8, 6.5, 6.5, GK_ART_WHITE);
    c.diamond(8, 8, 3, GK_ART_YELLOW);
    c.outline();
    return c.p;
}

// The partner: a pink round figure with two ears and white eyes.
gk_picture partner(void) {
    canvas c(16, 16);
    c.oval(4, 3, 2.5, 2.5, GK_ART_PINK);
    c.oval(12, 3, 2.5, 2.5, GK_ART_PINK);
    c.oval(8, 9, 6.5, 6, GK_ART_PINK);
    c.rect(5, 7, 6, 9, GK_ART_WHITE);
    c.rect(10, 7, 11, 9, GK_ART_WHITE);
    c.outline();
    return c.p;
}

// The hazard: a purple spike on a base.
gk_picture hazard(void) {
    canvas c(16, 16);
    c.triangle(3, 12, 1, 12, GK_ART_PURPLE);
    c.rect(2, 12, 13, 14, GK_ART_PURPLE);
    c.outline();
    return c.p;
}

// The dot bytes of a picture as the sprites read them (rows of its width).
void put_picture(u32 at, const gk_picture &p) {
    mem_write(at, p.dots.data(), static_cast<u32>(p.dots.size()));
}

// The frames of a descriptor: its frame records, in order, when it is laid out as the kit lays
// its types (the offset table, then each frame's art words and record); none when it is not.
std::vector<u32> frame_records(u32 d) {
    std::vector<u32> recs;
    const u32 table = d + OBJ_DESC_FRAMES, end = wk_gfx_next();
    const u32 first = table + mem_r32(table);
    if (first < table + 4 + 4 || first >= end) return {};
    const u32 n = (first - 4 - table) / 4;
    if (n == 0 || n > MAX_FRAMES || table + 4 * n + 4 != first) return {};
    for (u32 f = 0; f < n; f++) {
        const u32 rec = table + mem_r32(table + 4 * f);
        if (rec < first || rec >= end || mem_r16(rec + OBJ_FRAME_PIECES) >= MAX_PIECES) return {};
        recs.push_back(rec);
    }
    return recs;
}

u32 gfx_take(u32 n) {
    const u32 at = (wk_gfx_next() + 3) & ~3u;
    wk_gfx_skip_to(at + ((n + 3) & ~3u));
    return at;
}

// Every frame of the descriptor shows the picture: the picture's dots appended to the GFX
// image, each frame's art pointing at them, its pieces one sprite of the picture's size from
// the frame's first tile, its feet at the object's place. 0 when the descriptor cannot be
// drawn so (its frames out of reach of the art's offset).
int draw_desc(u32 d, const gk_picture &p) {
    const std::vector<u32> recs = frame_records(d);
    if (recs.empty() || p.dots.empty()) return 0;
    const u32 art = gfx_take(static_cast<u32>(p.dots.size()));
    for (u32 rec : recs)
        if (art - rec > 0x7FFF) return 0;
    put_picture(art, p);
    const u8 cells = static_cast<u8>((p.w / 8 - 1) << 2 | (p.h / 8 - 1));
    for (u32 rec : recs) {
        mem_w16(rec + static_cast<u32>(OBJ_FRAME_ART_OFFSET), static_cast<u16>(art - rec));
        mem_w16(rec + static_cast<u32>(OBJ_FRAME_ART_WORDS), static_cast<u16>(p.dots.size() / 4));
        const u32 pieces = mem_r16(rec + OBJ_FRAME_PIECES) + 1u;
        for (u32 k = 0; k < pieces; k++) {
            // The first piece places the picture; any others draw it again in the same place.
            const u32 a = rec + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * k;
            const s8 half = static_cast<s8>(k == 0 ? -static_cast<s32>(p.w / 2) : 0);
            mem_w8(a + SPRITE_PIECE_STEP_X, static_cast<u8>(half));
            mem_w8(a + SPRITE_PIECE_STEP_X_MIRROR, static_cast<u8>(half));
            mem_w16(a + SPRITE_PIECE_STEP_Y, static_cast<u16>(k == 0 ? -static_cast<s32>(p.h) : 0));
            mem_w8(a + SPRITE_PIECE_CELLS, cells);
            mem_w8(a + SPRITE_PIECE_TILE_STEP, 0);
        }
    }
    return 1;
}

bool kit_type(u16 type) {
    return type == GK_ENEMY_TYPE || type == GK_RING_TYPE || type == GK_MEDAL_TYPE ||
           type == GK_PARTNER_TYPE || type == GK_HAZARD_TYPE;
}

bool in_gfx(u32 d) {
    return d >= WK_GFX_DESCS && d < wk_gfx_next() && d != SHARED_DESC;
}

// The following birds' art: where the program's common pointers name each kind's frames in the
// second data image (kinds 1, 2, 3 and the others'), and the end of what may be drawn there
// (the zone kits' table range begins at 0x0025A000).
struct bird_art {
    u32 at;
    u8 kind;
};
constexpr bird_art BIRD_ART[] = {
    {0x00254CFCu, 1}, {0x002580FCu, 2}, {0x002518FCu, 3}, {0x0024E4FCu, 4}};
constexpr u32 BIRD_ART_END = 0x0025A000u;
// Frames 256 bytes apart: four a facing group (the wings' phases), ten groups (the last the
// settled birds'), and the next group's first frame.
constexpr u32 BIRD_FRAMES = 41, BIRD_FRAME_BYTES = 256;

} // namespace

u8 gk_art_bird_colour(u8 kind) {
    // Kinds 1 to 4: cyan, orange, light green, light blue.
    static constexpr u8 k_colours[5] = {15, 7, 4, 14, 15};
    return k_colours[kind < 5 ? kind : 0];
}

gk_picture gk_art_bird_picture(u8 kind, u32 frame) {
    // A round bird facing right: body, head, a yellow beak, a white eye, and a wing up, level
    // or down by the frame's phase.
    canvas c(16, 16);
    const u8 body = gk_art_bird_colour(kind);
    c.oval(7, 10, 4.5, 4, body);
    c.oval(10, 5.5, 2.5, 2.5, body);
    c.rect(13, 5, 14, 6, GK_ART_YELLOW);
    c.put(11, 4, GK_ART_WHITE);
    // The wing: raised above the back, or a dark stroke along the body, level or lowered.
    const s32 lift = static_cast<s32>(frame % 4 == 3 ? 1 : frame % 4);
    if (lift == 0)
        c.rect(2, 4, 6, 5, body);
    else
        c.rect(4, 6 + 2 * lift, 8, 6 + 2 * lift, GK_ART_OUTLINE);
    c.outline();
    return c.p;
}

void gk_art_birds(void) {
    for (const bird_art &b : BIRD_ART)
        for (u32 f = 0; f < BIRD_FRAMES; f++) {
            const u32 at = b.at + BIRD_FRAME_BYTES * f;
            if (at + BIRD_FRAME_BYTES > BIRD_ART_END && b.at < BIRD_ART_END) break;
            put_picture(at, gk_art_bird_picture(b.kind, f));
        }
}

void gk_art_birds_over(std::vector<u8> &bytes, u32 base) {
    for (const bird_art &b : BIRD_ART)
        for (u32 f = 0; f < BIRD_FRAMES; f++) {
            const u32 at = b.at + BIRD_FRAME_BYTES * f;
            if (at < base || at - base + BIRD_FRAME_BYTES > bytes.size()) continue;
            const gk_picture p = gk_art_bird_picture(b.kind, f);
            std::copy(p.dots.begin(), p.dots.end(), bytes.begin() + (at - base));
        }
}

u8 gk_art_part_colour(u32 slot) {
    // Orange, green, cyan, blue, brown, grey, dark grey, light green, light blue (the kit's
    // types' red, yellow, white, pink and purple left out).
    static constexpr u8 k_colours[GK_ART_PART_COLOURS] = {4, 6, 7, 8, 11, 12, 13, 14, 15};
    return k_colours[slot % GK_ART_PART_COLOURS];
}

u32 gk_art_part_shape(u32 slot) {
    return slot % GK_ART_PART_SHAPES;
}

u16 gk_art_part_tile(u32 slot) {
    // Slot 0 (a boss's body) 32 x 32 dots from tile 0x0C0, the others 16 x 16, four tiles each
    // from tile 0x100.
    return static_cast<u16>(slot == 0 ? 0x0C0 : 0x100 + 4 * (slot % 64));
}

gk_picture gk_art_type_picture(u16 type) {
    switch (type) {
    case GK_ENEMY_TYPE: return enemy();
    case GK_RING_TYPE: return goal_ring();
    case GK_MEDAL_TYPE: return medal();
    case GK_PARTNER_TYPE: return partner();
    case GK_HAZARD_TYPE: return hazard();
    default: return {};
    }
}

gk_picture gk_art_part_picture(u32 slot, bool shared) {
    const u8 colour = gk_art_part_colour(slot);
    if (slot == 0 && shared) {
        // The body's face on a part of the size every part of its type shows.
        canvas c(16, 16);
        c.oval(8, 8, 7, 7, colour);
        c.rect(4, 4, 6, 7, GK_ART_WHITE);
        c.rect(10, 4, 12, 7, GK_ART_WHITE);
        c.rect(5, 5, 6, 6, GK_ART_OUTLINE);
        c.rect(11, 5, 12, 6, GK_ART_OUTLINE);
        c.rect(5, 11, 11, 11, GK_ART_OUTLINE);
        c.outline();
        return c.p;
    }
    if (slot == 0) {
        // The body: a large disc with two white eyes and a dark mouth.
        canvas c(32, 32);
        c.oval(16, 16, 14.5, 13.5, colour);
        c.rect(9, 9, 12, 13, GK_ART_WHITE);
        c.rect(19, 9, 22, 13, GK_ART_WHITE);
        c.rect(11, 11, 12, 12, GK_ART_OUTLINE);
        c.rect(21, 11, 22, 12, GK_ART_OUTLINE);
        c.rect(11, 21, 20, 22, GK_ART_OUTLINE);
        c.outline();
        return c.p;
    }
    canvas c(16, 16);
    switch (gk_art_part_shape(slot)) {
    // Each a dot inside the picture's edge, so that the outline goes round it.
    case 0: c.oval(8, 8, 6.5, 6.5, colour); break;
    case 1: c.diamond(8, 8, 6, colour); break;
    case 2: c.rect(2, 2, 13, 13, colour); break;
    default: c.triangle(1, 14, 1, 13, colour); break;
    }
    // The number before the outline: where its digits pass the shape's edge (two digits in a
    // triangle), the outline goes round them too.
    const u32 w = slot >= 10 ? 7 : 3;
    c.number(slot, static_cast<s32>(8 - (w + 1) / 2), 6, GK_ART_WHITE);
    c.outline();
    return c.p;
}

std::vector<gk_sprite_art> gk_art_paint(u32 art_at) {
    std::vector<gk_sprite_art> out;
    std::map<u32, int> done; // descriptors drawn (or refused)
    const bool log = std::getenv("BV_GAME_KIT_LOG") != nullptr;
    // The kit's own types, the type table's descriptors and each placed one.
    for (u16 type : {GK_ENEMY_TYPE, GK_RING_TYPE, GK_MEDAL_TYPE, GK_PARTNER_TYPE, GK_HAZARD_TYPE}) {
        const u32 d = mem_r32(WK_GFX + type);
        if (in_gfx(d) && !done.count(d)) done[d] = draw_desc(d, gk_art_type_picture(type));
    }
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = gt_at(GT_obj_slot, k);
        const u16 type = mem_r16(s + OBJ_SLOT_TYPE);
        const u32 d = mem_r32(s + OBJ_SLOT_DESC);
        if (!in_gfx(d) || !kit_type(type) || done.count(d)) continue;
        done[d] = draw_desc(d, gk_art_type_picture(type));
    }
    // Every other slot is a part of a boss or of its arena. The act's start gives each slot
    // its type's descriptor: a part's picture is its type's (by the first slot of that type,
    // slot 0 the boss's body), and each part gets tiles of its own, so that parts of one type
    // load their frames without overwriting each other's.
    std::map<u32, u32> named; // descriptor: the slots naming it
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = gt_at(GT_obj_slot, k);
        if (!kit_type(mem_r16(s + OBJ_SLOT_TYPE))) named[mem_r32(s + OBJ_SLOT_DESC)]++;
    }
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = gt_at(GT_obj_slot, k);
        const u16 type = mem_r16(s + OBJ_SLOT_TYPE);
        const u32 d = mem_r32(s + OBJ_SLOT_DESC);
        if (!in_gfx(d) || kit_type(type)) continue;
        const bool shared = named[d] > 1;
        if (!done.count(d)) {
            done[d] = draw_desc(d, gk_art_part_picture(k, shared));
            if (!done[d] && log)
                std::fprintf(stderr, "game kit: slot %u's descriptor is not drawn\n", k);
            if (done[d] && shared)
                for (u32 rec : frame_records(d))
                    mem_w16(rec + static_cast<u32>(OBJ_FRAME_ART_WORDS), 0);
        }
        if (!done[d]) continue;
        u16 tile = gk_art_part_tile(k);
        if (shared) {
            // Four tiles a part from the sprite art image's first whole tile on (the tiles
            // reach the image, or the part of it the chunk list moves).
            const u32 base = art_at + SPRITE_ART_BYTES > TILE_REACH ? PART_TILES_AT : art_at;
            tile = static_cast<u16>((base + 63) / 64 + 4 * k);
            if (64u * tile + 256u - base > SHARED_PART_BYTES) {
                if (log) std::fprintf(stderr, "game kit: slot %u's tiles are out of reach\n", k);
                continue;
            }
            out.push_back({64u * tile - base, gk_art_part_picture(k, true)});
        }
        const u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
        mem_w16(s + OBJ_SLOT_ATTR, static_cast<u16>((attr & ~ATTR_TILE) | tile));
    }
    return out;
}
