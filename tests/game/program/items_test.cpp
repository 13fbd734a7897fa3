// Monitors, the bird container, the snowball and the balloon; hero medals; the special-stage
// entry rings with their deposits, requests and count display.
#include "game/runtime/port_calls.h"
#include "host/platform.h"
#include "game/records/bird_records.h"
#include "game/world/sprite_table.h"
#include "host/settings.h"
#include "game/records/gvars.h"
#include "tests/game/program/gimmick_rig.h"

namespace {

using namespace gimmick_rig;

// Counts calls to the bounce hook: index 1 for monitors, index 0 for the other boxes. The counters
// outlive a test, so SetUp zeroes them.
int s_bounces[2];
void count_bounce(int from_monitor) {
    s_bounces[from_monitor ? 1 : 0]++;
}

// Shared by the tests of the items and, through SpecialRings, by those of the entry rings. The
// bounce hook is replaced by a counter, so a test can tell that the port was told of a bounce and
// which sort of box caused it.
class Items : public GimmickRig {
  protected:
    void SetUp() override {
        GimmickRig::SetUp();
        s_bounces[0] = s_bounces[1] = 0;
        g_port_calls.port_homing_box_bounce = count_bounce;
        // The item template: kept while live, kind 6 (a picture whose word +54 is its frame).
        mem_w16(TEMPLATES + 32 * 4 + 10, 0x0106);
    }
    // The live settings are shared by the whole test program, so a changed homing setting has to
    // be put back before the next test.
    void TearDown() override {
        settings_reset_for_test();
        GimmickRig::TearDown();
    }
    // Starts from the platform's settings and changes one field, so the rest stay as they were.
    static void homing_always(int on) {
        settings_rec rec = *platform_settings();
        rec.homing_always = on ? 1 : 0;
        settings_set_live_for_test(&rec);
    }
    // Places a monitor holding the given item in slot k. The item word is also the animation frame
    // of the picture inside, so item 512 shows frame 512, and breaking the monitor requests the
    // item plus 128.
    static u32 monitor(u16 item, u32 k = 5) {
        wk_obj o;
        o.x = 0x0200'0000;
        o.y = 0x0300'0000;
        o.z = 0x0020'0000;
        o.attr = 0x0100;
        const u32 s = current(60, o, k);
        wk_item(k, item);
        return s;
    }
    // Slot word +40 is the picture's byte offset in the sprite-object table. It means something
    // once the monitor has run and spawned its picture, so call this after a step.
    static u32 item_obj(u32 s) { return GT_sprobj.addr + mem_r16(s + 40); }
};

// Runs the strike twice, with the hero in the air and on the ground. The item is handed over both
// times, but the bounce belongs to the airborne strike alone.
TEST_F(Items, MonitorKeepsItsPictureAliveAndHandsItsItemOver) {
    for (bool airborne : {true, false}) {
        SCOPED_TRACE(airborne);
        mem_fill(GT_sprobj.addr, 0, 4 * SPROBJ_SIZE);
        s_bounces[1] = 0;
        const u32 s = monitor(512);
        gv_wr(GV_sprobj_cursor, 30);
        step(G_Obj_Monitor);
        const u32 o = item_obj(s);
        EXPECT_EQ(mem_r16(o + SPROBJ_X), 0x1FCu);
        EXPECT_EQ(mem_r16(o + SPROBJ_Z), 0x23u);
        EXPECT_EQ(mem_r16(o + SPROBJ_Y), 0x303u);
        EXPECT_EQ(mem_r16(o + SPROBJ_ANIM_FRAME), 512u);
        // The lifetime is a mere 2 and the monitor renews it as it runs, so the picture doesn't
        // outlast the monitor that shows it.
        EXPECT_EQ(mem_r16(o + SPROBJ_LIFETIME), 2u);
        EXPECT_EQ(mem_rs16(surface(0)), 0x200 - 14);
        EXPECT_EQ(mem_rs16(surface(0) + 2), 0x20 + 24);
        EXPECT_EQ(mem_rs16(surface(0) + 4), 0x300 - 6);
        EXPECT_EQ(mem_r16(surface(0) + 12), 27u);
        EXPECT_EQ(mem_r16(surface(0) + 14), 21u);
        // The record names its owner by an address difference. The strike below follows this word
        // back to the slot, so a wrong value would mark something else.
        EXPECT_EQ(mem_r16(surface(0) + 16), static_cast<u16>(s - 0x060A5D0Eu));
        // The hero's strike: the byte the player code stores.
        mem_w8(obj_slot_addr(0) + (mem_r16(surface(0) + 16) & ~1u), 0xFF);
        // A depth other than 0xFFFF lets the monitor keep its present picture. The checks on that
        // picture after the strike depend on it.
        mem_w16(s + OBJ_SLOT_DEPTH, 4);
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        hero_at(0x200, 0x60, 0x300);
        wk_pw16(PLAYER_REC_GROUND, airborne ? 0 : 1);
        step(G_Obj_Monitor);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 10u);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 61u);
        // 512 + 128 = 640. The picture is now let go: it gets a speed of -2.5, its own gravity and
        // 60 frames to live.
        EXPECT_EQ(gv_rd(GV_item_request), 640u);
        EXPECT_EQ(gv_rd(GV_item_delay), 40u);
        EXPECT_EQ(mem_r32(o + SPROBJ_VEL_Z), 0xFFFD8000u);
        EXPECT_EQ(mem_r16(o + SPROBJ_LIFETIME), 60u);
        EXPECT_EQ(mem_r16(o + SPROBJ_GRAVITY + 2), 0x0C00u);
        EXPECT_EQ(wk_pr32(PLAYER_REC_VZ), airborne ? 0xFFFB0000u : 0u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), airborne ? 2u : 0u);
        EXPECT_EQ(s_bounces[1], airborne ? 1 : 0);
        // Broken, it only draws.
        gv_wr(GV_item_request, 0);
        // The request was cleared by hand, so if it stays 0 the broken monitor has not given its
        // item a second time.
        step(G_Obj_Monitor);
        EXPECT_EQ(gv_rd(GV_item_request), 0u);
    }
}

// With homing always on, item 384 shows and gives 256 instead. The monitor looks at the setting as
// it runs, so a change reaches a picture that already exists.
TEST_F(Items, TheHomingSettingChangesThePictureExceptInTheDemo) {
    homing_always(1);
    u32 s = monitor(384);
    step(G_Obj_Monitor);
    EXPECT_EQ(mem_r16(item_obj(s) + SPROBJ_ANIM_FRAME), 256u);
    mem_w16(s + OBJ_SLOT_DEPTH, 1); // drawn: no new picture
    homing_always(0);
    // Clearing the flags first proves that the change of frame sets bit 0x80 again.
    mem_w8(item_obj(s) + SPROBJ_FLAGS, 0);
    step(G_Obj_Monitor);
    EXPECT_EQ(mem_r16(item_obj(s) + SPROBJ_ANIM_FRAME), 384u);
    EXPECT_EQ(mem_r8(item_obj(s) + SPROBJ_FLAGS) & 0x80, 0x80);
    homing_always(1);
    mem_w16(s + 42, 0xFF00);
    // The monitor runs with 0xFF00 in word +42, which breaks it without a hero. The request of 384
    // is 256 + 128; the unchanged item would have given 512.
    step(G_Obj_Monitor);
    EXPECT_EQ(gv_rd(GV_item_request), 384u);
    // In the attract demo the item stays.
    gv_wr(GV_demo_mode, 1);
    // The homing setting is still on here, so it is the demo flag that keeps the item at 384.
    s = monitor(384);
    step(G_Obj_Monitor);
    EXPECT_EQ(mem_r16(item_obj(s) + SPROBJ_ANIM_FRAME), 384u);
    gv_wr(GV_demo_mode, 0);
}

// A depth of 3 keeps the picture, while 0xFFFF makes the monitor spawn another and forget the
// first.
TEST_F(Items, AMonitorPlacedAgainSpawnsANewPictureAndABadItemStaysInTheImage) {
    const u32 s = monitor(0);
    step(G_Obj_Monitor);
    const u32 first = item_obj(s);
    mem_w16(s + OBJ_SLOT_DEPTH, 3);
    step(G_Obj_Monitor);
    EXPECT_EQ(item_obj(s), first);
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF); // culled and placed again
    step(G_Obj_Monitor);
    EXPECT_NE(item_obj(s), first);
    EXPECT_EQ(mem_r16(first + SPROBJ_LIFETIME), 2u); // no longer renewed
    // Item 0xFFFF: handed over as the value the rules give, nothing outside the image.
    const u32 t = monitor(0xFFFF, 7);
    step(G_Obj_Monitor);
    mem_w16(t + 42, 0xFF00);
    step(G_Obj_Monitor);
    // 0xFFFF + 128 wraps in 16 bits to 0x007F, which is 127.
    EXPECT_EQ(gv_rd(GV_item_request), 127u);
    // Two monitors: the one updated last holds record 0.
    mem_w32(CUR, s);
    step(G_Obj_Monitor);
    EXPECT_EQ(mem_r16(surface(0) + 16), static_cast<u16>(s - 0x060A5D0Eu));
}

TEST_F(Items, TheBreakEffectIsPlacedInSlot63AtPosition14) {
    std::vector<u16> t(0x40, 0);
    wk_anim(obj_table_ptr(70), t);
    const u32 s = monitor(128);
    // One tick moves the animation from 12 to 14, the position at which the effect is placed.
    mem_w16(s + OBJ_SLOT_ANIM_POS, 12);
    mem_w16(s + OBJ_SLOT_DEPTH, 2);
    mem_w16(s + 40, 0);
    const u32 e = obj_slot_addr(63);
    // A leftover value, there to show that placing the effect resets the wanted frame to 0.
    mem_w16(e + OBJ_SLOT_FRAME_WANTED, 9);
    step(G_Obj_Monitor, 1);
    EXPECT_EQ(mem_r32(e + OBJ_SLOT_X), mem_r32(s + OBJ_SLOT_X));
    // The effect sits 8.0 higher in Z than the monitor; X is the same.
    EXPECT_EQ(mem_r32(e + OBJ_SLOT_Z), mem_r32(s + OBJ_SLOT_Z) + 0x80000u);
    EXPECT_EQ(mem_rs16(e + OBJ_SLOT_FRAME_SHOWN), -1);
    EXPECT_EQ(mem_r16(e + OBJ_SLOT_FRAME_WANTED), 0u);
    EXPECT_EQ(mem_r16(e + OBJ_SLOT_ATTR), 0x010Cu);
    EXPECT_NE(mem_r16(e + OBJ_SLOT_SCREEN_X), 0u);
}

TEST_F(Items, ContainerAndSnowballStandOnRecordFourAndBreakLikeEnemies) {
    // The container: its bird inside, kept alive, turning on the 3-frame divider.
    wk_obj o;
    o.x = 0x0200'0000;
    o.y = 0x0300'0000;
    o.z = 0x0020'0000;
    o.params[0] = 0x0003; // kind 3
    const u32 c = current(412, o, 8);
    // With this divider at 0 the bird inside turns in the very next step, so its direction becomes
    // 1.
    mem_w16(gt_at(GT_frame_dividers, 2), 0);
    step(G_Obj_TwibboContainer);
    const u32 in = GT_sprobj.addr + mem_r16(c + 40);
    EXPECT_EQ(mem_r8(in + SPROBJ_KIND), 3u);
    EXPECT_EQ(mem_r16(in + SPROBJ_ATTR), 0x4698u);
    EXPECT_EQ(mem_r16(in + SPROBJ_X), 0x1FFu);
    EXPECT_EQ(mem_r8(in + SPROBJ_DIR), 1u);
    EXPECT_EQ(mem_r16(in + SPROBJ_LIFETIME), 2u);
    EXPECT_EQ(mem_rs16(surface(4)), 0x200 - 15);
    EXPECT_EQ(mem_r16(surface(4) + 12), 30u);
    EXPECT_EQ(mem_r16(surface(4) + 16), static_cast<u16>(c - 0x060A5D0Eu));
    // The snowball takes record 4 over, its owner through the port's hook.
    const u32 b = current(240, o, 9);
    // The owner word must be the hook's answer as it stands. 0x1235 is odd, so it can't be
    // mistaken for the difference computed from an even slot address.
    port_calls_set_answer_for_test("port_rp_box_owner", 0x1235);
    step(G_Obj_Snowball);
    EXPECT_EQ(mem_rs16(surface(4)), 0x200 - 12);
    EXPECT_EQ(mem_r16(surface(4) + 12), 23u);
    EXPECT_EQ(mem_r16(surface(4) + 14), 17u);
    EXPECT_EQ(mem_r16(surface(4) + 16), 0x1235u);
    port_calls_reset_for_test();
    // The reset also undoes the hook that SetUp installed, so it goes back in before bounces are
    // counted.
    g_port_calls.port_homing_box_bounce = count_bounce;
    // Broken: the bounce, the palette step, the destruction (logged by the rig).
    for (u32 s : {c, b}) {
        log().clear();
        s_bounces[0] = 0;
        mem_w32(CUR, s);
        mem_w16(s + 42, 0xFF00);
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        hero_at(0x200, 0x50, 0x300);
        wk_pw16(PLAYER_REC_GROUND, 0);
        // The rig logs the destruction call, which lets the test tell the two apart: the container
        // ends in one routine and the snowball in another. The rest is the same for both,
        // including the hero's -5.0 bounce, counted at index 0 and not as a monitor's.
        step(s == c ? G_Obj_TwibboContainer : G_Obj_Snowball);
        ASSERT_EQ(log().size(), 1u);
        EXPECT_EQ(log()[0].what, s == c ? "destroy" : "destroy2");
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), 0x6000u);
        EXPECT_EQ(wk_pr32(PLAYER_REC_VZ), 0xFFFB0000u);
        EXPECT_EQ(s_bounces[0], 1);
    }
}

// The phase grows by 0x10 a step, from 0x0F0 to 0x100, and the height is 0x40 plus the sine at
// that phase shifted down by 12. A depth of 0xFFFF starts a popped balloon over at position 0.
TEST_F(Items, BalloonBobsPopsAndStartsAgainWhenPlaced) {
    wk_obj o;
    o.params[0] = 0x0F0;
    o.params[1] = 0x40;
    o.depth = 4;
    const u32 s = current(336, o);
    step(G_Obj_Balloon);
    EXPECT_EQ(mem_r16(s + 36), 0x100u);
    EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z), 0x40 + (mem_rs16(WK_SINE + 0x100) >> 12));
    // Bit 0 is the hit the balloon answers to. The other bit is set to show that it is left alone.
    mem_w8(s + OBJ_SLOT_HIT, 0x03);
    step(G_Obj_Balloon);
    EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 0x02u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 6u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 119u);
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    step(G_Obj_Balloon);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_EXTENT_A), 0x1616u);
}

// A medal is taken when the hero or a bird is in its cell and within a height window, both ends
// included: -40 to 6 for the hero, -28 to 6 for a bird. Each can take it alone, as the row with
// the hero at -41 and the bird at 0 shows.
TEST_F(Items, MedalsAreTakenWithinTheirHeightWindows) {
    struct row {
        bool hero_cell;
        s16 hero_dz; // hero Z minus medal Z
        bool bird_cell;
        s16 bird_dz;
        bool taken;
    } rows[] = {
        {true, 6, false, 0, true},    {true, 7, false, 0, false}, {true, -40, false, 0, true},
        {true, -41, false, 0, false}, {false, 0, true, 6, true},  {false, 0, true, -28, true},
        {false, 0, true, -29, false}, {true, -41, true, 0, true}, {false, 0, true, 7, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.hero_dz) + " " + std::to_string(r.bird_dz));
        gv_wr(GV_medal_count, 3);
        gv_wr(GV_bird_count, 0);
        wk_obj o;
        o.z = 0x0040'0000;
        o.params[0] = 0x0456;
        const u32 s = current(68, o);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8120);
        mem_w16(s + OBJ_SLOT_SCREEN_Y, 0xFF80);
        mem_w16(GT_camera_rec.addr, 0x10);
        hero_at(0x700, static_cast<s16>(0x40 + r.hero_dz), 0x700);
        // Cell 0x0458 or 0x0454 stands for being elsewhere. The height alone must not be enough.
        wk_pw16(PLAYER_REC_CELL, r.hero_cell ? 0x0456 : 0x0458);
        wk_bird(0, 1, 0x100, 0x100, static_cast<s16>(0x40 + r.bird_dz));
        mem_w16(gt_at(GT_bird_records, 0) + BIRD_CELL, r.bird_cell ? 0x0456 : 0x0454);
        step(G_Obj_VelkoMedal);
        EXPECT_EQ(gv_rd(GV_medal_count), r.taken ? 4 : 3);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), r.taken ? 0u : 0x8120u);
        if (!r.taken) continue;
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 104u);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), -1);
        EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 0)), 12u);
        // 0x10 + 0x8120 + 0x7F7C is 0x100AC, cut to 0x00AC. The last term cancels the 0x8000
        // carried in the screen word and takes off 0x84.
        EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 1)),
                  static_cast<u16>(0x10 + 0x8120 + 0x7F7C));
    }
}

// The tenth medal sets the count back to 0 and adds a continue, up to nine; at nine the medals are
// still reset. When port_rp_medal answers 1 the medal leaves its slot, but neither count changes
// and the plain sound is played.
TEST_F(Items, TheTenthMedalIsAContinueUpToNine) {
    struct row {
        s16 medals, continues;
        int rp;
        s16 want_medals, want_continues;
        u32 sounds;
    } rows[] = {
        {9, 2, 0, 0, 3, 0x00AC00ACu}, {9, 9, 0, 0, 9, 0x00AC00ACu}, {9, 8, 0, 0, 9, 0x00AC00ACu},
        {5, 2, 0, 6, 2, 0x00680000u}, {9, 2, 1, 9, 2, 0x00680000u},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.medals) + " " + std::to_string(r.continues) + " rp " +
                     std::to_string(r.rp));
        port_calls_set_answer_for_test("port_rp_medal", r.rp);
        gv_wr(GV_medal_count, r.medals);
        gv_wr(GV_continues, r.continues);
        wk_obj o;
        o.params[0] = 0x0100;
        const u32 s = current(68, o);
        hero_at(0x700, 0, 0x700);
        wk_pw16(PLAYER_REC_CELL, 0x0100);
        // Both sound words are compared as one long: 0x00AC in each for a continue, 0x0068 in the
        // first for a plain medal. Without the clearing, a second word from the row before would
        // spoil the check.
        mem_w32(GT_sound_request.addr, 0);
        mem_w32(CUR, s);
        G_Obj_VelkoMedal();
        EXPECT_EQ(gv_rd(GV_medal_count), r.want_medals);
        EXPECT_EQ(gv_rd(GV_continues), r.want_continues);
        EXPECT_EQ(mem_r32(GT_sound_request.addr), r.sounds);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0u);
        port_calls_reset_for_test();
    }
}

// --- Special-stage entry rings ------------------------------------------------------------
constexpr u32 GLYPHS = 0x0021F400u;
// One transfer. The defaulted comparison lets whole lists be checked at once, order included.
struct dma {
    u32 source;
    u16 dest;
    bool operator==(const dma &) const = default;
};
// The pending transfers of dma_request_table with their sources and destinations.
std::vector<dma> requests(void) {
    // An entry whose first word is 0 is free and is skipped. The source is the long at +2 and the
    // destination the word at +6.
    std::vector<dma> out;
    for (u32 k = 0; k < 16; k++) {
        const u32 e = gt_at(GT_dma_request_table, k);
        if (mem_r16(e) == 0) continue;
        out.push_back({mem_r32(e + 2), mem_r16(e + 6)});
    }
    return out;
}

// Adds the entry rings to the item fixture. Type 348 runs the Wexly object and deposits into count
// a; type 352 runs Drummlet and uses count b. Slot word +36 counts the hold down from 119, and
// word +38 is the phase of the rising count.
class SpecialRings : public Items {
  protected:
    void SetUp() override {
        Items::SetUp();
        // The digit pictures are found through this pointer, so the expected sources can be given
        // as GLYPHS plus 128 bytes per digit.
        mem_w32(0x0608A030u, GLYPHS);
        mem_w32(0x060A80F0u, GT_dma_request_table.addr);
        gv_wr(GV_partner_ring_count_a, 0);
        gv_wr(GV_partner_ring_count_b, 0);
        gv_wr(GV_special_stage_request, 0);
        gv_wr(GV_extra_sprites_len, 0);
    }
    static u32 partner(u16 type, u32 k = 5) {
        wk_obj o;
        o.x = 0x0400'0000;
        o.y = 0x0400'0000;
        o.attr = 0x0840; // mirrored: the bit is not part of the character
        const u32 s = current(type, o, k);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8100);
        mem_w16(s + OBJ_SLOT_SCREEN_Y, 0xFF70);
        return s;
    }
    // Chooses the object by its type and sets the current slot before each frame, so a test can
    // hold the hero for any number of frames.
    static void hold(u32 s, u16 type, int frames) {
        for (int f = 0; f < frames; f++) {
            mem_w32(CUR, s);
            step(type == 352 ? G_Obj_SpecialStageRing_Drummlet : G_Obj_SpecialStageRing_Wexly);
        }
    }
};

// The stage is requested by the deposit that takes a count from 49 or less to above it: 45 + 10 =
// 55 does, 39 + 10 = 49 doesn't, and 50 + 10 doesn't because the count was already past. The
// request is 1 for type 348 and 2 for type 352.
TEST_F(SpecialRings, DepositsPastFortyNineRequestTheStageOnce) {
    struct row {
        u16 type;
        s16 before, rings;
        u16 request;
    } rows[] = {
        {348, 45, 10, 1}, {352, 45, 10, 2}, {348, 50, 10, 0}, {348, 39, 10, 0}, {352, 0, 49, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " " + std::to_string(r.before) + " + " +
                     std::to_string(r.rings));
        gv_wr(r.type == 352 ? GV_partner_ring_count_b : GV_partner_ring_count_a, r.before);
        // The other partner's count is set to 7 and must still be 7 after the deposit.
        gv_wr(r.type == 352 ? GV_partner_ring_count_a : GV_partner_ring_count_b, 7);
        gv_wr(GV_special_stage_request, 0);
        gv_wr(GV_ring_count, r.rings);
        gv_wr(GV_ring_count_bcd, 0x10);
        const u32 s = partner(r.type);
        hero_at(0x400 - 8, 0x20, 0x408);
        hold(s, r.type, 1);
        EXPECT_EQ(mem_r16(s + 36), 119u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0x400u - 16);
        EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Y), 0x400u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Z), 0x20u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0xF900u);
        EXPECT_EQ(gv_rd(r.type == 352 ? GV_partner_ring_count_b : GV_partner_ring_count_a),
                  r.before + r.rings);
        EXPECT_EQ(gv_rd(r.type == 352 ? GV_partner_ring_count_a : GV_partner_ring_count_b), 7);
        // The deposit was added on the first frame, but the hero's own rings are cleared later: 69
        // more frames bring the counter from 119 to 50, where both ring counts are 0 and the sound
        // is requested.
        hold(s, r.type, 69);
        EXPECT_EQ(mem_r16(s + 36), 50u);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 176u);
        EXPECT_EQ(gv_rd(GV_ring_count), 0);
        EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0u);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000200FFu);
        hold(s, r.type, 50);
        EXPECT_EQ(mem_r16(s + 36), 0u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0u);
        EXPECT_EQ(gv_rd(GV_special_stage_request), r.request);
        // A requested stage keeps the input held for 100 frames. Otherwise the 2 frames renewed
        // during the hold are left to run out.
        EXPECT_EQ(gv_rd(GV_forced_input_frames), r.request ? 100 : 2);
    }
}

// Each case has one thing against the catch: no rings, no ground under the hero, or an X offset of
// 9, one unit further than the other two cases use.
TEST_F(SpecialRings, NoRingsOrInTheAirIsNotCaught) {
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        gv_wr(GV_ring_count, c == 0 ? 0 : 5);
        const u32 s = partner(348);
        hero_at(c == 2 ? 0x400 + 9 : 0x400 + 8, 0, 0x400 - 8);
        if (c == 1) wk_pw16(PLAYER_REC_GROUND, 0);
        hold(s, 348, 1);
        EXPECT_EQ(mem_r16(s + 36), 0u);
    }
}

// Digit 10 is the blank. 40 is drawn as blank, 4, 0, while 105 keeps its inner zero. What is drawn
// is limited to 0 to 999, so 1010 shows 999 and -97 shows a single 0, but the stored count isn't
// limited.
TEST_F(SpecialRings, TheCountIsDrawnWithoutLeadingZerosAndLimitedToThreeDigits) {
    struct row {
        s16 before, rings;
        u16 h, t, u;
    } rows[] = {
        {0, 7, 10, 10, 7},  {30, 10, 10, 4, 0},   {100, 5, 1, 0, 5},
        {990, 20, 9, 9, 9}, {-100, 3, 10, 10, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.before) + " + " + std::to_string(r.rings));
        // Transfers queued by the row before would otherwise be listed along with this row's
        // three.
        mem_fill(GT_dma_request_table.addr, 0, 16 * GT_dma_request_table.size);
        gv_wr(GV_partner_ring_count_a, r.before);
        gv_wr(GV_ring_count, r.rings);
        const u32 s = partner(348);
        hero_at(0x400, 0, 0x400);
        hold(s, 348, 1);
        EXPECT_EQ(mem_r32(CUR), s);
        // The digits use characters from 26 past the ring's own, 0x40. The mirror bit in its
        // attribute must not leak into this number.
        const u16 k = 0x40 + 26;
        EXPECT_EQ(requests(),
                  (std::vector<dma>{{GLYPHS + 128u * r.h, static_cast<u16>(k * 32)},
                                    {GLYPHS + 128u * r.t, static_cast<u16>(k * 32 + 64)},
                                    {GLYPHS + 128u * r.u, static_cast<u16>(k * 32 + 128)}}));
        EXPECT_EQ(gv_rd(GV_partner_ring_count_a), r.before + r.rings); // the count itself kept
    }
}

// The phase starts at 2 and grows by 12 a frame. The frames at 2, 14 and on to 506 make 43, and
// the next value, 518, ends the display with 0.
TEST_F(SpecialRings, TheCountRisesOverTheRingForFortyThreeFrames) {
    gv_wr(GV_ring_count, 3);
    const u32 s = partner(352);
    hero_at(0x400, 0, 0x400);
    hold(s, 352, 70);
    EXPECT_EQ(mem_r16(s + 38), 2u + 12u);
    int shown = 1;
    while (mem_r16(s + 38) != 0) {
        // Each frame adds its sprites at the end of the list. Emptying it puts the three digits
        // back at the start, and the length of 24 means three entries of 8 bytes.
        gv_wr(GV_extra_sprites_len, 0);
        // The phase is read before the frame, because the sprites are drawn with this value and
        // the frame then advances it.
        const u16 phase = mem_r16(s + 38);
        hold(s, 352, 1);
        ASSERT_EQ(gv_rd(GV_extra_sprites_len), 24u);
        const s16 sine = mem_rs16(WK_SINE + phase + 1022);
        const u32 e = GT_extra_sprites.addr;
        EXPECT_EQ(mem_r16(e + SPRITE_ENTRY_Y), static_cast<u16>(0x90 + (sine >> 9) - 30));
        EXPECT_EQ(mem_r16(e + SPRITE_ENTRY_X), 0x100u - 12);
        EXPECT_EQ(mem_r16(e + 8 + SPRITE_ENTRY_ATTR), 0x40u + 26 + 2);
        EXPECT_EQ(mem_r16(e + 16 + SPRITE_ENTRY_X), 0x100u + 4);
        EXPECT_EQ(mem_r8(e + SPRITE_ENTRY_CELLS), 1u);
        shown++;
        // Stops the loop if the phase should fail to return to 0.
        ASSERT_LT(shown, 100);
    }
    EXPECT_EQ(shown, 43);
}

// A step normally adds 2 to the position; at certain positions a random word may pick a jump. Type
// 348 at 28 goes to 36 for words up to 0x6000 and otherwise to 30. Type 352 at 0 goes to 20 below
// 0x6000, to 48 up to 0x8000, and to 2 above that. While the hero is held the word doesn't matter:
// 0xFFFF at 28 still leads to 36.
TEST_F(SpecialRings, PartnersJumpInTheirAnimationByTheRandomWord) {
    struct row {
        u16 type, pos, random;
        bool held;
        u16 want;
    } rows[] = {
        {348, 28, 0x6000, false, 36}, {348, 28, 0x6001, false, 30}, {348, 28, 0xFFFF, true, 36},
        {348, 62, 0x7FFF, false, 70}, {348, 62, 0x8000, false, 64}, {352, 0, 0x5FFF, false, 20},
        {352, 0, 0x6000, false, 48},  {352, 0, 0x8000, false, 48},  {352, 0, 0x8001, false, 2},
        {352, 0, 0x8001, true, 20},   {352, 86, 0x7FFF, false, 94}, {352, 86, 0x8000, true, 94},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " at " + std::to_string(r.pos) + " r " +
                     std::to_string(r.random));
        // Without rings no catch can start, so word +36 keeps the value the row gives it.
        gv_wr(GV_ring_count, 0);
        const u32 s = partner(r.type);
        mem_w16(s + OBJ_SLOT_ANIM_POS, r.pos);
        mem_w16(s + 36, r.held ? 30 : 0);
        wk_random_words({r.random});
        mem_w32(CUR, s);
        step(r.type == 352 ? G_Obj_SpecialStageRing_Drummlet : G_Obj_SpecialStageRing_Wexly, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), r.want);
    }
}

} // namespace
