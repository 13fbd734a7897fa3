// The final stage's floor pieces in the older look: the floor state the act script reports,
// the floor art streamed into the look's video memory copy, and which map cells show still art.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/regs.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"

namespace {

constexpr int FINAL = 22;
constexpr u32 FRAME_LIST = 0x14718;
constexpr u32 EDGE_ART = 0x15A4BA;
constexpr u32 DEADLY_LATE = 0x15D4BA;
constexpr u32 DEADLY_EARLY = 0x15D9BA;
constexpr u32 FLOOR_ART = 0xE87FE;
constexpr u32 STILL_A = 0xEFAFE;
constexpr u32 STILL_B = 0x15D2BA;
constexpr u32 FLOOR_VRAM[3] = {0x0020, 0x0520, 0x0A20};
constexpr u32 EDGE_VRAM[3] = {0, 0x0F20, 0x1120};
constexpr int BACK_STEPS = 4;
constexpr int STATES = 10;

// Floor state in the look's record: cursors 0-2, spare, last A, last B, state.
enum { FF_LAST_A = 4, FF_LAST_B = 5, FF_STATE = 6 };

// Cell rectangles of the three pieces (columns, rows, inclusive) by group.
struct rect {
    s16 c0, c1, r0, r1;
};
constexpr rect RUNS[2][3] = {
    {{496, 527, 124, 139}, {600, 623, 144, 155}, {528, 555, 168, 181}},
    {{552, 575, 120, 131}, {496, 536, 152, 172}, {580, 611, 166, 181}},
};
// The rectangle showing the streamed art, by group and state.
constexpr u8 OWNER[2][STATES] = {{2, 2, 2, 1, 1, 1, 1, 0, 0, 2}, {1, 2, 2, 2, 2, 0, 0, 0, 0, 1}};

// The act script's work area while the scripts run.
u32 work_area(void) {
    return reg_l(reg_cell_b(4));
}

} // namespace

void pel_port_floor_art(int kind) {
    // Followed whatever the look, so that a swap in the middle of the fight shows the right art.
    if (g_pel_act.level != FINAL) return;
    u16 *ff = g_pel_look.ff;
    const u32 w = work_area();
    if (kind == 2) {
        ff[1] = ff[FF_LAST_A] = mem_r16(w + 2);
        return;
    }
    if (kind == 30) {
        ff[2] = ff[FF_LAST_B] = mem_r16(w + 0x1E);
        return;
    }
    if (kind != -1) return;
    const u16 a = mem_r16(w + 2), b2 = mem_r16(w + 0x1E), state = mem_r16(w + 0x20);
    if (a != ff[FF_LAST_A]) ff[FF_LAST_A] = ff[1] = a;
    if (b2 != ff[FF_LAST_B]) ff[FF_LAST_B] = ff[2] = b2;
    if (state < STATES) ff[FF_STATE] = state;

    const u32 b = mem_r16(gt_at(GT_frame_dividers, 3));
    if (b > 2) return;
    u32 h = 0;
    int found = 0;
    for (int i = 0; i < BACK_STEPS && !found; i++) {
        h = pel_r16(FRAME_LIST + ff[b]);
        if (h & 0x8000)
            ff[b] = static_cast<u16>(ff[b] - pel_r16(FRAME_LIST + 2 + ff[b]));
        else
            found = 1;
    }
    if (!found) return;
    if (b) pel_vram_from_rom(EDGE_VRAM[b], EDGE_ART + h, 256);
    u32 src;
    if (mem_r16(w + 0x26) && h <= 0x1600)
        src = mem_r16(gt_at(GT_frame_dividers, 6)) >= 4 ? DEADLY_LATE : DEADLY_EARLY;
    else
        src = FLOOR_ART + (5 * h >> 1);
    pel_vram_from_rom(FLOOR_VRAM[b], src, 640);
    ff[b] = static_cast<u16>(ff[b] + 2);
}

int pel_floor_still(int tile, int col, int row, u32 *art) {
    int group;
    u32 at;
    if (tile >= 41 && tile <= 120) {
        group = tile > 80;
        at = STILL_A + 32u * static_cast<u32>(tile - (group ? 81 : 41));
    } else if (tile >= 121 && tile <= 152) {
        group = tile > 136;
        at = STILL_B + 32u * static_cast<u32>(tile - (group ? 137 : 121));
    } else {
        return 0;
    }
    const int state = g_pel_look.ff[FF_STATE] < STATES ? g_pel_look.ff[FF_STATE] : 0;
    for (int k = 0; k < 3; k++) {
        const rect &r = RUNS[group][k];
        if (col < r.c0 || col > r.c1 || row < r.r0 || row > r.r1) continue;
        if (OWNER[group][state] == k) return 0;
        *art = at;
        return 1;
    }
    return 0;
}
