// The runner hub: the system-call vectors, the re-entry point, the hand-over to the special
// stage and the movies, the restore of the game program at every start, the exit to the title
// and the runner's frame hook.
//
// The re-entry point is a setjmp in hub_run; hub_alt_entry and exit_to_title longjmp to it
// from deep inside the translated game (or from the frame hook inside platform_vsync). All the
// game's state lives in the console image, so the abandoned host frames hold nothing that
// matters, and nothing on those paths may need unwinding: no objects with destructors, no
// locks held, no files open across a call that can jump.
#include "host/hub.h"

#include "game/records/gvars.h"
#include "host/init_data.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// The console's system-call vector cells, the stub addresses written into them and the host
// functions that stand for the stubs.
struct vector_def {
    u32 cell;
    u32 stub;
    xlat_host_fn fn;
};
const vector_def k_vectors[] = {
    {0x0600026Cu, 0x06000F00u, bios_execdmp}, // the CD player: quits the program
    {0x06000300u, 0x06000F04u, bios_nop},
    {0x06000310u, 0x06000F08u, bios_nop},
    {0x06000314u, 0x06000F0Cu, bios_nop},
    {0x06000344u, 0x06000F10u, bios_nop}, // the interrupt mask around the game's set-up
};

constexpr u32 GOAL_JINGLE_PIECE = 19; // the special stage's goal jingle among the music pieces

hub_entries s_e;

std::jmp_buf s_reentry;
int s_reentry_set;
int s_in_game;   // a game is being played
int s_in_module; // the runner is handling a hand-over

int s_special_at_read;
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
    if (s_e.port_pel_music) s_e.port_pel_music(kind, arg);
}

// The stub addresses go into the vector cells at every start of the game program (the restore
// of its initial data may leave them changed); the host functions behind them are registered
// once, when the runner starts.
void write_vector_cells(void) {
    for (const vector_def &v : k_vectors) mem_w32(v.cell, v.stub);
}

void register_vectors(void) {
    for (const vector_def &v : k_vectors) xlat_register_fn(v.stub, v.fn);
}

void clear_bge_vram(void) {
    mem_fill(MEM_BGE_VRAM, 0, MEM_BGE_VRAM_SIZE);
}

int marker_is(const char *text) {
    return mem_equal(HUB_MARKER, text, 8);
}

[[noreturn]] void jump_to_reentry(const char *who) {
    if (!s_reentry_set) v3d_fatal("hub: %s before the runner started", who);
    std::longjmp(s_reentry, 1);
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
    call(s_e.klib_int_reset);
    xlat_reset_stack();
    if (s_e.pel_set_special_stage) s_e.pel_set_special_stage(1);
    int result = 1;
    if (s_e.pel_graphics && s_e.pel_graphics()) {
        if (!(s_e.pel_music_of && s_e.pel_music_of(GOAL_JINGLE_PIECE)))
            call(s_e.swap_sound_record_jingle);
        if (s_e.pel_special_rp) s_e.pel_special_rp(hub_rp_on());
        if (s_e.pel_special_stage_run)
            result = s_e.pel_special_stage_run(partner, stage, prize, &r);
    } else {
        music(HUB_MUSIC_PLAY, GOAL_JINGLE_PIECE);
        platform_set_stick_threshold(HUB_SS_STICK_THRESHOLD);
        if (s_e.special_stage_run) result = s_e.special_stage_run(partner, stage, prize, &r);
        platform_set_stick_threshold(0); // back to the default dead zone
        music(HUB_MUSIC_STOP, 0);
    }
    if (s_e.pel_set_special_stage) s_e.pel_set_special_stage(0);
    call(s_e.render_spe_clear);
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
    call(s_e.klib_int_reset);
    if (s_e.pel_lock) s_e.pel_lock(1);
    int played;
    if (n != 0)
        played = s_e.pel_seq_ending && s_e.pel_seq_ending(n);
    else
        played = s_e.pel_seq_intro_movie && s_e.pel_seq_intro_movie();
    if (!played && s_e.movie_play) s_e.movie_play(n);
    call(s_e.render_spe_clear);
    clear_bge_vram();
    if (s_e.pel_lock) s_e.pel_lock(0);
}

// Every entry after the re-entry point: the hand-over, then the game program from its start.
[[noreturn]] void enter(void) {
    s_in_module = 1;
    if (marker_is("BonusLev"))
        run_special_stage();
    else if (marker_is("TRUEPLAY"))
        run_movie();
    s_in_module = 0;
    if (platform_exit_to_title_pending() && s_in_game) exit_to_title();
    call(s_e.klib_int_reset);
    init_data_restore();
    write_vector_cells();
    call(s_e.region_load);
    call(s_e.region_sound_reset);
    xlat_reset_stack();
    call(s_e.game_main);
    v3d_fatal("game_main returned");
}

} // namespace

void hub_set_entries(const hub_entries *entries) {
    if (entries)
        s_e = *entries;
    else
        std::memset(&s_e, 0, sizeof s_e);
}

const hub_entries *hub_get_entries(void) {
    return &s_e;
}

void hub_run(void) {
    call(s_e.swap_sound_init);
    if (s_e.special_set_music_hooks) s_e.special_set_music_hooks(ss_music_pause, ss_goal_jingle);
    write_vector_cells();
    register_vectors();
    if (s_e.pel_gfx_rp) s_e.pel_gfx_rp(hub_rp_on);
    platform_set_frame_hook(frame_hook);
    // Every later entry, from hub_alt_entry or exit_to_title, continues here.
    (void)setjmp(s_reentry);
    s_reentry_set = 1;
    enter();
}

void hub_alt_entry(void) {
    jump_to_reentry("hub_alt_entry");
}

void exit_to_title(void) {
    platform_exit_to_title_clear();
    hub_set_in_game(0);
    call(s_e.pel_lock_reset);
    call(s_e.pel_seq_abort);
    call(s_e.pel_results_reset);
    call(s_e.pel_gfx_reset);
    call(s_e.pel_title_end);
    call(s_e.pel_menu_end);
    call(s_e.rpmap_reset);
    call(s_e.sound_test_reset);
    music(HUB_MUSIC_STOP, 0);
    if (s_e.pel_special_jingle_end) s_e.pel_special_jingle_end(0);
    call(s_e.cdda_stop);
    call(s_e.render_spe_clear);
    clear_bge_vram();
    mem_fill(HUB_MARKER, 0, 8);
    v3d_log("hub: exit to the title");
    jump_to_reentry("exit_to_title");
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

void frame_hook(void) {
    // Inside a special stage or a movie the module ends on the request itself, and the runner
    // honours it once the module has returned.
    if (platform_exit_to_title_pending() && s_in_game && !s_in_module) exit_to_title();
    call(s_e.swap_sound_frame);
    call(s_e.pel_gfx_frame);
    call(s_e.pel_menu_frame);
    call(s_e.save_frame);
    call(s_e.results_wide_frame);
    call(s_e.island_wide_frame);
    call(s_e.sky_wide_frame);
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
    music(on ? HUB_MUSIC_PAUSE : HUB_MUSIC_RESUME, 0);
}

int ss_goal_jingle(int part, int prize, int quota) {
    return s_e.pel_music_goal ? s_e.pel_music_goal(part, prize, quota) & 3 : 0;
}

void bios_execdmp(void) {
    v3d_log("the game asked for the CD player: quitting");
    platform_shutdown();
    std::exit(0);
}

void bios_nop(void) {}

void hub_set_in_game(int flag) {
    s_in_game = flag != 0;
    platform_set_in_game(s_in_game);
}

int hub_in_game(void) {
    return s_in_game;
}

int hub_rp_on(void) {
    return s_e.rp_on ? s_e.rp_on() : 0;
}

void hub_reset_for_test(void) {
    std::memset(&s_e, 0, sizeof s_e);
    s_reentry_set = 0;
    s_in_game = 0;
    s_in_module = 0;
    s_special_at_read = 0;
    s_special_at_frame = 0;
    s_special_at_kind = 0;
    s_pokes_read = 0;
    s_poke_count = 0;
}
