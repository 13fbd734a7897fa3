// The CRC-32 of IEEE 802.3, eight bytes a step through eight tables.
#include "host/crc32.h"

namespace {

struct crc32_tables {
    u32 t[8][256];
};

// t[0] is the byte table; t[k] is a byte followed by k zero bytes.
constexpr crc32_tables make_crc32() {
    crc32_tables c{};
    for (u32 i = 0; i < 256; i++) {
        u32 v = i;
        for (int b = 0; b < 8; b++) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        c.t[0][i] = v;
    }
    for (int k = 1; k < 8; k++)
        for (u32 i = 0; i < 256; i++)
            c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
    return c;
}

constexpr crc32_tables k_crc32 = make_crc32();

} // namespace

u32 crc32_update(u32 crc, const void *data, size_t n) {
    const auto &t = k_crc32.t;
    const u8 *p = static_cast<const u8 *>(data);
    crc = ~crc;
    while (n >= 8) {
        u32 a = crc ^ le32_load(p), b = le32_load(p + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}
