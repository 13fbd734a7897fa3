// Builds sound-driver sequence banks byte by byte for the sound tests: songs with their header,
// tempo list and event stream (deltas and gates with their extension markers, loops,
// references), laid out into one bank image.
#pragma once

#include "host/types.h"

#include <vector>

// One song. The event writers append to `events`; deltas and gates too large for an event's
// own bytes are carried by extension markers written before it.
struct snd_song {
    u16 resolution = 480; // ticks per quarter note
    struct tempo {
        u32 ticks; // length in ticks (low 24 bits count)
        u32 usec;  // microseconds per quarter note
    };
    std::vector<tempo> tempos;
    int tempo_repeat = -1; // index of the tempo event the list repeats from, -1 = none
    std::vector<u8> events;
    // When not -1, written as the data offset in place of 8 + 8 x tempo count.
    int data_offset_override = -1;

    // Offset of the next event byte from the start of the event data (for references).
    u32 here() const { return u32(events.size()); }

    // Note on channel 0-31 (16-31: not sounded), gate and delta in ticks.
    snd_song &note(int channel, int key, int velocity, u32 gate, u32 delta);
    // 0xA0-0xBF events (kind 0xA0 or 0xB0): channel 0-31, data 1 (7 bits), data 2.
    snd_song &event4(int kind, int channel, int data1, int data2, u32 delta);
    // 0xC0-0xDF events (kind 0xC0 or 0xD0).
    snd_song &event3(int kind, int channel, int data1, u32 delta);
    snd_song &control(int channel, int controller, int value, u32 delta) {
        return event4(0xB0, channel, controller, value, delta);
    }
    snd_song &program(int channel, int program, u32 delta) {
        return event3(0xC0, channel, program, delta);
    }
    // Pitch bend: the high 7 bits of the 14-bit value (the low 7 are always 0).
    snd_song &bend(int channel, int high7, u32 delta);
    // Loop marker whose byte adds to the next event's delta.
    snd_song &loop(u8 delta_add);
    // Reference: the next count events come from offset (from the event data).
    snd_song &ref(u16 offset, u8 count);
    snd_song &end();
    snd_song &raw(std::vector<u8> bytes);
};

// The bank: song count, song offset table, then the songs (each at an even offset).
std::vector<u8> snd_seq_bank(const std::vector<snd_song> &songs);
// One song's bytes as it lies in a bank (header, tempo list, events).
std::vector<u8> snd_song_bytes(const snd_song &song);
