// A test-side writer of the stage image's figure data: a 15-part box figure for each figure kind
// (models, model lists, pivots and the drawing and model-set tables), the one-piece model,
// animation tables with their key tables, the face sequences and patches, the partners' start
// and state tables and the shadow model. Plain functions over the image accessors.
#pragma once

#include "host/mem.h"
#include "special/ss_figure.h"
#include "special/ss_model.h"
#include "special/ss_vars.h"
#include "tests/special/ss_model_image.h"

#include <vector>

namespace ss_figure_image {

namespace mi = ss_model_image;

constexpr s32 U = 0x10000;
// Free stage data for what the tables point at.
constexpr u32 FIG_MODELS = 0x06080000u; // box models, 0x600 bytes each, up to 0x060A1C00
constexpr u32 FIG_MODEL_STRIDE = 0x600;
constexpr u32 KEY_AREA = 0x060A8000u;
constexpr u32 FACE_SEQ_AREA = 0x060AF000u;

// The lists of the image: player sets 0..3, Wexly, Drummlet; pivots 60 bytes behind each.
inline constexpr u32 k_lists[6] = {0x0606B6ECu, 0x0606E4F4u, 0x060712FCu,
                                   0x06074584u, 0x06079704u, 0x0607CB0Cu};
constexpr u32 PIVOTS_AFTER = 60;

// Each part's offset from its parent (whole units): the head above the root, four limbs of
// three, a tail behind.
inline constexpr s32 k_pivots[SS_FIG_PARTS][3] = {
    {0, 0, 0},  {0, -10, 0}, {-6, -6, 0}, {0, 5, 1}, {0, 4, -1}, {6, -6, 0}, {0, 5, 1}, {0, 4, -1},
    {-3, 4, 0}, {0, 6, 2},   {0, 5, 0},   {3, 4, 0}, {0, 6, -2}, {0, 5, 0},  {0, 2, -7}};
constexpr double BOX_HALF = 1.5;
constexpr u32 HEAD_ATTRS = 64; // the head's attribute list reaches polygon 0x3F

inline u32 box_model_addr(u32 list_index, u32 part) {
    return FIG_MODELS + FIG_MODEL_STRIDE * (SS_FIG_PARTS * list_index + part);
}

// The face patches: polygons and the texture numbers of faces 0..5.
inline constexpr u16 k_face_polys[8] = {0x15, 0x16, 0x10, 0x11, 0x1A, 0x1B, 0x1F, 0x3F};
inline constexpr u16 k_face_tex[6][8] = {{0xB0, 0xB1, 0xAE, 0xAF, 0xB0, 0xB1, 0xAE, 0xAF},
                                         {0xC0, 0xBA, 0xBF, 0xBC, 0xC0, 0xBA, 0xBF, 0xBC},
                                         {0xB9, 0xBA, 0xBB, 0xBC, 0xB9, 0xBA, 0xBB, 0xBC},
                                         {0xBD, 0xB1, 0xAE, 0xAF, 0xB0, 0xB1, 0xAE, 0xAF},
                                         {0xB0, 0xB1, 0xAE, 0xAF, 0xBD, 0xB1, 0xAE, 0xAF},
                                         {0xBE, 0xBA, 0xBF, 0xBC, 0xBE, 0xBA, 0xBF, 0xBC}};

// Box part k of list li: a cube whose colours tell the list and the part; the head gets an
// attribute list long enough for the face patches, holding face 0's texture numbers. With
// shared, the model's polygon and attribute lists are left 0 (taken over from player set 0).
inline void put_box(u32 li, u32 k, bool shared) {
    u16 colours[6];
    for (u32 f = 0; f < 6; f++) colours[f] = static_cast<u16>(0x8000 | (li << 10) | (k << 5) | f);
    mi::model m = mi::cube(BOX_HALF + 0.25 * li, colours);
    const u32 a = box_model_addr(li, k);
    u32 end = 0;
    mi::put_model(a, m, &end);
    if (k == 1) {
        const u32 attrs = (end + 15) & ~15u;
        for (u32 n = 0; n < HEAD_ATTRS; n++)
            mi::put_attr(attrs + SS_ATTR_SIZE * n, n < 6 ? m.attrs[n] : mi::attr{});
        for (u32 j = 0; j < 8; j++)
            mem_w16(attrs + SS_ATTR_SIZE * k_face_polys[j] + SS_ATTR_TEX, k_face_tex[0][j]);
        mem_w32(a + SS_MODEL_ATTRS, attrs);
    }
    if (shared) {
        mem_w32(a + SS_MODEL_POLYS, 0);
        mem_w32(a + SS_MODEL_ATTRS, 0);
    }
}

// Model list li with its pivots; the first `shared` parts share set 0's polygons.
inline void put_list(u32 li, u32 shared = 0) {
    const u32 list = k_lists[li];
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        put_box(li, k, k < shared);
        mem_w32(list + 4 * k, box_model_addr(li, k));
        for (u32 c = 0; c < 3; c++)
            mem_w32(list + PIVOTS_AFTER + 12 * k + 4 * c, static_cast<u32>(k_pivots[k][c] * U));
    }
}

// The one-piece model (a larger box) with its zero pivot.
constexpr u32 ONE_PIECE_MODEL = 0x060B0000u;
inline void put_one_piece(void) {
    const u16 colours[6] = {0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00};
    mi::put_model(ONE_PIECE_MODEL, mi::cube(4.0, colours));
    mem_w32(ST_ss_one_piece.addr, ONE_PIECE_MODEL);
    for (u32 c = 0; c < 3; c++) mem_w32(ST_ss_one_piece.addr + 4 + 4 * c, 0);
}

inline constexpr u8 k_flicker[32] = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0,
                                     0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0};

// The drawing tables, the model-set tables and the pattern tables.
inline void put_tables(void) {
    const u32 draw[3] = {SS_DRAW_TABLE_PLAYER, 0x0604B048u, 0x0604B050u};
    for (u32 k = 0; k < 3; k++) mem_w32(ss_at(ST_ss_figure_draw_tables, k), draw[k]);
    for (u32 s = 0; s < 4; s++) {
        mem_w32(SS_DRAW_TABLE_PLAYER + 8 * s, k_lists[s]);
        mem_w32(SS_DRAW_TABLE_PLAYER + 8 * s + 4, k_lists[s] + PIVOTS_AFTER);
    }
    for (u32 p = 0; p < 2; p++) {
        mem_w32(draw[1 + p], k_lists[4 + p]);
        mem_w32(draw[1 + p] + 4, k_lists[4 + p] + PIVOTS_AFTER);
    }
    const u32 sets[7] = {k_lists[0],           k_lists[1], k_lists[2], k_lists[3],
                         ST_ss_one_piece.addr, k_lists[4], k_lists[5]};
    const u8 lengths[7] = {8, 0, 8, 8, 0, 8, 8};
    for (u32 s = 0; s < 7; s++) {
        const u32 e = ss_at(ST_ss_model_sets, s);
        mem_w32(e + SS_MORPH_LIST, sets[s]);
        mem_w8(e + SS_MORPH_LENGTH, lengths[s]);
        mem_w8(e + SS_MORPH_MODE, 0);
        mem_w8(e + SS_MORPH_NEXT, 0);
        mem_w8(e + SS_MORPH_NEXT_LEN, 0);
    }
    mem_write(ST_ss_one_piece_flicker.addr, k_flicker, 32);
    mem_fill(ST_ss_one_piece_solid.addr, 1, 32);
}

// --- Animation --------------------------------------------------------------------------------

// A key pose in the frame's own form: the root offsets present and the angle words it holds.
struct frame {
    u8 root_flags = 0;
    u8 mode = 0;
    s32 root[3] = {0, 0, 0};
    s16 angles[SS_POSE_WORDS] = {}; // three-angle form; the words a mode leaves out are skipped
};

// Writes the frame at addr; returns the address after it.
inline u32 put_frame(u32 addr, const frame &f) {
    mem_w8(addr, f.root_flags);
    mem_w8(addr + 1, f.mode);
    u32 p = addr + 2;
    for (u32 k = 0; k < 3; k++)
        if (f.root_flags & (1u << k)) mem_w32(p, static_cast<u32>(f.root[k])), p += 4;
    for (u32 k = 0; k < SS_FIG_PARTS; k++)
        for (u32 a = 0; a < 3; a++) {
            const bool has = f.mode == 0 || a < 2 || (k == 0 && (f.mode & 0x80));
            if (has) mem_w16(p, static_cast<u16>(f.angles[3 * k + a])), p += 2;
        }
    return p;
}

// A key table at addr for the frames (one key word per frame, the zero word, then the frames);
// returns the address after it.
inline u32 put_keys(u32 addr, const std::vector<frame> &frames) {
    u32 p = addr + 2 * static_cast<u32>(frames.size() + 1);
    for (size_t i = 0; i < frames.size(); i++) {
        mem_w16(addr + 2 * static_cast<u32>(i), static_cast<u16>(p - addr));
        p = put_frame(p, frames[i]);
    }
    mem_w16(addr + 2 * static_cast<u32>(frames.size()), 0);
    return (p + 3) & ~3u;
}

inline u32 anim_table(u32 kind) {
    const u32 t[3] = {0x0604C570u, 0x0604C6D0u, 0x0604C6E0u};
    return t[kind];
}
inline void put_anim_tables(void) {
    for (u32 k = 0; k < 3; k++) mem_w32(ss_at(ST_ss_anim_tables, k), anim_table(k));
}
inline void put_anim(u32 kind, u32 n, u32 keys, u16 blend, u16 end, s16 next = 0) {
    const u32 e = anim_table(kind) + SS_ANIM_SIZE * n;
    mem_w32(e + SS_ANIM_KEYS, keys);
    mem_w32(e + 4, 0);
    mem_w16(e + SS_ANIM_BLEND, blend);
    mem_w16(e + SS_ANIM_END, end);
    mem_w16(e + SS_ANIM_NEXT, static_cast<u16>(next));
    mem_w16(e + 14, 0);
}

// A frame whose every angle word tells the key, the part and the axis.
inline frame marked_frame(u32 key, u8 mode = 0) {
    frame f;
    f.mode = mode;
    f.root_flags = 7;
    for (u32 k = 0; k < 3; k++) f.root[k] = static_cast<s32>((key + 1) * U + k * 0x1000);
    for (u32 j = 0; j < SS_POSE_WORDS; j++)
        f.angles[j] = static_cast<s16>(0x100 * (key + 1) + 8 * j);
    return f;
}

// Every animation of every kind: two marked keys, blend 4, looping.
inline void put_animations(void) {
    put_anim_tables();
    u32 p = KEY_AREA;
    for (u32 n = 0; n < 24; n++) {
        const u32 keys = p;
        p = put_keys(p, {marked_frame(2 * n), marked_frame(2 * n + 1)});
        put_anim(0, n, keys, 4, SS_ANIM_END_LOOP);
    }
}

// --- Faces ----------------------------------------------------------------------------------

struct face_step {
    s16 w;
    u16 v;
};
inline const std::vector<face_step> &face_seq(u32 n) {
    static const std::vector<face_step> seqs[4] = {
        {{2, 0}, {2, 1}, {2, 2}, {2, 1}, {100, 0}, {2, 1}, {2, 2}, {2, 1}, {2, 0}, {-3, 0}},
        {{2, 0}, {2, 1}, {2, 2}, {2, 1}, {2, 0}, {-3, 0}},
        {{2, 0}, {2, 1}, {2, 2}, {2, 1}, {200, 3}, {2, 1}, {2, 2}, {2, 1}, {2, 0}, {-3, 0}},
        {{2, 0}, {2, 1}, {2, 2}, {2, 1}, {200, 4}, {2, 1}, {2, 2}, {2, 1}, {2, 0}, {-3, 0}}};
    return seqs[n];
}

// Sequence n written at its place in the sequence area (the table entry set too).
inline void put_face_seq(u32 n, const std::vector<face_step> &steps) {
    const u32 a = FACE_SEQ_AREA + 0x100 * n;
    mem_w32(ss_at(ST_ss_face_seqs, n), a);
    for (size_t i = 0; i < steps.size(); i++) {
        mem_w16(a + 4 * static_cast<u32>(i), static_cast<u16>(steps[i].w));
        mem_w16(a + 4 * static_cast<u32>(i) + 2, steps[i].v);
    }
}

inline void put_faces(void) {
    for (u32 n = 0; n < 4; n++) put_face_seq(n, face_seq(n));
    const u32 base = ST_ss_face_patches.addr;
    u32 p = base + 12;
    for (u32 f = 0; f < 6; f++) {
        mem_w16(base + 2 * f, static_cast<u16>(p - base));
        for (u32 j = 0; j < 8; j++) {
            mem_w16(p, k_face_polys[j]);
            mem_w16(p + 2, k_face_tex[f][j]);
            p += 4;
        }
        mem_w16(p, 0);
        mem_w16(p + 2, 0);
        p += 4;
    }
}

// --- Partners and the shadow ------------------------------------------------------------------

inline void put_partner_tables(void) {
    for (u32 s = 0; s < 7; s++) {
        const u32 e = ss_at(ST_ss_partner_starts, s);
        mem_w16(e, s == 0 ? 1 : 192);
        mem_w16(e + 2, static_cast<u16>(s == 0 ? 0 : -448));
    }
    const u16 wexly[3] = {0x0006, 0x0054, 0x0084};
    const u16 drummlet[3] = {0x0006, 0x0030, 0x0060};
    for (u32 s = 0; s < 3; s++) {
        mem_w16(ss_at(ST_ss_partner_states_wexly, s), wexly[s]);
        mem_w16(ss_at(ST_ss_partner_states_drummlet, s), drummlet[s]);
    }
}

// The shadow model: a hexagon of radius 12.8 (corners at 12.8, 6.4 and 11.085 in 16.16) at Y
// -262 raw, three quads; the small hexagon at a sixteenth of it.
inline void put_shadow(void) {
    const u32 points = 0x060760ACu;
    const s32 xs[7] = {0, 0xCCCCC, 0x66666, -0x66666, -0xCCCCC, -0x66666, 0x66666};
    const s32 zs[7] = {0, 0, -0xB15B6, -0xB15B6, 0, 0xB15B6, 0xB15B6};
    for (u32 i = 0; i < 7; i++) {
        mem_w32(points + 12 * i, static_cast<u32>(xs[i]));
        mem_w32(points + 12 * i + 4, static_cast<u32>(-262));
        mem_w32(points + 12 * i + 8, static_cast<u32>(zs[i]));
        mem_w32(ST_ss_shadow_small.addr + 12 * i, static_cast<u32>(xs[i] / 16));
        mem_w32(ST_ss_shadow_small.addr + 12 * i + 4, static_cast<u32>(-262));
        mem_w32(ST_ss_shadow_small.addr + 12 * i + 8, static_cast<u32>(zs[i] / 16));
    }
    const u32 polys = 0x06076200u, attrs = 0x06076220u;
    const u16 q[3][4] = {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, 1}};
    for (u32 k = 0; k < 3; k++) {
        for (u32 j = 0; j < 4; j++) mem_w16(polys + 8 * k + 2 * j, static_cast<u16>(8 * q[k][j]));
        mi::attr t;
        t.flags = -1;
        t.tex = 0;
        t.colour = 0x8000;
        t.ctrl = 4;
        mi::put_attr(attrs + SS_ATTR_SIZE * k, t);
    }
    const u32 m = ST_ss_shadow_model.addr;
    mem_w32(m + SS_MODEL_VERTS, points);
    mem_w32(m + SS_MODEL_NVERTS, 7);
    mem_w32(m + SS_MODEL_POLYS, polys);
    mem_w32(m + SS_MODEL_NPOLYS, 3);
    mem_w32(m + SS_MODEL_ATTRS, attrs);
    mem_w32(m + SS_MODEL_NORMALS, 0);
    mem_w32(SV_ss_shadow_model_ref.addr, m);
}

// Everything above: the box figures of every kind (player set 2 sharing two parts' polygons
// with set 0), the tables, the animations, the faces, the partners' tables and the shadow.
inline void install(void) {
    for (u32 li = 0; li < 6; li++) put_list(li, li == 2 ? 2 : 0);
    put_one_piece();
    put_tables();
    put_animations();
    put_faces();
    put_partner_tables();
    put_shadow();
}

} // namespace ss_figure_image
