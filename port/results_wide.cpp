// Widescreen margins of the act results sheet: the sheet's own paper from FONTS/SCORE8.BIN,
// copied by one of two plans, as 8-bit dots in copies of the sheet's own command.
#include "port/port.h"
#include "port/wide_local.h"

#include "host/log.h"

#include <cstdlib>
#include <cstring>

namespace {

#include "port/wide_plans_results.inc"

constexpr bool rw_shapes_ok() {
    for (int p = 0; p < 2; p++)
        for (int s = 0; s < 2; s++) {
            const wide_side &d = RW_PLANS_BUILT[p].side[s];
            if (d.run_count &&
                (d.shift_count != RW_SHAPES[p][s][0] || d.run_count != RW_SHAPES[p][s][1]))
                return false;
        }
    return true;
}
static_assert(rw_shapes_ok(), "a results plan's tables have other counts than the plan");

// The sheets by the hash of their edge columns; the value is the plan.
constexpr wide_picture RW_PICTURES_BUILT[2] = {{"the sheet with a heading", 0xC7F94CF2u, 0},
                                               {"the sheet without one", 0xA3B55316u, 1}};

constexpr int MW = 64;
constexpr u32 MBYTES = MW * WIDE_H;
constexpr u32 BLOCK = 0x7000;
constexpr u32 SHEET_OFF = 0x40000;
constexpr u32 LEFT_OFF = 0x64000, RIGHT_OFF = 0x67800;
constexpr u16 SRC_LEFT = LEFT_OFF / 8, SRC_RIGHT = RIGHT_OFF / 8;
constexpr u32 PAPER_BYTES = WIDE_W * WIDE_H; // 71,680
constexpr const char *PAPER_FILE = "FONTS/SCORE8.BIN";
constexpr const char *WARN_KEY = "results-wide-none";

struct rw_state {
    u8 *paper;
    int paper_tried;
    int plan_state[2];
    u8 *margins[2];
    wide_keep planned; // margins planned from sheets, by the hash of their edge columns
    wide_borrow vram;
    int shown;
    u32 shown_frame;
};
rw_state s_rw = {nullptr, 0, {-1, -1}, {nullptr, nullptr}, {}, {LEFT_OFF, BLOCK, nullptr, nullptr},
                 0,       0};

const wide_plan *s_plans = RW_PLANS_BUILT;
const wide_picture *s_pics = RW_PICTURES_BUILT;
int s_pic_count = 2;

void warn(void) {
    v3d_warn_once(
        WARN_KEY,
        "results: no widescreen margins from this disc's FONTS/SCORE8.BIN (shown 320 wide)");
}

// The plan's margins into a new block, each side copied from its picture of 320 x 224 bytes (the
// paper, or for a plan made at run time possibly the sheet itself), or null when the plan
// breaks a rule.
u8 *margins_cut(const wide_plan *plan, const u8 *const from[2]) {
    u8 *m = static_cast<u8 *>(std::malloc(BLOCK));
    u16 *grid = static_cast<u16 *>(std::malloc(MBYTES * sizeof(u16)));
    int ok = m && grid;
    for (int s = 0; s < 2 && ok; s++) {
        const wide_side &sd = plan->side[s];
        ok = wide_runs_decode(sd.runs, sd.run_count, MW, 0, static_cast<int>(sd.shift_count) + 1, 1,
                              56, grid);
        for (int r = 0; r < WIDE_H && ok; r++)
            for (int p = 0; p < MW; p++) {
                const int n = grid[r * MW + p];
                u8 v = plan->paper;
                if (n == 1) v = 0;
                if (n >= 2) {
                    const s16 *e = sd.shifts + 2 * (n - 2);
                    const int x = p + e[0] - 56, y = r + e[1];
                    if (x < 0 || x >= WIDE_W || y < 0 || y >= WIDE_H) {
                        ok = 0;
                        break;
                    }
                    v = from[s][y * WIDE_W + (s ? WIDE_W - 1 - x : x)];
                }
                m[s * MBYTES + r * MW + (s ? MW - 1 - p : p)] = v;
            }
    }
    std::free(grid);
    if (ok) return m;
    std::free(m);
    return nullptr;
}

// Makes plan k's margins from the paper; 1 on success (state 1), else the warning.
int margins_make(int k) {
    s_rw.plan_state[k] = 0;
    const wide_plan *plan = &s_plans[k];
    const u8 *const paper[2] = {s_rw.paper, s_rw.paper};
    u8 *m = margins_cut(plan, paper);
    if (m && wide_fnv(WIDE_FNV_BASIS, m, BLOCK) == plan->hash) {
        s_rw.margins[k] = m;
        s_rw.plan_state[k] = 1;
        v3d_log("results: the widescreen margins made of the sheet's own paper (the plan of %s)",
                plan->name);
        return 1;
    }
    std::free(m);
    warn();
    return 0;
}

// Entries 2 to 7 of the list at base: mode 1 skips each margin sprite not yet skipped and
// returns how many it hid; mode 0 returns how many margin sprites are not skipped.
int list_sprites(u32 base, int mode) {
    int n = 0;
    for (u32 k = 2; k <= 7; k++) {
        const u32 a = base + k * 32;
        const u16 src = mem_r16(a + WIDE_CMD_SRCA);
        if ((src != SRC_LEFT && src != SRC_RIGHT) || mem_r16(a + WIDE_CMD_SIZE) != WIDE_SIZE_64)
            continue;
        const u16 ctrl = mem_r16(a + WIDE_CMD_CTRL);
        if (ctrl & WIDE_SKIP) continue;
        n++;
        if (mode == 1) mem_w16(a + WIDE_CMD_CTRL, static_cast<u16>(ctrl | WIDE_SKIP));
    }
    return n;
}

// Appends a copy of the command at cmd with the margin's source, 64 x 224 and x.
void sprite(u32 cmd, u32 vram_off, int x) {
    const u32 n = wide_list_count();
    if (n >= WIDE_LIST_MAX) return;
    const u32 a = GT_spe_cmd_list.addr + n * 32;
    mem_copy(a, cmd, 32);
    mem_w16(a + WIDE_CMD_SRCA, static_cast<u16>(vram_off / 8));
    mem_w16(a + WIDE_CMD_SIZE, WIDE_SIZE_64);
    mem_w16(a + WIDE_CMD_XA, static_cast<u16>(x));
    mem_w32(GV_spe_cmd_count.addr, n + 1);
}

void end_showing(void) {
    g_wide_svc.title_view(0);
    list_sprites(WIDE_SPE_LIST, 1);
    list_sprites(GT_spe_cmd_list.addr, 1);
    wide_borrow_restore(&s_rw.vram);
    s_rw.shown = 0;
}

// The colour of each 8-bit dot of the sheet's command: its colour-RAM entry (the command's
// bank above the dot) as 16-bit colour. A colour RAM that gives every dot black (nothing loaded
// yet) gives each index a colour of its own, so that equal dots still match best.
void sheet_palette(u32 cmd, u8 pal[256][3]) {
    const u32 bank = mem_r16(cmd + 6) & 0xFF00u;
    int any = 0;
    for (u32 i = 0; i < 256; i++) {
        const u16 c = mem_r16(MEM_CRAM + 2 * ((bank | i) & 0x7FFu));
        pal[i][0] = static_cast<u8>((c & 31) << 3);
        pal[i][1] = static_cast<u8>(((c >> 5) & 31) << 3);
        pal[i][2] = static_cast<u8>(((c >> 10) & 31) << 3);
        any |= c & 0x7FFF;
    }
    if (any) return;
    for (u32 i = 0; i < 256; i++) {
        const u32 h = (i + 1) * 0x9E3779B1u;
        pal[i][0] = static_cast<u8>(h >> 24);
        pal[i][1] = static_cast<u8>(h >> 16);
        pal[i][2] = static_cast<u8>(h >> 8);
    }
}

// The margins of the sheet at the list's command by a plan made from it: its edge joined with
// copies of the paper or, on a side where they join it better, of the sheet itself (a disc
// whose sheets are not its bare paper with headings has no paper of the sheet's own colours
// near the edge's rows). Null when they cannot be made.
u8 *planned_cut(u32 cmd) {
    constexpr wide_planner_kind k = {MW, 2, 0, 2, 1, 0, WIDE_PLANNED_ENTRIES, 1};
    constexpr int DOTS = WIDE_W * WIDE_H;
    u8 *sheet = static_cast<u8 *>(std::malloc(2 * DOTS * 3 + DOTS));
    wide_planned *pl = static_cast<wide_planned *>(std::malloc(sizeof(wide_planned)));
    u8 *m = nullptr;
    if (sheet && pl) {
        u8 pal[256][3];
        sheet_palette(cmd, pal);
        u8 *paper = sheet + DOTS * 3, *bytes = sheet + 2 * DOTS * 3;
        mem_read(bytes, MEM_SPE_VRAM + SHEET_OFF, DOTS);
        for (int i = 0; i < DOTS; i++) {
            std::memcpy(sheet + 3 * i, pal[bytes[i]], 3);
            std::memcpy(paper + 3 * i, pal[s_rw.paper[i]], 3);
        }
        const wide_planner_pic p = {sheet, paper, sheet};
        if (wide_planner_make(&k, &p, pl)) {
            const u8 *const from[2] = {pl->from[0] ? bytes : s_rw.paper,
                                       pl->from[1] ? bytes : s_rw.paper};
            m = margins_cut(&pl->plan, from);
        }
    }
    std::free(pl);
    std::free(sheet);
    return m;
}

// The planned margins kept for the sheet of this edge hash, made on its first showing; null
// when they could not be made (not tried again).
const u8 *planned_for(u32 h, u32 cmd) {
    if (const wide_kept *e = wide_keep_find(&s_rw.planned, h)) return e->margins;
    const u8 *m = wide_keep_store(&s_rw.planned, h, planned_cut(cmd), &s_rw.vram);
    if (m)
        v3d_log(
            "results: the widescreen margins made of the sheet's own paper, " WIDE_PLANNED_TEXT);
    else
        v3d_warn_once(WARN_KEY, WIDE_UNPLANNED_TEXT, "results");
    return m;
}

u32 edge_hash(void) {
    u32 h = WIDE_FNV_BASIS;
    for (int side = 0; side < 2; side++)
        for (int r = 0; r < WIDE_H; r++) {
            u8 b[8];
            mem_read(b, MEM_SPE_VRAM + SHEET_OFF + r * WIDE_W + (side ? WIDE_W - 8 : 0), 8);
            h = wide_fnv(h, b, 8);
        }
    return h;
}

} // namespace

int rw_results_view(int on) {
    if (!on) {
        end_showing();
        return 0;
    }
    g_wide_svc.title_view(1);
    const int m = g_wide_svc.title_extra();
    if (m <= 0) return 0;
    const u32 count = wide_list_count();
    if (m > WIDE_MARGIN_MAX || count == 0 || count > 498) {
        g_wide_svc.title_view(0);
        return 0;
    }
    const u32 cmd = GT_spe_cmd_list.addr + (count - 1) * 32;
    if (mem_r16(cmd + WIDE_CMD_SRCA) != SHEET_OFF / 8 ||
        mem_r16(cmd + WIDE_CMD_SIZE) != WIDE_SIZE_320 || mem_r16(cmd + WIDE_CMD_XA) != 0 ||
        mem_r16(cmd + WIDE_CMD_YA) != 0) {
        g_wide_svc.title_view(0);
        return 0;
    }
    const u32 h = edge_hash();
    int k = -1;
    for (int i = 0; i < s_pic_count; i++)
        if (s_pics[i].hash == h) k = static_cast<int>(s_pics[i].value) & 1;
    if (k < 0 && !g_wide_planning) {
        g_wide_svc.title_view(0);
        return 0;
    }
    if (!s_rw.paper_tried) {
        s_rw.paper_tried = 1;
        s_rw.paper = static_cast<u8 *>(std::malloc(PAPER_BYTES));
        if (s_rw.paper &&
            g_wide_svc.read_file_part(PAPER_FILE, 0, s_rw.paper, PAPER_BYTES) != PAPER_BYTES) {
            std::free(s_rw.paper);
            s_rw.paper = nullptr;
        }
    }
    // The carried plan of a sheet it was made for; else, or when it failed, a plan made from
    // the sheet.
    const u8 *margins = nullptr;
    if (k >= 0 && s_rw.plan_state[k] == -1) {
        if (wide_plan_empty(&s_plans[k])) {
            s_rw.plan_state[k] = 0;
            if (!g_wide_planning) v3d_warn_once(WARN_KEY, WIDE_NO_PLAN_TEXT, "results");
        } else if (!s_rw.paper) {
            s_rw.plan_state[k] = 0;
            warn();
        } else {
            margins_make(k);
        }
    }
    if (k >= 0 && s_rw.plan_state[k] == 1) margins = s_rw.margins[k];
    if (!margins && g_wide_planning) {
        if (s_rw.paper)
            margins = planned_for(h, cmd);
        else
            warn();
    }
    if (!margins) {
        g_wide_svc.title_view(0);
        return 0;
    }
    wide_borrow_place(&s_rw.vram, margins);
    sprite(cmd, LEFT_OFF, -56);
    sprite(cmd, RIGHT_OFF, 312);
    s_rw.shown = 1;
    s_rw.shown_frame = g_wide_svc.frame_count();
    return 0;
}

void results_wide_frame(void) {
    if (!s_rw.shown) return;
    const int visible = list_sprites(WIDE_SPE_LIST, 0);
    if (g_wide_svc.frame_count() - s_rw.shown_frame < 2) return;
    if (!visible) {
        wide_borrow_restore(&s_rw.vram);
        s_rw.shown = 0;
        return;
    }
    if (g_wide_svc.title_black()) end_showing();
}

void rw_set_plans_for_test(const wide_plan *plans) {
    s_plans = plans ? plans : RW_PLANS_BUILT;
}
void rw_set_pictures_for_test(const wide_picture *pics, int count) {
    s_pics = pics ? pics : RW_PICTURES_BUILT;
    s_pic_count = pics ? count : 2;
}
void rw_reset_for_test(void) {
    std::free(s_rw.paper);
    std::free(s_rw.margins[0]);
    std::free(s_rw.margins[1]);
    wide_keep_free(&s_rw.planned);
    std::free(s_rw.vram.copy);
    s_rw = {nullptr, 0, {-1, -1}, {nullptr, nullptr}, {}, {LEFT_OFF, BLOCK, nullptr, nullptr},
            0,       0};
}
const u8 *rw_margins_for_test(int plan) {
    return s_rw.margins[plan & 1];
}
