// The stage's picture list: the header words for each display shape, the chain that the
// buckets make (decoded by walking the links, against a sort written from the rules), the
// budgets, depths outside the buckets, a broken chain, the chip start-up, the colour and sprite
// tables, the animation step, and a sorted list drawn by the frame renderer.
#include "special/ss_frames.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/scene.h"
#include "tests/support/stderr_capture.h"
#include "video/render.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr u32 BASE = 0x060DC000u;
constexpr u32 SLAVE = 0x060E2000u;

void set_aspect(int aspect) {
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = aspect;
    settings_set_live_for_test(&rec);
}

class SsRender : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        set_aspect(0);
        Ss_SpeSetBufferSize();
    }
    void TearDown() override { set_aspect(0); }
};

using ss_image::walk_list;

// One sorted command of a half: written at the cursor, handed to the half's insertion, the
// cursor set behind the result. Returns where it was written.
u32 put(bool slave, s32 depth, u16 tag) {
    ss_var<u32> cur = slave ? SV_ss_cursor_slave : SV_ss_cursor_master;
    u32 cmd = ss_rd(cur);
    mem_w16(cmd + SPE_OFF_CTRL, u16{SPE_CTRL_JUMP} | u16{SPE_POLYGON});
    mem_w16(cmd + SPE_OFF_COLR, tag);
    u32 r = slave ? Ss_ZSortInsertSlave(cmd, depth) : ss_zsort_insert(cmd, depth);
    mem_w32(cur.addr, r + 32);
    return cmd;
}

TEST_F(SsRender, AnEmptyPictureChainsTheHeaderToTheEndCommand) {
    mem_fill(BASE, 0xEE, 0xC000);
    Ss_SpeFrameStart();
    Ss_SpeLinkBuckets();
    EXPECT_EQ(mem_r32(BASE), 0x00090000u);
    EXPECT_EQ(mem_r16(BASE + SPE_OFF_XC), 320);
    EXPECT_EQ(mem_r16(BASE + SPE_OFF_YC), 223);
    EXPECT_EQ(mem_r16(BASE + SPE_OFF_PMOD), 0xEEEEu); // other words are left as they are
    EXPECT_EQ(mem_r32(BASE + 32), 0x00080000u);
    EXPECT_EQ(mem_r32(BASE + 32 + SPE_OFF_XA), 0u);
    EXPECT_EQ(mem_r16(BASE + 32 + SPE_OFF_XC), 319);
    EXPECT_EQ(mem_r16(BASE + 32 + SPE_OFF_YC), 223);
    EXPECT_EQ(mem_r16(BASE + 64), 0x100Au);
    EXPECT_EQ(mem_r16(BASE + 64 + SPE_OFF_LINK), (SLAVE - BASE) / 8);
    EXPECT_EQ(mem_r32(BASE + 64 + SPE_OFF_XA), 0u);
    EXPECT_EQ(mem_r16(SLAVE), SPE_CTRL_END);
    EXPECT_EQ(ss_rd(SV_ss_cursor_slave), SLAVE + 32);
    EXPECT_EQ(ss_rd(SV_ss_cursor_master), BASE + 96);
    EXPECT_EQ(ss_rd(SV_ss_budget_master), 758);
    EXPECT_EQ(ss_rd(SV_ss_budget_slave), 758);
    EXPECT_TRUE(walk_list().empty());
}

TEST_F(SsRender, TheViewWidensTheClippingAndMovesTheOrigin) {
    struct {
        int aspect;
        s32 width, margin;
        u32 scale;
    } cases[] = {{0, 320, 0, 0x10000}, {1, 428, 54, 428u * 65536 / 320}, {2, 384, 32, 0x13333}};
    for (const auto &k : cases) {
        set_aspect(k.aspect);
        Ss_SpeFrameStart();
        EXPECT_EQ(ss_view.width, k.width) << k.aspect;
        EXPECT_EQ(ss_view.margin, k.margin);
        EXPECT_EQ(ss_view.scale, k.scale);
        EXPECT_EQ(mem_r16(BASE + SPE_OFF_XC), 320 + 2 * k.margin);
        EXPECT_EQ(mem_r16(BASE + 32 + SPE_OFF_XC), 319 + 2 * k.margin);
        EXPECT_EQ(mem_r16(BASE + 32 + SPE_OFF_YC), 223);
        EXPECT_EQ(mem_r16(BASE + 64 + SPE_OFF_XA), k.margin);
        EXPECT_EQ(mem_r16(BASE + 64 + SPE_OFF_YA), 0);
    }
}

// A sorted command as the rules place it: buckets far to near, in a bucket the second CPU's
// commands first, then falling keys, equal keys in the order they came.
struct placed {
    bool slave;
    s32 depth;
    int seq;
    u32 addr;
};
bool drawn_before(const placed &a, const placed &b) {
    s32 ba = a.depth >> 19, bb = b.depth >> 19;
    if (ba != bb) return ba > bb;
    if (a.slave != b.slave) return a.slave;
    u16 ka = static_cast<u16>(a.depth >> 3), kb = static_cast<u16>(b.depth >> 3);
    if (ka != kb) return ka > kb;
    return a.seq < b.seq;
}

TEST_F(SsRender, TheChainFollowsBucketsHalvesAndKeysWithEqualKeysInArrivalOrder) {
    std::mt19937 rng(43);
    for (int round = 0; round < 20; round++) {
        Ss_SpeFrameStart();
        std::vector<placed> all;
        // Few buckets and few keys a bucket, so every branch of the insertion is taken often.
        for (int i = 0; i < 600; i++) {
            bool slave = rng() & 1;
            s32 bucket = static_cast<s32>(rng() % 5) * 37;
            s32 depth = (bucket << 19) + static_cast<s32>(rng() % 6) * 0x8000 + (rng() & 7);
            all.push_back({slave, depth, i, put(slave, depth, static_cast<u16>(i))});
        }
        Ss_SpeLinkBuckets();
        std::stable_sort(all.begin(), all.end(), drawn_before);
        std::vector<u32> got = walk_list();
        ASSERT_EQ(got.size(), all.size());
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_EQ(got[i], all[i].addr) << "round " << round << " position " << i;
            ASSERT_EQ(mem_r16(got[i] + 30), static_cast<u16>(all[i].depth >> 3));
        }
    }
}

TEST_F(SsRender, The758thCommandOfAHalfIsDroppedAndItsSlotReused) {
    for (bool slave : {false, true}) {
        Ss_SpeFrameStart();
        for (int i = 0; i < 757; i++) put(slave, 0x100000 + i, static_cast<u16>(i));
        ss_var<u32> cur = slave ? SV_ss_cursor_slave : SV_ss_cursor_master;
        u32 at = ss_rd(cur);
        EXPECT_EQ(at, (slave ? SLAVE : BASE + 96) + 757 * 32);
        EXPECT_EQ(put(slave, 0x200000, 0xAAAA), at);
        EXPECT_EQ(ss_rd(cur), at); // dropped: the cursor stays
        EXPECT_EQ(put(slave, 0x300000, 0xBBBB), at);
        EXPECT_EQ(ss_rd(slave ? SV_ss_budget_slave : SV_ss_budget_master), 1);
        Ss_SpeLinkBuckets();
        std::vector<u32> got = walk_list();
        EXPECT_EQ(got.size(), 757u);
        EXPECT_EQ(std::count(got.begin(), got.end(), at), 0);
        // Header, 757 sorted commands and the end stay inside the 768 slots of the halves.
        u32 end = ss_rd(SV_ss_cursor_slave) - 32;
        EXPECT_LT(end, SLAVE + 0x6000);
        EXPECT_EQ(mem_r16(end), SPE_CTRL_END);
    }
}

TEST_F(SsRender, DepthsOutsideTheBucketsSortIntoTheEndBucketsAndWriteNothingBeyond) {
    const u32 guard_lo = 0x060EA000u, guard_hi = 0x060F0000u; // behind the second table
    const u32 wrap_lo = 0x06160000u, wrap_hi = 0x06170000u;   // where a negative depth pointed
    mem_fill(guard_lo, 0xA5, guard_hi - guard_lo);
    mem_fill(wrap_lo, 0xA5, wrap_hi - wrap_lo);
    Ss_SpeFrameStart();
    struct {
        bool slave;
        s32 depth;
        u32 bucket;
    } cases[] = {
        {false, -0x10000, 0},     {false, 0x0FFFFD70, 511},
        {false, 0x10000000, 511}, {true, -0x10000, 0},
        {true, 0x0FFFFD70, 511},  {true, 0x10000000, 511},
        {true, 0x7FFFFFFF, 511},  {false, static_cast<s32>(0x80000000u), 0},
    };
    std::string err = test_stderr_of([&] {
        for (const auto &k : cases) {
            u32 cmd = put(k.slave, k.depth, 1);
            u32 table = k.slave ? 0x060E9000u : 0x060E8000u;
            u32 first = mem_r32(table + 8 * k.bucket), last = mem_r32(table + 8 * k.bucket + 4);
            EXPECT_TRUE(first == cmd || last == cmd) << std::hex << k.depth;
            EXPECT_EQ(mem_r16(cmd + 30), static_cast<u16>(k.depth >> 3)); // the key is kept
        }
    });
    EXPECT_NE(err.find("outside the z-sort buckets"), std::string::npos) << err;
    EXPECT_EQ(err.find("outside the z-sort"), err.rfind("outside the z-sort")); // once
    for (u32 a = guard_lo; a < guard_hi; a += 4)
        ASSERT_EQ(mem_r32(a), 0xA5A5A5A5u) << std::hex << a;
    for (u32 a = wrap_lo; a < wrap_hi; a += 4) ASSERT_EQ(mem_r32(a), 0xA5A5A5A5u) << std::hex << a;
    Ss_SpeLinkBuckets();
    EXPECT_EQ(walk_list().size(), std::size(cases));
}

TEST_F(SsRender, AZeroLinkInsideAChainLeavesTheCommandOutWithOneWarning) {
    Ss_SpeFrameStart();
    u32 far = put(false, 0x48000, 1);
    u32 near = put(false, 0x40000, 2);
    EXPECT_EQ(mem_r16(far + SPE_OFF_LINK), (near - BASE) / 8);
    mem_w16(far + SPE_OFF_LINK, 0); // broken
    std::string err = test_stderr_of([] {
        for (int i = 0; i < 2; i++) {
            u32 cmd = ss_rd(SV_ss_cursor_master);
            EXPECT_EQ(ss_zsort_insert(cmd, 0x44000), cmd);
            ss_wr(SV_ss_cursor_master, cmd + 32);
        }
    });
    char want[96];
    std::snprintf(want, sizeof want, "special stage: zsort walk reached a zero link (cmd 0x%08X)",
                  BASE + 96 + 64);
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_EQ(err.find("zero link"), err.rfind("zero link"));
    EXPECT_EQ(ss_rd(SV_ss_budget_master), 758 - 4); // lowered for each
    EXPECT_EQ(mem_r32(0x060E8000u + 8 * 0), far);
    EXPECT_EQ(mem_r32(0x060E8000u + 4), near);
}

TEST_F(SsRender, ChipStartUp) {
    ss_image::reset(); // before the buffer sizes: the second half starts at the base
    mem_fill(0x060F0000u, 0x33, 0x900);
    ss_wr(SV_ss_list_ready, 0xFF);
    ss_wr(SV_ss_phase_toggle, 0x1234);
    Ss_SpeInit(0);
    EXPECT_EQ(mem_r16(0x05C00000u), SPE_CTRL_END);
    const u16 regs[6] = {0, 0, 2, 0, 0, 0x50E0};
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(mem_r16(0x05D00000u + 2 * i), regs[i]) << i;
    EXPECT_EQ(ss_rd(SV_ss_cmds_per_half), 512);
    EXPECT_EQ(ss_rd(SV_ss_list_ready), 0);
    EXPECT_EQ(ss_rd(SV_ss_phase_toggle), 0);
    EXPECT_EQ(mem_r8(0x060F0000u), 0);
    EXPECT_EQ(mem_r8(0x060F07FFu), 0);
    EXPECT_EQ(mem_r8(0x060F0800u), 0x33);
    EXPECT_EQ(ss_rd(SV_ss_list_base), BASE);
    EXPECT_EQ(ss_rd(SV_ss_cursor_master), BASE);
    EXPECT_EQ(ss_rd(SV_ss_list_slave_base), BASE);
    EXPECT_EQ(ss_rd(SV_ss_cursor_slave), BASE);
    mem_w8(ST_ss_tv_modes.addr + 1, 0xFE); // the 8-bit mode's byte, sign-extended
    Ss_SpeInit(4);
    EXPECT_EQ(mem_r16(0x05D00000u), 0xFFFEu);
    Ss_SpeSetBufferSize();
    EXPECT_EQ(ss_rd(SV_ss_list_half_size), 0x6000u);
    EXPECT_EQ(ss_rd(SV_ss_cmds_per_half), 768);
    Ss_SpeInit(0); // a restart keeps the halves apart
    EXPECT_EQ(ss_rd(SV_ss_cursor_slave), SLAVE);
    EXPECT_EQ(ss_rd(SV_ss_list_slave_base), SLAVE);
}

TEST_F(SsRender, TheSecondCpusStartIsReachedThroughTheRegistry) {
    Ss_SpeFrameStart();
    put(true, 0x10000, 1);
    put(true, 0x20000, 2);
    mem_w32(0x060E9FF8u, 0x12345678u);
    EXPECT_EQ(ss_lookup(0x26044A5Cu), &Ss_SpeSlaveFrameStart);
    ss_call(0x06044A5Cu, 0);
    EXPECT_EQ(ss_rd(SV_ss_cursor_slave), SLAVE);
    EXPECT_EQ(ss_rd(SV_ss_budget_slave), 758);
    for (u32 a = 0x060E9000u; a < 0x060EA000u; a += 4) ASSERT_EQ(mem_r32(a), 0u);
}

TEST_F(SsRender, ColoursGouraudAndTheUploadLength) {
    for (u32 i = 0; i < 256; i++)
        mem_w16(ST_ss_base_palette.addr + 2 * i, static_cast<u16>(i * 0x81));
    mem_fill(0x060CF000u, 0x44, 0x1000);
    Ss_InitColours();
    for (u32 i = 0; i < 256; i++) ASSERT_EQ(mem_r16(0x060CF000u + 2 * i), i * 0x81);
    EXPECT_EQ(mem_r16(0x060CF200u), 0x4444u);
    for (u32 n = 0; n < 32; n++)
        for (u32 c = 0; c < 4; c++) ASSERT_EQ(mem_r16(0x05C0C000u + 8 * n + 2 * c), n * 0x0421);
    for (u32 ramctl : {0x0000u, 0x1000u, 0x3000u, 0x2FFFu}) {
        mem_fill(0x05F00000u, 0, 0x1000);
        mem_w16(0x060FFCEEu, static_cast<u16>(ramctl));
        Ss_UploadColourRam();
        u32 len = (ramctl & 0x1000) ? 4096 : 2048;
        EXPECT_EQ(mem_r16(0x05F00000u), 0u);
        EXPECT_EQ(mem_r16(0x05F00000u + 0x1FE), 0xFF * 0x81u);
        EXPECT_EQ(mem_r16(0x05F00000u + 0x7FE), 0x4444u);
        EXPECT_EQ(mem_r16(0x05F00000u + 0x800), len == 4096 ? 0x4444u : 0u) << ramctl;
    }
}

TEST_F(SsRender, TheSpriteTableConvertsUpTo32LookupTablesToColourBanks) {
    const u32 src = 0x06056CE8u;
    mem_w32(SV_ss_sprite_src.addr, src);
    mem_w32(SV_ss_sprite_len.addr, 0x0E98);
    for (u32 n = 1; n <= 467; n++) {
        u32 e = src + 8 * (n - 1);
        mem_w16(e, static_cast<u16>(0x1000 + n));
        mem_w16(e + 2, static_cast<u16>(0x0210 + n));
        mem_w16(e + 4, static_cast<u16>(0x2000 + 4 * (n % 40))); // 40 lookup tables of 32 bytes
        mem_w16(e + 6, static_cast<u16>(0x3000 + n));
    }
    // Lookup table t: 16 colours in SPE VRAM at (0x2000 + 4t) * 8.
    for (u32 t = 0; t < 40; t++)
        for (u32 c = 0; c < 16; c++)
            mem_w16(0x05C00000u + (0x2000 + 4 * t) * 8 + 2 * c, static_cast<u16>(t << 8 | c));
    // 36 numbers: tables 1..33 once each, then 5 (cached), 34 (no room), 33 (cached).
    std::vector<u16> list;
    for (u16 n = 1; n <= 33; n++) list.push_back(n);
    list.push_back(5);
    list.push_back(34);
    list.push_back(33);
    for (size_t k = 0; k < list.size(); k++) mem_w16(ST_ss_sprite_bank_list.addr + 2 * k, list[k]);
    mem_w16(ST_ss_sprite_bank_list.addr + 2 * list.size(), 0xFFFF);
    mem_fill(0x060CF000u, 0x44, 0x1000);
    Ss_SetupSpriteTable();

    EXPECT_EQ(mem_equal(0x060ED000u, mem_rptr(src, 0x0E98), 0x0E98), 1);
    for (size_t k = 0; k < list.size(); k++) {
        u32 e = 0x060ED000u + 8 * (468 + static_cast<u32>(k) - 1);
        u32 n = list[k];
        EXPECT_EQ(mem_r16(e), 0x1000 + n);
        EXPECT_EQ(mem_r16(e + 2), 0x0210 + n);
        EXPECT_EQ(mem_r16(e + 6), 0x3000 + n);
        u32 want = n <= 32 ? 16 * (n - 1) : 0x2000 + 4 * n; // no room: the table's own address
        EXPECT_EQ(mem_r16(e + 4), want) << k;
    }
    // The 32 banks over the start of the colour table, nothing behind them.
    for (u32 b = 0; b < 32; b++)
        for (u32 c = 0; c < 16; c++)
            ASSERT_EQ(mem_r16(0x060CF000u + 32 * b + 2 * c), ((b + 1) << 8) | c) << b;
    EXPECT_EQ(mem_r16(0x060CF000u + 32 * 32), 0x4444u);
    EXPECT_EQ(mem_r16(0x060ED000u + 8 * (468 + list.size() - 1)), 0u); // the list's end
}

// A length or a bank list from the image that passes the table's room (up to the texture-slot
// table at 0x060F0000) stops there, with one warning for the stage.
TEST_F(SsRender, TheSpriteTableStaysInItsRoom) {
    const u32 src = 0x06060000u, room_end = 0x060F0000u;
    const struct {
        const char *name;
        u32 len;
        u32 list_len; // bank numbers before the end word; 0x10000: no end word at all
        bool warned;
    } cases[] = {
        {"the stage's own sizes", 0x0E98, 40, false},
        {"a length past the room", 0x10000, 40, true},
        {"the whole room exactly", room_end - 0x060ED000u, 0, false},
        {"a bank list without its end", 0x0E98, 0x10000, true},
        {"both", 0xFFFFFFFFu, 0x10000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        v3d_warn_reset();
        mem_w32(SV_ss_sprite_src.addr, src);
        mem_w32(SV_ss_sprite_len.addr, c.len);
        for (u32 a = src; a < src + 0x10000; a += 2) mem_w16(a, static_cast<u16>(a >> 1));
        const u32 words = c.list_len == 0x10000 ? 2000 : c.list_len;
        for (u32 k = 0; k < words; k++) mem_w16(ST_ss_sprite_bank_list.addr + 2 * k, 1 + k % 7);
        if (c.list_len != 0x10000) mem_w16(ST_ss_sprite_bank_list.addr + 2 * words, 0xFFFF);
        mem_fill(0x060ED000u, 0, room_end - 0x060ED000u);
        mem_fill(room_end, 0x77, 0x100);
        const std::string err = test_stderr_of([] { Ss_SetupSpriteTable(); });
        EXPECT_EQ(err.empty(), !c.warned) << err;
        EXPECT_EQ(err.find('\n'), c.warned ? err.size() - 1 : std::string::npos) << err;
        std::vector<u8> untouched(0x100, 0x77);
        EXPECT_EQ(mem_equal(room_end, untouched.data(), 0x100), 1) << "the texture slots";
        // The copy fills the room up to the length or the room's end; the banked entries
        // follow entry 467 up to the room's end.
        const u32 copied = std::min(c.len, room_end - 0x060ED000u);
        if (c.list_len == 0) {
            EXPECT_EQ(mem_equal(0x060ED000u, mem_rptr(src, copied), copied), 1);
        }
        if (c.list_len == 0x10000) {
            const u32 last = room_end - 8; // entry 1536, the room's last
            const u32 k = (last - 0x060ED000u) / 8 + 1 - 468;
            EXPECT_EQ(mem_r32(last), mem_r32(0x060ED000u + 8 * (k % 7))) << "bank entry " << k;
        }
    }
}

TEST_F(SsRender, AnimationSteps) {
    const u32 data = 0x060D0010u, table = 0x060C0000u;
    const u8 pairs[] = {3, 2, 7, 1, 0x90, 0, 9, 9};
    mem_write(table, pairs, sizeof pairs);
    mem_w8(data + 14, 0);
    mem_w8(data + 15, 2);
    struct {
        s32 ret;
        u8 index, delay;
        u16 frame;
    } steps[] = {
        {1, 0, 1, 0}, // counting down
        {7, 2, 1, 7}, // next pair
        {3, 0, 2, 3}, // a negative frame byte: back to the first pair
        {1, 0, 1, 3}, {7, 2, 1, 7},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(Ss_AnimStep(data, table), s.ret);
        EXPECT_EQ(mem_r8(data + 14), s.index);
        EXPECT_EQ(mem_r8(data + 15), s.delay);
        EXPECT_EQ(mem_r16(data + 20), s.frame);
    }
    // A delay byte of 0 counts down through 255 first; a negative frame byte behind the last
    // pair restarts the pairs.
    mem_w8(data + 15, 0);
    EXPECT_EQ(Ss_AnimStep(data, table), 255);
    const u8 neg[] = {0x7F, 1, 0xFF, 1};
    mem_write(table, neg, sizeof neg);
    mem_w8(data + 14, 2);
    mem_w8(data + 15, 1);
    EXPECT_EQ(Ss_AnimStep(data, table), 0x7F);
    EXPECT_EQ(mem_r8(data + 14), 0);
}

TEST_F(SsRender, SwitchesTheDrawHookAndTheModelAlternation) {
    EXPECT_EQ(ss_draw_hook, nullptr);
    ss_render_set_claim_state(1);
    Ss_SpeFrameStart(); // a picture's first model goes to the second CPU
    EXPECT_EQ(ss_render_claim_state(), 0);
    for (u8 &s : ss_render_switch) s = 0;
    Ss_RendererSwitchesOn();
    for (u8 s : ss_render_switch) EXPECT_EQ(s, 1);
}

// --- A sorted list drawn by the frame renderer -----------------------------------------------

u16 shown_dot(int x, int y) {
    u16 *fb = render_spe_display_fb(nullptr, nullptr);
    return fb[static_cast<size_t>(y) * SPE_FB_PITCH + static_cast<size_t>(x)];
}

void rect(bool slave, s32 depth, int x0, int y0, int x1, int y1, u16 colour) {
    ss_var<u32> cur = slave ? SV_ss_cursor_slave : SV_ss_cursor_master;
    u32 c = ss_rd(cur);
    spe_cmd k{};
    k.ctrl = u16{SPE_CTRL_JUMP} | u16{SPE_POLYGON}; // sorted commands go on through their links
    k.pmod = 0x00C0;
    k.colr = colour;
    k.xa = static_cast<u16>(x0), k.ya = static_cast<u16>(y0);
    k.xb = static_cast<u16>(x1), k.yb = static_cast<u16>(y0);
    k.xc = static_cast<u16>(x1), k.yc = static_cast<u16>(y1);
    k.xd = static_cast<u16>(x0), k.yd = static_cast<u16>(y1);
    u8 b[32];
    spe_cmd_store(b, &k);
    mem_write(c, b, 32);
    u32 r = slave ? Ss_ZSortInsertSlave(c, depth) : ss_zsort_insert(c, depth);
    mem_w32(cur.addr, r + 32);
}

TEST(SsRenderPicture, TheNearPolygonCoversTheFarOneWhereTheyOverlap) {
    scene_reset(0);
    scene_bge(0, 1);
    ss_frames_reset_for_test();
    ss_image::install();
    Ss_SpeSetBufferSize();
    Ss_SpeFrameStart();
    const u16 RED = 0x801F, GREEN = 0x83E0, BLUE = 0xFC00, WHITE = 0xFFFF;
    // Given near to far and across both halves; the list must draw them far to near.
    rect(false, 0x00400000, 40, 40, 99, 99, GREEN); // 64.0, master
    rect(true, 0x00400000, 70, 20, 129, 59, WHITE); // 64.0, second CPU: under the green
    rect(false, 0x01000000, 10, 10, 69, 69, RED);   // 256.0, far
    rect(true, 0x00100000, 90, 90, 149, 149, BLUE); // 16.0, nearest
    Ss_SpeLinkBuckets();
    mem_copy(0x05C00000u, BASE, 2 * ss_rd(SV_ss_list_half_size)); // the vertical blank's copy
    render_frame_immediate();
    struct {
        int x, y;
        u16 dot;
    } dots[] = {
        {20, 20, RED},  {50, 50, GREEN},  {65, 65, GREEN}, {75, 30, WHITE}, {80, 50, GREEN},
        {95, 95, BLUE}, {140, 140, BLUE}, {5, 5, 0},       {200, 200, 0},   {110, 70, 0},
    };
    for (const auto &d : dots) EXPECT_EQ(shown_dot(d.x, d.y), d.dot) << d.x << ", " << d.y;
}

} // namespace
