// The music driver's chip output: register writes for a track's channel, voices, volumes,
// SSG-EG data, frequencies, modulation and volume envelopes, rests, key-offs and silencing.
// Every routine works on the current track record.
#include "pelmora/musq_local.h"
#include "pelmora/pel_sound_local.h"

#include "host/log.h"

namespace {

// Envelope commands read before giving up on a reader that never reaches a value: a reader's
// state is its 8-bit position, so this many commands in a row prove a cycle.
constexpr int MUSQ_ENV_COMMANDS_MAX = 256;

void musq_env_cycle_warning(void) {
    v3d_warn_once("pel-musq-env", "pelmora music: an envelope never gives a value\n");
}

u32 musq_flags(const pel_musq *d) {
    return musq_tr(d, MUSQ_TR_FLAGS);
}
void musq_set_flags(pel_musq *d, u32 bits) {
    musq_tr_set(d, MUSQ_TR_FLAGS, musq_flags(d) | bits);
}
int musq_is_psg(const pel_musq *d) {
    return (musq_tr(d, MUSQ_TR_CHANNEL) & 0x80) != 0;
}
int musq_overridden(const pel_musq *d) {
    return (musq_flags(d) & MUSQ_F_OVERRIDE) != 0;
}

} // namespace

// The time stamp comes from d->cycles at the moment of the call, so callers charge the work before
// a write first and the work after it later. The owner is captured here as well, because the
// effect mode may have changed by the time a queued write reaches its chip.
void musq_chip_write(pel_musq *d, u32 port, u32 reg, u32 value) {
    const u32 owner = musq_ram(d, MUSQ_V_EFFECT_MODE) != 0;
    if (d->queue_on && d->queue_len < MUSQ_QUEUE_MAX) {
        musq_write &w = d->queue[d->queue_len++];
        w.time = static_cast<u32>(d->time_base + d->cycles);
        w.port = static_cast<u8>(port);
        w.reg = static_cast<u8>(reg);
        w.value = static_cast<u8>(value);
        w.owner = static_cast<u8>(owner);
        return;
    }
    // Not in a tick, or more writes than the queue holds: to the chip now.
    musq_apply(d, port, reg & 0xFF, value & 0xFF, owner);
}

// The skipped paths are charged too, so that later writes of the tick keep their place in time.
u32 musq_ym_track(pel_musq *d, u32 base, u32 value) {
    const u32 ch = musq_tr(d, MUSQ_TR_CHANNEL);
    if (ch & 0x80) {
        musq_cost(d, MUSQ_C_YM_SKIP_PSG);
        return value;
    }
    if (musq_overridden(d)) {
        musq_cost(d, MUSQ_C_YM_SKIP_OVERRIDE);
        return value;
    }
    // Bit 2 of the channel selects the second port: channel 5 with base 0xB4 gives port 1,
    // register 0xB5, while channel 2 gives port 0, register 0xB6.
    if (ch & 4) {
        musq_cost(d, MUSQ_C_YM_PORT1);
        musq_chip_write(d, 1, (base + ch - 4) & 0xFF, value);
    } else {
        musq_cost(d, MUSQ_C_YM_PORT0);
        musq_chip_write(d, 0, (base + ch) & 0xFF, value);
    }
    musq_cost(d, MUSQ_C_YM_AFTER);
    return value;
}

// Sends 21 bytes to the registers a RAM table names, then the four TL bytes behind them. Byte 0
// and the TL address go into the record even when an overridden track writes no register, so
// musq_send_tl can send the levels again without looking the voice up.
void musq_send_voice(pel_musq *d, u32 address) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    musq_ym_track(d, 0xB4, musq_tr(d, MUSQ_TR_PAN));
    for (u32 k = 0; k < 21; k++) {
        const u32 v = musq_rd(d, address + k);
        if (k == 0) musq_tr_set(d, MUSQ_TR_FB_ALG, v);
        musq_cost(d, MUSQ_EST_VOICE_BYTE);
        musq_ym_track(d, musq_ram(d, MUSQ_T_VOICE_REGS + k), v);
    }
    musq_tr_set16(d, MUSQ_TR_TL_ADDR, (address + 21) & 0xFFFF);
    musq_send_tl(d);
}

void musq_send_tl(pel_musq *d) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    const u32 tl = musq_tr16(d, MUSQ_TR_TL_ADDR);
    for (u32 i = 0; i < 4; i++) {
        // Bit 7 marks an operator the volume acts on and is masked off before the write. With
        // volume 0x08, a byte 0x90 becomes 0x98 and goes out as 0x18, while 0x10 goes out as it
        // is.
        u32 t = musq_rd(d, tl + i);
        // A carrier's attenuation is its TL plus the volume, wrapping: no clamp, as on the console.
        if (t & 0x80) t = (t + musq_tr(d, MUSQ_TR_VOLUME)) & 0xFF;
        musq_cost(d, MUSQ_EST_VOICE_BYTE);
        musq_ym_track(d, musq_ram(d, MUSQ_T_TL_REGS + i), t & 0x7F);
    }
}

void musq_send_ssg(pel_musq *d) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    for (u32 i = 0; i < 4; i++) {
        const u32 v = musq_rd(d, d->pos);
        musq_ym_track(d, musq_ram(d, MUSQ_T_SSG_REGS + i), v);
        // The position advances even when musq_ym_track writes nothing, which keeps an overridden
        // track in step with its data.
        d->pos++;
    }
    d->pos--;
}

void musq_voice_other_song(pel_musq *d) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    // Adding 0x7F in eight bits subtracts 0x81: song byte 0x81 gives index 0 and 0x85 gives 4. The
    // first word of the song's header is the address of its voice table.
    const u32 song = (musq_tr(d, MUSQ_TR_SONG) + 0x7F) & 0xFF;
    const u32 header = musq_table_entry(d, MUSQ_P_SONGS, song);
    const u32 voices = musq_rdw(d, header);
    musq_send_voice(d, voices + (musq_tr(d, MUSQ_TR_VOICE) & 0x7F) * 25);
}

void musq_fm_freq_out(pel_musq *d, u32 freq) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    // Tested here because the FM3 branch below uses musq_chip_write, which does not look at the
    // override flag.
    if (musq_overridden(d)) return;
    if ((musq_flags(d) & MUSQ_F_SPECIAL) && musq_tr(d, MUSQ_TR_CHANNEL) == 2) {
        // Unlike the console, the four operator offsets are those flag FE stored at 0x0EE7, not
        // words read at the data position, which hold sequence bytes and give wrong pitches.
        const u32 base = musq_tr16(d, MUSQ_TR_FREQ);
        // Each sum wraps at 16 bits. Frequency 0x1234 with offset 0x0010 gives 0x1244: 0x12 goes
        // to the high register, then 0x44 to the register four below it.
        for (u32 i = 0; i < 4; i++) {
            const u32 s = (base + musq_ram16(d, MUSQ_T_FM3_OFFSETS + 2 * i)) & 0xFFFF;
            const u32 reg = musq_ram(d, MUSQ_T_FM3_REGS + i);
            musq_cost(d, MUSQ_EST_FM3_OP);
            musq_chip_write(d, 0, reg, s >> 8);
            musq_chip_write(d, 0, (reg - 4) & 0xFF, s & 0xFF);
        }
        return;
    }
    // The high byte goes first: the chip holds it back until the low byte arrives and then takes
    // both together.
    musq_ym_track(d, 0xA4, (freq >> 8) & 0xFF);
    musq_ym_track(d, 0xA0, freq & 0xFF);
}

void musq_mod_init(pel_musq *d) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    // A tied note keeps the modulation it has, so the pitch does not jump back to the centre in
    // the middle of the tie.
    if (!(musq_tr(d, MUSQ_TR_MOD) & 0x80) || (musq_flags(d) & MUSQ_F_TIE)) return;
    const u32 p = musq_tr16(d, MUSQ_TR_MOD_ADDR);
    musq_tr_set(d, MUSQ_TR_MOD_WAIT, musq_rd(d, p));
    musq_tr_set(d, MUSQ_TR_MOD_SPEED, musq_rd(d, p + 1));
    musq_tr_set(d, MUSQ_TR_MOD_STEP, musq_rd(d, p + 2));
    // Halving the count makes the first leg half a swing, which centres the modulation on the
    // note. With step 2, speed 1 and count 6 the accumulator goes 2, 4, 6, then falls through 0 to
    // -6 over the next six updates.
    musq_tr_set(d, MUSQ_TR_MOD_COUNT, musq_rd(d, p + 3) >> 1);
    musq_tr_set16(d, MUSQ_TR_MOD_ACC, 0);
}

// A control byte of 0 leaves the frequency alone, 0x80 runs the plain modulation loaded by
// musq_mod_init, and other values select an envelope.
int musq_mod_update(pel_musq *d, u16 *freq) {
    const u32 control = musq_tr(d, MUSQ_TR_MOD);
    musq_cost(d, MUSQ_EST_ROUTINE);
    if (control == 0) return 1;
    if (control == 0x80) {
        const u32 wait = musq_tr(d, MUSQ_TR_MOD_WAIT);
        musq_tr_set(d, MUSQ_TR_MOD_WAIT, wait - 1);
        // A wait of 3 lets modulation begin on the third update; a wait of 0 wraps to 255 and
        // begins on the 256th. Putting 1 back afterwards keeps this test passing for the rest of
        // the note.
        if (wait != 1) return 1;
        musq_tr_set(d, MUSQ_TR_MOD_WAIT, 1);
        musq_cost(d, MUSQ_EST_MOD_STEP);
        const u32 p = musq_tr16(d, MUSQ_TR_MOD_ADDR);
        u32 acc = musq_tr16(d, MUSQ_TR_MOD_ACC);
        const u32 speed = musq_tr(d, MUSQ_TR_MOD_SPEED);
        musq_tr_set(d, MUSQ_TR_MOD_SPEED, speed - 1);
        // The step is signed and is added once per speed period, but the accumulator is applied on
        // each update. It holds the whole deviation so far, so the caller has to pass in the
        // unmodulated frequency.
        if (speed == 1) {
            musq_tr_set(d, MUSQ_TR_MOD_SPEED, musq_rd(d, p + 1));
            const s8 step = static_cast<s8>(musq_tr(d, MUSQ_TR_MOD_STEP));
            acc = (acc + static_cast<u32>(static_cast<s32>(step))) & 0xFFFF;
            musq_tr_set16(d, MUSQ_TR_MOD_ACC, acc);
        }
        *freq = static_cast<u16>(*freq + acc);
        const u32 count = musq_tr(d, MUSQ_TR_MOD_COUNT);
        musq_tr_set(d, MUSQ_TR_MOD_COUNT, count - 1);
        // The count runs down per update, not per step. Its reload is the full count, unlike the
        // halved one at the start, and negating the step turns the swing round.
        if (count == 1) {
            musq_tr_set(d, MUSQ_TR_MOD_COUNT, musq_rd(d, p + 3));
            musq_tr_set(d, MUSQ_TR_MOD_STEP, 0u - musq_tr(d, MUSQ_TR_MOD_STEP));
        }
        return 1;
    }
    // Modulation envelope control - 1. Jump and multiplier operands are RAM bytes at position + 1,
    // as the driver reads them, not the bytes after the command.
    const u32 env = musq_table_entry(d, MUSQ_P_MOD_ENVS, (control - 1) & 0xFF);
    // Envelopes reuse the plain modulation's speed byte as their position. Being eight bits wide,
    // it wraps within 256 bytes of the envelope's start.
    u8 pos = musq_tr(d, MUSQ_TR_MOD_SPEED);
    for (int commands = 0;; commands++) {
        if (commands == MUSQ_ENV_COMMANDS_MAX) {
            // Unlike the console, a reader that only cycles through commands stops as at an end
            // instead of holding the audio thread for ever.
            musq_env_cycle_warning();
            musq_tr_set(d, MUSQ_TR_MOD_SPEED, pos);
            musq_set_flags(d, MUSQ_F_MOD_END);
            return 0;
        }
        musq_cost(d, MUSQ_EST_ENV_BYTE);
        const u32 b = musq_rd(d, env + pos);
        if (b == 0x82) {
            pos = musq_ram(d, pos + 1u);
        } else if (b == 0x80) {
            pos = 0;
        } else if (b == 0x84) {
            musq_tr_set(d, MUSQ_TR_MOD_ACC, musq_tr(d, MUSQ_TR_MOD_ACC) + musq_ram(d, pos + 1u));
            pos = static_cast<u8>(pos + 2);
        } else if (b == 0x81 || b == 0x83) {
            // The position stays on the end command, so following updates read it again and keep
            // answering 0.
            musq_tr_set(d, MUSQ_TR_MOD_SPEED, pos);
            musq_set_flags(d, MUSQ_F_MOD_END);
            return 0;
        } else {
            // Bytes from 0x85 up are negative values. The multiplier is stored less one: 0xFE with
            // a stored 3 adds -2 * 4 = -8 to the frequency.
            const s32 v = b < 0x80 ? static_cast<s32>(b) : static_cast<s32>(b) - 256;
            const s32 mult = musq_tr(d, MUSQ_TR_MOD_ACC) + 1;
            *freq = static_cast<u16>(*freq + static_cast<u32>(v * mult));
            musq_tr_set(d, MUSQ_TR_MOD_SPEED, pos + 1u);
            return 1;
        }
    }
}

int musq_vol_env(pel_musq *d, u32 env, u8 *out) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    u8 pos = musq_tr(d, MUSQ_TR_VENV_POS);
    for (int commands = 0;; commands++) {
        if (commands == MUSQ_ENV_COMMANDS_MAX) {
            // Unlike the console, a reader that only cycles through commands holds, as 0x81 does,
            // instead of holding the audio thread for ever.
            musq_env_cycle_warning();
            musq_tr_set(d, MUSQ_TR_VENV_POS, pos);
            musq_set_flags(d, MUSQ_F_REST);
            return 1;
        }
        musq_cost(d, MUSQ_EST_ENV_BYTE);
        const u32 b = musq_rd(d, env + pos);
        if (b < 0x80) {
            *out = static_cast<u8>(b);
            musq_tr_set(d, MUSQ_TR_VENV_POS, pos + 1u);
            return 0;
        }
        if (b == 0x80) {
            pos = 0;
        } else if (b == 0x83) {
            // The position stays on the command, so the rest is repeated on later calls until
            // something restarts the envelope.
            musq_tr_set(d, MUSQ_TR_VENV_POS, pos);
            musq_set_flags(d, MUSQ_F_REST);
            musq_psg_rest_at(d, 1);
            return 1;
        } else if (b == 0x81) {
            // Unlike 0x83, this sends nothing to the chip, so the channel keeps the attenuation
            // last written.
            musq_tr_set(d, MUSQ_TR_VENV_POS, pos);
            musq_set_flags(d, MUSQ_F_REST);
            return 1;
        } else {
            // The remaining bytes, 0x82 and 0x84-0xFF, are jumps whose target is the RAM byte at
            // position + 1, as in the modulation reader.
            pos = musq_ram(d, pos + 1u);
        }
    }
}

void musq_psg_rest_at(pel_musq *d, int mark) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    // The flag is set before the override test, so an overridden track is still marked as resting.
    if (mark) musq_set_flags(d, MUSQ_F_REST);
    if (musq_overridden(d)) return;
    const u32 ch = musq_tr(d, MUSQ_TR_CHANNEL);
    if (!(ch & 0x80)) return;
    musq_cost(d, MUSQ_EST_DIRECT_WRITE);
    // Turns the channel byte into its full attenuation command: 0x80 gives 0x9F and 0xC0 gives
    // 0xDF. In noise mode the noise channel has an attenuation of its own, hence the second write
    // of 0xFF.
    musq_psg_write(d, (ch + 0x1F) & 0xFF);
    if (musq_flags(d) & MUSQ_F_SPECIAL) {
        musq_cost(d, MUSQ_EST_DIRECT_WRITE);
        musq_psg_write(d, 0xFF);
    }
}

void musq_key_off(pel_musq *d) {
    const u32 ch = musq_tr(d, MUSQ_TR_CHANNEL);
    if (musq_flags(d) & (MUSQ_F_TIE | MUSQ_F_OVERRIDE)) {
        musq_cost(d, MUSQ_C_KEYOFF_SKIP);
        return;
    }
    if (ch & 0x80) {
        musq_cost(d, MUSQ_C_KEYOFF_PSG);
        return;
    }
    musq_cost(d, MUSQ_C_KEYOFF_WRITE);
    // Register 0x28 is on port 0 for all six channels. The channel byte leaves the operator bits
    // clear, which releases all four operators.
    musq_chip_write(d, 0, 0x28, ch);
    musq_cost(d, MUSQ_C_KEYOFF_AFTER);
}

void musq_fm_silence(pel_musq *d) {
    musq_cost(d, MUSQ_EST_ROUTINE);
    if (musq_is_psg(d)) return;
    if (!musq_overridden(d)) {
        // The fastest release and the greatest attenuation together cut the sound at once; a
        // key-off alone would let the voice's own release ring out.
        for (u32 base = 0x80; base <= 0x8C; base += 4) musq_ym_track(d, base, 0xFF);
        for (u32 base = 0x40; base <= 0x4C; base += 4) musq_ym_track(d, base, 0x7F);
    }
    musq_cost(d, MUSQ_EST_DIRECT_WRITE);
    // Written directly, because musq_key_off would skip a tied track.
    musq_chip_write(d, 0, 0x28, musq_tr(d, MUSQ_TR_CHANNEL));
}

// Silences all four PSG channels whatever the current track is. The cycle count is set from the
// start value rather than added to, so each write gets its own time stamp.
void musq_psg_silence(pel_musq *d) {
    const int start = d->cycles;
    const u32 bytes[4] = {0x9F, 0xBF, 0xDF, 0xFF};
    for (int i = 0; i < 4; i++) {
        d->cycles = start + MUSQ_C_PSG_SILENCE_FIRST + i * MUSQ_C_PSG_SILENCE_STEP;
        musq_psg_write(d, bytes[i]);
    }
    d->cycles = start + MUSQ_C_PSG_SILENCE_ALL;
}

void musq_stop_all(pel_musq *d) {
    // This range covers the music and effect track records and the effect mode, so the writes
    // below are not marked as effect-owned. The mailbox and the internal queue lie below it and
    // survive; the speed-up and command bytes do too and are cleared separately.
    for (u32 a = MUSQ_CLEAR_FROM; a <= MUSQ_CLEAR_TO; a++) musq_ram_set(d, a, 0);
    musq_ram_set(d, MUSQ_V_SPEEDUP, 0);
    musq_cost(d, MUSQ_C_STOP_CLEAR);
    for (u32 i = 0; i < 6; i++) {
        // A (flags, channel) pair has the layout of a record's first two bytes, and the silencing
        // routines read no further. The current track therefore no longer points at a real record
        // when this function returns, and a caller must set it again before using it.
        d->track = static_cast<u16>(MUSQ_T_FM_PAIRS + 2 * i);
        musq_fm_silence(d);
        for (u32 base = 0x90; base <= 0x9C; base += 4) musq_ym_track(d, base, 0);
    }
    d->track = static_cast<u16>(MUSQ_T_FM_PAIRS + 12);
    musq_psg_silence(d);
    musq_cost(d, MUSQ_EST_DIRECT_WRITE);
    // Clearing 0x2B switches the DAC off and gives channel 6 back to FM; clearing 0x27 returns
    // channel 3 to normal mode and stops the chip's timers.
    musq_chip_write(d, 0, 0x2B, 0);
    musq_ram_set(d, MUSQ_V_CH3_MODE, 0);
    musq_cost(d, MUSQ_EST_DIRECT_WRITE);
    musq_chip_write(d, 0, 0x27, 0);
    musq_ram_set(d, MUSQ_V_COMMAND, 0);
}
