// Test-side whole cartridge for the program run whole (see pel_game_kit.h).
#include "tests/support/pel_game_kit.h"

#include "pelmora/musq_local.h"
#include "tests/support/musq_asm.h"
#include "tests/support/pel_act_kit.h"
#include "tests/support/pel_front_kit.h"
#include "tests/support/pel_menu_kit.h"
#include "tests/support/pel_ss_kit.h"

#include <utility>
#include <vector>

namespace {

constexpr int LEVELS = 22;
constexpr int MAP_ROWS = 128, MAP_BLOCKS = 256;

// Layer A's tile t (1 to 15): a checker of colours t and 16 - t in 4-dot squares, with a
// one-dot frame of colour 15; tile 0 stays empty.
std::vector<uint8_t> layer_a_art(void) {
    std::vector<uint8_t> art(16 * 32, 0);
    for (int t = 1; t < 16; t++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const int c = x == 0 || y == 0 ? 15 : ((x / 4 + y / 4) & 1 ? t : 16 - t);
                uint8_t &b = art[size_t(32 * t + 4 * y + x / 2)];
                b = uint8_t(x & 1 ? (b & 0xF0) | c : (b & 0x0F) | c << 4);
            }
    return art;
}

// Layer B's tiles in video memory (the act's main art): tile t (1 to 8) a diagonal stripe of
// colour t over an empty ground, so layer A shows between the stripes.
std::vector<uint8_t> layer_b_art(void) {
    std::vector<uint8_t> art(9 * 32, 0);
    for (int t = 1; t <= 8; t++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                if (((x + y) & 7) > 1) continue;
                uint8_t &b = art[size_t(32 * t + 4 * y + x / 2)];
                b = uint8_t(x & 1 ? (b & 0xF0) | t : (b & 0x0F) | t << 4);
            }
    return art;
}

// Block n's 16 cell words: layer A's blocks use tiles 1 to 15 on palette lines 0 and 1,
// layer B's the video-memory tiles 1 to 8 on line 2 or 3.
void write_tables(pel_cart_bytes *img) {
    for (uint32_t n = 0; n < 16; n++)
        for (uint32_t c = 0; c < 16; c++) {
            const uint32_t tile = 1 + (n + c) % 15, line = (n >> 2) & 1;
            pel_cart_put16(img, PEL_GAME_KIT_TABLE_A + 32 * n + 2 * c, line << 13 | tile);
        }
    for (uint32_t n = 0; n < 8; n++)
        for (uint32_t c = 0; c < 16; c++) {
            const uint32_t tile = 1 + (n + c / 4) % 8, line = 2 + (n & 1);
            pel_cart_put16(img, PEL_GAME_KIT_TABLE_B + 32 * n + 2 * c, line << 13 | tile);
        }
}

// Block row r: block (r, k) takes table A's block (3r + k) % 16 and table B's (r + 2k) % 8,
// every fifth one mirrored.
std::vector<uint8_t> map_row(int r) {
    std::vector<uint8_t> row(3 * MAP_BLOCKS);
    for (int k = 0; k < MAP_BLOCKS; k++) {
        const int a = (3 * r + k) % 16, b = (r + 2 * k) % 8;
        row[size_t(3 * k)] = uint8_t(a >> 3);
        row[size_t(3 * k + 1)] = uint8_t(b >> 3);
        row[size_t(3 * k + 2)] = uint8_t((a & 7) << 5 | (b & 7) << 1 | (k % 5 == 0));
    }
    return row;
}

void write_act(pel_cart_bytes *img) {
    pel_act_kit k;
    k.img = std::move(*img);
    k.next = PEL_GAME_KIT_ACT_BLOCKS;
    for (int p = 0; p < 4; p++) {
        uint16_t colours[16];
        for (int i = 0; i < 16; i++) colours[i] = pel_game_kit_colour(PEL_GAME_KIT_PALETTES[p], i);
        pel_kit_palette(&k, PEL_GAME_KIT_PALETTES[p], colours);
    }
    pel_cart_put(&k.img, PEL_GAME_KIT_ART, layer_a_art());
    write_tables(&k.img);
    pel_act_spec s;
    s.art = layer_b_art();
    s.art_base = PEL_GAME_KIT_ART;
    s.table_a = PEL_GAME_KIT_TABLE_A;
    s.table_b = PEL_GAME_KIT_TABLE_B;
    for (int r = 0; r < MAP_ROWS; r++) s.rows.push_back(map_row(r));
    for (int i = 0; i < 4; i++) s.palettes[i] = PEL_GAME_KIT_PALETTES[i];
    pel_kit_act(&k, 1, s);
    // Every other level's record points at the same blocks.
    for (int level = 2; level <= LEVELS; level++)
        for (uint32_t b = 0; b < 42; b++)
            pel_cart_put8(&k.img, PEL_KIT_ACTS + 42 * uint32_t(level - 1) + b,
                          k.img[PEL_KIT_ACTS + b]);
    *img = std::move(k.img);
}

// Every song a PSG tone of note PEL_GAME_KIT_SONG_NOTE held for ever (after the rest of the DAC
// track); every effect a PSG tone 3 note PEL_GAME_KIT_EFFECT_NOTE held 48 ticks. One pitch each,
// so a listener (or a test) tells the music, the effects and the disc's tone tracks apart.
void write_music(pel_cart_bytes *img) {
    musq_asm m;
    musq_asm_init_on(&m, std::move(*img));
    const uint8_t tl[4] = {0x10, 0x11, 0x12, 0x13};
    for (uint32_t bank : {PEL_GAME_KIT_SONG_BANK, MUSQ_EFFECT_BANK})
        musq_asm_bank(&m, bank, PEL_GAME_KIT_VOICES, musq_asm_voice(0x07, 0x01, tl));
    for (uint32_t i = 0; i < PEL_GAME_KIT_SONGS; i++) {
        const uint32_t header = 0x8000 + 0x40 * i, seq = 0x9000 + 0x100 * i;
        musq_asm_bank(&m, PEL_GAME_KIT_SONG_BANK, seq,
                      musq_asm_cat({{0x80, 0x7F, 0xF6}, musq_asm_le(seq)}));
        musq_asm_bank(
            &m, PEL_GAME_KIT_SONG_BANK, seq + 0x40,
            musq_asm_cat({{0x81 + PEL_GAME_KIT_SONG_NOTE, 0x7F, 0xF6}, musq_asm_le(seq + 0x40)}));
        musq_asm_bank(&m, PEL_GAME_KIT_SONG_BANK, header,
                      musq_asm_song_header(PEL_GAME_KIT_VOICES, 1, 0, {{seq, 0, 0x08, 0, 0}},
                                           {{seq + 0x40, 0, 0x02, 0, 0}}));
        musq_asm_song(&m, i, PEL_GAME_KIT_SONG_BANK, header);
    }
    for (uint32_t e = 0; e < PEL_GAME_KIT_EFFECTS; e++) {
        const uint32_t header = 0x8000 + 0x20 * e, seq = 0xA000 + 0x40 * e;
        musq_asm_bank(&m, MUSQ_EFFECT_BANK, seq, {0x81 + PEL_GAME_KIT_EFFECT_NOTE, 48, 0xF2});
        musq_asm_bank(&m, MUSQ_EFFECT_BANK, header,
                      musq_asm_effect_header(PEL_GAME_KIT_VOICES, 1, {{0x80, 0xC0, seq, 0, 0x02}}));
        musq_asm_effect(&m, e, header);
    }
    *img = std::move(m.img);
}

} // namespace

uint16_t pel_game_kit_colour(int p, int i) {
    // Entry 0 is the backdrop's black; the others walk the three channels by palette.
    if (i == 0) return 0;
    const int r = (i + p) % 8, g = (2 * i + 3 * p) % 8, b = (7 - i + p) % 8;
    return uint16_t(b << 9 | g << 5 | r << 1);
}

const char *pel_game_kit_part_name(pel_game_kit_part p) {
    switch (p) {
    case PEL_GAME_KIT_FRONT: return "front";
    case PEL_GAME_KIT_MENU: return "menu";
    case PEL_GAME_KIT_SS: return "special stage";
    case PEL_GAME_KIT_ACT: return "act";
    case PEL_GAME_KIT_MUSIC: return "music";
    case PEL_GAME_KIT_PARTS: break;
    }
    return "?";
}

void pel_game_kit_write(pel_cart_bytes *img, pel_game_kit_part p) {
    switch (p) {
    case PEL_GAME_KIT_FRONT:
        pel_front_kit_title(img);
        pel_front_kit_results(img);
        break;
    case PEL_GAME_KIT_MENU: pel_menu_kit(img); break;
    case PEL_GAME_KIT_SS: pel_ss_kit_write(img); break;
    case PEL_GAME_KIT_ACT: write_act(img); break;
    case PEL_GAME_KIT_MUSIC: write_music(img); break;
    case PEL_GAME_KIT_PARTS: break;
    }
}

pel_cart_bytes pel_game_kit_image(void) {
    pel_cart_bytes img = pel_cart_image(0);
    for (int p = 0; p < PEL_GAME_KIT_PARTS; p++)
        pel_game_kit_write(&img, static_cast<pel_game_kit_part>(p));
    return img;
}
