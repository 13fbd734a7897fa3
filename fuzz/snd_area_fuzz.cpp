// Fuzz target: the sound RAM area map. The input's first four bytes pick the map to select, the
// effect, the mixer and an area to add; the rest are the map tables, and the input repeats
// over sound RAM from 0x10000 on so that the areas the map names hold fuzzed bytes too. Every
// area found must lie in sound RAM, and an area added must be found where it was put.
#include "sound/sound_local.h"

#include "host/audio.h"
#include "host/mem.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr u32 TABLES_LEN = SND_MAP_TABLES_END - SND_MAP_TABLES;
constexpr u32 FILL_AT = 0x10000;

// Every type and id of the map in use: what is found lies inside sound RAM's address range.
void check_map(void) {
    for (int type = 0; type < 8; type++)
        for (int id = 0; id < 16; id++) {
            u32 addr = 0;
            s32 size = -1, loaded = -1;
            if (!sound_find_area(type, id, &addr, &size, &loaded)) continue;
            if (addr > SND_ADDR_MASK || size < 0 || u32(size) > SND_ADDR_MASK) std::abort();
            if (loaded != 0 && loaded != 1) std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    if (!ready) {
        if (mem_init() != 1) std::abort();
        ready = 1;
    }
    if (size < 4) return 0;
    const u8 map = data[0], effect = data[1], mixer = data[2], add = data[3];
    data += 4;
    size -= 4;

    mem_fill(MEM_SND_RAM, 0, MEM_SND_RAM_SIZE);
    audio_reset_for_test();
    sound_reset_for_test();
    sound_init();
    const u32 n = size < TABLES_LEN ? u32(size) : TABLES_LEN;
    if (n) mem_write(MEM_SND_RAM + SND_MAP_TABLES, data, n);
    if (size) {
        // Doubling copies of the first one: the repeat costs a few copies, not one per input.
        u32 done = size < MEM_SND_RAM_SIZE - FILL_AT ? u32(size) : MEM_SND_RAM_SIZE - FILL_AT;
        mem_write(MEM_SND_RAM + FILL_AT, data, done);
        while (FILL_AT + done < MEM_SND_RAM_SIZE) {
            const u32 left = MEM_SND_RAM_SIZE - FILL_AT - done;
            const u32 step = done < left ? done : left;
            mem_copy(MEM_SND_RAM + FILL_AT + done, MEM_SND_RAM + FILL_AT, step);
            done += step;
        }
    }

    sound_change_map(map);
    check_map();
    sound_change_effect(effect & 0x1F);
    sound_change_mixer(mixer >> 4, mixer & 15);
    check_map();

    // A small area added (or replacing the entry of that type and id) is found where it was put.
    const u32 type = (add >> 4) & 7u, id = add & 15u;
    const u32 at = (u32(effect) << 11) & SND_RAM_MASK;
    const u8 bytes[16] = {add, map, effect, mixer};
    if (sound_add_area(type, id, at, bytes, sizeof bytes)) {
        u32 addr = 0;
        s32 len = 0, loaded = 0;
        if (!sound_find_area(int(type), int(id), &addr, &len, &loaded)) std::abort();
        // The first entry of that type and id wins; an earlier one may shadow the new one only
        // when it was that same entry, so the found area is the added one.
        if (addr != at || len != s32(sizeof bytes) || loaded != 1) std::abort();
        if (!mem_equal(MEM_SND_RAM + at, bytes, sizeof bytes)) std::abort();
        if (sound_upload(int(type), int(id), data, u32(size)) != 1) std::abort();
    }
    check_map();
    sound_reset_for_test();
    return 0;
}
