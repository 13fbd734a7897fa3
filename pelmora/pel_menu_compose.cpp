// The title menu's picture: the chip's layers turned into dots with its shadow and highlight
// rule, the 192-colour table they index, and the side margins, cut from the menu's own picture
// by a stored plan when the display leaves 1 to 56 dots a side, else the backdrop colour.
#include "host/log.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

#include "pelmora/pel_menu_wide_plan.inc"

constexpr int W320 = 320;
constexpr int SIDE = PEL_MENU_SIDE;

// The colour table, per process: shadow 0..63, normal 64..127, highlight 128..191.
u32 s_colours[192];
u32 s_generation;

// The margins, remade after each opening: 0 not tried, 1 made, -1 failed.
int s_margins_state;
u8 s_margin[2][PEL_VDP_LINES][SIDE];
const pel_menu_plan *s_test_plan;
int s_planning = 1;               // a plan may be made from the picture
std::atomic<u32> s_plans_made{0}; // for the tests: a picture is planned once

// Margins planned from pictures, kept for the process by the picture's key (its index dots and
// the colours the plan matched them by): planning takes many frames, and the menu shows the
// same picture at every opening. When all places are taken the oldest is given up.
constexpr int KEPT = 4;
struct pm_kept {
    u32 key;
    int used;
    u8 margin[2][PEL_VDP_LINES][SIDE];
};
pm_kept s_kept[KEPT];
int s_kept_next;

const pm_kept *kept_find(u32 key) {
    for (const pm_kept &k : s_kept)
        if (k.used && k.key == key) return &k;
    return nullptr;
}

void kept_store(u32 key) {
    pm_kept &k = s_kept[s_kept_next];
    s_kept_next = (s_kept_next + 1) % KEPT;
    k.key = key;
    k.used = 1;
    std::memcpy(k.margin, s_margin, sizeof s_margin);
}

u32 channel(u32 v, int level) {
    if (level == 0) return v * 255 / 14;
    if (level == 1) return v * 510 / 14;
    return (v + 7) * 255 / 14;
}

// A line's layers and its cell priority flags (bit 15 of plane A's or plane B's name-table
// word, per 8-dot cell).
void line_parts(const pel_vdp *v, int line, u8 *layers, u8 *flags) {
    pel_vdp_line_layers(v, line, layers);
    const u32 a = (u32(v->regs[2]) << 10) & 0xE000;
    const u32 b = (u32(v->regs[4]) << 13) & 0xE000;
    const u32 row = u32(line >> 3) * 64;
    for (u32 c = 0; c < W320 / 8; c++) {
        const u32 at_a = (a + 2 * (row + c)) & 0xFFFF, at_b = (b + 2 * (row + c)) & 0xFFFF;
        flags[c] = ((v->vram[at_a] | v->vram[at_b]) & 0x80) ? 1 : 0;
    }
}

// The plane colour of a dot: A with priority, B with priority, A, B, the backdrop.
u32 plane_colour(u32 a, u32 b, u32 k) {
    if (a & 0x80) return a & 0x3F;
    if (b & 0x80) return b & 0x3F;
    if (a) return a & 0x3F;
    if (b) return b & 0x3F;
    return k;
}

const pel_menu_plan *plan(void) {
    static const pel_menu_plan shipped = {k_menu_plan_digest,
                                          {&k_menu_shifts_left[0][0], &k_menu_shifts_right[0][0]},
                                          {nullptr, nullptr},
                                          {PEL_MENU_SHIFTS, PEL_MENU_SHIFTS},
                                          {0, 0}};
    return s_test_plan ? s_test_plan : &shipped;
}

// One side's plane cut from the index picture by its plan; 0 at the first fault.
int cut_side(const pel_menu_plan *p, int side, const u8 *picture, u8 plane[][SIDE]) {
    int run = 0;
    for (int row = 0; row < PEL_VDP_LINES; row++) {
        for (int col = 0; col < SIDE;) {
            if (run >= p->run_count[side]) return 0;
            const u32 word = p->runs[side][run++];
            const int length = int(word & 0x3F) + 1;
            const int shift = int(word >> 6);
            if (col + length > SIDE || shift < 1 || shift > p->shift_count[side]) return 0;
            const int sx = p->shifts[side][2 * (shift - 1)];
            const int sy = p->shifts[side][2 * (shift - 1) + 1];
            const int y = sy + row;
            for (int k = 0; k < length; k++, col++) {
                const int x = sx + col;
                if (x < 0 || x >= W320 || y < 0 || y >= PEL_VDP_LINES) return 0;
                plane[row][col] = picture[y * W320 + x];
            }
        }
    }
    return run == p->run_count[side];
}

} // namespace

u32 pel_menu_hash(const u8 *bytes, size_t n, u32 h) {
    for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * 0x01000193u;
    return h;
}

void pel_menu_colours_build(const pel_vdp *v) {
    for (int level = 0; level < 3; level++)
        for (int i = 0; i < 64; i++) {
            const u32 c = v->cram[i];
            s_colours[64 * level + i] = 0xFF000000u | channel((c >> 1) & 7, level) << 16 |
                                        channel((c >> 5) & 7, level) << 8 |
                                        channel((c >> 9) & 7, level);
        }
    s_generation++;
}

const u32 *pel_menu_colours(void) {
    return s_colours;
}

u32 pel_menu_colours_generation(void) {
    return s_generation;
}

void pel_menu_chip_picture(const pel_vdp *v, u32 *dst, int stride) {
    // The rule per sprite byte and context (bit 1: plane A or B has priority, bit 0: the cell
    // flag): bit 7 the sprite shows, bits 0-1 the brightness.
    static const struct rule_table {
        u8 r[256][4];
        rule_table() : r() {
            for (int s = 0; s < 256; s++)
                for (int ctx = 0; ctx < 4; ctx++) {
                    const int sc = s & 0x3F, p = ctx & 1, ab = ctx >> 1;
                    const int shows = s && sc != 62 && sc != 63 && !(!(s & 0x80) && ab);
                    int level;
                    if (shows && ((s & 0x80) || (sc & 0x0F) == 14))
                        level = 1;
                    else if (s && sc == 63)
                        level = 0;
                    else if (s && sc == 62)
                        level = p ? 2 : 1;
                    else
                        level = p ? 1 : 0;
                    r[s][ctx] = u8((shows ? 0x80 : 0) | level);
                }
        }
    } table;
    u8 layers[960];
    u8 flags[W320 / 8];
    const u32 k = v->regs[7] & 0x3Fu;
    for (int line = 0; line < PEL_VDP_LINES; line++) {
        line_parts(v, line, layers, flags);
        u32 *out = dst + size_t(line) * size_t(stride);
        for (int x = 0; x < W320; x++) {
            const u32 a = layers[x], b = layers[W320 + x], s = layers[2 * W320 + x];
            const u32 rule = table.r[s][((a | b) >> 6 & 2) | flags[x >> 3]];
            const u32 colour = rule & 0x80 ? s & 0x3F : plane_colour(a, b, k);
            out[x] = s_colours[(rule & 3) * 64 + colour];
        }
    }
}

void pel_menu_margins_forget(void) {
    s_margins_state = 0;
}

int pel_menu_margins_make(const pel_vdp *v) {
    static u8 picture[W320 * PEL_VDP_LINES];
    u8 layers[960];
    u8 flags[W320 / 8];
    const u32 k = v->regs[7] & 0x3Fu;
    for (int line = 0; line < PEL_VDP_LINES; line++) {
        line_parts(v, line, layers, flags);
        for (int x = 0; x < W320; x++)
            picture[line * W320 + x] =
                u8(plane_colour(layers[x], layers[W320 + x], k) | (flags[x >> 3] ? 0x40u : 0u));
    }
    const pel_menu_plan *p = plan();
    const int stored = p->run_count[0] > 0 || p->run_count[1] > 0;
    int ok = stored && cut_side(p, 0, picture, s_margin[0]) && cut_side(p, 1, picture, s_margin[1]);
    if (ok) {
        const u32 h = pel_menu_hash(&s_margin[0][0][0], sizeof s_margin, 0x811C9DC5u);
        ok = h == p->digest;
    }
    const int refused = !ok && (stored || !s_planning);
    if (refused)
        v3d_warn_once("pel-menu-wide-none",
                      "pelmora menu: no widescreen margins for this picture (shown 320 wide)");
    // Without a stored plan that fits, one made from the picture itself (no digest to check),
    // or the margins planned for it at an earlier opening.
    int planned = 0;
    if (!ok && s_planning) {
        const u32 key = pel_menu_hash(reinterpret_cast<const u8 *>(s_colours), sizeof s_colours,
                                      pel_menu_hash(picture, sizeof picture, 0x811C9DC5u));
        if (const pm_kept *kept = kept_find(key)) {
            std::memcpy(s_margin, kept->margin, sizeof s_margin);
            planned = 1;
        } else {
            pel_menu_planned *mp = static_cast<pel_menu_planned *>(std::malloc(sizeof *mp));
            planned = mp && pel_menu_plan_make(picture, s_colours, mp) &&
                      cut_side(&mp->plan, 0, picture, s_margin[0]) &&
                      cut_side(&mp->plan, 1, picture, s_margin[1]);
            std::free(mp);
            if (planned) kept_store(key);
        }
        if (!planned && !refused)
            v3d_warn_once("pel-menu-wide-none", "pelmora menu: no widescreen margins could be "
                                                "planned from the picture (shown 320 wide)");
    }
    if (!ok && !planned) {
        s_margins_state = -1;
        return 0;
    }
    static int logged;
    if (!logged)
        v3d_log("pelmora menu: the widescreen margins made of the picture's own%s",
                planned ? ", planned from the picture" : "");
    logged = 1;
    s_margins_state = 1;
    return 1;
}

int pel_menu_plan_make(const u8 *picture, const u32 *colours, pel_menu_planned *out) {
    static_assert(PEL_WIDE_MENU_SHIFTS == PEL_MENU_SHIFTS && PEL_WIDE_MENU_SIDE == SIDE &&
                      PEL_WIDE_MENU_ROWS == PEL_VDP_LINES,
                  "the planner's form is the cutter's");
    if (!pel_up_call_ready(PEL_UP_CALL_pel_up_wide_plan_menu)) return 0;
    u8 *rgb = static_cast<u8 *>(std::malloc(3 * W320 * PEL_VDP_LINES));
    pel_wide_menu_plan *made = static_cast<pel_wide_menu_plan *>(std::malloc(sizeof *made));
    int ok = rgb && made;
    if (ok) {
        for (int i = 0; i < W320 * PEL_VDP_LINES; i++) {
            const u32 c = colours[(picture[i] & 0x40 ? 64 : 0) + (picture[i] & 0x3F)];
            rgb[3 * i] = u8(c >> 16);
            rgb[3 * i + 1] = u8(c >> 8);
            rgb[3 * i + 2] = u8(c);
        }
        ok = pel_up_wide_plan_menu(rgb, made);
    }
    for (int side = 0; side < 2 && ok; side++) {
        ok = made->shift_count[side] >= 1 && made->shift_count[side] <= PEL_MENU_SHIFTS &&
             made->run_count[side] >= 0 && made->run_count[side] <= PEL_VDP_LINES * SIDE;
        if (!ok) break;
        std::memcpy(out->shifts[side], made->shifts[side], sizeof out->shifts[side]);
        std::memcpy(out->runs[side], made->runs[side], sizeof out->runs[side]);
        out->plan.shifts[side] = out->shifts[side];
        out->plan.runs[side] = out->runs[side];
        out->plan.shift_count[side] = made->shift_count[side];
        out->plan.run_count[side] = made->run_count[side];
    }
    out->plan.digest = 0;
    std::free(made);
    std::free(rgb);
    if (ok) s_plans_made.fetch_add(1, std::memory_order_relaxed);
    return ok;
}

u32 pel_menu_plans_made_for_test(void) {
    return s_plans_made.load(std::memory_order_relaxed);
}

void pel_menu_set_planning_for_test(int on) {
    s_planning = on != 0;
}

// The margins on first need after an opening; 1 when they exist.
static int margins_ready(const pel_vdp *v) {
    if (s_margins_state == 0) pel_menu_margins_make(v);
    return s_margins_state == 1;
}

int pel_menu_wide_side(const pel_vdp *v, int width) {
    const int l = (width - W320) / 2;
    if (l < 1 || l > SIDE || !margins_ready(v)) return 0;
    return l;
}

void pel_menu_sides(const pel_vdp *v, u32 *dots, int width) {
    const int l = (width - W320) / 2;
    if (l < 1 || l > SIDE || !margins_ready(v)) {
        pel_front_sides(dots, width, s_colours[64 + (v->regs[7] & 0x3F)]);
        return;
    }
    for (int row = 0; row < PEL_VDP_LINES; row++) {
        u32 *out = dots + size_t(row) * size_t(width);
        for (int i = 0; i < l; i++) {
            const u8 left = s_margin[0][row][SIDE - l + i], right = s_margin[1][row][i];
            out[i] = s_colours[(left & 0x40 ? 64 : 0) + (left & 0x3F)];
            out[l + W320 + i] = s_colours[(right & 0x40 ? 64 : 0) + (right & 0x3F)];
        }
    }
}

int pel_menu_margins_state(void) {
    return s_margins_state;
}

void pel_menu_set_plan_for_test(const pel_menu_plan *p) {
    s_test_plan = p;
}

const u8 *pel_menu_margin_for_test(int side) {
    return &s_margin[side & 1][0][0];
}
