// Stand-in for the driver's sequence players, fades, controllers and effect mixer: songs,
// fades, controllers and player pans are ignored for now; direct notes, program changes,
// tone-bank lookups, the effect choice and mixers already work, so that a note sent by
// command 9 is heard.
#include "sound/sound_local.h"

#include <cstring>

namespace {

// The in-use slot at ring position q (counted from 0, used modulo 32) is released: keyed off
// and moved to the oldest place, which then becomes the newest free one.
void release_at(u32 q) {
    u8 s = g_drv.ring[q & 31];
    g_drv.slot[s].slot_flags &= u8(~0x0Au);
    g_drv.free++;
    snd_voice_get(s)->key_on = 0;
    snd_key_exec();
    for (u32 j = q; j != g_drv.tail; j--) g_drv.ring[j & 31] = g_drv.ring[(j - 1) & 31];
    g_drv.ring[g_drv.tail & 31] = s;
    g_drv.tail++;
}

int velocity_curve(u32 bank, int curve, int v) {
    u32 c = bank + u32(s32(s16(snd_r16(bank + 2)))) + 10u * u32(curve);
    u8 b[10];
    for (u32 k = 0; k < 10; k++) b[k] = snd_r8(c + k);
    int base, start;
    u8 shape;
    if (v <= b[1]) {
        base = 0, shape = b[0], start = 0;
    } else if (v <= b[4]) {
        base = b[2], shape = b[3], start = b[1];
    } else if (v > b[7]) {
        base = b[8], shape = b[9], start = b[7];
    } else {
        base = b[5], shape = b[6], start = b[4];
    }
    int d = v - start;
    int s = shape >> 4;
    bool twelfths = (shape & 8) != 0;
    int r;
    switch (shape & 7) {
    case 1:
        r = twelfths ? base + (((((d & 0x7F) * 12) << s) >> 3) & 0x1FFF) : base + ((d & 0xFF) << s);
        break;
    case 2: r = base + d; break;
    case 3: r = base + ((d & 0xFF) >> s); break;
    case 5: r = base - ((d & 0xFF) >> s); break;
    case 6: r = base - d; break;
    case 7:
        r = twelfths ? base - (((((d & 0x7F) * 12) << s) >> 3) & 0x1FFF) : base - ((d & 0xFF) << s);
        break;
    default: r = base; break;
    }
    u8 lo = u8(u32(r));
    if (lo & 0x80) return (lo & 0x40) ? 0 : 127;
    return lo;
}

int clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void set_slot_pitch(int s, int bend, int start) {
    snd_drv_slot &sl = g_drv.slot[s];
    int k = sl.key;
    bool detune = false;
    if (g_drv.bonus && start && sl.player != 0) {
        detune = true;
        int t = g_drv.seq_transpose[sl.player & 7];
        if (t && k + t >= 0 && k + t <= 127) k += t;
    }
    u32 layer = sl.layer;
    u16 f = u16(s32(s8(snd_r8(layer + 0x1A))) + bend);
    int h = s8(u8(f >> 8));
    u32 n = u32(k - int(snd_r8(layer + 0x19)) + 96 + h) & 0xFFu;
    u32 oct = (n / 12u - 8u) & 0xFu;
    u32 semi = n % 12u;
    u32 pw = g_drv.fns[((semi << 8) + (f & 0xFFu)) >> 1] | (oct << 11);
    if (detune) pw = (pw + u32(s32(g_drv.seq_detune[sl.player & 7]))) & 0xFFFFu;
    snd_voice_set_pitch(s, int((pw >> 11) & 0xF), int(pw & 0x3FF));
}

void voice_setup(int s, int i, int channel, int key, int velocity, u32 bank) {
    snd_voice_get(s)->key_on = 0;
    snd_key_exec();
    const int player = g_drv.cur_seq;
    snd_channel &ch = g_drv.ch[player][channel];
    snd_drv_slot &sl = g_drv.slot[s];
    const u32 layer = g_drv.ll[i].addr;
    sl.channel = u8(channel);
    sl.player = u8(player);
    sl.velocity = u8(velocity);
    sl.key = u8(key);
    g_drv.ll[i].slot = u8(s);
    sl.slot_flags |= 0x0A;
    sl.layer = layer;
    snd_voice_program(s, layer, bank);
    u8 pan = snd_r8(layer + 0x18);
    if (g_drv.mono)
        pan &= 0xE0;
    else if (ch.pan > 63)
        pan = u8((pan & 0xE0) | (ch.pan & 0x1F));
    snd_voice_set_dipan(s, pan);
    sl.dipan = pan;
    u8 b2 = snd_r8(layer + 2), b17 = snd_r8(layer + 0x17), b18 = snd_r8(layer + 0x18);
    int tl;
    if (!(b2 & 0x20) && !(b17 & 7) && b18 <= 31) {
        sl.slot_flags &= u8(~1u);
        tl = snd_r8(layer + 0x0F);
    } else {
        sl.slot_flags |= 1;
        int c = velocity_curve(bank, snd_r8(layer + 0x1D), velocity);
        int a = 255 - snd_r8(layer + 0x0F);
        int o = ch.level_ofs;
        int level;
        if (!g_drv.bonus) {
            int v = c < 1 ? 1 : c;
            int lv;
            if (o == 0) {
                lv = (a * v) >> 8;
            } else if (o + a >= 0 && o + a <= 255) {
                lv = ((o + a) * v) >> 8;
            } else {
                g_drv.err |= SND_ERR_NOTE;
                lv = o + a > 255 ? (v * 255) >> 8 : 0;
            }
            sl.vel_level = u16(lv);
            level = (lv * ch.level) >> 6;
            ch.voice_level = u16(level);
            int vol = g_drv.seq[player].volume;
            if (vol != 128) level = clamp255(level + vol - 128);
        } else {
            int lv = ((((a + 1) * (c + 1)) - 1) >> 8) + 1;
            sl.vel_level = u16(lv);
            level = clamp255(((((lv * ch.level) - 1) >> 6) & 0xFF) + o);
            sl.own_level = u8(level);
            if (g_drv.seq_tl[player]) level = clamp255(level + g_drv.seq_tl[player]);
        }
        tl = 255 - level;
    }
    snd_voice_set_tl(s, tl & 0xFF);
    set_slot_pitch(s, 0, 1);
}

// The slot offset of an FM partner byte of layer-list entry w.
u32 fm_partner(u8 x, u32 w) {
    u32 slot = g_drv.ll[0].slot;
    for (int j = 0; j < g_drv.ll_n; j++)
        if (g_drv.ll[j].index == (x & 0x7F)) {
            slot = g_drv.ll[j].slot;
            break;
        }
    u32 d = (slot - w) & 0x1F;
    if (d > 27) d += 32;
    if (x & 0x80) d = (d + 32) & 0x3F;
    return d;
}

} // namespace

void snd_drv_timer_b(void) {}
void snd_drv_timer_a(void) {}

int snd_drv_seq_mode(int player) {
    return g_drv.seq[player & 7].mode;
}
int snd_drv_seq_stat(int player) {
    return g_drv.seq[player & 7].status;
}
int snd_drv_seq_play_pos(int player) {
    return g_drv.seq[player & 7].play_pos;
}

int snd_drv_active_voices(void) {
    int n = 0;
    for (int s = 0; s < SND_SLOTS; s++) n += snd_voice_get(s)->sounding ? 1 : 0;
    return n;
}

void snd_drv_seq_start(int, int, int) {}
void snd_drv_seq_stop(int) {}
void snd_drv_seq_pause(int) {}
void snd_drv_seq_continue(int) {}
void snd_drv_seq_volume(int, int, int) {}
void snd_drv_player_pan(int, int) {}
void control_change(int, int, int) {}

void snd_drv_direct_event(int kind, int target, int data1, int data2) {
    g_drv.cur_seq = (target >> 5) & 7;
    if (target & 0x10) return;
    const int channel = target & 0x0F;
    switch (kind & 7) {
    case 0: note_off(channel, data1 & 0x7F); break;
    case 1: note_on(channel, data1 & 0x7F, data2 & 0x7F); break;
    case 3: control_change(channel, data1, data2 & 0x7F); break;
    case 4: program_change(channel, data1); break;
    case 6: break; // pitch bend: not yet
    default: g_drv.err |= SND_ERR_EVENT; break;
    }
}

void seq_cues_off(snd_seq_player *p) {
    const int player = int(p - g_drv.seq);
    for (auto &c : g_drv.cue) {
        if (!c.in_use || c.player != player) continue;
        c.in_use = 0;
        g_drv.cur_seq = player;
        if (!c.half) note_off(c.status & 0x0F, c.key & 0x7F);
    }
}

void seq_release_slots(int player) {
    g_drv.cur_seq = player & 7;
    for (int c = 15; c >= 0; c--) {
        g_drv.ch[player & 7][c].ch_flags &= u8(~0x40u);
        if (g_drv.free >= SND_SLOTS) continue;
        const u32 n = SND_SLOTS - g_drv.free, t0 = g_drv.tail;
        for (u32 i = 0; i < n; i++) {
            const snd_drv_slot &sl = g_drv.slot[g_drv.ring[(t0 + i) & 31]];
            if (sl.player == (player & 7) && sl.channel == c) release_at(t0 + i);
        }
    }
}

void program_change(int channel, int program) {
    snd_channel &ch = g_drv.ch[g_drv.cur_seq][channel & 15];
    const u32 p = u32(program) & 0x7F;
    if (ch.bank && p * 2 + 8 < snd_r16(ch.bank)) {
        ch.program = u8(p);
        ch.bend = 0;
        if (!(ch.pan & 0x40)) ch.pan &= 0x7F;
    } else {
        g_drv.err |= SND_ERR_PROGRAM;
    }
}

void note_on(int channel, int key, int velocity) {
    if (velocity == 0) {
        note_off(channel, key);
        return;
    }
    snd_channel &ch = g_drv.ch[g_drv.cur_seq][channel & 15];
    if (!ch.bank) {
        g_drv.err |= SND_ERR_NO_BANK;
        return;
    }
    const u32 bank = ch.bank;
    const u32 v = bank + u32(s32(s16(snd_r16(bank + 8 + 2u * ch.program))));
    const int layers = s8(snd_r8(v + 2));
    if (layers < 0) {
        g_drv.err |= SND_ERR_NOTE;
        return;
    }
    int n = 0;
    for (int k = 0; k <= layers; k++) {
        u32 l = v + 4 + 32u * u32(k);
        if (key < snd_r8(l) || key > snd_r8(l + 1)) continue;
        if (n == SND_SLOTS) {
            g_drv.err |= SND_ERR_NOTE;
            return;
        }
        g_drv.ll[n++] = {l, u8(k), 0};
    }
    if (!n) {
        g_drv.err |= SND_ERR_NO_LAYER;
        return;
    }
    g_drv.ll_n = n;
    ch.level_ofs = s8(snd_r8(v + 3));
    if (!g_drv.bonus && (snd_r8(v) & 0x70)) {
        g_drv.err |= SND_ERR_NOTE;
        return;
    }
    int i = 0;
    if (g_drv.free < SND_SLOTS) {
        const u32 used = SND_SLOTS - g_drv.free;
        for (u32 q = 0; q < used && i < n; q++) {
            int s = g_drv.ring[(g_drv.tail + q) & 31];
            const snd_drv_slot &sl = g_drv.slot[s];
            if (sl.player == g_drv.cur_seq && sl.channel == channel && sl.key == key)
                voice_setup(s, i++, channel, key, velocity, bank);
        }
    }
    for (int k = 0; k < SND_SLOTS && i < n; k++) {
        if (g_drv.free)
            g_drv.free--;
        else
            g_drv.tail++;
        int s = g_drv.ring[g_drv.head & 31];
        g_drv.head++;
        voice_setup(s, i++, channel, key, velocity, bank);
    }
    for (int j = 0; j < n; j++) {
        const u32 w = g_drv.ll[j].slot, l = g_drv.ll[j].addr;
        snd_voice_get(int(w))->key_on = 1;
        const u32 fm = snd_r16(l + 0x10);
        if (!fm) continue;
        u32 d = fm_partner(snd_r8(l + 0x1B), w);
        u32 e = fm_partner(snd_r8(l + 0x1C), w);
        snd_voice_set_fm(int(w), int(fm >> 12), int(((fm >> 6) & 0x3F) | d), int(e | (fm & 0x3F)));
    }
    snd_key_exec();
}

void note_off(int channel, int key) {
    if (g_drv.free >= SND_SLOTS) {
        g_drv.err |= SND_ERR_NOTE_OFF;
        return;
    }
    const int player = g_drv.cur_seq;
    const bool pedal = (g_drv.ch[player][channel & 15].ch_flags & 0x40) != 0;
    const u32 n = SND_SLOTS - g_drv.free, t0 = g_drv.tail;
    for (u32 i = 0; i < n; i++) {
        const u32 q = t0 + i;
        snd_drv_slot &sl = g_drv.slot[g_drv.ring[q & 31]];
        if (sl.player != player || sl.channel != channel || sl.key != key) continue;
        if (pedal)
            sl.slot_flags &= u8(~0x08u);
        else
            release_at(q);
    }
    if (g_drv.bonus) {
        for (int s = 0; s < SND_SLOTS; s++)
            if (!(g_drv.slot[s].slot_flags & 0x08)) snd_voice_get(s)->key_on = 0;
        snd_key_exec();
    }
}

int find_tone_bank(int id, u32 *addr) {
    for (u32 k = 0; k < SND_MAP_ENTRIES; k++) {
        u32 e = SND_MAP_INUSE + 8 * k;
        u8 b = snd_r8(e);
        if (b & 0x80u) break;
        if (b < 16 && b == u32(id & 15)) {
            if (!(snd_r8(e + 4) & 0x80u)) break;
            *addr = snd_r32(e) & 0xFFFFFu;
            return 1;
        }
    }
    g_drv.err |= SND_ERR_TONE;
    return 0;
}

void load_mixer(void) {
    const u32 bank = g_drv.mix_bank;
    u32 rec = 0;
    bool ok = false;
    if (bank) {
        rec = bank + u32(s32(s16(snd_r16(bank)))) + 18u * u32(g_drv.mix_no);
        ok = rec < bank + u32(s32(s16(snd_r16(bank + 2))));
    }
    if (!ok) {
        g_drv.err |= SND_ERR_MIXER;
        std::memset(g_drv.mix, 0, 16);
        snd_drv_send_returns(0);
        return;
    }
    for (u32 r = 0; r < 16; r++) g_drv.mix[r] = snd_r8(rec + r);
    snd_drv_send_returns(1);
}

void change_effect(int id) {
    snd_fx_off();
    if (id > 15) {
        g_drv.err |= SND_ERR_EFFECT;
        return;
    }
    u32 prog = 0, work = 0;
    s32 loaded = 0, work_size = 0;
    if (!snd_map_find(SND_AREA_DSP_PROG, id, &prog, nullptr, &loaded) || !loaded) {
        g_drv.err |= SND_ERR_EFFECT;
        return;
    }
    // The work area is the map's first type-3 entry, whatever its id.
    if (!snd_map_first(SND_AREA_DSP_WORK, &work, &work_size) || (work & 0x1FFFu)) {
        g_drv.err |= SND_ERR_EFFECT;
        return;
    }
    const u32 need = (0x4000u << (snd_r8(prog + 0x20) & 3)) + snd_r8(prog + 0x21) * 2560u + 64u;
    if (u32(work_size) < need) {
        g_drv.err |= SND_ERR_EFFECT;
        return;
    }
    snd_fx_load(prog);
}
