// The extended edition's HUD: the score and time entries after the game's own HUD, their
// slide, the time held after a give-up, and the room the crowded table leaves them.
#include "port/port.h"
#include "port/port_local.h"

#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/world/sprite_table.h"

namespace {

// Per act: reset at the player set-up.
s16 s_hud_pos = 136; // slide position, 136 when shown
s16 s_hud_away;      // frames the HUD stays slid away
s16 s_hold;          // frames a given-up time stays held
s16 s_hold_secs;     // the held time in seconds

// The digit art goes to patterns 1960 onward of the older console's VRAM image, the colon
// glyph after the ten digits.
constexpr u32 DIGIT_ART = 0x05C2EA00u;
constexpr u32 DIGIT_ART_BYTES = 1280;
constexpr u32 COLON_ART = DIGIT_ART + DIGIT_ART_BYTES;
constexpr u16 DIGIT_PATTERN = 0xC7A8; // + 2 per digit
constexpr u16 COLON_PATTERN = 0xC7BC;
constexpr u8 ENTRY_SIZE = 0x01; // 8 x 16 dots
constexpr u8 FIRST_LINK = 7;    // after the game's six HUD entries

// The colon, 8 x 16 dots of colour indexes: '1' 126, '7' 6, '.' 0.
constexpr const char *s_colon[16] = {
    "........", "........", "........", "..11....", "..117...", "..117...", "...77...", "........",
    "........", "........", "..11....", "..117...", "..117...", "...77...", "........", "........",
};

constexpr s16 POS_SHOWN = 136;
constexpr s16 POS_AWAY = 64;
constexpr s16 SCORE_ABOVE = 111;
constexpr s16 TIME_ABOVE = 87;
constexpr int SCORE_X = 424;
constexpr u16 TIME_Y = 156;
constexpr u32 SCORE_CAPPED = 5000000; // the cap's 50000 and its two zeros
constexpr int SECONDS_MAX = 599;
constexpr int BLINK_FROM = 540; // seconds
constexpr u16 BLINK_ABOVE = 23; // of the 32-frame divider word
constexpr u16 BLINK_X[4] = {16, 24, 32, 40};

// reg_w(reg_cell(1)): sprite-table entries used
// reg_w(reg_cell(0)): queued extra entries less one
constexpr int ROOM_LIMIT = 80;
constexpr int ROOM_LIMIT_AWAY = 69;
constexpr s16 AWAY_FRAMES = 120;

void upload_art(void) {
    mem_copy(DIGIT_ART, gv_rd(GV_digit_font_ptr), DIGIT_ART_BYTES);
    u8 rows[16 * 8];
    for (u32 r = 0; r < 16; r++)
        for (u32 c = 0; c < 8; c++) {
            const char ch = s_colon[r][c];
            rows[8 * r + c] = ch == '1' ? 126 : ch == '7' ? 6 : 0;
        }
    mem_write(COLON_ART, rows, sizeof rows);
    memw_note_range(DIGIT_ART, DIGIT_ART_BYTES + sizeof rows);
}

// Unlike the console, which wrote its entries at the cursor with no bound of its own, every
// entry goes through the world's writer, which refuses entry 127 and beyond; the count is what
// was written.
struct hud_writer {
    u32 written = 0;
    void put(u16 y, u16 pattern, int x) {
        if (world_sprite_append(y, ENTRY_SIZE, static_cast<u8>(FIRST_LINK + written), pattern,
                                static_cast<u16>(x)))
            written++;
    }
};

u16 digit(u32 d) {
    return static_cast<u16>(DIGIT_PATTERN + 2 * d);
}

void score_entries(hud_writer &w, int m) {
    if (gv_rd(GV_score) > RP_BEST_MAX) gv_wr(GV_score, RP_BEST_MAX);
    const u32 score = gv_rd(GV_score);
    u32 v = g_rp.run == RP_RUN_COMPLETE ? SCORE_CAPPED : score * 100;
    // A score of 0 shows a single 0.
    int j = 0;
    do {
        w.put(static_cast<u16>(s_hud_pos), digit(v % 10), SCORE_X + m - 8 * j);
        v /= 10;
        j++;
    } while (v != 0);
}

// The seconds shown: the held time while it runs (it stands still during an act's exit), else
// the clock rounded up in a challenge and down otherwise.
int time_seconds(void) {
    int secs;
    if (s_hold > 0) {
        secs = s_hold_secs;
        if (mem_r16(GT_act_exit.addr) == 0) s_hold--;
    } else {
        const int t = gv_rd(GV_act_time);
        secs = rp_challenge() ? (t + 59) / 60 : t == 0 ? 0 : (t - 1) / 60;
    }
    if (secs > SECONDS_MAX) secs = SECONDS_MAX;
    if (secs < 0) secs = 0;
    return secs;
}

void time_entries(hud_writer &w, int m, int secs) {
    const u16 patterns[4] = {digit(static_cast<u32>(secs / 60)), COLON_PATTERN,
                             digit(static_cast<u32>(secs % 60 / 10)),
                             digit(static_cast<u32>(secs % 10))};
    const bool blink = secs >= BLINK_FROM && mem_r16(gt_at(GT_frame_dividers, 9)) > BLINK_ABOVE;
    for (int k = 0; k < 4; k++) {
        const int x = blink ? BLINK_X[k] : s_hud_pos + 8 - m + 8 * k;
        if (x >= 0) w.put(TIME_Y, patterns[k], x);
    }
}

} // namespace

int rp_hud(void) {
    if (!rp_on()) return 0;
    upload_art();
    const int m = port_wide_extra();
    const s16 target = s_hud_away > 0 ? POS_AWAY : POS_SHOWN;
    if (s_hud_away > 0) s_hud_away--;
    s_hud_pos = static_cast<s16>(s_hud_pos - ((s_hud_pos - target) >> 4));
    const int secs = time_seconds();
    hud_writer w;
    if (s_hud_pos > SCORE_ABOVE) score_entries(w, m);
    if (s_hud_pos > TIME_ABOVE) time_entries(w, m, secs);
    return static_cast<int>(w.written);
}

int rp_hud_room(void) {
    if (!rp_on()) return 0;
    const int n = reg_sw(reg_cell(1)) + reg_sw(reg_cell(0));
    if (s_hud_away == 0 && n < ROOM_LIMIT) return n;
    if (s_hud_away != 0 && n < ROOM_LIMIT_AWAY) return n;
    s_hud_away = AWAY_FRAMES;
    return AWAY_FRAMES;
}

void rp_hud_hold(int secs, int frames) {
    s_hold_secs = static_cast<s16>(secs);
    s_hold = static_cast<s16>(frames);
}

void rp_hud_reset(void) {
    s_hud_pos = POS_SHOWN;
    s_hud_away = 0;
    s_hold = 0;
}
