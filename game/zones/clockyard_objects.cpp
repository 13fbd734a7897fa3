// Zone 7's door, shooter post and walker.
#include "game/records/program_records.h"
#include "game/zones/zones.h"

#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/move_surface.h"
#include "game/records/xlat_addrs.h"
#include "game/objects/sprobj.h"
#include "host/xlat.h"

namespace {

constexpr u32 PTR_FIRE_TABLE = 9; // obj_table_ptrs long 0x06089B48: the walker's four shots
constexpr u32 PTR_WALKER = 10;    // 0x06089B4C
constexpr u32 PTR_POST = 12;      // 0x06089B54
constexpr u32 PTR_DOOR = 14;      // 0x06089B5C
static_assert(obj_table_ptr(PTR_FIRE_TABLE) == 0x06089B48u);
static_assert(obj_table_ptr(PTR_WALKER) == 0x06089B4Cu);
static_assert(obj_table_ptr(PTR_POST) == 0x06089B54u);
static_assert(obj_table_ptr(PTR_DOOR) == 0x06089B5Cu);

constexpr u32 TEMPLATE_POST_SHOT = 7;    // sprobj_template_ptrs long 0x06089A10
constexpr u32 TEMPLATE_WALKER_SHOT = 12; // 0x06089A24
constexpr u32 TEMPLATE_POST_SHIELD = 13; // 0x06089A28: fired while the hero wears 0x46C0
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_WALKER_SHOT) == 0x06089A24u);
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_POST_SHIELD) == 0x06089A28u);

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));
static_assert(FRAME_DIVIDER_8 == gt_at(GT_frame_dividers, 6));
static_assert(FRAME_DIVIDER_32 == gt_at(GT_frame_dividers, 9));
// reg_w(reg_cell(0)): spawn x
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y

constexpr u16 ATTR_PALETTE = 0x6000;
constexpr u16 SOUND_DOOR = 118;
constexpr u16 SOUND_POST = 120;
constexpr u16 SOUND_WALKER = 154;

constexpr u32 DOOR_WANTED = OBJ_SLOT_PARAMS;   // written by the act script
constexpr u32 DOOR_SEEN = OBJ_SLOT_PARAMS + 2; // the state last acted on
constexpr u16 DOOR_TURN = 32;

constexpr u32 POST_SURFACE = OBJ_SLOT_PARAMS + 8; // byte offset of its move_surface, 0 none
constexpr u16 SHIELD_POST_SWAP = 0x46C0;
constexpr u32 SHOT_SPEED = 0x00020000u; // 2.0 units a frame

constexpr u32 WALKER_FIRE_STEP = OBJ_SLOT_PARAMS + 6; // 0, 12, 24, 36 into the fire table
// An entry is an X offset word, a Y offset word, then the X and Y speed longs: 2 + 2 + 4 + 4
// bytes.
constexpr u16 FIRE_ENTRY_SIZE = 12;
constexpr u16 WALKER_TURN = 66;

void sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}

// A sprite object from template long k at (x, z, y) with the given speeds; its address.
u32 shoot(u32 template_k, u16 x, u16 z, u16 y, u32 vz, u32 vx, u32 vy) {
    reg_set_w(reg_cell(0), x);
    reg_set_w(reg_cell_b(14), z);
    reg_set_w(reg_cell_b(2), y);
    reg_set_l(reg_cell_b(11), obj_data_ptr(gt_at(GT_sprobj_template_ptrs, template_k)));
    G_SprObj_Spawn();
    // The spawn leaves the new object's address in reg_cell_b(1), so the speeds can be written
    // only after the call.
    const u32 shot = reg_l(reg_cell_b(1));
    mem_w32(shot + SPROBJ_VEL_Z, vz);
    mem_w32(shot + SPROBJ_VEL_X, vx);
    mem_w32(shot + SPROBJ_VEL_Y, vy);
    return shot;
}

} // namespace

// The door acts on a change of the wanted word, not on its value: the seen word is brought level
// at once, so a request that stays in place turns the door and sounds once.
void G_Obj_ClockyardDoor(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_DOOR));
    const u32 s = obj_current();
    const u16 wanted = mem_r16(s + DOOR_WANTED);
    if (wanted != mem_r16(s + DOOR_SEEN)) {
        mem_w16(s + DOOR_SEEN, wanted);
        // The new position mirrors the old one about 16: 0 becomes 32, 10 becomes 22, and a second
        // turn brings each back. A position above 32 would wrap in 16 bits.
        mem_w16(s + OBJ_SLOT_ANIM_POS,
                static_cast<u16>(DOOR_TURN - mem_r16(s + OBJ_SLOT_ANIM_POS)));
        sound(SOUND_DOOR);
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_ClockyardShooterPost(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_POST));
    const u32 s = obj_current();
    const u16 x = mem_r16(s + OBJ_SLOT_X);
    const u16 z = mem_r16(s + OBJ_SLOT_Z);
    const u16 y = mem_r16(s + OBJ_SLOT_Y);
    // A shot needs animation frame 0 on show and the divider word at zero in the same frame, so a
    // change to the animation's timing also changes how often the post fires.
    if (mem_r16(s + OBJ_SLOT_FRAME_SHOWN) == 0 && mem_r16(FRAME_DIVIDER_8) == 0) {
        const bool mirrored = (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) != 0;
        // The mask drops the top bit, so 0x46C0 and 0xC6C0 both pick the shield template.
        const u32 k = (gv_rd(GV_shield) & 0x7FFF) == SHIELD_POST_SWAP ? TEMPLATE_POST_SHIELD
                                                                      : TEMPLATE_POST_SHOT;
        // The mirror bit picks the axis: a mirrored post fires along X, any other along Y. Either
        // way the shot starts 16 units out along its axis and 16 higher, as a smaller Z is higher.
        const u32 shot =
            mirrored
                ? shoot(k, static_cast<u16>(x + 16), static_cast<u16>(z - 16), y, 0, SHOT_SPEED, 0)
                : shoot(k, x, static_cast<u16>(z - 16), static_cast<u16>(y + 16), 0, 0, SHOT_SPEED);
        mem_w16(shot + SPROBJ_ATTR, mirrored ? 0x4ED8 : 0x46D8);
        sound(SOUND_POST);
    }
    // The post stands on its own moving surface; the layout's offset is used as given.
    const u16 surface = mem_r16(s + POST_SURFACE);
    if (surface != 0) {
        const u32 r = GT_move_surface.addr + surface;
        // Taking off half the size centres the 16-unit surface on the post: X 200 gives 192 to
        // 208. These words are rewritten every frame, so the surface follows the post.
        mem_w16(r + MOVE_SURFACE_X, static_cast<u16>(x - 8));
        mem_w16(r + MOVE_SURFACE_Z, static_cast<u16>(z + 40));
        mem_w16(r + MOVE_SURFACE_Y, static_cast<u16>(y - 8));
        mem_w16(r + MOVE_SURFACE_SIZE_X, 16);
        mem_w16(r + MOVE_SURFACE_SIZE_Y, 16);
        mem_w16(r + MOVE_SURFACE_STATE, 0);
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_ClockyardWalker(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_WALKER));
    const u32 s = obj_current();
    // A struck walker leaves early, without a walk, a shot or an art upload. Its attribute is kept
    // before the palette bits go in, or the kept copy would already hold them.
    if (obj_enemy_struck(s)) {
        port_pel_pal_keep(s + OBJ_SLOT_ATTR, ATTR_PALETTE);
        mem_w16(s + OBJ_SLOT_ATTR, mem_r16(s + OBJ_SLOT_ATTR) | ATTR_PALETTE);
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit);
        return;
    }
    // The walk comes before the shot, so when both dividers are zero the shot starts from the
    // position just walked to.
    if (mem_r16(FRAME_DIVIDER_2) == 0) {
        const u32 axis = (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) ? OBJ_SLOT_X : OBJ_SLOT_Y;
        obj_patrol_walk(s, axis, WALKER_TURN);
    }
    if (mem_r16(FRAME_DIVIDER_32) == 0) {
        const u16 step = mem_r16(s + WALKER_FIRE_STEP);
        const u32 entry = obj_data_ptr(obj_table_ptr(PTR_FIRE_TABLE)) + step;
        shoot(TEMPLATE_WALKER_SHOT, static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + mem_r16(entry)),
              static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) + 12),
              static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + mem_r16(entry + 2)), 0xFFFF0000u,
              mem_r32(entry + 4), mem_r32(entry + 8));
        sound(SOUND_WALKER);
        const u16 next = static_cast<u16>(step + FIRE_ENTRY_SIZE);
        // The step is a byte offset and the four entries end at byte 47: 24 + 12 = 36 is kept, 36
        // + 12 = 48 goes back to 0.
        mem_w16(s + WALKER_FIRE_STEP, next > 47 ? 0 : next);
    }
    G_Obj_UploadFrameArt();
}
