// Virtual sound files: the slices cut from synthetic packed files, names that must not match,
// short and missing packed files, re-entry, the route through the disc layer, and the effect
// digests taken from the disc's program files.
#include "sound/sound_local.h"

#include "disc/disc.h"
#include "host/audio.h"
#include "host/log.h"
#include "host/mem.h"

#include "tests/support/fuzz_seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr u32 TOFF[8] = {0, 100292, 100070, 100114, 100298, 100024, 100292, 100242};
constexpr u32 VELKO = 98328; // the echo program in the core file

u8 pattern(int file, u32 i) {
    return u8((i * 13u + u32(file) * 71u) ^ (i >> 8));
}

// The echo program: ring select 0, a few coefficients and taps, steps 0-25 nonzero.
void put_program(u8 *p, bool reverb) {
    std::memset(p, 0, 1344);
    for (u32 k = 0; k < 32; k++) p[0x40 + 2 * k] = u8(k * 3);
    for (u32 k = 0; k < 16; k++) p[0xC1 + 2 * k] = u8(k * 40 + 10);
    for (u32 o = 0x140; o < 0x210; o++) p[o] = u8(o * 5 + 1);
    if (reverb)
        for (u32 o = 0x210; o < 0x380; o++) p[o] = u8(o * 11 + 3);
}

std::map<std::string, std::vector<u8>> &files() {
    static std::map<std::string, std::vector<u8>> f;
    if (f.empty()) {
        std::vector<u8> core(99714 + 5000);
        for (u32 i = 0; i < core.size(); i++) core[i] = pattern(0, i);
        put_program(core.data() + VELKO, false);
        f["SNDCORE/SOUNDC.BIN"] = core;
        for (int n = 1; n <= 7; n++) {
            // Level 2's file ends before its second map; level 4's inside it.
            u32 size = n == 2 ? 99000 : n == 4 ? 99650 : TOFF[n] + 1000u * u32(n);
            std::vector<u8> lev(size);
            for (u32 i = 0; i < size; i++) lev[i] = pattern(n, i);
            f["LEV" + std::to_string(n) + "/SOUND" + std::to_string(n) + "AB.BIN"] = lev;
        }
        // The packed files' fuzz inputs: file number, 24-bit size, then a body that repeats
        // to the size. 4,097 bytes divide the echo program's offset, so the core file's body
        // starts with the program.
        for (int n = 0; n <= 7; n++) {
            const std::vector<u8> &src =
                n ? f["LEV" + std::to_string(n) + "/SOUND" + std::to_string(n) + "AB.BIN"] : core;
            const u32 size = u32(src.size());
            std::vector<u8> seed(4 + 4097);
            seed[0] = u8(n);
            seed[1] = u8(size >> 16);
            seed[2] = u8(size >> 8);
            seed[3] = u8(size);
            std::memcpy(seed.data() + 4, src.data() + (n ? 0 : VELKO), 4097);
            fuzz_seed_write("snd_vfile", "packed-" + std::to_string(n), seed);
        }
    }
    return f;
}

int s_reads;

u8 *reader(const char *path, u32 *len) {
    s_reads++;
    auto it = files().find(path);
    if (it == files().end()) return nullptr;
    u8 *b = static_cast<u8 *>(std::malloc(it->second.size()));
    std::memcpy(b, it->second.data(), it->second.size());
    *len = u32(it->second.size());
    return b;
}

u8 *bonus_dsp(const char *path, u32 *len) {
    if (std::strcmp(path, "BONUS/BONUSDSP.EXB") != 0) return nullptr;
    u8 *b = static_cast<u8 *>(std::malloc(1344));
    put_program(b, true);
    *len = 1344;
    return b;
}

class VFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        audio_reset_for_test();
        sound_set_reader_for_test(reader);
        disc_add_virtual_resolver(bonus_dsp);
        sound_reset_for_test();
        sound_init();
        s_reads = 0;
    }
    void TearDown() override {
        sound_reset_for_test();
        sound_set_reader_for_test(nullptr);
    }
};

TEST_F(VFile, EveryNameGetsItsSlice) {
    struct row {
        const char *name;
        int file;
        u32 offset;
        u32 length; // 0: to the end
    };
    const row rows[] = {
        {"SNDCORE/SDDRVS.BIN", 0, 330, 25568},
        {"SNDCORE/FMBANK.BIN", 0, 25898, 70094},
        {"SNDCORE/GRAVSEQ", 0, 95992, 2336},
        {"SNDCORE/VELKOKOR.EXB", 0, 98328, 1344},
        {"SNDCORE/GRAVMAP.BIN", 0, 99672, 42},
        {"SNDCORE/GRAVTONE.BIN", 0, 99714, 0},
        {"SNDCORE/LEV8.MAP", 0, 0, 330},
        {"SNDCORE/CORESEQ", 1, 95992, 2304},
        {"SNDCORE/LEV1.MAP", 1, 0, 330},
        {"SNDCORE/LEV7.MAP", 7, 0, 330},
        {"SOUND/LEV5MAP.BIN", 5, 99640, 58},
        {"SOUND/LEV3SEQ", 3, 99698, 416},
        {"SOUND/LEV6SEQ", 6, 99698, 100292 - 99698},
        {"SNDTONE/LEV3TONE.BIN", 3, 100114, 0},
        {"SNDTONE/LEV7TONE.BIN", 7, 100242, 0},
        {"SOUND/LEV4MAP.BIN", 4, 99640, 10}, // the packed file ends 10 bytes in
    };
    for (const row &r : rows) {
        const std::string src = r.file == 0 ? "SNDCORE/SOUNDC.BIN"
                                            : "LEV" + std::to_string(r.file) + "/SOUND" +
                                                  std::to_string(r.file) + "AB.BIN";
        const std::vector<u8> &whole = files()[src];
        const u32 want = r.length ? r.length : u32(whole.size()) - r.offset;
        u32 len = 0;
        u8 *b = sound_disc_resolver(r.name, &len);
        ASSERT_NE(b, nullptr) << r.name;
        EXPECT_EQ(len, want) << r.name;
        EXPECT_EQ(std::memcmp(b, whole.data() + r.offset, want), 0) << r.name;
        std::free(b);
    }
}

TEST_F(VFile, OtherNamesAndShortFilesGiveNull) {
    const char *names[] = {
        "SNDCORE/LEV9.MAP",      "SNDCORE/LEV0.MAP", "SOUND/LEV12MAP.BIN",   "SOUND/LEV1SEQX",
        "SOUND/LEV8SEQ",         "sound/lev1seq",    "SNDCORE/SDDRVS.BIN ",  "SNDCORE/SDDRVS",
        "SNDTONE/LEV1TONE.BINX", "SNDCORE/LEV+.MAP", "SOUND/LEVXMAP.BIN",    "",
        "SOUND/LEV2MAP.BIN",     "SOUND/LEV4SEQ",    "SNDTONE/LEV4TONE.BIN",
    };
    for (const char *n : names) {
        u32 len = 0xDEAD;
        EXPECT_EQ(sound_disc_resolver(n, &len), nullptr) << n;
        EXPECT_EQ(len, 0xDEADu) << n;
    }
    EXPECT_EQ(sound_disc_resolver(nullptr, nullptr), nullptr);
    // Only the names that matched read a packed file (the last three).
    EXPECT_EQ(s_reads, 3);
    files().erase("LEV6/SOUND6AB.BIN");
    EXPECT_EQ(sound_disc_resolver("SOUND/LEV6SEQ", nullptr), nullptr);
    files().clear(); // rebuilt whole by the next use
}

u8 *reentering(const char *path, u32 *len) {
    // The nested request a missing packed file could cause ends at once.
    EXPECT_EQ(sound_disc_resolver("SNDCORE/SDDRVS.BIN", nullptr), nullptr);
    return reader(path, len);
}

TEST_F(VFile, ANestedRequestWhileReadingIsRefused) {
    sound_set_reader_for_test(reentering);
    u32 len = 0;
    u8 *b = sound_disc_resolver("SNDCORE/GRAVMAP.BIN", &len);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(len, 42u);
    std::free(b);
    sound_set_reader_for_test(reader);
    b = sound_disc_resolver("SNDCORE/GRAVMAP.BIN", &len); // not left busy
    EXPECT_NE(b, nullptr);
    std::free(b);
}

TEST_F(VFile, TheDiscLayerServesThemOnceRegistered) {
    u32 len = 0;
    u8 *b = disc_read_file("sndcore\\gravmap.bin", &len);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(len, 42u);
    EXPECT_EQ(std::memcmp(b, files()["SNDCORE/SOUNDC.BIN"].data() + 99672, 42), 0);
    std::free(b);
    EXPECT_TRUE(disc_file_exists("SOUND/LEV1SEQ"));
    EXPECT_FALSE(disc_file_exists("SOUND/LEV9SEQ"));
}

// Loads a program file into a DSP program area with a work area and chooses it.
int effect_kind(const u8 *prog) {
    const u8 map[] = {0x20, 0x02, 0x00, 0x00, 0x80, 0x00, 0x05, 0x40, 0x30,
                      0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFF};
    mem_write(MEM_SND_RAM + 0x500, map, sizeof map);
    mem_write(MEM_SND_RAM + 0x20000, prog, 1344);
    sound_change_effect(0);
    EXPECT_EQ(sound_take_errors(), 0u);
    return snd_fx_kind();
}

TEST_F(VFile, EffectDigestsComeFromTheDiscsProgramFiles) {
    u32 len = 0;
    u8 *echo = disc_read_file("SNDCORE/VELKOKOR.EXB", &len);
    ASSERT_NE(echo, nullptr);
    ASSERT_EQ(len, 1344u);
    EXPECT_EQ(effect_kind(echo), 1);
    EXPECT_STREQ(sound_effect_name(), "echo (VELKOKOR)");
    u8 bonus[1344];
    put_program(bonus, true);
    EXPECT_EQ(effect_kind(bonus), 2);
    v3d_warn_reset();
    echo[0x150] ^= 1; // another program
    EXPECT_EQ(effect_kind(echo), 0);
    EXPECT_STREQ(sound_effect_name(), "none");
    std::free(echo);
}

} // namespace
