// The console runtime's small helpers on console memory (copy, fill, string length, formatted
// printing, the DMA copy) and the game's BCD add and 16-bit square root.
#include "game/runtime/runtime.h"

#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/regs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 BCD_TO_BIN = 0x06089800u; // 160 bytes: a BCD byte's value (0 for a bad digit)
constexpr u32 BIN_TO_BCD = 0x06089738u; // 200 bytes: the BCD byte of a value modulo 100
// reg_w(reg_cell(3)): bcd carry

// The square root's cells: input word, result word, square word, last trial word.
// reg_w(reg_cell(1)): sqrt in
// reg_w(reg_cell(0)): sqrt out
// reg_w(reg_cell_b(14)): sqrt square
// reg_w(reg_cell_b(2)): sqrt trial

constexpr u32 FMT_OUT = 1024;  // the text kept: at most 1023 characters
constexpr u32 FMT_SPEC = 32;   // one conversion with its "%"
constexpr u32 FMT_PIECE = 256; // one formatted piece
constexpr u32 FMT_FLAG_ROOM = 27;
// The largest precision and width given to the host's formatting. A piece is cut to 255
// characters, and any larger value gives the same first 255 as these: a precision of 1,024
// already fills a piece with digits, and a width of 2,048 pads past any value that precision
// can make by more than a piece.
constexpr u32 FMT_MAX_PRECISION = 1024;
constexpr u32 FMT_MAX_WIDTH = 2048;

// Unlike the console, a width or precision of any size (a damaged value took seconds to pad
// out) is bounded to what can show in the piece: every run of digits in the collected
// conversion, wherever its digits came from ("*" values next to each other or to written
// digits join into one number), is cut to its bound, with the same text as a result. A '0'
// before a width is a flag and stays. Returns the conversion's new length (never longer).
u32 bound_numbers(char *spec, u32 n) {
    char out[FMT_SPEC];
    u32 o = 0;
    for (u32 i = 0; i < n;) {
        if (spec[i] < '0' || spec[i] > '9') {
            out[o++] = spec[i++];
            continue;
        }
        const bool precision = i > 0 && spec[i - 1] == '.';
        if (!precision)
            while (i < n && spec[i] == '0') out[o++] = spec[i++];
        u32 j = i;
        u64 v = 0;
        for (; j < n && spec[j] >= '0' && spec[j] <= '9'; j++)
            if (v < 1000000) v = v * 10 + static_cast<u32>(spec[j] - '0');
        const u32 max = precision ? FMT_MAX_PRECISION : FMT_MAX_WIDTH;
        if (v > max)
            o += static_cast<u32>(std::snprintf(out + o, FMT_SPEC - o, "%u", max));
        else
            for (u32 k = i; k < j; k++) out[o++] = spec[k];
        i = j;
    }
    std::memcpy(spec, out, o);
    return o;
}

struct fmt_out {
    char text[FMT_OUT];
    u32 n;
};

void out_add(fmt_out *o, const char *s, u32 len) {
    for (u32 i = 0; i < len && o->n < FMT_OUT - 1; i++) o->text[o->n++] = s[i];
}

// Appends one piece made by the host's bounded formatting (cut to the piece buffer).
void out_piece(fmt_out *o, int made, const char *piece) {
    if (made <= 0) return;
    u32 len = static_cast<u32>(made) < FMT_PIECE - 1 ? static_cast<u32>(made) : FMT_PIECE - 1;
    out_add(o, piece, len);
}

// The host's formatting of one value with a collected conversion; the piece's length as
// the host reports it.
template <typename T>
int piece_of(char *piece, const char *spec, T v) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    return std::snprintf(piece, FMT_PIECE, spec, v);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

struct va_source {
    va_list ap;
};
s32 va_int(void *user) {
    return va_arg(static_cast<va_source *>(user)->ap, s32);
}
double va_double(void *user) {
    return va_arg(static_cast<va_source *>(user)->ap, double);
}

} // namespace

u32 kor_memcpy(u32 destination, u32 source, u32 length) {
    if (length) mem_copy(destination, source, length);
    return destination;
}

u32 kor_memset(u32 destination, u32 fill, u32 length) {
    if (length) mem_fill(destination, static_cast<u8>(fill), length);
    return destination;
}

u32 kor_strlen(u32 address) {
    u32 n = 0;
    // A text is never longer than the image; the bound only keeps a scan of an image without
    // any zero byte finite.
    while (n < MEM_SIZE && mem_r8(address + n)) n++;
    return n;
}

s32 kor_sprintf_from(u32 destination, u32 format, const kor_args *args) {
    fmt_out o;
    o.n = 0;
    char piece[FMT_PIECE];
    u32 f = format;
    for (;;) {
        char c = static_cast<char>(mem_r8(f++));
        if (!c) break;
        if (c != '%') {
            out_add(&o, &c, 1);
            continue;
        }
        char spec[FMT_SPEC];
        u32 sn = 0;
        spec[sn++] = '%';
        for (;;) {
            c = static_cast<char>(mem_r8(f++));
            if (c == '*') {
                const s32 v = static_cast<s32>(args->next_int(args->user));
                if (spec[sn - 1] == '.' && v < 0) {
                    sn--; // a negative precision is as none
                    continue;
                }
                char num[16];
                int k = std::snprintf(num, sizeof num, "%d", static_cast<int>(v));
                // Cut to the buffer, keeping room for the conversion letter and the zero.
                for (int i = 0; i < k && sn < FMT_SPEC - 2; i++) spec[sn++] = num[i];
            } else if (c && std::strchr("-+ #0123456789.", c)) {
                if (sn <= FMT_FLAG_ROOM) spec[sn++] = c;
            } else {
                break;
            }
        }
        sn = bound_numbers(spec, sn);
        while (c == 'h' || c == 'l') c = static_cast<char>(mem_r8(f++));
        if (!c) break; // the unfinished conversion is dropped
        spec[sn++] = c;
        spec[sn] = 0;
        switch (c) {
        case 'd':
        case 'i':
            out_piece(&o, piece_of(piece, spec, static_cast<int>(args->next_int(args->user))),
                      piece);
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            out_piece(&o, piece_of(piece, spec, static_cast<unsigned>(args->next_int(args->user))),
                      piece);
            break;
        case 'c': {
            int ch = static_cast<int>(args->next_int(args->user)) & 0xFF;
            if (ch) out_piece(&o, piece_of(piece, spec, ch), piece);
            break;
        }
        case 'e':
        case 'f':
        case 'g': out_piece(&o, piece_of(piece, spec, args->next_double(args->user)), piece); break;
        case 'p':
            out_piece(&o,
                      std::snprintf(piece, FMT_PIECE, "%08x",
                                    static_cast<unsigned>(args->next_int(args->user))),
                      piece);
            break;
        case 's': {
            char str[FMT_PIECE];
            mem_read_str(str, sizeof str, static_cast<u32>(args->next_int(args->user)));
            out_piece(&o, piece_of(piece, spec, static_cast<const char *>(str)), piece);
            break;
        }
        case '%': out_add(&o, "%", 1); break;
        default: // any other letter: nothing, and no value taken
            break;
        }
    }
    o.text[o.n] = 0;
    mem_write(destination, o.text, o.n + 1);
    return static_cast<s32>(o.n);
}

s32 kor_sprintf(u32 destination, u32 format, ...) {
    va_source src;
    va_start(src.ap, format);
    kor_args a = {va_int, va_double, &src};
    s32 n = kor_sprintf_from(destination, format, &a);
    va_end(src.ap);
    return n;
}

void klDMACopy(u32 source, u32 destination, u32 length) {
    if (length) mem_copy(destination, source, length);
}

void klDMAWait(void) {}

u32 G_Conv_Abcd(u32 a, u32 b) {
    // The tables cover the BCD bytes 0x00..0x99 and the sums 0..199 of two of them and a carry.
    u32 sum =
        mem_r8(BCD_TO_BIN + (a & 0xFF)) + mem_r8(BCD_TO_BIN + (b & 0xFF)) + reg_w(reg_cell(3));
    reg_set_w(reg_cell(3), sum > 99 ? 1 : 0);
    return mem_r8(BIN_TO_BCD + sum);
}

void G_Math_Sqrt16(void) {
    u32 n = reg_w(reg_cell(1));
    u32 root = 0, square = 0;
    reg_set_w(reg_cell(0), 0);
    reg_set_w(reg_cell_b(14), 0);
    for (int k = 7; k >= 0; k--) {
        u32 trial = square + (root << (k + 1)) + (1u << (2 * k));
        reg_set_w(reg_cell_b(2), static_cast<u16>(trial));
        if (n >= trial) {
            root |= 1u << k;
            mem_w8(reg_cell(0) + 2 + 1, static_cast<u8>(root));
            square = trial;
            reg_set_w(reg_cell_b(14), static_cast<u16>(square));
        }
    }
}

void G_Debug_BadSwitch(void) {}
void G_Kor_InterruptsOn(void) {}
void G_Kor_InterruptsOff(void) {}
// The console program's decompressors: no data this system loads is packed with them.
void G_RNC1_Decompress(void) {}
void G_RNC2_Decompress(void) {}
void G_RNC2_Read32BE(void) {}
void G_RNC2_DecompressRaw300(void) {}
void G_EmptyStub_0606D2E8(void) {}
void G_IntIgnore(void) {}
