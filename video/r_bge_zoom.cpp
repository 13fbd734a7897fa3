// Zoomed normal-screen decoding: cell screens shown at a horizontal step other than 1.0,
// dot by dot with one pattern-name decoding per cell column the dots pass through.
#include "video/bge_local.h"

namespace {

// Draws one line of a cell screen by stepping a 16.16 fixed-point map position, so a step of
// 0x8000 shows each map dot twice. r_bge_nbg_zoom turns the screen's settings into table indices
// and calls the matching zoom_dots. That loop works out the character row, flip, palette base,
// priority and colour calculation flag when the dots enter another column of eight, and reuses
// them until the column changes.
template <int MODE, int OPAQUE, int MSB, int PRIO1>
void zoom_dots(const screen_setup *su, const column_request *req, s64 x, s32 step, int width,
               bge_layer *layer) {
    const bge_screen *b = su->screen;
    const u8 *vr = r_bge_vram();
    const u32 mask = g_bge_chip.cram_mask;
    // With plane_w 1 the mask is 1023, so map dot 1030 wraps to 6 and -1 to 1023. This needs
    // plane_w to be a power of two.
    const u32 map_mask = 1024u * u32(su->plane_w) - 1;
    const u32 cell = u32(CELL_BYTES[MODE]), rowb = u32(ROW_BYTES[MODE]);
    const u32 ch = u32(req->char_h), r = u32(req->char_row);
    const int two = b->char2x2 != 0;
    const u32 o = u32(su->cram_offset) * 256;
    const u8 ratio = su->ratio;

    u32 last_col = ~0u; // map columns are below 2048, so this matches none
    u32 last_addr = 0;
    // Address 0 can hold a real name, so this flag, not last_addr, tells whether pn has been
    // filled.
    int have_name = 0;
    pattern_name pn{};
    u32 row = 0, flip = 0, cbase = 0;
    u8 dprio = 0, dflag = 0;
    for (int i = 0; i < width; i++, x += step) {
        u32 mx = u32(x >> 16) & map_mask;
        u32 k = mx >> 3;
        if (k != last_col) {
            u32 a = r_bge_pn_offset(su, req, mx);
            // When two columns give the same name address pn is kept, but the row is still worked
            // out again because it depends on k & 1.
            if (!have_name || a != last_addr) {
                r_bge_pn_decode(vr, b, a, &pn);
                last_addr = a;
                have_name = 1;
            }
            // The flip spans the whole character: with ch 16, row 3 becomes 12, which is row 4 of
            // the lower cell.
            u32 sr = pn.vflip ? ch - 1 - r : r;
            row = pn.chr * 32;
            // An odd column without flip and with sr 12 gives 1 + 2, the last of the four cells.
            if (two) row += (((k & 1) ^ pn.hflip) + 2 * (sr >> 3)) * cell;
            row = (row + (sr & 7) * rowb) & BGE_VRAM_MASK;
            flip = pn.hflip ? 7 : 0;
            cbase = r_bge_palette_base(MODE, pn.pal, o);
            dprio = PRIO1 ? u8((su->priority & 6) | pn.sprio) : su->priority;
            dflag = !su->cc_enable ? 0 : su->cc_mode == 1 ? pn.scc : 1;
            last_col = k;
        }
        u32 s = (mx & 7) ^ flip;
        r_bge_put_dot<MODE, OPAQUE, MSB>(layer, i, r_bge_dot_value<MODE>(vr, row, s), cbase, mask,
                                         dprio, dflag, ratio);
    }
}

typedef void (*zoom_fn)(const screen_setup *, const column_request *, s64, s32, int, bge_layer *);

// By colour mode, transparency off, colour RAM top-bit flag and special priority mode 1.
#define ZOOM_MODE(m)                                                                               \
    {                                                                                              \
        {{zoom_dots<m, 0, 0, 0>, zoom_dots<m, 0, 0, 1>},                                           \
         {zoom_dots<m, 0, 1, 0>, zoom_dots<m, 0, 1, 1>}},                                          \
        {                                                                                          \
            {zoom_dots<m, 1, 0, 0>, zoom_dots<m, 1, 0, 1>}, {                                      \
                zoom_dots<m, 1, 1, 0>, zoom_dots<m, 1, 1, 1>                                       \
            }                                                                                      \
        }                                                                                          \
    }
// The index order must match the template argument order.
constexpr zoom_fn ZOOM[5][2][2][2] = {ZOOM_MODE(0), ZOOM_MODE(1), ZOOM_MODE(2), ZOOM_MODE(3),
                                      ZOOM_MODE(4)};
#undef ZOOM_MODE

} // namespace

void r_bge_nbg_zoom(const screen_setup *su, const column_request *req, int mode, s64 x, s32 step,
                    int width, bge_layer *layer) {
    int opaque = su->screen->trans_off != 0;
    int msb = su->cc_enable == 1 && su->cc_mode == 3;
    int prio1 = su->prio_mode == 1;
    // mode must be 0 to 4, as it indexes the table directly.
    ZOOM[mode][opaque][msb][prio1](su, req, x, step, width, layer);
}
