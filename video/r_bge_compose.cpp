// Picture composition of the background chip: the per-picture driver that decodes every
// layer of each row, merges their order keys and composes the row into a 32-bit or RGB565
// picture, with the sprite-only shortcuts, and the setters the frame renderer calls first.
#include "video/bge_local.h"
#include "video/spe.h"

u32 s_epoch = 1;
int g_bge_general_paths;
s32 s_row0 = 0;
s32 s_row1 = 0x40000000;
const u8 *s_rows_same;
s32 s_pa_option;

namespace {

u32 s_clip_screens;
s32 s_clip_x0 = 0;
s32 s_clip_x1 = BGE_LINE_DOTS;

constexpr int TIE_ORDER[7] = {BGE_LAYER_SPRITE, BGE_RBG0, BGE_NBG0, BGE_RBG1,
                              BGE_NBG1,         BGE_NBG2, BGE_NBG3};

// Decodes the listed layers of row r into their records: all of them (pass 0), those outside
// the cell composition cache's group (pass 1) or those in it (pass 2).
void decode_layers(const int *list, int count, int pass, int r, int n, int fbn, int margin,
                   int sprite_x, int key, const u16 *fb, int pitch, const fb_spans *spans) {
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (pass && (s_cbc.cached[L] != 0) != (pass == 2)) continue;
        bge_layer *rec = &g_lines[L];
        if (L == BGE_LAYER_SPRITE) {
            s_line_clear[L] = 0;
            if (r <= 511) {
                sprite_line(fb, pitch, r, fbn, sprite_x, spans);
                for (int x = fbn; x < n; x++) rec->prio[x] = 0;
            } else {
                for (int x = 0; x < n; x++) rec->prio[x] = 0;
            }
            if (key) cover_spans(n, key);
            continue;
        }
        if (L == BGE_RBG0 || L == BGE_RBG1)
            rbg_line(L, r, n, margin, rec);
        else if (olc_enabled(L))
            olc_line(L, r, n, margin);
        else
            nbg_line(L, r, n, margin, rec);
        bge_clip_layer(L, n);
    }
}

inline s16 widen9(s16 v) {
    u32 u = u32(u16(v)) & 0x1FF;
    return s16(u & 0x100 ? s32(u) - 512 : s32(u));
}

} // namespace

void bge_compose_picture(u32 *out32, u16 *out16, int width, int height, const u16 *fb, int pitch,
                         int margin, int sprite_x) {
    const bge_live &l = g_rlive;
    const int ratio_mode = l.cc_ratio_mode, add_mode = l.cc_add_mode;
    const int fbw = g_rspe.fb8 ? 1024 : 512;
    fb_spans spans;
    r_spe_fb_spans(&spans, fb);
    bge_compose_begin();

    const int n = width < BGE_LINE_DOTS ? (width < 0 ? 0 : width) : BGE_LINE_DOTS;

    // Colour offsets.
    for (int c = 0; c < 3; c++) {
        s_offv[c] = widen9(l.offset_a[c]);
        s_offv[3 + c] = widen9(l.offset_b[c]);
    }
    int offsets = 0;
    for (int k = 0; k < 7; k++) {
        s_offsel[k] = 0;
        if (!((l.offset_enable >> k) & 1)) continue;
        int s = (l.offset_select >> k) & 1;
        if (s_offv[3 * s] || s_offv[3 * s + 1] || s_offv[3 * s + 2]) {
            s_offsel[k] = u8(s + 1);
            offsets = 1;
        }
    }
    s_offsel[7] = 0;

    // Layer list in tie order.
    int list[7], count = 0;
    const int rbg1_on = l.screen[BGE_RBG1].on != 0;
    for (int L : TIE_ORDER) {
        if (L == BGE_LAYER_SPRITE) {
            list[count++] = L;
        } else if (L == BGE_RBG1) {
            if (rbg1_on && l.screen_prio[0]) list[count++] = L;
        } else if (l.screen[L].on && l.screen_prio[L] && !(rbg1_on && (L == 0 || L == 1))) {
            list[count++] = L;
        }
    }
    set_layer_codes(list, count);

    // Maximal background priority, used only when a rotation screen is listed.
    int key = 0, rot = 0;
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (L == BGE_LAYER_SPRITE) continue;
        int reg = L == BGE_RBG1 ? 0 : L;
        int p = l.screen_prio[reg] & 7;
        if (l.special_prio[reg] == 1) p = (p & 6) | 1;
        if (p > key) key = p;
        if (L == BGE_RBG0 || L == BGE_RBG1) rot = 1;
    }
    if (!rot) key = 0;

    s_spans[0] = 0, s_spans[1] = n, s_nspans = 2;
    bge_layer &back = g_lines[BGE_LAYER_BACK];
    for (int x = 0; x < n; x++) back.flags[x] = 0, back.ratio[x] = l.back_ratio;
    u32 last_back = 0;
    int have_back = 0;
    caches_frame(list, count, n, s_row0, height < s_row1 ? height : s_row1, margin, s_offv);
    const int cbc_on = s_cbc.on;
    const int pa_on = palpha_frame();

    // Direct-colour sprite rows over rotation screens only.
    int fast = 1;
    {
        u8 p0 = l.sprite_prio[0];
        int cc = 0;
        if ((l.cc_enable >> 6) & 1) {
            switch (l.sprite_cc_cond & 3) {
            case 0: cc = p0 <= l.sprite_cc_num; break;
            case 1: cc = p0 == l.sprite_cc_num; break;
            case 2: cc = p0 >= l.sprite_cc_num; break;
            default: cc = 1;
            }
        }
        if (cc || key == 0 || p0 < key || cbc_on || l.sprite_type >= 8 || !l.sprite_rgb ||
            s_offsel[6] || sprite_x != 0 || pitch < n || n > fbw)
            fast = 0;
        for (int i = 0; i < count; i++)
            if (list[i] != BGE_LAYER_SPRITE && list[i] != BGE_RBG0 && list[i] != BGE_RBG1) fast = 0;
    }

    const int fbn = fbw < n ? fbw : n;
    for (int r = s_row0; r < height && r < s_row1; r++) {
        if (s_rows_same && r <= 511 && s_rows_same[r]) continue;
        u32 *o32 = out16 ? nullptr : out32 + size_t(n) * size_t(r);
        u16 *o16 = out16 ? out16 + size_t(n) * size_t(r) : nullptr;
        const u16 *frow = fb + size_t(pitch) * size_t(r);

        if (fast && r <= 511) {
            int undrawn = spans.valid && spans.erase == 0 && r >= spans.win_y1 &&
                          r <= spans.win_y2 && spans.win_x1 <= 0 && spans.win_x2 >= n - 1 &&
                          (spans.first[r] > 0 || spans.last[r] < n - 1);
            if (!undrawn && n > 0 && (frow[0] & frow[n - 1] & frow[n / 2] & 0x8000) &&
                sprite_rgb_line(frow, n, o32, o16))
                continue;
        }

        u32 v = vr16(bge_vram(), u32(l.back_addr) + (l.back_per_line ? 2u * u32(r) : 0u));
        u32 bc = ((v << 19) & 0xF80000) | ((v << 6) & 0xF800) | ((v >> 7) & 0xF8);
        if (!have_back || bc != last_back) {
            for (int x = 0; x < n; x++) back.rgb[x] = bc;
            last_back = bc;
            have_back = 1;
        }

        for (int s = 0; s < 4; s++) s_olc_pend[s] = 0;
        const int pa_mask = pa_on ? palpha_line(list, count, r, n, margin) : 0;
        // With the cell composition cache the group's screens are decoded only when the
        // cache declines the line.
        decode_layers(list, count, cbc_on ? 1 : 0, r, n, fbn, margin, sprite_x, key, fb, pitch,
                      &spans);
        if (cbc_on) {
            if (cbc_line(list, count, r, n, bc, o32, o16, ratio_mode, add_mode, offsets)) {
                if (s_cbc.verify)
                    cbc_verify(list, count, r, n, margin, bc, o32, o16, ratio_mode, add_mode,
                               offsets);
                if (pa_mask)
                    palpha_out(list, count, r, n, margin, bc, o32, o16, ratio_mode, add_mode,
                               offsets, pa_mask, 0);
                continue;
            }
            decode_layers(list, count, 2, r, n, fbn, margin, sprite_x, key, fb, pitch, &spans);
        }
        for (int s = 0; s < 4; s++)
            if (s_olc_pend[s]) {
                olc_copy(s, 0, n);
                s_olc_pend[s] = 0;
            }

        if (s_nspans == 2 && s_spans[0] == 0 && s_spans[1] == n) {
            for (int x = 0; x < n; x++) key_top[x] = key_sec[x] = 0;
            for (int i = 0; i < count; i++)
                if (!s_line_clear[list[i]]) merge_keys(g_lines[list[i]].prio, 7 - i, 0, n);
            compose_line(list, count, bc, o32, o16, n, ratio_mode, add_mode, offsets);
        } else {
            int prev = 0;
            for (int k = 0; k + 1 < s_nspans; k += 2) {
                int a = s_spans[k], b = s_spans[k + 1];
                if (a > prev) sprite_out(o32, o16, prev, a, offsets);
                for (int x = a; x < b; x++) key_top[x] = key_sec[x] = 0;
                for (int i = 0; i < count; i++)
                    if (!s_line_clear[list[i]]) merge_keys(g_lines[list[i]].prio, 7 - i, a, b);
                compose_line_r(list, count, bc, o32, o16, a, b, ratio_mode, add_mode, offsets);
                prev = b;
            }
            if (prev < n) sprite_out(o32, o16, prev, n, offsets);
        }
        if (pa_mask)
            palpha_out(list, count, r, n, margin, bc, o32, o16, ratio_mode, add_mode, offsets,
                       pa_mask, 1);
    }
}

void bge_clip_layer(int L, int n) {
    if (!((s_clip_screens >> L) & 1) || s_line_clear[L] || (s_clip_x0 <= 0 && s_clip_x1 >= n))
        return;
    bge_layer *rec = &g_lines[L];
    int a = s_clip_x0 < n ? s_clip_x0 : n;
    int b = s_clip_x1 > a ? s_clip_x1 : a;
    for (int x = 0; x < a; x++) rec->prio[x] = 0;
    for (int x = b; x < n; x++) rec->prio[x] = 0;
}

int bge_clip_covers(int screen, int width) {
    if (!((s_clip_screens >> screen) & 1)) return 1;
    return s_clip_x0 <= 0 && width <= s_clip_x1;
}

void bge_compose_begin(void) {
    s_epoch++;
    if (s_epoch == 0) s_epoch = 1;
    memw_bump();
    load_cram(g_rlive.cram_mode);
}

void r_bge_alpha(int on) {
    s_pa_option = on ? 1 : 0;
}

void r_bge_rows(int first, int end) {
    s_row0 = first > 0 ? first : 0;
    s_row1 = end;
}

void r_bge_rows_same(const u8 *same) {
    s_rows_same = same;
}

void r_bge_scroll_clip(u32 mask, int x0, int x1) {
    s_clip_screens = mask & 0x3F;
    s_clip_x0 = x0 < 0 ? 0 : x0 > BGE_LINE_DOTS ? BGE_LINE_DOTS : x0;
    s_clip_x1 = x1 < s_clip_x0 ? s_clip_x0 : x1 > BGE_LINE_DOTS ? BGE_LINE_DOTS : x1;
}

void r_bge_compose(u32 *out, int width, int height, const u16 *fb, int pitch, int margin,
                   int sprite_x) {
    bge_compose_picture(out, nullptr, width, height, fb, pitch, margin, sprite_x);
    alpha_mix(out, nullptr, width, height, fb, pitch, margin, sprite_x);
}

void r_bge_compose_rgb565(u16 *out, int width, int height, const u16 *fb, int pitch, int margin,
                          int sprite_x) {
    bge_compose_picture(nullptr, out, width, height, fb, pitch, margin, sprite_x);
    alpha_mix(nullptr, out, width, height, fb, pitch, margin, sprite_x);
}
