// The music driver's sequencer: the per-tick music update (tempo, fades, mailbox commands, the
// DAC track), song and effect start, the hand-over of channels between effects and music, and
// the extra-life jingle's save and restore.
#include "pelmora/musq_local.h"
#include "pelmora/pel_sound_local.h"

#include <cstring>

static u32 music_record(int k) {
    return MUSQ_MUSIC_TRACKS + static_cast<u32>(k) * MUSQ_TRACK_BYTES;
}
static u32 effect_record(int k) {
    return MUSQ_EFFECT_TRACKS + static_cast<u32>(k) * MUSQ_TRACK_BYTES;
}

static void set_flags(pel_musq *d, u32 record, u32 value) {
    musq_ram_set(d, record + MUSQ_TR_FLAGS, value);
}
static u32 get_flags(const pel_musq *d, u32 record) {
    return musq_ram(d, record + MUSQ_TR_FLAGS);
}

// The DAC track and the three PSG music tracks: what a fade-out stops and a fade-in unmutes.
static const u16 s_non_fm[4] = {0x1C40, 0x1D60, 0x1D90, 0x1DC0};

static void select_music_bank(pel_musq *d) {
    d->bank = musq_ram(d, MUSQ_V_MUSIC_BANK);
}

// Fills a started track's record from offset 9 on: stack, pan, a timeout of 1 (its first
// notes are read in the same tick) and zeros.
static void track_fresh(pel_musq *d, u32 record) {
    for (u32 i = MUSQ_TR_SP; i < MUSQ_TRACK_BYTES; i++) musq_ram_set(d, record + i, 0);
    musq_ram_set(d, record + MUSQ_TR_SP, 0x30);
    musq_ram_set(d, record + MUSQ_TR_PAN, 0xC0);
    musq_ram_set(d, record + MUSQ_TR_TIMEOUT, 1);
}

void musq_song_start(pel_musq *d, u32 index) {
    musq_cost(d, MUSQ_EST_START);
    index &= 0xFF;
    u32 bank = musq_ram(d, MUSQ_T_SONG_BANKS + index);
    d->bank = static_cast<int>(bank);
    musq_ram_set(d, MUSQ_V_MUSIC_BANK, bank);
    musq_chip_write(d, 1, 0xB6, 0xC0); // FM6 and the DAC to both speakers
    u32 h = musq_table_entry(d, MUSQ_P_SONGS, index);
    musq_ram_set16(d, MUSQ_V_SONG_VOICES, musq_rdw(d, h));
    u32 tempo = musq_rd(d, (h + 5) & 0xFFFF);
    musq_ram_set(d, MUSQ_V_TEMPO, tempo);
    musq_ram_set(d, MUSQ_V_TEMPO_ACC, tempo);
    u32 fm = musq_rd(d, (h + 2) & 0xFFFF);
    u32 psg = musq_rd(d, (h + 3) & 0xFFFF);
    u32 div = musq_rd(d, (h + 4) & 0xFFFF);
    u32 at = h + 6;
    for (u32 k = 0; k < fm; k++, at += 4) {
        musq_cost(d, MUSQ_EST_START_TRACK);
        u32 rec = MUSQ_MUSIC_TRACKS + k * MUSQ_TRACK_BYTES;
        musq_ram_set(d, rec + MUSQ_TR_FLAGS, musq_ram(d, MUSQ_T_FM_PAIRS + 2 * k));
        musq_ram_set(d, rec + MUSQ_TR_CHANNEL, musq_ram(d, MUSQ_T_FM_PAIRS + 2 * k + 1));
        musq_ram_set(d, rec + MUSQ_TR_DIVIDER, div);
        for (u32 i = 0; i < 4; i++)
            musq_ram_set(d, rec + MUSQ_TR_POS + i, musq_rd(d, (at + i) & 0xFFFF));
        musq_ram_set(d, rec + MUSQ_TR_MOD, 0);
        musq_ram_set(d, rec + MUSQ_TR_VOICE, 0);
        track_fresh(d, rec);
    }
    for (u32 k = 0; k < psg; k++, at += 6) {
        musq_cost(d, MUSQ_EST_START_TRACK);
        u32 rec = MUSQ_PSG_TRACKS + k * MUSQ_TRACK_BYTES;
        musq_ram_set(d, rec + MUSQ_TR_FLAGS, musq_ram(d, MUSQ_T_PSG_PAIRS + 2 * k));
        musq_ram_set(d, rec + MUSQ_TR_CHANNEL, musq_ram(d, MUSQ_T_PSG_PAIRS + 2 * k + 1));
        musq_ram_set(d, rec + MUSQ_TR_DIVIDER, div);
        for (u32 i = 0; i < 6; i++)
            musq_ram_set(d, rec + MUSQ_TR_POS + i, musq_rd(d, (at + i) & 0xFFFF));
        track_fresh(d, rec);
    }
    musq_ram_set(d, MUSQ_V_COMMAND, 0);
}

// Command 51-223 but 220: effect index e.
static void effect_start(pel_musq *d, u32 e) {
    musq_cost(d, MUSQ_EST_START);
    if (e == 0) {
        // Command 51 alternates effects 1 and 0.
        e = musq_ram(d, MUSQ_V_TOGGLE) ^ 1;
        musq_ram_set(d, MUSQ_V_TOGGLE, e);
    }
    musq_ram_set(d, MUSQ_V_EFFECT_MODE, 0); // the start's own writes count as music
    d->bank = MUSQ_EFFECT_BANK;
    u32 h = musq_table_entry(d, MUSQ_P_EFFECTS, e);
    if (e >= MUSQ_FIRST_CONTINUOUS) {
        if (e == musq_ram(d, MUSQ_V_CONT_EFFECT)) {
            // A continuous effect asked for again keeps its running copy going.
            musq_ram_set(d, MUSQ_V_CONT_REPEAT, 0x80);
            musq_ram_set(d, MUSQ_V_EFFECT_TRACKS, musq_rd(d, (h + 3) & 0xFFFF));
            musq_ram_set(d, MUSQ_V_COMMAND, 0);
            return;
        }
        musq_ram_set(d, MUSQ_V_CONT_REPEAT, 0);
        musq_ram_set(d, MUSQ_V_CONT_EFFECT, e);
    } else if (e != 120) {
        musq_ram_set(d, MUSQ_V_RISE, 0);
    }
    musq_ram_set16(d, MUSQ_V_EFFECT_VOICES, musq_rdw(d, h));
    musq_ram_set(d, MUSQ_V_EFFECT_DIVIDER, musq_rd(d, (h + 2) & 0xFFFF));
    u32 n = musq_rd(d, (h + 3) & 0xFFFF);
    musq_ram_set(d, MUSQ_V_EFFECT_TRACKS, n);
    musq_ram_set(d, MUSQ_V_UNUSED_15, 0);
    u32 at = h + 4;
    for (u32 j = 0; j < n; j++, at += 6) {
        musq_cost(d, MUSQ_EST_START_TRACK);
        u8 entry[6];
        for (u32 i = 0; i < 6; i++) entry[i] = static_cast<u8>(musq_rd(d, (at + i) & 0xFFFF));
        u32 ch = entry[1];
        if (ch & 0x80) {
            // Silences the channel of whichever track was current before this entry, as the
            // driver does; then the noise channel.
            musq_psg_rest_at(d, 0);
            musq_psg_write(d, 0xFF);
        }
        int idx = musq_channel_index(ch);
        u32 rec = musq_ram16(d, MUSQ_T_FX_TRACKS + 2 * idx);
        u32 music = musq_ram16(d, MUSQ_T_MUSIC_TRACKS + 2 * idx);
        d->track = static_cast<u16>(rec);
        set_flags(d, music, get_flags(d, music) | MUSQ_F_OVERRIDE);
        if (musq_tr(d, MUSQ_TR_CHANNEL) == 2) {
            musq_ram_set(d, MUSQ_V_CH3_MODE, 0);
            musq_chip_write(d, 0, 0x27, 0);
        }
        musq_tr_set(d, MUSQ_TR_FLAGS, entry[0]);
        musq_tr_set(d, MUSQ_TR_CHANNEL, ch);
        musq_tr_set(d, MUSQ_TR_DIVIDER, musq_ram(d, MUSQ_V_EFFECT_DIVIDER));
        for (u32 i = 0; i < 4; i++) musq_tr_set(d, MUSQ_TR_POS + i, entry[2 + i]);
        musq_tr_set(d, MUSQ_TR_MOD, 0);
        musq_tr_set(d, MUSQ_TR_VOICE, 0);
        track_fresh(d, rec);
        musq_tr_set16(d, MUSQ_TR_FX_VOICES, musq_ram16(d, MUSQ_V_EFFECT_VOICES));
        if (!(ch & 0x80)) {
            musq_key_off(d); // skips the tied and overridden entries
            static const u8 ssg_regs[4] = {0x90, 0x94, 0x98, 0x9C};
            for (u8 reg : ssg_regs) musq_ym_track(d, reg, 0);
        }
        musq_ram_set(d, MUSQ_V_LAST_CHANNEL, static_cast<u32>(idx));
    }
    musq_ram_set(d, MUSQ_V_COMMAND, 0);
}

void musq_track_stop(pel_musq *d) {
    musq_cost(d, MUSQ_EST_STOP);
    musq_tr_set(d, MUSQ_TR_FLAGS, musq_tr(d, MUSQ_TR_FLAGS) & ~MUSQ_F_PLAYING);
    musq_ram_set(d, MUSQ_V_UNUSED_15, 0x1F);
    u32 ch = musq_tr(d, MUSQ_TR_CHANNEL);
    if (ch & 0x80) {
        musq_psg_rest_at(d, 0);
        musq_psg_write(d, 0xFF);
    } else {
        musq_key_off(d);
    }
    int idx = musq_channel_index(ch);
    musq_ram_set(d, MUSQ_V_LAST_CHANNEL, static_cast<u32>(idx));
    if (!musq_ram(d, MUSQ_V_EFFECT_MODE)) return;
    // An effect ends: its channel goes back to the music track that plays there.
    u16 effect = d->track, pos = d->pos;
    d->track = static_cast<u16>(musq_ram16(d, MUSQ_T_MUSIC_TRACKS + 2 * idx));
    musq_ram_set(d, MUSQ_V_UNUSED_18, 0);
    u32 f = musq_tr(d, MUSQ_TR_FLAGS) & ~MUSQ_F_OVERRIDE;
    musq_tr_set(d, MUSQ_TR_FLAGS, f);
    if (musq_tr(d, MUSQ_TR_CHANNEL) & 0x80) {
        u32 noise = musq_tr(d, MUSQ_TR_NOISE);
        if ((f & MUSQ_F_SPECIAL) && (noise & 0x80)) musq_psg_write(d, noise);
    } else if (f & MUSQ_F_PLAYING) {
        if (musq_tr(d, MUSQ_TR_CHANNEL) == 2) {
            u32 mode = f & MUSQ_F_SPECIAL ? 0x4F : 0x0F;
            musq_chip_write(d, 0, 0x27, mode);
            musq_ram_set(d, MUSQ_V_CH3_MODE, mode);
        }
        u32 voice = musq_tr(d, MUSQ_TR_VOICE);
        if (voice & 0x80) {
            musq_voice_other_song(d);
        } else {
            select_music_bank(d);
            musq_send_voice(d, (musq_ram16(d, MUSQ_V_SONG_VOICES) + voice * MUSQ_VOICE_BYTES) &
                                   0xFFFF);
        }
        // Both voice branches send the track's own SSG-EG data, when it has any.
        // Unlike the console, the song's bank stays selected for it: the bytes lie in the
        // song's sequence, and bank 31 would send an effect bank's bytes.
        if (musq_tr(d, MUSQ_TR_FM_ENV) & 0x80) {
            select_music_bank(d);
            d->pos = static_cast<u16>(musq_tr16(d, MUSQ_TR_ENV_ARG));
            musq_send_ssg(d);
        }
        d->bank = MUSQ_EFFECT_BANK;
    }
    d->track = effect;
    d->pos = pos;
}

// Command 25: saves the music and plays the extra-life jingle (song index 24).
static void jingle_start(pel_musq *d) {
    if (musq_ram(d, MUSQ_V_FADE_IN)) {
        // Dropped during a fade-in, with everything pending.
        for (u32 i = 0; i < 3; i++) {
            musq_ram_set(d, MUSQ_V_MAILBOX + i, 0);
            musq_ram_set(d, MUSQ_V_QUEUE + i, 0);
        }
        musq_ram_set(d, MUSQ_V_COMMAND, 0);
        return;
    }
    if (musq_ram(d, MUSQ_V_JINGLE) == MUSQ_JINGLE_PLAYS) {
        musq_song_start(d, MUSQ_JINGLE_SONG);
        return;
    }
    for (u32 i = 0; i < 3; i++) {
        musq_ram_set(d, MUSQ_V_MAILBOX + i, 0);
        musq_ram_set(d, MUSQ_V_QUEUE + i, 0);
    }
    musq_ram_set(d, MUSQ_V_SAVED_BANK, musq_ram(d, MUSQ_V_MUSIC_BANK));
    musq_ram_set(d, MUSQ_V_SAVED_SPEEDUP, musq_ram(d, MUSQ_V_SPEEDUP));
    musq_ram_set(d, MUSQ_V_SPEEDUP, 0);
    // The copy lies over the effect records: playing effects are lost.
    std::memmove(d->ram + MUSQ_SAVED_MUSIC, d->ram + MUSQ_MUSIC_TRACKS, MUSQ_MUSIC_SAVE_BYTES);
    for (int k = 0; k < MUSQ_MUSIC_COUNT; k++) {
        u32 copy = MUSQ_SAVED_MUSIC + static_cast<u32>(k) * MUSQ_TRACK_BYTES;
        set_flags(d, copy, get_flags(d, copy) & ~MUSQ_F_PLAYING);
    }
    musq_ram_set(d, MUSQ_V_SAVED_TEMPO, musq_ram(d, MUSQ_V_TEMPO));
    musq_ram_set16(d, MUSQ_V_SAVED_VOICES, musq_ram16(d, MUSQ_V_SONG_VOICES));
    musq_ram_set(d, MUSQ_V_JINGLE, MUSQ_JINGLE_PLAYS);
    musq_song_start(d, MUSQ_JINGLE_SONG);
}

// The music saved by the jingle comes back: FM tracks 64 steps quieter with a fade-in, the DAC
// and PSG tracks silent until it ends.
static void jingle_restore(pel_musq *d) {
    musq_cost(d, MUSQ_EST_START);
    musq_ram_set(d, MUSQ_V_JINGLE, 0);
    musq_ram_set(d, MUSQ_V_TEMPO, musq_ram(d, MUSQ_V_SAVED_TEMPO));
    musq_ram_set(d, MUSQ_V_SPEEDUP, musq_ram(d, MUSQ_V_SAVED_SPEEDUP));
    musq_ram_set16(d, MUSQ_V_SONG_VOICES, musq_ram16(d, MUSQ_V_SAVED_VOICES));
    musq_ram_set(d, MUSQ_V_MUSIC_BANK, musq_ram(d, MUSQ_V_SAVED_BANK));
    select_music_bank(d);
    std::memmove(d->ram + MUSQ_MUSIC_TRACKS, d->ram + MUSQ_SAVED_MUSIC, MUSQ_MUSIC_SAVE_BYTES);
    for (int k = 0; k < MUSQ_MUSIC_COUNT; k++) {
        u32 rec = music_record(k);
        // Unlike the console, a record the song never filled (its stack pointer is still 0)
        // stays stopped: made to play, it would read the driver program as a sequence and
        // take channel 0's voice.
        if (musq_ram(d, rec + MUSQ_TR_SP) == 0) continue;
        u32 f = get_flags(d, rec) | MUSQ_F_PLAYING | MUSQ_F_OVERRIDE;
        set_flags(d, rec, f);
        if (k == 0 || (musq_ram(d, rec + MUSQ_TR_CHANNEL) & 0x80)) continue;
        set_flags(d, rec, f & ~MUSQ_F_OVERRIDE);
        musq_ram_set(d, rec + MUSQ_TR_VOLUME, musq_ram(d, rec + MUSQ_TR_VOLUME) + 0x40);
        d->track = static_cast<u16>(rec);
        u32 voice = musq_tr(d, MUSQ_TR_VOICE);
        musq_send_voice(d, (musq_ram16(d, MUSQ_V_SONG_VOICES) + voice * MUSQ_VOICE_BYTES) & 0xFFFF);
    }
    musq_ram_set(d, MUSQ_V_FADE_IN, 64);
    musq_ram_set(d, MUSQ_V_FADE_RELOAD, 2);
    musq_ram_set(d, MUSQ_V_FADE_DELAY, 2);
}

static void stop_effects(pel_musq *d) {
    musq_ram_set(d, MUSQ_V_EFFECT_MODE, 1);
    for (int k = 0; k < MUSQ_EFFECT_COUNT; k++) {
        u32 rec = effect_record(k);
        if (!(get_flags(d, rec) & MUSQ_F_PLAYING)) continue;
        d->track = static_cast<u16>(rec);
        musq_fm_silence(d);
        musq_track_stop(d);
    }
    d->track = static_cast<u16>(effect_record(MUSQ_EFFECT_COUNT));
}

int musq_command(pel_musq *d, u32 cmd) {
    cmd &= 0xFF;
    musq_cost(d, MUSQ_EST_COMMAND);
    if (cmd == 0) return 0;
    if (cmd == MUSQ_CMD_JINGLE) {
        jingle_start(d);
        return 0;
    }
    if (cmd <= 50 || cmd == 220) {
        musq_stop_all(d);
        musq_song_start(d, cmd == 220 ? 50 : cmd - 1);
        return 0;
    }
    if (cmd <= 223) {
        effect_start(d, cmd - 51);
        return 0;
    }
    switch (cmd) {
    case 225:
    case 229:
        musq_ram_set(d, MUSQ_V_UNUSED_18, 0);
        musq_ram_set(d, MUSQ_V_FADE_OUT, 0x28);
        musq_ram_set(d, MUSQ_V_FADE_RELOAD, 6);
        musq_ram_set(d, MUSQ_V_FADE_DELAY, 6);
        for (u16 rec : s_non_fm) set_flags(d, rec, 0);
        musq_psg_silence(d);
        return 0;
    case 227:
        musq_ram_set(d, MUSQ_V_UNUSED_18, 0);
        musq_psg_silence(d);
        return 0;
    case 228:
        musq_ram_set(d, MUSQ_V_UNUSED_18, 0);
        stop_effects(d);
        return 0;
    case 255:
        musq_stop_all(d);
        musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 1);
        return 1;
    default: // 224, 226, 230-254
        musq_stop_all(d);
        return 0;
    }
}

static void fade_out_step(pel_musq *d) {
    u32 steps = musq_ram(d, MUSQ_V_FADE_OUT) - 1;
    musq_ram_set(d, MUSQ_V_FADE_OUT, steps);
    if ((steps & 0xFF) == 0) {
        musq_stop_all(d);
        return;
    }
    select_music_bank(d);
    for (int k = 0; k < 6; k++) {
        u32 rec = music_record(k);
        u32 v = musq_ram(d, rec + MUSQ_TR_VOLUME) + 1;
        if (v & 0x80) continue; // would set bit 7: stays
        musq_ram_set(d, rec + MUSQ_TR_VOLUME, v);
        if ((get_flags(d, rec) & (MUSQ_F_PLAYING | MUSQ_F_OVERRIDE)) == MUSQ_F_PLAYING) {
            d->track = static_cast<u16>(rec);
            musq_send_tl(d);
        }
    }
}

static void fade_in_step(pel_musq *d) {
    for (int k = 1; k < 6; k++) {
        u32 rec = music_record(k);
        musq_ram_set(d, rec + MUSQ_TR_VOLUME, musq_ram(d, rec + MUSQ_TR_VOLUME) - 1);
        d->track = static_cast<u16>(rec);
        musq_send_tl(d);
    }
    u32 left = (musq_ram(d, MUSQ_V_FADE_IN) - 1) & 0xFF;
    musq_ram_set(d, MUSQ_V_FADE_IN, left);
    if (left == 0) {
        for (u16 rec : s_non_fm) set_flags(d, rec, get_flags(d, rec) & ~MUSQ_F_OVERRIDE);
    }
}

// The mailbox and the internal queue; 1 when a command aborted the music update.
static int run_commands(pel_musq *d) {
    u32 marker = musq_ram(d, MUSQ_V_JINGLE);
    if (marker == MUSQ_JINGLE_PLAYS) {
        // A song 1-49 waits in slot 0 for the jingle to end; the rest is dropped.
        u32 s0 = musq_ram(d, MUSQ_V_MAILBOX);
        if (s0 == 42 || s0 >= 50) musq_ram_set(d, MUSQ_V_MAILBOX, 0);
        musq_ram_set(d, MUSQ_V_MAILBOX + 1, 0);
        musq_ram_set(d, MUSQ_V_MAILBOX + 2, 0);
        return 0;
    }
    if (marker == MUSQ_JINGLE_ENDS) {
        jingle_restore(d);
        return 0;
    }
    if (musq_ram(d, MUSQ_V_MAILBOX) | musq_ram(d, MUSQ_V_MAILBOX + 1) |
        musq_ram(d, MUSQ_V_MAILBOX + 2)) {
        for (u32 i = 0; i < 3; i++) {
            musq_ram_set(d, MUSQ_V_QUEUE + i, musq_ram(d, MUSQ_V_MAILBOX + i));
            musq_ram_set(d, MUSQ_V_MAILBOX + i, 0);
        }
    }
    for (int i = 0; i < 3; i++) {
        u32 cmd = musq_ram(d, MUSQ_V_QUEUE);
        musq_ram_set(d, MUSQ_V_COMMAND, cmd);
        musq_ram_set(d, MUSQ_V_QUEUE, musq_ram(d, MUSQ_V_QUEUE + 1));
        musq_ram_set(d, MUSQ_V_QUEUE + 1, musq_ram(d, MUSQ_V_QUEUE + 2));
        musq_ram_set(d, MUSQ_V_QUEUE + 2, 0);
        if (musq_command(d, cmd)) return 1;
    }
    if (musq_ram(d, MUSQ_V_JINGLE) == MUSQ_JINGLE_ENDS) jingle_restore(d);
    return 0;
}

// The DAC track's tick: its notes ask for DPCM samples. 1 when a flag stopped the track.
static int dac_track(pel_musq *d) {
    d->track = MUSQ_DAC_TRACK;
    musq_cost(d, MUSQ_EST_TRACK);
    u32 t = (musq_tr(d, MUSQ_TR_TIMEOUT) - 1) & 0xFF;
    musq_tr_set(d, MUSQ_TR_TIMEOUT, t);
    if (t != 0) return 0;
    musq_cost(d, MUSQ_EST_NOTE);
    d->pos = static_cast<u16>(musq_tr16(d, MUSQ_TR_POS));
    musq_seq_read_start();
    u32 b;
    if (musq_read_flags(d, &b)) return 1;
    u32 note = b;
    int duration = -1;
    if (b < 0x80) {
        note = musq_tr(d, MUSQ_TR_FREQ); // the last sample once more
        duration = static_cast<int>(b);
        d->pos = static_cast<u16>(d->pos + 1);
    } else {
        d->pos = static_cast<u16>(d->pos + 1);
        u32 next = musq_seq_byte(d, d->pos);
        if (next < 0x80) {
            duration = static_cast<int>(next);
            d->pos = static_cast<u16>(d->pos + 1);
        }
    }
    musq_tr_set(d, MUSQ_TR_FREQ, note);
    if (note != 0x80) {
        musq_key_off(d);
        musq_chip_write(d, 0, 0x27, 0);
        musq_ram_set(d, MUSQ_V_CH3_MODE, 0);
        if (!(musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_OVERRIDE))
            musq_ram_set(d, MUSQ_V_DPCM, note & 0x7F);
    }
    musq_note_end(d, duration);
    return 0;
}

int musq_song_update(pel_musq *d) {
    musq_cost(d, MUSQ_EST_SONG);
    // Tempo: a carry holds every music track for one tick.
    u32 acc = musq_ram(d, MUSQ_V_TEMPO_ACC) + musq_ram(d, MUSQ_V_TEMPO);
    musq_ram_set(d, MUSQ_V_TEMPO_ACC, acc);
    if (acc > 0xFF) {
        for (int k = 0; k < MUSQ_MUSIC_COUNT; k++) {
            u32 at = music_record(k) + MUSQ_TR_TIMEOUT;
            musq_ram_set(d, at, musq_ram(d, at) + 1);
        }
    }
    u32 fade = musq_ram(d, MUSQ_V_FADE_OUT);
    if (fade) {
        if (fade & 0x80) {
            for (u16 rec : s_non_fm) set_flags(d, rec, 0);
            musq_psg_silence(d);
            musq_ram_set(d, MUSQ_V_FADE_OUT, fade & 0x7F);
        }
        u32 delay = musq_ram(d, MUSQ_V_FADE_DELAY);
        if (delay == 1) {
            musq_ram_set(d, MUSQ_V_FADE_DELAY, musq_ram(d, MUSQ_V_FADE_RELOAD));
            fade_out_step(d);
        } else {
            musq_ram_set(d, MUSQ_V_FADE_DELAY, delay - 1);
        }
    }
    if (musq_ram(d, MUSQ_V_FADE_IN)) {
        select_music_bank(d);
        u32 delay = musq_ram(d, MUSQ_V_FADE_RELOAD);
        if (delay == 1) {
            musq_ram_set(d, MUSQ_V_FADE_RELOAD, musq_ram(d, MUSQ_V_FADE_DELAY));
            fade_in_step(d);
        } else {
            musq_ram_set(d, MUSQ_V_FADE_RELOAD, delay - 1);
        }
    }
    if (run_commands(d)) return 1;
    musq_ram_set(d, MUSQ_V_EFFECT_MODE, 0);
    select_music_bank(d);
    if ((get_flags(d, MUSQ_DAC_TRACK) & MUSQ_F_PLAYING) && dac_track(d)) return 1;
    for (int k = 1; k < MUSQ_MUSIC_COUNT; k++) {
        u32 rec = music_record(k);
        musq_cost(d, MUSQ_EST_TRACK_LOOK);
        if (!(get_flags(d, rec) & MUSQ_F_PLAYING)) continue;
        d->track = static_cast<u16>(rec);
        musq_fm_track(d);
    }
    d->track = MUSQ_EFFECT_TRACKS;
    return 0;
}
