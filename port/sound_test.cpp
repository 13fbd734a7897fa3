// The sound test of the title menu's options page: the music and effects of both consoles in
// two lists, the disc's sound sets loaded on demand, and the page drawn on a grown board.
#include "port/port.h"
#include "port/port_local.h"
#include "port/save_draw.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/runtime/runtime.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/port_state/port_views.h"
#include "sound/snd_lib.h"
#include "sound/sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The type picks the case in play() and with it which fields count: the sequence type starts from
// set, bank and seq, the others send only code.
enum : u8 {
    PIECE_CD = 0,         // code = CD track
    PIECE_SEQ = 1,        // set, bank, sequence
    PIECE_OLD_SONG = 2,   // code = older song command
    PIECE_OLD_JINGLE = 3, // code = older song played as a jingle
    PIECE_OLD_SFX = 4,    // code = older effect command
};

// name holds the title plus the console suffix. The longer suffix takes 10 characters, so 21 are
// left for the title before snprintf cuts it.
struct sound_test_piece {
    char name[32];
    u8 type;
    u8 code;
    u8 set;
    u8 bank;
    u8 seq;
};

// One row can give two pieces, one per console. A zero field means that source does not exist;
// request is tried only when the CD track is zero or not an audio track on the disc.
struct music_row {
    const char *name;
    u8 track, request, old_song;
};
constexpr music_row k_music[] = {
    {"TITLE SCREEN", 2, 0, 184},
    {"MAIN MENU", 0, 0, 28},
    {"FERN HOLLOW ACT 1", 5, 0, 1},
    {"FERN HOLLOW ACT 2", 6, 0, 2},
    {"ASHEN KEEP ACT 1", 8, 0, 3},
    {"ASHEN KEEP ACT 2", 7, 0, 4},
    {"BUMPER DOME ACT 1", 9, 0, 7},
    {"BUMPER DOME ACT 2", 10, 0, 8},
    {"FROST REACH ACT 1", 13, 0, 9},
    {"FROST REACH ACT 2", 14, 0, 10},
    {"EMBER DEEP ACT 1", 12, 0, 6},
    {"EMBER DEEP ACT 2", 11, 0, 5},
    {"COG WORKS ACT 1", 15, 0, 11},
    {"COG WORKS ACT 2", 16, 0, 12},
    {"CLOCK YARD ACT 1", 17, 0, 17},
    {"CLOCK YARD ACT 2", 18, 0, 13},
    {"BOSS", 4, 0, 0},
    {"BOSS 1", 0, 0, 19},
    {"BOSS 2", 0, 0, 18},
    {"THE LAST BOUT", 20, 0, 14},
    {"SPECIAL STAGE", 19, 0, 16},
    {"ZORIN EMERALD", 0, 0, 26},
    {"ACT CLEAR", 23, 0, 24},
    {"SPEED SHOES", 21, 0, 0},
    {"INVINCIBILITY", 22, 0, 27},
    {"EXTRA LIFE", 0, 64, 25},
    {"GAME OVER", 3, 0, 22},
    {"CONTINUE", 24, 0, 23},
    {"TITLE FMV", 0, 0, 20},
    {"GOOD ENDING", 0, 0, 15},
    {"CREDITS", 25, 0, 21},
};
static_assert(sizeof k_music / sizeof k_music[0] == 31, "31 music rows");

// A nonzero hint limits the search for request to that one sound set; zero searches sets 1 to 8
// and takes the first that has it. old_cmd is independent and adds a second piece for the older
// console.
struct effect_row {
    const char *name;
    u8 old_cmd, request, hint;
};
constexpr effect_row k_effects[] = {
    {"RING", 51, 51, 0},
    {"SCORE TALLY", 52, 0, 0},
    {"HURT", 53, 53, 0},
    {"SKID", 54, 54, 0},
    {"TWIBBO", 56, 56, 0},
    {"BLUE SHIELD", 58, 58, 0},
    {"TWIBBO DELIVERED", 59, 59, 0},
    {"CURL UP", 60, 60, 0},
    {"MEKKIT DESTROYED", 61, 61, 0},
    {"FIRE SHIELD", 62, 62, 0},
    {"GOLD SHIELD", 63, 63, 0},
    {"ZAP", 66, 66, 0},
    {"TWIBBOS SCATTER", 70, 70, 0},
    {"SHOT", 77, 77, 0},
    {"BOSS LAUNCH", 78, 78, 8},
    {"BOSS DROP", 81, 81, 0},
    {"POP-UP SPRING", 82, 82, 0},
    {"POD TRACKING", 83, 83, 0},
    {"FIST BREAKS", 84, 84, 0},
    {"EXPLOSION", 89, 89, 0},
    {"GRAB", 90, 90, 0},
    {"MENU", 91, 0, 0},
    {"FOOTSTEP", 92, 92, 0},
    {"POD FIRE", 94, 94, 0},
    {"THUD", 95, 95, 0},
    {"WEAPON LIFTS", 96, 96, 0},
    {"JUMP", 98, 98, 0},
    {"CHECKPOINT", 99, 0, 0},
    {"FLOOR SHIFT", 100, 100, 7},
    {"ESCAPE STING", 102, 0, 0},
    {"MEDAL", 104, 104, 0},
    {"ACT EXIT", 106, 106, 0},
    {"SPLASH", 108, 108, 0},
    {"RUMBLE", 110, 0, 0},
    {"WEAPON STOPS", 115, 115, 0},
    {"DOOR", 118, 118, 0},
    {"BALLOON", 119, 119, 0},
    {"EMITTER", 120, 120, 7},
    {"SPRING RETRACTS", 126, 126, 0},
    {"FIREBALL", 127, 127, 0},
    {"ICE SHATTER", 128, 128, 0},
    {"RIDE LAUNCHER", 129, 129, 0},
    {"CHUTE", 130, 130, 0},
    {"LAVA BLAST", 131, 131, 0},
    {"CANNON", 135, 135, 0},
    {"TRAP", 140, 140, 0},
    {"PLATFORM MOVES", 146, 146, 0},
    {"SPOOL UP", 147, 147, 0},
    {"ICE BOUNCE", 148, 148, 0},
    {"HEAVY BOUNCE", 150, 150, 0},
    {"ITEM POP", 154, 154, 0},
    {"POD ROUND", 157, 157, 0},
    {"BOSS OPENS", 158, 158, 0},
    {"BALL SHOT", 160, 160, 0},
    {"CRACK", 170, 170, 0},
    {"COIL RUSH", 171, 171, 0},
    {"CONTINUE", 172, 172, 0},
    {"BEEP", 173, 173, 8},
    {"SPRING", 174, 174, 0},
    {"GAME START", 175, 0, 0},
    {"CHIME", 176, 176, 0},
    {"LAUNCH PAD", 177, 177, 0},
    {"FAIL", 178, 178, 0},
    {"GOAL RING COMPLETE", 179, 179, 0},
    {"BOSS BOUNCE", 180, 180, 8},
    {"COIL RUSH RELEASE", 182, 182, 0},
    {"BUMPER", 183, 183, 0},
    {"WALKWAY", 184, 184, 0},
    {"RINGS LOST", 185, 185, 0},
    {"MOTOR", 190, 190, 0},
    {"LIQUID", 193, 193, 0},
    {"FIST SLAM", 195, 195, 0},
    {"WEAPON CLIMBS", 198, 198, 0},
    {"ICEBALL", 200, 200, 8},
    {"FLOOR RISES", 201, 201, 0},
    {"WEAPON DESCENDS", 208, 208, 0},
    {"PLATFORM RISES", 210, 210, 0},
    {"PLATFORM SHAKES", 211, 211, 0},
    {"QUOR", 255, 0, 0},
    {"BRIDGE CREAK", 0, 1, 0},
};
static_assert(sizeof k_effects / sizeof k_effects[0] == 80, "80 effect rows");

// Both limits leave room for two pieces per row: 31 music rows give at most 62 and 80 effect rows
// at most 160. add_piece drops whatever would go past them, so raise these when the tables grow.
constexpr int BGM_MAX = 64;
constexpr int SFX_MAX = 192;
constexpr int SETS = 8;
// The last set is the odd one out: its files have other names and it has sequences in bank 0 only.
constexpr int VILLAIN_SET = 8;
// 215 - 51 + 1 = 165 codes, times two bytes (bank, then sequence), gives 330. It must stay in step
// with CODE_FIRST and CODE_LAST, as valid_in indexes by them.
constexpr u32 MAP_BYTES = 330; // request codes 51..215, two bytes each
constexpr int CODE_FIRST = 51, CODE_LAST = 215;
constexpr u8 TITLE_SONG_JINGLE = 184;
constexpr u8 CREAK_REQUEST = 1; // set 1's bank 1, sequence 9
constexpr u8 CREAK_SEQ = 9;
constexpr int CREAK_MIN_SEQS = 10;
// Pad bits are active low: a clear bit is a button held down.
constexpr u8 PAD_UP = 0x01, PAD_DOWN = 0x02, PAD_LEFT = 0x04, PAD_RIGHT = 0x08;
constexpr u8 PAD_STOP = 0x10, PAD_PLAY = 0x60;
constexpr int REPEAT_FIRST = 20, REPEAT_EVERY = 4;
constexpr int OLD_MENU_SFX = 91;
constexpr int OLD_STOP_ALL = 226;
// BOARD_W_MAX also sizes s_board, so the grown width must be clamped to it. Both widths are
// multiples of 8, which keeps a clamped width on the same grid as a rounded one.
constexpr s32 BOARD_W_MIN = 112, BOARD_W_MAX = 304, BOARD_H = 59;
constexpr u16 BOARD_MODE = 0x08A0;
constexpr u16 PANEL_COLOUR = 0x0841;
constexpr u32 FADE_OLD = 22050;
constexpr int REGION_US = 0, REGION_JP = 2;
constexpr int FOREVER = 15;

// Lives for the run: the lists, the sound sets' request maps and sequence counts, the board.
sound_test_piece s_bgm[BGM_MAX];
sound_test_piece s_sfx[SFX_MAX];
// s_widest counts characters, not pixels; the board's width comes from widest_pixels() instead.
int s_nbgm, s_nsfx, s_widest, s_built;
u8 s_table[SETS][MAP_BYTES];
// Sequence counts by set - 1 and bank. A count of zero makes valid_in refuse each entry of that
// bank, which is how missing files drop out of the lists.
int s_songs[SETS][2];
s32 s_bw, s_labw;
u8 s_board[BOARD_W_MAX * BOARD_H];
u16 s_bcolr;
// 0 before the first attempt, 1 once the board is grown, -1 when growing failed. The failure is
// kept, so later openings go straight to the plain panel.
int s_board_ok;

// The page, from opening to closing.
struct page_state {
    int open;
    int row;
    int bgm, sfx; // the selected indexes (kept between openings)
    // The pad byte of the previous page call; input() compares it with the new one to find fresh
    // presses.
    u8 pad_before;
    int repeat;
    // Changes only after load_driver succeeds, so it still names the old set when a load fails.
    int loaded; // the sound set in the driver
    // Set for older songs and jingles, not for older effects; close and reset use it to decide
    // whether there is older music to end.
    int old_playing;
    int placed;
};
page_state s_page;

// Null means the disc; tests put their own reader here.
u8 *(*s_reader)(const char *path, u32 *len);

// The length is cleared first, so a failed read leaves it at zero. The caller owns the buffer and
// releases it with std::free, which a replacement reader must allow for.
u8 *read_file(const char *path, u32 *len) {
    *len = 0;
    return s_reader ? s_reader(path, len) : disc_read_file(path, len);
}

// The first big-endian word of a sequence bank: its number of sequences.
int seq_count(const char *path) {
    // Bytes 00 0A give 10. A missing file or one shorter than two bytes gives 0, and the bank then
    // counts as empty.
    u32 len = 0;
    u8 *f = read_file(path, &len);
    int n = 0;
    if (f && len >= 2) n = (f[0] << 8) | f[1];
    std::free(f);
    return n;
}

// One bank of a set into its area (cut to max bytes when max is nonzero), as the sound front
// end's own upload of a disc file does, through this file's reader.
void upload(int type, int id, const char *path, u32 max) {
    u32 len = 0;
    u8 *f = read_file(path, &len);
    // The cap only shortens: a file below max goes up whole, and a missing one is skipped without
    // stopping the rest of the set.
    if (f && max && max < len) len = max;
    if (f) sound_upload(type, id, f, len);
    std::free(f);
}

int valid_in(int set, int code) {
    // This range check must come first, as it keeps the index below inside the map. It also turns
    // away request 0, the tables' mark for none.
    if (code < CODE_FIRST || code > CODE_LAST) return 0;
    // Code 64 sits at byte 2 * (64 - 51) = 26: the bank, then the sequence. With 10 sequences in
    // the bank, 0 to 9 pass. A set whose map was not loaded has zero counts, so nothing in it
    // passes.
    const u8 *e = s_table[set - 1] + 2 * (code - CODE_FIRST);
    return e[0] <= 1 && e[1] < s_songs[set - 1][e[0]];
}

// Each hook in this table may be null, so callers test the pointer before using it.
const port_below_calls &pel(void) {
    return port_below();
}

int pel_present(void) {
    return pel().pel_rom_present && pel().pel_rom_present();
}

int old_sfx_on(void) {
    return pel().pel_sfx && pel().pel_sfx();
}

void old_command(int cmd) {
    if (pel().pel_audio_command) pel().pel_audio_command(cmd);
}

void add_piece(sound_test_piece *list, int *n, int max, const char *name, int older, u8 type,
               u8 code, u8 set, u8 bank, u8 seq) {
    // A full list drops the piece silently, before s_widest is touched.
    if (*n >= max) return;
    sound_test_piece &p = list[(*n)++];
    std::snprintf(p.name, sizeof p.name, "%s (%s)", name, older ? "PELMORA" : "KORVIX");
    p.type = type;
    p.code = code;
    p.set = set;
    p.bank = bank;
    p.seq = seq;
    const int w = static_cast<int>(std::strlen(p.name));
    if (w > s_widest) s_widest = w;
}

// The first of sets first..last where the code is valid, 0 none.
int first_valid(int code, int first, int last) {
    for (int k = first; k <= last; k++)
        if (valid_in(k, code)) return k;
    return 0;
}

// The code must already have passed valid_in for this set; the map is indexed here without another
// check.
void add_seq(sound_test_piece *list, int *n, int max, const char *name, int set, int code) {
    const u8 *e = s_table[set - 1] + 2 * (code - CODE_FIRST);
    add_piece(list, n, max, name, 0, PIECE_SEQ, static_cast<u8>(code), static_cast<u8>(set), e[0],
              e[1]);
}

// Runs once, and its order matters: maps and counts are filled first, because the row loops ask
// valid_in which requests exist. What the disc and the cartridge offered at that moment stays
// fixed until the test reset clears s_built.
void build(void) {
    if (s_built) return;
    std::memset(s_table, 0, sizeof s_table);
    std::memset(s_songs, 0, sizeof s_songs);
    const int core = seq_count("SNDCORE/CORESEQ");
    const int villain = seq_count("SNDCORE/GRAVSEQ");
    for (int k = 1; k <= SETS; k++) {
        char path[32];
        std::snprintf(path, sizeof path, "SNDCORE/LEV%d.MAP", k);
        u32 len = 0;
        u8 *f = read_file(path, &len);
        // A missing or short map leaves the set's counts at zero, so no request resolves to it.
        if (f && len >= MAP_BYTES) {
            std::memcpy(s_table[k - 1], f, MAP_BYTES);
            // Sets 1 to 7 share the core sequences as bank 0 and bring their own as bank 1. The
            // last set fills bank 0 alone.
            if (k < VILLAIN_SET) {
                s_songs[k - 1][0] = core;
                std::snprintf(path, sizeof path, "SOUND/LEV%dSEQ", k);
                s_songs[k - 1][1] = seq_count(path);
            } else {
                s_songs[k - 1][0] = villain;
            }
        }
        std::free(f);
    }
    const int cart = pel_present();
    s_nbgm = s_nsfx = s_widest = 0;
    for (const music_row &r : k_music) {
        // The CD track wins when the disc has it as audio. EXTRA LIFE has track 0, so its request
        // 64 is looked up through the sets instead.
        if (r.track && disc_track_is_audio(r.track)) {
            add_piece(s_bgm, &s_nbgm, BGM_MAX, r.name, 0, PIECE_CD, r.track, 0, 0, 0);
        } else if (const int k = first_valid(r.request, 1, SETS)) {
            add_seq(s_bgm, &s_nbgm, BGM_MAX, r.name, k, r.request);
        }
        // Not an else: a row with both sources appears twice, told apart by the suffix in its
        // name.
        if (cart && r.old_song)
            add_piece(s_bgm, &s_nbgm, BGM_MAX, r.name, 1,
                      r.old_song == TITLE_SONG_JINGLE ? PIECE_OLD_JINGLE : PIECE_OLD_SONG,
                      r.old_song, 0, 0, 0);
    }
    for (const effect_row &r : k_effects) {
        // This code lies below the map's range and valid_in would refuse it, so the bank and
        // sequence are given directly. Sequence 9 exists only if the bank holds at least 10, hence
        // the count test.
        if (r.request == CREAK_REQUEST) {
            if (s_songs[0][1] >= CREAK_MIN_SEQS)
                add_piece(s_sfx, &s_nsfx, SFX_MAX, r.name, 0, PIECE_SEQ, 0, 1, 1, CREAK_SEQ);
        } else if (r.request) {
            // A hint of 8 makes first and last both 8, so the effect is left out if that set lacks
            // it, even when another set has the code.
            const int first = r.hint ? r.hint : 1, last = r.hint ? r.hint : SETS;
            if (const int k = first_valid(r.request, first, last))
                add_seq(s_sfx, &s_nsfx, SFX_MAX, r.name, k, r.request);
        }
        if (cart && r.old_cmd)
            add_piece(s_sfx, &s_nsfx, SFX_MAX, r.name, 1, PIECE_OLD_SFX, r.old_cmd, 0, 0, 0);
    }
    s_built = 1;
    v3d_log("sound test: %d pieces of music, %d sound effects", s_nbgm, s_nsfx);
}

// Boots the sound driver with set 1..8 and uploads its banks; with install the set's request
// map goes to the game's table and the port's levels are set. 1 on success.
int load_driver(int set, int install) {
    // The set indexes s_table below, so anything outside 1 to 8 is refused before any file is
    // read.
    if (set < 1 || set > SETS) return 0;
    char map_path[32];
    if (set < VILLAIN_SET)
        std::snprintf(map_path, sizeof map_path, "SOUND/LEV%dMAP.BIN", set);
    else
        std::snprintf(map_path, sizeof map_path, "SNDCORE/GRAVMAP.BIN");
    u32 drv_len = 0, map_len = 0;
    u8 *drv = read_file("SNDCORE/SDDRVS.BIN", &drv_len);
    u8 *map = drv ? read_file(map_path, &map_len) : nullptr;
    // Both files must be in hand before the driver is booted. On failure the running driver is
    // left as it was, which lets callers keep their record of the loaded set.
    if (!drv || !map) {
        std::free(drv);
        std::free(map);
        v3d_warn_once("sound-test-set", "sound test: sound set %d is missing from the disc", set);
        return 0;
    }
    sound_boot(drv, drv_len, map, map_len);
    std::free(drv);
    std::free(map);
    sound_change_map(0);
    // The uploads follow the boot and map change because they fill the areas of the map just
    // selected.
    if (set < VILLAIN_SET) {
        char path[32];
        upload(SND_AREA_TONE, 0, "SNDCORE/CORETONE.BIN", 0);
        upload(SND_AREA_TONE, 1, "SNDCORE/FMBANK.BIN", 0);
        std::snprintf(path, sizeof path, "SNDTONE/LEV%dTONE.BIN", set);
        upload(SND_AREA_TONE, 2, path, 0);
        upload(SND_AREA_SEQ, 0, "SNDCORE/CORESEQ", 0);
        std::snprintf(path, sizeof path, "SOUND/LEV%dSEQ", set);
        upload(SND_AREA_SEQ, 1, path, 0);
        // The US release has no effect program for the last zone's set.
        if (!(set == 7 && port_region() == REGION_US))
            upload(SND_AREA_DSP_PROG, 0, "SNDCORE/VELKOKOR.EXB", 0);
    } else {
        // The two nonzero limits are byte caps handed to upload(), which cuts a longer file to
        // fit.
        upload(SND_AREA_TONE, 0, "SNDCORE/GRAVTONE.BIN", 297648);
        upload(SND_AREA_TONE, 1, "SNDCORE/FMBANK.BIN", 0);
        upload(SND_AREA_SEQ, 0, "SNDCORE/GRAVSEQ", 2236);
        upload(SND_AREA_DSP_PROG, 0, "SNDCORE/VELKOKOR.EXB", 0);
    }
    SND_ChgEfct(0);
    SND_ChgMix(0, 0);
    SND_SetTlVl(static_cast<u32>(region_total_volume()));
    // Needs build() to have run, since the map copied to the game comes from s_table. Without
    // install the game's request table and the CD level and pan stay untouched.
    if (install) {
        mem_write(SOUND_SET_REQUESTS, s_table[set - 1], MAP_BYTES);
        const u32 level = static_cast<u32>(region_cd_level());
        SND_SetCdDaLev(level, level);
        // Mono puts both CD channels in the centre; stereo sends them to opposite ends of the pan
        // range.
        if (region_mono())
            SND_SetCdDaPan(0, 0);
        else
            SND_SetCdDaPan(static_cast<u32>(-15), 15);
    }
    SND_CtrlDirMidi(2, 0, 3, 1, 32, 0);
    return 1;
}

// player matters only to sequences: input() passes 0 for effects and 1 for music, so an effect can
// sound over the music. Stopping earlier music is the caller's job.
void play(const sound_test_piece &p, int player) {
    v3d_log("sound test: %s at frame %u", p.name, platform_frame_count());
    switch (p.type) {
    case PIECE_CD: {
        // The mute is lifted and the level set again before the track starts, so the piece does
        // not depend on what the menu left behind.
        cdda_set_mute(0);
        const u32 level = static_cast<u32>(region_cd_level());
        SND_SetCdDaLev(level, level);
        cdda_play_tracks(p.code, p.code, FOREVER);
        break;
    }
    case PIECE_SEQ:
        // The driver is rebooted only when the piece lives in another set; repeats from the same
        // set start at once.
        if (p.set != s_page.loaded && load_driver(p.set, 1)) {
            v3d_log("sound test: sound set %d loaded", p.set);
            s_page.loaded = p.set;
        }
        // Tested again because the load may have failed: the same bank and sequence numbers would
        // then start a different sound from the old set.
        if (p.set == s_page.loaded) SND_StartSeq(static_cast<u32>(player), p.bank, p.seq, 0);
        break;
    case PIECE_OLD_SONG:
        old_command(p.code);
        s_page.old_playing = 1;
        break;
    case PIECE_OLD_JINGLE:
        if (pel().pel_audio_jingle) pel().pel_audio_jingle(p.code);
        s_page.old_playing = 1;
        break;
    // Leaves old_playing alone, so closing the page does not fade for an effect.
    case PIECE_OLD_SFX: old_command(p.code); break;
    default: break;
    }
}

// The widest label of both lists in pixels.
s32 widest_pixels(void) {
    s32 w = 0;
    for (int i = 0; i < s_nbgm; i++) {
        const s32 t = save_text_width(s_bgm[i].name);
        if (t > w) w = t;
    }
    for (int i = 0; i < s_nsfx; i++) {
        const s32 t = save_text_width(s_sfx[i].name);
        if (t > w) w = t;
    }
    return w;
}

// Once per opening: the glyphs, the board grown the first time, the board copied to VRAM.
void place_board(void) {
    // The flag is cleared at each opening, so the glyphs and the board go to VRAM again then,
    // while the board itself is grown only once.
    if (s_page.placed) return;
    s_page.placed = 1;
    save_font_glyphs();
    if (s_board_ok == 0) {
        const s32 a = save_text_width("BGM:"), b = save_text_width("SFX:");
        s_labw = a > b ? a : b;
        // 20 pixels before the name, 12 after it, and 7 to round up to a multiple of 8. With a
        // name of 200 and a label of 30 the sum is 269, which gives 264.
        s32 w = (widest_pixels() + s_labw + 39) / 8 * 8;
        if (w < BOARD_W_MIN) w = BOARD_W_MIN;
        // Without this clamp a long name would push the board past the end of s_board.
        if (w > BOARD_W_MAX) w = BOARD_W_MAX;
        s_bw = w;
        if (save_board_grow(s_board, s_bw, BOARD_H, &s_bcolr)) {
            s_board_ok = 1;
        } else {
            s_board_ok = -1;
            v3d_warn_once("sound-test-board",
                          "sound test: the sound test's board is not where it was expected");
        }
    }
    if (s_board_ok == 1) mem_write(PAGE_ART_VRAM, s_board, static_cast<u32>(s_bw * BOARD_H));
}

void step(int dir) {
    const int n = s_page.row ? s_nsfx : s_nbgm;
    // An empty list would otherwise divide by zero below.
    if (n == 0) return;
    int &idx = s_page.row ? s_page.sfx : s_page.bgm;
    // Adding n keeps the value from going negative: in a list of 5, left from 0 gives (0 + 5 - 1)
    // % 5 = 4, the last entry.
    idx = (idx + n + dir) % n;
    if (old_sfx_on()) old_command(OLD_MENU_SFX);
}

// Left or right held: a step at the press, then from the 20th frame every 4th.
void held_step(int bit, int dir, u8 before) {
    // A set bit means the button was up on the previous call, so this is a fresh press: it steps
    // at once and restarts the count.
    if (before & bit) {
        s_page.repeat = 0;
        step(dir);
        return;
    }
    s_page.repeat++;
    // The count goes up by one per call while held, so the steps fall at 20, 24, 28 and so on.
    if (s_page.repeat >= REPEAT_FIRST && s_page.repeat % REPEAT_EVERY == 0) step(dir);
}

void input(u8 now, u8 before) {
    // True only on the call where the bit goes from set to clear; a button that stays down does
    // not count again.
    auto pressed = [&](u8 bit) { return !(now & bit) && (before & bit); };
    if (pressed(PAD_UP) && s_page.row > 0) {
        s_page.row--;
        if (old_sfx_on()) old_command(OLD_MENU_SFX);
    } else if (pressed(PAD_DOWN) && s_page.row <= 0) {
        s_page.row++;
        if (old_sfx_on()) old_command(OLD_MENU_SFX);
    }
    // Left is tested first, so it wins when both directions are held.
    if (!(now & PAD_LEFT))
        held_step(PAD_LEFT, -1, before);
    else if (!(now & PAD_RIGHT))
        held_step(PAD_RIGHT, 1, before);
    // Stop silences the sources of both consoles and takes precedence over play pressed on the
    // same call.
    if (pressed(PAD_STOP)) {
        v3d_log("sound test: stopped at frame %u", platform_frame_count());
        cdda_stop();
        old_command(OLD_STOP_ALL);
        SND_StopSeq(0);
        SND_StopSeq(1);
        // Either of two buttons plays, but both must have been up before. Going from 0x60 to 0x40
        // counts; going from 0x40 to 0x00 does not, so adding the second button does not restart
        // the piece.
        s_page.old_playing = 0;
    } else if ((before & PAD_PLAY) == PAD_PLAY && (now & PAD_PLAY) != PAD_PLAY) {
        if (s_page.row) {
            // Nothing is stopped first, so effects play over the current music.
            if (s_nsfx) play(s_sfx[s_page.sfx], 0);
        } else if (s_nbgm) {
            // Each possible source of music is stopped before the new piece, as CD, older song and
            // sequence would otherwise sound together.
            cdda_stop();
            if (pel().pel_audio_stop_music) pel().pel_audio_stop_music();
            SND_StopSeq(1);
            play(s_bgm[s_page.bgm], 1);
        }
    }
}

void draw(int y) {
    // The width is zero until place_board has measured it, so the smallest board stands in.
    const s32 w = s_bw ? s_bw : BOARD_W_MIN;
    // Centres the board on a 320-pixel line: a width of 264 starts at 28.
    const s32 x = (320 - w) / 2;
    // The plain panel covers the same area as the board: 59 lines from y + 2 end at y + 60.
    if (s_board_ok == 1)
        save_sprite(PAGE_ART_VRAM, w, BOARD_H, x, y + 2, BOARD_MODE, s_bcolr);
    else
        save_quad(x, y + 2, x + w - 1, y + 60, PANEL_COLOUR, 1);
    if (!s_built) return;
    for (int r = 0; r < 2; r++) {
        const u16 colour = r == s_page.row ? SAVE_TEXT_NORMAL : SAVE_TEXT_DIM;
        const s32 ty = y + 13 + 21 * r;
        save_text(r ? "SFX:" : "BGM:", x + 12, ty, colour);
        const char *label =
            r ? (s_nsfx ? s_sfx[s_page.sfx].name : "") : (s_nbgm ? s_bgm[s_page.bgm].name : "");
        // s_labw is the wider of the two labels, so both names start in the same column.
        save_text(label, x + s_labw + 20, ty, colour);
    }
}

} // namespace

// build() comes first because the index checks below need the list counts. The music hold taken
// here is released by close or reset, so an opening must end in one of them.
void sound_test_open(void) {
    build();
    s_page.open = 1;
    s_page.row = 0;
    s_page.old_playing = 0;
    s_page.placed = 0;
    // Taking the current pad state means a button still held from the menu does not count as a
    // press on this page.
    s_page.pad_before = mem_r8(PAD_JOYPAD_LOW);
    s_page.repeat = 0;
    // No load happens here: the page takes set 1 to be in the driver already, and close puts it
    // back if another set was loaded.
    s_page.loaded = 1;
    // The selection survives between openings, but must still fall inside the list.
    if (s_page.bgm >= s_nbgm) s_page.bgm = 0;
    if (s_page.sfx >= s_nsfx) s_page.sfx = 0;
    if (pel().pel_music_hold) pel().pel_music_hold(1);
    if (port_region() == REGION_JP) SND_SetTlVl(static_cast<u32>(region_total_volume()));
}

void sound_test_close(void) {
    // Closing twice is harmless, and the hold is not released a second time.
    if (!s_page.open) return;
    s_page.open = 0;
    if (s_page.old_playing && pel().pel_audio_fade) pel().pel_audio_fade(0.0f, FADE_OLD, 1);
    s_page.old_playing = 0;
    SND_StopSeq(1);
    // Gives the menu back its own set and request map. If the load fails, loaded keeps naming the
    // other set.
    if (s_page.loaded != 1 && load_driver(1, 1)) {
        v3d_log("sound test: sound set %d loaded", 1);
        s_page.loaded = 1;
    }
    if (pel().pel_music_hold) pel().pel_music_hold(0);
}

// The abrupt way out: older music is stopped rather than faded, and no sound set is loaded back.
void sound_test_reset(void) {
    if (s_page.old_playing && pel().pel_audio_stop_music) pel().pel_audio_stop_music();
    s_page.old_playing = 0;
    if (s_page.open && pel().pel_music_hold) pel().pel_music_hold(0);
    s_page.open = 0;
}

// One call per frame. Mode 0 opens the page if needed and takes input, a negative mode opens and
// draws only, and a positive mode just draws.
int sound_test_page(int y, int mode) {
    if (!s_page.open && mode <= 0) sound_test_open();
    place_board();
    const u8 now = mem_r8(PAD_JOYPAD_LOW);
    const u8 before = s_page.pad_before;
    // Stored in every mode, so a press made while input is off is not taken for a new one when it
    // comes back on.
    s_page.pad_before = now;
    if (mode == 0 && s_page.open) input(now, before);
    draw(y);
    return 1;
}

// Reports 0 until the lists are built; after that an empty list gives an empty name rather than an
// entry outside its count.
int sound_test_view_get(sound_test_view *view) {
    if (!s_built || !view) return 0;
    view->row = s_page.row;
    view->bgm_label = "BGM";
    view->sfx_label = "SFX";
    view->bgm = s_nbgm ? s_bgm[s_page.bgm].name : "";
    view->sfx = s_nsfx ? s_sfx[s_page.sfx].name : "";
    view->widest = s_widest;
    return 1;
}

// Builds the lists if needed, then matches the full name with its suffix, such as "RING (KORVIX)".
// cmd is 0 for a sequence piece, and set is 0 for an older effect. With no match the outputs are
// left untouched.
int sound_test_sfx(const char *label, int *cmd, int *set, int *bank, int *seq) {
    build();
    if (!label) return 0;
    for (int i = 0; i < s_nsfx; i++) {
        const sound_test_piece &p = s_sfx[i];
        if (std::strcmp(p.name, label) != 0) continue;
        if (cmd) *cmd = p.type == PIECE_OLD_SFX ? p.code : 0;
        if (set) *set = p.set;
        if (bank) *bank = p.bank;
        if (seq) *seq = p.seq;
        return 1;
    }
    return 0;
}

// Loads without install, and leaves s_page.loaded as it is.
int sound_test_load_sounds(int set) {
    return load_driver(set, 0);
}

void sound_test_set_reader_for_test(u8 *(*fn)(const char *path, u32 *len)) {
    s_reader = fn;
}

// A nonzero list picks the effects. An index outside the list gives null and writes none of the
// outputs.
const char *sound_test_piece_for_test(int list, int i, int *type, int *code, int *set, int *bank,
                                      int *seq) {
    const int n = list ? s_nsfx : s_nbgm;
    if (i < 0 || i >= n) return nullptr;
    const sound_test_piece &p = list ? s_sfx[i] : s_bgm[i];
    if (type) *type = p.type;
    if (code) *code = p.code;
    if (set) *set = p.set;
    if (bank) *bank = p.bank;
    if (seq) *seq = p.seq;
    return p.name;
}

int sound_test_count_for_test(int list) {
    return list ? s_nsfx : s_nbgm;
}

int sound_test_loaded_for_test(int *open) {
    if (open) *open = s_page.open;
    return s_page.loaded;
}

// Clearing s_built makes the next build() read the files again. The reader is kept, so a test can
// set it before or after this call.
void sound_test_reset_for_test(void) {
    std::memset(s_bgm, 0, sizeof s_bgm);
    std::memset(s_sfx, 0, sizeof s_sfx);
    s_nbgm = s_nsfx = s_widest = s_built = 0;
    std::memset(s_table, 0, sizeof s_table);
    std::memset(s_songs, 0, sizeof s_songs);
    s_bw = s_labw = 0;
    s_bcolr = 0;
    s_board_ok = 0;
    std::memset(&s_page, 0, sizeof s_page);
}
