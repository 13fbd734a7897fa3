// The segment trail's slow reference, written from the rules on host values: the head's record,
// its ring of past places (at the start of the height map) and the segments laid on the ring,
// with the sine and direction tables read once from the image. The trail's own tests and the
// bosses' chase tests compare the routines with it.
#pragma once

#include "game/records/gvars.h"
#include "host/mem.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// The head's record and the ring as the reference keeps them.
struct ref_state {
    u32 x = 0, y = 0; // 16.16
    s16 z = 0;
    u16 target_heading = 0, heading = 0;
    s16 write = 0;
    s16 tx = 0, tz = 0, ty = 0;
    std::array<u16, 185> ring{};
};
struct ref_segment {
    u32 x, y;
    s16 z;
};
// The three cells the laying leaves: the count word, the slot and the read position.
struct ref_cells {
    u16 count;
    u32 slot, read;
};

inline constexpr u32 REF_RING = GT_height_map.addr;

inline std::vector<s16> &ref_sine(void) {
    static std::vector<s16> v;
    return v;
}
inline std::vector<u16> &ref_dirs(void) {
    static std::vector<u16> v;
    return v;
}

// Reads the sine and direction tables the image's longs name.
inline void ref_tables(void) {
    ref_sine().clear();
    ref_dirs().clear();
    const u32 sine = gv_rd(GV_sine_table_ptr), dirs = gv_rd(GV_direction_table_ptr);
    for (u32 i = 0; i < 1280; i++) ref_sine().push_back(mem_rs16(sine + 2 * i));
    for (u32 i = 0; i < 16; i++) ref_dirs().push_back(mem_r16(dirs + 2 * i));
}

// The record at rec (the head at +6, the target at +22) and the ring, as the image holds them.
inline ref_state ref_read(u32 rec) {
    ref_state s;
    s.x = mem_r32(rec + 6);
    s.z = mem_rs16(rec + 10);
    s.y = mem_r32(rec + 12);
    s.target_heading = mem_r16(rec + 16);
    s.heading = mem_r16(rec + 18);
    s.write = mem_rs16(rec + 20);
    s.tx = mem_rs16(rec + 22);
    s.tz = mem_rs16(rec + 24);
    s.ty = mem_rs16(rec + 26);
    for (u32 i = 0; i < s.ring.size(); i++) s.ring[i] = mem_r16(REF_RING + 2 * i);
    return s;
}

inline int ref_sector(int ox, int oy) {
    int code = (ox < 0 ? 16 : 0) + (oy < 0 ? 8 : 0);
    const int ax = ox < 0 ? -ox : ox, ay = oy < 0 ? -oy : oy;
    if (ax > ay)
        code += ax / 2 > ay ? 6 : 4;
    else if (ax > ay / 2)
        code += 2;
    return code;
}

inline ref_cells ref_lay(ref_state &s, int count, u32 first_slot, std::vector<ref_segment> &segs) {
    const u16 entry[5] = {static_cast<u16>(s.x >> 16), static_cast<u16>(s.x), static_cast<u16>(s.z),
                          static_cast<u16>(s.y >> 16), static_cast<u16>(s.y)};
    for (int k = 0; k < 5; k++) s.ring[static_cast<u32>(s.write / 2 + k)] = entry[k];
    s.write = static_cast<s16>(s.write + 10 > 369 ? 0 : s.write + 10);
    int read = s.write;
    if (count == 4) read = (read + 120) % 370;
    segs.clear();
    for (int i = 0; i <= count; i++) {
        const u16 *e = &s.ring[static_cast<u32>(read / 2)];
        segs.push_back({static_cast<u32>(e[0]) << 16 | e[1], static_cast<u32>(e[3]) << 16 | e[4],
                        static_cast<s16>(e[2])});
        read = (read + 40) % 370;
    }
    return {0xFFFF, first_slot + 52u * static_cast<u32>(count + 1),
            REF_RING + static_cast<u32>(read)};
}

inline ref_cells ref_steer(ref_state &s, u8 random_low, int count, u32 first_slot,
                           std::vector<ref_segment> &segs) {
    const int ox = static_cast<s16>(s.tx - static_cast<s16>(s.x >> 16));
    const int oy = static_cast<s16>(s.ty - static_cast<s16>(s.y >> 16));
    s.target_heading = ref_dirs()[static_cast<u32>(ref_sector(ox, oy) / 2)];
    const int step = (random_low & 63) + 16;
    if (s.heading != s.target_heading) {
        const int diff = (s.heading - s.target_heading) & 0x7FE;
        s.heading = static_cast<u16>((diff <= 0x400 ? s.heading - step : s.heading + step) & 0x7FE);
    }
    s.x += static_cast<u32>(ref_sine()[s.heading / 2u] * 4);
    s.y += static_cast<u32>(ref_sine()[s.heading / 2u + 256] * 4);
    const int aim = s.tz + 16;
    if (s.z < aim)
        s.z = static_cast<s16>(s.z + 1);
    else if (s.z > aim && s.z > 96)
        s.z = static_cast<s16>(s.z - 1);
    return ref_lay(s, count, first_slot, segs);
}

// The image against the reference: the record at rec (head, headings, write offset, target),
// the ring, and the segments laid from first_slot (X and Y longs, height word). Names the first
// field that differs.
inline ::testing::AssertionResult ref_matches(u32 rec, const ref_state &s, u32 first_slot,
                                              const std::vector<ref_segment> &segs) {
    struct field {
        const char *name;
        s64 got, want;
    };
    const field fields[] = {
        {"head X", mem_r32(rec + 6), s.x},
        {"head height", mem_rs16(rec + 10), s.z},
        {"head Y", mem_r32(rec + 12), s.y},
        {"target heading", mem_r16(rec + 16), s.target_heading},
        {"heading", mem_r16(rec + 18), s.heading},
        {"write offset", mem_rs16(rec + 20), s.write},
        {"target X", mem_rs16(rec + 22), s.tx},
        {"target height", mem_rs16(rec + 24), s.tz},
        {"target Y", mem_rs16(rec + 26), s.ty},
    };
    for (const field &f : fields)
        if (f.got != f.want)
            return ::testing::AssertionFailure() << f.name << " " << f.got << ", want " << f.want;
    for (u32 i = 0; i < s.ring.size(); i++)
        if (mem_r16(REF_RING + 2 * i) != s.ring[i])
            return ::testing::AssertionFailure() << "ring word " << i;
    for (u32 k = 0; k < segs.size(); k++) {
        const u32 at = first_slot + 52u * k;
        if (mem_r32(at + 6) != segs[k].x || mem_rs16(at + 10) != segs[k].z ||
            mem_r32(at + 14) != segs[k].y)
            return ::testing::AssertionFailure() << "segment " << k;
    }
    return ::testing::AssertionSuccess();
}
