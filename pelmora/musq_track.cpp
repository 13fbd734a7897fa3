// The music driver's track interpreter: each FM or PSG track's tick, its notes and durations,
// and the coordination flags 0xE0-0xFF that steer a sequence.
#include "pelmora/musq_local.h"
#include "pelmora/pel_sound_local.h"

#include "host/log.h"

// Bytes read by the note read under way; one note read may not go on without end.
static u32 s_read_bytes;

// The count kept here is what musq_seq_read_endless tests, so operands, copied data and notes all
// add to it.
u32 musq_seq_byte(pel_musq *d, u32 address) {
    s_read_bytes++;
    return musq_rd(d, address & 0xFFFF);
}

// Must run before the first byte of a note read. musq_next_note and the DAC track both do so,
// since one counter serves all tracks.
void musq_seq_read_start(void) {
    s_read_bytes = 0;
}

int musq_seq_read_endless(pel_musq *d) {
    if (s_read_bytes <= MUSQ_NOTE_READ_MAX) return 0;
    v3d_warn_once("pel-musq-loop", "pelmora music: the track at $%04X never reaches a note",
                  static_cast<unsigned>(d->track));
    return 1;
}

// Turns a channel byte into the index shared by the effect and music track tables: FM 2, 4, 5, 6
// give 0, 1, 2, 3, and PSG 0x80, 0xA0, 0xC0, 0xE0 give 4, 5, 6, 7.
int musq_channel_index(u32 channel) {
    channel &= 0xFF;
    if (channel & 0x80) return static_cast<int>(channel >> 5);
    return static_cast<int>(channel & 0x04 ? channel - 3 : channel - 2);
}

static int is_psg(const pel_musq *d) {
    return (musq_tr(d, MUSQ_TR_CHANNEL) & 0x80) != 0;
}

static u32 flags(const pel_musq *d) {
    return musq_tr(d, MUSQ_TR_FLAGS);
}

// The track frequency with the signed detune added, 16 bits.
static u16 detuned(const pel_musq *d) {
    // The detune byte is sign-extended first: 0xFF takes one step off, so 0x0284 becomes 0x0283.
    return static_cast<u16>(musq_tr16(d, MUSQ_TR_FREQ) +
                            static_cast<u32>(static_cast<s8>(musq_tr(d, MUSQ_TR_DETUNE))));
}

// Operand k of the flag whose first operand is at the data position.
static u32 arg(pel_musq *d, u32 k) {
    // Leaves the data position alone; a flag handler moves it afterwards with pass or jump.
    return musq_seq_byte(d, d->pos + k);
}
static u32 arg16(pel_musq *d, u32 k) {
    return arg(d, k) | (arg(d, k + 1) << 8);
}
// Leaves the data position on the last of n operands (one before the next byte).
static void pass(pel_musq *d, u32 n) {
    // With n = 0 this steps back onto the flag byte itself, because musq_read_flags has already
    // moved past it and will advance once more.
    d->pos = static_cast<u16>(d->pos + n - 1);
}
// A jump: the caller's single advance lands on the address.
static void jump(pel_musq *d, u32 address) {
    d->pos = static_cast<u16>(address - 1);
}

// E6 and the second operand of E5: a volume change that saturates on signed overflow.
static void volume_change(pel_musq *d, u32 delta) {
    u32 vol = musq_tr(d, MUSQ_TR_VOLUME);
    // A stored volume is an attenuation, so a larger value is quieter. From 0x70 a change of 0x20
    // gives 0x90, an overflow held at 0x7F; from 0x05 a change of 0xF0 (-16) gives 0xF5, which is
    // below zero and becomes 0.
    u32 s = (vol + delta) & 0xFF;
    if (s & 0x80) {
        // Both addends of one sign and a sum of the other: the signed addition overflowed.
        int overflow = ((vol ^ s) & (delta ^ s) & 0x80) != 0;
        s = overflow ? 0x7F : 0;
    }
    musq_tr_set(d, MUSQ_TR_VOLUME, s);
    musq_send_tl(d);
}

// Flag EF: a voice (FM) or volume envelope (PSG). The data position is at the operand.
static void flag_voice(pel_musq *d) {
    u32 v = arg(d, 0);
    if (is_psg(d)) {
        musq_tr_set(d, MUSQ_TR_VOICE, v);
        // Bit 7 announces a second operand, which a PSG track skips without using.
        pass(d, v & 0x80 ? 2 : 1);
        return;
    }
    static const u8 release_regs[4] = {0x80, 0x84, 0x88, 0x8C};
    // The fastest release goes to all four operators before the new voice is loaded.
    for (u8 reg : release_regs) musq_ym_track(d, reg, 0xFF);
    musq_tr_set(d, MUSQ_TR_VOICE, v);
    // Bit 7 marks a voice of another song, whose number is the second operand. Both are stored in
    // the record because musq_track_stop tests the same bit when it gives a channel back to music.
    if (v & 0x80) {
        musq_tr_set(d, MUSQ_TR_SONG, arg(d, 1));
        pass(d, 2);
        musq_voice_other_song(d);
        return;
    }
    pass(d, 1);
    // During an effect the table address comes from the track's own record, otherwise from the
    // song-wide variable.
    u32 table = musq_ram(d, MUSQ_V_EFFECT_MODE) ? musq_tr16(d, MUSQ_TR_FX_VOICES)
                                                : musq_ram16(d, MUSQ_V_SONG_VOICES);
    musq_send_voice(d, (table + v * MUSQ_VOICE_BYTES) & 0xFFFF);
}

// Flag FF: the meta flag; the data position is at the selector.
static int flag_meta(pel_musq *d) {
    u32 sel = arg(d, 0);
    switch (sel) {
    case 0x00:
        // The tempo accumulator keeps its value, so the new tempo takes effect from the next
        // addition in musq_song_update.
        musq_ram_set(d, MUSQ_V_TEMPO, arg(d, 1));
        pass(d, 2);
        return 0;
    case 0x01: {
        u32 cmd = arg(d, 1);
        pass(d, 2);
        // The command may start effects, which take over the current track; the reading
        // goes on in this track where it was.
        u16 track = d->track, pos = d->pos;
        int r = musq_command(d, cmd);
        d->track = track;
        d->pos = pos;
        // Control 255 stopped everything, this track included.
        return r;
    }
    case 0x02: {
        u32 hold = arg(d, 1);
        pass(d, 2);
        musq_ram_set(d, MUSQ_V_HOLD, hold);
        for (int k = 0; k < MUSQ_MUSIC_COUNT; k++) {
            u32 rec = MUSQ_MUSIC_TRACKS + k * MUSQ_TRACK_BYTES;
            u32 f = musq_ram(d, rec + MUSQ_TR_FLAGS);
            // A hold of zero sets the playing bit again on the music records; any other value
            // clears it and keys the channels off.
            if (!hold) {
                musq_ram_set(d, rec + MUSQ_TR_FLAGS, f | MUSQ_F_PLAYING);
                continue;
            }
            musq_ram_set(d, rec + MUSQ_TR_FLAGS, f & ~MUSQ_F_PLAYING);
            u32 ch = musq_ram(d, rec + MUSQ_TR_CHANNEL);
            // Register 0x28 with the upper four bits clear keys off all operators of that channel.
            if (!(ch & 0x80)) musq_chip_write(d, 0, 0x28, ch);
        }
        if (hold) musq_psg_silence(d);
        return 0;
    }
    case 0x03: {
        u32 dest = arg16(d, 1);
        u32 n = arg(d, 3);
        // A count byte of 0 stands for 65536 bytes.
        if (n == 0) n = 0x10000;
        for (u32 i = 0; i < n; i++) {
            u32 at = (dest + i) & 0xFFFF;
            u32 b = arg(d, 4 + i);
            // Destinations from 0x4000 up are dropped, but their bytes are still read, so the data
            // position ends after the whole block.
            if (at < 0x4000) musq_ram_set(d, at, b);
        }
        pass(d, 4 + n);
        return 0;
    }
    case 0x04: {
        u32 div = arg(d, 1);
        pass(d, 2);
        for (int k = 0; k < MUSQ_MUSIC_COUNT; k++)
            musq_ram_set(d, MUSQ_MUSIC_TRACKS + k * MUSQ_TRACK_BYTES + MUSQ_TR_DIVIDER, div);
        return 0;
    }
    case 0x05:
        // The value 0x80 lies outside the 1-127 range that fm_track treats as an envelope number.
        // It tells musq_track_stop that the track has SSG-EG data to send again, found through the
        // address saved here.
        musq_tr_set(d, MUSQ_TR_FM_ENV, 0x80);
        d->pos = static_cast<u16>(d->pos + 1);
        musq_tr_set16(d, MUSQ_TR_ENV_ARG, d->pos);
        musq_send_ssg(d); // leaves the position on the fourth byte
        return 0;
    case 0x06:
        // An envelope number from 1 to 127 makes fm_track add that envelope to the total levels of
        // the operators picked by the mask in the next operand.
        musq_tr_set(d, MUSQ_TR_FM_ENV, arg(d, 1));
        musq_tr_set(d, MUSQ_TR_ENV_ARG, arg(d, 2));
        pass(d, 3);
        return 0;
    case 0x07:
        musq_ram_set(d, MUSQ_V_RISE, 0);
        pass(d, 1);
        return 0;
    // An unknown selector is taken to have one operand.
    default: pass(d, 2); return 0;
    }
}

// Entered with the data position just after the flag byte. A handler that returns 0 must leave it
// on its last operand, since the caller advances by one; a return of 1 means the track has stopped
// and the position no longer matters.
int musq_coord_flag(pel_musq *d, u32 flag) {
    musq_cost(d, MUSQ_EST_FLAG);
    int psg = is_psg(d);
    switch (flag & 0xFF) {
    case 0xE0: {
        // The lower six bits of the stored value survive and the operand supplies the speaker
        // bits: 0xC0 with operand 0x80 becomes 0x80.
        u32 pan = (musq_tr(d, MUSQ_TR_PAN) & 0x3F) | arg(d, 0);
        musq_tr_set(d, MUSQ_TR_PAN, pan);
        musq_ym_track(d, 0xB4, pan);
        pass(d, 1);
        return 0;
    }
    case 0xE1:
        musq_tr_set(d, MUSQ_TR_DETUNE, arg(d, 0));
        pass(d, 1);
        return 0;
    case 0xE2:
        // Writing MUSQ_JINGLE_ENDS here is what makes run_commands bring the saved music back.
        musq_ram_set(d, MUSQ_V_JINGLE, arg(d, 0));
        pass(d, 1);
        return 0;
    case 0xE3:
        pass(d, 0);
        musq_fm_silence(d);
        musq_track_stop(d);
        return 1;
    case 0xE4: {
        u32 v = arg(d, 0);
        pass(d, 1);
        if (psg) {
            // The operand is a loudness and the record holds attenuation: 0x7F becomes 0 and 0
            // becomes 15 on PSG. The FM branch inverts all seven bits, so 0 becomes 0x7F.
            musq_tr_set(d, MUSQ_TR_VOLUME, ((v >> 3) & 0x0F) ^ 0x0F);
        } else {
            musq_tr_set(d, MUSQ_TR_VOLUME, ~v & 0x7F);
            musq_send_tl(d);
        }
        return 0;
    }
    case 0xE5: {
        // The first operand is not used; the change is the second one.
        u32 v = arg(d, 1);
        pass(d, 2);
        if (!psg) volume_change(d, v);
        return 0;
    }
    case 0xE6: {
        u32 v = arg(d, 0);
        pass(d, 1);
        if (!psg) volume_change(d, v);
        return 0;
    }
    case 0xE7:
        // Lasts for one note, because musq_next_note clears the bit before it reads the next
        // flags.
        musq_tr_set(d, MUSQ_TR_FLAGS, flags(d) | MUSQ_F_TIE);
        pass(d, 0);
        return 0;
    case 0xE8: {
        // The fill is kept in ticks, so it is scaled by the divider like a duration: 5 with
        // divider 2 cuts the note after 10 ticks.
        u32 fill = (arg(d, 0) * musq_tr(d, MUSQ_TR_DIVIDER)) & 0xFF;
        musq_tr_set(d, MUSQ_TR_FILL_RELOAD, fill);
        musq_tr_set(d, MUSQ_TR_FILL, fill);
        pass(d, 1);
        return 0;
    }
    case 0xE9: {
        // Each pass adds the current rise and then raises it by one, until the transposition
        // reaches 0x10. effect_start clears the rise for effects below the continuous range except
        // 120, so repeats of 120 keep climbing.
        u32 t = (musq_tr(d, MUSQ_TR_TRANSPOSE) + musq_ram(d, MUSQ_V_RISE)) & 0xFF;
        musq_tr_set(d, MUSQ_TR_TRANSPOSE, t);
        if (t != 0x10) musq_ram_set(d, MUSQ_V_RISE, musq_ram(d, MUSQ_V_RISE) + 1);
        pass(d, 0);
        return 0;
    }
    case 0xEA:
        musq_ram_set(d, MUSQ_V_DPCM, arg(d, 0));
        pass(d, 1);
        return 0;
    case 0xEB: {
        u32 counter = d->track + MUSQ_TR_LOOPS + arg(d, 0);
        u32 to = arg16(d, 1);
        pass(d, 3);
        // Leaves a loop early on its last pass. It shares its counter with flag F7, where 1 means
        // one pass is left; clearing it lets that loop start afresh next time.
        if (musq_ram(d, counter) == 1) {
            musq_ram_set(d, counter, 0);
            jump(d, to);
        }
        return 0;
    }
    case 0xEC: {
        u32 v = arg(d, 0);
        pass(d, 1);
        if (psg) {
            musq_tr_set(d, MUSQ_TR_FLAGS, flags(d) & ~MUSQ_F_REST);
            // The envelope goes back one step while the volume changes under it.
            musq_tr_set(d, MUSQ_TR_VENV_POS, musq_tr(d, MUSQ_TR_VENV_POS) - 1);
            u32 s = (musq_tr(d, MUSQ_TR_VOLUME) + v) & 0xFF;
            // Anything above 14 becomes 15, which is silence: 13 + 1 stays 14, and 13 + 3 gives
            // 15.
            musq_tr_set(d, MUSQ_TR_VOLUME, s <= 14 ? s : 15);
        }
        return 0;
    }
    case 0xED:
        // The operand is centred on 0x40, so 0x3E transposes down by two.
        musq_tr_set(d, MUSQ_TR_TRANSPOSE, arg(d, 0) - 0x40);
        pass(d, 1);
        return 0;
    case 0xEE: {
        u32 reg = arg(d, 0), v = arg(d, 1);
        pass(d, 2);
        musq_chip_write(d, 0, reg, v);
        return 0;
    }
    case 0xEF: flag_voice(d); return 0;
    case 0xF0:
        // Only the address of the four operands is kept; the bytes stay in the sequence.
        musq_tr_set16(d, MUSQ_TR_MOD_ADDR, d->pos);
        musq_tr_set(d, MUSQ_TR_MOD, 0x80);
        pass(d, 4);
        return 0;
    case 0xF1:
        // The flag carries one value for each chip type: PSG takes the first operand, FM the
        // second.
        musq_tr_set(d, MUSQ_TR_MOD, arg(d, psg ? 0 : 1));
        pass(d, 2);
        return 0;
    case 0xF2:
        pass(d, 0);
        musq_track_stop(d);
        return 1;
    case 0xF3: {
        u32 v = arg(d, 0);
        pass(d, 1);
        if (!(musq_tr(d, MUSQ_TR_CHANNEL) & 0x04)) {
            // 0xDF sets the third tone channel to silence before the noise channel takes over or
            // is itself silenced with 0xFF.
            musq_psg_write(d, 0xDF);
            if (v == 0) {
                musq_tr_set(d, MUSQ_TR_NOISE, 0);
                musq_tr_set(d, MUSQ_TR_FLAGS, flags(d) & ~MUSQ_F_SPECIAL);
                musq_psg_write(d, 0xFF);
            } else {
                musq_tr_set(d, MUSQ_TR_NOISE, v);
                // With this bit set, psg_track sends its volume to the noise channel, and
                // musq_track_stop sends the saved noise byte again after an effect.
                musq_tr_set(d, MUSQ_TR_FLAGS, flags(d) | MUSQ_F_SPECIAL);
                musq_psg_write(d, v);
            }
        }
        return 0;
    }
    case 0xF4:
        musq_tr_set(d, MUSQ_TR_MOD, arg(d, 0));
        pass(d, 1);
        return 0;
    case 0xF5:
        if (psg) musq_tr_set(d, MUSQ_TR_VOICE, arg(d, 0));
        pass(d, 1);
        return 0;
    case 0xF6: jump(d, arg16(d, 0)); return 0;
    case 0xF7: {
        u32 counter = d->track + MUSQ_TR_LOOPS + arg(d, 0);
        u32 count = arg(d, 1);
        u32 to = arg16(d, 2);
        pass(d, 4);
        u32 c = musq_ram(d, counter);
        // Zero means the loop has not begun, so the counter is loaded with count - 1. With a count
        // of 2 the first arrival stores 1 and jumps, the second stores 0 and goes on: the body
        // plays twice.
        c = c ? c - 1 : count - 1;
        musq_ram_set(d, counter, c);
        if (c & 0xFF) jump(d, to);
        return 0;
    }
    case 0xF8: {
        u32 to = arg16(d, 0);
        // The return stack lies inside the track's record and grows down from the offset 0x30 set
        // by track_fresh. Every nested call takes two more bytes towards the lower fields.
        u32 sp = (musq_tr(d, MUSQ_TR_SP) - 2) & 0xFF;
        musq_tr_set(d, MUSQ_TR_SP, sp);
        musq_ram_set16(d, d->track + sp, d->pos + 2); // the byte after the operands
        jump(d, to);
        return 0;
    }
    case 0xF9: {
        u32 sp = musq_tr(d, MUSQ_TR_SP);
        u32 back = musq_ram16(d, d->track + sp);
        musq_tr_set(d, MUSQ_TR_SP, sp + 2);
        jump(d, back);
        return 0;
    }
    case 0xFA:
        musq_tr_set(d, MUSQ_TR_MOD, musq_tr(d, MUSQ_TR_MOD) & 0x7F);
        pass(d, 0);
        return 0;
    case 0xFB:
        musq_tr_set(d, MUSQ_TR_TRANSPOSE, musq_tr(d, MUSQ_TR_TRANSPOSE) + arg(d, 0));
        pass(d, 1);
        return 0;
    case 0xFC: {
        u32 to = arg16(d, 0);
        pass(d, 2);
        // effect_start sets the repeat mark and the track count when a running continuous effect
        // is asked for again. Each track arriving here takes one off the count and loops: with two
        // tracks the first leaves 1, and the second clears the mark. Without a new request the
        // sequence runs on, and the effect number is cleared so that a later request starts it
        // anew.
        if (musq_ram(d, MUSQ_V_CONT_REPEAT) == 0x80) {
            u32 left = musq_ram(d, MUSQ_V_EFFECT_TRACKS);
            musq_ram_set(d, MUSQ_V_EFFECT_TRACKS, left - 1);
            if (left == 1) musq_ram_set(d, MUSQ_V_CONT_REPEAT, 0);
            jump(d, to);
        } else {
            musq_ram_set(d, MUSQ_V_CONT_EFFECT, 0);
            musq_ram_set(d, MUSQ_V_CONT_REPEAT, 0);
        }
        return 0;
    }
    case 0xFD: {
        u32 f = flags(d) & ~MUSQ_F_RAW;
        // Just the value 1 turns raw mode on; any other operand turns it off.
        if (arg(d, 0) == 1) f |= MUSQ_F_RAW;
        musq_tr_set(d, MUSQ_TR_FLAGS, f);
        pass(d, 1);
        return 0;
    }
    case 0xFE:
        if (musq_tr(d, MUSQ_TR_CHANNEL) == 2) {
            musq_tr_set(d, MUSQ_TR_FLAGS, flags(d) | MUSQ_F_SPECIAL);
            for (u32 k = 0; k < 4; k++) {
                u32 entry = MUSQ_T_FM3_TABLE + 4 * (arg(d, k) & 0x7F);
                musq_ram_set16(d, MUSQ_T_FM3_OFFSETS + 2 * k, musq_rdw(d, entry));
            }
            // The mode is kept in RAM as well as written to the chip, like the other writes to
            // register 0x27.
            musq_ram_set(d, MUSQ_V_CH3_MODE, 0x4F);
            musq_chip_write(d, 0, 0x27, 0x4F);
        }
        pass(d, 4);
        return 0;
    default: // 0xFF
        return flag_meta(d);
    }
}

// The frequency of note index n on the current track.
static u16 note_freq(const pel_musq *d, u32 n) {
    if (is_psg(d)) return static_cast<u16>(musq_rdw(d, MUSQ_T_PSG_PERIODS + 2 * n));
    u32 high = 0;
    // 192 is 16 octaves, whose block bits would add up to 16 * 0x800 = 0x8000, so the folded index
    // with bit 15 set gives the same frequency.
    if (n >= 192) {
        n -= 192;
        high = 0x8000;
    }
    // The table holds one octave and the block field starts at bit 11: index 25 is semitone 1 of
    // octave 2 and adds 0x1000.
    u32 f = musq_rdw(d, MUSQ_T_FNUMS + 2 * (n % 12)) + (n / 12) * 0x800;
    return static_cast<u16>(f | high);
}

// Sets the saved duration from a duration byte, then the timeout, the data position and
// (unless tied) the restarts of the envelopes and the note fill.
void musq_note_end(pel_musq *d, int duration) {
    // A negative duration means the sequence gave none, so the saved one is used again. A byte of
    // 0x18 with divider 2 lasts 48 ticks.
    if (duration >= 0)
        musq_tr_set(d, MUSQ_TR_DURATION, static_cast<u32>(duration) * musq_tr(d, MUSQ_TR_DIVIDER));
    // The track ticks subtract before they test for zero, so a timeout of 1 expires on the next
    // tick and 0 wraps to 0xFF, lasting 256 ticks.
    musq_tr_set(d, MUSQ_TR_TIMEOUT, musq_tr(d, MUSQ_TR_DURATION));
    musq_tr_set16(d, MUSQ_TR_POS, d->pos);
    if (!(flags(d) & MUSQ_F_TIE)) {
        musq_tr_set(d, MUSQ_TR_MOD_SPEED, 0);
        musq_tr_set(d, MUSQ_TR_MOD_ACC, 0);
        musq_tr_set(d, MUSQ_TR_VENV_POS, 0);
        musq_tr_set(d, MUSQ_TR_FILL, musq_tr(d, MUSQ_TR_FILL_RELOAD));
    }
}

// On a return of 0 the data position is still on the byte handed back, and the caller must step
// over it.
int musq_read_flags(pel_musq *d, u32 *byte) {
    for (;;) {
        u32 b = musq_seq_byte(d, d->pos);
        if (b < 0xE0) {
            *byte = b;
            return 0;
        }
        // Unlike the console, a sequence that only jumps, calls or runs flags is stopped:
        // one note read would otherwise never end, holding the audio thread.
        if (musq_seq_read_endless(d)) {
            musq_track_stop(d);
            return 1;
        }
        d->pos = static_cast<u16>(d->pos + 1);
        // The advance before this call reaches the first operand and the one after it leaves the
        // last, which is why pass and jump both stop one byte short.
        if (musq_coord_flag(d, b)) return 1;
        d->pos = static_cast<u16>(d->pos + 1);
    }
}

int musq_next_note(pel_musq *d) {
    musq_cost(d, MUSQ_EST_NOTE);
    // Cleared before the flags are read, so that a tie set by E7 in this read applies to this
    // note.
    musq_tr_set(d, MUSQ_TR_FLAGS, flags(d) & ~(MUSQ_F_TIE | MUSQ_F_REST));
    d->pos = static_cast<u16>(musq_tr16(d, MUSQ_TR_POS));
    musq_seq_read_start();
    u32 b;
    if (musq_read_flags(d, &b)) return 1;
    // Comes after the flags because an E7 among them must keep the channel keyed on.
    if (!is_psg(d)) musq_key_off(d); // skips tied and overridden tracks
    int duration = -1;
    if (flags(d) & MUSQ_F_RAW) {
        // A raw note is four bytes: high and low frequency, an extra byte and a duration that is
        // not optional.
        u32 lo = musq_seq_byte(d, d->pos + 1);
        musq_tr_set(d, MUSQ_TR_RAW_EXTRA, musq_seq_byte(d, d->pos + 2));
        duration = static_cast<int>(musq_seq_byte(d, d->pos + 3));
        d->pos = static_cast<u16>(d->pos + 4);
        u32 f = 0;
        // A raw frequency of zero is not transposed and stays 0, which keeps fm_track from keying
        // the note on.
        if (b | lo)
            f = (b << 8 | lo) + static_cast<u32>(static_cast<s8>(musq_tr(d, MUSQ_TR_TRANSPOSE)));
        musq_tr_set16(d, MUSQ_TR_FREQ, f);
    } else if (b < 0x80) {
        duration = static_cast<int>(b); // the previous note again
        d->pos = static_cast<u16>(d->pos + 1);
    } else {
        if (b == 0x80) {
            musq_psg_rest_at(d, 1);
        } else {
            // Adding 0x7F modulo 256 is the same as subtracting 0x81, so note 0x81 untransposed
            // gives index 0.
            u32 n = (b + musq_tr(d, MUSQ_TR_TRANSPOSE) + 0x7F) & 0xFF;
            musq_tr_set16(d, MUSQ_TR_FREQ, note_freq(d, n));
        }
        d->pos = static_cast<u16>(d->pos + 1);
        u32 next = musq_seq_byte(d, d->pos);
        // The duration after a note is optional. A byte of 0x80 or more belongs to the next read
        // and is left in place.
        if (next < 0x80) {
            duration = static_cast<int>(next);
            d->pos = static_cast<u16>(d->pos + 1);
        }
    }
    musq_note_end(d, duration);
    return 0;
}

static int psg_track(pel_musq *d) {
    u32 t = (musq_tr(d, MUSQ_TR_TIMEOUT) - 1) & 0xFF;
    musq_tr_set(d, MUSQ_TR_TIMEOUT, t);
    if (t == 0) {
        if (musq_next_note(d)) return 1;
        if (flags(d) & MUSQ_F_REST) return 0;
        musq_mod_init(d);
    } else {
        u32 fill = musq_tr(d, MUSQ_TR_FILL);
        // A fill of 0 means the note sounds for its full length; otherwise it is silenced when the
        // count runs out.
        if (fill) {
            musq_tr_set(d, MUSQ_TR_FILL, fill - 1);
            if (fill == 1) {
                musq_psg_rest_at(d, 1);
                return 0;
            }
        }
    }
    u16 f = detuned(d);
    if (!musq_mod_update(d, &f)) return 0;
    // A track under an effect keeps its timing, notes and modulation going, but sends nothing to
    // the chip.
    if (flags(d) & MUSQ_F_OVERRIDE) return 0;
    u32 ch = musq_tr(d, MUSQ_TR_CHANNEL);
    // The period goes out as a latch byte with the low four bits and then the upper six: 0x1AB on
    // channel 0x80 is sent as 0x8B, 0x1A.
    musq_psg_write(d, (f & 0x0F) | ch);
    musq_psg_write(d, (((f >> 8) & 0x0F) << 4) | ((f >> 4) & 0x0F));
    u8 v = 0;
    u32 env = musq_tr(d, MUSQ_TR_VOICE);
    // Envelope numbers start at 1, with 0 for none. A nonzero result means no volume write this
    // tick.
    if (env && musq_vol_env(d, musq_table_entry(d, MUSQ_P_VOL_ENVS, env - 1), &v)) return 0;
    if (flags(d) & MUSQ_F_REST) return 0;
    u32 s = (v + musq_tr(d, MUSQ_TR_VOLUME)) & 0xFF;
    // A sum that reaches bit 4 is held at silence: 12 + 6 = 18 is sent as 15.
    u32 latch = ch | 0x10 | (s & 0x10 ? 15 : s);
    // Moves the volume latch on by one channel: 0xD0 for the third tone channel becomes 0xF0 for
    // noise.
    if (flags(d) & MUSQ_F_SPECIAL) latch += 0x20;
    musq_psg_write(d, latch & 0xFF);
    return 0;
}

static int fm_track(pel_musq *d) {
    u32 t = (musq_tr(d, MUSQ_TR_TIMEOUT) - 1) & 0xFF;
    musq_tr_set(d, MUSQ_TR_TIMEOUT, t);
    if (t == 0) {
        if (musq_next_note(d)) return 1;
        if (flags(d) & MUSQ_F_REST) return 0;
        musq_mod_init(d);
        u16 f = detuned(d);
        if (!musq_mod_update(d, &f)) return 0;
        musq_fm_freq_out(d, f);
        // The key-on follows the frequency write, so the note starts at its new pitch. A tied note
        // is not struck again, and a frequency of 0 stays silent.
        if (musq_tr16(d, MUSQ_TR_FREQ) != 0 && !(flags(d) & (MUSQ_F_TIE | MUSQ_F_OVERRIDE)))
            musq_chip_write(d, 0, 0x28, 0xF0 | musq_tr(d, MUSQ_TR_CHANNEL));
        return 0;
    }
    if (flags(d) & MUSQ_F_REST) return 0;
    u32 env = musq_tr(d, MUSQ_TR_FM_ENV);
    if (env >= 1 && env <= 127) {
        u8 v = 0;
        if (musq_vol_env(d, musq_table_entry(d, MUSQ_P_VOL_ENVS, env - 1), &v))
            return 0; // held or stopped: no more writes until the next note
        u32 mask = musq_tr(d, MUSQ_TR_ENV_ARG);
        u32 tls = musq_tr16(d, MUSQ_TR_TL_ADDR);
        for (u32 i = 0; i < 4; i++) {
            // Bit i of the mask picks entry i of the register table, so a mask of 0x05 touches
            // entries 0 and 2. The levels are read afresh from the voice, so envelope values do
            // not accumulate.
            if (mask & (1u << i))
                musq_ym_track(d, musq_ram(d, MUSQ_T_TL_REGS + i),
                              (musq_rd(d, (tls + i) & 0xFFFF) + v) & 0x7F);
        }
    }
    u32 fill = musq_tr(d, MUSQ_TR_FILL);
    if (fill) {
        musq_tr_set(d, MUSQ_TR_FILL, fill - 1);
        if (fill == 1) {
            musq_key_off(d);
            return 0;
        }
    }
    // This bit stops further frequency writes, while the envelope and the note fill above still
    // run.
    if (flags(d) & MUSQ_F_MOD_END) return 0;
    u16 f = detuned(d);
    if (musq_mod_update(d, &f)) musq_fm_freq_out(d, f);
    return 0;
}

// Works on the track that d->track names, so the caller sets it first. Returns 1 when a flag
// stopped the track during its note read.
int musq_fm_track(pel_musq *d) {
    musq_cost(d, MUSQ_EST_TRACK);
    return is_psg(d) ? psg_track(d) : fm_track(d);
}
