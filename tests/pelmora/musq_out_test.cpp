// The music driver's chip output routines on hand-built track records: channel addressing and
// costs, voices and volumes, frequencies, modulation and volume envelopes, rests and silencing.
#include "pelmora/musq_local.h"
#include "pelmora/pel_sound_local.h"
#include "tests/pelmora/musq_fixture.h"
#include "tests/support/musq_asm.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include "host/log.h"

#include <utility>
#include <vector>

namespace {

// Every record is built at this one RAM address, so a test can run row after row without moving
// the driver's track pointer.
constexpr u32 TRACK = 0x1C70;
constexpr u32 VOICE_BANK = 5;

struct field {
    u32 offset, value;
};

// Each test lays out one record with track(), calls one driver routine and compares take() with
// the exact chip writes. Kit data must be placed before open(), which installs the image; track()
// and the other RAM writes go through d, which only open() sets.
class MusqOut : public MusqTest {
  protected:
    // The current track at TRACK with the given fields (the rest zero).
    void track(std::initializer_list<field> fields) {
        // Rows share the same record, so flags or envelope positions left by the last row would
        // leak into the next one without this clearing.
        for (u32 i = 0; i < MUSQ_TRACK_BYTES; i++) musq_ram_set(d, TRACK + i, 0);
        for (const field &f : fields) musq_ram_set(d, TRACK + f.offset, f.value);
        d->track = TRACK;
    }
    // The log as (port, reg, value) triples, and emptied.
    std::vector<std::array<u32, 3>> take() {
        std::vector<std::array<u32, 3>> out;
        for (const musq_log_entry &e : rig.log) out.push_back({e.port, e.reg, e.value});
        // Emptying the log makes each take() cover just the writes since the one before, which is
        // what lets a test assert that a call wrote nothing.
        rig.log.clear();
        return out;
    }
};

typedef std::vector<std::array<u32, 3>> writes;

// FM channels 4 and up go to port 1, and the low two bits of the channel are added to the
// register: channel 6 turns 0xB0 into 0xB2 on port 1. Flag bit 0x04 mutes the write and costs 73,
// while a PSG channel costs 48 with or without that bit. The value comes back to the caller even
// when nothing is written.
TEST_F(MusqOut, TrackRegisterWritesPickPortAndCost) {
    open();
    struct row {
        u32 channel, flags;
        writes want;
        int cost;
    } rows[] = {
        {0, 0x80, {{0, 0xB0, 0x33}}, 147 + 10},
        {2, 0x80, {{0, 0xB2, 0x33}}, 147 + 10},
        {4, 0x80, {{1, 0xB0, 0x33}}, 159 + 10},
        {6, 0x80, {{1, 0xB2, 0x33}}, 159 + 10},
        {0xA0, 0x80, {}, 48},
        {1, 0x84, {}, 73},
        {0xC0, 0x84, {}, 48},
    };
    for (const row &r : rows) {
        track({{MUSQ_TR_FLAGS, r.flags}, {MUSQ_TR_CHANNEL, r.channel}});
        // The count accumulates over calls, so it starts from zero to measure this row alone.
        d->cycles = 0;
        EXPECT_EQ(musq_ym_track(d, 0xB0, 0x33), 0x33u);
        EXPECT_EQ(take(), r.want) << "channel " << r.channel;
        EXPECT_EQ(d->cycles, r.cost) << "channel " << r.channel;
    }
}

// Bit 7 of a level byte marks a carrier. Only then is the volume added, and the sum is cut to
// seven bits: 0x9C + 0x08 = 0xA4 gives 0x24, and 0xF8 + 0x10 = 0x108 gives 0x08. An unmarked 0x10
// is sent as it stands.
TEST_F(MusqOut, TotalLevelsAddTheVolumeToCarriersOnly) {
    open();
    struct row {
        u8 tl[4];
        u32 volume;
        u32 want[4];
    } rows[] = {
        {{0x9C, 0x10, 0x9C, 0x10}, 0x08, {0x24, 0x10, 0x24, 0x10}},
        {{0xF8, 0x10, 0x00, 0x7F}, 0x10, {0x08, 0x10, 0x00, 0x7F}}, // a quiet carrier wraps loud
        {{0x80, 0xFF, 0x81, 0x7F}, 0x7F, {0x7F, 0x7E, 0x00, 0x7F}},
    };
    for (const row &r : rows) {
        const u32 tl = 0x1800;
        // The levels are read through the address in the record, stored low byte first, and go to
        // registers 0x40, 0x48, 0x44 and 0x4C plus the channel offset, not in rising order.
        for (u32 i = 0; i < 4; i++) musq_ram_set(d, tl + i, r.tl[i]);
        track({{MUSQ_TR_FLAGS, 0x80},
               {MUSQ_TR_CHANNEL, 1},
               {MUSQ_TR_VOLUME, r.volume},
               {MUSQ_TR_TL_ADDR, tl & 0xFF},
               {MUSQ_TR_TL_ADDR + 1, tl >> 8}});
        musq_send_tl(d);
        EXPECT_EQ(take(), (writes{{0, 0x41, r.want[0]},
                                  {0, 0x49, r.want[1]},
                                  {0, 0x45, r.want[2]},
                                  {0, 0x4D, r.want[3]}}));
    }
}

TEST_F(MusqOut, VoiceGoesThroughTheRegisterTables) {
    pel_cart_bytes voice(25);
    // The values run from 0x11 to 0x59, all different and all below 0x80, so a swapped register
    // shows up and no level counts as a carrier until byte 21 is changed.
    for (u32 k = 0; k < 25; k++) voice[k] = u8(0x11 + 3 * k);
    voice[21] = 0x90; // a carrier
    musq_asm_bank(&kit, VOICE_BANK, 0x8100, voice);
    open();
    // The voice address is only meaningful together with the bank, so this has to match the bank
    // the kit put the voice in.
    d->bank = VOICE_BANK;
    track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 5}, {MUSQ_TR_PAN, 0xC0}, {MUSQ_TR_VOLUME, 3}});
    musq_send_voice(d, 0x8100);
    // The pan byte comes from the track record, not the voice, and is sent first. Channel 5 is
    // port 1 with offset 1, hence 0xB4 + 1.
    writes want = {{1, 0xB5, 0xC0}};
    const u32 bases[21] = {0xB0, 0x30, 0x38, 0x34, 0x3C, 0x50, 0x58, 0x54, 0x5C, 0x60, 0x68,
                           0x64, 0x6C, 0x70, 0x78, 0x74, 0x7C, 0x80, 0x88, 0x84, 0x8C};
    for (u32 k = 0; k < 21; k++) want.push_back({1, bases[k] + 1, voice[k]});
    // Byte 21 is 0x90 and the volume 3, so the carrier rule gives 0x93 & 0x7F = 0x13. The other
    // three levels pass unchanged.
    want.push_back({1, 0x41, 0x13});
    want.push_back({1, 0x49, voice[22]});
    want.push_back({1, 0x45, voice[23]});
    want.push_back({1, 0x4D, voice[24]});
    EXPECT_EQ(take(), want);
    EXPECT_EQ(musq_tr(d, MUSQ_TR_FB_ALG), voice[0]);
    // The record keeps the address of the four level bytes, 21 into the voice, which is where
    // musq_send_tl looks for them when it sends levels again.
    EXPECT_EQ(musq_tr16(d, MUSQ_TR_TL_ADDR), 0x8100u + 21);

    // A PSG track reads the voice and keeps its TL address, but writes nothing.
    track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 0xA0}});
    musq_send_voice(d, 0x8100);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(musq_tr16(d, MUSQ_TR_TL_ADDR), 0x8100u + 21);
}

TEST_F(MusqOut, VoiceOfAnotherSongComesFromItsHeader) {
    pel_cart_bytes voices(25 * 4);
    // The first bytes of the four voices come out as 1, 176, 95 and 14, so the last check can tell
    // which voice was picked.
    for (size_t i = 0; i < voices.size(); i++) voices[i] = u8(i * 7 + 1);
    musq_asm_bank(&kit, VOICE_BANK, 0x8300, voices);
    musq_asm_bank16(&kit, VOICE_BANK, 0x8200, 0x8300); // song 2's header: its voice table
    musq_asm_song(&kit, 2, VOICE_BANK, 0x8200);
    open();
    d->bank = VOICE_BANK;
    // The two 0x83 bytes count differently. As a voice it means number 3, at 0x8300 + 75; as a
    // song it means the table entry with index 2, which the kit filled above.
    track(
        {{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 0}, {MUSQ_TR_VOICE, 0x83}, {MUSQ_TR_SONG, 0x83}});
    musq_voice_other_song(d);
    const writes got = take();
    // A direct send of the expected voice serves as the reference. Its 26 writes are the pan, 21
    // voice registers and four levels, so entry 1 holds the voice's first byte.
    musq_send_voice(d, 0x8300 + 3 * 25);
    EXPECT_EQ(got, take());
    ASSERT_EQ(got.size(), 26u);
    EXPECT_EQ(got[1][2], voices[3 * 25]);
}

// The four bytes go to 0x90, 0x98, 0x94 and 0x9C plus the channel offset. The position ends on the
// last byte used, not after it, and the fifth byte must not reach the chip.
TEST_F(MusqOut, SsgBytesLeaveThePositionOnTheFourth) {
    const u32 at = musq_asm_ram_data(&kit, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E});
    open();
    track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 2}});
    d->pos = u16(at);
    musq_send_ssg(d);
    EXPECT_EQ(take(), (writes{{0, 0x92, 0x0A}, {0, 0x9A, 0x0B}, {0, 0x96, 0x0C}, {0, 0x9E, 0x0D}}));
    EXPECT_EQ(d->pos, at + 3);
}

TEST_F(MusqOut, FrequencyRegistersAndTheFm3Operators) {
    open();
    track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 4}});
    // The high byte has to go out first, because the YM2612 holds it back until the low byte is
    // written and then applies both together.
    musq_fm_freq_out(d, 0x2345);
    EXPECT_EQ(take(), (writes{{1, 0xA4, 0x23}, {1, 0xA0, 0x45}}));

    track({{MUSQ_TR_FLAGS, 0x84}, {MUSQ_TR_CHANNEL, 4}});
    musq_fm_freq_out(d, 0x2345);
    EXPECT_TRUE(take().empty());

    // Special mode on FM3: the track frequency plus the four offsets flag FE keeps at 0x0EE7,
    // whatever the data position points at.
    const u16 offsets[4] = {1, 0x0100, 3, 0xFFFF};
    // Each offset is added to the record's 0x2345 as a 16-bit sum, so 0xFFFF acts as -1 and gives
    // 0x2344, and 0x0100 gives 0x2445.
    for (u32 i = 0; i < 4; i++) musq_ram_set16(d, MUSQ_T_FM3_OFFSETS + 2 * i, offsets[i]);
    track({{MUSQ_TR_FLAGS, 0x81},
           {MUSQ_TR_CHANNEL, 2},
           {MUSQ_TR_FREQ, 0x45},
           {MUSQ_TR_FREQ + 1, 0x23}});
    d->pos = 0x1800;
    // These bytes are a decoy: offsets read from the data position would add 0x7777 and spoil all
    // four sums.
    for (u32 i = 0; i < 8; i++) musq_ram_set(d, 0x1800 + i, 0x77);
    // The argument 0x1111 appears nowhere in the expected writes, since this mode takes its base
    // frequency from the record.
    musq_fm_freq_out(d, 0x1111);
    EXPECT_EQ(take(), (writes{{0, 0xAD, 0x23},
                              {0, 0xA9, 0x46},
                              {0, 0xAE, 0x24},
                              {0, 0xAA, 0x45},
                              {0, 0xAC, 0x23},
                              {0, 0xA8, 0x48},
                              {0, 0xA6, 0x23},
                              {0, 0xA2, 0x44}}));

    // Special mode on another channel is the normal case.
    track({{MUSQ_TR_FLAGS, 0x81}, {MUSQ_TR_CHANNEL, 1}});
    musq_fm_freq_out(d, 0x0102);
    EXPECT_EQ(take(), (writes{{0, 0xA5, 0x01}, {0, 0xA1, 0x02}}));
}

// Offsets the modulation gives a frequency on successive ticks of a note.
std::vector<int> mod_run(pel_musq *d, int ticks) {
    std::vector<int> out;
    for (int t = 0; t < ticks; t++) {
        // The frequency starts afresh on each tick, so the result is the whole offset at that
        // moment rather than a running sum. The signed cast turns 0x0FFB - 0x1000 into -5.
        u16 f = 0x1000;
        EXPECT_EQ(musq_mod_update(d, &f), 1);
        out.push_back(s16(u16(f - 0x1000)));
    }
    return out;
}

TEST_F(MusqOut, PlainModulationWaitsStepsAndTurns) {
    // The four bytes are wait, speed, step and step count. With {3, 1, 5, 4} the third tick is the
    // first to move; the first run takes half the count, up to 10, and later runs take all four
    // steps, down to -10 and up again.
    const u32 params[3] = {musq_asm_ram_data(&kit, {3, 1, 5, 4}),
                           musq_asm_ram_data(&kit, {0, 1, 1, 0}),
                           musq_asm_ram_data(&kit, {1, 0, 1, 0})};
    open();
    // The accumulator starts with junk, so the zeros at the head of each run show that
    // musq_mod_init cleared it.
    auto start = [&](u32 p) {
        track({{MUSQ_TR_FLAGS, 0x80},
               {MUSQ_TR_CHANNEL, 0},
               {MUSQ_TR_MOD, 0x80},
               {MUSQ_TR_MOD_ADDR, p & 0xFF},
               {MUSQ_TR_MOD_ADDR + 1, p >> 8},
               {MUSQ_TR_MOD_ACC, 0x55}});
        musq_mod_init(d);
    };
    start(params[0]);
    EXPECT_EQ(mod_run(d, 12), (std::vector<int>{0, 0, 5, 10, 5, 0, -5, -10, -5, 0, 5, 10}));

    // Wait 0 holds for 255 ticks; speed 0 steps every 256.
    for (u32 p : {params[1], params[2]}) {
        start(p);
        const std::vector<int> got = mod_run(d, 257);
        EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 255), std::vector<int>(255, 0));
        EXPECT_EQ(got[255], 1);
    }

    // A tied note keeps its modulation running.
    start(params[0]);
    // Three ticks reach offset 5. With the tie bit 0x02 set, musq_mod_init must leave the state
    // alone so that the next tick gives 10; a restart would give 0.
    mod_run(d, 3);
    musq_tr_set(d, MUSQ_TR_FLAGS, 0x82);
    musq_mod_init(d);
    EXPECT_EQ(mod_run(d, 1), (std::vector<int>{10}));
}

// Bytes 0x80 to 0x84 are commands, and the others are signed values multiplied by the multiplier
// plus one: 0x90 is -112, or -224 with multiplier 1. In the last row the multiplier becomes 2, so
// 0x02 gives 6 and 0x7F gives 381.
TEST_F(MusqOut, ModulationEnvelopes) {
    // Operands of 0x82 and 0x84 are RAM bytes at position + 1.
    musq_asm_ram(&kit, 0x0001, {2, 3});
    // The operands come from low driver RAM and not from the envelope: a command at position 0
    // reads RAM[1] and one at position 1 reads RAM[2].
    struct row {
        pel_cart_bytes env;
        u32 multiplier;
        std::vector<int> want; // 9999: the envelope ended
    } rows[] = {
        {{0x90}, 0, {-112}},
        {{0x90}, 1, {-224}},
        {{0x05, 0x85, 0x80}, 0, {5, -123, 5, -123}},
        {{0x02, 0x81}, 0, {2, 9999, 9999}},
        {{0x01, 0x83}, 0, {1, 9999}},
        {{0x01, 0x82, 0x07, 0x09}, 0, {1, 9}},   // jumps to RAM[2] = 3, not 7
        {{0x84, 0x40, 0x02, 0x7F}, 0, {6, 381}}, // multiplier += RAM[1] = 2
    };
    std::vector<u32> at;
    for (u32 i = 0; i < std::size(rows); i++)
        at.push_back(musq_asm_mod_env(&kit, i + 1, rows[i].env));
    open();
    for (u32 i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        track({{MUSQ_TR_FLAGS, 0x80},
               {MUSQ_TR_CHANNEL, 0},
               {MUSQ_TR_MOD, i + 1},
               {MUSQ_TR_MOD_ACC, r.multiplier}});
        std::vector<int> got;
        // The row with two 9999 entries calls again after the end, to show that a finished
        // envelope stays finished.
        for (size_t t = 0; t < r.want.size(); t++) {
            u16 f = 0x1000;
            if (musq_mod_update(d, &f))
                got.push_back(s16(u16(f - 0x1000)));
            else
                got.push_back(9999);
        }
        EXPECT_EQ(got, r.want) << "envelope " << i + 1;
        EXPECT_EQ((musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_MOD_END) != 0, r.want.back() == 9999);
    }
}

// The command set differs from the modulation envelopes: here 0x90 is a jump, where there it is
// the value -112. At position 1 it reads RAM[2] = 3 and goes on with the byte at index 3, which is
// 6.
TEST_F(MusqOut, VolumeEnvelopes) {
    musq_asm_ram(&kit, 0x0002, {3});
    const u32 hold = musq_asm_ram_data(&kit, {0x02, 0x04, 0x81});
    const u32 jump = musq_asm_ram_data(&kit, {0x01, 0x90, 0x05, 0x06}); // to RAM[2] = 3
    const u32 loop = musq_asm_ram_data(&kit, {0x07, 0x80});
    const u32 stop = musq_asm_ram_data(&kit, {0x03, 0x83});
    open();
    struct row {
        u32 env, channel;
        std::vector<int> want; // -1: held or stopped
    } rows[] = {
        {hold, 0xA0, {2, 4, -1, -1}},
        {jump, 0xA0, {1, 6}},
        {loop, 0xA0, {7, 7, 7}},
        {stop, 0xC0, {3, -1}},
    };
    for (const row &r : rows) {
        track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, r.channel}});
        std::vector<int> got;
        for (size_t t = 0; t < r.want.size(); t++) {
            // The filler 0xEE would show in the results if the routine reported a value without
            // storing one.
            u8 v = 0xEE;
            got.push_back(musq_vol_env(d, r.env, &v) ? -1 : v);
        }
        EXPECT_EQ(got, r.want);
        // Holding and stopping both set the rest flag, so the flag alone does not tell them apart;
        // the chip writes checked after the loop do.
        EXPECT_EQ((musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_REST) != 0, r.want.back() == -1);
    }
    // The stop rests the channel; the hold writes nothing.
    EXPECT_EQ(take(), (writes{{2, 0, 0xDF}}));
}

// Both envelopes hold nothing but commands: 0x80 loops straight back to itself, and 0x84 changes
// the multiplier before the same loop. The driver has to give up on them, or the call would never
// return.
TEST_F(MusqOut, EnvelopesThatNeverGiveAValueEnd) {
    const u32 vol = musq_asm_vol_env(&kit, 1, {0x80});
    musq_asm_mod_env(&kit, 1, {0x84, 0x00, 0x80});
    open();
    v3d_warn_reset();
    const std::string err = test_stderr_of([&] {
        // Two rounds of two failing calls make four occasions to warn, yet the line may appear
        // once, so both envelope kinds share one warning.
        for (int round = 0; round < 2; round++) {
            track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 0}, {MUSQ_TR_MOD, 1}});
            u16 f = 0x1000;
            EXPECT_EQ(musq_mod_update(d, &f), 0);
            EXPECT_EQ(f, 0x1000);
            EXPECT_TRUE(musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_MOD_END);
            track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 0xA0}});
            u8 v = 0;
            EXPECT_EQ(musq_vol_env(d, vol, &v), 1);
            EXPECT_TRUE(musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_REST);
        }
    });
    const std::string line = "pelmora music: an envelope never gives a value";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << "warned more than once: " << err;
    EXPECT_TRUE(take().empty());
}

// A PSG rest writes the channel byte plus 0x1F, so 0xA0 gives 0xBF. Flag bit 0x01 adds a further
// 0xFF, and bit 0x04 suppresses the writes. The mark argument sets bit 0x10 even when nothing is
// written, on a muted or an FM track.
TEST_F(MusqOut, RestsKeyOffsAndSilencing) {
    open();
    struct rest_row {
        u32 flags, channel;
        int mark;
        writes want;
        u32 flags_after;
    } rests[] = {
        {0x80, 0xA0, 1, {{2, 0, 0xBF}}, 0x90},
        {0x81, 0xE0, 0, {{2, 0, 0xFF}, {2, 0, 0xFF}}, 0x81},
        {0x84, 0xC0, 1, {}, 0x94},
        {0x84, 0xC0, 0, {}, 0x84},
        {0x80, 0x01, 1, {}, 0x90},
    };
    for (const rest_row &r : rests) {
        track({{MUSQ_TR_FLAGS, r.flags}, {MUSQ_TR_CHANNEL, r.channel}});
        musq_psg_rest_at(d, r.mark);
        EXPECT_EQ(take(), r.want) << "flags " << r.flags << " channel " << r.channel;
        EXPECT_EQ(musq_tr(d, MUSQ_TR_FLAGS), r.flags_after);
    }

    // Key-off goes to register 0x28 on port 0 for channels of either port, with the channel byte
    // as its value. A tied (0x02) or muted (0x04) track skips it.
    struct key_row {
        u32 flags, channel;
        writes want;
        int cost;
    } keys[] = {
        {0x80, 0x02, {{0, 0x28, 0x02}}, 158},
        {0x80, 0x05, {{0, 0x28, 0x05}}, 158},
        {0x82, 0x02, {}, 54},
        {0x84, 0x02, {}, 54},
        {0x80, 0xA0, {}, 86},
    };
    for (const key_row &r : keys) {
        track({{MUSQ_TR_FLAGS, r.flags}, {MUSQ_TR_CHANNEL, r.channel}});
        d->cycles = 0;
        musq_key_off(d);
        EXPECT_EQ(take(), r.want);
        EXPECT_EQ(d->cycles, r.cost);
    }

    // Release rates go to their fastest and levels to their quietest before the key-off, so no
    // tail is left sounding.
    track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 5}});
    musq_fm_silence(d);
    EXPECT_EQ(take(), (writes{{1, 0x81, 0xFF},
                              {1, 0x85, 0xFF},
                              {1, 0x89, 0xFF},
                              {1, 0x8D, 0xFF},
                              {1, 0x41, 0x7F},
                              {1, 0x45, 0x7F},
                              {1, 0x49, 0x7F},
                              {1, 0x4D, 0x7F},
                              {0, 0x28, 0x05}}));
    // Muting stops the register writes but not this key-off, unlike musq_key_off itself, which
    // sends nothing for flags 0x84.
    track({{MUSQ_TR_FLAGS, 0x84}, {MUSQ_TR_CHANNEL, 5}});
    musq_fm_silence(d);
    EXPECT_EQ(take(), (writes{{0, 0x28, 0x05}}));
    track({{MUSQ_TR_FLAGS, 0x80}, {MUSQ_TR_CHANNEL, 0x80}});
    musq_fm_silence(d);
    EXPECT_TRUE(take().empty());
}

// Queued writes are stamped with time base plus cycles: the first at 1000 + 7 + 58 = 1065, the
// others 36 apart. The last falls 166 into the routine, inside its total cost of 228.
TEST_F(MusqOut, PsgSilenceIsTimedWithinItsCost) {
    open();
    // The effect mode byte decides the owner recorded with each write, so these four must carry
    // owner 1.
    musq_ram_set(d, MUSQ_V_EFFECT_MODE, 1);
    d->queue_on = 1;
    d->time_base = 1000;
    d->cycles = 7;
    musq_psg_silence(d);
    d->queue_on = 0;
    ASSERT_EQ(d->queue_len, 4);
    const u32 times[4] = {1065, 1101, 1137, 1173};
    const u32 bytes[4] = {0x9F, 0xBF, 0xDF, 0xFF};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(d->queue[i].time, times[i]);
        EXPECT_EQ(d->queue[i].value, bytes[i]);
        EXPECT_EQ(d->queue[i].port, MUSQ_PORT_PSG);
        EXPECT_EQ(d->queue[i].owner, 1);
    }
    EXPECT_EQ(d->cycles, 7 + 228);
    // Queued writes stay out of the log until musq_flush sends them in order.
    EXPECT_TRUE(take().empty());
    musq_flush(d);
    EXPECT_EQ(take(), (writes{{2, 0, 0x9F}, {2, 0, 0xBF}, {2, 0, 0xDF}, {2, 0, 0xFF}}));
}

TEST_F(MusqOut, StopAllSilencesEverythingInOrder) {
    open();
    // A nonzero fill over the whole area separates what the stop clears from what it leaves alone.
    for (u32 a = 0x1C00; a < 0x2000; a++) musq_ram_set(d, a, 0x5A);
    musq_stop_all(d);
    writes want;
    for (int i = 0; i < 6; i++) {
        // The second byte of each pair is the channel: bit 2 chooses the port and the low two bits
        // the register offset. Channel 5 gives port 1, offset 1.
        const u32 ch = MUSQ_ASM_FM_PAIRS[2 * i + 1];
        const u32 port = ch & 4 ? 1 : 0, off = ch & 3;
        for (u32 base = 0x80; base <= 0x8C; base += 4) want.push_back({port, base + off, 0xFF});
        for (u32 base = 0x40; base <= 0x4C; base += 4) want.push_back({port, base + off, 0x7F});
        want.push_back({0, 0x28, ch});
        for (u32 base = 0x90; base <= 0x9C; base += 4) want.push_back({port, base + off, 0});
    }
    for (u32 b : {0x9Fu, 0xBFu, 0xDFu, 0xFFu}) want.push_back({2, 0, b});
    // Once FM and PSG are quiet, register 0x2B turns the YM2612's DAC off and 0x27 resets its
    // timer and channel 3 mode.
    want.push_back({0, 0x2B, 0});
    want.push_back({0, 0x27, 0});
    EXPECT_EQ(take(), want);
    EXPECT_EQ(d->track, 0x06A1);
    EXPECT_EQ(musq_ram(d, MUSQ_V_SPEEDUP), 0);
    EXPECT_EQ(musq_ram(d, MUSQ_V_COMMAND), 0);
    EXPECT_EQ(musq_ram(d, 0x1C0C), 0x5A); // the mailbox is kept
    EXPECT_EQ(musq_ram(d, 0x1FD4), 0x5A);
    for (u32 a = MUSQ_CLEAR_FROM; a <= MUSQ_CLEAR_TO; a++) ASSERT_EQ(musq_ram(d, a), 0) << a;
}

// A full queue loses nothing but does break the order: the six surplus writes reach the chip at
// once, ahead of the older ones still waiting for musq_flush.
TEST_F(MusqOut, AFullQueueSendsTheSurplusAtOnce) {
    open();
    d->queue_on = 1;
    for (u32 i = 0; i < MUSQ_QUEUE_MAX + 6; i++) musq_chip_write(d, 0, 0x30, i & 0xFF);
    d->queue_on = 0;
    EXPECT_EQ(d->queue_len, MUSQ_QUEUE_MAX);
    const writes direct = take();
    ASSERT_EQ(direct.size(), 6u);
    // Values count up from 0, so the first direct write carries the index just past the last
    // queued one, cut to a byte.
    EXPECT_EQ(direct[0][2], MUSQ_QUEUE_MAX & 0xFF);
    musq_flush(d);
    EXPECT_EQ(take().size(), size_t(MUSQ_QUEUE_MAX));
}

} // namespace
