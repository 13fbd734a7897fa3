// The act title card against a slow reference written from its rules: every frame's commands
// before the act and while it leaves, in the three regions with and without widescreen extra
// width, and the places where the pieces stop.
#include "tests/game/program/act_rig.h"
#include "game/program/program.h"

#include "video/spe.h"

#include <algorithm>

namespace {

using namespace act_rig;

struct ref_cmd {
    bool sprite;
    u16 colour_or_texture;
    u16 size; // sprites
    s32 p[8]; // polygon corners A-D; a sprite's position in p[0], p[1]
};

struct region_rules {
    u32 timer, end;
    s32 step;
    u32 first, span, drop;
    s32 xa, xb, ya, yb;
    s32 exit_k, exit_unit;
};
const region_rules k_rules[3] = {
    {480, 300, 4, 361, 278, 539, -400, 600, 641, 637, 6, 1},
    {325, 249, 8, 251, 49, 449, -320, 520, 561, 557, 12, 2},
    {390, 299, 8, 301, 59, 539, -400, 600, 641, 637, 12, 2},
};

struct ref_pos {
    s32 e, v, xa, xb, ya, yb;
};

ref_cmd poly(u16 colour, s32 ax, s32 ay, s32 bx, s32 by, s32 cx, s32 cy, s32 dx, s32 dy) {
    return {false, colour, 0, {ax, ay, bx, by, cx, cy, dx, dy}};
}
ref_cmd spr(u16 texture, u16 size, s32 x, s32 y) {
    return {true, texture, size, {x, y, 0, 0, 0, 0, 0, 0}};
}

// The pieces of one frame: the backdrop (when drawn, with the exit counter k), the banner with
// its top at top, the strip and the four sprites.
std::vector<ref_cmd> pieces(const ref_pos &q, s32 w, bool backdrop, s32 k, s32 top) {
    std::vector<ref_cmd> out;
    if (backdrop) {
        const s32 d = k + (2 * w * k) / 224;
        out.push_back(poly(0x7114, -w, 0, 48 - w, 0, 272 + w - d, 224 - k, -w, 224 - k));
        out.push_back(poly(0x7119, 48 - w + d, k, 320 + w, k, 320 + w, 224, 272 + w, 224));
    }
    const s32 v = q.v, e = q.e;
    out.push_back(poly(0x71B9, 40 - w, top, 80 - w, top, 80 - w, v, 40 - w, v));
    out.push_back(poly(0x71AB, 33 - w, top, 40 - w, top, 40 - w, v, 33 - w, v + 7));
    out.push_back(poly(0x71BD, 80 - w, top, 87 - w, top, 87 - w, v + 7, 80 - w, v));
    out.push_back(poly(0x71AD, 40 - w, v, 80 - w, v, 87 - w, v + 7, 33 - w, v + 7));
    out.push_back(poly(0x7139, 320 + w, 160, 320 + w, 192, e, 192, e, 160));
    out.push_back(poly(0x713E, 320 + w, 153, 320 + w, 160, e, 160, e - 7, 153));
    out.push_back(poly(0x7132, 320 + w, 192, 320 + w, 199, e - 7, 199, e, 192));
    out.push_back(poly(0x7131, e, 160, e, 192, e - 7, 199, e - 7, 153));
    out.push_back(spr(0x5000, 0x1020, q.xa - w, 40));
    out.push_back(spr(0x5200, 0x1020, q.xb - w, 76));
    out.push_back(spr(0x5800, 0x0418, 220 + w, q.ya));
    // The act's digit where the panel loader puts the act's own dots (vram_image_base +
    // 0x1C300 is sprite VRAM 0x2C300, texture 0x5860), not at the console's 0x6058.
    out.push_back(spr(0x5860, 0x0320, 260 + w, q.yb));
    return out;
}

// Card frame i before the act: the positions after counting, over the frames so far, those
// whose timer lies in the sprites' window and those at or below the drop point.
ref_pos card_positions(const region_rules &r, s32 w, u32 i) {
    u32 moves = 0, drops = 0;
    for (u32 j = 0; j <= i; j++) {
        const u32 t = r.timer - j;
        if (t >= r.first && t <= r.first + r.span) moves++;
        if (t <= r.drop) drops++;
    }
    const s32 s = r.step, m = static_cast<s32>(moves), d = static_cast<s32>(drops);
    return {std::max(16 - w, w + 332 - 2 * s * d),
            std::min(215, -12 + 2 * s * d),
            r.xa + s * m,
            r.xb - s * m,
            r.ya - s * m,
            r.yb - s * m};
}

class TitleCard : public ActRig {
  protected:
    void compare(const std::vector<ref_cmd> &want, const char *what, u32 frame) {
        ASSERT_EQ(gv_rd(GV_spe_cmd_count), 2 + want.size()) << what << " frame " << frame;
        for (u32 i = 0; i < want.size(); i++) {
            const u32 c = gt_at(GT_spe_cmd_list, 2 + i);
            const ref_cmd &x = want[i];
            const std::string at = std::string(what) + " frame " + std::to_string(frame) +
                                   " entry " + std::to_string(2 + i);
            EXPECT_EQ(mem_r16(c + SPE_OFF_CTRL), x.sprite ? 0x0C00 : 0x0C04) << at;
            EXPECT_EQ(mem_r16(c + SPE_OFF_PMOD), 0x08A0) << at;
            if (x.sprite) {
                EXPECT_EQ(mem_r16(c + SPE_OFF_COLR), 0x4100) << at;
                EXPECT_EQ(mem_r16(c + SPE_OFF_SRCA), x.colour_or_texture) << at;
                EXPECT_EQ(mem_r16(c + SPE_OFF_SIZE), x.size) << at;
                EXPECT_EQ(mem_rs16(c + SPE_OFF_XA), x.p[0]) << at;
                EXPECT_EQ(mem_rs16(c + SPE_OFF_YA), x.p[1]) << at;
            } else {
                EXPECT_EQ(mem_r16(c + SPE_OFF_COLR), x.colour_or_texture) << at;
                for (u32 k = 0; k < 8; k++)
                    EXPECT_EQ(mem_rs16(c + SPE_OFF_XA + 2 * k), x.p[k]) << at << " word " << k;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
};

TEST_F(TitleCard, EveryFrameMatchesTheRulesAndEndsInTheSamePlaces) {
    for (int region = 0; region < 3; region++) {
        for (s32 w : {0, 40}) {
            port_answer_region(region);
            port_calls_set_answer_for_test("port_wide_extra", w);
            const region_rules &r = k_rules[region];
            const std::string what = "region " + std::to_string(region) + " w " + std::to_string(w);

            title_card_pos card;
            title_card_start(&card);
            ASSERT_EQ(gv_rd(GV_title_card_timer), r.timer) << what;
            u32 frame = 0;
            while (gv_rd(GV_title_card_timer) > r.end) {
                title_card_frame(&card);
                compare(pieces(card_positions(r, w, frame), w, true, 0, 0), what.c_str(), frame);
                if (HasFailure()) return;
                gv_wr(GV_title_card_timer, gv_rd(GV_title_card_timer) - 1);
                frame++;
            }
            EXPECT_EQ(frame, r.timer - r.end) << what;
            // Whatever the region's start values and steps: the same end.
            EXPECT_EQ(card.xa, 80) << what;
            EXPECT_EQ(card.xb, 120) << what;
            EXPECT_EQ(card.ya, 161) << what;
            EXPECT_EQ(card.yb, 157) << what;
            EXPECT_EQ(card.v, 215) << what;
            EXPECT_EQ(card.e, 16 - w) << what;
            if (w == 0) {
                // The backdrop covers exactly the 320 x 224 view.
                const u32 a = gt_at(GT_spe_cmd_list, 2), b = gt_at(GT_spe_cmd_list, 3);
                EXPECT_EQ(mem_rs16(a + SPE_OFF_XA), 0);
                EXPECT_EQ(mem_rs16(a + SPE_OFF_YD), 224);
                EXPECT_EQ(mem_rs16(b + SPE_OFF_XB), 320);
                EXPECT_EQ(mem_rs16(b + SPE_OFF_YC), 224);
            }

            // Leaving during the act: drawn with the positions so far, then stepped.
            ref_pos q = {card.e, card.v, card.xa, card.xb, card.ya, card.yb};
            s32 k = 0;
            u32 t = gv_rd(GV_title_card_timer);
            u32 n = 0;
            while (gv_rd(GV_title_card_timer) != 0) {
                ASSERT_LT(n, 1000u) << what << ": the card never leaves";
                gv_wr(GV_spe_cmd_count, 2);
                title_card_exit_frame(&card);
                compare(pieces(q, w, k <= 223, k, -1), (what + " leaving").c_str(), n);
                if (HasFailure()) return;
                k += r.exit_k;
                t = t > static_cast<u32>(r.exit_unit) ? t - r.exit_unit : 0;
                EXPECT_EQ(gv_rd(GV_title_card_timer), t) << what << " leaving " << n;
                if (t < 124) {
                    q.xb += 9 * r.exit_unit;
                    q.ya += 9 * r.exit_unit;
                    q.yb += 9 * r.exit_unit;
                    q.xa -= 9 * r.exit_unit;
                }
                if (t < 248) {
                    q.e = std::min(2 * w + 360, q.e + 12 * r.exit_unit);
                    q.v = std::max(-32, q.v - 12 * r.exit_unit);
                }
                n++;
            }
            EXPECT_EQ(card.e, 2 * w + 360) << what;
            EXPECT_EQ(card.v, -32) << what;
            EXPECT_GT(card.k, 223) << what;
        }
    }
}

} // namespace
