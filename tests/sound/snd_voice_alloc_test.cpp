// The driver's voice layer: the allocation ring, re-struck and stolen slots, layer key ranges,
// FM wiring, velocity curves, levels, pitch words, the per-player transpose and detune, the
// note errors and malformed tone banks.
#include "sound/snd_chip.h"
#include "sound/sound_local.h"

#include "tests/support/corpus_scale.h"
#include "tests/support/snd_tone_bank.h"
#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 BANK = 0x10000;
constexpr int EARLIER = 0, LATER = 1;

// The slot numbers in use, oldest first.
std::vector<int> in_use(void) {
    std::vector<int> r;
    for (u32 i = 0; i < SND_SLOTS - g_drv.free; i++) r.push_back(g_drv.ring[(g_drv.tail + i) & 31]);
    return r;
}

class VoiceAlloc : public sound_fixture {
  protected:
    // Boots with the bank; in the earlier profile player 7 has it on every channel.
    void boot(const snd_tone_bank &t, int later = EARLIER) {
        bank = t.build();
        snd_tb_boot_with(later, BANK, bank);
    }
    std::vector<u8> bank;
};

TEST_F(VoiceAlloc, RingHandsOutSlotsInResetOrderAndStealsTheOldest) {
    boot(snd_tb_simple());
    const int expect[] = {0, 8, 16, 24, 1, 9, 17, 25, 2, 10};
    for (int k = 0; k < 10; k++) snd_tb_on(7, 0, 20 + k);
    EXPECT_EQ(in_use(), std::vector<int>(expect, expect + 10));
    for (int k = 10; k < 32; k++) snd_tb_on(7, 1, k);
    EXPECT_EQ(g_drv.free, 0u);
    EXPECT_EQ(sound_take_errors(), 0u);
    // A 33rd note steals slot 0, the one taken longest ago; the next steals slot 8.
    snd_tb_on(7, 2, 100);
    EXPECT_EQ(g_drv.slot[0].channel, 2);
    EXPECT_EQ(g_drv.slot[0].key, 100);
    snd_tb_on(7, 2, 101);
    EXPECT_EQ(g_drv.slot[8].key, 101);
    EXPECT_EQ(in_use().front(), 16);
    EXPECT_EQ(in_use().back(), 8);
    EXPECT_EQ(snd_voice_get(8)->key_on, 1);
}

TEST_F(VoiceAlloc, ReleasedSlotsAreTakenAgainInReleaseOrderAfterTheUntouchedOnes) {
    boot(snd_tb_simple());
    snd_tb_on(7, 0, 40); // slot 0
    snd_tb_on(7, 0, 41); // slot 8
    snd_tb_on(7, 0, 42); // slot 16
    snd_tb_off(7, 0, 41);
    snd_tb_off(7, 0, 40);
    EXPECT_EQ(in_use(), std::vector<int>{16});
    EXPECT_EQ(snd_voice_get(8)->key_on, 0);
    EXPECT_EQ(g_drv.slot[8].slot_flags & 0x0A, 0);
    std::vector<int> got;
    for (int k = 0; k < 31; k++) {
        snd_tb_on(7, 1, k);
        got.push_back(g_drv.ll[0].slot);
    }
    EXPECT_EQ(got[29], 8) << "released first, taken first of the two";
    EXPECT_EQ(got[30], 0);
    for (int k = 0; k < 29; k++) {
        EXPECT_NE(got[size_t(k)], 8);
        EXPECT_NE(got[size_t(k)], 0);
    }
    snd_tb_on(7, 2, 100);
    EXPECT_EQ(g_drv.ll[0].slot, 16) << "all 32 in use: the oldest (slot 16) is stolen";
}

TEST_F(VoiceAlloc, SameKeyOnTheSameChannelReStrikesItsSlots) {
    snd_tone_bank t = snd_tb_simple();
    t.add_layer(0, snd_tb_layer::make(0, 127, 60)); // two layers for every key
    boot(t);
    snd_tb_on(7, 3, 60);
    EXPECT_EQ(in_use(), (std::vector<int>{0, 8}));
    snd_tb_on(7, 4, 62); // another channel: 16, 24
    snd_tb_on(7, 3, 60, 50);
    EXPECT_EQ(in_use(), (std::vector<int>{0, 8, 16, 24})) << "re-struck in place";
    EXPECT_EQ(g_drv.slot[0].velocity, 50);
    EXPECT_EQ(g_drv.slot[8].velocity, 50);
    snd_tb_on(7, 4, 60); // the same key on another channel takes fresh slots
    EXPECT_EQ(in_use().size(), 6u);
    // Another player's note of the same channel and key does not re-strike player 7's slots.
    snd_tb_ctl(2, 3, 32, 0);
    snd_tb_on(2, 3, 60);
    EXPECT_EQ(in_use().size(), 8u);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(VoiceAlloc, LayersWhoseKeyRangeHoldsTheKeyStartTogether) {
    snd_tone_bank t;
    t.add_curve(snd_tb_identity_curve());
    const int p = t.add_voice();
    t.add_layer(p, snd_tb_layer::make(0, 59, 60));
    t.add_layer(p, snd_tb_layer::make(40, 80, 60));
    t.add_layer(p, snd_tb_layer::make(60, 127, 60));
    boot(t);
    struct row {
        int key;
        std::vector<int> layers;
    };
    const row rows[] = {{0, {0}},     {39, {0}},    {40, {0, 1}}, {59, {0, 1}},
                        {60, {1, 2}}, {80, {1, 2}}, {81, {2}},    {127, {2}}};
    for (const row &r : rows) {
        snd_tb_on(7, 0, r.key);
        ASSERT_EQ(g_drv.ll_n, int(r.layers.size())) << r.key;
        for (size_t j = 0; j < r.layers.size(); j++) {
            EXPECT_EQ(g_drv.ll[j].index, r.layers[j]) << r.key;
            EXPECT_EQ(g_drv.slot[g_drv.ll[j].slot].layer, BANK + t.layer_offset(p, r.layers[j]));
            EXPECT_EQ(snd_voice_get(g_drv.ll[j].slot)->key_on, 1);
            EXPECT_EQ(snd_voice_get(g_drv.ll[j].slot)->sounding, 1);
        }
    }
    EXPECT_EQ(sound_take_errors(), 0u);
    // A voice whose three layers all hold key 60: three slots, all keyed on.
    snd_tone_bank all;
    all.add_curve(snd_tb_identity_curve());
    all.add_voice();
    for (int k = 0; k < 3; k++) all.add_layer(0, snd_tb_layer::make(0, 127, 60));
    boot(all);
    snd_tb_on(7, 0, 60);
    EXPECT_EQ(in_use(), (std::vector<int>{0, 8, 16}));
    EXPECT_EQ(snd_drv_active_voices(), 3);
}

TEST_F(VoiceAlloc, FmPartnersAreFoundByLayerIndexAndWrapRoundTheStack) {
    snd_tone_bank t = snd_tb_simple();
    const int p = t.add_voice();
    // Layer 0: level 5, X input 3 plus the offset of layer 1, Y input 0 plus that of layer 1 in
    // the other half. Layer 1: level 7, its X partner index 9 is missing (layer 0 is used).
    t.add_layer(p, snd_tb_layer::make(0, 127, 60).fm(0x50C0, 0x01, 0x81));
    t.add_layer(p, snd_tb_layer::make(0, 127, 60).fm(0x7002, 0x09, 0x01));
    boot(t);
    snd_tb_cmd(9, 4, 7 << 5, 1); // program 1 on channel 0
    // 31 notes first: the FM note gets slot 31 (the last free) and slot 0 (stolen).
    for (int k = 0; k < 31; k++) snd_tb_on(7, 1, k);
    snd_tb_on(7, 0, 60);
    ASSERT_EQ(g_drv.ll[0].slot, 31);
    ASSERT_EQ(g_drv.ll[1].slot, 0);
    const snd_voice *a = snd_voice_get(31), *b = snd_voice_get(0);
    // From 31 to 0: (0 - 31) & 31 = 1; in the other half (1 + 32) & 63 = 33.
    EXPECT_EQ(a->mod_level, 5);
    EXPECT_EQ(a->mod_in_x, 3);
    EXPECT_EQ(a->mod_in_y, 33);
    // From 0 to 31 (the missing index falls back to entry 0): 31 is above 27 and takes 32
    // more, 63; to itself 0.
    EXPECT_EQ(b->mod_level, 7);
    EXPECT_EQ(b->mod_in_x, 63);
    EXPECT_EQ(b->mod_in_y, 2);
    // A layer without an FM word leaves the slot's modulation as programmed.
    EXPECT_EQ(snd_voice_get(1)->mod_level, 0);
}

TEST_F(VoiceAlloc, VelocityCurvesFollowTheirSegments) {
    snd_tone_bank t = snd_tb_simple(); // curve 0: identity
    // Curve 1: seg 0 flat 0 up to 31; seg 1 base 40 + d up to 63; seg 2 base 80 + (d >> 1) up
    // to 95; seg 3 base 100 - d.
    t.add_curve({0x00, 31, 40, 0x12, 63, 80, 0x13, 95, 100, 0x06});
    t.add_curve({0x21, 127});            // 2: d << 2, overflowing past 127
    t.add_curve({0x06, 127});            // 3: 0 - d, underflowing below 0
    t.add_curve({0x19, 127});            // 4: d twelfths << 1
    t.add_curve({0, 0, 120, 0x0F, 127}); // 5: 120 - d twelfths
    t.add_curve({0, 0, 100, 0x25, 127}); // 6: 100 - (d >> 2)
    t.add_curve({0, 0, 77, 0x04, 127});  // 7: flat at the base
    boot(t);
    struct row {
        int curve, v, level;
    };
    const row rows[] = {
        {0, 0, 0},    {0, 100, 100}, {0, 127, 127}, {1, 10, 0},   {1, 31, 0},
        {1, 32, 41},  {1, 63, 72},   {1, 64, 80},   {1, 95, 96},  {1, 96, 99},
        {1, 127, 68}, {2, 20, 80},   {2, 31, 124},  {2, 32, 127}, {2, 40, 127},
        {3, 0, 0},    {3, 5, 0},     {4, 10, 30},   {4, 40, 120}, {4, 50, 127},
        {5, 0, 0},    {5, 1, 119},   {5, 9, 107},   {6, 40, 90},  {7, 50, 77},
    };
    for (const row &r : rows)
        EXPECT_EQ(snd_drv_velocity_curve(BANK, r.curve, r.v), r.level) << r.curve << " " << r.v;
}

TEST_F(VoiceAlloc, SlotLevelsInBothProfiles) {
    struct row {
        int later;
        s8 level_ofs;
        int layer_tl;
        int velocity;
        int tl;
        u32 err;
    };
    const row rows[] = {
        // Earlier: lv = (255 * 100) >> 8 = 99, L = (99 * 127) >> 6 = 196.
        {EARLIER, 0, 0, 100, 255 - 196, 0},
        // The softest note: lv = (255 * 1) >> 8 = 0, silent.
        {EARLIER, 0, 0, 1, 255, 0},
        // o + a = 235: lv = (235 * 100) >> 8 = 91, L = (91 * 127) >> 6 = 180.
        {EARLIER, -20, 0, 100, 255 - 180, 0},
        // o + a = 265 is out of range: lv = (100 * 255) >> 8 = 99 and error 0x1000.
        {EARLIER, 10, 0, 100, 255 - 196, SND_ERR_NOTE},
        // Later: lv = ((256 * 101 - 1) >> 8) + 1 = 101, L = (101 * 128 - 1) >> 6 = 201.
        {LATER, 0, 0, 100, 255 - 201, 0},
        {LATER, 30, 0, 100, 255 - 231, 0},
        {LATER, 100, 0, 100, 0, 0}, // clamped at 255
        // a = 155: lv = ((156 * 101 - 1) >> 8) + 1 = 62, L = (62 * 128 - 1) >> 6 = 123.
        {LATER, 0, 100, 100, 255 - 123, 0},
    };
    for (const row &r : rows) {
        snd_tone_bank t = snd_tb_simple();
        t.voices[0].level_ofs = r.level_ofs;
        t.voices[0].layers[0].total_level(r.layer_tl);
        boot(t, r.later);
        snd_tb_on(7, 0, 60, r.velocity);
        EXPECT_EQ(snd_voice_get(0)->tl, r.tl) << r.later << " " << int(r.level_ofs);
        EXPECT_EQ(g_drv.slot[0].slot_flags & 1, 1);
        EXPECT_EQ(sound_take_errors(), r.err);
    }
    // A layer of fixed level keeps its own total level.
    snd_tone_bank t = snd_tb_simple();
    t.voices[0].layers[0].fixed_level(5).total_level(77);
    boot(t);
    snd_tb_on(7, 0, 60, 10);
    EXPECT_EQ(snd_voice_get(0)->tl, 77);
    EXPECT_EQ(g_drv.slot[0].slot_flags & 1, 0);
    EXPECT_EQ(snd_voice_get(0)->dipan, 5);
}

TEST_F(VoiceAlloc, PlayerLevelOffsetOfTheLaterProfile) {
    boot(snd_tb_simple(), LATER);
    snd_tb_on(7, 0, 60);
    EXPECT_EQ(snd_voice_get(0)->tl, 255 - 201);
    snd_tb_cmd(0x18, 7, u8(-20)); // at once on the sounding slot
    EXPECT_EQ(snd_voice_get(0)->tl, 255 - 181);
    snd_tb_on(7, 0, 61); // and on the notes after it
    EXPECT_EQ(snd_voice_get(8)->tl, 255 - 181);
    EXPECT_EQ(g_drv.slot[8].own_level, 201);
    snd_tb_cmd(0x18, 7, 100);
    EXPECT_EQ(snd_voice_get(8)->tl, 0);
}

// The pitch the chip plays for octave o and frequency number f, in semitones over the base.
double semitones(const snd_voice *v) {
    return 12.0 * (v->octave + std::log2(1.0 + v->freq_number / 1024.0));
}

TEST_F(VoiceAlloc, PitchWordsFollowKeyFineTuneAndBend) {
    struct row {
        int key, base, fine, bend;
        int octave, number; // -1: only the pitch is checked
    };
    const row rows[] = {
        {60, 60, 0, 0, 0, 0},                              // the base key: octave 0, number 0
        {48, 60, 0, 0, -1, 0},                             // an octave below: octave code 0xF
        {72, 60, 0, 0, 1, 0},                              // an octave above
        {36, 60, 0, 0, -2, 0},     {67, 60, 0, 0, 0, -1},  // a fifth
        {61, 60, 0, 0, 0, -1},     {60, 60, 64, 0, 0, -1}, // a quarter semitone sharp
        {60, 60, -64, 0, -1, -1}, // a quarter semitone flat: the octave below
        {60, 60, 0, 511, 0, -1},  // almost two semitones up
        {60, 60, 0, -512, -1, -1}, {65, 60, 10, 300, 0, -1},
        {127, 40, 0, 0, 7, -1}, // N = 183: the top octave
    };
    for (const row &r : rows) {
        snd_tone_bank t = snd_tb_simple();
        t.voices[0].layers[0].base_key(r.base).fine_tune(r.fine);
        boot(t);
        snd_tb_on(7, 0, r.key);
        if (r.bend) snd_drv_set_slot_pitch(0, r.bend, 0);
        const snd_voice *v = snd_voice_get(0);
        EXPECT_EQ(v->octave, r.octave) << r.key << " " << r.bend;
        if (r.number >= 0) {
            EXPECT_EQ(v->freq_number, r.number) << r.key;
        }
        const double want = r.key - r.base + (r.fine + r.bend) / 256.0;
        EXPECT_NEAR(semitones(v), want, 0.025) << r.key << " " << r.fine << " " << r.bend;
    }
}

TEST_F(VoiceAlloc, NotesPastThePitchTableAreHeldAtItsEnds) {
    struct row {
        int key, base, bend;
        int octave;
    };
    const row rows[] = {
        {127, 0, 0, 7},       // N = 223: held at the top note
        {100, 4, 0, 7},       // N = 192
        {0, 127, 0, -8},      // N wraps to 225 from -31: the bottom note
        {0, 97, 0, -8},       // N = -1
        {10, 0, -0x7000, -8}, // a bend far down wraps N
    };
    for (const row &r : rows) {
        snd_tone_bank t = snd_tb_simple();
        t.voices[0].layers[0].base_key(r.base);
        boot(t);
        snd_tb_on(7, 0, r.key);
        if (r.bend) snd_drv_set_slot_pitch(0, r.bend, 0);
        const snd_voice *v = snd_voice_get(0);
        EXPECT_EQ(v->octave, r.octave) << r.key << " " << r.base;
        if (r.octave == 7) {
            // The top note: semitone 11 of octave 7.
            EXPECT_NEAR(semitones(v), 12.0 * 7 + 11, 0.02);
        } else {
            EXPECT_EQ(v->freq_number, 0);
        }
    }
}

TEST_F(VoiceAlloc, TransposeAndDetuneOfTheLaterProfile) {
    struct row {
        int player, transpose, detune, key, want_key, want_extra;
    };
    const row rows[] = {
        {3, 2, 0, 60, 62, 0},          {3, 2, 0, 126, 126, 0}, // 128 would leave the range
        {3, -2, 0, 1, 1, 0},           {3, -2, 0, 2, 0, 0},    {3, 0, 0x10, 60, 60, 0x10},
        {3, 12, 0x810, 60, 72, 0x810}, // detune carries into the octave bits
        {0, 5, 0x10, 60, 60, 0},       // player 0: neither
    };
    for (const row &r : rows) {
        boot(snd_tb_simple(), LATER);
        snd_tb_cmd(0x16, u8(r.player), 0, u8(r.detune >> 8), u8(r.detune));
        snd_tb_cmd(0x17, u8(r.player), u8(r.transpose));
        snd_tb_on(r.player, 0, r.key);
        const snd_voice *v = snd_voice_get(0);
        const u32 got = (u32(v->octave & 15) << 11) | v->freq_number;
        // The pitch word of the expected key without detune, then the detune added.
        const int n = r.want_key - 60 + 96;
        const u32 plain = g_drv.fns[(n % 12) << 7] | (u32((n / 12 - 8) & 15) << 11);
        // Bit 10 of the word is no part of either field.
        EXPECT_EQ(got, (plain + u32(r.want_extra)) & 0x7BFFu) << r.player << " " << r.key;
        EXPECT_EQ(g_drv.slot[0].key, r.key) << "the slot keeps the key it was started with";
        // A refresh later (no start flag) drops transpose and detune.
        snd_drv_set_slot_pitch(0, 0, 0);
        const int m = r.key - 60 + 96;
        EXPECT_EQ(snd_voice_get(0)->octave, s8(m / 12 - 8));
    }
    // The earlier profile ignores the three commands.
    boot(snd_tb_simple(), EARLIER);
    snd_tb_cmd(0x17, 7, 12);
    snd_tb_on(7, 0, 60);
    EXPECT_EQ(snd_voice_get(0)->octave, 0);
}

TEST_F(VoiceAlloc, NoteAndProgramErrors) {
    struct row {
        const char *what;
        int later;
        void (*edit)(snd_tone_bank &);
        int program, key;
        u32 err;
        int started;
    };
    const row rows[] = {
        {"no layer for the key", 0, [](snd_tone_bank &t) { t.voices[0].layers[0].keys(0, 50); }, 0,
         60, SND_ERR_NO_LAYER, 0},
        {"negative layer count", 0, [](snd_tone_bank &t) { t.voices[0].count_override = -1; }, 0,
         60, SND_ERR_NOTE, 0},
        {"33 matching layers", 0,
         [](snd_tone_bank &t) {
             for (int k = 0; k < 32; k++) t.add_layer(0, snd_tb_layer::make(0, 127, 60));
         },
         0, 60, SND_ERR_NOTE, 0},
        {"32 matching layers", 0,
         [](snd_tone_bank &t) {
             for (int k = 0; k < 31; k++) t.add_layer(0, snd_tb_layer::make(0, 127, 60));
         },
         0, 60, 0, 32},
        {"play mode, earlier", 0, [](snd_tone_bank &t) { t.voices[0].mode_range = 0x12; }, 0, 60,
         SND_ERR_NOTE, 0},
        {"play mode, later", 1, [](snd_tone_bank &t) { t.voices[0].mode_range = 0x12; }, 0, 60, 0,
         1},
        {"program past the table", 0, [](snd_tone_bank &) {}, 1, 60, SND_ERR_PROGRAM, 1},
    };
    for (const row &r : rows) {
        snd_tone_bank t = snd_tb_simple();
        r.edit(t);
        boot(t, r.later);
        snd_tb_cmd(9, 4, 7 << 5, u8(r.program));
        snd_tb_on(7, 0, r.key);
        EXPECT_EQ(sound_take_errors(), r.err) << r.what;
        EXPECT_EQ(int(SND_SLOTS - g_drv.free), r.started) << r.what;
        EXPECT_EQ(snd_drv_active_voices(), r.started) << r.what;
    }
    // No bank on the channel (player 0 in the earlier profile has none), and a note off with
    // nothing sounding.
    boot(snd_tb_simple());
    snd_tb_on(0, 0, 60);
    EXPECT_EQ(sound_take_errors(), SND_ERR_NO_BANK);
    snd_tb_off(7, 0, 60);
    EXPECT_EQ(sound_take_errors(), SND_ERR_NOTE_OFF);
    // Velocity 0 is a note off.
    snd_tb_on(7, 0, 60);
    snd_tb_on(7, 0, 60, 0);
    EXPECT_EQ(g_drv.free, 32u);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(VoiceAlloc, ReleasingAPlayerFreesOnlyItsSlots) {
    boot(snd_tb_simple());
    snd_tb_ctl(2, 0, 32, 0);
    snd_tb_ctl(2, 9, 32, 0);
    snd_tb_on(7, 0, 60);
    snd_tb_on(2, 0, 61);
    snd_tb_on(7, 5, 62);
    snd_tb_on(2, 9, 63);
    snd_tb_ctl(2, 9, 64, 127);
    snd_drv_seq_release_slots(2);
    EXPECT_EQ(in_use(), (std::vector<int>{0, 16}));
    EXPECT_EQ(g_drv.ch[2][9].ch_flags & 0x40, 0) << "pedal lifted";
    EXPECT_EQ(snd_voice_get(8)->key_on, 0);
    EXPECT_EQ(snd_voice_get(24)->key_on, 0);
    EXPECT_EQ(snd_voice_get(0)->key_on, 1);
}

TEST_F(VoiceAlloc, MalformedToneBanksNeverHangOrCrash) {
    std::mt19937 rng(0x5EED);
    const int rounds = 40 * test_corpus_scale();
    for (int round = 0; round < rounds; round++) {
        std::vector<u8> junk(0x800);
        for (u8 &b : junk) b = u8(rng());
        // Half the corpus keeps a plausible header so that the voices and layers are reached.
        if (round & 1) {
            junk[0] = 0x00, junk[1] = u8(8 + 2 * (rng() % 64));
            junk[2] = u8(rng() >> 24), junk[3] = u8(rng());
        }
        snd_tb_boot_with(round % 4 >= 2, 0x7F800, junk);
        for (int e = 0; e < 200; e++) {
            const u32 r = rng();
            const int player = (round % 8 == 0) ? 7 : int(r & 7);
            snd_tb_cmd(9, u8(r >> 3), u8(player << 5 | ((r >> 6) & 15)), u8(r >> 10), u8(r >> 18));
            if ((r >> 26) == 0) snd_drv_timer_a(); // pitch refreshes under the random bends
        }
        EXPECT_LE(g_drv.free, 32u);
        std::vector<int> seen(SND_SLOTS, 0);
        for (u8 s : g_drv.ring) seen[s & 31]++;
        for (int s = 0; s < SND_SLOTS; s++) ASSERT_EQ(seen[size_t(s)], 1) << "ring lost slot " << s;
        sound_take_errors();
    }
}

} // namespace
