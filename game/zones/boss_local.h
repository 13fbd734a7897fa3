// The boss acts' shared internals: level_work words through its cell, by offset, and the
// frame's sound request.
#pragma once

#include "game/zones/zones_local.h"

inline u16 zone_boss_w(u32 off) {
    return zone_w16(off);
}
inline s16 zone_boss_ws(u32 off) {
    return zone_ws16(off);
}
inline void zone_boss_set(u32 off, u16 v) {
    zone_set_w16(off, v);
}
inline void zone_boss_add(u32 off, s32 d) {
    zone_set_w16(off, static_cast<u16>(zone_w16(off) + d));
}
inline void zone_boss_sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}
