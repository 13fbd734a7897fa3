// The launch pad, the pop-up spring, the floor zapper and the grab ride: gimmicks that act on
// the hero's record directly.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"

namespace {

// Each gimmick advances its slot's animation, compares the hero's record with that slot, writes
// the reaction straight into the hero's record and then uploads the frame art. The animation step
// comes before the position tests, so they see the position already advanced. The pad and the
// spring share one throw routine, while the spring also rewrites its cell in the height map. The
// grab ride keeps a countdown in its slot and steers the hero through forced input.
constexpr u32 PTR_ZAPPER = 59; // obj_table_ptrs long 0x06089C10
constexpr u32 PTR_GRAB = 73;   // 0x06089C48
constexpr u32 PTR_PAD = 74;    // 0x06089C4C
constexpr u32 PTR_SPRING = 75; // 0x06089C50
static_assert(obj_table_ptr(PTR_ZAPPER) == 0x06089C10u);
static_assert(obj_table_ptr(PTR_GRAB) == 0x06089C48u);
static_assert(obj_table_ptr(PTR_SPRING) == 0x06089C50u);

constexpr u32 CELL = OBJ_SLOT_PARAMS;            // pad, spring, zapper: its map-cell offset
constexpr u32 SPRING_WORD = OBJ_SLOT_PARAMS + 2; // the spring cell's normal map word
// The ride's own use of the two parameter words: the timer is 0 when idle, and the position word
// is both where the animation starts on a grab and, zero or not, the choice of handle side.
constexpr u32 GRAB_TIMER = OBJ_SLOT_PARAMS;
constexpr u32 GRAB_POS = OBJ_SLOT_PARAMS + 2;
constexpr u32 CAMERA_LAUNCH = 0x06097E1Cu; // camera_rec +28
constexpr u16 PAD_BIAS = 23;
constexpr u16 SHIELD_IMMUNE = 0x46C0;
constexpr u16 PAD_NONE = 0x00FF;
constexpr u16 PAD_BUTTON = 0x00EF; // bit 4 pressed (active low)
constexpr s16 GRAB_FRAMES = 70;
constexpr s16 GRAB_BUTTON_FROM = 60;

// speed is a signed 16.16 value kept as its bit pattern. Negative is upward, although a larger Z
// position is higher.
struct launch {
    u32 speed;
    u16 sound, anim_pos;
};
constexpr launch PAD_LAUNCH = {0xFFF78000u, 0xB1, 0};     // -8.5
constexpr launch SPRING_LAUNCH = {0xFFF90000u, 0xAE, 32}; // -7.0

void throw_up(u32 s, const launch &l) {
    plr_w32(PLAYER_REC_VZ, l.speed);
    plr_w32(PLAYER_REC_LAUNCH_VZ, l.speed);
    // Both callers require a nonzero ground word, so clearing it keeps the next call from throwing
    // again until the hero has landed.
    plr_w16(PLAYER_REC_GROUND, 0);
    plr_w16(PLAYER_REC_JUMP_HELD, 0);
    plr_w16(PLAYER_REC_AIR_READY, 0);
    plr_w16(PLAYER_REC_ACTION, 0);
    plr_w16(PLAYER_REC_SLIPPERY, 0);
    plr_w16(PLAYER_REC_ANIM, 13);
    mem_w16(CAMERA_LAUNCH, 50);
    obj_sound(l.sound);
    mem_w16(s + OBJ_SLOT_ANIM_POS, l.anim_pos);
    port_homing_spring();
}

} // namespace

// Unlike the console, a cell offset off the map writes nothing: the spring's word would land
// in whatever follows the height map.
void obj_height_word_set(s32 offset, u16 word) {
    if (offset < 0 || offset >= static_cast<s32>(GT_height_map.count * GT_height_map.size)) return;
    mem_w16(GT_height_map.addr + static_cast<u32>(offset), word);
}

void G_Obj_LaunchPad(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_PAD));
    const u32 s = obj_current();
    // Only the cell is compared, not the height: a hero in the air over the pad still gets the
    // shadow grouping and depth bias, but the throw needs ground contact.
    if (plr_r16(PLAYER_REC_CELL) == mem_r16(s + CELL)) {
        plr_w16(PLAYER_REC_SHADOW_IN_GROUP, 1);
        mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(-mem_rs16(s + OBJ_SLOT_Z)));
        mem_w16(s + OBJ_DEPTH_BIAS, PAD_BIAS);
        if (plr_r16(PLAYER_REC_GROUND) != 0) throw_up(s, PAD_LAUNCH);
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_PopUpSpring(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_SPRING));
    const u32 s = obj_current();
    const s16 pz = plr_rs16(PLAYER_REC_Z), sz = mem_rs16(s + OBJ_SLOT_Z);
    const s16 cell = mem_rs16(s + CELL);
    const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
    if (pz < sz) {
        // The hero is below: the raised cell goes back down.
        if (pos == 26) {
            mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
            obj_height_word_set(cell, mem_r16(s + SPRING_WORD));
            obj_sound(0x7E);
        }
    } else {
        // The hero must be at least 16 above: with sz 40, pz 56 raises the cell and 55 does not.
        // The high byte counts height steps, so a normal word of 0x0205 becomes 0x0500;
        // SPRING_WORD stays untouched for the later restore.
        if (sz <= pz - 16 && pos == 10) {
            mem_w16(s + OBJ_SLOT_ANIM_POS, 16);
            // Three height steps up, and flat.
            obj_height_word_set(cell, static_cast<u16>((mem_r8(s + SPRING_WORD) + 3) << 8));
            obj_sound(0x52);
        }
        if (plr_r16(PLAYER_REC_CELL) == static_cast<u16>(cell)) {
            plr_w16(PLAYER_REC_SHADOW_IN_GROUP, 1);
            // Read back after any raise above. Raising zeroes this low byte, so a cell whose
            // normal word has it nonzero throws only while raised.
            const u8 slope = static_cast<u8>(obj_height_word(plr_rs16(PLAYER_REC_CELL)));
            if (plr_r16(PLAYER_REC_GROUND) != 0 && slope == 0) throw_up(s, SPRING_LAUNCH);
        }
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_FloorZapper(void) {
    // Sound and strike are tested on ticks only, otherwise a position held between ticks would
    // repeat the sound.
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(PTR_ZAPPER));
        const u32 s = obj_current();
        const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
        if (pos == 8) {
            obj_sound(0x42);
            port_homing_sfx(0);
        }
        // The mask drops the shield's blink bit, so 0xC6C0 and 0x46C0 both protect.
        if (pos > 27 && plr_r16(PLAYER_REC_HURT) == 0 && plr_r16(PLAYER_REC_GROUND) != 0 &&
            mem_r16(s + CELL) == plr_r16(PLAYER_REC_CELL) &&
            (gv_rd(GV_shield) & 0x7FFF) != SHIELD_IMMUNE) {
            plr_w16(PLAYER_REC_HURT, 0xFFFF);
            mem_w16(s + CELL, 0); // it strikes once
        }
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_GrabRide(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_GRAB));
    G_GrabRide_Update();
    G_Obj_UploadFrameArt();
}

void G_GrabRide_Update(void) {
    const u32 s = obj_current();
    const s32 x = mem_rs16(s + OBJ_SLOT_X), y = mem_rs16(s + OBJ_SLOT_Y);
    const bool other = mem_r16(s + GRAB_POS) != 0;
    const bool mirrored = (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) != 0;
    // The handle and the direction of the ride, by the pair of positions and the mirror.
    s32 hx = x, hy = y;
    // Angles run 0x800 to the turn. The facing target is stored negated: 0x0200 becomes 0xFE00, or
    // -512.
    u16 dir = 0x0400;
    if (!other && mirrored) {
        hx = x - 32;
        hy = y + 32;
        dir = 0x0200;
    } else if (other && !mirrored) {
        hy = y + 64;
        dir = 0x0000;
    } else if (other) {
        hx = x + 32;
        hy = y + 32;
        dir = 0x0600;
    }
    s16 t = mem_rs16(s + GRAB_TIMER);
    if (t == 0) {
        const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
        const s32 px = plr_rs16(PLAYER_REC_X), py = plr_rs16(PLAYER_REC_Y);
        // The grab window is 24 by 24, centred on the walk target: a handle at 100, 200 accepts x
        // 88 to 111 and y 156 to 179, around 100, 168.
        if (plr_r16(PLAYER_REC_GROUND) == 0 || gv_rd(GV_forced_input_frames) != 0 ||
            plr_r16(PLAYER_REC_BUSY) != 0 || plr_r16(PLAYER_REC_SKID) != 0 ||
            (pos != 0xB2 && pos != 0x56) || px < hx - 12 || px >= hx + 12 || py < hy - 44 ||
            py >= hy - 20)
            return;
        t = GRAB_FRAMES;
        obj_sound(0x5A);
        mem_w16(s + OBJ_SLOT_ANIM_POS, mem_r16(s + GRAB_POS));
        // A negative facing target: turn there without input (0 as -2048).
        plr_w16(PLAYER_REC_FACING_TARGET, static_cast<u16>(((0u - dir) & 0x07FF) | 0xF800));
        plr_w16(PLAYER_REC_WALK_X, static_cast<u16>(hx));
        plr_w16(PLAYER_REC_WALK_Y, static_cast<u16>(hy - 32));
        plr_w16(PLAYER_REC_WALK_Z, mem_r16(s + OBJ_SLOT_Z));
    }
    // The grabbing call counts too, so the first forced input goes out at 69. The button is held
    // back until 60, and after that until the facing matches.
    t = static_cast<s16>(t - 1);
    mem_w16(s + GRAB_TIMER, static_cast<u16>(t));
    if (t != 0) {
        const bool press = t <= GRAB_BUTTON_FROM && plr_r16(PLAYER_REC_FACING) == dir;
        obj_force_input(2, press ? PAD_BUTTON : PAD_NONE);
        if (plr_rs16(PLAYER_REC_CHARGE_TIMER) > 6) plr_w16(PLAYER_REC_CHARGE_TIMER, 6);
    } else {
        // The timer is now 0, so the slot can grab again once the start conditions hold; forced
        // input still running is one of the things that blocks it.
        obj_force_input(30, PAD_NONE);
        plr_w16(PLAYER_REC_CHARGE, 0);
        plr_w16(PLAYER_REC_WALK_X, 0);
    }
}
