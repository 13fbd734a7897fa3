// Channel controllers, pitch bend, channel levels, the player pan and the effect mixer, through
// the driver's direct events and commands, in both driver profiles.
#include "sound/snd_chip.h"
#include "sound/snd_chip_local.h"
#include "sound/sound_local.h"

#include "tests/support/snd_tone_bank.h"
#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 BANK = 0x10000;
constexpr int EARLIER = 0, LATER = 1;

// The two effect-return gains the chip holds for a return byte.
void expect_return(int r, u8 byte) {
    EXPECT_EQ(g_snd_chip.efl[r], g_snd_pan_l[byte & 31] * g_snd_sdl_table[byte >> 5]) << r;
    EXPECT_EQ(g_snd_chip.efr[r], g_snd_pan_r[byte & 31] * g_snd_sdl_table[byte >> 5]) << r;
}

class Ctrl : public sound_fixture {
  protected:
    void boot(const snd_tone_bank &t, int later = EARLIER) {
        snd_tb_boot_with(later, BANK, t.build());
    }
    // A bank whose layer pans to 3 at direct level 5 and whose voice bends by code range.
    snd_tone_bank bank(int range = 2) {
        snd_tone_bank t = snd_tb_simple();
        t.voices[0].mode_range = u8(range);
        t.voices[0].layers[0].dipan(0xA3);
        t.add_mixer({0x21, 0x42, 0x63, 0x84, 0xA5, 0xC6, 0xE7, 0x08, 0x29, 0x4A, 0x6B, 0x8C, 0xAD,
                     0xCE, 0xEF, 0x10});
        t.add_mixer({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF});
        return t;
    }
};

TEST_F(Ctrl, VolumeAndExpressionMakeTheChannelLevel) {
    struct row {
        int later, volume, expression;
        int level, tl; // tl of a velocity-100 note started before the change
    };
    const row rows[] = {
        // Earlier: level (127 * 100) >> 7 = 99; the slot's lv 99 gives (99 * 99) >> 6 = 153.
        {EARLIER, 100, 127, 99, 255 - 153},
        {EARLIER, 127, 127, 126, 255 - 194},
        {EARLIER, 0, 127, 0, 255},
        // Later: volume 101, expression 128, level ((128 * 101 - 1) >> 7) + 1 = 101; lv 101
        // gives (101 * 101 - 1) >> 6 = 159.
        {LATER, 100, 127, 101, 255 - 159},
        {LATER, 0, 0, 1, 255 - 1},
    };
    for (const row &r : rows) {
        boot(snd_tb_simple(), r.later);
        snd_tb_on(7, 4, 60);
        snd_tb_ctl(7, 4, 7, r.volume);
        snd_tb_ctl(7, 4, 11, r.expression);
        const snd_channel &ch = g_drv.ch[7][4];
        EXPECT_EQ(ch.volume, r.volume + r.later);
        EXPECT_EQ(ch.expression, r.expression + r.later);
        EXPECT_EQ(ch.level, r.level) << r.later << " " << r.volume;
        EXPECT_EQ(snd_voice_get(0)->tl, r.tl) << r.later << " " << r.volume;
        EXPECT_EQ(sound_take_errors(), 0u);
    }
    // Controller 2 is the expression in the earlier profile.
    boot(snd_tb_simple(), EARLIER);
    snd_tb_ctl(7, 0, 2, 64);
    EXPECT_EQ(g_drv.ch[7][0].expression, 64);
    EXPECT_EQ(g_drv.ch[7][0].level, (64 * 127) >> 7);
    // A fixed-level layer ignores the channel level.
    snd_tone_bank t = snd_tb_simple();
    t.voices[0].layers[0].fixed_level(0).total_level(33);
    boot(t);
    snd_tb_on(7, 0, 60);
    snd_tb_ctl(7, 0, 7, 10);
    EXPECT_EQ(snd_voice_get(0)->tl, 33);
}

TEST_F(Ctrl, PitchBendFollowsTheVoiceRange) {
    struct row {
        int range, w, bend;
    };
    const row rows[] = {
        {2, 16383, 511},   {2, 0, -512},   {2, 8192, 0},      {1, 0, -256},   {1, 16383, 255},
        {3, 0, -768},      {4, 0, -1024},  {5, 0, -1280},     {6, 0, -1536},  {7, 0, -1792},
        {8, 0, -2048},     {9, 0, -2304},  {10, 0, -2560},    {11, 0, -2816}, {12, 0, -3072},
        {12, 16383, 3070}, {13, 0, -6144}, {13, 16383, 6142}, {0, 0, 0},      {14, 0, 0},
        {15, 16383, 0},    {7, 8191, -3}, // -1: (-1 >> 5) + (-1 >> 4) + (-1 >> 3)
    };
    for (const row &r : rows) {
        boot(bank(r.range));
        snd_tb_bend(7, 2, r.w);
        EXPECT_EQ(g_drv.ch[7][2].bend, r.bend) << r.range << " " << r.w;
    }
    EXPECT_EQ(sound_take_errors(), 0u);
    // A program change forgets the bend; a channel without a bank has none.
    boot(bank());
    snd_tb_bend(7, 2, 0);
    snd_tb_cmd(9, 4, 7 << 5 | 2, 0);
    EXPECT_EQ(g_drv.ch[7][2].bend, 0);
    g_drv.ch[3][2].bend = 99;
    snd_tb_bend(3, 2, 0);
    EXPECT_EQ(g_drv.ch[3][2].bend, 0);
    // The bend reaches a sounding slot within four pitch refreshes: almost two semitones up.
    snd_tb_on(7, 2, 60);
    snd_tb_bend(7, 2, 16383);
    for (int k = 0; k < 4; k++) snd_drv_timer_a();
    const u16 bent = g_drv.fns[(1 * 256 + 255) >> 1];
    EXPECT_EQ(snd_voice_get(0)->freq_number, bent);
    // A key struck again under the held bend starts unbent and is bent again by the refresh.
    snd_tb_on(7, 2, 60);
    EXPECT_EQ(snd_voice_get(0)->freq_number, 0);
    for (int k = 0; k < 4; k++) snd_drv_timer_a();
    EXPECT_EQ(snd_voice_get(0)->freq_number, bent);
}

TEST_F(Ctrl, SustainPedalHoldsNotesUntilItIsLifted) {
    for (int later : {EARLIER, LATER}) {
        boot(snd_tb_simple(), later);
        snd_tb_on(7, 0, 60);
        snd_tb_on(7, 0, 62);
        snd_tb_on(7, 1, 60);
        snd_tb_ctl(7, 0, 64, 127);
        snd_tb_off(7, 0, 60);
        snd_tb_off(7, 1, 60); // another channel: released at once
        EXPECT_EQ(g_drv.free, 30u) << later;
        EXPECT_EQ(g_drv.slot[0].slot_flags & 0x0A, 0x02) << "sounding, key up";
        // The earlier driver keeps the held note keyed on; the later one keys off every slot
        // whose key is up, held ones too, though they stay in use.
        EXPECT_EQ(snd_voice_get(0)->key_on, later ? 0 : 1);
        snd_tb_ctl(7, 0, 64, 0x3F); // bit 6 clear: up
        EXPECT_EQ(g_drv.free, 31u) << later;
        EXPECT_EQ(snd_voice_get(0)->key_on, 0);
        EXPECT_EQ(g_drv.slot[8].slot_flags & 0x0A, 0x0A) << "key 62 is still down";
        EXPECT_EQ(sound_take_errors(), 0u);
    }
    // Two held slots of one key (two layers) both go at pedal up.
    snd_tone_bank t = snd_tb_simple();
    t.add_layer(0, snd_tb_layer::make(0, 127, 60));
    boot(t);
    snd_tb_ctl(7, 0, 64, 64);
    snd_tb_on(7, 0, 60);
    snd_tb_off(7, 0, 60);
    EXPECT_EQ(g_drv.free, 30u);
    snd_tb_ctl(7, 0, 64, 0);
    EXPECT_EQ(g_drv.free, 32u);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(Ctrl, PanControllerMapsAndReachesTheSlotsByProfile) {
    struct row {
        int value, pan;
    };
    const row map[] = {{64, 0}, {127, 15}, {63, 16}, {0, 31}, {68, 1}, {59, 17}};
    for (const row &r : map) {
        boot(bank());
        snd_tb_on(7, 0, 60);
        snd_tb_ctl(7, 0, 10, r.value);
        EXPECT_EQ(g_drv.ch[7][0].pan, 0x80 | r.pan) << r.value;
        EXPECT_EQ(snd_voice_get(0)->dipan, r.pan) << r.value;
        EXPECT_EQ(snd_voice_get(0)->direct_level, 5) << "the voice's own direct level";
        EXPECT_EQ(g_drv.slot[0].dipan, 0xA3) << "the slot record keeps the layer's pan";
        // The next note on the channel takes the channel pan.
        snd_tb_on(7, 0, 61);
        EXPECT_EQ(snd_voice_get(8)->dipan, r.pan);
        EXPECT_EQ(g_drv.slot[8].dipan, 0xA0 | r.pan);
    }
    // Earlier profile: any channel's slots follow. Later: only channel 0's; channel 3 stores
    // the centre pan and its sounding voice keeps its pan, though new notes take it.
    for (int later : {EARLIER, LATER}) {
        boot(bank(), later);
        snd_tb_on(7, 3, 60);
        snd_tb_ctl(7, 3, 10, 64);
        EXPECT_EQ(g_drv.ch[7][3].pan, 0x80);
        EXPECT_EQ(snd_voice_get(0)->dipan, later ? 3 : 0) << later;
        snd_tb_on(7, 3, 61);
        EXPECT_EQ(snd_voice_get(8)->dipan, 0);
    }
    // A program change forgets a controller pan: new notes use the layer's pan again.
    boot(bank());
    snd_tb_ctl(7, 0, 10, 127);
    snd_tb_cmd(9, 4, 7 << 5, 0);
    EXPECT_EQ(g_drv.ch[7][0].pan, 15);
    snd_tb_on(7, 0, 60);
    EXPECT_EQ(snd_voice_get(0)->dipan, 3);
}

TEST_F(Ctrl, PanInMono) {
    boot(bank());
    snd_tb_on(7, 0, 60);
    snd_tb_on(7, 2, 60);
    g_drv.mono = 1;
    snd_tb_ctl(7, 2, 10, 127); // not channel 0: the slots are left alone, the stored pan stays
    EXPECT_EQ(g_drv.ch[7][2].pan, 0x80);
    EXPECT_EQ(snd_voice_get(8)->dipan, 3);
    snd_tb_ctl(7, 0, 10, 127); // channel 0: centred with their direct level
    EXPECT_EQ(snd_voice_get(0)->dipan, 0);
    EXPECT_EQ(snd_voice_get(0)->direct_level, 5);
    snd_tb_on(7, 1, 70); // a new note in mono keeps only the direct level
    EXPECT_EQ(snd_voice_get(16)->dipan, 0);
    EXPECT_EQ(g_drv.slot[16].dipan, 0xA0);
    // A pan fixed by the player: centred in mono on channel 0 still, nothing in stereo.
    snd_tb_cmd(0x0E, 7, 0);
    EXPECT_EQ(g_drv.ch[7][0].pan, 0xC0 | 31);
    g_drv.mono = 0;
    snd_tb_ctl(7, 0, 10, 64);
    EXPECT_EQ(g_drv.ch[7][0].pan, 0xC0 | 31);
    EXPECT_EQ(snd_voice_get(0)->dipan, 0) << "left as the player pan sent it in mono";
}

TEST_F(Ctrl, PlayerPanFixesEveryChannelUntilReleased) {
    boot(bank());
    snd_tb_ctl(7, 5, 10, 0); // a controller pan first
    snd_tb_on(7, 0, 60);
    snd_tb_on(7, 5, 60);
    snd_tb_cmd(0x0E, 7, 127);
    for (int c = 0; c < 16; c++) EXPECT_EQ(g_drv.ch[7][c].pan, 0xC0 | 15) << c;
    for (int s : {0, 8}) {
        EXPECT_EQ(snd_voice_get(s)->dipan, 15);
        EXPECT_EQ(g_drv.slot[s].dipan, 0xA0 | 15);
    }
    // Fixed: a controller pan and a program change leave it.
    snd_tb_ctl(7, 5, 10, 64);
    snd_tb_cmd(9, 4, 7 << 5 | 5, 0);
    EXPECT_EQ(g_drv.ch[7][5].pan, 0xC0 | 15);
    // Released: sounding voices keep the player pan, later notes use their layers' pan (the
    // controller pan of channel 5 is gone too).
    snd_tb_cmd(0x0E, 7, 0x80);
    for (int c = 0; c < 16; c++) EXPECT_EQ(g_drv.ch[7][c].pan & 0xC0, 0) << c;
    EXPECT_EQ(snd_voice_get(8)->dipan, 15);
    snd_tb_on(7, 5, 61);
    EXPECT_EQ(snd_voice_get(16)->dipan, 3);
    // Another player's slots are not touched; in mono the player pan sends pan 0.
    snd_tb_ctl(2, 0, 32, 0);
    snd_tb_on(2, 0, 50);
    g_drv.mono = 1;
    snd_tb_cmd(0x0E, 7, 0);
    EXPECT_EQ(snd_voice_get(24)->dipan, 3);
    EXPECT_EQ(snd_voice_get(0)->dipan, 0);
    EXPECT_EQ(g_drv.slot[0].dipan, 0xA0);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(Ctrl, MixerTablesAndEffectReturns) {
    snd_tone_bank t = bank();
    boot(t);
    snd_tb_ctl(7, 3, 16, 0);
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(g_drv.mix[r], t.mixers[0][size_t(r)]);
        expect_return(r, t.mixers[0][size_t(r)]);
    }
    EXPECT_EQ(g_drv.mix_bank, BANK);
    // Mixer 2 lies past the table's end: error 0x40 and every return silent.
    snd_tb_ctl(7, 3, 16, 2);
    EXPECT_EQ(sound_take_errors(), SND_ERR_MIXER);
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(g_drv.mix[r], 0);
        expect_return(r, 0);
    }
    // The same through command 0x87; in mono the pan bits are cleared on the way out.
    g_drv.mono = 1;
    snd_tb_cmd(0x87, 0, 1);
    EXPECT_EQ(g_drv.mix[4], 0xFF);
    expect_return(4, 0xE0);
    snd_tb_cmd(0x87, 5, 1); // no tone bank 5
    EXPECT_EQ(sound_take_errors(), SND_ERR_TONE);
    // A channel without a bank: error 0x40 and silence.
    snd_tb_ctl(3, 0, 16, 0);
    EXPECT_EQ(sound_take_errors(), SND_ERR_MIXER);
    expect_return(4, 0);
}

TEST_F(Ctrl, EffectReturnPanAndLevelByChannel) {
    struct row {
        int later;
        int controller, value;
        int mono;
        u8 start, stored, sent;
        u32 err;
    };
    const row rows[] = {
        {EARLIER, 17, 127, 0, 0xA3, 0xAF, 0xAF, 0},
        {EARLIER, 17, 0, 1, 0xA3, 0xA0, 0xA0, 0},
        {EARLIER, 70, 64, 0, 0xA3, 0xA0, 0xA0, 0},
        {LATER, 70, 64, 0, 0xA3, 0xA3, 0xA3, SND_ERR_EVENT},
        {LATER, 17, 63, 0, 0xA3, 0xB0, 0xB0, 0},
        {EARLIER, 71, 0x7F, 0, 0x03, 0xE3, 0xE3, 0},
        {EARLIER, 71, 0x20, 0, 0xE3, 0x43, 0x43, 0},
        {LATER, 71, 0x50, 1, 0x03, 0xA3, 0xA0, 0},
    };
    for (const row &r : rows) {
        boot(bank(), r.later);
        snd_tb_cmd(0x88, 6, r.start);
        g_drv.mono = r.mono;
        snd_tb_ctl(7, 6, r.controller, r.value);
        EXPECT_EQ(g_drv.mix[6], r.stored) << r.controller << " " << r.value;
        expect_return(6, r.sent);
        EXPECT_EQ(sound_take_errors(), r.err);
    }
}

TEST_F(Ctrl, BankSelectModulationAndTheRest) {
    // Bank select: tone bank 0 found; the later profile also resets the levels and program.
    for (int later : {EARLIER, LATER}) {
        boot(bank(), later);
        snd_tb_ctl(4, 1, 7, 20);
        g_drv.ch[4][1].bank = 0;
        snd_tb_ctl(4, 1, 32, 0);
        EXPECT_EQ(g_drv.ch[4][1].bank, BANK);
        EXPECT_EQ(g_drv.ch[4][1].volume, later ? 128 : 20);
        snd_tb_ctl(4, 1, 32, 3);
        EXPECT_EQ(sound_take_errors(), SND_ERR_TONE);
        EXPECT_EQ(g_drv.ch[4][1].bank, BANK);
    }
    // Modulation: the layer's LFO word with both depths, or without them.
    for (int later : {EARLIER, LATER}) {
        snd_tone_bank t = bank();
        // Frequency 9, pitch wave 2 depth 5, amplitude wave 3 depth 6.
        t.voices[0].layers[0].lfo((9 << 10) | (2 << 8) | (5 << 5) | (3 << 3) | 6);
        // Bit 7 also clears both depths when the slot is programmed.
        t.voices[0].layers[0].mod_switch(later ? 0x04 : 0x80);
        boot(t, later);
        snd_tb_on(7, 0, 60);
        const snd_voice *v = snd_voice_get(0);
        snd_tb_ctl(7, 0, 1, 0);
        EXPECT_EQ(v->pitch_lfo_depth, 0);
        EXPECT_EQ(v->amp_lfo_depth, 0);
        EXPECT_EQ(v->amp_lfo_wave, 3);
        EXPECT_EQ(v->lfo_freq, 9);
        snd_tb_ctl(7, 0, 1, 64);
        EXPECT_EQ(v->pitch_lfo_depth, 5);
        EXPECT_EQ(v->amp_lfo_depth, 6);
        EXPECT_EQ(v->pitch_lfo_wave, 2);
    }
    // The earlier profile needs bit 7 of the switch.
    snd_tone_bank t = bank();
    t.voices[0].layers[0].lfo(0x00A6).mod_switch(0x04);
    boot(t);
    snd_tb_on(7, 0, 60);
    snd_tb_ctl(7, 0, 1, 0);
    EXPECT_EQ(snd_voice_get(0)->pitch_lfo_depth, 5);
    // Ignored controllers, unknown ones, the effect choice, and ignored event kinds/channels.
    for (int c : {0, 80, 81, 82, 83, 120, 123}) {
        snd_tb_ctl(7, 0, c, 5);
        EXPECT_EQ(sound_take_errors(), 0u) << c;
    }
    for (int c : {3, 5, 65, 100, 127}) {
        snd_tb_ctl(7, 0, c, 5);
        EXPECT_EQ(sound_take_errors(), SND_ERR_EVENT) << c;
    }
    snd_tb_ctl(7, 0, 91, 16);
    EXPECT_EQ(sound_take_errors(), SND_ERR_EFFECT);
    for (int kind : {2, 5, 7}) {
        snd_tb_cmd(9, u8(kind), 7 << 5, 60, 100);
        EXPECT_EQ(sound_take_errors(), SND_ERR_EVENT) << kind;
    }
    snd_tb_cmd(9, 1, 7 << 5 | 0x10, 60, 100); // channel 16: ignored
    EXPECT_EQ(g_drv.free, 31u);
    EXPECT_EQ(sound_take_errors(), 0u);
    EXPECT_EQ(g_drv.cur_seq, 7);
}

TEST_F(Ctrl, LaterProfileControllerTwoSelectsAMap) {
    snd_tone_bank t = bank();
    const std::vector<u8> b = t.build();
    // Map 0: the bank at 0x10000; map 1: the same id at 0x20000.
    std::vector<u8> maps = snd_tb_map_bytes({{0, 0, BANK, u32(b.size()), 0x80}});
    const std::vector<u8> second = snd_tb_map_bytes({{0, 0, 0x20000, u32(b.size()), 0x80}});
    maps.insert(maps.end(), second.begin(), second.end());
    snd_tb_boot_with(LATER, BANK, b);
    mem_write(MEM_SND_RAM + 0xA000, maps.data(), u32(maps.size()));
    snd_tb_ctl(7, 0, 2, 1);
    u32 addr = 0;
    ASSERT_EQ(snd_drv_find_tone_bank(0, &addr), 1);
    EXPECT_EQ(addr, 0x20000u);
    EXPECT_EQ(g_drv.ch[7][0].bank, 0u) << "a map change forgets the channel banks";
}

} // namespace
