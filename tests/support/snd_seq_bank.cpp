// Sequence-bank assembler for the sound tests.
#include "tests/support/snd_seq_bank.h"

namespace {

void put16(std::vector<u8> &v, u32 x) {
    v.push_back(u8(x >> 8));
    v.push_back(u8(x));
}

void put32(std::vector<u8> &v, u32 x) {
    put16(v, x >> 16);
    put16(v, x);
}

// Writes extension markers for what of amount lies above room; the rest.
u32 extend(std::vector<u8> &ev, u32 amount, u32 room, const u32 (&steps)[4], u8 first) {
    // Takes the largest steps first. A delta of 700 with room 255 writes 0x8D (512) and leaves
    // 188; a gate of 3000 with room 511 writes 0x89 (2048), then 0x88 (512), and leaves 440.
    while (amount > room) {
        // The largest step not past the amount (the smallest is never past it here).
        int k = 3;
        while (k > 0 && steps[k] > amount) k--;
        ev.push_back(u8(first + k));
        amount -= steps[k];
    }
    return amount;
}

// Both tables must ascend, as the search runs down from the last entry. The first entry may be at
// most room + 1, or the subtraction could wrap.
constexpr u32 GATE_STEPS[4] = {512, 2048, 4096, 8192};
constexpr u32 DELTA_STEPS[4] = {256, 512, 2048, 4096};

u32 ext_delta(std::vector<u8> &ev, u32 delta, u32 room) {
    return extend(ev, delta, room, DELTA_STEPS, 0x8C);
}

u32 ext_gate(std::vector<u8> &ev, u32 gate) {
    return extend(ev, gate, 511, GATE_STEPS, 0x88);
}

// The channel byte of the 0xA0-0xEF events: low four bits in the status byte, bit 4 as bit 7
// of the next byte.
u8 high_channel(int channel) {
    return (channel & 0x10) ? 0x80 : 0x00;
}

} // namespace

snd_song &snd_song::note(int channel, int key, int velocity, u32 gate, u32 delta) {
    // Markers go out before the status byte, gate first. A note has 9 bits for each length, hence
    // the room of 511: a gate of 440 (0x1B8) sets 0x40 in the status byte and leaves 0xB8 for its
    // own byte.
    gate = ext_gate(events, gate);
    delta = ext_delta(events, delta, 511);
    events.push_back(
        u8((channel & 0x1F) | ((gate & 0x100) ? 0x40 : 0) | ((delta & 0x100) ? 0x20 : 0)));
    events.push_back(u8(key));
    events.push_back(u8(velocity));
    events.push_back(u8(gate));
    events.push_back(u8(delta));
    return *this;
}

snd_song &snd_song::event4(int kind, int channel, int data1, int data2, u32 delta) {
    // These events have a single delta byte and no spare status bit for a ninth one, so the room
    // is 255.
    delta = ext_delta(events, delta, 255);
    events.push_back(u8((kind & 0xF0) | (channel & 0x0F)));
    // Channel 18 gives low bits 2 in the status byte and bit 7 set here, which is why data 1 is
    // cut to 7 bits.
    events.push_back(u8(high_channel(channel) | (data1 & 0x7F)));
    events.push_back(u8(data2));
    events.push_back(u8(delta));
    return *this;
}

snd_song &snd_song::event3(int kind, int channel, int data1, u32 delta) {
    delta = ext_delta(events, delta, 255);
    events.push_back(u8((kind & 0xF0) | (channel & 0x0F)));
    events.push_back(u8(high_channel(channel) | (data1 & 0x7F)));
    events.push_back(u8(delta));
    return *this;
}

snd_song &snd_song::bend(int channel, int high7, u32 delta) {
    delta = ext_delta(events, delta, 255);
    events.push_back(u8(0xE0 | (channel & 0x0F)));
    events.push_back(u8(high_channel(channel) | (high7 & 0x7F)));
    events.push_back(u8(delta));
    return *this;
}

snd_song &snd_song::loop(u8 delta_add) {
    events.push_back(0x82);
    events.push_back(delta_add);
    return *this;
}

snd_song &snd_song::ref(u16 offset, u8 count) {
    events.push_back(0x81);
    events.push_back(u8(offset >> 8));
    events.push_back(u8(offset));
    events.push_back(count);
    return *this;
}

snd_song &snd_song::end() {
    events.push_back(0x83);
    return *this;
}

snd_song &snd_song::raw(std::vector<u8> bytes) {
    events.insert(events.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<u8> snd_song_bytes(const snd_song &song) {
    std::vector<u8> v;
    // Without an override the events follow the tempo list directly: three tempos give 8 + 24 =
    // 32.
    const u32 data = song.data_offset_override >= 0 ? u32(song.data_offset_override)
                                                    : 8 + 8 * u32(song.tempos.size());
    put16(v, song.resolution);
    put16(v, 0);
    put16(v, data);
    // The repeat point is a byte offset from the song's start. Index 0 gives 8, so 0 is free to
    // mean none.
    put16(v, song.tempo_repeat >= 0 ? 8 + 8 * u32(song.tempo_repeat) : 0);
    for (const snd_song::tempo &t : song.tempos) {
        put32(v, t.ticks);
        put32(v, t.usec);
    }
    // An override past the tempo list leaves a gap of zeros, and one inside the list puts the
    // events in the middle of it; the resize keeps the insert position within the vector.
    v.resize(data > v.size() ? data : v.size(), 0);
    v.insert(v.begin() + data, song.events.begin(), song.events.end());
    return v;
}

std::vector<u8> snd_seq_bank(const std::vector<snd_song> &songs) {
    std::vector<u8> bank;
    put16(bank, u32(songs.size()));
    // The offset table is reserved first and filled in as each song's place becomes known.
    bank.resize(2 + 4 * songs.size(), 0);
    for (size_t s = 0; s < songs.size(); s++) {
        // A song of odd length is followed by one zero byte, so the next starts at an even offset.
        if (bank.size() & 1) bank.push_back(0);
        const u32 at = u32(bank.size());
        for (int k = 0; k < 4; k++) bank[2 + 4 * s + k] = u8(at >> (24 - 8 * k));
        const std::vector<u8> b = snd_song_bytes(songs[s]);
        bank.insert(bank.end(), b.begin(), b.end());
    }
    return bank;
}
