// Zone 1's effects: the water splash at the hero's feet and the swinging chains of act 2.
#include "game/world/world.h"
#include "game/zones/fernhollow_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

// Animates the splash sprites at the hero's feet, a five-link swinging chain and some streamed
// art. The splash keeps its countdown and position in level_work words, so it can finish where the
// hero left the water. The chain takes its first slot and sine table from register cells that have
// to be set before the call, and moves the slot cell on as it works.
constexpr u8 CELL_WATER = 0x55;
constexpr s16 SPLASH_STEPS = 7;
constexpr u16 SOUND_SPLASH = 0x6C;
constexpr u32 DIVIDER_TWO = 1, DIVIDER_THREE = 2, DIVIDER_FOUR = 3;
constexpr u32 SLOT_TYPE = 34;
constexpr u16 TYPE_LISSAJOUS = 8;
constexpr u16 STRIP_WORDS = 64;
constexpr u16 SLOT0_ART_DEST = 0xDDA0, STRIP_A_DEST = 0xDB80, STRIP_B_DEST = 0xDB00;
constexpr u32 CHAIN_LINKS = 5;
constexpr u32 SLOT_SIZE = 52;

// Chain words of the first slot, and a link's words.
constexpr u32 CHAIN_X = 6, CHAIN_ANGLE = 36, CHAIN_SPEED = 38, CHAIN_PIVOT_Y = 40,
              CHAIN_PIVOT_Z = 42;
constexpr u32 LINK_Z = 10, LINK_Y = 14, LINK_FRAME = 28;
constexpr u16 LINK_HIDDEN_Y = 20000, LINK_HIDDEN_FRAME = 60;
// reg_w(reg_cell_b(13)): angle

bool in_water(void) {
    const s16 cell = mem_rs16(GT_player_rec.addr + PLAYER_REC_CELL);
    reg_set_l(reg_cell_b(6), GT_height_map.addr + static_cast<u32>(static_cast<s32>(cell)));
    return (zone_cell(cell) & 0xFFu) == CELL_WATER;
}

void splash_pair(void) {
    const zone_random2 r = zone_random_pair();
    // One random pair serves both sprites, so they jitter together: the first lies 4 to 11 right
    // of the stored point, the second 8 further left.
    const u16 x = static_cast<u16>(zone_w16(FH_SPLASH_X) + (r.r1 & 7u) + 4);
    const u16 y = static_cast<u16>(zone_w16(FH_SPLASH_Y) + (r.r2 & 7u));
    const u8 phase = zone_divider_phase(DIVIDER_FOUR);
    zone_effect_sprite({x, y, 0xC6EC, 3, 2, phase, 8, 12});
    zone_effect_sprite({static_cast<u16>(x - 8), y, 0xCEEC, 3, 2, phase, 8, 12});
}

void splash_follow(void) {
    zone_set_w16(FH_SPLASH_X, mem_r16(GT_player_rec.addr + PLAYER_REC_SCREEN_X));
    zone_set_w16(FH_SPLASH_Y, mem_r16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y));
}

} // namespace

void G_Fernhollow_WaterSplash(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    const bool grounded = mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0;
    const bool water = in_water();
    // The countdown doubles as a state: -1 is airborne, 0 is no splash on the ground, above 0 a
    // splash is running. Coming from -1, a landing in water starts a splash even at zero speed;
    // from 0 he has to be moving.
    if (zone_ws16(FH_SPLASH_T) <= 0) {
        if (!grounded) {
            zone_set_w16(FH_SPLASH_T, 0xFFFF);
            return;
        }
        if (!water) {
            zone_set_w16(FH_SPLASH_T, 0);
            return;
        }
        if (zone_ws16(FH_SPLASH_T) == 0 && mem_r16(GT_player_rec.addr + PLAYER_REC_SPEED) == 0 &&
            mem_r16(GT_player_rec.addr + PLAYER_REC_SIDE_SPEED) == 0)
            return;
        mem_w16(gt_at(GT_sound_request, 0), SOUND_SPLASH);
        splash_follow();
        zone_set_w16(FH_SPLASH_T, SPLASH_STEPS);
    }
    if (zone_divider(DIVIDER_THREE) != 0) return;
    // Once he is in the air or off the water the position stays put, and the remaining steps play
    // out there.
    if (grounded && water) splash_follow();
    splash_pair();
    zone_set_w16(FH_SPLASH_T, static_cast<u16>(zone_ws16(FH_SPLASH_T) - 1));
}

void G_Fernhollow_SwingChain(void) {
    const u32 first = reg_l(reg_cell_b(11));
    const u16 speed = mem_r16(first + CHAIN_SPEED);
    if (speed == 0 || mem_r32(first + CHAIN_X) == 0) return;
    // The mask keeps an even byte offset into a table of 1024 two-byte steps a turn, so 0x200 is a
    // quarter turn. The stored angle is the first link's; the others are derived from it.
    u16 run = static_cast<u16>((mem_r16(first + CHAIN_ANGLE) + speed) & 0x7FEu);
    mem_w16(first + CHAIN_ANGLE, run);
    reg_set_w(reg_cell_b(13), run);
    const u32 sine = reg_l(reg_cell_b(6));
    const s32 pivot_y = mem_rs16(first + CHAIN_PIVOT_Y), pivot_z = mem_rs16(first + CHAIN_PIVOT_Z);
    const s32 cam_x = mem_rs16(GT_camera_rec.addr), cam_y = mem_rs16(GT_camera_rec.addr + 2);
    for (u32 i = 0; i < CHAIN_LINKS; i++) {
        const u32 s = first + SLOT_SIZE * i;
        const u16 a = static_cast<u16>((run + 0x200u) & 0x7FEu);
        // Half of the turn is shown: run 0x180 gives a = 0x380 and frame 56, while run 0x300 gives
        // 0x500 and the link is parked at the hidden position.
        if (a > 0x3FF) {
            mem_w16(s + LINK_FRAME, LINK_HIDDEN_FRAME);
            mem_w16(s + LINK_Y, LINK_HIDDEN_Y);
        } else {
            // The cosine is read a quarter turn further on. A 16-bit value times 128, shifted down
            // by 16, keeps the link within 64 units of the pivot on either axis.
            const s32 sn = mem_rs16(sine + a), cs = mem_rs16(sine + a + 0x200u);
            mem_w16(s + LINK_Y, static_cast<u16>(pivot_y + ((sn * 128) >> 16)));
            mem_w16(s + LINK_Z, static_cast<u16>(pivot_z + ((cs * 128) >> 16) - 24));
            mem_w16(s + LINK_FRAME, static_cast<u16>((a & 0x3C0u) / 16));
            const s32 x = mem_rs16(s + CHAIN_X), y = mem_rs16(s + LINK_Y);
            const s32 sx = x + 0x107A - y - cam_x;
            // The pivot's height is used, not the link's own, so this extra sprite does not follow
            // the link's rise and fall.
            const s32 sy = ((x + y) >> 1) - (cam_y + pivot_z) + 0x7C;
            const s32 m = port_wide_extra();
            if (sx > 111 - m && sx <= 448 + m && sy >= 112 && sy <= 352)
                zone_extra_sprite(static_cast<u16>(sy), 0x0400, 0xE6E0, static_cast<u16>(sx));
        }
        reg_set_l(reg_cell_b(11), s);
        G_World_ToScreen();
        // The next link trails by 0x40, wrapping below zero: 0x10 is followed by 0x7D0.
        run = static_cast<u16>((run - 0x40u) & 0x7FEu);
        reg_set_w(reg_cell_b(13), run);
    }
    reg_set_l(reg_cell_b(11), first + SLOT_SIZE * CHAIN_LINKS);
    reg_set_l(reg_cell(1), gv_rd(GV_extra_sprites_len));
}

void G_Fernhollow_StreamArt(void) {
    if (zone_divider(DIVIDER_TWO) != 0) return;
    const u32 s0 = zone_slot(0);
    reg_set_l(reg_cell_b(0), s0);
    if (mem_r16(s0 + SLOT_TYPE) == TYPE_LISSAJOUS)
        zone_slot_frame_art(s0, fh_ptr(FH_PTR_SLOT0_ANIM), SLOT0_ART_DEST);
    else
        reg_set_l(reg_cell(2), zone_table_long(fh_ptr(FH_PTR_SLOT0_ANIM)));
    const s16 offset = static_cast<s16>(gv_rd(GV_art_anim_offset));
    // Strip A wraps its offset every 1024 bytes, while strip B takes it whole and signed: 0x0480
    // reads at 0x080 in A and 0x480 in B.
    zone_dma_request(zone_table_long(zone_level_ptr(LEVEL_PTR_STRIP_A)) +
                         (static_cast<u16>(offset) & 0x3FFu),
                     STRIP_A_DEST, STRIP_WORDS);
    if (zone_divider(DIVIDER_TWO) != 0) return;
    zone_dma_request(zone_table_long(zone_level_ptr(LEVEL_PTR_STRIP_B)) +
                         static_cast<u32>(static_cast<s32>(offset)),
                     STRIP_B_DEST, STRIP_WORDS);
}
