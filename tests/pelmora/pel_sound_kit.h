// A cartridge with a few songs and effects for the older console's sound source and music
// mapping tests, the settings they read, and the source set up on it.
#pragma once

#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel.h"
#include "tests/support/musq_asm.h"

#include <gtest/gtest.h>

#include <vector>

namespace pel_sound_kit {

constexpr uint32_t k_bank = 5;
constexpr uint32_t k_voices = 0x8100; // song voices in bank 5, effect voices in bank 31

inline uint32_t song_header(uint32_t i) {
    return 0x8000 + 0x40 * i;
}
inline uint32_t song_seq(uint32_t i, uint32_t k) {
    return 0x9000 + 0x200 * i + 0x40 * k;
}
inline uint32_t fx_header(uint32_t e) {
    return 0x8000 + 0x20 * e;
}
inline uint32_t fx_seq(uint32_t e, uint32_t k) {
    return 0xA000 + 0x100 * (e % 32) + 0x40 * k;
}
// A rest for ever (the DAC track of every song).
inline pel_cart_bytes rest(uint32_t at) {
    return musq_asm_cat({{0x80, 0x7F, 0xF6}, musq_asm_le(at)});
}
// Notes a and b of len ticks each, over and over.
inline pel_cart_bytes tune(uint32_t at, uint8_t a, uint8_t b, uint8_t len) {
    return musq_asm_cat({{a, len, b, len, 0xF6}, musq_asm_le(at)});
}

// Song index i (command i + 1) in bank 5 with the FM-list tracks (the DAC track first) and PSG
// tracks; effect index e (command e + 51) in bank 31.
inline void song(musq_asm *kit, uint32_t i, const std::vector<pel_cart_bytes> &fm,
                 const std::vector<pel_cart_bytes> &psg) {
    std::vector<musq_asm_track> f, p;
    uint32_t k = 0;
    for (const pel_cart_bytes &s : fm) {
        musq_asm_bank(kit, k_bank, song_seq(i, k), s);
        f.push_back({song_seq(i, k++), 0, 0x08, 0, 0});
    }
    for (const pel_cart_bytes &s : psg) {
        musq_asm_bank(kit, k_bank, song_seq(i, k), s);
        p.push_back({song_seq(i, k++), 0, 0x02, 0, 0});
    }
    musq_asm_bank(kit, k_bank, song_header(i), musq_asm_song_header(k_voices, 1, 0, f, p));
    musq_asm_song(kit, i, k_bank, song_header(i));
}
inline void effect(musq_asm *kit, uint32_t e, uint8_t channel, const pel_cart_bytes &s) {
    musq_asm_bank(kit, MUSQ_EFFECT_BANK, fx_seq(e, 0), s);
    std::vector<musq_asm_fx_track> t = {{0x80, channel, fx_seq(e, 0), 0, 0x04}};
    musq_asm_bank(kit, MUSQ_EFFECT_BANK, fx_header(e), musq_asm_effect_header(k_voices, 1, t));
    musq_asm_effect(kit, e, fx_header(e));
}

// The kit's sounds: song 1 an FM tune and a PSG tune for ever; song 7 one FM note for ever;
// song 3 one FM note and a PSG note, then the end; song 25 the extra-life jingle (two notes and
// the music back); song 9 a PSG tone alone for ever; effects 60 (FM channel 5) and 61 (PSG
// tone 3), short notes.
inline void build(musq_asm *kit) {
    musq_asm_init(kit);
    const uint8_t tl0[4] = {0x10, 0x11, 0x12, 0x13};
    const uint8_t tl1[4] = {0x20, 0x21, 0x22, 0x23};
    for (uint32_t bank : {k_bank, MUSQ_EFFECT_BANK}) {
        musq_asm_bank(kit, bank, k_voices, musq_asm_voice(0x07, 0x01, tl0));
        musq_asm_bank(kit, bank, k_voices + 25, musq_asm_voice(0x3C, 0x41, tl1));
    }
    song(kit, 0,
         {rest(song_seq(0, 0)),
          musq_asm_cat({{0xEF, 0x00}, tune(song_seq(0, 1) + 2, 0x81 + 40, 0x81 + 44, 12)})},
         {tune(song_seq(0, 2), 0x81 + 30, 0x81 + 33, 9)});
    song(kit, 6, {rest(song_seq(6, 0)), tune(song_seq(6, 1), 0x81 + 10, 0x81 + 10, 0x7F)}, {});
    song(kit, 2, {{0x80, 1, 0xF2}, {0x81 + 20, 6, 0xF2}}, {{0x81 + 20, 9, 0xF2}});
    song(kit, 24, {rest(song_seq(24, 0)), {0x81 + 60, 8, 0xE2, 0xFF, 0x81 + 61, 0x7F, 0xF2}}, {});
    song(kit, 8, {rest(song_seq(8, 0))}, {tune(song_seq(8, 1), 0x81 + 24, 0x81 + 24, 0x7F)});
    effect(kit, 9, 0x05, {0x81 + 50, 5, 0xF2});
    effect(kit, 10, 0xC0, {0x81 + 36, 7, 0xF2});
}

// Sets the live settings: everything at its default, the older console's music and effects on.
class settings {
  public:
    settings_rec rec;
    settings() { defaults(); }
    void defaults() {
        settings_defaults(&rec);
        rec.pelmora_music = 1;
        rec.pelmora_sfx = 1;
        apply();
    }
    ~settings() { settings_reset_for_test(); }
    void apply() { settings_set_live_for_test(&rec); }
};

} // namespace pel_sound_kit

// The kit installed and the source set up on it.
class PelSoundTest : public ::testing::Test {
  public:
    void SetUp() override {
        pel_audio_forget_for_test();
        pel_rom_reset_for_test();
        pel_sound_kit::build(&kit);
        ASSERT_TRUE(musq_asm_install(&kit));
        pel_audio_init();
        ASSERT_NE(pel_audio_driver_for_test(), nullptr);
    }
    void TearDown() override {
        pel_audio_forget_for_test();
        pel_rom_reset_for_test();
    }
    pel_audio_probe probe() {
        pel_audio_probe p;
        pel_audio_probe_get(&p);
        return p;
    }
    // frames output frames through the live source, in blocks of at most block frames.
    std::vector<s32> render(u32 frames, u32 block = 1024) {
        std::vector<s32> out(2 * static_cast<size_t>(frames), 0);
        for (u32 at = 0; at < frames;) {
            u32 n = frames - at < block ? frames - at : block;
            pel_audio_render(out.data() + 2 * static_cast<size_t>(at), n);
            at += n;
        }
        return out;
    }
    u32 ram(u32 a) { return pel_musq_read(pel_audio_driver_for_test(), a); }
    pel_sound_kit::settings set;
    musq_asm kit;
};
