// One older-console sound command played in whichever version is chosen for it: the Musq
// driver, or the Korvix version's nearest (a CD-audio track, a sound-driver sequence, nothing).
#include "disc/cdda.h"
#include "disc/disc.h"
#include "game/records/gvars.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel.h"
#include "sound/snd_lib.h"

namespace {

constexpr int SONG_SPECIAL = 16;  // the special stage's song
constexpr int TRACK_SPECIAL = 19; // its CD track
constexpr int REPEAT_FOREVER = 15;
constexpr u32 NO_KORVIX_SOUND = 9; // an effect-table bank without a Korvix sound
constexpr int SEQ_PLAYERS = 7;     // sound-driver players 0 to 6 take the effects
constexpr u32 FADE_FRAMES = 44100; // one second

int s_seq_next; // the next sound-driver player for an effect

void korvix_effect(int cmd) {
    u32 entry = gt_at(GT_sound_request_table, static_cast<u32>(cmd));
    u32 bank = mem_r8(entry);
    u32 song = mem_r8(entry + 1);
    if (bank == NO_KORVIX_SOUND) return;
    SND_StartSeq(static_cast<u32>(s_seq_next), bank, song, 0);
    s_seq_next = (s_seq_next + 1) % SEQ_PLAYERS;
}

// Whether the music that plays now is the older console's: the override of the current piece,
// else the music setting.
int music_is_pelmora(void) {
    return pel_rom_present() && pel_music_of(pel_music_piece(0));
}

} // namespace

void pel_sound(int cmd) {
    cmd &= 0xFF;
    if (!cmd) return;
    int image = pel_rom_present();
    int sfx = image && pel_sfx();
    if (cmd <= 50) {
        int started = image && pel_music_play(cmd);
        if (cmd == SONG_SPECIAL && !started && disc_track_count() >= TRACK_SPECIAL)
            cdda_play_tracks(TRACK_SPECIAL, TRACK_SPECIAL, REPEAT_FOREVER);
        return;
    }
    if (cmd <= 223) {
        if (sfx)
            pel_audio_command(cmd);
        else
            korvix_effect(cmd);
        return;
    }
    if (cmd == 228 || cmd == 254 || cmd == 255) {
        if (sfx) pel_audio_command(cmd);
        return;
    }
    if (music_is_pelmora()) {
        pel_audio_command(cmd);
        return;
    }
    if (cmd == 226) {
        if (sfx) pel_audio_command(cmd);
        cdda_stop();
    } else if (cmd == 225) {
        cdda_fade_out(FADE_FRAMES);
    }
}

void pel_dispatch_reset_for_test(void) {
    s_seq_next = 0;
}
