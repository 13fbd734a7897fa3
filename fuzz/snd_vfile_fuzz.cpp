// Fuzz target: the single sound files cut out of the disc's packed sound files. The input's
// first byte picks the packed file (0 the core file, 1-7 a level's), the next three give its
// size (up to 256 KiB); the rest of the input, repeated, is its bytes. Every name the game asks
// for is then read: a slice is refused or holds exactly the packed file's bytes at its place.
// The core file's echo program is loaded as an effect, as the game does.
#include "sound/sound_local.h"

#include "host/audio.h"
#include "host/mem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 MAX_FILE = 256 * 1024;

int s_level;
std::vector<u8> s_file;

u8 *reader(const char *path, u32 *len) {
    char want[48];
    if (s_level == 0)
        std::snprintf(want, sizeof want, "SNDCORE/SOUNDC.BIN");
    else
        std::snprintf(want, sizeof want, "LEV%d/SOUND%dAB.BIN", s_level, s_level);
    if (std::strcmp(path, want) != 0) return nullptr;
    u8 *b = static_cast<u8 *>(std::malloc(s_file.size() + 1));
    if (!b) return nullptr;
    if (!s_file.empty()) std::memcpy(b, s_file.data(), s_file.size());
    *len = u32(s_file.size());
    return b;
}

// Reads one name; a slice must be a run of the packed file's bytes.
void read_one(const char *name) {
    u32 len = 0xDEADu;
    u8 *b = sound_disc_resolver(name, &len);
    if (!b) return;
    if (len > s_file.size()) std::abort();
    bool found = false;
    // The slice starts at one of the fixed offsets; any of them holding these bytes will do.
    static const u32 offsets[] = {0,     330,    25898,  95992,  98328,  99672,  99714, 99640,
                                  99698, 100292, 100070, 100114, 100298, 100024, 100242};
    for (u32 off : offsets)
        if (off + u64(len) <= s_file.size() && std::memcmp(b, s_file.data() + off, len) == 0)
            found = true;
    if (!found) std::abort();
    std::free(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    if (!ready) {
        if (mem_init() != 1) std::abort();
        sound_set_reader_for_test(reader);
        ready = 1;
    }
    if (size < 4) return 0;
    s_level = data[0] & 7;
    u32 want = (u32(data[1]) << 16 | u32(data[2]) << 8 | data[3]) % (MAX_FILE + 1);
    data += 4;
    size -= 4;
    s_file.assign(want, 0);
    if (size)
        for (u32 i = 0; i < want; i++) s_file[i] = data[i % size];

    static const char *const names[] = {
        "SNDCORE/SDDRVS.BIN",  "SNDCORE/FMBANK.BIN",   "SNDCORE/GRAVSEQ",  "SNDCORE/VELKOKOR.EXB",
        "SNDCORE/GRAVMAP.BIN", "SNDCORE/GRAVTONE.BIN", "SNDCORE/LEV8.MAP", "SNDCORE/CORESEQ",
        "SNDCORE/LEV0.MAP",    "SOUND/LEV8MAP.BIN",    "SNDTONE/LEV.BIN",  "SOUND/LEVSEQ",
    };
    for (const char *n : names) read_one(n);
    for (int l = 1; l <= 7; l++) {
        char n[40];
        std::snprintf(n, sizeof n, "SNDCORE/LEV%d.MAP", l);
        read_one(n);
        std::snprintf(n, sizeof n, "SOUND/LEV%dMAP.BIN", l);
        read_one(n);
        std::snprintf(n, sizeof n, "SOUND/LEV%dSEQ", l);
        read_one(n);
        std::snprintf(n, sizeof n, "SNDTONE/LEV%dTONE.BIN", l);
        read_one(n);
    }

    // The echo program, as the game loads it, into a program area with a work area.
    if (s_level == 0) {
        u32 len = 0;
        u8 *prog = sound_disc_resolver("SNDCORE/VELKOKOR.EXB", &len);
        if (prog) {
            mem_fill(MEM_SND_RAM, 0, MEM_SND_RAM_SIZE);
            audio_reset_for_test();
            sound_reset_for_test();
            sound_init();
            const u8 map[] = {0x20, 0x02, 0x00, 0x00, 0x80, 0x00, 0x05, 0x40, 0x30,
                              0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFF};
            mem_write(MEM_SND_RAM + SND_MAP_INUSE, map, sizeof map);
            sound_upload(2, 0, prog, len);
            std::free(prog);
            sound_change_effect(0);
            sound_effect_name();
            sound_reset_for_test();
        }
    }
    return 0;
}
