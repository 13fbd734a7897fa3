// The special stage's small shared routines (see ss_util.h and ss_text.h).
#include "special/ss_bge.h"
#include "special/ss_math.h"
#include "special/ss_registry.h"
#include "special/ss_runner.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_text.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "game/records/program_records.h"
#include "host/mem.h"

// --- Random generator ------------------------------------------------------------------------

void ss_Rand_Seed(void) {
    // Reseeding always starts from the same state, so the run of numbers that ss_Rand_Next gives
    // afterwards repeats exactly.
    ss_wr(SV_ss_rand_state, 0xDEAD0BADu);
}

s32 ss_Rand_Next(void) {
    u32 x = ss_rd(SV_ss_rand_state);
    // The two shifts together are the rotation, so no bit of the state is lost before the product.
    x = (x << 17) | (x >> 15);
    // Both operations wrap at 32 bits. The multiplier is odd, so distinct states stay distinct,
    // and the 1 added first lets a zero state move on (0 becomes 0x0D81A52B).
    x = (x + 1u) * 0x0D81A52Bu;
    ss_wr(SV_ss_rand_state, x);
    return static_cast<s32>(x);
}

// --- Distances and vectors -------------------------------------------------------------------

// Object data offsets of the position.
constexpr u32 OBJ_X = 48;

// The 64-bit sum of the squared wrapping differences of two triples (at most 3 * 2^62).
static u64 sum_sq(const s32 d[3]) {
    u64 s = 0;
    // One square can reach 2^62, which fits s64, but three together can pass its top, so the sum
    // is kept unsigned.
    for (int k = 0; k < 3; k++) s += static_cast<u64>(s64{d[k]} * d[k]);
    return s;
}

u32 ss_Obj_WithinRange(u32 a, u32 b, s32 limit) {
    s32 d[3];
    for (u32 k = 0; k < 3; k++)
        d[k] = static_cast<s32>(mem_r32(a + OBJ_X + 4 * k) - mem_r32(b + OBJ_X + 4 * k));
    // The high long of the sum is the squared distance in whole units: differences of 3.0, 4.0 and
    // 0 give 25 * 2^32, so q is 25 and a limit of 25 passes while 24 fails. The limit is therefore
    // a squared distance too.
    s32 q = static_cast<s32>(static_cast<u32>(sum_sq(d) >> 32));
    return limit >= q ? 1u : 0u;
}

void ss_Mtx_TransformPoint(const s32 in[3], s32 out[3]) {
    u32 m = ss_mtx_current();
    // All three inputs are taken before anything is written to out, so the caller may pass the
    // same array twice.
    s32 x = in[0], y = in[1], z = in[2];
    s32 r[3];
    for (int row = 0; row < 3; row++) {
        s32 d = ss_fx_dot3(mem_rs32(ss_mtx_el(m, row, 0)), x, mem_rs32(ss_mtx_el(m, row, 1)), y,
                           mem_rs32(ss_mtx_el(m, row, 2)), z);
        // Column 3 holds the translation. It is added as unsigned so that an overflow wraps
        // instead of being undefined.
        r[row] = static_cast<s32>(mem_r32(ss_mtx_el(m, row, 3)) + static_cast<u32>(d));
    }
    for (int k = 0; k < 3; k++) out[k] = r[k];
}

// For differences of 3.0, 4.0 and 0 the sum is 25 * 2^32: hi is 5, lo is 0, len is 0x50000 and out
// is about 0.6, 0.8 and 0. For a single difference of 0.5 the sum is 0x40000000: hi is 0, lo and
// len are 0x8000 and out is 1.0.
u32 ss_Vec_UnitTowardDist(const s32 from[3], const s32 to[3], s32 out[3]) {
    s32 d[3];
    for (int k = 0; k < 3; k++)
        d[k] = static_cast<s32>(static_cast<u32>(to[k]) - static_cast<u32>(from[k]));
    u64 s = sum_sq(d);
    u32 hi = ss_Math_Isqrt(static_cast<u32>(s >> 32));
    u32 lo = ss_Math_Isqrt(static_cast<u32>(s));
    s32 len = static_cast<s32>((hi << 16) | (lo & 0xFFFFu));
    // The extra factor of 65536 keeps the quotient in 16.16. Equal points make len 0, and that
    // zero goes to ss_div64 as the divisor.
    for (int k = 0; k < 3; k++) out[k] = ss_div64(s64{d[k]} * 65536, len);
    return hi;
}

void ss_Vec_UnitToward(const s32 from[3], const s32 to[3], s32 out[3]) {
    ss_Vec_UnitTowardDist(from, to, out);
}

// --- Angles ----------------------------------------------------------------------------------

u32 ss_Angle_TurnToward(u32 current, u32 target, s32 step) {
    // Only the low 16 bits count. With current 0x0100, target 0xFF00 and step 0x80, d is 0xFE00,
    // so the way down through zero is shorter and the result is 0x0080.
    u32 cur = current & 0xFFFFu, tgt = target & 0xFFFFu;
    if (cur == tgt) return cur;
    u32 d;
    bool down;
    if (cur < tgt) {
        d = tgt - cur;
        down = d > 0x7FFFu;
    } else {
        d = cur - tgt;
        down = d <= 0x7FFFu;
    }
    // d is the plain difference, not the way round through zero, so a turn across zero does not
    // snap here. The comparison is signed, so a step of zero or less never snaps.
    if (static_cast<s32>(d) < step) return tgt;
    u32 r = down ? cur - static_cast<u32>(step) : cur + static_cast<u32>(step);
    // A turned angle comes back sign-extended (0xFF00 as 0xFFFFFF00), while the two returns above
    // give a plain 16-bit value. Callers comparing results should look at the low 16 bits only.
    return static_cast<u32>(s32{static_cast<s16>(r)});
}

s32 ss_Angle_Diff(u32 a, u32 b) {
    // The narrowing picks the shorter way round: a = 0xFF00 and b = 0x0100 give 0x0200. A
    // difference of exactly half a turn gives -32768.
    return static_cast<s16>(b - a);
}

// --- Copy and fill ---------------------------------------------------------------------------

void ss_Mem_Copy8(u32 *src, u32 *dst, u32 count) {
    u32 s = *src, d = *dst;
    // Each element is stored before the next is read, so when the destination overlaps the source
    // from above, elements already copied are read again and repeat.
    for (u32 i = 0; i < count; i++) ss_w8(d + i, mem_r8(s + i));
    *src = s + count;
    *dst = d + count;
}

void ss_Mem_Copy16(u32 *src, u32 *dst, u32 count) {
    u32 s = *src, d = *dst;
    // The count is in elements, not bytes: three words move both cursors by 6.
    for (u32 i = 0; i < count; i++) ss_w16(d + 2 * i, mem_r16(s + 2 * i));
    *src = s + 2 * count;
    *dst = d + 2 * count;
}

void ss_Mem_Copy32(u32 *src, u32 *dst, u32 count) {
    u32 s = *src, d = *dst;
    for (u32 i = 0; i < count; i++) ss_w32(d + 4 * i, mem_r32(s + 4 * i));
    *src = s + 4 * count;
    *dst = d + 4 * count;
}

void ss_Mem_Fill8(u32 *dst, u32 value, u32 count) {
    u32 d = *dst;
    // Only the low byte of value is used; the 16-bit fill likewise keeps the low word.
    for (u32 i = 0; i < count; i++) ss_w8(d + i, static_cast<u8>(value));
    *dst = d + count;
}

void ss_Mem_Fill16(u32 *dst, u32 value, u32 count) {
    u32 d = *dst;
    for (u32 i = 0; i < count; i++) ss_w16(d + 2 * i, static_cast<u16>(value));
    *dst = d + 2 * count;
}

void ss_Mem_Fill32(u32 *dst, u32 value, u32 count) {
    u32 d = *dst;
    for (u32 i = 0; i < count; i++) ss_w32(d + 4 * i, value);
    *dst = d + 4 * count;
}

// --- Colour blends ---------------------------------------------------------------------------

// w eighths of the way from colour a to colour b per channel; green and blue keep their masks,
// red is the bare sum (it cannot pass 31 for w up to 8).
static u32 blend8(u32 a, u32 b, u32 w) {
    // w must not exceed 8, or this wraps to a huge weight.
    u32 iw = 8u - w;
    // Example: red 31 blended 2 eighths toward 0 is 31 * 6 >> 3 = 23.
    u32 red = ((a & 0x1Fu) * iw + (b & 0x1Fu) * w) >> 3;
    // The channel is blended in place, so the shift pushes its fraction into the bits of the
    // channel below; the mask drops it. Green 1 (0x20) at w = 1 toward 0 gives 28, which would
    // otherwise show up as red.
    u32 green = (((a & 0x3E0u) * iw + (b & 0x3E0u) * w) >> 3) & 0x3E0u;
    u32 blue = (((a & 0x7C00u) * iw + (b & 0x7C00u) * w) >> 3) & 0x7C00u;
    return red | green | blue;
}

u32 ss_stage_entry(void) {
    const s32 stage = ss_rd(SV_ss_stage_no);
    // Unlike the console, a stage number outside the seven reads the first stage's entries:
    // the tables by stage hold seven, and the words behind them are other tables and code.
    if (stage < 0 || stage > 6) {
        v3d_warn_once("ss-stage-no",
                      "special stage: stage number %d is not 0 to 6; the first stage's tables "
                      "are used",
                      static_cast<int>(stage));
        return 0;
    }
    return static_cast<u32>(stage);
}

void ss_Pal_Blend(u32 groups, u32 dst, u32 to, u32 from, u32 weight) {
    u32 w = weight & 0xFFFFu;
    u32 n = 4u * groups;
    for (u32 i = 0; i < n; i++) {
        // Both colours are read before the store to the same index, which is what lets dst be
        // either source.
        u32 a = mem_r16(from + 2 * i), b = mem_r16(to + 2 * i);
        ss_w16(dst + 2 * i, static_cast<u16>(blend8(a, b, w)));
    }
}

void ss_Pal_BuildFade(u32 table, u32 target) {
    // The rows must be built upward, since each reads the one just written, and row 0 must be
    // filled beforehand. The weights compound: red 31 fading to 0 runs 27, 20, 12, 6, 2, 0, 0 over
    // rows 1 to 7.
    for (u32 k = 1; k <= 7; k++)
        for (u32 j = 0; j < 16; j++) {
            u32 s = mem_r16(table + 32 * (k - 1) + 2 * j);
            u32 t = mem_r16(target);
            ss_w16(table + 32 * k + 2 * j, static_cast<u16>(blend8(s, t, k) | 0x8000u));
        }
}

// --- Background set-up ---------------------------------------------------------------------

constexpr u16 BGE_DISPLAY_ON = 0x8000;

void ss_Bge_InitRotParamBufs(void) {
    ss_copy(ST_ss_rot_a.addr, ST_ss_rot_default.addr, SS_ROTP_SIZE);
    ss_copy(ST_ss_rot_b.addr, ST_ss_rot_default.addr, SS_ROTP_SIZE);
}

// Clears the background memory first, then builds the registers in the memory image and copies
// them to the chip, and only then runs the stage's own loader. The loader must come after the
// clear, or its data would be wiped.
void ss_Bge_SetupStage(u32 flags) {
    const u32 vram = MEM_BGE_VRAM | 0x20000000u;
    ss_fill(vram, 0, MEM_BGE_VRAM_SIZE);
    memw_note_range(vram, MEM_BGE_VRAM_SIZE);
    const u32 regs = ST_ss_bge_regs.addr;
    ss_copy(regs, ST_ss_bge_default.addr, SS_BGE_REGS_SIZE);
    // The low three bits of flags pick a table byte that is merged into the second byte of the
    // first register word. This happens in the image, before the copy below carries it to the
    // chip.
    ss_w8(regs + 1, mem_r8(regs + 1) | mem_r8(ss_at(ST_ss_bge_res_table, flags & 7)));
    ss_copy(SS_BGE_REGS_CHIP, regs, SS_BGE_REGS_SIZE);
    memw_note_range(SS_BGE_REGS_CHIP, SS_BGE_REGS_SIZE);
    ss_Bge_InitRotParamBufs();
    // The table holds console addresses of loader routines, one per stage; ss_stage_entry keeps
    // the index inside it.
    ss_call(mem_r32(ss_at(ST_ss_bg_loaders, ss_stage_entry())), 0);
    ss_bg_build_fog_rows();
}

void ss_Bge_DisplayOn(void) {
    const u32 regs = ST_ss_bge_regs.addr;
    // Only the image changes here; the chip's register is not written, unlike in
    // ss_Bge_DisplayOff, which stores to both.
    ss_w16(regs, mem_r16(regs) | BGE_DISPLAY_ON);
}

void ss_Bge_DisplayOff(void) {
    const u32 regs = ST_ss_bge_regs.addr;
    u16 w = static_cast<u16>(mem_r16(regs) & ~BGE_DISPLAY_ON);
    ss_w16(regs, w);
    ss_w16(SS_BGE_REGS_CHIP, w);
}

// --- Text and number printers ----------------------------------------------------------------

namespace {

constexpr u32 TXT_PAGE = 0x2000u;
// Bytes per map row: 64 cells of two bytes.
constexpr u32 TXT_ROW = 128;
constexpr u32 TXT_PAGE_BYTE = 0x49; // in the register image: low byte of NBG2's first map word
constexpr u8 TXT_ESCAPE = 0x40;
constexpr u8 TXT_BLOCK_END = 0xFE;
constexpr u8 TXT_BLOCK_LINE = 0xFF;
constexpr u16 TXT_DIGIT = 0x30; // a fixed-point digit d is 0x30 + 2d
constexpr u16 TXT_MINUS = 0x2D;
constexpr u16 TXT_POINT = 0x2E;
// Six cells for the sign and whole part, one for the point and five for the decimals.
constexpr u32 TXT_FIXED_CELLS = 12;

u16 txt_hex(u32 d) {
    // Masking here lets callers pass a value with higher digits still in it.
    d &= 0xFu;
    return static_cast<u16>(d < 10 ? 0x30 + d : 0x41 + d - 10);
}

u32 txt_nibble(u32 value, u32 i) {
    // Positions past the eighth read as 0; without the test the shift would reach 32 bits or more,
    // which is undefined.
    return i < 8 ? (value >> (4 * i)) & 0xFu : 0;
}

// How many nibbles up to the highest non-zero one, at least one.
u32 txt_digits(u32 value) {
    u32 n = 1;
    // The loop runs to the end rather than stopping at a zero, so inner zeros count: 0x1020 has
    // four digits.
    for (u32 i = 0; i < 8; i++)
        if (txt_nibble(value, i)) n = i + 1;
    return n;
}

// A tall glyph g from base word b: top cell b + 2g + 0x80, bottom cell b + 2g + 0x81.
void txt_tall(u32 cell, u16 base, s32 glyph) {
    u16 top = static_cast<u16>(base + 2 * glyph + 0x80);
    ss_w16(cell, top);
    ss_w16(cell + TXT_ROW, static_cast<u16>(top + 1));
}

s32 txt_glyph(u8 code) {
    return mem_rs8(ST_txt_glyph_table.addr + code);
}

u16 txt_colour(u32 colour) {
    return mem_r16(ss_at(ST_txt_colour_words, colour));
}

u16 txt_escape(u32 n) {
    // The operand is signed, so 0xFF reads the word just before the table's address and 1 the word
    // just after its first.
    return mem_r16(ST_txt_escape_words.addr + 2 * static_cast<u32>(s32{static_cast<s8>(n)}));
}

// The block walk of both block printers; tall text takes two rows a line and its escapes.
u32 txt_block(u32 block, int tall) {
    // A block starts with two signed words, column and row, followed by its bytes. Every new line
    // returns to this column.
    const s32 col = mem_rs16(block), row0 = mem_rs16(block + 2);
    s32 row = row0;
    u32 cell = ss_Txt_CellAddress(static_cast<u32>(col), static_cast<u32>(row));
    // Stays 0 until an escape sets it, and then carries over line breaks until the next escape.
    u16 base = 0;
    u32 p = block + 4;
    for (;;) {
        u8 b = mem_r8(p++);
        if (b == TXT_BLOCK_END) return p;
        if (b == TXT_BLOCK_LINE) {
            row += tall ? 2 : 1;
            cell = ss_Txt_CellAddress(static_cast<u32>(col), static_cast<u32>(row));
            // The bytes after a line break start at an even address: a break at offset 6 skips the
            // byte at 7, one at offset 7 skips nothing.
            p = (p + 1) & ~1u;
            continue;
        }
        // A zero is padding here and takes no cell; in the string printers it ends the text.
        if (b == 0) continue;
        if (tall && b == TXT_ESCAPE) {
            base = txt_escape(mem_r8(p++));
            continue;
        }
        // Plain text stores the byte sign-extended, so 0x80 becomes the cell word 0xFF80.
        if (tall)
            txt_tall(cell, base, txt_glyph(b));
        else
            ss_w16(cell, static_cast<u16>(static_cast<s16>(static_cast<s8>(b))));
        cell += 2;
    }
}

void txt_bcd_tall(u32 value, u32 cell, u32 colour, int blank) {
    const u16 base = txt_colour(colour);
    const u32 digits = blank ? txt_digits(value) : 8;
    // Runs from the units leftward into cells 8 down to 1; cell 0 is left alone. With blank set,
    // 0x120 puts 1, 2 and 0 in cells 6 to 8, and the cells before them get glyph 0 with the
    // colour's base.
    for (u32 i = 0; i < 8; i++) {
        s32 g = i < digits ? txt_glyph(static_cast<u8>('0' + txt_nibble(value, i))) : 0;
        txt_tall(cell + 16 - 2 * i, base, g);
    }
}

} // namespace

u32 ss_Txt_CellAddress(u32 x, u32 y) {
    // The page comes from the register image, so the image must be set up before any text is
    // placed. Page 2, x 3, y 1 gives 0x4086 bytes past the start of the alias.
    u32 page = mem_r8(ST_ss_bge_regs.addr + TXT_PAGE_BYTE);
    return BGE_VRAM_ALIAS + TXT_PAGE * page + 2 * x + TXT_ROW * y;
}

void ss_Txt_PrintStringAdv(u32 *str, u32 *cell) {
    u32 s = *str, c = *cell;
    // The terminator is consumed but not printed: the string cursor ends after it and the cell
    // cursor right after the last character.
    for (u8 b; (b = mem_r8(s++)) != 0; c += 2) ss_w16(c, b);
    *str = s;
    *cell = c;
}

void ss_Txt_PrintString(u32 str, u32 cell) {
    ss_Txt_PrintStringAdv(&str, &cell);
}

u32 ss_Txt_PrintTall(u32 str, u32 cell, u32 colour) {
    u16 base = txt_colour(colour);
    for (;;) {
        u8 b = mem_r8(str++);
        if (b == 0) return str;
        if (b == TXT_ESCAPE) {
            // The byte after an escape is always its operand, so a zero there does not end the
            // string. The new base replaces the caller's colour until the next escape.
            base = txt_escape(mem_r8(str++));
            continue;
        }
        txt_tall(cell, base, txt_glyph(b));
        cell += 2;
    }
}

u32 ss_Txt_PrintBlock(u32 block) {
    return txt_block(block, 0);
}

u32 ss_Txt_PrintBlockTall(u32 block) {
    return txt_block(block, 1);
}

void ss_Txt_PrintBcdTall(u32 value, u32 cell, u32 colour) {
    txt_bcd_tall(value, cell, colour, 0);
}

void ss_Txt_PrintBcdTallBlank(u32 value, u32 cell, u32 colour) {
    txt_bcd_tall(value, cell, colour, 1);
}

u32 ss_Txt_PrintHexN(u32 value, u32 cell, u32 n) {
    // Keeps the low n digits: 0x1A2 with n = 2 prints A2. Beyond eight digits the front fills with
    // zeros.
    for (u32 i = 0; i < n; i++) ss_w16(cell + 2 * (n - 1 - i), txt_hex(txt_nibble(value, i)));
    return cell;
}

u32 ss_Txt_PrintHex8(u32 value, u32 cell) {
    return ss_Txt_PrintHexN(value, cell, 8);
}

void ss_Txt_PrintHex8Pad(u32 value, u32 cell) {
    const u32 digits = txt_digits(value);
    for (u32 i = 0; i < 8; i++)
        ss_w16(cell + 14 - 2 * i, i < digits ? txt_hex(txt_nibble(value, i)) : 0);
}

void ss_Txt_PrintHex1At(u32 value, u32 x, u32 y) {
    ss_w16(ss_Txt_CellAddress(x, y) & ~1u, txt_hex(value));
}

void ss_Txt_PrintHex2At(u32 value, u32 x, u32 y) {
    u32 a = ss_Txt_CellAddress(x, y) & ~1u;
    ss_w16(a, txt_hex(value >> 4));
    ss_w16(a + 2, txt_hex(value));
}

// Decimal divisor k (0..3: 10000, 1000, 100, 10) of the stage's table; 1 past its end.
static u32 txt_divisor(u32 k) {
    return k < ST_txt_whole_divisors.count ? mem_r16(ss_at(ST_txt_whole_divisors, k)) : 1u;
}

u32 ss_Txt_PrintFixed(u32 value, u32 cell) {
    const bool negative = static_cast<s32>(value) < 0;
    // Negating as unsigned also handles the lowest value: 0x80000000 stays as it is and prints as
    // 32768 after the minus.
    const u32 m = negative ? 0u - value : value;
    u32 whole = m >> 16;
    const u32 frac = m & 0xFFFFu;
    // The whole part right-aligned in cells 1..5 (units in 5, always), the sign just left of
    // its leftmost digit and zeros further left.
    u32 digit[6] = {};
    for (u32 k = 0; k < 5; k++) {
        u32 div = txt_divisor(k);
        digit[k + 1] = div ? whole / div : 0;
        if (div) whole %= div;
    }
    // Starting at 5 makes the units digit print even when the whole part is 0.
    u32 left = 5;
    for (u32 c = 1; c < 5; c++)
        if (digit[c] != 0) {
            left = c;
            break;
        }
    for (u32 c = 0; c + 1 < left; c++) ss_w16(cell + 2 * c, 0);
    // For -305 left is 3, so cells 0 and 1 are cleared, the minus goes in cell 2 and the digits in
    // 3 to 5. Five digits still leave cell 0 for the sign.
    ss_w16(cell + 2 * (left - 1), negative ? TXT_MINUS : 0);
    for (u32 c = left; c <= 5; c++)
        ss_w16(cell + 2 * c, static_cast<u16>(TXT_DIGIT + 2 * digit[c]));
    ss_w16(cell + 12, TXT_POINT);
    // Five decimal places as the sum of the table entries of the fraction's bit groups; the
    // first always, the others while something remains.
    const ss_table groups[5] = {ST_txt_frac_bits14_12, ST_txt_frac_bits11_9, ST_txt_frac_bits8_6,
                                ST_txt_frac_bits5_3, ST_txt_frac_bits2_0};
    // f counts hundred-thousandths, since it is divided by 10000 down to 1 below. A sum of 25000
    // prints 2 and 5 and then stops; a sum of 0 prints a single 0.
    u32 f = (frac & 0x8000u) ? ss_rd(SV_txt_frac_bit15) : 0;
    for (u32 g = 0; g < 5; g++) f += mem_r16(ss_at(groups[g], (frac >> (12 - 3 * g)) & 7u));
    u32 c = 7;
    for (u32 k = 0; c < TXT_FIXED_CELLS; k++, c++) {
        u32 div = txt_divisor(k);
        if (div == 0) break;
        ss_w16(cell + 2 * c, static_cast<u16>(TXT_DIGIT + 2 * (f / div)));
        f %= div;
        if (f == 0) {
            c++;
            break;
        }
    }
    // Clears the unused places so that the digits of a longer number printed here earlier do not
    // remain.
    for (; c < TXT_FIXED_CELLS; c++) ss_w16(cell + 2 * c, 0);
    return cell + 2 * TXT_FIXED_CELLS;
}

void ss_Txt_PrintMatrix(u32 matrix, u32 cell) {
    for (u32 line = 0; line < 4; line++)
        for (u32 k = 0; k < 3; k++)
            ss_Txt_PrintFixed(mem_r32(matrix + 4 * (3 * line + k)), cell + TXT_ROW * line + 26 * k);
}

void ss_Txt_BcdToAscii(u32 value, u32 dst, u32 n) {
    const u32 digits = txt_digits(value);
    // Fills from the right: 0x45 with n = 4 gives two spaces and 45. Digits beyond n are dropped
    // from the top.
    for (u32 i = 0; i < n; i++)
        ss_w8(dst + n - 1 - i, static_cast<u8>(i < digits ? 0x30 + txt_nibble(value, i) : 0x20));
}

u32 ss_Txt_ToBcd(u32 value) {
    u32 bcd = 0;
    for (u32 k = 0; k < ST_txt_bcd_divisors.count; k++) {
        u32 div = mem_r32(ss_at(ST_txt_bcd_divisors, k));
        u32 d = div ? value / div : 0;
        if (div) value %= div;
        bcd = (bcd << 4) | d;
    }
    // What is left after the last divisor is the units digit. The value must stay below ten times
    // the first divisor, or a quotient above 9 spills into the neighbouring digit.
    return (bcd << 4) | value;
}

void ss_Txt_BuildBcdSprites(u32 value, u32 list, u32 table, u32 maxdigits) {
    u32 n = txt_digits(value);
    // A limit of 0 means no limit; otherwise the lowest digits are kept.
    if (maxdigits != 0 && n > maxdigits) n = maxdigits;
    // The list's first word is a signed offset from the list to its first entry; the table's words
    // give each digit's record in the same way.
    u32 entry = list + static_cast<u32>(s32{mem_rs16(list)});
    for (u32 k = 0; k < n; k++, entry += 20) {
        u32 rec = table + static_cast<u32>(s32{mem_rs16(table + 2 * txt_nibble(value, k))});
        for (u32 w = 0; w < 5; w++) {
            u16 v = mem_r16(rec + 2 * w);
            // Digits go units first, and each further one has its second word lowered by 15 to set
            // it apart: for 0x120 the entries for 0, 2 and 1 lose 0, 15 and 30.
            if (w == 1) v = static_cast<u16>(v - 15 * k);
            ss_w16(entry + 2 * w, v);
        }
    }
    // The end mark goes in the first word of the entry after the last digit, so the list needs
    // room for one more than the digits written.
    ss_w16(entry, 0xFFFF);
}

u32 ss_Txt_SetR2To0(void) {
    return 0;
}

u32 ss_Txt_SetR2To2(void) {
    return 2;
}

// --- The screen writer -----------------------------------------------------------------------
// Each command's handler is named by a console address in the stage's table; the command's
// index in the table picks the action here, and an empty entry means no handler.

namespace {

struct txt_sw {
    u32 p;    // script cursor
    u32 cell; // cell cursor
    u32 m;    // the counter of the word-list command
};

u8 sw_byte(txt_sw &s) {
    return mem_r8(s.p++);
}
// Words are read as two bytes, high first, so they may lie at odd addresses in the script.
u16 sw_word(txt_sw &s) {
    u16 hi = sw_byte(s);
    return static_cast<u16>((hi << 8) | sw_byte(s));
}

void sw_base(txt_sw &s, u32 base) {
    s.cell = base + 2u * sw_word(s);
}
void sw_base0(txt_sw &s) {
    sw_base(s, 0x25E00000u);
}
void sw_base1(txt_sw &s) {
    sw_base(s, 0x25E20000u);
}
void sw_base2(txt_sw &s) {
    sw_base(s, 0x25E40000u);
}
void sw_base3(txt_sw &s) {
    sw_base(s, 0x25E60000u);
}
// n + 1 words, each into a cell; the character-cell table's entry m / 2 becomes m.
void sw_words(txt_sw &s) {
    u32 n = sw_byte(s);
    // Restarts at every such command, so each one refills the table from entry 0.
    s.m = 0;
    for (u32 i = 0; i <= n; i++) {
        ss_w16(s.cell, sw_word(s));
        s.cell += 2;
        ss_w16(ss_at(ST_txt_char_cells, s.m / 2), static_cast<u16>(s.m));
        // The counter wraps after 64 entries, so a longer list starts overwriting the table from
        // the front.
        s.m = (s.m + 2) & 0x7Fu;
    }
}
// n + 1 cells of word + i * step (16-bit), i from 0, the cursor moving by move bytes a cell.
void sw_run(txt_sw &s, s32 step, u32 move) {
    u32 n = sw_byte(s);
    u16 w = sw_word(s);
    for (u32 i = 0; i <= n; i++) {
        ss_w16(s.cell, static_cast<u16>(w + static_cast<u32>(step) * i));
        s.cell += move;
    }
}
void sw_fill(txt_sw &s) {
    sw_run(s, 0, 2);
}
void sw_inc1(txt_sw &s) {
    sw_run(s, 1, 2);
}
void sw_inc2(txt_sw &s) {
    sw_run(s, 2, 2);
}
void sw_dec1(txt_sw &s) {
    sw_run(s, -1, 2);
}
void sw_dec2(txt_sw &s) {
    sw_run(s, -2, 2);
}
void sw_down(txt_sw &s) {
    // The cursor ends one row below the last cell written, ready for the next command.
    sw_run(s, 0, ss_rd(SV_txt_row_pitch));
}
void sw_up(txt_sw &s) {
    sw_run(s, 0, 0u - ss_rd(SV_txt_row_pitch));
}
void sw_skip(txt_sw &s) {
    // The skip is signed: 0xFE moves the cursor back two cells.
    s.cell += 2u * static_cast<u32>(s32{static_cast<s8>(sw_byte(s))});
}
void sw_skip_far(txt_sw &s) {
    s.cell += 2u * static_cast<u32>(s32{static_cast<s16>(sw_word(s))});
}
void sw_copy_cells(txt_sw &s, u32 from) {
    u32 n = sw_byte(s);
    // The count byte is one less than the cells copied, and it follows the source operand in the
    // script.
    for (u32 i = 0; i <= n; i++) {
        ss_w16(s.cell, mem_r16(from + 2 * i));
        s.cell += 2;
    }
}
// From the first map, at a signed 24-bit cell index.
void sw_copy_abs(txt_sw &s) {
    u32 i = static_cast<u32>(sw_byte(s)) << 16;
    i |= static_cast<u32>(sw_word(s));
    // Shifting up and back down spreads bit 23 over the top byte: 0xFFFFFE becomes -2, four bytes
    // before the map's start.
    s32 idx = static_cast<s32>(i << 8) >> 8;
    sw_copy_cells(s, 0x25E00000u + 2u * static_cast<u32>(idx));
}
// From the cursor plus a signed 16-bit cell offset.
void sw_copy_rel(txt_sw &s) {
    s32 off = static_cast<s16>(sw_word(s));
    // The source start is fixed before the cursor moves. An offset of -1 therefore repeats the
    // cell before the cursor along the whole run.
    sw_copy_cells(s, s.cell + 2u * static_cast<u32>(off));
}

typedef void (*txt_sw_fn)(txt_sw &);
// By command index (bits 2-6 of the command); index 0 is the end command.
constexpr txt_sw_fn k_sw_handlers[] = {
    nullptr, sw_base0, sw_base1, sw_base2, sw_base3, sw_words,    sw_fill,     sw_inc1,    sw_inc2,
    sw_dec1, sw_dec2,  sw_down,  sw_up,    sw_skip,  sw_skip_far, sw_copy_abs, sw_copy_rel};
constexpr u32 TXT_SW_HANDLERS = sizeof k_sw_handlers / sizeof k_sw_handlers[0];

} // namespace

u32 ss_Txt_ScreenWriter(u32 script, u32 cell) {
    txt_sw s{script, cell, 0};
    for (;;) {
        u8 b = sw_byte(s);
        // Bytes below 0x80 are characters, looked up in the table that sw_words refills.
        if (b < 0x80) {
            ss_w16(s.cell, mem_r16(ss_at(ST_txt_char_cells, b)));
            s.cell += 2;
            continue;
        }
        // The low two bits of a command are ignored: 0x94 to 0x97 all give index 5, sw_words.
        u32 index = (b >> 2) & 0x1Fu;
        u32 handler = mem_r32(ss_at(ST_txt_handler_table, index));
        // The second test keeps the index inside k_sw_handlers, which is shorter than the 32
        // values the index can take.
        if (handler == 0 || index >= TXT_SW_HANDLERS) {
            if (ss_trace)
                v3d_log("special stage: Txt_ScreenWriter: command 0x%02X has no handler (0x%08X)",
                        b, handler);
            return s.p + 1;
        }
        // Must come before the call below, since entry 0 of the handlers is null.
        if (index == 0) return s.p + 1; // the end command and its operand
        k_sw_handlers[index](s);
    }
}
