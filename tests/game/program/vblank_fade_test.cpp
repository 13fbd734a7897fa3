// The game's own blank handlers driving whole frames on a game disc: the start-up registers
// them, a picture is loaded and shown and faded in from black over 100 platform frames with
// the renderer on; two runs give the same frame hashes and the last picture has the picture
// file's colours.
#include "tests/game/core_test_env.h"

#include "game/records/gvars.h"
#include "host/settings.h"
#include "host/shots.h"
#include "video/render.h"
#include "video/scl.h"

#include "tests/game/port_answers.h"

#include <string>
#include <vector>

namespace {

using namespace core_test;

class VBlankFade : public CoreDisc {
  protected:
    void SetUp() override {
        CoreDisc::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        platform_set_vblank_in(nullptr);
        port_answers_reset();
        per_reset_for_test();
        settings_rec rec;
        settings_defaults(&rec);
        rec.aspect = 0;
        rec.true_alpha = 0;
        settings_set_live_for_test(&rec);
        render_reset_for_test();
        render_init();
        platform_set_modes_for_test(1, 1);
    }
    void TearDown() override {
        klib_int_reset();
        per_reset_for_test();
        port_calls_reset_for_test();
        CoreDisc::TearDown();
    }
};

// One run from a fresh start: the frame hashes of every platform frame.
std::vector<u64> fade_in_run(void) {
    SPR_Initial(MEM_HWRAM + 0x1000);
    SPR_SetEraseData(0, 0, 0, 319, 223);
    SCL_SetSpriteMode(0, 1, 0);
    G_ColorOffset_Init();
    G_Sys_InitInterrupts();
    gv_wr(GV_vblank_hold, 1);
    G_Pic_Load0(text("TITLE.PIC"));
    gv_wr(GV_spe_cmd_count, 2);
    G_Pic_Show0();
    G_Spe_EndCommandList();
    G_Fade_OutToBlack(0x10000); // at once
    G_Sys_WaitFrame();
    G_Fade_InFromBlack(1024); // 64 blanks to the picture
    std::vector<u64> hashes;
    for (int f = 0; f < 100; f++) {
        G_Sys_WaitFrame();
        int w = 0, h = 0;
        const u32 *px = render_get_frame(&w, &h);
        hashes.push_back(px ? frame_hash(px, u32(w) * u32(h)) : 0);
    }
    return hashes;
}

TEST_F(VBlankFade, APictureFadesInTheSameWayTwiceToItsOwnColours) {
    const std::vector<u64> first = fade_in_run();
    // The last picture: the file's 320 x 224 direct colours, fully faded in.
    int w = 0, h = 0;
    const u32 *px = render_get_frame(&w, &h);
    ASSERT_TRUE(px);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 224);
    const std::string pic = gamedisc_file("PICTURES/TITLE.PIC");
    ASSERT_EQ(pic.size(), 320u * 224 * 2);
    u32 wrong = 0;
    for (u32 i = 0; i < 320u * 224; i++) {
        const u32 c = u32(u8(pic[2 * i])) << 8 | u8(pic[2 * i + 1]);
        auto up = [](u32 v) { return v << 3; }; // as the composer widens 5-bit components
        const u32 want =
            0xFF000000u | up(c & 31) << 16 | up((c >> 5) & 31) << 8 | up((c >> 10) & 31);
        if (px[i] != want && wrong++ < 5)
            ADD_FAILURE() << "dot " << i << ": 0x" << std::hex << px[i] << " not 0x" << want;
    }
    EXPECT_EQ(wrong, 0u);
    // Black at first, then brighter, and still from frame 64 on.
    EXPECT_NE(first[0], first[40]);
    EXPECT_EQ(first[70], first[99]);

    // A second run from the same start shows the same frames.
    platform_set_vblank_in(nullptr);
    klib_int_reset();
    render_reset_for_test();
    render_init();
    const std::vector<u64> second = fade_in_run();
    EXPECT_EQ(first, second);
}

} // namespace
