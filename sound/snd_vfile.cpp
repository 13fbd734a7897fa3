// The single sound files the game asks for, cut by fixed offsets out of the disc's packed
// sound files: the core set "SNDCORE/SOUNDC.BIN" and one "LEV%d/SOUND%dAB.BIN" per level.
#include "sound/sound_local.h"

#include "disc/disc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 REST = 0xFFFFFFFFu; // up to the end of the packed file
constexpr const char *CORE = "SNDCORE/SOUNDC.BIN";

struct exact_piece {
    const char *name;
    int level; // 0 the core file, else that level's packed file
    u32 offset;
    u32 length;
};

// In the core file the pieces lie back to back: LEV8.MAP, SDDRVS.BIN, FMBANK.BIN, GRAVSEQ,
// VELKOKOR.EXB, GRAVMAP.BIN, GRAVTONE.BIN.
constexpr exact_piece EXACT[] = {
    {"SNDCORE/SDDRVS.BIN", 0, 330, 25568}, {"SNDCORE/FMBANK.BIN", 0, 25898, 70094},
    {"SNDCORE/GRAVSEQ", 0, 95992, 2336},   {"SNDCORE/VELKOKOR.EXB", 0, 98328, 1344},
    {"SNDCORE/GRAVMAP.BIN", 0, 99672, 42}, {"SNDCORE/GRAVTONE.BIN", 0, 99714, REST},
    {"SNDCORE/LEV8.MAP", 0, 0, 330},       {"SNDCORE/CORESEQ", 1, 95992, 2304},
};

// Where each level's tone bank starts in its packed file, which is also where its sequence
// bank ends (entry 0 unused).
constexpr u32 s_toff[8] = {0, 100292, 100070, 100114, 100298, 100024, 100292, 100242};

// A per-level name: prefix, one digit 1-7, suffix.
struct level_piece {
    const char *prefix;
    const char *suffix;
    u32 offset; // 0xFFFFFFFF: the level's tone-bank offset
    u32 length; // 0: up to the level's tone-bank offset; REST: to the end
};
constexpr u32 TONE = 0xFFFFFFFFu;
constexpr level_piece LEVEL[] = {
    {"SNDCORE/LEV", ".MAP", 0, 330},
    {"SOUND/LEV", "MAP.BIN", 99640, 58},
    {"SOUND/LEV", "SEQ", 99698, 0},
    {"SNDTONE/LEV", "TONE.BIN", TONE, REST},
};

u8 *(*s_reader)(const char *path, u32 *len);
int s_busy; // set while a packed file is read, so that its own lookup cannot come back here

// The level n when name is prefix + one digit 1-7 + suffix, else 0.
int level_of(const char *name, const level_piece &p) {
    size_t a = std::strlen(p.prefix), b = std::strlen(p.suffix);
    if (std::strlen(name) != a + 1 + b) return 0;
    if (std::strncmp(name, p.prefix, a) != 0 || std::strcmp(name + a + 1, p.suffix) != 0) return 0;
    char c = name[a];
    return c >= '1' && c <= '7' ? c - '0' : 0;
}

} // namespace

u8 *sound_read_packed(const char *path, u32 *len) {
    return s_reader ? s_reader(path, len) : disc_read_file(path, len);
}

void sound_set_reader_for_test(u8 *(*fn)(const char *path, u32 *len)) {
    s_reader = fn;
}

u8 *sound_disc_resolver(const char *path, u32 *len) {
    if (s_busy || !path) return nullptr;
    int level = -1;
    u32 offset = 0, length = 0;
    for (const exact_piece &p : EXACT)
        if (std::strcmp(path, p.name) == 0) {
            level = p.level;
            offset = p.offset;
            length = p.length;
            break;
        }
    for (size_t k = 0; level < 0 && k < sizeof LEVEL / sizeof LEVEL[0]; k++) {
        int n = level_of(path, LEVEL[k]);
        if (!n) continue;
        level = n;
        offset = LEVEL[k].offset == TONE ? s_toff[n] : LEVEL[k].offset;
        length = LEVEL[k].length ? LEVEL[k].length : s_toff[n] - LEVEL[k].offset;
    }
    if (level < 0) return nullptr;
    char source[48];
    if (level == 0)
        std::snprintf(source, sizeof source, "%s", CORE);
    else
        std::snprintf(source, sizeof source, "LEV%d/SOUND%dAB.BIN", level, level);
    s_busy = 1;
    u32 size = 0;
    u8 *src = sound_read_packed(source, &size);
    s_busy = 0;
    if (!src) return nullptr;
    if (offset >= size) {
        std::free(src);
        return nullptr;
    }
    u32 n = size - offset;
    if (length != REST && length < n) n = length;
    u8 *out = static_cast<u8 *>(std::malloc(n ? n : 1));
    if (out) {
        std::memcpy(out, src + offset, n);
        if (len) *len = n;
    }
    std::free(src);
    return out;
}
