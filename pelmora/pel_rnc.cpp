// RNC unpacking of the cartridge's packed pictures, art and tables: whole blocks (method 1,
// Huffman-coded, or method 2, fixed codes) and the header-less method-2 streams, each checked
// against its CRC-16/ARC. Nothing is ever written outside the destination's capacity.
#include "pelmora/pel_cart_local.h"

#include "host/log.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// CRC-16/ARC table, made by the compiler: it is complete before anything runs.
constexpr std::array<u16, 256> crc16_table() {
    std::array<u16, 256> t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
        t[i] = u16(c);
    }
    return t;
}
constexpr std::array<u16, 256> k_crc16 = crc16_table();

int is_block(const u8 *b) {
    return b[0] == 'R' && b[1] == 'N' && b[2] == 'C' && (b[3] == 1 || b[3] == 2);
}

// ---- method 1 ---------------------------------------------------------------------------

// A 32-bit buffer read from its lowest bit, fed with little-endian 16-bit words; the current
// word is the one loaded last, whose 16 bits always sit unread at the top of the buffer.
struct m1_reader {
    const u8 *src;
    u32 len;
    u64 pos;   // byte offset of the current word
    u32 bits;  // count bits, the next one in bit 0
    int count; // 16..31 between takes
    int bad;   // a word past the data's end plus the 4 bytes the reader may look ahead
};

u32 m1_word(m1_reader *r, u64 at) {
    if (at > u64(r->len) + 4) {
        r->bad = 1;
        return 0;
    }
    u32 lo = at < r->len ? r->src[at] : 0;
    u32 hi = at + 1 < r->len ? r->src[at + 1] : 0;
    return lo | hi << 8;
}

// The next k bits (at most 16), the first in bit 0.
u32 m1_take(m1_reader *r, int k) {
    u32 v = r->bits & ((1u << k) - 1);
    r->bits >>= k;
    r->count -= k;
    if (r->count <= 15) {
        r->pos += 2;
        r->bits |= m1_word(r, r->pos) << r->count;
        r->count += 16;
    }
    return v;
}

// Up to 29 bits, taken 16 at a time from the stream.
u32 m1_take_long(m1_reader *r, int k) {
    u32 v = 0;
    for (int done = 0; done < k; done += 16) v |= m1_take(r, k - done < 16 ? k - done : 16) << done;
    return v;
}

struct m1_code {
    u32 code; // bit-reversed: its first bit in bit 0
    u32 mask;
    int len;
    int sym;
};
struct m1_table {
    m1_code e[31];
    int n;
};

// Symbol count, 4-bit lengths, then canonical codes by length and symbol order.
void m1_read_table(m1_reader *r, m1_table *t) {
    int n = int(m1_take(r, 5));
    int len[31];
    int longest = 0;
    for (int s = 0; s < n; s++) {
        len[s] = int(m1_take(r, 4));
        if (len[s] > longest) longest = len[s];
    }
    t->n = 0;
    u32 code = 0;
    for (int l = 1; l <= longest; l++) {
        for (int s = 0; s < n; s++) {
            if (len[s] != l) continue;
            u32 rev = 0;
            for (int b = 0; b < l; b++) rev |= ((code >> b) & 1) << (l - 1 - b);
            t->e[t->n++] = {rev, (1u << l) - 1, l, s};
            code++;
        }
        code <<= 1;
    }
}

// A value: the first entry whose code matches, then for symbols 2 and up 2^(s-1) plus s-1
// further bits. -1 when nothing matches.
s64 m1_value(m1_reader *r, const m1_table *t) {
    for (int i = 0; i < t->n; i++) {
        const m1_code &c = t->e[i];
        if ((r->bits & c.mask) != c.code) continue;
        m1_take(r, c.len);
        if (c.sym < 2) return c.sym;
        return s64(1u << (c.sym - 1)) | m1_take_long(r, c.sym - 1);
    }
    return -1;
}

// Literal bytes are copied from the current word's position; the stale current word leaves
// the buffer and the word after the copied bytes takes its place.
void m1_after_literals(m1_reader *r, u64 next) {
    int keep = r->count - 16;
    r->bits &= (1u << keep) - 1;
    r->pos = next;
    r->bits |= m1_word(r, next) << keep;
}

// Chunks until cap bytes are produced: the output size alone ends the stream.
int rnc1_data(const u8 *src, u32 len, u8 *dst, u32 cap, u32 *produced) {
    m1_reader r = {src, len, 2, 0, 30, 0};
    r.bits = (m1_word(&r, 0) | m1_word(&r, 2) << 16) >> 2;
    u32 out = 0;
    m1_table lit, dist, mlen;
    while (out < cap) {
        m1_read_table(&r, &lit);
        m1_read_table(&r, &dist);
        m1_read_table(&r, &mlen);
        u32 steps = m1_take(&r, 16);
        for (;;) {
            s64 run = m1_value(&r, &lit);
            if (run < 0 || r.bad) return 0;
            if (run > 0) {
                if (u64(run) > cap - out || r.pos + u64(run) > len) return 0;
                std::memcpy(dst + out, src + r.pos, size_t(run));
                out += u32(run);
                m1_after_literals(&r, r.pos + u64(run));
            }
            if (steps <= 1) break;
            s64 d = m1_value(&r, &dist);
            if (d < 0) return 0;
            s64 m = m1_value(&r, &mlen);
            if (m < 0 || r.bad) return 0;
            d += 1;
            m += 2;
            if (u64(d) > out || u64(m) > cap - out) return 0;
            for (s64 i = 0; i < m; i++, out++) dst[out] = dst[out - u32(d)];
            steps--;
        }
        if (r.bad) return 0;
    }
    *produced = out;
    return 1;
}

// ---- method 2 ---------------------------------------------------------------------------

// Bit bytes read from their top bit, with whole bytes (literals, short offsets, counts) taken
// from the same stream between them.
struct m2_reader {
    const u8 *src;
    u32 len;
    u32 pos;
    u32 byte;
    int left; // bits of byte still to give
    int bad;  // a read past the data's end
};

u32 m2_bit(m2_reader *r) {
    if (r->left == 0) {
        if (r->pos >= r->len) {
            r->bad = 1;
            return 0;
        }
        r->byte = r->src[r->pos++];
        r->left = 8;
    }
    r->left--;
    return (r->byte >> r->left) & 1;
}

u32 m2_byte(m2_reader *r) {
    if (r->pos >= r->len) {
        r->bad = 1;
        return 0;
    }
    return r->src[r->pos++];
}

// An offset of 1 to 4,096: a high part of 0 to 15 from 1 to 6 bits, then a byte.
u32 m2_offset(m2_reader *r) {
    u32 high = 0;
    if (m2_bit(r)) {
        high = m2_bit(r);
        if (m2_bit(r)) {
            high = high * 2 + m2_bit(r) + 4;
            if (!m2_bit(r)) high = high * 2 + m2_bit(r);
        } else if (high == 0) {
            high = m2_bit(r) + 2;
        }
    }
    return high * 256 + m2_byte(r) + 1;
}

// Until an end marker followed by a 0 bit.
int rnc2_data(const u8 *src, u32 len, u8 *dst, u32 cap, u32 *produced) {
    if (len == 0) return 0;
    m2_reader r = {src, len, 1, src[0], 6, 0};
    u32 out = 0;
    for (;;) {
        u32 m, off;
        if (!m2_bit(&r)) {
            u32 b = m2_byte(&r);
            if (r.bad || out >= cap) return 0;
            dst[out++] = u8(b);
            continue;
        }
        if (!m2_bit(&r)) {
            m = 4 + m2_bit(&r);
            if (m2_bit(&r)) m = (m - 1) * 2 + m2_bit(&r);
            if (m == 9) {
                u32 v = 0;
                for (int i = 0; i < 4; i++) v = v * 2 + m2_bit(&r);
                u32 n = (v + 3) * 4;
                if (r.bad || n > cap - out || n > len - r.pos) return 0;
                std::memcpy(dst + out, src + r.pos, n);
                r.pos += n;
                out += n;
                continue;
            }
            off = m2_offset(&r);
        } else if (!m2_bit(&r)) {
            m = 2;
            off = m2_byte(&r) + 1;
        } else if (!m2_bit(&r)) {
            m = 3;
            off = m2_offset(&r);
        } else {
            u32 n = m2_byte(&r);
            if (r.bad) return 0;
            if (n == 0) {
                if (m2_bit(&r)) continue;
                if (r.bad) return 0;
                *produced = out;
                return 1;
            }
            m = n + 8;
            off = m2_offset(&r);
        }
        if (r.bad || off > out || m > cap - out) return 0;
        for (u32 i = 0; i < m; i++, out++) dst[out] = dst[out - off];
    }
}

// The block's packed data unpacked to exactly size bytes with that CRC.
int unpack_checked(int method, const u8 *src, u32 len, u8 *dst, u32 size, u16 crc) {
    u32 got = 0;
    int ok =
        method == 1 ? rnc1_data(src, len, dst, size, &got) : rnc2_data(src, len, dst, size, &got);
    return ok && got == size && pel_crc16(dst, size) == crc;
}

} // namespace

u16 pel_crc16(const u8 *data, size_t len) {
    u32 crc = 0;
    for (size_t i = 0; i < len; i++) crc = (crc >> 8) ^ k_crc16[(crc ^ data[i]) & 0xFF];
    return u16(crc);
}

u32 pel_rnc_size(const u8 *block, u32 length) {
    // Unlike the console, the block's length is given, so a short buffer is never read past.
    if (!block || length < 8 || !is_block(block)) return 0;
    return be32_load(block + 4);
}

u32 pel_rnc_unpack(const u8 *block, u32 length, u8 *dst, u32 cap) {
    if (!block || !dst || length < PEL_RNC_HEADER || !is_block(block)) return 0;
    u32 size = be32_load(block + 4), packed = be32_load(block + 8);
    if (size == 0 || cap < size || length - PEL_RNC_HEADER < packed) return 0;
    return unpack_checked(block[3], block + PEL_RNC_HEADER, packed, dst, size,
                          be16_load(block + 12))
               ? size
               : 0;
}

int pel_rnc2_raw(const u8 *stream, u32 length, u8 *dst, u32 want) {
    if (!stream || (!dst && want) || length < PEL_RNC2_RAW_HEADER) return 0;
    u32 packed = be32_load(stream);
    if (length - PEL_RNC2_RAW_HEADER < packed) return 0;
    // Unlike the console, a stream that fails to unpack is never taken for an empty result
    // when no bytes are wanted.
    return unpack_checked(2, stream + PEL_RNC2_RAW_HEADER, packed, dst, want,
                          be16_load(stream + 4));
}

u8 *pel_rnc_rom(u32 offset, u32 *size) {
    const u8 *rom = pel_rom();
    if (!rom || u64(offset) + PEL_RNC_HEADER > PEL_ROM_BYTES) return nullptr;
    const u8 *b = rom + offset;
    if (!is_block(b)) return nullptr;
    u32 unpacked = be32_load(b + 4), packed = be32_load(b + 8);
    if (unpacked == 0 || unpacked > PEL_RNC_ROM_MAX) return nullptr;
    u8 *out = static_cast<u8 *>(std::malloc(unpacked));
    if (!out) return nullptr;
    if (packed > PEL_ROM_BYTES - PEL_RNC_HEADER - offset ||
        !unpack_checked(b[3], b + PEL_RNC_HEADER, packed, out, unpacked, be16_load(b + 12))) {
        v3d_warn_once("pelmora-rnc", "pelmora: the packed data at $%06X does not unpack",
                      unsigned(offset));
        std::free(out);
        return nullptr;
    }
    if (size) *size = unpacked;
    return out;
}
