// What the sound-page tests share: the disc's sound files as an in-memory folder served to the
// sound test and the sound front end, sound sets built from the tone and sequence bank kits,
// and a record of the older console's sound calls.
#pragma once

#include "port/port.h"

#include "host/audio.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/settings.h"
#include "sound/sound.h"

#include "tests/support/snd_seq_bank.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/snd_tone_bank.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace sound_rig {

inline std::map<std::string, std::vector<u8>> g_files;

inline u8 *read(const char *path, u32 *len) {
    auto it = g_files.find(path);
    if (it == g_files.end()) return nullptr;
    u8 *p = static_cast<u8 *>(std::malloc(it->second.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, it->second.data(), it->second.size());
    if (len) *len = u32(it->second.size());
    return p;
}

inline std::string lev(const char *fmt, int k) {
    char b[40];
    std::snprintf(b, sizeof b, fmt, k);
    return b;
}

// Where the banks of every set lie in sound RAM.
constexpr u32 TONE0_AT = 0x10000, TONE1_AT = 0x18000, TONE2_AT = 0x19000;
constexpr u32 SEQ0_AT = 0x20000, SEQ1_AT = 0x28000;

// A request map: every code without a sound (bank 9) except the ones given.
struct request {
    int code, bank, seq;
};
inline std::vector<u8> request_map(const std::vector<request> &valid, u32 size = 330) {
    std::vector<u8> m(size, 0);
    for (u32 i = 0; i + 1 < size; i += 2) m[i] = 9;
    for (const request &r : valid) {
        const u32 o = u32(2 * (r.code - 51));
        if (o + 1 < size) {
            m[o] = u8(r.bank);
            m[o + 1] = u8(r.seq);
        }
    }
    return m;
}

// A bank of n songs, each tone bank 0 chosen (controller 32) and one note held gate + 10 x
// song ticks (one tick per timer-B tick, 88 output frames).
inline std::vector<u8> note_bank(int n, u32 gate = 100, int key = 60) {
    std::vector<snd_song> songs;
    for (int i = 0; i < n; i++) {
        snd_song s;
        s.tempos.push_back({0xFFFFFF, 960000});
        s.control(0, 32, 0, 0).note(0, key, 100, gate + u32(i) * 10, 0).end();
        songs.push_back(s);
    }
    return snd_seq_bank(songs);
}

// The driver, the core banks and sets 1..8 with empty request maps; each set's own sequence
// bank holds `own` songs.
inline void make_disc(int core = 4, int own = 4) {
    g_files.clear();
    g_files["SNDCORE/SDDRVS.BIN"] = std::vector<u8>(0x1100, 0);
    g_files["SNDCORE/CORETONE.BIN"] = snd_tb_simple().build();
    g_files["SNDCORE/FMBANK.BIN"] = std::vector<u8>(16, 0);
    g_files["SNDCORE/CORESEQ"] = note_bank(core);
    g_files["SNDCORE/GRAVSEQ"] = note_bank(core);
    g_files["SNDCORE/GRAVTONE.BIN"] = snd_tb_simple().build();
    const std::vector<snd_tb_area> areas = {
        {SND_AREA_TONE, 0, TONE0_AT, 0x8000}, {SND_AREA_TONE, 1, TONE1_AT, 0x1000},
        {SND_AREA_TONE, 2, TONE2_AT, 0x1000}, {SND_AREA_SEQ, 0, SEQ0_AT, 0x8000},
        {SND_AREA_SEQ, 1, SEQ1_AT, 0x8000},
    };
    g_files["SNDCORE/GRAVMAP.BIN"] = snd_tb_map_bytes(areas);
    for (int k = 1; k <= 8; k++) g_files[lev("SNDCORE/LEV%d.MAP", k)] = request_map({});
    for (int k = 1; k <= 7; k++) {
        g_files[lev("SOUND/LEV%dMAP.BIN", k)] = snd_tb_map_bytes(areas);
        g_files[lev("SOUND/LEV%dSEQ", k)] = note_bank(own, 60, 64 + k);
        g_files[lev("SNDTONE/LEV%dTONE.BIN", k)] = std::vector<u8>(16, 0);
    }
}

// The older console's sound calls as the tests see them.
inline int g_cart, g_sfx, g_hold = -1;
inline std::vector<int> g_pel; // commands sent (jingles as 1000 + command)
inline int g_stops, g_fades;
inline int g_want;

inline void pel_command(int c) {
    g_pel.push_back(c);
}
inline void pel_jingle(int c) {
    g_pel.push_back(1000 + c);
}

// The port's calls below it with these in place of the older console's (the rest left out).
inline port_below_calls calls(void) {
    port_below_calls c;
    std::memset(&c, 0, sizeof c);
    c.pel_rom_present = [] { return g_cart; };
    c.pel_sfx = [] { return g_sfx; };
    c.pel_audio_command = pel_command;
    c.pel_audio_jingle = pel_jingle;
    c.pel_audio_stop_music = [] { g_stops++; };
    c.pel_audio_fade = [](float, u32, int) { g_fades++; };
    c.pel_music_hold = [](int on) { g_hold = on; };
    c.pel_lowpass_want = [] { return g_want; };
    return c;
}

// A fresh image, sound front end and mixer, the folder above and the calls installed.
class SoundRig : public sound_fixture {
  protected:
    void SetUp() override {
        sound_fixture::SetUp();
        v3d_warn_reset();
        settings_rec r;
        settings_defaults(&r);
        r.sfx_volume = 10;
        settings_set_live_for_test(&r);
        make_disc();
        g_cart = g_sfx = 0;
        g_hold = -1;
        g_pel.clear();
        g_stops = g_fades = 0;
        g_want = 0;
        *port_below_calls_for_test() = calls();
        sound_test_reset_for_test();
        sound_test_set_reader_for_test(read);
        sound_set_reader_for_test(read);
    }
    void TearDown() override {
        swap_sound_reset_for_test();
        sound_test_reset_for_test();
        sound_test_set_reader_for_test(nullptr);
        sound_set_reader_for_test(nullptr);
        port_below_reset_for_test(1);
        sound_fixture::TearDown();
        audio_reset_for_test();
        settings_reset_for_test();
    }
};

} // namespace sound_rig
