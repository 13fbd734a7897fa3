// Shared record layouts agree with the names list and keep their fields inside the record.
#include "game/records/gvars.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "game/world/sprscript.h"

#include <gtest/gtest.h>

namespace {

static_assert(GT_player_rec.size == PLAYER_REC_SIZE && GT_player_rec.count == 1);
static_assert(GT_obj_slot.size == OBJ_SLOT_SIZE && GT_obj_slot.count == OBJ_SLOT_COUNT);
static_assert(GT_sprobj.size == SPROBJ_SIZE && GT_sprobj.count == SPROBJ_COUNT);
static_assert(GT_sprite_table.size == SPRITE_ENTRY_SIZE);
static_assert(GT_sprite_table.addr + SPRITE_TABLE_USED * SPRITE_ENTRY_SIZE == SPRITE_TABLE_END);

TEST(Records, FieldsLieInsideTheirRecords) {
    // The last field of each record with its width.
    EXPECT_LE(PLAYER_REC_ANIM + 2, PLAYER_REC_SIZE);
    EXPECT_LE(OBJ_SLOT_DESC + 4, OBJ_SLOT_SIZE);
    EXPECT_LE(OBJ_SLOT_PARAMS + 6 * 2, OBJ_SLOT_DESC);
    EXPECT_LE(SPROBJ_LIFETIME + 2, SPROBJ_SIZE);
    EXPECT_LE(SPRITE_ENTRY_X + 2, SPRITE_ENTRY_SIZE);
    EXPECT_LE(SPRSCRIPT_ENTRY_BOX + 4 * 2, SPRSCRIPT_ENTRY_SIZE);
    // The death word is the one the main flow reads at its console address.
    EXPECT_EQ(GT_player_rec.addr + PLAYER_REC_DEATH, 0x060A44B0u);
    EXPECT_EQ(GT_player_rec.addr + PLAYER_REC_Z, 0x060A4478u);
}

} // namespace
