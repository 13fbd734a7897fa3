// The runner hub: starts the translated game program, runs the special stage or movie it asks
// for through the hand-over block, and starts the game program again, which resumes from its
// saved state. The same re-entry serves the exit to the title.
#pragma once

#include "host/types.h"

// The hand-over block in low work RAM (big-endian), and its fields.
constexpr u32 HUB_HANDOFF = 0x002FF000u;
constexpr u32 HUB_MARKER = HUB_HANDOFF + 0x000; // 8 ASCII bytes, no terminator
constexpr u32 HUB_ARG0 = HUB_HANDOFF + 0x008;   // partner, or the movie number
constexpr u32 HUB_ARG1 = HUB_HANDOFF + 0x00C;   // stage 0..6
constexpr u32 HUB_ARG2 = HUB_HANDOFF + 0x010;   // prize: non-zero an extra life, 0 a gem
constexpr u32 HUB_WON = HUB_HANDOFF + 0x100;    // answer: 1 when the stage was won
constexpr u32 HUB_RINGS = HUB_HANDOFF + 0x104;  // answer: rings collected
constexpr u32 HUB_FRAMES = HUB_HANDOFF + 0x108; // answer: frames played
constexpr u32 HUB_PRIZE = HUB_HANDOFF + 0x10C;  // copy of the prize word

// What both special-stage runners fill: 8 bytes as they stand in the console image.
struct ss_result {
    u8 prize;   // 1 a life, 0 a gem
    u8 stage;   // 0..6
    u8 partner; // 0 Wexly, 1 Drummlet
    u8 won;     // 1 won, 0 lost
    u8 rings_be[2];
    u8 frames_be[2];
};
static_assert(sizeof(ss_result) == 8, "ss_result is 8 bytes");

// The kinds of port_pel_music: the game's CD-music events for the older console's music.
enum hub_music_kind {
    HUB_MUSIC_PLAY = 1,     // the argument is the CD track
    HUB_MUSIC_JINGLE = 2,   // the argument is the CD track
    HUB_MUSIC_PLAY_NEW = 3, // play unless that song is already on
    HUB_MUSIC_PAUSE = 4,
    HUB_MUSIC_RESUME = 5,
    HUB_MUSIC_STOP = 6,
    HUB_MUSIC_FADE_OUT = 7,
    HUB_MUSIC_STOP_EFFECTS = 8,
    HUB_MUSIC_TALLY_TICK = 9, // the results tally's tick
};

// The analog dead zone, in percent of full deflection, while the console's special stage runs.
constexpr int HUB_SS_STICK_THRESHOLD = 25;

// The functions of the higher layers the runner calls. Start-up installs them once; each may
// be null, which does nothing and answers 0 where a result is asked for (a missing stage
// runner counts as a stage played to its end).
struct hub_entries {
    // The game program.
    void (*game_main)(void);      // the translated main function; it never returns
    void (*klib_int_reset)(void); // removes both vertical-blank handlers the game installed
    // The special stage and the movies.
    int (*special_stage_run)(int partner, u32 stage, int prize, ss_result *out);
    void (*special_set_music_hooks)(void (*pause)(int on),
                                    int (*goal)(int part, int prize, int quota));
    int (*movie_play)(int n);
    // Rendering, disc and CD audio.
    void (*render_spe_clear)(void);
    void (*cdda_stop)(void);
    // The older console's look, sound, screens and special stage.
    int (*pel_graphics)(void);
    int (*pel_music_of)(int piece);
    int (*pel_music_goal)(int part, int prize, int quota);
    void (*port_pel_music)(int kind, int arg);
    void (*pel_gfx_rp)(int (*rp)(void));
    void (*pel_special_rp)(int flag);
    int (*pel_special_stage_run)(int partner, u32 stage, int prize, ss_result *out);
    void (*pel_set_special_stage)(int on);
    int (*pel_lock)(int on);
    void (*pel_lock_reset)(void);
    int (*pel_seq_ending)(int movie);
    int (*pel_seq_intro_movie)(void);
    void (*pel_seq_abort)(void);
    void (*pel_results_reset)(void);
    void (*pel_gfx_reset)(void);
    void (*pel_title_end)(void);
    void (*pel_menu_end)(void);
    void (*pel_special_jingle_end)(int arg);
    void (*pel_gfx_frame)(void);
    void (*pel_menu_frame)(void);
    void (*pel_gfx_upload)(u32 slot, u32 words, u32 src, u32 dst);
    // The port features.
    void (*swap_sound_init)(void);
    void (*swap_sound_frame)(void);
    void (*swap_sound_record_jingle)(void);
    void (*save_frame)(void);
    void (*results_wide_frame)(void);
    void (*island_wide_frame)(void);
    void (*sky_wide_frame)(void);
    void (*title_wide_begin)(void);
    int (*rp_on)(void);
    void (*rp_game_start)(void);
    int (*save_start_game)(void);
    void (*region_load)(void);
    void (*region_sound_reset)(void);
    void (*rpmap_reset)(void);
    void (*sound_test_reset)(void);
    void (*render_wide_begin)(void (*upload)(u32 slot, u32 words, u32 src, u32 dst));
    void (*render_wide_end)(void);
};
// Installs the entries (copied); null installs none.
void hub_set_entries(const hub_entries *entries);
// The installed entries (never null).
const hub_entries *hub_get_entries(void);

// The last step of start-up; never returns.
[[noreturn]] void hub_run(void);

// The console routine 0x0601000A: the game calls it after writing a request into the
// hand-over block. It abandons the game's host call chain and continues at the re-entry point.
void hub_alt_entry(void);
// Resets the port's extras and starts the game program again from its beginning.
[[noreturn]] void exit_to_title(void);
// Once a frame, from platform_vsync: the exit to the title, the port features' frame work and
// the test options "special-at" and "pokes" (frame,address,value[,bytes] entries).
void frame_hook(void);

// The hooks handed to the special stage: pause or resume the older console's music, and the
// goal jingle (its low two bits tell the stage how the music goes on).
void ss_music_pause(int on);
int ss_goal_jingle(int part, int prize, int quota);

// The system-call stubs the console vectors point at: the CD-player call (it quits the
// program with status 0) and the calls that do nothing.
[[noreturn]] void bios_execdmp(void);
void bios_nop(void);

// A game is being played: set at a new game, cleared at the title and the exit to the title.
void hub_set_in_game(int flag);
int hub_in_game(void);
// The extended-edition query as the runner hands it on (0 without the port features).
int hub_rp_on(void);

// Forgets the re-entry point, the flags and the options read once (for tests).
void hub_reset_for_test(void);
