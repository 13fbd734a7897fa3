// The act start of the older look: the act's art, palettes, block map, title card and the art
// blocks of the upload mapper, prepared whether the look is on or not; the title card's steps
// and the hold of the game's own card.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"

#include <cstdlib>
#include <cstring>

namespace {

// Level numbers start at 1, so level 3's record is at 0x1AB62 + 2 * 42 = 0x1ABB6. The records are
// read by fixed offsets: 8 packed art, 12 to 20 art base and tables b and a, 24 map table, 28
// additional art, 38 to 41 palette numbers.
constexpr u32 ACT_RECORDS = 0x1AB62; // 42 bytes per level from level 1
constexpr u32 ACT_RECORD = 42;
constexpr u32 PALETTES = 0x25062; // 16 colours per palette number
constexpr u32 SHARED_ART = 0x00207DFE;
constexpr u32 CARD_BLOCK = 0x15DEBA;
constexpr u32 CARD_ART_AT = 0x1A5CE; // word per level (4 bytes apart): the art's offset
constexpr u32 CARD_LISTS = 0x1A62A;  // the nested copy lists
// Two bytes after CARD_ART_AT, so the two tables interleave: a level's 4-byte entry is its art
// offset, then its list index.
constexpr u32 CARD_LIST_INDEX = 0x1A5D0;
constexpr u32 CARD_LIST_END = 0x1A8AB;
constexpr u32 CARD_CURVE = 0x276E8; // signed words
constexpr u32 CARD_NAMES = 0x1A9C2;
// 28 bytes after CARD_NAMES because the upper row takes 14 words; one offset per level therefore
// serves both rows.
constexpr u32 CARD_ROW2 = 0x1A9DE;
constexpr u32 CARD_RESTORE = 0x143DD8;
constexpr u32 CART_DESCS = 0x280E8;
constexpr int FINAL = 22;

// Extended-edition palette rows: lines 0 and 1 of acts 1 to 3, line 3 of acts 1 and 2, of act 3.
constexpr u16 RP_PAL[4][16] = {
    {0x0000, 0x0020, 0x0040, 0x0062, 0x0084, 0x00A6, 0x00C8, 0x0002, 0x0026, 0x0248, 0x026A, 0x048C,
     0x06AE, 0x0622, 0x0842, 0x0A64},
    {0x0000, 0x000E, 0x0048, 0x006C, 0x008E, 0x008E, 0x00EE, 0x0EEE, 0x0000, 0x0EEE, 0x0004, 0x0026,
     0x004A, 0x0EEE, 0x0EEE, 0x0EEE},
    {0x0000, 0x0620, 0x0842, 0x0A64, 0x0CA6, 0x0EEE, 0x0404, 0x0806, 0x0C08, 0x0E4A, 0x0048, 0x006A,
     0x008C, 0x00AE, 0x02CE, 0x0200},
    {0x0000, 0x0620, 0x0842, 0x0A64, 0x0CA6, 0x0EEE, 0x0CCC, 0x0226, 0x022A, 0x024C, 0x0046, 0x008A,
     0x00CE, 0x048A, 0x06AC, 0x0200},
};

// Frames the older card is held, by level.
constexpr u8 CARD_HOLD[PEL_GFX_LEVELS] = {67, 71, 50, 61, 65, 64, 60, 57, 68, 63, 49,
                                          63, 63, 53, 66, 65, 52, 52, 57, 60, 51, 70};

// The shared art's pointer cells with their cartridge art and its size in the older form.
struct shared_art {
    // bytes counts cartridge bytes; the same art takes twice that in the game's memory.
    u32 cell, offset, bytes;
};
constexpr shared_art SHARED[] = {
    {GV_hud_strip_a_ptr.addr, 0x14401E, 0x800},
    {GV_hud_strip_b_ptr.addr, 0x14481E, 0x400},
    {GV_digit_font_ptr.addr, 0x144C1E, 0x310},
    {0x0608A020, 0x143CD8, 0x200},
    {0x0608A008, 0x13C7D8, 0x380},
    {0x0608A00C, 0x13CB58, 0x280},
    {0x0608A010, 0x0BE26E, 0x13AAA},
    {GV_shield_art_plain_ptr.addr, 0x13CDD8, 0x1A00},
    {GV_shield_art_homing_ptr.addr, 0x13E7D8, 0x1A00},
    {GV_shield_art_fire_ptr.addr, 0x1401D8, 0x1A00},
    {GV_star_art_ptr.addr, 0x143F9E, 0x80},
    {GT_level_ptr_table.addr, 0x135B74, 0x1A00},
    {GT_level_ptr_table.addr + 8, 0x138F74, 0x1A00},
    {GT_level_ptr_table.addr + 4, 0x137574, 0x1A00},
    {GT_level_ptr_table.addr + 12, 0x13A974, 0x1A00},
};
constexpr int NSHARED = sizeof SHARED / sizeof SHARED[0];

u8 s_hero[4096];

// Fills the four colour lines from the palette numbers in record bytes 38 to 41, 32 bytes a
// palette. With rp set, whole lines are then copied over the result, so the single-colour changes
// for palette 12 last only on lines that those copies leave alone.
void palettes(u32 rec, int level, int rp) {
    for (int k = 0; k < 4; k++) {
        const u32 p = pel_r8(rec + 38 + k);
        for (int i = 0; i < 16; i++)
            g_pel_look.cram[16 * k + i] = static_cast<u16>(pel_r16(PALETTES + 32 * p + 2 * i));
        if (p == 12 && rp) {
            g_pel_look.cram[16 * k + 12] = 0x0CCC;
            g_pel_look.cram[16 * k + 13] = 0x022A;
            g_pel_look.cram[16 * k + 14] = 0x004C;
        }
    }
    if (!rp) return;
    if (level <= 3) {
        std::memcpy(&g_pel_look.cram[0], RP_PAL[0], 32);
        std::memcpy(&g_pel_look.cram[16], RP_PAL[1], 32);
        std::memcpy(&g_pel_look.cram[48], RP_PAL[level == 3 ? 3 : 2], 32);
    }
    std::memcpy(&g_pel_look.cram[32], pel_rp_velko_line, 32);
}

// The act's additional packed art: opcode 0 ends, 1 a 14-byte copy entry, 2 skips 10 bytes,
// anything else 2.
void extra_art(u32 pos) {
    // A zero pointer or one past the cartridge ends the walk, and every opcode moves pos on by at
    // least 2, so data without a 0 opcode still stops at the upper bound.
    while (pos >= 1 && pos <= 0x3FFFFF) {
        const u32 op = pel_r16(pos);
        if (op == 0) return;
        if (op == 1) {
            pel_vram_from_packed(pel_r16(pos + 10), pel_r32(pos + 2), 0, pel_r16(pos + 12));
            pos += 14;
        } else {
            pos += op == 2 ? 10 : 2;
        }
    }
}

// Each row's packed data lies at a 16-bit offset from the table itself. The sum is 64 bits wide so
// it cannot wrap past the size check, and a row that fails to unpack is zeroed rather than keeping
// the previous act's cells.
void map_rows(u32 table) {
    const u8 *rom = pel_rom();
    for (int i = 0; i < PEL_GFX_MAP_ROWS; i++) {
        u8 *row = g_pel_act.map[i];
        const u64 at = u64{table} + pel_r16(table + 2 * i);
        if (!rom || at >= PEL_ROM_BYTES ||
            !pel_rnc2_raw(rom + at, static_cast<u32>(PEL_ROM_BYTES - at), row, PEL_GFX_MAP_ROW))
            std::memset(row, 0, PEL_GFX_MAP_ROW);
    }
}

void card_art(int level) {
    u32 size = 0;
    u8 *block = pel_rnc_rom(CARD_BLOCK, &size);
    // Without the block the countdown stays at the 0 set by pel_act_start, so no card is drawn or
    // held.
    if (!block) return;
    g_pel_look.fade_card = 1;
    const u32 o = pel_r16(CARD_ART_AT + 4 * level);
    if (size >= o + 0xE00) pel_vram_put(0xD800, block + o + 0xD00, 256);
    // Two lookups: the level's index selects a word in CARD_LISTS, and that word is the list's
    // offset from CARD_LISTS. Entries are three words, destination, source in the block and length
    // in words, and a zero destination ends the list.
    u32 pos = CARD_LISTS + pel_r16(CARD_LISTS + pel_r16(CARD_LIST_INDEX + 4 * level));
    for (; pos <= CARD_LIST_END; pos += 6) {
        const u32 dst = pel_r16(pos);
        if (!dst) break;
        const u32 src = pel_r16(pos + 2), bytes = 2 * pel_r16(pos + 4);
        // An entry reaching past the unpacked block is skipped and the list goes on.
        if (src + bytes <= size) pel_vram_put(dst, block + src, bytes);
    }
    std::free(block);
    g_pel_look.card.countdown = 100;
    g_pel_look.card.curve = 160;
}

void shared_blocks(void) {
    u32 cells[NSHARED + 1];
    for (int i = 0; i < NSHARED; i++) cells[i] = mem_r32(SHARED[i].cell);
    // This extra cell is never registered as art; it only serves as a possible end for the blocks
    // before it.
    cells[NSHARED] = mem_r32(gt_at(GT_ptr_cells, 0));
    for (int i = 0; i < NSHARED; i++) {
        const u32 s = cells[i];
        if (s == SHARED_ART) continue;
        // The block ends at the next buffer the game placed after it.
        u32 e = s + 2 * SHARED[i].bytes;
        for (u32 v : cells)
            if (s < v && v < e) e = v;
        // Two bytes in game memory stand for one in the cartridge. A size of 0x800 first gives a
        // span of 0x1000; if another cell points 0xC00 after s, the span shrinks to 0xC00 and
        // 0x600 cartridge bytes are needed.
        if (e != s && u64{SHARED[i].offset} + (e - s) / 2 <= PEL_ROM_BYTES)
            pel_blob_add(s, e - s, SHARED[i].offset);
    }
}

// Pairs the game's object descriptors with the cartridge's by type number and registers the art of
// each frame whose size agrees in both. Types with an address outside the expected ranges are
// passed over.
void object_blocks(void) {
    const u32 t = mem_r32(GV_obj_type_table_ptr.addr);
    if (t < 0x200000 || t > 0x2FFFFF) return;
    for (u32 i = 0; i < PEL_GFX_TYPES; i++) {
        const u32 n = mem_r32(t + 4 * i);
        const u32 m = pel_r32(CART_DESCS + 4 * i);
        if (n < 0x270000 || n > 0x2FFFFF || m < 0x200 || m > 0x3FFEFF) continue;
        // The frame offsets run up to the first frame record.
        u32 count = 0, least = 0xFFFFFFFF;
        for (u32 j = 0; j < 256; j++) {
            const u32 v = mem_r32(n + 16 + 4 * j);
            if (v < 1 || v > 0x80000) break;
            if (v < least) least = v;
            count = j + 1;
            // Stops once the next entry would reach the lowest offset seen: with a lowest offset
            // of 12, at most entries 0 to 2 count. An offset of 0 or above 0x80000 ends the table
            // sooner.
            if (4 * j + 4 >= least) break;
        }
        pel_desc_frames_set(static_cast<int>(i), static_cast<u16>(count));
        for (u32 j = 0; j < count; j++) {
            const u32 f = n + 16 + mem_r32(n + 16 + 4 * j);
            const u32 s = mem_r16(f - 2);
            const u32 q = m + 16 + pel_r32(m + 16 + 4 * j);
            if (q > 0x3FFFFF - 2) continue;
            // The word before each frame is its art size in words. A mismatch means the two frames
            // are not the same art, so pairing them would map the wrong dots.
            if (pel_r16(q - 2) != s || !s || pel_blob_count() >= PEL_GFX_BLOBS) continue;
            // The offset is signed, so art may lie before its frame: 0xFFF0 means 16 bytes back.
            // Going through s16 keeps that sign.
            const u32 a = q + static_cast<u32>(static_cast<s32>(static_cast<s16>(pel_r16(q - 4))));
            if (u64{a} + 2 * s > PEL_ROM_BYTES) continue;
            // A size of 0x40 covers 0x100 bytes in game memory and 0x80 in the cartridge.
            pel_blob_add(f + static_cast<u32>(static_cast<s32>(mem_rs16(f - 4))), 4 * s, a);
        }
    }
}

int display_margin(void) {
    // Dots added on each side of the 320-dot picture: a width of 400 gives 40.
    return (pel_gfx_width() >> 1) - 160;
}

} // namespace

const u16 pel_rp_velko_line[16] = {0x0000, 0x0EEE, 0x0EA4, 0x0E82, 0x0C60, 0x0A40, 0x0620, 0x0200,
                                   0x04CE, 0x028C, 0x0048, 0x0024, 0x046E, 0x024E, 0x002C, 0x0028};

int pel_gfx_rp_on(void) {
    return pel_up_rp_on() ? 1 : 0;
}

// Rebuilds all the look's state for the act. The versions go up as contents change, and a missing
// cartridge or a level outside the range leaves level 0 and no differences.
void pel_act_start(void) {
    g_pel_act_version++;
    pel_results_reset();
    pel_scene_act_start();
    const int level = gv_rd(GV_level_index);
    if (!pel_rom_present() || level < 1 || level > PEL_GFX_LEVELS) {
        g_pel_act.level = 0;
        g_pel_act.recolour = 0;
        pel_diff_clear();
        return;
    }
    const u32 rec = ACT_RECORDS + ACT_RECORD * static_cast<u32>(level - 1);
    const int rp = pel_gfx_rp_on();
    g_pel_act.recolour = level <= 3 && rp;
    pel_diff_build(level);

    // Cleared before any art is loaded, so tiles of the previous act cannot show where this act
    // loads nothing.
    std::memset(g_pel_vram, 0, sizeof g_pel_vram);
    g_pel_vram_version++;
    std::memset(g_pel_line, PEL_GFX_LINE_USER, sizeof g_pel_line);
    g_pel_look.nraised = 0;
    palettes(rec, level, rp);

    // Art every act shares: the rings, the shield, the pause and card tiles.
    pel_vram_from_packed(0xFB00, 0x143ED8, 0, 128);
    pel_vram_from_packed(0xFC80, 0xD43BC, 0, 128);
    pel_vram_from_packed(0xFC20, 0x143F74, 0, 32);
    pel_vram_from_rom(0xD500, 0x143BD8, 256);
    pel_vram_from_rom(0xD700, CARD_RESTORE, 128);
    if (gv_rd(GV_demo_mode)) {
        pel_vram_from_packed(0xD600, 0x15E610, 0, 128);
        pel_vram_from_packed(0xD400, 0x15E610, 256, 96);
    }
    pel_vram_from_packed(0, pel_r32(rec + 8), 0, 0);
    extra_art(pel_r32(rec + 28));
    if (level == FINAL) {
        static const u16 FF[8] = {0, 0x34, 0x34, 0, 0x34, 0x34, 0, 0};
        std::memcpy(g_pel_look.ff, FF, sizeof FF);
        pel_vram_from_rom(0x520, 0xEFAFE, 640);
        pel_vram_from_rom(0xF20, 0x15D2BA, 256);
    }

    g_pel_act.art_base = pel_r32(rec + 12);
    g_pel_act.table_b = pel_r32(rec + 16);
    g_pel_act.table_a = pel_r32(rec + 20);
    map_rows(pel_r32(rec + 24));

    g_pel_look.frame.present = 0;
    g_pel_act.level = level;
    // Must come before card_art, which sets the countdown and curve that this clears.
    std::memset(&g_pel_look.card, 0, sizeof g_pel_look.card);
    g_pel_look.fade = 0;
    g_pel_look.fade_card = 0;
    g_pel_look.fade_offset = 1;
    // Around special stages no card is prepared; its countdown stays 0 and pel_port_card_wait
    // passes the game's answer through.
    if (gv_rd(GV_special_stage_request) == 0 && gv_rd(GV_special_return) == 0) card_art(level);

    pel_blobs_clear();
    shared_blocks();
    object_blocks();
    // Sorted once, after both passes have added their blocks.
    pel_blobs_sort();

    std::memset(s_hero, 0, sizeof s_hero);
    const u32 n = pel_player_frame(mem_r16(gt_at(GT_player_rec, 0) + 0x94), s_hero, sizeof s_hero);
    // n counts words, so the 4096-byte buffer holds at most 2048 of them.
    if (n && 2 * n <= sizeof s_hero) pel_vram_put(0xD000, s_hero, 2 * n);
}

// Advances the card one step and lists its pieces afresh. From 100, the first 22 steps move the
// curve, countdowns 77 to 23 hold it still, and the last 22 move it again. The step that reaches 0
// lists nothing and reloads the tiles at 0xD700.
void pel_card_step(void) {
    pel_gfx_card &card = g_pel_look.card;
    card.count = 0;
    if (card.countdown == 0) return;
    if (--card.countdown == 0) {
        pel_vram_from_rom(0xD700, CARD_RESTORE, 128);
        return;
    }
    const int level = g_pel_act.level;
    const int m = display_margin();
    const int c = static_cast<s16>(pel_r16(CARD_CURVE + static_cast<u32>(card.curve)));
    const int g = (c >> 6) - 335;
    // Stretches the travel so the words also clear a wider picture's margins. A curve value of 256
    // after the shift gives g = -79 and h = 255 at margin 0, but h = 292 at margin 40.
    const int h = (176 - g) * (m + 270) / 270;
    auto add = [&](int y, int x, int size, u32 attr) {
        if (card.count >= PEL_GFX_CARD_ITEMS) return;
        card.items[card.count++] = {static_cast<s16>(y), static_cast<s16>(x), static_cast<u8>(size),
                                    0, static_cast<u16>(attr)};
    };
    const u32 e = pel_r16(CARD_NAMES + 2 * static_cast<u32>(level));
    // h cancels out of the condition, so this always runs 14 times. Growing h moves this row left
    // and the lower row right; letters more than 16 dots beyond the left margin are left out.
    for (int k = 0; 176 - h + 16 * k != 400 - h; k++) {
        const u32 w = pel_r16(CARD_NAMES + e + 2 * k);
        const int x = 176 - h + 16 * k;
        if (w && x >= 112 - m) add(80, x - 128, 5, w);
    }
    const int words = level == FINAL ? 11 : 4;
    // Compares the lower row's first letter, at h + 48, with the right edge at 320 + m, both
    // raised by 128.
    if (h + 176 < m + 448)
        for (int k = 0; k < words; k++) {
            const u32 w = pel_r16(CARD_ROW2 + e + 2 * k);
            if (w) add(98, h + 48 + 16 * k, 5, w);
        }
    if (level != FINAL) {
        // The added 64 lowers the number by 32 lines from 240 on: a shifted value of 239 gives y =
        // 224, which is drawn, while 240 gives 255, which is dropped.
        const int f = (c >> 6) < 240 ? 0 : 64;
        const int y = (352 - g + f) >> 1;
        if (y <= 240) {
            add(y, 92, 9, pel_r16(CARD_ROW2 + e + 8));
            add(y - 16, 120, 7, pel_r16(CARD_ROW2 + e + 10));
        }
    }
    if (card.countdown < 23 || card.countdown > 77) card.curve += 16;
}

int pel_port_card_wait(int answer) {
    // Without the look (or without a card to hold) the game's answer, before any of its
    // variables is read.
    const pel_gfx_card &card = g_pel_look.card;
    if (!pel_graphics() || card.countdown <= 0 || g_pel_look.frame.present || card.view_frames == 0)
        return answer;
    const int level = g_pel_act.level;
    int hold = level >= 1 && level <= PEL_GFX_LEVELS ? CARD_HOLD[level - 1] : 0;
    if (gv_rd(GV_demo_mode)) {
        // The attract demo's recorded runs wait a little differently on these acts.
        if (level == 1 || level == 9) hold = 68;
        if (level == 4) hold = 61;
        if (level == 6) hold = 66;
        if (level == 14) hold = 54;
    }
    if (hold == 0) return answer;
    // Level 1 outside the demos has hold 67, so the answer is 1 through view frame 49 (49 + 18 =
    // 67) and 0 from frame 50.
    return card.view_frames + (gv_rd(GV_title_demo) ? 16 : 18) <= hold ? 1 : 0;
}
