// The extended edition's super form: its start and the cases that refuse it, the
// transformation, the ring drain and the ways it ends; the palette against a slow reference
// through every band and step, the flashes, colours the game rewrites meanwhile and the older
// look's steps; the after-images read inside their ring.
#include "game/objects/objects.h"
#include "host/settings.h"
#include "game/records/gvars.h"
#include "tests/port/rp_rig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace rp_rig;

constexpr u32 CRAM = 0x05F00200u;
constexpr u32 DMA_TABLE_CELL = 0x060A80F0u;

std::vector<int> g_look;
void record_look(int step) {
    g_look.push_back(step);
}

u16 cram(int k) {
    return mem_r16(CRAM + 2u * static_cast<u32>(k));
}
void set_cram(int k, u16 c) {
    mem_w16(CRAM + 2u * static_cast<u32>(k), c);
}

// --- The palette's rules, written out ----------------------------------------------------------

bool blue_dominant(u16 c) {
    const int r = c & 31, g = c >> 5 & 31, b = c >> 10 & 31;
    return b > r && b > g;
}
// n / d rounded toward zero, d > 0.
int div0(int n, int d) {
    return n < 0 ? -(-n / d) : n / d;
}
// Step a (0..6) of colour c toward its band's gold.
u16 gold_ref(u16 c, int a) {
    struct band {
        int lo, hi, c, w, base[3], slope[3];
    };
    static const band bands[] = {
        {0, 36, 0, 18, {0, 0, 0}, {73, 0, 0}},
        {37, 146, 18, 55, {73, 0, 0}, {36, 73, 0}},
        {147, 218, 73, 36, {109, 73, 0}, {73, 73, 0}},
        {219, 292, 109, 37, {182, 146, 0}, {36, 72, 36}},
        {293, 364, 146, 36, {218, 218, 36}, {37, 37, 37}},
        {365, 436, 182, 36, {255, 255, 73}, {0, 0, 36}},
        {437, 1000, 218, 37, {255, 255, 109}, {0, 0, 37}},
    };
    const int ch[3] = {8 * (c & 31), 8 * (c >> 5 & 31), 8 * (c >> 10 & 31)};
    const int sum = ch[1] + ch[2];
    const band *bd = nullptr;
    for (const band &b : bands)
        if (sum >= b.lo && sum <= b.hi) bd = &b;
    const int l = sum / 2;
    int s = (l - bd->c) * 256 / bd->w;
    if (s > 256) s = 256;
    u16 out = 0x8000;
    for (int i = 0; i < 3; i++) {
        const int t = bd->base[i] + bd->slope[i] * s / 256;
        const int v = (ch[i] + div0((t - ch[i]) * (a + 1), 7)) / 8;
        out = static_cast<u16>(out | v << (5 * i));
    }
    return out;
}
u16 flash_ref(int k, u16 c) {
    const int g = c >> 5 & 31, b = c >> 10 & 31;
    return k <= 31 && blue_dominant(c) && 8 * b + 8 * g <= 88 ? 0x801F : 0xFFFF;
}

// --- Driving the form -----------------------------------------------------------------------

// The edition with everything the start asks for except the button: seven gems, 50 rings, no
// shield, the hero 40 above his floor, no forced input.
void ready(mode m = ON) {
    reset(m);
    g_look.clear();
    port_below_calls_for_test()->pel_gfx_super = record_look;
    gv_wr(GV_emerald_count, 7);
    gv_wr(GV_ring_count, 50);
    gv_wr(GV_ring_count_bcd, 0x50);
    gv_wr(GV_shield, 0);
    wk_pw16(PLAYER_REC_Z, 140);
    wk_pw16(PLAYER_REC_FLOOR_Z, 100);
    wk_pw16(PLAYER_REC_X, 700);
    wk_pw16(PLAYER_REC_Y, 650);
    wk_pw16(PLAYER_REC_GROUND, 0);
    gv_wr(GV_pad_byte, 0xFF);
    gv_wr(GV_pad_byte_prev, 0xFF);
}
void press(void) {
    gv_wr(GV_pad_byte_prev, 0xFF);
    gv_wr(GV_pad_byte, 0xEF);
}
void release(void) {
    gv_wr(GV_pad_byte_prev, 0xFF);
    gv_wr(GV_pad_byte, 0xFF);
}
// One game frame of the form with the button as given.
void frame(bool pressed = false) {
    if (pressed)
        press();
    else
        release();
    port_rp_level_frame();
}

class RpSuper : public ::testing::Test {
  protected:
    void TearDown() override { port_below_reset_for_test(1); }
};

TEST_F(RpSuper, TheStartAndEveryCaseThatRefusesIt) {
    struct row {
        const char *what;
        void (*change)(void);
        bool starts;
    } rows[] = {
        {"all met", [] {}, true},
        {"on the ground", [] { wk_pw16(PLAYER_REC_Z, 130); }, false},
        {"31 above the floor", [] { wk_pw16(PLAYER_REC_Z, 131); }, true},
        {"a shield", [] { gv_wr(GV_shield, 1); }, false},
        {"49 rings", [] { gv_wr(GV_ring_count, 49); }, false},
        {"six gems", [] { gv_wr(GV_emerald_count, 6); }, false},
        {"forced input", [] { gv_wr(GV_forced_input_frames, 1); }, false},
        {"on a path", [] { wk_pw16(PLAYER_REC_PATH, 2); }, false},
        {"the button held, not pressed anew", [] { gv_wr(GV_pad_byte_prev, 0xEF); }, false},
        {"the normal game", [] { rp_set_game(0); }, false},
        {"the attract demo", [] { gv_wr(GV_demo_mode, 1); }, false},
    };
    for (const row &r : rows) {
        ready();
        press();
        r.change();
        port_rp_level_frame();
        EXPECT_EQ(port_rp_super(), r.starts ? 1 : 0) << r.what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_SHOES), r.starts ? 2 : 0) << r.what;
        EXPECT_EQ(gv_rd(GV_forced_input_frames), r.starts           ? 800
                                                 : r.what[0] == 'f' ? 1
                                                                    : 0)
            << r.what;
    }
}

TEST_F(RpSuper, ARefusedStartStaysRefusedUntilTheHeroLands) {
    ready();
    gv_wr(GV_forced_input_frames, 5);
    frame();
    gv_wr(GV_forced_input_frames, 0);
    frame(true);
    EXPECT_EQ(port_rp_super(), 0); // still in the air since the forced input
    wk_pw16(PLAYER_REC_GROUND, 1);
    frame();
    wk_pw16(PLAYER_REC_GROUND, 0);
    frame(true);
    EXPECT_EQ(port_rp_super(), 1);
}

TEST_F(RpSuper, TheStartWritesAndItsTransferRequest) {
    ready();
    mem_w32(GV_star_art_ptr.addr, 0x00234560u);
    wk_pw32(PLAYER_REC_JUMP_BUTTON, -1);
    wk_pw16(PLAYER_REC_AIR_READY, 1);
    wk_pw16(PLAYER_REC_ACTION, 1);
    frame(true);
    EXPECT_EQ(gv_rd(GV_forced_input_frames), 800);
    EXPECT_EQ(gv_rd(GV_forced_input), 0x00FFu);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0xF900u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Y), 650u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 700u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Z), 140u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 20u);
    EXPECT_EQ(wk_prs32(PLAYER_REC_JUMP_BUTTON), 0);
    EXPECT_EQ(wk_pr16(PLAYER_REC_AIR_READY), 0u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 0u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_INVINCIBLE), 0x84B0u);
    const u32 table = mem_r32(DMA_TABLE_CELL);
    bool found = false;
    for (u32 k = 0; k < 16; k++) {
        const u32 e = table + 12 * k;
        if (mem_r16(e + 6) != 0xD380) continue;
        found = true;
        EXPECT_EQ(mem_r16(e), 64u);
        EXPECT_EQ(mem_r32(e + 2), 0x00234560u);
        EXPECT_EQ(mem_r32(e + 8), 0x060A44EAu);
    }
    EXPECT_TRUE(found);
}

TEST_F(RpSuper, TheTransformationEndsAfterSeventyFiveFramesOrAtOnceWithTheButton) {
    for (bool again : {false, true}) {
        ready();
        frame(true);
        for (int f = 1; f < 74; f++) {
            frame();
            ASSERT_EQ(wk_pr16(PLAYER_REC_ANIM), 20u);
        }
        EXPECT_EQ(gv_rd(GV_forced_input_frames), 800);
        frame(again); // the 75th frame
        EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0u);
        EXPECT_EQ(gv_rd(GV_forced_input_frames), 0);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 1u);
        EXPECT_EQ(port_rp_super(), again ? 0 : 1);
        EXPECT_EQ(wk_pr16(PLAYER_REC_INVINCIBLE), again ? 0x003Du : 0x84B0u);
        // Running, the button in the air ends it; on the ground it does not.
        if (!again) {
            wk_pw16(PLAYER_REC_Z, 120);
            frame(true);
            EXPECT_EQ(port_rp_super(), 1);
            wk_pw16(PLAYER_REC_Z, 140);
            frame(true);
            EXPECT_EQ(port_rp_super(), 0);
        }
        // No new start during the fade back (landed meanwhile, so not refused after it).
        wk_pw16(PLAYER_REC_GROUND, 1);
        for (int f = 0; f < 27; f++) {
            frame(true);
            ASSERT_EQ(port_rp_super(), 0) << f;
        }
        wk_pw16(PLAYER_REC_GROUND, 0);
        frame(true);
        EXPECT_EQ(port_rp_super(), 1);
    }
}

TEST_F(RpSuper, RingsDrainOneASecondAndTheLastOneEndsTheFormAMinuteLater) {
    ready();
    gv_wr(GV_ring_count, 100);
    gv_wr(GV_ring_count_bcd, 0x100);
    frame(true);
    for (int f = 1; f < 75; f++) frame();
    // s = 59 now: a ring at the 59th frame, then every 60.
    for (int f = 1; f <= 59 + 60; f++) {
        frame();
        const s16 want = f < 59 ? 100 : f < 119 ? 99 : 98;
        ASSERT_EQ(gv_rd(GV_ring_count), want) << f;
    }
    EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0x098u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_INVINCIBLE), 0x84B0u | 0x0200u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SHOES), 2u);

    // One ring left: it lasts to the next tick, takes it, and ends 60 frames later.
    gv_wr(GV_ring_count, 1);
    gv_wr(GV_ring_count_bcd, 0x001);
    for (int f = 1; f <= 60; f++) frame();
    EXPECT_EQ(gv_rd(GV_ring_count), 0);
    EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0u);
    EXPECT_EQ(port_rp_super(), 1);
    for (int f = 1; f < 60; f++) {
        frame();
        ASSERT_EQ(port_rp_super(), 1) << f;
    }
    frame();
    EXPECT_EQ(port_rp_super(), 0);
    EXPECT_EQ(wk_pr16(PLAYER_REC_INVINCIBLE), 0x003Du);
}

// Colours for entries 1..31: blue-dominant ones from the list (from start on), others between.
std::vector<u16> hero_colours(const std::vector<u16> &blues, size_t start) {
    std::vector<u16> out(32, 0);
    for (int k = 1; k < 32; k++) {
        if (k % 8 == 0)
            out[k] = static_cast<u16>(0x8000 | (k << 5) | 31); // red-dominant: untouched
        else
            out[k] = blues[(start + static_cast<size_t>(k)) % blues.size()];
    }
    return out;
}

TEST_F(RpSuper, ThePaletteThroughEveryBandAndStepAgainstTheRules) {
    // Every blue-dominant colour with red below blue: all seven bands.
    std::vector<u16> blues;
    for (int b = 1; b < 32; b++)
        for (int g = 0; g < b; g++) {
            const int r = (g * 7 + b * 3) % b;
            blues.push_back(static_cast<u16>((b << 10) | (g << 5) | r | (g & 1) << 15));
        }
    bool band_seen[7] = {};
    for (u16 c : blues) {
        const int sum = 8 * (c >> 5 & 31) + 8 * (c >> 10 & 31);
        const int lo[] = {0, 37, 147, 219, 293, 365, 437};
        int b = 0;
        while (b < 6 && sum >= lo[b + 1]) b++;
        band_seen[b] = true;
    }
    for (bool seen : band_seen) ASSERT_TRUE(seen);
    for (size_t start = 0; start < blues.size(); start += 24) {
        ready();
        const std::vector<u16> cols = hero_colours(blues, start);
        for (int k = 1; k < 32; k++) set_cram(k, cols[k]);
        for (int k = 32; k < 256; k++) set_cram(k, static_cast<u16>(k * 97));
        frame(true);
        for (int f = 1; f < 75; f++) {
            const int s = -75 + f; // this frame's counter
            frame();
            if (s < -27) continue;
            const int a = (s + 27) >> 2;
            for (int k = 1; k < 32; k++) {
                const u16 want = blue_dominant(cols[k]) ? gold_ref(cols[k], a) : cols[k];
                ASSERT_EQ(cram(k), want) << "entry " << k << " colour " << cols[k] << " step " << a;
            }
            for (int k = 32; k < 256; k++) ASSERT_EQ(cram(k), static_cast<u16>(k * 97)) << k;
        }
        // The form runs on with the last step's colours; its end fades them back.
        for (int f = 0; f < 10; f++) frame();
        EXPECT_EQ(cram(1), blue_dominant(cols[1]) ? gold_ref(cols[1], 6) : cols[1]);
        port_rp_act_exit();
        for (int f = 0; f < 27; f++) frame();
        for (int k = 1; k < 256; k++)
            ASSERT_EQ(cram(k), k < 32 ? cols[k] : static_cast<u16>(k * 97)) << k;
    }
}

TEST_F(RpSuper, FlashesWhiteWithTheHerosDarkBluesRedAndSounds) {
    ready();
    std::vector<u16> cols(256);
    for (int k = 1; k < 256; k++) {
        // Dark and bright blues, greens, greys, over the whole palette.
        const int b = (k * 5) % 32, g = (k * 3) % 12, r = k % 6;
        cols[k] = static_cast<u16>(b << 10 | g << 5 | r);
        set_cram(k, cols[k]);
    }
    int darks = 0;
    frame(true);
    for (int f = 1; f < 75; f++) {
        const int s = -75 + f;
        mem_w16(GT_sound_request.addr + 2, 0);
        frame();
        const bool flash = s == -36 || s == -31 || s == -30;
        EXPECT_EQ(sound_b(), flash ? 78u : 0u) << s;
        if (!flash) continue;
        for (int k = 1; k < 256; k++) {
            ASSERT_EQ(cram(k), flash_ref(k, cols[k])) << k << " at " << s;
            darks += cram(k) == 0x801F;
        }
    }
    EXPECT_GT(darks, 0);
    // Between the flashes and before the steps the normal colours are back.
    ready();
    for (int k = 1; k < 256; k++) set_cram(k, cols[k]);
    frame(true);
    for (int s = -74; s <= -28; s++) {
        frame();
        if (s != -35 && s != -29) continue;
        for (int k = 1; k < 256; k++) ASSERT_EQ(cram(k), cols[k]) << k << " at " << s;
    }
}

TEST_F(RpSuper, ColoursTheGameRewritesMeanwhileBecomeTheSavedOnes) {
    ready();
    set_cram(5, 0x7C00); // bright blue
    set_cram(40, 0x1234);
    frame(true);
    for (int s = -74; s <= -10; s++) frame();
    ASSERT_NE(cram(5), 0x7C00u);
    // The game writes new colours into a recoloured entry and into an entry it owns.
    set_cram(5, 0x3C00);
    set_cram(40, 0x4321);
    frame();
    const int a = (-9 + 27) >> 2;
    EXPECT_EQ(cram(5), gold_ref(0x3C00, a));
    EXPECT_EQ(cram(40), 0x4321u);
    port_rp_act_exit();
    for (int f = 0; f < 27; f++) frame();
    EXPECT_EQ(cram(5), 0x3C00u);
    EXPECT_EQ(cram(40), 0x4321u);
}

TEST_F(RpSuper, AnActExitInTheTransformationFadesBackAndWhiteEntriesComeBackAtOnce) {
    ready();
    for (int k = 1; k < 256; k++) set_cram(k, static_cast<u16>(0x0400 * (k % 31) + k % 7));
    std::vector<u16> cols(256);
    for (int k = 1; k < 256; k++) cols[k] = cram(k);
    frame(true);
    for (int s = -74; s <= -30; s++) frame(); // the last flash
    ASSERT_EQ(cram(200), 0xFFFFu);
    port_rp_act_exit();
    EXPECT_EQ(port_rp_super(), 0);
    EXPECT_EQ(wk_pr16(PLAYER_REC_INVINCIBLE), 0x003Du);
    frame(); // the fade's first step (6)
    for (int k = 1; k < 256; k++) {
        const u16 want = k < 32 && blue_dominant(cols[k]) ? gold_ref(cols[k], 6) : cols[k];
        ASSERT_EQ(cram(k), want) << k;
    }
    for (int f = 1; f < 27; f++) frame();
    for (int k = 1; k < 256; k++) ASSERT_EQ(cram(k), cols[k]) << k;
    // Outside a form an act exit does nothing.
    wk_pw16(PLAYER_REC_INVINCIBLE, 7);
    port_rp_act_exit();
    EXPECT_EQ(wk_pr16(PLAYER_REC_INVINCIBLE), 7u);
}

TEST_F(RpSuper, TheOlderLookGetsEachFramesStep) {
    ready();
    port_rp_player_init();
    frame(true);
    for (int f = 1; f < 75; f++) frame();
    for (int f = 0; f < 5; f++) frame();
    port_rp_act_exit();
    for (int f = 0; f < 30; f++) frame();
    std::vector<int> want = {-1}; // the player set-up's normal palette
    for (int s = -75; s <= -1; s++) {
        if (s == -36 || s == -31 || s == -30)
            want.push_back(7);
        else if (s >= -27)
            want.push_back((s + 27) >> 2);
        else
            want.push_back(-2);
    }
    for (int old = 27; old >= 2; old--) want.push_back(old >> 2 & 7);
    want.push_back(-2);
    EXPECT_EQ(g_look, want);
}

// --- After-images ---------------------------------------------------------------------------

TEST_F(RpSuper, AfterImagesAreReadInsideTheirRing) {
    constexpr u32 CURSOR = 0x060A809Cu;
    for (u32 index = 0; index < 32; index += 4)
        for (u16 divider : {0, 1}) {
            ready();
            wk_hero();
            frame(true);
            wk_pw16(PLAYER_REC_HOMING, 1);
            wk_pw16(PLAYER_REC_SCREEN_X, 4100);
            wk_pw16(PLAYER_REC_SCREEN_Y, 333);
            mem_w16(GT_camera_rec.addr, 3900);
            mem_w16(GT_camera_rec.addr + 2, 200);
            mem_w16(0x0609809Cu, divider);
            const u32 idx = (index + 4) & 31;
            const u32 shown = divider == 0 ? idx : (idx + 16) & 31;
            // Only the entry meant carries a position; the index word after the ring is
            // never one.
            for (u32 e = 0; e < 32; e += 4) mem_w32(GT_player_trail.addr + e, 0);
            mem_w16(GT_player_trail.addr + shown, static_cast<u16>(4000 + shown));
            mem_w16(GT_player_trail.addr + shown + 2, static_cast<u16>(300 + shown));
            mem_w16(GV_player_trail_index.addr, static_cast<u16>(index));
            reg_set_l(CURSOR, GT_sprite_table.addr + 16);
            port_rp_super_trail();
            // The same pieces as the hero's frame drawn at the entry's place on the screen.
            const u32 ref = GT_sprite_table.addr + 512;
            const u32 ref_end =
                player_frame_sprites(ref, 4000 + shown - 3900 + 128, 300 + shown - 200 + 128);
            ASSERT_GT(ref_end, ref);
            EXPECT_EQ(reg_l(CURSOR), GT_sprite_table.addr + 16 + (ref_end - ref))
                << index << " " << divider;
            for (u32 b = 0; b < ref_end - ref; b++)
                ASSERT_EQ(mem_r8(GT_sprite_table.addr + 16 + b), mem_r8(ref + b))
                    << index << " " << b;
            EXPECT_EQ(mem_r16(GV_player_trail_index.addr), idx);
            EXPECT_EQ(mem_r16(GT_player_trail.addr + idx), 4100u);
            EXPECT_EQ(mem_r16(GT_player_trail.addr + idx + 2), 333u);
        }
    // No after-images without the homing dash, or outside the form.
    ready();
    wk_hero();
    mem_w16(GV_player_trail_index.addr, 8);
    for (u32 e = 0; e < 32; e += 4) mem_w32(GT_player_trail.addr + e, 0x10001000u);
    reg_set_l(CURSOR, GT_sprite_table.addr);
    frame(true);
    port_rp_super_trail();
    wk_pw16(PLAYER_REC_HOMING, 1);
    port_rp_act_exit();
    port_rp_super_trail();
    EXPECT_EQ(reg_l(CURSOR), GT_sprite_table.addr);
    EXPECT_EQ(mem_r16(GV_player_trail_index.addr), 8u);
}

// With homing_always on, the hero's sprite building leaves its own after-images to the form:
// the landed trail (16 bytes, index step 4 of 15) is not run while the form is on.
TEST_F(RpSuper, TheLandedTrailDoesNotRunInTheForm) {
    constexpr u32 CURSOR = 0x060A809Cu;
    settings_rec rec;
    settings_defaults(&rec);
    rec.homing_always = 1;
    settings_set_live_for_test(&rec);
    for (bool form : {false, true}) {
        ready();
        wk_hero();
        if (form) frame(true);
        wk_pw16(PLAYER_REC_HOMING, 1);
        mem_w16(GV_player_trail_index.addr, 20);
        for (u32 e = 0; e < 32; e += 4) mem_w32(0x06098014u + e, 0x10201000u);
        reg_set_l(CURSOR, GT_sprite_table.addr);
        G_Player_BuildSprites(0);
        int meshes = 0;
        for (u32 off = 0; off < 127 * 8; off += 8) meshes += port_sprite_mesh(off) != 0;
        EXPECT_EQ(meshes != 0, !form);
        // The form's ring steps by 4 of 32, the landed one of 16.
        EXPECT_EQ(mem_r16(GV_player_trail_index.addr), form ? 24u : 8u) << form;
    }
    settings_reset_for_test();
}

} // namespace
