// A synthetic staff-credits image in console memory for the credits tests: letter records in
// the scroll list whose scripts show the file's letter pictures, plain records, and the empty
// record that ends the list.
#pragma once

#include "host/mem.h"
#include "host/types.h"

#include <vector>

namespace credits_kit {

constexpr u32 FILE_AT = 0x00270000u; // where the game loads the credits file
constexpr u32 PREVIOUS = 0x100, SCROLL = 0x2000;
constexpr u32 SCRIPTS = 0x4000; // word index of the scripts (byte offset 0x8000)
constexpr u32 REC = 30;

// The first character word of a letter's picture ('A' 31496, each next letter 16 less; '.').
inline u16 glyph(char c) {
    return c == '.' ? 31800 : static_cast<u16>(31496 - 16 * (c - 'A'));
}

struct credits_image {
    u32 base = FILE_AT;
    u32 script = SCRIPTS; // the next free script word
    u32 records = 0;
    // A record drawing c at (x, y) dots through a script that starts with the given prefix of
    // control words (a 0 jumps to the word after its argument).
    void letter(char c, u16 x, u16 y, int style = 0) {
        const u16 at = static_cast<u16>(script);
        std::vector<u16> w;
        switch (style) {
        case 0: w = {glyph(c), 0, at}; break;
        case 1: w = {1, 7, 3, 2, glyph(c), 0, at}; break;
        case 2: w = {0, static_cast<u16>(at + 3), 0xFFFF, glyph(c), 0, at}; break;
        }
        put(w);
        record(x, y, at);
    }
    void put(const std::vector<u16> &w) {
        for (u16 v : w) mem_w16(base + 2 * script++, v);
    }
    void record(u16 x, u16 y, u32 cursor) {
        const u32 r = base + SCROLL + REC * records++;
        mem_fill(r, 0, REC);
        mem_w16(r + 0, static_cast<u16>(x * 8));
        mem_w16(r + 2, static_cast<u16>(y * 8));
        mem_w16(r + 6, static_cast<u16>(cursor));
        mem_w16(r + 10, static_cast<u16>(0x100 + records));
        mem_fill(r + REC, 0, REC); // the end
    }
    // The head: the list before the scroll at PREVIOUS, the scroll list at SCROLL.
    void head(void) {
        mem_w16(base + 4, PREVIOUS);
        mem_w16(base + 6, SCROLL);
    }
};

} // namespace credits_kit
