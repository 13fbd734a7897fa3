// The stage's floor plane (rotation tables from the camera, the timers, the fog-row cycle), the
// colour faders and whole-picture fades, and the fog rows.
#include "special/ss_bge.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_stage.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/special/ss_floor_image.h"
#include "tests/special/ss_stage_image.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Lines of text that start with the prefix.
int count_lines(const std::string &text, const char *prefix) {
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, std::strlen(prefix), prefix) == 0) n++;
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return n;
}

constexpr u32 CAMERA = 0x060D8000u; // a camera object's data, somewhere in the pool
constexpr u32 A = 0x060F6200u, B = 0x060F6260u;
constexpr s32 FX = 0x10000;

class SsFloorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ss_image::put_bge_defaults();
        ss_floor_image::put_floor();
        ss_dispatch_set_modules_for_test(nullptr, 0);
        ss_Obj_InitPool();
        mem_w32(SV_ss_camera_data.addr, CAMERA);
    }
    // The first record of run list i, or 0.
    static u32 first_data(u32 i) {
        u32 r = mem_r32(ss_run_list(i));
        return static_cast<s32>(r) > 0 ? r + SS_OBJ_DATA : 0;
    }
    static u32 routine_of(u32 data) { return mem_r32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE); }
    static void run(u32 list) { ss_Obj_RunList(ss_run_list(list)); }
    static std::array<s32, 3> offsets_a(void) {
        return {mem_rs16(SS_COLOUR_A), mem_rs16(SS_COLOUR_A + 2), mem_rs16(SS_COLOUR_A + 4)};
    }
    static void set_offsets_a(s32 r, s32 g, s32 b) {
        mem_w16(SS_COLOUR_A, static_cast<u16>(r));
        mem_w16(SS_COLOUR_A + 2, static_cast<u16>(g));
        mem_w16(SS_COLOUR_A + 4, static_cast<u16>(b));
    }
};

// --- Floor plane -----------------------------------------------------------------------------

class SsFloor : public SsFloorFixture {
  protected:
    // The stage set up with its tables at the template and the floor's first run done.
    u32 create(int stage) {
        mem_w8(SV_ss_stage_no.addr, static_cast<u8>(stage));
        ss_Bge_InitRotParamBufs();
        Ss_CreateFloor();
        u32 floor = first_data(2);
        EXPECT_NE(floor, 0u);
        EXPECT_EQ(routine_of(floor), SS_ADDR_Ss_FloorInit);
        EXPECT_EQ(routine_of(first_data(0)), SS_ADDR_ItemStream_Init);
        run(2);
        EXPECT_EQ(routine_of(floor), SS_ADDR_Ss_FloorUpdate);
        return floor;
    }
    static void camera(u16 heading, s16 pitch, s32 height, s16 roll) {
        mem_w16(SV_ss_cam_heading.addr, heading);
        mem_w16(SV_ss_cam_pitch.addr, static_cast<u16>(pitch));
        mem_w32(SV_ss_cam_y.addr, static_cast<u32>(height));
        mem_w16(CAMERA + SS_OD_ANGLE_Z, static_cast<u16>(roll));
    }
    static std::vector<u8> bytes(u32 a) {
        std::vector<u8> v(96);
        mem_read(v.data(), a, 96);
        return v;
    }
};

u32 pair(u32 x, u32 y) {
    return (x << 16) | y;
}

TEST_F(SsFloor, TablesFollowTheCameraOnEveryStage) {
    struct Case {
        int stage;
        u16 heading;
        s16 pitch;
        s32 height;
        s32 ax, ay; // table A's screen start
        u32 apair;  // its viewpoint and centre
        s32 bx, by; // table B's, when it follows A
        u32 bpair;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 940 * FX, pair(160, 1052), 0, 852 * FX, pair(160, 964)},
        {0, 0x8000, 0, 0, 1024 * FX, 940 * FX, pair(1184, 1052), 512 * FX, 852 * FX,
         pair(672, 964)},
        {1, 0, 0, -8 * FX, 0, 939 * FX, pair(160, 1051), 0, 851 * FX, pair(160, 963)},
        {2, 0, 0, -8 * FX, 0, 680 * FX - FX / 2, pair(160, 791), 0, 680 * FX - FX / 2,
         pair(160, 791)},
        {3, 0, 0, -8 * FX, 0, 896 * FX - FX / 2, pair(160, 1007), 0, 896 * FX - FX / 2,
         pair(160, 1007)},
        // Stage 4 drifts by 20000 a run; its B start X follows at half.
        {4, 0, 0, -8 * FX, 20000, 166 * FX, pair(160, 278), 10000, 166 * FX, pair(160, 278)},
        {6, 0, 0, -8 * FX, 0, 910 * FX, pair(160, 1022), 0, 0, 0},
        // A pitch step is 1536 (0.0234375), below one whole unit.
        {0, 0, 1, 0, 0, 940 * FX + 1536, pair(160, 1052), 0, 852 * FX + 1536, pair(160, 964)},
        {0, 0, -1, 0, 0, 940 * FX - 1536, pair(160, 1051), 0, 852 * FX - 1536, pair(160, 963)},
        // A start Y of -1.0: its word 0xFFFF + 112 carries into the low bit of the X word.
        {0, 0, 0, -941 * 8 * FX, 0, -FX, pair(161, 111), 0, -89 * FX, pair(161, 23)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " heading " << c.heading
                                        << " pitch " << c.pitch << " height " << c.height);
        SetUp();
        u32 floor = create(c.stage);
        const std::vector<u8> b_template = bytes(B);
        camera(c.heading, c.pitch, c.height, 0);
        run(2);
        EXPECT_EQ(mem_rs32(A + SS_ROTP_XST), c.ax);
        EXPECT_EQ(mem_rs32(A + SS_ROTP_XST + 4), c.ay);
        EXPECT_EQ(mem_r32(A + SS_ROTP_PX), c.apair);
        EXPECT_EQ(mem_r32(A + SS_ROTP_CX), c.apair);
        EXPECT_EQ(mem_r32(A + SS_ROTP_A), 0x10000u); // no turn: cos 1, sin 0
        EXPECT_EQ(mem_r32(A + SS_ROTP_A + 4), 0u);
        if (c.stage >= 5) {
            EXPECT_EQ(bytes(B), b_template);
        } else {
            EXPECT_EQ(mem_rs32(B + SS_ROTP_XST), c.bx);
            EXPECT_EQ(mem_rs32(B + SS_ROTP_XST + 4), c.by);
            EXPECT_EQ(mem_r32(B + SS_ROTP_PX), c.bpair);
            EXPECT_EQ(mem_r32(B + SS_ROTP_CX), c.bpair);
        }
        if (c.stage == 4) {
            run(2);
            EXPECT_EQ(mem_rs32(A + SS_ROTP_XST), 40000);
            EXPECT_EQ(mem_r32(floor + SS_FLOOR_DRIFT), 40000u);
        }
    }
}

TEST_F(SsFloor, SetUpsStoreTheirStagesValues) {
    const s32 base[7] = {940, 940, 680, 896, 168, 442, 912};
    const s32 b_off[7] = {-88, -88, 0, 0, 0, 0x1234, 0}; // stage 5 leaves +32 alone
    for (int s = 0; s < 7; s++) {
        SCOPED_TRACE(s);
        SetUp();
        mem_w8(SV_ss_stage_no.addr, static_cast<u8>(s));
        Ss_CreateFloor();
        u32 floor = first_data(2);
        mem_w32(floor + SS_FLOOR_DRIFT, 77);
        mem_w32(floor + SS_FLOOR_SPARE, 55);
        mem_w32(floor + SS_FLOOR_B_OFFSET, 0x1234u * FX);
        mem_w32(SV_ss_floor_flags.addr, 0xFFu);
        Ss_FloorInit(floor);
        EXPECT_EQ(mem_r32(SV_ss_floor_flags.addr), 0u);
        EXPECT_EQ(mem_r32(floor + SS_FLOOR_DRIFT), 0u);
        EXPECT_EQ(mem_rs32(floor + SS_FLOOR_BASE), base[s] * FX);
        EXPECT_EQ(mem_rs32(floor + SS_FLOOR_B_OFFSET), b_off[s] * FX);
        EXPECT_EQ(mem_r32(floor + SS_FLOOR_SPARE), s < 2 ? 0u : 55u);
    }
}

TEST_F(SsFloor, TurnIsTheDataOffsetPlusTheCamerasRoll) {
    u32 floor = create(0);
    // A quarter turn of roll on A; B adds its own quarter for a half turn.
    camera(0, 0, 0, 0x4000);
    mem_w16(floor + SS_FLOOR_TURN_B, 0x4000);
    run(2);
    const s32 a_want[4] = {0, -FX, FX, 0}; // A, B, D, E
    const s32 b_want[4] = {-FX, 0, 0, -FX};
    const u32 at[4] = {SS_ROTP_A, SS_ROTP_A + 4, SS_ROTP_A + 12, SS_ROTP_A + 16};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(mem_rs32(A + at[k]), a_want[k]) << k;
        EXPECT_EQ(mem_rs32(B + at[k]), b_want[k]) << k;
    }
    EXPECT_EQ(mem_r32(A + SS_ROTP_A + 8), 0u); // C and F are never written
    EXPECT_EQ(mem_r32(A + SS_ROTP_A + 20), 0u);
}

TEST_F(SsFloor, ViewPairCarriesIntoTheOtherWord) {
    EXPECT_EQ(ss_floor_view_pair(0, 0), pair(160, 112));
    EXPECT_EQ(ss_floor_view_pair(0x00051234u, 0x00070000u), pair(165, 119));
    EXPECT_EQ(ss_floor_view_pair(0xFFF00000u, 0), pair(0x90, 112 | 1));
    EXPECT_EQ(ss_floor_view_pair(0, 0xFFA00000u), pair(160 | 1, 0x10));
}

TEST_F(SsFloor, SkipBitLeavesTheTablesForOneRunButCountsTheTimers) {
    create(0);
    const std::vector<u8> a0 = bytes(A), b0 = bytes(B);
    camera(0x1000, 3, 16 * FX, 0x100);
    mem_w16(SV_ss_time_word.addr, 2);
    mem_w32(SV_ss_spring_lock.addr, 10);
    mem_w32(SV_ss_floor_flags.addr, SS_FLOOR_SKIP | SS_FADER_LOCK);
    run(2);
    EXPECT_EQ(bytes(A), a0);
    EXPECT_EQ(bytes(B), b0);
    EXPECT_EQ(mem_r32(SV_ss_floor_flags.addr), SS_FADER_LOCK);
    EXPECT_EQ(mem_rs16(SV_ss_time_word.addr), 1);
    EXPECT_EQ(mem_r32(SV_ss_spring_lock.addr), 9u);
    run(2);
    EXPECT_NE(bytes(A), a0);
    EXPECT_NE(bytes(B), b0);
    EXPECT_EQ(mem_rs32(A + SS_ROTP_XST), 0x1000 * 2048);
    // Both timers stop at 0 (and a negative time word still counts down).
    for (int i = 0; i < 12; i++) run(2);
    EXPECT_EQ(mem_rs16(SV_ss_time_word.addr), 0);
    EXPECT_EQ(mem_r32(SV_ss_spring_lock.addr), 0u);
    mem_w16(SV_ss_time_word.addr, 0xFFFF);
    run(2);
    EXPECT_EQ(mem_rs16(SV_ss_time_word.addr), -2);
}

TEST_F(SsFloor, FogRowsAlternateEveryFourthLogicTick) {
    create(0); // the first run was a logic tick: countdown 3
    std::vector<u32> sent;
    for (int t = 1; t <= 24; t++) {
        const int logic = t % 3 != 0; // some draw ticks between, which do not count
        mem_w8(SV_ss_tick_kind.addr, logic ? 0 : 1);
        mem_w16(SV_ss_dma_logic_size.addr, 0);
        mem_w16(SV_ss_dma_draw_size.addr, 0);
        run(2);
        EXPECT_EQ(mem_rs16(SV_ss_dma_draw_size.addr), 0);
        s16 n = mem_rs16(SV_ss_dma_logic_size.addr);
        if (n == 0) continue;
        ASSERT_EQ(n, 12);
        const u32 e = ST_ss_dma_logic.addr;
        EXPECT_EQ(mem_r32(e + SS_DMA_LEN), 256u);
        EXPECT_EQ(mem_r32(e + SS_DMA_DST), ss_floor_image::k_fog_dest);
        sent.push_back(mem_r32(e + SS_DMA_SRC));
    }
    // 16 logic ticks after the first: sends at logic ticks 4, 8, 12, 16.
    const std::vector<u32> want = {ss_floor_image::k_fog_block1, ss_floor_image::k_fog_block0,
                                   ss_floor_image::k_fog_block1, ss_floor_image::k_fog_block0};
    EXPECT_EQ(sent, want);
}

// A stage number outside 0 to 6 in the work block reads the first stage's entries of the tables
// by stage (the floor's set-up and table routines, the fog colour), never the words behind
// them, with one warning. What lies behind each table is made to differ from stage 0's entry.
TEST_F(SsFloor, AStageNumberOutsideTheSevenReadsTheFirstStagesEntries) {
    const u32 ref = 0x060B9000u, ref_colour = 0x060B8F00u;
    for (s8 stage : {s8(7), s8(100), s8(-1)}) {
        SCOPED_TRACE(testing::Message() << "stage " << int(stage));
        SetUp();
        v3d_warn_reset();
        for (ss_table t : {ST_ss_floor_setups, ST_ss_floor_param_a, ST_ss_floor_param_b}) {
            mem_w32(t.addr - 4, ss_floor_image::k_param_a[6]);
            mem_w32(ss_at(t, 7), ss_floor_image::k_param_a[6]);
        }
        mem_w16(ST_ss_fog_colours.addr - 2, 0x7FFF);
        mem_w16(ss_at(ST_ss_fog_colours, 7), 0x7FFF);
        testing::internal::CaptureStderr();
        create(static_cast<u8>(stage));
        camera(0, 0, 0, 0);
        run(2);
        for (u32 j = 0; j < 16; j++)
            mem_w16(ss_floor_image::k_fog_block0 + 2 * j, static_cast<u16>(0x1234 * (j + 1)));
        ss_bg_build_fog_rows();
        const std::string err = testing::internal::GetCapturedStderr();
        // Stage 0's tables, as the plane's edge case gives them.
        EXPECT_EQ(mem_rs32(A + SS_ROTP_XST), 0);
        EXPECT_EQ(mem_rs32(A + SS_ROTP_XST + 4), 940 * FX);
        EXPECT_EQ(mem_r32(A + SS_ROTP_PX), pair(160, 1052));
        EXPECT_EQ(mem_rs32(B + SS_ROTP_XST + 4), 852 * FX);
        mem_w16(ref_colour, ss_floor_image::k_fog_colours[0]);
        mem_copy(ref, ss_floor_image::k_fog_block0, 32);
        ss_Pal_BuildFade(ref, ref_colour);
        for (u32 k = 0; k < 128; k++)
            ASSERT_EQ(mem_r16(ss_floor_image::k_fog_block0 + 2 * k), mem_r16(ref + 2 * k)) << k;
        EXPECT_EQ(count_lines(err, "warning: special stage: "), 1) << err;
    }
}

// A number of row blocks from the image beyond the send list's two entries (or none, or
// negative) keeps the cycle's index inside that list: it wraps at the list's end, one warning
// said; a count of 1 sends the first block each time, as the console did.
TEST_F(SsFloor, FogCycleStaysInsideItsSendList) {
    const u32 b0 = ss_floor_image::k_fog_block0, b1 = ss_floor_image::k_fog_block1;
    struct count_case {
        s8 blocks;
        std::vector<u32> want;
        int warnings;
    };
    const count_case cases[] = {{1, {b0, b0, b0, b0}, 0},
                                {0, {b1, b0, b1, b0}, 1},
                                {5, {b1, b0, b1, b0}, 1},
                                {-1, {b1, b0, b1, b0}, 1},
                                {127, {b1, b0, b1, b0}, 1}};
    for (const count_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "blocks " << int(c.blocks));
        SetUp();
        v3d_warn_reset();
        mem_w8(SV_ss_fog_blocks.addr, static_cast<u8>(c.blocks));
        create(0);
        std::vector<u32> sent;
        testing::internal::CaptureStderr();
        for (int t = 1; t <= 16; t++) {
            mem_w8(SV_ss_tick_kind.addr, 0);
            mem_w16(SV_ss_dma_logic_size.addr, 0);
            run(2);
            if (mem_rs16(SV_ss_dma_logic_size.addr) != 0)
                sent.push_back(mem_r32(ST_ss_dma_logic.addr + SS_DMA_SRC));
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sent, c.want);
        EXPECT_EQ(count_lines(err, "warning: special stage: "), c.warnings) << err;
        const s8 index = static_cast<s8>(mem_r8(SV_ss_fog_index.addr));
        EXPECT_TRUE(index >= 0 && index < 2) << int(index);
    }
}

// The floor's table A through the vertical blank and the compositor: moving the camera moves
// the rotation plane's picture by whole dots (heading / 32 across, height / 8 down on stage 0).
TEST_F(SsFloor, FloorPictureFollowsTheCamera) {
    std::mt19937 rng(48);
    std::vector<u8> vram(MEM_BGE_VRAM_SIZE), cram(MEM_CRAM_SIZE);
    for (u8 &b : vram) b = static_cast<u8>(rng());
    for (u8 &b : cram) b = static_cast<u8>(rng());
    for (size_t i = 0; i < cram.size(); i += 2) cram[i] &= 0x7F; // no colour-calculation flag
    struct reg_word {
        u32 off;
        u16 value;
    };
    const reg_word words[] = {
        {0x00, 0x8000},                 // display on, 320 x 224
        {0x0E, 0x1000},                 // 2048 colours
        {0x20, 0x0010},                 // RBG0 on
        {0x2A, 0x1000},                 // RBG0: 256 colours, 8 x 8 characters
        {0x38, 0x8000},                 // one-word pattern names
        {0xAC, 0x0002}, {0xAE, 0xFFC0}, // back colour at 0x5FF80
        {0xBC, 0x0002}, {0xBE, 0xFF90}, // rotation tables at 0x5FF20
        {0xFC, 0x0007},                 // RBG0 priority 7
    };
    std::vector<u16> fb(SPE_FB_PITCH * 224, 0);
    struct Case {
        u16 heading;
        s32 height;
        int dx, dy; // the picture's move against the first
    };
    const Case cases[] = {{0, 0, 0, 0},
                          {0x200, 0, 16, 0},
                          {0xFFE0, 0, -1, 0},
                          {0, -80 * FX, 0, -10},
                          {0x100, 24 * FX, 8, 3}};
    std::vector<u32> first;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "heading " << c.heading << " height " << c.height);
        SetUp();
        create(0);
        camera(c.heading, 0, c.height, 0);
        run(2);
        mem_write(MEM_BGE_VRAM, vram.data(), MEM_BGE_VRAM_SIZE);
        mem_write(MEM_CRAM, cram.data(), MEM_CRAM_SIZE);
        *render_bge_live() = bge_live{};
        mem_fill(ST_ss_bge_regs.addr, 0, 288);
        for (const reg_word &w : words) mem_w16(ST_ss_bge_regs.addr + w.off, w.value);
        ss_bge_vblank();
        std::vector<u32> pic(320 * 224, 0);
        r_bge_compose(pic.data(), 320, 224, fb.data(), SPE_FB_PITCH, 0, 0);
        if (first.empty()) {
            first = pic;
            std::set<u32> colours(pic.begin(), pic.end());
            EXPECT_GT(colours.size(), 100u) << "a picture of the plane, not of the back colour";
            continue;
        }
        // The overlap of the two pictures. Heading 0xFFE0 starts at 2047.0: one dot left of the
        // first picture through the rotation plane's repeat every 2048 dots.
        size_t diff = 0, compared = 0;
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) {
                int fx = x + c.dx, fy = y + c.dy;
                if (fx < 0 || fx >= 320 || fy < 0 || fy >= 224) continue;
                compared++;
                diff += pic[static_cast<size_t>(y * 320 + x)] !=
                        first[static_cast<size_t>(fy * 320 + fx)];
            }
        EXPECT_GT(compared, 200u * 200u);
        EXPECT_EQ(diff, 0u);
    }
}

// --- Faders ----------------------------------------------------------------------------------

TEST_F(SsFloorFixture, FaderStepsInPowersOfTwoAndEndsOnItsTarget) {
    struct Case {
        std::array<s32, 3> from, to;
        s32 speed;
        std::vector<std::array<s32, 3>> steps; // offsets after each run, the last the target
    };
    const Case cases[] = {
        {{255, 255, 255},
         {0, 0, 0},
         2,
         {{191, 191, 191}, {127, 127, 127}, {63, 63, 63}, {0, 0, 0}}},
        // Toward black: the shift rounds toward minus infinity.
        {{0, 10, -10}, {-255, -255, -255}, 1, {{-128, -123, -133}, {-255, -255, -255}}},
        {{-3, 0, 7}, {0, 0, 0}, 1, {{-2, 0, 3}, {0, 0, 0}}},
    };
    for (const Case &c : cases) {
        SetUp();
        set_offsets_a(c.from[0], c.from[1], c.from[2]);
        u32 f = Ss_FadeStart(c.to[0], c.to[1], c.to[2], c.speed);
        EXPECT_EQ(f, first_data(2));
        EXPECT_EQ(mem_r16(SS_COLOUR_ENABLE), 0x0011u);
        EXPECT_EQ(mem_r16(SS_COLOUR_SELECT), 0u);
        EXPECT_EQ(routine_of(f), SS_ADDR_Ss_ObjFaderInit);
        for (size_t i = 0; i < c.steps.size(); i++) {
            run(2);
            EXPECT_EQ(offsets_a(), c.steps[i]) << "run " << i + 1;
            const bool last = i + 1 == c.steps.size();
            EXPECT_EQ(mem_r32(SV_ss_floor_flags.addr) & SS_FADER_LOCK, last ? 0u : SS_FADER_LOCK);
            EXPECT_EQ(routine_of(f), last ? SS_OBJ_DELETED : SS_ADDR_Ss_ObjFader);
        }
        run(2);
        EXPECT_EQ(first_data(2), 0u);
    }
}

TEST_F(SsFloorFixture, FaderStartKeepsTheEnableWordAndWeighsItsSpeed) {
    struct Case {
        s32 speed;
        u16 weight;
    };
    const Case cases[] = {{1, 2}, {7, 128}, {15, 0x8000}, {16, 0}, {31, 0}, {0, 0}, {-1, 0}};
    for (const Case &c : cases) {
        mem_w16(SS_COLOUR_ENABLE, 0x0055);
        u32 f = Ss_FadeStartKeepEnable(-255, 96, 0, c.speed);
        EXPECT_EQ(mem_r16(SS_COLOUR_ENABLE), 0x0055u);
        EXPECT_EQ(mem_r16(f + 12), c.weight) << c.speed;
        EXPECT_EQ(mem_rs16(f + 2), -255);
        EXPECT_EQ(mem_rs16(f + 6), 96);
        EXPECT_EQ(mem_rs32(f + 16), c.speed);
    }
}

TEST_F(SsFloorFixture, FadersWaitForTheLockInListOrder) {
    // Started in one tick: the second starts from the first's targets in the tick the first
    // ends, as it runs later in the list.
    set_offsets_a(255, 255, 255);
    u32 f1 = Ss_FadeStart(0, 0, 0, 1);
    u32 f2 = Ss_FadeStart(100, 100, 100, 1);
    run(2);
    EXPECT_EQ(offsets_a(), (std::array<s32, 3>{127, 127, 127}));
    EXPECT_EQ(routine_of(f2), SS_ADDR_Ss_ObjFaderInit);
    run(2);
    EXPECT_EQ(routine_of(f1), SS_OBJ_DELETED);
    EXPECT_EQ(offsets_a(), (std::array<s32, 3>{50, 50, 50}));
    run(2);
    EXPECT_EQ(offsets_a(), (std::array<s32, 3>{100, 100, 100}));
    EXPECT_EQ(mem_r32(SV_ss_floor_flags.addr) & SS_FADER_LOCK, 0u);

    // The waiting fader earlier in the list than the running one: it starts one tick later.
    SetUp();
    set_offsets_a(255, 255, 255);
    f1 = Ss_FadeStart(0, 0, 0, 1);
    run(2); // f1 holds the lock
    f2 = Ss_FadeStart(100, 100, 100, 1);
    ss_Obj_MoveToList(f1, ss_run_list(2)); // f2 now runs first
    run(2);
    EXPECT_EQ(routine_of(f1), SS_OBJ_DELETED);
    EXPECT_EQ(routine_of(f2), SS_ADDR_Ss_ObjFaderInit);
    EXPECT_EQ(offsets_a(), (std::array<s32, 3>{0, 0, 0}));
    run(2);
    EXPECT_EQ(offsets_a(), (std::array<s32, 3>{50, 50, 50}));
}

// --- Whole-picture fades -----------------------------------------------------------------------

TEST_F(SsFloorFixture, FadeInAndOutPassThroughAWarmTint) {
    struct Case {
        bool in;
        std::array<s32, 3> from;
        int runs; // runs that step; the next one ends the fade
        std::array<s32, 3> first, last, end;
        u8 end_state;
    };
    const Case cases[] = {
        {true, {255, 255, 255}, 32, {249, 247, 247}, {63, -1, -1}, {0, 0, 0}, 0},
        {false, {0, 0, 0}, 26, {10, 8, 8}, {255, 208, 208}, {255, 255, 255}, 255},
        // A fade in from a red already at 0 ends at once.
        {true, {0, 50, 50}, 0, {}, {}, {0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in ? "in" : "out");
        SetUp();
        Ss_ResetColourOffsets();
        set_offsets_a(c.from[0], c.from[1], c.from[2]);
        mem_w16(SS_COLOUR_ENABLE, 0x0011);
        mem_w16(SS_COLOUR_SELECT, 0x0011);
        if (c.in)
            ss_fade_in_start();
        else
            ss_fade_out_start();
        u32 f = first_data(1);
        EXPECT_EQ(routine_of(f), c.in ? SS_ADDR_Ss_FadeInObject : SS_ADDR_Ss_FadeOutObject);
        EXPECT_EQ(mem_r8(SV_ss_fade_state.addr), c.in ? 1u : 255u);
        EXPECT_EQ(mem_r16(SS_COLOUR_ENABLE), 0x007Fu);
        EXPECT_EQ(mem_r16(SS_COLOUR_SELECT), 0u);
        for (int i = 1; i <= c.runs; i++) {
            run(1);
            if (i == 1) {
                EXPECT_EQ(offsets_a(), c.first);
            }
            if (i == c.runs) {
                EXPECT_EQ(offsets_a(), c.last);
            }
            ASSERT_NE(routine_of(f), SS_OBJ_DELETED) << i;
        }
        run(1);
        EXPECT_EQ(offsets_a(), c.end);
        EXPECT_EQ(routine_of(f), SS_OBJ_DELETED);
        EXPECT_EQ(mem_r8(SV_ss_fade_state.addr), c.end_state);
    }
}

TEST_F(SsFloorFixture, FadeOutTakesOverAFadeIn) {
    Ss_ResetColourOffsets();
    ss_fade_in_start();
    u32 fin = first_data(1);
    for (int i = 0; i < 5; i++) run(1);
    EXPECT_EQ(offsets_a(), (std::array<s32, 3>{225, 215, 215}));
    ss_fade_out_start();
    run(1);
    EXPECT_EQ(routine_of(fin), SS_OBJ_DELETED);
    EXPECT_EQ(offsets_a(), (std::array<s32, 3>{235, 223, 223}));
    EXPECT_EQ(mem_r8(SV_ss_fade_state.addr), 255u);
}

TEST_F(SsFloorFixture, ResetWhitensBothOffsetsAndLeavesTheFaderLock) {
    mem_w8(SV_ss_fade_state.addr, 1);
    mem_w32(SV_ss_floor_flags.addr, SS_FADER_LOCK);
    mem_w16(SS_COLOUR_SELECT, 0x7F);
    Ss_ResetColourOffsets();
    EXPECT_EQ(mem_r8(SV_ss_fade_state.addr), 0u);
    EXPECT_EQ(mem_r16(SS_COLOUR_ENABLE), 0x007Fu);
    EXPECT_EQ(mem_r16(SS_COLOUR_SELECT), 0u);
    for (u32 k = 0; k < 3; k++) {
        EXPECT_EQ(mem_r16(SS_COLOUR_A + 2 * k), 255u);
        EXPECT_EQ(mem_r16(SS_COLOUR_B + 2 * k), 255u);
    }
    EXPECT_EQ(mem_r32(SV_ss_floor_flags.addr), SS_FADER_LOCK);
}

TEST_F(SsFloorFixture, OffsetsReachTheRenderer) {
    Ss_ResetColourOffsets();
    set_offsets_a(255, 255, 255);
    Ss_FadeStart(-255, 96, 0, 1);
    run(2);
    ss_bge_vblank();
    const bge_live &L = *render_bge_live();
    EXPECT_EQ(L.offset_enable, 0x11u);
    EXPECT_EQ(L.offset_select, 0u);
    EXPECT_EQ(L.offset_a[0], 0);   // (255 - 255) / 2
    EXPECT_EQ(L.offset_a[1], 175); // (255 + 96) / 2
    EXPECT_EQ(L.offset_a[2], 127);
    EXPECT_EQ(L.offset_b[0], 255);
    run(2);
    ss_bge_vblank();
    EXPECT_EQ(render_bge_live()->offset_a[0], -255 & 0x1FF); // the chip's 9-bit form
    EXPECT_EQ(render_bge_live()->offset_a[1], 96);
}

// --- Fog rows ----------------------------------------------------------------------------------

TEST_F(SsFloorFixture, FogRowsAreFadeTablesTowardTheStagesColour) {
    const u32 blocks[2] = {ss_floor_image::k_fog_block0, ss_floor_image::k_fog_block1};
    const u32 ref = 0x060B9000u, ref_colour = 0x060B8F00u;
    for (int stage : {0, 2, 4}) {
        SCOPED_TRACE(stage);
        SetUp();
        mem_w8(SV_ss_stage_no.addr, static_cast<u8>(stage));
        for (u32 b = 0; b < 2; b++)
            for (u32 j = 0; j < 16; j++)
                mem_w16(blocks[b] + 2 * j, static_cast<u16>(0x1234 * (j + 1) + 0x777 * b));
        ss_bg_build_fog_rows();
        mem_w16(ref_colour, ss_floor_image::k_fog_colours[stage]);
        for (u32 b = 0; b < 2; b++) {
            mem_copy(ref, blocks[b], 32);
            ss_Pal_BuildFade(ref, ref_colour);
            for (u32 k = 0; k < 128; k++)
                ASSERT_EQ(mem_r16(blocks[b] + 2 * k), mem_r16(ref + 2 * k)) << b << " " << k;
        }
    }
    // A list that starts with 0 builds nothing.
    SetUp();
    mem_w32(ss_at(ST_ss_fog_row_list, 0), 0);
    mem_w16(ss_floor_image::k_fog_block0, 0x7FFF);
    ss_bg_build_fog_rows();
    for (u32 k = 16; k < 256; k++) ASSERT_EQ(mem_r16(blocks[0] + 2 * k), 0u) << k;
}

// Broken row lists from the image: the walk reads no further than the list's three entries and
// builds only blocks that lie wholly in the rows' table. A canary block elsewhere (named by the
// send list after the row list, or by a stray entry), the lists themselves and the cycle record
// after the rows keep what they hold. One warning each, however often the rows are built.
TEST_F(SsFloorFixture, FogRowListWithoutItsEndOrWithAStrayBlockWritesOnlyTheRows) {
    const u32 b0 = ss_floor_image::k_fog_block0, b1 = ss_floor_image::k_fog_block1;
    const u32 canary = 0x060B9000u;
    const u32 record = SV_ss_fog_countdown.addr, record_bytes = 12; // the cycle's, after the rows
    struct list_case {
        const char *name;
        u32 list[3];
        bool built[2];
    };
    const list_case cases[] = {
        {"no end within the list", {b0, b1, b0}, {true, true}},
        {"a block outside the rows", {canary, b1, 0}, {false, true}},
        {"a block reaching past the rows", {b1 + 2, b0, 0}, {true, false}},
        {"a block starting before the rows", {b0 - 64, b1, 0}, {false, true}},
    };
    for (const list_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        v3d_warn_reset();
        for (u32 k = 0; k < 3; k++) mem_w32(ss_at(ST_ss_fog_row_list, k), c.list[k]);
        // What follows the row list: the send list, naming the canary, then its end.
        mem_w32(ss_at(ST_ss_fog_send_list, 0), canary);
        mem_w32(ss_at(ST_ss_fog_send_list, 1), 0);
        for (u32 b : {b0, b1, canary}) {
            mem_fill(b, 0, 256);
            for (u32 j = 0; j < 16; j++) mem_w16(b + 2 * j, 0x4210);
        }
        mem_w16(ss_at(ST_ss_fog_colours, 0), 0x7FFF);
        std::vector<u8> lists(b0 - ST_ss_fog_row_list.addr), rec(record_bytes);
        mem_read(lists.data(), ST_ss_fog_row_list.addr, u32(lists.size()));
        mem_read(rec.data(), record, record_bytes);
        testing::internal::CaptureStderr();
        ss_bg_build_fog_rows();
        ss_bg_build_fog_rows();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_lines(err, "warning: special stage: "), 1) << err;
        int canary_words = 0;
        for (u32 k = 16; k < 128; k++) canary_words += mem_r16(canary + 2 * k) != 0;
        EXPECT_EQ(canary_words, 0) << "the canary's rows 1 to 7";
        std::vector<u8> lists_after(lists.size()), rec_after(record_bytes);
        mem_read(lists_after.data(), ST_ss_fog_row_list.addr, u32(lists.size()));
        mem_read(rec_after.data(), record, record_bytes);
        EXPECT_EQ(lists_after, lists) << "the lists before the rows";
        EXPECT_EQ(rec_after, rec) << "the cycle record after the rows";
        const u32 blocks[2] = {b0, b1};
        for (int b = 0; b < 2; b++)
            EXPECT_EQ(mem_r16(blocks[b] + 32) != 0, c.built[b]) << "block " << b;
    }
}

} // namespace
