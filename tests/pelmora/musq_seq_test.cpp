// The music driver's sequencer: tempo, fades, the mailbox commands, song and effect starts, the
// channel hand-over between effects and music and the extra-life jingle, on songs and effects
// built with the kit and played tick by tick; and random data played for thousands of ticks.
#include "host/log.h"
#include "pelmora/musq_local.h"
#include "pelmora/pel_cart_local.h"
#include "tests/pelmora/musq_fixture.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/musq_asm.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t k_bank = 5;
constexpr uint32_t k_voices = 0x8100; // song voices in bank 5, effect voices in bank 31

// Song index i's header, and the sequence of its track k.
uint32_t song_header(uint32_t i) {
    return 0x8000 + 0x40 * i;
}
uint32_t song_seq(uint32_t i, uint32_t k) {
    return 0x9000 + 0x480 * (i % 10) + 0x80 * k; // apart for the indexes used here
}
// Effect index e's header, and the sequence of its track k (in bank 31).
uint32_t fx_header(uint32_t e) {
    return 0x8000 + 0x20 * e;
}
uint32_t fx_seq(uint32_t e, uint32_t k) {
    return 0xA000 + 0x100 * (e % 32) + 0x40 * k;
}
pel_cart_bytes le(uint32_t a) {
    return musq_asm_le(a);
}
pel_cart_bytes quiet(uint32_t at) {
    return musq_asm_cat({{0x80, 0x7F, 0xF6}, le(at)});
}
// A note every `len` ticks for ever.
pel_cart_bytes repeat(uint32_t at, uint8_t note, uint8_t len) {
    return musq_asm_cat({{note, len, 0xF6}, le(at)});
}

// The key-on writes of one FM channel byte in a tick's writes, by owner (-1: either).
int key_ons(const musq_log &log, uint32_t ch, int owner = -1) {
    int n = 0;
    for (const musq_log_entry &e : log)
        if (e.port == 0 && e.reg == 0x28 && e.value == (0xF0 | ch) &&
            (owner < 0 || e.owner == owner))
            n++;
    return n;
}

class MusqSeq : public MusqTest {
  protected:
    void SetUp() override {
        MusqTest::SetUp();
        const uint8_t tl0[4] = {0x10, 0x11, 0x12, 0x93};
        const uint8_t tl1[4] = {0x20, 0x21, 0x22, 0xA3};
        for (uint32_t bank : {k_bank, MUSQ_EFFECT_BANK}) {
            musq_asm_bank(&kit, bank, k_voices, musq_asm_voice(0x32, 0x01, tl0));
            musq_asm_bank(&kit, bank, k_voices + 25, musq_asm_voice(0x3C, 0x41, tl1));
        }
    }
    // Song index i in bank 5: the FM-list tracks (the DAC track first) and PSG tracks, each
    // sequence placed at song_seq(i, k) with k counting FM-list tracks first.
    void song(uint32_t i, uint32_t tempo, const std::vector<pel_cart_bytes> &fm,
              const std::vector<pel_cart_bytes> &psg = {}) {
        std::vector<musq_asm_track> f, p;
        uint32_t k = 0;
        for (const pel_cart_bytes &s : fm) {
            musq_asm_bank(&kit, k_bank, song_seq(i, k), s);
            f.push_back({song_seq(i, k++), 0, 0x08, 0, 0});
        }
        for (const pel_cart_bytes &s : psg) {
            musq_asm_bank(&kit, k_bank, song_seq(i, k), s);
            p.push_back({song_seq(i, k++), 0, 0x02, 0, 0});
        }
        musq_asm_bank(&kit, k_bank, song_header(i), musq_asm_song_header(k_voices, 1, tempo, f, p));
        musq_asm_song(&kit, i, k_bank, song_header(i));
    }
    // Effect index e in bank 31: tracks of (channel, sequence at fx_seq(e, k)).
    void effect(uint32_t e, const std::vector<std::pair<uint8_t, pel_cart_bytes>> &tracks) {
        std::vector<musq_asm_fx_track> t;
        uint32_t k = 0;
        for (const auto &[ch, s] : tracks) {
            musq_asm_bank(&kit, MUSQ_EFFECT_BANK, fx_seq(e, k), s);
            t.push_back({0x80, ch, fx_seq(e, k++), 0, 0x04});
        }
        musq_asm_bank(&kit, MUSQ_EFFECT_BANK, fx_header(e), musq_asm_effect_header(k_voices, 1, t));
        musq_asm_effect(&kit, e, fx_header(e));
    }
    musq_log tick() { return musq_rig_tick(&rig); }
    musq_log command(uint32_t value, int slot = 0) {
        pel_musq_mailbox(rig.d, slot, value);
        return tick();
    }
    u32 ram(u32 a) { return pel_musq_read(rig.d, a); }
    u32 ram16(u32 a) { return ram(a) | ram(a + 1) << 8; }
    // Song 1 plays FM channel 0 and PSG tone 0; the jingle (song 25) plays two notes and asks
    // for the music back with E2 0xFF; song 7 is one long note. Runs to the jingle's start.
    void jingle_setup() {
        song(0, 0,
             {quiet(song_seq(0, 0)),
              musq_asm_cat({{0xEF, 0x00}, repeat(song_seq(0, 1) + 2, 0x81 + 40, 0x10)})},
             {repeat(song_seq(0, 2), 0x81 + 30, 0x10)});
        song(24, 0, {quiet(song_seq(24, 0)), {0x81 + 60, 2, 0xE2, 0xFF, 0x81 + 61, 0x7F, 0xF2}});
        song(6, 0, {quiet(song_seq(6, 0)), {0x81 + 10, 0x7F, 0xF2}});
        effect(9, {{0xC0, {0xEA, 0x05, 0xF2}}});
        open();
        command(1);
        tick();
        command(25);
    }
};

TEST_F(MusqSeq, TempoHoldsTheSongNotTheEffects) {
    // Tempo 0x40: the accumulator, 0x40 after the start, carries every fourth tick.
    song(0, 0x40, {quiet(song_seq(0, 0)), repeat(song_seq(0, 1), 0x81 + 40, 1)});
    effect(5, {{5, repeat(fx_seq(5, 0), 0x81 + 50, 1)}});
    open();
    command(1);
    command(56);
    for (int t = 3; t <= 18; t++) {
        musq_log w = tick();
        EXPECT_EQ(key_ons(w, 0), t % 4 == 0 ? 0 : 1) << "tick " << t;
        EXPECT_EQ(key_ons(w, 5, 1), 1) << "tick " << t;
    }
}

TEST_F(MusqSeq, Command51AlternatesEffectsOneAndZero) {
    effect(0, {{0xA0, {0xEA, 0x10, 0xF2}}});
    effect(1, {{0xA0, {0xEA, 0x11, 0xF2}}});
    open();
    command(51);
    EXPECT_EQ(ram(MUSQ_V_TOGGLE), 1u);
    command(51); // effect 1 runs, then effect 0 starts
    EXPECT_EQ(ram(MUSQ_V_DPCM), 0x11u);
    EXPECT_EQ(ram(MUSQ_V_TOGGLE), 0u);
    tick();
    EXPECT_EQ(ram(MUSQ_V_DPCM), 0x10u);
}

TEST_F(MusqSeq, JingleSavesRestoresAndPlaysTheWaitingSong) {
    jingle_setup();
    EXPECT_EQ(ram(MUSQ_V_JINGLE), 0x29u);
    // The copy of FM channel 0's record lies over the effect records, not playing.
    const u32 copy = MUSQ_SAVED_MUSIC + 48;
    EXPECT_EQ(ram(copy) & MUSQ_F_PLAYING, 0u);
    EXPECT_EQ(ram16(copy + MUSQ_TR_POS), song_seq(0, 1) + 4);
    EXPECT_EQ(ram16(0x1C70 + MUSQ_TR_POS), song_seq(24, 1) + 2);
    // While it plays: song 7 waits in slot 0, an effect in slot 1 is dropped.
    pel_musq_mailbox(rig.d, 0, 7);
    pel_musq_mailbox(rig.d, 1, 60);
    tick();
    EXPECT_EQ(ram(MUSQ_V_MAILBOX), 7u);
    EXPECT_EQ(ram(MUSQ_V_MAILBOX + 1), 0u);
    tick(); // E2 0xFF
    EXPECT_EQ(ram(MUSQ_V_JINGLE), 0xFFu);
    EXPECT_EQ(ram(MUSQ_V_MAILBOX), 7u);
    musq_log back = tick();
    EXPECT_EQ(ram(MUSQ_V_JINGLE), 0u);
    EXPECT_EQ(ram(MUSQ_V_FADE_IN), 64u);
    EXPECT_EQ(ram16(0x1C70 + MUSQ_TR_POS), song_seq(0, 1) + 4);
    EXPECT_EQ(ram(0x1C70 + MUSQ_TR_VOLUME), 0x48u);
    EXPECT_EQ(ram(0x1C70), MUSQ_F_PLAYING);
    EXPECT_EQ(ram(0x1C40), MUSQ_F_PLAYING | MUSQ_F_OVERRIDE);
    EXPECT_EQ(ram(0x1D60), MUSQ_F_PLAYING | MUSQ_F_OVERRIDE);
    // FM channel 0's voice again, its carrier 64 steps quieter.
    bool carrier = false;
    for (const musq_log_entry &e : back)
        if (e.port == 0 && e.reg == 0x4C && e.value == ((0x93 + 0x48) & 0x7F)) carrier = true;
    EXPECT_TRUE(carrier);
    EXPECT_EQ(ram(MUSQ_V_MAILBOX), 7u);
    tick();
    EXPECT_EQ(ram(MUSQ_V_MAILBOX), 0u);
    EXPECT_EQ(ram16(0x1C70 + MUSQ_TR_POS), song_seq(6, 1) + 2);
    EXPECT_EQ(ram(MUSQ_V_FADE_IN), 0u);
    EXPECT_EQ(ram(MUSQ_V_DPCM), 0u) << "the dropped effect ran";
}

TEST_F(MusqSeq, JingleKeepsOnlySongsInSlotZero) {
    jingle_setup();
    const struct {
        u32 value, kept;
    } cases[] = {{7, 7}, {49, 49}, {42, 0}, {50, 0}, {60, 0}, {225, 0}, {25, 25}};
    for (const auto &c : cases) {
        pel_musq_mailbox(rig.d, 0, c.value);
        pel_musq_mailbox(rig.d, 2, 3);
        rig.d->ram[MUSQ_V_JINGLE] = 0x29; // hold the jingle on
        tick();
        EXPECT_EQ(ram(MUSQ_V_MAILBOX), c.kept) << c.value;
        EXPECT_EQ(ram(MUSQ_V_MAILBOX + 2), 0u);
        rig.d->ram[MUSQ_V_MAILBOX] = 0;
    }
}

TEST_F(MusqSeq, JingleDuringTheFadeInIsDroppedWithEverythingPending) {
    jingle_setup();
    tick();
    tick(); // E2 0xFF
    tick(); // restored, fading in
    ASSERT_EQ(ram(MUSQ_V_FADE_IN), 64u);
    pel_musq_mailbox(rig.d, 0, 25);
    pel_musq_mailbox(rig.d, 1, 60);
    pel_musq_mailbox(rig.d, 2, 7);
    tick();
    EXPECT_EQ(ram(MUSQ_V_JINGLE), 0u);
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(ram(MUSQ_V_MAILBOX + i), 0u);
        EXPECT_EQ(ram(MUSQ_V_QUEUE + i), 0u);
    }
    EXPECT_EQ(ram16(0x1C70 + MUSQ_TR_POS), song_seq(0, 1) + 4) << "a song started";
    tick();
    EXPECT_EQ(ram(MUSQ_V_DPCM), 0u) << "an effect started";
    // The fade-in steps every second tick and unmutes the DAC and PSG tracks at its end.
    for (int t = 0; t < 200 && ram(MUSQ_V_FADE_IN); t++) tick();
    EXPECT_EQ(ram(0x1C70 + MUSQ_TR_VOLUME), 0x08u);
    EXPECT_EQ(ram(0x1D60), MUSQ_F_PLAYING);
}

TEST_F(MusqSeq, EffectMutesTheMusicAndHandsTheChannelBack) {
    // Music on FM4 (record 0x1D00): voice 1, SSG-EG data, a note every 3 ticks.
    const uint32_t loop = song_seq(0, 4) + 8;
    song(0, 0,
         {quiet(song_seq(0, 0)), quiet(song_seq(0, 1)), quiet(song_seq(0, 2)),
          quiet(song_seq(0, 3)),
          musq_asm_cat(
              {{0xEF, 0x01, 0xFF, 0x05, 0x0A, 0x0B, 0x0C, 0x0D}, repeat(loop, 0x81 + 40, 3)})});
    effect(20, {{4, {0x81 + 50, 4, 0xF2}}});
    open();
    musq_log t1 = command(1);
    EXPECT_EQ(key_ons(t1, 4, 0), 1);
    musq_log t2 = command(71);
    EXPECT_NE(ram(0x1D00) & MUSQ_F_OVERRIDE, 0u);
    EXPECT_EQ(key_ons(t2, 4), 0);
    for (int t = 3; t <= 6; t++) {
        musq_log w = tick();
        EXPECT_EQ(key_ons(w, 4, 1), t == 3 ? 1 : 0) << "tick " << t;
        for (const musq_log_entry &e : w)
            EXPECT_FALSE(e.owner == 0 && (e.port == 1 || e.reg == 0x28)) << "tick " << t << e;
    }
    // Tick 7: the effect's F2 gives the voice and SSG-EG data back, then the music's note.
    musq_log t7 = tick();
    EXPECT_EQ(ram(0x1D00) & MUSQ_F_OVERRIDE, 0u);
    EXPECT_EQ(ram(0x1E20) & MUSQ_F_PLAYING, 0u);
    std::vector<std::pair<int, int>> seen; // (register, value) on port 1
    for (const musq_log_entry &e : t7)
        if (e.port == 1) seen.push_back({e.reg, e.value});
    const std::vector<std::pair<int, int>> ssg = {
        {0x90, 0x0A}, {0x98, 0x0B}, {0x94, 0x0C}, {0x9C, 0x0D}};
    ASSERT_GE(seen.size(), 30u);
    EXPECT_EQ(seen[0], std::make_pair(0xB4, 0xC0));
    EXPECT_EQ(seen[1], std::make_pair(0xB0, 0x3C)); // voice 1
    const std::vector<std::pair<int, int>> sent(seen.begin() + 26, seen.begin() + 30);
    EXPECT_EQ(sent, ssg);
    EXPECT_EQ(key_ons(t7, 4, 0), 1);
}

TEST_F(MusqSeq, DacTrackStopSkipsTheOtherTracksThatTick) {
    song(0, 0, {{0x80, 2, 0xF2}, repeat(song_seq(0, 1), 0x81 + 40, 1)});
    open();
    EXPECT_EQ(key_ons(command(1), 0), 1);
    EXPECT_EQ(key_ons(tick(), 0), 1);
    EXPECT_EQ(key_ons(tick(), 0), 0);
    EXPECT_EQ(ram(0x1C40) & MUSQ_F_PLAYING, 0u);
    EXPECT_EQ(key_ons(tick(), 0), 1);
}

TEST_F(MusqSeq, DacTrackAsksForSamples) {
    // Sample 3, the same again by a bare duration, a rest, then sample 5.
    song(0, 0, {{0x83, 2, 1, 0x80, 1, 0x85, 0x7F}});
    open();
    command(1);
    EXPECT_EQ(ram(MUSQ_V_DPCM), 3u);
    rig.d->ram[MUSQ_V_DPCM] = 0;
    tick();
    EXPECT_EQ(ram(MUSQ_V_DPCM), 0u);
    tick();
    EXPECT_EQ(ram(MUSQ_V_DPCM), 3u);
    rig.d->ram[MUSQ_V_DPCM] = 0;
    tick();
    EXPECT_EQ(ram(MUSQ_V_DPCM), 0u);
    tick();
    EXPECT_EQ(ram(MUSQ_V_DPCM), 5u);
}

TEST_F(MusqSeq, SongFillsOnlyItsTracks) {
    std::vector<pel_cart_bytes> six, four;
    for (uint32_t k = 0; k < 6; k++) six.push_back(quiet(song_seq(0, k)));
    for (uint32_t k = 0; k < 4; k++) four.push_back(quiet(song_seq(1, k)));
    song(0, 0, six, {quiet(song_seq(0, 6))});
    song(1, 0, four);
    open();
    command(1);
    EXPECT_NE(ram(0x1D30) & MUSQ_F_PLAYING, 0u);
    command(2);
    for (u32 rec : {0x1C40u, 0x1C70u, 0x1CA0u, 0x1CD0u}) {
        EXPECT_NE(ram(rec) & MUSQ_F_PLAYING, 0u) << std::hex << rec;
        EXPECT_EQ(ram(rec + MUSQ_TR_SP), 0x30u);
        EXPECT_EQ(ram(rec + MUSQ_TR_PAN), 0xC0u);
    }
    for (u32 rec : {0x1D00u, 0x1D30u, 0x1D60u})
        for (u32 i = 0; i < MUSQ_TRACK_BYTES; i++) EXPECT_EQ(ram(rec + i), 0u) << std::hex << rec;
    EXPECT_EQ(ram(0x1C70 + 1), 0u); // channel from the pairs
    EXPECT_EQ(ram(0x1CD0 + 1), 2u);
}

TEST_F(MusqSeq, FadeOutStopsEverythingAfter240Ticks) {
    song(0, 0,
         {repeat(song_seq(0, 0), 0x80, 0x10),
          musq_asm_cat({{0xEF, 0x00}, repeat(song_seq(0, 1) + 2, 0x81 + 40, 0x10)})},
         {repeat(song_seq(0, 2), 0x81 + 30, 0x10)});
    open();
    command(1);
    command(225);
    EXPECT_EQ(ram(0x1C40), 0u);
    EXPECT_EQ(ram(0x1D60), 0u);
    for (int t = 1; t <= 240; t++) {
        musq_log w = tick();
        if (t == 6) {
            EXPECT_EQ(ram(0x1C70 + MUSQ_TR_VOLUME), 0x09u);
            bool tl = false;
            for (const musq_log_entry &e : w)
                if (e.port == 0 && e.reg == 0x4C && e.value == ((0x93 + 0x09) & 0x7F)) tl = true;
            EXPECT_TRUE(tl);
        }
        if (t == 239) {
            EXPECT_NE(ram(0x1C70) & MUSQ_F_PLAYING, 0u);
            EXPECT_EQ(ram(0x1C70 + MUSQ_TR_VOLUME), 0x08u + 39);
        }
    }
    EXPECT_EQ(ram(0x1C70), 0u);
    EXPECT_EQ(ram(MUSQ_V_FADE_OUT), 0u);
}

TEST_F(MusqSeq, ContinuousEffectKeepsItsRunningCopy) {
    // Effect 140: a note, then FC loops back while the effect is asked for again.
    effect(140, {{0x80, musq_asm_cat({{0x81 + 5, 3, 0xFC}, le(fx_seq(140, 0)), {0xF2}})}});
    open();
    command(191);
    EXPECT_EQ(ram(MUSQ_V_CONT_EFFECT), 140u);
    tick(); // the note: 3 ticks
    command(191);
    EXPECT_EQ(ram(MUSQ_V_CONT_REPEAT), 0x80u);
    EXPECT_EQ(ram(0x1EB0 + MUSQ_TR_TIMEOUT), 2u) << "the effect was restarted";
    tick();
    tick(); // FC: the last repeat, back to the note
    EXPECT_EQ(ram(MUSQ_V_CONT_REPEAT), 0u);
    EXPECT_NE(ram(0x1EB0) & MUSQ_F_PLAYING, 0u);
    tick();
    tick();
    tick(); // FC without a repeat: on to F2
    EXPECT_EQ(ram(MUSQ_V_CONT_EFFECT), 0u);
    EXPECT_EQ(ram(0x1EB0) & MUSQ_F_PLAYING, 0u);
}

TEST_F(MusqSeq, Command220IsSongFifty) {
    song(50, 0, {quiet(song_seq(50, 0)), {0x81 + 7, 0x7F, 0xF2}});
    effect(169, {{0x80, {0xEA, 0x09, 0xF2}}});
    open();
    command(220);
    EXPECT_EQ(ram16(0x1C70 + MUSQ_TR_POS), song_seq(50, 1) + 2);
    EXPECT_EQ(ram(MUSQ_V_MUSIC_BANK), k_bank);
    tick();
    EXPECT_EQ(ram(MUSQ_V_DPCM), 0u) << "effect 169 ran";
}

TEST_F(MusqSeq, ControlsStopAndSilence) {
    song(0, 0, {quiet(song_seq(0, 0)), repeat(song_seq(0, 1), 0x81 + 40, 4)});
    open();
    const struct {
        u32 value;
        bool stops;
    } cases[] = {{224, true}, {226, true}, {230, true}, {254, true}, {227, false}, {228, false}};
    for (const auto &c : cases) {
        command(1);
        musq_log w = command(c.value);
        EXPECT_EQ((ram(0x1C70) & MUSQ_F_PLAYING) == 0, c.stops) << c.value;
        if (c.value == 227) {
            EXPECT_EQ(w.size(), 4u + 2u); // the PSG silenced; FM 0's frequency
        }
    }
    command(1);
    pel_musq_mailbox(rig.d, 0, 255);
    pel_musq_mailbox(rig.d, 1, 2);
    tick();
    EXPECT_EQ(ram(MUSQ_V_RAW_SAMPLE), 1u);
    EXPECT_EQ(ram(0x1C70), 0u);
    EXPECT_EQ(ram(MUSQ_V_QUEUE), 2u) << "the rest of the queue runs on the next tick";
}

// Random banks, tables and headers played for thousands of ticks: every tick ends, nothing is
// touched outside the image (under the sanitizer), and the only output is the warnings.
TEST(MusqSeqBadData, RandomDataPlays) {
    for (uint32_t seed = 1; seed <= 4; seed++) {
        pel_rom_reset_for_test();
        v3d_warn_reset();
        musq_asm kit;
        musq_asm_init(&kit);
        std::mt19937 rng(seed);
        auto bytes = [&](size_t n) {
            pel_cart_bytes b(n);
            for (uint8_t &x : b) x = uint8_t(rng());
            return b;
        };
        musq_asm_bank(&kit, k_bank, 0x8000, bytes(0x8000));
        musq_asm_bank(&kit, MUSQ_EFFECT_BANK, 0x8000, bytes(0x8000));
        musq_asm_ram(&kit, MUSQ_ASM_SONG_TABLE, bytes(0x1500 - MUSQ_ASM_SONG_TABLE));
        // Tables by channel index and the pairs: random too on odd seeds.
        if (seed & 1) {
            musq_asm_ram(&kit, MUSQ_T_FX_TRACKS, bytes(32));
            musq_asm_ram(&kit, MUSQ_T_FM_PAIRS, bytes(20));
        }
        for (uint32_t i = 0; i < 64; i++)
            musq_asm_ram(&kit, MUSQ_T_SONG_BANKS + i, {uint8_t(i & 1 ? k_bank : rng())});
        ASSERT_TRUE(musq_asm_install(&kit));
        musq_rig rig;
        ASSERT_TRUE(musq_rig_open(&rig));
        rig.d->log = nullptr;
        std::string err = test_stderr_of([&] {
            for (int t = 0; t < 3000; t++) {
                if (t % 23 == 0) pel_musq_mailbox(rig.d, int(rng() % 3), rng() % 256);
                if (t < 100)
                    musq_rig_frame(&rig, 10.0, 889);
                else
                    pel_musq_vint_fast(rig.d);
            }
        });
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("warning: pelmora music: ", 0), 0u) << line;
        musq_rig_close(&rig);
    }
    pel_rom_reset_for_test();
}

// The sequencer fuzzer's first inputs: four mailbox commands (slots 0 to 2 at the first ticks,
// slot 0 again later), then the driver's data block from its song table on, as the kit lays it
// out, with this file's songs and effects built in its free RAM (where the fuzzer's input
// lies) in place of the banks.
TEST(MusqSeqSeeds, WritesFuzzSeeds) {
    pel_rom_reset_for_test();
    musq_asm kit;
    musq_asm_init(&kit);
    const uint8_t tl0[4] = {0x10, 0x11, 0x12, 0x93};
    const uint8_t tl1[4] = {0x20, 0x21, 0x22, 0xA3};
    const uint32_t voices = musq_asm_ram_data(
        &kit, musq_asm_cat({musq_asm_voice(0x32, 0x01, tl0), musq_asm_voice(0x3C, 0x41, tl1)}));
    // A sequence placed in RAM: made by f from its own address.
    auto seq = [&](const std::function<pel_cart_bytes(uint32_t)> &f, size_t len) {
        const uint32_t at = musq_asm_ram_data(&kit, pel_cart_bytes(len, 0));
        musq_asm_ram(&kit, at, f(at));
        return at;
    };
    auto song = [&](uint32_t i, uint32_t tempo, const std::vector<uint32_t> &fm,
                    const std::vector<uint32_t> &psg) {
        std::vector<musq_asm_track> f, p;
        for (uint32_t a : fm) f.push_back({a, 0, 0x08, 0, 0});
        for (uint32_t a : psg) p.push_back({a, 0, 0x02, 1, 1});
        musq_asm_song(&kit, i, MUSQ_EFFECT_BANK,
                      musq_asm_ram_data(&kit, musq_asm_song_header(voices, 1, tempo, f, p)));
    };
    auto quiet_at = [](uint32_t at) { return quiet(at); };
    // Song 1: a quiet DAC track, an FM note after a voice change, a PSG note, for ever.
    song(0, 0,
         {seq(quiet_at, 5),
          seq(
              [](uint32_t at) {
                  return musq_asm_cat({{0xEF, 0x00}, repeat(at + 2, 0x81 + 40, 0x10)});
              },
              7)},
         {seq([](uint32_t at) { return repeat(at, 0x81 + 30, 0x10); }, 5)});
    // The jingle (song 25) asks for the music back; song 7 is one long note.
    song(24, 0,
         {seq(quiet_at, 5), seq(
                                [](uint32_t) -> pel_cart_bytes {
                                    return {0x81 + 60, 2, 0xE2, 0xFF, 0x81 + 61, 0x7F, 0xF2};
                                },
                                7)},
         {});
    song(6, 0x40,
         {seq(quiet_at, 5), seq(
                                [](uint32_t) -> pel_cart_bytes {
                                    return {0x81 + 10, 0x7F, 0xF2};
                                },
                                3)},
         {});
    song(50, 0,
         {seq(quiet_at, 5), seq(
                                [](uint32_t) -> pel_cart_bytes {
                                    return {0x81 + 7, 0x7F, 0xF2};
                                },
                                3)},
         {});
    // Effects on an FM and a PSG channel.
    for (uint32_t e : {9u, 169u - 128u}) {
        const uint32_t a = seq([](uint32_t) -> pel_cart_bytes { return {0xEA, 0x05, 0xF2}; }, 3);
        musq_asm_effect(
            &kit, e,
            musq_asm_ram_data(
                &kit, musq_asm_effect_header(
                          voices, 1, {{0x80, 0xC0, a, 0, 0x04}, {0x80, 0x02, a, 0, 0x04}})));
    }
    musq_asm_mod_env(&kit, 1, {0x01, 0x02, 0x01, 0x00, 0x80});
    musq_asm_vol_env(&kit, 1, {0x00, 0x01, 0x02, 0x03, 0x83});
    pel_cart_bytes block;
    for (uint32_t a = MUSQ_ASM_SONG_TABLE; a < MUSQ_DATA_AT + MUSQ_DATA_BYTES; a++)
        block.push_back(kit.img[size_t(musq_asm_ram_offset(a))]);
    // The commands the tests above send.
    const uint8_t commands[][4] = {{1, 0, 0, 25},  {7, 60, 0, 1},  {25, 60, 7, 0},
                                   {220, 0, 0, 0}, {255, 2, 0, 1}, {1, 10, 3, 224}};
    int n = 0;
    for (const auto &c : commands) {
        pel_cart_bytes in(c, c + 4);
        in.insert(in.end(), block.begin(), block.end());
        fuzz_seed_write("pel_musq", "songs-" + std::to_string(n++), in.data(), in.size());
    }
    pel_rom_reset_for_test();
}

} // namespace
