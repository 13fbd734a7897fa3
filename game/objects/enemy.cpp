// What the enemies share: the hit test, the sine table, the random word, the turning rule, the
// facing frames; the bird release of a destroyed enemy and the simplest enemy.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

constexpr u32 PTR_SIMPLE = 85; // obj_table_ptrs long 0x06089C78: the simple enemy's animation
static_assert(obj_table_ptr(PTR_SIMPLE) == 0x06089C78u);

constexpr u16 ANGLE_MASK = 0x7FE;
constexpr u16 HALF_TURN = 0x400;
constexpr u32 COSINE_OFFSET = 0x200;

// reg_w(reg_cell(0)): spawn x
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y
constexpr u32 BIRD_TEMPLATE = 3; // the long at 0x06089A00
static_assert(gt_at(GT_sprobj_template_ptrs, BIRD_TEMPLATE) == 0x06089A00u);
constexpr s16 SPAWN_OFFSET_FULL = 20; // five birds a section, four tiles each
constexpr u16 BIRD_ATTR_BASE = 0xC7EC;
constexpr u32 BIRD_RISE = 0xFFFC0000u; // Z velocity -4.0: the bird starts upward
constexpr u16 PICKUP_DELAY = 30;
constexpr u32 CREATURE_BASE = 0x060A5D36u; // a listed enemy is its slot's address less this
constexpr u16 CREATURE_LIST_BYTES = 10;
constexpr u32 CREATURE_OVERFLOW_TEXT = 0x06043D68u; // "creature ptr overflow"

// The facing sector of an angle: 32 sectors of 64 angle units from 0x100, as 0, 4, ... 124.
u16 face_sector(u16 angle) {
    return static_cast<u16>(((angle - 256u) & 0x7C0u) >> 4);
}

void face(u32 s, u16 angle, int mirror_low, int mirror_64) {
    const u16 v = face_sector(angle);
    const u16 frame = v <= 64 ? v : static_cast<u16>(128 - v);
    const int mirror = v < 64 ? mirror_low : v == 64 ? mirror_64 : !mirror_low;
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, frame);
    const u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
    mem_w16(s + OBJ_SLOT_ATTR, mirror ? static_cast<u16>(attr | OBJ_ATTR_MIRROR)
                                      : static_cast<u16>(attr & ~OBJ_ATTR_MIRROR));
}

} // namespace

int obj_enemy_struck(u32 s) {
    const u8 hit = mem_r8(s + OBJ_SLOT_HIT);
    mem_w8(s + OBJ_SLOT_HIT, hit & 0xFE);
    return hit & 1;
}

s32 obj_enemy_sine(u16 angle) {
    return mem_rs16(obj_data_ptr(GV_sine_table_ptr.addr) + (angle & ANGLE_MASK));
}
s32 obj_enemy_cosine(u16 angle) {
    return mem_rs16(obj_data_ptr(GV_sine_table_ptr.addr) + (angle & ANGLE_MASK) + COSINE_OFFSET);
}

u16 obj_enemy_random(s32 offset) {
    return mem_r16(gv_rd(GV_random_cursor) + static_cast<u32>(offset));
}

u16 obj_enemy_turn(u16 angle, u16 target, u16 step) {
    if (angle == target) return angle;
    const u16 d = static_cast<u16>((angle - target) & ANGLE_MASK);
    const u16 a = d > HALF_TURN ? static_cast<u16>(angle + step) : static_cast<u16>(angle - step);
    return static_cast<u16>(a & ANGLE_MASK);
}

void obj_enemy_face_a(u32 s, u16 angle) {
    face(s, angle, 1, 1);
}
void obj_enemy_face_b(u32 s, u16 angle) {
    face(s, angle, 0, 0);
}
void obj_enemy_face_c(u32 s, u16 angle) {
    face(s, angle, 0, 1);
}

void G_Obj_DestroyMekkit_SpawnTwibbo(void) {
    const s16 offset = static_cast<s16>(gv_rd(GV_bird_spawn_offset));
    if (offset >= SPAWN_OFFSET_FULL) return;
    if (port_rp_challenge() != 0) return;
    const u32 s = obj_current();
    const s8 kind = static_cast<s8>(mem_r8(s + OBJ_SLOT_CLASS));
    if (kind == 0) return;
    reg_set_w(reg_cell(0), mem_r16(s + OBJ_SLOT_X));
    reg_set_w(reg_cell_b(14), mem_r16(s + OBJ_SLOT_Z));
    reg_set_w(reg_cell_b(2), mem_r16(s + OBJ_SLOT_Y));
    if (kind < 1 || kind > 4) return;
    const u32 count = gt_at(GT_bird_kind_counts, static_cast<u32>(kind - 1));
    mem_w8(count, static_cast<u8>(mem_r8(count) + 1));

    reg_set_l(reg_cell_b(11), obj_data_ptr(gt_at(GT_sprobj_template_ptrs, BIRD_TEMPLATE)));
    G_SprObj_Spawn();
    const u32 b = reg_l(reg_cell_b(1));
    mem_w32(b + SPROBJ_VEL_X, 0);
    mem_w32(b + SPROBJ_VEL_Y, 0);
    mem_w16(b + SPROBJ_ATTR, static_cast<u16>(BIRD_ATTR_BASE + offset));
    mem_w8(b + SPROBJ_KIND, static_cast<u8>(kind));
    mem_w32(b + SPROBJ_VEL_Z, BIRD_RISE);
    gv_wr(GV_bird_spawn_offset, static_cast<u16>(offset + 4));
    gv_wr(GV_bird_pickup_delay, PICKUP_DELAY);
    port_rp_twibbo_delay();

    // The list keeps the enemy removed when the act restarts. With the spawn offset's limit it
    // never holds more than five: a sixth entry is the game's own stop.
    const u16 len = gv_rd(GV_creature_list_len);
    mem_w16(GT_creature_list.addr + len, static_cast<u16>(s - CREATURE_BASE));
    const u16 next = static_cast<u16>(len + 2);
    gv_wr(GV_creature_list_len, next);
    if (static_cast<s16>(next) > static_cast<s16>(CREATURE_LIST_BYTES))
        G_Kor_FatalError(CREATURE_OVERFLOW_TEXT);
}

void G_Obj_Mekkit_Simple(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_SIMPLE));
    if (obj_enemy_struck(obj_current())) {
        G_Obj_DestroyMekkit2();
        return;
    }
    G_Obj_UploadFrameArt();
}

void obj_patrol_walk(u32 s, u32 axis, u16 turn) {
    const u16 dir = mem_r16(s + OBJ_PATROL_DIR);
    s16 c = mem_rs16(s + axis);
    bool at_bound = false;
    if (dir == 0) {
        c = static_cast<s16>(c + 1);
        if (c > mem_rs16(s + OBJ_PATROL_HIGH)) {
            c = mem_rs16(s + OBJ_PATROL_HIGH);
            at_bound = true;
        }
    } else {
        c = static_cast<s16>(c - 1);
        if (c < mem_rs16(s + OBJ_PATROL_LOW)) {
            c = mem_rs16(s + OBJ_PATROL_LOW);
            at_bound = true;
        }
    }
    mem_w16(s + axis, static_cast<u16>(c));
    if (!at_bound) return;
    mem_w16(s + OBJ_PATROL_DIR, static_cast<u16>(~dir));
    if (turn != 0)
        mem_w16(s + OBJ_SLOT_ANIM_POS, static_cast<u16>(turn - mem_r16(s + OBJ_SLOT_ANIM_POS)));
}
