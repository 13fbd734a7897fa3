// The older console's special stage: its bus, the loader that builds a stage from the
// cartridge into the work RAM and the video chip, the transfers standing for the console's
// DMA, register and colour writes, the per-frame vertical-blank work and the word divisions.
#include "host/log.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_ss_local.h"

#include <cstring>

namespace {

constexpr u32 RAM_FIRST = 0xFF0000u; // low 24 bits above 0xFEFFFF: work RAM

// Cartridge data the loader uses.
constexpr u32 ART_UPPER[2] = {0x145232u, 0x14A31Cu};
constexpr u32 ART_LOWER[2] = {0x14915Au, 0x14DC3Eu};
constexpr u32 PAL_LINE3 = 0x0250C2u;
constexpr u32 STRIP_WIDTHS = 0x01C54Au;
constexpr int STRIPS = 46;
constexpr u32 PAUSE_SIGN = 0x141BD8u;
constexpr u32 SIX_TILES = 0x143BD8u;
constexpr u32 PAUSE_PLACE = 0x143CD8u;
constexpr u32 ANIM_PIECE = 0x14401Eu;
constexpr u32 DIGITS = 0x144C1Eu;
constexpr u32 DIGIT_BLANK = 0x144E9Eu;
constexpr u32 DIGIT_5 = 0x144D5Eu;
constexpr u32 ART_9C00 = 0x14F0ECu;
constexpr u32 ART_8420 = 0x14F2ACu;
constexpr u32 BLOCK_A230 = 0x1500EEu;
constexpr u32 PRIZE_LIFE = 0x150EC2u;
constexpr u32 PRIZE_GEM = 0x150BCCu;
constexpr u32 BLOCK_C5FA = 0x151180u;

// Work RAM.
constexpr u32 SCRATCH = 0xFF3EC6u; // unpacking area, the course map, then the course list
// The course list unpacked at SCRATCH has 0xC00 bytes before this address, where the object list
// begins.
constexpr u32 OBJECTS = 0xFF4AC6u;
constexpr u32 SPRITES_RESET = 0xFFBEC6u;
constexpr u32 SPRITES_FRAME = 0xFFC9FAu;
constexpr u32 HSCROLL = 0xFF867Eu;
constexpr u32 RECIPROCALS = 0xFF950Eu;
constexpr u32 PLAYER_ART = 0xFF16CCu;
constexpr u32 PLAYER_ART2 = 0xFF19CCu;
// Tile 0x7C6 sits at VRAM 0xF8C0, among the six tiles pel_ss_load sends to 0xF840, so blank cells
// depend on that transfer.
constexpr u32 MAP_BLANK = 0x07C6u;
constexpr int MAP_ROWS = 225;

u32 ram_low(u32 a) {
    return a & 0xFFFFu;
}

// Masking to 24 bits makes 0xFFFF4AC6 and 0xFF4AC6 the same cell; the cursors kept in RAM use the
// longer form.
bool is_ram(u32 a) {
    return (a & 0xFFFFFFu) >= RAM_FIRST;
}

pel_ss_state *st(void) {
    return g_pel_ss;
}

// 32 words of a digit (two tiles) to VRAM.
void digit_to(u32 digit, u32 vram) {
    // A digit takes 64 bytes, so digit 5 is at DIGITS + 0x140, which is DIGIT_5, and DIGIT_BLANK
    // follows digit 9.
    pel_ss_dma(32, DIGITS + 64u * digit, vram);
}

// Three decimal digits, blank where a leading digit is 0 (the ones always show).
void digits_to(u32 hundreds, u32 tens, u32 ones, u32 vh, u32 vt, u32 vo) {
    digit_to(ones, vo);
    // A zero in the tens is blanked only when the hundreds are zero too: 7 shows as two blanks and
    // 7, but 105 keeps its middle 0.
    if (tens == 0 && hundreds == 0)
        pel_ss_dma(32, DIGIT_BLANK, vt);
    else
        digit_to(tens, vt);
    if (hundreds == 0)
        pel_ss_dma(32, DIGIT_BLANK, vh);
    else
        digit_to(hundreds, vh);
}

// A fixed block of the cartridge into RAM, only when it is an RNC method-1 block; a block
// that does not unpack to its header's size is warned about once.
void fixed_unpack(u32 src, u32 dst, u32 cap) {
    // The caller's cap is the distance from dst to the end of the 64 KB RAM, for example 0x10000 -
    // 0x3EC6 = 0xC13A for SCRATCH.
    const u8 *rom = pel_rom();
    if (!rom || pel_r8(src + 3) != 1) return;
    const u32 len = PEL_ROM_BYTES - src;
    const u32 want = pel_rnc_size(rom + src, len);
    const u32 got = pel_rnc_unpack(rom + src, len, st()->ram.b + ram_low(dst), cap);
    if (got != want || want == 0)
        v3d_warn_once("pelss-rnc", "pelmora special stage: $%06X does not unpack", src);
}

// The 6 end bytes after an unpacked list, at base + size taken as a signed 16-bit number.
void list_end(u32 base, u32 size, u8 first) {
    // The first byte and the zero after it form the stop word of the list walks, 0x9000 for the
    // course and 0x7000 for the objects. A size of 0 puts it on base itself, while 0x8000 or more
    // lands below base.
    const u32 at = base + u32(s32(s16(u16(size))));
    pel_ss_w8(at, first);
    for (u32 i = 1; i < 6; i++) pel_ss_w8(at + i, 0);
}

// The column is not clipped: column -1 of row 8 is column 31 of row 7, and column 32 is column 0
// of the next row. Wide strips in build_course_map rely on this.
void map_put(u32 row, s32 col, u32 word) {
    pel_ss_w16(SCRATCH + 64u * row + u32(2 * col), word);
}

// The two-part plane map of the course, 225 rows of 32 cells from SCRATCH.
void build_course_map(void) {
    for (int i = 0; i < MAP_ROWS * 32; i++) pel_ss_w16(SCRATCH + 2u * u32(i), MAP_BLANK);
    // Tile 0x41 is VRAM 0x0820, where pel_ss_load puts the upper art. The second word adds bit 11,
    // the horizontal flip, so both halves share the same tiles.
    u32 t = 0x0041, u = 0x0841;
    for (int k = 0; k < STRIPS; k++) {
        // The table holds the width less one, hence the inclusive loops. A value of 3 gives 4
        // columns of 4 tiles, and t moves on by 16, from 0x41 to 0x51.
        const u32 d = pel_r16(STRIP_WIDTHS + 2u * u32(k));
        // Rows 0 to 7 stay blank above the strips; the last strip, k = 45, covers rows 188 to 191.
        const u32 row = 8u + 4u * u32(k);
        // The right half first, then its mirror: where a strip wider than the half map runs
        // into the next row, the left half's cells are the ones that stay.
        for (u32 c = 0; c <= d; c++)
            for (u32 r = 0; r < 4; r++) map_put(row + r, s32(16 + c), (t + 4 * c + r) & 0xFFFF);
        for (u32 c = 0; c <= d; c++)
            for (u32 r = 0; r < 4; r++) map_put(row + r, 15 - s32(c), (u + 4 * c + r) & 0xFFFF);
        t += 4 * d + 4;
        u += 4 * d + 4;
    }
    for (u32 s = 0; s < 4; s++) {
        for (u32 c = 0; c < 16; c++) {
            for (u32 r = 0; r < 4; r++) {
                const u32 right = 0x46C2 + 64 * s + 4 * c + r;
                const u32 left = 0x4EC2 + 64 * s + 4 * c + r;
                map_put(193 + 4 * s + r, s32(16 + c), right);
                map_put(209 + 4 * s + r, s32(16 + c), right);
                map_put(201 + 4 * s + r, s32(15 - c), left);
                map_put(217 + 4 * s + r, s32(15 - c), left);
            }
        }
    }
    // The left half's second copy ends at row 232, past the 225 rows that are sent. Its last 8
    // rows, 225 to 232, wrap round to fill the gap at rows 193 to 200, so this must follow the
    // loops above.
    for (u32 row = 193; row <= 200; row++)
        for (s32 c = 0; c < 16; c++)
            map_put(row, c, pel_ss_r16(SCRATCH + 64u * (row + 32) + u32(2 * c)));
}

} // namespace

// --- The bus ---------------------------------------------------------------------------------

u32 pel_ss_r8(u32 a) {
    if (is_ram(a)) return pel_ram_r8(&st()->ram, a);
    return pel_r8(a & 0xFFFFFFu);
}

// Words are big-endian and built from single bytes, so an odd address works and each byte picks
// RAM or cartridge by its own address.
u32 pel_ss_r16(u32 a) {
    return pel_ss_r8(a) << 8 | pel_ss_r8(a + 1);
}

u32 pel_ss_r32(u32 a) {
    return pel_ss_r16(a) << 16 | pel_ss_r16(a + 2);
}

void pel_ss_w8(u32 a, u32 v) {
    if (is_ram(a)) pel_ram_w8(&st()->ram, a, v);
}

void pel_ss_w16(u32 a, u32 v) {
    pel_ss_w8(a, v >> 8);
    pel_ss_w8(a + 1, v);
}

void pel_ss_w32(u32 a, u32 v) {
    pel_ss_w16(a, v >> 16);
    pel_ss_w16(a + 2, v);
}

u32 pel_ss_raster_entry(void) {
    pel_ss_state *q = st();
    // Both words are read before the pointer moves, so successive calls step through the table 4
    // bytes at a time.
    const u16 v[2] = {u16(pel_ss_r16(q->raster_ptr)), u16(pel_ss_r16(q->raster_ptr + 2))};
    q->raster_ptr += 4;
    pel_vdp_vsram_write(&q->vdp, 0, v, 2);
    return v[0];
}

// --- Transfers -------------------------------------------------------------------------------

void pel_ss_dma(u32 words, u32 src, u32 vram) {
    pel_ss_state *q = st();
    // Because a count of 0 means the full 65,536 words, callers with a count from RAM must test it
    // for zero first, as pel_ss_vblank_block does.
    const u32 n = (words & 0xFFFFu) ? (words & 0xFFFFu) : 0x10000u;
    for (u32 i = 0; i < n; i++) {
        const u32 s = (src + 2 * i) & 0xFFFFFFu;
        const u32 at = (vram + 2 * i) & 0xFFFFu;
        q->vdp.vram[at] = u8(pel_ss_r8(s));
        // The low byte goes to the other half of the same VRAM word: at 0x0360 it lands on 0x0361,
        // and at an odd 0x0361 it lands on 0x0360.
        q->vdp.vram[at ^ 1u] = u8(pel_ss_r8((s + 1) & 0xFFFFFFu));
    }
    // The word 0x8164 sets register 1 to 0x64, so each transfer ends with the display and the
    // vertical-blank interrupt enabled.
    pel_vdp_set_reg(&q->vdp, 0x8164);
}

void pel_ss_vdp_reg(u32 word) {
    pel_vdp_set_reg(&st()->vdp, u16(word));
}

// Copies one line of 16 colours. pel_ss_load fills the four lines from 0x06BE to 0x073D, just
// below the 128 bytes pel_ss_pal_dma_full sends, so loading colours does not change the picture by
// itself.
void pel_ss_pal_load(u32 dst, u32 src) {
    for (u32 i = 0; i < 32; i++) pel_ram_w8(&st()->ram, ram_low(dst) + i, pel_ss_r8(src + i));
}

void pel_ss_pal_dma_full(void) {
    u16 cols[64];
    for (u32 i = 0; i < 64; i++) cols[i] = u16(pel_ram_r16(&st()->ram, 0x073Eu + 2 * i));
    pel_vdp_cram_write(&st()->vdp, 0, cols, 64);
    pel_ss_vdp_reg(0x8164);
}

// The RAM colours are cleared before the wait and sent after it. The wait runs the runner's quit
// check and adds to its frame count, so a screen reset takes a frame.
void pel_ss_pal_blackout(void) {
    pel_ram_fill(&st()->ram, 0x073E, 128, 0);
    pel_ss_wait_plain();
    pel_ss_vdp_reg(0x8C81);
    pel_ss_pal_dma_full();
}

void pel_ss_sprites_init_table(void) {
    // A link of 0 ends the sprite list at this first entry, and a y of 1 keeps it above the
    // visible picture.
    static const u8 EMPTY[8] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    pel_ss_state *q = st();
    // Register 5 at 0x7C places the sprite table at 0x7C * 512 = 0xF800, the address filled below.
    pel_ss_vdp_reg(0x857C);
    std::memcpy(q->vdp.vram + 0xF800, EMPTY, 8);
    for (u32 i = 0; i < 8; i++) pel_ss_w8(SPRITES_RESET + i, EMPTY[i]);
    pel_ss_dma(320, SPRITES_RESET, 0xF800);
    pel_ss_vdp_reg(0x8164);
}

void pel_ss_reset_screen(void) {
    pel_ss_state *q = st();
    // Clears 0x06B4 to 0xF007. The cell at 0xFF0680 lies below that range, so pel_ss_load can
    // still read its digit after the reset.
    pel_ram_fill(&q->ram, 0x06B4, 59732, 0);
    // Pad bits are 0 while pressed, so 0xFF means no button is held.
    pel_ss_w8(0xFF06B8, 0xFF);
    pel_ss_w16(0xFF06BA, 0xFFFF);
    pel_ss_w8(0xFF0A27, 0x0F);
    pel_ss_w8(0xFF0A28, 0xAB);
    pel_ss_w8(0xFF0A29, 0x40);
    pel_ss_vdp_reg(0x8AFF);
    // Turned off before pel_ss_pal_blackout, which waits a frame while the raster table is
    // cleared.
    q->raster_on = 0;
    pel_ss_pal_blackout();
    static const u16 REGS[] = {0x8230, 0x8300, 0x8407, 0x8700, 0x8B00, 0x8C81,
                               0x8D3F, 0x8F02, 0x9001, 0x9100, 0x9200};
    for (u16 r : REGS) pel_ss_vdp_reg(r);
    const u16 zero[2] = {0, 0};
    pel_vdp_vsram_write(&q->vdp, 0, zero, 2);
    std::memset(q->vdp.vram + 0xFC00, 0, 4);
    // These clears match the registers just set: plane A at 0xC000, plane B at 0xE000 and the
    // scroll table at 0xFC00.
    std::memset(q->vdp.vram + 0xC000, 0, 4096);
    std::memset(q->vdp.vram + 0xE000, 0, 4096);
    std::memset(q->vdp.vram + 0x0000, 0, 32);
    std::memset(q->vdp.vram + 0xFC00, 0, 896);
    pel_ss_sprites_init_table();
}

u32 pel_ss_rnc1(u32 src, u32 dst) {
    const u8 *rom = pel_rom();
    const u32 at = src & 0xFFFFFFu;
    // The header must lie wholly inside the image before its method byte and sizes are read.
    if (!rom || at + PEL_RNC_HEADER > PEL_ROM_BYTES || pel_r8(at + 3) != 1) return 0;
    // The input runs to the image's end: its length is counted from the source.
    const u32 len = PEL_ROM_BYTES - at;
    const u32 size = pel_rnc_size(rom + at, len);
    if (size == 0) return 0;
    const u32 off = ram_low(dst);
    const u32 got = pel_rnc_unpack(rom + at, len, st()->ram.b + off, PEL_RAM_BYTES - off);
    if (got != size) v3d_warn_once("pelss-rnc", "pelmora special stage: $%06X does not unpack", at);
    return size;
}

// Unlike the console, whose processor traps on a zero divisor, a division by zero warns once
// and leaves the dividend as it was.
u32 pel_ss_divs_w(u32 dividend, u32 divisor) {
    const s32 d = s16(u16(divisor));
    if (d == 0) {
        v3d_warn_once("pelss-div0", "pelmora special stage: division by zero");
        return dividend;
    }
    // The 64-bit step lets -0x80000000 / -1 be computed and then rejected as overflow. Division
    // truncates towards zero: -7 / 2 gives quotient -3 and remainder -1, returned as 0xFFFFFFFD.
    const s64 n = s32(dividend);
    const s64 q = n / d;
    const s64 r = n % d;
    if (q < -32768 || q > 32767) return dividend;
    return (u32(u16(r)) << 16) | u16(q);
}

u32 pel_ss_divu_w(u32 dividend, u32 divisor) {
    const u32 d = divisor & 0xFFFFu;
    if (d == 0) {
        v3d_warn_once("pelss-div0", "pelmora special stage: division by zero");
        return dividend;
    }
    const u32 q = dividend / d;
    // 0x20000 / 1 does not fit 16 bits and comes back unchanged, while 7 / 2 returns 0x00010003.
    if (q > 0xFFFFu) return dividend;
    return (dividend % d) << 16 | q;
}

// --- Loading ---------------------------------------------------------------------------------

void pel_ss_load(u32 r, int prize) {
    // The record r holds the art set at 0, the speed word at 2, the course and object blocks at 4
    // and 8, and three colour lines at 12, 16 and 20. SCRATCH is reused for each step, so every
    // unpacked block must be sent to VRAM before the next one replaces it.
    pel_ss_state *q = st();
    pel_ss_reset_screen();
    pel_ss_vdp_reg(0x8004);

    const int set = pel_ss_r16(r) != 0 ? 1 : 0;
    fixed_unpack(ART_UPPER[set], SCRATCH, 0xC13A);
    // The VRAM areas meet end to end: this one stops at 0x8420, the block sent there stops at
    // 0x9C00, the next at 0xA000, and the map at 0xD840. A longer transfer would run into its
    // neighbour.
    pel_ss_dma(0x3E00, SCRATCH, 0x0820);
    pel_ss_sprites_init_table();
    fixed_unpack(ART_LOWER[set], SCRATCH, 0xC13A);
    // Ends at 0xF840, over the start of the reset sprite table; the last register list moves that
    // table to 0xFA00.
    pel_ss_dma(0x1000, SCRATCH, 0xD840);

    pel_ss_pal_load(0xFF06FE, pel_ss_r32(r + 12));
    pel_ss_pal_load(0xFF06BE, pel_ss_r32(r + 16));
    pel_ss_pal_load(0xFF06DE, pel_ss_r32(r + 20));
    pel_ss_pal_load(0xFF071E, PAL_LINE3);

    pel_ss_dma(96, SIX_TILES, 0xF840);
    pel_ss_dma(128, PAUSE_PLACE, 0x0360);
    digit_to(pel_ss_r16(0xFF0680) & 0x3FF, 0xF900);
    pel_ss_dma(32, DIGIT_BLANK, 0xF940);
    pel_ss_dma(32, DIGIT_BLANK, 0xF980);
    digit_to(0, 0xF9C0);

    fixed_unpack(ART_9C00, SCRATCH, 0xC13A);
    pel_ss_dma(0x200, SCRATCH, 0x9C00);
    fixed_unpack(ART_8420, SCRATCH, 0xC13A);
    pel_ss_dma(0xBF0, SCRATCH, 0x8420);

    build_course_map();
    pel_ss_dma(7200, SCRATCH, 0xA000);

    // Clears up to 0xBEC5, removing the map and unpacked art. It must come before the lists and
    // the tables and variables set below, which lie in this range.
    pel_ram_fill(&q->ram, ram_low(SCRATCH), 0x8000, 0);
    list_end(SCRATCH, pel_ss_rnc1(pel_ss_r32(r + 4), SCRATCH), 0x90);
    // Unpacked after the course, so the objects win if a course block runs beyond its 0xC00 bytes.
    list_end(OBJECTS, pel_ss_rnc1(pel_ss_r32(r + 8), OBJECTS), 0x70);

    // Times 16 makes a 16.16 speed: 0x4000 becomes 0x40000, or 4 units a frame.
    // pel_ss_update_motion uses these cells as the forward limit and the right and left limits.
    const u32 w = pel_ss_r16(r + 2);
    pel_ss_w32(0xFFA15C, w * 16);
    pel_ss_w32(0xFFA158, w * 16);
    pel_ss_w32(0xFFA154, 0u - w * 16);

    fixed_unpack(BLOCK_A230, 0xFFA230, 0x5DD0);
    pel_ss_rnc1(prize ? PRIZE_LIFE : PRIZE_GEM, 0xFFC012);
    fixed_unpack(BLOCK_C5FA, 0xFFC5FA, 0x3A06);
    pel_ss_dma(0x180, 0xFFC5FA, 0x0460);

    pel_ss_w32(0xFF0A26, 0x000FAB40);
    pel_ss_w16(0xFFA20C, 0x0100);
    pel_ss_dma(32, DIGIT_BLANK, 0x0760);
    pel_ss_dma(32, DIGIT_5, 0x07A0);
    digit_to(0, 0x07E0);

    pel_ss_w16(0xFFA194, 0);
    // The camera starts at rest: sideways at the player's own 32, and at height -200, the offset
    // from the player's height of 0 that follow_course steers towards.
    pel_ss_w32(0xFF94FE, 0x00200000);
    pel_ss_w32(0xFF9502, 0xFF380000);
    pel_ss_w16(0xFFA168, 0x0078);
    pel_ss_w16(0xFFA16A, 0x01FA);
    pel_ss_w16(0xFFA1FE, 0);
    pel_ss_w16(0xFFA190, 0);
    pel_ss_w16(0xFFA14C, 0);
    pel_ss_w32(0xFFA148, 0xFE400000);
    pel_ram_fill(&q->ram, 0xA21E, 16, 0);
    pel_ss_w16(0xFFA160, 0x7FFF);
    // 0x8000 means no sideways target, so pel_ss_update_motion takes its steering from the pad.
    pel_ss_w16(0xFFA162, 0x8000);
    // -628, which is the starting position -448 less the 180 units the camera stays behind.
    pel_ss_w16(0xFF9506, 0xFD8C);
    pel_ss_w16(0xFF9508, 0);
    q->raster_on = 1;
    pel_ss_w16(0xFFA180, 0);
    pel_ss_w16(0xFFA188, 0);
    pel_ss_w16(0xFFA170, 0);
    // Digits are one byte each after a zero byte, so 0x00000500 is 050. That matches the blank, 5
    // and 0 already sent to 0x0760.
    pel_ss_w32(0xFFA172, 0x00000500);
    pel_ss_w32(0xFFA176, 0x00000500);
    pel_ss_w32(0xFFA17A, 0);
    pel_ss_w16(0xFFA17E, 0x0002);
    pel_ss_w16(0xFFA20E, 0x0001);
    pel_ss_w32(0xFFA210, 0x00200000);
    pel_ss_w32(0xFFA214, 0);
    pel_ss_w32(0xFFA218, 0xFE400000);
    pel_ss_w16(0xFFA21C, 0xFE40);
    // Entries below 10 use 10, which avoids a zero divisor and keeps the largest value, 26214 *
    // 4096, within a signed 32-bit number.
    for (u32 k = 0; k < 768; k++)
        pel_ss_w32(RECIPROCALS + 4 * k, (0x40000u / (k < 10 ? 10u : k)) * 4096u);
    // Each line has a plane A word and a plane B word; 224 lines make the 448 words sent at each
    // vertical blank.
    for (u32 i = 0; i < 224; i++) {
        pel_ss_w16(HSCROLL + 4 * i, 0x0000);
        pel_ss_w16(HSCROLL + 4 * i + 2, 0x0080);
    }
    pel_ss_w32(0xFF89FE, 0x00000080);
    pel_ss_w16(0xFFA13E, prize ? 1 : 0);
    pel_ss_w16(0xFFA20A, 0x0010);
    pel_ss_w16(0xFFA146, 92);
    pel_ss_w32(0xFF94EE, 0xFFFF4AC6);
    pel_ss_w32(0xFF94F2, 0xFFFF4AC6);
    // The course cursor starts 2 bytes into the unpacked block, at the first control point.
    pel_ss_w32(0xFF94F6, 0xFFFF3EC8);
    pel_ss_w32(0xFF94FA, 0xFFFF6E7E);
    q->raster_ptr = 0xFFFF6E7Eu;

    // Plane A returns to 0xC000, the sprite table goes to 0xFA00, planes become 32 by 128 cells
    // and scrolling is per line. The map from 0xA000 thus spans two plane bases, with row 128 at
    // 0xC000.
    static const u16 REGS[] = {0x8230, 0x8406, 0x857D, 0x8C00, 0x9030, 0x8B03, 0x8D3F};
    for (u16 reg : REGS) pel_ss_vdp_reg(reg);
}

// --- The vertical-blank work -----------------------------------------------------------------

void pel_ss_vblank_block(void) {
    pel_ss_state *q = st();
    pel_ss_dma(256, SPRITES_FRAME, 0xFA00);
    pel_ss_dma(448, HSCROLL, 0xFC00);

    // A count of 0 must skip the transfer, since pel_ss_dma would take it as 65,536 words.
    if (const u32 n = pel_ss_r16(0xFFA20C)) {
        pel_ss_dma(n, PLAYER_ART, 0x0000);
        pel_ss_dma(128, PLAYER_ART2, 0x0260);
    }
    if (pel_ss_r16(0xFFA170)) {
        pel_ss_w16(0xFFA170, 0);
        digits_to(pel_ss_r8(0xFFA17B), pel_ss_r8(0xFFA17C), pel_ss_r8(0xFFA17D), 0xF940, 0xF980,
                  0xF9C0);
    }
    if (pel_ss_r16(0xFFA16E)) {
        // The request is dropped even when the test below draws nothing, so a later change of
        // 0xFFA17E does not bring it back.
        pel_ss_w16(0xFFA16E, 0);
        const u32 shown = pel_ss_r16(0xFFA17E);
        if (shown == 1 || (shown == 2 && pel_ss_r16(0xFFA168) == 0x0078))
            digits_to(pel_ss_r8(0xFFA173), pel_ss_r8(0xFFA174), pel_ss_r8(0xFFA175), 0x0760, 0x07A0,
                      0x07E0);
    }
    // A one-shot request: word count, VRAM address, then source address. Clearing the count
    // afterwards keeps it from being sent again next frame; the block below is a second such slot.
    if (const u32 n = pel_ss_r16(0xFFA180)) {
        pel_ss_dma(n, pel_ss_r32(0xFFA184), pel_ss_r16(0xFFA182));
        pel_ss_w16(0xFFA180, 0);
    }
    if (const u32 n = pel_ss_r16(0xFFA188)) {
        pel_ss_dma(n, pel_ss_r32(0xFFA18C), pel_ss_r16(0xFFA18A));
        pel_ss_w16(0xFFA188, 0);
    }

    // Zero runs the normal animation, a positive value shows the pause sign, and a negative one
    // restores the usual art once and returns to 0.
    const s16 pause = s16(u16(pel_ss_r16(0xFFA190)));
    if (pause == 0) {
        const u32 old = pel_ss_r16(0xFFA202);
        pel_ss_w8(0xFFA202, 0);
        pel_ss_w8(0xFFA203, (old + 1) & 1);
        if (((old + 1) & 1) == 1) {
            // Runs on alternate frames and moves on 128 bytes; the mask wraps 0x780 + 0x80 to 0,
            // giving 16 steps. The target 0xFF80 is just past the scroll table.
            const u32 n = (pel_ss_r16(0xFFA22E) + 128) & 0x780;
            pel_ss_w16(0xFFA22E, n);
            pel_ss_dma(64, ANIM_PIECE + n, 0xFF80);
        }
    } else if (pause > 0) {
        const u32 step = (pel_ss_r16(0xFFA192) + 128) & 0xFFFF;
        pel_ss_w16(0xFFA192, step);
        // The mask drops the 0x80 bit, so each 256-byte picture lasts two frames, and 32 pictures
        // pass before the sign repeats.
        pel_ss_dma(128, PAUSE_SIGN + (step & 0x1F00), 0x0360);
    } else {
        pel_ss_dma(128, PAUSE_PLACE, 0x0360);
        pel_ss_w16(0xFFA190, 0);
    }

    // Rewinds to the top of the table for the new frame and applies its first entry here. Bit 15
    // asks for a plane change and bit 14 picks the base: 0x8230 is 0xC000, 0x8228 is 0xA000.
    q->raster_ptr = pel_ss_r32(0xFF94FA);
    const u32 first = pel_ss_raster_entry();
    if (first & 0x8000) pel_ss_vdp_reg((first & 0x4000) ? 0x8230 : 0x8228);
}
