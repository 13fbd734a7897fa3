// The credits line: two centred lines added after the end of the staff credits' scroll,
// "PRESERVED BY" and the edition's makers, built from copies of the letter records the credits
// file already holds.
#include "port/port.h"

#include "game/records/program_records.h"
#include "game/records/gvars.h"
#include "host/mem.h"

#include <cstring>

namespace {

constexpr const char *LINE_1 = "PRESERVED BY";
constexpr const char *LINE_2 = "THE BRISVANE TEAM"; // the same text the older look's credits use
constexpr u32 HEAD_PREVIOUS = 4; // start offset of the list before the scroll: the lower limit
constexpr u32 HEAD_SCROLL = 6;   // offset of the scroll list's first record
constexpr u32 RECORD = 30;
constexpr u32 FILE_SPAN = 128 * 1024; // the scroll list ends within this much of the file
constexpr int SCRIPT_STEPS = 7;
constexpr u16 CMD_JUMP = 0, CMD_COUNTDOWN = 1, CMD_RELOAD = 3;
constexpr u16 GLYPH_DOT = 31800, GLYPH_A = 31496, GLYPH_Z = 31096;
constexpr int LETTERS = 27; // A..Z, then '.'
constexpr s32 LINE_1_DROP = 288, LINE_2_DROP = 384;
constexpr s32 RUN_ON = 64;

// The letter (0..25 A..Z, 26 '.') a record draws, -1 for none.
int record_letter(u32 base, u32 rec) {
    u32 c = mem_r16(rec + CREDITS_CURSOR);
    for (int step = 0; step < SCRIPT_STEPS; step++) {
        const u16 w = mem_r16(base + 2 * c);
        if (w == CMD_COUNTDOWN || w == CMD_RELOAD) {
            c += 2;
            continue;
        }
        if (w == CMD_JUMP) {
            c = mem_r16(base + 2 * (c + 1));
            continue;
        }
        if (w == GLYPH_DOT) return 26;
        if (w >= GLYPH_Z && w <= GLYPH_A && (w & 15) == 8) return (GLYPH_A - w) / 16;
        return -1;
    }
    return -1;
}

int char_letter(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch == '.') return 26;
    return -1;
}

// The line's width in dots: 8 a letter, 4 a space, less 8.
s32 line_width(const char *t) {
    s32 w = 0;
    for (const char *c = t; *c; c++) w += *c == ' ' ? 4 : 8;
    return w - 8;
}

} // namespace

int credits_roll_lines(int end, const char *line1, const char *line2) {
    const u32 base = gv_rd(GV_credits_base);
    u32 found[LETTERS] = {};
    s32 last = -1, min_x = 0, max_x = 0;
    for (u32 off = mem_r16(base + HEAD_SCROLL); off + RECORD <= FILE_SPAN; off += RECORD) {
        const u32 rec = base + off;
        if (mem_r16(rec + CREDITS_X) == 0) break;
        const s32 x = mem_r16(rec + CREDITS_X) >> 3;
        const int l = record_letter(base, rec);
        if (l >= 0 && found[l] == 0) found[l] = rec;
        const s32 line = mem_r16(rec + CREDITS_Y) >> 3;
        if (line > last) {
            last = line;
            min_x = max_x = x;
        } else if (line == last) {
            if (x < min_x) min_x = x;
            if (x > max_x) max_x = x;
        }
    }
    if (last < 0) return end;
    u32 count = 0;
    const char *lines[2] = {line1, line2};
    for (const char *t : lines) {
        for (const char *c = t; *c; c++) {
            if (*c == ' ') continue;
            const int l = char_letter(*c);
            if (l < 0 || found[l] == 0) return end;
            count++;
        }
    }
    const s32 start = mem_r16(base + HEAD_SCROLL);
    const s32 first = start - static_cast<s32>(RECORD * count);
    if (first < static_cast<s32>(mem_r16(base + HEAD_PREVIOUS))) return end;
    u8 copy[RECORD];
    u32 at = base + static_cast<u32>(first);
    const s32 centre = (min_x + max_x) / 2;
    const s32 drops[2] = {LINE_1_DROP, LINE_2_DROP};
    for (int i = 0; i < 2; i++) {
        s32 pen = centre - line_width(lines[i]) / 2;
        for (const char *c = lines[i]; *c; c++) {
            if (*c == ' ') {
                pen += 4;
                continue;
            }
            mem_read(copy, found[char_letter(*c)], RECORD);
            mem_write(at, copy, RECORD);
            mem_w16(at + CREDITS_X, static_cast<u16>(pen * 8));
            mem_w16(at + CREDITS_Y, static_cast<u16>(8 * last + drops[i]));
            at += RECORD;
            pen += 8;
        }
    }
    mem_w16(base + HEAD_SCROLL, static_cast<u16>(first));
    return end > last + RUN_ON ? end : last + RUN_ON;
}

int credits_roll(int end) {
    return credits_roll_lines(end, LINE_1, LINE_2);
}
