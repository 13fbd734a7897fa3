// The following birds touching the world, one bird a frame in turn: catching freed birds,
// collecting lost rings, bursting items, and hazards that cut the flock at the bird touched.
// The candidates come from this frame's draw order, within 32 depth units of the bird.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/bird_records.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

// reg_cell_b(0): candidate
// reg_cell(2): bird
// reg_w(reg_cell_b(2)): margin
// reg_w(reg_cell_b(3)): class
// reg_w(reg_cell_b(14)): depth
// reg_w(reg_cell(3)): bcd carry
constexpr u32 RING_COUNT_BCD_LOW = 0x06098009u;
// GV_depth_entry_kind.addr: + 2 x the period
constexpr u32 CAND_MARGIN = 4, CAND_CLASS = 5, CAND_PROJ_X = 18, CAND_PROJ_Y = 20;
// Offset 20 has two names because records of two layouts are read: hazard_test takes it as
// CAND_PROJ_Y, touch_test as CAND_SCREEN_X. The record's class byte decides which test runs.
constexpr u32 CAND_SCREEN_X = 20, CAND_SCREEN_Y = 22, CAND_HAZARD_BYTE = 25;
constexpr u32 CAND_DESC = 48;
constexpr u16 SOUND_RING = 0x33, SOUND_CATCH = 0x38, SOUND_BURST = 0x9A, SOUND_HIT = 0x46;

u32 s_tested; // the tested bird's number

// Requests go to slot 0, so a later one in the same call replaces an earlier one: a bursting item
// that also hits the flock ends with SOUND_HIT.
void sound(u16 code) {
    mem_w16(gt_at(GT_sound_request, 0), code);
}

void free_object(u32 o) {
    // G_Twibbo_FindStray passes over slots whose x is 0, so clearing it takes the object out of
    // that search.
    mem_w32(o + SPROBJ_X, 0);
    mem_w16(o + SPROBJ_DEPTH, 0xFFFF);
    mem_w8(o + SPROBJ_FLAGS, 0);
}

// The flock is hit at the tested bird: it and every bird behind it are released.
int hazard_outcome(u32 o) {
    const u32 p = GT_player_rec.addr;
    if (gv_rd(GV_shield) != 0 || mem_r16(p + PLAYER_REC_HURT) != 0 ||
        mem_r16(p + PLAYER_REC_PATH) != 0 || static_cast<s8>(mem_r8(o + CAND_HAZARD_BYTE)) < 0)
        return 0;
    sound(SOUND_HIT);
    // The count owed is paid off by G_Twibbo_ReleaseOne, one bird a call from the tail. With five
    // birds and number 2 touched, 5 - 2 = 3 leave: 4, 3 and 2.
    gv_wr(GV_birds_to_release, static_cast<u16>(gv_rd(GV_bird_count) - s_tested));
    return 1;
}

int hazard_test(void) {
    const u32 b = reg_l(reg_cell(2)), o = reg_l(reg_cell_b(0));
    const s32 m = static_cast<s16>(reg_w(reg_cell_b(2)));
    const s32 k = static_cast<s16>(reg_w(reg_cell_b(3)));
    const s32 d = static_cast<s16>(reg_w(reg_cell_b(14)));
    const u32 desc = mem_r32(o + CAND_DESC);
    const s32 h = mem_rs16(b + BIRD_SCREEN_X) + 4096 - mem_rs16(o + CAND_PROJ_X) +
                  mem_rs16(desc + 4) + (40 - m);
    // The unsigned compare checks both ends at once, as a negative h wraps to a large value. A
    // margin of 8 allows offsets from -32 to 32.
    if (static_cast<u16>(h) > static_cast<u16>(2 * (40 - m))) return 0;
    const s32 v = mem_rs16(GT_camera_rec.addr + CAMERA_Y) + mem_rs16(b + BIRD_SCREEN_Y) + (d - 40) -
                  mem_rs16(o + CAND_PROJ_Y) + k - 8 + mem_rs16(desc + 6);
    // The class byte doubles as the vertical reach: k = 24 gives a window of 32, so offsets from
    // -16 to 16 count as a touch.
    if (static_cast<u16>(v) > static_cast<u16>(2 * k - 16)) return 0;
    return hazard_outcome(o);
}

void catch_bird(u32 o, u8 kind) {
    // A full flock of five or a running pickup delay leaves the object where it is, free to be
    // caught later.
    if (gv_rd(GV_bird_count) > 4 || gv_rd(GV_bird_pickup_delay) != 0) return;
    const u16 trail = gv_rd(GV_bird_trail_offset);
    const u32 r = GT_bird_records.addr + trail;
    mem_w16(r + BIRD_ATTR, mem_r16(o + SPROBJ_ATTR));
    mem_w8(r + BIRD_KIND, kind);
    mem_w32(r + BIRD_VEL_Z, 0);
    // The 0xFF makes the height negative, which second_pass in birds.cpp takes as the sign to
    // start the bird at the path's recorded height. The depth of -1 likewise makes
    // G_Twibbo_BuildSprites add a depth entry.
    mem_w8(r + BIRD_Z, 0xFF);
    mem_w16(r + BIRD_DEPTH, 0xFFFF);
    // Offset and count must move together, since G_Twibbo_ReleaseOne steps both back to find the
    // last bird.
    gv_wr(GV_bird_trail_offset, static_cast<u16>(trail + BIRD_REC_SIZE));
    gv_wr(GV_bird_count, static_cast<u16>(gv_rd(GV_bird_count) + 1));
    sound(SOUND_CATCH);
    free_object(o);
}

int touch_test(void) {
    const u32 b = reg_l(reg_cell(2)), o = reg_l(reg_cell_b(0));
    const s32 cam_x = mem_rs16(GT_camera_rec.addr), cam_y = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    const s32 h = mem_rs16(b + BIRD_SCREEN_X) + 4096 - cam_x - mem_rs16(o + CAND_SCREEN_X) + 24;
    if (static_cast<u16>(h) > 32) return 0;
    const s32 v = mem_rs16(o + SPROBJ_DEPTH) - mem_rs16(b + BIRD_DEPTH) +
                  mem_rs16(b + BIRD_SCREEN_Y) - mem_rs16(o + CAND_SCREEN_Y) + 16;
    if (static_cast<u16>(v) > 32) return 0;
    const u8 kind = mem_r8(o + SPROBJ_KIND);
    const s32 ox = mem_rs16(o + CAND_SCREEN_X), oy = mem_rs16(o + CAND_SCREEN_Y);
    if (kind == 0) {
        reg_set_w(reg_cell(3), 0);
        // The low byte goes first, with the carry cell cleared; adding 0 to the high byte then
        // takes in just the carry, so 0199 becomes 0200. The binary count is kept in step below.
        mem_w8(RING_COUNT_BCD_LOW, static_cast<u8>(G_Conv_Abcd(1, mem_r8(RING_COUNT_BCD_LOW))));
        const u32 high = GV_ring_count_bcd.addr;
        mem_w8(high, static_cast<u8>(G_Conv_Abcd(0, mem_r8(high))));
        gv_wr(GV_ring_count, static_cast<s16>(gv_rd(GV_ring_count) + 1));
        mem_w16(gt_at(GT_ring_sparkle_request, 0), 4);
        mem_w16(gt_at(GT_ring_sparkle_request, 1), static_cast<u16>(cam_x + ox - 8));
        mem_w16(gt_at(GT_ring_sparkle_request, 2), static_cast<u16>(cam_y + oy - 16));
        sound(SOUND_RING);
        free_object(o);
    } else if (kind <= 4) {
        catch_bird(o, kind);
    } else if (kind == 5) {
        mem_w16(gt_at(GT_hit_effect_request, 0), 4);
        mem_w16(gt_at(GT_hit_effect_request, 1), static_cast<u16>(cam_x + ox - 12));
        mem_w16(gt_at(GT_hit_effect_request, 2), static_cast<u16>(cam_y + oy - 16));
        free_object(o);
        sound(SOUND_BURST);
        return hazard_outcome(o);
    } else if (kind <= 127) {
        free_object(o);
    }
    return 0;
}

// Tests the candidate named by ref at depth measure d (its low byte against the margin); 1
// when the flock was hit.
int test_candidate(u16 ref, s32 measure, s32 d) {
    const u32 o = world_draw_ref_record(ref);
    if (gv_rd(GV_depth_entry_kind) == DRAW_CLASS_RING) return 0;
    const u8 m = mem_r8(o + CAND_MARGIN);
    // The measure is 32 less the depth distance, so a larger margin narrows the reach: with 8,
    // candidates up to 24 units away pass. A margin of 0 marks a record that cannot be touched.
    if (m == 0 || static_cast<s8>(measure & 0xFF) < static_cast<s32>(m)) return 0;
    const u8 k = mem_r8(o + CAND_CLASS);
    reg_set_l(reg_cell_b(0), o);
    reg_set_w(reg_cell_b(2), m);
    reg_set_w(reg_cell_b(3), k);
    reg_set_w(reg_cell_b(14), static_cast<u16>(d));
    return k == 0 ? touch_test() : hazard_test();
}

void search(void) {
    const u32 p = GT_player_rec.addr;
    const u16 count = gv_rd(GV_bird_count);
    if (count == 0 || gv_rd(GV_birds_to_release) != 0 || mem_rs16(p + PLAYER_REC_HURT) < 0 ||
        mem_r16(p + PLAYER_REC_INVINCIBLE) != 0)
        return;
    // The records have room for five; a divider of a longer period is not kept.
    if (count > BIRD_REC_MAX) return;
    // The word at 2 x count is the frame divider whose period is the flock's size, so with three
    // birds each has its turn every third frame.
    s_tested = mem_r16(GV_depth_entry_kind.addr + 2u * count);
    if (s_tested >= count) return;
    const u32 b = GT_bird_records.addr + BIRD_REC_SIZE * s_tested;
    reg_set_l(reg_cell(2), b);
    const s32 refs = static_cast<s16>(gv_rd(GV_draw_order_last)) + 1;
    if (refs <= 0) return;
    const u32 n =
        static_cast<u32>(refs) < DRAW_ORDER_REFS ? static_cast<u32>(refs) : DRAW_ORDER_REFS;
    const u32 order = gv_rd(GV_draw_order_ptr);
    u32 own = n;
    for (u32 i = 0; i < n; i++)
        if (world_draw_ref_record(mem_r16(order + 2 * i)) == b) {
            own = i;
            break;
        }
    // A bird missing from this frame's draw order has no neighbours to compare and is not tested.
    if (own == n) return;
    const s32 key = mem_rs16(b + BIRD_DEPTH);
    for (u32 i = own + 1; i < n; i++) {
        const u16 ref = mem_r16(order + 2 * i);
        // Depths fall along the list, so the walk can stop at the first entry 32 or more below the
        // bird. For a bird at 100, a candidate at 80 gives 12 and one at 68 ends the loop.
        const s32 d = mem_rs16(world_draw_ref_record(ref) + DRAWN_DEPTH) - key + 32;
        if (d <= 0) break;
        if (test_candidate(ref, d, d)) return;
    }
    for (u32 i = own; i-- > 0;) {
        const u16 ref = mem_r16(order + 2 * i);
        // Towards the front the distance is turned round: a candidate at 120 gives e = 12 as its
        // measure, while 64 - 12 = 52 is the same candidate depth - key + 32 that the other loop
        // passes.
        const s32 e = key + 32 - mem_rs16(world_draw_ref_record(ref) + DRAWN_DEPTH);
        if (e <= 0) return;
        if (test_candidate(ref, e, 64 - e)) return;
    }
}

} // namespace

// Modes 1 and 2 run a single test on whatever the caller left in the register cells, and mode 1 or
// a burst in mode 2 counts the release from the bird number of the last search.
void G_Twibbo_CheckCollisions(u32 mode) {
    if (mode == 0)
        search();
    else if (mode == 1)
        hazard_test();
    else if (mode == 2)
        touch_test();
}
