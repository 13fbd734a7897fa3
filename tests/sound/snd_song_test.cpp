// Sequence players: tempo arithmetic and tempo lists, start problems, gates and deltas with
// their extensions, half-channel notes, loops, references, sequence errors, pause, continue
// and stop, the play position, both profiles' volume fades, the pitch refresh, the mono
// follow, and a song heard in a WAV.
#include "sound/sound_local.h"

#include "host/audio.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/snd_seq_bank.h"
#include "tests/support/snd_tone_bank.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/wav_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Not reset in SetUp, so the number keeps rising across the tests of one run and two banks do not
// get the same seed name.
int s_seeds;             // seeds written so far (each bank one file)
std::vector<u8> s_tones; // the tone bank booted last, for the seeds

// Offsets in sound RAM, placed in the driver's map by boot(). The tone and sequence areas are
// 0x8000 bytes long and the third 0x100, so they do not overlap, and all three end below 0x40000,
// where MalformedBanksNeverHang puts its filler.
constexpr u32 TONE_AT = 0x10000;
constexpr u32 SEQ_AT = 0x20000;
constexpr u32 UNLOADED_SEQ_AT = 0x30000;

// Tempos (microseconds per quarter at resolution 480) that give 1 and 2 ticks per timer-B tick.
constexpr u32 ONE_TICK = 960000;
// At resolution 480 a tempo of 960,000 makes a song tick 960,000 / 480 = 2,000 microseconds, which
// the driver takes as one timer-B tick. Half that tempo gives 1,000 microseconds and so two song
// ticks.
constexpr u32 TWO_TICKS = 480000;

// One event as the driver issued it, stamped with the timer-B tick it came out on. The low four
// bits of status hold the channel; for song channels 16 to 31 they hold the channel less 16 and
// half is 1, so channel 19 shows as status 0x93 with half set.
struct issued {
    int tick;
    int player;
    u8 status, data1, data2, half;
};
// Grows until a test clears it. Tests that loop over rows clear it after each row, and reset
// s_tick as well where the next row compares tick numbers.
std::vector<issued> s_issued;
int s_tick;

// SetUp installs this as the driver's event tap. tick_b() raises s_tick before it runs the driver,
// so events from the first timer tick carry 1, not 0.
void tap(int player, u8 status, u8 data1, u8 data2, u8 half) {
    s_issued.push_back({s_tick, player, status, data1, data2, half});
}

// The ticks at which notes of that key were issued.
std::vector<int> note_ticks(int key) {
    // Masking with 0xF0 drops the channel, so notes of the key on any channel count, half-channel
    // ones too. The end of a gate does not reach the tap, so a note adds one entry and not two.
    std::vector<int> t;
    for (const issued &e : s_issued)
        if ((e.status & 0xF0) == 0x90 && e.data1 == key) t.push_back(e.tick);
    return t;
}

// Sends a raw command block, for calls the tests make by code: 7 changes the tempo ratio and 6
// stops everything.
void cmd(u32 code, u32 p1 = 0, u32 p2 = 0, u32 p3 = 0, u32 p4 = 0) {
    const snd_cmd c = snd_cmd_of(code, p1, p2, p3, p4);
    sound_command(&c);
}

std::vector<int> keys_issued(void) {
    std::vector<int> k;
    for (const issued &e : s_issued)
        if ((e.status & 0xF0) == 0x90) k.push_back(e.data1);
    return k;
}

// A song at one tick per timer-B tick, its first tempo lasting (practically) for ever.
snd_song one_tick_song(void) {
    // 0xFFFFFF song ticks of 2 ms last more than nine hours, so no test using this song reaches
    // the end of its first tempo unless it replaces the list.
    snd_song s;
    s.tempos.push_back({0xFFFFFF, ONE_TICK});
    return s;
}

// Drives the sequence players without the mixer: boot() prepares the driver, its map and a tone
// bank, load() uploads songs, play() starts one, and tick_b() and tick_a() call the two timer
// routines directly. Time therefore moves only when a test asks for it, which is what lets the
// tests name exact ticks. The song heard at the end is the exception: there the audio code runs
// the timers.
class Song : public sound_fixture {
  protected:
    void SetUp() override {
        sound_fixture::SetUp();
        settings_rec r;
        settings_defaults(&r);
        // Volume 10 is full gain, which the WAV test needs to measure a level; at 0 the output
        // would be silent while the timers still ran.
        r.sfx_volume = 10;
        settings_set_live_for_test(&r);
        s_issued.clear();
        s_tick = 0;
        snd_drv_set_event_tap_for_test(tap);
        boot(0);
    }
    void TearDown() override {
        // The tap comes out before the base class tears down, so nothing that happens during
        // teardown is recorded and no later fixture inherits the pointer.
        snd_drv_set_event_tap_for_test(nullptr);
        sound_fixture::TearDown();
        audio_reset_for_test();
        settings_reset_for_test();
    }

    // Boots the driver in a profile, with tone bank 0 and sequence bank 0 in the map and one
    // sequence bank (id 1) never loaded; every channel of every player plays tone bank 0.
    void boot(int later, const snd_tone_bank &tones = snd_tb_simple()) {
        // The driver profile is chosen by the date text at SND_DRV_DATE. An image of zeros gives
        // the earlier profile, and the text copied in gives the later one. The image has to be
        // long enough to hold that text.
        std::vector<u8> image(0x1100, 0);
        if (later) std::memcpy(image.data() + SND_DRV_DATE, "Mon Jun  3 1996", 15);
        sound_boot(image.data(), u32(image.size()), nullptr, 0);
        // The order matters here: the tables are written first, sound_change_map(0) then makes map
        // 0 current, and the upload below finds its area by type and bank number in that map. The
        // ASSERT on the upload leaves boot() only; the calling test goes on.
        snd_tb_put_map({{SND_AREA_TONE, 0, TONE_AT, 0x8000},
                        {SND_AREA_SEQ, 0, SEQ_AT, 0x8000},
                        {SND_AREA_SEQ, 1, UNLOADED_SEQ_AT, 0x100}});
        sound_change_map(0);
        const std::vector<u8> bank = tones.build();
        s_tones = bank;
        ASSERT_EQ(sound_upload(SND_AREA_TONE, 0, bank.data(), u32(bank.size())), 1);
        // With every channel pointed at the tone bank here, songs can play notes without first
        // sending a program event.
        for (auto &player : g_drv.ch)
            for (auto &c : player) c.bank = TONE_AT;
        // Drops whatever errors the set-up raised, since the tests compare the error word exactly.
        sound_take_errors();
    }

    void load(const std::vector<snd_song> &songs) {
        const std::vector<u8> b = snd_seq_bank(songs);
        // The sequence players' fuzz input: player, song, profile and commands, then the bank.
        std::vector<u8> seed = {0, 0, 0, 0};
        // The seed is four zero bytes followed by the sequence bank. Further down, resize(4) cuts
        // it back to those four bytes so that the second seed can put the tone bank in between.
        seed.insert(seed.end(), b.begin(), b.end());
        fuzz_seed_write("snd_seq", "bank-" + std::to_string(s_seeds), seed, 4096);
        // The tone banks' fuzz input: the same four bytes, the tone bank's length, the tone
        // bank and the sequence bank.
        seed.resize(4);
        // The length goes out as two bytes, low byte first: 0x1234 becomes 34 12. That is why a
        // bank of 0x10000 bytes or more gets no tone seed.
        seed.push_back(u8(s_tones.size()));
        seed.push_back(u8(s_tones.size() >> 8));
        seed.insert(seed.end(), s_tones.begin(), s_tones.end());
        seed.insert(seed.end(), b.begin(), b.end());
        if (s_tones.size() < 0x10000)
            fuzz_seed_write("snd_tone", "banks-" + std::to_string(s_seeds), seed, 8192);
        // Counts up even when the tone seed was left out, so a sequence seed and a tone seed with
        // the same number come from the same load.
        s_seeds++;
        ASSERT_EQ(sound_upload(SND_AREA_SEQ, 0, b.data(), u32(b.size())), 1);
    }

    // Loads one song as song 0 and starts it on the player.
    void play(const snd_song &s, int player = 0) {
        // Uploading replaces the whole of sequence bank 0, so songs from an earlier load are gone.
        // Nothing sounds yet when this returns: the first events come out on the next timer-B
        // tick.
        load({s});
        sound_start_seq(player, 0, 0, 0);
    }

    // A delta of 0 and a delta of 1 both fall on the first tick of a song that runs at one song
    // tick per timer tick, as that first tick already moves the song from 0 to 1.
    void tick_b(int n = 1) {
        for (int i = 0; i < n; i++) {
            s_tick++;
            snd_drv_timer_b();
        }
    }

    // Leaves s_tick alone, so recorded event times count timer-B ticks whatever number of timer-A
    // ticks a test mixes in.
    static void tick_a(int n = 1) {
        for (int i = 0; i < n; i++) snd_drv_timer_a();
    }
};

// --- Tempo -------------------------------------------------------------------------------------

TEST_F(Song, TempoGivesTheStepPerTick) {
    struct row {
        u16 resolution;
        u32 tempo;
        u32 step;
    };
    // The step is in 256ths of a song tick. All rows fit 512,000 / (tempo / resolution) with both
    // divisions cut to whole numbers: 500,000 / 480 gives 1041, and 512,000 / 1041 gives 491.
    // Likewise 200,000 / 24 gives 8333 and then 61.
    const row rows[] = {
        {480, 500000, 491}, // q 1041: about 1.92 ticks per timer-B tick
        {480, ONE_TICK, 256}, {480, TWO_TICKS, 512}, {24, 200000, 61},
        {960, 1499999, 327},  {480, 818880, 300},
    };
    for (const row &r : rows) {
        snd_song s;
        s.resolution = r.resolution;
        s.tempos.push_back({1000, r.tempo});
        s.note(0, 60, 100, 10, 0).end();
        play(s);
        const snd_seq_player &p = g_drv.seq[0];
        EXPECT_EQ(p.tick_step, r.step) << r.resolution << " " << r.tempo;
        EXPECT_EQ(p.tempo_step, r.step);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.flags, 0x80);
        // The time left in the tempo event is kept in the same 256ths as the step, so 1,000 song
        // ticks start as 256,000.
        EXPECT_EQ(p.tempo_wait, 1000u * 256u);
    }
    // The tempo ratio works from the song's step: 300 doubled and halved.
    cmd(7, 0, 0, 0x10, 0x00);
    // The last two command bytes form a signed 16-bit ratio: 0x1000 doubles the speed and 0xF000,
    // which is -0x1000, halves it. The second result is 150 and not 300 because the ratio applies
    // to the song's own step of 300, not to the 600 left by the first command.
    EXPECT_EQ(g_drv.seq[0].tick_step, 600u);
    cmd(7, 0, 0, 0xF0, 0x00);
    EXPECT_EQ(g_drv.seq[0].tick_step, 150u);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(Song, TempoListAdvancesCarriesTheOvershootAndRepeats) {
    // -1 means the tempo list does not repeat; 0 and 1 name the event it goes back to.
    for (int repeat : {-1, 0, 1}) {
        snd_song s;
        s.tempos = {{4, ONE_TICK}, {4, TWO_TICKS}, {2, ONE_TICK}};
        s.tempo_repeat = repeat;
        // The second note waits 0xFFFF song ticks, which keeps the song open for the whole run so
        // that the tempo list is still being stepped.
        s.note(0, 60, 100, 2, 0).note(0, 61, 100, 2, 0xFFFF).end();
        play(s);
        std::vector<u32> steps;
        for (int t = 0; t < 14; t++) {
            tick_b();
            steps.push_back(g_drv.seq[0].tick_step);
        }
        // 4 ticks of the first tempo; the second's 4 ticks take 2 timer-B ticks; the third's
        // 2 ticks end a tick early by the carried overshoot. Then the list holds its last
        // tempo, or repeats from the first or the second event.
        std::vector<u32> want;
        // The lists fit a wait in 256ths that moves on when it drops below zero. The first tempo
        // starts at 1024 and reaches 0 on tick 4; tick 5 takes it to -256, so the second starts at
        // 1024 - 256 = 768 with step 512. Ticks 6 and 7 leave 256 and then -256, the third starts
        // at 512 - 256 = 256, and tick 9 ends it.
        if (repeat == -1)
            want = {256, 256, 256, 256, 512, 512, 256, 256, 256, 256, 256, 256, 256, 256};
        else if (repeat == 0)
            want = {256, 256, 256, 256, 512, 512, 256, 256, 256, 256, 256, 256, 512, 512};
        else
            want = {256, 256, 256, 256, 512, 512, 256, 256, 512, 512, 256, 256, 512, 512};
        EXPECT_EQ(steps, want) << "repeat " << repeat;
        EXPECT_EQ(g_drv.seq[0].status, 0);
    }
    // A tempo ratio lasts until the next tempo event.
    snd_song s;
    s.tempos = {{2, ONE_TICK}, {100, ONE_TICK}};
    s.note(0, 60, 100, 2, 0).note(0, 61, 100, 2, 0xFFFF).end();
    play(s);
    // Halving the step to 128 makes the first tempo's 2 song ticks, 512 in 256ths, last four timer
    // ticks. The fifth tick goes below zero and loads the second tempo, whose plain step of 256
    // replaces the halved one.
    cmd(7, 0, 0, 0xF0, 0x00);
    EXPECT_EQ(g_drv.seq[0].tick_step, 128u);
    tick_b(4);
    EXPECT_EQ(g_drv.seq[0].tick_step, 128u);
    tick_b();
    EXPECT_EQ(g_drv.seq[0].tick_step, 256u);
}

// --- Starting ----------------------------------------------------------------------------------

TEST_F(Song, StartProblemsLeaveTheReasonInStatusAndErrors) {
    snd_song good = one_tick_song();
    good.note(0, 60, 100, 10, 0).end();
    // The two kinds of refusal leave different traces. A song that cannot be found leaves mode and
    // status at 0, with the reason in the error word alone. A song that is found but cannot be
    // started leaves mode 1 with the reason in status. In both cases flags stays 0, and that is
    // what keeps the player silent.
    struct row {
        const char *what;
        snd_song song;
        int bank, number;
        u32 err;
        int status, mode, flags;
    };
    auto with = [&](auto fn) {
        snd_song s = good;
        fn(s);
        return s;
    };
    // The rows sit on both sides of the limits: resolution 24 to 960 is accepted, and tempo from
    // 200,000 up to but not including 1,500,000. Status 0x80 reports the resolution, 0x83 the
    // tempo list, 0x82 a song that ends before any event, and 0xFF event bytes that cannot be
    // played.
    const row rows[] = {
        {"accepted", good, 0, 0, 0, 0, 1, 0x80},
        {"no bank of that id", good, 3, 0, SND_ERR_NO_SEQ, 0, 0, 0},
        {"bank not loaded", good, 1, 0, SND_ERR_SEQ_UNLOADED, 0, 0, 0},
        {"song past the count", good, 0, 1, SND_ERR_SONG, 0, 0, 0},
        {"resolution 23", with([](snd_song &s) { s.resolution = 23; }), 0, 0, SND_ERR_SEQ_STOP,
         0x80, 1, 0},
        {"resolution 961", with([](snd_song &s) { s.resolution = 961; }), 0, 0, SND_ERR_SEQ_STOP,
         0x80, 1, 0},
        {"resolution 24", with([](snd_song &s) { s.resolution = 24; }), 0, 0, 0, 0, 1, 0x80},
        {"resolution 960", with([](snd_song &s) { s.resolution = 960; }), 0, 0, 0, 0, 1, 0x80},
        {"no tempo event", with([](snd_song &s) { s.tempos.clear(); }), 0, 0, SND_ERR_SEQ_STOP,
         0x83, 1, 0},
        {"tempo 199,999", with([](snd_song &s) { s.tempos[0].usec = 199999; }), 0, 0,
         SND_ERR_SEQ_STOP, 0x83, 1, 0},
        {"tempo 1,500,000", with([](snd_song &s) { s.tempos[0].usec = 1500000; }), 0, 0,
         SND_ERR_SEQ_STOP, 0x83, 1, 0},
        {"tempo 200,000", with([](snd_song &s) { s.tempos[0].usec = 200000; }), 0, 0, 0, 0, 1,
         0x80},
        {"ends at once", with([](snd_song &s) { s.events = {0x83}; }), 0, 0, SND_ERR_SEQ_STOP, 0x82,
         1, 0},
        {"bad first byte", with([](snd_song &s) { s.events = {0x85}; }), 0, 0, SND_ERR_SEQ_STOP,
         0xFF, 1, 0},
        {"loop of markers only", with([](snd_song &s) {
             // Two loop markers with zero deltas enclose no event, so a search for the first event
             // would go round without end; the start has to give up and report it.
             s.events = {0x82, 0, 0x82, 0};
         }),
         0, 0, SND_ERR_SEQ_STOP, 0xFF, 1, 0},
    };
    for (const row &r : rows) {
        // A fresh boot for each row keeps the status, mode or flags of one refusal from passing as
        // the result of the next.
        boot(0);
        load({r.song});
        sound_start_seq(2, r.bank, r.number, 0);
        const snd_seq_player &p = g_drv.seq[2];
        EXPECT_EQ(sound_take_errors(), r.err) << r.what;
        EXPECT_EQ(p.status, r.status) << r.what;
        EXPECT_EQ(p.mode, r.mode) << r.what;
        EXPECT_EQ(p.flags, r.flags) << r.what;
        // A player that does not play stays silent.
        tick_b(3);
        EXPECT_EQ(s_issued.empty(), r.flags == 0) << r.what;
        s_issued.clear();
    }
}

TEST_F(Song, RestartingSwitchesTheOldSongsNotesOff) {
    snd_song s = one_tick_song();
    s.note(0, 60, 100, 500, 0).note(0, 62, 100, 500, 0).note(0, 64, 100, 500, 100).end();
    play(s);
    tick_b();
    EXPECT_EQ(g_drv.seq[0].cues, 2);
    EXPECT_EQ(g_drv.free, u32(SND_SLOTS - 2));
    // Started directly and without a timer tick, so the counts below show the old notes released
    // before any note of the new run has sounded.
    sound_start_seq(0, 0, 0, 0);
    EXPECT_EQ(g_drv.seq[0].cues, 0);
    EXPECT_EQ(g_drv.free, u32(SND_SLOTS));
    for (const snd_note_cue &c : g_drv.cue) EXPECT_EQ(c.in_use, 0);
    EXPECT_EQ(g_drv.seq[0].mode, 1);
}

// --- Gates, deltas and cues --------------------------------------------------------------------

TEST_F(Song, GateTimesEndTheNoteOnTime) {
    // Marker extensions carry what does not fit in the note's own bytes.
    for (u32 gate : {2u, 10u, 300u, 511u, 600u, 2600u, 9000u}) {
        snd_song s = one_tick_song();
        s.note(0, 60, 100, gate, 0).end();
        play(s);
        tick_b();
        ASSERT_EQ(note_ticks(60), std::vector<int>{1});
        EXPECT_EQ(g_drv.seq[0].flags, 0x81) << "song ended, its cue still counting";
        // The ring holds slot numbers, and the one just before head is the slot taken last. The
        // mask wraps the index, so a head of 0 reads entry 31.
        const int slot = g_drv.ring[(g_drv.head - 1) & 31];
        // The gate counts from the note's place in the song, here song tick 0, and not from the
        // timer tick that issued it. A gate of 10 therefore sounds on tick 1, still holds on tick
        // 9 and ends on tick 10. The player stays in mode 1 until that cue runs out, although the
        // song data ended on tick 1.
        tick_b(int(gate) - 2);
        EXPECT_EQ(g_drv.seq[0].mode, 1) << gate;
        EXPECT_EQ(g_drv.slot[slot].slot_flags & 0x0A, 0x0A) << gate;
        tick_b();
        EXPECT_EQ(g_drv.seq[0].mode, 0) << gate;
        EXPECT_EQ(g_drv.seq[0].flags, 0) << gate;
        EXPECT_EQ(g_drv.slot[slot].slot_flags & 0x0A, 0) << gate;
        EXPECT_EQ(g_drv.free, u32(SND_SLOTS));
        EXPECT_EQ(sound_take_errors(), 0u) << gate;
        s_issued.clear();
        s_tick = 0;
    }
}

TEST_F(Song, DeltasPlaceEventsOnTheirTick) {
    struct row {
        int kind; // 0x90 note, 0xB0 controller, 0xC0 program, 0xE0 bend
        u32 delta;
    };
    // Several deltas lie on either side of 256, where one byte no longer holds them, and others
    // are far larger. The event kinds differ because each is built and read by its own path.
    const row rows[] = {{0x90, 5},   {0x90, 255},  {0x90, 256},  {0x90, 511},
                        {0x90, 700}, {0x90, 5000}, {0x90, 7167}, {0xB0, 255},
                        {0xB0, 300}, {0xC0, 1000}, {0xE0, 4500}};
    for (const row &r : rows) {
        snd_song s = one_tick_song();
        s.note(0, 60, 100, 2, 0);
        switch (r.kind) {
        case 0x90: s.note(0, 62, 100, 2, r.delta); break;
        case 0xB0: s.control(0, 7, 100, r.delta); break;
        case 0xC0: s.program(0, 0, r.delta); break;
        default: s.bend(0, 0x50, r.delta); break;
        }
        s.end();
        play(s);
        sound_take_errors(); // the earlier profile's start releases before the cue notes go off
        tick_b(int(r.delta) - 1);
        EXPECT_EQ(s_issued.size(), 1u) << r.kind << " " << r.delta;
        tick_b();
        ASSERT_EQ(s_issued.size(), 2u) << r.kind << " " << r.delta;
        const issued &e = s_issued[1];
        EXPECT_EQ(e.tick, int(r.delta));
        EXPECT_EQ(e.status, u8(r.kind));
        // A note is checked by its key in data1. The other kinds are checked by data2, where the
        // controller's value and the high part of the bend arrive.
        const u8 want_data = r.kind == 0x90 ? e.data1 : e.data2;
        const u8 want = r.kind == 0x90 ? 62 : (r.kind == 0xB0 ? 100 : (r.kind == 0xE0 ? 0x50 : 0));
        EXPECT_EQ(want_data, want) << r.kind;
        EXPECT_EQ(sound_take_errors(), 0u);
        s_issued.clear();
        s_tick = 0;
    }
}

TEST_F(Song, TwoTicksPerTickIssueEverythingDueAndCountGatesFromTheEventTime) {
    // At 2 song ticks per timer-B tick, events 1 tick apart come in pairs, and a gate of 10
    // from an event half way through a tick ends after 5 more timer-B ticks.
    snd_song s;
    s.tempos.push_back({0xFFFFFF, TWO_TICKS});
    // Deltas add up, so the notes lie at song ticks 0, 1 and 3. The first timer tick covers song
    // time up to 2 and issues the first two; the second covers up to 4 and issues key 62.
    s.note(0, 60, 100, 2, 0).note(0, 61, 100, 10, 1).note(0, 62, 100, 2, 2).end();
    play(s);
    tick_b();
    EXPECT_EQ(note_ticks(60), std::vector<int>{1});
    EXPECT_EQ(note_ticks(61), std::vector<int>{1});
    EXPECT_TRUE(note_ticks(62).empty());
    tick_b();
    EXPECT_EQ(note_ticks(62), std::vector<int>{2});
    // Key 61 sounded from song tick 1 (a tick of overshoot at timer-B tick 1): off at song
    // tick 11, timer-B tick 6.
    int cue61 = -1;
    for (int c = 0; c < SND_CUES; c++)
        if (g_drv.cue[c].in_use && g_drv.cue[c].key == 61) cue61 = c;
    ASSERT_GE(cue61, 0);
    // Three more ticks bring the song to tick 10, one short of the note's end at 11; the next tick
    // passes it at 12.
    tick_b(3);
    EXPECT_EQ(g_drv.cue[cue61].in_use, 1);
    tick_b();
    EXPECT_EQ(g_drv.cue[cue61].in_use, 0);
}

TEST_F(Song, HalfChannelNotesAreSilentButHoldTheSongOpen) {
    snd_song s = one_tick_song();
    s.note(16 + 3, 60, 100, 20, 0).event4(0xA0, 16, 1, 2, 0).control(16 + 5, 7, 0, 0).end();
    play(s);
    tick_b();
    ASSERT_EQ(s_issued.size(), 3u);
    EXPECT_EQ(s_issued[0].half, 1);
    EXPECT_EQ(s_issued[0].status, 0x93);
    EXPECT_EQ(s_issued[2].status, 0xB5);
    EXPECT_EQ(g_drv.free, u32(SND_SLOTS)) << "no slot taken";
    EXPECT_EQ(g_drv.seq[0].cues, 1);
    EXPECT_EQ(sound_take_errors(), 0u) << "half events raise no unsupported-event error";
    tick_b(18);
    EXPECT_EQ(g_drv.seq[0].mode, 1);
    tick_b();
    EXPECT_EQ(g_drv.seq[0].mode, 0);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(Song, SongEventsReachTheirChannels) {
    snd_song s = one_tick_song();
    s.program(2, 0, 0).control(2, 7, 90, 0).bend(2, 0x50, 0).bend(3, 0x00, 0);
    s.control(16 + 4, 7, 10, 0).bend(16 + 4, 0x7F, 0).note(2, 60, 100, 5, 1).end();
    // Read before the song starts, so that the later check compares with the driver's own starting
    // volume instead of a number fixed here.
    const u16 volume4 = g_drv.ch[5][4].volume;
    play(s, 5);
    tick_b(2);
    const snd_channel &c2 = g_drv.ch[5][2];
    EXPECT_EQ(c2.volume, 90);
    EXPECT_EQ(c2.bend, 128) << "(0x50 x 128 - 8192) >> 4 at range 2";
    EXPECT_EQ(g_drv.ch[5][3].bend, -512);
    EXPECT_EQ(g_drv.ch[5][4].volume, volume4) << "channels 16-31 are not played";
    EXPECT_EQ(g_drv.ch[5][4].bend, 0);
    const int slot = g_drv.ring[(g_drv.head - 1) & 31];
    EXPECT_EQ(g_drv.slot[slot].player, 5);
    EXPECT_EQ(g_drv.slot[slot].channel, 2);
    EXPECT_EQ(g_drv.slot[slot].key, 60);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(Song, EventsOfNoUseRaiseTheEventErrorAndPlayOn) {
    snd_song s = one_tick_song();
    // Every event has a delta of 1. The note on tick 3 therefore shows that the two refused events
    // still take up their time in the song.
    s.event4(0xA0, 0, 1, 2, 1).event3(0xD0, 0, 5, 1).note(0, 60, 100, 2, 1).end();
    play(s);
    tick_b(3);
    EXPECT_EQ(sound_take_errors(), u32(SND_ERR_EVENT));
    EXPECT_EQ(note_ticks(60), std::vector<int>{3});
}

TEST_F(Song, AFullCueTableCostsTheNoteItsCue) {
    snd_song s = one_tick_song();
    // Channel 16 is a half channel, whose notes take a cue but no slot. The cue table can thus be
    // overfilled by one, all within one tick, without running out of voices first.
    for (int k = 0; k < SND_CUES + 1; k++) s.note(16, k, 100, 50, 0);
    s.end();
    play(s);
    tick_b();
    EXPECT_EQ(g_drv.seq[0].cues, SND_CUES);
    EXPECT_EQ(sound_take_errors(), u32(SND_ERR_CUES));
    tick_b(49);
    EXPECT_EQ(g_drv.seq[0].mode, 0) << "the uncounted note does not hold the song";
}

// --- Loops and references ------------------------------------------------------------------------

TEST_F(Song, LoopEventsRepeatThePhraseForEver) {
    snd_song s = one_tick_song();
    // The first loop's delta applies once, the second's at every pass.
    s.loop(4).note(0, 60, 100, 1, 2).note(0, 62, 100, 1, 1).loop(3);
    play(s);
    tick_b(200);
    const std::vector<int> a = note_ticks(60), b = note_ticks(62);
    ASSERT_GE(a.size(), 30u);
    // The first pass reaches key 60 at 4 + 2 = 6. From then on a pass takes 2 + 1 + 3 = 6 ticks,
    // the leading 4 being left out, so key 60 comes at 6, 12, 18 and key 62 one tick behind it.
    for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(a[i], 6 + 6 * int(i)) << i;
    for (size_t i = 0; i < b.size(); i++) EXPECT_EQ(b[i], 7 + 6 * int(i)) << i;
    EXPECT_EQ(g_drv.seq[0].mode, 1);
    EXPECT_EQ(sound_take_errors(), 0u);
}

TEST_F(Song, ReferencesPlayTheirCountThenReturn) {
    // Main part: reference (4 bytes), note 80, end; the phrases follow from offset 10.
    struct row {
        const char *what;
        std::vector<u8> phrases; // from offset 10 (25 = 10 + 15 for the inner phrase)
        u8 count;
        std::vector<int> keys;
    };
    auto note = [](int key) { return std::vector<u8>{0x00, u8(key), 100, 1, 1}; };
    auto cat = [](std::initializer_list<std::vector<u8>> parts) {
        std::vector<u8> v;
        for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // In the second row the outer reference asks for three events. After key 70 the inner
    // reference plays key 90 and returns to key 71, but the outer count and return place are lost.
    // The song then runs into the 0x83 after key 71 and ends there, so key 80 is not heard.
    const row rows[] = {
        {"three of four",
         cat({note(70), note(71), note(72), note(73), {0x83}}),
         3,
         {70, 71, 72, 80}},
        {"a reference inside replaces the outer one",
         cat({note(70), {0x81, 0x00, 25, 1}, note(71), {0x83}, note(90), note(91), {0x83}}),
         3,
         {70, 90, 71}},
        {"markers do not count",
         cat({{0x8C}, note(70), {0x88}, note(71), note(72), {0x83}}),
         2,
         {70, 71, 80}},
    };
    for (const row &r : rows) {
        snd_song s = one_tick_song();
        // The phrase offset depends on the main part's exact size: 4 bytes of reference, 5 of note
        // and 1 of end make 10. Adding an event before raw() would shift the phrases and break the
        // offsets written in the rows.
        s.ref(10, r.count).note(0, 80, 100, 1, 1).end().raw(r.phrases);
        play(s);
        tick_b(2000);
        EXPECT_EQ(keys_issued(), r.keys) << r.what;
        EXPECT_EQ(g_drv.seq[0].mode, 0) << r.what;
        EXPECT_EQ(sound_take_errors(), 0u) << r.what;
        s_issued.clear();
    }
}

// --- Sequence errors -----------------------------------------------------------------------------

TEST_F(Song, SequenceErrorsStopTheSongAndItsNotes) {
    struct row {
        const char *what;
        snd_song song;
        int stop_tick;
        int status;
        u32 more_err; // besides the sequence-stop bit
    };
    // Every song opens with a note of gate 500, so a note is still sounding when the error comes
    // and the test can see it released.
    auto song = [](auto fn) {
        snd_song s = one_tick_song();
        s.note(0, 60, 100, 500, 0);
        fn(s);
        return s;
    };
    // The event after a due one is read at once, so a bad byte behind a note at tick 3 stops the
    // song on tick 3 itself. The second tempo is taken only when the first one's wait drops below
    // zero, hence tick 6 for a length of 5.
    const row rows[] = {
        {"byte 0x85", song([](snd_song &s) { s.note(0, 61, 100, 500, 3).raw({0x85}); }), 3, 0xFF,
         0},
        {"byte 0xF0", song([](snd_song &s) { s.raw({0xF0}); }), 1, 0xFF, 0},
        {"bad second tempo", song([](snd_song &s) {
             s.tempos = {{5, ONE_TICK}, {5, 100}};
             s.note(0, 61, 100, 1, 100).end();
         }),
         6, 0x83, 0},
        // Unlike the console, a loop of zero deltas cannot hold the audio thread: the song
        // stops within the tick (its notes fill the cue table on the way).
        {"loop of zero deltas", song([](snd_song &s) { s.loop(0).note(0, 61, 100, 1, 0).loop(0); }),
         1, 0xFF, SND_ERR_CUES},
        {"loop without events", song([](snd_song &s) { s.note(0, 61, 100, 1, 2).loop(0).loop(0); }),
         2, 0xFF, 0},
        {"reference to itself without count", song([](snd_song &s) { s.ref(u16(s.here()), 0); }), 1,
         0xFF, 0},
    };
    for (const row &r : rows) {
        play(r.song);
        tick_b(r.stop_tick - 1);
        EXPECT_EQ(g_drv.seq[0].mode, 1) << r.what;
        // Rows that stop on tick 1 have not run a tick yet at this point, so no slot is in use.
        if (r.stop_tick > 1) {
            EXPECT_NE(g_drv.free, u32(SND_SLOTS)) << r.what;
        }
        tick_b();
        const snd_seq_player &p = g_drv.seq[0];
        EXPECT_EQ(p.status, r.status) << r.what;
        EXPECT_EQ(p.mode, 0) << r.what;
        EXPECT_EQ(p.flags, 0) << r.what;
        // The note-off bit is masked out, so a row passes with or without it; the other error bits
        // must match exactly.
        EXPECT_EQ(sound_take_errors() & ~u32(SND_ERR_NOTE_OFF), SND_ERR_SEQ_STOP | r.more_err)
            << r.what;
        EXPECT_EQ(g_drv.free, u32(SND_SLOTS)) << r.what << ": the cue notes are off";
        for (const snd_note_cue &c : g_drv.cue) EXPECT_EQ(c.in_use, 0) << r.what;
        s_issued.clear();
        s_tick = 0;
    }
}

TEST_F(Song, MalformedBanksNeverHang) {
    // Random songs over a sea of loop markers: odd seeds place the song anywhere in sound RAM,
    // even seeds give it a sound header and random events, tempo repeat and references.
    mem_fill(MEM_SND_RAM + 0x40000, 0x82, 0x40000);
    for (u32 seed = 1; seed <= 64; seed++) {
        std::vector<u8> b(256);
        // The bytes depend on the seed alone, so a failing seed gives the same bank again on the
        // next run.
        u32 x = seed * 2654435761u;
        for (u8 &v : b) {
            x = x * 1103515245u + 12345u;
            v = u8(x >> 16);
        }
        // A song count of 1 lets song 0 through the count check, so the random bytes behind it are
        // really read. In odd seeds the song's offset stays random too.
        b[0] = 0;
        b[1] = 1;
        if (!(seed & 1)) {
            // Gives song offset 6 and a resolution of 0x01E0 = 480, which is in the accepted
            // range; the bytes around these and the tempo stay random.
            const u8 head[] = {0, 0, 0, 6, 0x01, 0xE0, 0, 0, 0, 24};
            std::memcpy(b.data() + 2, head, sizeof head);
            const u8 tempo[] = {0x00, 0x07, 0xA1, 0x20}; // 500,000
            std::memcpy(b.data() + 18, tempo, sizeof tempo);
        }
        ASSERT_EQ(sound_upload(SND_AREA_SEQ, 0, b.data(), u32(b.size())), 1);
        const int player = int(seed & 7);
        sound_start_seq(player, 0, 0, 0);
        // Timer A runs on every second timer-B tick, close to the real periods of 178 and 88
        // frames, so both routines work on the damaged songs in turn.
        for (int t = 0; t < 300; t++) {
            tick_b();
            if (t % 2) tick_a();
        }
        const int st = snd_drv_seq_stat(player);
        EXPECT_TRUE(st == 0 || st == 0x80 || st == 0x82 || st == 0x83 || st == 0xFF) << st;
        // The comparison is unsigned, so a free count that was taken below zero would fail here as
        // well as one that grew too large.
        EXPECT_LE(g_drv.free, u32(SND_SLOTS));
    }
    // Some of the songs may still be playing. The stop-all command must leave no cue behind,
    // whichever player owned it.
    cmd(6);
    for (const snd_note_cue &c : g_drv.cue) EXPECT_EQ(c.in_use, 0);
}

// --- Pause, continue, stop and the play position -------------------------------------------------

TEST_F(Song, PauseHoldsCuesAndEventsUntilContinue) {
    for (int later : {0, 1}) {
        boot(later);
        snd_song s = one_tick_song();
        s.note(0, 60, 100, 10, 0).note(0, 62, 100, 2, 20).end();
        play(s, 3);
        tick_b(5);
        const u16 pos = g_drv.seq[3].play_pos;
        sound_pause_seq(3);
        EXPECT_EQ(g_drv.seq[3].mode, 3);
        EXPECT_EQ(g_drv.free, u32(SND_SLOTS)) << "the note is off";
        EXPECT_EQ(g_drv.seq[3].cues, 1) << "its cue still counts";
        tick_b(7);
        EXPECT_EQ(g_drv.seq[3].play_pos, pos);
        EXPECT_EQ(s_issued.size(), 1u);
        sound_continue_seq(3);
        EXPECT_EQ(g_drv.seq[3].mode, 1);
        // The 7 paused ticks do not count for the song. Timer tick 16 is song tick 9, one short of
        // the gate's end at 10, and key 62, due at song tick 20, comes out on timer tick 27.
        tick_b(4); // tick 16: the cue has 1 tick left
        EXPECT_EQ(g_drv.seq[3].cues, 1) << later;
        tick_b();
        EXPECT_EQ(g_drv.seq[3].cues, 0) << later;
        tick_b(10);
        EXPECT_EQ(note_ticks(62), std::vector<int>{27}) << later;
        s_issued.clear();
        s_tick = 0;
    }
}

TEST_F(Song, PauseAndContinueOutsideTheirModesDoNothing) {
    sound_continue_seq(0);
    EXPECT_EQ(g_drv.seq[0].mode, 0);
    sound_pause_seq(0);
    EXPECT_EQ(g_drv.seq[0].mode, 0);
    EXPECT_EQ(g_drv.seq[0].flags, 0);
    snd_song s = one_tick_song();
    s.note(0, 60, 100, 10, 0).end();
    play(s);
    sound_continue_seq(0);
    EXPECT_EQ(g_drv.seq[0].mode, 1);
    sound_pause_seq(0);
    sound_pause_seq(0);
    EXPECT_EQ(g_drv.seq[0].mode, 3);
}

TEST_F(Song, StopEndsTheSongAndTheEarlierProfileResetsItsVolume) {
    for (int later : {0, 1}) {
        boot(later);
        snd_song s = one_tick_song();
        s.note(0, 60, 100, 100, 0).note(0, 62, 100, 100, 50).end();
        play(s, 2);
        sound_seq_volume(2, 100, 0);
        tick_b(3);
        sound_stop_seq(2);
        const snd_seq_player &p = g_drv.seq[2];
        EXPECT_EQ(p.mode, 0);
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(g_drv.free, u32(SND_SLOTS));
        // The later profile stores attenuation, 127 less the volume, with 8 fraction bits: volume
        // 100 is 27 << 8, and it outlasts the stop. The earlier profile goes back to its neutral
        // 128.
        if (later)
            EXPECT_EQ(p.fade_target, 27 << 8) << "the later profile keeps its volume";
        else
            EXPECT_EQ(p.volume, 128);
        // Runs past song tick 50, where key 62 would have been due had the song gone on.
        tick_b(60);
        EXPECT_TRUE(note_ticks(62).empty());
        s_issued.clear();
    }
}

TEST_F(Song, PlayPositionCountsTenthsOfASecondWhileCuesHold) {
    snd_song s = one_tick_song();
    s.note(0, 60, 100, 3000, 0).end();
    play(s);
    // The driver counts 50 timer-B ticks of 2 ms as a tenth of a second, so 2,500 ticks read as
    // 50. The song data ended on the first tick; the long cue is what keeps the position counting
    // until tick 3,000.
    tick_b(2500); // five seconds
    EXPECT_EQ(snd_drv_seq_play_pos(0), 50);
    EXPECT_EQ(snd_drv_seq_mode(0), 1);
    EXPECT_EQ(snd_drv_seq_mode(8), 1) << "queries mask the player";
    EXPECT_EQ(snd_drv_seq_stat(8), 0);
    tick_b(500);
    EXPECT_EQ(snd_drv_seq_mode(0), 0);
    EXPECT_EQ(snd_drv_seq_play_pos(0), 60);
}

// --- Volume fades --------------------------------------------------------------------------------

// The total level the earlier profile gives slot s of player p at its player volume.
int earlier_tl(int p, int s) {
    // Volume 128 leaves the channel's level as it is, and each step above or below moves it by one
    // before it is clamped to 0 to 255 and turned into attenuation. A level of 100 at volume 127
    // gives 99 and a total level of 156.
    const snd_drv_slot &sl = g_drv.slot[s];
    int l = int(g_drv.ch[p][sl.channel].voice_level) + g_drv.seq[p].volume - 128;
    l = l < 0 ? 0 : (l > 255 ? 255 : l);
    return 255 - l;
}

TEST_F(Song, EarlierFadeStepsOnTimerAAndStopsTheSongAtZero) {
    snd_song s = one_tick_song();
    s.note(0, 60, 100, 0xFFFF, 0).end();
    play(s);
    tick_b();
    const int start_tl = snd_voice_get(0)->tl;
    EXPECT_EQ(start_tl, earlier_tl(0, 0));
    // A time of 2 means one volume step every 2 timer-A ticks, so going from 128 to 0 takes 256 of
    // them: 2 here, then 252 down to volume 1, then the last 2.
    sound_seq_volume(0, 0, 2);
    tick_a(2);
    EXPECT_EQ(g_drv.seq[0].volume, 127);
    EXPECT_EQ(snd_voice_get(0)->tl, earlier_tl(0, 0));
    EXPECT_NE(snd_voice_get(0)->tl, start_tl);
    sound_seq_volume(0, 200, 0); // ignored while the fade runs
    EXPECT_EQ(g_drv.seq[0].vol_target, 0);
    tick_a(252);
    EXPECT_EQ(g_drv.seq[0].volume, 1);
    const int last_tl = snd_voice_get(0)->tl;
    tick_a(2);
    EXPECT_EQ(g_drv.seq[0].volume, 0);
    EXPECT_EQ(g_drv.seq[0].fade_done, 0x8000);
    EXPECT_EQ(snd_voice_get(0)->tl, last_tl) << "the silent step is not sent";
    EXPECT_EQ(g_drv.seq[0].mode, 1);
    // Timer A only marks the fade as finished, in fade_done; the song is stopped by the next
    // timer-B tick, which also clears the mark.
    tick_b();
    EXPECT_EQ(g_drv.seq[0].mode, 0);
    EXPECT_EQ(g_drv.seq[0].fade_done, 0);
    EXPECT_EQ(g_drv.seq[0].cues, 1) << "the last note ends with its cue";
}

TEST_F(Song, EarlierFadeHoldsWhilePausedAndSetsAtOnceWithoutTime) {
    snd_song s = one_tick_song();
    s.note(0, 60, 100, 0xFFFF, 0).end();
    play(s);
    tick_b();
    sound_seq_volume(0, 200, 0);
    EXPECT_EQ(g_drv.seq[0].volume, 200);
    EXPECT_EQ(snd_voice_get(0)->tl, earlier_tl(0, 0));
    sound_seq_volume(0, 190, 3);
    EXPECT_EQ(g_drv.seq[0].vol_dir, -1);
    // At 3 timer-A ticks a step, 6 ticks take the volume from 200 to 198. The 30 paused ticks
    // change nothing, and the 24 after the continue make the remaining 8 steps to 190.
    tick_a(6);
    EXPECT_EQ(g_drv.seq[0].volume, 198);
    sound_pause_seq(0);
    tick_a(30);
    EXPECT_EQ(g_drv.seq[0].volume, 198);
    sound_continue_seq(0);
    tick_a(24);
    EXPECT_EQ(g_drv.seq[0].volume, 190);
    EXPECT_EQ(g_drv.seq[0].vol_dir, 0);
    EXPECT_EQ(g_drv.seq[0].fade_done, 0) << "only a fade to 0 stops the song";
    sound_seq_volume(0, 190, 5); // already there: no fade
    EXPECT_EQ(g_drv.seq[0].vol_dir, 0);
}

TEST_F(Song, LaterFadeInFromSilenceOverTenSteps) {
    boot(1);
    // A fresh idle player is at attenuation 0 already: nothing to fade.
    sound_seq_volume(1, 127, 10);
    EXPECT_EQ(g_drv.seq[1].flags, 0);
    EXPECT_EQ(g_drv.seq[1].fade_target, 0);
    sound_seq_volume(1, 0, 0);
    EXPECT_EQ(g_drv.seq[1].fade_target, 0x7F00);
    sound_seq_volume(1, 127, 10);
    EXPECT_EQ(g_drv.seq[1].flags, 0x10);
    EXPECT_EQ(g_drv.seq[1].fade_level, 0x7F00);
    // The full attenuation 0x7F00 is 32,512; a tenth of it, cut to a whole number, is 3,251. Ten
    // steps therefore end at 2 and not at 0, which still counts as full volume because the whole
    // part is 0.
    EXPECT_EQ(g_drv.seq[1].fade_step, 0x7F00 / 10);
    snd_song s = one_tick_song();
    s.note(0, 60, 127, 5, 0).note(0, 61, 127, 1000, 460).end();
    play(s, 1);
    EXPECT_EQ(g_drv.seq[1].mode, 2);
    EXPECT_EQ(g_drv.seq[1].flags, 0x90);
    tick_b();
    // The first step comes at once: attenuation 114 leaves velocity 13.
    EXPECT_EQ(g_drv.seq[1].fade_level, 0x7F00 - 3251);
    EXPECT_EQ(g_drv.slot[0].velocity, 13);
    tick_b(449);
    EXPECT_EQ(g_drv.seq[1].fade_level, 0x7F00 - 9 * 3251);
    tick_b();
    EXPECT_EQ(g_drv.seq[1].fade_level, 2);
    EXPECT_EQ(g_drv.seq[1].mode, 2);
    tick_b(10);
    EXPECT_EQ(note_ticks(61), std::vector<int>{460});
    EXPECT_EQ(g_drv.slot[8].velocity, 127);
    tick_b(40);
    EXPECT_EQ(g_drv.seq[1].mode, 1) << "the fade ended";
    EXPECT_EQ(g_drv.seq[1].flags & 0x10, 0);
}

TEST_F(Song, LaterFadeToSilenceStopsTheSong) {
    boot(1);
    snd_song s = one_tick_song();
    s.note(0, 60, 100, 0xFFFF, 0).end();
    play(s);
    tick_b();
    sound_seq_volume(0, 0, 2);
    EXPECT_EQ(g_drv.seq[0].mode, 2);
    EXPECT_EQ(g_drv.seq[0].fade_level, 0);
    // Two steps of 0x3F80 reach 0x7F00: the first on this tick and the second 50 ticks later.
    // Arriving there stops the player and releases its notes and cues at once, whereas the earlier
    // profile lets the last note run out.
    tick_b();
    EXPECT_EQ(g_drv.seq[0].fade_level, 0x3F80);
    tick_b(49);
    EXPECT_EQ(g_drv.seq[0].mode, 2);
    tick_b();
    EXPECT_EQ(g_drv.seq[0].mode, 0);
    EXPECT_EQ(g_drv.seq[0].cues, 0);
    EXPECT_EQ(g_drv.free, u32(SND_SLOTS));
}

TEST_F(Song, LaterVolumeWithoutTimeByMode) {
    boot(1);
    struct row {
        int mode, p3, after_mode, after_flags;
    };
    // Mode 1 is playing, 2 fading, 3 paused and 4 paused during a fade; in flags 0x80 is playing,
    // 0x40 paused and 0x10 fading. A volume without time takes effect at once and drops a running
    // fade, so 2 becomes 1 and 4 becomes 3. A volume with a time is ignored while the player is
    // paused.
    const row rows[] = {
        {1, 0, 1, 0x80}, {2, 0, 1, 0x80}, {3, 0, 3, 0xC0},
        {4, 0, 3, 0xC0}, {3, 9, 3, 0xC0}, {4, 9, 4, 0xD0},
    };
    for (const row &r : rows) {
        snd_song s = one_tick_song();
        s.note(0, 60, 100, 0xFFFF, 0).end();
        play(s);
        if (r.mode == 2 || r.mode == 4) sound_seq_volume(0, 0, 20);
        if (r.mode >= 3) sound_pause_seq(0);
        ASSERT_EQ(g_drv.seq[0].mode, r.mode);
        const u16 target = g_drv.seq[0].fade_target;
        sound_seq_volume(0, 27, r.p3);
        EXPECT_EQ(g_drv.seq[0].mode, r.after_mode) << r.mode << " " << r.p3;
        EXPECT_EQ(g_drv.seq[0].flags, r.after_flags) << r.mode << " " << r.p3;
        EXPECT_EQ(g_drv.seq[0].fade_target, r.p3 ? target : 100 << 8) << r.mode;
        // This profile keeps its volume after a stop, so it is put back to 127 here; otherwise the
        // next row would start from this row's attenuation.
        sound_stop_seq(0);
        sound_seq_volume(0, 127, 0);
    }
}

// --- Pitch refresh and mono ----------------------------------------------------------------------

TEST_F(Song, PitchBendReachesSoundingSlotsWithinFourTicks) {
    for (int later : {0, 1}) {
        boot(later);
        for (int k = 0; k < 4; k++) sound_midi(7, 1, 0, 60 + k, 100); // slots 0, 8, 16, 24
        // Slot 24 keeps sounding on a held pedal but its key is up.
        sound_midi(7, 3, 0, 64, 127);
        sound_midi(7, 0, 0, 63, 0);
        ASSERT_EQ(g_drv.slot[24].slot_flags & 0x08, 0);
        u32 before[4];
        for (int q = 0; q < 4; q++) before[q] = snd_voice_get(8 * q)->step;
        // Both data bytes at 0x7F make 16,383; less 8,192 and shifted right by 4 this is 511, in
        // 256ths of a semitone.
        sound_midi(7, 6, 0, 0x7F, 0x7F); // bend range 2: +511
        ASSERT_EQ(g_drv.ch[7][0].bend, 511);
        for (int q = 0; q < 4; q++) {
            tick_a();
            for (int k = 0; k < 4; k++) {
                // The refresh takes the slots in groups, one group to a timer-A tick, so slot 8k
                // follows on tick k and the change stays afterwards. The later profile passes over
                // a slot whose key is up, even one held by the pedal, so slot 24 keeps its pitch
                // there.
                const bool want = k <= q && (k < 3 || !later);
                EXPECT_EQ(snd_voice_get(8 * k)->step != before[k], want)
                    << later << " tick " << q << " slot " << 8 * k;
                EXPECT_EQ(g_drv.slot[8 * k].bend_done, want ? 511 : 0);
            }
        }
        // Almost two semitones up.
        EXPECT_NEAR(double(snd_voice_get(0)->step) / before[0], std::pow(2.0, 511 / 256.0 / 12),
                    0.002);
    }
}

TEST_F(Song, MonoFlagCentresEveryVoiceAndStereoRestoresItsPan) {
    snd_tone_bank panned;
    panned.add_curve(snd_tb_identity_curve());
    const u32 at = panned.add_samples(std::vector<s16>(100, 1000));
    const int p = panned.add_voice(2, 0);
    // The byte packs two fields: 0xA0 is direct level 5 in the top three bits and 0x13 the pan.
    // Mono must clear the pan and leave the level, so both are given values other than 0.
    panned.add_layer(p, snd_tb_layer::make(0, 127, 60, at, 100).dipan(0xA0 | 0x13));
    boot(0, panned);
    sound_midi(7, 1, 0, 60, 100);
    ASSERT_EQ(snd_voice_get(0)->dipan, 0x13);
    mem_w8(MEM_SND_RAM + SND_MONO_BYTE, 0x80);
    tick_a(); // odd tick: not looked at
    EXPECT_EQ(g_drv.mono, 0);
    tick_a();
    EXPECT_EQ(g_drv.mono, 1);
    EXPECT_EQ(snd_voice_get(0)->dipan, 0);
    EXPECT_EQ(snd_voice_get(0)->direct_level, 5);
    sound_midi(7, 1, 0, 62, 100); // a voice started in mono is centred too
    EXPECT_EQ(snd_voice_get(8)->dipan, 0);
    // Bit 7 alone selects mono, so 0x7F means stereo although the byte is not zero. Two ticks are
    // run because the byte is looked at on every second timer-A tick.
    mem_w8(MEM_SND_RAM + SND_MONO_BYTE, 0x7F);
    tick_a(2);
    EXPECT_EQ(g_drv.mono, 0);
    EXPECT_EQ(snd_voice_get(0)->dipan, 0x13);
    EXPECT_EQ(snd_voice_get(0)->direct_level, 5);
}

// --- A song heard
// ----------------------------------------------------------------------------------

#ifndef _WIN32
double sox_value(const std::string &out, const char *label) {
    // A missing label gives NAN, which fails a nearness check, so a change in sox's output cannot
    // pass unnoticed.
    size_t at = out.find(label);
    return at == std::string::npos ? NAN
                                   : std::strtod(out.c_str() + at + std::strlen(label), nullptr);
}
#endif

// The RMS amplitude of the first channel between from and to seconds: measured here on every
// host, and where sox runs (Linux) held to sox's own figure.
double rms(const scratch_dir &dir, const std::string &wav, double from, double to) {
    const double mine = test_wav_rms(test_wav_read(wav), 0, from, to);
#ifndef _WIN32
    // remix 1 picks the first channel, the one measured above. trim takes a start and a length,
    // hence to - from, and sox writes its statistics to the error stream.
    subprocess_result r = subprocess_run(
        "/usr/bin/sox",
        {wav, "-n", "remix", "1", "trim", std::to_string(from), std::to_string(to - from), "stat"},
        {}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(mine, sox_value(r.err, "RMS     amplitude:"), 0.001) << from << " to " << to;
#else
    (void)dir;
#endif
    return mine;
}

TEST_F(Song, ASongIsHeardWhileItsNotesPlayAndSilentAfter) {
#ifndef _WIN32
    ASSERT_EQ(std::system("sox --version >/dev/null 2>&1"), 0)
        << "sox is needed (tools/setup.sh installs it)";
#endif
    // A looped square wave (100 samples: 441 Hz at the base key).
    snd_tone_bank square;
    square.add_curve(snd_tb_identity_curve());
    std::vector<s16> pcm(100);
    // A square wave stays at full amplitude throughout, so its level is easy to tell from silence.
    for (int k = 0; k < 100; k++) pcm[size_t(k)] = k < 50 ? 12000 : -12000;
    const u32 at = square.add_samples(pcm);
    const int prog = square.add_voice(2, 0);
    square.add_layer(prog, snd_tb_layer::make(0, 127, 60, at, 100));
    boot(0, square);
    // 120 beats a minute at 480 ticks a beat: 240 ticks (0.25 s) per note, gates of 0.2 s;
    // four notes; the song ends with the last one's gate.
    snd_song s;
    s.tempos.push_back({0xFFFFFF, 500000});
    const int keys[] = {60, 64, 67, 72};
    // The first note has delta 0 and the others 240, which puts the notes at 0, 0.25, 0.5 and 0.75
    // seconds. The last gate ends near 0.95 seconds.
    for (int i = 0; i < 4; i++) s.note(0, keys[i], 110, 192, i ? 240 : 0);
    s.end();
    load({s});
    scratch_dir dir("snd_song");
    const std::string wav = dir / "song.wav";
    // The WAV is opened before the song starts, so its time zero is the song's start and the
    // windows below can be given in song time. It is closed before it is measured.
    audio_wav_open(wav.c_str());
    sound_start_seq(7, 0, 0, 0);
    for (int f = 0; f < 120; f++) wav_tick(); // two seconds
    audio_close();
    EXPECT_EQ(sound_take_errors(), 0u);
    EXPECT_EQ(sound_seq_mode(7), 0);
    for (int i = 0; i < 4; i++) {
        // The window leaves out 0.02 seconds at either end of the 0.2-second gate, so attack,
        // release and the rounding of note times to timer ticks do not enter the measure.
        const double on = rms(dir, wav, 0.25 * i + 0.02, 0.25 * i + 0.18);
        EXPECT_GT(on, 0.05) << "note " << i;
    }
    EXPECT_LT(rms(dir, wav, 1.4, 2.0), 0.001) << "silent after the song";
}

} // namespace
