// The final stage on a game disc: the kit's arena with its frame record and tables written as an
// act folder (zk_write_lastbout_disc) and put onto an act disc by tools/mkgamedisc --act, the
// program run whole on it from "--act=22" with all seven emeralds into the fight; the program
// file is found, its longs reach the fight, the set-up ran on the disc's map, the disc's sprite
// scripts took the set-up's signals, and two runs write the same frame-hash files. A second
// run, with this test program as the program and the kit's driver in a per-frame hook, plays
// the first two steps: the disc's slots hold the kit's final-stage types and their handlers run
// (pads animate, guns fire, spark balls throw sparks), and every gate cell is closed at the
// fight's start and opened and closed again as the steps end and the hero walks on.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/effect_sprite.h"
#include "game/records/lastbout_work.h"
#include "game/records/obj_slot.h"
#include "tests/game/flow_rig.h"
#include "tests/support/program_run.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace flow_rig;

constexpr u32 HANDS_LONG = 0x0608A24Cu;

constexpr const char *ARGS_VAR = "BV_LASTBOUT_DISC_ARGS"; // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_LASTBOUT_DISC_OUT";   // where the hook writes what it saw
constexpr u16 LAST_STATE = 4;                             // the hooked run ends when step 4 starts
constexpr u32 PADS = 6, SLOTS = 30, GATES = 4;

// --- The hook, in the program run -------------------------------------------------------------
// What the hook saw. A gate's cells are counted at the fight's first frame (closed) and on the
// frame each state begins: on an odd state's first frame the ended step's gate should be open
// and the others closed; on an even state's first frame all closed.
struct watch {
    bool started = false;
    u16 state = 0xFFFF;
    u16 types[SLOTS] = {};
    u32 closed_at_start = 0, gates_as_wanted = 0, gate_checks = 0, opened = 0, closed = 0;
    u32 pad_steps = 0, gun_shots = 0, sparks = 0;
    u16 gun_left[2] = {};
    zk_lastbout_driver fight;
};
watch s_watch;

u32 gate_cells(u32 g, u16 word) {
    u32 n = 0;
    for (u16 cell : ZK_LASTBOUT_GATES[g]) n += mem_r16(GT_height_map.addr + cell) == word ? 1 : 0;
    return n;
}

void report_and_end(u32 frame) {
    const watch &w = s_watch;
    if (const char *path = std::getenv(OUT_VAR)) {
        std::string out =
            "frame " + std::to_string(frame) + " state " + std::to_string(w.state) +
            " closed_at_start " + std::to_string(w.closed_at_start) + " checks " +
            std::to_string(w.gate_checks) + " as_wanted " + std::to_string(w.gates_as_wanted) +
            " opened " + std::to_string(w.opened) + " closed " + std::to_string(w.closed) +
            " pad_steps " + std::to_string(w.pad_steps) + " gun_shots " +
            std::to_string(w.gun_shots) + " sparks " + std::to_string(w.sparks) + " types";
        for (u16 t : w.types) out += " " + std::to_string(t);
        write_text_file(path, out + "\n");
    }
    std::exit(0);
}

void look(u32 frame) {
    watch &w = s_watch;
    if (mem_r16(GV_level_index.addr) != 22 || mem_r16(GV_map_layout.addr) != 0x8A) return;
    const u32 lw = GT_level_work.addr;
    const u16 state = mem_r16(lw + LASTBOUT_STATE);
    if (!w.started) {
        if (state != 0 || mem_r16(lw + LASTBOUT_STOMPS_LEFT) != 10) return;
        w.started = true;
        for (u32 k = 0; k < SLOTS; k++) w.types[k] = mem_r16(zk_slot(k, OBJ_SLOT_TYPE));
        for (u32 g = 0; g < GATES; g++) w.closed_at_start += gate_cells(g, ZK_LASTBOUT_GATE_CLOSED);
        w.state = state;
    }
    if (state != w.state) {
        w.state = state;
        const u32 open = state & 1 ? state / 2 : GATES;
        u32 fine = 1;
        for (u32 g = 0; g < GATES; g++) {
            const u16 want = g == open ? ZK_LASTBOUT_GATE_OPEN : ZK_LASTBOUT_GATE_CLOSED;
            fine &= gate_cells(g, want) == 4 ? 1 : 0;
        }
        w.gate_checks++;
        w.gates_as_wanted += fine;
        if (fine && (state & 1)) w.opened++;
        if (fine && !(state & 1)) w.closed++;
        if (state == LAST_STATE) report_and_end(frame);
    }
    // A pad the hero left goes on animating from the state its placing gave it (6).
    for (u32 k = 0; k < PADS; k++) {
        const u16 pos = mem_r16(zk_slot(k, OBJ_SLOT_ANIM_POS));
        if (mem_r16(zk_slot(k, OBJ_SLOT_X)) != 1152 && pos != 0 && pos != 6) w.pad_steps++;
    }
    // A gun's countdown runs out only by firing.
    const u32 guns[2] = {10, 29};
    for (u32 i = 0; i < 2; i++) {
        const u16 left = mem_r16(zk_slot(guns[i], OBJ_SLOT_PARAMS));
        if (w.gun_left[i] == 1 && left == 0) w.gun_shots++;
        w.gun_left[i] = left;
    }
    for (u32 e = 0; e < EFFECT_SPRITE_COUNT; e++) {
        const u32 a = gt_at(GT_effect_sprite, e);
        if (mem_r16(a + EFFECT_SPRITE_X) != 0 && mem_r8(a + EFFECT_SPRITE_ATTR_HI) == 0xC7)
            w.sparks++;
    }
    zk_lastbout_drive(w.fight, frame);
}

// The program itself, when run by LastboutDisc; skipped otherwise.
TEST(LastboutDiscProgram, DISABLED_Program) {
    const char *args = std::getenv(ARGS_VAR);
    if (!args) GTEST_SKIP() << "run only as the program";
    program_start_hooked(args, look);
}

class LastboutDisc : public ActDiscRig {
  protected:
    static void SetUpTestSuite() { make_act_disc("zk_lastbout_disc", zk_lastbout_disc_folder); }
};

TEST_F(LastboutDisc, TheFightStartsFromTheActOptionWithTheSameFrameHashesEveryRun) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    const run_result a = act_twice(22, 0x8Au, 2400, {"--emeralds=7"});
    ASSERT_TRUE(a.dumped()) << a.r.err;
    // The frame record's long from the layout's pointer routine, the drop table's from the
    // program file: both inside the GFX file.
    EXPECT_EQ(a.r32(HANDS_LONG), WK_GFX + 0x302CEu);
    EXPECT_GE(a.r32(GV_lastbout_drop_table_ptr.addr), WK_GFX);
    EXPECT_LT(a.r32(GV_lastbout_drop_table_ptr.addr), WK_GFX_END);
    // The set-up ran on the disc's map and the fight is on: the boss in step 0, not yet hit,
    // gate 5 closed.
    const u32 lw = GT_level_work.addr;
    EXPECT_EQ(a.r16(lw + LASTBOUT_STOMPS_LEFT), 10u);
    EXPECT_EQ(a.r16(lw + LASTBOUT_STATE), 0u);
    EXPECT_GT(a.rs16(lw + LASTBOUT_Z), 400);
    for (u32 off : {0x407Cu, 0x417Cu, 0x4094u, 0x4194u})
        EXPECT_EQ(a.r16(GT_height_map.addr + off), 0x8500u) << off;
    // The disc's sprite scripts wait on the signals the set-up gave: 1 to 4 withdrawn and still
    // awaited; 5 and 6 raised and taken (-1); 7 taken and, as the last signal of its list's
    // pass, put back to 0 by the runner.
    const u32 want[8] = {0, 0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    for (u32 k = 1; k <= 7; k++) EXPECT_EQ(a.r32(GT_sprscript_signals.addr + 4 * k), want[k]) << k;
}

TEST_F(LastboutDisc, ItsSlotsRunTheFinalStageTypesAndItsGatesOpenAndClose) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    scratch_dir dir{"lastbout_disc_run"};
    write_text_file(dir / "input.txt", TITLE);
    const std::string args =
        "--headless\n--disc=" + s_disc +
        "\n--frames=6000\n--act=22\n--emeralds=7\n--input=" + (dir / "input.txt");
    const subprocess_result r = program_run_self(
        "LastboutDiscProgram.DISABLED_Program",
        {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
         std::string(ARGS_VAR) + "=" + args, std::string(OUT_VAR) + "=" + (dir / "seen.txt")},
        dir.path, 240000);
    ASSERT_EQ(r.timed_out, 0) << r.err;
    const std::string seen = read_text_file(dir / "seen.txt");
    ASSERT_FALSE(seen.empty()) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    RecordProperty("seen", seen);
    std::istringstream in(seen);
    std::map<std::string, u32> v;
    std::string key;
    u32 value = 0;
    std::vector<u32> types;
    while (in >> key) {
        if (key == "types") {
            while (in >> value) types.push_back(value);
            break;
        }
        in >> value;
        v[key] = value;
    }
    EXPECT_EQ(v["state"], LAST_STATE) << seen;
    // The disc's layout: the types the kit chose, slot by slot.
    ASSERT_EQ(types.size(), SLOTS) << seen;
    for (u32 k = 0; k < SLOTS; k++) EXPECT_EQ(types[k], zk_lastbout_slot_type(k)) << k;
    // Their handlers ran: pads animated on from their placing, guns fired, sparks flew.
    EXPECT_GT(v["pad_steps"], 0u) << seen;
    EXPECT_GT(v["gun_shots"], 0u) << seen;
    EXPECT_GT(v["sparks"], 0u) << seen;
    // All sixteen cells of gates 1 to 4 closed at the start; gate 1 and gate 2 each opened as
    // its step ended and closed behind the walk, and the other gates stayed closed meanwhile.
    EXPECT_EQ(v["closed_at_start"], 4 * GATES) << seen;
    EXPECT_EQ(v["checks"], 4u) << seen;
    EXPECT_EQ(v["as_wanted"], 4u) << seen;
    EXPECT_EQ(v["opened"], 2u) << seen;
    EXPECT_EQ(v["closed"], 2u) << seen;
}

} // namespace
