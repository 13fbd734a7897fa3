// The sound RAM area map: finding areas by type and id, filling and adding them, and
// selecting one of the map tables as the map in use.
#include "sound/sound_local.h"

#include "disc/disc.h"
#include "host/audio.h"

#include <cstdlib>

namespace {

constexpr u32 ENTRY = 8;

u32 entry_at(u32 k) {
    return SND_MAP_INUSE + ENTRY * k;
}

bool is_end(u32 e) {
    return (snd_r8(e) & 0x80u) != 0;
}

bool matches(u32 e, u32 type, u32 id) {
    u8 b = snd_r8(e);
    return ((b >> 4) & 7u) == type && (b & 15u) == id;
}

u32 addr_of(u32 e) {
    return ((u32(snd_r8(e + 1)) << 16) | (u32(snd_r8(e + 2)) << 8) | snd_r8(e + 3)) & SND_ADDR_MASK;
}

// The first entry of that type (and id, unless any_id) before the end marker, or 0 (no entry
// lies at 0).
u32 find_entry(u32 type, u32 id, bool any_id = false) {
    for (u32 k = 0; k < SND_MAP_ENTRIES; k++) {
        u32 e = entry_at(k);
        if (is_end(e)) return 0;
        if (any_id ? ((snd_r8(e) >> 4) & 7u) == type : matches(e, type, id)) return e;
    }
    return 0;
}

u32 size_of(u32 e) {
    return ((u32(snd_r8(e + 5)) << 16) | (u32(snd_r8(e + 6)) << 8) | snd_r8(e + 7)) & SND_ADDR_MASK;
}

// Copies n host bytes to sound RAM offset off (inside sound RAM) and notes them.
void put(u32 off, const u8 *data, u32 n) {
    if (!n) return;
    mem_write(MEM_SND_RAM + off, data, n);
    memw_note_range(MEM_SND_RAM + off, n);
}

} // namespace

int snd_map_find(int type, int id, u32 *addr, s32 *size, s32 *loaded) {
    u32 e = find_entry(u32(type), u32(id));
    if (!e) return 0;
    if (addr) *addr = addr_of(e);
    if (size) *size = s32(size_of(e));
    if (loaded) *loaded = (snd_r8(e + 4) & 0x80u) ? 1 : 0;
    return 1;
}

int snd_map_first(int type, u32 *addr, s32 *size) {
    u32 e = find_entry(u32(type), 0, true);
    if (!e) return 0;
    if (addr) *addr = addr_of(e);
    if (size) *size = s32(size_of(e));
    return 1;
}

void snd_area_change_map(int n) {
    if (g_drv.bonus) {
        for (int s = 0; s < SND_SLOTS; s++) snd_voice_fast_release(s);
        g_drv.mvol = SND_MVOL_FULL;
        snd_synth_set_mvol(SND_MVOL_FULL);
        snd_drv_cd_update();
    }
    mem_fill(MEM_SND_RAM + SND_MAP_INUSE, 0, 0x100);
    memw_note_range(MEM_SND_RAM + SND_MAP_INUSE, 0x100);
    for (auto &player : g_drv.ch)
        for (auto &c : player) c.bank = 0;
    for (auto &s : g_drv.slot) s.layer = 0;
    u32 pos = SND_MAP_TABLES;
    for (int k = 0; k < (n & 0xFF); k++) {
        while (!(snd_r8(pos) & 0x80u)) {
            pos += ENTRY;
            if (pos > SND_MAP_TABLES_END) {
                g_drv.err |= SND_ERR_MAP;
                return;
            }
        }
        pos += 1;
    }
    for (u32 i = 0; i < 0x100; i++) snd_w8(SND_MAP_INUSE + i, snd_r8(pos + i));
    memw_note_range(MEM_SND_RAM + SND_MAP_INUSE, 0x100);
    snd_fx_off();
}

int sound_find_area(int type, int id, u32 *addr, s32 *size, s32 *loaded) {
    platform_audio_lock();
    int r = snd_map_find(type, id, addr, size, loaded);
    platform_audio_unlock();
    return r;
}

int snd_area_fill(u32 type, u32 id, const u8 *host, u32 src, u32 len) {
    u32 e = find_entry(type, id);
    if (!e) return 0;
    u32 a = addr_of(e);
    if (a & 0x80000u) return 0;
    // The area's recorded size does not limit the copy: it runs on to the end of sound RAM.
    u32 n = len < 0x80000u - a ? len : 0x80000u - a;
    if (host) {
        put(a, host, n);
    } else if (n) {
        mem_copy(MEM_SND_RAM + a, src & MEM_MASK, n);
        memw_note_range(MEM_SND_RAM + a, n);
    }
    snd_w8(e + 4, u8(snd_r8(e + 4) | 0x80u));
    return 1;
}

int sound_upload(int type, int id, const u8 *data, u32 len) {
    static const u8 none[1] = {0};
    if (len && !data) return 0;
    platform_audio_lock();
    int ok = snd_area_fill(u32(type), u32(id), data ? data : none, 0, data ? len : 0);
    platform_audio_unlock();
    return ok;
}

u32 sound_upload_file(int type, int id, const char *path, u32 max) {
    // Read before the audio lock is taken: the disc read takes the disc lock.
    u32 len = 0;
    u8 *buf = disc_read_file(path, &len);
    if (!buf) return 0;
    if (max && max < len) len = max;
    int ok = sound_upload(type, id, buf, len);
    std::free(buf);
    return ok ? len : 0;
}

u32 sound_area_room(void) {
    platform_audio_lock();
    u32 room = 0;
    for (u32 k = 0; k < SND_MAP_ENTRIES; k++) {
        if (!is_end(entry_at(k))) continue;
        // The entries from the end marker's up to the last one, which keeps the marker.
        room = SND_MAP_ENTRIES - 1 - k;
        break;
    }
    platform_audio_unlock();
    return room;
}

int sound_add_area(u32 type, u32 id, u32 addr, const u8 *data, u32 len) {
    if (addr > SND_RAM_MASK || len > MEM_SND_RAM_SIZE - addr) return 0;
    if (len && !data) return 0;
    type &= 7u;
    id &= 15u;
    platform_audio_lock();
    u32 use = 0;
    int append = 0;
    for (u32 k = 0; k < SND_MAP_ENTRIES; k++) {
        u32 e = entry_at(k);
        if (is_end(e)) {
            // The last entry cannot take data: there would be no room for the new end marker.
            if (k != SND_MAP_ENTRIES - 1) {
                use = e;
                append = 1;
            }
            break;
        }
        if (matches(e, type, id)) {
            use = e;
            break;
        }
    }
    if (!use) {
        platform_audio_unlock();
        return 0;
    }
    put(addr, data, len);
    snd_w8(use, u8((type << 4) | id));
    snd_w8(use + 1, u8(addr >> 16));
    snd_w8(use + 2, u8(addr >> 8));
    snd_w8(use + 3, u8(addr));
    snd_w8(use + 4, 0x80);
    snd_w8(use + 5, u8(len >> 16));
    snd_w8(use + 6, u8(len >> 8));
    snd_w8(use + 7, u8(len));
    if (append) snd_w8(use + ENTRY, 0xFF);
    platform_audio_unlock();
    return 1;
}
