// The driver's voice layer: tone banks, program changes, notes on the slot allocation ring,
// velocity curves and pitch, channel controllers, pitch bend, player pans and the effect mixer.
#include "sound/sound_local.h"

#include <cstring>

namespace {

// Turns notes, programs, controllers and bends into settings on the synth's 32 slots. The channel
// functions act on the player in g_drv.cur_seq, so it must be set before they run. A note on
// collects the matching layers in g_drv.ll, takes slots from the ring, sets each one up and then
// keys them on together. In the ring the used places run from tail (oldest) up to head, the next
// place to take, and free counts the rest. Level and pan controllers update the channel and then
// its slots, while a bend is just stored for timer A to send.
snd_channel &chan(int channel) {
    return g_drv.ch[g_drv.cur_seq & SND_PLAYER_MASK][channel & SND_CHANNEL_MASK];
}

// The address of the item at the signed 16-bit offset stored at bank + at.
u32 bank_item(u32 bank, u32 at) {
    // The word is widened with its sign, so a stored 0xFFFE means two bytes before the bank; the
    // mask wraps the sum into sound RAM.
    return (bank + u32(s32(s16(snd_r16(bank + at))))) & SND_RAM_MASK;
}

// The voice of program p in the tone bank.
u32 voice_addr(u32 bank, u32 p) {
    // The voice offset table starts at byte 8 with two bytes per program: program 3 has its offset
    // at bank + 14.
    return bank_item(bank, 8 + 2 * (p & 0x7F));
}

// A 7-bit pan value as a 5-bit pan: 64 is the centre (0), 127 the far side 15, 63 and below
// the other side 16-31.
int pan_map(int v) {
    // Dropping two bits leaves 32 steps around zero. 63 gives -1 and so 16, while 0 gives -16 and
    // so 31: the second side counts outward from 16.
    int p = ((v & 0x7F) >> 2) - 16;
    return p < 0 ? 15 - p : p;
}

// The in-use slot at ring position q (counted from 0, used modulo 32) is released: keyed off
// and moved to the oldest place, which then becomes the newest free one.
void release_at(u32 q) {
    u8 s = g_drv.ring[q & SND_SLOT_MASK];
    g_drv.slot[s].slot_flags &= u8(~(SND_SL_SOUNDING | SND_SL_KEY_DOWN));
    g_drv.free++;
    snd_voice_get(s)->key_on = 0;
    snd_key_exec();
    // Used entries older than q move up one place and keep their order. With tail 5 and q 7,
    // places 6 and 5 move to 7 and 6, the released slot goes to 5, and tail becomes 6.
    for (u32 j = q; j != g_drv.tail; j--)
        g_drv.ring[j & SND_SLOT_MASK] = g_drv.ring[(j - 1) & SND_SLOT_MASK];
    // Of all the free places, head reaches this one last, so a released slot is reused after those
    // freed before it.
    g_drv.ring[g_drv.tail & 31] = s;
    g_drv.tail++;
}

// Programs slot s for layer-list entry i and leaves it keyed off. snd_drv_note_on must have filled
// g_drv.ll and ch.level_ofs first, and does the keying on once all the layers have slots.
void voice_setup(int s, int i, int channel, int key, int velocity, u32 bank) {
    // The slot may still be sounding, either re-struck or taken from the oldest note, so it is
    // keyed off before its settings change.
    snd_voice_get(s)->key_on = 0;
    snd_key_exec();
    const int player = g_drv.cur_seq & SND_PLAYER_MASK;
    snd_channel &ch = g_drv.ch[player][channel];
    snd_drv_slot &sl = g_drv.slot[s];
    const u32 layer = g_drv.ll[i].addr;
    sl.channel = u8(channel);
    sl.player = u8(player);
    sl.velocity = u8(velocity);
    sl.key = u8(key);
    // Recorded for the key-on loop and for fm_partner, which need the slot each layer received.
    g_drv.ll[i].slot = u8(s);
    sl.slot_flags |= SND_SL_SOUNDING | SND_SL_KEY_DOWN;
    sl.layer = layer;
    snd_voice_program(s, layer, bank);
    u8 pan = snd_r8(layer + 0x18);
    // The top three bits are the direct level, the low five the pan. Mono keeps pan 0; otherwise a
    // channel pan with bit 6 or 7 set replaces the layer's own pan.
    if (g_drv.mono)
        pan &= 0xE0;
    else if (ch.pan > 63)
        pan = u8((pan & 0xE0) | (ch.pan & 0x1F));
    snd_voice_set_dipan(s, pan);
    sl.dipan = pan;
    u8 b2 = snd_r8(layer + 2), b17 = snd_r8(layer + 0x17), b18 = snd_r8(layer + 0x18);
    int tl;
    // A layer that passes this test, which includes a direct level of 0, sends its level byte
    // unchanged. Clearing SND_SL_FOLLOW keeps later volume and expression changes away from it.
    if (!(b2 & 0x20) && !(b17 & 7) && b18 <= 31) {
        sl.slot_flags &= u8(~SND_SL_FOLLOW);
        tl = snd_r8(layer + 0x0F);
    } else {
        sl.slot_flags |= SND_SL_FOLLOW;
        int c = snd_drv_velocity_curve(bank, snd_r8(layer + 0x1D), velocity);
        // The layer stores attenuation, so its complement is the loudness used in the products
        // below; it is turned back into attenuation at the end.
        int a = 255 - snd_r8(layer + 0x0F);
        int o = ch.level_ofs;
        int level;
        if (!g_drv.bonus) {
            int v = c < 1 ? 1 : c;
            int lv;
            if (o == 0) {
                // With a = 255 and v = 127 this gives 126. A channel level of 126 then makes 126 *
                // 126 >> 6 = 248, sent as attenuation 7.
                lv = (a * v) >> 8;
            } else if (o + a >= 0 && o + a <= 255) {
                lv = ((o + a) * v) >> 8;
            } else {
                // A sum outside 0-255 is flagged, but the note still plays with the sum held at
                // the nearer limit.
                g_drv.err |= SND_ERR_NOTE;
                lv = o + a > 255 ? (v * 255) >> 8 : 0;
            }
            sl.vel_level = u16(lv);
            level = (lv * ch.level) >> 6;
            // Kept before the player volume is added, so snd_drv_seq_volume_apply can apply a new
            // volume without stacking it on the old one.
            ch.voice_level = u16(level);
            int vol = g_drv.seq[player].volume;
            if (vol != SND_SEQ_VOLUME_UNITY)
                level = snd_clamp255(level + vol - SND_SEQ_VOLUME_UNITY);
        } else {
            // Rounds up into the range 1-128: a = 255 and c = 127 give (32768 - 1 >> 8) + 1 = 128.
            // At channel level 128 the next product is 16383 >> 6 = 255, which still fits the
            // 8-bit mask.
            int lv = ((((a + 1) * (c + 1)) - 1) >> 8) + 1;
            sl.vel_level = u16(lv);
            level = snd_clamp255(((((lv * ch.level) - 1) >> 6) & 0xFF) + o);
            sl.own_level = u8(level);
            if (g_drv.seq_tl[player]) level = snd_clamp255(level + g_drv.seq_tl[player]);
        }
        tl = 255 - level;
    }
    snd_voice_set_tl(s, tl & 0xFF);
    // Reads the key and layer stored in the slot above, so it has to come after them. The last
    // argument marks a note start, which enables transpose and detune.
    snd_drv_set_slot_pitch(s, 0, 1);
    // Unlike the console, the slot records that it now plays unbent, so that the pitch refresh
    // brings a re-struck or re-used slot back to the channel's bend.
    sl.bend_done = 0;
}

// The slot offset of an FM partner byte of layer-list entry w.
u32 fm_partner(u8 x, u32 w) {
    // If the wanted layer is not in the list, for example because the key lies outside its range,
    // the first listed layer's slot stands in.
    u32 slot = g_drv.ll[0].slot;
    for (int j = 0; j < g_drv.ll_n; j++)
        if (g_drv.ll[j].index == (x & 0x7F)) {
            slot = g_drv.ll[j].slot;
            break;
        }
    u32 d = (slot - w) & 0x1F;
    // Distances 28-31 are really -4 to -1 and become 60-63 in six bits. From slot 5 to slot 3 the
    // distance is 30, which becomes 62, or -2.
    if (d > 27) d += 32;
    if (x & 0x80) d = (d + 32) & 0x3F;
    return d;
}

// Sends pan p with each voice's own direct level to every slot of the acting player on the
// channel (every channel when channel is negative).
void slots_dipan(int channel, int p) {
    const int player = g_drv.cur_seq & SND_PLAYER_MASK;
    for (int s = 0; s < SND_SLOTS; s++) {
        const snd_drv_slot &sl = g_drv.slot[s];
        if (sl.player != player || (channel >= 0 && sl.channel != channel)) continue;
        snd_voice_set_dipan(s, (snd_voice_get(s)->direct_level << 5) | p);
    }
}

// Bit 7 of ch.pan marks a pan set by controller, and bit 6 one fixed by snd_drv_player_pan, which
// this controller may not replace.
void control_pan(int channel, int value) {
    snd_channel &ch = chan(channel);
    ch.pan |= 0x80;
    const bool fixed = (ch.pan & 0x40) != 0;
    if (!g_drv.mono) {
        if (fixed) return;
        const int p = pan_map(value);
        ch.pan = u8(p | 0x80);
        // In the later profile just channel 0 re-pans its sounding slots; other channels use the
        // new pan from their next note.
        if (!g_drv.bonus || channel == 0) slots_dipan(channel, p);
    } else if (channel == 0) {
        slots_dipan(0, 0);
    }
}

// Works as a switch at 64: from there up the layer's whole low LFO byte is sent, below it just
// bits 3 and 4. A layer has to opt in through its byte 0x0E, tested differently by the two
// profiles.
void control_modulation(int channel, int value) {
    const int player = g_drv.cur_seq & SND_PLAYER_MASK;
    for (int s = 0; s < SND_SLOTS; s++) {
        const snd_drv_slot &sl = g_drv.slot[s];
        if (sl.player != player || sl.channel != channel || !sl.layer) continue;
        const u8 sw = snd_r8(sl.layer + 0x0E);
        if (g_drv.bonus ? sw == 0 : !(sw & 0x80)) continue;
        const u32 hi = u32(snd_r8(sl.layer + 0x14) & 0x7F) << 8, lo = snd_r8(sl.layer + 0x15);
        snd_voice_set_lfo(s, int(hi | ((value & 0x40) ? lo : (lo & 0x18))));
    }
}

void control_pedal(int channel, int value) {
    snd_channel &ch = chan(channel);
    if (value & 0x40) {
        ch.ch_flags |= SND_CH_PEDAL;
        return;
    }
    // Must be cleared before the note offs below, which would otherwise see the pedal down and
    // release nothing.
    ch.ch_flags &= u8(~SND_CH_PEDAL);
    if (g_drv.free >= SND_SLOTS) return;
    // The held slots, oldest first, taken before any note off moves the ring.
    const int player = g_drv.cur_seq & SND_PLAYER_MASK;
    u8 held[SND_SLOTS];
    int n = 0;
    const u32 used = SND_SLOTS - g_drv.free;
    for (u32 i = 0; i < used; i++) {
        const u8 s = g_drv.ring[(g_drv.tail + i) & 31];
        const snd_drv_slot &sl = g_drv.slot[s];
        // Sounding without key down is the mark snd_drv_note_off leaves on a note held by the
        // pedal.
        if (sl.player == player && sl.channel == channel &&
            (sl.slot_flags & (SND_SL_SOUNDING | SND_SL_KEY_DOWN)) == SND_SL_SOUNDING)
            held[n++] = s;
    }
    for (int k = 0; k < n; k++) {
        const snd_drv_slot &sl = g_drv.slot[held[k]];
        // An earlier note off of the same key has released it already.
        if ((sl.slot_flags & (SND_SL_SOUNDING | SND_SL_KEY_DOWN)) != SND_SL_SOUNDING) continue;
        snd_drv_note_off(channel, sl.key);
    }
}

void set_return_pan(int r, int value) {
    g_drv.mix[r] = u8((g_drv.mix[r] & 0xE0) | (g_drv.mono ? 0 : pan_map(value)));
    snd_synth_set_efmix(r, g_drv.mix[r]);
}

void bank_select(int channel, int value) {
    u32 addr = 0;
    // A failed lookup has already raised its error, and the channel keeps its old bank.
    if (!snd_drv_find_tone_bank(value, &addr)) return;
    snd_channel &ch = chan(channel);
    ch.bank = addr;
    // The later profile starts a new bank at full level, 128, and program 0. The bank is stored
    // first because the program change checks against it.
    if (g_drv.bonus) {
        ch.level = ch.volume = ch.expression = 128;
        snd_drv_program_change(channel, 0);
    }
}

void control_mixer(int channel, int value) {
    const snd_channel &ch = chan(channel);
    // The mixer comes from the channel's own tone bank. Without one, the stored sends are cleared.
    if (!ch.bank) {
        g_drv.err |= SND_ERR_MIXER;
        std::memset(g_drv.mix, 0, SND_FX_RETURNS);
        snd_drv_send_returns(0);
        return;
    }
    g_drv.mix_bank = ch.bank;
    g_drv.mix_no = value;
    snd_drv_load_mixer();
}

} // namespace

// Maps velocity through a ten-byte curve of four segments split at b[1], b[4] and b[7]. A split
// value belongs to the segment below it, and each segment has a base and a shape, the first with
// base 0.
int snd_drv_velocity_curve(u32 bank, int curve, int v) {
    u32 c = bank_item(bank, 2) + 10u * u32(curve & 0xFF);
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
    // The shape's low three bits pick rising (1-3), falling (5-7) or flat, and its high four bits
    // give the shift. Bit 3 adds a factor of 1.5 to shapes 1 and 7: d = 10 with shift 1 moves 30
    // rather than 20.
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
    // Clamps by the low byte: 128-191 counts as too high and gives 127, 192-255 as negative and
    // gives 0. So 130 becomes 127, and -5, seen as 251, becomes 0.
    u8 lo = u8(u32(r));
    if (lo & 0x80) return (lo & 0x40) ? 0 : 127;
    return lo;
}

void snd_drv_set_slot_pitch(int s, int bend, int start) {
    snd_drv_slot &sl = g_drv.slot[s & 31];
    int k = sl.key;
    bool detune = false;
    if (g_drv.bonus && start && sl.player != 0) {
        detune = true;
        int t = g_drv.seq_transpose[sl.player & SND_PLAYER_MASK];
        // A transposed key outside 0-127 is dropped and the note keeps its own key.
        if (t && k + t >= 0 && k + t <= 127) k += t;
    }
    u32 layer = sl.layer;
    // Layer tuning plus bend in 1/256 semitones: the high byte is whole signed semitones, the low
    // byte the fraction. A sum of -64 is 0xFFC0, that is -1 semitone plus 192/256.
    u16 f = u16(u32(s32(s8(snd_r8(layer + 0x1A))) + s32(bend)));
    int h = s8(u8(f >> 8));
    // Adding 96 puts the layer's base key at octave 8 of the count, so keys below it stay
    // positive.
    int wide = k - int(snd_r8(layer + 0x19)) + 96 + h;
    u32 n = u32(wide) & 0xFFu;
    // Unlike the console, a note past the top of the octave table (a key 96 or more semitones
    // above the base key, or one wrapped below 0) is held at the table's top or bottom note
    // rather than given a code read from the wrong table.
    if (n > 191) n = wide >= 0 ? 191 : 0;
    // Signed octave in four bits: n = 96 gives 0, and n = 84, an octave lower, gives 15, or -1.
    u32 oct = (n / 12u - 8u) & 0xFu;
    u32 semi = n % 12u;
    // The table holds 128 steps per semitone, hence the halved index. The octave is packed above
    // the frequency number so that detune can be added to the whole word.
    u32 pw = g_drv.fns[((semi << 8) + (f & 0xFFu)) >> 1] | (oct << 11);
    if (detune) pw = (pw + u32(s32(g_drv.seq_detune[sl.player & SND_PLAYER_MASK]))) & 0xFFFFu;
    snd_voice_set_pitch(s, int((pw >> 11) & 0xF), int(pw & 0x3FF));
}

int snd_drv_active_voices(void) {
    int n = 0;
    for (int s = 0; s < SND_SLOTS; s++) n += snd_voice_get(s)->sounding ? 1 : 0;
    return n;
}

void snd_drv_direct_event(int kind, int target, int data1, int data2) {
    // Bits 5 and up of target name the player and the low bits the channel: 0x23 is player 1,
    // channel 3.
    g_drv.cur_seq = (target >> 5) & SND_PLAYER_MASK;
    if (target & 0x10) return;
    const int channel = target & SND_CHANNEL_MASK;
    switch (kind & 7) {
    case 0: snd_drv_note_off(channel, data1 & 0x7F); break;
    case 1: snd_drv_note_on(channel, data1 & 0x7F, data2 & 0x7F); break;
    case 3: snd_drv_control_change(channel, data1, data2 & 0x7F); break;
    case 4: snd_drv_program_change(channel, data1); break;
    // Joins two 7-bit halves, low half first: 0 and 64 make 8192, the centre.
    case 6: snd_drv_pitch_bend(channel, (data1 & 0x7F) | ((data2 & 0x7F) << 7)); break;
    default: g_drv.err |= SND_ERR_EVENT; break;
    }
}

void snd_drv_player_pan(int player, int pan) {
    snd_channel *chs = g_drv.ch[player & SND_PLAYER_MASK];
    // Lifts the fixed pan: with bits 6 and 7 clear, new notes return to their layer's pan.
    if (pan & 0x80) {
        for (int c = 0; c < SND_CHANNELS; c++) chs[c].pan &= 0x3F;
        return;
    }
    const int p = pan_map(pan);
    for (int c = 0; c < SND_CHANNELS; c++) chs[c].pan = u8(p | 0xC0);
    for (int s = 0; s < SND_SLOTS; s++) {
        snd_drv_slot &sl = g_drv.slot[s];
        if (sl.player != (player & SND_PLAYER_MASK)) continue;
        // Stored as well as sent, because timer A resends this byte when mono is switched off.
        sl.dipan = u8((snd_voice_get(s)->direct_level << 5) | (g_drv.mono ? 0 : p));
        snd_voice_set_dipan(s, sl.dipan);
    }
}

void snd_drv_program_change(int channel, int program) {
    snd_channel &ch = chan(channel);
    const u32 p = u32(program) & 0x7F;
    // The bank's first word, the offset of its mixer table, also ends the program table. If it is
    // 16, programs 0-3 pass, with entries at 8 to 14; a refused program leaves the channel
    // unchanged.
    if (ch.bank && p * 2 + 8 < snd_r16(ch.bank)) {
        ch.program = u8(p);
        ch.bend = 0;
        // The controller's pan is dropped so the new program uses its layers' pans, unless the
        // player pan is fixed.
        if (!(ch.pan & 0x40)) ch.pan &= 0x7F;
    } else {
        g_drv.err |= SND_ERR_PROGRAM;
    }
}

void snd_drv_note_on(int channel, int key, int velocity) {
    channel &= 15;
    if (velocity == 0) {
        snd_drv_note_off(channel, key);
        return;
    }
    snd_channel &ch = chan(channel);
    if (!ch.bank) {
        g_drv.err |= SND_ERR_NO_BANK;
        return;
    }
    const u32 bank = ch.bank;
    const u32 v = voice_addr(bank, ch.program);
    // This byte is the number of the last layer, so 0 means one layer and a negative value none.
    const int layers = s8(snd_r8(v + 2));
    if (layers < 0) {
        g_drv.err |= SND_ERR_NOTE;
        return;
    }
    int n = 0;
    for (int k = 0; k <= layers; k++) {
        u32 l = (v + 4 + 32u * u32(k)) & SND_RAM_MASK;
        if (key < snd_r8(l) || key > snd_r8(l + 1)) continue;
        if (n == SND_SLOTS) {
            g_drv.err |= SND_ERR_NOTE;
            return;
        }
        // Stores the layer's number within the voice, not its place in the list, because FM
        // partner bytes refer to the former even when other layers were skipped.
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
    const int player = g_drv.cur_seq & SND_PLAYER_MASK;
    int i = 0;
    // A key struck again on the same channel reuses its own slots in place, oldest first, without
    // moving the ring.
    if (g_drv.free < SND_SLOTS) {
        const u32 used = SND_SLOTS - g_drv.free;
        for (u32 q = 0; q < used && i < n; q++) {
            int s = g_drv.ring[(g_drv.tail + q) & 31];
            const snd_drv_slot &sl = g_drv.slot[s];
            if (sl.player == player && sl.channel == channel && sl.key == key)
                voice_setup(s, i++, channel, key, velocity, bank);
        }
    }
    for (int k = 0; k < SND_SLOTS && i < n; k++) {
        // With no slot free, head and tail stand on the same place. Advancing both takes the
        // oldest note's slot and makes it the newest.
        if (g_drv.free)
            g_drv.free--;
        else
            g_drv.tail++;
        int s = g_drv.ring[g_drv.head & 31];
        g_drv.head++;
        voice_setup(s, i++, channel, key, velocity, bank);
    }
    // Runs after all layers have slots, since a partner may come later in the list. One key
    // execute at the end starts the layers together.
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

void snd_drv_note_off(int channel, int key) {
    channel &= 15;
    if (g_drv.free >= SND_SLOTS) {
        g_drv.err |= SND_ERR_NOTE_OFF;
        return;
    }
    const int player = g_drv.cur_seq & SND_PLAYER_MASK;
    const bool pedal = (chan(channel).ch_flags & SND_CH_PEDAL) != 0;
    // Count and start are fixed before the scan. release_at shifts just the places up to q, so
    // those still to be visited stay valid and none is skipped.
    const u32 n = SND_SLOTS - g_drv.free, t0 = g_drv.tail;
    for (u32 i = 0; i < n; i++) {
        const u32 q = t0 + i;
        snd_drv_slot &sl = g_drv.slot[g_drv.ring[q & 31]];
        if (sl.player != player || sl.channel != channel || sl.key != key) continue;
        // With the pedal down the slot keeps its ring place and loses just the key-down mark;
        // control_pedal releases it later.
        if (pedal)
            sl.slot_flags &= u8(~SND_SL_KEY_DOWN);
        else
            release_at(q);
    }
    if (g_drv.bonus) {
        for (int s = 0; s < SND_SLOTS; s++)
            if (!(g_drv.slot[s].slot_flags & SND_SL_KEY_DOWN)) snd_voice_get(s)->key_on = 0;
        snd_key_exec();
    }
}

// Releases the player's slots on each channel from 15 down, pedal or not, and leaves cur_seq on
// that player.
void snd_drv_seq_release_slots(int player) {
    g_drv.cur_seq = player & SND_PLAYER_MASK;
    for (int c = 15; c >= 0; c--) {
        g_drv.ch[player & SND_PLAYER_MASK][c].ch_flags &= u8(~SND_CH_PEDAL);
        if (g_drv.free >= SND_SLOTS) continue;
        const u32 n = SND_SLOTS - g_drv.free, t0 = g_drv.tail;
        for (u32 i = 0; i < n; i++) {
            const snd_drv_slot &sl = g_drv.slot[g_drv.ring[(t0 + i) & 31]];
            if (sl.player == (player & SND_PLAYER_MASK) && sl.channel == c) release_at(t0 + i);
        }
    }
}

void snd_drv_seq_slots_tl(int player, int channel, int tl) {
    for (int s = 0; s < SND_SLOTS; s++) {
        const snd_drv_slot &sl = g_drv.slot[s];
        if (sl.player == (player & SND_PLAYER_MASK) && sl.channel == (channel & SND_CHANNEL_MASK) &&
            (sl.slot_flags & SND_SL_FOLLOW))
            snd_voice_set_tl(s, tl & 0xFF);
    }
}

void snd_drv_channel_level_update(int channel) {
    channel &= 15;
    const int player = g_drv.cur_seq & SND_PLAYER_MASK;
    snd_channel &ch = chan(channel);
    // The earlier profile tops out at 127 * 127 >> 7 = 126; the later one counts from 1 to 128 and
    // rounds up, so 128 by 128 gives exactly 128.
    if (!g_drv.bonus)
        ch.level = u16((u32(ch.expression) * ch.volume) >> 7);
    else
        ch.level = u16(((s32(u32(ch.expression) * ch.volume) - 1) >> 7) + 1);
    for (int s = 0; s < SND_SLOTS; s++) {
        const snd_drv_slot &sl = g_drv.slot[s];
        if (sl.player != player || sl.channel != channel || !(sl.slot_flags & SND_SL_FOLLOW))
            continue;
        if (!g_drv.bonus) {
            // Starts again from the level stored at the strike, so repeated volume changes do not
            // pile up rounding losses.
            int l = int((u32(sl.vel_level) * ch.level) >> 6);
            ch.voice_level = u16(l);
            l = snd_clamp255(l + int(g_drv.seq[player].volume) - SND_SEQ_VOLUME_UNITY);
            snd_voice_set_tl(s, 255 - l);
        } else {
            int l = (s32(u32(sl.vel_level) * ch.level) - 1) >> 6;
            if (g_drv.seq_tl[player]) l = snd_clamp255((l & 0xFF) + g_drv.seq_tl[player]);
            snd_voice_set_tl(s, int(~u32(l) & 0xFFu));
        }
    }
}

void snd_drv_control_change(int channel, int controller, int value) {
    channel &= 15;
    value &= 0x7F;
    snd_channel &ch = chan(channel);
    // Also used as a number: the later profile adds 1 to volume and expression, turning 0-127 into
    // 1-128, so the flag has to be 0 or 1.
    const int later = g_drv.bonus;
    switch (controller & 0x7F) {
    // These controllers are accepted without effect, while unknown ones raise SND_ERR_EVENT.
    case 0:
    case 80:
    case 81:
    case 82:
    case 83:
    case 120:
    case 123: break;
    case 1: control_modulation(channel, value); break;
    case 2:
        if (later) {
            snd_area_change_map(value);
        } else {
            ch.expression = u16(value);
            snd_drv_channel_level_update(channel);
        }
        break;
    case 7:
        ch.volume = u16(value + later);
        snd_drv_channel_level_update(channel);
        break;
    case 10: control_pan(channel, value); break;
    case 11:
        ch.expression = u16(value + later);
        snd_drv_channel_level_update(channel);
        break;
    case 16: control_mixer(channel, value); break;
    case 17: set_return_pan(channel, value); break;
    case 32: bank_select(channel, value); break;
    case 64: control_pedal(channel, value); break;
    case 70:
        if (later)
            g_drv.err |= SND_ERR_EVENT;
        else
            set_return_pan(channel, value);
        break;
    case 71:
        // Moves the value's top three bits to the send level and keeps the pan: 100 gives 6,
        // stored as 0xC0.
        g_drv.mix[channel] = u8(((value >> 4) << 5) | (g_drv.mix[channel] & 0x1F));
        snd_synth_set_efmix(channel, g_drv.mono ? ((value * 2) & 0xE0) : g_drv.mix[channel]);
        break;
    case 91: snd_drv_change_effect(value); break;
    default: g_drv.err |= SND_ERR_EVENT; break;
    }
}

void snd_drv_pitch_bend(int channel, int value) {
    snd_channel &ch = chan(channel);
    if (!ch.bank) {
        ch.bend = 0;
        return;
    }
    const int v = (value & 0x3FFF) - 8192;
    int b;
    // The voice's low four bits set the range. At full swing v >> 5 is 256, one semitone in the
    // slot pitch's units, so cases 1-12 sum shifts to that many semitones. Case 13 gives 24, and
    // other values switch bending off.
    switch (snd_r8(voice_addr(ch.bank, ch.program)) & 0xF) {
    case 1: b = v >> 5; break;
    case 2: b = v >> 4; break;
    case 3: b = (v >> 5) + (v >> 4); break;
    case 4: b = v >> 3; break;
    case 5: b = (v >> 5) + (v >> 3); break;
    case 6: b = (v >> 4) + (v >> 3); break;
    case 7: b = (v >> 5) + (v >> 4) + (v >> 3); break;
    case 8: b = v >> 2; break;
    case 9: b = (v >> 5) + (v >> 2); break;
    case 10: b = (v >> 4) + (v >> 2); break;
    case 11: b = (v >> 5) + (v >> 4) + (v >> 2); break;
    case 12: b = (v >> 3) + (v >> 2); break;
    case 13: b = (v >> 2) + (v >> 1); break;
    default: b = 0; break;
    }
    // Nothing is sent here; timer A compares this with each slot's bend_done and updates the pitch
    // when they differ.
    ch.bend = s16(b);
}

int snd_drv_find_tone_bank(int id, u32 *addr) {
    for (u32 k = 0; k < SND_MAP_ENTRIES; k++) {
        u32 e = SND_MAP_INUSE + 8 * k;
        u8 b = snd_r8(e);
        // A first byte with bit 7 set ends the map, so entries after it are not looked at.
        if (b & 0x80u) break;
        if (b < 16 && b == u32(id & 15)) {
            // A matching entry without bit 7 in byte 4 ends the search as a failure, and addr is
            // left untouched.
            if (!(snd_r8(e + 4) & 0x80u)) break;
            *addr = snd_r32(e) & SND_ADDR_MASK;
            return 1;
        }
    }
    g_drv.err |= SND_ERR_TONE;
    return 0;
}

void snd_drv_load_mixer(void) {
    const u32 bank = g_drv.mix_bank;
    u32 rec = 0;
    bool ok = false;
    if (bank) {
        // Compared unwrapped, as the driver compares the two addresses.
        rec = bank + u32(s32(s16(snd_r16(bank)))) + 18u * u32(g_drv.mix_no);
        // The mixer table ends where the velocity curves begin. With 18-byte records from 0x100
        // and curves at 0x124, mixers 0 and 1 pass, while 2 would start at 0x124 and fails.
        ok = rec < bank + u32(s32(s16(snd_r16(bank + 2))));
    }
    if (!ok) {
        g_drv.err |= SND_ERR_MIXER;
        std::memset(g_drv.mix, 0, SND_FX_RETURNS);
        snd_drv_send_returns(0);
        return;
    }
    for (u32 r = 0; r < SND_FX_RETURNS; r++) g_drv.mix[r] = snd_r8(rec + r);
    snd_drv_send_returns(1);
}

void snd_drv_change_effect(int id) {
    // The running effect goes off before any check, so a failed change leaves no effect rather
    // than the old one.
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
    // Work memory the program needs, from two of its header bytes: values 1 and 2 give 32768 +
    // 5120 + 64 = 37952 bytes. A smaller work area refuses the effect before anything is loaded.
    const u32 need = (0x4000u << (snd_r8(prog + 0x20) & 3)) + snd_r8(prog + 0x21) * 2560u + 64u;
    if (u32(work_size) < need) {
        g_drv.err |= SND_ERR_EFFECT;
        return;
    }
    snd_fx_load(prog);
}
