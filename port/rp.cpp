// The extended edition's switch and its run-state record: the mode flag, the two fixed images
// of the record and the operations that do not depend on a running act.
#include "port/port.h"

#include "game/records/gvars.h"
#include "host/options.h"

#include <cstring>

rp_state g_rp;

namespace {

// Lives for the process: -1 until first read, then 0 or 1.
int s_rp_game = -1;
// The act the next slot start resumes at after the ending, 0 none.
int s_resume;

// The all-complete zone bytes: zones 0..4 {3, 3, 0, 1}, zones 5 and 6 {0, 0, 0, 1}.
void complete_zones(u8 *zones) {
    for (int z = 0; z < RP_ZONES; z++) {
        const u8 medals = z <= 4 ? RP_ACT_MEDALS_ALL : 0;
        zones[4 * z + 0] = medals;
        zones[4 * z + 1] = medals;
        zones[4 * z + 2] = 0;
        zones[4 * z + 3] = 1;
    }
}

int gems_won(const u8 *zones) {
    int n = 0;
    for (int z = 0; z < RP_ZONES; z++) n += zones[rp_gem_byte(z)] != 0;
    return n;
}

// The starting lives of a new game: the game's option word holds them minus one.
s16 start_lives(void) {
    return static_cast<s16>(mem_rs16(gt_at(GT_game_options, 1)) + 1);
}

} // namespace

int rp_on(void) {
    if (s_rp_game < 0) s_rp_game = platform_arg("reprise") ? 1 : 0;
    return s_rp_game == 1 && gv_rd(GV_demo_mode) == 0;
}

int rp_set_game(int game) {
    s_rp_game = game ? 1 : 0;
    return s_rp_game;
}

void rp_run_reset(rp_state *rec) {
    std::memset(rec, 0, sizeof *rec);
    for (int z = 0; z <= 4; z++) {
        rec->zones[4 * z + 0] = RP_ACT_MEDALS_LEFT;
        rec->zones[4 * z + 1] = RP_ACT_MEDALS_LEFT;
    }
}

void rp_run_complete(rp_state *rec) {
    complete_zones(rec->zones);
    rec->frontier = RP_FRONTIER_MAX;
    rec->challenges = RP_CHALLENGES_MAX;
}

int rp_zone_emerald(const rp_state *rec, int z) {
    return z >= 0 && z < RP_ZONES && rec->zones[rp_gem_byte(z)] != 0;
}

int rp_act_medals(const rp_state *rec, int i) {
    return i >= 0 && i < RP_MEDAL_ACTS && (rec->zones[rp_act_byte(i)] & 0x0F) == RP_ACT_MEDALS_ALL;
}

void rp_medals_done(int i) {
    if (i >= 0 && i < RP_MEDAL_ACTS) g_rp.zones[rp_act_byte(i)] |= RP_ACT_MEDALS_ALL;
}

int rp_emerald_count(void) {
    return gems_won(g_rp.zones);
}

int rp_frontier(const rp_state *rec) {
    if (rec->frontier == RP_FRONTIER_MAX && gems_won(rec->zones) < RP_ZONES) return 21;
    return rec->frontier + 1;
}

int rp_save_progress(int a) {
    return rp_on() ? rp_frontier(&g_rp) : a;
}

int rp_saving(void) {
    return !rp_on() || g_rp.run >= 0;
}

int rp_percent(const rp_state *rec, u32 score) {
    u8 zones[28];
    std::memcpy(zones, rec->zones, sizeof zones);
    int frontier = rec->frontier;
    int challenges = rec->challenges;
    if (rec->run != 0) {
        frontier = RP_FRONTIER_MAX;
        challenges = RP_CHALLENGES_MAX;
        complete_zones(zones);
    }
    int base = frontier + challenges + 3 * gems_won(zones);
    for (int i = 0; i < RP_MEDAL_ACTS; i++)
        base += (zones[rp_act_byte(i)] & 0x0F) == RP_ACT_MEDALS_ALL;
    const bool flag = score != static_cast<u32>(RP_BEST_MAX) && rec->run == 0;
    const int h = static_cast<int>(score / 3572u);
    const int ending = rec->done;
    // The last 26 points: the final stage reached, the ending and the score at its cap.
    if (frontier > 20) {
        if (ending == 0) return base + (flag ? 2 + h : 16);
        base += 12;
    }
    return base + (flag ? h : 14) + (ending == 2 ? 3 : 0);
}

int rp_challenge_open(const rp_state *rec, int i) {
    if (i < 0 || i > 21) return 0;
    if (rec->run != 0) return i <= 20 || rec->done != 0;
    if (i <= 20)
        return i < rec->challenges || (i == rec->challenges && rec->challenges < rec->frontier);
    return rec->done != 0 && rec->frontier <= rec->challenges;
}

void rp_score_add(int n) {
    gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + static_cast<u32>(n)));
}

void rp_game_set(void) {
    if (!rp_on()) return;
    if (g_rp.frontier == 0 && g_rp.run == 0) {
        rp_run_reset(&g_rp);
    } else if (g_rp.run != 0) {
        rp_run_complete(&g_rp);
        g_rp.run = RP_RUN_COMPLETE;
    }
    gv_wr(GV_score, g_rp.best);
    gv_wr(GV_continues, 0);
    gv_wr(GV_emerald_count, static_cast<u16>(rp_emerald_count()));
    if (s_resume) {
        gv_wr(GV_progress_step, static_cast<u16>(s_resume));
        s_resume = 0;
    } else {
        gv_wr(GV_lives, start_lives());
        gv_wr(GV_medal_count, 0);
    }
}

void rp_resume_set(int act) {
    s_resume = act;
}

int rp_resume_get(void) {
    return s_resume;
}

void rp_reset_for_test(void) {
    s_rp_game = -1;
    s_resume = 0;
    std::memset(&g_rp, 0, sizeof g_rp);
}
