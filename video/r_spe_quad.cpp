// Quads of the sprite chip: scaled and distorted sprites, shaded normal sprites and polygons.
// Until they are rasterised here, each call is only noted in a small log.
#include "video/spe_local.h"

#include <cstring>

namespace {
spe_quad_call s_quad_log[SPE_CALL_LOG];
int s_quad_n;
} // namespace

void draw_quad(const spe_draw *ctx, u64 a, u64 b, u64 c, u64 d, const spe_tex *tex, int hflip,
               int vflip, u16 colour, const spe_gouraud *g, u16 pmod) {
    if (s_quad_n < SPE_CALL_LOG) {
        spe_quad_call &q = s_quad_log[s_quad_n];
        std::memset(&q, 0, sizeof q);
        q.ctx = *ctx;
        const u64 p[4] = {a, b, c, d};
        for (int i = 0; i < 4; i++) {
            q.x[i] = spe_unpack_x(p[i]);
            q.y[i] = spe_unpack_y(p[i]);
        }
        if (tex) {
            q.textured = 1;
            q.tex = *tex;
        }
        q.hflip = hflip;
        q.vflip = vflip;
        q.colour = colour;
        if (g) {
            q.shaded = 1;
            q.g = *g;
        }
        q.pmod = pmod;
    }
    s_quad_n++;
}

int spe_quad_calls(const spe_quad_call **log) {
    if (log) *log = s_quad_log;
    return s_quad_n;
}

void spe_quad_log_clear(void) {
    s_quad_n = 0;
}
