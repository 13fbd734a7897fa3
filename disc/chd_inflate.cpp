// Raw Deflate decoder for CHD hunks: whole stream from memory into an exact-size buffer.
#include "disc/chd_codec.h"

#include "host/le_bytes.h"

#include <cstring>

namespace {

// Lookup entry of a code of up to ROOT bits: value << 16 | kind | extra << 4 | bits.
// bits: the code length to consume; extra: extra bits after the code; value: literal byte,
// length or distance base, or code-length symbol.
constexpr u32 E_LIT = 0x100;  // literal byte
constexpr u32 E_EOB = 0x200;  // end of block
constexpr u32 E_BAD = 0x400;  // no code, or a symbol that may not appear
constexpr u32 E_LONG = 0x800; // no code of up to ROOT bits: look for a longer one
constexpr u32 E_SPECIAL = E_EOB | E_BAD | E_LONG;

constexpr u32 ROOT = 10;
constexpr u32 MAX_BITS = 15;

constexpr u16 k_len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr u8 k_len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u16 k_dist_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr u8 k_dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr u8 k_clen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum table_kind { TK_LIT, TK_DIST, TK_CLEN };

constexpr u32 sym_entry(table_kind kind, u32 sym, u32 bits) {
    if (kind == TK_CLEN) return (sym << 16) | bits;
    if (kind == TK_LIT) {
        if (sym < 256) return (sym << 16) | E_LIT | bits;
        if (sym == 256) return E_EOB | bits;
        if (sym > 285) return E_BAD | bits;
        return (u32(k_len_base[sym - 257]) << 16) | (u32(k_len_extra[sym - 257]) << 4) | bits;
    }
    if (sym > 29) return E_BAD | bits;
    return (u32(k_dist_base[sym]) << 16) | (u32(k_dist_extra[sym]) << 4) | bits;
}

// A canonical code: one lookup for codes of up to ROOT bits, the canonical limits of each
// length for the longer ones.
struct code_table {
    u32 root[1u << ROOT];
    u16 count[MAX_BITS + 1];  // codes of each length
    u16 first[MAX_BITS + 1];  // first code of each length, most significant bit first
    u16 offset[MAX_BITS + 1]; // index in sorted of the first code of each length
    u16 sorted[288];          // symbols in code order
    table_kind kind;
};

// Builds the tables of a canonical code from its code lengths. Fails (0) on an over-subscribed
// code; an incomplete code is accepted and the patterns no code covers decode as E_BAD.
constexpr int build_table(code_table &t, const u8 *lens, u32 n, table_kind kind) {
    t.kind = kind;
    for (u32 len = 0; len <= MAX_BITS; len++) t.count[len] = 0;
    for (u32 i = 0; i < n; i++) t.count[lens[i]]++;
    t.count[0] = 0;
    s32 left = 1;
    for (u32 len = 1; len <= MAX_BITS; len++) {
        left = left * 2 - t.count[len];
        if (left < 0) return 0;
    }
    u16 at[MAX_BITS + 1] = {};
    u32 code = 0, index = 0;
    t.first[0] = t.offset[0] = 0;
    for (u32 len = 1; len <= MAX_BITS; len++) {
        code = (code + t.count[len - 1]) << 1;
        t.first[len] = u16(code);
        t.offset[len] = u16(index);
        at[len] = u16(index);
        index += t.count[len];
    }
    for (u32 i = 0; i < n; i++)
        if (lens[i]) t.sorted[at[lens[i]]++] = u16(i);

    for (u32 i = 0; i < (1u << ROOT); i++) t.root[i] = E_LONG | 1;
    for (u32 len = 1; len <= ROOT; len++) {
        for (u32 k = 0; k < t.count[len]; k++) {
            u32 c = t.first[len] + k, rev = 0;
            for (u32 b = 0; b < len; b++) rev |= ((c >> b) & 1u) << (len - 1 - b);
            u32 e = sym_entry(kind, t.sorted[t.offset[len] + k], len);
            for (u32 i = rev; i < (1u << ROOT); i += 1u << len) t.root[i] = e;
        }
    }
    return 1;
}

constexpr code_table make_fixed(table_kind kind) {
    code_table t{};
    u8 lens[288] = {};
    if (kind == TK_LIT) {
        for (u32 i = 0; i < 144; i++) lens[i] = 8;
        for (u32 i = 144; i < 256; i++) lens[i] = 9;
        for (u32 i = 256; i < 280; i++) lens[i] = 7;
        for (u32 i = 280; i < 288; i++) lens[i] = 8;
        build_table(t, lens, 288, kind);
    } else {
        for (u32 i = 0; i < 32; i++) lens[i] = 5;
        build_table(t, lens, 32, kind);
    }
    return t;
}

constexpr code_table k_fixed_lit = make_fixed(TK_LIT);
constexpr code_table k_fixed_dist = make_fixed(TK_DIST);

struct bit_in {
    const u8 *in;
    u32 len;
    u32 pos; // bytes taken into the buffer (may pass len by the overrun bytes)
    u32 cnt; // valid bits in buf
    u64 buf; // bits above cnt are zero or the exact next input bits
};

// Tops the buffer up to at least 56 bits; past the end of the input zero bytes are taken.
inline void refill(bit_in &b) {
    if (b.pos + 8 <= b.len) {
        b.buf |= le64_load(b.in + b.pos) << b.cnt;
        b.pos += (63 - b.cnt) >> 3;
        b.cnt |= 56;
        return;
    }
    while (b.cnt <= 56) {
        if (b.pos < b.len) b.buf |= u64(b.in[b.pos]) << b.cnt;
        b.pos++;
        b.cnt += 8;
    }
}

inline u32 take(bit_in &b, u32 n) {
    u32 v = u32(b.buf & ((u64(1) << n) - 1));
    b.buf >>= n;
    b.cnt -= n;
    return v;
}

// A code longer than ROOT bits: its bits in code order are compared with the range of codes
// of each length from ROOT + 1 up. Returns the entry (its code consumed) or E_BAD.
__attribute__((noinline)) u32 decode_long(bit_in &b, const code_table &t) {
    u32 code = 0;
    for (u32 i = 0; i < ROOT; i++) code = (code << 1) | u32((b.buf >> i) & 1);
    for (u32 len = ROOT + 1; len <= MAX_BITS; len++) {
        code = (code << 1) | u32((b.buf >> (len - 1)) & 1);
        u32 d = code - t.first[len];
        if (d < t.count[len]) {
            b.buf >>= len;
            b.cnt -= len;
            return sym_entry(t.kind, t.sorted[t.offset[len] + d], 0);
        }
    }
    return E_BAD;
}

// One symbol's entry from a table; the bits of its code are consumed. Needs >= 15 bits held.
inline u32 decode(bit_in &b, const code_table &t) {
    u32 e = t.root[b.buf & ((1u << ROOT) - 1)];
    if (e & E_LONG) return decode_long(b, t);
    b.buf >>= e & 15;
    b.cnt -= e & 15;
    return e;
}

// Copies a match inside the output; the caller has checked dist <= op and len <= room.
inline void copy_match(u8 *out, u32 op, u32 dist, u32 len, u32 out_len) {
    u8 *d = out + op;
    const u8 *s = d - dist;
    if (dist >= 8 && out_len - op >= len + 8) {
        u8 *end = d + len;
        do {
            memcpy(d, s, 8);
            d += 8;
            s += 8;
        } while (d < end);
    } else if (dist == 1) {
        memset(d, *s, len);
    } else {
        for (u32 i = 0; i < len; i++) d[i] = s[i];
    }
}

// Decodes one Huffman-coded block's symbols into the output. Returns 1 at the end-of-block code.
int inflate_codes(bit_in &b, const code_table &lit, const code_table &dist, u8 *out, u32 &op_io,
                  u32 out_len) {
    u32 op = op_io;
    for (;;) {
        refill(b);
        if (b.pos > b.len + 16) return 0;
        u32 e = decode(b, lit);
        if (e & E_LIT) {
            if (op >= out_len) return 0;
            out[op++] = u8(e >> 16);
            // A second literal fits in the bits left without a refill.
            e = decode(b, lit);
            if (e & E_LIT) {
                if (op >= out_len) return 0;
                out[op++] = u8(e >> 16);
                continue;
            }
            if (b.cnt < 48) refill(b);
        }
        if (e & E_SPECIAL) {
            if (e & E_EOB) {
                op_io = op;
                return 1;
            }
            return 0;
        }
        u32 len = (e >> 16) + take(b, (e >> 4) & 15);
        u32 de = decode(b, dist);
        if (de & E_SPECIAL) return 0;
        u32 d = (de >> 16) + take(b, (de >> 4) & 15);
        if (d > op || len > out_len - op) return 0;
        copy_match(out, op, d, len, out_len);
        op += len;
    }
}

// Reads the code lengths of a dynamic block and builds its two tables.
int read_dynamic(bit_in &b, code_table &lit, code_table &dist, code_table &clen) {
    refill(b);
    u32 hlit = take(b, 5) + 257;
    u32 hdist = take(b, 5) + 1;
    u32 hclen = take(b, 4) + 4;
    if (hlit > 286 || hdist > 30) return 0;
    u8 clens[19] = {};
    for (u32 i = 0; i < hclen; i++) {
        if (b.cnt < 3) refill(b);
        clens[k_clen_order[i]] = u8(take(b, 3));
    }
    if (!build_table(clen, clens, 19, TK_CLEN)) return 0;

    u8 lens[286 + 30];
    u32 n = hlit + hdist;
    u32 i = 0;
    while (i < n) {
        refill(b);
        if (b.pos > b.len + 16) return 0;
        u32 e = decode(b, clen);
        if (e & E_BAD) return 0;
        u32 sym = e >> 16;
        if (sym < 16) {
            lens[i++] = u8(sym);
            continue;
        }
        u32 rep;
        u8 val = 0;
        if (sym == 16) {
            if (i == 0) return 0;
            val = lens[i - 1];
            rep = 3 + take(b, 2);
        } else if (sym == 17) {
            rep = 3 + take(b, 3);
        } else {
            rep = 11 + take(b, 7);
        }
        if (rep > n - i) return 0;
        memset(lens + i, val, rep);
        i += rep;
    }
    if (lens[256] == 0) return 0;
    if (!build_table(lit, lens, hlit, TK_LIT)) return 0;
    if (!build_table(dist, lens + hlit, hdist, TK_DIST)) return 0;
    return 1;
}

} // namespace

int chd_inflate(const u8 *in, u32 in_len, u8 *out, u32 out_len) {
    code_table lit, dist, clen;
    bit_in b{in, in_len, 0, 0, 0};
    u32 op = 0;
    for (;;) {
        refill(b);
        u32 final = take(b, 1);
        u32 type = take(b, 2);
        if (type == 0) {
            // Stored: realign on the next whole byte and read from the input directly.
            take(b, b.cnt & 7);
            u32 at = b.pos - b.cnt / 8;
            b.buf = 0;
            b.cnt = 0;
            if (at > in_len || in_len - at < 4) return 0;
            u32 n = u32(in[at]) | (u32(in[at + 1]) << 8);
            u32 nn = u32(in[at + 2]) | (u32(in[at + 3]) << 8);
            if ((n ^ nn) != 0xFFFF) return 0;
            at += 4;
            if (n > out_len - op || n > in_len - at) return 0;
            if (n) memcpy(out + op, in + at, n);
            op += n;
            b.pos = at + n;
        } else if (type == 1) {
            if (!inflate_codes(b, k_fixed_lit, k_fixed_dist, out, op, out_len)) return 0;
        } else if (type == 2) {
            if (!read_dynamic(b, lit, dist, clen)) return 0;
            if (!inflate_codes(b, lit, dist, out, op, out_len)) return 0;
        } else {
            return 0;
        }
        if (b.pos > in_len + 16) return 0;
        if (final) break;
    }
    // Every consumed bit must come from the input, not from the zeros read past its end.
    u64 consumed = u64(b.pos) * 8 - b.cnt;
    if (consumed > u64(in_len) * 8) return 0;
    return op == out_len;
}
