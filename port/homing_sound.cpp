// The hero's homing-attack sound: request 66 right after a homing attack plays the sound set's
// entry for request 154 instead, and zone 2's set, which lacks one, is given zone 5's.
#include "port/port.h"
#include "port/port_local.h"

#include "disc/disc.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "sound/sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int HOMING_REQUEST = 66;
constexpr u32 HOMING_OWN = 154; // the request code whose entry is the homing sound
constexpr u8 NO_BANK = 9;
constexpr int PATCH_ID = 15;        // the tone and sequence bank ids the copy takes
constexpr int PATCH_PAIR = 0x0F00;  // bank 15, sequence 0
constexpr u32 SOUND_RAM = 0x80000;  // 512 KiB
constexpr u32 TONE_COPY_MAX = 4096; // the most of zone 5's tone bank that is copied
constexpr u32 NONE = 0xFFFFFFFFu;

// The source set and its files.
constexpr int SOURCE_SET = 5;
constexpr const char *CORE_TONE = "SNDCORE/CORETONE.BIN";
constexpr const char *MAP_FORMAT = "SNDCORE/LEV%d.MAP";
constexpr const char *SEQ_FORMAT = "SOUND/LEV%dSEQ";
constexpr const char *TONE_FORMAT = "SNDTONE/LEV%dTONE.BIN";
constexpr u32 SEQ_MIN = 2, TONE_MIN = 8;
// The request map holds two bytes (bank, song) per request code from code 51 on.
constexpr u32 MAP_FIRST_CODE = 51;
constexpr u32 MAP_BANK = 2 * (HOMING_OWN - MAP_FIRST_CODE), MAP_SONG = MAP_BANK + 1;
constexpr u32 MAP_MIN = MAP_SONG + 1;

// Sequence events.
constexpr u8 EV_END = 0x83;
constexpr u8 BANK_SELECT = 32;
constexpr u8 BANK_FROM = 2; // the bank select of zone 5's song
constexpr u8 BANK_TO = PATCH_ID;

int s_homing; // a homing attack's request 66 waits for the next request
int s_told;   // the patch's success was logged in this run

u32 be16(const u8 *p, u32 at) {
    return (u32(p[at]) << 8) | p[at + 1];
}
u32 be32(const u8 *p, u32 at) {
    return (be16(p, at) << 16) | be16(p, at + 2);
}

// zone 5's three files, freed together.
struct source_files {
    u8 *map = nullptr, *seq = nullptr, *tone = nullptr;
    u32 map_len = 0, seq_len = 0, tone_len = 0;
};
void source_free(source_files *f) {
    std::free(f->map);
    std::free(f->seq);
    std::free(f->tone);
    *f = source_files{};
}

// The set's file by format; null when absent or shorter than min.
u8 *read_set_file(const char *format, u32 min, u32 *len) {
    char path[64];
    std::snprintf(path, sizeof path, format, SOURCE_SET);
    *len = 0;
    u8 *b = disc_read_file(path, len);
    if (b && *len < min) {
        std::free(b);
        b = nullptr;
        *len = 0;
    }
    return b;
}

// The homing song found in zone 5's sequence bank.
struct song_found {
    u32 offset;  // in the bank
    u32 length;  // up to and including its end event
    u32 bank_at; // position of the bank-select value of its note's channel
    u32 program; // the note channel's program
};

// Finds song s of the bank as one sounding note on a channel whose bank select is BANK_FROM.
bool find_song(const u8 *seq, u32 size, u32 s, song_found *out) {
    if (s >= be16(seq, 0) || 2 + 4 * s + 4 > size) return false;
    const u32 o = be32(seq, 2 + 4 * s);
    if (o > size || size - o < 8) return false;
    u32 pos = o + be16(seq, o + 4);
    if (pos >= size) return false;
    u32 bank_at[16], program[16];
    for (int c = 0; c < 16; c++) {
        bank_at[c] = NONE;
        program[c] = 0;
    }
    u32 note_bank = NONE, note_program = 0, end = NONE;
    bool note = false;
    while (pos < size && end == NONE) {
        const u8 b = seq[pos];
        u32 len;
        if (b < 0x80) {
            len = 5;
        } else if (b == EV_END) {
            end = pos;
            break;
        } else if (b >= 0x88 && b <= 0x8F) {
            len = 1;
        } else if (b >= 0xA0 && b <= 0xBF) {
            len = 4;
        } else if (b >= 0xC0 && b <= 0xEF) {
            len = 3;
        } else {
            return false;
        }
        if (size - pos < len) return false;
        const u32 ch = b & 0x0F;
        if (b < 0x80 && !(b & 0x10)) {
            if (note) return false;
            note = true;
            note_bank = bank_at[ch];
            note_program = program[ch];
        } else if (b >= 0xB0 && b <= 0xBF && seq[pos + 1] == BANK_SELECT) {
            bank_at[ch] = pos + 2;
        } else if (b >= 0xC0 && b <= 0xCF && seq[pos + 1] < 0x80) {
            program[ch] = seq[pos + 1];
        }
        pos += len;
    }
    if (end == NONE || !note || note_bank == NONE || seq[note_bank] != BANK_FROM) return false;
    out->offset = o;
    out->length = end + 1 - o;
    out->bank_at = note_bank;
    out->program = note_program;
    return true;
}

// The bytes of the tone bank that program p needs from its start (its voice, its layers'
// samples and velocity curves), 0 when the bank does not hold the voice as described.
u32 tone_needed(const u8 *tone, u32 size, u32 p) {
    if (2 * p + 8 >= be16(tone, 0) || 2 * p + 10 > size) return 0;
    const u32 v = be16(tone, 8 + 2 * p);
    if (v + 4 > size) return 0;
    const u32 last = tone[v + 2];
    if (last >= 0x80) return 0;
    const u32 layers = last + 1;
    u32 need = v + 4 + 32 * layers;
    const u32 curves = be16(tone, 2);
    for (u32 k = 0; k < layers && need <= size; k++) {
        const u32 l = v + 4 + 32 * k;
        const u32 w = be32(tone, l + 2);
        const u32 samples = be16(tone, l + 8) + 1;
        const u32 sample_end = (w & 0xFFFFF) + samples * ((w & (1u << 20)) ? 1 : 2);
        const u32 curve_end = curves + 10 * u32(tone[l + 29]) + 10;
        if (sample_end > need) need = sample_end;
        if (curve_end > need) need = curve_end;
    }
    return need <= size && need <= TONE_COPY_MAX ? need : 0;
}

// 1 when an area that the copy must not touch overlaps [from, to): any DSP program or work
// area, and the tone and sequence banks with ids up to 14 but the core tone bank. Id 15 is
// the copy's own from an earlier load, which is replaced.
bool overlaps(u32 from, u32 to) {
    for (int type = SND_AREA_TONE; type <= SND_AREA_DSP_WORK; type++)
        for (int id = 0; id < 16; id++) {
            if (type <= SND_AREA_SEQ && (id == PATCH_ID || (type == SND_AREA_TONE && id == 0)))
                continue;
            u32 addr = 0;
            s32 size = 0;
            if (!sound_find_area(type, id, &addr, &size, nullptr) || size <= 0) continue;
            if (addr < to && u64(addr) + u32(size) > from) return true;
        }
    return false;
}

enum patch_result { PATCH_OK, PATCH_FILES, PATCH_ROOM, PATCH_MAP };

patch_result patch(source_files *f) {
    const s64 core_size = disc_file_size(CORE_TONE);
    u32 core_addr = 0;
    if (core_size <= 0 || !sound_find_area(SND_AREA_TONE, 0, &core_addr, nullptr, nullptr))
        return PATCH_FILES;
    f->map = read_set_file(MAP_FORMAT, MAP_MIN, &f->map_len);
    f->seq = read_set_file(SEQ_FORMAT, SEQ_MIN, &f->seq_len);
    f->tone = read_set_file(TONE_FORMAT, TONE_MIN, &f->tone_len);
    if (!f->map || !f->seq || !f->tone || f->map[MAP_BANK] != 1) return PATCH_FILES;
    song_found song;
    if (!find_song(f->seq, f->seq_len, f->map[MAP_SONG], &song)) return PATCH_FILES;
    const u32 tone_len = tone_needed(f->tone, f->tone_len, song.program);
    if (tone_len == 0) return PATCH_FILES;

    const u64 tone_addr = (u64(core_addr) + u64(core_size) + 15) & ~u64(15);
    const u64 seq_addr = (tone_addr + tone_len + 15) & ~u64(15);
    const u32 bank_len = song.length + 6;
    const u64 end = seq_addr + bank_len;
    if (end > SOUND_RAM || overlaps(u32(tone_addr), u32(end))) return PATCH_ROOM;

    // Unlike the console, the map's room for both entries is made sure of before either is
    // written: a tone copy added where the song's entry then finds no room would stay behind.
    const u32 entries_needed =
        !sound_find_area(SND_AREA_TONE, PATCH_ID, nullptr, nullptr, nullptr) +
        !sound_find_area(SND_AREA_SEQ, PATCH_ID, nullptr, nullptr, nullptr);
    if (entries_needed > sound_area_room()) return PATCH_MAP;

    // The new bank: one song at offset 6, its bank select moved to the copy's tone bank.
    u8 *bank = static_cast<u8 *>(std::malloc(bank_len));
    if (!bank) return PATCH_FILES;
    const u8 head[6] = {0, 1, 0, 0, 0, 6};
    std::memcpy(bank, head, sizeof head);
    std::memcpy(bank + 6, f->seq + song.offset, song.length);
    bank[6 + song.bank_at - song.offset] = BANK_TO;
    const int ok = sound_add_area(SND_AREA_TONE, PATCH_ID, u32(tone_addr), f->tone, tone_len) &&
                   sound_add_area(SND_AREA_SEQ, PATCH_ID, u32(seq_addr), bank, bank_len);
    std::free(bank);
    if (!ok) return PATCH_MAP;
    if (!s_told) {
        s_told = 1;
        v3d_log("homing sound: Ashen Keep's sound set given Ember Deep's (tone bank %d, %u "
                "bytes at sound RAM %05X; sequence bank %d at %05X)",
                PATCH_ID, tone_len, u32(tone_addr), PATCH_ID, u32(seq_addr));
    }
    return PATCH_OK;
}

} // namespace

void homing_sfx(int on) {
    s_homing = on != 0;
}

int homing_pair(int code) {
    const bool homing = s_homing && code == HOMING_REQUEST;
    s_homing = 0;
    if (!homing) return -1;
    const u32 entry = gt_at(GT_sound_request_table, HOMING_OWN);
    const u8 bank = mem_r8(entry);
    if (bank != NO_BANK) return bank * 256 + mem_r8(entry + 1);
    s32 loaded = 0;
    if (sound_find_area(SND_AREA_SEQ, PATCH_ID, nullptr, nullptr, &loaded) && loaded)
        return PATCH_PAIR;
    return -1;
}

void homing_ashen_keep_sounds(void) {
    source_files f;
    const patch_result r = patch(&f);
    source_free(&f);
    switch (r) {
    case PATCH_OK: break;
    case PATCH_FILES:
        v3d_warn_once("homing-sound", "homing sound: the disc's sound files are not as "
                                      "expected; Ashen Keep's homing attack is silent");
        break;
    case PATCH_ROOM:
        v3d_warn_once("homing-sound-room", "homing sound: no room in Ashen Keep's sound set; "
                                           "its homing attack is silent");
        break;
    case PATCH_MAP:
        v3d_warn_once("homing-sound-map", "homing sound: Ashen Keep's sound map is full; its "
                                          "homing attack is silent");
        break;
    }
}

void homing_sound_reset_for_test(void) {
    s_homing = 0;
    s_told = 0;
}
