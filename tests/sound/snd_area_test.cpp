// Sound RAM area map and driver commands: map selection from the tables, finding, uploading
// and adding areas, the driver profile, channel resets, tempo, the all-off forms and levels.
#include "sound/sound_local.h"

#include "disc/disc.h"
#include "host/audio.h"
#include "host/mem.h"

#include "tests/support/fuzz_seed.h"
#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 SND = MEM_SND_RAM;

class Area : public sound_fixture {
  protected:
    void SetUp() override {
        sound_fixture::SetUp();
        sound_init();
        sound_take_errors();
    }
};

struct entry {
    u8 b0;
    u32 addr;
    u8 b4;
    u32 size;
};

void put_entry(u32 at, const entry &e) {
    const u8 b[8] = {e.b0, u8(e.addr >> 16), u8(e.addr >> 8), u8(e.addr),
                     e.b4, u8(e.size >> 16), u8(e.size >> 8), u8(e.size)};
    mem_write(SND + at, b, 8);
}

// Entries of the map in use from k on, closed by an end byte.
void put_map(std::initializer_list<entry> es, u32 k = 0) {
    for (const entry &e : es) put_entry(0x500 + 8 * k++, e);
    mem_w8(SND + 0x500 + 8 * k, 0xFF);
}

// The area map's fuzz input: the map to select, effect, mixer and an area to add, then the
// map tables as the test laid them out.
void seed_tables(const char *name, u8 map) {
    std::vector<u8> seed = {map, 0, 0x01, 0x25};
    seed.resize(4 + 0x1000);
    mem_read(seed.data() + 4, SND + 0xA000, 0x1000);
    fuzz_seed_write("snd_area", name, seed);
}

void command(u8 code, u8 p1 = 0, u8 p2 = 0, u8 p3 = 0, u8 p4 = 0, u8 p5 = 0) {
    snd_cmd c = snd_cmd_of(code, p1, p2, p3, p4, p5);
    sound_command(&c);
}

TEST_F(Area, MapsFollowOneAnotherInTheTables) {
    put_entry(0xA000, {0x00, 0x10000, 0x80, 0x100}); // A
    mem_w8(SND + 0xA008, 0xFF);
    put_entry(0xA009, {0x11, 0x20000, 0, 0x200}); // B
    put_entry(0xA011, {0x22, 0x30000, 0, 0x300}); // C
    mem_w8(SND + 0xA019, 0xFF);
    mem_fill(SND + 0xA01A, 0x00, 0x1000 - 0x1A); // no further end byte
    seed_tables("three-maps", 1);
    command(8, 0);
    EXPECT_TRUE(mem_equal(SND + 0x500, mem_rptr(SND + 0xA000, 0x100), 0x100));
    u32 a = 0;
    s32 size = 0, loaded = 0;
    EXPECT_EQ(sound_find_area(0, 0, &a, &size, &loaded), 1);
    EXPECT_EQ(a, 0x10000u);
    EXPECT_EQ(size, 0x100);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(sound_find_area(1, 1, nullptr, nullptr, nullptr), 0); // past A's end marker
    command(8, 1);
    EXPECT_TRUE(mem_equal(SND + 0x500, mem_rptr(SND + 0xA009, 0x100), 0x100));
    EXPECT_EQ(sound_find_area(2, 2, &a, nullptr, &loaded), 1);
    EXPECT_EQ(a, 0x30000u);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(sound_take_errors() & SND_ERR_MAP, 0u);
    // Map 2 starts after map 1's end byte and holds nothing that closes it, so map 3 would
    // lie past the tables: error, and the map in use stays all zero.
    command(8, 2);
    EXPECT_TRUE(mem_equal(SND + 0x500, mem_rptr(SND + 0xA01A, 0x100), 0x100));
    EXPECT_EQ(sound_take_errors() & SND_ERR_MAP, 0u);
    command(8, 3);
    EXPECT_EQ(sound_take_errors() & SND_ERR_MAP, SND_ERR_MAP);
    std::vector<u8> zero(0x100, 0);
    EXPECT_TRUE(mem_equal(SND + 0x500, zero.data(), 0x100));
    EXPECT_EQ(sound_find_area(0, 0, &a, nullptr, nullptr), 1); // 32 entries of type 0, id 0
    EXPECT_EQ(a, 0u);
}

TEST_F(Area, SelectingAMapTwiceEqualsOnce) {
    put_entry(0xA000, {0x00, 0x10000, 0, 0x100});
    put_entry(0xA008, {0x30, 0x40000, 0, 0x8000});
    mem_w8(SND + 0xA010, 0xFF);
    seed_tables("one-map", 0);
    g_drv.slot[3].layer = 0x1234;
    command(8, 0);
    EXPECT_EQ(g_drv.slot[3].layer, 0u);
    EXPECT_EQ(g_drv.ch[7][2].bank, 0x10000u); // earlier profile: player 7 on the first tone bank
    EXPECT_EQ(g_drv.ch[3][2].bank, 0u);
    EXPECT_EQ(g_drv.ch[3][2].level, 127);
    std::vector<u8> ram(0x80000);
    mem_read(ram.data(), SND, 0x80000);
    auto *once = static_cast<snd_drv_state *>(std::malloc(sizeof g_drv));
    std::memcpy(once, &g_drv, sizeof g_drv);
    command(8, 0);
    EXPECT_TRUE(mem_equal(SND, ram.data(), 0x80000));
    EXPECT_EQ(std::memcmp(once, &g_drv, sizeof g_drv), 0);
    std::free(once);
}

TEST_F(Area, FindAndUploadTakeTheFirstEntry) {
    put_map({{0x13, 0x10000, 0, 0x10},
             {0x13, 0x20000, 0, 0x10},
             {0x05, 0x7C000, 0, 0x100},
             {0x06, 0x80000, 0, 0x10},
             {0x27, 0x30000, 0x7F, 0x10}});
    u32 a = 0;
    EXPECT_EQ(snd_map_find(1, 3, &a, nullptr, nullptr), 1);
    EXPECT_EQ(a, 0x10000u);
    const u8 data[4] = {1, 2, 3, 4};
    EXPECT_EQ(sound_upload(1, 3, data, 4), 1);
    EXPECT_TRUE(mem_equal(SND + 0x10000, data, 4));
    EXPECT_EQ(mem_r8(SND + 0x20000), 0);
    EXPECT_EQ(mem_r8(SND + 0x504), 0x80);
    EXPECT_EQ(mem_r8(SND + 0x50C), 0x00);
    // 100 KiB into an area at 0x7C000: 16 KiB, the rest is cut, not wrapped.
    std::vector<u8> big(100 * 1024, 0x5C);
    EXPECT_EQ(sound_upload(0, 5, big.data(), u32(big.size())), 1);
    EXPECT_EQ(mem_r8(SND + 0x7FFFF), 0x5C);
    EXPECT_EQ(mem_r8(SND + 0x7BFFF), 0);
    EXPECT_EQ(mem_r8(SND + 0x0), 0);
    // Zero bytes still mark the area loaded, keeping byte 4's other bits.
    EXPECT_EQ(sound_upload(2, 7, data, 0), 1);
    EXPECT_EQ(mem_r8(SND + 0x500 + 32 + 4), 0xFF);
    // Refused: past sound RAM, unknown, null data.
    EXPECT_EQ(sound_upload(0, 6, data, 4), 0);
    EXPECT_EQ(mem_r8(SND + 0x500 + 24 + 4), 0);
    EXPECT_EQ(sound_upload(3, 0, data, 4), 0);
    EXPECT_EQ(sound_upload(1, 3, nullptr, 4), 0);
}

// A disc-side file for the upload from a file.
u8 *test_files(const char *path, u32 *len) {
    if (std::strcmp(path, "TEST/AREA.BIN") != 0) return nullptr;
    u8 *b = static_cast<u8 *>(std::malloc(300));
    for (int i = 0; i < 300; i++) b[i] = u8(i);
    *len = 300;
    return b;
}

TEST_F(Area, UploadFromAFileCutsToTheMaximum) {
    disc_add_virtual_resolver(test_files);
    put_map({{0x01, 0x10000, 0, 0x200}});
    EXPECT_EQ(sound_upload_file(0, 1, "TEST/AREA.BIN", 0), 300u);
    EXPECT_EQ(mem_r8(SND + 0x10000 + 299), 43);
    mem_fill(SND + 0x10000, 0, 300);
    EXPECT_EQ(sound_upload_file(0, 1, "TEST/AREA.BIN", 100), 100u);
    EXPECT_EQ(mem_r8(SND + 0x10000 + 99), 99);
    EXPECT_EQ(mem_r8(SND + 0x10000 + 100), 0);
    EXPECT_EQ(sound_upload_file(0, 1, "TEST/AREA.BIN", 1000), 300u);
    EXPECT_EQ(sound_upload_file(0, 2, "TEST/AREA.BIN", 0), 0u);
    EXPECT_EQ(sound_upload_file(0, 1, "TEST/NONE.BIN", 0), 0u);
}

TEST_F(Area, AddingAppendsReplacesAndRefuses) {
    for (u32 k = 0; k < 30; k++) put_entry(0x500 + 8 * k, {u8(0x10 | (k & 15)), 0x1000 * k, 0, 8});
    mem_w8(SND + 0x500 + 8 * 30, 0xFF);
    const u8 data[3] = {7, 8, 9};
    EXPECT_EQ(sound_add_area(0x0A, 0x1F, 0x60000, data, 3), 1); // type & 7 = 2, id & 15 = 15
    EXPECT_EQ(mem_r8(SND + 0x500 + 240), 0x2F);
    EXPECT_EQ(mem_r32(SND + 0x500 + 240), 0x2F060000u);
    EXPECT_EQ(mem_r32(SND + 0x500 + 244), 0x80000003u);
    EXPECT_EQ(mem_r8(SND + 0x500 + 248), 0xFF);
    EXPECT_TRUE(mem_equal(SND + 0x60000, data, 3));
    EXPECT_EQ(sound_add_area(3, 0, 0x61000, data, 3), 0); // the marker is now entry 31
    // Replacing: the entry of that type and id is rewritten in place, loaded, new size.
    mem_w8(SND + 0x500 + 8 * 4 + 4, 0x00);
    EXPECT_EQ(sound_add_area(1, 4, 0x70000, data, 2), 1);
    EXPECT_EQ(mem_r32(SND + 0x500 + 32), 0x14070000u);
    EXPECT_EQ(mem_r32(SND + 0x500 + 36), 0x80000002u);
    EXPECT_EQ(mem_r8(SND + 0x4000), 0); // the old area's data is left alone, none was there
    // Bad addresses and sizes change nothing.
    std::vector<u8> before(0x100);
    mem_read(before.data(), SND + 0x500, 0x100);
    EXPECT_EQ(sound_add_area(1, 4, 0x80000, data, 0), 0);
    EXPECT_EQ(sound_add_area(1, 4, 0x7FFFE, data, 3), 0);
    EXPECT_EQ(sound_add_area(1, 4, 0x7FFFD, nullptr, 3), 0);
    EXPECT_TRUE(mem_equal(SND + 0x500, before.data(), 0x100));
    EXPECT_EQ(sound_add_area(1, 4, 0x7FFFD, data, 3), 1); // exactly to the end
}

// The room told is the number of appends that then succeed, for every length of the map.
TEST_F(Area, RoomIsTheAppendsThatSucceed) {
    const u8 d = 1;
    for (u32 n = 0; n <= 32; n++) {
        SCOPED_TRACE(n);
        for (u32 k = 0; k < n; k++) put_entry(0x500 + 8 * k, {u8(0x20 | (k & 15)), 0, 0, 0});
        if (n < 32) mem_w8(SND + 0x500 + 8 * n, 0xFF);
        const u32 room = sound_area_room();
        u32 added = 0;
        while (sound_add_area(4 + added / 16, added % 16, 0x1000, &d, 1)) added++;
        EXPECT_EQ(room, added);
        EXPECT_EQ(sound_area_room(), 0u);
    }
}

TEST_F(Area, AddingToAFullMapIsRefused) {
    for (u32 k = 0; k < 32; k++) put_entry(0x500 + 8 * k, {u8(0x20 | (k & 15)), 0, 0, 0});
    const u8 d = 1;
    EXPECT_EQ(sound_add_area(3, 0, 0x1000, &d, 1), 0);
    EXPECT_EQ(sound_add_area(2, 1, 0x1000, &d, 1), 1); // a replacement still fits
}

TEST_F(Area, DriverProfileFollowsTheBuildDate) {
    struct row {
        const char *date;
        int profile;
    };
    const row rows[] = {{"Mon Jun  3 1996", 1},
                        {"Mon Jun  3 1997", 0},
                        {"Mon Jun 3 1996 ", 0},
                        {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 0}};
    for (const row &r : rows) {
        std::vector<u8> image(0x2000, 0x20);
        std::memcpy(image.data() + 0x1040, r.date, 15);
        sound_boot(image.data(), u32(image.size()), nullptr, 0);
        EXPECT_EQ(snd_drv_profile(), r.profile) << r.date;
    }
}

void later_profile(void) {
    mem_write(SND + 0x1040, "Mon Jun  3 1996", 15);
    platform_audio_lock();
    snd_drv_detect_profile();
    platform_audio_unlock();
}

TEST_F(Area, ChannelResetOfTheLaterProfileNeedsALoadedBankZero) {
    later_profile();
    put_entry(0xA000, {0x01, 0x10000, 0, 0x100}); // tone bank 1
    put_entry(0xA008, {0x00, 0x20000, 0, 0x100}); // tone bank 0, not loaded
    mem_w8(SND + 0xA010, 0xFF);
    command(8, 0);
    EXPECT_EQ(sound_take_errors() & SND_ERR_TONE, SND_ERR_TONE);
    EXPECT_EQ(g_drv.ch[0][0].bank, 0u);
    EXPECT_EQ(g_drv.ch[0][0].level, 128);
    const u8 d = 0;
    ASSERT_EQ(sound_upload(0, 0, &d, 1), 1);
    platform_audio_lock();
    snd_drv_reset_channels();
    platform_audio_unlock();
    EXPECT_EQ(sound_take_errors(), 0u);
    for (int p = 0; p < 8; p++) EXPECT_EQ(g_drv.ch[p][15].bank, 0x20000u) << p;
    EXPECT_EQ(g_drv.ch[5][3].expression, 128);
}

TEST_F(Area, EarlierChannelResetWithoutToneBank) {
    put_map({{0x10, 0x10000, 0, 0x100}});
    g_drv.seq[2].volume = 40;
    g_drv.seq[2].vol_dir = -1;
    platform_audio_lock();
    snd_drv_reset_channels();
    platform_audio_unlock();
    EXPECT_EQ(sound_take_errors() & SND_ERR_TONE, SND_ERR_TONE);
    EXPECT_EQ(g_drv.seq[2].volume, 128);
    EXPECT_EQ(g_drv.seq[2].vol_dir, 0);
    EXPECT_EQ(g_drv.ch[6][1].voice_level, 127);
    EXPECT_EQ(g_drv.ch[7][1].level, 0); // player 7 is not reached
}

TEST_F(Area, TempoRatio) {
    struct row {
        u8 p1, hi, lo;
        int player;
        u32 step;
    };
    const row rows[] = {{0, 0x10, 0x00, 0, 600},
                        {2, 0xF0, 0x00, 2, 150},
                        {8, 0x10, 0x00, 0, 600},
                        {1, 0x00, 0x00, 1, 300},
                        {3, 0xFF, 0x00, 3, 282}};
    for (const row &r : rows) {
        for (auto &p : g_drv.seq) p.tempo_step = p.tick_step = 300;
        command(7, r.p1, 0, r.hi, r.lo);
        EXPECT_EQ(g_drv.seq[r.player].tick_step, r.step) << int(r.p1);
        for (int p = 0; p < 8; p++) {
            if (p != r.player) {
                EXPECT_EQ(g_drv.seq[p].tick_step, 300u) << p;
            }
        }
    }
}

TEST_F(Area, AllOffFormsAndLaterProfileSettings) {
    for (auto &p : g_drv.seq) p.flags = 0x80, p.mode = 1, p.status = 5;
    g_drv.mix[3] = 0xE5;
    g_drv.mix[16] = 0xFF;
    command(0x10, 0, 0, 1, 0, 1); // CD level off and effect returns off; songs play on
    EXPECT_EQ(g_drv.seq[4].mode, 1);
    EXPECT_EQ(g_drv.mix[3], 0);
    EXPECT_EQ(g_drv.mix[16], 0);
    command(0x10, 2);
    EXPECT_EQ(g_drv.seq[4].mode, 1);
    command(6);
    for (const auto &p : g_drv.seq) EXPECT_EQ(p.flags | p.mode | p.status, 0);
    // 0x16-0x18 do nothing in the earlier profile.
    command(0x16, 2, 0, 0x01, 0x00);
    command(0x17, 2, 0xFE);
    command(0x18, 2, 0x10);
    EXPECT_EQ(g_drv.seq_detune[2] | g_drv.seq_transpose[2] | g_drv.seq_tl[2], 0);
    later_profile();
    command(0x16, 10, 0, 0xFF, 0x00);
    command(0x17, 0, 0x05); // P1 0 is ignored
    command(0x17, 3, 0xFE);
    command(0x18, 0, 0xF0);
    EXPECT_EQ(g_drv.seq_detune[2], -256);
    EXPECT_EQ(g_drv.seq_transpose[0], 0);
    EXPECT_EQ(g_drv.seq_transpose[3], -2);
    EXPECT_EQ(g_drv.seq_tl[0], -16);
}

TEST_F(Area, MasterAndCdAudioBytes) {
    command(0x82, 0x1E);
    EXPECT_EQ(g_drv.mvol, 14);
    command(0x80, 0xE0, 0x40);
    command(0x81, 0x13, 0x05);
    EXPECT_EQ(g_drv.mix[16], 0xF3);
    EXPECT_EQ(g_drv.mix[17], 0x45);
    command(0x88, 17, 0x21);
    EXPECT_EQ(g_drv.mix[17], 0x21);
    command(0x88, 5, 0xA3);
    EXPECT_EQ(g_drv.mix[5], 0xA3);
    command(0x88, 18, 0xFF); // no such byte
    command(0x0D);           // driver reset: master back to 15, CD switch kept
    EXPECT_EQ(g_drv.mvol, 15);
    EXPECT_EQ(g_drv.mix[5], 0);
    sound_set_cd_total(1, 0x13);
    EXPECT_EQ(g_drv.cd_total, 1);
    EXPECT_EQ(g_drv.cd_own, 3);
    command(0x0D);
    EXPECT_EQ(g_drv.cd_total, 1);
    sound_set_cd_total(0, 0);
    EXPECT_EQ(g_drv.cd_total, 0);
}

TEST_F(Area, EffectChoiceNeedsProgramAndWorkArea) {
    put_map({{0x20, 0x20000, 0x80, 0x540}, {0x35, 0x40000, 0, 0x4000 + 64}});
    mem_w8(SND + 0x20020, 0); // ring select 0, no extra work
    command(0x83, 0);
    EXPECT_EQ(sound_take_errors(), 0u);
    command(0x83, 16);
    EXPECT_EQ(sound_take_errors(), SND_ERR_EFFECT);
    command(0x83, 1); // no such program
    EXPECT_EQ(sound_take_errors(), SND_ERR_EFFECT);
    mem_w8(SND + 0x20021, 1); // now 2,560 bytes more are needed
    command(0x83, 0);
    EXPECT_EQ(sound_take_errors(), SND_ERR_EFFECT);
    put_map({{0x20, 0x20000, 0x80, 0x540}, {0x30, 0x41000, 0, 0x10000}});
    command(0x83, 0); // work area not on an 8 KiB boundary
    EXPECT_EQ(sound_take_errors(), SND_ERR_EFFECT);
}

} // namespace
