// Colour RAM decoded into host tables, kept up to date through the write generations, and
// the RGB555 conversion tables.
#include "video/bge_local.h"

#include <array>
#include <cstring>

bge_chip_state g_bge_chip;

void r_bge_chip_reset(void) {
    g_bge_chip = bge_chip_state{};
}

namespace {

constexpr u32 rgb555_hi_entry(u32 h) {
    return ((h >> 2) << 3) | ((h & 3) << 14);
}
constexpr u32 rgb555_lo_entry(u32 l) {
    return ((l & 0x1F) << 19) | ((l >> 5) << 11);
}

template <size_t N>
constexpr std::array<u32, N> make_table(u32 (*entry)(u32)) {
    std::array<u32, N> t{};
    for (u32 i = 0; i < N; i++) t[i] = entry(i);
    return t;
}

// Kept between calls: colour RAM as last decoded (console byte order), its mode and the
// write generation and wrap count of that decoding.
u8 s_last[MEM_CRAM_SIZE];
int s_last_mode = -1;
u32 s_seen;
u32 s_seen_wraps;
cram_load_info s_info;

inline void decode16(const u8 *p, u32 entry) {
    u32 v = be16_load(p);
    g_bge_chip.cram_rgb[entry] = ((v >> 7) & 0xF8) | ((v << 6) & 0xF800) | ((v << 19) & 0xF80000);
    g_bge_chip.cram_msb[entry] = u8(v >> 15);
}

inline void decode32(const u8 *p, u32 entry) {
    g_bge_chip.cram_rgb[entry] = (u32(p[3]) << 16) | (u32(p[2]) << 8) | p[1];
    g_bge_chip.cram_msb[entry] = p[0] >> 7;
}

// Decodes the 32-bit word at byte offset w of colour RAM: two 16-bit entries, or one 32-bit.
inline void decode_word(const u8 *cram, u32 w, int wide) {
    if (wide) {
        decode32(cram + w, w >> 2);
    } else {
        decode16(cram + w, w >> 1);
        decode16(cram + w + 2, (w >> 1) + 1);
    }
}

} // namespace

constinit const std::array<u32, 128> g_rgb555_hi = make_table<128>(rgb555_hi_entry);
constinit const std::array<u32, 256> g_rgb555_lo = make_table<256>(rgb555_lo_entry);

void r_bge_cram_planes_update(void) {
    for (u32 e = 0; e < 2048; e++) {
        const u32 c = g_bge_chip.cram_rgb[e];
        u8(*pl)[16] = g_bge_chip.cram_plane[e >> 4];
        pl[0][e & 15] = u8(c);
        pl[1][e & 15] = u8(c >> 8);
        pl[2][e & 15] = u8(c >> 16);
        pl[3][e & 15] = g_bge_chip.cram_msb[e];
    }
}

void r_bge_load_cram(int mode) {
    int changed = memw_settle(MEMW_REGION_CRAM);
    u32 wraps = g_memw_wraps;
    s_info = cram_load_info{};
    if (mode == s_last_mode && s_seen != 0 && wraps == s_seen_wraps &&
        memw_chg_max(MEM_CRAM, MEM_CRAM_SIZE) < s_seen) {
        // Without a shadow copy the tracking reports a change of the region but no longer
        // stamps its chunks; then the chunk stamps prove nothing and the words are compared.
        bool tracked = !changed || memw_chg_max(MEMW_BASE + 3 * 0x100000u, 0x100000u) == g_memw_seq;
        if (tracked) {
            s_info.skipped = 1;
            return;
        }
    }
    s_seen_wraps = wraps;
    int full = mode != s_last_mode;
    s_last_mode = mode;
    s_seen = g_memw_seq;
    g_bge_chip.cram_mask = mode == 1 ? 0x7FF : 0x3FF;
    int wide = mode == 2;

    const u8 *cram = mem_rptr(MEM_CRAM, MEM_CRAM_SIZE);
    u32 entries_per_word = wide ? 1 : 2;
    if (full) {
        std::memcpy(s_last, cram, MEM_CRAM_SIZE);
        for (u32 w = 0; w < MEM_CRAM_SIZE; w += 4) decode_word(cram, w, wide);
        s_info.full = 1;
        s_info.entries = MEM_CRAM_SIZE / 4 * entries_per_word;
        r_bge_cram_planes_update();
        return;
    }
    for (u32 g = 0; g < MEM_CRAM_SIZE; g += 16) {
        if (std::memcmp(cram + g, s_last + g, 16) == 0) continue;
        for (u32 w = g; w < g + 16; w += 4) {
            if (std::memcmp(cram + w, s_last + w, 4) == 0) continue;
            std::memcpy(s_last + w, cram + w, 4);
            decode_word(cram, w, wide);
            s_info.entries += entries_per_word;
        }
    }
    if (s_info.entries) r_bge_cram_planes_update();
}

const cram_load_info *r_bge_load_cram_info(void) {
    return &s_info;
}

void r_bge_load_cram_reset_for_test(void) {
    std::memset(g_bge_chip.cram_rgb, 0, sizeof g_bge_chip.cram_rgb);
    std::memset(g_bge_chip.cram_msb, 0, sizeof g_bge_chip.cram_msb);
    std::memset(g_bge_chip.cram_plane, 0, sizeof g_bge_chip.cram_plane);
    std::memset(s_last, 0, sizeof s_last);
    g_bge_chip.cram_mask = 0x3FF;
    s_last_mode = -1;
    s_seen = 0;
    s_seen_wraps = 0;
    s_info = cram_load_info{};
}
