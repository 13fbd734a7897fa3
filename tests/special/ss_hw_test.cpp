// The stage's tick and hardware layer: the pause machine over logic and draw ticks (replayed
// ticks included), the vertical blanks' command-list copy and frame wait run through the
// platform's frame call, the copy tables with their limits, the start-up values and the pads.
#include "special/ss_frames.h"
#include "special/ss_hw.h"
#include "special/ss_image.h"
#include "special/ss_obj.h"
#include "special/ss_pad.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_sound.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "disc/cdda.h"
#include "host/frame.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 OVERLAY = 0x06053408u;
constexpr u32 R_LIST = 0x06100000u; // a test routine logging the list its object lies in

std::vector<u32> s_ran; // lists whose objects ran, in order
u32 s_overlays;

void r_list(u32 data) {
    s_ran.push_back(mem_r32(data + 16)); // the list number the test stored in the data
}
void r_overlay(u32) {
    s_overlays++;
}

const ss_fn_entry k_fns[] = {{R_LIST, r_list, "list"}, {OVERLAY, r_overlay, "overlay"}, {}};
const ss_fn_entry *const k_tabs[] = {k_fns, nullptr};
const ss_fn_entry *const *const k_mods[] = {k_tabs};

u16 s_host[2];
int s_port2;
u16 buttons(u32 port) {
    return port < 2 ? s_host[port] : 0;
}
int connected(int port) {
    return port == 0 || (port == 1 && s_port2);
}

s32 cd_status(void) {
    cdda_status st;
    cdda_get_status(&st);
    return st.status;
}

// The codes of the sound commands queued since the ring was last emptied.
std::vector<u8> queued(void) {
    std::vector<u8> out;
    for (u32 i = ss_rd(SV_ss_snd_tail); i != ss_rd(SV_ss_snd_head); i = (i + 1) & 31)
        out.push_back(mem_r8(ss_at(ST_ss_sound_ring, i)));
    return out;
}

class SsHw : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ss_dispatch_set_modules_for_test(k_mods, 1);
        ss_Obj_InitPool();
        ss_hw_reset_for_test();
        ss_hw_set_pads_for_test(buttons, connected);
        s_host[0] = s_host[1] = 0;
        s_port2 = 0;
        s_ran.clear();
        s_overlays = 0;
        ss_release = 0;
        ss_replaying = 0;
        cdda_reset_for_test();
        cdda_stop();
        ss_Vbl_InitInterrupts(0);
    }
    void TearDown() override {
        ss_hw_remove_vblank();
        ss_hw_reset_for_test();
        ss_dispatch_set_modules_for_test(nullptr, 0);
        ss_replaying = 0;
        ss_release = 0;
    }
    // One object in each of the given lists.
    static void populate(std::initializer_list<u32> lists) {
        for (u32 l : lists) ss_w32(ss_obj_create(ss_run_list(l), R_LIST) + 16, l);
    }
    // One tick of the given kind with start newly pressed or not at the last blank.
    static void tick(u8 kind, bool start) {
        ss_wr(SV_ss_tick_kind, kind);
        ss_wr(SV_ss_vbl_pad1_held, start ? SS_PAD_START : 0);
        ss_wr(SV_ss_vbl_pad1_new, start ? SS_PAD_START : 0);
        SS_FrameTick();
    }
};

// --- Tick and pause --------------------------------------------------------------------------

TEST_F(SsHw, PauseMachineOverLogicAndDrawTicks) {
    enum : u8 { L = 0, D = 1 };
    struct step {
        u8 kind;
        bool start;
        bool lists_ran; // lists 0-3 ran in this tick
        u32 overlays;   // overlays drawn in this tick
        s16 state;      // pause word after it
        u8 sound;       // 3 pause, 4 continue, 0 none (eight commands of that code)
    };
    struct scenario {
        const char *name;
        s16 state0;
        u8 lock, overlay_on;
        int release, replaying;
        std::vector<step> steps;
        s32 cd_after; // CD status after the scenario
    };
    const scenario k[] = {
        {"start in a logic tick",
         0,
         0,
         1,
         0,
         0,
         {{L, true, true, 0, -1, 3},
          {D, false, true, 1, 1, 0},
          {L, false, false, 0, 1, 0},
          {D, false, false, 0, 1, 0}},
         CDDA_PAUSE},
        {"start in a draw tick",
         0,
         0,
         1,
         0,
         0,
         {{D, true, true, 1, -1, 3}, {L, false, true, 0, -1, 0}, {D, false, true, 1, 1, 0}},
         CDDA_PAUSE},
        {"overlay byte clear",
         0,
         0,
         0,
         0,
         0,
         {{D, true, true, 0, -1, 3}, {D, false, true, 0, 1, 0}},
         CDDA_PAUSE},
        {"pause off",
         0,
         1,
         1,
         0,
         0,
         {{L, true, true, 0, 0, 0}, {D, true, true, 0, 0, 0}},
         CDDA_STANDBY},
        {"pause off with the word -1",
         -1,
         1,
         1,
         0,
         0,
         {{D, false, true, 0, -1, 0}, {L, true, true, 0, -1, 0}},
         CDDA_STANDBY},
        {"resume",
         1,
         0,
         1,
         0,
         0,
         {{L, false, false, 0, 1, 0}, {L, true, false, 0, 0, 4}, {L, false, true, 0, 0, 0}},
         CDDA_PAUSE},
        {"release 0: a press while pausing resumes",
         -1,
         0,
         1,
         0,
         0,
         {{L, true, true, 0, 0, 4}},
         CDDA_PAUSE},
        {"release 0: in the tick that pauses",
         -1,
         0,
         1,
         0,
         0,
         {{D, true, true, 1, 0, 4}},
         CDDA_PAUSE},
        {"release 1: no shortcut",
         -1,
         0,
         1,
         1,
         0,
         {{L, true, true, 0, -1, 0}, {D, true, true, 1, 1, 0}, {L, true, false, 0, 0, 4}},
         CDDA_PAUSE},
        {"replayed pause", 0, 0, 1, 0, 1, {{L, true, true, 0, -1, 3}}, CDDA_STANDBY},
        {"replayed resume", 1, 0, 1, 0, 1, {{L, true, false, 0, 0, 4}}, CDDA_STANDBY},
    };
    for (const scenario &sc : k) {
        SCOPED_TRACE(sc.name);
        SetUp();
        populate({0, 1, 2, 3, 4, 5, 6, 7});
        ss_wr(SV_ss_pause_state, sc.state0);
        ss_wr(SV_ss_pause_lock, sc.lock);
        ss_wr(SV_ss_overlay_on, sc.overlay_on);
        ss_release = sc.release;
        ss_replaying = sc.replaying;
        for (size_t i = 0; i < sc.steps.size(); i++) {
            const step &st = sc.steps[i];
            SCOPED_TRACE(i);
            s_ran.clear();
            s_overlays = 0;
            ss_wr(SV_ss_snd_tail, ss_rd(SV_ss_snd_head));
            tick(st.kind, st.start);
            std::vector<u32> want_lists;
            if (st.lists_ran) want_lists = {0, 1, 2, 3};
            want_lists.push_back(5);
            EXPECT_EQ(s_ran, want_lists);
            EXPECT_EQ(s_overlays, st.overlays);
            EXPECT_EQ(ss_rd(SV_ss_pause_state), st.state);
            std::vector<u8> want_sound(st.sound ? 8 : 0, st.sound);
            EXPECT_EQ(queued(), want_sound);
        }
        EXPECT_EQ(cd_status(), sc.cd_after);
        ss_replaying = 0;
    }
}

TEST_F(SsHw, CdPauseAndResumeLeaveAudioAloneDuringAReplay) {
    struct row {
        void (*fn)(void);
        int replaying;
        s32 want;
    };
    const row k[] = {{ss_Cd_PauseAudio, 0, CDDA_PAUSE},
                     {ss_Cd_PauseAudio, 1, CDDA_STANDBY},
                     {ss_Cd_ResumeAudio, 1, CDDA_STANDBY},
                     {ss_Cd_PauseAudioSaveRegs, 0, CDDA_PAUSE}};
    for (const row &r : k) {
        cdda_stop();
        ss_replaying = r.replaying;
        r.fn();
        EXPECT_EQ(cd_status(), r.want);
    }
}

// --- Vertical blanks -----------------------------------------------------------------------------

class SsHwBlank : public SsHw {
  protected:
    void SetUp() override {
        SsHw::SetUp();
        platform_set_modes_for_test(1, 1);
        frame_reset_for_test();
        ss_view_update();
        ss_hw_install_vblank();
        ss_wr(SV_ss_list_half_size, 0x6000);
    }
    void TearDown() override {
        SsHw::TearDown();
        frame_reset_for_test();
        platform_set_modes_for_test(0, 0);
    }
    // A list area of a known pattern, SPE VRAM of another and a sentinel behind the list's copy.
    static void fill_areas(void) {
        for (u32 i = 0; i < 0xC000; i += 4) mem_w32(ST_ss_cmd_list.addr + i, 0xA5000000u | i);
        mem_fill(MEM_SPE_VRAM, 0x11, 0xC100);
    }
    static bool list_copied(void) {
        return mem_equal(MEM_SPE_VRAM, mem_rptr(ST_ss_cmd_list.addr, 0xC000), 0xC000);
    }
};

TEST_F(SsHwBlank, ListGoesToSpeVramOnlyAtChangeBlanks) {
    fill_areas();
    ss_wr(SV_ss_list_ready, 0xFF);
    const u32 blanks0 = ss_rd(SV_ss_vblank_count);
    // Countdown 1: this blank changes nothing, however long the list has been ready.
    ss_Vbl_WaitFrame();
    EXPECT_EQ(ss_rd(SV_ss_list_ready), 0xFF);
    EXPECT_FALSE(list_copied());
    EXPECT_EQ(ss_rd(SV_ss_vbl_phase), 1);
    EXPECT_EQ(ss_rd(SV_ss_fb_countdown), 0);
    // Countdown 0: the change blank copies the list and clears the byte.
    ss_Vbl_WaitFrame();
    EXPECT_EQ(ss_rd(SV_ss_list_ready), 0);
    EXPECT_TRUE(list_copied());
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0xC000), 0x11) << "nothing past the list area";
    EXPECT_EQ(ss_rd(SV_ss_vbl_phase), 0);
    EXPECT_EQ(ss_rd(SV_ss_fb_countdown), 1);
    EXPECT_EQ(mem_r16(MEM_SPE_REGS + 2), 0x0003);
    // Two waits are two blanks, and the wait counter is reloaded.
    EXPECT_EQ(ss_rd(SV_ss_vblank_count), blanks0 + 2);
    EXPECT_EQ(ss_rd(SV_ss_vbl_wait), 0);
    // Without a ready list the change blank copies nothing.
    mem_fill(MEM_SPE_VRAM, 0x11, 0xC100);
    ss_Vbl_WaitFrame();
    ss_Vbl_WaitFrame();
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM), 0x11);
    EXPECT_EQ(ss_rd(SV_ss_vblank_count), blanks0 + 4);
}

TEST_F(SsHwBlank, ListCopyLengthFollowsTheSizeWordWithinTheListArea) {
    struct row {
        u32 words;
        u32 copied; // bytes of SPE VRAM that take the list
    };
    const row k[] = {
        {0x6000, 0xC000}, {0x10, 0x20}, {0, 0}, {0x6001, 0xC000}, {0xFFFFFFFFu, 0xC000}};
    for (const row &r : k) {
        SCOPED_TRACE(r.words);
        fill_areas();
        ss_wr(SV_ss_list_half_size, r.words);
        ss_wr(SV_ss_list_ready, 0xFF);
        ss_wr(SV_ss_fb_countdown, 0);
        ss_Vbl_VBlankIn();
        EXPECT_EQ(ss_rd(SV_ss_list_ready), 0) << "the byte is cleared even for length 0";
        EXPECT_TRUE(mem_equal(MEM_SPE_VRAM, mem_rptr(ST_ss_cmd_list.addr, r.copied), r.copied));
        EXPECT_EQ(mem_r8(MEM_SPE_VRAM + r.copied), 0x11);
        EXPECT_EQ(ss_cmd_list_bytes(), r.copied);
    }
}

// --- Copy tables ---------------------------------------------------------------------------------

TEST_F(SsHwBlank, CopiesRunInQueueOrderAtTheirKindsBlank) {
    const u32 dst = MEM_BGE_VRAM + 0x1000, a = 0x06080000u, b = 0x06080100u, c = 0x06080200u;
    mem_fill(a, 0xAA, 0x100);
    mem_fill(b, 0xBB, 0x80);
    mem_fill(c, 0xCC, 0x40);
    mem_fill(dst, 0, 0x100);
    ss_wr(SV_ss_tick_kind, 0);
    ss_Dma_QueueIndirect(a, dst | 0x20000000u, 0x100);
    ss_Dma_QueueIndirect(b, dst | 0x20000000u, 0x80);
    ss_wr(SV_ss_tick_kind, 1);
    ss_Dma_QueueIndirect(c, dst, 0x40);
    EXPECT_EQ(ss_rd(SV_ss_dma_logic_size), 24);
    EXPECT_EQ(ss_rd(SV_ss_dma_draw_size), 12);
    // The blank without a change runs the logic table only: b over the start of a.
    ss_wr(SV_ss_fb_countdown, 1);
    ss_Vbl_VBlankIn();
    EXPECT_EQ(mem_r8(dst), 0xBB);
    EXPECT_EQ(mem_r8(dst + 0x7F), 0xBB);
    EXPECT_EQ(mem_r8(dst + 0x80), 0xAA);
    EXPECT_EQ(ss_rd(SV_ss_dma_logic_size), 0);
    EXPECT_EQ(ss_rd(SV_ss_dma_draw_size), 12);
    // The change blank runs the draw table.
    ss_wr(SV_ss_fb_countdown, 0);
    ss_Vbl_VBlankIn();
    EXPECT_EQ(mem_r8(dst), 0xCC);
    EXPECT_EQ(mem_r8(dst + 0x40), 0xBB);
    EXPECT_EQ(ss_rd(SV_ss_dma_draw_size), 0);
}

TEST_F(SsHw, FlushRunsTheLogicTableFirst) {
    const u32 dst = 0x06090000u;
    mem_fill(0x06080000u, 0x01, 16);
    mem_fill(0x06080100u, 0x02, 16);
    ss_hw_flush_dma(); // both empty: nothing
    EXPECT_EQ(mem_r8(dst), 0);
    ss_wr(SV_ss_tick_kind, 1);
    ss_Dma_QueueIndirect(0x06080100u, dst, 16);
    ss_wr(SV_ss_tick_kind, 0);
    ss_Dma_QueueIndirect(0x06080000u, dst, 16);
    ss_hw_flush_dma();
    EXPECT_EQ(mem_r8(dst), 0x02);
    EXPECT_EQ(ss_rd(SV_ss_dma_logic_size), 0);
    EXPECT_EQ(ss_rd(SV_ss_dma_draw_size), 0);
}

TEST_F(SsHw, AFullTableRefusesTheEntry) {
    ss_wr(SV_ss_tick_kind, 0);
    std::string err = test_stderr_of([] {
        for (u32 i = 0; i < 86; i++) ss_Dma_QueueIndirect(0x06080000u, 0x06090000u + i, 1);
        ss_wr(SV_ss_dma_logic_size, -12);
        ss_Dma_QueueIndirect(0x06080000u, 0x06090000u, 1);
    });
    EXPECT_EQ(ss_rd(SV_ss_dma_logic_size), -12);
    ss_wr(SV_ss_dma_logic_size, static_cast<s16>(SS_DMA_TABLE_FULL));
    EXPECT_EQ(mem_r32(ST_ss_dma_draw.addr), 0u) << "nothing written past the table";
    EXPECT_EQ(mem_r32(ST_ss_dma_logic.addr + 12 * 84 + 4), 0x06090000u + 84);
    EXPECT_NE(err.find("the copy table is full"), std::string::npos) << err;
    EXPECT_EQ(err.find("full", err.find("full") + 1), std::string::npos) << "warned once";
}

TEST_F(SsHw, BadTablesCannotWriteAcrossTheImage) {
    constexpr u32 t = ST_ss_dma_logic.addr;
    auto entry = [](u32 k, u32 len, u32 dst, u32 src) {
        mem_w32(t + 12 * k, len);
        mem_w32(t + 12 * k + 4, dst);
        mem_w32(t + 12 * k + 8, src);
    };
    std::string err;
    // A copy from work RAM toward the top of high work RAM stops at its end.
    mem_fill(0x06000000u, 0x5A, 0x100);
    mem_w32(0x06100000u, 0x12345678u);
    entry(0, 0x100000, 0x060FFF80u, 0x06000000u);
    err += test_stderr_of([] { ss_run_indirect_table(t, 12); });
    EXPECT_EQ(mem_r8(0x060FFFFFu), 0x5A);
    EXPECT_EQ(mem_r32(0x06100000u), 0x12345678u);
    // A destination outside every memory area copies nothing.
    entry(0, 16, 0x04000000u, 0x06000000u);
    ss_run_indirect_table(t, 12);
    EXPECT_EQ(mem_r8(0x04000000u), 0);
    // A size word past the table runs its 85 entries and no more; a small one runs one entry.
    for (u32 k = 0; k < 86; k++) entry(k, 1, 0x06090000u + k, 0x06000000u);
    mem_w32(ST_ss_dma_draw.addr, 0); // the 86th entry would lie in the next table
    ss_run_indirect_table(t, 2000);
    EXPECT_EQ(mem_r8(0x06090000u + 84), 0x5A);
    EXPECT_EQ(mem_r8(0x06090000u + 85), 0);
    EXPECT_NE(mem_r32(t + 12 * 84 + 8) & 0x80000000u, 0u) << "the last entry is marked";
    mem_fill(0x06090000u, 0, 0x100);
    entry(0, 1, 0x06090000u, 0x06000000u);
    entry(1, 1, 0x06090001u, 0x06000000u);
    ss_run_indirect_table(t, -40);
    EXPECT_EQ(mem_r8(0x06090000u), 0x5A);
    EXPECT_EQ(mem_r8(0x06090001u), 0);
    EXPECT_NE(err.find("is cut to 128"), std::string::npos) << err;
}

TEST_F(SsHw, AZeroLengthLastEntryStillEndsTheRun) {
    constexpr u32 t = ST_ss_dma_logic.addr;
    mem_fill(0x06000000u, 0x5A, 16);
    // Entry 0 copies; entry 1 (length 0) is marked last; entry 2 must not run.
    const u32 e[3][3] = {{4, 0x06090000u, 0x06000000u},
                         {0, 0x06090010u, 0x06000000u},
                         {4, 0x06090020u, 0x06000000u}};
    for (u32 k = 0; k < 3; k++)
        for (u32 f = 0; f < 3; f++) mem_w32(t + 12 * k + 4 * f, e[k][f]);
    ss_run_indirect_table(t, 24);
    EXPECT_EQ(mem_r32(0x06090000u), 0x5A5A5A5Au);
    EXPECT_EQ(mem_r32(0x06090010u), 0u);
    EXPECT_EQ(mem_r32(0x06090020u), 0u);
}

// --- Start-up --------------------------------------------------------------------------------

TEST_F(SsHw, StartValuesAndShutdown) {
    for (u32 a = 0x060FFC00u; a < 0x060FFCA0u; a++) mem_w8(a, 0xEE);
    ss_Vbl_InitInterrupts(0);
    for (u32 a = 0x060FFC40u; a <= 0x060FFC52u; a += 2) EXPECT_EQ(mem_r16(a), 0) << std::hex << a;
    const std::pair<u32, u32> k[] = {
        {SV_ss_vbl_reload.addr, 0}, {SV_ss_vbl_wait.addr, 0}, {SV_ss_vbl_phase.addr, 0},
        {SV_ss_tick_kind.addr, 0},  {SV_ss_pad2_dir.addr, 0}, {SV_ss_pad2_repeat.addr, 0},
    };
    for (auto [a, v] : k) EXPECT_EQ(mem_r8(a), v) << std::hex << a;
    EXPECT_EQ(ss_rd(SV_ss_pad1_rep_count), 30);
    EXPECT_EQ(ss_rd(SV_ss_pad2_rep_count), 30);
    EXPECT_EQ(ss_rd(SV_ss_fb_interval), 1);
    EXPECT_EQ(ss_rd(SV_ss_fb_countdown), 1);
    EXPECT_EQ(ss_rd(SV_ss_dma_logic_size), 0);
    EXPECT_EQ(ss_rd(SV_ss_dma_draw_size), 0);
    EXPECT_EQ(mem_r8(0x060FFC0B), 0xEE) << "the pause-off byte is not a start value";
    mem_w16(MEM_SPE_REGS, 0x1234);
    SS_Shutdown();
    EXPECT_EQ(mem_r16(MEM_SPE_REGS), 0x0002);
}

// --- Pads ------------------------------------------------------------------------------------

TEST_F(SsHw, EveryHostButtonHasItsStageBit) {
    const std::pair<u16, u16> k[] = {
        {0x1000, SS_PAD_UP},   {0x2000, SS_PAD_DOWN},
        {0x4000, SS_PAD_LEFT}, {0x8000, SS_PAD_RIGHT},
        {0x0100, SS_PAD_B},    {0x0200, SS_PAD_C},
        {0x0400, SS_PAD_A},    {0x0800, SS_PAD_START},
        {0x0010, SS_PAD_Z},    {0x0020, SS_PAD_Y},
        {0x0040, SS_PAD_X},    {0x0080, SS_PAD_R},
        {0x0008, SS_PAD_L},    {0x0007, 0},
        {0xFFFF, 0x1FFF},      {0x0F00, SS_PAD_RESET_COMBO},
    };
    s_port2 = 1;
    for (auto [host, want] : k) {
        SCOPED_TRACE(host);
        ss_Pad_ClearState();
        s_host[0] = host;
        s_host[1] = host;
        ss_pads_read();
        EXPECT_EQ(ss_rd(SV_ss_vbl_pad1_held), want);
        EXPECT_EQ(ss_rd(SV_ss_vbl_pad1_new), want);
        EXPECT_EQ(ss_rd(SV_ss_vbl_pad2_held), want);
        EXPECT_EQ(ss_rd(SV_ss_vbl_pad2_new), want);
    }
}

TEST_F(SsHw, NewlyPressedOncePerPressAndOnlyTheLatestBlankCounts) {
    // Held start over three blanks: newly pressed in the first only; again after a release.
    const u16 seq[] = {0x0800, 0x0800, 0x0800, 0, 0x0800};
    const u16 want[] = {SS_PAD_START, 0, 0, 0, SS_PAD_START};
    for (u32 i = 0; i < 5; i++) {
        s_host[0] = seq[i];
        ss_pads_read();
        EXPECT_EQ(ss_rd(SV_ss_vbl_pad1_new), want[i]) << i;
    }
    // A press and its release both between two ticks: the tick sees nothing.
    s_host[0] = 0;
    ss_pads_read();
    s_host[0] = 0x0400;
    ss_pads_read();
    s_host[0] = 0;
    ss_pads_read();
    ss_pads_take();
    EXPECT_EQ(ss_rd(SV_ss_pad1_held), 0);
    EXPECT_EQ(ss_rd(SV_ss_pad1_new), 0);
}

TEST_F(SsHw, HeldDirectionRepeatsOnTicks30_37_44) {
    std::vector<u32> seen, want = {0, 30, 37, 44, 51};
    s_host[0] = 0x8000 | 0x0400; // right and A
    for (u32 t = 0; t < 55; t++) {
        ss_pads_read();
        ss_pads_take();
        u16 rep = ss_rd(SV_ss_pad1_repeat);
        EXPECT_EQ(ss_rd(SV_ss_pad1_dir), SS_PAD_RIGHT | SS_PAD_A);
        EXPECT_EQ(rep & SS_PAD_A, t == 0 ? SS_PAD_A : 0) << "buttons never repeat";
        if (rep & SS_PAD_RIGHT) seen.push_back(t);
    }
    EXPECT_EQ(seen, want);
    // A changed direction starts the count again; no direction keeps cycling without effect.
    s_host[0] = 0x1000;
    ss_pads_read();
    ss_pads_take();
    EXPECT_EQ(ss_rd(SV_ss_pad1_rep_count), 30);
    s_host[0] = 0;
    for (u32 t = 0; t < 80; t++) {
        ss_pads_read();
        ss_pads_take();
        EXPECT_EQ(ss_rd(SV_ss_pad1_repeat), 0) << t;
    }
    ss_Pad1_ResetRepeat();
    EXPECT_EQ(ss_rd(SV_ss_pad1_dir), 0);
    EXPECT_EQ(ss_rd(SV_ss_pad1_rep_count), 30);
}

TEST_F(SsHw, SecondPortGoesAwayAndComesBack) {
    const u32 r = ST_ss_port2_rec.addr;
    s_port2 = 1;
    s_host[1] = 0x0100; // B
    ss_pads_read();
    EXPECT_EQ(mem_r8(r + 2), 3);
    for (u32 i = 0; i < 16; i++) mem_w8(r + i, static_cast<u8>(0xE0 + i));
    s_port2 = 0;
    ss_pads_read();
    const u8 want[16] = {0xE0, 0xE1, 0, 0, 0, 0, 0, 0, 0xE8, 0xE9, 0xEA, 0xEB, 0x80, 0x80, 0, 0};
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_r8(r + i), want[i]) << i;
    EXPECT_EQ(ss_rd(SV_ss_vbl_pad2_held), 0);
    EXPECT_EQ(ss_rd(SV_ss_vbl_pad2_new), 0);
    // Back with B still held: it counts as newly pressed.
    s_port2 = 1;
    ss_pads_read();
    EXPECT_EQ(ss_rd(SV_ss_vbl_pad2_new), SS_PAD_B);
    // The tick copy: +8 keeps the copy's previous +4.
    mem_w32(r + 16 + 4, 0x11223344u);
    ss_pads_take();
    EXPECT_EQ(mem_r32(r + 16), mem_r32(r));
    EXPECT_EQ(mem_r32(r + 16 + 4), mem_r32(r + 4));
    EXPECT_EQ(mem_r32(r + 16 + 8), 0x11223344u);
    EXPECT_EQ(mem_r32(r + 16 + 12), mem_r32(r + 12));
    EXPECT_EQ(ss_rd(SV_ss_pad2_new), SS_PAD_B);
}

} // namespace
