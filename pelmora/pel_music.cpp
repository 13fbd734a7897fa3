// The game's CD-music calls and sound requests as the older console's songs and effects, for
// every music piece switched to that version, with CD audio muted under them; a switch of
// version mid-song cross-fades to the other version at the same point.
#include "disc/cdda.h"
#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"
#include "game/records/player_rec.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel.h"

namespace {

constexpr int SONG_ONEUP = 25;
constexpr int SONG_EMERALD = 26;
constexpr int SONG_INVINCIBLE = 27;
constexpr int SONG_MENU_FIRST = 28;
constexpr int SONG_TITLE = 184;
constexpr int CMD_STOP = 226;
constexpr int CMD_FADE = 225;
constexpr int CMD_VOICE = 255;
constexpr int CMD_EFFECTS_OFF = 228;
constexpr int CMD_TALLY_TICK = 52;
constexpr int CMD_TALLY_CHIME = 176;
constexpr int REQUEST_ONEUP = 64; // the game's extra-life request
constexpr int PIECE_GOAL = 19;    // zorin_emerald
constexpr int PIECE_INVINCIBLE = 21;
constexpr u32 TALLY_WAIT = 7; // the tally's wait counter, entry 7 of results_tally

// Tracks 5 to 18.
constexpr u8 k_zone_song[14] = {1, 2, 4, 3, 7, 8, 5, 6, 9, 10, 11, 12, 17, 13};
// The act's own song by act index 1 to 22.
constexpr u8 k_act_song[22] = {1, 2, 19, 11, 12, 4,  3,  18, 9,  10, 18,
                               5, 6, 19, 7,  8,  19, 18, 13, 17, 19, 14};
// Songs 0 to 27: their music piece, -1 none, -2 the current piece.
constexpr s8 k_song_piece[28] = {-2, 2,  3,  4,  5,  11, 10, 6,  7,  8,  9,  12, 13, 15,
                                 17, -1, 18, 14, 16, 16, -1, 24, 22, 23, 20, -2, 19, 21};

int cdda_playing_real(void) {
    cdda_status st;
    cdda_get_status(&st);
    return st.status == CDDA_PLAY;
}

constexpr pel_music_calls k_real = {
    cdda_set_mute,    cdda_fade_mute,       cdda_pause,     cdda_playing_real,    pel_audio_command,
    pel_audio_jingle, pel_audio_stop_music, pel_audio_fade, pel_audio_fading_out, pel_audio_seek,
    pel_audio_pause,  pel_audio_speed_up,   pel_audio_music};
pel_music_calls s_calls = k_real;

// For the process.
int s_log = -1;
int s_piece = -1;
int s_on, s_sfx;
int s_fresh, s_held;
int s_song, s_elapsed;
int s_paused, s_fading;
int s_drv_paused, s_speed;
int s_pending;
int s_tally;

int log_level(void) {
    if (s_log < 0) s_log = platform_arg_int("pel-log", 0);
    return s_log;
}

const char *version(int on) {
    return on ? "Pelmora" : "Korvix";
}

int act_song(void) {
    int act = gv_rd(GV_level_index);
    return act >= 1 && act <= 22 ? k_act_song[act - 1] : 0;
}

int song_for(int track) {
    switch (track) {
    case 2: return SONG_TITLE;
    case 3: return 22;
    case 4: {
        int s = act_song();
        return s == 18 || s == 19 ? s : 18;
    }
    case 19: return 16;
    case 20: return 14;
    case 22: return SONG_INVINCIBLE;
    case 23: return 24;
    case 24: return 23;
    case 25: return 21;
    case 100: return SONG_MENU_FIRST;
    default: return track >= 5 && track <= 18 ? k_zone_song[track - 5] : 0;
    }
}

// The song's own piece, -1 for none, -2 when it has none of its own (the current piece).
int own_piece(int song) {
    if (song >= 0 && song < 28) return k_song_piece[song];
    if (song <= 50 && song >= SONG_MENU_FIRST) return 1;
    if (song == SONG_TITLE) return 0;
    return -2;
}

void release_pause(void) {
    if (!s_drv_paused) return;
    s_calls.pause(0);
    s_drv_paused = 0;
}

void release_speed(void) {
    if (!s_speed) return;
    s_calls.speed_up(0);
    s_speed = 0;
}

// keep_cd: CD audio's mute is left as it is and applied in full at the next piece change.
void set_piece(int piece, int keep_cd = 0) {
    pel_special_jingle_end(1);
    s_piece = piece;
    int on = pel_music_of(piece);
    if (on == s_on && !s_fresh) return;
    s_on = on;
    s_fresh = keep_cd;
    if (!keep_cd) s_calls.cdda_set_mute(on);
    s_pending = 0;
    release_pause();
    release_speed();
    if (!on && s_calls.fading_out()) return; // the running fade-out is let finish
    s_calls.stop_music();
}

void start(int song) {
    s_pending = 0;
    if (log_level() >= 1) v3d_log("pelmora music: song $%02X", song & 0xFF);
    release_pause();
    release_speed();
    if (song >= 1 && song <= 50) {
        s_calls.command(song);
        return;
    }
    s_calls.command(CMD_STOP);
    if (song > 50) s_calls.jingle(song);
}

void sync(void) {
    int on = pel_music_of(s_piece);
    int effects = pel_sfx();
    log_level();
    if (s_held) return;
    if (effects != s_sfx) {
        s_sfx = effects;
        if (!effects) s_calls.command(CMD_EFFECTS_OFF);
    }
    if (on == s_on) return;
    s_on = on;
    s_calls.cdda_fade_mute(on, PEL_MUSIC_XFADE);
    if (on) {
        s_calls.fade(0.0f, 0, 0);
        if (s_song >= 1 && s_song <= 50 && !s_fading) {
            start(s_song);
            s_calls.seek(s_elapsed);
            if (s_paused) {
                s_calls.pause(1);
                s_drv_paused = 1;
            }
        }
        s_calls.fade(1.0f, PEL_MUSIC_XFADE, 0);
    } else {
        s_pending = 0;
        release_speed();
        s_calls.fade(0.0f, PEL_MUSIC_XFADE, 1);
    }
}

void set_piece_of(int song) {
    int p = pel_music_piece(song);
    if (p != -1) set_piece(p);
}

// The Pelmora song stops (a driver paused by us first let go, or the next song would not run)
// and the goal's piece is set with no song. With pause_cd (a stage that leaves the pause of its
// CD track to its goal) CD audio pauses; without it CD audio is left to the stage, its mute
// too (unmuted before the stage's own pause, its track could be heard for a moment).
void goal_to_silence(int pause_cd) {
    if (s_on || s_drv_paused) {
        release_pause();
        s_calls.stop_music();
    }
    if (pause_cd && s_calls.cdda_playing()) s_calls.cdda_pause();
    set_piece(PIECE_GOAL, !pause_cd);
    s_pending = s_elapsed = s_song = 0;
}

void take_request(u32 addr) {
    int w = mem_r16(addr);
    if (!w) return;
    if (w >= 51 && w <= 223 && w != REQUEST_ONEUP) {
        if (!s_sfx) return; // left for the game's own sound handler
        s_calls.command(w);
        mem_w16(addr, 0);
        return;
    }
    if (!s_on) return;
    if (w == REQUEST_ONEUP) s_calls.command(SONG_ONEUP);
    if (w > 223) s_calls.command(w & 0xFF);
    mem_w16(addr, 0);
}

} // namespace

int pel_music_piece(int song) {
    int p = own_piece(song);
    return p == -2 ? s_piece : p;
}

int pel_music_play(int song) {
    int p = own_piece(song);
    if (p >= 0)
        set_piece(p);
    else if (p == -2 && s_piece >= 0)
        set_piece(s_piece);
    s_fading = s_paused = 0;
    if (song < 0) return s_on;
    s_song = song;
    s_elapsed = 0;
    if (s_on) start(song);
    return s_on;
}

void pel_port_music(int type, int arg) {
    sync();
    if (s_held) return;
    if (type != PEL_MUSIC_TALLY_TICK && log_level() >= 1)
        v3d_log("pelmora music: call %d (%d) at frame %u, %s music, song $%02X", type, arg,
                platform_frame_count(), version(s_on), s_calls.music() & 0xFF);
    switch (type) {
    case PEL_MUSIC_PLAY: {
        s_fading = s_paused = 0;
        int song = song_for(arg);
        if (song) set_piece_of(song);
        s_song = song;
        s_elapsed = 0;
        if (s_on) start(song);
        break;
    }
    case PEL_MUSIC_JINGLE: {
        if (!arg) break;
        s_fading = s_paused = 0;
        int song;
        if (arg == 22) {
            set_piece(PIECE_INVINCIBLE);
            song = SONG_INVINCIBLE;
        } else if (arg == 24) {
            song = 15;
        } else {
            break;
        }
        s_song = song;
        s_elapsed = 0;
        if (s_on) start(song);
        break;
    }
    case PEL_MUSIC_PLAY_NEW: {
        s_fading = s_paused = 0;
        int song = song_for(arg);
        int piece = song ? pel_music_piece(song) : -1;
        if (song == s_song && piece == s_piece) break;
        if (song) set_piece_of(song);
        s_song = song;
        s_elapsed = 0;
        if (!s_on) break;
        if (s_calls.music() == SONG_ONEUP)
            s_pending = song;
        else
            start(song);
        break;
    }
    case PEL_MUSIC_PAUSE:
        if (s_fading) break;
        s_paused = 1;
        if (s_on && !s_drv_paused) {
            s_calls.pause(1);
            s_drv_paused = 1;
        }
        break;
    case PEL_MUSIC_RESUME:
        if (!s_paused) break;
        s_paused = 0;
        if (s_on) release_pause();
        break;
    case PEL_MUSIC_STOP:
        s_pending = s_fading = s_paused = s_elapsed = s_song = 0;
        if (s_on) {
            release_pause();
            release_speed();
            s_calls.command(CMD_STOP);
        }
        break;
    case PEL_MUSIC_FADE_OUT:
        s_fading = 1;
        s_pending = 0;
        if (s_on) {
            release_pause();
            s_calls.command(CMD_FADE);
        }
        break;
    case PEL_MUSIC_STOP_EFFECTS:
        if (s_sfx) s_calls.command(CMD_VOICE);
        break;
    case PEL_MUSIC_TALLY_TICK: {
        if (!s_sfx) break;
        s32 wait = mem_rs32(gt_at(GT_results_tally, TALLY_WAIT));
        if (wait == 0) {
            if (++s_tally < 3) break;
            s_tally = 0;
            if (log_level() >= 2)
                v3d_log("pelmora music: tally tick at frame %u", platform_frame_count());
            s_calls.command(CMD_TALLY_TICK);
        } else if (wait == -1) {
            s_tally = 0;
            if (log_level() >= 2)
                v3d_log("pelmora music: tally chime at frame %u", platform_frame_count());
            s_calls.command(CMD_TALLY_CHIME);
        }
        break;
    }
    default: break;
    }
}

namespace {

int goal_jingle(int part, int life, int met, int pause_cd) {
    int g = pel_music_of(PIECE_GOAL);
    int result = g;
    switch (part) {
    case 1:
        if (g && met)
            result = 3;
        else
            goal_to_silence(pause_cd);
        break;
    case 2:
        if (g) {
            if (s_drv_paused) {
                release_pause();
                s_calls.stop_music();
            }
            set_piece(PIECE_GOAL);
            s_fading = s_paused = 0;
            s_song = life ? SONG_ONEUP : SONG_EMERALD;
            s_elapsed = 0;
            if (s_on) start(s_song);
            result = 1;
        } else {
            if (s_piece != PIECE_GOAL) goal_to_silence(pause_cd);
            result = 0;
        }
        break;
    default: break;
    }
    if (log_level() >= 1)
        v3d_log("pelmora music: the goal's jingle, part %d at frame %u: %s (%s, goal %s)%s", part,
                platform_frame_count(), version(g), life ? "a life" : "an emerald",
                met ? "met" : "missed", result == 3 ? ", the music goes on" : "");
    return result;
}

} // namespace

// The Korvix special stage pauses CD audio itself at its goal when the answer's bit 1 is clear
// (and then tells the mapping through its pause hook), so its hook leaves CD audio alone.
int pel_music_goal(int part, int life, int met) {
    return goal_jingle(part, life, met, 0);
}

int pel_music_goal_pause_cd(int part, int life, int met) {
    return goal_jingle(part, life, met, 1);
}

void pel_music_hold(int on) {
    s_held = on ? 1 : 0;
    if (on) return;
    s_on = pel_music_of(s_piece);
    s_sfx = pel_sfx();
    s_fresh = 1;
}

void pel_music_vblank(void) {
    sync();
    if (s_song > 0 && !s_paused && !s_fading) s_elapsed++;
    if (gv_rd(GV_vblank_hold)) return; // a deferred song waits
    if (s_on) {
        int cur = s_calls.music();
        if (s_pending && cur != SONG_ONEUP) {
            if (cur != s_pending) start(s_pending);
            s_pending = 0;
            cur = s_calls.music();
        }
        int shoes = mem_rs16(gt_at(GT_player_rec, 0) + PLAYER_REC_SPEED_SHOES);
        int want = cur != 0 && shoes > 0 && (cur == act_song() || cur == SONG_INVINCIBLE);
        if (want != s_speed) {
            s_speed = want;
            s_calls.speed_up(want);
        }
    }
    take_request(gt_at(GT_sound_request, 1));
    take_request(gt_at(GT_sound_request, 0));
}

void pel_music_set_calls_for_test(const pel_music_calls *calls) {
    s_calls = k_real;
    if (!calls) return;
#define PEL_MUSIC_CALL(f)                                                                          \
    if (calls->f) s_calls.f = calls->f;
    PEL_MUSIC_CALL(cdda_set_mute)
    PEL_MUSIC_CALL(cdda_fade_mute)
    PEL_MUSIC_CALL(cdda_pause)
    PEL_MUSIC_CALL(cdda_playing)
    PEL_MUSIC_CALL(command)
    PEL_MUSIC_CALL(jingle)
    PEL_MUSIC_CALL(stop_music)
    PEL_MUSIC_CALL(fade)
    PEL_MUSIC_CALL(fading_out)
    PEL_MUSIC_CALL(seek)
    PEL_MUSIC_CALL(pause)
    PEL_MUSIC_CALL(speed_up)
    PEL_MUSIC_CALL(music)
#undef PEL_MUSIC_CALL
}

void pel_music_reset_for_test(void) {
    s_log = -1;
    s_piece = -1;
    s_on = s_sfx = s_fresh = s_held = 0;
    s_song = s_elapsed = s_paused = s_fading = 0;
    s_drv_paused = s_speed = s_pending = s_tally = 0;
}
