// The frame renderer over scripted scenes: unchanged frames left undrawn and uncomposed give
// the same pictures as full work, the verification mode stays silent, one and four job threads
// agree, split lists, skipped frames, overrides with deferred lists, private drawing and the
// RGB565 picture.
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/spe.h"

#include "tests/support/scene.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct env_guard {
    ~env_guard() {
        unsetenv("V3D_STATIC");
        unsetenv("V3D_STATIC_VERIFY");
        unsetenv("V3D_STATIC_STATS");
    }
};

// The script: still, everything moving, still again with a lone scroll change, two states in
// turn, then sprites moving over still screens.
void script_frame(int f, int sprites) {
    if (f >= 80) {
        scene_demo_sprites(f, sprites);
        scene_demo_scroll(20);
        return;
    }
    int t = f;
    if (f < 20)
        t = 0; // still
    else if (f < 40)
        t = f - 20; // everything moves
    else if (f < 60)
        t = 20; // still again
    else if (f < 80)
        t = 20 + (f & 1);                                       // alternate two states
    if (f >= 40 && f < 60 && f % 7 == 0) scene_scroll(1, f, 0); // a lone scroll change
    scene_demo_frame(t, sprites);
}

int s_by_rows; // frames of the last run that recomposed only changed rows

std::vector<u64> run_script(int frames, int sprites, int aspect, int act_view, int fb8 = 0) {
    s_by_rows = 0;
    scene_reset(aspect);
    scene_bge(4, 7);
    if (fb8) {
        SPR_SetTvMode(1, 0, 0);
        SPR_SetEraseData(0, 0, 0, 319, 223);
    }
    if (act_view) {
        r_set_act_view(1);
        r_planes_drawn();
    }
    std::vector<u64> h;
    for (int f = 0; f < frames; f++) {
        script_frame(f, sprites);
        scene_blank();
        h.push_back(scene_hash());
        render_frame_facts fx;
        render_facts(&fx);
        s_by_rows += fx.bge_static && !fx.spe_skipped;
    }
    return h;
}

TEST(Unchanged, ShortcutsGiveThePicturesOfFullWorkAndVerifySilently) {
    env_guard g;
    for (int aspect = 0; aspect < 2; aspect++) {
        SCOPED_TRACE(aspect);
        setenv("V3D_STATIC", "0", 1);
        const std::vector<u64> full = run_script(100, 60, aspect, aspect);
        unsetenv("V3D_STATIC");
        const std::vector<u64> fast = run_script(100, 60, aspect, aspect);
        EXPECT_GT(s_by_rows, 10);
        EXPECT_EQ(full, fast);
        std::vector<u64> distinct = full;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_GT(distinct.size(), 20u); // the script really changes the picture
        setenv("V3D_STATIC_VERIFY", "1", 1);
        testing::internal::CaptureStderr();
        const std::vector<u64> verified = run_script(100, 60, aspect, aspect);
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("V3D_STATIC_VERIFY");
        EXPECT_EQ(full, verified);
        EXPECT_EQ(err.find("static-verify"), std::string::npos) << err;
    }
}

TEST(Unchanged, EightBitFramebuffersTakeTheShortcutsAlike) {
    env_guard g;
    setenv("V3D_STATIC", "0", 1);
    const std::vector<u64> full = run_script(100, 40, 0, 0, 1);
    unsetenv("V3D_STATIC");
    setenv("V3D_STATIC_VERIFY", "1", 1);
    testing::internal::CaptureStderr();
    const std::vector<u64> verified = run_script(100, 40, 0, 0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(full, verified);
    EXPECT_GT(s_by_rows, 10);
    EXPECT_EQ(err.find("static-verify"), std::string::npos) << err;
}

TEST(Unchanged, SnapshotsForInBetweenPicturesDrawEveryListFromTheirCopy) {
    const std::vector<u64> plain = run_script(40, 60, 1, 1);
    platform_set_picture_formats(5);
    std::vector<u64> snap;
    scene_reset(1);
    scene_bge(4, 7);
    r_set_act_view(1);
    r_planes_drawn();
    for (int f = 0; f < 40; f++) {
        script_frame(f, 60);
        scene_blank();
        snap.push_back(scene_hash());
        render_frame_facts fx;
        render_facts(&fx);
        EXPECT_FALSE(fx.spe_skipped);
    }
    platform_set_picture_formats(-1);
    EXPECT_EQ(plain, snap);
    // Any fraction gives the last picture while in-between pictures are not made.
    int w = 0, h = 0;
    EXPECT_EQ(render_frame_at(0.5f, &w, &h), render_get_frame(nullptr, nullptr));
    EXPECT_EQ(w, 428);
}

TEST(Unchanged, AStillFrameDrawsAndComposesNothingAndTheStatisticsSaySo) {
    env_guard g;
    setenv("V3D_STATIC_STATS", "10", 1);
    scene_reset(0);
    scene_bge(4, 3);
    scene_demo_frame(5, 40);
    testing::internal::CaptureStderr();
    render_frame_facts f{};
    std::vector<render_frame_facts> seen;
    for (int i = 0; i < 10; i++) {
        scene_blank();
        render_facts(&f);
        seen.push_back(f);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // The list is drawn into both framebuffers, then left undrawn; the screens settle too.
    EXPECT_FALSE(seen[0].spe_skipped);
    EXPECT_TRUE(seen[9].spe_skipped);
    EXPECT_TRUE(seen[9].bge_static);
    EXPECT_TRUE(seen[9].composed_nothing);
    int drawn = 0;
    for (const auto &s : seen) drawn += !s.spe_skipped;
    EXPECT_LE(drawn, 4);
    EXPECT_NE(err.find("static: frame"), std::string::npos) << err;
    EXPECT_NE(err.find("of 10 frames"), std::string::npos) << err;

    // A scroll change composes again; a list change alone recomposes by rows.
    const u64 before = scene_hash();
    scene_scroll(2, 9, 0);
    scene_blank();
    render_facts(&f);
    EXPECT_FALSE(f.bge_static);
    EXPECT_FALSE(f.composed_nothing);
    for (int i = 0; i < 3; i++) scene_blank();
    scene_demo_frame(6, 40);
    scene_blank();
    scene_blank();
    render_facts(&f);
    EXPECT_TRUE(f.bge_static);
    EXPECT_FALSE(f.spe_skipped);
    EXPECT_NE(scene_hash(), before);
}

TEST(Unchanged, VerificationReportsAWriteThatWasNotNoted) {
    env_guard g;
    setenv("V3D_STATIC_VERIFY", "1", 1);
    scene_reset(0);
    scene_bge(2, 5);
    scene_rect(10, 10, 50, 50, 0xFFFF);
    for (int i = 0; i < 6; i++) scene_blank();
    // A stray write past the write generations (as a faulty caller would make): the
    // shortcut cannot see it, the verification must.
    g_ram[(MEM_SPE_VRAM & MEM_MASK) + 32 + SPE_OFF_XA + 1] = 100;
    testing::internal::CaptureStderr();
    scene_blank();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("static-verify: frame"), std::string::npos) << err;
    EXPECT_NE(err.find("the list left undrawn differs"), std::string::npos) << err;
}

TEST(Unchanged, AnEraseWindowSmallerThanThePictureDrawsEveryList) {
    scene_reset(0);
    scene_bge(2, 5);
    scene_demo_frame(1, 20);
    SPR_SetEraseData(0x8000, 8, 0, 319, 223); // leaves the first columns
    render_frame_facts f{};
    for (int i = 0; i < 6; i++) {
        scene_blank();
        render_facts(&f);
        EXPECT_FALSE(f.spe_skipped);
    }
}

// The rows of each picture in bands on the band threads: 1, 2 and 8 threads, pictures of
// both aspects, the act view and the 8-bit framebuffer, frame for frame the same.
TEST(Threads, OneTwoAndEightThreadsGiveTheSamePictures) {
    test_args a;
    struct run_case {
        int aspect, act_view, fb8;
    };
    const run_case cases[] = {{0, 0, 0}, {1, 1, 0}, {0, 1, 1}};
    for (const run_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "aspect " << c.aspect << " act view " << c.act_view << " fb8 " << c.fb8);
        std::vector<u64> runs[3];
        const char *opts[3] = {"--threads=1", "--threads=2", "--threads=8"};
        for (int i = 0; i < 3; i++) {
            a.set({opts[i]});
            platform_job_reset_for_test();
            runs[i] = run_script(60, 120, c.aspect, c.act_view, c.fb8);
        }
        EXPECT_EQ(runs[0], runs[1]);
        EXPECT_EQ(runs[0], runs[2]);
    }
    a.set({});
    platform_job_reset_for_test();
}

// A crowded scene: the demo's sprites, and sprites 8 lines high every 4 lines down the picture,
// so that whatever rows the bands are cut at, sprites cross every edge between two bands, over
// four screens that scroll; at 1, 2, 3, 8 and 16 threads (2 to 32 bands, the sprite list
// drawn beside them), 4:3 and the 16:9 act view, frame for frame the same pictures.
std::vector<u64> run_crowded(int frames, int aspect) {
    scene_reset(aspect);
    scene_bge(4, 11);
    if (aspect) {
        r_set_act_view(1);
        r_planes_drawn();
    }
    std::vector<u64> h;
    for (int f = 0; f < frames; f++) {
        std::vector<scene_sprite> v;
        for (int y = -4; y < 228; y += 4)
            v.push_back({(y * 7 + f * 5) % 300 - 8, y, 8 * (1 + (y / 4 + f) % 4), 8, (y / 4) & 15});
        for (int i = 0; i < 140; i++) {
            const u32 s = u32(i) * 2654435761u + u32(f) * 40503u;
            v.push_back({int(s % 380) - 30, int((s >> 9) % 250) - 13, 8 * int(1 + (s >> 17) % 4),
                         int(8 + (s >> 20) % 40), int(s >> 27) & 15});
        }
        scene_list(v.data(), int(v.size()));
        scene_demo_scroll(f);
        scene_blank();
        h.push_back(scene_hash());
    }
    return h;
}

TEST(Threads, ACrowdedSceneGivesTheSamePicturesAtEveryThreadCount) {
    test_args a;
    for (int aspect : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "aspect " << aspect);
        std::vector<u64> one;
        for (int threads : {1, 2, 3, 8, 16}) {
            a.set({"--threads=" + std::to_string(threads)});
            platform_job_reset_for_test();
            const std::vector<u64> h = run_crowded(24, aspect);
            if (threads == 1)
                one = h;
            else
                EXPECT_EQ(h, one) << threads << " threads";
        }
        // The frames differ from each other: the scene moves.
        EXPECT_NE(one.front(), one.back());
    }
    a.set({});
    platform_job_reset_for_test();
}

// Lists that leave the walk state to the next one: every other list moves the local origin
// and the one after draws under it. With true alpha the list is drawn on the "render" worker
// beside the composition, and what the walk state it left must still reach the next list.
std::vector<u64> run_carried(int frames, int true_alpha) {
    scene_reset(0);
    scene_bge(2, 7);
    settings_rec rec;
    settings_defaults(&rec);
    rec.true_alpha = true_alpha;
    settings_set_live_for_test(&rec);
    std::vector<u64> h;
    for (int f = 0; f < frames; f++) {
        // The sprites' texture: the first of the scene's textures (SPE VRAM 0x40000).
        std::vector<spe_cmd> list;
        spe_cmd c{};
        c.ctrl = SPE_SYSTEM_CLIP, c.xc = 319, c.yc = 223;
        list.push_back(c);
        if (f % 2 == 0) {
            c = spe_cmd{};
            c.ctrl = SPE_LOCAL_COORD, c.xa = u16(f * 13 % 200), c.ya = u16(f * 7 % 150);
            list.push_back(c);
        }
        for (int i = 0; i < 12; i++) {
            c = spe_cmd{};
            c.ctrl = SPE_NORMAL_SPRITE;
            c.pmod = u16((5 << 3) | (i % 4 == 3 ? 3 : 0));
            c.srca = u16(0x40000 / 8);
            c.size = u16((2 << 8) | 16);
            c.xa = u16(i * 9), c.ya = u16(i * 5);
            list.push_back(c);
        }
        c = spe_cmd{};
        c.ctrl = SPE_CTRL_END;
        list.push_back(c);
        for (size_t i = 0; i < list.size(); i++) {
            u8 b[SPE_CMD_SIZE];
            spe_cmd_store(b, &list[i]);
            mem_write(MEM_SPE_VRAM + u32(i) * SPE_CMD_SIZE, b, SPE_CMD_SIZE);
        }
        scene_demo_scroll(f);
        scene_blank();
        h.push_back(scene_hash());
    }
    return h;
}

TEST(Threads, TheWalkStateAListLeavesReachesTheNextAtEveryThreadCount) {
    test_args a;
    for (int alpha : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "true alpha " << alpha);
        std::vector<u64> one;
        for (int threads : {1, 2, 4, 8}) {
            a.set({"--threads=" + std::to_string(threads)});
            platform_job_reset_for_test();
            const std::vector<u64> h = run_carried(12, alpha);
            if (threads == 1)
                one = h;
            else
                EXPECT_EQ(h, one) << threads << " threads";
        }
        EXPECT_NE(one[2], one[4]);
    }
    a.set({});
    platform_job_reset_for_test();
}

TEST(Threads, OneAndFourJobThreadsGiveTheSamePictures) {
    test_args a;
    std::vector<u64> runs[2];
    const char *opts[2] = {"--threads=1", "--threads=4"};
    for (int i = 0; i < 2; i++) {
        a.set({opts[i]});
        platform_job_reset_for_test();
        runs[i] = run_script(80, 120, 1, 1);
    }
    a.set({});
    platform_job_reset_for_test();
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(Split, LongListsSplitOverTwoChangesShowWhatWholeListsShow) {
    test_args a;
    std::vector<u64> runs[2];
    int splits = 0;
    for (int i = 0; i < 2; i++) {
        if (i == 1)
            a.set({"--no-spe-split"});
        else
            a.set({});
        scene_reset(0);
        scene_bge(2, 11);
        SCL_SetFrameInterval(2);
        for (int f = 0; f < 12; f++) {
            scene_demo_frame(f, 200);
            // The game's wait for its frame change, blank by blank.
            g_rklib.change_requested = 1;
            for (int b = 0; b < 4 && g_rklib.change_requested; b++) {
                scene_blank();
                runs[i].push_back(scene_hash());
                render_frame_facts fx;
                render_facts(&fx);
                if (i == 0)
                    splits += fx.rest_pending;
                else
                    EXPECT_FALSE(fx.rest_pending);
            }
        }
    }
    a.set({});
    EXPECT_GT(splits, 4);
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(Skip, ASkippedDueChangeKeepsThePictureAndRedrawsTheBackFramebuffer) {
    scene_reset(0);
    scene_bge(2, 2);
    render_frame_facts f{};
    scene_demo_frame(0, 10);
    scene_blank();
    scene_demo_frame(1, 10);
    scene_blank();
    render_facts(&f);
    const int d = f.disp;
    const u64 pic = scene_hash();
    render_skip_frame(1);
    scene_demo_frame(2, 10);
    scene_blank();
    render_facts(&f);
    EXPECT_EQ(f.disp, d);
    EXPECT_EQ(scene_hash(), pic);
    scene_blank(); // redraws the stale back framebuffer, keeps the displayed one
    render_facts(&f);
    EXPECT_EQ(f.disp, d);
    scene_blank();
    render_facts(&f);
    EXPECT_NE(f.disp, d);
}

// --- Overrides and deferred lists ----------------------------------------------------------

u32 s_ovr_buf[320 * 224];
int s_ovr_calls;
int ovr_own_buffer(u32 *px, int *w, int *h, float) {
    s_ovr_calls++;
    *w = 320;
    *h = 224;
    for (int i = 0; i < 320 * 224; i++) px[i] = 0xFF123456u;
    return 1;
}
int ovr_shows(u32 *, int *w, int *h, float) {
    for (u32 &v : s_ovr_buf) v = 0xFF00FF00u;
    *w = 320;
    *h = 224;
    render_override_picture(s_ovr_buf);
    return 1;
}
int keep_yes(void) {
    return 1;
}

TEST(Override, ThePictureComesFromTheOverrideAndTheNextFrameComposesInFull) {
    scene_reset(0);
    scene_bge(2, 4);
    scene_rect(20, 20, 60, 60, 0xFFFF);
    for (int i = 0; i < 4; i++) scene_blank();
    render_set_override(ovr_own_buffer);
    scene_blank();
    int w = 0, h = 0;
    const u32 *px = render_get_frame(&w, &h);
    EXPECT_EQ(px[100], 0xFF123456u);
    EXPECT_EQ(render_get_frame_rgb565(nullptr, nullptr), nullptr);
    render_set_override(ovr_shows);
    scene_blank();
    EXPECT_EQ(render_get_frame(nullptr, nullptr), s_ovr_buf);
    EXPECT_EQ(render_override_shown(), s_ovr_buf);
    render_override_picture(nullptr); // outside an override: nothing
    EXPECT_EQ(render_override_shown(), s_ovr_buf);
    render_set_override(nullptr);
    scene_blank();
    render_frame_facts f{};
    render_facts(&f);
    EXPECT_FALSE(f.bge_static);
    EXPECT_NE(render_get_frame(nullptr, nullptr), s_ovr_buf);
}

TEST(Override, ListsAreDeferredUnlessKeptAndDrawnWhenThePictureIsAskedFor) {
    // The picture of the plain run.
    scene_reset(0);
    scene_bge(3, 6);
    scene_demo_frame(3, 30);
    for (int i = 0; i < 3; i++) scene_blank();
    int w = 0, h = 0;
    const u32 *px = render_get_frame(&w, &h);
    const u64 plain = frame_hash(px, u32(w * h));
    static u32 out[704 * 512];
    for (int keep = 0; keep < 2; keep++) {
        SCOPED_TRACE(keep);
        scene_reset(0);
        scene_bge(3, 6);
        scene_demo_frame(3, 30);
        render_set_override(ovr_own_buffer);
        render_set_override_keep(keep ? keep_yes : nullptr);
        for (int i = 0; i < 3; i++) scene_blank();
        render_frame_facts f{};
        render_facts(&f);
        EXPECT_EQ(f.deferred, !keep);
        render_korvix_picture(out, &w, &h);
        render_facts(&f);
        EXPECT_FALSE(f.deferred);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 224);
        EXPECT_EQ(frame_hash(out, u32(w * h)), plain);
        // Rows of the picture only.
        static u32 rows[704 * 512];
        render_korvix_picture_rows(rows, &w, &h, 0, 224);
        EXPECT_EQ(frame_hash(rows, u32(w * h)), plain);
        render_set_override(nullptr);
        render_set_override_keep(nullptr);
    }
}

TEST(Own, ACommitShowsThePrivateDrawingAndOnlyAfterADraw) {
    scene_reset(0);
    scene_bge(0, 1);
    scene_rect(0, 0, 7, 7, 0xFFFF);
    for (int i = 0; i < 3; i++) scene_blank();
    u16 *shown = render_spe_display_fb(nullptr, nullptr);
    render_own_commit();
    EXPECT_EQ(render_spe_display_fb(nullptr, nullptr), shown);
    scene_rect(100, 100, 107, 107, 0xFFFF);
    EXPECT_EQ(render_own_draw(nullptr, 0), 1);
    render_own_drop();
    render_own_commit();
    EXPECT_EQ(render_spe_display_fb(nullptr, nullptr), shown);
    EXPECT_EQ(render_own_draw(nullptr, 0), 1);
    render_own_commit();
    u16 *now = render_spe_display_fb(nullptr, nullptr);
    EXPECT_NE(now, shown);
    EXPECT_EQ(now[101 * SPE_FB_PITCH + 101], 0xFFFF);
    EXPECT_NE(now[1 * SPE_FB_PITCH + 1], 0xFFFF);
    static u32 out[704 * 512];
    int w = 0, h = 0;
    EXPECT_EQ(render_own_compose(out, nullptr, &w, &h), 1);
}

TEST(Rgb565, WidePicturesGoToTheCallersBufferAndPillarPicturesDoNot) {
    static u16 buf[704 * 512];
    scene_reset(1);
    scene_bge(4, 9);
    r_set_act_view(1);
    r_planes_drawn();
    render_set_rgb565(buf);
    scene_demo_frame(2, 40);
    for (int i = 0; i < 3; i++) scene_blank();
    int w = 0, h = 0;
    ASSERT_EQ(render_get_frame_rgb565(&w, &h), buf);
    EXPECT_EQ(w, 428);
    EXPECT_EQ(h, 224);
    const std::vector<u16> kept(buf, buf + size_t(w) * size_t(h));
    int w32 = 0, h32 = 0;
    const u32 *px = render_get_frame(&w32, &h32);
    EXPECT_EQ(w32, w);
    EXPECT_EQ(h32, h);
    int differ = 0;
    for (int i = 0; i < w * h; i++) {
        const u32 p = px[i];
        const u16 q = u16(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
        differ += q != kept[size_t(i)];
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(render_get_frame_rgb565(nullptr, nullptr), nullptr); // now 32-bit

    // Pause: pillars, never RGB565; the private composition declines too.
    r_set_pause_view(1);
    scene_blank();
    EXPECT_EQ(render_get_frame_rgb565(nullptr, nullptr), nullptr);
    buf[0] = 0x1234;
    static u32 out[704 * 512];
    EXPECT_EQ(render_own_compose(out, buf, &w, &h), 0);
    EXPECT_EQ(buf[0], 0x1234);
    render_set_rgb565(nullptr);
}

TEST(Timing, MeasuresTheChangeAndTheCompositionWhenOn) {
    scene_reset(0);
    scene_bge(4, 1);
    render_set_timing(1);
    scene_demo_frame(1, 50);
    scene_blank();
    const u32 *t = render_last_timing();
    EXPECT_LT(t[0], 10000000u);
    EXPECT_GT(t[0] + t[1], 0u);
    render_set_timing(0);
    EXPECT_EQ(t[0], 0u);
}

} // namespace
