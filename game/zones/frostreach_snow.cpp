// Zone 4's snow blocks: the act's blocks shown through the four pool slots 32 to 35 near the
// camera; a shown standing block breaks under the hero on the ground when he rolls or is in
// the super form, and a broken block's object is parked outside the world.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 POOL_FIRST = 32, POOL_SLOTS = 4;
constexpr u16 WIDTH = 384, HEIGHT = 272;
constexpr u16 ACTION_ROLL = 2;
// reg_cell_b(3): the last tag computed

bool standing(u32 entry) {
    return static_cast<u8>(zone_cell(mem_rs16(entry + SNOW_CELL))) == FR_KIND_HAZARD;
}

void note_tag(u32 entry) {
    reg_set_l(reg_cell_b(3), static_cast<u16>(entry - FR_SNOW_TAG_BASE));
}

// The projection's operand words are pushed around the call and popped into the longs that
// hold them, sign-extended.
void project(void) {
    reg_push16(reg_w(reg_cell_b(14)));
    reg_push16(reg_w(reg_cell(0)));
    reg_push16(reg_w(reg_cell(1)));
    G_World_ToScreen();
    reg_set_l(reg_cell(1), static_cast<u32>(static_cast<s32>(static_cast<s16>(reg_pop16()))));
    reg_set_l(reg_cell(0), static_cast<u32>(static_cast<s32>(static_cast<s16>(reg_pop16()))));
    reg_set_l(reg_cell_b(14), static_cast<u32>(static_cast<s32>(static_cast<s16>(reg_pop16()))));
}

void claim(u32 entry, u32 slot) {
    note_tag(entry);
    if (!standing(entry)) mem_w16(slot + OBJ_SLOT_Y, FR_PARKED_Y);
    project();
}

void shown(u32 entry, u32 slot) {
    note_tag(entry);
    if (!standing(entry)) {
        mem_w16(slot + OBJ_SLOT_Y, FR_PARKED_Y);
        return;
    }
    if (mem_r16(entry + SNOW_CELL) != reg_w(reg_cell_b(18))) return;
    if (zone_p16(PLAYER_REC_GROUND) == 0) return;
    if (!port_rp_super() && zone_p16(PLAYER_REC_ACTION) != ACTION_ROLL) return;
    if (!fr_cell_add(reg_sw(reg_cell_b(18)), FR_SNOW_LOWER)) return;
    zone_set_w16(lw4_debris_pos, mem_r16(slot + OBJ_SLOT_X));
    zone_set_w16(lw4_debris_pos + 2, mem_r16(slot + OBJ_SLOT_Z));
    zone_set_w16(lw4_debris_pos + 4, mem_r16(slot + OBJ_SLOT_Y));
    zone_set_w16(lw4_debris_count, 5);
    zone_set_w16(lw4_debris_art, FR_DEBRIS_ART);
    mem_w16(gt_at(GT_sound_request, 0), FR_SOUND_BREAK);
}

} // namespace

void G_Frostreach_SnowBlocks(void) {
    const zone_pool pool = {reg_l(reg_cell_b(1)),
                            static_cast<u32>(reg_w(reg_cell_b(13))) + 1u,
                            SNOW_SIZE,
                            POOL_FIRST,
                            POOL_SLOTS,
                            WIDTH,
                            HEIGHT,
                            static_cast<u32>(-FR_SNOW_TAG_BASE),
                            true,
                            claim,
                            shown};
    zone_pool_walk(pool);
}
