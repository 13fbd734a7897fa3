// Timed unpacking of a bare RNC method 2 stream from the cartridge into the cutscene work RAM:
// the bytes, and the cycles the cartridge's own unpack routine spends on that stream, which pace
// the opening movie and the intro animation.
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"

namespace {

constexpr u64 STREAM_END = 0x40000F; // reading stops once the stream position passes this
constexpr u32 OUT_END = 0xFFFFF;     // or once the output count passes this
constexpr u32 RING = 0x2000;         // output history: matches reach 4,096 bytes back
constexpr double FETCH = 24.0;       // a bit read that had to fetch a stream byte costs more

// The routine's state: the one-byte bit buffer, the stream and the output.
struct unpacker {
    pel_ram *ram;
    u32 address, limit;
    u64 pos;   // cartridge offset of the next stream byte
    u32 byte;  // the bit buffer
    int left;  // its bits still to give
    int fetch; // the last bit read fetched a byte
    u32 out;   // bytes produced
    double t;
    u8 ring[RING];
};

u32 stream_byte(unpacker *u) {
    const u32 b = u->pos <= 0xFFFFFFFFu ? pel_r8(u32(u->pos)) : 0;
    u->pos++;
    return b;
}

u32 bit(unpacker *u) {
    u->fetch = u->left == 0;
    if (u->fetch) {
        u->byte = stream_byte(u);
        u->left = 8;
    }
    u->left--;
    return (u->byte >> u->left) & 1;
}

// A bit whose read costs base cycles, FETCH more with a fetch.
u32 costed_bit(unpacker *u, double base) {
    const u32 b = bit(u);
    u->t += base + (u->fetch ? FETCH : 0.0);
    return b;
}

// Unlike the console, bytes at or past the limit are not written (decoding and its time go on).
void put(unpacker *u, u32 b) {
    u->ring[u->out & (RING - 1)] = u8(b);
    if (u->out < u->limit) pel_ram_w8(u->ram, u->address + u->out, b);
    u->out++;
}

void literal(unpacker *u) {
    put(u, stream_byte(u));
}

// The offset's high part and low byte: the distance back minus 1.
u32 offset(unpacker *u) {
    u32 high = 0;
    if (!costed_bit(u, 12)) {
        u->t += 10;
    } else {
        const u32 q = costed_bit(u, 20);
        const u32 s = costed_bit(u, 16);
        int ended = 0;
        if (!s) {
            if (q) {
                high = 1;
                u->t += 22;
            } else {
                high = 2 + costed_bit(u, 36);
                u->t += 4;
            }
        } else {
            const u32 r = 4 + 2 * q + costed_bit(u, 22);
            if (costed_bit(u, 24)) {
                high = r;
                u->t += 32;
                ended = 1;
            } else {
                high = 2 * r + costed_bit(u, 30);
                u->t += 4;
            }
        }
        if (!ended) u->t += 22;
    }
    const u32 low = stream_byte(u);
    u->t += 8;
    return high * 256 + low;
}

// length bytes from d + 1 back, byte by byte, and the variant's cost of the copy.
void copy(unpacker *u, u32 length, u32 d, int variant) {
    const double l = length, half = length / 2;
    if (variant)
        u->t += d ? 32 + 12 * l + 34 : 32 + 8 * l + 44;
    else
        u->t +=
            24 + (length & 1 ? 56 : 46) + 10 * (half - 1) + (d ? 24 * half + 10 : 16 * half + 16);
    const u32 dist = d + 1;
    for (u32 i = 0; i < length; i++) {
        // Before the output's start the routine reads what the RAM held there.
        const u32 b = u->out >= dist ? u->ring[(u->out - dist) & (RING - 1)]
                                     : pel_ram_r8(u->ram, u->address + u->out - dist);
        put(u, b);
    }
}

// Codes after their first bit 1: x and y read. 0 at the end of the stream.
int code(unpacker *u, u32 x, u32 y, int variant) {
    if (!x) {
        u->t += 22;
        if (!costed_bit(u, 16)) {
            u->t += 10;
            const u32 d = offset(u);
            copy(u, 4 + y, d, variant);
            return 1;
        }
        const u32 length = 6 + 2 * y + costed_bit(u, 36);
        if (length == 9) {
            // A literal run of (n + 3) x 4 bytes.
            u32 n = 0;
            for (int i = 0; i < 4; i++) n = n * 2 + costed_bit(u, 26);
            u->t += 22;
            const u32 groups = n + 3;
            for (u32 g = 0; g < 4 * groups; g++) literal(u);
            u->t += 58.0 * (groups - 1) + 62 + 10;
            return 1;
        }
        u->t += 8;
        const u32 d = offset(u);
        copy(u, length, d, variant);
        return 1;
    }
    u->t += 24;
    if (!y) {
        const u32 d = stream_byte(u);
        u->t += 18;
        copy(u, 2, d, variant);
        return 1;
    }
    if (!costed_bit(u, 24)) {
        u->t += 10;
        const u32 d = offset(u);
        copy(u, 3, d, variant);
        return 1;
    }
    const u32 k = stream_byte(u);
    if (k) {
        u->t += 38;
        const u32 d = offset(u);
        copy(u, k + 8, d, variant);
        return 1;
    }
    const u32 go_on = bit(u);
    u->t += u->fetch ? 50 : 40;
    u->t += go_on ? 10 : 8;
    return int(go_on);
}

void run(unpacker *u, int variant) {
    for (;;) {
        if (u->pos > STREAM_END || u->out > OUT_END) return;
        // The routine tests its buffer for the end mark only after taking a bit for a 1, so a
        // bit that needed a fetch first costs as a 1 and then as the fetch.
        u32 b = bit(u);
        int mark = u->fetch;
        u->t += 14;
        if (!mark && !b) {
            literal(u);
            b = bit(u);
            mark = u->fetch;
            if (!mark && !b) {
                literal(u);
                u->t += 50 - 14;
                continue;
            }
            u->t += 36 - 14;
        }
        u32 x, y;
        if (mark) {
            if (!b) {
                literal(u);
                u->t += 42;
                continue;
            }
            x = bit(u);
            y = bit(u);
            u->t += 52;
        } else {
            x = bit(u);
            int fetched = u->fetch;
            y = bit(u);
            fetched |= u->fetch;
            u->t += fetched ? 52 : 28;
        }
        if (!code(u, x, y, variant)) return;
    }
}

} // namespace

double pel_seq_rnc2_into(pel_ram *ram, u32 offset, u32 address, u32 limit, int variant) {
    static unpacker u; // a ring of history is too large for the stack of a frame routine
    u.ram = ram;
    u.address = address;
    u.limit = limit;
    u.pos = u64(offset) + PEL_RNC2_RAW_HEADER;
    u.out = 0;
    u.t = 34;
    u.byte = stream_byte(&u);
    if (u.pos > STREAM_END) return 34 + 176;
    u.left = 6; // the first byte's two highest bits are skipped
    run(&u, variant);
    return u.t + 176;
}

double gs_rnc2(u32 offset, u32 ram, u32 limit, int variant) {
    return pel_seq_rnc2_into(&g_pel_cutscene->ram, offset, ram, limit, variant);
}
