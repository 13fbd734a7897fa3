// SHA-1 (FIPS 180-4) of a whole message in memory: it proves that a cartridge image is the one
// supported release.
#include "pelmora/pel_cart_local.h"

#include <cstring>

namespace {

inline u32 rotl(u32 v, int n) {
    return (v << n) | (v >> (32 - n));
}

// One 64-byte block into the five chaining words.
void sha1_block(u32 h[5], const u8 *p) {
    u32 w[80];
    for (int i = 0; i < 16; i++) w[i] = be32_load(p + 4 * i);
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        u32 f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        u32 t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

void pel_sha1(const u8 *data, size_t len, u8 out[PEL_SHA1_BYTES]) {
    u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    size_t whole = len / 64 * 64;
    for (size_t at = 0; at < whole; at += 64) sha1_block(h, data + at);
    // The tail, the 0x80 byte and the message's length in bits fill one or two last blocks.
    u8 tail[128];
    std::memset(tail, 0, sizeof tail);
    size_t rest = len - whole;
    if (rest) std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    size_t blocks = rest < 56 ? 1 : 2;
    u64 bits = u64(len) * 8;
    for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = u8(bits >> (8 * i));
    for (size_t b = 0; b < blocks; b++) sha1_block(h, tail + 64 * b);
    for (int i = 0; i < 5; i++) {
        out[4 * i] = u8(h[i] >> 24);
        out[4 * i + 1] = u8(h[i] >> 16);
        out[4 * i + 2] = u8(h[i] >> 8);
        out[4 * i + 3] = u8(h[i]);
    }
}
