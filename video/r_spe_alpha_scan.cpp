// The true-alpha scan pass: each drawing command's texture classified once through a cache kept
// across frames, the command keys, the scan list of see-through and mesh areas, and the pieces
// collected for the join.
#include "video/spe_local.h"

#include "host/log.h"
#include "host/platform.h"

#include <cstdlib>
#include <cstring>

// Finds which commands of a sprite list have see-through parts and records where they lie.
// r_spe_alpha_scan_step keys each command, reports mesh areas at once and looks textures up in a
// cache that keeps a copy of the bytes, so that unchanged textures are classified only once.
// Dithered and nearly dithered normal sprites also become pieces for the join, which reads their
// planes back through r_spe_dp_get. Keys and cache entries carry the serial of the walk that last
// used them, which must be raised before each scan.
spe_alpha_cache g_spe_cache;

namespace {

// Matches the limit of 4096 dots in r_spe_alpha_scan_step, for example 64 by 64, so the working
// buffers hold any texture that gets here.
constexpr int WORK_DOTS = 4096;

// Working buffers of one classification.
u32 s_wtex[WORK_DOTS];
u8 s_wflags[WORK_DOTS];
u8 s_wmask[WORK_DOTS];
u32 s_wfilled[WORK_DOTS];

int s_alpha_log = -1; // -1 until V3D_ALPHA_LOG is read

u32 fmix32(u32 x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// A box outside the clip window comes out inverted, which r_spe_scan_put drops.
alpha_box cut(const alpha_box &b, const spe_draw *ctx) {
    return {b.x0 > ctx->clip_x1 ? b.x0 : ctx->clip_x1, b.y0 > ctx->clip_y1 ? b.y0 : ctx->clip_y1,
            b.x1 < ctx->clip_x2 ? b.x1 : ctx->clip_x2, b.y1 < ctx->clip_y2 ? b.y1 : ctx->clip_y2};
}

bool log_on(void) {
    if (s_alpha_log < 0) {
        const char *env = std::getenv("V3D_ALPHA_LOG");
        // Text that does not start with a number reads as 0 and leaves logging off.
        s_alpha_log = (env && std::strtol(env, nullptr, 10) != 0) ? 1 : 0;
    }
    return s_alpha_log == 1;
}

// An FNV-1a hash of the bytes with the size and mode mixed in, so a 16 by 8 and an 8 by 16 texture
// with equal bytes get different keys.
s64 content_key(const u8 *b, u32 n, u32 w, u32 h, u32 mode) {
    u64 k = 0xCBF29CE484222325ull;
    for (u32 i = 0; i < n; i++) {
        k ^= b[i];
        k *= 0x100000001B3ull;
    }
    k ^= static_cast<u64>(w) << 48;
    k ^= static_cast<u64>(h) << 32;
    k ^= static_cast<u64>(mode) << 24;
    return static_cast<s64>(k);
}

void release(alpha_tex &e) {
    std::free(e.texels);
    std::free(e.filled);
    std::free(e.solid);
    e.texels = e.filled = e.solid = nullptr;
    // Zero capacity makes the next lookup of this way allocate afresh.
    e.capacity = 0;
}

// Classifies the texels of a filled way and makes its planes.
void classify(alpha_tex &e) {
    const u32 w = e.width, h = e.height, n = w * h;
    for (u32 i = 0; i < n; i++) s_wtex[i] = r_spe_alpha_texel_get(e.texels, e.mode, i);
    dither_counts c;
    const int found =
        render_dither_rules(s_wtex, static_cast<int>(w), static_cast<int>(h), 0, s_wflags, &c);
    // Starts inverted, so the first dot compared sets all four sides.
    alpha_box b = {static_cast<s32>(w), static_cast<s32>(h), -1, -1};
    std::memcpy(e.filled, e.texels, static_cast<size_t>(e.size));
    std::memcpy(e.solid, e.texels, static_cast<size_t>(e.size));
    s32 sum = 0;
    if (found) {
        render_dither_see(s_wtex, static_cast<int>(w), static_cast<int>(h), s_wflags, &c, s_wmask,
                          s_wfilled, &b);
        s32 dots = 0, holes = 0;
        for (u32 i = 0; i < n; i++) {
            if (!s_wmask[i]) continue;
            // Colour of the chequerboard square: texel (3, 2) is odd, (2, 2) even.
            const s32 odd = static_cast<s32>(((i % w) + (i / w)) & 1u);
            if (s_wtex[i]) {
                r_spe_alpha_texel_put(e.solid, e.mode, i, 0);
                dots++;
                sum += odd ? 1 : -1;
            } else {
                r_spe_alpha_texel_put(e.filled, e.mode, i, s_wfilled[i]);
                holes++;
            }
        }
        e.dithered = 1;
        e.solid_empty = 1;
        for (s32 i = 0; i < e.size && e.solid_empty; i++)
            if (e.solid[i]) e.solid_empty = 0;
        if (log_on())
            v3d_log("alpha: frame %u: texture at %05x %ux%u mode %d dithered: %d dots and %d holes "
                    "see-through",
                    platform_frame_count(), static_cast<unsigned>(e.addr), w, h, e.mode, dots,
                    holes);
    } else if (c.dither > 1) {
        for (u32 i = 0; i < n; i++) {
            const s32 x = static_cast<s32>(i % w), y = static_cast<s32>(i / w);
            // A candidate's box covers just the dots flagged as standing alone, and stays inverted
            // if there are none.
            if (s_wflags[i] & DITHER_ALONE) {
                if (x < b.x0) b.x0 = x;
                if (x > b.x1) b.x1 = x;
                if (y < b.y0) b.y0 = y;
                if (y > b.y1) b.y1 = y;
            }
            if (s_wflags[i] & DITHER_DOT) sum += ((x + y) & 1) ? 1 : -1;
        }
        e.candidate = 1;
    } else {
        return;
    }
    // The phase is 1 when more dither dots lie on odd squares than on even ones; a tie gives 0.
    e.phase = sum > 0 ? 1 : 0;
    e.box[0] = static_cast<s16>(b.x0);
    e.box[1] = static_cast<s16>(b.y0);
    e.box[2] = static_cast<s16>(b.x1);
    e.box[3] = static_cast<s16>(b.y1);
}

// The cache entry of a texture, classified when new or changed; -1 when it stays unclassified.
int lookup(const spe_tex *t, u32 size) {
    const u32 addr = static_cast<u32>(t->addr);
    const u32 set = r_spe_alpha_tex_set(t);
    alpha_tex *ways = g_spe_cache.dc + set * ALPHA_TEX_WAYS;
    const u8 *src = t->vr + addr;
    int way = -1;
    for (int i = 0; i < ALPHA_TEX_WAYS; i++) {
        const alpha_tex &e = ways[i];
        if (e.valid && e.addr == t->addr && e.width == t->width && e.height == t->height &&
            e.mode == t->mode) {
            // Within one walk the texture source does not change: a way already checked or
            // filled by this walk holds the bytes.
            if (e.stamp == g_spe_cache.ak_serial || std::memcmp(e.texels, src, size) == 0) {
                ways[i].stamp = g_spe_cache.ak_serial;
                return static_cast<int>(set) * ALPHA_TEX_WAYS + i;
            }
            // The same texture with new bytes is classified again in its own way, so no stale copy
            // stays behind.
            way = i;
            break;
        }
    }
    if (way < 0) {
        for (int i = 0; i < ALPHA_TEX_WAYS; i++) {
            const alpha_tex &e = ways[i];
            // Ways used by this walk may not be replaced, because keys and pieces already refer to
            // them. Among the rest an empty way is preferred, then the one with the oldest stamp.
            if (e.stamp == g_spe_cache.ak_serial) continue;
            if (way < 0 || !e.valid || (ways[way].valid && e.stamp < ways[way].stamp)) way = i;
        }
        if (way < 0) return -1; // every way serves this walk already
    }
    alpha_tex &e = ways[way];
    // Marked invalid first, so a failed allocation leaves an empty way and not a half-filled one.
    e.valid = 0;
    // Buffers only grow: a way that held 2048 bytes takes a texture of 512 without allocating.
    if (static_cast<u32>(e.capacity) < size) {
        release(e);
        e.texels = static_cast<u8 *>(std::malloc(size));
        e.filled = static_cast<u8 *>(std::malloc(size));
        e.solid = static_cast<u8 *>(std::malloc(size));
        if (!e.texels || !e.filled || !e.solid) {
            release(e);
            return -1;
        }
        e.capacity = static_cast<s32>(size);
    }
    e.addr = t->addr;
    e.width = static_cast<u16>(t->width);
    e.height = static_cast<u16>(t->height);
    e.mode = static_cast<u8>(t->mode);
    e.size = static_cast<s32>(size);
    // This copy is what later walks compare with VRAM to notice a change.
    std::memcpy(e.texels, src, size);
    e.dithered = e.candidate = e.solid_empty = 0;
    e.content_key = content_key(e.texels, size, e.width, e.height, e.mode);
    classify(e);
    e.valid = 1;
    e.stamp = g_spe_cache.ak_serial;
    return static_cast<int>(set) * ALPHA_TEX_WAYS + way;
}

void add_piece(u32 p, const spe_cmd *cmd, const spe_draw *ctx, const spe_tex *t,
               const alpha_box *box, int idx) {
    if (g_spe_alpha.dp_n >= ALPHA_PIECES) return;
    const alpha_tex &e = g_spe_cache.dc[idx];
    const s32 x = box->x0, y = box->y0, w = t->width, h = t->height;
    dither_piece &d = g_spe_alpha.dp[g_spe_alpha.dp_n];
    std::memset(&d, 0, sizeof d);
    d.clip_x0 = x > ctx->clip_x1 ? x : ctx->clip_x1;
    d.clip_y0 = y > ctx->clip_y1 ? y : ctx->clip_y1;
    d.clip_x1 = ctx->clip_x2 < box->x1 ? ctx->clip_x2 : box->x1;
    d.clip_y1 = ctx->clip_y2 < box->y1 ? ctx->clip_y2 : box->y1;
    // The slot is not counted yet, so leaving here lets the next piece overwrite it.
    if (d.clip_x1 < d.clip_x0 || d.clip_y1 < d.clip_y0) return;
    d.key = e.content_key;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    d.hflip = (cmd->ctrl & SPE_CTRL_HFLIP) ? 1 : 0;
    d.vflip = (cmd->ctrl & SPE_CTRL_VFLIP) ? 1 : 0;
    // Mode and colr together tell the groups apart: mode 1 with colr 0x20 gives 65568.
    d.color_group = t->mode * 65536 + static_cast<s32>(cmd->colr);
    d.own_dither = e.dithered;
    d.phase = e.phase;
    d.tbox_x0 = e.box[0];
    d.tbox_y0 = e.box[1];
    d.tbox_x1 = e.box[2];
    d.tbox_y1 = e.box[3];
    d.user = &g_spe_cache.dc[idx];
    // Lets spread_adds get from a piece back to its command's key.
    g_spe_alpha.dp_cmd[g_spe_alpha.dp_n] = p;
    g_spe_alpha.dp_n++;
}

} // namespace

// The contents take no part, so a texture whose bytes change still finds its old way.
// ALPHA_TEX_SETS must be a power of two for the mask.
u32 r_spe_alpha_tex_set(const spe_tex *t) {
    return fmix32((static_cast<u32>(t->height) << 24) ^ (static_cast<u32>(t->width) << 19) ^
                  static_cast<u32>(t->addr) ^ (static_cast<u32>(t->mode) << 29)) &
           (ALPHA_TEX_SETS - 1);
}

// Allocates once and returns 0 on failure. The zeroed stamps match no walk, since serial 0 is not
// used for one.
int r_spe_alpha_keys_ready(void) {
    if (!g_spe_cache.ak)
        g_spe_cache.ak = static_cast<alpha_key *>(std::calloc(ALPHA_KEYS, sizeof(alpha_key)));
    return g_spe_cache.ak != nullptr;
}

void r_spe_alpha_keys_wrap(void) {
    if (g_spe_cache.ak) std::memset(g_spe_cache.ak, 0, sizeof(alpha_key) * ALPHA_KEYS);
    // Without this an old stamp could equal a new serial, and lookup would skip comparing the
    // bytes.
    for (alpha_tex &e : g_spe_cache.dc) e.stamp = 0;
}

// Plane 0 is the original, 1 the filled and any other the solid one. An index outside the texture
// reads as 0, like an empty texel.
int r_spe_dp_get(void *entry, int plane, int index) {
    const alpha_tex *e = static_cast<const alpha_tex *>(entry);
    if (index < 0 || index >= static_cast<int>(e->width) * e->height) return 0;
    const u8 *t = plane == 0 ? e->texels : (plane == 1 ? e->filled : e->solid);
    return static_cast<int>(r_spe_alpha_texel_get(t, e->mode, static_cast<u32>(index)));
}

// Kind 1 (mesh) is stored as bit 2 and kind 2 (see-through) as bit 4. When the list is full the
// box widens the cheapest entry, which may then carry both bits.
void r_spe_scan_put(const alpha_box *box, int kind) {
    if (box->x1 < box->x0 || box->y1 < box->y0) return;
    const u8 bit = static_cast<u8>(1u << kind);
    if (g_spe_alpha.scan_n < ALPHA_SCAN) {
        g_spe_alpha.scan[g_spe_alpha.scan_n] = *box;
        g_spe_alpha.scan_kind[g_spe_alpha.scan_n] = bit;
        g_spe_alpha.scan_n++;
        return;
    }
    s64 cost;
    const int best = r_spe_alpha_box_cheapest(g_spe_alpha.scan, g_spe_alpha.scan_n, *box, &cost);
    g_spe_alpha.scan[best] = r_spe_alpha_box_union(g_spe_alpha.scan[best], *box);
    g_spe_alpha.scan_kind[best] |= bit;
}

void r_spe_alpha_scan_step(u32 p, const spe_cmd *cmd, const spe_draw *ctx, const spe_tex *tex,
                           const alpha_box *box) {
    if (!g_spe_cache.ak) return;
    alpha_key &k = g_spe_cache.ak[(p >> 5) & (ALPHA_KEYS - 1)];
    // Must be read before the stamp is renewed; it is 1 when this walk has already used the key.
    k.twice = k.stamp == g_spe_cache.ak_serial ? 1 : 0;
    k.stamp = g_spe_cache.ak_serial;
    // Plain is set first, so each early return below leaves the command drawn as it is.
    k.kind = ALPHA_KIND_PLAIN;
    k.add_count = 0;
    if (ctx->mesh) {
        k.kind = ALPHA_KIND_MESH;
        const alpha_box b = cut(*box, ctx);
        // A mesh command reports its whole clipped box and its texture is not looked at.
        r_spe_scan_put(&b, 1);
        return;
    }
    if (!tex || tex->trans_off || !tex->end_off) return;
    const u32 dots = static_cast<u32>(tex->width) * static_cast<u32>(tex->height);
    const u32 size = r_spe_tex_bytes(tex);
    // lookup reads the bytes straight from the address without wrapping, so the texture must end
    // within VRAM.
    if (dots == 0 || dots > 4096 || static_cast<u32>(tex->addr) + size > SPE_VRAM_SIZE) return;
    const int idx = lookup(tex, size);
    if (idx < 0) return;
    const alpha_tex &e = g_spe_cache.dc[idx];
    if (!e.dithered && !e.candidate) return;
    // Stored for candidates too, because the join may still turn them into patched commands.
    k.entry = static_cast<u16>(idx);
    const bool normal = (cmd->ctrl & SPE_CTRL_CODE_MASK) == SPE_NORMAL_SPRITE;
    if (normal) add_piece(p, cmd, ctx, tex, box, idx);
    if (!e.dithered) return;
    k.kind = ALPHA_KIND_PATCHED;
    if (normal) {
        const s32 w = tex->width, h = tex->height;
        // A flip mirrors the box and swaps its ends: with w 16, columns 2 to 5 become 10 to 13.
        const s32 bx0 = (cmd->ctrl & SPE_CTRL_HFLIP) ? w - 1 - e.box[2] : e.box[0];
        const s32 bx1 = (cmd->ctrl & SPE_CTRL_HFLIP) ? w - 1 - e.box[0] : e.box[2];
        const s32 by0 = (cmd->ctrl & SPE_CTRL_VFLIP) ? h - 1 - e.box[3] : e.box[1];
        const s32 by1 = (cmd->ctrl & SPE_CTRL_VFLIP) ? h - 1 - e.box[1] : e.box[3];
        const alpha_box placed = {box->x0 + bx0, box->y0 + by0, box->x0 + bx1, box->y0 + by1};
        const alpha_box b = cut(placed, ctx);
        r_spe_scan_put(&b, 2);
    } else {
        // For other commands the texture's box is not mapped to the screen, so the whole clipped
        // box is reported.
        const alpha_box b = cut(*box, ctx);
        r_spe_scan_put(&b, 2);
    }
}

void r_spe_alpha_cache_reset_for_test(void) {
    for (alpha_tex &e : g_spe_cache.dc) {
        // The buffers must be freed before the entry is cleared, or their pointers would be lost.
        release(e);
        std::memset(&e, 0, sizeof e);
    }
    if (g_spe_cache.ak) std::memset(g_spe_cache.ak, 0, sizeof(alpha_key) * ALPHA_KEYS);
    g_spe_cache.ak_serial = 0;
    g_spe_alpha.dp_n = 0;
    g_spe_alpha.scan_n = 0;
    // Makes the next log_on read the environment again.
    s_alpha_log = -1;
}
