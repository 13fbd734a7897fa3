// The region hooks: the flow flags the game stores with the port, the Japanese release's
// title-screen codes and the start zone they choose, and leaving the title menu.
#include "port/port.h"
#include "port/port_local.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/runtime/runtime.h"
#include "host/log.h"
#include "sound/snd_lib.h"

namespace {

constexpr int REGION_JP = 2;
// Frames of the attract demo on the release whose demos end by time.
constexpr int DEMO_FRAMES = 1800;
constexpr int CODE_STEPS = 4;
constexpr int CODE_COUNT = 7;
// The title-menu music step for leaving the menu without a game, and the older look's
// menu end.
constexpr int TITLE_MUSIC_ABANDON = 6;
constexpr int PEL_MENU_END = 4;

// The title codes, four button masks each in the pad_word layout. Which buttons make the
// release's codes is not known, so the table is empty and no code can complete.
constexpr region_title_code k_title_codes[CODE_COUNT] = {};

// Cleared at every start of the game program.
struct region_state {
    int level_loaded;  // 0 none; the game's value once a level's assets are in; -1 taken
    int quor_logo;     // the maker's logo was shown
    int demo_left;     // frames of the demo timer left
    int results_abort; // the results were abandoned
    u16 code_steps[CODE_STEPS];
};
region_state s_region;

// For the process.
const region_title_code *s_codes = k_title_codes;
int s_codes_told; // the empty table was reported

// 1 when any mask of the table is set.
bool codes_known(void) {
    for (int c = 0; c < CODE_COUNT; c++)
        for (int k = 0; k < CODE_STEPS; k++)
            if (s_codes[c].masks[k]) return true;
    return false;
}

// The first code whose masks share a button with every stored entry 0..step, -1 none.
int code_matching(int step) {
    for (int c = 0; c < CODE_COUNT; c++) {
        int k = 0;
        while (k <= step && (s_region.code_steps[k] & s_codes[c].masks[k]) != 0) k++;
        if (k > step) return c;
    }
    return -1;
}

} // namespace

void region_load(void) {
    s_region = region_state{};
}

void region_vram_taken(void) {
    s_region.level_loaded = -1;
}

int region_level_loaded(void) {
    return s_region.level_loaded;
}

void region_set_level_loaded(int v) {
    s_region.level_loaded = v;
}

// 1 records that the logo was shown and answers 1; 0 answers the record.
int region_quor_logo(int set) {
    if (set) s_region.quor_logo = 1;
    return set ? 1 : s_region.quor_logo;
}

// 0 starts the timer and answers 0; nonzero counts one frame and answers 1 once it has run
// out (and goes on answering 1 until the timer is started again).
int region_demo_time(int step) {
    if (step == 0) {
        s_region.demo_left = DEMO_FRAMES;
        return 0;
    }
    if (s_region.demo_left > 0) s_region.demo_left--;
    return s_region.demo_left == 0;
}

// 1 raises the flag and answers 1; 0 clears it and answers what it was.
int region_results_abort(int set) {
    if (set) {
        s_region.results_abort = 1;
        return 1;
    }
    const int was = s_region.results_abort;
    s_region.results_abort = 0;
    return was;
}

int region_jp_title_cheat(int step) {
    if (!s_codes_told && !codes_known()) {
        s_codes_told = 1;
        v3d_log("region: the title codes are not known; they are off");
    }
    const u16 pressed = gv_rd(GV_pad1_pressed);
    if (pressed == 0 || static_cast<unsigned>(step) >= CODE_STEPS) return step;
    s_region.code_steps[step] = pressed;
    const int c = code_matching(step);
    if (c < 0) return 0;
    if (step < CODE_STEPS - 1) return step + 1;
    if (!port_pel_skip(2)) SND_StartSeq(0, 0, 0, 0);
    return 10 * (c + 1);
}

void region_start_zone(void) {
    if (port_region() != REGION_JP || rp_on()) return;
    const u32 mode = gv_rd(GV_cheat_mode);
    if (mode < 20 || mode > 70 || mode % 10 != 0) return;
    const u32 zone = mode / 10;
    gv_wr(GV_progress_step, static_cast<u16>(3 * zone - 2)); // the zone's first act
    gv_wr(GV_emerald_count, 0);
}

void region_menu_abandon(void) {
    port_title_music(TITLE_MUSIC_ABANDON);
    port_pel_menu(PEL_MENU_END, 0, 0, 0);
}

void region_set_title_codes_for_test(const region_title_code *codes) {
    s_codes = codes ? codes : k_title_codes;
    s_codes_told = 0;
}
