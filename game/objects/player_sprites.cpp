// The player's sprites: a stand-in until his frame art and sprites are built. It writes one
// off-screen entry and names it as his first piece, so that his reference, which never leaves
// the depth order, always names a chain end.
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "host/gvars.h"
#include "host/records/player_rec.h"
#include "host/records/sprite_table.h"
#include "host/regs.h"

void G_Player_BuildSprites(u32) {
    const u32 at = reg_l(SPRITE_TABLE_WRITE_CELL);
    if (!world_sprite_append(16, 0, 0xFF, 0, 16)) return;
    mem_w16(GT_player_rec.addr + PLAYER_REC_SPRITE_OFFSET,
            static_cast<u16>(at - GT_sprite_table.addr));
}
