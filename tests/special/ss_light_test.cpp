// The stage's light: the object's creation, its four modes and the wander after the win, the
// point's drift and the direction it writes, the light record's set-up and the model shading
// into gouraud entries, and a model too large for the shade words.
#include "special/ss_course.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_model_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr s32 U = 0x10000;
constexpr u32 PLAYER = 0x060D0070u; // a pool record's data, for the player
constexpr u32 GOURAUD = 0x25C0C100u;

class SsLight : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ss_course_image::install();
        ss_dispatch_init();
        ss_Mtx_Init();
        ss_Mtx_PushUnit();
        const u16 start[3] = {48, static_cast<u16>(-48), 0};
        for (u32 k = 0; k < 3; k++) mem_w16(ss_at(ST_ss_light_start, k), start[k]);
        const u32 modes[4] = {0x060487B4u, 0x060487C8u, 0x0604881Au, 0x06048834u};
        for (u32 k = 0; k < 4; k++) mem_w32(ss_at(ST_ss_light_modes, k), modes[k]);
        ss_Obj_InitPool();
        // The course: four straight nodes of flags 1 along Z, then its end.
        for (u32 n = 0; n < 4; n++)
            ss_course_image::put_node(n, 30, 0, 1000 * U * static_cast<s32>(n), 10 * U, 5 * U);
        ss_course_image::put_node(4, 0, 0, 0, 0, 0);
        mem_fill(PLAYER, 0, 80);
        ss_wr(SV_ss_player_data, PLAYER);
        ss_wr(SV_ss_cam_target, PLAYER);
    }
};

u32 create(void) {
    ss_light_create();
    // The light is the only object of run list 0.
    u32 rec = mem_r32(ss_run_list(0));
    return rec + SS_OBJ_DATA;
}

s32 point(u32 data, u32 k) {
    return mem_rs32(data + 48 + 4 * k);
}

void set_player(s32 x, s32 y, s32 z) {
    mem_w32(PLAYER + 48, static_cast<u32>(x));
    mem_w32(PLAYER + 52, static_cast<u32>(y));
    mem_w32(PLAYER + 56, static_cast<u32>(z));
}

TEST_F(SsLight, CreationAndTheFixedModeAimFromTheStartingPoint) {
    u32 data = create();
    EXPECT_EQ(mem_r32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE), 0x06048734u);
    EXPECT_EQ(point(data, 0), 48 * U);
    EXPECT_EQ(point(data, 1), -48 * U);
    EXPECT_EQ(point(data, 2), 0);
    ss_course_image::put_node(0, 1, 0, 0, 0, 0); // flags 0: fixed
    set_player(48 * U, -48 * U, 100 * U);
    mem_fill(ST_ss_light_dirs.addr, 0x77, 96);
    ss_call(0x06048734u, data);
    EXPECT_EQ(point(data, 0), 48 * U); // already there: it does not move
    EXPECT_EQ(point(data, 1), -48 * U);
    EXPECT_EQ(point(data, 2), 0);
    for (u32 s = 0; s < 8; s++) {
        u32 d = ss_at(ST_ss_light_dirs, s);
        EXPECT_EQ(mem_rs32(d), 0) << s;
        EXPECT_EQ(mem_rs32(d + 4), 0) << s;
        EXPECT_NEAR(mem_rs32(d + 8), U, 2) << s;
    }
    // Turned by the camera's heading: a quarter turn takes +Z to -X; the pitch turns about X.
    ss_wr(SV_ss_cam_heading, 0x4000);
    ss_Light_ModeFixed(data);
    EXPECT_NEAR(mem_rs32(ST_ss_light_dirs.addr), -U, 8);
    EXPECT_NEAR(mem_rs32(ST_ss_light_dirs.addr + 8), 0, 8);
    EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 1); // the stack is left as found
}

TEST_F(SsLight, ThePointDriftsAQuarterOfTheWayEachRun) {
    u32 data = create();
    const s32 start[3] = {48 * U, -48 * U, 0};
    struct {
        s32 target[3];
        s32 after1[3], after2[3];
    } cases[] = {
        {{148 * U, -48 * U, 0}, {73 * U, -48 * U, 0}, {91 * U + U / 4 * 3, -48 * U, 0}},
        {{48 * U, -48 * U, -100 * U},
         {48 * U, -48 * U, -25 * U},
         {48 * U, -48 * U, -(43 * U + U / 4 * 3)}},
        {{48 * U + 3, -48 * U - 3, 0},
         {48 * U, -48 * U - 1, 0},
         {48 * U, -48 * U - 2, 0}}, // shifts
                                    // keep the sign
    };
    for (const auto &c : cases) {
        for (u32 k = 0; k < 3; k++) mem_w32(data + 48 + 4 * k, static_cast<u32>(start[k]));
        ss_light_aim(data, c.target[0], c.target[1], c.target[2]);
        for (u32 k = 0; k < 3; k++) EXPECT_EQ(point(data, k), c.after1[k]) << k;
        ss_light_aim(data, c.target[0], c.target[1], c.target[2]);
        for (u32 k = 0; k < 3; k++) EXPECT_EQ(point(data, k), c.after2[k]) << k;
    }
}

TEST_F(SsLight, TheModesAimAtNodesAndTheAheadModeKeepsItsTargetUpTo81918) {
    u32 data = create();
    // Segment start: the player's node and distance copied, aimed at that node's start.
    ss_course_image::put_node(1, 28, 0, 1000 * U, 10 * U, 5 * U);
    mem_w8(PLAYER + 31, 1);
    mem_w32(PLAYER + 60, 0x123456);
    for (u32 k = 0; k < 3; k++) mem_w32(data + 48 + 4 * k, 0);
    ss_call(0x06048734u, data);
    EXPECT_EQ(mem_r8(data + 31), 1);
    EXPECT_EQ(mem_r32(data + 60), 0x123456u);
    EXPECT_EQ(point(data, 0), 250 * U);
    EXPECT_EQ(point(data, 1), 10 * U / 4);
    // Next segment: the node after the player's.
    ss_course_image::put_node(1, 29, 0, 1000 * U, 10 * U, 5 * U);
    for (u32 k = 0; k < 3; k++) mem_w32(data + 48 + 4 * k, 0);
    ss_call(0x06048734u, data);
    EXPECT_EQ(point(data, 0), 500 * U);
    // Ahead (flags 1): the stored target while the player is at most 81918 / 256 ahead.
    ss_course_image::put_node(1, 30, 0, 1000 * U, 10 * U, 5 * U);
    mem_w8(PLAYER + 31, 0);
    mem_w8(data + 31, 0);
    mem_w32(data + 60, 0);
    const s32 stored[3] = {40 * U, 0, 80 * U};
    for (u32 k = 0; k < 3; k++) mem_w32(data + 4 * k, static_cast<u32>(stored[k]));
    for (u32 k = 0; k < 3; k++) mem_w32(data + 48 + 4 * k, 0);
    mem_w32(PLAYER + 60, 81918u << 8);
    ASSERT_EQ(ss_PlayerDistance(data), 81918);
    ss_call(0x06048734u, data);
    EXPECT_EQ(mem_r32(data + 60), 0u);
    EXPECT_EQ(point(data, 0), 10 * U);
    EXPECT_EQ(point(data, 2), 20 * U);
    // One more: the light's course point moves on by 0x27FFE00 and the target is that point
    // raised by 0x7FFFFE.
    mem_w32(PLAYER + 60, 81919u << 8);
    ss_call(0x06048734u, data);
    s32 place = static_cast<s32>(mem_r8(data + 31)) * 0x01AAAAAA + mem_rs32(data + 60);
    EXPECT_EQ(place, 0x27FFE00);
    EXPECT_EQ(mem_rs32(data + 0), ss_rd(SV_ss_course_x));
    EXPECT_EQ(mem_rs32(data + 4), ss_rd(SV_ss_course_y) - 0x7FFFFE);
    EXPECT_EQ(mem_rs32(data + 8), ss_rd(SV_ss_course_z));
}

TEST_F(SsLight, AfterTheWinAWanderTargetAroundThePlayerEveryEighthRun) {
    u32 data = create();
    ss_wr(SV_ss_result_flags, 0x08);
    set_player(100 * U, 200 * U, 300 * U);
    ss_Rand_Seed();
    int changes = 0;
    for (u32 run = 1; run <= 24; run++) {
        u32 state = ss_rd(SV_ss_rand_state);
        std::vector<u8> before(12);
        mem_read(before.data(), data + 32, 12);
        ss_call(0x06048734u, data);
        EXPECT_EQ(mem_r16(data + 16), run);
        std::vector<u8> after(12);
        mem_read(after.data(), data + 32, 12);
        if (run % 8 != 0) {
            EXPECT_EQ(before, after) << run;
            EXPECT_EQ(ss_rd(SV_ss_rand_state), state);
            continue;
        }
        changes++;
        u32 now = ss_rd(SV_ss_rand_state);
        ss_wr(SV_ss_rand_state, state);
        u32 h = static_cast<u32>(ss_Rand_Next());
        EXPECT_EQ(ss_rd(SV_ss_rand_state), now);
        EXPECT_EQ(mem_rs32(data + 32), 100 * U + static_cast<s16>(h) * 256);
        EXPECT_EQ(mem_rs32(data + 36), 200 * U + static_cast<s16>(h >> 16) * 256);
        EXPECT_EQ(mem_rs32(data + 40),
                  300 * U + static_cast<s16>(((h & 0xFF) << 8) | (h >> 24)) * 256);
    }
    EXPECT_EQ(changes, 3);
}

// --- Shading ----------------------------------------------------------------------------------

u32 shade_model(const std::vector<ss_model_image::vec3> &normals,
                const std::vector<ss_model_image::poly> &polys) {
    ss_model_image::model m;
    m.normals = normals;
    m.verts.assign(normals.size(), {0, 0, 0});
    m.polys = polys;
    m.attrs.resize(polys.size());
    return ss_model_image::put_model(ss_model_image::MODEL_AREA, m);
}

TEST_F(SsLight, ShadeEntriesFromTheTurnedNormalsIntoTheGouraudEntries) {
    ss_model_image::put_shade_source();
    ss_load_colour_table();
    const u32 table = ss_at(ST_ss_shade_tables, 0);
    ss_Light_Set(table, U, 0, 0, U);
    EXPECT_EQ(mem_r32(ST_ss_light_rec.addr), table);
    EXPECT_EQ(mem_r32(ST_ss_light_rec.addr + 12), static_cast<u32>(U));
    const s32 k = U * 33 / 32;
    u32 model = shade_model({{0, 0, U}, {0, 0, -U}, {U, 0, 0}, {0, 0, k}, {0, 0, U / 2}},
                            {{-8, 0, -16, 8}, {16, 24, -40, 32}});
    ss_wr(SV_ss_gouraud_ptr, GOURAUD);
    ss_Light_ShadeModel(model);
    const u32 entries[5] = {63, 0, 31, 0, 47}; // equal, opposite, across, 66 wraps, half
    for (u32 v = 0; v < 5; v++)
        EXPECT_EQ(mem_r16(ST_ss_light_rec.addr + 28 + 2 * v), mem_r16(table + 2 * entries[v])) << v;
    const u32 corners[8] = {0, 0, 1, 1, 2, 3, 4, 4}; // -8 and 0 pick normal 0, -16 and 8 normal 1
    for (u32 j = 0; j < 8; j++)
        EXPECT_EQ(mem_r16(GOURAUD + 2 * j), mem_r16(table + 2 * entries[corners[j]])) << j;
    EXPECT_EQ(ss_rd(SV_ss_gouraud_ptr), GOURAUD + 16);
    EXPECT_EQ(mem_rs32(ST_ss_light_rec.addr + 24), U / 2); // the last normal turned
    // No polygons: the pointer stays.
    ss_Light_ShadeModel(shade_model({{0, 0, U}}, {}));
    EXPECT_EQ(ss_rd(SV_ss_gouraud_ptr), GOURAUD + 16);
    // A turned matrix turns the normals: a quarter turn about Y takes +X to +Z, facing the light.
    ss_Mtx_RotY(0x4000);
    ss_Light_ShadeModel(shade_model({{U, 0, 0}}, {{0, 0, 0, 0}}));
    EXPECT_EQ(mem_r16(ST_ss_light_rec.addr + 28), mem_r16(table + 2 * 0));
}

TEST_F(SsLight, TheLightRecordScalesByTheLength) {
    struct {
        s32 length, x;
        s32 want;
    } cases[] = {
        {U, 3 * U, 3 * U},
        {2 * U, 3 * U, 3 * U / 2},
        {U / 2, -U, -2 * U},
        {0, 5, 0x7FFFFFFF},
        {0, -5, static_cast<s32>(0x80000000u)},
        {0, 0, 0x7FFFFFFF},
        {1, 0x8000, 0x7FFFFFFF},
        {1, -0x8001, static_cast<s32>(0x80000000u)},
    };
    for (const auto &c : cases) {
        ss_Light_Set(0x060F7234u, c.length, c.x, c.x, c.x);
        for (u32 k = 0; k < 3; k++)
            EXPECT_EQ(mem_rs32(ST_ss_light_rec.addr + 4 + 4 * k), c.want) << c.length << " " << c.x;
    }
}

// A model of more vertices than the shade words have room for is refused: the scratch record
// behind them and the gouraud entries stay as they were.
TEST_F(SsLight, AModelOfMoreThan474VerticesIsNotShaded) {
    ss_model_image::put_shade_source();
    ss_load_colour_table();
    ss_Light_Set(ss_at(ST_ss_shade_tables, 0), U, 0, 0, U);
    std::vector<ss_model_image::vec3> normals(475, {0, 0, U});
    u32 model = shade_model(normals, {{0, 8, 16, 24}});
    mem_fill(ST_ss_light_rec.addr + 28, 0x5A, 0x06042720u + 96 - ST_ss_light_rec.addr - 28);
    mem_fill(GOURAUD, 0x5A, 64);
    ss_wr(SV_ss_gouraud_ptr, GOURAUD);
    std::string err = test_stderr_of([&] {
        ss_Light_ShadeModel(model);
        ss_Light_ShadeModel(model);
    });
    for (u32 a = ST_ss_light_rec.addr + 28; a < 0x06042720u + 96; a++) ASSERT_EQ(mem_r8(a), 0x5A);
    for (u32 a = GOURAUD; a < GOURAUD + 64; a++) ASSERT_EQ(mem_r8(a), 0x5A);
    EXPECT_EQ(ss_rd(SV_ss_gouraud_ptr), GOURAUD);
    size_t w = err.find("has 475 vertices");
    EXPECT_NE(w, std::string::npos) << err;
    EXPECT_EQ(err.find("has 475 vertices", w + 1), std::string::npos) << err;
    // 474 fit: the last shade word ends at the scratch record.
    normals.pop_back();
    ss_Light_ShadeModel(shade_model(normals, {{0, 8, 16, 3784}}));
    EXPECT_EQ(mem_r16(0x06042720u - 2), mem_r16(ss_at(ST_ss_shade_tables, 0) + 126));
    EXPECT_EQ(mem_r8(0x06042720u), 0x5A);
    EXPECT_EQ(mem_r16(GOURAUD + 6), mem_r16(ss_at(ST_ss_shade_tables, 0) + 126));
}

// A polygon count from the stage's files beyond what SPE VRAM holds from the write pointer:
// the colours stop at the end of SPE VRAM, where the gouraud tables live; what lies behind it
// keeps its bytes, the pointer still moves on by the whole count as before, one warning said.
TEST_F(SsLight, GouraudColoursStopAtTheEndOfSpeVram) {
    ss_model_image::put_shade_source();
    ss_load_colour_table();
    const u32 table = ss_at(ST_ss_shade_tables, 0);
    ss_Light_Set(table, U, 0, 0, U);
    const u32 end = 0x25C80000u;    // SPE VRAM's end, console form
    const u32 ptr = end - 16;       // room for two polygons
    const u32 behind = 0x05C80000u; // the image's bytes after SPE VRAM
    u32 model = shade_model({{0, 0, U}}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    struct count_case {
        u32 polygons;
        u32 advanced; // bytes the pointer moves on
    };
    const count_case cases[] = {{3, 24}, {0x00100000u, 0x00800000u}};
    std::string err;
    for (const count_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.polygons << " polygons");
        mem_w32(model + 12, c.polygons);
        mem_fill(ptr, 0x5A, 16);
        mem_fill(behind, 0x5A, 64);
        ss_wr(SV_ss_gouraud_ptr, ptr);
        err += test_stderr_of([&] { ss_Light_ShadeModel(model); });
        for (u32 j = 0; j < 8; j++) EXPECT_EQ(mem_r16(ptr + 2 * j), mem_r16(table + 2 * 63)) << j;
        int changed = 0;
        for (u32 a = behind; a < behind + 64; a++) changed += mem_r8(a) != 0x5A;
        EXPECT_EQ(changed, 0) << "bytes behind SPE VRAM";
        EXPECT_EQ(ss_rd(SV_ss_gouraud_ptr), ptr + c.advanced);
    }
    size_t w = err.find("warning: special stage: ");
    EXPECT_NE(w, std::string::npos) << err;
    EXPECT_EQ(err.find("warning", w + 1), std::string::npos) << "one warning: " << err;
}

} // namespace
