// Builds sound-driver tone banks byte by byte for the sound tests.
#include "tests/support/snd_tone_bank.h"

#include "host/mem.h"
#include "sound/sound.h"

#include <cmath>
#include <cstring>

namespace {

// Overwrites two bytes in place, high byte first; b must already reach off + 1.
void put16(std::vector<u8> &b, u32 off, u32 v) {
    b[off] = u8(v >> 8);
    b[off + 1] = u8(v);
}

} // namespace

// Starts from a zeroed layer, so whatever is not set here stays 0, the curve number at byte 0x1D
// among them. A bank using the layer as it stands therefore needs a curve 0.
snd_tb_layer snd_tb_layer::make(int lo, int hi, int base, u32 sample, int len) {
    snd_tb_layer l;
    l.keys(lo, hi).base_key(base);
    // Bytes 2-5: bit 21 forward loop, bits 19-0 the sample offset from the bank.
    const u32 a = 0x00200000u | (sample & 0xFFFFFu);
    l.set16(2, u16(a >> 16)).set16(4, u16(a));
    // The length is kept as 16 bits, so len must not pass 65535.
    l.set16(6, 0).set16(8, u16(len));
    l.set16(10, 0x001F); // attack 31
    l.set16(12, 0x3C14); // key scaling off, release 20
    // 0xE0 is direct level 7 in bits 7-5 with pan 0 below it.
    l.dipan(0xE0);
    return l;
}

// Offsets wrap within the 32 bytes, so a write at 31 puts its low byte at 0.
snd_tb_layer &snd_tb_layer::set16(u32 off, u16 v) {
    bytes[off & 31] = u8(v >> 8);
    bytes[(off + 1) & 31] = u8(v);
    return *this;
}
snd_tb_layer &snd_tb_layer::keys(int lo, int hi) {
    bytes[0] = u8(lo);
    bytes[1] = u8(hi);
    return *this;
}
snd_tb_layer &snd_tb_layer::base_key(int k) {
    bytes[0x19] = u8(k);
    return *this;
}
snd_tb_layer &snd_tb_layer::fine_tune(int f) {
    bytes[0x1A] = u8(f);
    return *this;
}
snd_tb_layer &snd_tb_layer::total_level(int t) {
    bytes[0x0F] = u8(t);
    return *this;
}
snd_tb_layer &snd_tb_layer::dipan(int v) {
    bytes[0x18] = u8(v);
    return *this;
}
snd_tb_layer &snd_tb_layer::curve(int c) {
    bytes[0x1D] = u8(c);
    return *this;
}
snd_tb_layer &snd_tb_layer::fm(u16 word, u8 x, u8 y) {
    set16(0x10, word);
    bytes[0x1B] = x;
    bytes[0x1C] = y;
    return *this;
}
snd_tb_layer &snd_tb_layer::lfo(u16 word) {
    return set16(0x14, word);
}
snd_tb_layer &snd_tb_layer::mod_switch(u8 b) {
    bytes[0x0E] = b;
    return *this;
}
snd_tb_layer &snd_tb_layer::level_flags(u8 b) {
    bytes[0x17] = b;
    return *this;
}
snd_tb_layer &snd_tb_layer::fixed_level(int pan) {
    bytes[2] &= u8(~0x20u);
    bytes[0x17] &= u8(~7u);
    bytes[0x18] = u8(pan & 0x1F);
    return *this;
}

// The number returned is the index into voices. It stays right because voices are appended and
// build() writes them in that order.
int snd_tone_bank::add_voice(u8 mode_range, s8 level_ofs) {
    snd_tb_voice v;
    v.mode_range = mode_range;
    v.level_ofs = level_ofs;
    voices.push_back(v);
    return int(voices.size()) - 1;
}

// p must come from add_voice. The reference holds until another layer is added to the same voice,
// since the vector may then move its storage; finish setting one layer before adding the next.
snd_tb_layer &snd_tone_bank::add_layer(int p, const snd_tb_layer &l) {
    voices[size_t(p)].layers.push_back(l);
    return voices[size_t(p)].layers.back();
}

// Forces exactly 10 bytes, as build() copies that many: a shorter curve gains zeros and a longer
// one is cut.
int snd_tone_bank::add_curve(std::vector<u8> c) {
    c.resize(10, 0);
    curves.push_back(c);
    return int(curves.size()) - 1;
}

// As for the curves, build() relies on the exact size, here 18 bytes.
int snd_tone_bank::add_mixer(std::vector<u8> m) {
    m.resize(18, 0);
    mixers.push_back(m);
    return int(mixers.size()) - 1;
}

// The offset is in bytes, not samples: after a first block of 100 samples the next one starts at
// 200.
u32 snd_tone_bank::add_samples(const std::vector<s16> &pcm) {
    const u32 at = u32(samples.size());
    for (s16 v : pcm) {
        samples.push_back(u8(u16(v) >> 8));
        samples.push_back(u8(u16(v)));
    }
    return at;
}

// Adds up what lies before voice p. With one voice, one curve and no mixer, voice 0 is at 8 + 2 +
// 10 = 20. Adding a voice, mixer or curve shifts the result, so ask once the bank is complete. p
// equal to the voice count gives the end of the last voice.
u32 snd_tone_bank::voice_offset(int p) const {
    u32 o = 8 + 2 * u32(voices.size()) + 18 * u32(mixers.size()) + 10 * u32(curves.size());
    for (int k = 0; k < p; k++) o += 4 + 32 * u32(voices[size_t(k)].layers.size());
    return o;
}

u32 snd_tone_bank::layer_offset(int p, int k) const {
    return voice_offset(p) + 4 + 32 * u32(k);
}

// Rounds the end of the voices up to 16: one voice of one layer at 20 ends at 20 + 4 + 32 = 56, so
// the samples start at 64.
u32 snd_tone_bank::sample_base() const {
    return (voice_offset(int(voices.size())) + 15) & ~15u;
}

std::vector<u8> snd_tone_bank::build() const {
    const u32 base = sample_base();
    // The buffer has its full size from the start, so the writes below can go to fixed places in
    // whatever order; bytes not written stay 0.
    std::vector<u8> b(base + samples.size(), 0);
    const u32 mix = 8 + 2 * u32(voices.size());
    const u32 cur = mix + 18 * u32(mixers.size());
    put16(b, 0, mix);
    put16(b, 2, cur);
    for (size_t m = 0; m < mixers.size(); m++)
        for (u32 k = 0; k < 18; k++) b[mix + 18 * m + k] = mixers[m][k];
    for (size_t c = 0; c < curves.size(); c++)
        for (u32 k = 0; k < 10; k++) b[cur + 10 * c + k] = curves[c][k];
    for (size_t p = 0; p < voices.size(); p++) {
        const snd_tb_voice &v = voices[p];
        const u32 vo = voice_offset(int(p));
        put16(b, 8 + 2 * u32(p), vo);
        b[vo] = v.mode_range;
        // The stored count is one less than the number of layers: one layer gives 0, and a voice
        // without layers gives 0xFF.
        b[vo + 2] = u8(v.count_override != -128 ? v.count_override : int(v.layers.size()) - 1);
        b[vo + 3] = u8(v.level_ofs);
        for (size_t k = 0; k < v.layers.size(); k++) {
            // Works on a copy, so the bank keeps its relative sample offsets and build() can be
            // called again with the same result.
            snd_tb_layer l = v.layers[k];
            const u32 a = (u32(l.bytes[2]) << 24) | (u32(l.bytes[3]) << 16) |
                          (u32(l.bytes[4]) << 8) | l.bytes[5];
            // Moves just the 20 address bits and keeps the flags above them: 0x00200000 with the
            // samples at 64 becomes 0x00200040. A carry out of bit 19 is dropped.
            const u32 moved = (a & ~0xFFFFFu) | ((a + base) & 0xFFFFFu);
            l.set16(2, u16(moved >> 16)).set16(4, u16(moved));
            for (u32 i = 0; i < 32; i++) b[vo + 4 + 32 * k + i] = l.bytes[i];
        }
    }
    for (size_t i = 0; i < samples.size(); i++) b[base + i] = samples[i];
    return b;
}

std::vector<u8> snd_tb_identity_curve(void) {
    return {0x02, 127, 0, 0, 127, 0, 0, 127, 0, 0};
}

snd_tone_bank snd_tb_simple(void) {
    snd_tone_bank t;
    t.add_curve(snd_tb_identity_curve());
    std::vector<s16> pcm(100);
    // The step is 2 pi / 100, so the 100 samples make one whole period and the loop joins without
    // a jump.
    for (int k = 0; k < 100; k++)
        pcm[size_t(k)] = s16(std::lround(16000 * std::sin(k * 0.0628318530718)));
    const u32 at = t.add_samples(pcm);
    const int p = t.add_voice(2, 0);
    t.add_layer(p, snd_tb_layer::make(0, 127, 60, at, 100));
    return t;
}

std::vector<u8> snd_tb_map_bytes(const std::vector<snd_tb_area> &areas) {
    std::vector<u8> m;
    for (const snd_tb_area &a : areas) {
        // The type is cut to 3 bits, so bit 7 of an entry's first byte stays clear and no entry
        // can be taken for the 0xFF end marker. Type 1 with id 2 gives 0x12.
        const u8 rec[8] = {u8(((a.type & 7) << 4) | (a.id & 15)),
                           u8(a.addr >> 16),
                           u8(a.addr >> 8),
                           u8(a.addr),
                           a.flags,
                           u8(a.size >> 16),
                           u8(a.size >> 8),
                           u8(a.size)};
        m.insert(m.end(), rec, rec + 8);
    }
    m.push_back(0xFF);
    return m;
}

void snd_tb_put_map(const std::vector<snd_tb_area> &areas) {
    const std::vector<u8> m = snd_tb_map_bytes(areas);
    mem_write(MEM_SND_RAM + 0xA000, m.data(), u32(m.size()));
}

namespace {

// Boots with the areas as map table 0, puts n bytes at sound RAM addr, then selects map 0.
void boot_with_bytes(int later, const std::vector<snd_tb_area> &areas, u32 addr, const u8 *b,
                     u32 n) {
    static const char later_date[] = "Mon Jun  3 1996";
    static const char earlier_date[] = "Thu Jan  1 1995";
    // The driver image is zeros apart from the 15-character date at 0x1040, which is the one
    // difference between the two profiles' images. It ends at 0x104E, leaving a zero byte after
    // it.
    std::vector<u8> image(0x1050, 0);
    std::memcpy(image.data() + 0x1040, later ? later_date : earlier_date, 15);
    const std::vector<u8> maps = snd_tb_map_bytes(areas);
    sound_boot(image.data(), u32(image.size()), maps.data(), u32(maps.size()));
    // The bytes go in after the boot and before command 8, because the channel reset that command
    // brings takes its tone bank from sound RAM. snd_tb_boot passes n = 0 with a null pointer and
    // skips this.
    if (n) {
        mem_write(MEM_SND_RAM + addr, b, n);
        memw_note_range(MEM_SND_RAM + addr, n);
    }
    snd_cmd c = snd_cmd_of(8, 0);
    sound_command(&c);
    // Drops the error bits raised so far, so that a test sees its own errors alone.
    sound_take_errors();
}

} // namespace

void snd_tb_boot(int later, const std::vector<snd_tb_area> &areas) {
    boot_with_bytes(later, areas, 0, nullptr, 0);
}

void snd_tb_boot_with(int later, u32 addr, const std::vector<u8> &bank,
                      std::vector<snd_tb_area> more) {
    // The bank's entry comes first as type 0, id 0, with flag 0x80 marking it loaded; the caller's
    // areas follow it.
    std::vector<snd_tb_area> areas = {{0, 0, addr, u32(bank.size()), 0x80}};
    areas.insert(areas.end(), more.begin(), more.end());
    boot_with_bytes(later, areas, addr, bank.data(), u32(bank.size()));
}

void snd_tb_cmd(u8 code, u8 p1, u8 p2, u8 p3, u8 p4) {
    snd_cmd c = snd_cmd_of(code, p1, p2, p3, p4);
    sound_command(&c);
}
void snd_tb_on(int player, int ch, int key, int vel) {
    // Player and channel share one byte, player in bits 7-5: player 2, channel 3 gives 0x43. The
    // channel must lie in 0-31 or it would spill into the player bits.
    snd_tb_cmd(9, 1, u8(player << 5 | ch), u8(key), u8(vel));
}
void snd_tb_off(int player, int ch, int key) {
    snd_tb_cmd(9, 0, u8(player << 5 | ch), u8(key));
}
void snd_tb_ctl(int player, int ch, int controller, int value) {
    snd_tb_cmd(9, 3, u8(player << 5 | ch), u8(controller), u8(value));
}
void snd_tb_bend(int player, int ch, int w) {
    // The 14-bit value is split into 7-bit halves, low half first: 0x2000 goes out as 0 and 0x40.
    snd_tb_cmd(9, 6, u8(player << 5 | ch), u8(w & 0x7F), u8((w >> 7) & 0x7F));
}
