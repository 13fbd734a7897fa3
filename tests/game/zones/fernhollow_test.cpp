// Zone 1's water surface, scenery and bridges and the level effects, against slow references
// written from the rules in plain code.
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/xlat.h"
#include "sound/sound.h"
#include "tests/game/port_answers.h"
#include "game/zones/zones.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Runs the zone's drawing and update routines on emulated memory and compares the command list,
// gouraud tables and state words they leave with a plain model of the same rules. ref_world models
// the water, patches and bridge drawing, and ref_bridges models the sagging planks. Both keep
// phases or sags between frames, so a test must step the model once for each call of the real
// routine, in the same order. Commands before FIRST_CMD are left out of the comparison, and the
// tests set the command count back to it before drawing.
constexpr u32 FIRST_CMD = 2;
// Base of the memory that holds the gouraud tables: the half for even frames starts at 0x8000 from
// here, the one for odd frames at 0xC000.
constexpr u32 SPE = 0x25C00000u;

// One command as the rules give it; colr and grda -1 where the command leaves them alone.
struct cmd {
    // colr and grda are wider than the 16-bit words they mirror, so -1 can't be mistaken for a
    // real value.
    u16 ctrl, pmod;
    s32 colr;
    u16 srca, size;
    std::array<s16, 8> xy; // A, B, C, D as x, y pairs
    s32 grda;
    // Compares the -1 marks too, so both sides must leave out the same fields; commands() sees to
    // that by following the expected list.
    bool operator==(const cmd &) const = default;
};
using table = std::array<u16, 4>;

// Lets a failed vector comparison print readable commands: words in hex, coordinates and grda in
// decimal.
std::ostream &operator<<(std::ostream &o, const cmd &c) {
    o << std::hex << "{" << c.ctrl << " " << c.pmod << " colr " << c.colr << " " << c.srca << " "
      << c.size << std::dec;
    for (s16 v : c.xy) o << " " << v;
    return o << " grda " << c.grda << "}";
}

// The frame's commands from FIRST_CMD, read back with the fields the expected ones name.
std::vector<cmd> commands(const std::vector<cmd> &like) {
    std::vector<cmd> out;
    for (u32 n = FIRST_CMD; n < gv_rd(GV_spe_cmd_count); n++) {
        const u32 a = GT_spe_cmd_list.addr + 32 * n;
        cmd c{mem_r16(a + SPE_OFF_CTRL),
              mem_r16(a + SPE_OFF_PMOD),
              -1,
              mem_r16(a + SPE_OFF_SRCA),
              mem_r16(a + SPE_OFF_SIZE),
              {},
              -1};
        for (u32 k = 0; k < 8; k++) c.xy[k] = mem_rs16(a + SPE_OFF_XA + 2 * k);
        // The expected command at the same index decides whether colr and grda are read. Commands
        // past the end of the expected list keep -1, but the differing length already fails the
        // comparison.
        const u32 i = n - FIRST_CMD;
        if (i < like.size() && like[i].colr >= 0) c.colr = mem_r16(a + SPE_OFF_COLR);
        if (i < like.size() && like[i].grda >= 0) c.grda = mem_r16(a + SPE_OFF_GRDA);
        out.push_back(c);
    }
    return out;
}

// The frame step's reset of the gouraud state for frame counter f.
void gouraud_reset(u32 f) {
    // Each half holds 0x800 tables of 8 bytes, 0x4000 bytes in all. Count and pointer must agree:
    // odd frames start at table 0x800, which is 0x8000 + 8 * 0x800 = 0xC000.
    gv_wr(GV_screen_frames, f);
    gv_wr(GV_gouraud_count, (f & 1) ? 0x800u : 0u);
    gv_wr(GV_gouraud_ptr, SPE + ((f & 1) ? 0xC000u : 0x8000u));
}
std::vector<table> tables_since(u32 f, u32 n) {
    std::vector<table> out;
    // Reads from the start of the half, so it fits only when the frame's first table was written
    // right after gouraud_reset(f).
    const u32 at = SPE + ((f & 1) ? 0xC000u : 0x8000u);
    for (u32 t = 0; t < n; t++)
        out.push_back({mem_r16(at + 8 * t), mem_r16(at + 8 * t + 2), mem_r16(at + 8 * t + 4),
                       mem_r16(at + 8 * t + 6)});
    return out;
}

bool fits(s32 v, s32 e, s32 slack, s32 limit) {
    // One unsigned compare tests both ends, as a value below the range wraps to a huge number. It
    // accepts v from -e - slack to limit + e - slack; slack 31 and limit 382 with e 0 give -31 to
    // 351.
    return static_cast<u32>(v + e + slack) <= static_cast<u32>(limit + 2 * e);
}

// --- The slow reference ---------------------------------------------------------------------
const s16 k_sine_head[32] = {25,  49,  74,  97,  120, 142, 162, 181, 197, 212, 225,
                             236, 244, 251, 254, 255, 254, 251, 244, 236, 225, 212,
                             197, 181, 162, 142, 120, 97,  74,  49,  25,  0};
// The second half is the bitwise complement of the first, not its plain negative: sine(15) is 255
// and sine(47) is -256, and sine(63) is -1 where sine(31) is 0.
s16 sine(u32 k) {
    k &= 63;
    return k < 32 ? k_sine_head[k] : static_cast<s16>(-k_sine_head[k - 32] - 1);
}
// Lopsided, from 3 down to -4, so it is kept as a literal table. The mask lets callers pass a
// phase that grows without bound.
s16 swell(u32 k) {
    static const s16 t[64] = {0,  0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  3,  3,  3,  3,
                              3,  3,  3,  3,  3,  3,  3,  2,  2,  2,  1,  1,  1,  0,  0,  0,
                              -1, -1, -2, -2, -2, -3, -3, -3, -4, -4, -4, -4, -4, -4, -4, -4,
                              -4, -4, -4, -4, -4, -4, -3, -3, -3, -2, -2, -2, -1, -1, -1, 0};
    return t[k & 63];
}

struct ref_world {
    // These carry over between calls of water(): one ref_world has to follow a whole run from the
    // reset state, where the real counters also start at 0.
    u32 frame = 0, row_phase = 0, col_phase = 0;
    s32 e = 0;
    // 106 records from the mesh's start: x, y, h, colour; the lattice v, u of the 72 points.
    s32 x[106] = {}, y[106] = {}, h[106] = {};
    // Only the first 98 records get a colour, because record k needs the heights of k + 1 and k +
    // 8, and 97 + 8 is the last record, 105.
    u16 colour[106] = {};
    // These stay at zero in the tests here, so bridges() models planks at rest.
    u16 back[9] = {}, front[9] = {};
    // Index of the next table. The test sets it to 0 or 0x800 before each frame to match
    // gouraud_reset.
    u32 gouraud = 0;
    std::vector<cmd> cmds;
    std::vector<table> tables;

    void quad(u16 pmod, s32 colr, u16 srca, u16 size, std::array<s32, 8> v, const table *t) {
        // A table's address word counts in 8-byte units: 0x1000 is offset 0x8000, so table 0x800
        // gives 0x1800, offset 0xC000. Without a table grda is -1 and the index stays where it is.
        cmd c{0x0C02, pmod, colr, srca, size, {}, t ? s32(0x1000 + gouraud) : -1};
        for (u32 k = 0; k < 8; k++) c.xy[k] = static_cast<s16>(v[k]);
        cmds.push_back(c);
        if (t) {
            tables.push_back(*t);
            gouraud++;
        }
    }

    void mesh() {
        // The phases move before the heights are worked out, so the first frame uses 1 and 2.
        // After 64 calls they have moved by 64 and 128, both whole turns of the 64-entry tables.
        row_phase++;
        col_phase += 2;
        for (s32 i = 0; i < 9; i++)
            for (s32 j = 0; j < 8; j++) {
                const u32 k = 8 * i + j;
                // A slanted lattice: a step in i goes 32 right and 16 down, a step in j goes 32
                // left and 16 down.
                x[k] = 64 + 32 * i - 32 * j;
                y[k] = -40 + 16 * i + 16 * j;
                // The swell runs along i and the sine along j. The shift rounds down, so sine adds
                // between -1 and 2 and the height stays within -5 and 5.
                h[k] = static_cast<s16>(swell(row_phase + 8 * i) - (sine(col_phase + 8 * j) >> 7));
            }
        // Brightness by the two clamped slopes. Written out in full because the steps are uneven,
        // such as the jump from 6 to 4, and no simple formula gives them all.
        static const u8 shade_rows[16][16] = {
            {26, 26, 26, 25, 25, 24, 23, 23, 22, 21, 20, 20, 19, 18, 17, 16},
            {26, 26, 25, 25, 24, 24, 23, 22, 21, 21, 20, 19, 18, 17, 16, 15},
            {26, 25, 25, 24, 24, 23, 22, 21, 21, 20, 19, 18, 17, 16, 15, 14},
            {25, 25, 24, 24, 23, 22, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13},
            {25, 24, 24, 23, 22, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12},
            {24, 24, 23, 22, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11},
            {23, 23, 22, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10},
            {23, 22, 21, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9},
            {22, 21, 21, 20, 19, 18, 17, 16, 16, 14, 13, 12, 11, 10, 9, 8},
            {21, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7},
            {20, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6},
            {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4},
            {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3},
            {18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2},
            {17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2, 1},
            {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2, 1, 0}};
        for (u32 k = 0; k < 98; k++) {
            // Keeps both slopes inside the 16 by 16 table whatever the heights are.
            auto cl = [](s32 v) { return v < 0 ? 0 : v > 15 ? 15 : v; };
            // Slopes towards the neighbours, centred on 8. Level water gives a = b = 8, and so
            // shade 16. For the last point of a lattice row k + 1 is the first point of the next
            // row; the rule takes it as it comes.
            const s32 a = cl(h[k + 1] + 8 - h[k + 8]), b = cl(h[k + 1] + 8 - h[k]);
            // The factor 0x421 copies the 5-bit shade into three colour fields: shade 16 gives
            // 0x4210, and 0xC210 with the top bit set.
            colour[k] = static_cast<u16>(0x8000 | (shade_rows[a][b] * 0x421));
        }
    }

    // One patch record's six quads; every_table as the scenery does.
    void patch(s32 px, s32 py, u32 row, u16 kind, s32 sx, s32 sy, bool every_table) {
        const s32 x0 = px - sx, y0 = py - sy;
        // The texture changes every second frame, so frames 4 and 5 both use 0x6010.
        const u16 srca = static_cast<u16>(0x6000 + 8 * (frame >> 1));
        for (u32 n = 0; n < 6; n++) {
            // P and P1 are neighbours on this lattice row, Q and Q1 the points below them on the
            // next one. Six quads use points 0 to 6, so the eighth is not a corner of any patch.
            const u32 P = 8 * row + n, P1 = P + 1, Q = P + 8, Q1 = Q + 1;
            // Corners A to D in command order. The vertices and the gouraud table both follow it,
            // so corner index 2 is always P.
            const u32 order[4] = {Q1, Q, P, P1};
            std::array<s32, 8> v{};
            for (u32 c = 0; c < 4; c++) {
                const u32 p = order[c];
                // Square lattice positions for kind 1, which lies flat to the axes instead of
                // using the slanted x and y.
                const s32 lat_v = 32 * static_cast<s32>(p % 8),
                          lat_u = 32 * static_cast<s32>(p / 8);
                s32 hx, vy;
                if (kind == 1) {
                    // Corners other than P sit one dot to the left. The same nudge appears in the
                    // other kinds.
                    hx = x0 + lat_v - (c == 2 ? 0 : 1);
                    vy = y0 + lat_u - h[p];
                } else if (kind == 0 || kind == 2) {
                    hx = x0 + x[p] - (c == 2 ? 0 : 1);
                    // Kind 2 is kind 0 with the heights left out on the Q edge, so that edge stays
                    // still while the rest moves.
                    vy = y0 + y[p] - ((kind == 2 && c < 2) ? 0 : h[p]);
                } else {
                    // Kinds 3 to 5 are mirrored about X: 256 - x for P and 255 - x for the other
                    // corners. Kind 5 also keeps its Q edge still.
                    hx = x0 + (c == 2 ? 256 : 255) - x[p];
                    vy = y0 + y[p] - ((kind == 5 && c < 2) ? 0 : h[p]);
                }
                v[2 * c] = hx;
                v[2 * c + 1] = vy;
            }
            // The vertical test uses P's place without its height, so a wave can't make a polygon
            // come and go at the border. The horizontal test uses the final X of P.
            const s32 top = y0 + (kind == 1 ? 32 * static_cast<s32>(row) : y[P]);
            const table t = {colour[Q1], colour[Q], colour[P], colour[P1]};
            if (fits(v[4], e, 31, 382) && static_cast<u32>(top + 31) <= 286u) {
                quad(0x09AC, -1, srca, 0x0420, v, &t);
            } else if (every_table) {
                // A hidden polygon in the scenery pass still uses up a table, so the index of each
                // later table does not depend on the view.
                tables.push_back(t);
                gouraud++;
            }
        }
    }

    void bridges(s32 sx, s32 sy) {
        const s32 ox[2] = {0x10DC, 0x125C}, oy[2] = {0x0878, 0x09B8};
        for (u32 b = 0; b < 2; b++) {
            const s32 x0 = ox[b] - sx, y0 = oy[b] - sy;
            // Points run from right to left as k grows: point 0 is at x0 + 256 and point 8 at x0.
            auto bx = [&](u32 k) { return x0 + 256 - 32 * static_cast<s32>(k); };
            // Sags are stored in quarter dots, so a stored 40 lowers the edge by 10.
            auto bk = [&](u32 k) { return y0 + 16 * static_cast<s32>(k) + (back[k] >> 2); };
            auto fr = [&](u32 k) { return y0 + 16 * static_cast<s32>(k) + (front[k] >> 2); };
            for (u32 n = 8; n >= 1; n--) {
                const u32 P = n, Q = n - 1;
                // One test on P's back edge decides for the whole plank: deck, rail and front side
                // go together.
                if (!fits(bx(P), e, 99, 498) || static_cast<u32>(bk(P) + 99) > 398u) continue;
                // Shaded by the tilt: 16 when level, lighter when the front sags more. Front 40
                // and back 16 give 16 + 5 - 2 = 19. The same colour fills all four corners.
                const u16 c =
                    static_cast<u16>(0x8000 | ((16 + (front[Q] >> 3) - (back[Q] >> 3)) * 0x421));
                const table t = {c, c, c, c};
                // The front edge lies 72 to the right of the back edge and 36 below it, each with
                // its own sag.
                quad(0x08AC, -1, 0x6650, 0x0440,
                     {bx(Q), bk(Q), bx(P), bk(P), bx(P) + 72, fr(P) + 36, bx(Q) + 72, fr(Q) + 36},
                     &t);
                if (b == 1) {
                    // Piece 8 and the odd pieces use the 16-high texture, and the even ones from 6
                    // down use the 32-high one that reaches the deck.
                    const bool s = n == 8 || (n & 1);
                    quad(0x08A0, 0, s ? 0x6500 : 0x6580, s ? 0x0410 : 0x0420,
                         {bx(Q), bk(Q) - 32, bx(P), bk(P) - 32, bx(P), s ? bk(P) - 16 : bk(P),
                          bx(Q), s ? bk(Q) - 16 : bk(Q)},
                         nullptr);
                }
                // Height of the plank's front side: 20 when level, changed by a 32nd of the sag
                // difference. Its lower edge also shifts right by a quarter of that, 5 dots at
                // rest.
                const s32 d = ((static_cast<s32>(back[P]) - front[P]) >> 5) + 20;
                quad(0x08A0, 0, 0x6540, 0x0410,
                     {bx(Q) + 72, fr(Q) + 36, bx(P) + 72, fr(P) + 36, bx(P) + 72 + (d >> 2),
                      fr(P) + 36 + d, bx(Q) + 72 + (d >> 2), fr(Q) + 36 + d},
                     nullptr);
            }
        }
    }

    // The water pass on layout 0x1A or 0x1B (no live splashes).
    void water(u16 layout, s32 sx, s32 sy) {
        // Advanced before use and on every layout, so the first call draws frame 1 and the 64th
        // returns to 0.
        frame = (frame + 1) & 63;
        if (layout == 0x1A) {
            const u16 srca = static_cast<u16>(0x6000 + 16 * (frame & 31));
            for (s32 r = 0; r < 3; r++)
                for (s32 n = 0; n < 6; n++) {
                    // Each column lies 32 right of the one before and 16 higher; each of the three
                    // tiers is 64 lower.
                    const s32 X = 4608 - sx + 32 * n, f = 2423 - sy + 64 * r + 96 - 16 * n;
                    if (!fits(X, e, 23, 412) || static_cast<u32>(f) > 318u) continue;
                    quad(0x09A8, 0, srca, 0x0420,
                         {X + 32, f - 32 + 8 * r, X, f - 16, X, f - 79, X + 32, f - 95}, nullptr);
                }
        }
        // Has to come before the patches, which read this frame's heights and colours.
        mesh();
        const gtab &t = layout == 0x1A ? GT_water_patches_1a : GT_water_patches_1b;
        for (u32 r = 0; r < t.count; r++) {
            const u32 a = gt_at(t, r);
            const u16 kind = mem_r16(a + 6);
            // Kinds 4 and 5 are left to the scenery pass, and a kind such as 9 is drawn by
            // neither.
            if (kind <= 3) patch(mem_rs16(a), mem_rs16(a + 2), mem_r16(a + 4), kind, sx, sy, false);
        }
        if (layout == 0x1A) bridges(sx, sy);
    }
};

void view_at(s32 sx, s32 sy) {
    // The scroll words keep 11 fraction bits below the dot.
    gv_wr(GV_plane_scroll_x, sx << 11);
    gv_wr(GV_plane_scroll_y, sy << 11);
}
void player_at(s32 x, s32 y) {
    // Takes raw 16.16 values; callers with dots shift them left by 16 first.
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, static_cast<u32>(x));
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u32>(y));
}

class Fernhollow : public ::testing::Test {
  protected:
    // Tests with a table of cases call this again for each case, so that no counter or patched
    // table is left over from the one before.
    void SetUp() override {
        wk_reset();
        G_Weather_ClearParticles();
        gv_wr(GV_map_layout, 0x1A);
        gv_wr(GV_spe_cmd_count, FIRST_CMD);
        gouraud_reset(0);
    }
    void TearDown() override {
        // The bridge walk installs a tap; it must not stay in place for later tests.
        sound_set_command_tap_for_test(nullptr);
        port_answers_reset();
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
};

TEST_F(Fernhollow, WaterTablesHoldTheirValues) {
    for (u32 k = 0; k < 64; k++) {
        EXPECT_EQ(mem_rs16(gt_at(GT_water_sine, k)), sine(k)) << k;
        EXPECT_EQ(mem_rs16(gt_at(GT_water_swell, k)), swell(k)) << k;
    }
    // A check on the reference itself, whose second half is computed and not listed.
    EXPECT_EQ(sine(47), -256);
    EXPECT_EQ(mem_r16(gt_at(GT_water_patches_1a, 83) + 6), 0u);
    EXPECT_EQ(mem_r16(gt_at(GT_water_patches_1a, 45) + 6), 5u) << "kind 5 row 5";
}

// Every command and table of the water pass for 64 frames on both layouts, the view panning
// across the patches, the cascade and the bridges, with and without wide margins.
TEST_F(Fernhollow, WaterPassMatchesTheRulesFor64Frames) {
    struct pan {
        u16 layout;
        s32 e;
        s32 x0, y0, dx, dy;
    };
    const pan pans[] = {
        {0x1A, 0, 0x1000 - 200, 0x0600, 6, 4},   // the lattice patches and the mirrored ones
        {0x1A, 48, 0x1080, 0x0820, 4, 3},        // the lower patches and the bridges
        {0x1A, 0, 4608 - 200, 2423 - 100, 3, 2}, // the cascade
        {0x1B, 16, 0x1578 - 200, 0x0750 - 60, -5, 2},
    };
    // In each pan the model and the routine start from reset and are stepped in pairs for 64
    // frames, one full turn of the water counter.
    for (const pan &p : pans) {
        SCOPED_TRACE(testing::Message() << "layout " << std::hex << p.layout << " e " << p.e);
        SetUp();
        gv_wr(GV_map_layout, p.layout);
        port_calls_set_answer_for_test("port_wide_extra", p.e);
        ref_world ref;
        ref.e = p.e;
        // mesh() computes records 0 to 71. The heights of the 34 after them are read from the live
        // table, because the colours of records up to 97 depend on them.
        for (u32 k = 72; k < 106; k++) ref.h[k] = mem_rs16(gt_at(GT_water_mesh, k) + 4);
        u32 drawn = 0;
        for (u32 f = 0; f < 64; f++) {
            const s32 sx = p.x0 + p.dx * static_cast<s32>(f),
                      sy = p.y0 + p.dy * static_cast<s32>(f);
            view_at(sx, sy);
            gv_wr(GV_spe_cmd_count, FIRST_CMD);
            gouraud_reset(f);
            ref.cmds.clear();
            ref.tables.clear();
            // Must match the half that gouraud_reset picked, or each expected grda would be off by
            // 0x800.
            ref.gouraud = (f & 1) ? 0x800 : 0;
            G_Kor_DrawFernhollowWater();
            ref.water(p.layout, sx, sy);
            // Asserted, since both sides carry state forward and one mismatch would repeat in the
            // frames that follow.
            ASSERT_EQ(commands(ref.cmds), ref.cmds) << "frame " << f;
            ASSERT_EQ(tables_since(f, static_cast<u32>(ref.tables.size())), ref.tables);
            EXPECT_EQ(gv_rd(GV_gouraud_count), ref.gouraud);
            drawn += static_cast<u32>(ref.cmds.size());
        }
        EXPECT_EQ(gv_rd(GV_water_frame), 0u) << "back at its start after 64 calls";
        // Two empty lists would also compare equal, so the pan has to have drawn something.
        EXPECT_GT(drawn, 64u) << "the pan shows the water";
    }
}

TEST_F(Fernhollow, OtherLayoutsOnlyCountTheFrame) {
    gv_wr(GV_map_layout, 0x2A);
    G_Kor_DrawFernhollowWater();
    G_Kor_DrawFernhollow1Scenery(0);
    G_Kor_DrawFernhollow1Scenery(1);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), FIRST_CMD);
    // Only the water call counts, so two scenery calls leave the counter at 1. The mesh isn't
    // stepped either, as its row phase shows.
    EXPECT_EQ(gv_rd(GV_water_frame), 1u);
    EXPECT_EQ(gv_rd(GV_wave_phase_row), 0u);
}

// The edges of the view tests, one candidate at a time in an otherwise empty view.
TEST_F(Fernhollow, ViewEdges) {
    struct edge {
        const char *what;
        s32 sx, sy;
        u32 drawn;
    };
    // The cascade's first column (r 0, n 0) has X = 4608 - sx and f = 2519 - sy; the other
    // columns lie further right or higher.
    const edge cascade[] = {
        {"X -23", 4608 + 23, 2519 - 318, 1},
        {"X -24", 4608 + 24, 2519 - 318, 0},
        {"f 318", 4608 + 23, 2519 - 318, 1},
        {"f 319", 4608 + 23, 2519 - 319, 0},
    };
    for (const edge &c : cascade) {
        SCOPED_TRACE(c.what);
        SetUp();
        gv_wr(GV_map_layout, 0x1A);
        view_at(c.sx, c.sy);
        // Move every patch and both bridges out of the way.
        for (u32 r = 0; r < 84; r++) mem_w16(gt_at(GT_water_patches_1a, r) + 6, 9);
        for (u32 b = 0; b < 2; b++) mem_w16(gt_at(GT_bridge_origins, b), 0x7000);
        G_Kor_DrawFernhollowWater();
        // Counted by corner B, which holds the column's X. The two lower tiers share that X, but
        // their f is 64 and 128 larger and so out of view in these cases.
        u32 first = 0;
        for (u32 n = FIRST_CMD; n < gv_rd(GV_spe_cmd_count); n++)
            if (mem_rs16(GT_spe_cmd_list.addr + 32 * n + SPE_OFF_XB) == 4608 - c.sx) first++;
        EXPECT_EQ(first, c.drawn);
    }
    // A scenery block: kind 1 up to 127 dots left, kind 0 up to 63; ry -63 drawn, -64 not.
    struct block_edge {
        u16 kind;
        s32 rx, ry;
        u32 drawn;
    };
    // The left limits follow the block widths, 128 dots for kind 1 and 64 for kind 0. Kind 2 is
    // still drawn at 319, 223 and gone at 320; kind 3 is not drawn even in full view.
    const block_edge blocks[] = {{1, -127, 0, 1},  {1, -128, 0, 0}, {0, -63, 0, 1},
                                 {0, -64, 0, 0},   {0, 0, -63, 1},  {0, 0, -64, 0},
                                 {2, 319, 223, 1}, {2, 320, 0, 0},  {3, 0, 0, 0}};
    for (const block_edge &b : blocks) {
        SCOPED_TRACE(testing::Message() << "kind " << b.kind << " at " << b.rx << "," << b.ry);
        SetUp();
        for (u32 i = 0; i < 12; i++) mem_w16(gt_at(GT_scenery_items, i) + 4, 9);
        for (u32 r = 0; r < 54; r++) mem_w16(gt_at(GT_water_patches_1a, r) + 6, 9);
        // Item 0 is the one live block, placed so that scrolling by its position minus rx, ry puts
        // it exactly at rx, ry.
        mem_w16(gt_at(GT_scenery_items, 0), 0x3000);
        mem_w16(gt_at(GT_scenery_items, 0) + 2, 0x2000);
        mem_w16(gt_at(GT_scenery_items, 0) + 4, b.kind);
        view_at(0x3000 - b.rx, 0x2000 - b.ry); // the cascade lies far off
        // This X selects pass 0; without it the drawn cases would show nothing.
        player_at(0x07800000, 0);
        G_Kor_DrawFernhollow1Scenery(0);
        // Asserted before the command is read, since otherwise a leftover command could be
        // checked.
        ASSERT_EQ(gv_rd(GV_spe_cmd_count), FIRST_CMD + b.drawn);
        if (b.drawn) {
            const u32 a = GT_spe_cmd_list.addr + 32 * FIRST_CMD;
            // Indexed by kind, which is safe because the drawn cases use kinds 0 to 2. The size
            // word's high byte is the width in units of 8 dots: 0x10 is 128.
            const u16 srca[3] = {0x6850, 0x69D0, 0x6DD0}, size[3] = {0x0830, 0x1040, 0x0840};
            EXPECT_EQ(mem_r16(a + SPE_OFF_CTRL), 0x0C00);
            EXPECT_EQ(mem_r16(a + SPE_OFF_PMOD), 0x08A0);
            EXPECT_EQ(mem_r16(a + SPE_OFF_SRCA), srca[b.kind]);
            EXPECT_EQ(mem_r16(a + SPE_OFF_SIZE), size[b.kind]);
            EXPECT_EQ(mem_rs16(a + SPE_OFF_XA), b.rx);
            EXPECT_EQ(mem_rs16(a + SPE_OFF_YA), b.ry);
        }
    }
}

TEST_F(Fernhollow, SceneryPassByThePlayersPlace) {
    struct place {
        s32 x, y;
        int pass; // -1: neither
    };
    // From X 0x07800000 on, pass 0 draws whatever Y is. Below it, pass 1 draws from Y 0x05800000
    // on. The last two cases sit one unit under the X limit, on and just below the Y limit.
    const place places[] = {{0x07800000, 0, 0},
                            {0x07800000, 0x7FFFFFFF, 0},
                            {0x077FFFFF, 0x05800000, 1},
                            {0x077FFFFF, 0x057FFFFF, -1}};
    for (const place &p : places) {
        SCOPED_TRACE(testing::Message() << std::hex << p.x << "," << p.y);
        SetUp();
        // The view is the same for each place, so a difference in what is drawn comes from the
        // hero's position alone.
        view_at(0x1160 - 100, 0x0510 - 60); // the blocks in view
        player_at(p.x, p.y);
        u32 drawn[2];
        for (u32 pass = 0; pass < 2; pass++) {
            gv_wr(GV_spe_cmd_count, FIRST_CMD);
            G_Kor_DrawFernhollow1Scenery(pass);
            drawn[pass] = gv_rd(GV_spe_cmd_count) - FIRST_CMD;
        }
        EXPECT_EQ(drawn[0] > 0, p.pass == 0);
        EXPECT_EQ(drawn[1] > 0, p.pass == 1);
    }
}

// The scenery's patches use this frame's mesh and write a table for every position.
TEST_F(Fernhollow, SceneryMatchesTheRules) {
    for (s32 e : {0, 40}) {
        SCOPED_TRACE(e);
        SetUp();
        port_calls_set_answer_for_test("port_wide_extra", e);
        ref_world ref;
        ref.e = e;
        for (u32 k = 72; k < 106; k++) ref.h[k] = mem_rs16(gt_at(GT_water_mesh, k) + 4);
        player_at(0x07800000, 0);
        for (u32 f = 0; f < 8; f++) {
            const s32 sx = 0x1160 - 150 + 20 * static_cast<s32>(f), sy = 0x04F6 - 40;
            view_at(sx, sy);
            gv_wr(GV_spe_cmd_count, FIRST_CMD);
            gouraud_reset(f);
            ref.cmds.clear();
            ref.tables.clear();
            ref.gouraud = (f & 1) ? 0x800 : 0;
            // Water first: the scenery reuses the heights, colours and frame number that this call
            // leaves, and its tables follow on from the water's.
            G_Kor_DrawFernhollowWater();
            ref.water(0x1A, sx, sy);
            // Marks where the scenery's expected commands begin in the shared list.
            const size_t water_cmds = ref.cmds.size();
            G_Kor_DrawFernhollow1Scenery(0);
            // Blocks and the cascade are checked in ViewEdges; here the patch part.
            std::vector<cmd> got = commands(ref.cmds);
            const u32 before = static_cast<u32>(ref.tables.size());
            // The scenery pass takes its patches from the first 54 rows of the table.
            for (u32 r = 0; r < 54; r++) {
                const u32 a = gt_at(GT_water_patches_1a, r);
                const u16 kind = mem_r16(a + 6);
                if (kind == 4 || kind == 5)
                    ref.patch(mem_rs16(a), mem_rs16(a + 2), mem_r16(a + 4), kind, sx, sy, true);
            }
            // Holds even when some polygons are out of view, because this pass spends a table on
            // hidden ones too.
            EXPECT_EQ(ref.tables.size() - before, 36u) << "six rows of six";
            std::vector<cmd> want(ref.cmds.begin() + static_cast<long>(water_cmds), ref.cmds.end());
            ASSERT_GE(got.size(), want.size());
            // The blocks come before the patches and are not in the model, so the patches are
            // matched from the end of the list.
            std::vector<cmd> tail(got.end() - static_cast<long>(want.size()), got.end());
            // The blocks shift the patch commands away from their index in the expected list, so
            // commands() may have skipped grda for some. It is read here from the command's real
            // place.
            for (size_t i = 0; i < tail.size(); i++)
                tail[i].grda =
                    mem_r16(GT_spe_cmd_list.addr + 32 * (FIRST_CMD + got.size() - want.size() + i) +
                            SPE_OFF_GRDA);
            EXPECT_EQ(tail, want) << "frame " << f;
            EXPECT_EQ(tables_since(f, static_cast<u32>(ref.tables.size())), ref.tables);
            EXPECT_EQ(gv_rd(GV_gouraud_count), ref.gouraud);
        }
    }
}

// A half full of tables: shaded polygons are dropped, nothing is written past the half.
TEST_F(Fernhollow, GouraudTablesStayInTheirHalf) {
    for (u32 f : {0u, 1u}) {
        SCOPED_TRACE(f);
        SetUp();
        gouraud_reset(f);
        const u32 lo = (f & 1) ? 0xC000u : 0x8000u;
        // Two tables are left in the half. Count and pointer are moved together, as the routine
        // uses both.
        gv_wr(GV_gouraud_count, ((f & 1) ? 0x800u : 0u) + 0x7FE);
        gv_wr(GV_gouraud_ptr, SPE + lo + 8 * 0x7FE);
        // A marked strip right behind the half shows any write that runs over.
        mem_fill(SPE + lo + 0x4000, 0xA5, 64);
        view_at(0x1000 - 100, 0x0690 - 40);
        const std::string err = test_stderr_of([] { G_Kor_DrawFernhollowWater(); });
        EXPECT_NE(err.find("gouraud"), std::string::npos);
        // The count stops exactly at the end of the half, not beyond it.
        EXPECT_EQ(gv_rd(GV_gouraud_count), ((f & 1) ? 0x800u : 0u) + 0x800);
        for (u32 k = 0; k < 64; k++) ASSERT_EQ(mem_r8(SPE + lo + 0x4000 + k), 0xA5);
        u32 shaded = 0;
        // Bit 4 of the mode word marks a shaded polygon: it is set in 0x09AC and 0x08AC and clear
        // in 0x09A8 and 0x08A0. Two tables left means two shaded polygons.
        for (u32 n = FIRST_CMD; n < gv_rd(GV_spe_cmd_count); n++)
            if (mem_r16(GT_spe_cmd_list.addr + 32 * n + SPE_OFF_PMOD) & 4) shaded++;
        EXPECT_EQ(shaded, 2u);
    }
}

// --- Bridges --------------------------------------------------------------------------------

struct ref_bridges {
    // Sags of the back and front edge at nine points. The smoothing skips points 0 and 8, so they
    // stay at zero as anchors.
    u16 back[9] = {}, front[9] = {};
    s32 height = 0;
    int sound = 0;

    void smooth() {
        // Works in place, so each point already sees its smoothed left neighbour: a lone 46 at
        // point 1 becomes 9, then point 2 gets 18 / 5 = 3 and point 3 gets 6 / 5 = 1. The division
        // drops the rest, which lets the sags die out.
        for (u16 *s : {back, front})
            for (u32 k = 1; k < 8; k++)
                s[k] = static_cast<u16>(static_cast<u16>(s[k] + 2 * s[k - 1] + 2 * s[k + 1]) / 5);
    }
    static u16 towards(u16 v, s32 t) {
        // Moves by at most 46 a frame and lands exactly on the target once within reach: towards
        // 168 from 0 it goes 46, 92, 138, 168.
        if (v < t - 46) return static_cast<u16>(v + 46);
        if (v > t + 46) return static_cast<u16>(v - 46);
        return static_cast<u16>(t);
    }
    void step(s32 X, s32 Y, bool ground) {
        height = 0;
        sound = 0;
        // Shifting by 21 drops the 16 fraction bits and divides by the 32-dot cell.
        const s32 col = X >> 21, row = Y >> 21;
        // Minus the bridge's left edge in quarter dots: 77 * 32 / 4 = 616 and 89 * 32 / 4 = 712.
        // Zero stands for no bridge.
        const s32 base = (col == 77 || col == 78) ? -616 : (col == 89 || col == 90) ? -712 : 0;
        if (!base || row < 69 || row > 75) {
            // Off the planks the sags still relax, while height and sound stay 0.
            smooth();
            return;
        }
        u16 kb[9], kf[9];
        // Kept from before the pull for the sound test below; only the low byte is compared.
        for (u32 k = 0; k < 9; k++) {
            kb[k] = back[k] & 0xFF;
            kf[k] = front[k] & 0xFF;
        }
        // How far across the two columns the hero stands, in steps of 4 dots. Clamped to 2 to 13,
        // so m and its counterpart o always add up to 16 and neither edge loses its share.
        s32 N = ((X >> 16) >> 2) + base;
        if (N > 13) N = 13;
        const s32 m = N < 2 ? 2 : N, o = 16 - m;
        const u32 p = static_cast<u32>(row - 68);
        // Depth by row, deepest at rows 71 and 72 and zero at row 75.
        const s32 sag_rows[7] = {4, 8, 12, 12, 8, 4, 0};
        const s32 R = sag_rows[row - 69];
        // In the air he doesn't pull, but the planks go on settling. With R 12 and m 2 the back
        // aims for 168 and the front for 24.
        if (ground) {
            back[p] = towards(back[p], R * o);
            front[p] = towards(front[p], R * m);
        }
        smooth();
        // Must follow both the pull and the smoothing: the sound is for any inner point that moved
        // by more than 6 in this frame.
        for (u32 k = 1; k < 8; k++)
            if (std::abs(back[k] - kb[k]) > 6 || std::abs(front[k] - kf[k]) > 6) sound = 1;
        const s32 S = (back[p] + front[p]) >> 3, U = (back[p - 1] + front[p - 1]) >> 3;
        const s32 W = m - 2;
        // Blends across the plank: with W 0 the factor is o, with W 11 it is m. X1 is for the
        // point behind him and X2 for the one he is on.
        const s32 X1 = U * o + U * W * (m - o) / 11, X2 = S * o + S * W * (m - o) / 11;
        // Eighths of the way through the 32-dot row, used to slide from X1 to X2 so the height
        // doesn't jump between rows.
        const s32 t = ((Y >> 16) >> 2) & 7;
        height = (X1 + (X2 - X1) * t / 8) / 8;
    }
};

// Global so that the tap, a lambda without captures, can count into it.
int g_seq_starts;

TEST_F(Fernhollow, WalkAcrossBridge1MatchesTheRules) {
    ref_bridges ref;
    g_seq_starts = 0;
    sound_set_command_tap_for_test([](const snd_cmd *) { g_seq_starts++; });
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 1);
    // Along the bridge (rows 68 to 76) at columns 77 and 78, then standing still, then off.
    std::vector<std::pair<s32, s32>> path;
    // The X offset sweeps 10 to 41, so the walk covers both columns of the bridge as well as its
    // length.
    for (s32 y = 68 * 32; y <= 76 * 32; y += 3) path.push_back({77 * 32 + 10 + (y & 31), y});
    for (int i = 0; i < 40; i++) path.push_back({78 * 32 + 5, 72 * 32 + 7});
    for (int i = 0; i < 40; i++) path.push_back({60 * 32, 72 * 32});
    int sounds = 0, ref_sounds = 0;
    s32 deepest = 0;
    for (size_t i = 0; i < path.size(); i++) {
        const s32 X = path[i].first << 16, Y = path[i].second << 16;
        player_at(X, Y);
        // Compared with the count after the call, which tells whether this single frame made a
        // sound.
        const int before = g_seq_starts;
        G_Kor_UpdateBridges();
        ref.step(X, Y, true);
        sounds += g_seq_starts != before;
        ref_sounds += ref.sound;
        ASSERT_EQ(g_seq_starts != before, ref.sound != 0) << "step " << i;
        for (u32 k = 0; k < 9; k++) {
            ASSERT_EQ(mem_r16(gt_at(GT_bridge_points, k) + 6), ref.back[k])
                << "step " << i << " point " << k;
            ASSERT_EQ(mem_r16(gt_at(GT_bridge_points, k) + 8), ref.front[k])
                << "step " << i << " point " << k;
        }
        ASSERT_EQ(mem_rs32(GV_bridge_height.addr), ref.height) << "step " << i;
        // The hero's sink is the height negated in 16 bits, and both entries receive it.
        ASSERT_EQ(mem_r16(gt_at(GT_bridge_sink, 0)), static_cast<u16>(-ref.height));
        ASSERT_EQ(mem_r16(gt_at(GT_bridge_sink, 1)), static_cast<u16>(-ref.height));
        deepest = std::max(deepest, ref.height);
    }
    EXPECT_GT(deepest, 0) << "the walk sinks the hero";
    EXPECT_GT(ref_sounds, 0);
    EXPECT_EQ(sounds, ref_sounds) << "one bridge sound a frame while the planks move";
    EXPECT_EQ(mem_r16(gt_at(GT_bridge_points, 0) + 6), 0u) << "anchors stay";
    EXPECT_EQ(mem_r16(gt_at(GT_bridge_points, 8) + 8), 0u);
    // Standing still and then off the bridge, the sound stops and the sags decay.
    EXPECT_EQ(ref.sound, 0);
    // Forty frames of smoothing off the bridge leave little, but the truncating division need not
    // have reached zero, so a small remainder is allowed.
    u32 left = 0;
    for (u32 k = 0; k < 9; k++) left += mem_r16(gt_at(GT_bridge_points, k) + 6);
    EXPECT_LT(left, 40u);
}

TEST_F(Fernhollow, BridgeLayoutsSkipsAndTriggers) {
    // Row 69 pulls point 1; the older look freezes the bridges; layout 2B only triggers.
    player_at((77 * 32 + 8) << 16, (69 * 32) << 16);
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 1);
    G_Kor_UpdateBridges();
    EXPECT_NE(mem_r16(gt_at(GT_bridge_points, 1) + 6), 0u);
    // Point 1 is pulled to 46 and smoothed to 9, which leaves 3 in point 2 in the same call.
    EXPECT_EQ(mem_r16(gt_at(GT_bridge_points, 2) + 6) != 0, true) << "smoothed into point 2";

    const u16 frozen = mem_r16(gt_at(GT_bridge_points, 1) + 6);
    // With this answer the points keep their values, yet the sink is cleared, so the hero stands
    // level.
    port_calls_set_answer_for_test("port_pel_skip", 1);
    G_Kor_UpdateBridges();
    EXPECT_EQ(mem_r16(gt_at(GT_bridge_points, 1) + 6), frozen);
    EXPECT_EQ(mem_r16(gt_at(GT_bridge_sink, 0)), 0u);

    struct trig {
        u16 layout;
        s32 col, row, mode_before;
        s32 mode, total, buildup, blend;
    };
    // The first two start the rain with a build-up of half the total. The others must change
    // nothing: rain already in mode 1, one row too far, and a layout without this trigger.
    const trig trigs[] = {
        {0x1A, 59, 24, 0, 1, 3600, 1800, 255}, {0x2B, 80, 44, 2, 1, 5400, 2700, 128},
        {0x2B, 80, 44, 1, 1, 77, 77, 77},      {0x1A, 59, 25, 0, 0, 77, 77, 77},
        {0x2A, 59, 24, 0, 0, 77, 77, 77},
    };
    for (const trig &t : trigs) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << t.layout << std::dec << " " << t.col << "," << t.row);
        SetUp();
        gv_wr(GV_map_layout, t.layout);
        gv_wr(GV_weather_mode, t.mode_before);
        // 77 is a marker that shows whether the call wrote the word.
        gv_wr(GV_weather_total, 77);
        gv_wr(GV_weather_buildup, 77);
        gv_wr(GV_blend_target, 77);
        gv_wr(GV_weather_count, 5);
        player_at((t.col * 32 + 3) << 16, (t.row * 32 + 3) << 16);
        G_Kor_UpdateBridges();
        EXPECT_EQ(gv_rd(GV_weather_mode), t.mode == 0 ? t.mode_before : t.mode);
        EXPECT_EQ(gv_rd(GV_weather_total), t.total);
        EXPECT_EQ(gv_rd(GV_weather_buildup), t.buildup);
        EXPECT_EQ(gv_rd(GV_blend_target), t.blend);
        EXPECT_EQ(mem_r16(gt_at(GT_bridge_sink, 1)), 0u);
    }
}

// --- Level effects --------------------------------------------------------------------------

TEST_F(Fernhollow, ParallaxRoundsTowardsZero) {
    // The factor is 4/3, cut towards zero: 2 gives 2, and -1 gives -1 where rounding down would
    // give -2. The last case gives 0 because the product with 4 wraps in 32 bits before the
    // division.
    const s32 cases[][2] = {{3, 4}, {-3, -4}, {-1, -1}, {2, 2}, {-2, -2}, {0x40000000, 0}};
    for (auto &c : cases) {
        gv_wr(GV_plane_scroll_x, c[0]);
        // Y gets the opposite sign, so each case tests both directions.
        gv_wr(GV_plane_scroll_y, -c[0]);
        G_Kor_UpdateLevelEffects();
        EXPECT_EQ(gv_rd(GV_parallax_x), c[1]) << c[0];
        EXPECT_EQ(gv_rd(GV_parallax_y), -c[1]) << c[0];
    }
}

TEST_F(Fernhollow, WeatherTimersAndRamps) {
    gv_wr(GV_map_layout, 0x2A);
    // Never-ending: the count climbs to 28 and stays.
    gv_wr(GV_weather_mode, 1);
    gv_wr(GV_weather_total, -1);
    // Longer than the loop, so the count never turns downwards here.
    gv_wr(GV_weather_buildup, 100000);
    // Time for 30 steps of 129 calls, two more than the cap of 28 needs.
    for (int i = 0; i < 129 * 30; i++) G_Kor_UpdateLevelEffects();
    EXPECT_EQ(gv_rd(GV_weather_count), 28);
    EXPECT_EQ(gv_rd(GV_weather_mode), 1);
    EXPECT_EQ(gv_rd(GV_weather_total), -1);

    // Total 1 ends on the next call.
    gv_wr(GV_weather_total, 1);
    gv_wr(GV_blend_target, 100);
    G_Kor_UpdateLevelEffects();
    EXPECT_EQ(gv_rd(GV_weather_mode), 0);
    EXPECT_EQ(gv_rd(GV_weather_count), 0);
    EXPECT_EQ(gv_rd(GV_weather_ramp), 0);
    // The target goes back to 255 from the 100 set above, so the end of the weather also undoes
    // its darkening.
    EXPECT_EQ(gv_rd(GV_blend_target), 255);
    EXPECT_EQ(mem_r16(gt_at(GT_weather_particle, 1023) + 2), 0xFFFF) << "particles cleared";

    // The trigger's rain: up for 1800 frames, then down, ended at frame 3600.
    gv_wr(GV_weather_mode, 1);
    gv_wr(GV_weather_total, 3600);
    gv_wr(GV_weather_buildup, 1800);
    s32 top = 0, top_at = 0;
    for (int f = 1; f <= 3600; f++) {
        G_Kor_UpdateLevelEffects();
        if (gv_rd(GV_weather_count) > top) {
            top = gv_rd(GV_weather_count);
            top_at = f;
        }
        // Together with the check after the loop this pins the end to call 3600 exactly.
        if (f == 3599) {
            EXPECT_EQ(gv_rd(GV_weather_mode), 1);
        }
    }
    // 1800 calls hold 13 steps of 129, which is 1677; a fourteenth would need 1806.
    EXPECT_EQ(top, 13);
    EXPECT_LE(top_at, 1800);
    EXPECT_EQ(gv_rd(GV_weather_mode), 0);
}

TEST_F(Fernhollow, ColourMix) {
    struct mix {
        const char *what;
        s32 mode;
        int region;
        u32 frames;
        s32 level, target, want;
    };
    // The level moves by one towards the target, and only when the frame counter lets it. Rain in
    // mode 1 uses a target from the hero's height instead of the one given, and does not go under
    // 64. Mode -1 changes the level in region 2 but not in region 0, and a level of 400 is cut to
    // 255.
    const mix mixes[] = {
        {"gate closed", 0, 0, 0x00, 100, 255, 100},
        {"up a step", 0, 0, 0x40, 100, 255, 101},
        {"rain high above: floor 64", 1, 0, 0x40, 64, 0, 64},
        {"down a step", 3, 0, 0x40, 100, 50, 99},
        {"mix only outside JP", -1, 0, 0x40, 100, 50, 100},
        {"mix only in JP", -1, 2, 0x40, 100, 50, 99},
        {"above 255", 3, 0, 0x40, 400, 400, 255},
    };
    for (const mix &m : mixes) {
        SCOPED_TRACE(m.what);
        SetUp();
        gv_wr(GV_map_layout, 0x2A);
        port_answer_region(m.region);
        gv_wr(GV_weather_mode, m.mode);
        // An endless total keeps the weather from ending in this call and resetting the target.
        gv_wr(GV_weather_total, -1);
        gv_wr(GV_screen_frames, m.frames);
        gv_wr(GV_blend_level, m.level);
        gv_wr(GV_blend_target, m.target);
        mem_w16(GT_player_rec.addr + PLAYER_REC_Z, 2000); // rain target 192 - 500 < 0: 0
        G_Kor_UpdateLevelEffects();
        EXPECT_EQ(gv_rd(GV_blend_level), m.want);
    }
}

TEST_F(Fernhollow, FrontRailOfBridge2) {
    view_at(0x125C - 60, 0x09B8 - 40);
    G_Kor_UpdateLevelEffects();
    // Used just to collect commands through quad(); none of its water state matters here.
    ref_world ref;
    // The rail: posts from the front edge, 36 lower, 72 to the right.
    const s32 x0 = 60, y0 = 40 + 36;
    for (u32 n = 8; n >= 1; n--) {
        const s32 xp = x0 + 256 - 32 * static_cast<s32>(n), xq = xp + 32;
        const s32 fp = y0 + 16 * static_cast<s32>(n), fq = fp - 16;
        // The X tested is that of the back edge, without the rail's own 72 to the right.
        if (!fits(xp + 72 - 72, 0, 99, 498) || static_cast<u32>(fp + 99) > 398u) continue;
        const bool s = n == 8 || (n & 1);
        ref.quad(0x08A0, 0, s ? 0x6500 : 0x6580, s ? 0x0410 : 0x0420,
                 {xq + 72, fq - 32, xp + 72, fp - 32, xp + 72, s ? fp - 16 : fp, xq + 72,
                  s ? fq - 16 : fq},
                 nullptr);
    }
    // The view shows all eight pieces, so the skip above can't hide a missing one.
    EXPECT_EQ(ref.cmds.size(), 8u);
    EXPECT_EQ(commands(ref.cmds), ref.cmds);
}

} // namespace
