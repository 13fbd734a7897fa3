// The extended edition's progress through a game: the new game, act clears, deaths, game over
// and the ending; the challenges with their par times and the time and score rules; the
// message screens.
#include "port/port.h"
#include "port/port_local.h"

#include "game/runtime/runtime.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"

#include <cstring>

namespace {

// Par times of acts 1..22 in seconds.
constexpr s16 s_par[RP_ACTS] = {30, 50, 40, 60, 70, 45, 65, 100, 80,  80,  70,
                                60, 80, 55, 30, 80, 40, 90, 70,  100, 140, 240};

// Reset at every new game.
s16 s_tc;        // the challenge flag
int s_walk;      // the act map should walk to the new frontier
int s_run_ended; // a score run ended at the final act
int s_100;       // the 100-percent message is pending

// The message screens' text, taken once from the port heap.
constexpr u32 TEXT_BYTES = 48;
u32 s_text;

constexpr int LAST_ACT = 22;     // the final stage
constexpr int AFTER_FINAL = 23;  // progress_step once the final stage is cleared
constexpr int RESUME_START = 1;  // the ending resumes at act 1 ...
constexpr int RESUME_FINAL = 21; // ... or, while the final stage still waits, at act 21
constexpr int TIME_CAP = 36000;  // the clock's cap in frames (10:00)
constexpr int CONSOLE_TIME_CAP = 35939;
constexpr int GIVE_UP_MASK = 0x0F00;
constexpr int GIVE_UP_BUTTONS = 0x0700; // the three face buttons, not Start
constexpr s16 HURT_RUNNING = -2;

constexpr u32 CD_TRACK_MESSAGE = 24;
constexpr s32 FADE_SPEED = 4096;
constexpr u32 BUTTON_AFTER = 16;     // frames before a button leaves a message screen
constexpr u32 TIME_OVER_AFTER = 120; // and, for TIME OVER, the frames after those
constexpr u32 LEAVE_FRAMES = 16;
constexpr u8 JOY_START = 0x80; // the joypad byte's Start bit (0 = held)

s16 start_lives(void) {
    return static_cast<s16>(mem_rs16(gt_at(GT_game_options, 1)) + 1);
}

int progress(void) {
    return static_cast<s16>(gv_rd(GV_progress_step));
}

void best_of_run(void) {
    const u16 score = gv_rd(GV_score);
    if (score > g_rp.best) g_rp.best = score;
}

// A score run over: the complete state's run and frontier and the best score kept.
void end_score_run(void) {
    g_rp.run = RP_RUN_COMPLETE;
    g_rp.frontier = RP_FRONTIER_MAX;
    best_of_run();
}

// Outside a challenge the clock shows whole seconds passed: 0 stays 0, else rounded down from
// the frame before.
int seconds_down(int t) {
    return t == 0 ? 0 : (t - 1) / 60;
}

// --- Message screens -------------------------------------------------------------------------

struct message_line {
    const char *text;
    u32 row;
};
constexpr message_line MSG_SUPER[4] = {
    {"      C O N G R A T U L A T I O N S", 6},
    {"      YOU HAVE UNLOCKED SUPER VELKO", 11},
    {"   COLLECT 50 RINGS AND THEN JUMP AND", 16},
    {"  PRESS COILRUSH TO TOGGLE SUPER VELKO", 19},
};
constexpr message_line MSG_100[4] = {
    {"      C O N G R A T U L A T I O N S", 7},
    {"            YOU HAVE REACHED", 11},
    {"           ONE HUNDRED PERCENT", 14},
    {"       SCORE RUN MODE NOW AVAILABLE", 18},
};
constexpr message_line MSG_TIME_OVER[1] = {{"TIME OVER", 0}};

u32 text_buffer(void) {
    if (s_text == 0 || s_text + TEXT_BYTES > mem_port_heap_next())
        s_text = mem_port_alloc(TEXT_BYTES);
    return s_text;
}

// One line through the game's text printer: x from its leading blanks, y from its row.
void print_line(const char *text, u32 x, u32 y) {
    const u32 buf = text_buffer();
    const size_t n = std::strlen(text);
    mem_fill(buf, 0, TEXT_BYTES);
    mem_write(buf, text, static_cast<u32>(n < TEXT_BYTES - 1 ? n : TEXT_BYTES - 1));
    G_Text_PrintString(buf, x, y);
}

void print_lines(const message_line *lines, u32 n) {
    for (u32 k = 0; k < n; k++) {
        const char *t = lines[k].text;
        u32 blanks = 0;
        while (t[blanks] == ' ') blanks++;
        print_line(t + blanks, 8 * blanks, 8 * lines[k].row);
    }
}

int soft_reset(void) {
    return gv_rd(GV_soft_reset) != 0;
}

int start_held(void) {
    return !(mem_r8(GV_pad_joypad.addr + 3) & JOY_START);
}

// A full-screen message over the game's font and default palette. Waits only through the
// game's frame wait and holds nothing across it.
void message(const message_line *lines, u32 n, int time_over) {
    region_vram_taken();
    G_Bge_ClearVram();
    G_Text_LoadFont();
    G_Pal_LoadDefault();
    if (!time_over) G_Cd_PlayTrackOnce(CD_TRACK_MESSAGE, 0);
    for (u32 frames = 0;; frames++) {
        gv_wr(GV_spe_cmd_count, 2);
        if (time_over)
            print_line(lines[0].text, 128, 96);
        else
            print_lines(lines, n);
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
        G_Fade_InFromBlack(FADE_SPEED);
        if (soft_reset()) break;
        if (frames >= BUTTON_AFTER && start_held()) break;
        if (time_over && frames >= BUTTON_AFTER + TIME_OVER_AFTER) break;
    }
    G_Snd_StopCd();
    G_Fade_OutToBlack(FADE_SPEED);
    for (u32 k = 0; k < LEAVE_FRAMES && !soft_reset(); k++) G_Sys_WaitFrame();
}

} // namespace

// --- Run-state operations --------------------------------------------------------------------

void rp_game_start(void) {
    if (gv_rd(GV_special_return) != 0) return;
    s_walk = 0;
    s_tc = 0;
    s_run_ended = 0;
    rp_run_reset(&g_rp);
}

int rp_challenge(void) {
    return s_tc != 0 && rp_on();
}

void rp_set_challenge(int flag) {
    s_tc = static_cast<s16>(flag != 0);
}

int rp_take_walk(void) {
    const int w = s_walk;
    s_walk = 0;
    return w;
}

void rp_score_run_start(void) {
    rp_state fresh;
    rp_run_reset(&fresh);
    std::memcpy(g_rp.zones, fresh.zones, sizeof g_rp.zones);
    g_rp.run = RP_RUN_SCORE;
    g_rp.frontier = 0;
    g_rp.challenges = 0;
    gv_wr(GV_progress_step, 1);
    gv_wr(GV_score, 0);
    gv_wr(GV_emerald_count, 0);
    gv_wr(GV_continues, 0);
    gv_wr(GV_special_prize_mode, 0);
    gv_wr(GV_lives, start_lives());
    rp_act_start(0);
}

void rp_menu_entry(void) {
    s_tc = 0;
    if (g_rp.run == RP_RUN_SCORE) return;
    if (g_rp.run == RP_RUN_NORMAL) {
        g_rp.best = gv_rd(GV_score);
        if (rp_percent(&g_rp, gv_rd(GV_score)) < 100) return;
        s_100 = 1;
        g_rp.run = RP_RUN_COMPLETE;
        g_rp.best = 0;
        rp_run_complete(&g_rp);
        gv_wr(GV_score, 0);
        return;
    }
    rp_run_complete(&g_rp);
    gv_wr(GV_score, g_rp.best);
}

int rp_message_pending(void) {
    if (!s_100) return 0;
    s_100 = 0;
    message(MSG_100, 4, 0);
    return 1;
}

// --- Game hooks ------------------------------------------------------------------------------

void rp_act_clear(void) {
    if (!rp_on()) return;
    const int p = progress();
    if (g_rp.run >= 0) {
        if (g_rp.frontier == p - 2) {
            if (g_rp.frontier <= 20) {
                s_walk = 1;
                g_rp.frontier = static_cast<s16>(p - 1);
            }
            if (p == AFTER_FINAL) g_rp.done = 1;
        } else {
            gv_wr(GV_progress_step, static_cast<u16>(p - 1));
        }
        return;
    }
    if (p == AFTER_FINAL) {
        g_rp.done = 2;
        end_score_run();
        s_run_ended = 1;
    } else if (p == LAST_ACT && gv_rd(GV_emerald_count) < 7) {
        end_score_run();
        s_run_ended = 1;
    }
}

int rp_death(void) {
    if (!rp_challenge()) return 0;
    message(MSG_TIME_OVER, 1, 1);
    rp_act_start(0);
    return 1;
}

int rp_game_over(void) {
    if (!rp_on()) return 0;
    gv_wr(GV_progress_step, 1);
    gv_wr(GV_lives, start_lives());
    if (g_rp.run == RP_RUN_SCORE) {
        end_score_run();
        rp_act_start(0);
        return 1;
    }
    if (g_rp.run == RP_RUN_NORMAL && g_rp.frontier == 0) {
        rp_run_reset(&g_rp);
        gv_wr(GV_score, 0);
        save_now_rp();
        return 0;
    }
    rp_act_start(0);
    return 1;
}

int rp_ending_done(void) {
    if (!rp_on()) return 0;
    if (save_session_active())
        save_now_rp();
    else
        save_keep_nosave();
    rp_resume_set(progress() > LAST_ACT || s_run_ended ? RESUME_START : RESUME_FINAL);
    s_run_ended = 0;
    return save_resume();
}

int rp_resume(void) {
    return rp_on() && rp_resume_get() != 0;
}

void rp_super_message(int won) {
    if (!rp_on() || won == 0 || gv_rd(GV_emerald_count) != 6) return;
    message(MSG_SUPER, 4, 0);
}

int rp_challenge_frozen(void) {
    return rp_challenge() && mem_r16(GT_act_exit.addr) != 0;
}

int rp_par_time(void) {
    const int p = progress();
    if (!rp_challenge() || p < 1 || p > LAST_ACT) return 0;
    return s_par[p - 1] * 60 + 1;
}

int rp_resume_time(int t) {
    if (!rp_on()) return t;
    if (rp_challenge()) return (t + 59) / 60 * 60 + 1;
    return seconds_down(t) * 60;
}

int rp_restart_time(int t) {
    if (!rp_on() || rp_challenge()) return t;
    return seconds_down(t) * 60;
}

int rp_time_shown(int t) {
    if (!rp_on()) return t;
    if (rp_challenge()) return (t + 59) / 60 * 60;
    return seconds_down(t) * 60;
}

int rp_time_cap(void) {
    return rp_on() ? TIME_CAP : CONSOLE_TIME_CAP;
}

int rp_minute_frames(void) {
    return rp_on() ? 3600 : 60;
}

int rp_time_over(void) {
    return rp_challenge() && gv_rd(GV_act_time) == 0 &&
           mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT) != HURT_RUNNING;
}

int rp_give_up(int pad) {
    if (!rp_challenge() || (pad & GIVE_UP_MASK) != GIVE_UP_BUTTONS) return 0;
    const int t = gv_rd(GV_act_time);
    const int p = progress();
    int hold = 1;
    if (p >= 1 && p <= LAST_ACT) {
        const int par = s_par[p - 1] * 60;
        if (par >= t) hold = 60 - (par - t) % 60;
    }
    rp_hud_hold((t + 59) / 60, hold);
    return 1;
}

void rp_challenge_results(void) {
    const int p = progress();
    if (!rp_challenge() || p < 2 || p > AFTER_FINAL) return;
    if (g_rp.challenges < p - 1) g_rp.challenges = static_cast<s16>(p - 1);
    const int left = (gv_rd(GV_goal_time) + 59) / 60;
    // Unlike the console, a goal in the clock's first frame (par x 60 + 1 frames left, one
    // second more than the par when rounded up) has used no time rather than -1 second, which
    // the results took as a time of 18 minutes.
    const int used = s_par[p - 2] - left;
    gv_wr(GV_goal_time, static_cast<u16>((used > 0 ? used : 0) * 60));
}

int rp_time_bonus(int a) {
    if (!rp_on()) return a;
    int g = gv_rd(GV_goal_time);
    if (!rp_challenge()) {
        if (g == 0) return 100;
        g -= 1;
    }
    const int s = g / 60;
    return s <= 539 ? 100 >> (s / 60) : 0;
}

void rp_score_cap(void) {
    if (rp_on() && gv_rd(GV_score) > RP_BEST_MAX) gv_wr(GV_score, RP_BEST_MAX);
}

int rp_score_shown(int a) {
    if (rp_on()) return static_cast<u16>(a);
    return static_cast<s16>(static_cast<u16>(a));
}

void rp_progress_reset_for_test(void) {
    s_tc = 0;
    s_walk = 0;
    s_run_ended = 0;
    s_100 = 0;
    s_text = 0;
}
