// The native sound driver's command switch, its resets, the driver profile taken from the
// loaded driver image, the master and CD-audio levels and the effect-return bytes.
#include "sound/sound_local.h"

#include "disc/cdda.h"

#include <cmath>
#include <cstring>

snd_drv_state g_drv;

namespace {

// The build date of the later driver, two blanks before the day.
constexpr char LATER_DATE[] = "Mon Jun  3 1996";

// The order in which slots are first handed to the free ring, stepping by 8 through the slot
// numbers.
constexpr u8 RESET_RING[SND_SLOTS] = {0, 8,  16, 24, 1, 9,  17, 25, 2, 10, 18, 26, 3, 11, 19, 27,
                                      4, 12, 20, 28, 5, 13, 21, 29, 6, 14, 22, 30, 7, 15, 23, 31};

// A CD-audio pan byte (bit 4 the side, bits 3-0 the amount) as -15..15.
int cd_pan(u8 x) {
    // 0x0F gives 15 and 0x1F gives 16 - 31 = -15. Both 0x00 and 0x10 are centre.
    int v = x & 0x1F;
    return (x & 0x10) ? 16 - v : v;
}

void cd_send(void) {
    // Each CD byte packs a level in bits 7-5 and a pan in bits 4-0.
    cdda_set_level(g_drv.mix[SND_MIX_CD_LEFT] >> 5, g_drv.mix[SND_MIX_CD_RIGHT] >> 5);
    cdda_set_pan(cd_pan(g_drv.mix[SND_MIX_CD_LEFT]), cd_pan(g_drv.mix[SND_MIX_CD_RIGHT]));
}

// The 16.16 form of the chip's master gain for a 4-bit level.
u32 level_gain(int level) {
    return u32(snd_mvol_gain(level) * 65536.0f + 0.5f);
}

void set_master(int level) {
    // The level is stored first because snd_drv_cd_update reads it back from g_drv.
    g_drv.mvol = level & 0xF;
    snd_synth_set_mvol(g_drv.mvol);
    snd_drv_cd_update();
}

void release_all_voices(void) {
    for (int s = 0; s < SND_SLOTS; s++) snd_voice_fast_release(s);
}

void zero_returns(void) {
    // Clears the effect returns but not the two CD bytes that follow them in mix.
    std::memset(g_drv.mix, 0, SND_FX_RETURNS);
    snd_drv_send_returns(0);
}

// Every player stopped after its cue notes are switched off.
void stop_players(void) {
    for (auto &p : g_drv.seq) {
        p.flags = 0;
        snd_drv_seq_cues_off(&p);
        p.mode = SND_MODE_NONE;
        p.status = SND_STAT_OK;
    }
}

void set_tempo_ratio(int player, u8 hi, u8 lo) {
    snd_seq_player &p = g_drv.seq[player & SND_PLAYER_MASK];
    s32 r = s16(u16((u32(hi) << 8) | lo));
    u32 base = p.tempo_step;
    // The ratio is in 1/4096 units around zero: 4096 doubles the step, -4096 halves it and 0
    // leaves it as it was. Dividing for negative values keeps the divisor above 4096, so it cannot
    // reach zero. The result starts from tempo_step, not the last tick_step, so repeated commands
    // do not build up, and its low 16 bits are kept.
    u32 step = r < 0 ? (base << 12) / u32(4096 - r) : (u32(r + 4096) * base) >> 12;
    p.tick_step = step & 0xFFFFu;
}

void set_player_level(int player, u8 v) {
    g_drv.seq_tl[player] = s8(v);
    for (int s = 0; s < SND_SLOTS; s++) {
        if (g_drv.slot[s].player != player) continue;
        // The signed offset is added to the slot's own level, which stays unchanged, so a new
        // offset replaces the old one. An own level of 200 with an offset of -60 gives 140.
        int l = int(g_drv.slot[s].own_level) + g_drv.seq_tl[player];
        l = l < 0 ? 0 : (l > 255 ? 255 : l);
        // The chip register is an attenuation, so the level is inverted: 140 is written as 115.
        // The clamp above keeps the value within a byte.
        snd_voice_set_tl(s, 255 - l);
    }
}

// The channel reset of the earlier driver: fades and levels back, then player 7's channels on
// the map's first tone bank.
void reset_channels_earlier(void) {
    for (auto &p : g_drv.seq) {
        p.vol_dir = 0;
        p.vol_target = 0;
        p.vol_interval = 0;
        p.vol_wait = 0;
        p.volume = SND_SEQ_VOLUME_UNITY;
        p.fade_done = 0;
    }
    // Players 0-6 get their levels back but keep their banks and programs.
    for (int p = 0; p < 7; p++)
        for (auto &c : g_drv.ch[p]) c.level = c.volume = c.expression = c.voice_level = 127;
    u32 bank = 0;
    // With no tone bank in the map the error bit is set and player 7's channels stay as they were.
    // The changes above still stand.
    if (!snd_map_first(SND_AREA_TONE, &bank, nullptr)) {
        g_drv.err |= SND_ERR_TONE;
        return;
    }
    for (auto &c : g_drv.ch[7]) {
        c.bank = bank;
        c.program = 0;
        c.bend = 0;
        c.level = c.volume = c.expression = c.voice_level = 127;
    }
}

void reset_channels_later(void) {
    u32 bank = 0;
    s32 loaded = 0;
    // The bank must be loaded as well as listed. On failure bank goes back to 0, since the lookup
    // may have filled it in, and the channels are still reset.
    if (!snd_map_find(SND_AREA_TONE, 0, &bank, nullptr, &loaded) || !loaded) {
        g_drv.err |= SND_ERR_TONE;
        bank = 0;
    }
    for (auto &player : g_drv.ch)
        for (auto &c : player) {
            // Unlike the earlier driver's reset, this covers every player, uses 128 as the level
            // and leaves program and bend alone.
            c.bank = bank;
            c.level = c.volume = c.expression = 128;
        }
}

// Command 0x88 (SND_CMD_MIX_PARAM): one effect-return byte, or one of the CD-audio input's two.
void set_mix_byte(u8 index, u8 value) {
    if (index < SND_FX_RETURNS) {
        g_drv.mix[index] = value;
        snd_synth_set_efmix(index, value);
    } else if (index < SND_MIX_BYTES) {
        g_drv.mix[index] = value;
        cd_send();
    }
}

// The bytes are independent switches, and each acts on the value 1 alone: p[0] for players and
// voices, p[2] for CD audio, p[3] for the effect and its returns, p[4] for the returns alone.
void selective_off(const u8 *p) {
    if (p[0] == 1) {
        stop_players();
        release_all_voices();
    }
    if (p[2] == 1) {
        g_drv.mix[SND_MIX_CD_LEFT] = g_drv.mix[SND_MIX_CD_RIGHT] = 0;
        cdda_set_level(0, 0);
    }
    if (p[3] == 1) {
        snd_fx_off();
        zero_returns();
        snd_drv_send_returns(1);
    }
    if (p[4] == 1) zero_returns();
}

} // namespace

void snd_drv_send_returns(int mono_rule) {
    for (int r = 0; r < SND_FX_RETURNS; r++) {
        u8 v = g_drv.mix[r];
        // Mono drops the pan bits and keeps the level, so 0xF5 is sent as 0xE0, centred. The
        // stored byte is not changed, so a later stereo send gets its pan back.
        if (mono_rule && g_drv.mono) v &= 0xE0;
        snd_synth_set_efmix(r, v);
    }
}

void snd_drv_cd_update(void) {
    // Without total control the CD gain is not touched, so master level changes leave CD audio as
    // it is.
    if (g_drv.cd_total == 1) cdda_set_total_gain(level_gain(g_drv.mvol), level_gain(g_drv.cd_own));
}

void snd_drv_cd_total(int on, int level) {
    g_drv.cd_total = on ? 1 : 0;
    g_drv.cd_own = level & 0xF;
    if (!on) {
        // Turning total control off puts both gains at 1.0 in 16.16, since snd_drv_cd_update no
        // longer sends them.
        cdda_set_total_gain(0x10000, 0x10000);
        return;
    }
    // Sends the unchanged master level again so that the CD gains follow at once. cd_total and
    // cd_own must be set by now.
    set_master(g_drv.mvol);
}

// Puts the chip and the driver's play state back to the start. It does not itself clear the
// profile, the error bits or the CD total settings, so these carry over a reset command.
void snd_drv_reset(void) {
    snd_synth_reset();
    snd_fx_off();
    std::memset(g_drv.ch, 0, sizeof g_drv.ch);
    std::memset(g_drv.slot, 0, sizeof g_drv.slot);
    std::memset(g_drv.seq, 0, sizeof g_drv.seq);
    std::memset(g_drv.cue, 0, sizeof g_drv.cue);
    std::memcpy(g_drv.ring, RESET_RING, sizeof g_drv.ring);
    // Head and tail are equal both when the ring is full and when it is empty, so the free count
    // has to be set with them.
    g_drv.head = g_drv.tail = 0;
    g_drv.free = SND_SLOTS;
    std::memset(g_drv.mix, 0, sizeof g_drv.mix);
    g_drv.mix_bank = 0;
    g_drv.mix_no = 0;
    g_drv.mono = 0;
    g_drv.tick_a = 0;
    g_drv.pitch_q = 3;
    g_drv.cur_seq = 0;
    std::memset(g_drv.seq_transpose, 0, sizeof g_drv.seq_transpose);
    std::memset(g_drv.seq_detune, 0, sizeof g_drv.seq_detune);
    std::memset(g_drv.seq_tl, 0, sizeof g_drv.seq_tl);
    // Frequency numbers at 1536 steps an octave, 128 a semitone. Entry 768 is 424, entry 1535 is
    // 1023, and entry 1536 wraps to 0 through the mask as the next octave begins.
    for (int i = 0; i < 2048; i++)
        g_drv.fns[i] = u16(u32(std::floor((std::pow(2.0, i / 1536.0) - 1.0) * 1024.0)) & 0x3FFu);
    // Must come after snd_synth_reset, which sets the chip's master gain itself.
    set_master(SND_MVOL_FULL);
}

void snd_drv_reset_channels(void) {
    if (g_drv.bonus)
        reset_channels_later();
    else
        reset_channels_earlier();
}

void snd_drv_detect_profile(void) {
    // Reads the date from sound RAM, so the driver image must be loaded there first. The 15
    // characters are compared without the terminator.
    g_drv.bonus = mem_equal(MEM_SND_RAM + SND_DRV_DATE, LATER_DATE, 15) ? 1 : 0;
}

int snd_drv_profile(void) {
    return g_drv.bonus;
}

u32 snd_drv_errors(void) {
    // Error bits are ORed in and stay set until snd_drv_clear_errors.
    return g_drv.err;
}

void snd_drv_clear_errors(void) {
    g_drv.err = 0;
}

void snd_drv_command(const snd_cmd *cmd) {
    const u8 *p = cmd->p;
    const int player = p[0];
    switch (cmd->code) {
    case SND_CMD_START_SEQ:
        // The sequence commands ignore a player number out of range, while several others below
        // mask it instead.
        if (player < SND_PLAYERS) snd_drv_seq_start(player, p[1], p[2]);
        break;
    case SND_CMD_STOP_SEQ:
        if (player < SND_PLAYERS) snd_drv_seq_stop(player);
        break;
    case SND_CMD_PAUSE_SEQ:
        if (player < SND_PLAYERS) snd_drv_seq_pause(player);
        break;
    case SND_CMD_CONTINUE_SEQ:
        if (player < SND_PLAYERS) snd_drv_seq_continue(player);
        break;
    case SND_CMD_SEQ_VOLUME:
        if (player < SND_PLAYERS) snd_drv_seq_volume(player, p[1], p[2]);
        break;
    case SND_CMD_STOP_ALL:
        stop_players();
        release_all_voices();
        break;
    case SND_CMD_TEMPO: set_tempo_ratio(player, p[2], p[3]); break;
    case SND_CMD_CHANGE_MAP:
        // Here p[0] is the map number, not a player. The map is changed first because the channel
        // reset looks up its tone bank in it.
        snd_area_change_map(player);
        snd_drv_reset_channels();
        break;
    case SND_CMD_DIRECT_MIDI: snd_drv_direct_event(p[0] & 7, p[1], p[2], p[3]); break;
    case SND_CMD_STOP_DSP: snd_fx_off(); break;
    case SND_CMD_RESET: snd_drv_reset(); break;
    case SND_CMD_SEQ_PAN: snd_drv_player_pan(player & SND_PLAYER_MASK, p[1]); break;
    case SND_CMD_SELECTIVE_OFF: selective_off(p); break;
    case SND_CMD_SEQ_DETUNE:
        // Detune and transpose need the later driver's profile and skip a p[0] of 0; the level
        // command below accepts 0.
        if (g_drv.bonus && player)
            g_drv.seq_detune[player & SND_PLAYER_MASK] = s16(u16((u32(p[2]) << 8) | p[3]));
        break;
    case SND_CMD_SEQ_TRANSPOSE:
        if (g_drv.bonus && player) g_drv.seq_transpose[player & SND_PLAYER_MASK] = s8(p[1]);
        break;
    case SND_CMD_SEQ_LEVEL:
        if (g_drv.bonus) set_player_level(player & SND_PLAYER_MASK, p[1]);
        break;
    case SND_CMD_CD_LEVEL:
        // The level and pan commands each replace their own bits and keep the other's: a stored
        // 0x4A with a level byte of 0xE0 becomes 0xEA.
        g_drv.mix[SND_MIX_CD_LEFT] = u8((p[0] & 0xE0) | (g_drv.mix[SND_MIX_CD_LEFT] & 0x1F));
        g_drv.mix[SND_MIX_CD_RIGHT] = u8((p[1] & 0xE0) | (g_drv.mix[SND_MIX_CD_RIGHT] & 0x1F));
        cdda_set_level(p[0] >> 5, p[1] >> 5);
        break;
    case SND_CMD_CD_PAN:
        g_drv.mix[SND_MIX_CD_LEFT] = u8((g_drv.mix[SND_MIX_CD_LEFT] & 0xE0) | (p[0] & 0x1F));
        g_drv.mix[SND_MIX_CD_RIGHT] = u8((g_drv.mix[SND_MIX_CD_RIGHT] & 0xE0) | (p[1] & 0x1F));
        cdda_set_pan(cd_pan(p[0]), cd_pan(p[1]));
        break;
    case SND_CMD_TOTAL_VOLUME: set_master(p[0]); break;
    case SND_CMD_CHANGE_EFFECT: snd_drv_change_effect(p[0]); break;
    case SND_CMD_CHANGE_MIXER: {
        u32 bank = 0;
        // If the tone bank is not found, the current mixer stays in use.
        if (!snd_drv_find_tone_bank(p[0], &bank)) break;
        g_drv.mix_bank = bank;
        g_drv.mix_no = p[1] & 0x7F;
        snd_drv_load_mixer();
        break;
    }
    case SND_CMD_MIX_PARAM: set_mix_byte(p[0], p[1]); break;
    default: break; // 0x0F and every code the driver does not have
    }
}
