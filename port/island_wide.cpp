// Widescreen margins of the island map before each act: the picture's own sea copied by one
// plan for all seven islands, with thin strokes darkened across it.
#include "port/port.h"
#include "port/wide_local.h"

#include "host/log.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#include "port/wide_plans_island.inc"

constexpr bool iw_shapes_ok() {
    for (int s = 0; s < 2; s++) {
        const wide_side &d = IW_PLAN_BUILT.side[s];
        if (d.run_count && (d.shift_count != IW_SHAPES[s][0] || d.run_count != IW_SHAPES[s][1] ||
                            d.stroke_count != IW_SHAPES[s][2]))
            return false;
    }
    return true;
}
static_assert(iw_shapes_ok(), "the island plan's tables have other counts than the plan");

constexpr wide_picture IW_PICTURES_BUILT[7] = {
    {"ISLAND1.PIC", 0xC9532A9Fu, 0x7492B3CBu}, {"ISLAND2.PIC", 0x76B7ADC9u, 0x7AA39031u},
    {"ISLAND3.PIC", 0xA81F54A9u, 0x95E885DDu}, {"ISLAND4.PIC", 0xD0643C7Au, 0x62E6FC5Bu},
    {"ISLAND5.PIC", 0xAC2C80AAu, 0x8E5860BFu}, {"ISLAND6.PIC", 0x877ACD79u, 0x075E3F95u},
    {"ISLAND7.PIC", 0x43275515u, 0x24B9142Au},
};

constexpr int MW = 64;
constexpr int MDOTS = MW * WIDE_H;
constexpr u32 PIC_OFF = 0x4E000;
constexpr u32 LEFT_OFF = 0x40000, RIGHT_OFF = 0x47000;
constexpr u32 BLOCK = 0xE000;
constexpr u16 SRC_LEFT = LEFT_OFF / 8, SRC_RIGHT = RIGHT_OFF / 8;

// This disc's own island maps (PICTURES/ISLAND1.PIC to ISLAND7.PIC) by the hash of the whole
// picture, read once, for a disc whose pictures the table does not know.
struct iw_disc {
    int read;
    u32 hash[7];
    int present[7];
};

struct iw_state {
    iw_disc disc;
    u32 hash;
    int state;         // 0 nothing yet, -1 failed or being made, 1 made for the picture of hash
    u8 *margins;       // by the carried plan
    const u8 *shows;   // the picture of hash's margins: the carried plan's or planned ones
    u8 *coverage;      // 0-64 per margin dot, left then right, in plan order
    wide_keep planned; // margins planned from pictures, by the hash of the whole picture
    wide_borrow vram;
    int shown;
    int visible;
};
iw_state s_iw = {{}, 0, 0, nullptr, nullptr, nullptr, {}, {LEFT_OFF, BLOCK, nullptr, nullptr},
                 0,  0};

const wide_plan *s_plan = &IW_PLAN_BUILT;
const wide_picture *s_pics = IW_PICTURES_BUILT;
int s_pic_count = 7;

constexpr int SAMPLE[8] = {-7, -5, -3, -1, 1, 3, 5, 7};

// The stroke coverage of every margin dot of both sides, made once per process.
int coverage_make(void) {
    if (s_iw.coverage) return 1;
    u64 *mask = static_cast<u64 *>(std::calloc(2 * MDOTS, sizeof(u64)));
    u8 *cov = static_cast<u8 *>(std::malloc(2 * MDOTS));
    if (!mask || !cov) {
        std::free(mask);
        std::free(cov);
        return 0;
    }
    for (int s = 0; s < 2; s++) {
        const wide_side &sd = s_plan->side[s];
        for (u32 k = 0; k < sd.stroke_count; k++) {
            const s16 *st = sd.strokes + 4 * k;
            const s64 x0 = st[0], y0 = st[1], dx = st[2] - st[0], dy = st[3] - st[1];
            const s64 L2 = dx * dx + dy * dy;
            if (L2 == 0) continue;
            const int xmin = st[0] < st[2] ? st[0] : st[2], xmax = st[0] < st[2] ? st[2] : st[0];
            const int ymin = st[1] < st[3] ? st[1] : st[3], ymax = st[1] < st[3] ? st[3] : st[1];
            const int r0 = wide_clamp(ymin / 16 - 2, 0, WIDE_H - 1),
                      r1 = wide_clamp(ymax / 16 + 2, 0, WIDE_H - 1);
            const int p0 = wide_clamp(xmin / 16 + 54, 0, MW - 1),
                      p1 = wide_clamp(xmax / 16 + 58, 0, MW - 1);
            for (int r = r0; r <= r1; r++)
                for (int p = p0; p <= p1; p++) {
                    u64 bits = 0;
                    for (int sy = 0; sy < 8; sy++)
                        for (int sx = 0; sx < 8; sx++) {
                            const s64 qx = 16 * (p - 56) + SAMPLE[sx] - x0;
                            const s64 qy = 16 * r + SAMPLE[sy] - y0;
                            const s64 t = qx * dx + qy * dy;
                            const s64 c = qx * dy - qy * dx;
                            if (t >= 0 && t <= L2 && 256 * c * c <= 13924 * L2)
                                bits |= u64{1} << (sy * 8 + sx);
                        }
                    mask[s * MDOTS + r * MW + p] |= bits;
                }
        }
    }
    for (int i = 0; i < 2 * MDOTS; i++) cov[i] = static_cast<u8>(std::popcount(mask[i]));
    std::free(mask);
    s_iw.coverage = cov;
    return 1;
}

// Makes the margins of the picture (host dots) by the plan into out (a block of BLOCK bytes);
// 1 when they are made and (check set) match hash. Only the carried plan has strokes.
int margins_make(const wide_plan *plan, const u16 *pic, int check, u32 hash, u8 *out) {
    if (wide_plan_empty(plan)) return 0;
    const int strokes = plan == s_plan;
    if (strokes && !coverage_make()) return 0;
    u16 *grid = static_cast<u16 *>(std::malloc(MDOTS * sizeof(u16)));
    if (!out || !grid) {
        std::free(grid);
        return 0;
    }
    int ok = 1;
    for (int s = 0; s < 2 && ok; s++) {
        const wide_side &sd = plan->side[s];
        ok = wide_runs_decode(sd.runs, sd.run_count, MW, 0, static_cast<int>(sd.shift_count), 0, 56,
                              grid);
        for (int r = 0; r < WIDE_H && ok; r++)
            for (int p = 0; p < MW && ok; p++) {
                const int n = grid[r * MW + p];
                u16 dot = 0;
                if (n) {
                    const s16 *e = sd.shifts + 3 * (n - 1);
                    const int x = (e[0] & 1) ? e[1] - (p - 56) : e[1] + (p - 56);
                    const int y = (e[0] & 2) ? e[2] - r : e[2] + r;
                    if (x < 0 || x >= WIDE_W || y < 0 || y >= WIDE_H) {
                        ok = 0;
                        break;
                    }
                    dot = pic[y * WIDE_W + (s ? WIDE_W - 1 - x : x)] | 0x8000;
                    const int w = strokes ? s_iw.coverage[s * MDOTS + r * MW + p] : 0;
                    if (w > 0) {
                        int ch[3] = {dot & 31, (dot >> 5) & 31, (dot >> 10) & 31};
                        for (int &v : ch) v = (2 * v * (1600 - 9 * w) + 1600) / 3200;
                        dot = static_cast<u16>(0x8000 | ch[2] << 10 | ch[1] << 5 | ch[0]);
                    }
                }
                const int at = s * MDOTS * 2 + 2 * (r * MW + (s ? MW - 1 - p : p));
                out[at] = static_cast<u8>(dot >> 8);
                out[at + 1] = static_cast<u8>(dot);
            }
    }
    std::free(grid);
    return ok && (!check || wide_fnv(WIDE_FNV_BASIS, out, BLOCK) == hash);
}

// The margins by a plan made from the picture itself, in a new block; null when they cannot be
// made.
u8 *planned_make(const u16 *pic) {
    // The sea is copied one for one (the strokes are the carried plan's alone).
    constexpr wide_planner_kind k = {MW, 3, 1, 1, 0, 0, WIDE_PLANNED_ENTRIES, 1};
    u8 *rgb = static_cast<u8 *>(std::malloc(WIDE_W * WIDE_H * 3));
    wide_planned *pl = static_cast<wide_planned *>(std::malloc(sizeof(wide_planned)));
    u8 *m = static_cast<u8 *>(std::malloc(BLOCK));
    int ok = rgb && pl && m;
    if (ok) {
        wide_planner_rgb555(pic, rgb);
        const wide_planner_pic p = {rgb, rgb, nullptr};
        ok = wide_planner_make(&k, &p, pl) && margins_make(&pl->plan, pic, 0, 0, m);
    }
    std::free(pl);
    std::free(rgb);
    if (ok) return m;
    std::free(m);
    return nullptr;
}

// The margins planned for the picture of this hash, made at its first showing and kept; null
// when they could not be made (not tried again).
const u8 *planned_for(u32 hash, const u16 *pic, const char *name) {
    if (const wide_kept *e = wide_keep_find(&s_iw.planned, hash)) return e->margins;
    const u8 *m = wide_keep_store(&s_iw.planned, hash, planned_make(pic), &s_iw.vram);
    if (m)
        v3d_log(
            "island: the widescreen margins made of the picture's own sea (%s), " WIDE_PLANNED_TEXT,
            name);
    return m;
}

constexpr const char *DISC_NAMES[7] = {"ISLAND1.PIC", "ISLAND2.PIC", "ISLAND3.PIC", "ISLAND4.PIC",
                                       "ISLAND5.PIC", "ISLAND6.PIC", "ISLAND7.PIC"};

// The name of this disc's island map of the hash, or null when the picture is none of them
// (the loading picture shown in the same place is the sky maker's). The files are read once.
const char *disc_island(u32 hash) {
    iw_disc &d = s_iw.disc;
    if (!d.read) {
        d.read = 1;
        constexpr u32 BYTES = WIDE_W * WIDE_H * 2;
        u8 *b = static_cast<u8 *>(std::malloc(BYTES));
        char path[32];
        for (int i = 0; i < 7 && b; i++) {
            std::snprintf(path, sizeof path, "PICTURES/%s", DISC_NAMES[i]);
            d.present[i] = g_wide_svc.read_file_part(path, 0, b, BYTES) == BYTES;
            if (d.present[i]) d.hash[i] = wide_fnv(WIDE_FNV_BASIS, b, BYTES);
        }
        std::free(b);
    }
    for (int i = 0; i < 7; i++)
        if (d.present[i] && d.hash[i] == hash) return DISC_NAMES[i];
    return nullptr;
}

void hide_both(void) {
    wide_list_pair(WIDE_SPE_LIST, 1, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_64);
    wide_list_pair(GT_spe_cmd_list.addr, 1, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_64);
    s_iw.visible = 0;
}

// Ends a showing: title view off, sprites hidden, the VRAM put back.
void end_showing(void) {
    g_wide_svc.title_view(0);
    hide_both();
    wide_borrow_restore(&s_iw.vram);
    s_iw.shown = 0;
}

int picture_command_ok(void) {
    const u32 a = GT_spe_cmd_list.addr + 2 * 32;
    return wide_list_count() == 3 && mem_r16(a + WIDE_CMD_CTRL) == 0 &&
           mem_r16(a + WIDE_CMD_PMOD) == WIDE_PMOD && mem_r16(a + WIDE_CMD_SRCA) == PIC_OFF / 8 &&
           mem_r16(a + WIDE_CMD_SIZE) == WIDE_SIZE_320 && mem_r16(a + WIDE_CMD_XA) == 0 &&
           mem_r16(a + WIDE_CMD_YA) == 0;
}

int margin_shows(int m) {
    return m >= 1 && m <= WIDE_MARGIN_MAX;
}

} // namespace

int iw_island_view(int on) {
    if (s_iw.shown) end_showing();
    if (!on) return 0;
    g_wide_svc.title_view(1);
    if (!margin_shows(g_wide_svc.title_extra()) || !picture_command_ok()) {
        g_wide_svc.title_view(0);
        return 0;
    }
    u16 *pic = static_cast<u16 *>(std::malloc(WIDE_W * WIDE_H * sizeof(u16)));
    if (!pic) {
        g_wide_svc.title_view(0);
        return 0;
    }
    wide_read_picture(PIC_OFF, pic);
    const u32 hash = wide_fnv_dots(WIDE_FNV_BASIS, pic, WIDE_W * WIDE_H);
    if (!(s_iw.state != 0 && hash == s_iw.hash)) {
        s_iw.hash = hash;
        s_iw.state = -1;
        s_iw.shows = nullptr;
        const wide_picture *known = nullptr;
        for (int i = 0; i < s_pic_count; i++)
            if (s_pics[i].hash == hash) known = &s_pics[i];
        // Another disc's island maps are planned for; any other picture is not this maker's.
        const char *own = !known && g_wide_planning ? disc_island(hash) : nullptr;
        if (!known && !own) {
            std::free(pic);
            g_wide_svc.title_view(0);
            return 0;
        }
        // The carried plan for a picture it was made for; else, or when it fails, a plan made
        // from the picture.
        const int carried = known && !wide_plan_empty(s_plan);
        const char *name = known ? known->name : own;
        if (carried && !s_iw.margins) s_iw.margins = static_cast<u8 *>(std::malloc(BLOCK));
        if (carried && margins_make(s_plan, pic, 1, known->value, s_iw.margins)) {
            s_iw.state = 1;
            s_iw.shows = s_iw.margins;
            v3d_log("island: the widescreen margins made of the picture's own sea (%s)", name);
        } else {
            if (carried)
                v3d_warn_once("island-wide-none",
                              "island: no widescreen margins from this disc's %s (shown 320 wide)",
                              name);
            if (g_wide_planning) s_iw.shows = planned_for(hash, pic, name);
            if (s_iw.shows) {
                s_iw.state = 1;
            } else if (!carried) {
                v3d_warn_once("island-wide-none",
                              g_wide_planning ? WIDE_UNPLANNED_TEXT : WIDE_NO_PLAN_TEXT, "island");
            }
        }
    }
    std::free(pic);
    if (s_iw.state != 1) {
        g_wide_svc.title_view(0);
        return 0;
    }
    wide_borrow_place(&s_iw.vram, s_iw.shows);
    wide_sprite(LEFT_OFF, -56, WIDE_SIZE_64);
    wide_sprite(RIGHT_OFF, 312, WIDE_SIZE_64);
    s_iw.shown = s_iw.visible = 1;
    return 0;
}

void island_wide_frame(void) {
    if (!s_iw.shown) return;
    if (wide_list_pair(WIDE_SPE_LIST, -1, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_64) != 2 &&
        wide_list_pair(GT_spe_cmd_list.addr, -1, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_64) != 2) {
        wide_borrow_restore(&s_iw.vram);
        s_iw.shown = 0;
        return;
    }
    if (wide_fade_rest(0)) {
        end_showing();
        return;
    }
    const int want = margin_shows(g_wide_svc.title_extra());
    if (want && !s_iw.visible) {
        wide_list_pair(WIDE_SPE_LIST, 0, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_64);
        wide_list_pair(GT_spe_cmd_list.addr, 0, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_64);
        s_iw.visible = 1;
    } else if (!want && s_iw.visible) {
        hide_both();
    }
}

void iw_set_plan_for_test(const wide_plan *plan) {
    s_plan = plan ? plan : &IW_PLAN_BUILT;
}
void iw_set_pictures_for_test(const wide_picture *pics, int count) {
    s_pics = pics ? pics : IW_PICTURES_BUILT;
    s_pic_count = pics ? count : 7;
}
void iw_reset_for_test(void) {
    std::free(s_iw.margins);
    std::free(s_iw.coverage);
    wide_keep_free(&s_iw.planned);
    std::free(s_iw.vram.copy);
    s_iw = {{}, 0, 0, nullptr, nullptr, nullptr, {}, {LEFT_OFF, BLOCK, nullptr, nullptr}, 0, 0};
}
const u8 *iw_margins_for_test(void) {
    return s_iw.state == 1 ? s_iw.shows : nullptr;
}
