// The upload mapper: the game's VRAM transfers matched to the cartridge's art and copied into
// the look's video memory, with the copy primitives and the hero's frame and shadow formats.
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/regs.h"
#include "game/records/obj_slot.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 SHARED_ART = 0x00207DFE; // start of the shared art area, also "unset" in a cell
constexpr u32 SHARED_ART_BYTES = 0x10000;
constexpr u32 HERO_FRAMES = 0x100000;  // the hero's frame index
constexpr u32 SHADOW_INDEX = 0x127650; // signed word per frame / 2
constexpr u32 SHADOW_UNITS = 0x1255B0; // unit numbers
constexpr u32 SHADOW_ART = 0x2660F4;   // 8-byte units
constexpr u32 CART_DESCS = 0x280E8;    // the cartridge's object descriptors by type code
constexpr u32 HERO_BUF = 8192;
constexpr u32 HERO_BUF_WORDS = HERO_BUF / 2;
constexpr u32 BIRD_ART = 0x135B74, BIRD_ART_END = 0x13C373, BIRD_ART_STEP = 0x1A00;
constexpr u32 RECOLOUR_A = 0xD84FE, RECOLOUR_B = 0xDCCFE, RECOLOUR_END = 0xDD8FD;
constexpr int XART_MAX = 16;

// The zone's fixed and animated art: kind 0 a range of the shared area (extra: the least
// offset into it), 1 a pointer cell of the game (extra: its address), 2 animated (extra: the
// mask on the animation counter), 3 fixed.
struct zone_art {
    u8 zone, kind;
    u16 dst;
    u32 offset, extra;
};
constexpr zone_art ZONE_ART[] = {
    {1, 0, 0x1100, 0x0D84FE, 0},          {1, 0, 0x1500, 0x0D84FE, 0},
    {1, 0, 0x1300, 0x0D84FE, 0x3000},     {1, 0, 0x1300, 0x0DCCFE, 0},
    {1, 0, 0x18A0, 0x0D84FE, 0},          {1, 0, 0x03A0, 0x0D84FE, 0},
    {1, 2, 0xDB80, 0x0A147C, 0x3FF},      {1, 1, 0xDB00, 0x0A187C, 0x0608A1B4},
    {2, 1, 0x0720, 0x0DEAFE, 0x0608A2B8}, {2, 1, 0x0FA0, 0x0DEAFE, 0x0608A2B8},
    {2, 1, 0xDB00, 0x0A207C, 0x0608A1B8}, {3, 0, 0x0BA0, 0x0E7BFE, 0},
    {3, 0, 0x0BE0, 0x0E7BFE, 0},          {3, 0, 0x0540, 0x0E7BFE, 0},
    {3, 2, 0x1880, 0x0A4A7C, 0x3FF},      {4, 0, 0x08A0, 0x0E3FFE, 0},
    {4, 0, 0x0FA0, 0x0E3FFE, 0},          {4, 0, 0x0120, 0x0E3FFE, 0},
    {4, 1, 0xDB00, 0x0A427C, 0x0608A1CC}, {4, 2, 0xDB80, 0x0A3E7C, 0x3FF},
    {5, 1, 0x12C0, 0x0DFAFE, 0x0608A2BC}, {5, 3, 0x0C60, 0x0DFDFE, 0},
    {5, 1, 0xDB80, 0x0A2E7C, 0x0608A1C0}, {5, 1, 0xDB00, 0x0A367C, 0x0608A1C4},
    {6, 0, 0x0860, 0x0DD8FE, 0},          {6, 0, 0x1140, 0x0DD8FE, 0},
    {6, 1, 0xDB80, 0x0A287C, 0x0608A1BC}, {7, 0, 0x0FA0, 0x0DD8FE, 0},
    {7, 1, 0xDC00, 0x0A507C, 0x0608A1D8}, {7, 1, 0xDB80, 0x0A287C, 0x0608A1BC},
    {7, 2, 0xDB00, 0x0A4E7C, 0x1FE},
};
static_assert(sizeof ZONE_ART / sizeof ZONE_ART[0] == 31);

// Nibble maps of the extended edition's recolouring of the first zone's art.
constexpr u8 RECOLOUR_MAP_A[16] = {0, 5, 5, 4, 3, 2, 1, 15, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr u8 RECOLOUR_MAP_B[16] = {0, 5, 4, 4, 3, 2, 1, 15, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr u8 BIRD_LINES[4] = {2, 2, 3, 1};

struct xart {
    u32 addr, length;
    const u8 *art;
};

// Per process: the port's extra blocks. Per act: the art blocks and frame counts.
xart s_xart[XART_MAX];
int s_nxart;
pel_gfx_blob s_blobs[PEL_GFX_BLOBS];
u32 s_blob_addr[PEL_GFX_BLOBS]; // the blocks' game addresses alone, for a compact search
int s_nblobs;
// Per 64 KiB page of game addresses, the number of blocks below it (valid once sorted).
u16 s_page_start[0x10001];
// Per sorted block, the last address (address + length - 1) reached by it or by any block
// before it (valid once sorted; 0 while none reaches anything).
u32 s_blob_reach[PEL_GFX_BLOBS];
int s_indexed;

// The sorted blocks once more, as a hash of 4 KiB buckets of game addresses: each bucket that
// any block reaches holds the pieces of it that have one answer (the block found, or none), so
// a source is found with one probe of one cache line instead of a search of dependent reads.
// A bucket of more pieces than a slot holds is marked crowded and left to the search.
constexpr int BUCKET_SHIFT = 12;
constexpr int BUCKET_PIECES = 4;
constexpr int BUCKET_SLOTS = 8192;                     // a power of two, at most half of them used
constexpr u32 BUCKET_EMPTY = ~0u;                      // buckets are below 2^20
constexpr u16 PIECE_START = (1u << BUCKET_SHIFT) - 1;  // in at: the start within the bucket
constexpr u16 PIECE_UNUSED = 1u << BUCKET_SHIFT;       // an unused slot: starts past the bucket
constexpr u16 PIECE_FROM = PIECE_START | PIECE_UNUSED; // the start of a piece or of an unused slot
constexpr u16 PIECE_ODD = 0x4000;                      // the block's game address is odd
constexpr u16 PIECE_NONE = 0x8000;                     // no block holds the piece

// Half a cache line: a piece's answer for a source src is base + src / 2, less one when src is
// even and the block's address odd (so base is the block's offset less its address / 2).
struct alignas(32) blob_bucket {
    u32 key;               // the bucket (game address >> BUCKET_SHIFT), or BUCKET_EMPTY
    u8 n;                  // pieces, the first from the bucket's start; 0: crowded
    u16 at[BUCKET_PIECES]; // in rising order of their starts, the unused ones last
    u32 base[BUCKET_PIECES];
};
static_assert(sizeof(blob_bucket) == 32);
blob_bucket s_buckets[BUCKET_SLOTS];
int s_hashed; // the buckets hold the sorted blocks

// Pieces of the game addresses, at most one from each block start and end: the first address
// and the block found there (-1 for none), scratch for pel_blobs_sort.
u64 s_piece_at[2 * PEL_GFX_BLOBS + 1];
int s_piece_blob[2 * PEL_GFX_BLOBS + 1];
int s_heap[PEL_GFX_BLOBS];
u16 s_desc_frames[PEL_GFX_TYPES];
int s_log = -1; // "pel-log", read at the first transfer
u8 s_hero[HERO_BUF];

// Sets the line bytes of the tiles bytes at vram touched (modulo the 2048 tiles) to line.
inline void set_lines(u32 vram, u32 bytes, u8 line) {
    const u32 first = vram / 32;
    u32 n = (vram + bytes + 31) / 32 - first;
    if (n > PEL_GFX_TILES) n = PEL_GFX_TILES;
    const u32 at = first % PEL_GFX_TILES, to_end = PEL_GFX_TILES - at;
    if (n <= 16 && at + 16 <= PEL_GFX_TILES) {
        // The common transfer of a few tiles: sixteen bytes read, the first n of them set,
        // without a branch on n (whose lengths come in no order a predictor could learn).
        u8 *d = g_pel_line + at;
        u64 old[2];
        std::memcpy(old, d, 16);
        const u64 w = 0x0101010101010101ull * line;
        const u64 lo = n >= 8 ? ~0ull : (1ull << (8 * n)) - 1;
        const u64 hi = n >= 16 ? ~0ull : n <= 8 ? 0 : (1ull << (8 * (n - 8))) - 1;
        // Per byte, so that the host's byte order does not matter: byte k of lo is set for k < n.
        if constexpr (std::endian::native == std::endian::little) {
            old[0] = (old[0] & ~lo) | (w & lo);
            old[1] = (old[1] & ~hi) | (w & hi);
            std::memcpy(d, old, 16);
        } else {
            for (u32 i = 0; i < n; i++) d[i] = line;
        }
        return;
    }
    // At most two runs: up to the last tile, then on from the first.
    std::memset(g_pel_line + at, line, n < to_end ? n : to_end);
    if (n > to_end) std::memset(g_pel_line, line, n - to_end);
}

// Copies bytes into the video memory at an even address, wrapping at 64 KiB.
inline void vram_copy(u32 vram, const u8 *src, u32 bytes) {
    vram &= 0xFFFE;
    g_pel_vram_version++;
    if (bytes <= PEL_GFX_VRAM - vram) {
        std::memcpy(g_pel_vram + vram, src, bytes); // the common transfer: no wrap
        set_lines(vram, bytes, PEL_GFX_LINE_USER);
        return;
    }
    u32 at = vram;
    u32 left = bytes;
    while (left) {
        u32 n = std::min(left, PEL_GFX_VRAM - at);
        std::memcpy(g_pel_vram + at, src, n);
        src += n;
        left -= n;
        at = 0;
    }
    set_lines(vram, bytes, PEL_GFX_LINE_USER);
}

int log_level(void) {
    if (s_log < 0) {
        const char *v = platform_arg("pel-log");
        s_log = v ? std::atoi(v) : 0;
    }
    return s_log;
}

// The object frame rule: the cartridge offset of the current object's frame art, or 0.
u32 object_frame_art(u32 slot, u32 words, u32 src) {
    const u32 base = gt_at(GT_obj_slot, 0);
    if (slot < base || slot - base >= OBJ_SLOT_COUNT * OBJ_SLOT_SIZE) return 0;
    if ((slot - base) % OBJ_SLOT_SIZE) return 0;
    const u32 c = mem_r16(slot + OBJ_SLOT_TYPE);
    const u32 fr = mem_r16(slot + OBJ_SLOT_FRAME_SHOWN);
    if (c > 0x1C3 || (fr & 3) || fr / 4 >= s_desc_frames[c / 4]) return 0;
    const u32 desc = mem_r32(slot + OBJ_SLOT_DESC);
    if (desc != mem_r32(mem_r32(GV_obj_type_table_ptr.addr) + c)) return 0;
    const u32 f = desc + mem_r32(desc + 0x10 + fr);
    if (mem_r16(f + 0xE) != words) return 0;
    if (f + 0x10 + static_cast<u32>(static_cast<s32>(mem_rs16(f + 0xC))) != src) return 0;
    const u32 p = pel_r32(CART_DESCS + c);
    const u32 q = p + pel_r32(p + 0x10 + fr);
    if (q > 0x3FFFFF - 0x12 || pel_r16(q + 0xE) != words) return 0;
    return q + 0x10 + static_cast<u32>(static_cast<s32>(static_cast<s16>(pel_r16(q + 0xC))));
}

// The zone art entries' destinations as bits per 32-byte tile: most transfers go elsewhere.
struct zone_dst_bits {
    u64 bits[PEL_GFX_VRAM / 32 / 64];
    constexpr zone_dst_bits() : bits() {
        for (const zone_art &z : ZONE_ART) bits[z.dst / 32 / 64] |= u64{1} << (z.dst / 32 % 64);
    }
};
constexpr zone_dst_bits ZONE_DST;

// Per zone (0 to 15), the first of its zone art entries (the table runs in zone order).
struct zone_first {
    u8 at[17];
    constexpr zone_first() : at() {
        u32 k = 0;
        for (u32 zone = 0; zone <= 16; zone++) {
            while (k < sizeof ZONE_ART / sizeof ZONE_ART[0] && ZONE_ART[k].zone < zone) k++;
            at[zone] = static_cast<u8>(k);
        }
    }
};
constexpr zone_first ZONE_FIRST;
static_assert([] {
    for (u32 k = 1; k < sizeof ZONE_ART / sizeof ZONE_ART[0]; k++)
        if (ZONE_ART[k].zone < ZONE_ART[k - 1].zone) return false;
    return true;
}());

// 1 when dst is one of the zone art entries' destinations.
inline bool zone_dst(u32 dst) {
    return dst < PEL_GFX_VRAM && dst % 32 == 0 &&
           (ZONE_DST.bits[dst / 32 / 64] >> (dst / 32 % 64) & 1);
}

// The zone art rule: the cartridge offset, or 0.
u32 zone_art_offset(u32 src, u32 dst) {
    if (!zone_dst(dst)) return 0;
    const u32 zone = gv_rd(GV_map_layout) >> 12;
    const u32 r = src - SHARED_ART;
    for (u32 k = ZONE_FIRST.at[zone]; k < ZONE_FIRST.at[zone + 1]; k++) {
        const zone_art &z = ZONE_ART[k];
        if (z.dst != dst) continue;
        switch (z.kind) {
        case 0:
            if (r < SHARED_ART_BYTES && r >= z.extra) return z.offset + r;
            break;
        case 1: {
            const u32 v = mem_r32(z.extra);
            if (v != SHARED_ART && src - v <= 0x1FFFF) return z.offset + (src - v) / 2;
            if (r < SHARED_ART_BYTES) return z.offset + r;
            break;
        }
        case 2: return z.offset + ((static_cast<u16>(gv_rd(GV_art_anim_offset)) >> 1) & z.extra);
        default: return z.offset;
        }
    }
    return 0;
}

inline u32 bucket_hash(u32 bucket) {
    return (bucket * 0x9E3779B1u) >> (32 - 13);
}
static_assert(BUCKET_SLOTS == 1 << 13);

// The bucket's slot: its own, or the empty one where it would go.
blob_bucket *bucket_slot(u32 bucket) {
    u32 h = bucket_hash(bucket);
    while (s_buckets[h].key != bucket && s_buckets[h].key != BUCKET_EMPTY)
        h = (h + 1) & (BUCKET_SLOTS - 1);
    return &s_buckets[h];
}

// Adds piece k, from from on, to from's bucket; 0 when the slots are full.
int bucket_add(u64 from, int k, int *used) {
    blob_bucket *b = bucket_slot(u32(from >> BUCKET_SHIFT));
    if (b->key == BUCKET_EMPTY) {
        if (*used >= BUCKET_SLOTS / 2) return 0;
        ++*used;
        b->key = u32(from >> BUCKET_SHIFT);
        b->n = 0;
        for (u16 &a : b->at) a = PIECE_UNUSED;
        if (from & ((1u << BUCKET_SHIFT) - 1)) {
            // The bucket's start lies before every block that reaches into it.
            b->at[0] = PIECE_NONE;
            b->base[0] = 0;
            b->n = 1;
        }
    } else if (b->n == 0) {
        return 1; // crowded
    }
    if (b->n == BUCKET_PIECES) {
        b->n = 0;
        return 1;
    }
    static_assert(BUCKET_PIECES == 4); // bucket_offset counts the starts of slots 1 to 3
    const int j = s_piece_blob[k];
    const u16 start = u16(from & PIECE_START);
    if (j < 0) {
        b->at[b->n] = start | PIECE_NONE;
        b->base[b->n] = 0;
    } else {
        b->at[b->n] = start | (s_blobs[j].addr & 1 ? PIECE_ODD : 0);
        b->base[b->n] = s_blobs[j].offset - (s_blobs[j].addr >> 1);
    }
    b->n++;
    return 1;
}

// Cuts the sorted blocks into pieces with one answer each (the last block in sorted order that
// holds the piece) and files them in the buckets; s_hashed stays 0 when they do not fit.
void blobs_hash(void) {
    s_hashed = 0;
    for (blob_bucket &b : s_buckets) b.key = BUCKET_EMPTY;
    // Every block start and end, in order, each once.
    int np = 0;
    for (int i = 0; i < s_nblobs; i++) {
        s_piece_at[np++] = s_blobs[i].addr;
        s_piece_at[np++] = u64{s_blobs[i].addr} + s_blobs[i].length;
    }
    std::sort(s_piece_at, s_piece_at + np);
    np = static_cast<int>(std::unique(s_piece_at, s_piece_at + np) - s_piece_at);
    // A sweep with the blocks begun so far in a heap by their sorted index: its top, once the
    // ended ones are dropped, is the answer of the piece.
    int nh = 0, next = 0;
    for (int k = 0; k < np; k++) {
        while (next < s_nblobs && s_blobs[next].addr <= s_piece_at[k]) {
            s_heap[nh++] = next++;
            std::push_heap(s_heap, s_heap + nh);
        }
        while (nh && u64{s_blobs[s_heap[0]].addr} + s_blobs[s_heap[0]].length <= s_piece_at[k]) {
            std::pop_heap(s_heap, s_heap + nh);
            nh--;
        }
        s_piece_blob[k] = nh ? s_heap[0] : -1;
    }
    // Neighbours with the same answer made one piece.
    int kept = 0;
    for (int k = 0; k < np; k++) {
        if (kept && s_piece_blob[kept - 1] == s_piece_blob[k]) continue;
        s_piece_at[kept] = s_piece_at[k];
        s_piece_blob[kept++] = s_piece_blob[k];
    }
    np = kept;
    // Each piece with a block into every bucket it reaches; a piece of none where it begins
    // within the last bucket of the piece before it. The last piece is one of none.
    int used = 0;
    for (int k = 0; k < np; k++) {
        const u64 from = s_piece_at[k];
        if (s_piece_blob[k] < 0) {
            if (k > 0 && (from >> BUCKET_SHIFT) == ((from - 1) >> BUCKET_SHIFT) &&
                !bucket_add(from, k, &used))
                return;
            continue;
        }
        const u64 to = s_piece_at[k + 1];
        for (u64 at = from; at < to; at = ((at >> BUCKET_SHIFT) + 1) << BUCKET_SHIFT)
            if (!bucket_add(at, k, &used)) return;
    }
    s_hashed = 1;
}

// The art block rule through the buckets: 1 with *offset set when the source's bucket answers,
// 0 when it is crowded (the search answers).
inline int bucket_offset(u32 src, u32 *offset) {
    const blob_bucket *b = bucket_slot(src >> BUCKET_SHIFT);
    if (b->key == BUCKET_EMPTY) {
        *offset = 0;
        return 1;
    }
    if (!b->n) return 0;
    // The piece is the last one starting at or before the source: as the starts rise, the
    // number of the other slots' starts at or before it (unused slots start past the bucket).
    const u32 o = src & PIECE_START;
    const u32 k = u32((b->at[1] & PIECE_FROM) <= o) + u32((b->at[2] & PIECE_FROM) <= o) +
                  u32((b->at[3] & PIECE_FROM) <= o);
    const u32 at = b->at[k];
    // (src - addr) / 2 as src / 2 - addr / 2, less the borrow of an even src and odd addr.
    *offset = at & PIECE_NONE ? 0 : b->base[k] + (src >> 1) - (at & PIECE_ODD ? ~src & 1u : 0u);
    return 1;
}

// The art block rule: the cartridge offset, or 0.
u32 blob_offset(u32 src) {
    u32 hashed;
    if (s_hashed && bucket_offset(src, &hashed)) return hashed;
    // The number of blocks at or below src: the page index narrows it to the blocks of
    // src's 64 KiB page, a bisection without branches finds it there.
    if (!s_nblobs) return 0;
    int first = 0, n = s_nblobs;
    if (s_indexed) {
        first = s_page_start[src >> 16];
        n = s_page_start[(src >> 16) + 1] - first;
    }
    int lo = first;
    if (n > 0) {
        const u32 *base = s_blob_addr + first;
        while (n > 1) {
            const int half = n / 2;
            base = base[half] <= src ? base + half : base;
            n -= half;
        }
        lo = static_cast<int>(base - s_blob_addr) + (*base <= src);
    }
    // The walk back ends where no block so far reaches past the source, so a block longer
    // than 64 KiB (the shared art runs to 0x27554 bytes of game data) is found from its far
    // end too, and a source that no block holds is given up at once. Unsorted, it walks on
    // to the first block.
    for (int i = lo - 1; i >= 0 && (!s_indexed || s_blob_reach[i] >= src); i--) {
        const pel_gfx_blob &b = s_blobs[i];
        if (src - b.addr < b.length) return b.offset + (src - b.addr) / 2;
    }
    return 0;
}

bool blob_less(const pel_gfx_blob &a, const pel_gfx_blob &b) {
    if (a.addr != b.addr) return a.addr < b.addr;
    if (a.length != b.length) return a.length < b.length;
    return a.offset < b.offset;
}

// The admission rules of a transfer: 1 when the mapper is to look at it.
int admitted(u32 words, u32 dst) {
    if (!g_pel_act.level || !words) return 0;
    if (gv_rd(GV_demo_mode)) {
        // The look's own demo art lives in these tiles.
        const u32 end = dst + 2 * words;
        if (dst <= 0xD4BF && end > 0xD400) return 0;
        if (dst <= 0xD6FF && end > 0xD600) return 0;
    }
    if (g_pel_look.card.countdown > 0 && dst == 0xDB80 && (gv_rd(GV_map_layout) >> 12) == 5)
        return 0;
    return 1;
}

} // namespace

void pel_vram_put(u32 vram, const u8 *src, u32 bytes) {
    vram_copy(vram, src, bytes);
}

void pel_vram_from_rom(u32 vram, u32 offset, u32 words) {
    const u32 bytes = 2 * words;
    const u8 *rom = pel_rom();
    if (!rom || u64{offset} + bytes > PEL_ROM_BYTES) return;
    vram_copy(vram, rom + offset, bytes);
    const u32 at = vram & 0xFFFE;
    if (g_pel_act.recolour && offset <= RECOLOUR_END && offset + bytes > RECOLOUR_A) {
        for (u32 i = 0; i < bytes; i++) {
            const u32 p = offset + i;
            const u8 *map;
            if (p >= RECOLOUR_A && p < RECOLOUR_B)
                map = RECOLOUR_MAP_A;
            else if (p >= RECOLOUR_B && p <= RECOLOUR_END)
                map = RECOLOUR_MAP_B;
            else
                continue;
            u8 &d = g_pel_vram[(at + i) & 0xFFFF];
            d = static_cast<u8>(map[d >> 4] << 4 | map[d & 15]);
        }
        return;
    }
    if (offset >= BIRD_ART && offset <= BIRD_ART_END)
        set_lines(at, bytes, BIRD_LINES[(offset - BIRD_ART) / BIRD_ART_STEP]);
}

void pel_vram_from_packed(u32 vram, u32 offset, u32 skip, u32 words) {
    u32 size = 0;
    u8 *block = pel_rnc_rom(offset, &size);
    if (!block) return;
    if (skip <= size) {
        const u32 bytes = words ? 2 * words : (size - skip) & ~1u;
        if (u64{skip} + bytes <= size) vram_copy(vram, block + skip, bytes);
    }
    std::free(block);
}

u32 pel_player_frame(u32 frame, u8 *dst, u32 capacity) {
    const u32 head = pel_r32(HERO_FRAMES + frame);
    const u32 b = head >> 24, o = head & 0xFFFFFF;
    const u32 length = pel_r16(HERO_FRAMES + o - 2);
    const s32 d = static_cast<s16>(pel_r16(HERO_FRAMES + o - 4));
    u32 cmd = HERO_FRAMES + o + static_cast<u32>(d);
    u32 data = cmd + 2 * b;
    u32 out = 0;
    auto put = [&](u32 v) {
        if (u64{out} + 4 <= capacity) {
            dst[out] = static_cast<u8>(v >> 24);
            dst[out + 1] = static_cast<u8>(v >> 16);
            dst[out + 2] = static_cast<u8>(v >> 8);
            dst[out + 3] = static_cast<u8>(v);
        }
        out += 4;
    };
    // Every command writes at least one long or none; once past the capacity nothing more can
    // land, so the walk also stops there.
    while (cmd <= 0x3FFFFF && out < capacity) {
        const u32 g = pel_r8(cmd++) >> 1;
        if (g == 0) break;
        if (g <= 40) {
            const u32 v = pel_r32(data);
            data += 4;
            for (u32 n = 41 - g; n; n--) put(v);
        } else if (g >= 42 && g <= 62) {
            for (u32 n = 63 - g; n; n--) put(0);
        } else if (g >= 64) {
            for (u32 n = 128 - g; n; n--) {
                put(pel_r32(data));
                data += 4;
            }
        }
    }
    return length;
}

void pel_player_shadow(u32 frame, u8 *dst) {
    const s32 b = static_cast<s16>(pel_r16(SHADOW_INDEX + frame / 2));
    for (u32 i = 0; i < 32; i++) {
        const u32 unit = pel_r8(SHADOW_UNITS + static_cast<u32>(b) + i);
        for (u32 k = 0; k < 8; k++)
            dst[8 * i + k] = static_cast<u8>(pel_r8(SHADOW_ART + 8 * unit + k));
    }
}

void pel_upload(u32 slot, u32 words, u32 src, u32 dst) {
    const u32 hero = mem_r32(gt_at(GT_ptr_cells, 0));
    if (src == hero) {
        // Unlike the console, the buffer is cleared first and at most its 4,096 words are
        // copied: a frame header may claim up to 65,535 words.
        std::memset(s_hero, 0, sizeof s_hero);
        const u32 length =
            pel_player_frame(mem_r16(gt_at(GT_player_rec, 0) + 0x94), s_hero, HERO_BUF);
        if (!length) return;
        vram_copy(dst, s_hero, 2 * std::min({words, length, HERO_BUF_WORDS}));
        return;
    }
    if (src == hero + 0x600) {
        pel_player_shadow(mem_r16(gt_at(GT_player_rec, 0) + 0x92), s_hero);
        vram_copy(dst, s_hero, 2 * std::min(words, 0x80u));
        return;
    }
    for (int i = 0; i < s_nxart; i++) {
        const xart &x = s_xart[i];
        const u32 o = src - x.addr;
        if (o >= x.length) continue;
        vram_copy(dst, x.art + o / 2, std::min(2 * words, x.length / 2 - o / 2));
        if (log_level() >= 2)
            v3d_log("pelmora look: %u: %u words %08X (port art) to $%04X", platform_frame_count(),
                    words, src, dst);
        return;
    }
    u32 offset = object_frame_art(slot, words, src);
    if (!offset) offset = zone_art_offset(src, dst);
    if (!offset) offset = blob_offset(src);
    if (!offset) {
        if (log_level() >= 1)
            v3d_log("pelmora look: frame %u: no Pelmora art for an upload of %u words from %08X to "
                    "$%04X "
                    "(level %d)",
                    platform_frame_count(), words, src, dst, g_pel_act.level);
        return;
    }
    pel_vram_from_rom(dst, offset, words);
    if (log_level() >= 2)
        v3d_log("pelmora look: %u: %u words %08X -> $%06X to $%04X", platform_frame_count(), words,
                src, offset, dst);
}

namespace {

// The common transfers, as pel_upload would make them, for a source that neither the hero's
// rules, the port's blocks nor the object frame rule can claim: zone art or art found through
// the buckets, copied with no recolouring, forced line or log line, or no art found and no log
// line due. 2 with *from set when the copy is to be made at dst without a wrap, 1 when done,
// 0 leaves the transfer to pel_upload.
inline int upload_fast(u32 slot, u32 words, u32 src, u32 dst, const u8 **from) {
    if (!s_hashed || s_nxart) return 0;
    const u32 hero = mem_r32(gt_at(GT_ptr_cells, 0));
    if (src == hero || src == hero + 0x600) return 0;
    const u32 slots = gt_at(GT_obj_slot, 0);
    if (slot - slots < OBJ_SLOT_COUNT * OBJ_SLOT_SIZE && (slot - slots) % OBJ_SLOT_SIZE == 0)
        return 0; // the object frame rule may answer
    u32 offset = zone_dst(dst) ? zone_art_offset(src, dst) : 0;
    if (!offset && !bucket_offset(src, &offset)) return 0; // crowded: the search answers
    if (!offset) return log_level() < 1;                   // no art, and nothing to say
    const u8 *rom = pel_rom();
    if (!rom) return 0;
    // The source's first lines are asked for before the checks and the line bytes, which do
    // not depend on them.
    __builtin_prefetch(rom + (offset & (PEL_ROM_BYTES - 1)));
    __builtin_prefetch(rom + ((offset + 64) & (PEL_ROM_BYTES - 1)));
    const u32 bytes = 2 * words;
    if (u64{offset} + bytes > PEL_ROM_BYTES) return 0;
    if (g_pel_act.recolour && offset <= RECOLOUR_END && offset + bytes > RECOLOUR_A) return 0;
    if (offset >= BIRD_ART && offset <= BIRD_ART_END) return 0;
    if (log_level() >= 2) return 0;
    if (bytes > PEL_GFX_VRAM - (dst & 0xFFFE)) {
        vram_copy(dst, rom + offset, bytes);
        return 1;
    }
    *from = rom + offset;
    return 2;
}

} // namespace

void pel_gfx_upload(u32 slot, u32 words, u32 src, u32 dst) {
    if (!admitted(words, dst)) return;
    const u8 *from = nullptr;
    const int done = upload_fast(slot, words, src, dst, &from);
    if (!done) {
        pel_upload(slot, words, src, dst);
        return;
    }
    if (done == 1) return;
    // The copy last, so that nothing waits for it.
    const u32 at = dst & 0xFFFE, bytes = 2 * words;
    g_pel_vram_version++;
    set_lines(at, bytes, PEL_GFX_LINE_USER);
    std::memcpy(g_pel_vram + at, from, bytes);
}

void pel_port_dma(void) {
    const u32 slot = reg_l(reg_cell_b(0));
    const u32 words = reg_w(reg_cell(1));
    const u32 src = reg_l(reg_cell(0));
    const u32 dst = reg_w(reg_cell_b(14));
    pel_gfx_upload(slot, words, src, dst);
}

int pel_gfx_art_add(u32 addr, u32 length, const u8 *art) {
    if (length && art && s_nxart < XART_MAX) s_xart[s_nxart++] = {addr, length, art};
    return s_nxart;
}

void pel_gfx_art_clear(void) {
    s_nxart = 0;
}

void pel_blobs_clear(void) {
    s_nblobs = 0;
    s_indexed = 0;
    s_hashed = 0;
    std::memset(s_desc_frames, 0, sizeof s_desc_frames);
}

int pel_blob_add(u32 addr, u32 length, u32 offset) {
    if (s_nblobs >= PEL_GFX_BLOBS) return 0;
    s_blob_addr[s_nblobs] = addr;
    s_blobs[s_nblobs++] = {addr, length, offset};
    s_indexed = 0;
    s_hashed = 0;
    return 1;
}

void pel_blobs_sort(void) {
    std::sort(s_blobs, s_blobs + s_nblobs, blob_less);
    u64 reach = 0;
    for (int i = 0; i < s_nblobs; i++) {
        s_blob_addr[i] = s_blobs[i].addr;
        reach = std::max(reach, u64{s_blobs[i].addr} + s_blobs[i].length);
        s_blob_reach[i] = reach ? static_cast<u32>(reach - 1) : 0;
    }
    int j = 0;
    for (u32 p = 0; p <= 0x10000; p++) {
        while (j < s_nblobs && (s_blob_addr[j] >> 16) < p) j++;
        s_page_start[p] = static_cast<u16>(j);
    }
    s_indexed = 1;
    blobs_hash();
}

u32 pel_blob_offset(u32 src) {
    return blob_offset(src);
}

int pel_blobs_hashed(void) {
    return s_hashed;
}

int pel_blob_count(void) {
    return s_nblobs;
}

const pel_gfx_blob *pel_blob_at(int i) {
    return i >= 0 && i < s_nblobs ? &s_blobs[i] : nullptr;
}

void pel_desc_frames_set(int type, u16 frames) {
    if (type >= 0 && type < PEL_GFX_TYPES) s_desc_frames[type] = frames;
}

u16 pel_desc_frames(int type) {
    return type >= 0 && type < PEL_GFX_TYPES ? s_desc_frames[type] : 0;
}

void pel_upload_reset_for_test(void) {
    s_nxart = 0;
    pel_blobs_clear();
    s_log = -1;
}
