// The level sound sets on an act disc: for each set and release, the files that reach each
// sound-RAM area with the fixed lengths, the waits, the effect table and the closing calls.
#include "tests/game/act_disc.h"

namespace {

using namespace act_disc;

std::vector<snd_cmd> s_cmds;
void tap(const snd_cmd *c) {
    s_cmds.push_back(*c);
}

class SoundSet : public ActDisc {
  protected:
    // The base set-up runs before the tap is in place, so its own commands are not recorded.
    void SetUp() override {
        ActDisc::SetUp();
        s_cmds.clear();
        sound_set_command_tap_for_test(tap);
    }
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        ActDisc::TearDown();
    }
    // 1 when the area of that type and id was loaded and begins with n bytes of the file.
    bool area_holds(int type, int id, const std::string &file, u32 n) {
        u32 addr = 0;
        s32 size = 0, loaded = 0;
        // An area that is not found, or whose loaded flag is zero, counts as not holding the file.
        // Only the first n bytes are compared; the size that comes back takes no part.
        if (!sound_find_area(type, id, &addr, &size, &loaded) || !loaded) return false;
        return same_as_file(MEM_SND_RAM + addr, act_file(file), 0, n);
    }
    // The codes in the order sent, without the resets, so a check on the end of the sequence does
    // not depend on them.
    std::vector<u8> codes(void) {
        std::vector<u8> out;
        for (const snd_cmd &c : s_cmds)
            if (c.code != SND_CMD_RESET) out.push_back(c.code);
        return out;
    }
};

// The set has a field of its own because it does not always follow the layout's first digit: 0x4A
// and 0x4B take set 5, while 0x5A takes set 4.
struct zone_case {
    u16 layout;
    int set;
    u32 seq_bytes;
    u32 frames; // 2 a load, 10 a wait
};
const zone_case k_zones[] = {
    {0x1A, 1, 594, 108}, {0x1B, 1, 594, 108}, {0x2A, 2, 372, 108}, {0x3B, 3, 600, 108},
    {0x4A, 5, 600, 78},  {0x4B, 5, 600, 78},  {0x5A, 4, 600, 108}, {0x6A, 6, 594, 98},
    {0x6B, 6, 594, 98},  {0x7A, 7, 544, 108}, {0x7B, 7, 544, 108},
};

TEST_F(SoundSet, ZoneSetsFillTheirAreasWithTheFixedLengths) {
    for (int region : {0, 1, 2}) {
        port_answer_region(region);
        for (const zone_case &z : k_zones) {
            SCOPED_TRACE(testing::Message() << act_name(z.layout) << " region " << region);
            // The set number goes into three file names: layout 0x4A, for example, must load
            // LEV5.MAP, LEV5TONE.BIN and LEV5SEQ.
            const std::string n = std::to_string(z.set);
            gv_wr(GV_map_layout, z.layout);
            // Set to zero for each case, so the count covers one call. The expected totals 108, 98
            // and 78 lie 10 and 30 frames apart, which is one and three waits.
            g_frames = 0;
            s_cmds.clear();
            G_Sound_LoadLevelSet();
            EXPECT_EQ(g_frames, z.frames);
            EXPECT_TRUE(same_as_file(0x060D6010u, act_file("SNDCORE/LEV" + n + ".MAP"), 0, 330));
            EXPECT_TRUE(area_holds(0, 0, "SNDCORE/CORETONE.BIN", 321098));
            EXPECT_TRUE(area_holds(0, 1, "SNDCORE/FMBANK.BIN", 70094));
            EXPECT_TRUE(area_holds(0, 2, "SNDTONE/LEV" + n + "TONE.BIN", 47320));
            EXPECT_TRUE(area_holds(1, 0, "SNDCORE/CORESEQ", 2344));
            EXPECT_TRUE(area_holds(1, 1, "SOUND/LEV" + n + "SEQ", z.seq_bytes));
            // Region 0 with layout 0x7A or 0x7B is the one combination expected without the
            // VELKOKOR.EXB load. The check compares for equality, so there it demands that the
            // area does not hold the file.
            const bool dsp = !(region == 0 && (z.layout == 0x7A || z.layout == 0x7B));
            EXPECT_EQ(area_holds(2, 0, "SNDCORE/VELKOKOR.EXB", 1344), dsp);
            // The loader must give back all its stack on each pass, or the pointer would creep
            // down over the 33 calls.
            EXPECT_EQ(xlat_sp(), 0x07800000u);
        }
    }
}

TEST_F(SoundSet, BossAndDefaultSets) {
    struct other_case {
        u16 layout;
        int region;
        bool boss;
        u32 frames;
    } cases[] = {
        {0x8A, 0, true, 84},  {0x1C, 2, true, 84},  {0x5C, 1, true, 84},
        {0x00, 1, false, 46}, {0x00, 2, false, 46},
    };
    // Boss and default layouts end with the same files in the same areas, so one body checks them
    // all and only the frame count differs: 84 against 46.
    for (const other_case &c : cases) {
        SCOPED_TRACE(testing::Message() << act_name(c.layout) << " region " << c.region);
        port_answer_region(c.region);
        gv_wr(GV_map_layout, c.layout);
        g_frames = 0;
        G_Sound_LoadLevelSet();
        EXPECT_EQ(g_frames, c.frames);
        EXPECT_TRUE(same_as_file(0x060D6010u, act_file("SNDCORE/LEV8.MAP"), 0, 330));
        EXPECT_TRUE(area_holds(0, 0, "SNDCORE/GRAVTONE.BIN", 297648));
        EXPECT_TRUE(area_holds(0, 1, "SNDCORE/FMBANK.BIN", 70094));
        EXPECT_TRUE(area_holds(1, 0, "SNDCORE/GRAVSEQ", 2236));
        EXPECT_TRUE(area_holds(2, 0, "SNDCORE/VELKOKOR.EXB", 1344));
    }
    // The US default set: tone bank 0 gets 100,000 bytes from the area-map file's load on.
    port_answer_region(0);
    // The cases above left a real effect table here. Filling its 330 bytes with 0xE7 removes it,
    // so the byte checked at the end shows whether this call wrote a new one.
    mem_fill(0x060D6010u, 0xE7, 330);
    gv_wr(GV_map_layout, 0);
    g_frames = 0;
    G_Sound_LoadLevelSet();
    // Ten frames fewer than the 46 of the default set in the other two regions.
    EXPECT_EQ(g_frames, 36u);
    EXPECT_TRUE(area_holds(0, 0, "SNDCORE/GRAVMAP.BIN", 0x2A));
    EXPECT_EQ(mem_r8(0x060D6010u), 0xE7) << "no effect table";
}

// Each tail lists the last commands exactly. Region 2 ends with two of them, having neither the
// total volume nor the CD level, and the mono setting does not change which commands are sent.
TEST_F(SoundSet, ClosingCallsByRelease) {
    struct end_case {
        int region, mono;
        std::vector<u8> tail;
    } cases[] = {
        {0, 0, {SND_CMD_TOTAL_VOLUME, SND_CMD_CD_LEVEL, SND_CMD_CD_PAN, SND_CMD_DIRECT_MIDI}},
        {1, 1, {SND_CMD_TOTAL_VOLUME, SND_CMD_CD_LEVEL, SND_CMD_CD_PAN, SND_CMD_DIRECT_MIDI}},
        {2, 0, {SND_CMD_CD_PAN, SND_CMD_DIRECT_MIDI}},
        {2, 1, {SND_CMD_CD_PAN, SND_CMD_DIRECT_MIDI}},
    };
    std::vector<u8> stereo_pan, mono_pan;
    for (const end_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " mono " << c.mono);
        port_answer_region(c.region);
        port_answer_mono(c.mono);
        gv_wr(GV_map_layout, 0x3A);
        s_cmds.clear();
        G_Sound_LoadLevelSet();
        std::vector<u8> got = codes();
        // Guards the iterator arithmetic below: with a tail of 4 there must be at least 6 codes,
        // or end() - 6 would lie before the start of the vector.
        ASSERT_GE(got.size(), c.tail.size() + 2);
        // These two must come directly before the tail, so for region 2 they are the fourth and
        // third codes from the end.
        const std::vector<u8> head = {SND_CMD_CHANGE_EFFECT, SND_CMD_CHANGE_MIXER};
        EXPECT_EQ(
            std::vector<u8>(got.end() - long(c.tail.size() + 2), got.end() - long(c.tail.size())),
            head);
        EXPECT_EQ(std::vector<u8>(got.end() - long(c.tail.size()), got.end()), c.tail);
        // Keeps the pan bytes of region 2 alone, once for mono and once for stereo. If neither
        // case sent a pan command, both vectors would be empty and equal, and the last check would
        // fail.
        for (const snd_cmd &k : s_cmds) {
            if (k.code != SND_CMD_CD_PAN) continue;
            std::vector<u8> pan = {k.p[0], k.p[1]};
            if (c.region == 2 && c.mono) mono_pan = pan;
            if (c.region == 2 && !c.mono) stereo_pan = pan;
        }
        // Taken from the full list, resets included, so the MIDI message must really be the last
        // command of all. The size check above makes sure the list is not empty.
        const snd_cmd &midi = s_cmds.back();
        EXPECT_EQ(midi.p[0], 3);
        EXPECT_EQ(midi.p[1], (2 << 5) | 1);
        EXPECT_EQ(midi.p[2], 32);
    }
    EXPECT_NE(mono_pan, stereo_pan) << "the JP release centres CD audio in mono";
}

} // namespace
