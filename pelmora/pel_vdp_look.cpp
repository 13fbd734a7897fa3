// Sprite looks of the older console's video chip: dithered sprites found through the dither
// classifier, cached per distinct sprite, and lines drawn with those sprites see-through.
#include "pelmora/pel_vdp_local.h"
#include "video/spe.h"

#include <cstdlib>
#include <cstring>

namespace {

// The pattern, size and bytes together are the key: a sprite whose video memory has changed no
// longer matches and gets a new entry. At most 4 x 4 cells of 32 bytes fit in bytes.
struct look_entry {
    u16 pattern; // first pattern, 11 bits
    u8 size;     // size nibble
    u8 kind;     // 0 nothing found, 1 dither dots without a pattern, 2 a dither pattern
    u8 in_use;
    u32 last_use;
    u8 bytes[16 * 32];
    pel_sprite_look look;
};

// For the run: the looks, allocated zeroed on first use, and their use clock.
look_entry *s_glook;
u32 s_glook_clock;

// The preparation of one record for see-through drawing.
const pel_sprite_look *s_alpha_look[PEL_VDP_SPRITES];
u8 s_alpha_size[PEL_VDP_SPRITES];
const pel_vdp *s_alpha_vdp;
int s_alpha_any;

// 64-bit FNV-1a: the xor comes before the multiply, and the product wraps modulo 2^64.
u64 fnv1a(const u8 *p, size_t n) {
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// Classifies a missed entry's dots and fills its look.
void make_look(look_entry *e, int w, int h, int hcells) {
    pel_sprite_look *l = &e->look;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Cells run down each column before the next one starts. With hcells 2, the dot at x
            // 9, y 10 is in cell 1 * 2 + 1 = 3, row 2, so it is the low nibble of byte 96 + 8 =
            // 104.
            const u8 *cell = e->bytes + ((x >> 3) * hcells + (y >> 3)) * 32;
            const u8 byte = cell[(y & 7) * 4 + ((x & 7) >> 1)];
            l->plain[y * w + x] = (x & 1) ? byte & 15 : byte >> 4;
        }
    const int n = w * h;
    u32 texels[1024], filled[1024];
    u8 flags[1024], mask[1024];
    for (int i = 0; i < n; i++) texels[i] = l->plain[i];
    dither_counts counts;
    alpha_box box{w, h, -1, -1};
    const int pattern = render_dither_look(texels, w, h, flags, &counts, mask, filled, &box);
    // Both variants start as the plain dots, so a look without a dither pattern has the same dots
    // in all three.
    std::memcpy(l->solid, l->plain, size_t(n));
    std::memcpy(l->open, l->plain, size_t(n));
    int odd = 0, even = 0;
    if (pattern) {
        for (int i = 0; i < n; i++) {
            l->solid[i] = u8(filled[i] & 15);
            if (mask[i]) {
                l->open[i] = 0;
                // Only masked dots that hold a colour count towards the phase; the holes between
                // them do not.
                if (l->plain[i]) ((i / w + i % w) & 1 ? odd : even)++;
            }
        }
        l->box[0] = s8(box.x0);
        l->box[1] = s8(box.y0);
        l->box[2] = s8(box.x1);
        l->box[3] = s8(box.y1);
        e->kind = 2;
    } else if (counts.dither >= 2) {
        // Starts inverted, so the first DITHER_ALONE dot sets all four edges; with none the box
        // stays empty as w, h, -1, -1.
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int i = 0; i < n; i++) {
            const int x = i % w, y = i / w;
            if (flags[i] & DITHER_ALONE) {
                if (x < x0) x0 = x;
                if (y < y0) y0 = y;
                if (x > x1) x1 = x;
                if (y > y1) y1 = y;
            }
            if ((flags[i] & (DITHER_ALONE | DITHER_DOT)) == (DITHER_ALONE | DITHER_DOT))
                ((x + y) & 1 ? odd : even)++;
        }
        l->box[0] = s8(x0);
        l->box[1] = s8(y0);
        l->box[2] = s8(x1);
        l->box[3] = s8(y1);
        e->kind = 1;
    } else {
        l->box[0] = s8(w);
        l->box[1] = s8(h);
        l->box[2] = l->box[3] = -1;
        e->kind = 0;
    }
    l->dithered = e->kind == 2;
    // A tie between odd and even gives phase 0.
    l->phase = e->kind ? u8(odd > even) : 0;
}

// The cache entry of a sprite, found or made; null when the cache cannot be allocated.
look_entry *find_look(const u8 *vram, u16 entry, u8 size) {
    if (!s_glook) {
        s_glook = static_cast<look_entry *>(std::calloc(PEL_VDP_LOOKS, sizeof(look_entry)));
        if (!s_glook) return nullptr;
    }
    const u16 first = entry & 0x7FF;
    const u8 nibble = size & 0x0F;
    // Bits 0-1 hold the height and bits 2-3 the width, each less one: nibble 6 is 3 cells high and
    // 2 wide, 192 bytes.
    const int hcells = (nibble & 3) + 1, wcells = ((nibble >> 2) & 3) + 1;
    const int cells = hcells * wcells;
    u8 bytes[16 * 32];
    // The mask wraps a sprite that runs past the end of video memory: the cell after pattern 0x7FF
    // is read from address 0.
    for (int k = 0; k < cells; k++)
        std::memcpy(bytes + k * 32, vram + ((u32(first) + u32(k)) * 32u & 0xFFE0u), 32);
    const size_t nbytes = size_t(cells) * 32;

    int victim = -1;
    for (int i = 0; i < PEL_VDP_LOOKS; i++) {
        look_entry *e = &s_glook[i];
        if (!e->in_use) {
            // The scan goes on past a free entry, because a match may still follow it.
            victim = i;
            continue;
        }
        if (e->pattern == first && e->size == nibble && !std::memcmp(e->bytes, bytes, nbytes)) {
            e->last_use = ++s_glook_clock;
            return e;
        }
    }
    // With no free entry the least recently used one is overwritten in place, so a look pointer
    // handed out for it earlier then shows another sprite.
    if (victim < 0) {
        victim = 0;
        for (int i = 1; i < PEL_VDP_LOOKS; i++)
            if (s_glook[i].last_use < s_glook[victim].last_use) victim = i;
    }
    look_entry *e = &s_glook[victim];
    e->pattern = first;
    e->size = nibble;
    e->in_use = 1;
    e->last_use = ++s_glook_clock;
    std::memcpy(e->bytes, bytes, nbytes);
    e->look.hash = fnv1a(bytes, nbytes) ^ (u64(nibble) << 56);
    make_look(e, 8 * wcells, 8 * hcells, hcells);
    return e;
}

} // namespace

const pel_sprite_look *pel_vdp_sprite_look(const u8 *vram, u16 entry, u8 size) {
    const look_entry *e = find_look(vram, entry, size);
    return e && e->kind ? &e->look : nullptr;
}

const pel_sprite_look *pel_vdp_dither_look(const u8 *vram, u16 entry, u8 size) {
    const look_entry *e = find_look(vram, entry, size);
    return e && e->kind == 2 ? &e->look : nullptr;
}

void pel_vdp_alpha(const pel_vdp *v, int on) {
    // The old preparation is dropped first, so turning this off or passing null leaves no look
    // pointers behind.
    std::memset(s_alpha_look, 0, sizeof s_alpha_look);
    std::memset(s_alpha_size, 0, sizeof s_alpha_size);
    s_alpha_vdp = nullptr;
    s_alpha_any = 0;
    if (!on || !v) return;
    const int w = pel_vdp_width(v);
    const int table_size = w == 320 ? 80 : 64;
    // The 80-entry table is 640 bytes, so at 320 dots bit 0 of the register is ignored: 0x5D gives
    // 0xB800 there and 0xBA00 at 256 dots.
    const u32 table = (v->regs[5] & (w == 320 ? 0x7Eu : 0x7Fu)) * 512u;
    int at = 0;
    // Follows the link chain from sprite 0. The visit count ends a chain that loops back on
    // itself.
    for (int visited = 1;; visited++) {
        const u32 e = table + u32(at) * 8u;
        const u8 size = v->vram[(e + 2) & 0xFFFFu];
        const u16 entry = u16(v->vram[(e + 4) & 0xFFFFu] << 8 | v->vram[(e + 5) & 0xFFFFu]);
        const pel_sprite_look *look = pel_vdp_dither_look(v->vram, entry, size);
        if (look) {
            s_alpha_look[at] = look;
            s_alpha_size[at] = size & 0x0F;
            s_alpha_any = 1;
        }
        const int link = v->vram[(e + 3) & 0xFFFFu] & 0x7F;
        if (link == 0 || link >= table_size || visited >= table_size) break;
        at = link;
    }
    s_alpha_vdp = v;
}

int pel_vdp_see_ready(const pel_vdp *v) {
    // Compares the record's address only; later changes to its sprites are not noticed until
    // pel_vdp_alpha runs again.
    return s_alpha_any && v == s_alpha_vdp;
}

void pel_vdp_see_line(const pel_vdp *v, int line, u32 *dots) {
    const int w = pel_vdp_width(v);
    const pel_vdp_colours *c = pel_vdp_colours_for(v);
    u8 a[320], b[320], s1[320], s2[320];
    const u8 *pa, *pb;
    pel_vdp_planes_at(v, line, a, b, v->regs[12] & 8, &pa, &pb);
    pel_vdp_sprites(v, line, s1, s2, s_alpha_look, s_alpha_size);
    pel_vdp_mix(v, c, pa, pb, s1, dots);
    // Equal layers would mix to the same dots, so the second mix and the averaging are skipped.
    if (!std::memcmp(s1, s2, size_t(w))) return;
    u32 other[320];
    pel_vdp_mix(v, c, pa, pb, s2, other);
    for (int x = 0; x < w; x++) {
        const u32 p = dots[x], q = other[x];
        // Averages each colour byte without carries between them: shared bits plus half the
        // differing ones, the mask removing bits shifted in from the byte above. 0xE0 and 0x20
        // give 0x20 + 0x60 = 0x80.
        dots[x] = 0xFF000000u | (((p & q) + (((p ^ q) >> 1) & 0x7F7F7F)) & 0xFFFFFF);
    }
}

void pel_vdp_looks_reset_for_test(void) {
    if (s_glook) std::memset(s_glook, 0, PEL_VDP_LOOKS * sizeof(look_entry));
    s_glook_clock = 0;
    // The prepared look pointers lead into the cache just zeroed, so they are dropped with it.
    pel_vdp_alpha(nullptr, 0);
}
