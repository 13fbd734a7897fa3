// The proximity burst, the Lissajous mover and zone 6's machine.
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// Three separate slot routines, each run once a frame on the current slot with its state in the
// slot's parameter words. The burst waits for the hero, throws one piece a frame for four frames
// and turns into an explosion. The mover circles a centre point by sine and cosine. The machine
// animates its main piece, and the other pieces copy the frame that one shows.
constexpr u32 PTR_MACHINE = 56;      // obj_table_ptrs long 0x06089C04
constexpr u32 PTR_BURST = 65;        // 0x06089C28
constexpr u32 PTR_BURST_PIECES = 66; // 0x06089C2C: the burst_piece table
static_assert(obj_table_ptr(PTR_MACHINE) == 0x06089C04u);
static_assert(obj_table_ptr(PTR_BURST_PIECES) == 0x06089C2Cu);
constexpr u32 TEMPLATE_PIECE = 6; // sprobj_template_ptrs long 0x06089A0C
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_PIECE) == 0x06089A0Cu);
// GV_explosion_desc_b.addr: long: the second explosion's descriptor
constexpr u16 TYPE_EXPLOSION2 = 48;

// burst_piece: one thrown piece's speeds and sprite word (10 bytes, in the data file).
constexpr u32 BURST_PIECE_VX = 0;   // s32 16.16
constexpr u32 BURST_PIECE_VY = 4;   // s32 16.16
constexpr u32 BURST_PIECE_ATTR = 8; // u16: the piece's sprite word +48
constexpr u16 BURST_PIECE_SIZE = 10;

constexpr u32 BURST_COUNT = OBJ_SLOT_PARAMS;     // 0 armed, then 40, 30, 20, 10
// Lets different bursts use different sets of four records from the same table.
constexpr u32 BURST_GROUP = OBJ_SLOT_PARAMS + 2; // byte offset of its four records
constexpr u16 BURST_FIRST = 4 * BURST_PIECE_SIZE;
constexpr u16 BURST_REACH = 48;

constexpr u32 LISS_PHASE = OBJ_SLOT_PARAMS;
constexpr u32 LISS_SHIFT_X = OBJ_SLOT_PARAMS + 2; // byte
constexpr u32 LISS_SHIFT_Y = OBJ_SLOT_PARAMS + 3; // byte
constexpr u32 LISS_CENTRE_X = OBJ_SLOT_PARAMS + 4;
constexpr u32 LISS_CENTRE_Y = OBJ_SLOT_PARAMS + 6;
constexpr u32 LISS_STEP = OBJ_SLOT_PARAMS + 8;

constexpr u32 MACHINE_MAIN = OBJ_SLOT_PARAMS; // byte offset of the main piece, 0 = main

// The upper word of a sign-extended table entry shifted left (as a 32-bit value).
s32 upper_shifted(s32 v, u32 shift) {
    // A shift of s scales the entry by 2^s / 65536: 0x4000 with shift 8 gives 64, and -0x4000
    // gives -64. A shift of 32 or more is undefined in C++, so it is answered with 0.
    return shift >= 32 ? 0 : static_cast<s16>((static_cast<u32>(v) << shift) >> 16);
}

} // namespace

void G_Obj_ProximityBurst(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_BURST));
    const u32 s = obj_current();
    u16 n = mem_r16(s + BURST_COUNT);
    if (n == 0) {
        const u16 dx =
            static_cast<u16>(plr_r16(PLAYER_REC_X) - mem_r16(s + OBJ_SLOT_X) + BURST_REACH);
        const u16 dy =
            static_cast<u16>(plr_r16(PLAYER_REC_Y) - mem_r16(s + OBJ_SLOT_Y) + BURST_REACH);
        // Adding the reach first lets one unsigned test cover both sides. With the slot at X 200,
        // a hero at 152 gives 0 and one at 248 gives 96, both inside; 151 wraps to 65535 and is
        // outside. Height is not tested.
        if (dx > 2 * BURST_REACH || dy > 2 * BURST_REACH) {
            G_Obj_UploadFrameArt();
            return;
        }
        n = BURST_FIRST;
        mem_w16(s + BURST_COUNT, n);
    }
    // The count is also the byte offset just past the record to use, so the group's records are
    // read from last to first: offsets 30, 20, 10, 0.
    const u32 rec = obj_data_ptr(obj_table_ptr(PTR_BURST_PIECES)) + mem_r16(s + BURST_GROUP) + n -
                    BURST_PIECE_SIZE;
    const u32 piece =
        obj_spawn_from(gt_at(GT_sprobj_template_ptrs, TEMPLATE_PIECE), mem_r16(s + OBJ_SLOT_X),
                       mem_r16(s + OBJ_SLOT_Z), mem_r16(s + OBJ_SLOT_Y));
    // The low bits of the count vary the vertical speed: counts 40, 30, 20 and 10 give -3.5,
    // -3.125, -3.75 and -3.375 in 16.16. The unsigned subtraction wraps to the negative value.
    mem_w32(piece + SPROBJ_VEL_Z, (u32{n & 15u} << 12) - 0x40000u);
    mem_w32(piece + SPROBJ_VEL_X, mem_r32(rec + BURST_PIECE_VX));
    mem_w32(piece + SPROBJ_VEL_Y, mem_r32(rec + BURST_PIECE_VY));
    mem_w16(piece + SPROBJ_ATTR, mem_r16(rec + BURST_PIECE_ATTR));
    n = static_cast<u16>(n - BURST_PIECE_SIZE);
    mem_w16(s + BURST_COUNT, n);
    if (n != 0) {
        G_Obj_UploadFrameArt();
        return;
    }
    // The fourth piece is out: the slot goes on as an explosion.
    mem_w16(s + OBJ_SLOT_EXTENT_A, 0);
    // The count is 0 again, which this routine reads as armed, so the slot changes its type in the
    // same frame.
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    mem_w32(s + OBJ_SLOT_DESC, gv_rd(GV_explosion_desc_b));
    mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(s + OBJ_SLOT_TYPE, TYPE_EXPLOSION2);
    reg_set_l(reg_cell_b(11), s);
    G_World_ToScreen();
    obj_sound(0x59);
}

void G_Obj_LissajousMover(void) {
    const u32 s = obj_current();
    // The frame comes from a shared global, so movers using it stay in step, including those that
    // stand still.
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, gv_rd(GV_scenery_anim_frame));
    const s16 phase = mem_rs16(s + LISS_PHASE);
    // A negative phase stops the movement and leaves the position as it is.
    if (phase < 0) return;
    const u16 angle = static_cast<u16>(phase);
    const u8 sx = mem_r8(s + LISS_SHIFT_X), sy = mem_r8(s + LISS_SHIFT_Y);
    // A shift of 0 leaves this axis alone. With one axis the path is a line, with equal shifts a
    // circle, otherwise an ellipse.
    if (sx != 0)
        mem_w16(s + OBJ_SLOT_X, static_cast<u16>(mem_r16(s + LISS_CENTRE_X) +
                                                 upper_shifted(obj_enemy_sine(angle), sx)));
    if (sy != 0)
        mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(mem_r16(s + LISS_CENTRE_Y) +
                                                 upper_shifted(obj_enemy_cosine(angle), sy)));
    // The mask wraps the phase at 2048 and keeps it even and never negative, so a moving slot
    // cannot stop itself.
    mem_w16(s + LISS_PHASE, static_cast<u16>((angle + mem_r16(s + LISS_STEP)) & 0x07FE));
}

void G_Obj_CogworksMachine(void) {
    const u32 s = obj_current();
    const u16 main = mem_r16(s + MACHINE_MAIN);
    if (main != 0) {
        // The offset counts from slot 0, and since 0 means the main piece itself, a main piece in
        // slot 0 cannot be named by the others.
        const u32 m = obj_slot_addr(0) + main;
        reg_set_l(reg_cell_b(11), m);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, mem_r16(m + OBJ_SLOT_FRAME_SHOWN));
        return;
    }
    // The sound positions are tested only on a tick, so a position that stands still between ticks
    // does not repeat its sound on those frames.
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(PTR_MACHINE));
        const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
        if (pos == 0x14) obj_sound(0x52);
        if (pos == 0x32) obj_sound(0x7E);
    }
    G_Obj_UploadFrameArt();
}
