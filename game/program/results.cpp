// The results sheets after an act and after a special stage: the sheet picture, the act time
// and the bonuses counted into the score one unit a frame.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/records/program_records.h"

#include "game/runtime/port_calls.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/regs.h"
#include "video/spe.h"

namespace {

// Texts of the program.
constexpr u32 STR_NUMBER = 0x06039268u;   // "%d00"
constexpr u32 STR_ZERO = 0x06039270u;     // "0"
constexpr u32 STR_TIME_0 = 0x07000374u;   // "%d:0%d"
constexpr u32 STR_TIME = 0x0700037Cu;     // "%d:%d"
constexpr u32 STR_FONTS = 0x07000390u;    // "FONTS"
constexpr u32 STR_FONTS_SS = 0x060395D8u; // "FONTS", the special stage's copy
constexpr u32 STR_SCOREB = 0x07000384u;
constexpr u32 STR_SCORE7 = 0x07000398u;
constexpr u32 STR_SCOREA = 0x070003A4u;
constexpr u32 STR_SCORE6 = 0x070003B0u;
constexpr u32 STR_SCORE2 = 0x070003BCu;
constexpr u32 STR_SCORE9 = 0x070003C8u;
constexpr u32 STR_SCORE1 = 0x070003D4u;
constexpr u32 STR_SCORE5 = 0x06039B28u;
constexpr u32 STR_SCORE3 = 0x06039B34u;
constexpr u32 STR_SCORE4 = 0x06039B40u;
constexpr u32 STR_SCORE8 = 0x06039B4Cu;

// The sheet: loaded to low work RAM, copied to sprite VRAM + 0x40000.
constexpr u32 SHEET_BUFFER = 0x00270000u;
constexpr u32 SHEET_IN_SPE = 0x40000u;
// Enough for the 320 x 224 picture (71680 bytes), the characters behind it and the time sign.
// 0x40000 + 88512 ends at byte 0x559C0, which is texture word 0xAB38.
constexpr u32 SHEET_ACT_BYTES = 88512;
// 57344 bytes more than an act sheet: seven gems of eight frames, 1024 bytes a frame.
constexpr u32 SHEET_SPECIAL_BYTES = 145856;

constexpr u16 CHAR_CTRL = 0x0C00;
constexpr u16 CHAR_DRAW_MODE = 0x08A0; // 256-colour dots, pre-clipping and end codes off
constexpr u16 CHAR_COLOUR = 0x4100;
// The high byte is the width in units of 8 dots, the low byte the height: 0x04 * 8 = 32 and 0x20 =
// 32.
constexpr u16 CHAR_SIZE = 0x0420; // 32 x 32
// Places '0' right behind the sheet picture: (48 + 278) * 128 = 0xA300, in units of 8 bytes, is
// byte 0x51800, or 0x40000 + 320 * 224.
constexpr u32 CHAR_TEXTURE_BIAS = 278;
// Counts units of 8 bytes, so 0x8000 is byte 0x40000 and must move together with SHEET_IN_SPE.
constexpr u16 SHEET_TEXTURE = 0x8000;
constexpr u16 SHEET_SIZE = 0x28E0;       // 320 x 224
constexpr u16 TIME_CAP_TEXTURE = 0xAA60; // the "9:59" sign for times beyond it
constexpr u16 TIME_CAP_SIZE = 0x0918;    // 72 x 24
// 9 minutes 59 seconds at 60 frames a second: 599 * 60.
constexpr s32 TIME_CAP_FRAMES = 35940;

constexpr u32 NUMBER_PLACES = 7;
constexpr u32 TEXT_STACK = 68;

constexpr s32 TALLY_FRAMES = 420;
// Once nothing is left to count, the counter goes from 0 to -50, which holds the final numbers for
// 50 more frames.
constexpr s32 TALLY_END = -49; // the screens run while the counter is at least this
constexpr u32 RESULTS_JINGLE = 23;

constexpr u32 tally_count(u32 k) {
    return GT_results_tally.addr + RESULTS_TALLY_COUNTS + 4 * k;
}
// The read is signed because the wait counter goes below zero before a screen ends.
s32 tally_rd(u32 off) {
    return mem_rs32(GT_results_tally.addr + off);
}
void tally_wr(u32 off, s32 v) {
    mem_w32(GT_results_tally.addr + off, static_cast<u32>(v));
}

// One character of the sheet's digit art at (x, y); spaces only take their place.
void draw_char(u32 c, s32 x, s32 y) {
    if (c == ' ') return;
    // One character is 32 x 32 dots of one byte, 1024 bytes or 128 texture units, hence the factor
    // 128.
    spe_list_sprite(CHAR_CTRL, CHAR_DRAW_MODE, CHAR_COLOUR,
                    static_cast<u16>((c + CHAR_TEXTURE_BIAS) * 128), CHAR_SIZE, x, y);
}

int jp(void) {
    return port_region() == 2;
}

// Has to run before anything is drawn from the sheet, because the drawing code uses fixed texture
// words inside the area filled here.
void load_sheet(u32 folder, u32 name, u32 bytes) {
    G_Cd_LoadFileThunk(folder, name, SHEET_BUFFER);
    // A missing sheet leaves whatever the buffer held, as on the console.
    G_Mem_Copy(gv_rd(GV_spe_vram) + SHEET_IN_SPE, SHEET_BUFFER, bytes);
}

// Where an act screen draws: the time, the y of counts 0-4 (0: not drawn), the score and the
// units tallied.
struct act_layout {
    s32 time_x, time_y;
    s32 count_y[RESULTS_TALLY_COUNT_N];
    s32 score_y, tallied_y;
    // When 0, act_screen still stores the blend level of 255 but does not apply it.
    int apply_blend;
};
constexpr act_layout k_full = {63, 49, {93, 113, 132, 151, 171}, 47, 196, 1};
// A y of 0 only hides a count; the tally would still add it to the score, so the callers pass 0
// for the hidden ones.
constexpr act_layout k_bird = {62, 61, {118, 140, 162, 0, 0}, 61, 188, 1};
constexpr act_layout k_boss = {66, 61, {125, 146, 0, 0, 0}, 61, 183, 0};
constexpr s32 COUNT_X = 150, COUNT_STEP = 17;
constexpr s32 SCORE_X = 207, SCORE_STEP = 15;

// The first act of a zone: progress_step (already past the cleared act) - 2 divisible by 3.
int first_act_of_zone(void) {
    // Steps 2, 5 and 8 give true, 3 and 4 false. The division is signed so that steps 0 and 1
    // leave -2 and -1; unsigned, step 1 would wrap to a multiple of 3.
    return (static_cast<s32>(gv_rd(GV_progress_step)) - 2) % 3 == 0;
}

void act_screen(const act_layout &l, u32 sheet, const s32 (&counts)[RESULTS_TALLY_COUNT_N]) {
    load_sheet(STR_FONTS, sheet, SHEET_ACT_BYTES);
    gv_wr(GV_blend_level, 255);
    if (l.apply_blend) G_Bg_ApplyBlendLevel();
    G_Cd_PlayTrackOnce(RESULTS_JINGLE, 0);
    // The counts must be in place before G_Results_InitTally, which derives the wait from the
    // largest of them.
    for (u32 k = 0; k < RESULTS_TALLY_COUNT_N; k++)
        mem_w32(tally_count(k), static_cast<u32>(counts[k]));
    G_Results_InitTally();
    G_Fade_InFromBlack(4096);
    while (tally_rd(RESULTS_TALLY_WAIT) >= TALLY_END) {
        // A soft reset leaves at once, without the fade-out and the closing wait.
        if (jp() && gv_rd(GV_soft_reset) == 1) {
            port_results_abort(1);
            return;
        }
        G_Results_DrawBackdrop();
        G_Results_DrawTime(l.time_x, l.time_y);
        for (u32 k = 0; k < RESULTS_TALLY_COUNT_N; k++)
            if (l.count_y[k])
                G_Results_DrawNumber(mem_rs32(tally_count(k)), COUNT_X, l.count_y[k], COUNT_STEP);
        G_Results_DrawNumber(tally_rd(RESULTS_TALLY_SHOWN), SCORE_X, l.score_y, SCORE_STEP);
        G_Results_DrawNumber(tally_rd(RESULTS_TALLY_TALLIED), COUNT_X, l.tallied_y, COUNT_STEP);
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
        // Stepping comes after drawing, so the first frame shows the untouched counts and the last
        // one the finished totals.
        G_Results_TallyStep();
    }
    G_Fade_OutToBlack(4096);
    sys_wait_frames(8);
}

// Gems of the special-stage sheet.
constexpr u16 GEM_TEXTURE = 0xAB38;
// Eight frames of GEM_FRAME: 8 * 0x80.
constexpr u16 GEM_STEP = 0x400; // one gem's eight frames
constexpr u16 GEM_FRAME = 0x80; // one 32 x 32 frame
constexpr u16 GEM_COLOUR = 0x4300;
constexpr u16 GEM_SIX_COLOUR = 0x4100; // the sixth gem's bank
constexpr u32 GEMS_ALL = 7;

} // namespace

// The bonus is in hundreds of points, as the "00" of the number text shows. 3600 frames give 100,
// 3601 give 50 and 7201 give 25; the shift drops fractions, so it reaches 0 above 25200 frames,
// before the 32400 limit. port_rp_time_bonus has the last word on the value.
u32 G_Results_TimeBonus(void) {
    const s32 t = gv_rd(GV_goal_time);
    s32 bonus = 0;
    if (t <= 32400) {
        bonus = 100;
        // Halved for every full or started minute beyond the first.
        for (s32 over = t - 3600; over > 0; over -= 3600) bonus >>= 1;
    }
    return static_cast<u32>(port_rp_time_bonus(bonus));
}

void G_Results_InitTally(void) {
    tally_wr(RESULTS_TALLY_WAIT, TALLY_FRAMES);
    port_rp_score_cap();
    tally_wr(RESULTS_TALLY_SHOWN, port_rp_score_shown(static_cast<s16>(gv_rd(GV_score))));
    tally_wr(RESULTS_TALLY_TALLIED, 0);
    u32 largest = 0;
    for (u32 k = 0; k < RESULTS_TALLY_COUNT_N; k++) {
        const u32 c = mem_r32(tally_count(k));
        if (c > largest) largest = c;
    }
    const s32 wait = static_cast<s32>(static_cast<u32>(TALLY_FRAMES) - largest);
    // Starting the count later for larger counts keeps the screen's length constant. With a
    // largest count of 100 the wait is 320 frames, then 100 frames count and 50 hold: 470, as for
    // any largest count up to 420. Beyond that the wait is 0 and the screen grows longer.
    tally_wr(RESULTS_TALLY_WAIT, wait < 0 ? 0 : wait);
}

// Does nothing but count the wait down until it reaches 0. From then on each nonzero count gives
// up one unit per call, so several counts running together raise the score and the tallied total
// by several units in one frame.
void G_Results_TallyStep(void) {
    s32 wait = tally_rd(RESULTS_TALLY_WAIT);
    if (wait <= 0) {
        for (u32 k = 0; k < RESULTS_TALLY_COUNT_N; k++) {
            const u32 c = mem_r32(tally_count(k));
            if (!c) continue;
            mem_w32(tally_count(k), c - 1);
            tally_wr(RESULTS_TALLY_TALLIED, tally_rd(RESULTS_TALLY_TALLIED) + 1);
            gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + 1));
            // The cap is applied after every single unit, before the score is copied to the shown
            // value below.
            port_rp_score_cap();
            // Cancels the decrement below, so the counter stays at 0 while any count is left and
            // the closing hold starts only after the last one.
            wait = 1;
            tally_wr(RESULTS_TALLY_SHOWN, gv_rd(GV_score));
        }
    }
    tally_wr(RESULTS_TALLY_WAIT, static_cast<s32>(static_cast<u32>(wait) - 1));
    port_pel_music(9, 0);
}

void G_Results_DrawNumber(s32 value, s32 x, s32 y, s32 step) {
    const u32 buf = xlat_sp_lower(TEXT_STACK);
    // Zero has its own text because "%d00" would print it as "000".
    if (value != 0)
        kor_sprintf(buf, STR_NUMBER, value);
    else
        kor_sprintf(buf, STR_ZERO);
    const u32 len = kor_strlen(buf);
    // Right-aligns the text in seven places: 12 prints as "1200", so with x 150 and step 17 it
    // starts at 150 + 3 * 17 = 201. A text longer than seven characters starts left of x, through
    // the unsigned wrap.
    s32 cx = static_cast<s32>(static_cast<u32>(x) + (NUMBER_PLACES - len) * static_cast<u32>(step));
    for (u32 i = 0; i < len; i++) {
        draw_char(mem_r8(buf + i), cx, y);
        cx = static_cast<s32>(static_cast<u32>(cx) + static_cast<u32>(step));
    }
    // Must match the lowering above; the text buffer is console stack space and is released here.
    xlat_sp_raise(TEXT_STACK);
}

void G_Results_DrawTime(s32 x, s32 y) {
    const s32 t = port_rp_time_shown(gv_rd(GV_goal_time));
    // Returns before the stack is lowered, so this path has nothing to raise.
    if (t > TIME_CAP_FRAMES) {
        spe_list_sprite(CHAR_CTRL, CHAR_DRAW_MODE, CHAR_COLOUR, TIME_CAP_TEXTURE, TIME_CAP_SIZE, x,
                        y + 2);
        return;
    }
    const s32 minutes = t / 3600;
    // The normal game takes away 60 frames a minute here, so the seconds run short by one per
    // whole minute (3700 frames show 1:00); the extended edition's unit is 3600.
    const s32 unit = port_rp_minute_frames();
    const s32 r =
        static_cast<s32>(static_cast<u32>(t) - static_cast<u32>(unit) * static_cast<u32>(minutes));
    const s32 seconds = (r / 60) % 60;
    const u32 buf = xlat_sp_lower(TEXT_STACK);
    kor_sprintf(buf, seconds <= 9 ? STR_TIME_0 : STR_TIME, minutes, seconds);
    const u32 len = kor_strlen(buf);
    // The character advances are the words that end right before the bit mask table. "1:05" has
    // four characters and reads the words 16, 12, 8 and 4 bytes before it, so the text's length
    // decides which advances apply.
    const u32 steps = GT_bit_masks.addr - 4 * len;
    for (u32 i = 0; i < len; i++) {
        draw_char(mem_r8(buf + i), x, y);
        x = static_cast<s32>(static_cast<u32>(x) + mem_r32(steps + 4 * i));
    }
    xlat_sp_raise(TEXT_STACK);
}

// Has to come first in a frame: resetting the command count drops the previous frame's characters,
// and the count of 3 makes later sprites follow the sheet picture.
s32 G_Results_DrawBackdrop(void) {
    gv_wr(GV_spe_cmd_count, 2);
    spe_list_sprite(CHAR_CTRL, CHAR_DRAW_MODE, CHAR_COLOUR, SHEET_TEXTURE, SHEET_SIZE, 0, 0);
    gv_wr(GV_spe_cmd_count, 3);
    return port_results_view(1);
}

void G_Screen_ActResults_Full(void) {
    // The order must match count_y of the layout, since a count and its y share one index.
    const s32 counts[RESULTS_TALLY_COUNT_N] = {
        static_cast<s32>(G_Results_TimeBonus()), gv_rd(GV_ring_count), gv_rd(GV_goal_bonus),
        gv_rd(GV_partner_ring_count_a), gv_rd(GV_partner_ring_count_b)};
    act_screen(k_full, first_act_of_zone() ? STR_SCORE1 : STR_SCORE9, counts);
}

void G_Screen_ActResults_Twibbo(void) {
    const s32 counts[RESULTS_TALLY_COUNT_N] = {static_cast<s32>(G_Results_TimeBonus()),
                                               gv_rd(GV_ring_count), gv_rd(GV_goal_bonus), 0, 0};
    act_screen(k_bird, first_act_of_zone() ? STR_SCORE7 : STR_SCOREB, counts);
}

void G_Screen_ActResults_Boss(void) {
    const u16 layout = gv_rd(GV_map_layout);
    const u32 sheet = layout == 0x7B ? STR_SCOREA : layout == 0x8A ? STR_SCORE6 : STR_SCORE2;
    const s32 counts[RESULTS_TALLY_COUNT_N] = {static_cast<s32>(G_Results_TimeBonus()),
                                               gv_rd(GV_ring_count), 0, 0, 0};
    act_screen(k_boss, sheet, counts);
}

void G_Screen_ActResults(void) {
    port_pel_results(2, 0);
    switch (gv_rd(GV_map_layout)) {
    case 0x1A:
    case 0x1B:
    case 0x2A:
    case 0x2B:
    case 0x3A:
    case 0x3B:
    case 0x4A:
    case 0x4B:
    case 0x5A:
    case 0x5B: G_Screen_ActResults_Full(); break;
    case 0x1C:
    case 0x2C:
    case 0x3C:
    case 0x4C:
    case 0x5C:
    case 0x6C:
    case 0x7B:
    case 0x7C:
    case 0x8A: G_Screen_ActResults_Boss(); break;
    case 0x6A:
    case 0x6B:
    case 0x7A: G_Screen_ActResults_Twibbo(); break;
    // Any other layout shows no results screen and returns at once.
    default: break;
    }
}

void G_SpecialStage_Results(s32 life_won, s32 gem_won, s32 rings) {
    const u32 held = gv_rd(GV_emerald_count);
    port_pel_results(3, gem_won ? 1 : life_won ? 2 : 0);
    u32 sheet = STR_SCORE8;
    // held does not yet include the gem just won, hence the + 1: with 6 held, the seventh selects
    // the sheet for the full set. A gem takes precedence over a life.
    if (gem_won)
        sheet = held + 1 >= GEMS_ALL ? STR_SCORE4 : STR_SCORE3;
    else if (life_won)
        sheet = STR_SCORE5;
    load_sheet(STR_FONTS_SS, sheet, SHEET_SPECIAL_BYTES);
    gv_wr(GV_blend_level, 255);
    G_Bg_ApplyBlendLevel();
    G_Cd_PlayTrackOnce(RESULTS_JINGLE, port_region() == 0 ? 2 : 0);
    G_Fade_InFromBlack(4096);

    // The unused counts are cleared too, because the tally adds all of them and an earlier screen
    // may have left values there.
    mem_w32(tally_count(0), 0);
    mem_w32(tally_count(1), static_cast<u32>(rings));
    mem_w32(tally_count(2), gem_won ? 100 : 0);
    mem_w32(tally_count(3), 0);
    mem_w32(tally_count(4), 0);
    G_Results_InitTally();

    // gem_won is added as a number here, so it has to be 0 or 1 for the right count of gems.
    const u32 gems = static_cast<u32>(gem_won) + held;
    u32 phase = 0;
    while (tally_rd(RESULTS_TALLY_WAIT) >= TALLY_END) {
        G_Results_DrawBackdrop();
        // The gems turn only on odd values of the frame counter.
        if (gv_rd(GV_screen_frames) & 1) phase++;
        if (static_cast<s32>(gems) > 0) {
            // Unlike the console, a gem count beyond what the list holds stops at the full
            // list instead of running on.
            for (u32 i = 0; i < gems; i++) {
                // Each gem is one frame ahead of its left neighbour, and & 7 wraps the turn: gem 1
                // at phase 7 is back at frame 0, texture 0xAB38 + 0x400 = 0xAF38.
                const u16 tex = static_cast<u16>(GEM_TEXTURE + GEM_STEP * i +
                                                 GEM_FRAME * ((i + (phase & 0xFF)) & 7));
                if (!spe_list_sprite(CHAR_CTRL, CHAR_DRAW_MODE,
                                     i == 5 ? GEM_SIX_COLOUR : GEM_COLOUR, tex, CHAR_SIZE,
                                     static_cast<s32>(20 + 40 * i), 45))
                    break;
            }
        }
        G_Results_DrawNumber(mem_rs32(tally_count(1)), COUNT_X, 115, COUNT_STEP);
        G_Results_DrawNumber(mem_rs32(tally_count(2)), COUNT_X, 139, COUNT_STEP);
        G_Results_DrawNumber(tally_rd(RESULTS_TALLY_SHOWN), COUNT_X, 81, COUNT_STEP);
        G_Results_DrawNumber(tally_rd(RESULTS_TALLY_TALLIED), COUNT_X, 173, COUNT_STEP);
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
        // Unlike act_screen, nothing fades out after the last step; the function returns with the
        // sheet still showing.
        G_Results_TallyStep();
    }
}
