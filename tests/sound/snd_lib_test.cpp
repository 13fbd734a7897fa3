// Sound library calls: the command block of every call, the driver and map-table loads, data
// moves into areas, the status records and the fixed answers.
#include "sound/snd_lib.h"
#include "sound/sound_local.h"

#include "host/audio.h"
#include "host/mem.h"

#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<snd_cmd> s_sent;

void tap(const snd_cmd *c) {
    s_sent.push_back(*c);
}

class Lib : public sound_fixture {
  protected:
    void SetUp() override {
        sound_fixture::SetUp();
        sound_set_command_tap_for_test(tap);
        s_sent.clear();
    }
};

constexpr u32 SND = MEM_SND_RAM;

void put_entry(u32 k, u8 b0, u32 addr, u8 b4, u32 size) {
    u32 e = SND + 0x500 + 8 * k;
    mem_w8(e, b0);
    mem_w8(e + 1, u8(addr >> 16));
    mem_w8(e + 2, u8(addr >> 8));
    mem_w8(e + 3, u8(addr));
    mem_w8(e + 4, b4);
    mem_w8(e + 5, u8(size >> 16));
    mem_w8(e + 6, u8(size >> 8));
    mem_w8(e + 7, u8(size));
}

std::string hex(const snd_cmd &c) {
    const u8 *b = reinterpret_cast<const u8 *>(&c);
    std::string s;
    char t[4];
    for (int i = 0; i < 16; i++) {
        std::snprintf(t, sizeof t, "%02X ", b[i]);
        s += t;
    }
    return s;
}

snd_cmd block(u8 code, u8 p1, u8 p2, u8 p3, u8 p4) {
    return snd_cmd_of(code, p1, p2, p3, p4);
}

u32 neg(int v) {
    return u32(v);
}

TEST_F(Lib, EveryCommandCallBuildsItsBlock) {
    struct row {
        const char *what;
        std::function<void()> call;
        snd_cmd want;
    };
    const row rows[] = {
        {"ChgMap", [] { SND_ChgMap(5); }, block(8, 5, 0, 0, 0)},
        {"ChgMap low byte", [] { SND_ChgMap(0x305); }, block(8, 5, 0, 0, 0)},
        {"StartSeq", [] { SND_StartSeq(1, 2, 3, 4); }, block(1, 1, 2, 3, 4)},
        {"StopSeq", [] { SND_StopSeq(0x105); }, block(2, 5, 0, 0, 0)},
        {"PauseSeq", [] { SND_PauseSeq(2); }, block(3, 2, 0, 0, 0)},
        {"ContSeq", [] { SND_ContSeq(3); }, block(4, 3, 0, 0, 0)},
        {"SetSeqVl", [] { SND_SetSeqVl(1, 100, 20); }, block(5, 1, 100, 20, 0)},
        {"SetSeqPan", [] { SND_SetSeqPan(2, 0x40, 0x13); }, block(0x0E, 2, 0x53, 0, 0)},
        {"ChgTempo", [] { SND_ChgTempo(3, neg(-256)); }, block(7, 3, 0, 0xFF, 0x00)},
        {"ChgTempo up", [] { SND_ChgTempo(0, 0x1000); }, block(7, 0, 0, 0x10, 0x00)},
        {"CtrlDirMidi", [] { SND_CtrlDirMidi(2, 0, 3, 1, 32, 0); }, block(9, 3, 0x41, 32, 0)},
        {"CtrlDirMidi selector", [] { SND_CtrlDirMidi(7, 1, 1, 15, 60, 100); },
         block(9, 0x09, 0xEF, 60, 100)},
        {"SetTlVl", [] { SND_SetTlVl(15); }, block(0x82, 15, 0, 0, 0)},
        {"ChgEfct", [] { SND_ChgEfct(1); }, block(0x83, 1, 0, 0, 0)},
        {"ChgMix", [] { SND_ChgMix(1, 3); }, block(0x87, 1, 3, 0, 0)},
        {"ChgMixPrm", [] { SND_ChgMixPrm(16, 7, neg(-3)); }, block(0x88, 16, 0xF3, 0, 0)},
        {"ChgMixPrm right", [] { SND_ChgMixPrm(2, 3, 15); }, block(0x88, 2, 0x6F, 0, 0)},
        {"StopDsp", [] { SND_StopDsp(); }, block(0x0C, 0, 0, 0, 0)},
        {"OffAllSound", [] { SND_OffAllSound(); }, block(0x0D, 0, 0, 0, 0)},
        {"SetCdDaLev", [] { SND_SetCdDaLev(7, 7); }, block(0x80, 0xE0, 0xE0, 0, 0)},
        {"SetCdDaLev 8", [] { SND_SetCdDaLev(8, 1); }, block(0x80, 0x00, 0x20, 0, 0)},
        {"SetCdDaPan", [] { SND_SetCdDaPan(neg(-15), 15); }, block(0x81, 31, 15, 0, 0)},
        {"SetCdDaPan -1", [] { SND_SetCdDaPan(0, neg(-1)); }, block(0x81, 0, 17, 0, 0)},
        // The front end's own wrappers.
        {"sound_start_seq", [] { sound_start_seq(0, 1, 0x102, 3); }, block(1, 0, 1, 2, 3)},
        {"sound_stop_seq", [] { sound_stop_seq(4); }, block(2, 4, 0, 0, 0)},
        {"sound_pause_seq", [] { sound_pause_seq(5); }, block(3, 5, 0, 0, 0)},
        {"sound_continue_seq", [] { sound_continue_seq(6); }, block(4, 6, 0, 0, 0)},
        {"sound_seq_volume", [] { sound_seq_volume(1, 127, 10); }, block(5, 1, 127, 10, 0)},
        {"sound_stop_all", [] { sound_stop_all(); }, block(6, 0, 0, 0, 0)},
        {"sound_change_map", [] { sound_change_map(2); }, block(8, 2, 0, 0, 0)},
        {"sound_midi", [] { sound_midi(7, 9, 0x2F, 60, 100); }, block(9, 1, 0xEF, 60, 100)},
        {"sound_total_volume", [] { sound_total_volume(13); }, block(0x82, 13, 0, 0, 0)},
        {"sound_change_effect", [] { sound_change_effect(0); }, block(0x83, 0, 0, 0, 0)},
        {"sound_change_mixer", [] { sound_change_mixer(1, 2); }, block(0x87, 1, 2, 0, 0)},
    };
    for (const row &r : rows) {
        s_sent.clear();
        r.call();
        ASSERT_EQ(s_sent.size(), 1u) << r.what;
        EXPECT_EQ(hex(s_sent[0]), hex(r.want)) << r.what;
    }
    EXPECT_EQ(SND_StartSeq(0, 0, 0, 0), 0u);
}

TEST_F(Lib, FixedAnswersSendNothingAndDoNotStart) {
    mem_w32(0x06001000, 0xFFFFFFFFu);
    mem_w32(0x06001004, 0xFFFFFFFFu);
    mem_fill(0x06001010, 0xFF, 8);
    mem_w32(0x06001020, 0xFFFFFFFFu);
    EXPECT_EQ(SND_ChkHard(0x06001000), 0u);
    EXPECT_EQ(mem_r16(0x06001000), 0x8000);
    EXPECT_EQ(mem_r16(0x06001002), 0xFFFF);
    SND_GetAnlTlVl(0x06001004, 0x06001006);
    EXPECT_EQ(mem_r32(0x06001004), 0u);
    SND_GetAnlHzVl(0x06001010);
    EXPECT_EQ(mem_r32(0x06001010), 0u);
    EXPECT_EQ(mem_r16(0x06001014), 0);
    EXPECT_EQ(mem_r16(0x06001016), 0xFFFF);
    SND_GetPcmPlayAdr(0x06001020);
    EXPECT_EQ(mem_r32(0x06001020), 0x00FFFFFFu);
    EXPECT_EQ(SND_StartVlAnl() | SND_StopVlAnl() | SND_StartPcm() | SND_StopPcm() | SND_ChgPcm() |
                  SND_Set3D_Init() | SND_Set3D_Stat() | SND_SetQSound(),
              0u);
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(sound_started(), 0);
}

// The init record at 0x06001000 naming a driver at 0x06010000 and tables at 0x06030000.
void init_record(u32 drv_len, u32 maps_size) {
    mem_w32(0x06001000, 0x26010000u); // the cache-through alias reaches the same bytes
    mem_w16(0x06001004, u16(drv_len));
    mem_w16(0x06001006, 0xFFFF);
    mem_w32(0x06001008, 0x06030000u);
    mem_w16(0x0600100C, u16(maps_size));
}

void fill_pattern(u32 a, u32 n, u8 seed) {
    for (u32 i = 0; i < n; i++) mem_w8(a + i, u8(seed + i * 7));
}

TEST_F(Lib, InitWithoutDriverClearsAndPutsTablesAt0xA000) {
    mem_fill(SND, 0xAA, 0x80000);
    fill_pattern(0x06030000, 64, 1);
    init_record(0, 5); // (2 x 5 rounded down to 4) + 4 = 12 bytes
    SND_Init(0x06001000);
    for (u32 a : {0u, 0x400u, 0x1040u, 0x9FFFu, 0xAFFFu}) EXPECT_EQ(mem_r8(SND + a), 0) << a;
    EXPECT_TRUE(mem_equal(SND + 0xA000, mem_rptr(0x06030000, 12), 12));
    EXPECT_EQ(mem_r8(SND + 0xA00C), 0);
    EXPECT_EQ(mem_r8(SND + 0xB000), 0xAA);
    EXPECT_EQ(snd_drv_profile(), 0);
    EXPECT_EQ(sound_started(), 1);
}

TEST_F(Lib, InitCopiesTheDriverAndFollowsItsHeader) {
    struct row {
        u32 place;     // long at 0x448
        u32 maps_size; // table size field
        u32 at;        // where the tables should go
        u32 n;         // bytes copied there
    };
    const row rows[] = {
        {0x00012000u, 6, 0x12000, 16},
        {0x25A7F000u, 0x1000, 0x7F000, 0x1000}, // cut at the end of sound RAM
        {0x00000800u, 6, 0xA000, 16},           // no bit 12-18: the usual place
    };
    for (const row &r : rows) {
        mem_reset_for_test();
        sound_reset_for_test();
        fill_pattern(0x06010000, 0x2000, 3);
        mem_w32(0x06010400, 0x00000440u);
        mem_w32(0x06010448, r.place);
        mem_write(0x06011040, "Mon Jun  3 1996", 15);
        fill_pattern(0x06030000, 0x3000, 9);
        init_record(0x1100, r.maps_size);
        SND_Init(0x06001000);
        // Also shows that the cut table copy did not wrap round onto the driver image.
        EXPECT_TRUE(mem_equal(SND, mem_rptr(0x06010000, 0x1100), 0x1100)) << r.at;
        EXPECT_TRUE(mem_equal(SND + r.at, mem_rptr(0x06030000, r.n), r.n)) << r.at;
        if (r.at + r.n < 0x80000) {
            EXPECT_EQ(mem_r8(SND + r.at + r.n), 0) << r.at;
        }
        EXPECT_EQ(snd_drv_profile(), 1);
    }
}

TEST_F(Lib, MoveDataFillsTheFirstMatchingArea) {
    sound_init();
    fill_pattern(0x06040000, 0x100, 5);
    put_entry(0, 0x10, 0x20000, 0, 0x10);  // sequence bank 0
    put_entry(1, 0x03, 0x30000, 0, 0x10);  // tone bank 3
    put_entry(2, 0x03, 0x40000, 0, 0x10);  // tone bank 3 again
    put_entry(3, 0x21, 0x0A0000, 0, 0x10); // DSP program 1, past sound RAM
    put_entry(4, 0x30, 0x7FFF0, 0, 0x10);  // DSP work area near the end
    put_entry(5, 0xFF, 0, 0, 0);           // end
    put_entry(6, 0x12, 0x50000, 0, 0x10);  // after the end: never seen
    SND_MoveData(0x06040000, 0x40, 0, 3);
    EXPECT_TRUE(mem_equal(SND + 0x30000, mem_rptr(0x06040000, 0x40), 0x40));
    EXPECT_EQ(mem_r8(SND + 0x30040), 0); // the recorded size does not limit, the length does
    EXPECT_EQ(mem_r8(SND + 0x500 + 8 + 4), 0x80);
    EXPECT_EQ(mem_r8(SND + 0x40000), 0);
    EXPECT_EQ(mem_r8(SND + 0x500 + 16 + 4), 0);
    // Past the end of sound RAM: cut there, loaded all the same.
    SND_MoveData(0x06040000, 0x100, 3, 0);
    EXPECT_TRUE(mem_equal(SND + 0x7FFF0, mem_rptr(0x06040000, 16), 16));
    EXPECT_EQ(mem_r8(SND), 0);
    EXPECT_EQ(mem_r8(SND + 0x500 + 32 + 4), 0x80);
    // An entry past sound RAM, one after the end marker, no entry: nothing.
    SND_MoveData(0x06040000, 0x10, 2, 1);
    EXPECT_EQ(mem_r8(SND + 0x500 + 24 + 4), 0);
    SND_MoveData(0x06040000, 0x10, 1, 2);
    EXPECT_EQ(mem_r8(SND + 0x50000), 0);
    EXPECT_EQ(mem_r8(SND + 0x500 + 48 + 4), 0);
    // Length 0 marks the area loaded; the type is compared in its low 16 bits.
    SND_MoveData(0x06040000, 0, 0x10001, 0x10000);
    EXPECT_EQ(mem_r8(SND + 0x20000), 0);
    EXPECT_EQ(mem_r8(SND + 0x500 + 4), 0x80);
    EXPECT_TRUE(s_sent.empty());
}

TEST_F(Lib, StatusReadsWriteTheirRecords) {
    g_drv.seq[2].mode = 0;
    g_drv.seq[2].status = 0x83;
    g_drv.seq[5].play_pos = 0x1234;
    mem_w32(0x06002000, 0x5A5A5A5Au);
    SND_GetSeqStat(0x06002000, 10); // player & 7 = 2
    EXPECT_EQ(mem_r32(0x06002000), 0x0000835Au);
    g_drv.seq[2].mode = 1;
    SND_GetSeqStat(0x06002000, 2);
    EXPECT_EQ(mem_r32(0x06002000), 0x0100835Au);
    SND_GetSeqPlayPos(0x06002004, 5);
    EXPECT_EQ(mem_r16(0x06002004), 0x1234);
    EXPECT_EQ(sound_started(), 0);
    EXPECT_EQ(audio_lock_depth_for_test(), 0);
}

TEST_F(Lib, TypicalSoundSetStartSelectsMapAndLoadsMixer) {
    // Map tables: tone bank 0 at 0x10000 (mixer table of two records), map end.
    const u8 maps[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF};
    mem_write(0x06030000, maps, sizeof maps);
    init_record(0, 8);
    SND_Init(0x06001000);
    SND_ChgMap(0);
    EXPECT_EQ(mem_r8(SND + 0x500), 0x00);
    EXPECT_EQ(mem_r8(SND + 0x508), 0xFF);
    // The bank: mixer table at +0x10, velocity curves (its end) at +0x34: two mixers.
    std::vector<u8> bank(0x40, 0);
    bank[1] = 0x10;
    bank[3] = 0x34;
    for (int k = 0; k < 16; k++) bank[0x10 + 18 + k] = u8(0xE0 | k);
    mem_write(0x06040000, bank.data(), u32(bank.size()));
    SND_MoveData(0x06040000, u32(bank.size()), 0, 0);
    SND_ChgMix(0, 1);
    EXPECT_EQ(g_drv.mix_bank, 0x10000u);
    EXPECT_EQ(g_drv.mix[3], 0xE3);
    SND_ChgMix(0, 2); // past the table
    EXPECT_EQ(g_drv.mix[3], 0);
    EXPECT_EQ(sound_take_errors() & SND_ERR_MIXER, SND_ERR_MIXER);
    SND_SetTlVl(14);
    EXPECT_EQ(g_drv.mvol, 14);
}

} // namespace
