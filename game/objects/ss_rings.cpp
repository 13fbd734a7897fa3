// The special-stage entry rings: a partner takes the hero's rings, shows its new count rising
// over the ring, and the deposit that takes its count past 49 asks for the special stage.
#include "game/runtime/runtime.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

constexpr u32 PTR_WEXLY = 16;    // obj_table_ptrs long 0x06089B64
constexpr u32 PTR_DRUMMLET = 18; // 0x06089B6C
static_assert(obj_table_ptr(PTR_WEXLY) == 0x06089B64u);
static_assert(obj_table_ptr(PTR_DRUMMLET) == 0x06089B6Cu);
// GV_digit_font_ptr.addr: long: the ten digit glyphs and a blank, 128 bytes each
constexpr u16 GLYPH_BYTES = 128;
constexpr u16 GLYPH_BLANK = 10;
constexpr u16 GLYPH_WORDS = 32;
constexpr u16 TYPE_DRUMMLET = 352;

constexpr u32 SS_HOLD = OBJ_SLOT_PARAMS;        // 120 at capture, down to 0
constexpr u32 SS_SHOW = OBJ_SLOT_PARAMS + 2;    // count display phase, 0 none
constexpr u32 SS_REQUEST = OBJ_SLOT_PARAMS + 4; // high byte 0xFF: this deposit passed 49
constexpr s16 HOLD_FRAMES = 120;
constexpr s16 RINGS_TAKEN_AT = 50;
constexpr s16 STAGE_COUNT = 49;
constexpr u16 SHOW_FIRST = 2;
constexpr u16 SHOW_STEP = 12;
constexpr u16 SHOW_LAST = 513;
constexpr u16 DIGIT_CHAR_OFFSET = 26;
constexpr u16 SOUND_RINGS = 176;

u16 digit_char(u32 s) {
    return static_cast<u16>((mem_r16(s + OBJ_SLOT_ATTR) & ~OBJ_ATTR_MIRROR) + DIGIT_CHAR_OFFSET);
}
// The glyph of digit d into the two characters at video address dest.
void draw_glyph(u16 d, u16 dest) {
    const u32 src = gv_rd(GV_digit_font_ptr) + u32{d} * GLYPH_BYTES;
    reg_set_l(reg_cell_b(0), src);
    obj_dma_request(src, GLYPH_WORDS, dest, 0);
}
void draw_count(u32 s, s16 count) {
    // Unlike the console, the count is shown limited to 0 to 999: there are glyphs for three
    // digits only, and a larger or negative count would read past them.
    const u16 c = static_cast<u16>(count < 0 ? 0 : count > 999 ? 999 : count);
    const u16 k = digit_char(s);
    // The transfer borrows the current-object cell; the slot waits in reg_cell(2).
    reg_set_l(reg_cell(2), s);
    draw_glyph(c >= 100 ? static_cast<u16>(c / 100) : GLYPH_BLANK, static_cast<u16>(k * 32));
    draw_glyph(c > 9 ? static_cast<u16>(c / 10 % 10) : GLYPH_BLANK, static_cast<u16>(k * 32 + 64));
    draw_glyph(static_cast<u16>(c % 10), static_cast<u16>(k * 32 + 128));
    reg_set_l(reg_cell_b(0), reg_l(reg_cell(2)));
}
// The partners' idle animation: at a choice position it jumps on, by the random word when the
// ring is idle, always while the hero is held.
struct choice {
    u16 at, to;
    u16 limit; // the jump is taken for a random word up to this
};
void choose(u32 s, const choice *cs, u32 n) {
    const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
    const bool holding = mem_r16(s + SS_HOLD) != 0;
    const u16 r = obj_enemy_random(0);
    for (u32 i = 0; i < n; i++) {
        if (cs[i].at != pos) continue;
        if (holding) {
            mem_w16(s + OBJ_SLOT_ANIM_POS, cs[i].to);
            reg_set_w(reg_cell(1), 0);
            return;
        }
        if (r <= cs[i].limit) {
            mem_w16(s + OBJ_SLOT_ANIM_POS, cs[i].to);
            return;
        }
    }
}
void partner(u32 ptr, const choice *cs, u32 n) {
    obj_step_anim_on_tick(obj_table_ptr(ptr));
    choose(obj_current(), cs, n);
    G_Obj_SpecialStageRing();
    G_Obj_UploadFrameArt();
}

// Wexly: 30 -> 36 for r up to 0x6000, 64 -> 70 for r below 0x8000.
constexpr choice WEXLY[] = {{30, 36, 0x6000}, {64, 70, 0x7FFF}};
// Drummlet: 2 -> 20 up to 0x5FFF, else 2 -> 48 up to 0x8000; 88 -> 94 below 0x8000. Held, the
// first choice of a position is taken.
constexpr choice DRUMMLET[] = {{2, 20, 0x5FFF}, {2, 48, 0x8000}, {88, 94, 0x7FFF}};

} // namespace

void G_Obj_SpecialStageRing_Wexly(void) {
    partner(PTR_WEXLY, WEXLY, 2);
}

void G_Obj_SpecialStageRing_Drummlet(void) {
    partner(PTR_DRUMMLET, DRUMMLET, 3);
}

void G_Obj_SpecialStageRing(void) {
    const u32 s = obj_current();
    const u16 k = digit_char(s);
    const bool drummlet = mem_r16(s + OBJ_SLOT_TYPE) == TYPE_DRUMMLET;
    s16 hold = mem_rs16(s + SS_HOLD);
    bool holding = hold != 0;
    if (!holding) {
        const s16 x = mem_rs16(s + OBJ_SLOT_X), y = mem_rs16(s + OBJ_SLOT_Y);
        const s16 px = plr_rs16(PLAYER_REC_X), py = plr_rs16(PLAYER_REC_Y);
        const s16 rings = gv_rd(GV_ring_count);
        if (plr_r16(PLAYER_REC_GROUND) != 0 && rings != 0 && static_cast<u16>(px + 8 - x) <= 16 &&
            static_cast<u16>(py + 8 - y) <= 16) {
            plr_w16(PLAYER_REC_WALK_X, static_cast<u16>(px < x ? x - 16 : x + 16));
            plr_w16(PLAYER_REC_FACING_TARGET, 0xF900);
            plr_w16(PLAYER_REC_WALK_Y, static_cast<u16>(y));
            plr_w16(PLAYER_REC_WALK_Z, plr_r16(PLAYER_REC_Z));
            hold = HOLD_FRAMES;
            mem_w16(s + SS_REQUEST, 0);
            const gvar<s16> count = drummlet ? GV_partner_ring_count_b : GV_partner_ring_count_a;
            const s16 before = gv_rd(count);
            const s16 after = static_cast<s16>(before + rings);
            gv_wr(count, after);
            if (after > STAGE_COUNT && before <= STAGE_COUNT) mem_w8(s + SS_REQUEST, 0xFF);
            draw_count(s, after);
            holding = true;
        }
    }
    if (holding) {
        mem_w32(GV_forced_input_frames.addr, 0x000200FFu);
        hold = static_cast<s16>(hold - 1);
        mem_w16(s + SS_HOLD, static_cast<u16>(hold));
        if (hold == 0) {
            plr_w16(PLAYER_REC_WALK_X, 0);
            if (mem_r16(s + SS_REQUEST) != 0) {
                gv_wr(GV_forced_input_frames, 100);
                gv_wr(GV_special_stage_request, drummlet ? 2 : 1);
            }
        }
    }
    if (hold == RINGS_TAKEN_AT) {
        mem_w16(s + SS_SHOW, SHOW_FIRST);
        obj_sound(SOUND_RINGS);
        gv_wr(GV_ring_count, 0);
        gv_wr(GV_ring_count_bcd, 0);
    }
    const u16 show = mem_r16(s + SS_SHOW);
    if (show != 0) {
        const s16 sy = mem_rs16(s + OBJ_SLOT_SCREEN_Y);
        const s16 sine = mem_rs16(obj_data_ptr(GV_sine_table_ptr.addr) + show + 1022);
        const u16 x = static_cast<u16>((mem_r16(s + OBJ_SLOT_SCREEN_X) & 0x7FFF) - 12);
        const u16 y = static_cast<u16>((sy < 0 ? -sy : sy) + (sine >> 9) - 30);
        obj_extra_sprite_queue(y, 1, k, x);
        obj_extra_sprite_queue(y, 1, static_cast<u16>(k + 2), static_cast<u16>(x + 8));
        obj_extra_sprite_queue(y, 1, static_cast<u16>(k + 4), static_cast<u16>(x + 16));
        const u16 next = static_cast<u16>(show + SHOW_STEP);
        mem_w16(s + SS_SHOW, next > SHOW_LAST ? 0 : next);
    }
}
