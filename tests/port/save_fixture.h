// What the save-slot tests share: a save folder of their own given as "savedir", a fresh
// console image, and a test-side writer of both slot file forms (the binary one checked with
// zlib's CRC-32, not the program's).
#pragma once

#include "host/file.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "port/port.h"

#include "tests/support/subprocess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace save_fixture {

// The fields of a binary slot file as the test writes them.
struct slot_bytes {
    u8 version = 1;
    u8 flags = 0;
    u8 progress = 1, emeralds = 0, lives = 3, continues = 0, medals = 0;
    u32 score = 0, prize = 0;
    s64 saved = 0;
    u64 ticks = 0;
    u32 medal_bits = 0;
    u8 gem_bits = 0, done = 0, frontier = 0, challenges = 0;
    s8 run = 0;
    u16 best = 0;
};

inline void put_le(std::string &s, size_t at, u64 v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> 8 * i);
}

// The 52 bytes of the file, with a good CRC unless crc_xor spoils it.
inline std::string binary_file(const slot_bytes &b, u32 crc_xor = 0) {
    std::string s(52, '\0');
    s.replace(0, 4, "BRSV");
    s[4] = static_cast<char>(b.version);
    s[5] = static_cast<char>(b.flags);
    s[6] = static_cast<char>(b.progress);
    s[7] = static_cast<char>(b.emeralds);
    s[8] = static_cast<char>(b.lives);
    s[9] = static_cast<char>(b.continues);
    s[10] = static_cast<char>(b.medals);
    put_le(s, 12, b.score, 4);
    put_le(s, 16, b.prize, 4);
    put_le(s, 20, static_cast<u64>(b.saved), 8);
    put_le(s, 28, b.ticks, 8);
    put_le(s, 36, b.medal_bits, 4);
    s[40] = static_cast<char>(b.gem_bits);
    s[41] = static_cast<char>(b.done);
    s[42] = static_cast<char>(b.frontier);
    s[43] = static_cast<char>(b.challenges);
    s[44] = static_cast<char>(b.run);
    put_le(s, 46, b.best, 2);
    u32 crc = u32(crc32(0, reinterpret_cast<const Bytef *>(s.data()), 48)) ^ crc_xor;
    put_le(s, 48, crc, 4);
    return s;
}

class SaveTest : public ::testing::Test {
  protected:
    scratch_dir dir{"save"};
    std::string savedir_arg;
    char *argv[3] = {};

    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        options_reset_for_test();
        // Headless: without "savedir" there is no save folder (never the user's own).
        platform_set_modes_for_test(1, 0);
        savedir_arg = "--savedir=" + dir.path;
        argv[0] = const_cast<char *>("brisvane");
        argv[1] = savedir_arg.data();
        options_set_args(2, argv);
        v3d_warn_reset();
        file_set_fault_hook(nullptr);
        rp_reset_for_test();
        save_reset_for_test();
        save_set_sources_for_test(nullptr, nullptr);
    }
    void TearDown() override {
        file_set_fault_hook(nullptr);
        save_set_sources_for_test(nullptr, nullptr);
        save_reset_for_test();
        rp_reset_for_test();
        options_reset_for_test();
        platform_set_modes_for_test(0, 0);
    }
    // Slot n's file (0-based) and its temporary file.
    std::string slot_file(int n) const { return dir / ("save" + std::to_string(n + 1) + ".sav"); }
    std::string tmp_file(int n) const { return slot_file(n) + ".tmp"; }
};

} // namespace save_fixture
