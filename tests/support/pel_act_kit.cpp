// Test-side act kit for the older look (see pel_act_kit.h).
#include "tests/support/pel_act_kit.h"

#include "host/mem.h"
#include "tests/support/pel_rnc_pack.h"

namespace {

constexpr uint32_t TYPE_TABLE = 0x00250000;

} // namespace

uint32_t pel_kit_place(pel_act_kit *k, const std::vector<uint8_t> &bytes) {
    const uint32_t at = k->next;
    pel_cart_put(&k->img, at, bytes);
    // Rounds to an even address and leaves at least 2 bytes between blocks: 4 bytes at 0x100 put
    // the next at 0x106, 5 bytes at 0x108.
    k->next = (at + uint32_t(bytes.size()) + 3) & ~1u;
    return at;
}

uint32_t pel_kit_rnc(pel_act_kit *k, const std::vector<uint8_t> &bytes) {
    return pel_kit_place(k, rnc_block(1, bytes));
}

// Does not move k->next, so at must lie clear of what pel_kit_place hands out.
void pel_kit_rnc_at(pel_act_kit *k, uint32_t at, const std::vector<uint8_t> &bytes) {
    pel_cart_put(&k->img, at, rnc_block(1, bytes));
}

void pel_kit_act(pel_act_kit *k, int level, const pel_act_spec &s) {
    // Levels count from 1 and a record takes 42 bytes, so level 3 is at PEL_KIT_ACTS + 84. A part
    // left empty in s keeps the pointer the image already has.
    const uint32_t r = PEL_KIT_ACTS + 42 * uint32_t(level - 1);
    if (!s.behind.empty()) pel_cart_put32(&k->img, r, pel_kit_rnc(k, s.behind));
    if (!s.hmap.empty()) pel_cart_put32(&k->img, r + 4, pel_kit_rnc(k, s.hmap));
    if (!s.art.empty()) pel_cart_put32(&k->img, r + 8, pel_kit_rnc(k, s.art));
    pel_cart_put32(&k->img, r + 12, s.art_base);
    pel_cart_put32(&k->img, r + 16, s.table_b);
    pel_cart_put32(&k->img, r + 20, s.table_a);
    if (!s.rows.empty()) {
        std::vector<rnc_bytes> streams;
        for (const auto &row : s.rows) streams.push_back(rnc2_stream(row));
        // Room for 128 offsets of 16 bits, counted from the table itself: the first stream is at
        // 256 and, if it has 5 bytes, the second at 262.
        const uint32_t table = pel_kit_place(k, std::vector<uint8_t>(256, 0));
        uint32_t at = table + 256;
        for (size_t i = 0; i < streams.size(); i++) {
            pel_cart_put16(&k->img, table + 2 * uint32_t(i), at - table);
            pel_cart_put(&k->img, at, streams[i]);
            at = (at + uint32_t(streams[i].size()) + 1) & ~1u;
        }
        // The streams were written past the placed table, so k->next must be moved beyond them by
        // hand.
        k->next = at + 2;
        pel_cart_put32(&k->img, r + 24, table);
    }
    if (!s.extra.empty()) pel_cart_put32(&k->img, r + 28, pel_kit_place(k, s.extra));
    for (int i = 0; i < 4; i++) pel_cart_put8(&k->img, r + 38 + uint32_t(i), s.palettes[i]);
}

void pel_kit_palette(pel_act_kit *k, int p, const uint16_t colours[16]) {
    for (uint32_t i = 0; i < 16; i++)
        pel_cart_put16(&k->img, PEL_KIT_PALETTES + 32 * uint32_t(p) + 2 * i, colours[i]);
}

void pel_kit_hero(pel_act_kit *k, uint32_t f, const std::vector<uint8_t> &cmds,
                  const std::vector<uint32_t> &data, uint16_t words) {
    // Record: signed word d = 0 at o - 4, the word count at o - 2, commands at o, data after
    // 2 x b bytes of commands.
    const uint32_t b = uint32_t(cmds.size() + 1) / 2;
    // An odd command count is padded with a zero: 5 commands give b = 3, and the data starts 6
    // bytes past the first command.
    std::vector<uint8_t> rec(4 + 2 * b + 4 * data.size(), 0);
    rec[2] = uint8_t(words >> 8);
    rec[3] = uint8_t(words);
    for (size_t i = 0; i < cmds.size(); i++) rec[4 + i] = cmds[i];
    for (size_t i = 0; i < data.size(); i++)
        for (int j = 0; j < 4; j++) rec[4 + 2 * b + 4 * i + j] = uint8_t(data[i] >> (24 - 8 * j));
    const uint32_t at = pel_kit_place(k, rec);
    const uint32_t o = at + 4 - PEL_KIT_HERO;
    // b takes the top byte, so at most 255 command words fit. f is used as a byte offset into the
    // table, not multiplied by 4.
    pel_cart_put32(&k->img, PEL_KIT_HERO + f, (b << 24) | o);
}

std::vector<uint8_t> pel_kit_pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    // The value changes every 8 bytes and the mask keeps each nibble at 7 or below: seed 1 gives
    // 0x11, 0x14, 0x17, then 0x12 (0x1A masked).
    for (size_t i = 0; i < n; i++) out[i] = uint8_t((seed * 17 + (i / 8) * 3) & 0x77);
    return out;
}

void pel_kit_extra_entry(std::vector<uint8_t> *list, uint32_t block, uint16_t dst, uint16_t words) {
    const uint8_t e[14] = {
        0, 1, uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block), 0, 0,
        0, 0, uint8_t(dst >> 8),    uint8_t(dst),         uint8_t(words >> 8), uint8_t(words)};
    list->insert(list->end(), e, e + 14);
}

void pel_kit_game_cells(uint32_t hero_buffer) {
    for (uint32_t a = 0x06089FF8; a <= 0x0608A030; a += 4) mem_w32(a, 0x00207DFE);
    mem_w32(0x060A80C0, hero_buffer);
}

void pel_kit_object(pel_act_kit *k, int type, uint32_t game_desc, uint32_t cart_desc,
                    uint32_t cart_art, const std::vector<uint16_t> &words) {
    mem_w32(0x0608A064, TYPE_TABLE);
    mem_w32(TYPE_TABLE + 4 * uint32_t(type), game_desc);
    pel_cart_put32(&k->img, PEL_KIT_CART_DESCS + 4 * uint32_t(type), cart_desc);
    const uint32_t n = uint32_t(words.size());
    // Frame j's record r = desc + offset j: signed art offset at r + 0xC (art at r + 0x10 +
    // it), word count at r + 0xE; the first record lies past the offsets table.
    uint32_t at = 4 * n + 16;
    // Offsets count from the descriptor, so with two frames the first record is at 24. Game art
    // follows its record: 3 words put the next at 24 + 16 + 12 = 52. Cartridge records are 16
    // bytes apart, as their art lies at cart_art.
    uint32_t cat = 4 * n + 16;
    for (uint32_t j = 0; j < n; j++) {
        mem_w32(game_desc + 16 + 4 * j, at);
        const uint32_t rec = game_desc + at;
        mem_w16(rec + 0xC, 0);
        mem_w16(rec + 0xE, words[j]);
        at += 16 + 4 * uint32_t(words[j]);
        pel_cart_put32(&k->img, cart_desc + 16 + 4 * j, cat);
        const uint32_t q = cart_desc + cat;
        const uint32_t art = cart_art + 0x100 * j;
        // Art below the record gives a negative offset: q = 0x1000 and art = 0x0F00 store 0xFEF0.
        // The distance must fit a signed 16-bit word.
        pel_cart_put16(&k->img, q + 0xC, (art - (q + 0x10)) & 0xFFFF);
        pel_cart_put16(&k->img, q + 0xE, words[j]);
        cat += 16;
    }
}

// Reads back the offset that pel_kit_object stored, so call that first.
uint32_t pel_kit_object_art(uint32_t game_desc, int frame) {
    return game_desc + mem_r32(game_desc + 16 + 4 * uint32_t(frame)) + 0x10;
}
