// Test-side CHD images: writer of versions 3 to 5 over the reference compressors, CD sectors,
// FLAC frames through libFLAC, temporary folders and chdman.
#include "tests/support/chd_writer.h"

#include "tests/support/chd_flac_ref.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

// ---- CD data ------------------------------------------------------------------------------

namespace {

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1, by shift and add.
u8 gf_mul(u8 a, u8 b) {
    // x holds a times 2^i, brought back under 256 by the polynomial whenever bit 8 appears, and r
    // sums the x of the bits set in b. For 0x80 times 2, x goes to 0x100 and then 0x1D, which is
    // the result.
    u32 r = 0, x = a;
    for (int i = 0; i < 8; i++) {
        if (b & (1u << i)) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x11D;
    }
    return u8(r);
}

// Power e of alpha = 2, from a table filled on the first call. pow[0] is 1 once filled, so it
// doubles as the flag. The powers repeat after 255 steps, hence the modulus; entry 255 is not
// used.
u8 gf_pow2(u32 e) {
    static u8 pow[256];
    if (!pow[0]) {
        u8 r = 1;
        for (int i = 0; i < 255; i++, r = gf_mul(r, 2)) pow[i] = r;
    }
    return pow[e % 255];
}

// Tries every nonzero value, which is cheap enough since rs_parity keeps the one inverse it needs.
// 0 has no inverse and gives 0.
u8 gf_inv(u8 a) {
    for (u32 x = 1; x < 256; x++)
        if (gf_mul(a, u8(x)) == 1) return u8(x);
    return 0;
}

// Parity pair (p0, p1) of a codeword d[0..n) p0 p1 with checks sum c = 0 and
// sum c_k * alpha^(n + 1 - k) = 0.
void rs_parity(const u8 *d, u32 n, u8 *p0, u8 *p1) {
    static u8 inv = 0;
    if (!inv) inv = gf_inv(3); // 1 / (alpha + 1)
    // s0 is the plain sum of the data and s1 the sum weighted by powers of alpha. In the second
    // check p0 has weight alpha and p1 weight 1, so p0 + p1 = s0 and alpha * p0 + p1 = s1. Adding
    // the two leaves (alpha + 1) * p0 = s0 + s1, and p1 follows from the first.
    u8 s0 = 0, s1 = 0;
    for (u32 k = 0; k < n; k++) {
        s0 ^= d[k];
        s1 ^= gf_mul(d[k], gf_pow2(n + 1 - k));
    }
    *p0 = gf_mul(u8(s0 ^ s1), inv);
    *p1 = u8(s0 ^ *p0);
}

// Bit-reflected CRC, low bit first, starting from 0 and without a final inversion. The sector
// stores it low byte first.
u32 edc(const u8 *p, u32 n) {
    u32 crc = 0;
    for (u32 i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

// Two decimal digits in one byte: 59 gives 0x59. Holds for v up to 99.
u8 bcd(u32 v) {
    return u8(((v / 10) << 4) | (v % 10));
}

// Writes bytes 2076 to 2351 of a sector from bytes 12 to 2075, which must be final, checksum
// included. The first loop takes 86 columns of 24 bytes, a row being 86 bytes, and puts their
// parity at 2076 and 2162.
void fill_parity(u8 *s) {
    u8 *area = s + 12;
    u8 vec[43];
    for (u32 i = 0; i < 86; i++) {
        for (u32 k = 0; k < 24; k++) vec[k] = area[i + 86 * k];
        rs_parity(vec, 24, &s[2076 + i], &s[2162 + i]);
    }
    // The second parity runs along 52 diagonals of 43 bytes over 2236 bytes, that is the 2064 of
    // the first pass and its 172 parity bytes, so it must come second.
    for (u32 j = 0; j < 52; j++) {
        // Starts at row j / 2, with j % 2 choosing the low or high byte of a 16-bit word. Each
        // step of 88 is one row down and one word on, wrapping at the end: j = 3 visits 87, 175,
        // 263 and so on.
        u32 idx = (j / 2) * 86 + (j % 2);
        for (u32 k = 0; k < 43; k++) {
            vec[k] = area[idx];
            idx = (idx + 88) % 2236;
        }
        rs_parity(vec, 43, &s[2248 + j], &s[2300 + j]);
    }
}

const u8 k_sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

} // namespace

void chdt_mode1_sector_of(u8 *s, u32 lba, const u8 *user2048) {
    // Clearing first also leaves the 8 bytes from 2068 zero, which chdt_mode1_ok requires and the
    // parity covers.
    std::memset(s, 0, 2352);
    std::memcpy(s, k_sync, 12);
    // Disc addresses start 150 frames (two seconds) ahead of sector 0, at 75 frames a second and
    // 4500 a minute. lba 0 becomes 00:02:00 in BCD.
    u32 a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    s[15] = 1;
    std::memcpy(s + 16, user2048, 2048);
    // The checksum covers sync, header and user data, 16 + 2048 bytes. It must be in place before
    // fill_parity, which protects it too.
    u32 e = edc(s, 2064);
    for (int i = 0; i < 4; i++) s[2064 + i] = u8(e >> (8 * i));
    fill_parity(s);
}

void chdt_mode1_sector(u8 *s, u32 lba, u32 seed) {
    u8 user[2048];
    chdt_rng r{u64(seed) * 0x9E3779B97F4A7C15ull + lba};
    // Runs of 64 bytes alternate between a regular pattern and generator output, so a sector holds
    // both compressible and poorly compressible data.
    for (u32 i = 0; i < 2048; i++) user[i] = u8(((i & 64) ? r.next() : i * 7 + lba) >> 3);
    chdt_mode1_sector_of(s, lba, user);
}

// Returns 1 only when the sync, the checksum, the zero gap and both parities are exactly what this
// code would write. cd_hunk relies on this before it blanks sync and parity. The address in bytes
// 12 to 14 is not compared with any position.
int chdt_mode1_ok(const u8 *s) {
    if (std::memcmp(s, k_sync, 12) != 0 || s[15] != 1) return 0;
    // Works on a copy because fill_parity overwrites the parity that is to be compared.
    u8 t[2352];
    std::memcpy(t, s, 2352);
    u32 e = edc(t, 2064);
    for (int i = 0; i < 4; i++)
        if (t[2064 + i] != u8(e >> (8 * i))) return 0;
    for (int i = 2068; i < 2076; i++)
        if (t[i]) return 0;
    fill_parity(t);
    return std::memcmp(t, s, 2352) == 0;
}

// Fills sectors * 2352 bytes with little-endian stereo, 588 pairs a sector. The left channel is a
// pure sine; the right one has noise of up to 500 either way on top. The seed picks both pitches
// and the noise.
void chdt_audio_sectors(u8 *out, u32 sectors, u32 seed) {
    chdt_rng r{seed};
    double fl = 0.003 + 0.0001 * (seed % 17), fr = 0.0071 + 0.0002 * (seed % 5);
    for (u32 i = 0; i < sectors * 588; i++) {
        int l = int(12000 * std::sin(i * fl));
        int rr = int(9000 * std::sin(i * fr + 1.0)) + int(r.next() % 1001) - 500;
        out[4 * i] = u8(l);
        out[4 * i + 1] = u8(u32(l) >> 8);
        out[4 * i + 2] = u8(rr);
        out[4 * i + 3] = u8(u32(rr) >> 8);
    }
}

// ---- FLAC ---------------------------------------------------------------------------------

namespace {

// Where enc_write puts the encoder's output. Any pointer may be null; starts is filled only along
// with bare.
struct enc_sink {
    std::vector<u8> *bare, *full;
    std::vector<u32> *starts;
};

FLAC__StreamEncoderWriteStatus enc_write(const FLAC__StreamEncoder *, const FLAC__byte buf[],
                                         size_t bytes, uint32_t samples, uint32_t, void *cd) {
    enc_sink *s = static_cast<enc_sink *>(cd);
    if (s->full) s->full->insert(s->full->end(), buf, buf + bytes);
    // libFLAC passes 0 samples for the stream's marker and metadata, so bare gets audio frames
    // alone. The start is noted before the append, as an offset into bare.
    if (samples && s->bare) {
        if (s->starts) s->starts->push_back(u32(s->bare->size()));
        s->bare->insert(s->bare->end(), buf, buf + bytes);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

} // namespace

// Encodes pairs stereo samples (2 * pairs values in lr) and returns 1 on success. Each output may
// be null, and those given are emptied first. After a failure they may hold part of a stream.
int chdt_flac_encode(const s16 *lr, u32 pairs, const chdt_flac_opts &o, std::vector<u8> *bare,
                     std::vector<u8> *full, std::vector<u32> *frame_starts) {
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    if (!e) return 0;
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    // The level sets stereo mode and predictor order as well, so it must come before the overrides
    // below; a negative option keeps the level's choice.
    FLAC__stream_encoder_set_compression_level(e, u32(o.level));
    FLAC__stream_encoder_set_blocksize(e, o.blocksize);
    // Lifts the limits of the streamable subset on block size and predictor order.
    FLAC__stream_encoder_set_streamable_subset(e, false);
    if (o.mid_side >= 0) FLAC__stream_encoder_set_do_mid_side_stereo(e, o.mid_side != 0);
    if (o.loose >= 0) FLAC__stream_encoder_set_loose_mid_side_stereo(e, o.loose != 0);
    if (o.max_lpc >= 0) FLAC__stream_encoder_set_max_lpc_order(e, u32(o.max_lpc));
    if (bare) bare->clear();
    if (full) full->clear();
    if (frame_starts) frame_starts->clear();
    enc_sink sink = {bare, full, frame_starts};
    int ok = FLAC__stream_encoder_init_stream(e, enc_write, nullptr, nullptr, nullptr, &sink) ==
             FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // libFLAC takes samples as 32-bit integers whatever their real width.
    std::vector<FLAC__int32> buf(size_t(pairs) * 2);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = lr[i];
    if (ok) ok = FLAC__stream_encoder_process_interleaved(e, buf.data(), pairs);
    // Finishing flushes the last, possibly short, block through enc_write, so sink must still be
    // alive and the vectors are complete only after this call.
    if (!FLAC__stream_encoder_finish(e)) ok = 0;
    FLAC__stream_encoder_delete(e);
    return ok;
}

int chdt_flac_decode(const std::vector<u8> &full, u32 pairs, std::vector<s16> *lr) {
    // 4 bytes a pair. A stream with more than pairs samples does not fit and makes the decode
    // fail; a shorter one gives a shorter lr.
    std::vector<u8> be(size_t(pairs) * 4);
    chdt_flac_ref ref;
    long n = ref.decode(full.data(), full.size(), be.data(), be.size());
    if (n < 0) return 0;
    // Two bytes a sample, both channels counted: 10 pairs are 40 bytes and 20 samples.
    lr->resize(size_t(n) / 2);
    for (size_t i = 0; i < lr->size(); i++) (*lr)[i] = s16(be16_load(&be[2 * i]));
    return 1;
}

// ---- compressors --------------------------------------------------------------------------

namespace {

// One compressor reused for every stream (setting one up costs more than a small hunk).
std::vector<u8> deflate_raw(const u8 *in, size_t n) {
    static z_stream z;
    static bool ready = false;
    if (!ready) {
        // Negative window bits give raw deflate data with a 32 KB window, without zlib header or
        // checksum.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        ready = true;
    } else {
        deflateReset(&z);
    }
    // Needs a stream that is already set up. The bound leaves room for the whole result, so the
    // single Z_FINISH call below can complete.
    std::vector<u8> out(deflateBound(&z, uLong(n)) + 16);
    z.next_in = const_cast<u8 *>(in);
    z.avail_in = uInt(n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    return out;
}

// A raw LZMA1 stream carries no header, so its reader has to know lc, lp and pb beforehand; they
// are set explicitly here and not left to the preset. An encoder error gives an empty vector,
// which cd_hunk treats as a codec that cannot hold the hunk.
std::vector<u8> lzma_raw(const u8 *in, size_t n) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 8);
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.dict_size = 4096; // as large as the input, and no larger: the encoder's set-up costs
    while (opt.dict_size < n && opt.dict_size < (1u << 22)) opt.dict_size <<= 1;
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Incompressible input grows a little, hence more room than n.
    std::vector<u8> out(n + n / 2 + 1024);
    size_t pos = 0;
    if (lzma_raw_buffer_encode(f, nullptr, in, n, out.data(), &pos, out.size()) != LZMA_OK)
        return {};
    out.resize(pos);
    return out;
}

std::vector<u8> zstd_c(const u8 *in, size_t n) {
    std::vector<u8> out(ZSTD_compressBound(n));
    size_t r = ZSTD_compress(out.data(), out.size(), in, n, 19);
    if (ZSTD_isError(r)) return {};
    out.resize(r);
    return out;
}

u16 crc16_ccitt(const u8 *p, size_t n, u16 crc = 0xFFFF) {
    // Filled on first use. Entry 0 is 0 in a filled table too, so entry 1 (0x1021) serves as the
    // flag. Passing an earlier result as crc continues the sum over further bytes, as v5_map does
    // entry by entry.
    static u16 table[256];
    if (!table[1])
        for (u32 i = 0; i < 256; i++) {
            u32 v = i << 8;
            for (int b = 0; b < 8; b++) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
            table[i] = u16(v);
        }
    for (size_t i = 0; i < n; i++) crc = u16((crc << 8) ^ table[(crc >> 8) ^ p[i]]);
    return crc;
}

// Appends the low bytes of x, highest first: 0x1234 in 3 bytes gives 00 12 34. Higher bits of x
// are dropped.
void put_be(std::vector<u8> &v, u64 x, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) v.push_back(u8(x >> (8 * i)));
}
// The same byte order written over bytes that already exist.
void set_be(u8 *p, u64 x, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = u8(x >> (8 * (bytes - 1 - i)));
}

// A CD-codec hunk: ECC bitmap, sector stream length, sector stream, subcode stream. Empty when
// the codec cannot hold this hunk.
std::vector<u8> cd_hunk(u32 code, const u8 *hunk, u32 hb, int strip_ecc) {
    // A frame is 2352 sector bytes and 96 subcode bytes. They are split into two streams, all
    // sectors first, so that each compresses with its own kind.
    const u32 fr = hb / 2448;
    std::vector<u8> sec(size_t(fr) * 2352), sub(size_t(fr) * 96), ecc((fr + 7) / 8);
    for (u32 i = 0; i < fr; i++) {
        const u8 *f = hunk + size_t(i) * 2448;
        u8 *d = &sec[size_t(i) * 2352];
        std::memcpy(d, f, 2352);
        std::memcpy(&sub[size_t(i) * 96], f + 2352, 96);
        // Only a sector whose sync and parity can be computed again exactly may lose them. Its bit
        // tells the reader to do so: frame 10 sets bit 2 of byte 1. Any other sector keeps all its
        // bytes.
        if (code != chdt_tag("cdfl") && strip_ecc && chdt_mode1_ok(d)) {
            ecc[i / 8] |= u8(1u << (i % 8));
            std::memset(d, 0, 12);
            std::memset(d + 2076, 0, 2352 - 2076);
        }
    }
    std::vector<u8> out;
    if (code == chdt_tag("cdfl")) {
        std::vector<s16> lr(size_t(fr) * 588 * 2);
        for (size_t i = 0; i < lr.size(); i++) lr[i] = s16(be16_load(&sec[2 * i]));
        chdt_flac_opts o;
        // Halved until it is at most 2352: 8 frames make 4704 pairs and blocks of 2352, while one
        // frame stays at 588.
        u32 bs = fr * 588;
        while (bs > 2352) bs /= 2;
        o.blocksize = bs;
        if (!chdt_flac_encode(lr.data(), fr * 588, o, &out)) return {};
        // The subcode follows the last FLAC frame directly. This codec has neither bitmap nor
        // length, so the reader must find that place by decoding the frames.
        std::vector<u8> s = deflate_raw(sub.data(), sub.size());
        out.insert(out.end(), s.begin(), s.end());
        return out;
    }
    std::vector<u8> cs, cb;
    if (code == chdt_tag("cdzl")) {
        cs = deflate_raw(sec.data(), sec.size());
        cb = deflate_raw(sub.data(), sub.size());
    } else if (code == chdt_tag("cdlz")) {
        cs = lzma_raw(sec.data(), sec.size());
        cb = deflate_raw(sub.data(), sub.size());
    } else if (code == chdt_tag("cdzs")) {
        cs = zstd_c(sec.data(), sec.size());
        cb = zstd_c(sub.data(), sub.size());
    } else {
        return {};
    }
    if (cs.empty()) return {};
    // The length word has 2 bytes for hunks up to 65535 bytes and 3 above: 26 frames (63648 bytes)
    // need 2, 27 frames (66096) need 3. A sector stream too long for the word counts as not
    // fitting.
    const int lb = hb > 65535 ? 3 : 2;
    if (cs.size() >> (8 * lb)) return {};
    out = ecc;
    put_be(out, cs.size(), lb);
    out.insert(out.end(), cs.begin(), cs.end());
    out.insert(out.end(), cb.begin(), cb.end());
    return out;
}

// Width needed for v: 0 for 0, 3 for 5, 4 for 8. The test of b comes first because a shift by 64
// is undefined.
int bits_for(u64 v) {
    int b = 0;
    while (b < 64 && (v >> b)) b++;
    return b;
}

// The compressed version 5 map.
std::vector<u8> v5_map(const chdw_image &img, const std::vector<u8> &kind,
                       const std::vector<u32> &len, const std::vector<u16> &crc,
                       const std::vector<u64> &ref, u64 first) {
    // upf is the number of 2448-byte units in a hunk; parent references count in units, self
    // references in hunks.
    const u32 n = u32(kind.size()), hb = img.hunk_bytes, upf = hb / 2448;
    // Raw kinds with the short forms of self and parent references.
    std::vector<u8> raw(n);
    // The short forms lean on the reference before them, which starts at 0 for both sorts. Only
    // fields that are written out in full raise the maxima, and so the bit widths.
    u64 last_self = 0, last_parent = 0, max_len = 0, max_self = 0, max_parent = 0;
    for (u32 h = 0; h < n; h++) {
        const chdw_hunk *p = h < img.plan.size() ? &img.plan[h] : nullptr;
        u8 k = kind[h];
        if (k <= 4) {
            if (k < 4 && len[h] > max_len) max_len = len[h];
        } else if (k == 5) {
            // 9 repeats the last self reference and 10 is the one after it. Past hunk 0,
            // references 7, 7, 8 become 5, 9, 10, and only the first costs bits later.
            if (!p->self_explicit && ref[h] == last_self) {
                k = 9;
            } else if (!p->self_explicit && ref[h] == last_self + 1) {
                k = 10;
                last_self++;
            } else {
                last_self = ref[h];
                if (ref[h] > max_self) max_self = ref[h];
            }
        } else if (k == 6) {
            // 11 means the same place in the parent: with 8 units a hunk, hunk 3 referring to unit
            // 24. 12 repeats the last parent reference and 13 lies one hunk further on. 11 and 13
            // move last_parent, which later short forms build on.
            if (!p->parent_explicit && ref[h] == u64(h) * upf) {
                k = 11;
                last_parent = ref[h];
            } else if (!p->parent_explicit && ref[h] == last_parent) {
                k = 12;
            } else if (!p->parent_explicit && ref[h] == last_parent + upf) {
                k = 13;
                last_parent = ref[h];
            } else {
                last_parent = ref[h];
                if (ref[h] > max_parent) max_parent = ref[h];
            }
        }
        // A forced kind replaces the chosen one only in the map; the tracking above has already
        // run on the real one.
        if (p && p->map_kind >= 0) k = u8(p->map_kind);
        raw[h] = k;
    }
    const int lbits = img.len_bits >= 0 ? img.len_bits : bits_for(max_len);
    const int sbits = img.self_bits >= 0 ? img.self_bits : bits_for(max_self);
    const int pbits = img.parent_bits >= 0 ? img.parent_bits : bits_for(max_parent);

    // Canonical code: the longest codes take the smallest values.
    int lens[16];
    // A negative first length selects the flat code, 4 bits for each of the 16 symbols, where
    // every symbol is its own code.
    for (int i = 0; i < 16; i++) lens[i] = img.map_lengths[0] < 0 ? 4 : img.map_lengths[i];
    u32 count[33] = {}, start[33] = {}, code[16] = {};
    for (int i = 0; i < 16; i++) count[lens[i]]++;
    // From the longest length down, each length starts where the longer ones end, halved for the
    // bit fewer. Lengths 1, 2, 2 give start 0 at length 2 and (0 + 2) >> 1 = 1 at length 1, so the
    // codes are 1, 00 and 01. Length 0 means an unused symbol and gets no code.
    u32 next = 0;
    for (int l = 32; l > 0; l--) {
        start[l] = next;
        next = (next + count[l]) >> 1;
    }
    for (int i = 0; i < 16; i++)
        if (lens[i]) code[i] = start[lens[i]]++;

    chdt_bitw w;
    // Writes the 16 lengths in 4-bit fields. 1 is the escape, so a real length of 1 is written
    // twice, and a run of 3 or more is escape, length, run - 3. The flat code comes out as 1, 4,
    // 13.
    for (int i = 0; i < 16;) {
        int r = 1;
        while (i + r < 16 && lens[i + r] == lens[i] && r < 18) r++;
        if (lens[i] == 1) {
            w.put(1, 4);
            w.put(1, 4);
            i++;
        } else if (r >= 3) {
            w.put(1, 4);
            w.put(u32(lens[i]), 4);
            w.put(u32(r - 3), 4);
            i += r;
        } else {
            w.put(u32(lens[i]), 4);
            i++;
        }
    }
    auto sym = [&](u32 s) { w.put(code[s], lens[s]); };
    // The kind before the first hunk counts as 0, so a map that opens with kind 0 may start with a
    // run.
    u8 last = 0;
    for (u32 h = 0; h < n;) {
        u32 r = 0;
        while (h + r < n && raw[h + r] == last) r++;
        // Symbol 8 covers 19 to 274 repeats of the last kind, with the count less 19 split over
        // two symbols; symbol 7 covers 3 to 18 with one. 300 repeats become a run of 274 (255 as
        // 15, 15) and one of 26 (7 as 0, 7). One or two repeats are written out singly.
        if (img.map_rle && r >= 19) {
            u32 t = (r < 274 ? r : 274) - 19;
            sym(8);
            sym(t >> 4);
            sym(t & 15);
            h += t + 19;
        } else if (img.map_rle && r >= 3) {
            u32 t = (r < 18 ? r : 18) - 3;
            sym(7);
            sym(t);
            h += t + 3;
        } else {
            sym(raw[h]);
            last = raw[h];
            h++;
        }
    }
    // Lengths, CRCs and references; the map CRC over the decoded entries.
    u16 mcrc = 0xFFFF;
    // Offsets are not written but summed from the lengths, so the hunks must lie in the file
    // without gaps, in hunk order, from first on.
    u64 off = first;
    for (u32 h = 0; h < n; h++) {
        u8 rec[12] = {};
        u8 k = raw[h];
        u64 o = 0;
        u32 l = 0, c = 0;
        if (k < 4) {
            w.put(len[h], lbits);
            w.put(crc[h], 16);
            l = len[h];
            c = crc[h];
            o = off;
            off += l;
        } else if (k == 4) {
            w.put(crc[h], 16);
            l = hb;
            c = crc[h];
            o = off;
            off += hb;
        } else {
            // The short forms write nothing here; the reader works their reference out from the
            // kind.
            if (k == 5) w.put(ref[h], sbits);
            if (k == 6) w.put(ref[h], pbits);
            o = ref[h];
            // The map CRC covers expanded entries, so every short form is folded back to 5 or 6
            // and its full reference goes into the record.
            k = (k == 5 || k == 9 || k == 10) ? 5 : 6;
        }
        // One record is 12 bytes: kind, 3 of length, 6 of offset or reference, 2 of CRC.
        rec[0] = k;
        set_be(rec + 1, l, 3);
        set_be(rec + 4, o, 6);
        set_be(rec + 10, c, 2);
        mcrc = crc16_ccitt(rec, 12, mcrc);
    }
    w.align();
    std::vector<u8> out;
    // A 16-byte map header: size of the packed bits, offset of the first hunk, map CRC, the three
    // field widths and a zero byte.
    put_be(out, w.bytes.size(), 4);
    put_be(out, first, 6);
    put_be(out, mcrc, 2);
    out.push_back(u8(lbits));
    out.push_back(u8(sbits));
    out.push_back(u8(pbits));
    out.push_back(0);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    return out;
}

void put_meta(std::vector<u8> &file, const chdw_image &img, chdw_layout *lay) {
    // An image without metadata gets offset 0 in the file header.
    u64 first = img.meta.empty() ? 0 : file.size();
    for (size_t i = 0; i < img.meta.size(); i++) {
        const chdw_meta &m = img.meta[i];
        u64 at = file.size();
        if (lay) lay->meta_entries.push_back(at);
        put_be(file, m.tag, 4);
        file.push_back(m.flags);
        put_be(file, m.data.size(), 3);
        // Entries form a chain of absolute offsets, each past a 16-byte entry header and its data:
        // an entry at 1000 with 90 bytes points to 1106. The last one holds 0.
        u64 next = i + 1 < img.meta.size() ? at + 16 + m.data.size() : 0;
        put_be(file, next, 8);
        file.insert(file.end(), m.data.begin(), m.data.end());
    }
    if (lay) lay->meta_offset = first;
}

} // namespace

// Works in four steps: give every hunk a kind and its stored bytes, write the header, place the
// hunks and the map in the version's own order, and append the metadata. Header fields for the map
// and metadata offsets are filled in once those positions are known. lay may be null; otherwise it
// is reset and reports where things ended up.
std::vector<u8> chdw_build(const chdw_image &img, chdw_layout *lay) {
    const u32 hb = img.hunk_bytes ? img.hunk_bytes : 2448;
    // Rounds up: 2449 bytes in hunks of 2448 make 2 hunks.
    const u32 n = u32((img.data.size() + hb - 1) / hb);
    // The logical data padded to whole hunks (a copy only when it needs padding).
    std::vector<u8> padded;
    if (img.data.size() != size_t(n) * hb) {
        padded = img.data;
        padded.resize(size_t(n) * hb);
    }
    const std::vector<u8> &data = padded.empty() ? img.data : padded;
    // By default the size before padding, so the header tells where the real data ends.
    const u64 logical = img.logical_bytes == UINT64_MAX ? img.data.size() : img.logical_bytes;
    chdw_layout local;
    if (!lay) lay = &local;
    *lay = chdw_layout();
    lay->hunk_offsets.assign(n, 0);
    lay->hunk_lengths.assign(n, 0);
    lay->hunk_codec.assign(n, -1);

    // Per hunk: kind (0-3 codec slot, 4 stored, 5 self, 6 parent, 7 mini, 8 zero), stored bytes.
    std::vector<u8> kind(n);
    std::vector<std::vector<u8>> blob(n);
    std::vector<u32> len(n);
    std::vector<u16> crc16s(n);
    std::vector<u32> crc32s(n);
    std::vector<u64> ref(n);
    // A version 5 file whose first codec is 0 is uncompressed and uses the plain map of 4-byte
    // entries.
    const bool v5 = img.version >= 5, raw_map = v5 && img.codecs[0] == 0;
    for (u32 h = 0; h < n; h++) {
        const u8 *hd = &data[size_t(h) * hb];
        chdw_hunk p = h < img.plan.size() ? img.plan[h] : chdw_hunk();
        if (p.kind != CHDW_ZERO) {
            crc16s[h] = crc16_ccitt(hd, hb);
            crc32s[h] = u32(crc32(0, hd, hb));
        }
        // One flipped bit is enough to make the recorded checksums disagree with the data.
        if (p.bad_crc) {
            crc16s[h] ^= 1;
            crc32s[h] ^= 1;
        }
        ref[h] = p.ref;
        switch (p.kind) {
        case CHDW_SELF: kind[h] = 5; continue;
        case CHDW_PARENT: kind[h] = 6; continue;
        case CHDW_MINI: kind[h] = 7; continue;
        case CHDW_ZERO: kind[h] = 8; continue;
        case CHDW_NONE: kind[h] = 4; continue;
        default: break;
        }
        if (raw_map) {
            kind[h] = 4;
            continue;
        }
        // Tries the codec slots, or just the planned one, and keeps the shortest result; on a tie
        // the lower slot stays. Versions 3 and 4 deflate the hunk as a whole, without the CD
        // split.
        int best = -1;
        std::vector<u8> best_blob;
        for (int s = 0; s < 4; s++) {
            if (p.kind == CHDW_CODEC && s != p.slot) continue;
            u32 code = img.codecs[s];
            if (!code) continue;
            std::vector<u8> b = (!v5) ? deflate_raw(hd, hb) : cd_hunk(code, hd, hb, img.strip_ecc);
            if (b.empty()) continue;
            if (best < 0 || b.size() < best_blob.size()) {
                best = s;
                best_blob.swap(b);
            }
        }
        // A forced codec is kept while it fits the hunk; the map cannot hold a longer entry.
        if (best >= 0 &&
            (best_blob.size() < hb || (p.kind == CHDW_CODEC && best_blob.size() == hb))) {
            kind[h] = u8(best);
            blob[h].swap(best_blob);
            len[h] = u32(blob[h].size());
        } else {
            // Nothing fitted, so the hunk is stored as it is, even where a codec was planned.
            kind[h] = 4;
        }
    }

    // Header lengths of versions 5, 4 and 3. The vector starts zeroed, so fields not set below
    // read as 0.
    std::vector<u8> file(img.version == 5 ? 124 : img.version == 4 ? 108 : 120, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    set_be(&file[8], file.size(), 4);
    set_be(&file[12], img.version, 4);
    if (v5) {
        for (int i = 0; i < 4; i++) set_be(&file[16 + 4 * i], img.codecs[i], 4);
        set_be(&file[32], logical, 8);
        set_be(&file[56], hb, 4);
        set_be(&file[60], img.unit_bytes, 4);
        // Sets a single byte of the 20-byte field at 104; the others stay 0.
        file[104 + 7] = img.parent_digest;
    } else {
        set_be(&file[16], img.v34_flags, 4);
        set_be(&file[20], img.codecs[0], 4);
        set_be(&file[24], img.v34_total_hunks == UINT32_MAX ? n : img.v34_total_hunks, 4);
        set_be(&file[28], logical, 8);
        // Version 3 keeps the hunk size further on than version 4 does.
        set_be(&file[img.version == 3 ? 76 : 44], hb, 4);
    }

    // Appends one hunk at the current end of the file and notes its place. The append may move the
    // vector's memory, so pointers into file must be taken after the call.
    auto store = [&](u32 h) {
        lay->hunk_offsets[h] = file.size();
        if (kind[h] < 4) {
            lay->hunk_codec[h] = kind[h];
            lay->hunk_lengths[h] = len[h];
            file.insert(file.end(), blob[h].begin(), blob[h].end());
        } else {
            lay->hunk_lengths[h] = hb;
            file.insert(file.end(), data.begin() + size_t(h) * hb,
                        data.begin() + size_t(h + 1) * hb);
        }
    };

    if (!v5) {
        lay->map_offset = file.size();
        // Entries have a fixed 16 bytes, so the map can be reserved ahead of the hunks and filled
        // in once their offsets are known.
        file.resize(file.size() + size_t(n) * 16);
        for (u32 h = 0; h < n; h++)
            if (kind[h] <= 4) store(h);
        for (u32 h = 0; h < n; h++) {
            u8 *e = &file[lay->map_offset + size_t(h) * 16];
            const u8 *hd = &data[size_t(h) * hb];
            const chdw_hunk *p = h < img.plan.size() ? &img.plan[h] : nullptr;
            u64 off = 0;
            u32 l = 0, type = 2;
            // The offset field holds what the type needs: a file position for stored and
            // compressed hunks, the reference for self and parent, and for a mini hunk its first 8
            // data bytes themselves.
            switch (kind[h]) {
            case 4: off = lay->hunk_offsets[h], l = hb, type = 2; break;
            case 5: off = ref[h], type = 4; break;
            case 6: off = ref[h], type = 5; break;
            case 7: off = be64_load(hd), type = 3; break;
            default: off = lay->hunk_offsets[h], l = len[h], type = 1; break;
            }
            set_be(e, off, 8);
            set_be(e + 8, crc32s[h], 4);
            // The 24-bit length is split, the low 16 bits first and the high 8 after them: 0x12345
            // is written as 23 45 01. The last byte holds the type and the flag for an unchecked
            // hunk.
            set_be(e + 12, l & 0xFFFF, 2);
            e[14] = u8(l >> 16);
            e[15] = u8(type | ((p && p->no_crc) ? 0x10 : 0));
        }
    } else if (raw_map) {
        lay->map_offset = file.size();
        set_be(&file[40], lay->map_offset, 8);
        file.resize(file.size() + size_t(n) * 4);
        // Entries count in whole hunks, so the data must start at a multiple of the hunk size.
        file.resize((file.size() + hb - 1) / hb * hb);
        for (u32 h = 0; h < n; h++) {
            u32 v = 0;
            // An all-zero hunk takes no space and has entry 0. No stored hunk can have that value,
            // because the header occupies the start of the file.
            if (kind[h] != 8) {
                v = u32(file.size() / hb);
                store(h);
            }
            set_be(&file[lay->map_offset + size_t(h) * 4], v, 4);
        }
    } else {
        // The hunks follow the header at once and the map comes after them, since its size depends
        // on theirs. Self and parent hunks add nothing to the file.
        u64 first = file.size();
        for (u32 h = 0; h < n; h++)
            if (kind[h] <= 4) store(h);
        lay->map_offset = file.size();
        set_be(&file[40], lay->map_offset, 8);
        std::vector<u8> m = v5_map(img, kind, len, crc16s, ref, first);
        file.insert(file.end(), m.begin(), m.end());
    }
    put_meta(file, img, lay);
    // The metadata offset has its own place in each header layout.
    set_be(&file[v5 ? 48 : 36], lay->meta_offset, 8);
    return file;
}

chdw_meta chdw_track_text(u32 track, const char *type, u32 frames, u32 pregap, const char *pgtype,
                          u32 postgap, bool v2) {
    char t[256];
    if (v2)
        std::snprintf(t, sizeof t,
                      "TRACK:%u TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE "
                      "POSTGAP:%u",
                      track, type, frames, pregap, pgtype, postgap);
    else
        std::snprintf(t, sizeof t, "TRACK:%u TYPE:%s SUBTYPE:NONE FRAMES:%u", track, type, frames);
    chdw_meta m;
    m.tag = chdt_tag(v2 ? "CHT2" : "CHTR");
    // The terminating zero belongs to the entry's data.
    m.data.assign(t, t + std::strlen(t) + 1);
    return m;
}

chdw_meta chdw_track_chcd(const std::vector<chdw_chcd_track> &tracks, bool le) {
    chdw_meta m;
    m.tag = chdt_tag("CHCD");
    // The table always has room for 99 tracks, whatever the number in use, so tracks may hold at
    // most 99. Unused entries stay 0.
    m.data.assign(4 + 99 * 24, 0);
    auto put = [&](size_t at, u32 v) {
        // Every word can go either way round: 1 is 01 00 00 00 with le and 00 00 00 01 without.
        for (int i = 0; i < 4; i++) m.data[at + i] = u8(le ? v >> (8 * i) : v >> (24 - 8 * i));
    };
    put(0, u32(tracks.size()));
    // Of the six words of a track only the first and the last two are set; the three between stay
    // 0.
    for (size_t i = 0; i < tracks.size(); i++) {
        put(4 + 24 * i, tracks[i].type);
        put(4 + 24 * i + 16, tracks[i].frames);
        put(4 + 24 * i + 20, tracks[i].extra);
    }
    return m;
}

// Replaces the image's data and metadata with the given tracks, 2448 bytes a frame. One generator
// serves all tracks, so a change to one track can alter the bytes of those after it.
void chdt_make_tracks(const std::vector<chdt_track_def> &tracks, u32 seed, chdw_image *img) {
    img->data.clear();
    img->meta.clear();
    chdt_rng r{seed};
    u32 frame = 0, num = 1;
    for (const chdt_track_def &t : tracks) {
        // Tracks are filled up to a multiple of 4 frames: 10 become 12. The added frames are zero
        // and count in frame, so they shift the addresses of later tracks, while the metadata
        // keeps the real 10.
        u32 padded = (t.frames + 3) / 4 * 4;
        const bool audio = !std::strcmp(t.type, "AUDIO");
        std::vector<u8> au(audio ? size_t(t.frames) * 2352 : 0);
        if (audio) chdt_audio_sectors(au.data(), t.frames, seed + num);
        for (u32 i = 0; i < padded; i++, frame++) {
            u8 f[2448] = {};
            if (i < t.frames) {
                if (audio) {
                    // chdt_audio_sectors gives little-endian samples and the image holds them
                    // big-endian, so each pair of bytes is swapped.
                    for (u32 k = 0; k < 2352; k += 2) {
                        f[k] = au[size_t(i) * 2352 + k + 1];
                        f[k + 1] = au[size_t(i) * 2352 + k];
                    }
                } else if (!std::strcmp(t.type, "MODE1_RAW")) {
                    chdt_mode1_sector(f, frame, seed);
                } else {
                    for (u32 k = 0; k < 2352; k++) f[k] = u8(r.next());
                }
                for (u32 k = 0; k < 96; k++) f[2352 + k] = u8(r.next() & 0x5F);
            }
            img->data.insert(img->data.end(), f, f + 2448);
        }
        img->meta.push_back(chdw_track_text(num++, t.type, t.frames));
    }
}

// ---- files --------------------------------------------------------------------------------

chdt_tmpdir::chdt_tmpdir() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bv-chd-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated buffer.
    // If it fails, path stays empty, and the destructor then removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path = buf.data();
}

chdt_tmpdir::~chdt_tmpdir() {
    if (!path.empty()) {
        // With an error code, remove_all reports a failed removal there instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

int chdt_open_bytes(const std::string &path, const std::vector<u8> &bytes, chd_track_list *list,
                    std::string *msg) {
    // The initial text is the message for a failed write, where chd_open is not reached and the
    // result is -1.
    char m[256] = "cannot write the file";
    int chd = chdt_write_file(path, bytes) ? chd_open(path.c_str(), list, m, sizeof m) : -1;
    if (msg) *msg = chd < 0 ? m : "";
    return chd;
}

int chdt_write_file(const std::string &path, const std::vector<u8> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    // An empty vector may have a null data pointer, so fwrite is skipped and the file is left
    // empty.
    size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // fclose runs first, so the file is closed after a short write too.
    return std::fclose(f) == 0 && n == bytes.size();
}

int chdt_read_file(const std::string &path, std::vector<u8> *bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    bytes->clear();
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
    std::fclose(f);
    return 1;
}

int chdt_shell(const std::string &cmd) {
    int st = std::system(cmd.c_str());
    if (st == -1) return -1;
    // A command ended by a signal has no exit status and gives -1, the same as a shell that could
    // not be started.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int chdt_run(const std::string &cmd) {
    return chdt_shell(cmd + " >/dev/null 2>&1");
}

int chdt_have_chdman() {
    // The shell's own lookup answers this, so chdman is found by the same PATH that chdt_shell's
    // commands use.
    return chdt_run("command -v chdman") == 0;
}
