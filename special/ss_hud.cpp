// The special stage's HUD: quota messages, the ring counter and its number routines, the
// banners of the first checkpoint and the pause overlay.
#include "special/ss_hud.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_sound.h"
#include "special/ss_sprite.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/mem.h"

namespace {

// Fields of a HUD object's data (the screen-sprite fields and the object's own counter).
constexpr u32 HUD_FRAME = 20;
constexpr u32 HUD_SCALE = 22;
constexpr u32 HUD_SPRITE = 44;
constexpr u32 HUD_X = 48;
constexpr u32 HUD_Y = 52;
constexpr u32 HUD_DEPTH = 56;
// Each kind of object counts in its own way here: a moving message goes up by 5 a run, the to-go
// text up by 1 a run for its blink, a banner down from 90, and the ring counter up once a draw
// tick after the final quota is reached.
constexpr u32 HUD_COUNT = 64;

// One dot in 16.16 fixed point, the form of the X and Y fields: 155 * U is dot 155.
constexpr s32 U = 0x10000;
constexpr u16 HUD_SCALE_ONE = 0x0100;
constexpr u16 HUD_SCALE_QUOTA = 0x00E0; // 0.875

// hud_font frames: the digits from 28 on.
constexpr s16 HUD_DIGIT0 = 28;
constexpr s16 HUD_LETTER_S = 18;
// Any negative frame makes screen_sprite skip the draw, so a slot can be switched off without
// moving the slots after it.
constexpr s16 HUD_BLANK = -1;

// The message counter's phases.
constexpr s32 MSG_SLIDE_END = 200;
constexpr s32 MSG_REST_END = 500;
constexpr s32 MSG_END = 700;
// Steps of 5 from 0 give 40 runs of sliding in (5 to 200), 60 at rest (205 to 500) and 40 of
// flying out (505 to 700). The count of 705 is the first past the end.
constexpr s32 MSG_STEP = 5;

// The get-rings text's digit slots, right-aligned on the units at X 155; the rings-to-go
// text's at X 89, with the plural slot.
constexpr u32 GR_HUNDREDS = 4, GR_TENS = 5, GR_UNITS = 6;
constexpr s32 GR_UNITS_X = 155 * U;
constexpr u32 TG_HUNDREDS = 0, TG_TENS = 1, TG_UNITS = 2, TG_PLURAL = 8;
constexpr s32 TG_UNITS_X = 89 * U;

// The counter's places and its leave delay in draw ticks.
constexpr s32 RC_PANEL_X = 160 * U, RC_PANEL_Y = 30 * U;
constexpr s32 RC_COUNT_X = 150 * U, RC_COUNT_Y = 24 * U;
constexpr s32 RC_QUOTA_X = 185 * U, RC_QUOTA_Y = 38 * U;
constexpr s32 RC_LEAVE_TICKS = 30;
constexpr s32 RC_SHOWN_MAX = 999;

// Banners.
constexpr s32 BANNER_X = 160 * U, BANNER_Y = 90 * U;
constexpr s32 BANNER_LIFE = 90;
// The bob covers lives 78 down to 14. The banner stands still for lives 90 to 79 before it and for
// 13 to 2 after it.
constexpr s32 BANNER_BOB_FROM = 14, BANNER_BOB_STEPS = 64;

// The order of the values matters: the get-rings message compares the phase with <= and >= to
// choose between the first and the final quota.
constexpr u8 PH_FIRST_NEAR = 1, PH_FIRST_REACHED = 2, PH_FINAL_NEAR = 3, PH_FINAL_REACHED = 4;

s32 rd32(u32 a) {
    return mem_rs32(a);
}
s16 rd16(u32 a) {
    return mem_rs16(a);
}

// One object draws a whole text: its data is rewritten and drawn once per character. The sprite
// and scale stay as msg_spawn set them.
void screen_sprite(u32 data, s16 frame, s32 x, s32 y) {
    ss_ws32(data + HUD_X, x);
    ss_ws32(data + HUD_Y, y);
    if (frame < 0) return; // a blank keeps its place and draws nothing
    ss_ws16(data + HUD_FRAME, frame);
    // msg_spawn leaves the depth unset, so it has to be written before the draw.
    ss_ws32(data + HUD_DEPTH, 0);
    Ss_DrawScreenSprite(data);
}

// Sets every field a draw needs but leaves HUD_COUNT alone, so the ring counter can call it
// several times a tick without losing its leave delay.
void set_sprite(u32 data, u32 sprite, s16 frame, s32 x, s32 y, s32 depth, u16 scale) {
    ss_w32(data + HUD_SPRITE, sprite);
    ss_ws16(data + HUD_FRAME, frame);
    ss_ws32(data + HUD_X, x);
    ss_ws32(data + HUD_Y, y);
    ss_ws32(data + HUD_DEPTH, depth);
    ss_w16(data + HUD_SCALE, scale);
}

// Creates a message object on run list 2 and returns its data, not the record: the routine word
// belongs to the record, the drawing fields to the data. Position and depth are left to
// screen_sprite.
u32 msg_spawn(u32 routine) {
    const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
    const u32 data = rec + SS_OBJ_DATA;
    ss_ws32(data + HUD_COUNT, 0);
    ss_w32(data + HUD_SPRITE, ST_hud_font.addr);
    ss_ws16(data + HUD_FRAME, 2);
    ss_w16(data + HUD_SCALE, HUD_SCALE_ONE);
    ss_w32(rec + SS_OBJ_ROUTINE, routine);
    return data;
}

// The entries are signed 32-bit distances in the units of X, indexed by the digit 0 to 9. Callers
// add the entry of the digit just placed to reach the place on its left.
s32 adv_at(u32 table, s32 digit) {
    return rd32(table + 4u * static_cast<u32>(digit));
}

// Runs the counter of a moving message; 1 when the message has ended in this run.
int msg_run(u32 data, ss_table frames, ss_table speeds, ss_table xs) {
    // The counter moves on in logic ticks too, so the speed of a message does not depend on how
    // many ticks draw.
    const s32 k = rd32(data + HUD_COUNT) + MSG_STEP;
    ss_ws32(data + HUD_COUNT, k);
    // The end is reported in a draw tick. A counter that passes 700 in a logic tick stays past it,
    // so the next draw tick still sees the end.
    if (!ss_draw_tick()) return 0;
    return ss_msg_phases(data, k, frames.addr, speeds.addr, xs.addr);
}

void banner_run(u32 data) {
    const s32 life = rd32(data + HUD_COUNT);
    // The end is tested before the draw tick, so the object goes at life 1 in either kind of tick.
    // From 90 that is 89 runs counted down and the deletion in the 90th.
    if (life == 1) {
        ss_Obj_Delete(data);
        return;
    }
    ss_ws32(data + HUD_COUNT, life - 1);
    if (!ss_draw_tick()) return;
    const s32 e = life - BANNER_BOB_FROM;
    s32 y1 = BANNER_Y;
    if (e >= 0 && e <= BANNER_BOB_STEPS) {
        s32 s = 0;
        // A full turn is 65536, so 4096 a step makes 16 steps a turn and four turns over the bob.
        // The sine has 14 fraction bits: at e = 4 it is 16384, and 20 * 16384 is 5 dots, giving Y
        // 95. It is 0 at e = 64 and e = 0, so the bob starts and ends at the resting place without
        // a jump.
        ss_Math_SinCosTable(static_cast<u32>(e) * 4096u, &s, nullptr, nullptr);
        y1 = BANNER_Y + 20 * s;
    }
    // The three frames are drawn from the one record and only the middle one bobs. Y is written
    // for each frame because the record keeps the value of the draw before.
    for (s16 f = 0; f < 3; f++) {
        ss_ws16(data + HUD_FRAME, f);
        ss_ws32(data + HUD_Y, f == 1 ? y1 : BANNER_Y);
        Ss_DrawScreenSprite(data);
    }
}

} // namespace

// ---- Number routines --------------------------------------------------------------------------

s32 ss_SplitDigits(s32 v, s32 *hundreds, s32 *tens, s32 *units) {
    // Zero and negative values keep these zeros. 160 gives 1, 6, 0, while 1234 gives 12 hundreds,
    // which a caller with single-digit frames has to rule out first.
    s32 h = 0, t = 0, u = 0;
    if (v > 0) {
        h = v / 100;
        t = v % 100 / 10;
        u = v % 10;
    }
    // Any of the outputs may be null.
    if (hundreds) *hundreds = h;
    if (tens) *tens = t;
    if (units) *units = u;
    return u;
}

// With a first quota of 50, 37 rings give 13. Past the quota the result turns negative: 51 rings
// give -1, the same as outside phases 1 and 3, so only a positive result is a number to show.
s32 ss_RingsToGo(void) {
    const s32 rings = static_cast<s16>(ss_rd(SV_ss_rings));
    const u8 phase = ss_rd(SV_ss_stage_phase);
    if (phase == PH_FIRST_NEAR) return ss_rd(SV_ss_quota_first) - rings;
    if (phase == PH_FINAL_NEAR) return ss_rd(SV_ss_quota_final) - rings;
    return -1;
}

void ss_rc_draw_digits(u32 rec, s32 value, u32 adv) {
    // Unlike the console, a value of 1,000 or more shows 999: its hundreds would name a frame
    // beyond the ten of the digit definitions.
    if (value > RC_SHOWN_MAX) value = RC_SHOWN_MAX;
    s32 h, t, u;
    ss_SplitDigits(value, &h, &t, &u);
    ss_ws16(rec + HUD_FRAME, u);
    Ss_DrawScreenSprite(rec);
    // Leading zeros are dropped: 7 draws one digit and 0 draws a single 0, but 105 keeps its inner
    // zero because the hundreds are set. The drawing runs from the units leftwards since each
    // place depends on the width of the digit to its right.
    if (h == 0 && t == 0) return;
    ss_ws32(rec + HUD_X, rd32(rec + HUD_X) + adv_at(adv, u));
    ss_ws16(rec + HUD_FRAME, t);
    Ss_DrawScreenSprite(rec);
    if (h == 0) return;
    ss_ws32(rec + HUD_X, rd32(rec + HUD_X) + adv_at(adv, t));
    ss_ws16(rec + HUD_FRAME, h);
    Ss_DrawScreenSprite(rec);
}

// ---- Text -------------------------------------------------------------------------------------

void ss_TextStatic(u32 data, u32 frames, u32 speeds, u32 xs) {
    // The speeds table also holds the end mark: the first speed of 0 ends the text in all three
    // tables. Every character therefore needs a non-zero speed, blanks included. Frames and speeds
    // are 2 bytes apart, the X values 4.
    for (u32 i = 0; rd16(speeds + 2 * i) != 0; i++)
        screen_sprite(data, rd16(frames + 2 * i), rd32(xs + 4 * i), SS_HUD_TEXT_Y * U);
}

// Each position is computed afresh from k and the resting X, so nothing carries over between draws
// and skipped counts do no harm.
int ss_msg_phases(u32 data, s32 k, u32 frames, u32 speeds, u32 xs) {
    if (k > MSG_END) return 1;
    if (k > MSG_SLIDE_END && k <= MSG_REST_END) {
        ss_TextStatic(data, frames, speeds, xs);
        return 0;
    }
    for (u32 i = 0;; i++) {
        const s32 speed = rd16(speeds + 2 * i);
        if (speed == 0) break;
        const s32 x0 = rd32(xs + 4 * i);
        s32 x, y;
        if (k <= MSG_SLIDE_END) {
            // The characters close in on their resting places at their own speeds: with speed 3
            // one stands 300 dots to the right at k = 100 and at rest at k = 200. A negative speed
            // brings it in from the left.
            x = x0 + speed * (MSG_SLIDE_END - k) * U;
            y = SS_HUD_TEXT_Y * U;
        } else {
            // Out along the angle speed x 2048 (11.25 degrees a unit, clockwise from straight
            // up), k - 500 dots; the fractions drop toward minus infinity.
            const s32 d = k - MSG_REST_END;
            s32 s = 0, c = 0;
            // The slide speed serves again as the direction. Speed 8 gives 16384, a quarter turn,
            // so the sine is 16384 and the cosine 0: at k = 600 the character is 100 dots to the
            // right on the same line.
            ss_Math_SinCosTable(static_cast<u32>(speed) * 2048u, &s, &c, nullptr);
            x = x0 + ((s * d) >> 14) * U;
            y = (SS_HUD_TEXT_Y - ((c * d) >> 14)) * U;
        }
        screen_sprite(data, rd16(frames + 2 * i), x, y);
    }
    return 0;
}

// ---- Messages ---------------------------------------------------------------------------------

void ss_GetRingsMsg_Spawn(u32) {
    msg_spawn(SS_ADDR_GetRingsMsg);
    // The phase is read at the spawn, so the digits stay those of the quota announced even if the
    // phase changes while the message runs.
    const s32 quota = ss_rd(SV_ss_stage_phase) <= PH_FIRST_NEAR ? ss_rd(SV_ss_quota_first)
                                                                : ss_rd(SV_ss_quota_final);
    s32 h, t, u;
    ss_SplitDigits(quota, &h, &t, &u);
    const u32 adv = ST_hud_adv_large.addr;
    // The digits go into the text's shared tables, not into the object. They persist from one
    // message to the next, so each spawn has to set or blank all three slots: a 50 after a 100
    // would otherwise keep the old hundreds.
    ss_ws16(ss_at(ST_hud_gr_frames, GR_UNITS), HUD_DIGIT0 + u);
    ss_ws32(ss_at(ST_hud_gr_xs, GR_UNITS), GR_UNITS_X);
    // A quota of 120 puts 0 at X 155, 2 one advance of the 0 further and 1 one advance of the 2
    // beyond that. The tens are kept when they are 0 under a hundreds digit, as in 100.
    if (h != 0 || t != 0) {
        const s32 x5 = GR_UNITS_X + adv_at(adv, u);
        ss_ws16(ss_at(ST_hud_gr_frames, GR_TENS), HUD_DIGIT0 + t);
        ss_ws32(ss_at(ST_hud_gr_xs, GR_TENS), x5);
        if (h != 0) {
            ss_ws16(ss_at(ST_hud_gr_frames, GR_HUNDREDS), HUD_DIGIT0 + h);
            ss_ws32(ss_at(ST_hud_gr_xs, GR_HUNDREDS), x5 + adv_at(adv, t));
        } else {
            ss_ws16(ss_at(ST_hud_gr_frames, GR_HUNDREDS), HUD_BLANK);
        }
    } else {
        ss_ws16(ss_at(ST_hud_gr_frames, GR_TENS), HUD_BLANK);
        ss_ws16(ss_at(ST_hud_gr_frames, GR_HUNDREDS), HUD_BLANK);
    }
}

void ss_GetRingsMsg(u32 data) {
    if (!msg_run(data, ST_hud_gr_frames, ST_hud_gr_speeds, ST_hud_gr_xs)) return;
    // Unlike the console, which tests for phase 2 alone, every phase from 2 on counts as the
    // final announcement, as its spawn chose the final quota: a message still running when the
    // phase moves on to 3 makes no second counter.
    if (ss_rd(SV_ss_stage_phase) >= PH_FIRST_REACHED) {
        // The running counter reads this word at each draw, so the new quota appears on it when
        // the announcement has left the screen.
        ss_wr(SV_hud_quota_shown, ss_rd(SV_ss_quota_final));
    } else {
        const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
        // The count starts at 0 for the later leave delay. The drawing fields need no start value,
        // as ss_RingCounter sets them before each draw.
        ss_ws32(rec + SS_OBJ_DATA + HUD_COUNT, 0);
        ss_w32(rec + SS_OBJ_ROUTINE, SS_ADDR_RingCounter);
        ss_wr(SV_hud_quota_shown, ss_rd(SV_ss_quota_first));
    }
    ss_Obj_Delete(data);
}

void ss_NotEnoughMsg_Spawn(u32) {
    msg_spawn(SS_ADDR_NotEnoughMsg);
    ss_Snd_StartSeq(7, 0, 8);
}

void ss_NotEnoughMsg(u32 data) {
    if (msg_run(data, ST_hud_ne_frames, ST_hud_ne_speeds, ST_hud_ne_xs)) ss_Obj_Delete(data);
}

// No digits are prepared here: ss_ToGoMsg writes them at each draw, since the number changes while
// the text is up.
void ss_ToGoMsg_Spawn(u32) {
    msg_spawn(SS_ADDR_ToGoMsg);
}

void ss_ToGoMsg(u32 data) {
    const u8 phase = ss_rd(SV_ss_stage_phase);
    // The text has no time limit of its own; reaching either checkpoint is what removes it.
    if (phase == PH_FIRST_REACHED || phase == PH_FINAL_REACHED) {
        ss_Obj_Delete(data);
        return;
    }
    const s32 k = rd32(data + HUD_COUNT) + 1;
    ss_ws32(data + HUD_COUNT, k);
    if (k & 8) return; // blinks: drawn on counts 1 to 7, 16 to 23, ...
    if (!ss_draw_tick()) return;
    const s32 n = ss_RingsToGo();
    const u32 frames = ST_hud_tg_frames.addr;
    if (n == 1) {
        ss_ws16(ss_at(ST_hud_tg_frames, TG_PLURAL), HUD_BLANK);
        ss_ws16(ss_at(ST_hud_tg_frames, TG_UNITS), HUD_DIGIT0 + 1);
        ss_ws32(ss_at(ST_hud_tg_xs, TG_UNITS), TG_UNITS_X);
        ss_ws16(ss_at(ST_hud_tg_frames, TG_TENS), HUD_BLANK);
        ss_ws16(ss_at(ST_hud_tg_frames, TG_HUNDREDS), HUD_BLANK);
    } else {
        // Written again for every other number because the n == 1 branch blanks the slot in the
        // shared table.
        ss_ws16(ss_at(ST_hud_tg_frames, TG_PLURAL), HUD_LETTER_S);
        if (n <= 0) return; // nothing while the quota is reached, or outside phases 1 and 3
        s32 h, t, u;
        ss_SplitDigits(n, &h, &t, &u);
        const u32 adv = ST_hud_togo_adv.addr;
        ss_ws16(ss_at(ST_hud_tg_frames, TG_UNITS), HUD_DIGIT0 + u);
        ss_ws32(ss_at(ST_hud_tg_xs, TG_UNITS), TG_UNITS_X);
        const s32 x1 = TG_UNITS_X + adv_at(adv, u);
        // 105 shows 1, 0, 5, so a tens digit of 0 is set when there are hundreds; 7 shows the
        // units alone.
        if (h != 0 || t != 0) {
            ss_ws16(ss_at(ST_hud_tg_frames, TG_TENS), HUD_DIGIT0 + t);
            ss_ws32(ss_at(ST_hud_tg_xs, TG_TENS), x1);
        } else {
            ss_ws16(ss_at(ST_hud_tg_frames, TG_TENS), HUD_BLANK);
        }
        if (h != 0) {
            ss_ws16(ss_at(ST_hud_tg_frames, TG_HUNDREDS), HUD_DIGIT0 + h);
            ss_ws32(ss_at(ST_hud_tg_xs, TG_HUNDREDS), x1 + adv_at(adv, t));
        } else {
            ss_ws16(ss_at(ST_hud_tg_frames, TG_HUNDREDS), HUD_BLANK);
        }
    }
    ss_TextStatic(data, frames, ST_hud_tg_speeds.addr, ST_hud_tg_xs.addr);
}

// ---- Ring counter -----------------------------------------------------------------------------

void ss_RingCounter(u32 data) {
    // Logic ticks leave here, so the leave delay below counts draw ticks.
    if (!ss_draw_tick()) return;
    if (ss_rd(SV_ss_stage_phase) == PH_FINAL_REACHED) {
        const s32 n = rd32(data + HUD_COUNT) + 1;
        ss_ws32(data + HUD_COUNT, n);
        // The counter is still drawn for 30 draw ticks after the final quota is reached and is
        // deleted in the next one.
        if (n > RC_LEAVE_TICKS) {
            ss_Obj_Delete(data);
            return;
        }
    }
    set_sprite(data, ST_hud_panel_sprite.addr, 0, RC_PANEL_X, RC_PANEL_Y, 5, HUD_SCALE_ONE);
    Ss_DrawScreenSprite(data);
    // The object's one record serves the panel and both numbers in turn. X has to be set again for
    // each number because ss_rc_draw_digits leaves it at the last digit drawn.
    set_sprite(data, ST_hud_count_digits.addr, 0, RC_COUNT_X, RC_COUNT_Y, 0, HUD_SCALE_ONE);
    ss_rc_draw_digits(data, static_cast<s16>(ss_rd(SV_ss_rings)), ST_hud_adv_large.addr);
    const s32 quota = ss_rd(SV_hud_quota_shown);
    set_sprite(data, ST_hud_quota_digits.addr, 0, RC_QUOTA_X, RC_QUOTA_Y, 0, HUD_SCALE_QUOTA);
    ss_rc_draw_digits(data, quota, ST_hud_adv_small.addr);
}

// ---- Banners and the pause overlay ------------------------------------------------------------

void ss_banner_spawn(u32 sprite, u32 routine) {
    const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
    const u32 data = rec + SS_OBJ_DATA;
    set_sprite(data, sprite, 0, BANNER_X, BANNER_Y, 5, HUD_SCALE_ONE);
    ss_ws32(data + HUD_COUNT, BANNER_LIFE);
    ss_w32(rec + SS_OBJ_ROUTINE, routine);
}

void ss_BannerA_Spawn(u32) {
    ss_banner_spawn(ST_hud_banner_a.addr, SS_ADDR_BannerA);
}
void ss_BannerB_Spawn(u32) {
    ss_banner_spawn(ST_hud_banner_b.addr, SS_ADDR_BannerB);
}
// Both banners share banner_run; the sprite chosen at the spawn is what tells them apart.
void ss_BannerA(u32 data) {
    banner_run(data);
}
void ss_BannerB(u32 data) {
    banner_run(data);
}

void ss_DrawOverlay9F(u32) {
    // A fixed record instead of a pool object: the overlay can be drawn by a direct call while the
    // run lists are stopped by the pause.
    const u32 rec = ST_hud_overlay_rec.addr;
    set_sprite(rec, ST_hud_overlay_sprite.addr, 0, 160 * U, 112 * U, 0, HUD_SCALE_ONE);
    Ss_DrawScreenSprite(rec);
}
