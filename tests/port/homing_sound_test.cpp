// The homing-attack sound: the pairing of request 66 with a homing attack, and zone 2's copy of
// zone 5's homing sound built from synthetic sound files: where it lands, what it holds, every
// refusal, and the copied song heard on a player.
#include "port/port.h"

#include "disc/disc.h"
#include "disc/disc_local.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/settings.h"
#include "sound/sound.h"
#include "sound/sound_local.h"

#include "tests/game/port_answers.h"
#include "tests/support/snd_seq_bank.h"
#include "tests/support/snd_tone_bank.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr u32 HOMING_ENTRY = 0x060D60DEu; // request 154's bank and sequence bytes
constexpr u32 CORE_AT = 0x10000;
constexpr u32 ZONE_TONE_AT = 0x30000, ZONE_SEQ_AT = 0x40000, DSP_AT = 0x50000;
constexpr int CH = 3;      // the song's channel
constexpr int PROGRAM = 1; // its program in zone 5's tone bank
constexpr u32 ONE_TICK = 960000;

// --- Disc files served to the program ------------------------------------------------------

std::map<std::string, std::vector<u8>> s_files;
u8 *serve(const char *path, u32 *len) {
    auto it = s_files.find(path);
    if (it == s_files.end()) return nullptr;
    u8 *b = static_cast<u8 *>(std::malloc(it->second.size() + 1));
    std::memcpy(b, it->second.data(), it->second.size());
    *len = u32(it->second.size());
    return b;
}

// --- Zone 5's set as the tests vary it ----------------------------------------------------

struct zone5 {
    u8 map_bank = 1; // byte 206 of the request map
    u8 map_song = 1; // byte 207
    int bank_select = 2;
    bool second_note = false;
    u32 sample_len = 50; // of the program's layer, in samples less one
    bool cut_event = false;

    snd_tone_bank tones() const {
        snd_tone_bank t;
        t.add_curve(snd_tb_identity_curve());
        t.add_curve(snd_tb_identity_curve());
        std::vector<s16> pcm(1300 + sample_len);
        for (size_t k = 0; k < pcm.size(); k++) pcm[k] = s16((k % 40) < 20 ? 12000 : -12000);
        t.add_samples(pcm);
        // Voice 0 (samples 0..99), voice 1 the homing sound's (from byte 200), voice 2 a long
        // one behind it that the copy leaves out.
        t.add_voice();
        t.add_layer(0, snd_tb_layer::make(0, 127, 60, 0, 99));
        t.add_voice();
        t.add_layer(PROGRAM, snd_tb_layer::make(0, 127, 60, 200, int(sample_len))).curve(1);
        t.add_voice();
        t.add_layer(2, snd_tb_layer::make(0, 127, 60, 200 + 2 * (sample_len + 1), 1000));
        return t;
    }
    // The homing song with a given bank-select value.
    snd_song song(int bank) const {
        snd_song s;
        s.tempos.push_back({0xFFFFFF, ONE_TICK});
        s.control(CH, 7, 100, 0).control(CH, 32, bank, 0).program(CH, PROGRAM, 0);
        s.control(5, 32, 0, 0);         // another channel's bank select, not the note's
        s.note(CH + 16, 64, 90, 10, 0); // a half-channel note, passed over
        s.note(CH, 60, 100, 200, 2);
        if (second_note) s.note(CH, 62, 100, 20, 2);
        if (cut_event) return s.raw({0xC3}); // a three-byte event with one byte left
        return s.end();
    }
    std::vector<u8> seq() const {
        snd_song other;
        other.tempos.push_back({0xFFFFFF, ONE_TICK});
        other.note(0, 60, 100, 10, 0).end();
        return snd_seq_bank({other, song(bank_select)});
    }
    std::vector<u8> map() const {
        std::vector<u8> m(330, 0);
        m[206] = map_bank;
        m[207] = map_song;
        return m;
    }
};

const std::vector<u8> &core_bank(void) {
    static const std::vector<u8> b = snd_tb_simple().build();
    return b;
}

class HomingSound : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        sound_reset_for_test();
        port_answers_reset();
        v3d_warn_reset();
        put_files(zone5{});
    }
    void TearDown() override {
        s_files.clear();
        vfile_reset_for_test();
        port_region_set_release_for_test(0);
        port_calls_reset_for_test();
        settings_reset_for_test();
        sound_reset_for_test();
    }

    // Serves zone 5's files as z makes them (and no other virtual files), none kept from before.
    static void put_files(const zone5 &z) {
        vfile_reset_for_test();
        disc_add_virtual_resolver(serve);
        s_files.clear();
        s_files["SNDCORE/CORETONE.BIN"] = core_bank();
        s_files["SNDCORE/LEV5.MAP"] = z.map();
        s_files["SOUND/LEV5SEQ"] = z.seq();
        s_files["SNDTONE/LEV5TONE.BIN"] = z.tones().build();
    }
    // Zone 2's set in sound memory: the core tone bank loaded at core_at, the zone's banks
    // and a DSP area, and any further areas.
    static void boot(std::vector<snd_tb_area> more = {}, u32 core_at = CORE_AT) {
        std::vector<snd_tb_area> areas = {
            {SND_AREA_TONE, 1, ZONE_TONE_AT, 0x8000},
            {SND_AREA_SEQ, 1, ZONE_SEQ_AT, 0x1000},
            {SND_AREA_DSP_PROG, 0, DSP_AT, 0x800},
        };
        areas.insert(areas.end(), more.begin(), more.end());
        snd_tb_boot_with(0, core_at, core_bank(), areas);
    }
    static std::vector<u8> sound_ram(void) {
        std::vector<u8> v(0x80000);
        mem_read(v.data(), MEM_SND_RAM, u32(v.size()));
        return v;
    }
    static std::vector<u8> at(u32 addr, u32 n) {
        std::vector<u8> v(n);
        mem_read(v.data(), MEM_SND_RAM + addr, n);
        return v;
    }
};

// Where the copy goes for the core tone bank at core_at, and how many tone bytes it takes.
struct placement {
    u32 tone_at, tone_len, seq_at, seq_len;
};
placement expected_placement(const zone5 &z, u32 core_at = CORE_AT) {
    placement p;
    p.tone_at = (core_at + u32(core_bank().size()) + 15) & ~15u;
    // The program's layer ends its sample data last: 16-bit samples from byte 200.
    p.tone_len = z.tones().sample_base() + 200 + 2 * (z.sample_len + 1);
    p.seq_at = (p.tone_at + p.tone_len + 15) & ~15u;
    p.seq_len = u32(snd_song_bytes(z.song(2)).size()) + 6;
    return p;
}

// --- Pairing -------------------------------------------------------------------------------

TEST_F(HomingSound, MarkIsSpentOrClearedByTheNextRequest) {
    mem_w8(HOMING_ENTRY, 1);
    mem_w8(HOMING_ENTRY + 1, 7);
    struct row {
        const char *what;
        std::vector<int> marks; // port_homing_sfx calls first
        std::vector<int> codes;
        std::vector<int> answers;
    };
    const row rows[] = {
        {"a homing attack's 66", {1}, {66, 66}, {0x0107, -1}},
        {"another request between", {1}, {60, 66}, {-1, -1}},
        {"the floor zapper", {0}, {66}, {-1}},
        {"the zapper after the attack", {1, 0}, {66}, {-1}},
        {"no mark", {}, {66}, {-1}},
        {"a mark again", {1, 1}, {66}, {0x0107}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        port_homing_pair(0); // no mark left over
        for (int m : r.marks) port_homing_sfx(m);
        std::vector<int> got;
        for (int c : r.codes) got.push_back(port_homing_pair(c));
        EXPECT_EQ(got, r.answers);
    }
}

TEST_F(HomingSound, AnswerByTheRequestTableAndTheCopiedSequence) {
    struct row {
        const char *what;
        u8 bank, seq;
        int area; // 0 no sequence area 15, 1 present, 2 present and loaded
        int answer;
    };
    const row rows[] = {
        {"the set's own entry", 2, 0x21, 2, 0x0221},
        {"bank 0", 0, 3, 0, 0x0003},
        {"no entry, the copy loaded", 9, 4, 2, 0x0F00},
        {"no entry, the copy's area not loaded", 9, 4, 1, -1},
        {"no entry, no copy", 9, 4, 0, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<snd_tb_area> more;
        if (r.area) more.push_back({SND_AREA_SEQ, 15, 0x60000, 0x40, u8(r.area == 2 ? 0x80 : 0)});
        boot(more);
        mem_w8(HOMING_ENTRY, r.bank);
        mem_w8(HOMING_ENTRY + 1, r.seq);
        port_homing_sfx(1);
        EXPECT_EQ(port_homing_pair(66), r.answer);
    }
}

// --- Zone 2's copy ------------------------------------------------------------------------

TEST_F(HomingSound, CopyLandsBehindTheCoreToneBankAndIsToldOnce) {
    const zone5 z;
    const placement p = expected_placement(z);
    ASSERT_LT(p.tone_len, u32(z.tones().build().size())) << "the copy takes only the head";
    boot();
    const std::string out = test_stderr_of([] {
        port_ashen_keep_sounds();
        port_ashen_keep_sounds();
    });
    char line[256];
    std::snprintf(line, sizeof line,
                  "homing sound: Ashen Keep's sound set given Ember Deep's (tone bank 15, %u "
                  "bytes at sound RAM %05X; sequence bank 15 at %05X)\n",
                  p.tone_len, p.tone_at, p.seq_at);
    EXPECT_EQ(out, line);

    u32 addr = 0;
    s32 size = 0, loaded = 0;
    ASSERT_EQ(sound_find_area(SND_AREA_TONE, 15, &addr, &size, &loaded), 1);
    EXPECT_EQ(addr, p.tone_at);
    EXPECT_EQ(u32(size), p.tone_len);
    EXPECT_EQ(loaded, 1);
    const std::vector<u8> tones = z.tones().build();
    EXPECT_EQ(at(p.tone_at, p.tone_len),
              std::vector<u8>(tones.begin(), tones.begin() + p.tone_len));

    ASSERT_EQ(sound_find_area(SND_AREA_SEQ, 15, &addr, &size, &loaded), 1);
    EXPECT_EQ(addr, p.seq_at);
    EXPECT_EQ(u32(size), p.seq_len);
    EXPECT_EQ(loaded, 1);
    // One song at offset 6: the same song with the bank select of the copied tone bank.
    std::vector<u8> want = {0, 1, 0, 0, 0, 6};
    const std::vector<u8> song = snd_song_bytes(z.song(15));
    want.insert(want.end(), song.begin(), song.end());
    EXPECT_EQ(at(p.seq_at, p.seq_len), want);
    // The files the copy came from are as they were.
    EXPECT_EQ(s_files["SOUND/LEV5SEQ"], z.seq());
}

TEST_F(HomingSound, EarlierCopiesAreReplacedNotCountedAsOverlaps) {
    const zone5 z;
    const placement p = expected_placement(z);
    // Id 15 areas from an earlier load, lying across the place of the copy.
    boot({{SND_AREA_TONE, 15, p.tone_at + 0x20, 0x100, 0x80},
          {SND_AREA_SEQ, 15, p.tone_at, 0x40, 0x80}});
    const std::string out = test_stderr_of([] { port_ashen_keep_sounds(); });
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    u32 addr = 0;
    s32 size = 0;
    ASSERT_EQ(sound_find_area(SND_AREA_TONE, 15, &addr, &size, nullptr), 1);
    EXPECT_EQ(addr, p.tone_at);
    EXPECT_EQ(u32(size), p.tone_len);
    ASSERT_EQ(sound_find_area(SND_AREA_SEQ, 15, &addr, &size, nullptr), 1);
    EXPECT_EQ(addr, p.seq_at);
    EXPECT_EQ(u32(size), p.seq_len);
}

TEST_F(HomingSound, EveryRefusalWarnsOnceAndLeavesSoundMemoryAsItWas) {
    const char *files = "warning: homing sound: the disc's sound files are not as expected; "
                        "Ashen Keep's homing attack is silent\n";
    const char *room = "warning: homing sound: no room in Ashen Keep's sound set; its homing "
                       "attack is silent\n";
    const char *full = "warning: homing sound: Ashen Keep's sound map is full; its homing "
                       "attack is silent\n";
    const placement p = expected_placement(zone5{});
    std::vector<snd_tb_area> crowd;
    // With the core, the zone's two banks and its DSP area: 31 entries and the end marker.
    for (int k = 0; k < 27; k++) crowd.push_back({4 + k % 4, k / 4, 0x60000 + 0x100u * k, 0x10});
    // One entry fewer: room for the tone copy's entry but not for the song's.
    const std::vector<snd_tb_area> one_free(crowd.begin(), crowd.end() - 1);
    struct row {
        const char *what;
        zone5 z;
        void (*change)(void); // on the served files after they are made
        std::vector<snd_tb_area> more;
        u32 core_at;
        const char *warning;
    };
    zone5 plain;
    zone5 other_bank = plain;
    other_bank.map_bank = 0;
    zone5 no_song = plain;
    no_song.map_song = 2;
    zone5 two_notes = plain;
    two_notes.second_note = true;
    zone5 bank3 = plain;
    bank3.bank_select = 3;
    zone5 big = plain;
    big.sample_len = 2100; // past 4096 bytes
    zone5 cut = plain;
    cut.cut_event = true;
    const row rows[] = {
        {"request 154 not in bank 1", other_bank, nullptr, {}, CORE_AT, files},
        {"no such song", no_song, nullptr, {}, CORE_AT, files},
        {"a second note", two_notes, nullptr, {}, CORE_AT, files},
        {"bank select 3", bank3, nullptr, {}, CORE_AT, files},
        {"more than 4096 tone bytes", big, nullptr, {}, CORE_AT, files},
        {"an event past the bank", cut, nullptr, {}, CORE_AT, files},
        {"no core tone bank file",
         plain,
         [] { s_files.erase("SNDCORE/CORETONE.BIN"); },
         {},
         CORE_AT,
         files},
        {"a short request map",
         plain,
         [] { s_files["SNDCORE/LEV5.MAP"].resize(207); },
         {},
         CORE_AT,
         files},
        {"a short tone bank",
         plain,
         [] { s_files["SNDTONE/LEV5TONE.BIN"].resize(7); },
         {},
         CORE_AT,
         files},
        {"no sequence bank", plain, [] { s_files.erase("SOUND/LEV5SEQ"); }, {}, CORE_AT, files},
        {"a DSP area in the way",
         plain,
         nullptr,
         {{SND_AREA_DSP_WORK, 9, p.seq_at + 4, 8}},
         CORE_AT,
         room},
        {"a zone tone bank in the way",
         plain,
         nullptr,
         {{SND_AREA_TONE, 14, p.tone_at - 8, 16}},
         CORE_AT,
         room},
        {"past the end of sound memory", plain, nullptr, {}, 0x80000 - 0x200, room},
        {"a full map", plain, nullptr, crowd, CORE_AT, full},
        {"one free map entry", plain, nullptr, one_free, CORE_AT, full},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        put_files(r.z);
        if (r.change) r.change();
        vfile_reset_for_test(); // the files as changed
        disc_add_virtual_resolver(serve);
        boot(r.more, r.core_at);
        v3d_warn_reset();
        const std::vector<u8> before = sound_ram();
        const std::string out = test_stderr_of([] {
            port_ashen_keep_sounds();
            port_ashen_keep_sounds();
        });
        EXPECT_EQ(out, r.warning);
        EXPECT_TRUE(sound_ram() == before) << "sound memory changed";
        EXPECT_EQ(sound_find_area(SND_AREA_SEQ, 15, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(sound_find_area(SND_AREA_TONE, 15, nullptr, nullptr, nullptr), 0);
    }
}

TEST_F(HomingSound, CopiedSongSoundsOnAPlayer) {
    boot();
    port_ashen_keep_sounds();
    mem_w8(HOMING_ENTRY, 9);
    port_homing_sfx(1);
    const int pair = port_homing_pair(66);
    ASSERT_EQ(pair, 0x0F00);
    sound_take_errors();
    sound_start_seq(2, pair >> 8, pair & 0xFF, 0);
    for (int t = 0; t < 4; t++) snd_drv_timer_b();
    EXPECT_GT(sound_voices_active(), 0);
    EXPECT_EQ(sound_take_errors(), 0u);
    u32 copy = 0;
    ASSERT_EQ(sound_find_area(SND_AREA_TONE, 15, &copy, nullptr, nullptr), 1);
    EXPECT_EQ(g_drv.ch[2][CH].bank, copy) << "the channel plays the copied tone bank";
}

} // namespace
