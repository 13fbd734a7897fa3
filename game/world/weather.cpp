// Rain and snow: short-lived particles spawned around the player on cells with a floor, drawn
// as one-cell sprite commands, and the splashes they leave when they land in view.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "game/records/player_rec.h"

namespace {

// The ring cursors below wrap with the literal masks 0x3FF and 0xFF, so changing the size of
// either table means changing its mask as well.
constexpr u32 PARTICLES = GT_weather_particle.count; // 1024
constexpr u32 SPLASHES = GT_weather_splash.count;    // 256
constexpr u32 RAND_MASK = 0x3FFFu;

// Particle fields.
constexpr u32 P_LIFE = 0, P_FRAME = 2, P_DX = 4, P_DY = 6, P_X = 8, P_Y = 12;
// Splash fields.
constexpr u32 S_LIFE = 0, S_KIND = 2, S_X = 4, S_Y = 8;

constexpr s32 MODE_RAIN = 1, MODE_SNOW = 2;
constexpr u16 KIND_RAIN = 0xFFFF, KIND_SNOW = 2;
constexpr u16 PMOD = 0x08A0;
constexpr u16 BANK_RAIN = 0x0300;
constexpr u16 ART = 0x6000;        // srca of the weather art (SPE VRAM 0x30000)
constexpr u16 ART_SPLASH = 0x6018; // first splash frame
constexpr u16 SIZE_CELL = 0x0108, SIZE_SPLASH = 0x0210;
constexpr u32 MAP_ROWS = 128;

u8 rand_byte(u32 i) {
    return mem_r8(gt_at(GT_random_table, i & RAND_MASK));
}

// The next value of a cursor that wraps from the table's end to restart.
u8 rand_next(gvar<u16> cursor, u16 restart) {
    const u16 c = gv_rd(cursor);
    // The cursor steps before the read, so entry 16383 is followed by restart. Restarts of 2 and 3
    // give the two spawn cursors laps of 16382 and 16381 steps, which shifts their pairing from
    // lap to lap.
    const u16 n = c >= RAND_MASK ? restart : static_cast<u16>(c + 1);
    gv_wr(cursor, n);
    return rand_byte(n);
}

// Reads first and steps afterwards, the reverse of rand_next, and leaves the wrap to rand_byte's
// mask. The sprite scripts' random delays take from this same cursor, so each user changes what
// the other gets.
u8 rand_c(void) {
    const u16 c = gv_rd(GV_weather_rand_c);
    gv_wr(GV_weather_rand_c, static_cast<u16>(c + 1));
    return rand_byte(c);
}

// Each unsigned compare tests both bounds at once, because a value below the lower bound wraps to
// a huge one. With no extra width, rx passes from -7 to 327 and ry from -7 to 255; the callers
// draw above ry, hence the room at the bottom.
int in_view(s32 rx, s32 ry) {
    const s32 e = port_wide_extra();
    const s32 e2 = port_wide_extra();
    return static_cast<u32>(rx + e + 7) <= static_cast<u32>(334 + 2 * e2) &&
           static_cast<u32>(ry + 7) <= 262u;
}

void draw(u16 colour, u16 srca, u16 size, s32 x, s32 y) {
    if (!spe_list_sprite(0, PMOD, colour, srca, size, x, y))
        v3d_warn_once("weather-full", "game: the command list is full for the weather");
}

// A particle does not record its kind, so those still alive when the weather changes are drawn,
// and land, as whatever the caller's flag says.
void update_particles(int snow) {
    const s32 sx = gv_rd(GV_plane_scroll_x) >> 11, sy = gv_rd(GV_plane_scroll_y) >> 11;
    for (u32 i = 0; i < PARTICLES; i++) {
        const u32 p = gt_at(GT_weather_particle, i);
        u16 life = mem_r16(p + P_LIFE);
        if (!life) continue;
        life = static_cast<u16>(life - 1);
        mem_w16(p + P_LIFE, life);
        // The sums are made unsigned so that an overflow wraps instead of being undefined.
        const s32 x = static_cast<s32>(static_cast<u32>(mem_rs32(p + P_X)) +
                                       static_cast<u32>(mem_rs16(p + P_DX)));
        const s32 y = static_cast<s32>(static_cast<u32>(mem_rs32(p + P_Y)) +
                                       static_cast<u32>(mem_rs16(p + P_DY)));
        mem_w32(p + P_X, static_cast<u32>(x));
        mem_w32(p + P_Y, static_cast<u32>(y));
        s32 rx = x - sx;
        // The sway is looked up by remaining life and shifts only the screen position; the stored
        // x stays on its straight path.
        if (snow) rx += mem_rs16(gt_at(GT_snow_sway, life % GT_snow_sway.count)) >> 4;
        const s32 ry = y - sy;
        // This test comes before the landing, so a particle that runs out of life out of view
        // frees its slot without a splash.
        if (!in_view(rx, ry)) continue;
        if (life == 0) {
            const u32 n = gv_rd(GV_splash_cursor) & 0xFFu;
            const u32 s = gt_at(GT_weather_splash, n);
            // Snow gets twice the life because G_Weather_UpdateSplashes halves it: both kinds play
            // frames 14 down to 0, snow holding each for two updates.
            mem_w16(s + S_LIFE, snow ? 30 : 15);
            mem_w16(s + S_KIND, snow ? KIND_SNOW : KIND_RAIN);
            mem_w32(s + S_X, static_cast<u32>(x));
            mem_w32(s + S_Y, static_cast<u32>(snow ? y - 32 : y));
            gv_wr(GV_splash_cursor, (n + 1) & 0xFFu);
        } else if (snow) {
            draw(0, ART, SIZE_CELL, rx, ry - 32);
        } else {
            draw(BANK_RAIN, static_cast<u16>(ART + 8 * mem_r16(p + P_FRAME)), SIZE_CELL, rx,
                 ry - 32);
        }
    }
}

} // namespace

void G_Weather_ClearParticles(void) {
    for (u32 i = 0; i < PARTICLES; i++) {
        const u32 p = gt_at(GT_weather_particle, i);
        // Life 0 alone marks a slot as free; the fields not reset here are written again at the
        // next rain or snow spawn.
        mem_w16(p + P_LIFE, 0);
        mem_w16(p + P_FRAME, 0xFFFF);
        mem_w32(p + P_X, 0);
    }
    for (u32 i = 0; i < SPLASHES; i++) {
        const u32 s = gt_at(GT_weather_splash, i);
        mem_w16(s + S_LIFE, 0);
        mem_w16(s + S_KIND, 0xFFFF);
    }
    gv_wr(GV_particle_cursor, 0);
    gv_wr(GV_splash_cursor, 0);
}

void G_Weather_SpawnParticles(s32 n) {
    const u16 cell = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL);
    // The cell word is row x 256 + column x 2: the row from its high byte, the column's byte
    // offset from its low byte.
    const u32 row = cell >> 8, col = cell & 0xFFu;
    for (s32 a = 0; a < n; a++) {
        const u32 k = rand_next(GV_weather_rand_a, 2);
        const u32 m = rand_next(GV_weather_rand_b, 3);
        // The unsigned sum wraps when it would go below zero, and the checks below then turn it
        // into 0: row 5 with m & 31 = 31 gives -10, so row 0. q is a byte offset, two per column,
        // so it spreads half as many cells as r.
        u32 r = row - (m & 31) + 16;
        u32 q = col - (k & 31) + 16;
        if (q > 255) q = 0;
        if (r >= 255) r = 0;
        // Unlike the console, rows past the height map's 128 count as no floor.
        if (r >= MAP_ROWS) continue;
        const u32 g = mem_r8(GT_height_map.addr + 256 * r + (q & 0xFEu));
        // An attempt that finds no floor is still spent, so fewer than n particles may appear.
        if (g == 0) continue;
        const u32 pr = rand_next(GV_weather_rand_a, 2);
        // Cursor b has not moved since m was read, so this is m's byte again; the call after it
        // steps past that byte.
        const u32 yy = 32 * r + (rand_byte(gv_rd(GV_weather_rand_b)) & 31);
        rand_next(GV_weather_rand_b, 3);
        const u32 xx = 16 * q + (pr & 31);
        // With xx and yy both 640 and g = 1, x is 4280 and y is 640 - 8 - 16 = 616. A negative
        // difference wraps in u32 and comes out right after the cast.
        const s32 x = static_cast<s32>(xx - yy + 4280);
        const s32 y = static_cast<s32>(((xx + yy) >> 1) - 8 * g - 16);
        const u32 at = gv_rd(GV_particle_cursor) & 0x3FFu;
        const u32 p = gt_at(GT_weather_particle, at);
        const s32 mode = gv_rd(GV_weather_mode);
        if (mode == MODE_RAIN || mode == MODE_SNOW) {
            const u8 b = rand_c();
            const int snow = mode == MODE_SNOW;
            // Life times speed is 192 for both kinds, 96 x 2 and 24 x 8, so they fall equally far
            // at different speeds.
            mem_w16(p + P_LIFE, snow ? 96 : 24);
            mem_w16(p + P_FRAME, static_cast<u16>(8 * (snow ? (b & 3) : (b % 3))));
            mem_w16(p + P_DX, 0);
            mem_w16(p + P_DY, snow ? 2 : 8);
            mem_w32(p + P_X, static_cast<u32>(x));
            mem_w32(p + P_Y, static_cast<u32>(y));
        }
        // The cursor moves on even when the mode wrote nothing, and a slot is reused whether or
        // not it is still alive. Snow lives 96 updates, so more than 10 spawns per update start to
        // overwrite live flakes.
        gv_wr(GV_particle_cursor, (at + 1) & 0x3FFu);
    }
}

void G_Weather_UpdateRain(void) {
    update_particles(0);
}

void G_Weather_UpdateSnow(void) {
    update_particles(1);
}

void G_Weather_UpdateSplashes(void) {
    const s32 sx = gv_rd(GV_plane_scroll_x) >> 11, sy = gv_rd(GV_plane_scroll_y) >> 11;
    for (u32 i = 0; i < SPLASHES; i++) {
        const u32 s = gt_at(GT_weather_splash, i);
        u16 life = mem_r16(s + S_LIFE);
        if (!life) continue;
        life = static_cast<u16>(life - 1);
        mem_w16(s + S_LIFE, life);
        const s32 rx = mem_rs32(s + S_X) - sx, ry = mem_rs32(s + S_Y) - sy;
        if (!in_view(rx, ry)) continue;
        const int rain = mem_r16(s + S_KIND) == KIND_RAIN;
        // The life is already lowered here, so frame 0 is still drawn on the update that frees the
        // slot.
        const u32 f = rain ? life : life >> 1u;
        draw(rain ? BANK_RAIN : 0, static_cast<u16>(ART_SPLASH + 32 * f), SIZE_SPLASH, rx, ry - 24);
    }
}
