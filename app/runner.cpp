// The runner's policy: the hand-over to the special stage and the movies, the restore of the
// game program at every start, the exit to the title and the runner's frame hook. host/hub.cpp
// keeps the re-entry point it jumps to; nothing on the paths that jump may need unwinding.
#include "app/runner.h"

#include "app/threads_cycle.h"

#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"

#include "disc/cdda.h"
#include "disc/movie.h"
#include "pelmora/pel.h"
#include "port/port.h"
#include "port/save_draw.h"
#include "special/special.h"
#include "video/render.h"

#include <cstdlib>
#include <cstring>

// The runner's calls, starting out at the real functions (s_c, runner_calls_for_test).
#define CALL_LIST_FILE  "app/runner_calls.inc"
#define CALL_LIST_TABLE runner_calls
#define CALL_LIST_VAR   s_c
#define CALL_LIST_DEFINE
#define RUN_CALL CALL_DOWN
#include "host/call_list.h"
#undef RUN_CALL

namespace {

constexpr u32 GOAL_JINGLE_PIECE = 19; // the special stage's goal jingle among the music pieces

int s_in_game;   // a game is being played
int s_in_module; // the runner is handling a hand-over

int s_special_at_read;
int s_demo_said;        // the log said the title's demo is playing
u32 s_special_at_frame; // 0 none
u16 s_special_at_kind;

// The test option "pokes": stores into the console image at given frames.
struct poke {
    u32 frame;
    u32 addr;
    u32 value;
    u32 bytes; // 1, 2 or 4
};
constexpr u32 POKES_MAX = 64;
poke s_pokes[POKES_MAX];
u32 s_poke_count;
int s_pokes_read;

void call(void (*fn)(void)) {
    if (fn) fn();
}

void music(int kind, int arg) {
    if (s_c.pel_port_music) s_c.pel_port_music(kind, arg);
}

void clear_bge_vram(void) {
    mem_fill(MEM_BGE_VRAM, 0, MEM_BGE_VRAM_SIZE);
}

int marker_is(const char *text) {
    return mem_equal(HUB_MARKER, text, 8);
}

// "BonusLev": runs the stage the game asked for and writes the answer.
void run_special_stage(void) {
    int partner = static_cast<int>(mem_r32(HUB_ARG0));
    u32 stage = mem_r32(HUB_ARG1);
    int prize = static_cast<int>(mem_r32(HUB_ARG2));
    mem_fill(HUB_WON, 0, 12);
    mem_w32(HUB_PRIZE, static_cast<u32>(prize));
    ss_result r;
    std::memset(&r, 0, sizeof r);
    call(s_c.klib_int_reset);
    xlat_reset_stack();
    if (s_c.pel_set_special_stage) s_c.pel_set_special_stage(1);
    int result = 1;
    if (s_c.pel_graphics && s_c.pel_graphics()) {
        if (!(s_c.pel_music_of && s_c.pel_music_of(GOAL_JINGLE_PIECE)))
            call(s_c.swap_sound_record_jingle);
        if (s_c.pel_special_rp) s_c.pel_special_rp(runner_rp_on());
        if (s_c.pel_special_stage_run)
            result = s_c.pel_special_stage_run(partner, stage, prize, &r);
    } else {
        music(PEL_MUSIC_PLAY, GOAL_JINGLE_PIECE);
        platform_set_stick_threshold(RUNNER_SS_STICK_THRESHOLD);
        if (s_c.ss_special_stage_run) result = s_c.ss_special_stage_run(partner, stage, prize, &r);
        platform_set_stick_threshold(0); // back to the default dead zone
        music(PEL_MUSIC_STOP, 0);
    }
    if (s_c.pel_set_special_stage) s_c.pel_set_special_stage(0);
    call(s_c.render_spe_clear);
    clear_bge_vram();
    // A stage abandoned for a quit (the window was closed during it) ends the program.
    if (result == 0 && !platform_exit_to_title_pending()) bios_execdmp();
    mem_w32(HUB_ARG0, 5);
    mem_w32(HUB_ARG1, 5);
    mem_w32(HUB_WON, r.won);
    mem_w32(HUB_RINGS, be16_load(r.rings_be));
    mem_w32(HUB_FRAMES, be16_load(r.frames_be));
    mem_write(HUB_MARKER, "GAMEREST", 8);
}

// "TRUEPLAY": answers at once, then plays the movie (or the older version's scene instead).
void run_movie(void) {
    int n = static_cast<int>(mem_r32(HUB_ARG0));
    mem_write(HUB_MARKER, "TRUEREST", 8);
    call(s_c.klib_int_reset);
    if (s_c.pel_lock) s_c.pel_lock(1);
    int played;
    if (n != 0)
        played = s_c.pel_seq_ending && s_c.pel_seq_ending(n);
    else
        played = s_c.pel_seq_intro_movie && s_c.pel_seq_intro_movie();
    if (!played && s_c.movie_play) s_c.movie_play(n);
    call(s_c.render_spe_clear);
    clear_bge_vram();
    if (s_c.pel_lock) s_c.pel_lock(0);
}

// Every entry at the re-entry point: the hand-over, then the game program from its start.
[[noreturn]] void enter(void) {
    s_in_module = 1;
    if (marker_is("BonusLev"))
        run_special_stage();
    else if (marker_is("TRUEPLAY"))
        run_movie();
    s_in_module = 0;
    if (platform_exit_to_title_pending() && s_in_game) exit_to_title();
    call(s_c.klib_int_reset);
    init_data_restore();
    hub_write_vectors();
    call(s_c.region_load);
    call(s_c.region_sound_reset);
    xlat_reset_stack();
    call(s_c.G_game_main);
    v3d_fatal("game_main returned");
}

// "frame,address,value[,bytes]" entries separated by ';', numbers in C notation (0x for hex),
// bytes 1, 2 or 4 (default 4). A malformed entry is named once and left out.
void pokes_read(void) {
    s_pokes_read = 1;
    s_poke_count = 0;
    const char *v = platform_arg("pokes");
    if (!v) return;
    const char *p = v;
    while (*p) {
        const char *end = std::strchr(p, ';');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        char item[96];
        if (n > 0 && n < sizeof item) {
            std::memcpy(item, p, n);
            item[n] = 0;
            unsigned long num[4] = {0, 0, 0, 4};
            int got = 0;
            bool bad = false;
            for (char *q = item; got < 4 && !bad;) {
                char *stop = nullptr;
                num[got] = std::strtoul(q, &stop, 0);
                bad = stop == q;
                got += bad ? 0 : 1;
                if (bad || *stop == 0) break;
                bad = *stop != ',';
                q = stop + 1;
            }
            const unsigned long f = num[0], b = num[3];
            const bool ok = !bad && got >= 3 && f > 0 && f <= 0xFFFFFFFFul &&
                            (b == 1 || b == 2 || b == 4) && s_poke_count < POKES_MAX;
            if (ok)
                s_pokes[s_poke_count++] = {static_cast<u32>(f), static_cast<u32>(num[1]),
                                           static_cast<u32>(num[2]), static_cast<u32>(b)};
            else
                v3d_log("options: pokes entry \"%s\" is not frame,address,value[,1|2|4] "
                        "(ignored)",
                        item);
        } else if (n > 0) {
            v3d_log("options: a pokes entry is too long (ignored)");
        }
        if (!end) break;
        p = end + 1;
    }
}

void pokes_frame(void) {
    if (!s_pokes_read) pokes_read();
    const u64 now = platform_frame_count();
    for (u32 i = 0; i < s_poke_count; i++) {
        const poke &k = s_pokes[i];
        if (k.frame == now) mem_w_sized(k.addr, k.value, k.bytes);
    }
}

// The game's calls up that the runner answers (port_calls.inc's APP_HOOK lines).
void answer_port_sprites_begin(void) {
    runner_sprites_begin();
}
void answer_port_sprites_end(void) {
    runner_sprites_end();
}
int answer_port_start_progress(void) {
    return runner_start_progress();
}
void answer_port_title_reached(void) {
    runner_title_reached();
}

} // namespace

void runner_hooks_install(void) {
#define PORT_HOOK(ret, name, params, args)
#define PEL_HOOK(ret, name, params, args)
#define APP_HOOK(ret, name, params, args) g_port_calls.name = answer_##name;
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
    g_ss_up_calls.ss_up_goal_jingle = ss_goal_jingle;
    g_ss_up_calls.ss_up_music_pause = ss_music_pause;
}

void runner_run(void) {
    call(s_c.swap_sound_init);
    platform_set_frame_hook(frame_hook);
    hub_run(enter);
}

void exit_to_title(void) {
    platform_exit_to_title_clear();
    runner_set_in_game(0);
    call(s_c.pel_lock_reset);
    call(s_c.pel_seq_abort);
    call(s_c.pel_results_reset);
    call(s_c.pel_gfx_reset);
    call(s_c.pel_title_end);
    call(s_c.pel_menu_end);
    call(s_c.rpmap_reset);
    call(s_c.sound_test_reset);
    music(PEL_MUSIC_STOP, 0);
    if (s_c.pel_special_jingle_end) s_c.pel_special_jingle_end(0);
    call(s_c.cdda_stop);
    call(s_c.render_spe_clear);
    clear_bge_vram();
    mem_fill(HUB_MARKER, 0, 8);
    v3d_log("hub: exit to the title");
    hub_reenter("exit_to_title");
}

// The title's demo is said in the log when it starts and when it ends: it plays an act by
// itself when the title waits long for a button (so also while the SETTINGS overlay is open,
// when the game sees no buttons), and it ends at the power-on logos or the title, which would
// otherwise read as a reset nothing explains.
void note_demo(void) {
    const int demo = gv_rd(GV_demo_mode) != 0 && gv_rd(GV_title_demo) != 0;
    if (demo == s_demo_said) return;
    if (demo)
        v3d_log("game: the title waited for a button: its demo plays%s",
                platform_overlay_is_open() ? " (the SETTINGS overlay is open: the game sees no "
                                             "buttons)"
                                           : "");
    else
        v3d_log("game: the title's demo ended");
    s_demo_said = demo;
}

void frame_hook(void) {
    // (first: the exit to the title below leaves the hook)
    threads_cycle_frame();
    note_demo();
    // Inside a special stage or a movie the module ends on the request itself, and the runner
    // honours it once the module has returned.
    if (platform_exit_to_title_pending() && s_in_game && !s_in_module) exit_to_title();
    call(s_c.swap_sound_frame);
    call(s_c.pel_gfx_frame);
    call(s_c.pel_menu_frame);
    call(s_c.save_frame);
    call(s_c.results_wide_frame);
    call(s_c.island_wide_frame);
    call(s_c.sky_wide_frame);
    if (!s_special_at_read) {
        s_special_at_read = 1;
        const char *v = platform_arg("special-at");
        if (v) {
            char *end = nullptr;
            long frame = std::strtol(v, &end, 10);
            long kind = end && *end == ',' ? std::strtol(end + 1, nullptr, 10) : 1;
            s_special_at_frame =
                frame > 0 && static_cast<unsigned long long>(frame) <= 0xFFFFFFFFull
                    ? static_cast<u32>(frame)
                    : 0;
            s_special_at_kind = static_cast<u16>(static_cast<unsigned long>(kind));
        }
    }
    if (s_special_at_frame && platform_frame_count() == s_special_at_frame)
        gv_wr(GV_special_stage_request, s_special_at_kind);
    pokes_frame();
}

void ss_music_pause(int on) {
    music(on ? PEL_MUSIC_PAUSE : PEL_MUSIC_RESUME, 0);
}

int ss_goal_jingle(int part, int prize, int quota) {
    return s_c.pel_music_goal ? s_c.pel_music_goal(part, prize, quota) & 3 : 0;
}

void runner_set_in_game(int flag) {
    s_in_game = flag != 0;
    platform_set_in_game(s_in_game);
}

int runner_in_game(void) {
    return s_in_game;
}

int runner_rp_on(void) {
    return s_c.rp_on ? s_c.rp_on() : 0;
}

void runner_title_reached(void) {
    runner_set_in_game(0);
    if (platform_exit_to_title_pending()) exit_to_title();
    call(s_c.title_wide_begin);
}

int runner_start_progress(void) {
    int act = platform_arg_int("act", -1);
    int emeralds = platform_arg_int("emeralds", -1);
    runner_set_in_game(1);
    if (act >= 1 && act <= 22) gv_wr(GV_progress_step, static_cast<u16>(act));
    if (emeralds >= 0 && emeralds <= 7) gv_wr(GV_emerald_count, static_cast<u16>(emeralds));
    call(s_c.rp_game_start);
    return s_c.save_start_game ? s_c.save_start_game() : 0;
}

void runner_sprites_begin(void) {
    if (s_c.render_wide_begin) s_c.render_wide_begin(pel_gfx_upload);
}

void runner_sprites_end(void) {
    call(s_c.render_wide_end);
}

void runner_reset_for_test(int real) {
    runner_calls_restore(real);
    hub_reset_for_test();
    s_in_game = 0;
    s_in_module = 0;
    s_special_at_read = 0;
    s_demo_said = 0;
    s_special_at_frame = 0;
    s_special_at_kind = 0;
    s_pokes_read = 0;
    s_poke_count = 0;
    threads_cycle_reset_for_test();
}
