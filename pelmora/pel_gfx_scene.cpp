// The frame scene of the older look: the game's sprite list once a frame with the look's own
// corrections (forced palette lines, kept palettes, recolours, HUD digits, demo captions, act 9's
// scenery, animated background art, camera, raised cells, the boss hit flash), and the small
// hooks that feed it.
#include "game/records/gvars.h"
#include "game/objects/objects.h"
#include "host/mem.h"
#include "host/regs.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"

#include <cstring>

namespace {

// Rebuilds the look's frame from the game's sprite chain, then edits that list in place, so where
// two passes of pel_port_sprites touch the same attribute the later one wins. Two hooks feed the
// kept palettes: pel_port_pal_keep opens a slot's record, and pel_port_obj_sprites then notes
// which list entries the slot drew, stamped with the frame counter that the scene pass compares
// and advances. The raise hook gathers cells that the scene pass prunes to the view. Without a
// current act, the scene pass and the raise hook do nothing.
constexpr int SLOTS = 80;
constexpr u32 SLOT_BYTES = 52;
constexpr u32 SLOT_SPRITES = 0x02; // byte offset of the object's first sprite in the list
constexpr u32 SLOT_ATTR = 0x16;
constexpr u32 SLOT_TYPE = 0x22;
constexpr u32 PLAYER_X = 0x08; // high word of the player's X long
constexpr u32 HUD_DIGITS = 0x144C1E;
constexpr u32 HUD_VRAM = 0xF500;
constexpr u16 COLON_TILE = 0x7BC;
constexpr int ACT9 = 9;
constexpr int ZONE_SCENERY = 1;

// One object slot's kept palette.
struct keep_rec {
    // A mask of 0 marks a free record. kept holds the attribute bits to force, seen the object's
    // own bits at the first scene pass, and the two may differ.
    u16 mask, kept, seen;
    // first and end bound a half-open range of entries in the game's list.
    u8 seen_flag, first, end;
    u32 tag;
};

// Per act (cleared by the act start): the kept palettes.
keep_rec s_keep[SLOTS];
// Per process: the object frame counter (1 onwards; 0 is skipped when it wraps).
u32 s_obj_frame = 1;

// Animated background art by level and kind.
struct bganim {
    u8 level, kind;
    u32 offset, frame_bytes, words, vram;
};
// The stride and the copy size are separate: level 10 steps 0x500 bytes a frame but copies 0x100
// words, which is 0x200 bytes.
constexpr bganim BGANIM[] = {
    {7, 1, 0x0DEAFE, 0x200, 0x100, 0x0720},  {6, 1, 0x0DEAFE, 0x200, 0x100, 0x0FA0},
    {15, 1, 0x0E7BFE, 0x200, 0x100, 0x0BA0}, {16, 1, 0x0E7BFE, 0x200, 0x100, 0x0BE0},
    {17, 1, 0x0E7BFE, 0x200, 0x100, 0x0540}, {9, 1, 0x0DFAFE, 0x500, 0x280, 0x12C0},
    {10, 1, 0x0DFDFE, 0x500, 0x100, 0x0C60}, {13, 1, 0x0E3FFE, 0x500, 0x280, 0x08A0},
    {12, 1, 0x0E3FFE, 0x500, 0x280, 0x0FA0}, {14, 1, 0x0E3FFE, 0x500, 0x280, 0x0120},
    {4, 1, 0x0DD8FE, 0x200, 0x100, 0x0860},  {5, 1, 0x0DD8FE, 0x200, 0x100, 0x1140},
    {18, 2, 0x0DE8FE, 0x40, 0x20, 0x0020},   {20, 1, 0x0DD8FE, 0x200, 0x100, 0x0FA0},
    {20, 2, 0x0DE8FE, 0x40, 0x20, 0x1320},   {19, 2, 0x0DE8FE, 0x40, 0x20, 0x0DC0},
};

// The HUD colon's two tiles as text rows: '1' colour 1, '7' colour 7, '.' colour 0.
constexpr const char *COLON_ROWS[2][8] = {
    {"........", "........", "........", "..11....", "..117...", "..117...", "...77...",
     "........"},
    {"........", "........", "..11....", "..117...", "..117...", "...77...", "........",
     "........"},
};

u8 colon_dot(char c) {
    return c == '1' ? 1 : c == '7' ? 7 : 0;
}

// Packs two dots to a byte, the left one in the high nibble: the row "..117..." becomes 00 11 70
// 00.
void colon_tiles(u8 out[64]) {
    for (int t = 0; t < 2; t++)
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 4; k++)
                out[32 * t + 4 * r + k] = static_cast<u8>(colon_dot(COLON_ROWS[t][r][2 * k]) << 4 |
                                                          colon_dot(COLON_ROWS[t][r][2 * k + 1]));
}

// The slot of an object's attribute-word address or slot address (off 0), -1 for none.
int slot_of(u32 address, u32 off) {
    const u32 base = gt_at(GT_obj_slot, 0) + off;
    if (address < base) return -1;
    const u32 d = address - base;
    // The address must hit the field exactly: with off 0x16, 104 bytes past the first slot's
    // attribute word is slot 2, while 105 bytes gives -1.
    if (d % SLOT_BYTES || d / SLOT_BYTES >= SLOTS) return -1;
    return static_cast<int>(d / SLOT_BYTES);
}

int margin(void) {
    return (pel_gfx_width() - 320) / 2;
}

// Does not check for room, so the caller must test f.count first.
void add_sprite(pel_gfx_scene &f, int x, int y, u8 size, u16 attr, u8 index, u8 mesh) {
    pel_gfx_sprite &s = f.spr[f.count];
    s.y = static_cast<s16>(y);
    s.x = static_cast<s16>(x);
    s.size = size;
    s.spare = 0;
    s.attr = attr;
    f.game_index[f.count] = index;
    f.mesh[f.count] = mesh;
    f.count++;
}

// Follows the link bytes from entry 0 until a link of 0. The cap on count also ends a chain that
// loops without reaching 0.
void game_sprites(pel_gfx_scene &f) {
    u32 e = 0;
    while (f.count < PEL_GFX_SCENE) {
        const u32 at = gt_at(GT_sprite_table, e);
        u16 attr = mem_r16(at + 4);
        const u8 line = g_pel_line[attr & 0x7FF];
        if (line <= 3) attr = static_cast<u16>((attr & ~0x6000u) | u32{line} << 13);
        add_sprite(f, mem_r16(at + 6) - 128, mem_r16(at) - 128, mem_r8(at + 2), attr,
                   static_cast<u8>(e), port_sprite_mesh(8 * e) ? 1 : 0);
        e = mem_r8(at + 3);
        if (e == 0) break;
    }
}

// Act 9's scenery the older version shows: a diagonal run of 8 pieces.
void act9_run(pel_gfx_scene &f, int wx, int wy, int cx, int cy, int m) {
    for (int k = 0; k < 8; k++) {
        const int x = wx + 16 * k - cx, y = wy + 8 * k - cy;
        // x grows with k, so the first piece at or past the right edge ends the run. The left test
        // is made for piece 0 alone and drops the whole run once that piece is 128 or more beyond
        // the left edge.
        if (!(x + 128 < m + 448) || (k == 0 && !(x + 128 > -m)) || f.count >= 80) return;
        add_sprite(f, x, y, 6, 0x00E4, 0xFF, 0);
    }
}

void act9_scenery(pel_gfx_scene &f, int cx, int cy) {
    if (g_pel_act.level != ACT9 || mem_r16(gt_at(GT_player_rec, 0) + PLAYER_X) <= 0xCFF) return;
    const int m = margin();
    // The window opens as the run's top reaches the last of the 224 lines: 2408 - 0x889 is 223.
    // Both runs are added while cy is between 0x949 and 0x9BF.
    if (cy >= 0x889 && cy <= 0x9BF) act9_run(f, 5536, 2408, cx, cy, m);
    if (cy >= 0x949 && cy <= 0xA7F) act9_run(f, 5344, 2600, cx, cy, m);
}

// Forces the kept bits until the slot empties or the object changes its own bits. With mask
// 0x6000, kept 0x2000 and seen 0x4000, its sprites show 0x2000 until the slot's masked bits are no
// longer 0x4000.
void kept_palettes(pel_gfx_scene &f) {
    for (int i = 0; i < SLOTS; i++) {
        keep_rec &k = s_keep[i];
        if (!k.mask) continue;
        const u32 slot = gt_at(GT_obj_slot, static_cast<u32>(i));
        if (mem_r16(slot + SLOT_TYPE) == 0) {
            k.mask = 0;
            continue;
        }
        const u16 bits = static_cast<u16>(mem_r16(slot + SLOT_ATTR) & k.mask);
        if (!k.seen_flag) {
            k.seen = bits;
            k.seen_flag = 1;
        } else if (bits != k.seen) {
            k.mask = 0;
            continue;
        }
        // A range noted in an earlier frame may now name another object's entries, so it is passed
        // over while the record itself stays.
        if (k.tag != s_obj_frame) continue;
        for (int s = 0; s < f.count; s++)
            if (f.game_index[s] >= k.first && f.game_index[s] < k.end)
                f.spr[s].attr = static_cast<u16>((f.spr[s].attr & ~k.mask) | k.kept);
    }
    // Advanced after the comparisons, so ranges noted from here on match at the next scene pass.
    s_obj_frame = s_obj_frame == 0xFFFFFFFFu ? 1 : s_obj_frame + 1;
}

// Handles the sprites after f.fixed; those up to and including it belong to hud_digits and
// demo_captions.
void recolours(pel_gfx_scene &f) {
    const u32 shield = gv_rd(GV_shield) & 0x7FFFu;
    const int zone = gv_rd(GV_map_layout) >> 12;
    for (int s = f.fixed + 1; s < f.count; s++) {
        // f.fixed is signed, and a value below -1 would start the loop at a negative index.
        if (s < 0) continue;
        u16 &attr = f.spr[s].attr;
        const u32 tile = attr & 0x7FFu;
        if (tile >= 0x6C0 && tile <= 0x6CF && shield)
            attr = static_cast<u16>((attr & ~0x6000u) | (shield == 0x46C0 ? 0x4000u : 0x6000u));
        else if (tile == 0x6E2 && zone == ZONE_SCENERY && !(attr & 0x6000))
            attr = static_cast<u16>(attr | 0x2000);
    }
}

void hud_digits(const pel_gfx_scene &f) {
    for (int s = 0; s < f.count && s <= f.fixed; s++) {
        const u32 tile = f.spr[s].attr & 0x7FFu;
        if (tile < 0x7A8 || tile > 0x7BD) continue;
        // 320 words fill 20 tiles from 0x7A8 (0xF500 / 32) to 0x7BB, and the colon's two tiles
        // follow directly at 0x7BC.
        pel_vram_from_rom(HUD_VRAM, HUD_DIGITS, 320);
        u8 colon[64];
        colon_tiles(colon);
        pel_vram_put(u32{COLON_TILE} * 32, colon, sizeof colon);
        // game_sprites has already read the line bytes for this frame, so a change here reaches
        // the sprite attributes with the next list.
        std::memset(g_pel_line + 0x7A8, PEL_GFX_LINE_USER, 0x7BE - 0x7A8);
        return;
    }
}

void demo_captions(pel_gfx_scene &f) {
    if (!gv_rd(GV_demo_mode)) return;
    const int y =
        g_pel_look.card.countdown > 0 || mem_r16(gt_at(GT_frame_dividers, 10)) > 0x22 ? 0x80 : 0x68;
    for (int s = 0; s < f.count && s <= f.fixed; s++) {
        pel_gfx_sprite &p = f.spr[s];
        const u32 tile = p.attr & 0x7FFu;
        if (tile == 0x6B0 || tile == 0x6A0) {
            p.x = tile == 0x6B0 ? 0x84 : 0xA4;
            p.size = tile == 0x6B0 ? 0x0D : 9;
            p.y = static_cast<s16>(y);
            p.attr = static_cast<u16>(p.attr | 0xE000);
        } else if (tile == 0x6A2 || tile == 0x6A4) {
            // Moved above the screen instead of removed, so count and the list positions that
            // f.fixed refers to stay valid.
            p.y = -128;
        }
    }
}

void background_art(void) {
    const int level = g_pel_act.level;
    // Indexed by a row's kind, 1 or 2; element 0 is a filler.
    const int on[3] = {0, gv_rd(GV_art_anim_request) != 0, gv_rd(GV_art_anim_request_b) != 0};
    const u32 frame[3] = {0, gv_rd(GV_art_anim_frame), gv_rd(GV_art_anim_frame_b)};
    for (const bganim &a : BGANIM) {
        if (a.level != level || !on[a.kind]) continue;
        // Worked out in 64 bits so a huge frame number cannot wrap back into the image. Level 10
        // at frame 2 reads from 0x0DFDFE + 0xA00 = 0x0E07FE.
        const u64 at = u64{a.offset} + u64{a.frame_bytes} * frame[a.kind];
        // A frame number far beyond the art reads nothing (the copy refuses offsets past the
        // image).
        if (at < PEL_ROM_BYTES) pel_vram_from_rom(a.vram, static_cast<u32>(at), a.words);
    }
    // Runs one frame ahead of the counter over 12 frames of 192 bytes (0x60 words): frame 10 shows
    // 11, frame 11 shows 0.
    if (level == ACT9 && on[1] && mem_r16(gt_at(GT_player_rec, 0) + PLAYER_X) > 0xD1F)
        pel_vram_from_rom(0x1C80, 0xE36FE + 192 * ((frame[1] + 1) % 12), 0x60);
}

void prune_raised(int cx, int cy) {
    const int w = pel_gfx_width(), m = (w - 320) / 2;
    // Cells are 8 pixels, with two spare on either side: at width 320 and cx 800, columns 98 to
    // 142 stay.
    const int c0 = ((cx - m) >> 3) - 2, c1 = ((cx - m + w) >> 3) + 2;
    const int r0 = (cy >> 3) - 2, r1 = ((cy + 224) >> 3) + 2;
    int &n = g_pel_look.nraised;
    for (int i = 0; i < n;) {
        const u32 v = g_pel_look.raised[i];
        const int col = static_cast<s16>(v >> 16), row = static_cast<s16>(v & 0xFFFF);
        // The last entry fills the gap and i stays put, so the moved entry is tested too. The
        // order of the table is not kept.
        if (col < c0 || col > c1 || row < r0 || row > r1)
            g_pel_look.raised[i] = g_pel_look.raised[--n];
        else
            i++;
    }
}

void boss_flash(void) {
    const u32 cmd = mem_r16(gt_at(GT_boss_flash_cram, 0));
    // Accepts a colour memory write command whose byte address is below 0x80, which keeps the
    // index within 0 to 63: 0xC022 sets colour 17.
    if (cmd >> 8 == 0xC0 && (cmd & 0xFF) < 0x80)
        g_pel_look.cram[(cmd & 0xFF) / 2] = mem_r16(gt_at(GT_boss_flash_cram, 1));
}

} // namespace

void pel_port_sprites(void) {
    if (!g_pel_act.level) return;
    pel_gfx_scene &f = g_pel_look.frame;
    const int cx = mem_rs16(gt_at(GT_camera_rec, 0)), cy = mem_rs16(gt_at(GT_camera_rec, 0) + 2);
    f.count = 0;
    game_sprites(f);
    act9_scenery(f, cx, cy);
    // Must be set before recolours, hud_digits and demo_captions, which split the list at it.
    f.fixed = static_cast<s32>(gv_rd(GV_sprite_count));
    kept_palettes(f);
    recolours(f);
    hud_digits(f);
    demo_captions(f);
    const pel_gfx_card &card = g_pel_look.card;
    // At a countdown of 75 or less the step also needs fade_count above 16: countdown 60 with
    // fade_count 10 makes no call.
    if (card.countdown > 0 && (card.countdown > 75 || card.fade_count > 16)) pel_card_step();
    background_art();
    // With no earlier scene the previous camera is set to the current one, so the two show no
    // movement. Otherwise the old position must be saved before cam_x and cam_y are overwritten.
    if (f.present) {
        f.prev_x = f.cam_x;
        f.prev_y = f.cam_y;
    } else {
        f.prev_x = static_cast<s16>(cx);
        f.prev_y = static_cast<s16>(cy);
    }
    f.cam_x = static_cast<s16>(cx);
    f.cam_y = static_cast<s16>(cy);
    prune_raised(cx, cy);
    boss_flash();
    f.present = 1;
}

void pel_port_pal_keep(u32 address, int mask) {
    if (!pel_rom_present()) return;
    const int i = slot_of(address, SLOT_ATTR);
    if (i < 0) return;
    keep_rec &k = s_keep[i];
    // A running keep is not replaced; a new one can start once kept_palettes or an act start has
    // cleared the mask.
    if (k.mask) return;
    k.mask = static_cast<u16>(mask);
    k.seen_flag = 0;
    k.kept = static_cast<u16>(mask & mem_r16(address));
}

// Takes effect only for a slot with a running keep, so pel_port_pal_keep has to come first. Both
// positions are byte offsets of 8-byte entries: 0x18 and end 0x30 cover entries 3 to 5.
void pel_port_obj_sprites(u32 slot, u32 end) {
    if (!pel_rom_present()) return;
    const int i = slot_of(slot, 0);
    if (i < 0) return;
    keep_rec &k = s_keep[i];
    if (!k.mask) return;
    const u32 first = mem_r16(slot + SLOT_SPRITES) / 8, last = end / 8;
    k.first = static_cast<u8>(first > 255 ? 255 : first);
    // With end held to 255 the range cannot include index 0xFF, which act9_run gives its added
    // pieces.
    k.end = static_cast<u8>(last > 255 ? 255 : last);
    k.tag = s_obj_frame;
}

void pel_port_raise(void) {
    if (!g_pel_act.level) return;
    const int x = reg_sw(reg_cell(1)), y = reg_sw(reg_cell(0));
    const u32 row = static_cast<u16>(y >> 3);
    for (int k = 0; k < 8; k++) {
        // The column is cut to 16 bits before the shift, so negative cells pack cleanly: x -8 and
        // y 0x40 give 0xFFFF0008, which prune_raised reads back as column -1, row 8.
        const u32 v = u32{static_cast<u16>((x >> 3) + k)} << 16 | row;
        int n = g_pel_look.nraised, found = 0;
        for (int i = 0; i < n && !found; i++) found = g_pel_look.raised[i] == v;
        // A cell already listed is not added again, and one that finds the table full is dropped.
        if (!found && n < PEL_GFX_RAISED) g_pel_look.raised[g_pel_look.nraised++] = v;
    }
}

void pel_gfx_super(int step) {
    g_pel_look.super = step;
}

// The frame counter runs on: a cleared tag is 0, a value the counter skips, so no old range can
// match.
void pel_scene_act_start(void) {
    std::memset(s_keep, 0, sizeof s_keep);
}

void pel_scene_reset_for_test(void) {
    pel_scene_act_start();
    s_obj_frame = 1;
}

// Returns the mask, so 0 means either no keep or a slot out of range; in the latter case the
// outputs are left unwritten.
int pel_scene_keep_for_test(int slot, u16 *kept, u16 *seen) {
    if (slot < 0 || slot >= SLOTS) return 0;
    *kept = s_keep[slot].kept;
    *seen = s_keep[slot].seen;
    return s_keep[slot].mask;
}
