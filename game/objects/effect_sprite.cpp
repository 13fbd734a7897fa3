// The effect-sprite entries' round-robin allocation.
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/effect_sprite.h"

namespace {
constexpr u16 LAST_OFFSET = (EFFECT_SPRITE_COUNT - 1) * EFFECT_SPRITE_SIZE; // 180
}

// No test whether the entry is still in use: the sixteenth hand-out after one gives it again.
void G_EffectSprite_Alloc(void) {
    u16 n = static_cast<u16>(gv_rd(GV_effect_cursor) + EFFECT_SPRITE_SIZE);
    if (n > LAST_OFFSET + EFFECT_SPRITE_SIZE - 1) n = 0;
    gv_wr(GV_effect_cursor, n);
    reg_set_l(reg_cell_b(1), GT_effect_sprite.addr + n);
}
