// Reading CHD frames through readers: decode slots with their hunk caches, hunk decoding by codec.
#include "disc/chd_local.h"

#include "disc/chd_codec.h"
#include "disc/chd_flac.h"
#include "host/file.h"
#include "host/log.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A decode slot gives one reader a small cache of decoded hunks for one CHD. chd_frame looks a
// hunk up by number, and on a miss overwrites the way with the oldest stamp. A way's bytes count
// only while its hunk number is not -1, so every decode sets -1 first and stores the number after
// success. The numbers are 64-bit, so -1 cannot collide with a 32-bit hunk number.
struct chd_slot {
    chd_reader *owner; // null: free
    int chd;
    s64 hunk[CHD_WAYS]; // -1: empty
    // Value of counter when the way was last filled or found by the search; the lowest one is
    // evicted first.
    u32 stamp[CHD_WAYS];
    u32 counter;
    int last_hit;
    u8 *ways; // CHD_WAYS x frames x 2,352
    chd_scratch scratch;
};

chd_slot s_slots[CHD_MAX_SLOTS];
// Counts failures of all readers together. Relaxed ordering is enough because no other data is
// published through it.
std::atomic<u32> s_failures{0};

// ---- ECC of data sectors ------------------------------------------------------------------

struct ecc_tables {
    // The table for multiplying by 2, for example low[0x80] = 0x100 ^ 0x11D = 0x1D.
    u8 low[256];  // x * 2 in GF(2^8) with the polynomial 0x11D
    // Divides by 3 in the field, since i ^ low[i] is i times 3. For example, low[1] = 2, so
    // high[3] = 1.
    u8 high[256]; // high[i ^ low[i]] = i
};

constexpr ecc_tables make_ecc() {
    ecc_tables t{};
    for (u32 i = 0; i < 256; i++) {
        // The polynomial's ninth bit cancels the bit shifted out, so v stays below 256 and i ^ v
        // is a valid index.
        u32 v = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.low[i] = u8(v);
        t.high[i ^ v] = u8(i);
    }
    return t;
}

constexpr ecc_tables k_ecc = make_ecc();

#if !defined(__SSE2__)
// Two parity bytes over `count` bytes of the frame's numbered area (frame byte 12 on), starting at
// number `first`, stepping by `step` modulo `mod`.
inline void ecc_vector(u8 *frame, u32 first, u32 step, u32 mod, u32 count, u32 at0, u32 at1) {
    const u8 *d = frame + 12;
    u32 a = 0, b = 0, idx = first;
    for (u32 k = 0; k < count; k++) {
        u32 x = d[idx];
        b ^= x;
        // Horner's scheme: each earlier byte is doubled once more than the next, so the last byte
        // ends up with weight 2.
        a = k_ecc.low[a ^ x];
        idx += step;
        // One subtraction is enough because the Q step of 88 is smaller than 2236. The P call
        // passes a modulus its index never reaches.
        if (idx >= mod) idx -= mod;
    }
    // Solves for two bytes that make both sums zero: p0 ^ p1 = b and 2 * p0 ^ p1 = 2 * a, hence 3
    // * p0 = 2 * a ^ b. With a lone final byte 1, a = 2 and b = 1, so p0 = high[4 ^ 1] = 3 and p1
    // = 1 ^ 3 = 2.
    u32 p0 = k_ecc.high[k_ecc.low[a] ^ b];
    frame[at0] = u8(p0);
    frame[at1] = u8(b ^ p0);
}
#else
// Sixteen bytes times 2 in GF(2^8).
inline __m128i gf_double(__m128i v) {
    // The signed compare gives 0xFF for each byte with its top bit set. The byte-wise add drops
    // that bit, so only the low part of the polynomial, 0x1D, has to be folded in.
    const __m128i top = _mm_cmpgt_epi8(_mm_setzero_si128(), v);
    return _mm_xor_si128(_mm_add_epi8(v, v), _mm_and_si128(top, _mm_set1_epi8(0x1D)));
}

// The parity bytes of sixteen vectors from their two sums, into frame[at0 ..] and frame[at1 ..].
inline void ecc_put16(u8 *frame, __m128i a, __m128i b, u32 at0, u32 at1) {
    alignas(16) u8 t[16], bs[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(t), _mm_xor_si128(gf_double(a), b));
    _mm_store_si128(reinterpret_cast<__m128i *>(bs), b);
    // The division by 3 is a table lookup, which is done byte by byte; the sums before it are the
    // part that runs sixteen at a time.
    for (u32 l = 0; l < 16; l++) {
        const u8 p0 = k_ecc.high[t[l]];
        frame[at0 + l] = p0;
        frame[at1 + l] = u8(bs[l] ^ p0);
    }
}

// Byte offsets in the numbered area of Q vector pair m (vectors 2m and 2m + 1, a byte each) at
// step k: the vector's start 86m, 88 a step, modulo 2236.
struct q_offsets {
    u16 at[43][26];
};
constexpr q_offsets make_q_offsets() {
    q_offsets q{};
    // All offsets are even and at most 2234, so the two bytes read at each one never straddle the
    // wrap at 2236.
    for (u32 k = 0; k < 43; k++)
        for (u32 m = 0; m < 26; m++) q.at[k][m] = u16((86 * m + 88 * k) % 2236);
    return q;
}
constexpr q_offsets k_q = make_q_offsets();

// Q vectors 2 m0 .. 2 m0 + 15 side by side: each step gathers the byte pairs of eight vector
// pairs.
inline void ecc_q16(u8 *frame, u32 m0) {
    const u8 *d = frame + 12;
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (u32 k = 0; k < 43; k++) {
        const u16 *at = k_q.at[k] + m0;
        u16 w[8];
        // Each 16-bit lane holds one vector pair, with vector 2m in the low byte and 2m + 1 in the
        // high byte. The stored result is therefore already in vector order.
        for (int i = 0; i < 8; i++) std::memcpy(&w[i], d + at[i], 2);
        __m128i x = _mm_cvtsi32_si128(w[0]);
        x = _mm_insert_epi16(x, w[1], 1);
        x = _mm_insert_epi16(x, w[2], 2);
        x = _mm_insert_epi16(x, w[3], 3);
        x = _mm_insert_epi16(x, w[4], 4);
        x = _mm_insert_epi16(x, w[5], 5);
        x = _mm_insert_epi16(x, w[6], 6);
        x = _mm_insert_epi16(x, w[7], 7);
        b = _mm_xor_si128(b, x);
        a = gf_double(_mm_xor_si128(a, x));
    }
    ecc_put16(frame, a, b, 2248 + 2 * m0, 2300 + 2 * m0);
}
#endif

// Overwrites the sync and all parity of a sector in place, reading only bytes 12 to 2075. P must
// be finished before Q: the 2,236 bytes the Q vectors run over are the 2,064 data bytes plus the
// 172 P bytes just written.
void ecc_rebuild(u8 *frame) {
    static const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(frame, sync, 12);
#if defined(__SSE2__)
    // Sixteen vectors at a time; the last group of each kind overlaps the one before, whose
    // bytes it writes again the same (no vector reads the parity of its own kind).
    const u8 *d = frame + 12;
    // The last start is 70 because 70 + 16 = 86, which keeps the loads inside the row and the
    // stores inside their parity row.
    for (u32 i0 : {0u, 16u, 32u, 48u, 64u, 70u}) {
        // P vectors i0 .. i0 + 15: column i of the 24 rows of 86 bytes.
        __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
        for (u32 k = 0; k < 24; k++) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 86 * k + i0));
            b = _mm_xor_si128(b, x);
            a = gf_double(_mm_xor_si128(a, x));
        }
        ecc_put16(frame, a, b, 2076 + i0, 2162 + i0);
    }
    // Counted in vector pairs: 18 + 8 = 26 pairs, which are all 52 Q vectors.
    for (u32 m0 : {0u, 8u, 16u, 18u}) ecc_q16(frame, m0);
#else
    for (u32 i = 0; i < 86; i++) ecc_vector(frame, i, 86, 0xFFFFFFFFu, 24, 2076 + i, 2162 + i);
    for (u32 j = 0; j < 52; j++)
        ecc_vector(frame, (j / 2) * 86 + (j % 2), 88, 2236, 43, 2248 + j, 2300 + j);
#endif
}

// ---- slots --------------------------------------------------------------------------------

// A slot goes with its owner's read ahead, whose threads read the same CHD.
void slot_free(chd_slot *s) {
    if (s->owner) chd_reader_ahead_stop(s->owner);
    std::free(s->ways);
    chd_scratch_free(&s->scratch);
    std::memset(s, 0, sizeof *s);
}

// The reader's slot for this CHD, claimed when needed; null when none can be had.
chd_slot *slot_of(chd_reader *r, int chd, const chd_file *f) {
    // The index in the reader can be stale after a release, so it counts only if the slot still
    // names both this reader and this CHD.
    if (r->slot >= 0 && r->slot < CHD_MAX_SLOTS) {
        chd_slot *s = &s_slots[r->slot];
        if (s->owner == r && s->chd == chd) return s;
    }
    int pick = -1;
    for (int i = 0; i < CHD_MAX_SLOTS; i++)
        if (s_slots[i].owner == r) {
            // A reader holds one slot at a time, so moving to another CHD gives up the old
            // buffers, which were sized for that CHD's hunks.
            slot_free(&s_slots[i]);
            if (pick < 0) pick = i;
        }
    if (pick < 0)
        for (int i = 0; i < CHD_MAX_SLOTS; i++)
            if (!s_slots[i].owner) {
                pick = i;
                break;
            }
    if (pick < 0) return nullptr;
    chd_slot *s = &s_slots[pick];
    std::memset(s, 0, sizeof *s);
    size_t fr = f->frames_per_hunk;
    s->ways = static_cast<u8 *>(std::malloc(CHD_WAYS * fr * CHD_SECTOR_BYTES));
    if (!s->ways || !chd_scratch_init(&s->scratch, f)) {
        slot_free(s);
        return nullptr;
    }
    for (int w = 0; w < CHD_WAYS; w++) s->hunk[w] = -1;
    // The owner is set only once everything is allocated; until then a failure leaves the slot
    // free.
    s->owner = r;
    s->chd = chd;
    r->slot = pick;
    return s;
}

// Returns the way with the lowest stamp, the lower index on a tie. Unused ways have stamp 0 and
// real stamps start at 1, so empty ways are filled before anything is evicted.
int victim_way(const chd_slot *s) {
    int v = 0;
    for (int w = 1; w < CHD_WAYS; w++)
        if (s->stamp[w] < s->stamp[v]) v = w;
    return v;
}

// ---- hunk decoding ------------------------------------------------------------------------

// The reader's file handle for this CHD, opened on first need. A handle opened for another CHD
// (the reader moved on, or that CHD was closed since) is reopened, so hunks never come from the
// wrong file.
SDL_RWops *reader_file(chd_reader *r, int chd, const chd_file *f, const char *path) {
    // The generation is compared as well as the number, because a CHD number alone does not tell a
    // reopened CHD from the earlier one.
    if (r->file && (r->file_chd != chd || r->file_gen != f->gen)) {
        SDL_RWclose(r->file);
        r->file = nullptr;
    }
    if (!r->file && path) {
        r->file = platform_rw_open(path, "rb");
        r->file_chd = chd;
        r->file_gen = f->gen;
    }
    return r->file;
}

// Copies the 2,352 sector bytes of each 2,448-byte frame of a whole hunk into w.
void split_sectors(u8 *w, const u8 *hunk, u32 frames) {
    for (u32 i = 0; i < frames; i++)
        std::memcpy(w + size_t(i) * CHD_SECTOR_BYTES, hunk + size_t(i) * CHD_FRAME_BYTES,
                    CHD_SECTOR_BYTES);
}

// Allocated on first need, since only some hunk kinds pass through a whole-hunk buffer when the
// caller wants sectors alone. Its size is fixed by the first CHD, so a scratch must stay with the
// CHD it was set up for.
u8 *whole_buffer(chd_scratch *s, const chd_file *f) {
    if (!s->whole) s->whole = static_cast<u8 *>(std::malloc(f->hunk_bytes));
    return s->whole;
}

int check_crc32(const chd_file *f, u32 h, const u8 *o, u32 want) {
    // A set bit means the hunk has no CRC to compare and passes. For hunk 10 that is byte 1, bit
    // 2.
    if (f->no_crc && (f->no_crc[h / 8] & (1u << (h % 8)))) return 1;
    return crc32_of(o, f->hunk_bytes) == want;
}

void note_failure(const char *path, chd_reader *r, u32 h) {
    r->failures++;
    r->failed_hunk = h;
    // The count comes first in the condition so that it rises on every failure. Only the failure
    // that finds it at 0 can write the log line, so a badly damaged CHD does not flood the log.
    if (s_failures.fetch_add(1, std::memory_order_relaxed) == 0 && !r->owner_names)
        v3d_log("disc: %s: hunk %u does not decompress (a damaged CHD?)",
                v3d_path(path ? path : "?"), h);
}

} // namespace

// Clearing first lets chd_scratch_free run after a partial failure. The whole-hunk buffer and the
// LZMA and Zstandard decoders stay null until a hunk needs them.
int chd_scratch_init(chd_scratch *s, const chd_file *f) {
    std::memset(s, 0, sizeof *s);
    const size_t fr = f->frames_per_hunk;
    s->comp = static_cast<u8 *>(std::malloc(size_t(f->hunk_bytes) + 16));
    s->sub = static_cast<u8 *>(std::malloc(fr * CHD_SUBCODE_BYTES));
    // 588 sample pairs per sector (2,352 / 4) for two channels, as chd_flac requires. A hunk of 8
    // frames needs 9,408 samples.
    s->flac = static_cast<s32 *>(std::malloc(fr * 2 * 588 * sizeof(s32)));
    if (s->comp && s->sub && s->flac) return 1;
    chd_scratch_free(s);
    return 0;
}

void chd_scratch_free(chd_scratch *s) {
    std::free(s->comp);
    std::free(s->sub);
    std::free(s->flac);
    std::free(s->whole);
    chd_lzma_state_free(s->lzma);
    chd_zstd_free(s->zstd);
    std::memset(s, 0, sizeof *s);
}

// Decodes hunk h and returns 1, or 0 with w and o possibly half written. w receives the sector
// bytes; o, which may be null, receives the whole hunk with subcode. Checksums cover the whole
// hunk, so they are compared only when o is given. Sync and parity are likewise rebuilt only in o,
// while w keeps the sectors as the codec delivered them. No slot is touched here, only the
// scratch, reader and buffers passed in.
int chd_decode_hunk(int chd, const chd_file *f, chd_scratch *s, chd_reader *r, const char *path,
                    u32 h, u8 *w, u8 *o) {
    const u32 hb = f->hunk_bytes, fr = f->frames_per_hunk;
    const chd_map_entry *m = &f->map[h];
    for (int moves = 0; m->kind == CHD_KIND_SELF; moves++) {
        // Self references point only backwards (checked at opening), so this ends anyway.
        if (moves == 16 || m->offset >= h) return 0;
        // For a self reference the offset is a hunk number. From here on h is the target, so the
        // CRC and its no_crc bit are both taken from the target's entry.
        h = u32(m->offset);
        m = &f->map[h];
    }
    if (m->kind == CHD_KIND_PARENT) return 0;
    if (m->kind == CHD_KIND_ZERO) {
        std::memset(w, 0, size_t(fr) * CHD_SECTOR_BYTES);
        if (o) std::memset(o, 0, hb);
        return 1;
    }
    if (m->kind == CHD_KIND_MINI) {
        u8 *dst = o ? o : whole_buffer(s, f);
        if (!dst) return 0;
        u8 pat[8];
        // The offset field itself is the 8-byte pattern, high byte first: 0x0102030405060708
        // repeats as 01 02 03 up to 08.
        be32_store(pat, u32(m->offset >> 32));
        be32_store(pat + 4, u32(m->offset));
        for (u32 i = 0; i < hb; i += 8) std::memcpy(dst + i, pat, hb - i < 8 ? hb - i : 8);
        split_sectors(w, dst, fr);
        return !o || f->version >= 5 || check_crc32(f, h, o, m->crc);
    }
    SDL_RWops *rw = reader_file(r, chd, f, path);
    if (!rw) return 0;
    if (m->kind == CHD_KIND_NONE) {
        if (!chd_read_at(rw, m->offset, s->comp, hb)) return 0;
        split_sectors(w, s->comp, fr);
        if (!o) return 1;
        std::memcpy(o, s->comp, hb);
        if (f->version < 5) return check_crc32(f, h, o, m->crc);
        // A version 5 CHD with no first codec has its stored hunks accepted without a CRC
        // comparison.
        return !f->codecs[0] || chd_crc16(o, hb) == m->crc;
    }
    // Kinds 0 to 3 index the codec table, so anything larger has to be turned away before the
    // lookup.
    if (m->kind > 3) return 0;
    const u32 len = m->length; // at most the hunk bytes (checked at opening)
    if (len > hb || !chd_read_at(rw, m->offset, s->comp, len)) return 0;
    const u8 *in = s->comp;
    const u32 code = f->codecs[m->kind];
    const u32 sectors = fr * CHD_SECTOR_BYTES, subs = fr * CHD_SUBCODE_BYTES;
    const u8 *ecc = nullptr; // the ECC bitmap of CD-codec hunks

    if (code == CHD_CODEC_ZLIB) {
        // This codec compresses sectors and subcode interleaved in one stream, so everything must
        // be inflated even when only the sectors are wanted.
        u8 *dst = o ? o : whole_buffer(s, f);
        if (!dst || !chd_inflate(in, len, dst, hb)) return 0;
        split_sectors(w, dst, fr);
        return !o || check_crc32(f, h, o, m->crc);
    }
    if (code == CHD_CODEC_CDFL) {
        // There is no header or stored length: the FLAC decoder stops after the needed sample
        // pairs, and the bytes it used tell where the Deflate subcode begins.
        u32 used = chd_flac(in, len, w, fr * 588, s->flac);
        if (!used) return 0;
        if (!o) return 1;
        if (!chd_inflate(in + used, len - used, s->sub, subs)) return 0;
    } else if (code == CHD_CODEC_CDZL || code == CHD_CODEC_CDLZ || code == CHD_CODEC_CDZS) {
        // The header is one bitmap bit per frame, then the big-endian length of the sector stream.
        // With 8 frames of 2,448 bytes it takes 1 + 2 = 3 bytes; with 27 frames the hunk is 66,096
        // bytes, so it takes 4 + 3 = 7.
        const u32 ecc_bytes = (fr + 7) / 8, len_bytes = hb > 65535 ? 3 : 2;
        const u32 head = ecc_bytes + len_bytes;
        if (len < head) return 0;
        u32 slen = in[ecc_bytes] << 8 | in[ecc_bytes + 1];
        if (len_bytes == 3) slen = slen << 8 | in[ecc_bytes + 2];
        // Together with the check on head, this keeps the unsigned subtraction for sub_len from
        // wrapping.
        if (slen > len - head) return 0;
        const u8 *sec = in + head, *sub = sec + slen;
        const u32 sub_len = len - head - slen;
        if (code == CHD_CODEC_CDLZ) {
            // Created at the first hunk that needs it and kept in the scratch, so later hunks do
            // not allocate.
            if (!s->lzma && !(s->lzma = chd_lzma_state_new())) return 0;
            if (!chd_lzma(sec, slen, w, sectors, s->lzma)) return 0;
        } else if (code == CHD_CODEC_CDZL) {
            if (!chd_inflate(sec, slen, w, sectors)) return 0;
        } else {
            if (!s->zstd && !(s->zstd = chd_zstd_new())) return 0;
            if (!chd_zstd(s->zstd, sec, slen, w, sectors)) return 0;
        }
        if (!o) return 1;
        // Only "cdzs" has Zstandard subcode; the other two use Deflate for it. The decoder already
        // exists here because the sector stream went through it.
        if (code == CHD_CODEC_CDZS) {
            if (!chd_zstd(s->zstd, sub, sub_len, s->sub, subs)) return 0;
        } else if (!chd_inflate(sub, sub_len, s->sub, subs)) {
            return 0;
        }
        ecc = in;
    } else {
        return 0;
    }
    // The whole hunk: each frame's sector data and subcode, sync and parity rebuilt where the
    // ECC bitmap says so ("cdfl" has none).
    for (u32 i = 0; i < fr; i++) {
        u8 *dst = o + size_t(i) * CHD_FRAME_BYTES;
        std::memcpy(dst, w + size_t(i) * CHD_SECTOR_BYTES, CHD_SECTOR_BYTES);
        std::memcpy(dst + CHD_SECTOR_BYTES, s->sub + size_t(i) * CHD_SUBCODE_BYTES,
                    CHD_SUBCODE_BYTES);
        // Has to happen before the checksum below, which covers the rebuilt bytes.
        if (ecc && (ecc[i / 8] & (1u << (i % 8)))) ecc_rebuild(dst);
    }
    return f->version < 5 ? check_crc32(f, h, o, m->crc) : chd_crc16(o, hb) == m->crc;
}

// Frees the buffers but leaves the readers' slot numbers and file handles alone. slot_of and
// reader_file notice later that these no longer match.
void chd_slots_release(int chd) {
    for (int i = 0; i < CHD_MAX_SLOTS; i++)
        if (s_slots[i].owner && s_slots[i].chd == chd) slot_free(&s_slots[i]);
}

// Sets fields without releasing anything, so it is meant for a new reader or one whose handle and
// slot are already gone.
void chd_reader_init(chd_reader *r) {
    r->file = nullptr;
    r->slot = -1;
    r->file_chd = -1;
    r->file_gen = 0;
    r->failures = 0;
    r->failed_hunk = 0;
    r->owner_names = 0;
    r->ahead = nullptr;
}

// Keeps this reader's failures out of the log while still counting them. Closing the reader clears
// the setting.
void chd_reader_owner_names_failures(chd_reader *r) {
    r->owner_names = 1;
}

// The hunk number is the one requested, not the target of a self reference, and it means something
// only when the count is not 0.
u32 chd_reader_failures(const chd_reader *r, u32 *last_hunk) {
    if (last_hunk) *last_hunk = r->failed_hunk;
    return r->failures;
}

// Claims the slot and its buffers ahead of the first read, so a shortage shows up here as 0.
int chd_reader_bind(int chd, chd_reader *r) {
    const chd_file *f = chd_file_of(chd);
    return f && slot_of(r, chd, f) != nullptr;
}

// The reader is left as after chd_reader_init and can be used again.
void chd_reader_close(chd_reader *r) {
    chd_reader_ahead_stop(r);
    for (int i = 0; i < CHD_MAX_SLOTS; i++)
        if (s_slots[i].owner == r) slot_free(&s_slots[i]);
    if (r->file) SDL_RWclose(r->file);
    chd_reader_init(r);
}

// Returns the frame's 2,352 sector bytes inside the slot, or null on failure. The pointer holds
// only until the way is reused or the slot is freed. With 8 frames per hunk, frame 21 is frame 5
// of hunk 2, at byte 11,760 of its way.
const u8 *chd_frame(int chd, const char *path, chd_reader *r, u64 frame) {
    const chd_file *f = chd_file_of(chd);
    if (!f) return nullptr;
    u64 h64 = frame / f->frames_per_hunk;
    // Compared at 64 bits, before the number is narrowed.
    if (h64 >= f->hunk_count) return nullptr;
    const u32 h = u32(h64);
    const size_t at = size_t(frame % f->frames_per_hunk) * CHD_SECTOR_BYTES;
    chd_slot *s = slot_of(r, chd, f);
    if (!s) return nullptr;
    const size_t way_bytes = size_t(f->frames_per_hunk) * CHD_SECTOR_BYTES;
    // No new stamp is needed: last_hit changes only together with a fresh stamp, so this way is
    // already the newest.
    if (s->hunk[s->last_hit] == s64(h)) return s->ways + s->last_hit * way_bytes + at;
    for (int w = 0; w < CHD_WAYS; w++)
        if (s->hunk[w] == s64(h)) {
            s->stamp[w] = ++s->counter;
            s->last_hit = w;
            return s->ways + w * way_bytes + at;
        }
    int v = victim_way(s);
    s->hunk[v] = -1;
    u8 *wb = s->ways + v * way_bytes;
    // A hunk from the read ahead is taken if there is one; otherwise it is decoded here on the
    // caller's time.
    if (!chd_ahead_take(r, chd, h, 0, wb) &&
        !chd_decode_hunk(chd, f, &s->scratch, r, path, h, wb, nullptr)) {
        note_failure(path, r, h);
        return nullptr;
    }
    s->hunk[v] = h;
    s->stamp[v] = ++s->counter;
    s->last_hit = v;
    return wb + at;
}

// A decoder with its own file handle, scratch and one-hunk cache. It claims no slot and adds
// nothing to the failure counts.
struct chd_private {
    int chd;
    chd_reader file; // only its file handle is used
    chd_scratch scratch;
    u8 *sectors; // the sectors of the hunk decoded last
    s64 hunk;    // that hunk, -1 when none
};

chd_private *chd_private_new(int chd) {
    const chd_file *f = chd_file_of(chd);
    if (!f) return nullptr;
    // Zeroed memory lets chd_private_free clean up whichever later step fails.
    chd_private *p = static_cast<chd_private *>(std::calloc(1, sizeof(chd_private)));
    if (!p) return nullptr;
    p->chd = chd;
    p->hunk = -1;
    chd_reader_init(&p->file);
    p->sectors = static_cast<u8 *>(std::malloc(size_t(f->frames_per_hunk) * CHD_SECTOR_BYTES));
    if (!p->sectors || !chd_scratch_init(&p->scratch, f)) {
        chd_private_free(p);
        return nullptr;
    }
    return p;
}

void chd_private_free(chd_private *p) {
    if (!p) return;
    if (p->file.file) SDL_RWclose(p->file.file);
    chd_scratch_free(&p->scratch);
    std::free(p->sectors);
    std::free(p);
}

const u8 *chd_private_frame(chd_private *p, const char *path, u64 frame) {
    const chd_file *f = chd_file_of(p->chd);
    if (!f) return nullptr;
    const u64 h64 = frame / f->frames_per_hunk;
    if (h64 >= f->hunk_count) return nullptr;
    const size_t at = size_t(frame % f->frames_per_hunk) * CHD_SECTOR_BYTES;
    // Consecutive frames of one hunk cost a single decode. The number is dropped before decoding
    // because a failure leaves the buffer half written.
    if (p->hunk != s64(h64)) {
        p->hunk = -1;
        if (!chd_decode_hunk(p->chd, f, &p->scratch, &p->file, path, u32(h64), p->sectors, nullptr))
            return nullptr;
        p->hunk = s64(h64);
    }
    return p->sectors + at;
}

// Writes the complete hunk, hunk_bytes long, to out. The evicted way serves only as working space
// for the sectors and stays marked empty, because a hunk taken from the read ahead never fills it.
int chd_hunk_full(int chd, const char *path, chd_reader *r, u32 hunk, u8 *out) {
    const chd_file *f = chd_file_of(chd);
    if (!f || hunk >= f->hunk_count || !out) return 0;
    chd_slot *s = slot_of(r, chd, f);
    if (!s) return 0;
    int v = victim_way(s);
    s->hunk[v] = -1;
    u8 *wb = s->ways + v * size_t(f->frames_per_hunk) * CHD_SECTOR_BYTES;
    if (!chd_ahead_take(r, chd, hunk, 1, out) &&
        !chd_decode_hunk(chd, f, &s->scratch, r, path, hunk, wb, out)) {
        note_failure(path, r, hunk);
        return 0;
    }
    return 1;
}

// An unknown CHD or hunk gives the name "?" and leaves offset and length untouched.
void chd_hunk_info(int chd, u32 hunk, char *name, size_t name_size, u64 *offset, u32 *length) {
    const chd_file *f = chd_file_of(chd);
    const char *n = "?";
    if (f && hunk < f->hunk_count) {
        const chd_map_entry *m = &f->map[hunk];
        static const char *const kinds[] = {"none", "self", "parent", "mini", "zero"};
        if (m->kind <= 3) {
            const char *c = chd_codec_name(f->codecs[m->kind]);
            n = c ? c : "?";
        } else if (m->kind <= CHD_KIND_ZERO) {
            // The names must stay in the order of the kind constants from CHD_KIND_NONE on.
            n = kinds[m->kind - CHD_KIND_NONE];
        }
        if (offset) *offset = m->offset;
        if (length) *length = m->length & 0xFFFFFF;
    }
    if (name && name_size) {
        std::strncpy(name, n, name_size - 1);
        // strncpy adds no terminator when the name fills the buffer.
        name[name_size - 1] = 0;
    }
}

u32 chd_failures(void) {
    return s_failures.load(std::memory_order_relaxed);
}

// Also lets the next failure write the log line again.
void chd_failures_reset_for_test(void) {
    s_failures.store(0, std::memory_order_relaxed);
}
