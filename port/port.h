// port/ holds the PC-only features: the extended edition, the save slots, the wide views. It
// sits above the older console's layer and the special stage and calls them directly (through
// the table of port/below_calls.inc, which tests may change); it answers the older look's calls
// up (pelmora/pel_up_calls.inc).
// The port's own features as the rest of the program calls them: the extended edition's switch
// and run state, and the eight save slots with their save points.
#pragma once

#include "game/port_state/rp_state.h"
#include "game/port_state/rpmap_state.h"
#include "host/types.h"

// --- The extended edition's switch and run state (rp.cpp) ---------------------------------

// The run state of the game being played (lives for the process).
extern rp_state g_rp;

// 1 when the extended edition is on for this game and no attract demo plays. The mode is
// read once per process from the option "reprise" unless rp_set_game set it first.
int rp_on(void);
// Sets the mode for the games that follow (nonzero on) and returns it (1 or 0).
int rp_set_game(int game);

void rp_run_reset(rp_state *rec);    // the new-run state
void rp_run_complete(rp_state *rec); // the all-complete state (bytes 28..31 and 36..39 kept)
// 1 when zone z's gem is won (z 0..6).
int rp_zone_emerald(const rp_state *rec, int z);
// 1 when act index i (0..20) has all its medals; the final stage never has any.
int rp_act_medals(const rp_state *rec, int i);
// Marks all medals of act index i (0..20) of g_rp taken.
void rp_medals_done(int i);
// The number of gems won in g_rp.
int rp_emerald_count(void);
// The act to continue at: frontier + 1, but 21 while the final stage lacks a gem.
int rp_frontier(const rp_state *rec);
// The act a save records: a outside the extended edition, else rp_frontier(g_rp).
int rp_save_progress(int a);
// 1 when saving is allowed: always outside the extended edition, never during a score run.
int rp_saving(void);
// The completion percentage shown for the record with the score word; 100 when everything
// is done and the score is at its cap, 103 after a score run cleared the final stage.
int rp_percent(const rp_state *rec, u32 score);
// 1 when act index i's challenge (0..21) may be played.
int rp_challenge_open(const rp_state *rec, int i);
// Adds n to the game's score word (wrapping at 16 bits).
void rp_score_add(int n);
// Sets the game variables up for a started slot of the extended edition (nothing while it
// is off): the run state's own score, no continues, its gems, and the resumed act or fresh
// lives and medals.
void rp_game_set(void);
// The act the next start of a slot (or of the kept state) resumes at after the ending, 0 none.
void rp_resume_set(int act);
int rp_resume_get(void);

// --- The act map between acts, its state and its getters (rpmap.cpp) -------------------------

// The act map's state (never null; closed while the map is not up).
rpmap_state *rpmap_now(void);
// The exit to the title: the map's state closed.
void rpmap_reset(void);
// The zone whose panel a 16.16 scroll shows: (256 - (scroll >> 16)) >> 9.
int rpmap_scroll_zone(s32 scroll);
// 1 when zone z's panel (at panel_x) is drawn: an opened zone that is the centre zone or, with
// a margin, lies within the widened view.
int rpmap_zone_in_sight(const rp_state *rec, int z, int centre, s32 panel_x, int margin);
// The last act one can walk to in zone z.
int rpmap_zone_last(const rp_state *rec, int z);
// Act a's challenge mark: 1 done, 3 the next one, 0 none.
int rpmap_challenge_mark(const rp_state *rec, int a);
// The choice menu's labels and their x positions in dots.
extern const char *const rpmap_choice[RPMAP_CHOICES];
extern const s32 rpmap_choice_x[RPMAP_CHOICES];

// --- The run's progress (rprun.cpp) -------------------------------------------------------

// At a new game (not on the re-entry after a special stage): the run's flags cleared and
// g_rp set to the new-run state.
void rp_game_start(void);
// 1 while a challenge is played (the flag set and the edition on); the act map sets the flag.
int rp_challenge(void);
void rp_set_challenge(int flag);
// 1 once when the act map should walk to the frontier a cleared act moved (then cleared).
int rp_take_walk(void);
// A score run begins at act 1 with no score, gems or continues and fresh lives.
void rp_score_run_start(void);
// At the act map's entry: the challenge ended; normal play keeps its score as the best, and at
// 100 percent or more turns complete (its message then pending); a complete run plays with its
// best score.
void rp_menu_entry(void);
// Shows the pending 100-percent message screen: 1 when it was shown, else 0.
int rp_message_pending(void);

// --- Save slots (save_slot.cpp) -------------------------------------------------------------

inline constexpr int SAVE_SLOTS = 8;
inline constexpr int SAVE_PICK_NONE = -1;
inline constexpr int SAVE_PICK_KEPT = -2; // the no-save card, or the state kept after the ending

// One saved game as the port holds it (the file's form is its own, slot_file).
struct save_slot {
    s32 used;     // 1 when it holds a saved game
    s32 progress; // the act to continue at, 1..22
    s32 emeralds;
    s32 lives;
    s32 continues;
    s32 medals;
    u32 score;
    u32 prize;   // the special-stage prize word at saving
    u32 cleared; // 1 once the game was beaten with this slot; never cleared
    s64 saved;   // seconds since 1970 UTC of the last save
    u64 ticks;   // console frames played with this slot
    u32 rp;      // 1 for a slot of the extended edition
    rp_state run;
};

// Reads one slot file into rec: 1 the binary form, 2 the text form, 0 missing or unusable
// (rec is then empty). With strict set a text file must hold its "end" line.
int slot_read(save_slot *rec, const char *path, int strict);
// Writes slot record n as a binary file through a temporary file: 1 on success; 0 on
// failure, with the old file as it was (0 silently without a save folder).
int slot_write(int n);
// Removes slot n's file and its temporary file.
void slot_remove(int n);
// Loads the eight slots: recovers a slot whose file is missing from a complete temporary file,
// sets damaged files aside, and rewrites text files in the binary form.
void save_slots_load(void);
// Start-up's look at the eight slot files: one that is there but is not a regular file within
// the readers' limit (a folder, a device, a pipe, a link to nothing or in a loop, a huge or an
// unreadable file) is named; its slot is locked when the slots are loaded.
void save_slots_check(void);

// The game-start hook's part: applies the save page's choice; 1 when a slot or the kept state
// was applied, else 0.
int save_start_game(void);
// The save points: after an act's results; after a special stage (won nonzero when a gem or
// a life was won); the extended edition's act map, game over and ending.
void save_act_clear(void);
void save_special(int won);
void save_now_rp(void);
int save_session_active(void); // 1 while a slot is active
int save_new_game(void);       // 1 when the game that just started is a new game
// Keeps the extended edition's state of a game played without a slot until the next start.
void save_keep_nosave(void);
// After the ending: the next game start continues the active slot (its index is returned) or
// the kept state (1 returned when there is one).
int save_resume(void);

// What the save page reads and sets.
const save_slot *save_slot_at(int n); // null outside 0..7
// 1 when slot n holds a file that could not be set aside or is of a later form: it is not
// offered for a new game and never written.
int save_slot_locked(int n);
// The number of empty slots that may take a new game.
int save_free_slots(void);
int save_pick(void);
void save_set_pick(int pick);
int save_pick_rp(void);
void save_set_pick_rp(int rp);
int save_last(void); // the slot last started in this run of the program, -1 none
// Clears slot n's record (its files are slot_remove's).
void save_slot_forget(int n);

// --- Widescreen margins of the full-screen pictures -------------------------------------
// The title is reached: the title and menu margins are made and written again.
void title_wide_begin(void);
// The per-frame upkeep of the island map, results sheet and loading-picture margins.
void island_wide_frame(void);
void results_wide_frame(void);
void sky_wide_frame(void);
// Around the game's sprite building: the attract demo's frozen margin objects (upload mirrors
// each art copy made for them into the older look).
void render_wide_begin(void (*upload)(u32 slot, u32 words, u32 src, u32 dst));
void render_wide_end(void);

// --- Region hooks (region.cpp, region_sound.cpp) ------------------------------------------

// At every start of the game program: clears the flow flags and the title-code steps.
void region_load(void);
// The port's own screen has taken the video memory: the game reloads its level data next.
void region_vram_taken(void);
// At every start of the game program, after region_load: the mono mode and, on the Japanese
// release, the CD-audio total and the full music level.
void region_sound_reset(void);
// The port's own sound levels: CD audio 6 in mono, else 7; master volume 15, on the
// Japanese release 13 in mono and 14 in stereo.
int region_cd_level(void);
int region_total_volume(void);

// --- The sound test, the swap sounds and the title music (sound_test.cpp, swap_sound.cpp,
// --- title_music.cpp) ------------------------------------------------------------------------

struct sound_test_view;

// The sound test's page state: opened when its options entry is entered, closed (the title's
// sound set restored) when it is left, reset without reloading on the exit to the title.
void sound_test_open(void);
void sound_test_close(void);
void sound_test_reset(void);
// 1 and the view filled once the lists are built, else 0.
int sound_test_view_get(sound_test_view *view);
// 1 when an effect of the lists has exactly this label ("RING (KORVIX)"): the older command
// (0 for a console piece), the sound set, bank and sequence; 0 when there is none. Builds the
// lists first when needed.
int sound_test_sfx(const char *label, int *cmd, int *set, int *bank, int *seq);
// Loads sound set 1..8 into the sound driver without installing its request map: 1 on success.
int sound_test_load_sounds(int set);

// The swap sounds: effects of both consoles recorded once at start-up into clips played by a
// mixer of their own (audio source 4).
void swap_sound_init(void);
// Once a frame: plays a random effect when the L+R count changed.
void swap_sound_frame(void);
// Plays the clip of a sound-test effect name without the console ("BOSS DROP"), the chosen
// console's first; with a nonzero key, earlier sounds of that key fade to half. 1 when started.
int swap_sound_play_after(const char *name, int key);
int swap_sound_play(const char *name);
// 1 when a clip of either console was recorded for the name.
int swap_sound_has(const char *name);
// The first time, with a cartridge image: records the special stage's three goal jingles and
// hands them to the older-look special stage.
void swap_sound_record_jingle(void);

// The act map opens (1) or closes (0): the title music carries on into it or stops.
void title_music_map(int on);

// --- Test seams ---------------------------------------------------------------------------
// The port's calls into the layers below it, one pointer per line of port/below_calls.inc, and
// port_below_calls_for_test, the table to change (a null entry does nothing and answers 0); the
// reset empties the table (real: 0) or puts the real functions back (real: 1).
#define CALL_LIST_FILE  "port/below_calls.inc"
#define CALL_LIST_TABLE port_below_calls
#define BELOW_CALL      CALL_DOWN
#include "host/call_list.h"
#undef BELOW_CALL
void port_below_reset_for_test(int real);
// Forgets that the crab's frames went into the older look's art list (they go in again at the
// next crab).
void rpcrab_reset_for_test(void);
// The clock of the saves (seconds since 1970) and the frame count of the ticks; null restores
// the system's.
void save_set_sources_for_test(s64 (*now)(void), u32 (*frames)(void));
// Slot record n to change in place (null outside 0..7).
save_slot *save_slot_edit_for_test(int n);
// Forgets the slots, the choice and the active slot.
void save_reset_for_test(void);
// Forgets the mode flag, the run state and the resume act.
void rp_reset_for_test(void);
// Forgets the run's flags of a game (challenge, walk, run ended, pending message) and the
// message screens' text buffer (the image and its heap were reset).
void rp_progress_reset_for_test(void);
// The title codes: seven of four button masks each.
struct region_title_code {
    u16 masks[4];
};
// Installs a table of seven codes (null: the program's own, empty) and lets the empty
// table's note be logged again.
void region_set_title_codes_for_test(const region_title_code *codes);
// The region sound state as before any start: stereo, no jingle, no request.
void region_sound_reset_for_test(void);
// The mono mode from the release and the setting as a start sets it, nothing else of the start.
void region_sound_mono_for_test(void);
// Forgets the homing mark and that the zone-2 copy was reported.
void homing_sound_reset_for_test(void);
// Forgets the improved homing attack's target, box bounce and landing timer.
void homing_plus_reset_for_test(void);

// --- The credits line (credits.cpp) -------------------------------------------------------
// At the start of the staff credits' scroll: adds "PRESERVED BY" and the edition's makers
// below the last line, from the credits file's own letters; the new end of the scroll (end
// unchanged when nothing could be added).
int credits_roll(int end);
// The same with the two lines given (capital letters, '.' and spaces).
int credits_roll_lines(int end, const char *line1, const char *line2);

// --- The menu hint (menu_hint.cpp) --------------------------------------------------------
// Once per frame of the title menus: mode 0 or 4 resets the hint, 1 is an idle menu frame,
// any other mode slides it away. Draws it in the Korvix look.
void menu_hint_frame(int mode);
// 0 while hidden; else 1 with the hint's text and its row.
int menu_hint_get(const char **text, int *y);
// The hint as at start-up, the key's name from name (null: the overlay's own binding).
void menu_hint_reset_for_test(const char *(*name)(int short_ok));
// The sound test as before any run: lists, board, page and its file
// reader (a reader fn replaces disc_read_file for the sound files, null restores it).
void sound_test_reset_for_test(void);
void sound_test_set_reader_for_test(u8 *(*fn)(const char *path, u32 *len));
// Piece i of list 0 (music) or 1 (effects): its label (null past the list), type (0 CD track,
// 1 sequence, 2 older song, 3 older jingle, 4 older effect), code, set, bank and sequence.
// The number of pieces; the sound set in the driver and whether the page is open.
const char *sound_test_piece_for_test(int list, int i, int *type, int *code, int *set, int *bank,
                                      int *seq);
int sound_test_count_for_test(int list);
int sound_test_loaded_for_test(int *open);
// The mixer of the swap sounds (audio source 4), the clips and their voices; the reset frees
// the clips and removes the source; a nonzero fail makes every later recording's allocation
// fail.
void swap_sound_mix(s32 *acc, u32 frames, void *user);
void swap_sound_reset_for_test(void);
void swap_sound_fail_alloc_for_test(int fail);
// One clip: its label (null past the list), PCM and length in frames, and whether the older
// console made it; the number of clips and of those L+R draws from.
const char *swap_sound_clip_for_test(int i, const s16 **pcm, u32 *frames, int *older);
int swap_sound_clips_for_test(int *swaps);
// Voice i (0..11; -1 the swap voice): its clip index + 1 (0 free), start order and target
// gain. The source of the L+R count (null restores the platform's).
int swap_sound_voice_for_test(int i, u32 *order, s32 *target);
void swap_sound_set_count_for_test(int (*swaps)(void));
// The title music's mode (0 off .. 4 on the act map) and its positions; the reset sets mode 0.
int title_music_mode_for_test(u32 *loop_start, u32 *loop_end, u32 *start_pos);
void title_music_reset_for_test(void);

// --- The save page's views for the older console's title menu (save.cpp) ---------------------
struct save_menu_view;
struct save_card_view;
// Fills the save page's view (zeroed first); the page's frame counter.
int save_menu_view_get(save_menu_view *out);
// Fills card's view (zeroed first): 1, or 0 for a card outside the list.
int save_menu_card(int card, save_card_view *out);
// Forgets the page state, the board sprite's presence and the label's width.
void save_menu_reset_for_test(void);
// The save page's slide: which 0 its start offset (0 for direction < 0, else -172), 1 its start
// position (260 or 2), 2 and 3 its steps (the direction).
int save_menu_slide(int which, int direction);
