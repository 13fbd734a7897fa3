// Lines of the sprite chip: line and polyline edges and the rows of quads. Until they are
// rasterised here, each call is only noted in a small log.
#include "video/spe_local.h"

#include <cstring>

namespace {
spe_line_call s_line_log[SPE_CALL_LOG];
int s_line_n;
} // namespace

void draw_line_body(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const spe_line *line) {
    if (s_line_n < SPE_CALL_LOG) {
        spe_line_call &l = s_line_log[s_line_n];
        std::memset(&l, 0, sizeof l);
        l.ctx = *ctx;
        l.x0 = x0;
        l.y0 = y0;
        l.x1 = x1;
        l.y1 = y1;
        l.line = *line;
        if (line->tex) {
            l.textured = 1;
            l.tex = *line->tex;
        }
        l.line.tex = nullptr; // the record it points at lives only for the call
    }
    s_line_n++;
}

int spe_line_calls(const spe_line_call **log) {
    if (log) *log = s_line_log;
    return s_line_n;
}

void spe_line_log_clear(void) {
    s_line_n = 0;
}
