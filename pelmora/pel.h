// pelmora/ is the older console's version of the game: its cartridge, look and music. It sits
// below the port features and asks them only through its list of calls up
// (pelmora/pel_up_calls.inc), which the port fills at start-up.
// The older console's cartridge, sound and video as the rest of the system sees them: the
// cartridge image, the choice between the two versions' graphics, music and sound effects, and
// the lock of the user's swap between them.
#pragma once

#include "game/runtime/port_calls.h"
#include "host/hub.h"
#include "host/types.h"

// --- Cartridge image ---------------------------------------------------------------------

// Remembers the disc's region (0 unknown, 1 US, 2 EU, 3 JP).
void pel_set_region(int region);
// Finds, loads and verifies the cartridge image: the option "pelmora_rom", the program's and
// working folder's "assets", then each folder of the null-ended list and its "assets".
// 1 when a cartridge image was loaded.
int pel_rom_open(const char *const *folders);
// 1 while a verified cartridge image is loaded: every feature of the older console asks first.
int pel_rom_present(void);
// The accepted file's path ("" before one is accepted).
const char *pel_rom_path(void);
// 1 when the disc is the EU or JP release: the title screen shows its other-region variant.
int pel_title_pal(void);

// --- Which version plays what (every answer is 0, the Korvix version, without an image) ----

constexpr int PEL_MUSIC_PIECES = 25; // music pieces 0 (title) to 24 (credits)

int pel_graphics(void);
int pel_sfx(void);
// Whether music piece 0..24 plays in the older console's version: its override when set, else
// the music setting (also for a piece outside 0..24).
int pel_music_of(int piece);

// --- The swap lock: a count of the screens that exist in one version only ----------------

// Counts a lock (on non-zero) or an unlock (never below 0) and locks the user's swap exactly
// while the count is above 0, telling the platform on every call. Returns the platform's
// answer (1 locked, 0 unlocked).
int pel_lock(int on);
// A special stage of either version starts (1) or ends (0): the count moves once per change.
void pel_set_special_stage(int on);
int pel_in_special_stage(void);
// The exit to the title: no lock, no special stage, the swap unlocked.
void pel_lock_reset(void);

// The game's hooks for these: the lock around its boot logos (the same as pel_lock), and
// whether to leave out a step of its own because the older console's version does it (kind 1
// a bridge-drawing step, 3 a background fade at the frame end: the graphics; kind 2 starting
// a Korvix sound effect: the sound effects; any other kind 0). The game reaches them through
// its hooks port_pel_lock and port_pel_skip, which pel_hooks_install points here.
int pel_port_lock(int on);
int pel_port_skip(int kind);

// --- Sound and video set-up ----------------------------------------------------------------

// With a cartridge image loaded: its sound (mixer source 3) and its frame renderer; without
// one they do nothing.
void pel_audio_init(void);
void pel_gfx_init(void);

// --- The older look of the running game --------------------------------------------------

// The exit to the title: no picture-load wait, no act-out hold, no pending height-map swap.
void pel_gfx_reset(void);
// Once a frame from the frame hook: swaps the act's changed floor cells when the look changed.
void pel_gfx_frame(void);
// A VRAM transfer of the port's wide-screen sprite pass (object slot, words, source, VRAM
// destination), matched to cartridge art like the game's own.
void pel_gfx_upload(u32 slot, u32 words, u32 src, u32 dst);
// Art of the port's own objects: game address, length of the game's data in bytes, host art
// in the older console's tile form (length / 2 bytes). Returns the count after the call (at
// most 16; a zero length or a full list adds nothing).
int pel_gfx_art_add(u32 addr, u32 length, const u8 *art);
void pel_gfx_art_clear(void);

// --- The extended edition's super form in the older look ----------------------------------

// The super-form palette step of the level drawing: 0 to 6 while the form builds up, 7 when
// full, -1 the normal palette, -2 the normal palette with line 2's colours 33 to 47 from the
// cartridge; kept until the next call.
void pel_gfx_super(int step);

// --- The older console's sound: audio source, music mapping, dispatch (pel_audio, pel_music,
// --- pel_dispatch) ---------------------------------------------------------------------------

// Every call below returns at once (0 where it answers) until pel_audio_init has set the
// source up, which it does only with a cartridge image. All run on the main thread and take
// the audio lock for their whole body unless said otherwise.

// Queues one driver command (low byte only; 0 does nothing) and keeps the song bookkeeping:
// 1-24 and 26-50 songs, 25 the extra-life jingle over the song, 51-223 effects, 220 a song,
// 224-254 controls (225 and 229 fade the music, 227 PSG off, 228 effects off, the rest stop
// everything), 255 the raw voice sample. A queue holding 32 commands drops the new one.
void pel_audio_command(int cmd);
// The same (when the low byte is non-zero), then the effect channels are heard at the music
// volume until the next command, stop or reset.
void pel_audio_jingle(int cmd);
// Stops the song (effects go on), puts the fade gain back to 1 and drops queued songs and
// music controls.
void pel_audio_stop_music(void);
// Fades the music gain to target (0..1) over frames output frames (44,100 a second); with stop
// and a target of 0 the song stops at the end (at once for 0 frames).
void pel_audio_fade(float target, u32 frames, int stop);
// 1 while a fade that ends in a stop runs.
int pel_audio_fading_out(void);
// Brings a freshly started song to where it would be after ticks driver ticks (the last few
// rendered and thrown away), on the calling thread; nothing for 0 or 1.
void pel_audio_seek(int ticks);
void pel_audio_pause(int on);
void pel_audio_speed_up(int on);
// The song the driver plays (a command value; 25 during the extra-life jingle), 0 once no
// music track plays and nothing is queued.
int pel_audio_music(void);
// 1 while anything is queued, the driver is busy or an effect track plays.
int pel_audio_sfx_playing(void);
// Queue, song bookkeeping, chips, driver and resampler back to their start (not the fade).
void pel_audio_reset(void);
// Installs (on) or removes the source in mixer slot 3.
void pel_audio_set_output(int on);
// Offline rendering for the swap-sound recorder: the live source comes out (on) and goes back
// (off), with a reset on both edges.
void pel_audio_offline(int on);
// Adds frames stereo frames into acc at full gain and without the low-pass, on the calling
// thread, under the audio lock.
void pel_audio_render_raw(s32 *acc, u32 frames);
// The live source's rendering for a caller that mixes by itself (takes no lock: the caller
// holds it).
void pel_audio_render(s32 *acc, u32 frames);
// The low-pass coefficient the filter setting asks for: 39,321 of 65,536 when on, else 0.
int pel_lowpass_want(void);

// The game's CD-music calls (pel_music_kind: 1 play track, 2 jingle track, 3 play unless on,
// 4 pause, 5 resume, 6 stop, 7 fade out, 8 the boot logos' voice, 9 a step of the results
// tally) played as the older console's songs for the pieces switched to it, with CD audio
// muted under them. The answer behind the game's hook port_pel_music.
void pel_port_music(int type, int arg);
// Sets the song's music piece and starts the song when that piece plays the older console's
// music; returns whether it does.
int pel_music_play(int song);
// The music piece (0-24) of a song command, or -1 for none; other values answer the current
// piece.
int pel_music_piece(int song);
// The Korvix special stage's goal jingle, part 1-3 (life: the prize is a life; met: the quota
// was met): 3 the stage music goes on, 1 the older console's jingle plays, 0 the Korvix one.
// CD audio is left alone: that stage pauses it itself when bit 1 is clear.
int pel_music_goal(int part, int life, int met);
// The sound test holds the music mapping (1) and lets go (0: the choices read afresh).
void pel_music_hold(int on);
// Once per vertical blank, whatever look is chosen: follows the settings, counts the song's
// time, starts a song waiting for the extra-life jingle, the speed-up of the speed shoes and
// the game's sound-request words.
void pel_music_vblank(void);

// Plays one driver command (low byte) in whichever version is chosen for it: the older
// console's driver, or the Korvix nearest (a CD track, a sound-driver sequence or nothing).
void pel_sound(int cmd);
// --- end of the sound block -----------------------------------------------------------------

// --- The older console's front-end screens (pel_title, pel_results, pel_menu) ----------------

// The title screen off and its white phase over (exit to the title, the title menu opening).
void pel_title_end(void);
// The results sheets off (exit to the title, act start).
void pel_results_reset(void);
// The title menu off (exit to the title, the title starting).
void pel_menu_end(void);
// Once a frame from the frame hook: runs the help sign's lettering ahead of the menu.
void pel_menu_frame(void);
// The exit to the title: a running cutscene's picture stops at once (its swap lock is left
// to the lock's own reset).
void pel_seq_abort(void);
// The intro animation in place of the game's movie 0 (the runner's hand-over); 1 when played,
// 0 when the cutscene runtime did not start.
int pel_seq_intro_movie(void);
// The older look's endings in place of the game's movies 1 (good) and 2 (bad): 1 when played
// (also when stopped by a quit or an exit to the title), 0 for another movie or when the
// cutscene runtime does not start.
int pel_seq_ending(int movie);
// --- end of the front-end block -------------------------------------------------------------

// --- The act map in the older look (pel_map) --------------------------------------------------

// Forgets the loaded art, the kept map states and the last drawing (tests).
void pel_map_reset_for_test(void);

// --- Cartridge sprite frames (pel_frames) ---------------------------------------------------

// One piece of a sprite frame: the steps it adds onto the running x (dx, or dx_flip when
// mirrored), y and tile word, and its size byte (bits 3-2 width - 1, bits 1-0 height - 1).
struct pel_frame_piece {
    s32 dx, dx_flip, dy;
    u32 size, tile_step;
};
// A walk over one frame's pieces, read byte by byte through read8 and never at or past end.
struct pel_frame_walk {
    u32 (*read8)(u32 addr);
    u32 at, end;
    u32 left;
};
// Starts a walk of the frame whose count word is at `at`; the number of pieces it claims (0
// for a negative count or a count word that does not lie before end).
u32 pel_frame_begin(pel_frame_walk *w, u32 (*read8)(u32 addr), u32 at, u32 end);
// The next piece into *p and 1, or 0 once the frame is done or the piece would reach end.
int pel_frame_next(pel_frame_walk *w, pel_frame_piece *p);
// The one piece at `at` into *p: 1, or 0 when it would reach end.
int pel_frame_piece_at(u32 (*read8)(u32 addr), u32 at, u32 end, pel_frame_piece *p);

// --- The older console's special stage (pel_ss_run, pel_ss_jingle) ----------------------------

// Plays one stage of the older version for a "BonusLev" hand-over (partner 0 Wexly, else
// Drummlet; stage 0..6; prize non-zero an extra life) and fills out. 1 when the stage ended or
// could not start, 0 when it was given up (quit, exit to the title).
int pel_special_stage_run(int partner, u32 stage, int prize, ss_result *out);
// Whether the extended edition's rules apply to the next run.
void pel_special_rp(int on);
// Takes the three recorded Korvix goal jingles (interleaved stereo 16-bit PCM at 44,100 Hz,
// lengths in frames; the buffers stay valid for the process).
void pel_special_korvix_jingle(const s16 *const pcm[3], const u32 frames[3]);
// Ends the Korvix goal jingles: slow non-zero fades them over half a second, 0 over 441 frames.
void pel_special_jingle_end(int slow);
