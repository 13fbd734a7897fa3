// Opening CHD images of CDs: header, hunk map, track metadata; checksums shared with frame reads.
#include "disc/chd_local.h"

#include "host/file.h"
#include "host/log.h"

#include <SDL.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Opens CD images stored as CHD versions 3 to 5 and keeps up to CHD_MAX_FILES of them in this
// table, where a slot's index is the handle callers hold. chd_open drives one pass over a shared
// open_ctx: header first, then a size check of the map, the map itself, and last the track
// metadata. The order matters, because the map readers need the hunk count, hunk size and codecs
// from the header, and the track check needs the hunk totals. Each stage returns 1, or 0 with a
// message already written. A slot is marked open only once every stage has passed, so a half-built
// one is not reachable through chd_file_of.
chd_file g_chd_files[CHD_MAX_FILES];

namespace {

// ---- checksums ----------------------------------------------------------------------------

constexpr chd_crc16_tables k_crc16 = chd_crc16_make(0x1021);

// Takes the running CRC, so a long input can be fed in pieces: read_map_v5 passes its decoded
// entries in blocks and carries the result from one to the next.
u16 crc16_update(u16 crc, const u8 *p, size_t n) {
    return chd_crc16_run(k_crc16, crc, p, n);
}

// ---- open-time state ----------------------------------------------------------------------

struct open_ctx {
    // Owned by chd_open, which closes it on success and failure alike once the stages have run; no
    // stage may close it.
    SDL_RWops *rw;
    chd_file *f;
    chd_track_list *list;
    // May be null or have size 0, in which case failures are reported by the return value alone.
    char *msg;
    size_t msg_size;
    u64 file_size; // UINT64_MAX when unknown
    u64 map_offset;
    // Absolute file offset of the first metadata entry; read_tracks takes 0 to mean there is none.
    u64 meta_offset;
    u64 logical;
};

int fail(open_ctx *c, const char *fmt, ...) V3D_PRINTF(2, 3);

// Returns 0 whatever happens, so a stage can report and leave in one statement, "return
// fail(...)". A message too long for the buffer is cut but still terminated.
int fail(open_ctx *c, const char *fmt, ...) {
    if (c->msg && c->msg_size) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(c->msg, c->msg_size, fmt, ap);
        va_end(ap);
    }
    return 0;
}

// Whether len bytes at off lie inside the file (always true when its size is unknown).
int fits_file(const open_ctx *c, u64 off, u64 len) {
    // The length is compared with what remains after off instead of adding the two, so huge header
    // values cannot wrap. With a file of 1000 bytes, off 990 and len 20, 20 is more than the
    // remaining 10 and the range is refused. The first test keeps the subtraction from going below
    // zero.
    return c->file_size == UINT64_MAX || (off <= c->file_size && len <= c->file_size - off);
}

// The three tables share one index, the track type number. text_track finds it by name and
// chcd_tracks takes it straight from the record, so the order of the entries is part of the file
// format and must stay in step.
const char *const k_type_names[8] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                     "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
const u32 k_type_offset[8] = {0, 16, 8, 0, 0, 8, 24, 0};
const u32 k_type_bytes[8] = {2048, 2352, 2336, 2048, 2324, 2336, 2352, 2352};

// ---- header -------------------------------------------------------------------------------

int read_header(open_ctx *c) {
    u8 h[124];
    // Only 16 bytes are read at first, enough for the signature, length and version. The full read
    // waits until the length is known to be one of 124, 108 or 120, all of which fit h.
    if (!chd_read_at(c->rw, 0, h, 16) || std::memcmp(h, "MComprHD", 8) != 0)
        return fail(c, "not a CHD file");
    u32 hlen = be32_load(h + 8), version = be32_load(h + 12);
    if (!((version == 5 && hlen == 124) || (version == 4 && hlen == 108) ||
          (version == 3 && hlen == 120)))
        return fail(c, "a CHD of version %u, which is not read (3, 4 and 5 are)", version);
    if (!chd_read_at(c->rw, 0, h, hlen)) return fail(c, "cannot read its header");

    chd_file *f = c->f;
    f->version = version;
    u32 total_hunks = 0;
    if (version < 5) {
        u32 flags = be32_load(h + 16), compression = be32_load(h + 20);
        if (compression > 2)
            return fail(c, "a CHD compressed with codec %u, which is not read", compression);
        // Codes 1 and 2 both become zlib in slot 0, while 0 leaves the slot empty. Old images thus
        // share the codec array with version 5.
        f->codecs[0] = compression ? u32(CHD_CODEC_ZLIB) : 0u;
        total_hunks = be32_load(h + 24);
        c->logical = be64_load(h + 28);
        c->meta_offset = be64_load(h + 36);
        // In these versions the map follows the header directly; no field gives its position.
        c->map_offset = hlen;
        f->hunk_bytes = be32_load(h + (version == 3 ? 76 : 44));
        if (flags & 1) return fail(c, "a CHD that needs its parent CHD");
    } else {
        // The slot order must be kept: map kinds 0 to 3 in a compressed version 5 map are indexes
        // into this array.
        for (int i = 0; i < 4; i++) f->codecs[i] = be32_load(h + 16 + 4 * i);
        c->logical = be64_load(h + 32);
        c->map_offset = be64_load(h + 40);
        c->meta_offset = be64_load(h + 48);
        f->hunk_bytes = be32_load(h + 56);
        // These 20 bytes hold the parent's hash, so one nonzero byte is enough to show that the
        // image depends on another file.
        for (int i = 104; i < 124; i++)
            if (h[i]) return fail(c, "a CHD that needs its parent CHD");
        u32 unit = be32_load(h + 60);
        if (unit != CHD_FRAME_BYTES)
            return fail(c, "not a CD image (hunks of %u bytes, units of %u)", f->hunk_bytes, unit);
    }
    u32 hb = f->hunk_bytes;
    // Zero is refused before the modulo and the divisions below use it, and a hunk must hold a
    // whole number of frames for frames_per_hunk to be exact.
    if (hb == 0 || hb > CHD_MAX_HUNK_BYTES || hb % CHD_FRAME_BYTES != 0)
        return fail(c, "not a CD image (hunks of %u bytes, units of %u)", hb, CHD_FRAME_BYTES);
    // Unlike a bound by the format's own fields (up to 16.7 million hunks), one by what a CD
    // can hold: the map bought for a header stays within a CD image's.
    if (c->logical > CHD_MAX_LOGICAL_BYTES)
        return fail(c, "not a CD image (its header claims %llu bytes, more than a CD holds)",
                    static_cast<unsigned long long>(c->logical));
    // Rounds up without an addition that could overflow: 20000 logical bytes in hunks of 19584
    // give 1 + 1 = 2 hunks, the last one partly used.
    u64 hunks = c->logical / hb + (c->logical % hb != 0);
    // Versions 3 and 4 also store the hunk count, which must agree with the computed one. At least
    // one hunk is guaranteed from here on.
    if (hunks < 1 || (version < 5 && hunks != total_hunks)) return fail(c, "a damaged header");
    f->hunk_count = u32(hunks);
    f->frames_per_hunk = hb / CHD_FRAME_BYTES;

    // Codec names joined by spaces.
    char *text = c->list->codecs;
    size_t cap = sizeof c->list->codecs, used = 0;
    text[0] = 0;
    for (int i = 0; i < 4; i++) {
        u32 code = f->codecs[i];
        if (!code) continue;
        const char *name = chd_codec_name(code);
        if (!name) {
            char cc[5];
            for (int k = 0; k < 4; k++) {
                // The code is spelled from its top byte down, so 0x7A737464 reads "zstd".
                // Unprintable bytes and the quote mark become '?', which keeps the quoted message
                // readable.
                u8 ch = u8(code >> (24 - 8 * k));
                cc[k] = (ch >= 0x20 && ch < 0x7F && ch != '"') ? char(ch) : '?';
            }
            cc[4] = 0;
            return fail(c, "compressed with \"%s\", which is not a CD codec", cc);
        }
        int n = std::snprintf(text + used, cap - used, "%s%s", used ? " " : "", name);
        // snprintf returns the length it wanted, not what it wrote. Clamping to cap - used - 1
        // keeps used below cap, so the next cap - used cannot reach 0 or wrap.
        if (n > 0) used += size_t(n) < cap - used ? size_t(n) : cap - used - 1;
    }
    if (!used) std::snprintf(text, cap, "none");
    return 1;
}

// ---- maps ---------------------------------------------------------------------------------

// Reads the map's fixed-size entries in chunks and hands each to fn, which returns 0 for an
// entry that cannot be. 0, with the message set, when the map cannot be read or is damaged.
int each_entry(open_ctx *c, u32 size, int (*fn)(chd_file *f, u32 h, const u8 *e)) {
    chd_file *f = c->f;
    // A chunk holds whole entries: 256 of 16 bytes or 1024 of 4. With 600 entries of 16 bytes the
    // passes read 256, 256 and 88.
    const u32 n = f->hunk_count, per = 4096 / size;
    if (!fits_file(c, c->map_offset, u64(n) * size)) return fail(c, "cannot read its map");
    u8 buf[4096];
    for (u32 h = 0; h < n;) {
        u32 k = n - h < per ? n - h : per;
        if (!chd_read_at(c->rw, c->map_offset + u64(h) * size, buf, size_t(k) * size))
            return fail(c, "cannot read its map");
        // h advances together with i, so the outer loop needs no step of its own and fn receives
        // the hunk number in the whole map.
        for (u32 i = 0; i < k; i++, h++)
            if (!fn(f, h, buf + size * i)) return fail(c, "a damaged map");
    }
    return 1;
}

// Versions 3 and 4: offset, CRC-32, 24-bit length, flags with the entry type.
int entry_v34(chd_file *f, u32 h, const u8 *e) {
    chd_map_entry *m = &f->map[h];
    u8 flags = e[15];
    m->offset = be64_load(e);
    m->crc = be32_load(e + 8);
    m->length = 0;
    // One bit per hunk marks an entry whose stored CRC is not to be used; hunk 13 is bit 5 of byte
    // 1.
    if (flags & 0x10) f->no_crc[h / 8] |= u8(1u << (h % 8));
    switch (flags & 15) {
    case 1:
        m->kind = 0;
        // The low 16 bits are big-endian and the high 8 bits follow them: bytes 12 34 01 in hex
        // make 0x011234. A length above the hunk size marks the map as damaged.
        m->length = be16_load(e + 12) | (u32(e[14]) << 16);
        return m->length <= f->hunk_bytes;
    case 2: m->kind = CHD_KIND_NONE; return 1;
    case 3: m->kind = CHD_KIND_MINI; return 1;
    // Here offset is a hunk number, not a file position. It must name an earlier hunk, so
    // following such references goes strictly downwards and ends.
    case 4: m->kind = CHD_KIND_SELF; return m->offset < h;
    case 5: m->kind = CHD_KIND_PARENT; return 1;
    default: return 0;
    }
}

// Version 5 without codecs: the file offset in hunks, 0 for a hunk of zeros.
int entry_v5_raw(chd_file *f, u32 h, const u8 *e) {
    chd_map_entry *m = &f->map[h];
    u32 v = be32_load(e);
    // With hunks of 19584 bytes, a stored 3 means file offset 58752. The product is taken in 64
    // bits because it can exceed 32.
    m->offset = u64(v) * f->hunk_bytes;
    m->kind = v ? CHD_KIND_NONE : CHD_KIND_ZERO;
    m->length = v ? f->hunk_bytes : 0;
    m->crc = 0;
    return 1;
}

int read_map_v34(open_ctx *c) {
    chd_file *f = c->f;
    // Zero-filled, so every hunk counts as having a CRC until entry_v34 sets its bit; it must
    // therefore exist before each_entry runs. free_file releases it, also when a later stage
    // fails.
    f->no_crc = static_cast<u8 *>(std::calloc((f->hunk_count + 7) / 8, 1));
    if (!f->no_crc) return fail(c, "cannot read its map");
    return each_entry(c, 16, entry_v34);
}

// The compressed map read from the file a piece at a time, most significant bit first; bytes
// past its end read as zeros. ok turns 0 when a piece cannot be read.
struct map_bits {
    SDL_RWops *rw;
    u64 at, left; // the next piece's file offset, and the map's bytes after it
    size_t len, pos;
    // The low n bits are the unread ones. Bits above them are already used and are masked off on
    // reading, not cleared.
    u64 acc;
    u32 n;
    int ok;
    u8 p[4096];
};

inline u32 mb_byte(map_bits *b) {
    if (b->pos == b->len) {
        b->pos = b->len = 0;
        if (!b->left) return 0;
        size_t k = b->left < sizeof b->p ? size_t(b->left) : sizeof b->p;
        if (!chd_read_at(b->rw, b->at, b->p, k)) {
            b->ok = 0;
            // Dropping the rest makes later calls return zeros at once instead of trying the read
            // again. Decoding runs on harmlessly and read_map_v5 checks ok at the end.
            b->left = 0;
            return 0;
        }
        b->at += k;
        b->left -= k;
        b->len = k;
    }
    return b->p[b->pos++];
}

inline void mb_fill(map_bits *b, u32 need) {
    // Stops with at most need + 7 bits held. As need is no more than 32, that is 39 at most, and
    // the 64-bit accumulator loses no unread bit.
    while (b->n < need) {
        b->acc = (b->acc << 8) | mb_byte(b);
        b->n += 8;
    }
}
inline u32 mb_read(map_bits *b, u32 bits) {
    // A width of 0 is legal in the map header: the field then takes no bits and its value is 0.
    if (!bits) return 0;
    mb_fill(b, bits);
    b->n -= bits;
    return u32((b->acc >> b->n) & ((u64(1) << bits) - 1));
}
// Looks without consuming; map_symbol then takes off only the bits of the code it found. Near the
// end of the map the missing bits come in as zeros.
inline u32 mb_peek8(map_bits *b) {
    mb_fill(b, 8);
    return u32((b->acc >> (b->n - 8)) & 0xFF);
}

// The map's Huffman code over 16 symbols: a table by the next 8 bits of (symbol << 5) | length.
int map_huffman(map_bits *b, u16 *table) {
    u8 len[16];
    for (int i = 0; i < 16;) {
        u32 v = mb_read(b, 4);
        // A nibble of 1 is an escape, since length 1 itself is written as 1, 1. Otherwise the
        // escape is followed by a length and a repeat count less 3: nibbles 1, 0, 2 give five
        // symbols of length 0.
        if (v != 1) {
            len[i++] = u8(v);
            continue;
        }
        v = mb_read(b, 4);
        if (v == 1) {
            len[i++] = 1;
            continue;
        }
        u32 rep = mb_read(b, 4) + 3;
        // Checked before the run is written, as it could otherwise pass the end of len. With i at
        // 14 even the shortest run, 3, is refused.
        if (rep > u32(16 - i)) return 0;
        while (rep--) len[i++] = u8(v);
    }
    u32 count[33] = {};
    for (int i = 0; i < 16; i++) {
        // The lookup table is indexed by 8 bits, so a longer code could not be found in it.
        if (len[i] > 8) return 0;
        count[len[i]]++;
    }
    u32 start[33] = {};
    u32 next = 0;
    // Codes are assigned from the longest length to the shortest, halving the running total at
    // each step. For lengths 1, 2, 2 the two long codes start at 0 and leave next at 1, so the
    // codes are 1, 00 and 01. An odd total cannot be halved and means a damaged code.
    for (int l = 32; l > 0; l--) {
        u32 sum = next + count[l];
        if (l > 1 && (sum & 1)) return 0;
        start[l] = next;
        next = sum >> 1;
    }
    std::memset(table, 0, 256 * sizeof *table);
    for (int s = 0; s < 16; s++) {
        u32 l = len[s];
        if (!l) continue;
        u32 code = start[l]++;
        // Unlike a well-formed code, an over-full one would give codes wider than their length.
        if (code >= (1u << l)) return 0;
        // A short code fills every slot that begins with it: code 101 of length 3 takes entries
        // 160 to 191, whatever the next five bits are.
        u32 first = code << (8 - l), span = 1u << (8 - l);
        for (u32 k = 0; k < span; k++) table[first + k] = u16((s << 5) | l);
    }
    return 1;
}

inline u32 map_symbol(map_bits *b, const u16 *table) {
    // An entry of 163 means symbol 5 with length 3. An unassigned pattern has entry 0, which gives
    // symbol 0 and consumes nothing.
    u32 e = table[mb_peek8(b)];
    b->n -= e & 31;
    return e >> 5;
}

int read_map_v5(open_ctx *c) {
    chd_file *f = c->f;
    u32 n = f->hunk_count, hb = f->hunk_bytes;
    u8 mh[16];
    if (!chd_read_at(c->rw, c->map_offset, mh, 16)) return fail(c, "cannot read its map");
    u32 clen = be32_load(mh);
    // A 48-bit file offset, the place of the first hunk's data. Later offsets are not stored but
    // summed from the lengths.
    u64 first = (u64(be16_load(mh + 4)) << 32) | be32_load(mh + 6);
    u16 want_crc = be16_load(mh + 10);
    u32 len_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
    // The widths are bounded at 32 because mb_read returns 32 bits and the accumulator is sized
    // for that.
    if (clen > CHD_MAX_MAP_BYTES || len_bits > 32 || self_bits > 32 || parent_bits > 32)
        return fail(c, "a damaged map");
    if (!fits_file(c, c->map_offset + 16, clen)) return fail(c, "cannot read its map");
    // From here to the free below, errors must set ok and break instead of returning, or this
    // block would leak.
    map_bits *bp = static_cast<map_bits *>(std::malloc(sizeof(map_bits)));
    if (!bp) return fail(c, "not enough memory for its map");
    map_bits &b = *bp;
    b.rw = c->rw;
    b.at = c->map_offset + 16;
    b.left = clen;
    b.len = b.pos = 0;
    b.acc = 0;
    b.n = 0;
    b.ok = 1;
    u16 table[256];
    int ok = map_huffman(&b, table);
    chd_map_entry *map = f->map;
    // Kinds, with runs of the last kind.
    u32 last = 0;
    // The map is stored in two passes over one bit stream: all kinds first, then the fields of
    // each hunk. The second loop can start only when the first has read exactly the kinds of all n
    // hunks.
    for (u32 h = 0; ok && h < n;) {
        u32 sym = map_symbol(&b, table);
        u32 run;
        if (sym == 7) {
            run = 3 + map_symbol(&b, table);
        } else if (sym == 8) {
            u32 hi = map_symbol(&b, table);
            // Two symbols form the longer count, high part first: 2 and 5 give 19 + 32 + 5 = 56
            // repeats.
            run = 19 + 16 * hi + map_symbol(&b, table);
        } else {
            last = sym;
            run = 1;
        }
        // A run that goes past the last hunk is cut there, so it cannot write outside the map.
        for (; run && h < n; run--) map[h++].kind = u8(last);
    }
    // Lengths, offsets and CRCs; the map's own CRC runs over the decoded entries.
    u64 offset = first, last_self = 0, last_parent = 0;
    u16 crc = 0xFFFF;
    u8 rec[12 * 64];
    u32 nrec = 0;
    for (u32 h = 0; ok && h < n; h++) {
        chd_map_entry *m = &map[h];
        m->length = 0;
        m->crc = 0;
        switch (m->kind) {
        case 0:
        case 1:
        case 2:
        case 3:
            m->length = mb_read(&b, len_bits);
            m->crc = mb_read(&b, 16);
            // The kind is a codec slot, so an empty slot means no codec could unpack the hunk.
            if (!f->codecs[m->kind] || m->length > hb) ok = 0;
            m->offset = offset;
            // With first at 5000 and lengths of 100 and 80, the hunks lie at 5000 and 5100 and the
            // next stored one at 5180. Kinds that refer elsewhere leave the sum alone.
            offset += m->length;
            break;
        case CHD_KIND_NONE:
            m->length = hb;
            m->crc = mb_read(&b, 16);
            m->offset = offset;
            offset += hb;
            break;
        case CHD_KIND_SELF: m->offset = last_self = mb_read(&b, self_bits); break;
        case CHD_KIND_PARENT: m->offset = last_parent = mb_read(&b, parent_bits); break;
        // Kinds 9 to 13 are short forms that carry no field. With the last self reference at hunk
        // 20, kind 10 means 21, and a kind 9 after it means 21 again.
        case 10: last_self++; [[fallthrough]];
        case 9:
            m->kind = CHD_KIND_SELF;
            m->offset = last_self;
            break;
        case 11:
            m->kind = CHD_KIND_PARENT;
            // The same position in the parent, counted in frames: with 8 frames a hunk, hunk 5
            // refers to frame 40.
            m->offset = last_parent = u64(h) * hb / CHD_FRAME_BYTES;
            break;
        // Moves on by one hunk's worth of frames from the last parent reference, then shares the
        // assignment with kind 12.
        case 13: last_parent += hb / CHD_FRAME_BYTES; [[fallthrough]];
        case 12:
            m->kind = CHD_KIND_PARENT;
            m->offset = last_parent;
            break;
        default: ok = 0; break;
        }
        if (!ok) break;
        // As in versions 3 and 4, a self reference must point to an earlier hunk. This runs after
        // the switch so that it also covers the short forms.
        if (m->kind == CHD_KIND_SELF && m->offset >= h) {
            ok = 0;
            break;
        }
        u8 *r = rec + 12 * nrec;
        // The record takes the kind after rewriting, so a short form and its full form give the
        // same bytes: kind, 24-bit length, 48-bit offset, 16-bit CRC, all big-endian.
        r[0] = m->kind;
        r[1] = u8(m->length >> 16);
        r[2] = u8(m->length >> 8);
        r[3] = u8(m->length);
        for (int k = 0; k < 6; k++) r[4 + k] = u8(m->offset >> (40 - 8 * k));
        r[10] = u8(m->crc >> 8);
        r[11] = u8(m->crc);
        if (++nrec == 64) {
            crc = crc16_update(crc, rec, sizeof rec);
            nrec = 0;
        }
    }
    // Copied out because b lives in the block freed next. It is tested before ok, since a failed
    // read feeds in zeros that can look like damage.
    const int read_ok = b.ok;
    std::free(bp);
    if (!read_ok) return fail(c, "cannot read its map");
    if (!ok) return fail(c, "a damaged map");
    // Adds the records left over from the last incomplete block of 64.
    crc = crc16_update(crc, rec, 12 * size_t(nrec));
    if (crc != want_crc) return fail(c, "its map's CRC is wrong");
    return 1;
}

// ---- track list ---------------------------------------------------------------------------

constexpr u32 tag(const char s[5]) {
    // Builds the value be32_load gives for the same four characters in the file: "CHT2" is
    // 0x43485432.
    return (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u8(s[3]);
}

// Decimal digits at s (up to a separator), saturating; ok is 0 when there are none.
u32 parse_uint(const char *s, int *ok) {
    u64 v = 0;
    *ok = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        *ok = 1;
        v = v * 10 + u32(*s - '0');
        // Clamping at each digit keeps v * 10 + 9 within 64 bits however long the number is.
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
    }
    return u32(v);
}

// One text track entry. Returns 1, or 0 with the message set.
int text_track(open_ctx *c, char *text, u8 *seen, u8 *from_chcd) {
    // Parses "KEY:value" words separated by spaces, cutting the text in place. Unknown keys and
    // words without a colon are skipped; TRACK, TYPE and FRAMES are required.
    u32 track = 0, type = 0, frames = 0, pregap = 0, postgap = 0, pg_in = 0;
    int have_track = 0, have_type = 0, have_frames = 0, track_ok = 0;
    for (char *tok = text; *tok;) {
        while (*tok == ' ') tok++;
        if (!*tok) break;
        char *end = tok;
        while (*end && *end != ' ') end++;
        char saved = *end;
        *end = 0;
        char *colon = std::strchr(tok, ':');
        if (colon) {
            *colon = 0;
            const char *key = tok, *val = colon + 1;
            int ok;
            if (!std::strcmp(key, "TRACK")) {
                // A sign is accepted so that a negative number reads as out of range.
                int neg = *val == '-';
                track = parse_uint(val + neg, &ok);
                have_track = 1;
                track_ok = ok && !neg;
            } else if (!std::strcmp(key, "TYPE")) {
                have_type = 1;
                type = 8;
                for (u32 t = 0; t < 8; t++)
                    if (!std::strcmp(val, k_type_names[t])) type = t;
                if (type == 8) return fail(c, "a damaged track list");
            } else if (!std::strcmp(key, "FRAMES")) {
                frames = parse_uint(val, &ok);
                have_frames = 1;
            } else if (!std::strcmp(key, "PREGAP")) {
                pregap = parse_uint(val, &ok);
            } else if (!std::strcmp(key, "PGTYPE")) {
                // A leading V marks a pregap whose data is stored in the image.
                pg_in = val[0] == 'V';
            } else if (!std::strcmp(key, "POSTGAP")) {
                postgap = parse_uint(val, &ok);
            }
        }
        *end = saved;
        // The separator was put back just above, because a zero left there would end the outer
        // loop after the first word.
        tok = end;
    }
    // The range is tested before seen is indexed, and a track number that occurs twice is refused.
    if (!have_track || !have_type || !have_frames || !track_ok || track < 1 ||
        track > CHD_MAX_TRACKS || seen[track - 1])
        return fail(c, "a damaged track list");
    chd_track *t = &c->list->tracks[track - 1];
    t->number = track;
    t->type = type;
    t->data_offset = k_type_offset[type];
    t->frames = frames;
    t->pregap = pregap;
    t->pregap_in_image = pg_in;
    t->postgap = postgap;
    seen[track - 1] = 1;
    from_chcd[track - 1] = 0;
    // count is the highest number met, not how many tracks were read; read_tracks uses that to
    // find gaps.
    if (track > c->list->count) c->list->count = track;
    return 1;
}

// The fixed track records of the oldest images. extra[] receives each track's extra frames.
int chcd_tracks(open_ctx *c, const u8 *d, u8 *seen, u8 *from_chcd, u32 *extra) {
    u32 count = be32_load(d);
    // The byte order is not marked, so it is told from the count. A little-endian 3 read as
    // big-endian is 50331648, far above any track count, and switches every field to
    // little-endian.
    int le = count > CHD_MAX_TRACKS;
    auto rd = [le](const u8 *p) { return le ? le32_load(p) : be32_load(p); };
    count = rd(d);
    if (count < 1 || count > CHD_MAX_TRACKS) return fail(c, "a damaged track list");
    for (u32 n = 1; n <= count; n++) {
        // After the 4-byte count come records of 24 bytes. The caller's 2380 bytes are the count
        // and 99 records.
        const u8 *r = d + 4 + 24 * (n - 1);
        u32 type = rd(r);
        if (type > 7) return fail(c, "a damaged track list");
        chd_track *t = &c->list->tracks[n - 1];
        std::memset(t, 0, sizeof *t);
        t->number = n;
        t->type = type;
        t->data_offset = k_type_offset[type];
        t->frames = rd(r + 16);
        extra[n - 1] = rd(r + 20);
        seen[n - 1] = 1;
        from_chcd[n - 1] = 1;
    }
    if (count > c->list->count) c->list->count = count;
    return 1;
}

int read_tracks(open_ctx *c) {
    chd_track_list *list = c->list;
    if (!c->meta_offset) return fail(c, "not a CD image (no track list)");
    u8 seen[CHD_MAX_TRACKS] = {}, from_chcd[CHD_MAX_TRACKS] = {};
    u32 extra[CHD_MAX_TRACKS] = {};
    u64 off = c->meta_offset;
    // Metadata is a linked list ended by offset 0. The bound ends the walk even if the links form
    // a loop.
    for (int i = 0; i < 4096 && off; i++) {
        u8 eh[16];
        if (!chd_read_at(c->rw, off, eh, 16)) break;
        u32 t = be32_load(eh);
        // The top byte of this word is not part of the length and is masked off.
        u32 len = be32_load(eh + 4) & 0xFFFFFF;
        u64 data = off + 16;
        u64 next = be64_load(eh + 8);
        if (t == tag("CHT2") || t == tag("CHTR")) {
            char text[256];
            // At most 255 bytes are kept, leaving room for the terminating zero that text_track
            // relies on.
            u32 k = len < 255 ? len : 255;
            if (!chd_read_at(c->rw, data, text, k)) break;
            text[k] = 0;
            if (!text_track(c, text, seen, from_chcd)) return 0;
        } else if (t == tag("CHCD") && len >= 2380) {
            u8 d[2380];
            if (chd_read_at(c->rw, data, d, sizeof d) && !chcd_tracks(c, d, seen, from_chcd, extra))
                return 0;
            break; // the fixed list is the whole track list
        } else if (t == tag("CHGD") || t == tag("CHGT")) {
            return fail(c, "a HV-ROM (Lumenquay) image");
        }
        off = next;
    }
    if (list->count == 0) return fail(c, "not a CD image (no track list)");
    // If only tracks 1 and 3 were listed, count is 3 and this names track 2.
    for (u32 n = 1; n <= list->count; n++)
        if (!seen[n - 1]) return fail(c, "track %d is missing from its track list", int(n));
    // First CHD frames: text tracks are stored padded to a multiple of 4 frames.
    u64 start = 0;
    for (u32 n = 1; n <= list->count; n++) {
        chd_track *t = &list->tracks[n - 1];
        // The sum is kept wide, so huge frame counts cannot wrap past the checks.
        if (start > 0xFFFFFFFFu) return fail(c, "its tracks are longer than its data");
        t->first_frame = u32(start);
        // A text track of 1001 frames takes up 1004, while a fixed record states its own extra
        // frames and is not rounded.
        start += from_chcd[n - 1] ? u64(t->frames) + extra[n - 1] : (u64(t->frames) + 3) / 4 * 4;
    }
    const chd_track *lt = &list->tracks[list->count - 1];
    // Uses the last track's frames without padding, so an image that ends right after its data
    // passes. Starts never decrease, and the sum is made in 64 bits.
    u64 end = u64(lt->frames) + lt->first_frame;
    if (end * CHD_FRAME_BYTES > u64(c->f->hunk_count) * c->f->hunk_bytes)
        return fail(c, "its tracks are longer than its data");
    return 1;
}

// Whether the map the header describes lies inside the file, checked before the map's memory
// is had: its entries (versions 3 and 4, and version 5 without codecs) or its compressed form.
int map_fits(open_ctx *c) {
    const chd_file *f = c->f;
    if (f->version < 5 || !f->codecs[0]) {
        // Must match the entry sizes that chd_open and read_map_v34 pass to each_entry.
        const u64 size = f->version < 5 ? 16 : 4;
        return fits_file(c, c->map_offset, u64(f->hunk_count) * size)
                   ? 1
                   : fail(c, "cannot read its map");
    }
    u8 mh[16];
    // This reads the map's own 16-byte header just for its compressed length; read_map_v5 reads it
    // again for the other fields.
    if (!chd_read_at(c->rw, c->map_offset, mh, 16)) return fail(c, "cannot read its map");
    const u32 clen = be32_load(mh);
    if (clen > CHD_MAX_MAP_BYTES) return fail(c, "a damaged map");
    return fits_file(c, c->map_offset + 16, clen) ? 1 : fail(c, "cannot read its map");
}

// Why the file at path was not opened, as the open's message.
void open_failure(open_ctx *c, const char *path, const file_check *check) {
    // Tested first because without a path the check was not filled in and must not be read.
    if (!path) {
        fail(c, "cannot open it: no file is named");
        return;
    }
    char why[128];
    switch (check->kind) {
    case FILE_KIND_MISSING: fail(c, "cannot open it: %s", std::strerror(ENOENT)); break;
    case FILE_KIND_UNREADABLE:
        // When no error code was recorded, EIO stands in, so the message does not describe error
        // 0.
        fail(c, "cannot open it: %s", std::strerror(check->err ? check->err : EIO));
        break;
    case FILE_KIND_TOO_LARGE:
        fail(c, "not a CD image: it has %llu bytes, more than the CHD of a CD can have (%llu)",
             static_cast<unsigned long long>(check->size),
             static_cast<unsigned long long>(check->limit));
        break;
    default:
        fail(c, "it %s, not a CHD file: name the CHD image file itself",
             file_check_text(check, why, sizeof why));
        break;
    }
}

// Works on a slot at any stage, as unset pointers are null and free accepts them. gen is left
// alone, so the slot's count survives into its next use.
void free_file(chd_file *f) {
    std::free(f->map);
    std::free(f->no_crc);
    f->map = nullptr;
    f->no_crc = nullptr;
    f->open = 0;
}

} // namespace

// ---- shared helpers -----------------------------------------------------------------------

u16 chd_crc16(const u8 *p, size_t n) {
    return crc16_update(0xFFFF, p, n);
}

// Sixteen bytes a step, each through the table of its distance from the end of the step.
u16 chd_crc16_run(const chd_crc16_tables &tables, u16 start, const u8 *p, size_t n) {
    const auto &t = tables.t;
    u32 crc = start;
    while (n >= 16) {
        // The running CRC is folded into the first two bytes of the step. All sixteen lookups then
        // depend only on a and b and can simply be XORed together.
        u64 a = be64_load(p) ^ (u64(crc) << 48), b = be64_load(p + 8);
        crc = u32(t[15][a >> 56]) ^ t[14][(a >> 48) & 0xFF] ^ t[13][(a >> 40) & 0xFF] ^
              t[12][(a >> 32) & 0xFF] ^ t[11][(a >> 24) & 0xFF] ^ t[10][(a >> 16) & 0xFF] ^
              t[9][(a >> 8) & 0xFF] ^ t[8][a & 0xFF] ^ t[7][b >> 56] ^ t[6][(b >> 48) & 0xFF] ^
              t[5][(b >> 40) & 0xFF] ^ t[4][(b >> 32) & 0xFF] ^ t[3][(b >> 24) & 0xFF] ^
              t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
        p += 16;
        n -= 16;
    }
    while (n--) crc = ((crc << 8) & 0xFFFF) ^ t[0][(crc >> 8) ^ *p++];
    return u16(crc);
}

const char *chd_codec_name(u32 code) {
    switch (code) {
    case CHD_CODEC_ZLIB: return "zlib";
    case CHD_CODEC_CDZL: return "cdzl";
    case CHD_CODEC_CDLZ: return "cdlz";
    case CHD_CODEC_CDZS: return "cdzs";
    case CHD_CODEC_CDFL: return "cdfl";
    default: return nullptr;
    }
}

int chd_read_at(SDL_RWops *rw, u64 off, void *buf, size_t len) {
    // Keeps off + len within the signed 64-bit range that SDL seeks use.
    if (off > u64(INT64_MAX) - len) return 0;
    if (SDL_RWseek(rw, Sint64(off), RW_SEEK_SET) != Sint64(off)) return 0;
    size_t got = 0;
    // A read may return fewer bytes than asked, so it goes on until len is reached. Getting 0
    // means the end or an error; buf may then be partly filled.
    while (got < len) {
        size_t n = SDL_RWread(rw, static_cast<u8 *>(buf) + got, 1, len - got);
        if (n == 0) return 0;
        got += n;
    }
    return 1;
}

// The gate for handles from callers: out-of-range numbers and closed slots both give null.
chd_file *chd_file_of(int chd) {
    if (chd < 0 || chd >= CHD_MAX_FILES || !g_chd_files[chd].open) return nullptr;
    return &g_chd_files[chd];
}

u32 chd_type_data_bytes(u32 type) {
    return type < 8 ? k_type_bytes[type] : 0;
}
u32 chd_type_data_offset(u32 type) {
    return type < 8 ? k_type_offset[type] : 0;
}
const char *chd_type_name(u32 type) {
    return type < 8 ? k_type_names[type] : "?";
}

// ---- open and close -----------------------------------------------------------------------

int chd_open(const char *path, chd_track_list *list, char *msg, size_t msg_size) {
    // Cleared before anything can fail, so the caller gets an empty list with every error.
    std::memset(list, 0, sizeof *list);
    if (msg && msg_size) msg[0] = 0;
    open_ctx c = {};
    c.list = list;
    c.msg = msg;
    c.msg_size = msg_size;
    int num = -1;
    for (int i = 0; i < CHD_MAX_FILES; i++)
        if (!g_chd_files[i].open) {
            num = i;
            break;
        }
    if (num < 0) {
        fail(&c, "too many CHD files open");
        return -1;
    }
    chd_file *f = &g_chd_files[num];
    // The generation count is carried across the clearing and raised only on success, so two files
    // opened in turn in the same slot have different values.
    u32 gen = f->gen;
    std::memset(f, 0, sizeof *f);
    f->gen = gen;
    c.f = f;
    // Only a regular file of at most a CD image's size is opened: a pipe would stall the
    // start for good, a device or an endless file would feed the reader without end.
    file_check check;
    c.rw = path ? platform_rw_open_regular(path, CHD_MAX_FILE_BYTES, &check) : nullptr;
    if (!c.rw) {
        open_failure(&c, path, &check);
        return -1;
    }
    Sint64 size = SDL_RWsize(c.rw);
    // SDL gives a negative size when it cannot tell; the marker makes fits_file accept any range,
    // and the reads themselves then find the end.
    c.file_size = size >= 0 ? u64(size) : UINT64_MAX;

    int ok = read_header(&c);
    if (ok) ok = map_fits(&c);
    if (ok) {
        // Not cleared, so the map reader chosen below has to fill every entry; when one stops
        // early the whole map is thrown away.
        f->map = static_cast<chd_map_entry *>(
            std::malloc(size_t(f->hunk_count) * sizeof(chd_map_entry)));
        if (!f->map) ok = fail(&c, "not enough memory for its map");
    }
    if (ok) {
        if (f->version < 5)
            ok = read_map_v34(&c);
        else if (!f->codecs[0])
            ok = each_entry(&c, 4, entry_v5_raw);
        else
            ok = read_map_v5(&c);
    }
    if (ok) ok = read_tracks(&c);
    // The stream is needed only while opening, and it is closed here before the result is looked
    // at, which covers both outcomes.
    SDL_RWclose(c.rw);
    if (!ok) {
        free_file(f);
        // Tracks may have been stored before a later check failed; they are wiped so that only the
        // message is left.
        std::memset(list, 0, sizeof *list);
        return -1;
    }
    f->open = 1;
    f->gen = gen + 1;
    list->version = f->version;
    list->hunk_bytes = f->hunk_bytes;
    list->hunk_count = f->hunk_count;
    list->frames_per_hunk = f->frames_per_hunk;
    return num;
}

void chd_close(int chd) {
    chd_file *f = chd_file_of(chd);
    if (!f) return;
    // Runs while the slot is still open and its map still allocated; free_file then takes both
    // away.
    chd_slots_release(chd);
    free_file(f);
}
