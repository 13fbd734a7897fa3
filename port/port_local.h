// What the port's files share among themselves: the save slots' binary file layout and the
// region and homing-sound answers that the hooks layer hands to the game.
#pragma once

#include "host/types.h"

// The binary slot file (`slot_file`): 52 bytes, every multi-byte field little-endian.
inline constexpr u32 SLOT_FILE_SIZE = 52;
inline constexpr u8 SLOT_FILE_VERSION = 1;
inline constexpr char SLOT_FILE_MAGIC[4] = {'B', 'R', 'S', 'V'};
inline constexpr u32 SLOT_OFF_MAGIC = 0;     // 4 bytes
inline constexpr u32 SLOT_OFF_VERSION = 4;   // byte
inline constexpr u32 SLOT_OFF_FLAGS = 5;     // byte: SLOT_FLAG_*
inline constexpr u32 SLOT_OFF_PROGRESS = 6;  // byte, clamped 0..255 when written
inline constexpr u32 SLOT_OFF_EMERALDS = 7;  // byte, clamped
inline constexpr u32 SLOT_OFF_LIVES = 8;     // byte, clamped
inline constexpr u32 SLOT_OFF_CONTINUES = 9; // byte, clamped
inline constexpr u32 SLOT_OFF_MEDALS = 10;   // byte, clamped; byte 11 is 0
inline constexpr u32 SLOT_OFF_SCORE = 12;    // u32
inline constexpr u32 SLOT_OFF_PRIZE = 16;    // u32
inline constexpr u32 SLOT_OFF_SAVED = 20;    // s64
inline constexpr u32 SLOT_OFF_TICKS = 28;    // u64
// The extended edition's run state, all 0 for a slot of the normal game:
inline constexpr u32 SLOT_OFF_MEDAL_BITS = 36; // u32: bit i, act index i has all its medals
inline constexpr u32 SLOT_OFF_GEM_BITS = 40;   // byte: bit z, zone z's gem is won
inline constexpr u32 SLOT_OFF_DONE = 41;       // byte
inline constexpr u32 SLOT_OFF_FRONTIER = 42;   // byte, clamped 0..255
inline constexpr u32 SLOT_OFF_CHALLENGES = 43; // byte, clamped 0..255
inline constexpr u32 SLOT_OFF_RUN = 44;        // signed byte, clamped -128..127; byte 45 is 0
inline constexpr u32 SLOT_OFF_BEST = 46;       // u16
inline constexpr u32 SLOT_OFF_CRC = 48;        // u32: CRC-32 of bytes 0..47

inline constexpr u8 SLOT_FLAG_CLEARED = 0x01;
inline constexpr u8 SLOT_FLAG_RP = 0x02;

// --- Widescreen in play (render_port.cpp, render_port_freeze.cpp) --------------------------

// The art state of an object slot in the frame's art table.
enum rport_art_state : u8 {
    RPORT_ART_NONE = 0,      // not considered
    RPORT_ART_VIEW = 1,      // inside the old 320-dot view
    RPORT_ART_CANDIDATE = 2, // in the margins, not judged yet
    RPORT_ART_SHOWN = 3,     // in the margins and shown
    RPORT_ART_CLASH = 4,     // in the margins, its art clashes
};
// One slot's record of the art table, rebuilt each frame by the art scan.
struct rport_art {
    u8 state;
    u8 was_shown; // state was RPORT_ART_SHOWN in the previous frame
    u16 first;    // first art tile
    u16 end;      // first tile + the type's tile count
    u32 desc;     // the slot's obj_desc
    s32 x, y;     // projected position (slot words +18 and +20, signed)
    s32 keep_x, keep_y;
    u8 resident; // the resident-frame rule gives the object a frame of its own (judged in
                 // frozen-copy mode for the candidates alone, else 0)
};
// A block pool the attract demo's frozen copies draw, as the pool scan recorded it.
struct rport_pool {
    u32 frame; // the frame count of sprite building + 1 when recorded
    u32 owner; // owner slot address
    u32 pool;  // first block's address
    u32 cell;  // the register cell reg_cell_b(6)'s value then
    u32 n, stride;
    s32 x_range, y_range, row;
};
// The resident-frame rule's answer when the handler rule decides.
inline constexpr int RPORT_HANDLER_FRAME = -2;

// The hooks' answers (installed by port_hooks_install).
int rport_wide_extra(void);
int rport_wide_blocks(void);
int rport_set_act_view(int on);
int rport_set_logo_view(int on);
int rport_pause_view(int on);
int rport_planes_refill(void);
void rport_planes_shown(void);
int rport_ring_cols(void);
int rport_ring_column(u32 address, u32 base);
int rport_wide_run(void);
void rport_wide_art_scan(u32 slots, int camera_x, int camera_y);
int rport_wide_cull(int rel_x, int range, u32 screen_x, u32 slots);
void rport_obj_done(void);
int rport_obj_margin(u32 slot, u32 slots);
int rport_dma_reserve(void);
void rport_pool_scan(u32 pool, int n, int stride, int camera_x, int camera_y, int x_range,
                     int y_range, int row);
int rport_pool_miss_x(int dist_x, int x_range);
void rport_demo_narrow(int on);
void rport_sprites_drawn(void);

// What the frozen frames read and set of the act-view state.
const rport_art *rport_art_at(u32 k); // null outside 0..79
int rport_freeze_on(void);            // frozen-copy mode (the demo with a margin)
void rport_set_narrow(int on);
void rport_mark_margin(u32 k, int on);
const rport_pool *rport_pool_seen(int k); // record 0 (slot 5) or 1 (slot 32), else null
u32 rport_frame(void);
void rport_frame_done(void);
// The resident frame of the slot at address s: a frame, -1 none, or RPORT_HANDLER_FRAME.
int rport_resident_frame(u32 s);

// A run of sprite-table entries a frozen frame splices into the chain by depth.
struct rport_run {
    u8 first, count;
    s16 depth;
};
// Splices the frame's runs into the sprite chain: runs by depth, highest first (equal depths
// in their order), each before the first chain owner it is not behind; links rewritten.
void rport_splice(void);
void rport_set_runs_for_test(const rport_run *runs, u32 n, u32 ent_end);

// Forget every state of the act view's hooks (the option read again) and of the frozen frames.
void rport_reset_for_test(void);
void rport_freeze_reset_for_test(void);
// --- The extended edition's rule hooks (rp_rules.cpp) and super form (rp_super.cpp) ----------
// The game's port_rp_* hooks of the hero's handling, combat, camera, rings, lives, medals, the
// special-stage prize and the super form; port_hooks.cpp installs them. Each answers as the
// normal game while rp_on() is 0 unless its comment says it runs in every mode.

// Player set-up (every mode): this file's state, the super form, the bird locator and the HUD
// slide reset; in the extended edition the hero's animation tables aimed at copies holding
// animation 20; then, in every mode, the option "rings" (1..999) applied.
void rp_player_init(void);
void rp_pre_player(void); // every mode: the high-speed counter
int rp_turn_rate(void);
void rp_roll(void);
int rp_move_constants(void); // 1 when it wrote the four movement longs
int rp_shoes_slope(void);
int rp_wall_slide(void);
int rp_box_step(void);
int rp_box_owner(int v);
int rp_box_no_crush(int v);
int rp_stomp_window(void);
int rp_win(void);
void rp_stomp_bounce(void);
int rp_shoes_hit(void);
int rp_hurt_recover(void);
void rp_shoes_hazard(void);
int rp_twibbo_hit(void);
void rp_hurt_sound(void);
int rp_camera_look(void); // 1 when it moved the camera's look words
void rp_boss_camera(int flag);
int rp_ring_life(int rings_bcd);
int rp_lives_max(void);
void rp_extra_life(void);
void rp_medal_scan(void); // every mode
int rp_medal_init(void);  // every mode: 1 when the object is a medal taken in this attempt
int rp_medal(void);
void rp_act_start(int restored); // every mode
void rp_special_stage(void);
void rp_ss_emerald(void);

int rp_super(void); // 1 while the super form (or its transformation) runs
void rp_level_frame(void);
void rp_act_exit(void);
void rp_super_trail(void);
// The super form's counters cleared and the palette given back (the player set-up's part).
void rp_super_reset(void);

// The bird locator's state cleared (rp_acts.cpp) and the HUD slide put back (rp_hud.cpp).
void rp_locator_reset(void);
void rp_hud_reset(void);

// --- The extended edition's crab (rpcrab.cpp) and act changes (rp_acts.cpp) -----------------
// Writes the crab's descriptor image at 0x002E4000, registers its frames' older-look art and
// returns the image's address (its first long is the descriptor); every mode.
u32 rp_crab_desc(void);
void rp_crab(void);         // the handler of type code 452
void rpcrab_act_load(void); // empties the older look's extra art list
// The act load's fix-ups: rpcrab_act_load in every mode, then the rows of the progress step.
void rp_level_fixups(void);
void rp_wall_open(int act); // zone 7, acts 1 and 2, after a special stage
void rp_start_point(void);
int rp_orbit_park(void); // 1 when the orbiting enemy was parked
void rp_cw2_init(void);
void rp_cw2_frame(void);
void rp_shadow_cell(void);
int rp_no_twibbo_hud(void); // 1 when neither the bird count nor the arrow is shown
// The sprite objects' bird bookkeeping (every mode) and the locator.
void rp_sprobj_reset(void);
void rp_sprobj_count(void);
void rp_sprobj_record(u32 s, u32 distance);
void rp_twibbo_delay(void);
void rp_twibbo_locate(void);
int rp_twibbo_bounce(void);
void rp_twibbo_arrow(void);
// The sprite object the arrow points at (0 none).
u32 rp_locator_target(void);

// --- The extended edition's progress (rprun.cpp) and HUD (rp_hud.cpp) -----------------------
// The game's port_rp_* hooks of act clears, deaths, game over, the ending, the challenges'
// clock and the score; port_hooks.cpp installs them. Each answers as the normal game while
// rp_on() is 0.
void rp_act_clear(void);
int rp_death(void);     // 1 when a challenge's TIME OVER restarts the act
int rp_game_over(void); // 1 when play goes on at act 1, 0 for the console's game over
int rp_ending_done(void);
int rp_resume(void); // 1 while the ending left an act to resume at
void rp_super_message(int won);
int rp_challenge_frozen(void);
int rp_par_time(void);
int rp_resume_time(int t);
int rp_restart_time(int t);
int rp_time_shown(int t);
int rp_time_cap(void);
int rp_minute_frames(void);
int rp_time_over(void);
int rp_give_up(int pad); // 1 when the held buttons give the challenge up
void rp_challenge_results(void);
int rp_time_bonus(int a);
void rp_score_cap(void);
int rp_score_shown(int a);
// The HUD's entries through the world's sprite writer: the number written.
int rp_hud(void);
// The crowded table's test: the count the game passed, or 120 when the HUD is sent away.
int rp_hud_room(void);
// A given-up time: secs shown for the given frames.
void rp_hud_hold(int secs, int frames);

// Test seams: the boss camera's look targets (9999 = none); forgets the animation copies and
// the act's medals (the image and its heap were reset).
void rp_look_targets_for_test(int *x, int *y);
void rp_rules_reset_for_test(void);
// --- The extended edition's act map (rpmap.cpp) ---------------------------------------------
// The map screen between acts: 1 play the act in progress_step (the challenge flag set), 0
// leave the game (quit or a soft reset). Outside the extended edition it answers 1 at once.
int rpmap_show(void);
// 1 when the map comes before the next act.
int rpmap_wanted(void);
// Zone z's (0..7) 64 x 32 floor tile from its dot file and map file: 1, or 0 when the files do
// not hold the offsets it is read at (a dot beyond the dot file is colour 0).
int rpmap_floor_make(int zone, const u8 *dots, u32 dots_len, const u8 *map, u32 map_len, u16 *tile);
// One picture of the map from its state (the frame's list restarted at command 2).
void rpmap_draw(void);
// The map's files are read through fn (null: the disc); the reset forgets the state, the
// panels, the floor tiles and the reader.
void rpmap_set_reader_for_test(u8 *(*fn)(const char *path, u32 *len));
void rpmap_reset_for_test(void);

// --- The region hooks' answers (region.cpp) ------------------------------------------------
int region_level_loaded(void);
void region_set_level_loaded(int v);
int region_quor_logo(int set);
int region_demo_time(int step);
int region_results_abort(int set);
// The title-code step (0..3) of the Japanese release: the step unchanged without a new press
// or for a step above 3; the next step while a code still matches, 10 x the code's number
// when one is complete, else 0.
int region_jp_title_cheat(int step);
// The start zone chosen by a title code (Japanese release, outside the extended edition).
void region_start_zone(void);
void region_menu_abandon(void);

// --- The region sound hooks' answers (region_sound.cpp) ------------------------------------
int region_mono(void);
int region_cd_jingle(void);
void region_set_cd_jingle(int on);
void region_sound_request(int n);
// At the vertical blank: starts the waiting sprite-script request.
void region_sound_request_start(void);

// --- The homing sound's answers (homing_sound.cpp) -----------------------------------------
// The homing attack (1) and the floor zapper (0) play request 66.
void homing_sfx(int on);
// For the code in the first sound request word: bank x 256 + sequence to play instead, or -1.
int homing_pair(int code);
// After zone 2's sound set is loaded: zone 5's homing sound is copied into free sound memory.
void homing_ashen_keep_sounds(void);

// --- The improved homing attack's answers (homing_plus.cpp) ---------------------------------
// Each acts only with the setting homing_improved on and no attract demo (landed always).
int homing_plus(void); // 1 when the improved attack is on
int homing_aim(void);  // 1 with the flight's velocities written, 0 when nothing is in reach
void homing_steer(void);
void homing_box(void);
void homing_frame(void);
void homing_bounce(int hit);
void homing_box_hit(int hit);
void homing_box_bounce(int reverse);
void homing_landed(void);
void homing_spring(void);
void homing_boss_bounce(void);
// The floor the hero's movement meets at (x, y), this frame's height changes applied; 0x7FFF
// on an empty cell (a wall).
s16 homing_floor_at(s16 x, s16 y);
// The frames of a flight from p to t for a spring or bumper cell: 4 to 16.
int homing_flight_frames(s16 px, s16 pz, s16 py, s16 tx, s16 tz, s16 ty);
// The chosen target's kind: 0 none, 1 plain, 2 monitor, 3 spring or bumper cell, 4 boss.
int homing_target_kind(void);

// --- The save page's answers (save.cpp) -------------------------------------------------------
// 1 when the page is shown (slots loaded, cards built), 0 when the game starts at once.
int save_menu_open(void);
// One frame of the page at y; dir nonzero while it slides (no input then).
int save_menu_page(int y, int dir);
int save_menu_done(void); // 0 choosing, 1 a start was chosen, -1 back to the menu

// --- The sound pages' answers (sound_test.cpp, title_music.cpp) ----------------------------
// The sound-test entry's frame: the page at y; mode negative while it opens, 0 with input, else
// drawn only. Always 1 (the game skips its own sound test).
int sound_test_page(int y, int mode);
// The title flow's music points (types 0..6) and the carry after the title menu's fade.
void title_music_hook(int type);
int title_music_carry(int wait);
struct port_below_calls;
// The port's calls into the layers below it (port/below_calls.inc; entries are null only
// where a test emptied them).
const port_below_calls &port_below(void);
