// The driver's sequence players: songs decoded from sequence banks, their tempo lists, loops,
// references and note cues, the player commands and timer B; player volumes and fades of both
// driver profiles, the pitch refresh and the mono follow of timer A.
#include "sound/sound_local.h"

namespace {

constexpr u32 TEMPO_MIN = 200000; // microseconds per quarter note
constexpr u32 TEMPO_MAX = 1499999;
constexpr u32 RES_MIN = 24; // ticks per quarter note
constexpr u32 RES_MAX = 960;

// Marker bytes one decode may take before it gives up on the song.
constexpr int MAX_MARKERS = 4096;
// Events one player may issue in one timer-B tick.
constexpr int MAX_EVENTS_PER_TICK = 1024;

// Gate (0x88-0x8B) and delta (0x8C-0x8F) extensions, indexed by the marker byte - 0x80.
constexpr u16 s_ext[16] = {0, 0, 0, 0, 0, 0, 0, 0, 512, 2048, 4096, 8192, 256, 512, 2048, 4096};

enum { DEC_EVENT = 0, DEC_END = 1, DEC_ERROR = 255 };

// A later-profile fade level (velocity attenuation << 8) that silences the song.
constexpr u16 FADE_SILENT = 0x7F00;
// Earlier profile: fade_done once a fade to silence ends; timer B then stops the song.
constexpr u16 FADE_DONE_SILENT = 0x8000;

void (*s_event_tap)(int player, u8 status, u8 data1, u8 data2, u8 half);

// One decoded event: its wait and gate in ticks and the pending-event fields.
struct seq_event {
    u32 delta;
    u32 gate;
    u8 status; // kind | channel & 0x0F
    u8 half;   // channel bit 4
    u8 data1;
    u8 data2;
};

int player_of(const snd_seq_player *p) {
    return int(p - g_drv.seq);
}

bool tempo_ok(u32 tempo) {
    return tempo >= TEMPO_MIN && tempo <= TEMPO_MAX;
}

// Advance per timer-B tick in 1/256 ticks: a tick of 2 ms is 512,000 / (microseconds per
// tick) 1/256 ticks. 0 for a resolution or tick length that gives no usable step.
u32 tempo_tick_step(u32 tempo, u32 resolution) {
    if (!resolution) return 0;
    const u32 q = tempo / resolution;
    if (q == 0 || q > 0xFFFF) return 0;
    const u32 step = 512000u / q;
    return step > 0xFFFF ? 0xFFFF : step;
}

// Decodes the next event of player p into ev. Marker bytes before it add to its delta and
// gate, move the read position (loops, references) or end the song.
int dec_next(snd_seq_player *p, seq_event *ev) {
    const u32 begin = p->read_pos;
    u32 delta = 0, gate = 0;
    for (int markers = 0; markers < MAX_MARKERS; markers++) {
        const u32 at = p->read_pos & SND_RAM_MASK;
        const u8 b = snd_r8(at);
        u32 len = 0;
        u8 kind = 0, channel = 0, d1 = 0, d2 = 0;
        if (b < 0x80) {
            len = 5;
            kind = 0x90;
            channel = b & 0x1F;
            d1 = snd_r8(at + 1);
            d2 = snd_r8(at + 2);
            gate += snd_r8(at + 3) + ((b & 0x40) ? 256u : 0u);
            delta += snd_r8(at + 4) + ((b & 0x20) ? 256u : 0u);
        } else if (b >= 0xA0 && b <= 0xEF) {
            const u8 b1 = snd_r8(at + 1);
            kind = b >= 0xE0 ? 0xE0 : (b & 0xF0);
            channel = u8((b & 0x0F) + ((b1 & 0x80) ? 16 : 0));
            if (b < 0xC0) {
                len = 4;
                d1 = b1 & 0x7F;
                d2 = snd_r8(at + 2);
                delta += snd_r8(at + 3);
            } else if (b < 0xE0) {
                len = 3;
                d1 = b1 & 0x7F;
                delta += snd_r8(at + 2);
            } else {
                len = 3;
                d2 = b1 & 0x7F;
                delta += snd_r8(at + 2);
            }
        } else if (b == 0x81) {
            // Reference: the next n events come from data_start + offset.
            p->ret_pos = (at + 4) & SND_RAM_MASK;
            p->read_pos = (p->data_start + snd_r16(at + 1)) & SND_RAM_MASK;
            p->ref_count = snd_r8(at + 3);
            continue;
        } else if (b == 0x82) {
            delta += snd_r8(at + 1);
            const u32 next = (at + 2) & SND_RAM_MASK;
            if (p->loop_pos == 0) {
                p->loop_pos = next;
                p->read_pos = next;
            } else {
                p->read_pos = p->loop_pos;
            }
            continue;
        } else if (b == 0x83) {
            return DEC_END;
        } else if (b >= 0x88 && b <= 0x8F) {
            if (b < 0x8C)
                gate += s_ext[b - 0x80];
            else
                delta += s_ext[b - 0x80];
            p->read_pos = (at + 1) & SND_RAM_MASK;
            continue;
        } else {
            p->read_pos = (at + 1) & SND_RAM_MASK;
            return DEC_ERROR;
        }
        p->read_pos = (at + len) & SND_RAM_MASK;
        ev->delta = delta;
        ev->gate = gate;
        ev->status = u8(kind | (channel & 0x0F));
        ev->half = (channel >> 4) & 1;
        ev->data1 = d1;
        ev->data2 = d2;
        if (p->ref_count && --p->ref_count == 0) p->read_pos = p->ret_pos;
        return DEC_EVENT;
    }
    p->read_pos = begin;
    return DEC_ERROR;
}

void set_pending(snd_seq_player *p, const seq_event &ev) {
    p->ev_status = ev.status;
    p->half = ev.half;
    p->ev_data1 = ev.data1;
    p->ev_data2 = ev.data2;
    p->gate = s32(ev.gate << 8);
}

// A song stopped by a sequence error: status tells why.
void seq_fail(snd_seq_player *p, u8 status) {
    p->status = status;
    snd_drv_seq_cues_off(p);
    g_drv.err |= SND_ERR_SEQ_STOP;
    p->flags = 0;
    p->mode = SND_MODE_NONE;
}

// The player back to idle after its cue notes are switched off.
void seq_idle(snd_seq_player *p) {
    p->flags = 0;
    snd_drv_seq_cues_off(p);
    p->mode = SND_MODE_NONE;
    p->status = SND_STAT_OK;
}

// Issues the pending event of player n.
void seq_out_event(snd_seq_player *p, int n) {
    if (s_event_tap) s_event_tap(n, p->ev_status, p->ev_data1, p->ev_data2, p->half);
    g_drv.cur_seq = n;
    const int channel = p->ev_status & 0x0F;
    const u8 kind = p->ev_status & 0xF0;
    if (kind == 0x90) {
        const int a = ((p->flags & SND_SEQ_FADING) ? p->fade_level : p->fade_target) >> 8;
        if (!p->half) {
            const int v = int(p->ev_data2) - a;
            snd_drv_note_on(channel, p->ev_data1 & 0x7F, (v < 0 ? 0 : v) & 0x7F);
        }
        for (snd_note_cue &c : g_drv.cue) {
            if (c.in_use) continue;
            c.in_use = 1;
            c.status = p->ev_status;
            c.key = p->ev_data1;
            c.player = u8(n);
            c.half = p->half;
            // The overshoot of the tick counts against the gate (wrapping like the console).
            c.wait = s32(u32(p->event_wait) + u32(p->gate));
            p->cues++;
            return;
        }
        g_drv.err |= SND_ERR_CUES;
        return;
    }
    if (p->half) return;
    switch (kind) {
    case 0xB0: snd_drv_control_change(channel, p->ev_data1, p->ev_data2 & 0x7F); break;
    case 0xC0: snd_drv_program_change(channel, p->ev_data1); break;
    case 0xE0: snd_drv_pitch_bend(channel, p->ev_data1 + 128 * p->ev_data2); break;
    default: g_drv.err |= SND_ERR_EVENT; break; // 0xA0 and 0xD0
    }
}

// Timer B's cue step: counts every running cue down and switches expired notes off.
void tick_cues(void) {
    for (snd_note_cue &c : g_drv.cue) {
        if (!c.in_use) continue;
        snd_seq_player &p = g_drv.seq[c.player & SND_PLAYER_MASK];
        if (p.flags & SND_SEQ_PAUSED) continue;
        c.wait = s32(u32(c.wait) - p.tick_step);
        if (c.wait > 0) continue;
        g_drv.cur_seq = c.player & SND_PLAYER_MASK;
        if (!c.half) snd_drv_note_off(c.status & 0x0F, c.key & 0x7F);
        c.in_use = 0;
        p.cues--;
        if (p.cues == 0 && (p.flags & SND_SEQ_ENDED)) {
            p.flags = 0;
            p.mode = SND_MODE_NONE;
            p.status = SND_STAT_OK;
        }
    }
}

// Timer B's tempo step: 0 when the song stopped on a bad tempo.
int tick_tempo(snd_seq_player *p) {
    const u32 old = p->tempo_wait;
    p->tempo_wait = old - p->tick_step;
    if (old >= p->tick_step) return 1;
    if (p->tempo_pos == p->data_start) {
        if (p->tempo_loop == 0) return 1; // the last tempo holds
        p->tempo_pos = p->tempo_loop;
    }
    const u32 len = snd_r32(p->tempo_pos) & 0xFFFFFF;
    const u32 tempo = snd_r32(p->tempo_pos + 4);
    p->tempo_pos = (p->tempo_pos + 8) & SND_RAM_MASK;
    if (!tempo_ok(tempo)) {
        seq_fail(p, SND_STAT_BAD_TEMPO);
        return 0;
    }
    p->tempo_wait = (len << 8) + (old - p->tick_step);
    p->tempo_step = p->tick_step = tempo_tick_step(tempo, p->resolution);
    return 1;
}

// The fade of the later profile ends: the player plays on at the target level.
void fade_end(snd_seq_player *p) {
    p->flags &= u8(~SND_SEQ_FADING);
    p->mode = SND_MODE_PLAYING;
    p->status = SND_STAT_OK;
}

// Timer B's step of a later-profile fade, one every 50 ticks: 0 when the fade silenced the
// song and stopped it.
int tick_fade(snd_seq_player *p) {
    if (p->fade_div) {
        p->fade_div--;
        return 1;
    }
    p->fade_div = 49;
    const u32 level = p->fade_level, target = p->fade_target, step = p->fade_step;
    if (level < target) {
        const u32 sum = level + step;
        p->fade_level = u16(sum);
        if (sum >= target || sum > 0xFFFF) {
            if (target == FADE_SILENT) {
                seq_idle(p);
                p->cues = 0;
                return 0;
            }
            fade_end(p);
        }
    } else {
        p->fade_level = u16(level - step);
        if (step > level || level - step <= target) fade_end(p);
    }
    return 1;
}

// Timer B's event step of a playing song.
void tick_events(snd_seq_player *p, int n) {
    p->event_wait = s32(u32(p->event_wait) - p->tick_step);
    int issued = 0;
    while (p->event_wait <= 0 && (p->flags & SND_SEQ_PLAYING)) {
        // Unlike the console, a song whose events never move time on (a loop of zero
        // deltas) is stopped as a decode error instead of holding the audio thread for ever.
        if (++issued > MAX_EVENTS_PER_TICK) {
            seq_fail(p, SND_STAT_BAD_DATA);
            return;
        }
        seq_out_event(p, n);
        seq_event ev;
        const int r = dec_next(p, &ev);
        if (r == DEC_END) {
            p->flags |= SND_SEQ_ENDED;
            if (p->cues == 0) {
                p->flags = 0;
                p->mode = SND_MODE_NONE;
                p->status = SND_STAT_OK;
            }
            return;
        }
        if (r == DEC_ERROR) {
            seq_fail(p, SND_STAT_BAD_DATA);
            return;
        }
        p->event_wait = s32(u32(p->event_wait) + (ev.delta << 8));
        set_pending(p, ev);
    }
}

// Code 5 in the later profile: volume 0-127 as a velocity attenuation, faded on timer B.
void volume_later(snd_seq_player *p, int volume, int fade_time) {
    const u32 f = 127u - (u32(volume) & 0x7F);
    const u32 e = p->fade_target >> 8;
    if (fade_time == 0) {
        p->flags &= u8(~SND_SEQ_FADING);
        p->fade_target = u16(f << 8);
        // A fade ends at once: fading back to playing, paused fading to paused.
        if (p->mode == SND_MODE_FADING || p->mode == SND_MODE_PAUSED_FADING) {
            p->mode = u8(p->mode - 1);
            p->status = SND_STAT_OK;
        }
        return;
    }
    switch (p->mode) {
    case SND_MODE_NONE:
        if (f == e) return;
        p->fade_level = FADE_SILENT; // from silence: the next song fades in
        break;
    case SND_MODE_PLAYING:
        p->mode = SND_MODE_FADING;
        p->status = SND_STAT_OK;
        if (f == e) return;
        p->fade_level = u16(e << 8);
        break;
    case SND_MODE_FADING:
        if (f == e) return;
        break;
    default: return; // paused: the level waits for the continue
    }
    const u32 diff = f > e ? f - e : e - f;
    p->fade_target = u16(f << 8);
    p->fade_step = u16((((diff & 0xFF) << 8) & 0x7FFF) / u32(fade_time));
    p->flags |= SND_SEQ_FADING;
}

// Code 5 in the earlier profile: volume 0-255 (128 unity) as a level offset, faded on timer A.
void volume_earlier(int n, int volume, int fade_time) {
    snd_seq_player *p = &g_drv.seq[n];
    if (p->vol_dir) return;
    p->vol_target = u16(volume);
    if (fade_time == 0) {
        p->volume = u16(volume);
        snd_drv_seq_volume_apply(n);
        return;
    }
    p->vol_interval = p->vol_wait = u16(fade_time);
    if (p->vol_target == p->volume) return;
    p->vol_dir = p->vol_target < p->volume ? -1 : 1;
}

// Timer A's step of the earlier profile's fades.
void tick_volume_fades(void) {
    for (int n = 0; n < SND_PLAYERS; n++) {
        snd_seq_player &p = g_drv.seq[n];
        if (!p.vol_dir || p.paused) continue;
        if (--p.vol_wait != 0) continue;
        p.volume = u16(p.volume + u16(p.vol_dir));
        if (p.volume == p.vol_target) {
            p.vol_dir = 0;
            if (p.volume == 0) {
                p.fade_done = FADE_DONE_SILENT; // timer B stops the song; the silence is not sent
                continue;
            }
        }
        snd_drv_seq_volume_apply(n);
        p.vol_wait = p.vol_interval;
    }
}

// Timer A's pitch refresh of one quarter of the slots: a changed channel bend reaches the
// slot's pitch (without the player's transpose or detune).
void tick_pitch_refresh(void) {
    g_drv.pitch_q = (g_drv.pitch_q + 1) & 3;
    for (int k = 0; k < 8; k++) {
        const int s = k + 8 * g_drv.pitch_q;
        snd_drv_slot &sl = g_drv.slot[s];
        if (!sl.layer) continue;
        if (g_drv.bonus && !(sl.slot_flags & SND_SL_KEY_DOWN)) continue;
        const s16 b = g_drv.ch[sl.player & SND_PLAYER_MASK][sl.channel & SND_CHANNEL_MASK].bend;
        if (b == sl.bend_done) continue;
        sl.bend_done = b;
        snd_drv_set_slot_pitch(s, b, 0);
    }
}

// Timer A's mono follow: the game's mono flag centres every voice and effect return.
void tick_mono(void) {
    const int mono = (snd_r8(SND_MONO_BYTE) >> 7) & 1;
    if (mono == g_drv.mono) return;
    g_drv.mono = mono;
    snd_drv_send_returns(1);
    for (int v = 0; v < SND_SLOTS; v++) {
        if (mono)
            snd_voice_set_dipan(v, snd_voice_get(v)->direct_level << 5);
        else
            snd_voice_set_dipan(v, g_drv.slot[v].dipan);
    }
}

} // namespace

int snd_drv_seq_mode(int player) {
    return g_drv.seq[player & SND_PLAYER_MASK].mode;
}

int snd_drv_seq_stat(int player) {
    return g_drv.seq[player & SND_PLAYER_MASK].status;
}

int snd_drv_seq_play_pos(int player) {
    return g_drv.seq[player & SND_PLAYER_MASK].play_pos;
}

void snd_drv_seq_cues_off(snd_seq_player *p) {
    const int n = player_of(p);
    for (snd_note_cue &c : g_drv.cue) {
        if (!c.in_use || c.player != n) continue;
        c.in_use = 0;
        g_drv.cur_seq = n;
        if (!c.half) snd_drv_note_off(c.status & 0x0F, c.key & 0x7F);
    }
}

void snd_drv_seq_start(int player, int bank, int song) {
    if (player < 0 || player >= SND_PLAYERS) return;
    snd_seq_player *p = &g_drv.seq[player];
    if (!g_drv.bonus) {
        p->paused = 0;
        snd_drv_seq_release_slots(player);
    }
    u32 b = 0;
    s32 loaded = 0;
    if (!snd_map_find(SND_AREA_SEQ, bank, &b, nullptr, &loaded)) {
        g_drv.err |= SND_ERR_NO_SEQ;
        return;
    }
    if (!loaded) {
        g_drv.err |= SND_ERR_SEQ_UNLOADED;
        return;
    }
    if (u32(song) >= snd_r16(b)) {
        g_drv.err |= SND_ERR_SONG;
        return;
    }
    const u32 s = (b + snd_r32(b + 2 + 4 * u32(song))) & SND_RAM_MASK;
    if (p->mode) {
        p->flags = 0;
        snd_drv_seq_cues_off(p);
        p->cues = 0;
    }
    p->vol_dir = 0;
    p->vol_target = p->vol_interval = p->vol_wait = 0;
    p->fade_done = 0;
    p->mode = (p->flags & SND_SEQ_FADING) ? SND_MODE_FADING : SND_MODE_PLAYING;
    p->play_pos = 0;
    p->status = SND_STAT_OK;
    p->resolution = snd_r16(s);
    if (p->resolution < RES_MIN || p->resolution > RES_MAX) {
        p->status = SND_STAT_BAD_RESOLUTION;
        g_drv.err |= SND_ERR_SEQ_STOP;
        return;
    }
    const u32 data_ofs = snd_r16(s + 4), repeat_ofs = snd_r16(s + 6);
    p->cues = 0;
    p->read_pos = p->data_start = (s + data_ofs) & SND_RAM_MASK;
    p->loop_pos = 0;
    p->ref_count = 0;
    p->tempo_loop = repeat_ofs ? (s + repeat_ofs) & SND_RAM_MASK : 0;
    p->tempo_pos = (s + 8) & SND_RAM_MASK;
    const u32 tempo = snd_r32(s + 12);
    if (data_ofs == 8 || !tempo_ok(tempo)) {
        p->status = SND_STAT_BAD_TEMPO;
        g_drv.err |= SND_ERR_SEQ_STOP;
        return;
    }
    p->tempo_pos = (s + 16) & SND_RAM_MASK;
    p->tempo_wait = (snd_r32(s + 8) & 0xFFFFFF) << 8;
    p->tempo_step = p->tick_step = tempo_tick_step(tempo, p->resolution);
    seq_event ev;
    const int r = dec_next(p, &ev);
    if (r != DEC_EVENT) {
        p->status = r == DEC_END ? SND_STAT_NO_EVENT : SND_STAT_BAD_DATA;
        g_drv.err |= SND_ERR_SEQ_STOP;
        return;
    }
    set_pending(p, ev);
    p->event_wait = s32(ev.delta << 8);
    p->flags = u8(SND_SEQ_PLAYING | (p->flags & SND_SEQ_FADING));
}

void snd_drv_seq_stop(int player) {
    if (player < 0 || player >= SND_PLAYERS) return;
    snd_seq_player *p = &g_drv.seq[player];
    if (!g_drv.bonus) {
        p->status = SND_STAT_OK;
        p->paused = 0;
        snd_drv_seq_release_slots(player);
        if (!p->mode) return;
        p->vol_dir = 0;
        p->vol_target = p->vol_interval = p->vol_wait = 0;
        p->volume = SND_SEQ_VOLUME_UNITY;
        p->fade_done = 0;
    } else {
        if (player == 0) snd_drv_seq_release_slots(0);
        if (!p->mode) return;
    }
    seq_idle(p);
}

void snd_drv_seq_pause(int player) {
    if (player < 0 || player >= SND_PLAYERS) return;
    snd_seq_player *p = &g_drv.seq[player];
    if (!g_drv.bonus) {
        p->paused = 0xFF;
        snd_drv_seq_release_slots(player);
    } else if (player == 0) {
        snd_drv_seq_release_slots(0);
    }
    if (p->mode != SND_MODE_PLAYING && p->mode != SND_MODE_FADING) return;
    p->flags |= SND_SEQ_PAUSED;
    p->mode = u8(p->mode + SND_MODE_PAUSE_STEP);
    for (const snd_note_cue &c : g_drv.cue) {
        if (!c.in_use || c.player != player) continue;
        g_drv.cur_seq = player;
        snd_drv_note_off(c.status & 0x0F, c.key & 0x7F);
    }
    p->status = SND_STAT_OK;
}

void snd_drv_seq_continue(int player) {
    if (player < 0 || player >= SND_PLAYERS) return;
    snd_seq_player *p = &g_drv.seq[player];
    if (!g_drv.bonus) {
        p->paused = 0;
        snd_drv_seq_release_slots(player);
    }
    if (p->mode != SND_MODE_PAUSED && p->mode != SND_MODE_PAUSED_FADING) return;
    p->status = SND_STAT_OK;
    p->flags &= u8(~SND_SEQ_PAUSED);
    p->mode = u8(p->mode - SND_MODE_PAUSE_STEP);
}

void snd_drv_seq_volume(int player, int volume, int fade_time) {
    if (player < 0 || player >= SND_PLAYERS) return;
    if (g_drv.bonus)
        volume_later(&g_drv.seq[player], volume & 0xFF, fade_time & 0xFF);
    else
        volume_earlier(player, volume & 0xFF, fade_time & 0xFF);
}

void snd_drv_seq_volume_apply(int player) {
    const int n = player & SND_PLAYER_MASK;
    const int vol = g_drv.seq[n].volume;
    for (int c = 0; c < SND_CHANNELS; c++) {
        const int l = snd_clamp255(int(g_drv.ch[n][c].voice_level) + vol - SND_SEQ_VOLUME_UNITY);
        snd_drv_seq_slots_tl(n, c, 255 - l);
    }
}

void snd_drv_timer_b(void) {
    tick_cues();
    for (int n = 0; n < SND_PLAYERS; n++) {
        snd_seq_player *p = &g_drv.seq[n];
        if ((p->flags & (SND_SEQ_PLAYING | SND_SEQ_PAUSED)) != SND_SEQ_PLAYING) continue;
        if (p->fade_done == FADE_DONE_SILENT) {
            p->flags = 0;
            p->mode = SND_MODE_NONE;
            p->status = SND_STAT_OK;
            p->fade_done = 0;
            continue;
        }
        if (!tick_tempo(p)) continue;
        if ((p->flags & SND_SEQ_FADING) && !tick_fade(p)) continue;
        if (p->pos_div) {
            p->pos_div--;
        } else {
            p->play_pos++;
            p->pos_div = 49;
        }
        if (p->flags & SND_SEQ_ENDED) continue;
        tick_events(p, n);
    }
}

void snd_drv_timer_a(void) {
    g_drv.tick_a++;
    tick_volume_fades();
    tick_pitch_refresh();
    if ((g_drv.tick_a & 1) == 0) tick_mono();
}

void snd_drv_set_event_tap_for_test(void (*fn)(int player, u8 status, u8 data1, u8 data2,
                                               u8 half)) {
    s_event_tap = fn;
}
