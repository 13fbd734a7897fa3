// Background true alpha: finding the dither-pattern cells of the normal screens, alone and
// with their eight neighbours, in caches that follow BGE VRAM through the write tracking.
#include "video/bge_local.h"
#include "video/spe.h"

#include <cstdlib>
#include <cstring>

palpha_counts g_bge_pa_counts;

namespace {

constexpr u32 UNITS = 16384; // 32-byte units of BGE VRAM, one class byte each per mode
constexpr u32 STORE = 4096;  // masks of the store
constexpr u32 CHUNKS = 2048; // 256-byte chunks of BGE VRAM in the write tracking
constexpr u32 CHUNK0 = MEMW_CHUNK_BGE_VRAM; // the first of them
constexpr u32 SETS = 1024;

// One way of a context set: the key (nine descriptors and their generations) and the answer.
struct pctx_slot {
    u32 desc[9];
    u16 gen[9];
    u8 mode, valid, victim, any;
    pcell_mask mask;
};

// The character classification cache.
struct pcell_cache {
    u8 *cls;           // per mode and unit: 0 not classified, 1 no pattern, 3 pattern candidate
    u16 *midx;         // per mode and unit: 0 none, n the n-th mask of the store
    u16 *gen;          // per mode and unit: advanced whenever the character may have changed
    pcell_mask *store; // STORE masks
    u32 used;
    u32 wraps;   // g_memw_wraps when last reset
    u32 settled; // g_memw_seq at the last look at the write tracking
    u32 epoch;   // kept across a free, so records keyed on it never match again by chance
};

pcell_cache s_pc;
pctx_slot *s_px; // SETS x 2
void *(*s_alloc)(size_t);

void *cache_alloc(size_t bytes) {
    return s_alloc ? s_alloc(bytes) : std::calloc(1, bytes);
}

void epoch_advance(void) {
    if (++s_pc.epoch == 0) s_pc.epoch = 1;
}

void caches_free(void) {
    std::free(s_pc.cls);
    std::free(s_pc.midx);
    std::free(s_pc.gen);
    std::free(s_pc.store);
    std::free(s_px);
    s_pc.cls = nullptr;
    s_pc.midx = nullptr;
    s_pc.gen = nullptr;
    s_pc.store = nullptr;
    s_px = nullptr;
    r_bge_palpha_rows_free();
}

// Allocates every cache at once; on any failure none is kept.
int caches_alloc(void) {
    s_pc.cls = static_cast<u8 *>(cache_alloc(2 * UNITS));
    s_pc.midx = static_cast<u16 *>(cache_alloc(2 * UNITS * sizeof(u16)));
    s_pc.gen = static_cast<u16 *>(cache_alloc(2 * UNITS * sizeof(u16)));
    s_pc.store = static_cast<pcell_mask *>(cache_alloc(STORE * sizeof(pcell_mask)));
    s_px = static_cast<pctx_slot *>(cache_alloc(2 * SETS * sizeof(pctx_slot)));
    int rows = r_bge_palpha_rows_alloc(cache_alloc);
    if (!s_pc.cls || !s_pc.midx || !s_pc.gen || !s_pc.store || !s_px || !rows) {
        caches_free();
        return 0;
    }
    // The allocator of a test need not zero.
    std::memset(s_pc.cls, 0, 2 * UNITS);
    std::memset(s_pc.midx, 0, 2 * UNITS * sizeof(u16));
    std::memset(s_pc.gen, 0, 2 * UNITS * sizeof(u16));
    std::memset(s_px, 0, 2 * SETS * sizeof(pctx_slot));
    s_pc.used = 0;
    epoch_advance();
    s_pc.settled = 0;
    s_pc.wraps = g_memw_wraps;
    return 1;
}

// Forgets every character of chunk i of BGE VRAM, and the 256-colour character that starts
// just before it (it spans two units).
void chunk_changed(u32 i) {
    for (u32 u = 8 * i; u < 8 * i + 8; u++) {
        s_pc.cls[u] = 0;
        s_pc.cls[UNITS + u] = 0;
        s_pc.gen[u]++;
        s_pc.gen[UNITS + u]++;
    }
    u32 prev = UNITS + ((8 * i - 1) & (UNITS - 1));
    s_pc.cls[prev] = 0;
    s_pc.gen[prev]++;
}

inline u32 unit_of(u32 addr, int mode) {
    return u32(mode) * UNITS + ((addr >> 5) & (UNITS - 1));
}

// The 64 palette indices of the character at addr: 64 bytes in mode 1, 32 bytes of two dots
// each (high nibble first) in mode 0.
void char_indices(const u8 *vr, u32 addr, int mode, u8 *out) {
    for (u32 i = 0; i < 64; i++)
        out[i] = u8(mode ? r_bge_dot_value<1>(vr, addr, i) : r_bge_dot_value<0>(vr, addr, i));
}

int mask_any(const pcell_mask &m) {
    u64 see, holes;
    std::memcpy(&see, m.see, 8);
    std::memcpy(&holes, m.holes, 8);
    return (see | holes) != 0;
}

// Classifies character u (not yet classified) and returns its mask or null.
const pcell_mask *classify(u32 u, u32 addr, int mode) {
    u8 cell[64];
    char_indices(r_bge_vram(), addr, mode, cell);
    if (s_pc.used >= STORE) {
        // A full store starts again; contexts keep their own copies of their masks.
        std::memset(s_pc.cls, 0, 2 * UNITS);
        std::memset(s_pc.midx, 0, 2 * UNITS * sizeof(u16));
        epoch_advance();
        s_pc.used = 0;
        g_bge_pa_counts.store_clears++;
    }
    g_bge_pa_counts.classified++;
    s_pc.midx[u] = 0;
    int many = 0;
    pcell_mask *m = &s_pc.store[s_pc.used];
    if (!r_bge_pcell_look(cell, m, &many)) {
        s_pc.cls[u] = many ? 3 : 1;
        return nullptr;
    }
    s_pc.cls[u] = 3;
    s_pc.midx[u] = u16(++s_pc.used);
    return m;
}

} // namespace

int r_bge_palpha_frame(void) {
    if (!g_bge_comp.pa_option) return 0;
    if (!s_pc.cls) {
        if (!caches_alloc()) return 0;
    } else if (s_pc.wraps != g_memw_wraps) {
        // Stamps recorded before a wrap mean nothing after it.
        std::memset(s_pc.cls, 0, 2 * UNITS);
        std::memset(s_pc.midx, 0, 2 * UNITS * sizeof(u16));
        std::memset(s_px, 0, 2 * SETS * sizeof(pctx_slot));
        epoch_advance();
        s_pc.used = 0;
        s_pc.settled = 0;
        s_pc.wraps = g_memw_wraps;
    }
    memw_settle(MEMW_REGION_BGE_VRAM);
    // Without the settle shadows the chunk stamps freeze while the region stamp still moves:
    // every chunk then counts as changed and is classified afresh.
    const int blind = memw_tracking_broken();
    // Changes at or after the last look are newer than what was classified, as the
    // composition caches compare.
    if (blind || g_memw_chg_region[MEMW_REGION_BGE_VRAM] >= s_pc.settled) {
        int any = 0;
        for (u32 i = 0; i < CHUNKS; i++) {
            if (!blind && g_memw_chg[CHUNK0 + i] < s_pc.settled) continue;
            chunk_changed(i);
            any = 1;
        }
        if (any) epoch_advance();
    }
    s_pc.settled = g_memw_seq;
    return 1;
}

int r_bge_pcell_look(const u8 *cell, pcell_mask *mask, int *many) {
    u32 tex[64];
    u8 flags[64];
    dither_counts c;
    for (int i = 0; i < 64; i++) tex[i] = cell[i];
    const int pattern = render_dither_rules(tex, 8, 8, 1, flags, &c);
    if (many) *many = c.dither > 1;
    if (!pattern) return 0;
    // The cell's see-through and hole masks and fill indices, by the same rules.
    return render_dither_cell(cell, mask->see, mask->holes, mask->fill);
}

const pcell_mask *r_bge_pcell_of(u32 addr, int mode) {
    if (!s_pc.cls) return nullptr;
    mode = mode ? 1 : 0;
    const u32 u = unit_of(addr, mode);
    if (s_pc.cls[u]) return s_pc.midx[u] ? &s_pc.store[s_pc.midx[u] - 1] : nullptr;
    return classify(u, addr, mode);
}

int r_bge_pcell_class(u32 addr, int mode) {
    if (!s_pc.cls) return 0;
    mode = mode ? 1 : 0;
    const u32 u = unit_of(addr, mode);
    if (!s_pc.cls[u]) classify(u, addr, mode);
    return s_pc.cls[u];
}

int r_bge_pcell_ctx(const pctx_cell *cells, int mode, pcell_mask *out) {
    if (!s_px) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    mode = mode ? 1 : 0;
    const pctx_cell &centre = cells[4];
    u32 desc[9];
    u16 gen[9];
    u32 h = PA_FNV_BASIS;
    for (int k = 0; k < 9; k++) {
        const pctx_cell &c = cells[k];
        if (!c.present) {
            desc[k] = 0;
            gen[k] = 0;
            h *= PA_FNV_PRIME;
            continue;
        }
        const u32 unit = (c.addr >> 5) & (UNITS - 1);
        const u32 same = k == 4 || c.pal == centre.pal;
        desc[k] =
            0x40000u | same << 17 | u32(c.vflip ? 1 : 0) << 16 | u32(c.hflip ? 1 : 0) << 15 | unit;
        gen[k] = s_pc.gen[u32(mode) * UNITS + unit];
        h = (h ^ desc[k] ^ (u32(gen[k]) << 19)) * PA_FNV_PRIME;
    }
    pctx_slot *set = &s_px[2 * ((h ^ (h >> 15) ^ u32(mode)) & (SETS - 1))];
    for (int w = 0; w < 2; w++) {
        pctx_slot &s = set[w];
        if (s.valid && s.mode == mode && std::memcmp(s.desc, desc, sizeof desc) == 0 &&
            std::memcmp(s.gen, gen, sizeof gen) == 0) {
            s.victim = 0;
            set[1 - w].victim = 1;
            *out = s.mask;
            return s.any;
        }
    }
    const int w = set[0].victim ? 0 : 1;
    pctx_slot &s = set[w];
    s.victim = 0;
    set[1 - w].victim = 1;
    g_bge_pa_counts.contexts++;

    // The character's own answer first.
    const pcell_mask *own = r_bge_pcell_of(centre.addr, mode);
    if (own)
        s.mask = *own;
    else
        std::memset(&s.mask, 0, sizeof s.mask);

    // The nine characters laid out with their flips; only cells of the centre's palette may
    // give a fill colour.
    u32 area[24 * 24];
    u8 group[24 * 24], flags[24 * 24];
    std::memset(area, 0, sizeof area);
    std::memset(group, 1, sizeof group);
    const u8 *vr = r_bge_vram();
    for (int k = 0; k < 9; k++) {
        const pctx_cell &c = cells[k];
        if (!c.present) continue;
        u8 idx[64];
        char_indices(vr, c.addr, mode, idx);
        const u8 g = (k == 4 || c.pal == centre.pal) ? 0 : 1;
        const int x0 = 8 * (k % 3), y0 = 8 * (k / 3);
        for (int y = 0; y < 8; y++) {
            const int ay = y0 + (c.vflip ? 7 - y : y);
            for (int x = 0; x < 8; x++) {
                const int a = 24 * ay + x0 + (c.hflip ? 7 - x : x);
                area[a] = idx[8 * y + x];
                group[a] = g;
            }
        }
    }
    if (render_dither_rules(area, 24, 24, 0, flags, nullptr)) {
        for (int y = 0; y < 8; y++) {
            const int ay = 8 + (centre.vflip ? 7 - y : y);
            for (int x = 0; x < 8; x++) {
                const u8 bit = u8(1u << x);
                if ((s.mask.see[y] | s.mask.holes[y]) & bit) continue;
                const int a = 24 * ay + 8 + (centre.hflip ? 7 - x : x);
                if (flags[a] & DITHER_DOT) {
                    s.mask.see[y] |= bit;
                } else if (flags[a] == DITHER_HOLE) {
                    const u32 fill = render_dither_fill(area, flags, 24, 24, a, group, 0);
                    if (fill) {
                        s.mask.holes[y] |= bit;
                        s.mask.fill[8 * y + x] = u8(fill);
                    }
                }
            }
        }
    }
    std::memcpy(s.desc, desc, sizeof desc);
    std::memcpy(s.gen, gen, sizeof gen);
    s.mode = u8(mode);
    s.valid = 1;
    s.any = u8(mask_any(s.mask));
    *out = s.mask;
    return s.any;
}

u32 r_bge_palpha_class_epoch(void) {
    return s_pc.epoch;
}

void r_bge_palpha_reset_for_test(void) {
    caches_free();
    const u32 epoch = s_pc.epoch;
    s_pc = pcell_cache{};
    s_pc.epoch = epoch;
    g_bge_pa_counts = palpha_counts{};
}

void r_bge_palpha_set_alloc_for_test(void *(*fn)(size_t bytes)) {
    s_alloc = fn;
}
