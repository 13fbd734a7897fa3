// A test-side writer of the stage image's HUD and item data: the message font, the counter's
// panel and digits, the banners, the pause overlay, the bomb, hit-flash and badge sprites with
// their animation tables, the text tables, the digit advance, width and spacing tables, and the
// time gate's models with their translations and texture-word pointers, all at the addresses
// the stage program reads them from, the printed tables with their printed values. Plain
// functions over the image accessors; `image_pokes` turns what they wrote into byte pokes for a
// disc's stage program.
#pragma once

#include "host/mem.h"
#include "special/ss_model.h"
#include "special/ss_vars.h"
#include "tests/special/ss_model_image.h"

#include <utility>
#include <vector>

namespace ss_hud_image {

constexpr s32 U = 0x10000;

// One part of a compact sprite frame: template, anchor offset, kind (0 plain, 1 scaled).
struct part {
    s16 tmpl, x, y;
    u8 kind;
};
// A definition as the stage image packs it: the frame offsets, then each frame's parts ended by
// a zero word. Returns the first address after it.
inline u32 put_sprite(u32 addr, const std::vector<std::vector<part>> &frames) {
    u32 p = addr + 2 * static_cast<u32>(frames.size());
    for (size_t f = 0; f < frames.size(); f++) {
        mem_w16(addr + 2 * static_cast<u32>(f), static_cast<u16>(p - addr));
        for (const part &q : frames[f]) {
            mem_fill(p, 0, SS_PART_SIZE);
            mem_w16(p + SS_PART_SPRITE, static_cast<u16>(q.tmpl));
            mem_w16(p + SS_PART_X, static_cast<u16>(q.x));
            mem_w16(p + SS_PART_Y, static_cast<u16>(q.y));
            mem_w16(p + SS_PART_PMOD, 0x0088);
            mem_w8(p + SS_PART_CTRL, q.kind);
            p += SS_PART_SIZE;
        }
        mem_w16(p, 0);
        p += 2;
    }
    return p;
}

// Sprite templates: every number the HUD and items name gets a small texture of its own.
constexpr s16 TMPL_FIRST = 18, TMPL_LAST = 210;
constexpr s16 TMPL_BOMB = 201, TMPL_FLASH = 190; // test-side: the stage image's own are unknown
inline void put_templates(void) {
    namespace mi = ss_model_image;
    for (s16 n = TMPL_FIRST; n <= TMPL_LAST; n++)
        mi::put_sprite_entry(n, 0x10000u + 0x200u * static_cast<u32>(n), 16, 16,
                             static_cast<u16>(0x0040 + n));
}

// hud_font: 38 frames of one scaled part; frame n is template 18 + n at (-8, -8), the narrow I
// (8) and closing mark (26) at (-4, -8).
inline void put_font(void) {
    std::vector<std::vector<part>> f;
    for (s16 n = 0; n < 38; n++)
        f.push_back(
            {{static_cast<s16>(18 + n), static_cast<s16>(n == 8 || n == 26 ? -4 : -8), -8, 1}});
    put_sprite(ST_hud_font.addr, f);
}

inline void put_digit_sprite(u32 addr, s16 first) {
    std::vector<std::vector<part>> f;
    for (s16 d = 0; d < 10; d++) f.push_back({{static_cast<s16>(first + d), -8, -8, 1}});
    put_sprite(addr, f);
}

inline void put_hud_sprites(void) {
    put_font();
    put_sprite(ST_hud_panel_sprite.addr, {{{158, -15, -11, 0}, {157, -44, -20, 0}}});
    put_digit_sprite(ST_hud_count_digits.addr, 131);
    put_digit_sprite(ST_hud_quota_digits.addr, 118);
    put_sprite(ST_hud_banner_a.addr, {{{75, -38, -26, 0}}, {{76, -24, -43, 0}}, {{77, -41, 1, 0}}});
    put_sprite(ST_hud_banner_b.addr,
               {{{128, -38, -26, 0}}, {{129, -24, -12, 0}}, {{130, -41, -42, 0}}});
    put_sprite(ST_hud_overlay_sprite.addr, {{{159, -32, -8, 0}}});
    put_sprite(ST_ss_badge_sprite.addr, {{{200, -25, -25, 0}}});
    std::vector<std::vector<part>> bomb, flash;
    for (s16 f = 0; f < 31; f++)
        bomb.push_back({{TMPL_BOMB, -12, -12, 1}, {TMPL_BOMB + 1, -4, -20, 1}});
    for (s16 f = 0; f < 16; f++)
        flash.push_back({{static_cast<s16>(TMPL_FLASH + f % 8), -16, -16, 1}});
    put_sprite(ST_ss_bomb_sprite.addr, bomb);
    put_sprite(ST_ss_flash_sprite.addr, flash);
}

// {frame, steps} byte pairs and the restart byte.
inline void put_anim(u32 addr, const std::vector<std::pair<u8, u8>> &pairs) {
    for (const auto &p : pairs) {
        mem_w8(addr++, p.first);
        mem_w8(addr++, p.second);
    }
    mem_w8(addr, 0xFF);
}
inline void put_anims(void) {
    std::vector<std::pair<u8, u8>> bomb, flash = {{0, 2}, {1, 2}, {15, 2}};
    for (u8 f = 0; f <= 30; f++) bomb.push_back({f, 3});
    for (u8 f = 3; f <= 15; f++) flash.push_back({f, 2});
    put_anim(ST_ss_bomb_anim.addr, bomb);
    put_anim(ST_ss_flash_anim.addr, flash);
}

// --- The text tables ---------------------------------------------------------------------------

struct text_char {
    s16 frame, speed, x;
};
inline const std::vector<text_char> &get_rings_text(void) {
    static const std::vector<text_char> t = {
        {6, -7, 85},   {4, -6, 99},   {19, -5, 112}, {-1, -4, 122}, {29, -3, 132},
        {30, -2, 142}, {28, -1, 155}, {-1, 1, 170},  {17, 2, 180},  {8, 3, 190},
        {13, 4, 200},  {6, 5, 214},   {18, 6, 229},  {26, 7, 238}};
    return t;
}
inline const std::vector<text_char> &to_go_text(void) {
    static const std::vector<text_char> t = {
        {29, -8, 65},  {30, -7, 76}, {28, -6, 88}, {-1, -5, 103}, {17, -4, 117}, {8, -3, 128},
        {13, -2, 139}, {6, -1, 153}, {18, 1, 168}, {-1, 2, 183},  {19, 3, 193},  {14, 4, 207},
        {-1, 5, 222},  {6, 6, 232},  {14, 7, 247}, {26, 8, 260}};
    return t;
}
inline const std::vector<text_char> &not_enough_text(void) {
    static const std::vector<text_char> t = {
        {13, -8, 54},  {14, -7, 67},  {19, -6, 81}, {-1, -5, 96}, {4, -4, 110}, {13, -3, 123},
        {14, -2, 138}, {20, -1, 153}, {6, 1, 168},  {7, 2, 183},  {-1, 3, 198}, {17, 4, 212},
        {8, 5, 222},   {13, 6, 232},  {6, 7, 245},  {18, 8, 260}};
    return t;
}
inline void put_text(ss_table frames, ss_table speeds, ss_table xs,
                     const std::vector<text_char> &t) {
    for (u32 i = 0; i < t.size(); i++) {
        mem_w16(ss_at(frames, i), static_cast<u16>(t[i].frame));
        mem_w16(ss_at(speeds, i), static_cast<u16>(t[i].speed));
        mem_w32(ss_at(xs, i), static_cast<u32>(t[i].x * U));
    }
    mem_w16(ss_at(speeds, static_cast<u32>(t.size())), 0);
}
inline void put_texts(void) {
    put_text(ST_hud_gr_frames, ST_hud_gr_speeds, ST_hud_gr_xs, get_rings_text());
    put_text(ST_hud_tg_frames, ST_hud_tg_speeds, ST_hud_tg_xs, to_go_text());
    put_text(ST_hud_ne_frames, ST_hud_ne_speeds, ST_hud_ne_xs, not_enough_text());
}

// --- Digit tables ------------------------------------------------------------------------------

inline constexpr s32 k_adv_large[10] = {-13, -8, -12, -12, -13, -12, -12, -12, -12, -12};
inline constexpr s32 k_adv_small[10] = {-10, -6, -10, -10, -10, -10, -10, -10, -10, -10};
inline constexpr s32 k_gate_widths[10] = {3, 10, 4, 4, 3, 4, 4, 4, 4, 4};
inline constexpr s8 k_bonus_spacing[10] = {5, 2, 4, 4, 4, 4, 4, 4, 4, 4};
inline void put_digit_tables(void) {
    for (u32 d = 0; d < 10; d++) {
        mem_w32(ss_at(ST_hud_togo_adv, d), static_cast<u32>(k_adv_large[d] * U));
        mem_w32(ss_at(ST_hud_adv_large, d), static_cast<u32>(k_adv_large[d] * U));
        mem_w32(ss_at(ST_hud_adv_small, d), static_cast<u32>(k_adv_small[d] * U));
        mem_w32(ss_at(ST_ss_gate_widths, d), static_cast<u32>(k_gate_widths[d] * U));
        mem_w8(ss_at(ST_ss_bonus_spacing, d), static_cast<u8>(k_bonus_spacing[d]));
    }
}

// --- The time gate's models --------------------------------------------------------------------

// The texture words the gate rewrites, and the words the pointers at 0x060A19B8/BC name.
constexpr u32 GATE_TENS_WORD = 0x060A18EEu, GATE_ONES_WORD = 0x060A1956u;
// Four models packed into the gate's area: one bounded square (radius 20.0, half-size 12.0)
// shared by all, its polygon in the second model's space; each model its own attribute, the
// digit models' just before their records (the texture word at +2).
inline void put_gate_models(void) {
    namespace mi = ss_model_image;
    const u32 a = ST_ss_gate_frame_a.addr, b = ST_ss_gate_frame_b.addr;
    const u32 tens = ST_ss_gate_tens_model.addr, ones = ST_ss_gate_ones_model.addr;
    const u32 verts = a + SS_MODEL_SIZE;
    mem_w32(verts, static_cast<u32>(20 * U));
    mem_w32(verts + 4, 0);
    mem_w32(verts + 8, 0);
    const s32 k = 12 * U;
    const mi::vec3 corners[4] = {{-k, -k, 0}, {-k, k, 0}, {k, k, 0}, {k, -k, 0}};
    for (u32 i = 0; i < 4; i++) mi::put_vec(verts + SS_BOUND_SIZE + 12 * i, corners[i]);
    const u32 attr_a = verts + SS_BOUND_SIZE + 48; // 0x060A1880
    const u32 poly = b + SS_MODEL_SIZE;            // 0x060A18AC
    const u32 attr_b = poly + SS_POLY_SIZE;
    const u32 attr_tens = GATE_TENS_WORD - SS_ATTR_TEX, attr_ones = GATE_ONES_WORD - SS_ATTR_TEX;
    for (u32 i = 0; i < 4; i++) mem_w16(poly + 2 * i, static_cast<u16>(8 * i));
    mi::attr frame;
    frame.colour = 0x83E0;
    mi::put_attr(attr_a, frame);
    mi::put_attr(attr_b, frame);
    mi::attr digit;
    digit.tex = 46;
    digit.pmod = 0x00E8;
    digit.ctrl = 2;
    mi::put_attr(attr_tens, digit);
    mi::put_attr(attr_ones, digit);
    const std::pair<u32, u32> models[4] = {
        {a, attr_a}, {b, attr_b}, {tens, attr_tens}, {ones, attr_ones}};
    for (const auto &m : models) {
        mem_w32(m.first + SS_MODEL_VERTS, verts);
        mem_w32(m.first + SS_MODEL_NVERTS, 4);
        mem_w32(m.first + SS_MODEL_POLYS, poly);
        mem_w32(m.first + SS_MODEL_NPOLYS, 1);
        mem_w32(m.first + SS_MODEL_ATTRS, m.second);
        mem_w32(m.first + SS_MODEL_NORMALS, verts + SS_BOUND_SIZE);
    }
    const s32 tens_move[3] = {-14 * U, 0, 0}, ones_move[3] = {14 * U, 0, 0};
    for (u32 i = 0; i < 3; i++) {
        mem_w32(ss_at(ST_ss_gate_tens_move, i), static_cast<u32>(tens_move[i]));
        mem_w32(ss_at(ST_ss_gate_ones_move, i), static_cast<u32>(ones_move[i]));
    }
    mem_w32(SV_ss_gate_tens_tex.addr, GATE_TENS_WORD);
    mem_w32(SV_ss_gate_ones_tex.addr, GATE_ONES_WORD);
}

// Everything above.
inline void install(void) {
    put_templates();
    put_hud_sprites();
    put_anims();
    put_texts();
    put_digit_tables();
    put_gate_models();
}

// The ranges install writes inside the stage program's image.
inline std::vector<std::pair<u32, u32>> ranges(void) {
    return {{ST_ss_bonus_spacing.addr, 0x060538C8u}, {ST_ss_gate_frame_a.addr, 0x060A19C0u}};
}
// What install wrote into those ranges, as (console address, byte) pokes: run install on a
// cleared image first.
inline std::vector<std::pair<u32, u8>> image_pokes(void) {
    std::vector<std::pair<u32, u8>> out;
    for (const auto &r : ranges())
        for (u32 a = r.first; a < r.second; a++) out.emplace_back(a, mem_r8(a));
    return out;
}

} // namespace ss_hud_image
