// Level objects of the boss fights: zone 2's solid boss block and its turret, zone 5's
// one-shot eruption and the boss bomb with its shadow; and the extra-sprite queue their
// shadows and zone 2's fireball share.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "game/records/move_surface.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

constexpr u32 PTR_TURRET = 35;   // obj_table_ptrs long 0x06089BB0: the turret's animation
constexpr u32 PTR_ERUPTION = 26; // 0x06089B8C
constexpr u32 PTR_BOMB = 28;     // 0x06089B94
static_assert(obj_table_ptr(PTR_TURRET) == 0x06089BB0u);
static_assert(obj_table_ptr(PTR_ERUPTION) == 0x06089B8Cu);
static_assert(obj_table_ptr(PTR_BOMB) == 0x06089B94u);
constexpr u32 TEMPLATE_TURRET_SHOT = 5; // sprobj_template_ptrs long 0x06089A08
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_TURRET_SHOT) == 0x06089A08u);

constexpr u32 BLOCK_SURFACE = OBJ_SLOT_PARAMS + 8; // u16 byte offset of its move_surface
constexpr u32 BLOCK_DEPTH_BIAS = OBJ_SLOT_PARAMS + 10;
constexpr s16 BLOCK_BIAS_BEHIND = -32;
constexpr u32 TURRET_COUNTER = OBJ_SLOT_PARAMS;
constexpr s16 TURRET_COUNTER_STEP = 64;
constexpr s16 TURRET_COUNTER_TOP = 1535;
constexpr u16 TURRET_SHOT_ATTR = 0x0126;
constexpr u16 SOUND_TURRET = 77;
constexpr u16 ERUPTION_END = 28;

// reg_w(reg_cell(0)): ; also the floor height
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y
// reg_cell_b(11): template
// reg_cell_b(1): new
// reg_cell_b(3): the bomb's Z integer word, then its fraction word
constexpr u8 SHADOW_CELLS = 4; // two tiles wide, one high
constexpr u16 SHADOW_BEHIND = 0x66E4;
constexpr u16 SHADOW_FRONT = 0xE6E4;

void empty_slot(u32 s) {
    mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
}

} // namespace

int obj_extra_sprite_queue(u16 y, u8 cells, u16 attr, u16 x) {
    const u16 len = gv_rd(GV_extra_sprites_len);
    // Unlike the console, an entry beyond the queue's room is left out instead of running
    // over what follows it.
    const u32 at = clist_at_offset(CLIST_EXTRA_SPRITES, len);
    if (!at) return 0;
    mem_w16(at + SPRITE_ENTRY_Y, y);
    mem_w8(at + SPRITE_ENTRY_CELLS, cells);
    mem_w8(at + SPRITE_ENTRY_LINK, 0);
    mem_w16(at + SPRITE_ENTRY_ATTR, attr);
    mem_w16(at + SPRITE_ENTRY_X, x);
    gv_wr(GV_extra_sprites_len, static_cast<u16>(len + SPRITE_ENTRY_SIZE));
    return 1;
}

void G_Obj_AshenkeepBossBlock(void) {
    const u32 s = obj_current();
    const s16 x = mem_rs16(s + OBJ_SLOT_X), z = mem_rs16(s + OBJ_SLOT_Z);
    const s16 y = mem_rs16(s + OBJ_SLOT_Y);
    const u32 m = GT_move_surface.addr + mem_r16(s + BLOCK_SURFACE);
    mem_w16(m + MOVE_SURFACE_X, static_cast<u16>(x - 8));
    mem_w16(m + MOVE_SURFACE_Z, static_cast<u16>(z - 1));
    mem_w16(m + MOVE_SURFACE_Y, static_cast<u16>(y - 1));
    mem_w16(m + MOVE_SURFACE_SIZE_X, 32);
    mem_w16(m + MOVE_SURFACE_SIZE_Y, 40);
    mem_w16(m + MOVE_SURFACE_STATE, 0);
    // No lower bound in X or Y: a player anywhere below and before the block's far corner
    // and under its top draws it behind him, as the console does.
    const u32 p = GT_player_rec.addr;
    const s32 px = mem_rs16(p + PLAYER_REC_X), py = mem_rs16(p + PLAYER_REC_Y);
    const s32 pz = mem_rs16(p + PLAYER_REC_Z);
    if (px - 23 < x && py - 31 < y && pz + 8 < z) {
        mem_w16(s + BLOCK_DEPTH_BIAS, static_cast<u16>(BLOCK_BIAS_BEHIND));
        mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(-z));
    }
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0);
}

void G_Obj_AshenkeepBossTurret(void) {
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(PTR_TURRET));
        const u32 s = obj_current();
        const s16 f = mem_rs16(s + OBJ_SLOT_FRAME_WANTED);
        if (f >= 0 && (f & 4) != 0) {
            const u32 a = obj_data_ptr(GV_sine_table_ptr.addr) + 0x740u +
                          static_cast<u32>(static_cast<s32>(static_cast<s16>(f * 8)));
            const s16 sn = mem_rs16(a), cs = mem_rs16(a - 0x600u);
            reg_set_w(reg_cell(0), static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + (sn >> 11) + 12));
            reg_set_w(reg_cell_b(14), static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) + 11));
            reg_set_w(reg_cell_b(2), static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + (cs >> 11)));
            reg_set_l(reg_cell_b(11),
                      obj_data_ptr(gt_at(GT_sprobj_template_ptrs, TEMPLATE_TURRET_SHOT)));
            G_SprObj_Spawn();
            const u32 shot = reg_l(reg_cell_b(1));
            mem_w16(shot + SPROBJ_ATTR, TURRET_SHOT_ATTR);
            mem_w32(shot + SPROBJ_VEL_Z, 0);
            mem_w32(shot + SPROBJ_VEL_X, static_cast<u32>(static_cast<s32>(sn) * 4));
            mem_w32(shot + SPROBJ_VEL_Y, static_cast<u32>(static_cast<s32>(cs) * 4));
            mem_w32(shot + SPROBJ_GRAVITY, 0);
            mem_w16(gt_at(GT_sound_request, 0), SOUND_TURRET);
            s16 c = static_cast<s16>(mem_r16(s + TURRET_COUNTER) + TURRET_COUNTER_STEP);
            if (c > TURRET_COUNTER_TOP) c = 0;
            mem_w16(s + TURRET_COUNTER, static_cast<u16>(c));
        }
    }
    G_Obj_UploadFrameArt();
}

void G_Boss_EmberdeepEruption(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_ERUPTION));
    const u32 s = obj_current();
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) == ERUPTION_END) empty_slot(s);
    G_Obj_UploadFrameArt();
}

void G_Obj_BossBomb(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_BOMB));
    const u32 s = obj_current();
    // The floor under it, its own height kept.
    mem_w16(reg_cell_b(3), mem_r16(s + OBJ_SLOT_Z));
    reg_set_w(reg_cell_b(3), mem_r16(s + OBJ_SLOT_Z + 2));
    G_Obj_SnapToGroundHeight();
    mem_w16(s + OBJ_SLOT_Z, mem_r16(reg_cell_b(3)));
    mem_w16(s + OBJ_SLOT_Z + 2, reg_w(reg_cell_b(3)));
    const s16 g = reg_sw(reg_cell(0));
    if (g >= 0) {
        const u16 wx = mem_r16(s + OBJ_SLOT_X), wy = mem_r16(s + OBJ_SLOT_Y);
        const s16 half = static_cast<s16>(static_cast<s16>(wx + wy) >> 1);
        const u16 y = static_cast<u16>(124 - g - mem_r16(GT_camera_rec.addr + CAMERA_Y) + half);
        const u16 x = static_cast<u16>((mem_r16(s + OBJ_SLOT_SCREEN_X) & 0x7FFF) - 8);
        const int cell = ((wy & 0xFFE0) >> 1) + (wx >> 8);
        const u32 b = static_cast<u32>(port_pel_behind(cell));
        const u32 m = mem_r32(GT_bit_masks.addr + 4u * ((wx >> 5) & 7u));
        obj_extra_sprite_queue(y, SHADOW_CELLS, (b & m) ? SHADOW_BEHIND : SHADOW_FRONT, x);
    }
    G_Obj_UploadFrameArt();
}
