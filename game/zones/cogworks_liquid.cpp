// Zone 6 (Cogworks): the liquid (splashes, the hero falling in and climbing out, loose birds
// floating up), the route starts' emitter, and the background art that follows the liquid and
// the streamed twelve-frame loop. The liquid helpers are shared with zone 7.
#include "game/zones/zones.h"
#include "game/zones/zones_local.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// reg_w(reg_cell_b(18)): the hero's cell, set by the caller
constexpr u32 SLOT_SIZE = 52;

// The hero's liquid words: the state (48 while in) and the fall-in countdown.
constexpr u32 P_LIQUID = PLAYER_REC_FLOAT_HEIGHT;
constexpr u32 P_LIQUID_COUNT = 136;
// Starting the accumulator at 63 brings the first art step sooner: with the rate climbing from 0
// it runs 64, 66, 69, 73, 78, 84 and passes 80 on the sixth frame.
constexpr u16 LIQUID_IN = 48, LIQUID_COUNT = 10, LIQUID_ACC_IN = 63;
constexpr u16 ANIM_FALL_IN = 12, ANIM_CLIMB_OUT = 14;
constexpr u16 SOUND_FALL_IN = 0xC1, SOUND_EMITTER_OFF = 0xB6;
// Kept below ANIM_ACC_STEP, so the art advances at most one step a frame; at 64 it advances on
// four frames out of five.
constexpr s16 LIQUID_RATE_MAX = 64;

// A splash slot's words.
constexpr u32 SPLASH_X = 6, SPLASH_X_FRAC = 8, SPLASH_Z = 10, SPLASH_Z_FRAC = 12, SPLASH_Y = 14,
              SPLASH_Y_FRAC = 16, SPLASH_FRAME = 26, SPLASH_TIMER = 28, SPLASH_CELL = 36;
// The pool word is a byte offset that takes the values 0, 52, 104 and 156; the next, 208, wraps to
// 0, which makes four slots used in turn.
constexpr u16 SPLASH_POOL_END = 207;

// A bird in the liquid rises by 0x6000 a frame until it is faster than 2.5 upward.
constexpr s32 BIRD_LIFT = 0x6000, BIRD_FASTEST = -0x28000;
constexpr s32 BIRD_DEPTH = 48;
constexpr u8 BIRD_KIND_LAST = 4;

// The emitter's bursts.
constexpr u16 EMITTER_PATTERN = 0x86E3;
constexpr u8 EMITTER_COUNTER = 4, EMITTER_RELOAD = 3, EMITTER_DIVIDER = 4;
constexpr u16 EMITTER_LIFE = 8;
constexpr u8 EMITTER_STEP = 4;
constexpr s16 EMITTER_SPARSE = 4; // above this count only every 16th frame bursts
constexpr u32 DIVIDER_TWO = 1;

// The liquid art and the streamed loop.
constexpr u16 ANIM_ACC_STEP = 80;
constexpr u16 ANIM_STEP = 512;
// Offsets 0 to 3584 in steps of 512 give art frames 0 to 7.
constexpr s16 ANIM_STEP_LAST = 4095;
constexpr u16 STREAM_WORDS = 64, STREAM_DEST = 0xDB80, STREAM_STEP = 256;
constexpr s16 STREAM_LAST = 3071;

s16 player_cell(void) {
    return reg_sw(reg_cell_b(18));
}
u8 shape(s32 cell) {
    return static_cast<u8>(zone_cell(cell) & 0xFFu);
}
void sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}

void rate_rise(void) {
    const s16 r = static_cast<s16>(gv_rd(GV_liquid_rate));
    if (r < LIQUID_RATE_MAX) gv_wr(GV_liquid_rate, static_cast<u16>(r + 1));
}
void rate_fall(void) {
    const u16 r = gv_rd(GV_liquid_rate);
    if (r != 0) gv_wr(GV_liquid_rate, static_cast<u16>(r - 1));
}

// Turns the cell back into a position: 0x6B68 gives X 52 * 32 + 10 = 1674 and Y 107 * 32 + 9 =
// 3433. The height is the hero's floor, which fits because the caller gets here only while he
// stands on that cell.
void place_splash(u32 slot, s16 cell) {
    const u16 c = static_cast<u16>(cell);
    mem_w16(slot + SPLASH_CELL, c);
    mem_w16(slot + ZONE_SLOT_ANIM_POS, 6);
    mem_w16(slot + SPLASH_FRAME, 0xFFFF);
    mem_w16(slot + SPLASH_TIMER, 32);
    mem_w16(slot + SPLASH_X, static_cast<u16>((c & 0xFFu) / 2u * 32u + 10u));
    mem_w16(slot + SPLASH_Y, static_cast<u16>((c >> 8) * 32u + 9u));
    mem_w16(slot + SPLASH_Z, zone_p16(PLAYER_REC_FLOOR_Z));
    mem_w16(slot + SPLASH_X_FRAC, 0);
    mem_w16(slot + SPLASH_Z_FRAC, 0);
    mem_w16(slot + SPLASH_Y_FRAC, 0);
    reg_set_l(reg_cell_b(11), slot);
    G_World_ToScreen();
}

// The emitter's burst table entry for this burst: offset d from the table word.
u32 emitter_entry(void) {
    // A word of zero or more is itself the offset of a fixed entry. A negative one selects the
    // second half of the table, where the step byte moves on by 4 after each burst.
    const s16 word = zone_ws16(CW_EMIT_TABLE);
    const u32 d = word >= 0 ? static_cast<u32>(word)
                            : mem_r8(zone_work(CW_EMIT_STEP)) + CW_EMITTER_SECOND_HALF;
    return zone_table_long(cw_ptr(CW_PTR_EMITTER)) + d;
}

// A non-zero X marks the emitter as running. The count drops every frame, and bursts come on
// multiples of 16 and then on 4, 2 and 0: a count of 33 bursts at 32, 16, 4, 2 and 0. Going below
// zero clears X and plays the closing sound.
void emitter(void) {
    if (zone_w16(CW_EMIT_X) == 0) return;
    const s16 count = static_cast<s16>(zone_w16(CW_EMIT_COUNT) - 1);
    zone_set_w16(CW_EMIT_COUNT, static_cast<u16>(count));
    if (count < 0) {
        zone_set_w16(CW_EMIT_X, 0);
        sound(SOUND_EMITTER_OFF);
        return;
    }
    if (count & 1) return;
    if (count > EMITTER_SPARSE && (count & 15) != 0) return;
    const u32 entry = emitter_entry();
    const u16 dy = mem_r16(entry + CW_EMITTER_DY), id = mem_r16(entry + CW_EMITTER_SOUND);
    zone_effect_sprite({zone_w16(CW_EMIT_X), static_cast<u16>(zone_w16(CW_EMIT_Y) + dy),
                        EMITTER_PATTERN, EMITTER_COUNTER, EMITTER_RELOAD,
                        zone_divider_phase(DIVIDER_TWO), EMITTER_DIVIDER, EMITTER_LIFE});
    const u32 step = zone_work(CW_EMIT_STEP);
    mem_w8(step, static_cast<u8>(mem_r8(step) + EMITTER_STEP));
    if (id != 0) sound(id);
}

} // namespace

// Makes one splash each time the hero steps onto a new splash cell. Standing on a route leaves the
// remembered cell as it is; leaving the ground or the splash shape clears it, so landing on the
// same cell splashes again.
void zone_liquid_splash(u32 first_slot, u32 pool_word, u32 cell_word) {
    const bool standing = zone_p16(PLAYER_REC_GROUND) != 0;
    const bool route = zone_p16(PLAYER_REC_PATH) != 0;
    if (standing && route) return;
    const s16 cell = player_cell();
    if (!standing || shape(cell) != ZONE_SHAPE_SPLASH) {
        zone_set_w16(cell_word, 0);
        return;
    }
    if (zone_ws16(cell_word) == cell) return;
    zone_set_w16(cell_word, static_cast<u16>(cell));
    place_splash(first_slot + zone_w16(pool_word), cell);
    u16 pool = static_cast<u16>(zone_w16(pool_word) + SLOT_SIZE);
    if (pool > SPLASH_POOL_END) pool = 0;
    zone_set_w16(pool_word, pool);
}

void zone_liquid_birds_float(void) {
    if (gv_rd(GV_liquid_contact) == 0) return;
    // When the spawn offset divided by 4 equals the bird count the search is skipped.
    const s16 released = static_cast<s16>(static_cast<s16>(gv_rd(GV_bird_spawn_offset)) >> 2);
    if (static_cast<u16>(released) == gv_rd(GV_bird_count)) return;
    for (u32 i = 0; i < GT_sprobj.count; i++) {
        const u32 s = gt_at(GT_sprobj, i);
        if (mem_r16(s + SPROBJ_X) == 0) continue;
        const u8 kind = mem_r8(s + SPROBJ_KIND);
        if (kind == 0 || kind > BIRD_KIND_LAST) continue;
        if (shape(mem_rs16(s + SPROBJ_MAP_CELL)) != ZONE_SHAPE_LIQUID) continue;
        if (mem_rs16(s + SPROBJ_Z) > mem_rs16(s + SPROBJ_FLOOR) + BIRD_DEPTH) continue;
        const s32 vz = mem_rs32(s + SPROBJ_VEL_Z);
        if (vz < BIRD_FASTEST) return;
        mem_w32(s + SPROBJ_VEL_Z, static_cast<u32>(vz) - static_cast<u32>(BIRD_LIFT));
    }
}

// Stores the answer for the other liquid steps as well as returning it; a blocked hero, here one
// on a route, counts as out of the liquid.
u16 zone_liquid_contact(bool blocked) {
    const u16 in = !blocked && shape(player_cell()) == ZONE_SHAPE_LIQUID ? 1 : 0;
    gv_wr(GV_liquid_contact, in);
    return in;
}

// Works through the cases in order: hurt, still falling in, out of the liquid, already in, and
// entering. Each returns, so one applies per frame. The rate rises while he is in and falls while
// he is out, which speeds up or slows the art gradually.
void zone_liquid_state(void) {
    if (mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT) < 0) return;
    const u16 countdown = zone_p16(P_LIQUID_COUNT);
    // For these 10 frames contact is not looked at, so the fall-in cannot be cut short by leaving
    // the cell.
    if (countdown != 0) {
        zone_pw16(P_LIQUID_COUNT, static_cast<u16>(countdown - 1));
        rate_rise();
        return;
    }
    if (gv_rd(GV_liquid_contact) == 0) {
        // The climb-out happens once, on the first frame without contact, because it clears the
        // liquid word; later frames only lower the rate.
        if (zone_p16(P_LIQUID) != 0) {
            zone_pw16(PLAYER_REC_ACTION, 0);
            zone_pw16(P_LIQUID, 0);
            zone_pw16(PLAYER_REC_BUSY, 0);
            zone_pw16(PLAYER_REC_ANIM, ANIM_CLIMB_OUT);
        }
        rate_fall();
        return;
    }
    if (zone_p16(P_LIQUID) != 0) {
        rate_rise();
        return;
    }
    // Passing over the liquid in the air does not start the fall and leaves the rate unchanged.
    if (zone_p16(PLAYER_REC_GROUND) == 0) return;
    zone_pw16(P_LIQUID, LIQUID_IN);
    gv_wr(GV_liquid_anim_acc, LIQUID_ACC_IN);
    zone_pw16(PLAYER_REC_ANIM, ANIM_FALL_IN);
    zone_pw16(P_LIQUID_COUNT, LIQUID_COUNT);
    zone_pw16(PLAYER_REC_ACTION, 0);
    sound(SOUND_FALL_IN);
    rate_rise();
}

void zone_liquid_art(u32 step_word) {
    const u16 rate = gv_rd(GV_liquid_rate);
    if (rate == 0) return;
    const u16 a = static_cast<u16>(rate + gv_rd(GV_liquid_anim_acc));
    if (static_cast<s16>(a) < static_cast<s16>(ANIM_ACC_STEP)) {
        gv_wr(GV_liquid_anim_acc, a);
        return;
    }
    // The remainder is carried over rather than dropped, so the average speed follows the rate: 84
    // leaves 4 for the next frame.
    gv_wr(GV_liquid_anim_acc, static_cast<u16>(a - ANIM_ACC_STEP));
    gv_wr(GV_art_anim_request, 1);
    const s16 step = zone_ws16(step_word);
    gv_wr(GV_art_anim_frame,
          static_cast<u32>(static_cast<s32>(step / static_cast<s16>(ANIM_STEP))));
    s16 next = static_cast<s16>(static_cast<u16>(step) + ANIM_STEP);
    if (next > ANIM_STEP_LAST) next = 0;
    zone_set_w16(step_word, static_cast<u16>(next));
}

// The birds are handled before contact is refreshed, so they go by the value from the previous
// frame, while the hero's state uses the new one. The caller must have set reg_cell_b(11) to the
// first splash slot and reg_cell_b(18) to the hero's cell.
void G_Cogworks_UpdateLiquid(void) {
    zone_liquid_splash(reg_l(reg_cell_b(11)), CW_SPLASH_POOL, CW_SPLASH_CELL);
    zone_liquid_birds_float();
    zone_liquid_contact(zone_p16(PLAYER_REC_PATH) != 0);
    zone_liquid_state();
    emitter();
}

void G_Cogworks_StreamArt(void) {
    zone_liquid_art(CW_ANIM_STEP);
    // Runs ahead of the divider test so that the liquid art can advance on any frame; the streamed
    // loop below moves only when the divider reads 0.
    if (zone_divider(DIVIDER_TWO) != 0) return;
    const s16 off = zone_ws16(CW_ART_OFFSET);
    const u32 source = zone_table_long(zone_level_ptr(LEVEL_PTR_ANIM_ART)) +
                       static_cast<u32>(static_cast<s32>(off));
    zone_dma_request(source, STREAM_DEST, STREAM_WORDS);
    s16 next = static_cast<s16>(static_cast<u16>(off) + STREAM_STEP);
    // Offsets 0 to 2816 in steps of 256 make the twelve frames; 3072 wraps to 0.
    if (next > STREAM_LAST) next = 0;
    zone_set_w16(CW_ART_OFFSET, static_cast<u16>(next));
}
