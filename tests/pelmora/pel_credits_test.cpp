// The credits: the script's ops on their timeline, the added rows (attributes, texts, palettes)
// and their bounds, the roll's cadence, planes and uploads, the end 447 frames after the end
// row, and texts without an end row or filling RAM.
#include "tests/pelmora/pel_story_rig.h"
#include "tests/support/pel_cart.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"

#include <gtest/gtest.h>

namespace {

using namespace story_rig;

constexpr u32 TEXT = 0xFF327C;
constexpr u32 CR_T = 0xFF0B6C, CR_E = 0xFF0B90, CR_ROW0 = 0xFF0BAC, CR_U = 0xFF0BE4,
              CR_DST = 0xFF0BE8;

u32 r16(u32 a) {
    return pel_ram_r16(&g_pel_cutscene->ram, a);
}

// What a frame wait sees.
struct seen {
    u32 t, e, row0, u, dst;
    u16 vs0, vs1;
    u16 cram[64];
    u32 big[4], small;
    size_t sounds;
};

class PelCredits : public StoryRig {
  protected:
    std::vector<seen> rec;
    std::vector<std::pair<u32, std::vector<u32>>> lines; // row address, map words
    int stop_at = -1; // a frame at which the run is stopped as a quit would
    void begin(const pel_story_kit_opts &o) {
        ASSERT_TRUE(pel_cart_install(pel_story_kit_image(o)));
        ASSERT_EQ(gs_begin(frame_wait), 1);
        g_on_frame = [this] {
            seen s{};
            s.t = pel_ram_r32(&g_pel_cutscene->ram, CR_T);
            s.e = r16(CR_E);
            s.row0 = r16(CR_ROW0);
            s.u = r16(CR_U);
            s.dst = r16(CR_DST);
            s.vs0 = g_pel_cutscene->vdp.vsram[0];
            s.vs1 = g_pel_cutscene->vdp.vsram[1];
            std::memcpy(s.cram, g_pel_cutscene->vdp.cram, sizeof s.cram);
            for (u32 i = 0; i < 2; i++) {
                s.big[i] = pel_vram16(&g_pel_cutscene->vdp,
                                      0xE100 + 4 * 2 + 2 * i); // the third letter, 'C'
                s.big[2 + i] = pel_vram16(&g_pel_cutscene->vdp, 0xE180 + 4 * 2 + 2 * i);
            }
            s.small = pel_vram16(&g_pel_cutscene->vdp, 0xE200 + 2 * 2);
            s.sounds = g_sound.size();
            // A text row uploaded in the frame before: its 40 map words as they landed.
            if (!rec.empty() && rec.back().u == 1 && rec.back().dst == rec.back().row0 &&
                rec.back().t > 5000) {
                std::vector<u32> words;
                for (u32 i = 0; i < 40; i++)
                    words.push_back(pel_vram16(&g_pel_cutscene->vdp, rec.back().row0 + 2 * i));
                lines.push_back({rec.back().row0, words});
            }
            rec.push_back(s);
            if (g_frames == stop_at) g_pel_cutscene->aborted = 1;
        };
    }
    void TearDown() override {
        gs_end();
        StoryRig::TearDown();
    }
    const seen *at_t(u32 t) const {
        for (const seen &s : rec)
            if (s.t == t) return &s;
        return nullptr;
    }
    std::string row(u32 n) const {
        std::string out;
        for (u32 i = 0; i < 41; i++)
            out += char(pel_ram_r8(&g_pel_cutscene->ram, TEXT + 41 * n + i));
        return out;
    }
};

std::string want_row(u8 attr, const std::string &text, int first) {
    std::string r(41, ' ');
    r[0] = char(attr);
    for (size_t i = 0; i < text.size(); i++) r[1 + size_t(first) + i] = text[i];
    return r;
}

TEST_F(PelCredits, ScriptOpsOnTheirTimeline) {
    begin({});
    cs_credits();
    // op 0: level 1 of the fade after the first frame, the full palette at 15.
    const seen *s = at_t(16);
    ASSERT_TRUE(s);
    for (int i = 0; i < 64; i++) EXPECT_EQ(s->cram[i], pel_r16(0x257C2 + 2 * u32(i)) & 0x0EEE) << i;
    // op 2 at 16: the upper halves at 16, the lower at 17, shown a frame later each.
    s = at_t(18);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->big[0], 0x0380u + 4 * ('C' - 'A'));
    EXPECT_EQ(s->big[1], 0x0380u + 4 * ('C' - 'A') + 2);
    EXPECT_EQ(s->big[2], 0x0381u + 4 * ('C' - 'A'));
    EXPECT_EQ(s->big[3], 0x0381u + 4 * ('C' - 'A') + 2);
    // op 4 at 20: the small line.
    s = at_t(22);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->small, 0x0280u + ('C' - 'A'));
    // op 1 at 40: black at 55, shown from 57.
    s = at_t(57);
    ASSERT_TRUE(s);
    for (int i = 0; i < 64; i++) EXPECT_EQ(s->cram[i], 0) << i;
    // op 5 at 60: the roll's clock from 5,000.
    EXPECT_TRUE(at_t(59));
    EXPECT_FALSE(at_t(60));
    EXPECT_TRUE(at_t(5000));
}

TEST_F(PelCredits, AddedRowsAndTheRoll) {
    begin({});
    cs_credits();
    EXPECT_EQ(cs_credits_rows_added_for_test(), 1);
    const std::vector<u8> kit = pel_story_kit_credits_text();
    EXPECT_EQ(row(0), std::string(kit.begin(), kit.begin() + 41));
    EXPECT_EQ(row(3), want_row(0x00, "", 0));
    EXPECT_EQ(row(4), want_row(0x20, "PRESERVED BY", 14));
    EXPECT_EQ(row(5), want_row(0x60, "THE BRISVANE TEAM", 11));
    EXPECT_EQ(row(6), want_row(0x00, "", 0));
    EXPECT_EQ(u8(row(7)[0]), 0x80) << "the end row, 164 bytes on";
    // Lines land on plane A row 30, plane B row 30, A row 1, B row 1, A row 4 ..., each in the
    // palette its attribute names; the added rows on B row 1 (empty), A row 4 and B row 4.
    ASSERT_GE(lines.size(), 8u);
    const u32 rows[8] = {0xEF00, 0xCF00, 0xE080, 0xC080, 0xE200, 0xC200, 0xE380, 0xC380};
    for (int k = 0; k < 8; k++) EXPECT_EQ(lines[size_t(k)].first, rows[k]) << k;
    EXPECT_EQ(lines[0].second[5], 0x8280u + ('S' - 'A'));
    EXPECT_EQ(lines[1].second[2], 0xA280u + ('A' - 'A'));
    EXPECT_EQ(lines[2].second[7], 0xC280u + ('[' - 'A'));
    EXPECT_EQ(lines[3].second, std::vector<u32>(40, 0));
    EXPECT_EQ(lines[4].second[14], 0xA280u + ('P' - 'A'));
    EXPECT_EQ(lines[5].second[11], 0xE280u + ('T' - 'A'));
    EXPECT_EQ(lines[5].second[10], 0u);
    EXPECT_EQ(lines[6].second, std::vector<u32>(40, 0));
    EXPECT_EQ(lines[7].second, std::vector<u32>(40, 0)) << "the end row";
    // A new line every 24 frames; its row, then the two rows after it, one upload a frame.
    std::vector<size_t> starts;
    for (size_t i = 1; i < rec.size(); i++)
        if (rec[i].row0 != rec[i - 1].row0) starts.push_back(i);
    ASSERT_GE(starts.size(), 7u);
    for (size_t k = 1; k < starts.size(); k++) EXPECT_EQ(starts[k] - starts[k - 1], 24u) << k;
    for (size_t k : starts) {
        ASSERT_LT(k + 3, rec.size());
        const u32 row0 = rec[k].row0, y = row0 & 0xF000; // the plane's base
        EXPECT_EQ(rec[k].dst, row0);
        EXPECT_EQ(rec[k + 1].dst, (((row0 + 0x80) & 0xF80) + y) & 0xFFFF);
        EXPECT_EQ(rec[k + 2].dst, (((row0 + 0x100) & 0xF80) + y) & 0xFFFF);
        EXPECT_EQ(rec[k].u + rec[k + 1].u + rec[k + 2].u, 3u);
    }
    // Plane B 12 lines below plane A through the roll.
    for (const seen &s : rec) {
        if (s.t > 5001) {
            ASSERT_EQ((s.vs0 - s.vs1) & 0x7FF, 12) << s.t;
        }
    }
}

TEST_F(PelCredits, EndRowAtTheStartEnds447FramesLater) {
    pel_story_kit_opts o;
    o.credits_text = pel_story_kit_credit_row(0x80, "");
    const std::vector<u8> more = pel_story_kit_credit_row(0x00, "AFTER THE END");
    o.credits_text.insert(o.credits_text.end(), more.begin(), more.end());
    begin(o);
    cs_credits();
    EXPECT_EQ(cs_credits_rows_added_for_test(), 1);
    EXPECT_EQ(row(4), want_row(0x80, "", 0));
    // The four added rows roll first (A 30, B 30, A 1, B 1), then the end row comes up.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1].second[14], 0xA280u + ('P' - 'A'));
    EXPECT_EQ(lines[2].second[11], 0xE280u + ('T' - 'A'));
    size_t up = 0, end = 0;
    for (size_t i = 0; i < rec.size(); i++) {
        if (!up && rec[i].e) up = i;
        if (!end && rec[i].sounds > 0) end = i; // the end's 0xE1
    }
    ASSERT_GT(up, 0u);
    ASSERT_GT(end, 0u);
    EXPECT_EQ(end - (up - 1), 447u);
    EXPECT_EQ(rec.size() - end, 101u);
    EXPECT_EQ(g_sound, "c225 c226 ");
}

TEST_F(PelCredits, ShortAndEndlessTexts) {
    struct row_case {
        const char *what;
        std::vector<u8> text;
        int added;
        int stop;
    };
    std::vector<row_case> cases;
    cases.push_back({"40 bytes", std::vector<u8>(40, 0x80), 0, -1});
    {
        std::vector<u8> t;
        for (int i = 0; i < 3; i++) {
            const auto r = pel_story_kit_credit_row(0x00, "NO END");
            t.insert(t.end(), r.begin(), r.end());
        }
        cases.push_back({"no end row", t, 0, -1});
    }
    {
        // Rows to the end of RAM, the end row last: no room for the added rows.
        const u32 cap = 0x10000 - (TEXT & 0xFFFF);
        std::vector<u8> t;
        while (t.size() + 41 <= cap) {
            const auto r = pel_story_kit_credit_row(0x00, "FILLER");
            t.insert(t.end(), r.begin(), r.end());
        }
        t[t.size() - 41] = 0x80;
        t.resize(cap, ' ');
        cases.push_back({"a text filling RAM", t, 0, 400});
    }
    for (const row_case &c : cases) {
        rec.clear();
        g_frames = 0;
        pel_story_kit_opts o;
        o.credits_text = c.text;
        stop_at = c.stop;
        begin(o);
        cs_credits();
        EXPECT_EQ(cs_credits_rows_added_for_test(), c.added) << c.what;
        EXPECT_LT(g_frames, 2000) << c.what << ": it ends";
        if (c.stop > 0) {
            EXPECT_EQ(g_frames, c.stop) << c.what;
            EXPECT_EQ(u8(g_pel_cutscene->ram.b[0xFFFF]), ' ') << c.what;
        }
        gs_end();
        g_pel_cutscene->aborted = 0;
    }
}

} // namespace
