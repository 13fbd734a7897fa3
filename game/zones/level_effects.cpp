// The frame's level effects: bridge 2's front rail in zone 1's first act, the fast background
// layer's scroll, and the weather driver with its colour-mix level.
#include "game/zones/zones.h"

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/zones/fernhollow_local.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"

namespace {

constexpr s32 MODE_NONE = 0, MODE_RAIN = 1, MODE_SNOW = 2, MODE_MIX_ONLY = -1;
constexpr s32 COUNT_MAX = 28;
constexpr s32 BLEND_MIN = 64, BLEND_MAX = 255;
constexpr u32 MIX_GATE = 0x40; // bit 6 of the frame counter's low byte

// Four thirds, the product wrapping at 32 bits, rounding towards zero.
s32 four_thirds(s32 v) {
    // The unsigned multiply makes overflow wrap instead of being undefined; the cast back before
    // dividing keeps negative scrolls signed, so -5 gives -20 / 3 = -6.
    return static_cast<s32>(static_cast<u32>(v) * 4u) / 3;
}

// While the build-up timer runs, the count gains one every 129 calls up to 28; afterwards it loses
// one every 65. At either limit the ramp keeps growing, so the first step after a change of
// direction can come at once.
void ramp(void) {
    s32 r = gv_rd(GV_weather_ramp) + 1;
    s32 c = gv_rd(GV_weather_count);
    if (gv_rd(GV_weather_buildup) != 0) {
        if (r > 128 && c < COUNT_MAX) {
            r = 0;
            c++;
        }
    } else if (r > 64 && c > 0) {
        r = 0;
        c--;
    }
    gv_wr(GV_weather_ramp, r);
    gv_wr(GV_weather_count, c);
}

void mix_step(void) {
    // The bit is set for 64 of every 128 counts, so the level moves in bursts, one unit a call.
    if (!(gv_rd(GV_screen_frames) & MIX_GATE)) return;
    s32 level = gv_rd(GV_blend_level);
    const s32 target = gv_rd(GV_blend_target);
    if (level < target)
        level++;
    else if (level > target)
        level--;
    // Rain can ask for a target as low as 0; the level then dips to 63 and is put back to 64.
    if (level < BLEND_MIN) level = BLEND_MIN;
    if (level > BLEND_MAX) level = BLEND_MAX;
    gv_wr(GV_blend_level, level);
}

} // namespace

void G_Kor_UpdateLevelEffects(void) {
    if (gv_rd(GV_map_layout) == FH_LAYOUT_1A) fh_bridge_front_rail(fh_view_x(), fh_view_y());
    gv_wr(GV_parallax_x, four_thirds(gv_rd(GV_plane_scroll_x)));
    gv_wr(GV_parallax_y, four_thirds(gv_rd(GV_plane_scroll_y)));

    // Returning here keeps the zero-total reset below from overwriting this mode.
    if (gv_rd(GV_weather_mode) == MODE_MIX_ONLY) {
        if (port_region() == 2) mix_step();
        return;
    }
    if (gv_rd(GV_weather_total) > 0) gv_wr(GV_weather_total, gv_rd(GV_weather_total) - 1);
    if (gv_rd(GV_weather_buildup) > 0) gv_wr(GV_weather_buildup, gv_rd(GV_weather_buildup) - 1);
    // Tested after the countdown, so a total of 1 ends the weather in this same frame.
    if (gv_rd(GV_weather_total) == 0) {
        gv_wr(GV_weather_mode, MODE_NONE);
        gv_wr(GV_weather_ramp, 0);
        gv_wr(GV_weather_count, 0);
        gv_wr(GV_blend_target, BLEND_MAX);
        G_Weather_ClearParticles();
    }
    const s32 mode = gv_rd(GV_weather_mode);
    if (mode == MODE_RAIN) {
        ramp();
        G_Weather_SpawnParticles(2 * gv_rd(GV_weather_count));
        G_Weather_UpdateRain();
        // The target falls as the hero gets higher: Z 256 gives 128, and from 768 up it is 0.
        const s32 t = 192 - (mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) >> 2);
        gv_wr(GV_blend_target, t < 0 ? 0 : t);
    } else if (mode == MODE_SNOW) {
        ramp();
        // Integer division leaves counts below 3 without new flakes; the full 28 gives 11.
        G_Weather_SpawnParticles(2 * gv_rd(GV_weather_count) / 5);
        G_Weather_UpdateSnow();
    } else if (mode == MODE_NONE) {
        gv_wr(GV_blend_target, BLEND_MAX);
    }
    mix_step();
}
