// The game state on sentinel-filled memory: each clear and reset changes exactly its ranges
// and sets its values; a save, a scramble and a restore bring back exactly the kept fields;
// a new game's lives and progress step; and the start-up chain runs through and returns.
#include "tests/game/program/act_rig.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/records/player_rec.h"
#include "game/records/gvars.h"

#include <map>
#include <random>

namespace {

using namespace act_rig;

// Checks the routines that clear, reset, save and restore the game state by comparing memory byte
// by byte. Most tests fill work RAM with a sentinel or with random bytes, store the inputs they
// need, run one routine and then look for changes outside the ranges it may touch. The fixture's
// snapshot is what that comparison works against, so it has to be taken after the last input is
// stored. Calls that the routines make are followed through names collected in g_log, and the
// start-up test compares their whole order.
constexpr u32 LOW = 0x06089000u, HIGH = 0x060AB000u; // the compared part of work RAM
// 0x22000 bytes, or 139264; the snapshot has one entry for each, indexed by address minus LOW.
constexpr u32 SIZE = HIGH - LOW;
constexpr u8 SENTINEL = 0xA5;

// A range of bytes [from, from + n).
struct span {
    u32 from, n;
};

// The register cells lie in two blocks of four-byte cells. The comparisons leave them out, so a
// change there is not reported.
bool in_reg_cells(u32 a) {
    return (a >= REG_CELLS && a < REG_CELLS + 4 * REG_CELLS_COUNT) ||
           (a >= REG_CELLS_B && a < REG_CELLS_B + 4 * REG_CELLS_B_COUNT);
}

class GameState : public ActRig {
  protected:
    std::vector<u8> before;
    void SetUp() override {
        ActRig::SetUp();
        // A call through one of these addresses leaves its name in g_log, which lets a test check
        // which routines were reached and in what order.
        install_table_logging({{0x0604C540u, "G_VDP_SetupPlanes"},
                               {0x0604C5DCu, "G_VDP_InitRegs"},
                               {0x0604C5F0u, "G_VDP_ClearVRAM"},
                               {0x0604C600u, "G_VDP_ClearCRAM"},
                               {0x0604C608u, "G_VDP_ClearVSRAM"},
                               {0x06066424u, "G_InitControllers"},
                               {0x06065F1Cu, "G_InitVDPRamCode"},
                               {0x0604C354u, "G_Level_PrepareStart"}});
    }
    // Sets memory and snapshot to the same state. A test that stores anything afterwards has to
    // read the snapshot again, or its own input counts as a change.
    void fill_sentinel(void) {
        mem_fill(LOW, SENTINEL, SIZE);
        before.assign(SIZE, SENTINEL);
    }
    // Every byte outside the register cells that changed lies in one of the spans, and every
    // byte of a span marked must_change changed (with the sentinel that means it was written).
    void expect_changed_exactly(const std::vector<span> &spans, const char *what) {
        std::vector<u8> now(SIZE);
        mem_read(now.data(), LOW, SIZE);
        int bad = 0;
        for (u32 i = 0; i < SIZE; i++) {
            const u32 a = LOW + i;
            if (in_reg_cells(a)) continue;
            bool inside = false;
            for (const span &s : spans) inside |= a >= s.from && a < s.from + s.n;
            // The counter goes up for every stray byte, but only the first five are printed, so a
            // routine that clears a wrong range does not flood the output.
            if (!inside && now[i] != before[i] && bad++ < 5)
                ADD_FAILURE() << what << ": 0x" << std::hex << a << " changed";
        }
        EXPECT_EQ(bad, 0) << what;
    }
};

TEST_F(GameState, ClearGameRamZeroesExactlyTheGameVariables) {
    fill_sentinel();
    G_ClearGameRAM();
    // 0x060979B0 + 67264 is 0x060A8070, the end used by the loop below.
    expect_changed_exactly({{0x060979B0u, 67264}}, "G_ClearGameRAM");
    for (u32 a = 0x060979B0u; a < 0x060A8070u; a++) {
        if (in_reg_cells(a)) continue;
        ASSERT_EQ(mem_r8(a), 0u) << std::hex << a;
    }
    // The byte just below the range and one above it must still hold the sentinel, which guards
    // against a clear that starts early or runs long.
    EXPECT_EQ(mem_r8(0x060979AFu), SENTINEL);
    EXPECT_EQ(mem_r8(0x060A80C0u), SENTINEL);
}

// What G_InitFrameVars writes, as (address, bytes) with the values that follow.
const std::vector<std::pair<u32, std::vector<u8>>> k_frame_vars = {
    {0x06097C64, {0, 0}},
    {0x06097C6C, {0, 0}},
    {0x06097FB8, {0, 0, 0, 0}},
    {0x06097FBC, {0x06, 0x09, 0x86, 0xCC}},
    {0x060988CC, {0, 0}},
    {0x06097FCC, {0, 0}},
    {0x06097FD2, {0, 0}},
    {0x06097FDA, {0x8C, 0x81}},
    {0x06097FE4, {0, 0}},
    {0x06097C68, {0xFF, 0xFF, 0xFF, 0xFF}},
    {0x06097DF0, {0, 8, 0, 8}},
    {0x06097E08, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0x06097FB0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0x06097FC4, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0x06097FDC, {0x06, 0x0E, 0x21, 0x70}},
    {0x06098064, {0x06, 0x0A, 0x45, 0x14}},
    {0x06098002, {0x47, 0xDB}},
    {0x06098048, {0x01, 0xAD, 0x01, 0xAD, 0x01, 0xAD, 0x01, 0xAD, 0x01, 0xAD}},
    {0x0609809A, std::vector<u8>(22, 0)},
    // The player's set-up: the record with its three defaults, the counters it redraws, the
    // depth list holding the hero alone.
    {GT_player_rec.addr,
     [] {
         // Words are stored high byte first: the sprite attribute is 0xC680, the ground word 1 and
         // the latched frame 0x01C4. Every other byte of the record must be 0.
         std::vector<u8> r(PLAYER_REC_SIZE, 0);
         r[PLAYER_REC_SPRITE_ATTR] = 0xC6;
         r[PLAYER_REC_SPRITE_ATTR + 1] = 0x80;
         r[PLAYER_REC_GROUND + 1] = 1;
         r[PLAYER_REC_FRAME_LATCHED] = 0x01;
         r[PLAYER_REC_FRAME_LATCHED + 1] = 0xC4;
         return r;
     }()},
    {0x060986CC, {0, 1}},
    {0x06097FC0, {0, 0}},
    {0x06097C30, {0xFF, 0xFF}},
    {0x06098008, {0, 0, 0xFF, 0xFF, 0, 0}},
    {0x0609806E, {0, 0}},
    {0x06097FCE, {0, 0, 0, 0}},
};

// The player's set-up reports itself through the port's hook it calls last.
void log_player_init(void) {
    log_name("G_Player_InitVars");
}

TEST_F(GameState, InitFrameVarsWritesItsValuesAndNothingElse) {
    fill_sentinel();
    // The hook has to be in place before the call, since it is what puts the player's set-up into
    // the log.
    g_port_calls.port_rp_player_init = log_player_init;
    G_InitFrameVars();
    std::vector<span> spans;
    // One table supplies both the permitted ranges and the expected bytes, so a new variable needs
    // only one entry here.
    for (auto &[a, bytes] : k_frame_vars) {
        spans.push_back({a, static_cast<u32>(bytes.size())});
        for (u32 i = 0; i < bytes.size(); i++)
            EXPECT_EQ(mem_r8(a + i), bytes[i]) << std::hex << a + i;
    }
    expect_changed_exactly(spans, "G_InitFrameVars");
    EXPECT_EQ(g_log, std::vector<std::string>{"G_Player_InitVars"});
}

TEST_F(GameState, ClearGameVarsKeepsTheProgressWords) {
    fill_sentinel();
    gv_wr(GV_level_index, 7);
    gv_wr(GV_progress_step, 9);
    gv_wr(GV_lives, 4);
    gv_wr(GV_score, 1234);
    // The snapshot is taken again because the four values above were stored after the fill.
    before.assign(SIZE, 0);
    mem_read(before.data(), LOW, SIZE);
    G_ClearGameVars();
    std::vector<span> spans = {{0x06097C64u, 0x060A8070u - 0x06097C64u}};
    // The start values are added as spans because some of them, such as the one at 0x06097C30, lie
    // outside the cleared block.
    for (auto &[a, bytes] : k_frame_vars) spans.push_back({a, static_cast<u32>(bytes.size())});
    expect_changed_exactly(spans, "G_ClearGameVars");
    EXPECT_EQ(gv_rd(GV_level_index), 7u);
    EXPECT_EQ(gv_rd(GV_progress_step), 9u);
    EXPECT_EQ(gv_rd(GV_lives), 4);
    EXPECT_EQ(gv_rd(GV_score), 1234u);
    // This and the random cursor are non-zero although both were cleared, so the start values must
    // be written after the clear. The cursor equals the four bytes listed for 0x06097FDC.
    EXPECT_EQ(gv_rd(GV_pad_byte), 0xFFu);
    EXPECT_EQ(gv_rd(GV_random_cursor), 0x060E2170u);
    EXPECT_EQ(mem_r32(0x06097C70u), 0u) << "the palettes are cleared with the rest";
}

TEST_F(GameState, NewGameResetClearsItsFieldsAndStartsFromTheOptions) {
    fill_sentinel();
    // Both tests that reset the game put the creature list's address in this register cell before
    // the call.
    reg_set_l(0x060A80CCu, GT_creature_list.addr);
    // With 2 and 0 in these option words the reset is expected to give three lives.
    mem_w16(gt_at(GT_game_options, 1), 2);
    mem_w16(gt_at(GT_game_options, 2), 0);
    before.assign(SIZE, 0);
    mem_read(before.data(), LOW, SIZE);
    G_ResetGameState();
    // The ranges from 0x06097C32 to 0x06097C62 join up except for the word at 0x06097C46: the
    // list's 10 bytes from 0x06097C3C hold five words, and the sixth is left alone.
    const std::vector<span> cleared = {{0x06097C70u, 256}, {0x06097C32u, 8}, {0x06097C3Au, 2},
                                       {0x06097C3Cu, 10},  {0x06097C48u, 8}, {0x06097C50u, 16},
                                       {0x06097C60u, 2}};
    std::vector<span> spans = cleared;
    spans.push_back({GV_status_word.addr, 4});
    spans.push_back({GV_vdp_port_word.addr, 4});
    spans.push_back({GV_old_int_vector.addr, 2});
    spans.push_back({GV_progress_step.addr, 4}); // with lives
    expect_changed_exactly(spans, "G_ResetGameState");
    for (const span &s : cleared)
        for (u32 a = s.from; a < s.from + s.n; a++) ASSERT_EQ(mem_r8(a), 0u) << std::hex << a;
    EXPECT_EQ(mem_r16(0x06097C46u), 0xA5A5u) << "the sixth creature entry stays";
    EXPECT_EQ(gv_rd(GV_lives), 3);
    EXPECT_EQ(gv_rd(GV_progress_step), 1u);
    EXPECT_EQ(gv_rd(GV_status_word), 0x002014DCu);
    EXPECT_EQ(gv_rd(GV_vdp_port_word), 0x8AFFu);
    EXPECT_EQ(gv_rd(GV_old_int_vector), 0x4E73u);
    EXPECT_EQ(g_log, std::vector<std::string>{"G_VDP_SetupPlanes"});
}

TEST_F(GameState, SaveScrambleRestoreBringsBackExactlyTheKeptFields) {
    // A fixed seed makes every run use the same bytes, so a failure can be repeated.
    std::mt19937 rng(7);
    auto scramble = [&](u32 from, u32 end) {
        for (u32 a = from; a < end; a++) mem_w8(a, static_cast<u8>(rng()));
    };
    const span scrambled[] = {{0x06089600u, 0x1100}, {0x060979B0u, 0x750}};
    for (const span &s : scrambled) scramble(s.from, s.from + s.n);
    // Position and time are stored after the scramble so that it cannot overwrite them.
    mem_w16(GT_player_rec.addr + PLAYER_REC_X, 0x0B50);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Y, 0x0AC0);
    gv_wr(GV_act_time, 4321);
    // The save area gets a fill of its own, so that bytes the save does not write can be
    // recognised.
    mem_fill(GT_saved_game_state.addr, 0x77, 0x1100);
    G_Kor_SaveGameState();
    EXPECT_EQ(mem_r16(gt_at(GT_resume_point, 0)), 0x0B50u);
    EXPECT_EQ(mem_r16(gt_at(GT_resume_point, 1)), 0x0AC0u);
    EXPECT_EQ(gv_rd(GV_goal_time), 4321u);
    EXPECT_EQ(mem_r16(GT_saved_game_state.addr + SAVED_PLAYER_X), 0x0B50u);
    EXPECT_EQ(mem_r16(GT_saved_game_state.addr + SAVED_PLAYER_Y), 0x0AC0u);
    EXPECT_EQ(mem_r16(GT_saved_game_state.addr + SAVED_ACT_TIME), 4321u);
    // The save may use only offsets 0 to 0x2D and 0x1000 to 0x1027. That is 46 + 40 = 86 bytes,
    // the same as the total of the kept ranges below.
    for (u32 off = 0x2E; off < 0x1000; off++)
        ASSERT_EQ(mem_r8(GT_saved_game_state.addr + off), 0x77u) << off;
    for (u32 off = 0x1028; off < 0x1100; off++)
        ASSERT_EQ(mem_r8(GT_saved_game_state.addr + off), 0x77u) << off;

    // The kept fields as they were at the save.
    const span kept[] = {{0x060979B4u, 10}, {0x06097C24u, 2}, {0x06097C28u, 4},  {0x06097C2Cu, 16},
                         {0x06097C3Cu, 16}, {0x06097C4Cu, 4}, {0x06097C50u, 16}, {0x06097C60u, 2},
                         {0x0608A5C4u, 4},  {0x0608A624u, 4}, {0x060896A4u, 4},  {0x0608A630u, 4}};
    // Taken before the second scramble, as these are the bytes the restore has to bring back.
    std::map<u32, u8> at_save;
    for (const span &s : kept)
        for (u32 a = s.from; a < s.from + s.n; a++) at_save[a] = mem_r8(a);

    // New random bytes replace the saved fields, so a field that the restore misses no longer
    // holds its old value.
    for (const span &s : scrambled) scramble(s.from, s.from + s.n);
    std::vector<u8> scrambled_bytes[2];
    for (int k = 0; k < 2; k++) {
        scrambled_bytes[k].resize(scrambled[k].n);
        mem_read(scrambled_bytes[k].data(), scrambled[k].from, scrambled[k].n);
    }
    G_Kor_RestoreGameState();
    for (int k = 0; k < 2; k++) {
        for (u32 i = 0; i < scrambled[k].n; i++) {
            const u32 a = scrambled[k].from + i;
            auto it = at_save.find(a);
            // A kept byte must return to its value at the save; any other byte must still hold the
            // second scramble. The check therefore catches a restore that writes too much as well
            // as one that writes too little.
            const u8 want = it != at_save.end() ? it->second : scrambled_bytes[k][i];
            ASSERT_EQ(mem_r8(a), want) << std::hex << a;
        }
    }
    EXPECT_EQ(gv_rd(GV_goal_time), 4321u);
    EXPECT_EQ(mem_r16(gt_at(GT_resume_point, 0)), 0x0B50u);
    EXPECT_EQ(mem_r16(gt_at(GT_resume_point, 1)), 0x0AC0u);
}

TEST_F(GameState, StartUpChainRunsThroughAndReturns) {
    gv_wr(GV_game_stack_top, 0x060A852Cu);
    // The level order list is reduced to one word, 5, and the level index must come out as 5.
    gv_wr(GV_level_order_ptr, 0x00240000u);
    mem_w16(0x00240000u, 5);
    // A non-zero value that start-up has to replace: the fifth option word is expected to end as
    // 0.
    mem_w16(gt_at(GT_game_options, 4), 0x3333);
    reg_set_l(0x060A80CCu, GT_creature_list.addr);
    G_GameStartup();
    const std::vector<std::string> want = {
        "G_VDP_InitRegs",   "G_VDP_ClearVRAM",   "G_VDP_ClearCRAM",
        "G_VDP_ClearVSRAM", "G_InitControllers", "G_InitVDPRamCode",
        "G_InitVDPRamCode", "G_VDP_SetupPlanes", "G_Level_PrepareStart"};
    EXPECT_EQ(g_log, want);
    // The stack pointer must equal the stack top stored at the start of the test.
    EXPECT_EQ(reg_l(REG_CELLS_SP), 0x060A852Cu);
    EXPECT_EQ(mem_r16(0x060979A2u), 0x2000u);
    EXPECT_EQ(gv_rd(GV_vdp_port_word), 0x8AFFu) << "the screen reset's value last";
    const u16 options[5] = {0, 2, 0, 0, 0};
    for (u32 k = 0; k < 5; k++) EXPECT_EQ(mem_r16(gt_at(GT_game_options, k)), options[k]) << k;
    EXPECT_EQ(gv_rd(GV_lives), 3);
    EXPECT_EQ(gv_rd(GV_progress_step), 1u);
    EXPECT_EQ(gv_rd(GV_level_index), 5u);
    EXPECT_EQ(gv_rd(GV_act_section), 0u);
    EXPECT_EQ(gv_rd(GV_vblank_done), 0u);
    EXPECT_EQ(g_blanks, 16u) << "the palette fade-in's frames";
}

TEST_F(GameState, WorkBufferPointers) {
    G_Kor_InitWorkBufferPtrs();
    // The pointers fill four longs in a row. Their distances, 0x4B0, 0x190 and 0x50, give the
    // first three buffers 1200, 400 and 80 bytes before the next one starts.
    const u32 want[4] = {0x060AC644u, 0x060ACAF4u, 0x060ACC84u, 0x060ACCD4u};
    for (u32 k = 0; k < 4; k++) EXPECT_EQ(mem_r32(0x0608A03Cu + 4 * k), want[k]);
}

} // namespace
