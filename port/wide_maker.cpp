// The margin makers' shared machinery: the hash, run decoding, margin sprites in the game's
// list and its copy in sprite VRAM, borrowed sprite VRAM, the kept planned margins and the
// colour-fade rest tests.
#include "port/wide_local.h"

#include "disc/disc.h"
#include "host/platform.h"
#include "video/render.h"

#include <cstdlib>
#include <cstring>

namespace {

u32 frames_of_platform(void) {
    return platform_frame_count();
}

constexpr wide_services WIDE_SVC_DEFAULT = {render_title_view, render_title_extra,
                                            render_title_black, frames_of_platform,
                                            disc_read_file_part};

} // namespace

wide_services g_wide_svc = WIDE_SVC_DEFAULT;
int g_wide_planning = 1;

void wide_set_planning_for_test(int on) {
    g_wide_planning = on != 0;
}

void wide_set_services_for_test(const wide_services *s) {
    // The struct is copied whole, so the caller's copy may go away, but a member left null is not
    // filled in from the defaults.
    g_wide_svc = s ? *s : WIDE_SVC_DEFAULT;
}

int wide_plan_empty(const wide_plan *p) {
    return !p || (p->side[0].run_count == 0 && p->side[1].run_count == 0);
}

// Passing an earlier result back as h continues the hash over several blocks; a fresh one starts
// from WIDE_FNV_BASIS.
u32 wide_fnv(u32 h, const void *bytes, size_t n) {
    const u8 *b = static_cast<const u8 *>(bytes);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * WIDE_FNV_PRIME;
    return h;
}

u32 wide_fnv_dots(u32 h, const u16 *dots, size_t n) {
    for (size_t i = 0; i < n; i++) {
        h = (h ^ (dots[i] >> 8)) * WIDE_FNV_PRIME;
        h = (h ^ (dots[i] & 0xFFu)) * WIDE_FNV_PRIME;
    }
    return h;
}

int wide_runs_decode(const u16 *runs, u32 n, int width, int min_source, int max_source, int late,
                     int late_from, u16 *grid) {
    const int total = width * WIDE_H;
    int pos = 0;
    for (u32 i = 0; i < n; i++) {
        if (pos >= total) return 0; // runs left over
        // For example 0x0147 has low bits 7 and upper bits 5: 8 positions from source 5.
        const int len = (runs[i] & 63) + 1;
        const int src = runs[i] >> 6;
        const int col = pos % width;
        // With total a whole number of rows, this check and the one on pos keep every write inside
        // the grid. A failure returns with the grid partly filled.
        if (col + len > width) return 0;
        if (src < min_source || src > max_source) return 0;
        if (src == late && col < late_from) return 0;
        for (int k = 0; k < len; k++) grid[pos + k] = static_cast<u16>(src);
        pos += len;
    }
    return pos == total;
}

u32 wide_list_count(void) {
    return mem_r32(GV_spe_cmd_count.addr);
}

void wide_sprite(u32 vram_off, int x, u16 size_word) {
    const u32 n = wide_list_count();
    const u32 a = GT_spe_cmd_list.addr + n * 32;
    mem_fill(a, 0, 32);
    mem_w16(a + WIDE_CMD_PMOD, WIDE_PMOD);
    // The address counts units of 8 bytes, so vram_off must be a multiple of 8: 0x10000 is stored
    // as 0x2000.
    mem_w16(a + WIDE_CMD_SRCA, static_cast<u16>(vram_off / 8));
    mem_w16(a + WIDE_CMD_SIZE, size_word);
    // A negative x is kept as two's complement, so -56 is written as 0xFFC8.
    mem_w16(a + WIDE_CMD_XA, static_cast<u16>(x));
    mem_w32(GV_spe_cmd_count.addr, n + 1);
}

int wide_list_pair(u32 base, int mode, u16 src_left, u16 src_right, u16 size) {
    int found = 0;
    for (u32 k = 3; k <= 4; k++) {
        const u32 a = base + k * 32;
        const u16 want = k == 3 ? src_left : src_right;
        const u16 ctrl = mem_r16(a + WIDE_CMD_CTRL);
        // Matching every field leaves an entry that holds some other sprite untouched; a skipped
        // one still matches, so mode 0 can show it again.
        if (mem_r16(a + WIDE_CMD_SRCA) != want || mem_r16(a + WIDE_CMD_SIZE) != size ||
            mem_r16(a + WIDE_CMD_PMOD) != WIDE_PMOD || (ctrl != 0 && ctrl != WIDE_SKIP))
            continue;
        found++;
        if (mode >= 0) mem_w16(a + WIDE_CMD_CTRL, mode ? WIDE_SKIP : 0); // noted in sprite VRAM
    }
    return found;
}

int wide_vram_holds(const wide_borrow *b, const u8 *margins) {
    return margins && mem_equal(MEM_SPE_VRAM + b->off, margins, b->len);
}

void wide_borrow_place(wide_borrow *b, const u8 *margins) {
    if (b->placed == margins && wide_vram_holds(b, margins)) return;
    // Saving while our own margins lie there would replace the saved bytes with margins, and a
    // later restore would put those back. With nothing placed yet the test fails, so the first
    // call saves.
    if (!wide_vram_holds(b, b->placed)) {
        if (!b->copy) b->copy = static_cast<u8 *>(std::malloc(b->len));
        if (b->copy) mem_read(b->copy, MEM_SPE_VRAM + b->off, b->len);
    }
    mem_write(MEM_SPE_VRAM + b->off, margins, b->len);
    b->placed = margins;
}

void wide_borrow_restore(wide_borrow *b) {
    if (b->copy && wide_vram_holds(b, b->placed)) mem_write(MEM_SPE_VRAM + b->off, b->copy, b->len);
    std::free(b->copy);
    b->copy = nullptr;
    b->placed = nullptr;
}

const wide_kept *wide_keep_find(const wide_keep *k, u32 key) {
    // A picture that could not be planned is found too, with null margins, so callers must check
    // before using them.
    for (const wide_kept &e : k->at)
        if (e.state != 0 && e.key == key) return &e;
    return nullptr;
}

u8 *wide_keep_store(wide_keep *k, u32 key, u8 *margins, wide_borrow *b) {
    wide_kept &e = k->at[k->next];
    k->next = (k->next + 1) % WIDE_KEEP;
    // This must come before the free, because the restore compares VRAM with the placed block, and
    // b->placed would otherwise point at freed memory.
    if (e.margins && b && b->placed == e.margins) wide_borrow_restore(b);
    std::free(e.margins);
    e = {key, margins ? 1 : -1, margins};
    return margins;
}

// No borrow is updated here, so one whose placed margins belong to this keep must be restored
// first.
void wide_keep_free(wide_keep *k) {
    for (wide_kept &e : k->at) std::free(e.margins);
    *k = {};
}

int wide_fade_rest(int white) {
    int black_all = 1, white_all = 1;
    for (u32 c = 0; c < 3; c++) {
        const s32 cur = mem_rs32(GT_color_fade.addr + 4 * c);
        // The three current longs are followed by the three targets, 12 bytes on.
        const s32 tgt = mem_rs32(GT_color_fade.addr + 12 + 4 * c);
        if (cur != tgt) return 0;
        // A target of -65280 passes and -65279 does not; one channel short of the limit rules out
        // black for all three.
        if (!(tgt < -65279)) black_all = 0;
        if (!(tgt > 65279)) white_all = 0;
    }
    return black_all || (white && white_all);
}

void wide_read_picture(u32 off, u16 *dots) {
    const u8 *p = mem_rptr(MEM_SPE_VRAM + off, WIDE_W * WIDE_H * 2);
    if (!p) {
        std::memset(dots, 0, WIDE_W * WIDE_H * 2);
        return;
    }
    for (int i = 0; i < WIDE_W * WIDE_H; i++)
        dots[i] = static_cast<u16>(p[2 * i] << 8 | p[2 * i + 1]);
}
