// The music driver's core: its RAM image and address map, the tick's cycle accounting and
// write timing, the owner bits, the DPCM drums and the raw voice sample, on the kit's data.
#include "pelmora/musq_local.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_sound_local.h"
#include "tests/pelmora/musq_fixture.h"
#include "tests/support/musq_asm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Cycles that one output sample adds to the main loop's budget and to the queue clock. The tests
// divide by it to turn a cycle count into a number of samples.
constexpr double SAMPLE = 67.2;

// Tests change kit first and call open() after, because the driver copies its RAM from the
// cartridge when it is created. They then drive d, and rig.log collects each chip write with the
// sample at which it landed. In the log, ports 0 and 1 are the two halves of the FM chip and port
// 2 is the PSG.
class MusqCore : public MusqTest {
  protected:
    // Runs samples until the main loop rests idle in state 1.
    void settle() {
        // The limit of 100 makes a driver that never comes to rest fail the assertion instead of
        // hanging the run. The log is emptied last, so a test that settles first sees only the
        // writes it causes itself.
        for (int i = 0; i < 100 && !pel_musq_idle(d); i++) pel_musq_main(d);
        ASSERT_TRUE(pel_musq_idle(d));
        rig.log.clear();
    }
    // Keeps the order of the log and drops all but the DAC's data (0x2A) and its switch (0x2B), so
    // music writes that fall between two sample bytes do not disturb the counts.
    musq_log dac_writes() const {
        musq_log out;
        for (const musq_log_entry &e : rig.log)
            if (e.port == 0 && (e.reg == 0x2A || e.reg == 0x2B)) out.push_back(e);
        return out;
    }
};

TEST_F(MusqCore, NoDriverWithoutCartridge) {
    EXPECT_EQ(pel_musq_create(nullptr, nullptr), nullptr);
}

TEST_F(MusqCore, ResetFillsTheRamFromTheCartridge) {
    kit.img = pel_cart_image(7);
    open();
    // Starts as zeros, so a RAM byte outside the two copied blocks and the two cells set below
    // must read zero after a reset.
    std::vector<u8> want(MUSQ_RAM_BYTES, 0);
    for (u32 i = 0; i < MUSQ_PROGRAM_BYTES; i++) want[i] = kit.img[MUSQ_PROGRAM_ROM + i];
    for (u32 i = 0; i < MUSQ_DATA_BYTES; i++) want[MUSQ_DATA_AT + i] = kit.img[MUSQ_DATA_ROM + i];
    want[0x1C3E] = 25;
    want[0x1C04] = 5;
    // The first round checks the RAM as open() left it, the second as pel_musq_reset left it after
    // each byte and field had been overwritten.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(std::vector<u8>(d->ram, d->ram + MUSQ_RAM_BYTES), want);
        EXPECT_EQ(d->state, 0);
        EXPECT_EQ(d->ticks_on, 1);
        EXPECT_EQ(d->owners, 0);
        EXPECT_EQ(d->queue_len, 0);
        // A reset after play starts again from the same image.
        for (u32 a = 0; a < MUSQ_RAM_BYTES; a++) d->ram[a] = u8(a * 31);
        d->owners = 0x7FF;
        d->state = 5;
        d->ticks_on = 0;
        d->queue_len = 3;
        pel_musq_reset(d);
    }
}

TEST_F(MusqCore, AddressMapAndBankWindow) {
    kit.img = pel_cart_image(3);
    open();
    // Mixing the high address byte into the low one makes neighbouring bytes and equal offsets in
    // neighbouring pages differ, so a wrong mirror or an address one off shows. The fill must come
    // before the table below, whose wanted values are read from this RAM.
    for (u32 a = 0; a < MUSQ_RAM_BYTES; a++) d->ram[a] = u8(a ^ (a >> 8) ^ 0x5A);
    // From 0x8000 up, a read takes image byte bank * 0x8000 + (address & 0x7FFF): bank 127 at
    // 0x9234 gives 0x3F8000 + 0x1234 = 0x3F9234. Below 0x4000 the 8 KiB of RAM appears twice, and
    // from 0x4000 to 0x7FFF a read gives 0xFF.
    struct row {
        int bank;
        u32 address;
        u32 want;
    } rows[] = {
        {0, 0x0000, d->ram[0]},
        {0, 0x1FFF, d->ram[0x1FFF]},
        {0, 0x2000, d->ram[0]},
        {0, 0x3C0A, d->ram[0x1C0A]},
        {0, 0x4000, 0xFF},
        {0, 0x7FFF, 0xFF},
        {0, 0x8000, kit.img[0]},
        {31, 0x8000, kit.img[0xF8000]},
        {31, 0xFFFF, kit.img[0xFFFFF]},
        {127, 0x9234, kit.img[0x3F9234]},
        {128, 0x9234, kit.img[0x1234]},  // the window wraps at the image's 4 MiB
        {-1, 0x8001, kit.img[0x3F8001]}, // a bank from bad data is masked too
        {5, 0x18000, kit.img[0x28000]},  // addresses are 16 bits
    };
    for (const row &r : rows) {
        d->bank = r.bank;
        EXPECT_EQ(musq_rd(d, r.address), r.want) << r.bank << " " << std::hex << r.address;
    }
    d->bank = 2;
    EXPECT_EQ(musq_rdw(d, 0x8010), kit.img[0x10010] | (kit.img[0x10011] << 8));
    // A word is two separate byte reads, low byte first, so each half goes through the map by
    // itself. At 0xFFFF the high byte comes from address 0, which is RAM; at 0x3FFF the low byte
    // is the last one of the RAM's mirror and the high byte is the 0xFF read at 0x4000.
    EXPECT_EQ(musq_rdw(d, 0xFFFF), kit.img[0x17FFF] | (d->ram[0] << 8u));
    EXPECT_EQ(musq_rdw(d, 0x3FFF), d->ram[0x1FFF] | 0xFF00u);
}

TEST_F(MusqCore, MailboxAndMirroredReads) {
    open();
    pel_musq_mailbox(d, 0, 0x81);
    pel_musq_mailbox(d, 2, 0x83);
    // Slots 0 to 2 lie at 0x1C0A plus the slot. Slots 3 and -1 would fall on 0x1C0D and 0x1C09,
    // the cells on either side, and those must stay zero.
    pel_musq_mailbox(d, 3, 0x99);
    pel_musq_mailbox(d, -1, 0x99);
    EXPECT_EQ(pel_musq_read(d, 0x1C0A), 0x81u);
    EXPECT_EQ(pel_musq_read(d, 0x3C0A), 0x81u);
    EXPECT_EQ(pel_musq_read(d, 0x1C0B), 0u);
    EXPECT_EQ(pel_musq_read(d, 0x1C0C), 0x83u);
    EXPECT_EQ(pel_musq_read(d, 0x1C0D), 0u);
    EXPECT_EQ(pel_musq_read(d, 0x1C09), 0u);
    pel_musq_set_speedup(d, 8);
    pel_musq_set_pause(d, 0x80);
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_SPEEDUP), 8u);
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_PAUSE), 0x80u);
}

// A pause request's tick writes the PSG silence 58, 94, 130 and 166 cycles into the routine:
// each write reaches the chip at the first sample at which the queue clock (x, then 67.2 more
// each sample) has reached its time.
TEST_F(MusqCore, QueuedWritesLandByTheirTime) {
    open();
    // The time base is 1780 plus whatever busy time is left, and a negative rest counts as none:
    // 200 gives 1980, -50 still gives 1780. 228 is the highest busy value at which a tick still
    // runs.
    struct row {
        double x;
        double busy;
        int base; // time base
    } rows[] = {
        {0.0, 0, 1780},    {20.5, 0, 1780},   {67.1, 0, 1780},
        {10.0, 200, 1980}, {10.0, -50, 1780}, {10.0, 228, 2008},
    };
    for (const row &r : rows) {
        // Each row gets a new rig, so budget, clock and log start alike. d pointed into the closed
        // rig and has to be fetched again before it is used.
        musq_rig_close(&rig);
        ASSERT_TRUE(musq_rig_open(&rig));
        d = rig.d;
        settle();
        d->busy = r.busy;
        pel_musq_set_pause(d, 1);
        const u64 tick = d->samples;
        pel_musq_vint(d, r.x);
        EXPECT_EQ(d->time_base, r.base);
        EXPECT_TRUE(rig.log.empty()); // nothing reaches a chip before its time
        ASSERT_GE(d->queue_len, 4);
        ASSERT_EQ(d->queue[0].value, 0x9F);
        std::vector<u32> times;
        for (int i = 0; i < d->queue_len; i++) times.push_back(d->queue[i].time);
        for (int i = 1; i < 4; i++) EXPECT_EQ(times[i] - times[i - 1], 36u);
        EXPECT_GT(times[0], u32(r.base));
        musq_rig_run(&rig, 200);
        ASSERT_EQ(rig.log.size(), times.size());
        // For example, a write due at cycle 2000 in a tick that came at x = 20 waits for ceil(1980
        // / 67.2) = 30 samples. The 200 samples run above are 13,440 cycles, enough to empty the
        // queue.
        for (size_t i = 0; i < times.size(); i++)
            EXPECT_EQ(double(rig.log[i].sample - tick), std::ceil((times[i] - r.x) / SAMPLE))
                << "x " << r.x << " write " << i;
        // The tick turns the request 1 into 2, the state of being paused. Other tests set 2
        // directly to get a tick that updates no music and has a fixed cost.
        EXPECT_EQ(pel_musq_read(d, MUSQ_V_PAUSE), 2u);
    }

    // A write 0.1 cycle either side of a sample's clock.
    for (double dx : {-0.1, 0.1}) {
        musq_rig_close(&rig);
        ASSERT_TRUE(musq_rig_open(&rig));
        d = rig.d;
        settle();
        pel_musq_set_pause(d, 1);
        pel_musq_vint(d, 0);
        // This first tick only serves to learn the time of the first write. Its queue is then
        // flushed and the log cleared, and the pause is requested again because the tick has
        // already turned it into 2.
        const u32 t = d->queue[0].time;
        musq_flush(d);
        rig.log.clear();
        pel_musq_set_pause(d, 1);
        // With this x the clock reads t + dx at the 29th sample after the tick. At +0.1 the write
        // is due and lands there; at -0.1 it has to wait for the 30th. The value 29 is tied to t:
        // if the cost of the tick changes, the check that x lies within one sample fails first.
        const double x = t - 29 * SAMPLE + dx;
        ASSERT_TRUE(x > 0 && x < SAMPLE);
        const u64 tick = d->samples;
        // With no busy time the time base is 1780 again, as in the tick that gave t, so the first
        // write gets the same time.
        d->busy = 0;
        pel_musq_vint(d, x);
        musq_rig_run(&rig, 40);
        ASSERT_FALSE(rig.log.empty());
        EXPECT_EQ(rig.log[0].sample - tick, dx > 0 ? 29u : 30u);
    }
}

TEST_F(MusqCore, PauseSilencesAndResumeRestoresPans) {
    open();
    typedef std::vector<std::array<u32, 3>> writes;
    auto frame = [&] {
        rig.log.clear();
        musq_rig_frame(&rig, 0, 888);
        writes out;
        for (const musq_log_entry &e : rig.log) out.push_back({e.port, e.reg, e.value});
        return out;
    };
    // Channels 0 to 2 use port 0 and registers 0xB4 plus the channel, channels 4 and 5 use port 1
    // and 0xB4 plus the channel less 4. The record with flags 0x84 is passed over in both resumes
    // below; channel 2 takes its pan from the effect record at 0x1DF0 instead. The last record is
    // on a PSG channel and has no pan to restore.
    struct trk {
        u32 at, flags, channel, pan;
    } tracks[] = {
        {0x1C70, 0x80, 0, 0xC0}, {0x1CA0, 0x00, 1, 0x80},    {0x1CD0, 0x84, 2, 0xC0},
        {0x1D00, 0x80, 4, 0x40}, {0x1D30, 0x00, 5, 0x00},    {0x1DF0, 0x80, 2, 0x80},
        {0x1E20, 0x00, 4, 0xC0}, {0x1EB0, 0x80, 0xA0, 0xC0},
    };
    settle();
    for (const trk &t : tracks) {
        musq_ram_set(d, t.at, t.flags);
        musq_ram_set(d, t.at + MUSQ_TR_CHANNEL, t.channel);
        musq_ram_set(d, t.at + MUSQ_TR_PAN, t.pan);
    }
    // A command left waiting when the pause is requested has to be dropped, not kept for the
    // resume; the cell is read back as zero below.
    musq_ram_set(d, MUSQ_V_COMMAND, 0x44);
    pel_musq_set_pause(d, 1);
    writes want = {{2, 0, 0x9F}, {2, 0, 0xBF}, {2, 0, 0xDF}, {2, 0, 0xFF}, {0, 0xB4, 0},
                   {0, 0xB5, 0}, {0, 0xB6, 0}, {1, 0xB4, 0}, {1, 0xB5, 0}};
    // The key-offs run straight through 0 to 5, so they include 3, which names no FM channel, and
    // stop short of 6, the channel the DAC shares. The pan writes above leave out that channel
    // too.
    for (u32 k = 0; k < 6; k++) want.push_back({0, 0x28, k});
    for (u32 b : {0x9Fu, 0xBFu, 0xDFu, 0xFFu}) want.push_back({2, 0, b});
    EXPECT_EQ(frame(), want);
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_PAUSE), 2u);
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_COMMAND), 0u);
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(d->music_updates, 0u);

    // Playing tracks tick again after a resume and send their own notes: only the pan
    // writes are the resume's.
    auto pans = [](const writes &all) {
        writes out;
        for (const auto &w : all)
            if (w[0] < 2 && w[1] >= 0xB4 && w[1] <= 0xB6) out.push_back(w);
        return out;
    };
    pel_musq_set_pause(d, 0x80);
    // Of the records set up above, the resume restores the playing FM ones without the 0x04 flag:
    // 0x1C70, 0x1D00 and the effect at 0x1DF0, in the order of their addresses.
    EXPECT_EQ(pans(frame()), (writes{{0, 0xB4, 0xC0}, {1, 0xB4, 0x40}, {0, 0xB6, 0x80}}));
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_PAUSE), 0u);
    EXPECT_EQ(d->music_updates, 1u);

    // Under a music hold every FM music track gets its pan back, playing or not.
    musq_ram_set(d, MUSQ_V_HOLD, 1);
    pel_musq_set_pause(d, 0x80);
    EXPECT_EQ(
        pans(frame()),
        (writes{
            {0, 0xB4, 0xC0}, {0, 0xB5, 0x80}, {1, 0xB4, 0x40}, {1, 0xB5, 0x00}, {0, 0xB6, 0x80}}));

    // A resume during a fade-out stops everything instead.
    musq_ram_set(d, MUSQ_V_FADE_OUT, 5);
    pel_musq_set_pause(d, 0x80);
    const u64 tick = d->samples;
    const writes stopped = frame();
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped[0], (std::array<u32, 3>{1, 0x82, 0xFF}));
    // Its 20,376 cycles of clearing come before its first write.
    EXPECT_GE(rig.log[0].sample - tick, u64((1780 + 20376) / SAMPLE));
    EXPECT_EQ(musq_ram(d, 0x1C70), 0);
    EXPECT_EQ(musq_ram(d, MUSQ_V_FADE_OUT), 0);
}

TEST_F(MusqCore, LostAndDisabledTicksStillCharge) {
    open();
    // A tick that does not run still costs 1780 cycles. They come off the budget, or join the
    // deferred time if some is already waiting: 10 becomes 1790 and the budget stays 0. The busy
    // time grows only if it was above zero, so 50 becomes 1830 but 0 stays 0.
    struct row {
        int ticks_on;
        double busy, deferred, budget;
        bool runs;
        double busy_after, deferred_after, budget_after;
    } rows[] = {
        {1, 229, 0, 500, false, 2009, 0, -1280}, {1, 300, 10, 0, false, 2080, 1790, 0},
        {0, 0, 0, 500, false, 0, 0, -1280},      {0, 50, 300, 500, false, 1830, 2080, 500},
        {1, 228, 0, 500, true, 0, 0, 0},
    };
    for (const row &r : rows) {
        d->state = 1;
        d->ticks_on = r.ticks_on;
        d->busy = r.busy;
        d->deferred = r.deferred;
        d->budget = r.budget;
        const u64 before = d->music_updates;
        pel_musq_vint(d, 0);
        EXPECT_EQ(d->music_updates != before, r.runs) << "busy " << r.busy;
        // In a row whose tick runs, the three values after it are only fillers. The cost of a tick
        // that runs is checked in TickChargeInEachMainLoopState.
        if (r.runs) continue;
        EXPECT_DOUBLE_EQ(d->busy, r.busy_after);
        EXPECT_DOUBLE_EQ(d->deferred, r.deferred_after);
        EXPECT_DOUBLE_EQ(d->budget, r.budget_after);
    }
}

// A paused tick costs 164 + 238 cycles of work, 2,182 with the 1,780 before it. In the DPCM
// nibble states the charge waits for the nibble or replaces the budget.
TEST_F(MusqCore, TickChargeInEachMainLoopState) {
    // Entry 5 is the one that sample number 0x85 leads to, so the tick must leave bank 9 selected.
    musq_asm_ram(&kit, MUSQ_T_DPCM_BANKS + 5, {9});
    open();
    // In state 3 a budget below 13 * rate - 2 is replaced by that limit less the charge. At rate
    // 10, 127 becomes 128 - 2182, while 128 is kept and the 2182 are deferred. A deferred charge
    // also moves the time base by what is left of the nibble: 130 + 140 - 128 = 142 cycles after
    // 1780. State 4 works alike with 13 * rate + 2 and 108. Rate 0 counts as 256, hence 3328.
    struct row {
        int state, rate;
        double budget;
        double budget_after, deferred_after;
        int base;
    } rows[] = {
        {1, 10, 1000, 1000 - 2182, 0, 1780},
        {3, 10, 127, 128 - 2182, 0, 1780},
        {3, 10, 128, 128, 2182, 1780 + 130 + 140 - 128},
        {4, 10, 131, 132 - 2182, 0, 1780},
        {4, 10, 200, 200, 2182, 1780 + 130 + 108 - 200},
        {4, 0, 4000, 4000, 2182, 1780 + 3328 + 108 - 4000},
        {3, 0, 3326, 3326, 2182, 1780 + 3328 + 140 - 3326},
        {3, 0, 3325, 3326 - 2182, 0, 1780},
    };
    for (const row &r : rows) {
        // The reset must come first in each row, since it sets the state back to 0 and would undo
        // the values given below.
        pel_musq_reset(d);
        pel_musq_set_pause(d, 2);
        musq_ram_set(d, MUSQ_V_DPCM, 0x85);
        d->state = r.state;
        d->sample_rate = u8(r.rate);
        d->budget = r.budget;
        pel_musq_vint(d, 0);
        EXPECT_DOUBLE_EQ(d->busy, 2182);
        EXPECT_DOUBLE_EQ(d->budget, r.budget_after)
            << "state " << r.state << " budget " << r.budget;
        EXPECT_DOUBLE_EQ(d->deferred, r.deferred_after);
        EXPECT_EQ(d->time_base, r.base);
        EXPECT_EQ(d->bank, 9); // the bank of the sample asked for
        EXPECT_EQ(d->music_updates, 0u);
    }
}

TEST_F(MusqCore, SpeedUpPacesTheMusicUpdates) {
    open();
    // Speed-up n gives 1 + 2 / n updates a tick on average, and 0 gives one. For 3 that is five
    // updates in three ticks, spread as 2, 2, 1; for 8 it is one extra update in every fourth
    // tick.
    struct row {
        u32 speedup;
        std::vector<u64> per_tick;
    } rows[] = {
        {0, {1, 1, 1, 1, 1, 1, 1, 1}}, {1, {3, 3, 3, 3, 3, 3, 3, 3}}, {2, {2, 2, 2, 2, 2, 2, 2, 2}},
        {3, {2, 2, 1, 2, 2, 1, 2, 2}}, {4, {2, 1, 2, 1, 2, 1, 2, 1}}, {8, {2, 1, 1, 1, 2, 1, 1, 1}},
    };
    for (const row &r : rows) {
        pel_musq_reset(d);
        pel_musq_set_speedup(d, r.speedup);
        std::vector<u64> got;
        for (size_t t = 0; t < r.per_tick.size(); t++) {
            const u64 before = d->music_updates;
            musq_rig_frame(&rig, 0, 888);
            got.push_back(d->music_updates - before);
        }
        EXPECT_EQ(got, r.per_tick) << "speed-up " << r.speedup;
    }
}

TEST_F(MusqCore, OwnerBitsFollowWritesAsTheyReachTheChips) {
    open();
    // An effect's write (owner 1) sets the bit of its channel and a music write (owner 0) clears
    // it. FM bits follow key-ons on port 0 only: channels 0 to 2 are bits 0 to 2, and 4 to 6 are
    // bits 3 to 5, so 0x16 gives 0x020. PSG bits 6 to 9 follow volume writes, even silent ones
    // such as 0x9F; tone and data bytes change nothing.
    struct row {
        u32 port, reg, value, owner;
        int before, after;
    } rows[] = {
        {0, 0x28, 0xF0, 1, 0, 0x001},   {0, 0x28, 0xF2, 1, 0, 0x004},
        {0, 0x28, 0xF4, 1, 0, 0x008},   {0, 0x28, 0x16, 1, 0, 0x020},
        {0, 0x28, 0xF3, 1, 0, 0},       {0, 0x28, 0xF7, 1, 0, 0},       // channel 3 of a port
        {0, 0x28, 0x05, 1, 0, 0},       {0, 0x28, 0x0F, 0, 0x3F, 0x3F}, // key-offs
        {0, 0x28, 0xF1, 0, 0x3F, 0x3D}, {1, 0x28, 0xF0, 1, 0, 0},
        {0, 0x29, 0xF0, 1, 0, 0},       {2, 0, 0x9F, 1, 0, 0x040},
        {2, 0, 0xB0, 1, 0, 0x080},      {2, 0, 0xFF, 1, 0, 0x200},
        {2, 0, 0xD0, 0, 0x3C0, 0x2C0},  {2, 0, 0x8F, 1, 0, 0},
        {2, 0, 0x1F, 1, 0, 0},          {0, 0x2A, 0xFF, 1, 0x400, 0x400},
    };
    for (const row &r : rows) {
        d->owners = r.before;
        musq_apply(d, r.port, r.reg, r.value, r.owner);
        EXPECT_EQ(d->owners, r.after) << std::hex << r.port << " " << r.reg << " " << r.value;
    }

    // A queued effect key-on changes the bits only when it is played.
    d->owners = 0;
    musq_ram_set(d, MUSQ_V_EFFECT_MODE, 1);
    d->queue_on = 1;
    // With queue_on set, the write is stored for time_base + cycles = 500 instead of being played.
    // The clock is compared before it advances, so it reads 0 at the first sample and 537.6 at the
    // ninth, the first value past 500.
    d->time_base = 500;
    d->cycles = 0;
    musq_chip_write(d, 0, 0x28, 0xF2);
    d->queue_on = 0;
    d->queue_clock = 0;
    EXPECT_EQ(d->owners, 0);
    musq_rig_run(&rig, 8); // the clock reads 470.4 at the eighth sample
    EXPECT_EQ(d->owners, 0);
    musq_rig_run(&rig, 1);
    EXPECT_EQ(d->owners, 0x004);
}

// The sample of each DAC write when the main loop's actions need the given cycles in turn and
// the budget starts at start: the first sample whose added time covers all needs so far.
struct dac_step {
    int need;
    int reg; // 0: no write
};

void expect_times(const musq_log &dac, const std::vector<dac_step> &steps, double start,
                  u64 first) {
    // A negative start is a debt that the samples must pay off before the first step. With start
    // -2182 and a first need of 60 the sum is 2242, so the write belongs to sample 33: 34 * 67.2 =
    // 2284.8 covers it and 33 * 67.2 = 2217.6 does not. The 1e-6 allows for rounding in the
    // driver's running sum.
    double sum = -start;
    size_t k = 0;
    for (const dac_step &s : steps) {
        sum += s.need;
        if (!s.reg) continue;
        ASSERT_LT(k, dac.size());
        const double s_at = double(dac[k].sample - first);
        EXPECT_EQ(dac[k].reg, s.reg) << "write " << k;
        EXPECT_GE(SAMPLE * (s_at + 1), sum - 1e-6) << "write " << k << " too early";
        EXPECT_LT(SAMPLE * s_at, sum + 1e-6) << "write " << k << " too late";
        k++;
    }
    // Writes left over after the last step are an error too, not only missing or late ones.
    EXPECT_EQ(k, dac.size());
}

TEST_F(MusqCore, DpcmNibblesAtTheirRates) {
    const pel_cart_bytes data = {0x1F, 0x9A, 0x05};
    for (u32 n : {1u, 2u, 3u}) {
        const u32 rate[] = {0, 0, 1, 7};
        musq_asm_dpcm(&kit, n, 40 + n, 0x9000 + 0x10 * n, rate[n], 0xA000, data);
    }
    open();
    for (u32 n : {1u, 2u, 3u}) {
        pel_musq_reset(d);
        rig.log.clear();
        // The rate counts a wait loop in which 0 stands for 256 turns, so sample 1 is the slowest
        // of the three, not the fastest.
        const int r = n == 1 ? 256 : n == 2 ? 1 : 7;
        // A paused tick selects the sample's bank: its 2,182 cycles come off the budget first.
        pel_musq_set_pause(d, 2);
        musq_ram_set(d, MUSQ_V_DPCM, n);
        // Set beforehand to show that a drum of the music takes the DAC back from an effect; the
        // bit is checked to be clear at the end.
        d->owners = MUSQ_OWN_DAC;
        pel_musq_vint(d, 0);
        const u64 first = d->samples;
        // The DAC is switched off once, 56 cycles pass without a write, and then it is switched on
        // for the sample. Each data byte adds two nibbles, the high one first, and 65 cycles that
        // write nothing.
        std::vector<dac_step> steps = {{60, 0x2B}, {56, 0}, {250, 0x2B}};
        std::vector<u32> want = {0, 0x80};
        u8 acc = 0x80;
        for (u8 b : data) {
            // The level starts at 0x80 and each nibble adds its delta to the level before it,
            // wrapping at 8 bits. One wrong nibble would therefore shift the values after it as
            // well.
            acc = u8(acc + MUSQ_ASM_DELTAS[b >> 4]);
            want.push_back(acc);
            acc = u8(acc + MUSQ_ASM_DELTAS[b & 15]);
            want.push_back(acc);
            steps.push_back({13 * r + 112, 0x2A});
            steps.push_back({13 * r + 100, 0x2A});
            steps.push_back({65, 0});
        }
        steps.push_back({60, 0x2B});
        want.push_back(0);
        // Allows each of the six nibbles the longer of the two nibble times. The extra 100 samples
        // cover the tick's 2182 cycles, the switching on and off and the time between bytes.
        musq_rig_run(&rig, 100 + 3 * 2 * (13 * r + 112) / 67);
        const musq_log dac = dac_writes();
        std::vector<u32> values;
        for (const musq_log_entry &e : dac) values.push_back(e.value);
        EXPECT_EQ(values, want) << "rate " << r;
        expect_times(dac, steps, -2182, first);
        EXPECT_EQ(pel_musq_read(d, MUSQ_V_DPCM), 0u);
        EXPECT_EQ(d->owners & MUSQ_OWN_DAC, 0);
        EXPECT_TRUE(pel_musq_idle(d));
    }
    // Rate 0 takes 3,440 and 3,428 cycles a nibble.
    EXPECT_EQ(13 * 256 + 112, 3440);
    EXPECT_EQ(13 * 256 + 100, 3428);
}

TEST_F(MusqCore, ATickDuringANibbleIsChargedToIt) {
    // 64 bytes keep the sample playing long enough for the busy time of the first tick to run out
    // before the second tick comes.
    musq_asm_dpcm(&kit, 1, 40, 0x9000, 10, 0xA000, pel_cart_bytes(64, 0x11));
    open();
    pel_musq_set_pause(d, 2);
    musq_ram_set(d, MUSQ_V_DPCM, 1);
    musq_rig_frame(&rig, 0, 0);
    const int r = 10;
    // Run to a high nibble wait whose need is almost met.
    for (int i = 0; i < 2000 && !(d->state == 3 && d->budget >= 13 * r - 2); i++) pel_musq_main(d);
    ASSERT_EQ(d->state, 3);
    ASSERT_LE(d->busy, 228);
    const double b0 = d->budget;
    pel_musq_vint(d, 0);
    EXPECT_DOUBLE_EQ(d->deferred, 2182);
    EXPECT_DOUBLE_EQ(d->budget, b0);
    int m = 0;
    while (d->state == 3) {
        pel_musq_main(d);
        m++;
    }
    // The nibble is written, then the tick's time replaces all but 13 (r - 1) of its wait.
    EXPECT_NEAR(d->budget, b0 + SAMPLE * m - (13 * r + 112) + 13 * (r - 1) - 2182, 1e-9);
    EXPECT_EQ(d->deferred, 0);
    EXPECT_EQ(d->state, 4);
}

TEST_F(MusqCore, RawVoiceSamplePlaysWithTicksOff) {
    const pel_cart_bytes raw = pel_cart_random(MUSQ_RAW_SAMPLE_BYTES, 9);
    musq_asm_raw_sample(&kit, raw);
    open();
    settle();
    musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 1);
    musq_rig_run(&rig, 3);
    EXPECT_EQ(d->ticks_on, 0);
    EXPECT_EQ(d->owners & MUSQ_OWN_DAC, MUSQ_OWN_DAC);
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_RAW_SAMPLE), 0u);
    EXPECT_FALSE(pel_musq_idle(d));
    // A tick while it plays does not run and costs 1,780 cycles.
    const double budget = d->budget;
    pel_musq_vint(d, 0);
    EXPECT_EQ(d->music_updates, 0u);
    EXPECT_DOUBLE_EQ(d->budget, budget - 1780);
    // One byte takes 248 cycles, about 3.7 samples. The 40 samples on top leave room for the start
    // and for switching the DAC off.
    musq_rig_run(&rig, int(MUSQ_RAW_SAMPLE_BYTES * 248 / SAMPLE) + 40);
    const musq_log dac = dac_writes();
    ASSERT_EQ(dac.size(), MUSQ_RAW_SAMPLE_BYTES + 2u);
    EXPECT_EQ(dac.front().reg, 0x2B);
    EXPECT_EQ(dac.front().value, 0x80);
    for (u32 i = 0; i < MUSQ_RAW_SAMPLE_BYTES; i++) {
        ASSERT_EQ(dac[1 + i].reg, 0x2A);
        ASSERT_EQ(dac[1 + i].value, raw[i]) << i;
    }
    EXPECT_EQ(dac.back().reg, 0x2B);
    EXPECT_EQ(dac.back().value, 0);
    // Bytes come every 248 cycles.
    EXPECT_NEAR(double(dac[MUSQ_RAW_SAMPLE_BYTES].sample - dac[1].sample),
                (MUSQ_RAW_SAMPLE_BYTES - 1) * 248 / SAMPLE, 1.0);
    EXPECT_EQ(d->ticks_on, 1);
    musq_rig_frame(&rig, 0, 10);
    EXPECT_EQ(d->music_updates, 1u); // the music goes on at the first tick after it
}

TEST_F(MusqCore, RawVoiceSampleCutShortByTheMailbox) {
    musq_asm_raw_sample(&kit, pel_cart_random(MUSQ_RAW_SAMPLE_BYTES, 4));
    open();
    settle();
    musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 1);
    musq_rig_run(&rig, 1000);
    // The count of bytes so far leaves out the write that switched the DAC on.
    const size_t played = dac_writes().size() - 1;
    pel_musq_mailbox(d, 0, 0xFE);
    // The next byte is written, then the main loop switches the DAC off 60 cycles later.
    for (int i = 0; i < 8 && d->state != 1; i++) pel_musq_main(d);
    const musq_log dac = dac_writes();
    // The switch-on, the bytes played before the mailbox was filled, one more byte and the
    // switch-off. As 60 cycles are less than a sample, the last two writes are at most one sample
    // apart.
    ASSERT_EQ(dac.size(), played + 1 + 2);
    EXPECT_EQ(dac[played + 1].reg, 0x2A);
    EXPECT_EQ(dac[played + 2].reg, 0x2B);
    EXPECT_EQ(dac[played + 2].value, 0);
    EXPECT_LE(dac[played + 2].sample - dac[played + 1].sample, 1u);
    EXPECT_EQ(d->ticks_on, 1);
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_MAILBOX), 0xFEu); // left for the sequencer
}

TEST_F(MusqCore, IdleSkipMatchesRunning) {
    open();
    musq_rig r2;
    ASSERT_TRUE(musq_rig_open(&r2));
    // Both drivers get the same tick at the same point, so they can differ later only by how the
    // idle time is passed.
    for (pel_musq *m : {d, r2.d}) {
        pel_musq_set_pause(m, 2);
        pel_musq_vint(m, 12.5);
    }
    int n = 0;
    while (!pel_musq_idle(d)) {
        pel_musq_main(d);
        pel_musq_main(r2.d);
        n++;
    }
    EXPECT_GT(n, 0);
    EXPECT_TRUE(pel_musq_idle(r2.d));
    for (u32 skip : {1u, 7u, 800u}) {
        musq_rig_run(&rig, int(skip));
        pel_musq_skip(r2.d, skip);
        // One driver adds 67.2 sample by sample and the other covers the stretch in one call, so
        // the budgets are compared with a small allowance for rounding, but the sample counts
        // exactly.
        EXPECT_NEAR(d->budget, r2.d->budget, 1e-6);
        EXPECT_EQ(d->samples, r2.d->samples);
        EXPECT_TRUE(pel_musq_idle(r2.d));
    }
    // Anything waiting keeps the loop running.
    musq_ram_set(d, MUSQ_V_DPCM, 1);
    // Each of the four conditions is set alone and undone before the next, so each one is shown to
    // keep the loop awake by itself. The driver has to be idle again after the last.
    EXPECT_FALSE(pel_musq_idle(d));
    musq_ram_set(d, MUSQ_V_DPCM, 0);
    musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 1);
    EXPECT_FALSE(pel_musq_idle(d));
    musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 0);
    d->busy = 1;
    EXPECT_FALSE(pel_musq_idle(d));
    d->busy = 0;
    d->deferred = 1;
    EXPECT_FALSE(pel_musq_idle(d));
    d->deferred = 0;
    EXPECT_TRUE(pel_musq_idle(d));
    musq_rig_close(&r2);
}

TEST_F(MusqCore, FastTickAppliesItsWritesAtOnce) {
    open();
    settle();
    // The tick is made with ticks off and the main loop outside its idle state; it must run all
    // the same and leave ticks on.
    d->state = 6;
    d->ticks_on = 0;
    pel_musq_set_pause(d, 1);
    pel_musq_vint_fast(d);
    EXPECT_EQ(d->queue_len, 0);
    EXPECT_EQ(d->ticks_on, 1);
    EXPECT_EQ(pel_musq_read(d, MUSQ_V_PAUSE), 2u);
    const musq_log psg = musq_log_port(rig.log, MUSQ_PORT_PSG);
    // The pause silences the four PSG channels twice, once before and once after the FM writes.
    // With nothing queued, the whole log carries the same sample number.
    ASSERT_EQ(psg.size(), 8u);
    for (const musq_log_entry &e : rig.log) EXPECT_EQ(e.sample, d->samples);
}

// The queue's pending writes reach the chips before the stops' own.
TEST_F(MusqCore, StopsFlushTheQueueFirst) {
    open();
    // Leaves a pause's writes waiting in the queue with an empty log and returns how many there
    // are, so the log's index of that number is the first write of the stop itself.
    auto queue_some = [&] {
        settle();
        pel_musq_set_pause(d, 1);
        pel_musq_vint(d, 0);
        EXPECT_GT(d->queue_len, 0);
        return d->queue_len;
    };
    const int queued = queue_some();
    pel_musq_stop(d);
    ASSERT_GT(rig.log.size(), size_t(queued));
    EXPECT_EQ(rig.log[0].port, MUSQ_PORT_PSG);
    EXPECT_EQ(rig.log[0].value, 0x9F);
    EXPECT_EQ(rig.log[queued].port, 1); // stop_all's first: the DAC track's channel 6
    EXPECT_EQ(rig.log[queued].reg, 0x82);
    EXPECT_EQ(d->queue_len, 0);

    queue_some();
    pel_musq_stop_song(d);
    // The earlier pel_musq_stop left no music track playing, so stopping the song adds nothing and
    // the log holds just the flushed writes.
    EXPECT_EQ(rig.log.size(), size_t(queued));
    EXPECT_EQ(d->queue_len, 0);
}

TEST_F(MusqCore, StopSongSilencesTheMusicAndKeepsEffects) {
    open();
    struct trk {
        u32 at, flags, channel;
    };
    // Only records with 0x80 set and 0x04 clear get silencing writes. The two with 0x84 and the
    // one with 0x00 cause none, yet their flags are cleared with the rest.
    const trk tracks[] = {
        {0x1C40, 0x80, 0xC0}, // the DAC track on a PSG channel
        {0x1C70, 0x80, 0x00}, {0x1CA0, 0x84, 0x01}, {0x1CD0, 0x00, 0x02},
        {0x1D00, 0x80, 0x05}, {0x1D60, 0x81, 0xE0}, {0x1D90, 0x80, 0xA0},
        {0x1DC0, 0x84, 0xC0}, {0x1DF0, 0x80, 0x02}, // an effect
    };
    for (int round = 0; round < 2; round++) {
        rig.log.clear();
        for (const trk &t : tracks) {
            musq_ram_set(d, t.at, t.flags);
            musq_ram_set(d, t.at + 1, t.channel);
        }
        if (round == 1) musq_ram_set(d, 0x1C41, 0x06); // on the FM channel it is left alone
        for (u32 v : {MUSQ_V_DPCM, MUSQ_V_FADE_OUT, MUSQ_V_FADE_IN, MUSQ_V_SPEEDUP, MUSQ_V_JINGLE,
                      MUSQ_V_TEMPO})
            musq_ram_set(d, v, 0x33);
        d->track = 0x1234;
        pel_musq_stop_song(d);
        std::vector<std::array<u32, 3>> got, want;
        for (const musq_log_entry &e : rig.log) got.push_back({e.port, e.reg, e.value});
        // A PSG channel is silenced by its channel byte with 0x1F added: 0xC0 gives 0xDF. In the
        // second round the DAC track is on channel 6 and this write must be missing.
        if (round == 0) want.push_back({2, 0, 0xDF});
        for (u32 base = 0x80; base <= 0x8C; base += 4) want.push_back({0, base, 0xFF});
        for (u32 base = 0x40; base <= 0x4C; base += 4) want.push_back({0, base, 0x7F});
        want.push_back({0, 0x28, 0});
        // Channel 5 is on port 1 at register offset 5 - 4 = 1, but its key-off still goes to
        // register 0x28 of port 0 with the full channel number.
        for (u32 base = 0x80; base <= 0x8C; base += 4) want.push_back({1, base + 1, 0xFF});
        for (u32 base = 0x40; base <= 0x4C; base += 4) want.push_back({1, base + 1, 0x7F});
        want.push_back({0, 0x28, 5});
        want.push_back({2, 0, 0xFF}); // the noise channel, twice in noise mode
        want.push_back({2, 0, 0xFF});
        want.push_back({2, 0, 0xBF});
        EXPECT_EQ(got, want);
        for (int i = 0; i < MUSQ_MUSIC_COUNT; i++) EXPECT_EQ(musq_ram(d, 0x1C40 + 48 * i), 0);
        EXPECT_EQ(musq_ram(d, 0x1DF0), 0x80);
        for (u32 v : {MUSQ_V_DPCM, MUSQ_V_FADE_OUT, MUSQ_V_FADE_IN, MUSQ_V_SPEEDUP, MUSQ_V_JINGLE})
            EXPECT_EQ(musq_ram(d, v), 0);
        // The tempo and the driver's current track pointer survive, unlike the cells checked
        // above.
        EXPECT_EQ(musq_ram(d, MUSQ_V_TEMPO), 0x33);
        EXPECT_EQ(d->track, 0x1234);
    }
}

// Random cartridges, RAM and track records: every routine and every tick ends and stays inside
// the image and the RAM (the sanitizer build checks the second).
TEST_F(MusqCore, BadDataEnds) {
    // The seed fixes both the cartridge and the random sequence, so a failure can be repeated by
    // its seed alone.
    for (u32 seed = 1; seed <= 6; seed++) {
        musq_rig_close(&rig);
        pel_rom_reset_for_test();
        kit.img = pel_cart_image(seed);
        open();
        std::mt19937 rng(seed);
        auto any = [&](u32 n) { return u32(rng() % n); };
        for (int round = 0; round < 40; round++) {
            // About a quarter of the work RAM changes in each round and the rest keeps what the
            // driver left there, so the 40 rounds build up mixtures of sound and broken records.
            for (u32 a = 0x1C00; a < 0x2000; a++)
                if (any(4) == 0) d->ram[a] = u8(rng());
            // The whole range of int is used, negative numbers included; reads depend on the bank
            // being masked, as AddressMapAndBankWindow checks.
            d->bank = int(rng());
            d->track = u16(rng());
            d->pos = u16(rng());
            u16 f = u16(rng());
            u8 v = 0;
            switch (any(12)) {
            case 0: musq_send_voice(d, rng()); break;
            case 1: musq_send_tl(d); break;
            case 2: musq_send_ssg(d); break;
            case 3: musq_voice_other_song(d); break;
            case 4: musq_fm_freq_out(d, f); break;
            case 5:
                musq_mod_init(d);
                musq_mod_update(d, &f);
                break;
            case 6: musq_vol_env(d, rng(), &v); break;
            case 7: musq_psg_rest_at(d, int(any(2))); break;
            case 8:
                musq_fm_silence(d);
                musq_key_off(d);
                break;
            case 9: pel_musq_stop_song(d); break;
            case 10: pel_musq_stop(d); break;
            default: pel_musq_mailbox(d, int(any(3)), rng()); break;
            }
            for (int k = 0; k < 8; k++) {
                musq_mod_update(d, &f);
                musq_vol_env(d, rng(), &v);
            }
            if (any(3) == 0) musq_ram_set(d, MUSQ_V_DPCM, rng());
            if (any(9) == 0) musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 1);
            // Throws the main loop into a state from 0 to 8 that may not fit the rest of the RAM,
            // such as a nibble wait with no sample chosen.
            if (any(3) == 0) d->state = int(any(9));
            // Ticks come at whole cycles from 0 to 66, which keeps x within one sample of 67.2.
            pel_musq_vint(d, any(67));
            musq_rig_run(&rig, 300);
        }
        EXPECT_LE(d->queue_len, MUSQ_QUEUE_MAX);
    }
}

} // namespace
