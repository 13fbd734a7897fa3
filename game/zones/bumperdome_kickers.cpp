// Zone 3's floor kickers: one check over a table per act. A kicker is the triangular half of
// a 64-unit square; the hero running into it is kicked straight along its main axis or off
// its slanted face, once per visit.
#include "game/zones/bumperdome_local.h"

namespace {

constexpr u16 SIDE = 64;
constexpr s16 KICK_HEIGHT = 16;
constexpr u32 STRAIGHT = 0x00050000u, PLUS = 0x00040000u, MINUS = 0xFFFC0000u;

struct kicker {
    bool main_x;      // the main offset p runs along X
    u16 main_origin;  // p = main - main_origin
    u16 cross_origin; // c = cross - cross_origin
    bool mirrored;    // q = 64 - c, else q = c
    bool straight;    // has a straight kick along its main axis
    u32 diag_vx, diag_vy;
};
// A group is tried when its first kicker's main offset lies in the square; then its kickers
// in order, and the search ends with the group.
struct group {
    kicker k[2];
    u32 count;
};

constexpr group ACT1[] = {
    {{{true, 2432, 1600, false, true, MINUS, PLUS}, {true, 2432, 1792, true, true, MINUS, MINUS}},
     2},
};
constexpr group ACT2[] = {
    {{{false, 1472, 1152, false, true, PLUS, MINUS}, {false, 1472, 1344, true, true, MINUS, MINUS}},
     2},
    {{{true, 2752, 3200, false, true, MINUS, PLUS}, {true, 2752, 3456, true, true, MINUS, MINUS}},
     2},
    {{{true, 3264, 1920, false, true, MINUS, PLUS}, {true, 3264, 2048, true, false, MINUS, MINUS}},
     2},
    {{{true, 3072, 2240, true, false, MINUS, MINUS}, {}}, 1},
};

u16 main_of(const kicker &k) {
    return static_cast<u16>((k.main_x ? zone_p16(PLAYER_REC_X) : zone_p16(PLAYER_REC_Y)) -
                            k.main_origin);
}

// True when the hero is in the kicker's triangle; p and q its two values.
bool inside(const kicker &k, s32 *p, s32 *q) {
    const u16 pm = main_of(k);
    const u16 c = static_cast<u16>((k.main_x ? zone_p16(PLAYER_REC_Y) : zone_p16(PLAYER_REC_X)) -
                                   k.cross_origin);
    if (pm > SIDE || c > SIDE) return false;
    *p = pm;
    *q = k.mirrored ? SIDE - c : c;
    return *p >= *q;
}

void kick(const kicker &k, s32 p, s32 q) {
    if (k.straight && 2 * p - SIDE > q) {
        zone_pw32(k.main_x ? PLAYER_REC_VX : PLAYER_REC_VY, STRAIGHT);
    } else {
        zone_pw32(PLAYER_REC_VX, k.diag_vx);
        zone_pw32(PLAYER_REC_VY, k.diag_vy);
    }
    zone_set_w16(BD_TRACTION, BD_TRACTION_FRAMES);
    zone_flag_set(BD_KICK_LATCH);
    gv_wr(GV_low_traction, 1);
    bd_sound(BD_SOUND_KICK);
}

void check(const group *groups, u32 n) {
    if (bd_above_floor() > KICK_HEIGHT) {
        zone_set_w16(BD_KICK_LATCH, 0);
        return;
    }
    for (u32 g = 0; g < n; g++) {
        if (main_of(groups[g].k[0]) > SIDE) continue;
        for (u32 i = 0; i < groups[g].count; i++) {
            s32 p, q;
            if (!inside(groups[g].k[i], &p, &q)) continue;
            if (!zone_flag(BD_KICK_LATCH)) kick(groups[g].k[i], p, q);
            return;
        }
        break;
    }
    zone_set_w16(BD_KICK_LATCH, 0);
}

} // namespace

void bd_kickers_act1(void) {
    check(ACT1, sizeof ACT1 / sizeof ACT1[0]);
}

void bd_kickers_act2(void) {
    check(ACT2, sizeof ACT2 / sizeof ACT2[0]);
}
