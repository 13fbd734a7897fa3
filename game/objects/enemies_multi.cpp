// The enemies made of several consecutive slots: the orbiting enemy with its satellite in the
// next slot, and the segmented enemy, a head followed by four body segments.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/xlat.h"

namespace {

constexpr u32 PTR_ORBIT = 84; // obj_table_ptrs long 0x06089C74: the orbiting enemy's sway
static_assert(obj_table_ptr(PTR_ORBIT) == 0x06089C74u);

constexpr u32 ORBIT_PAUSE = OBJ_SLOT_PARAMS;     // u16: ticks still to skip
constexpr u32 ORBIT_SPEED = OBJ_SLOT_PARAMS + 2; // s16: added to the angle each frame
constexpr u32 ORBIT_ANGLE = OBJ_SLOT_PARAMS + 4; // u16: even offset into the sine table
constexpr u16 ORBIT_TURN = 136;                  // a turn maps position p to 136 - p
constexpr s32 ORBIT_RADIUS = 48;
constexpr u16 ANGLE_MASK = 0x07FE;
constexpr s16 FRAME_MIRRORED = 400; // tables write a mirrored frame as the frame + 400

constexpr u32 HEAD_SIGNAL = OBJ_SLOT_PARAMS;      // word set by others; 0x0600 asks the sound
constexpr u32 HEAD_CLEARED = OBJ_SLOT_PARAMS + 2; // cleared when the head dies
constexpr u16 HEAD_SOUND_SIGNAL = 0x0600;
constexpr u16 SOUND_HEAD = 0x87;
constexpr u32 SEGMENTS = 4;

// Marks a following part as struck and out of contact; its own handler destroys it.
void strike_part(u32 part) {
    mem_w8(part + OBJ_SLOT_HIT, mem_r8(part + OBJ_SLOT_HIT) | 1);
    mem_w16(part + OBJ_SLOT_EXTENT_A, 0);
}

void orbit_anim_step(u32 s) {
    reg_set_l(reg_cell(2), obj_data_ptr(obj_table_ptr(PTR_ORBIT)));
    G_Obj_AnimAdvance();
    obj_enemy_mirror_from_frame(s);
}

// The sway: pauses of random length at the turning points, where it turns round or goes on.
void orbit_tick(u32 s) {
    const u16 pause = mem_r16(s + ORBIT_PAUSE);
    if (pause != 0) {
        mem_w16(s + ORBIT_PAUSE, static_cast<u16>(pause - 1));
        return;
    }
    const u16 r = obj_enemy_random(0) & 15;
    const u16 p = mem_r16(s + OBJ_SLOT_ANIM_POS);
    if (p == 64 || p == 134) {
        mem_w16(s + OBJ_SLOT_ANIM_POS, static_cast<u16>(ORBIT_TURN - p));
        mem_w16(s + ORBIT_PAUSE, r);
    } else if (p == 32 || p == 102) {
        mem_w16(s + ORBIT_PAUSE, r);
        if (static_cast<s16>(obj_enemy_random(2)) < 0)
            orbit_anim_step(s);
        else
            mem_w16(s + OBJ_SLOT_ANIM_POS, static_cast<u16>(ORBIT_TURN - p));
    } else {
        orbit_anim_step(s);
    }
}

} // namespace

void obj_enemy_mirror_from_frame(u32 s) {
    const s16 f = mem_rs16(s + OBJ_SLOT_FRAME_WANTED);
    u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
    if (f >= FRAME_MIRRORED) {
        mem_w16(s + OBJ_SLOT_FRAME_WANTED, static_cast<u16>(f - FRAME_MIRRORED));
        attr |= OBJ_ATTR_MIRROR;
    } else {
        attr &= static_cast<u16>(~OBJ_ATTR_MIRROR);
    }
    mem_w16(s + OBJ_SLOT_ATTR, attr);
}

// The satellite is the next slot whatever the layout put there; the image bounds the access
// (an enemy in the last slot writes into the words after the slot table).
void G_Obj_OrbitMekkit(void) {
    const u32 s = obj_current();
    const u32 satellite = s + OBJ_SLOT_SIZE;
    if (obj_tick() != 0) orbit_tick(s);
    if (obj_enemy_struck(s)) {
        strike_part(satellite);
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit);
        return;
    }
    const u16 angle = mem_r16(s + ORBIT_ANGLE);
    if (port_rp_orbit_park() == 0) {
        const s32 sn = obj_enemy_sine(angle);
        const s32 cs = obj_enemy_cosine(angle);
        mem_w16(satellite + OBJ_SLOT_X,
                static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + ((sn * ORBIT_RADIUS) >> 16)));
        mem_w16(satellite + OBJ_SLOT_Y,
                static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + ((cs * ORBIT_RADIUS) >> 16)));
        reg_set_l(reg_cell_b(11), satellite);
    }
    G_World_ToScreen();
    mem_w16(s + ORBIT_ANGLE, static_cast<u16>((angle + mem_r16(s + ORBIT_SPEED)) & ANGLE_MASK));
    G_Obj_UploadFrameArt();
}

// The four segments are the next four slots, addressed as the layout gives them.
void G_Obj_SegmentedMekkit_Head(void) {
    const u32 s = obj_current();
    if (obj_enemy_struck(s)) {
        for (u32 k = 1; k <= SEGMENTS; k++) strike_part(s + k * OBJ_SLOT_SIZE);
        mem_w16(s + HEAD_CLEARED, 0);
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit2);
        return;
    }
    if (mem_r16(s + HEAD_SIGNAL) == HEAD_SOUND_SIGNAL)
        mem_w16(gt_at(GT_sound_request, 0), SOUND_HEAD);
    G_Obj_UploadFrameArt();
}

void G_Obj_SegmentedMekkit_Body(void) {
    if (obj_enemy_struck(obj_current())) {
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit2);
        return;
    }
    G_Obj_UploadFrameArt();
}
