// Widescreen in play: how far beyond the console's 320 dots the act's drawing works, and which
// objects and pool blocks in the side margins may keep running there, judged each frame by
// whether their art tiles can be shown without clashing with the art of the objects in view.
#include "port/port_local.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/options.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/records/ring_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "video/render.h"

namespace {

constexpr u32 SLOTS_LAST_BYTE = OBJ_SLOT_COUNT * OBJ_SLOT_SIZE - 1; // 4159
// The player's word that is 1 when the act's end leads on.
constexpr u32 PLAYER_LEADS_ON = GT_player_rec.addr + 68;
// Art-upload room the objects in the margins leave to those in view, in words.
constexpr int MARGIN_DMA_ROOM = 768;
constexpr int MAX_PLANE_BLOCKS = 2;
constexpr int PLANE_BLOCK_DOTS = 32;
constexpr int RING_MARGIN_COLUMNS = 2;
// The largest art length that still gives a tile count below 256 (16 words a tile).
constexpr u32 MAX_ART_WORDS = 4080;
constexpr u32 MAX_TILE_FRAMES = 64;
constexpr u32 TILE_CACHE = 64;
constexpr u32 POOL_MAX_BLOCKS = 1024;
constexpr int POOL_MAX_ROW = 8;
// The object slots whose pools the attract demo's frozen copies draw.
constexpr u32 POOL_OWNER_A = GT_obj_slot.addr + 5 * OBJ_SLOT_SIZE;
constexpr u32 POOL_OWNER_B = GT_obj_slot.addr + 32 * OBJ_SLOT_SIZE;

// For the process: the option, read once.
int s_no_wide = -1;

// Across acts: the plane refill pair and the tile counts of the descriptors seen.
struct refill_state {
    int req;    // a full redraw is wanted (the act view was turned on)
    int margin; // the margin the planes were last refilled for
};
refill_state s_refill;
struct tile_cache {
    u32 key[TILE_CACHE];
    u8 tiles[TILE_CACHE];
    u8 valid[TILE_CACHE];
};
tile_cache s_tiles;

// For the frame: the art table, the margin flags and the pool scan.
rport_art s_art[OBJ_SLOT_COUNT];
int s_cur_margin;
u8 s_obj_margin[OBJ_SLOT_COUNT];
int s_freeze;
int s_narrow;
u32 s_frame; // counts frames of sprite building, for the pools recorded for a frame
struct pool_scan_state {
    int on;
    u32 i, n;
    u8 x_ok[POOL_MAX_BLOCKS];
};
pool_scan_state s_pool;
rport_pool s_pool_seen[2];

int no_wide(void) {
    if (s_no_wide < 0) s_no_wide = platform_arg("no-wide-objects") != nullptr;
    return s_no_wide;
}

int demo(void) {
    return gv_rd(GV_demo_mode) != 0;
}

int margin(void) {
    return r_wide_extra();
}

// The game's own keep-alive answer in X: cull when the distance passes the keep range.
int own_cull(int dist_x, int keep_x) {
    return static_cast<u16>(keep_x) < static_cast<u16>(dist_x);
}

// 1 when the distance lies beyond the range widened by the margin m on both sides: keep + 2m
// fits 16 bits and is below distX + m taken as 16 bits.
int beyond_wide(u16 dist_x, u16 keep_x, int m) {
    const u32 wide = static_cast<u32>(keep_x) + 2u * static_cast<u32>(m);
    return wide <= 0xFFFFu && wide < static_cast<u16>(dist_x + m);
}

// The slot number of a slot address (or of the same word of two slots), -1 when the byte
// distance is not a whole number of slots within the 80.
int slot_index(u32 at, u32 first) {
    const u32 d = at - first;
    if (d > SLOTS_LAST_BYTE || d % OBJ_SLOT_SIZE != 0) return -1;
    return static_cast<int>(d / OBJ_SLOT_SIZE);
}

// Out of line: the scan finds nearly every type in the cache.
__attribute__((noinline)) u32 tile_count_of(u32 desc) {
    const u32 g0 = mem_r32(desc + OBJ_DESC_FRAMES);
    if (g0 < 8) return 0;
    u32 n = g0 / 4 - 1;
    if (n > MAX_TILE_FRAMES) n = MAX_TILE_FRAMES;
    u32 most = 0;
    for (u32 k = 0; k < n; k++) {
        const u32 g = mem_r32(desc + OBJ_DESC_FRAMES + 4 * k);
        if (g < 4 || g > 0xFFFFu) continue;
        const u32 words =
            mem_r16(desc + g + OBJ_DESC_FRAMES + static_cast<u32>(OBJ_FRAME_ART_WORDS));
        if (words > most) most = words;
    }
    return most > MAX_ART_WORDS ? 255 : (most + 15) / 16;
}

inline __attribute__((always_inline)) u32 tiles(u32 desc) {
    const u32 k = (desc >> 1) & (TILE_CACHE - 1);
    if (s_tiles.valid[k] && s_tiles.key[k] == desc) return s_tiles.tiles[k];
    const u32 t = tile_count_of(desc);
    s_tiles.key[k] = desc;
    s_tiles.tiles[k] = static_cast<u8>(t);
    s_tiles.valid[k] = 1;
    return t;
}

// Fills the type, position and Y keep range of slot k's record; 0 for an empty slot (no
// record).
inline __attribute__((always_inline)) int art_fields_y(u32 k) {
    const u32 s = GT_obj_slot.addr + OBJ_SLOT_SIZE * k;
    const s16 x = mem_rs16(s + OBJ_SLOT_SCREEN_X);
    if (x == 0) return 0;
    rport_art &a = s_art[k];
    a.desc = mem_r32(s + OBJ_SLOT_DESC);
    a.x = x;
    a.y = mem_rs16(s + OBJ_SLOT_SCREEN_Y);
    a.keep_y = mem_r16(a.desc + OBJ_DESC_KEEP_Y);
    return 1;
}
// Fills the rest of slot k's record, whose art_fields_y answered 1, but for the resident rule.
inline __attribute__((always_inline)) void art_fields_rest(u32 k) {
    const u32 s = GT_obj_slot.addr + OBJ_SLOT_SIZE * k;
    rport_art &a = s_art[k];
    a.keep_x = mem_r16(a.desc + OBJ_DESC_KEEP_X);
    a.first = mem_r16(s + OBJ_SLOT_ATTR) & 0x07FF;
    a.end = static_cast<u16>(a.first + tiles(a.desc));
    a.resident = 0;
}
// Fills slot k's record from the slot but for the resident rule; 0 for an empty slot (no
// record).
inline __attribute__((always_inline)) int art_fields(u32 k) {
    if (!art_fields_y(k)) return 0;
    art_fields_rest(k);
    return 1;
}

// The resident rule's answer for slot k, which frozen-copy mode's clash test reads.
int art_resident(u32 k) {
    return rport_resident_frame(GT_obj_slot.addr + OBJ_SLOT_SIZE * k) != RPORT_HANDLER_FRAME;
}

s32 min32(s32 a, s32 b) {
    return a < b ? a : b;
}
s32 max32(s32 a, s32 b) {
    return a > b ? a : b;
}

// 1 when art record a clashes with art record b that claims its tiles: their tiles overlap
// and they are of two types, or of one type standing outside each other's keep range.
int art_pair_clash(const rport_art &a, const rport_art &b) {
    if (!(a.first < b.end && b.first < a.end)) return 0;
    if (a.desc != b.desc) return 1;
    if (min32(a.x, b.x) < max32(a.x - a.keep_x, b.x - b.keep_x)) return 1;
    return min32(a.y, b.y) < max32(a.y - a.keep_y, b.y - b.keep_y);
}

// 0 when art record a needs no tiles of its own or keeps its resident frame.
int art_needs_tiles(const rport_art &a) {
    return a.first < a.end && !(s_freeze && a.resident);
}

// 1 when slot i's art cannot be shown: its tiles overlap those of an object in view or shown
// in the margins of another type, or of the same type standing outside each other's keep range.
int art_clash(u32 i) {
    const rport_art &a = s_art[i];
    if (!art_needs_tiles(a)) return 0;
    for (u32 j = 0; j < OBJ_SLOT_COUNT; j++) {
        const rport_art &b = s_art[j];
        if (j == i || (b.state != RPORT_ART_VIEW && b.state != RPORT_ART_SHOWN)) continue;
        if (art_pair_clash(a, b)) return 1;
    }
    return 0;
}

// During the art scan: the slots that claim their tiles (in view, or shown in the margins so
// far) gathered into groups of one type on one tile range with one keep range, each with the
// box around their positions. A candidate then clashes with a group of another type on
// overlapping tiles, or of its own type when the box reaches beyond the candidate's keep range
// from its position (|x - x'| > keep is the keep-range test of one type), as it would with one
// of the group's slots.
struct claim_group {
    u64 kind;  // desc << 32 | first << 16 | end
    u32 keeps; // keep_x << 16 | keep_y
    s32 min_x, max_x, min_y, max_y;
};
constexpr u32 CLAIM_GROUPS = 16;
struct claim_list {
    u32 ngroups;
    int ungrouped; // more kinds than groups: each candidate is tested against every claimant
    claim_group group[CLAIM_GROUPS];
};
claim_list s_claims;

u64 art_kind(const rport_art &a) {
    return static_cast<u64>(a.desc) << 32 | static_cast<u32>(a.first) << 16 | a.end;
}
// The keep ranges are 16-bit descriptor words.
u32 art_keeps(const rport_art &a) {
    return static_cast<u32>(a.keep_x) << 16 | static_cast<u32>(a.keep_y);
}

void claims_clear(void) {
    s_claims.ngroups = 0;
    s_claims.ungrouped = 0;
}

// Adds group n's slots to the list: to the group of their kind, or as a new group.
void claims_merge(const claim_group &n) {
    claim_group *g = s_claims.group;
    claim_group *const end = g + s_claims.ngroups;
    for (; g < end; g++) {
        if (g->kind != n.kind || g->keeps != n.keeps) continue;
        g->min_x = min32(g->min_x, n.min_x);
        g->max_x = max32(g->max_x, n.max_x);
        g->min_y = min32(g->min_y, n.min_y);
        g->max_y = max32(g->max_y, n.max_y);
        return;
    }
    if (s_claims.ngroups == CLAIM_GROUPS) {
        s_claims.ungrouped = 1;
        return;
    }
    *g = n;
    s_claims.ngroups++;
}

claim_group claim_of(const rport_art &a) {
    return claim_group{art_kind(a), art_keeps(a), a.x, a.x, a.y, a.y};
}

// A run of claimants of one kind in walk order, gathered before it joins the list.
struct claim_run {
    int on;
    claim_group g;
};

inline __attribute__((always_inline)) void claim_run_add(claim_run &r, const rport_art &a) {
    const u64 kind = art_kind(a);
    const u32 keeps = art_keeps(a);
    if (r.on && r.g.kind == kind && r.g.keeps == keeps) {
        r.g.min_x = min32(r.g.min_x, a.x);
        r.g.max_x = max32(r.g.max_x, a.x);
        r.g.min_y = min32(r.g.min_y, a.y);
        r.g.max_y = max32(r.g.max_y, a.y);
        return;
    }
    if (r.on) claims_merge(r.g);
    r.on = 1;
    r.g = claim_of(a);
}

// art_clash for a candidate of the scan, which is no claimant itself, by the groups.
int art_clash_claims(u32 i) {
    const rport_art &a = s_art[i];
    if (!art_needs_tiles(a)) return 0;
    if (s_claims.ungrouped) return art_clash(i);
    const u32 keeps = art_keeps(a);
    for (u32 k = 0; k < s_claims.ngroups; k++) {
        const claim_group &g = s_claims.group[k];
        const u16 first = static_cast<u16>(g.kind >> 16), end = static_cast<u16>(g.kind);
        if (!(a.first < end && first < a.end)) continue;
        if (a.desc != static_cast<u32>(g.kind >> 32)) return 1;
        // One type's keep ranges are its descriptor's words: two of them mean the
        // descriptor was written between two slots' reads; the pairwise test then decides.
        if (keeps != g.keeps) return art_clash(i);
        if (g.max_x - a.x > a.keep_x || a.x - g.min_x > a.keep_x) return 1;
        if (g.max_y - a.y > a.keep_y || a.y - g.min_y > a.keep_y) return 1;
    }
    return 0;
}

} // namespace

const rport_art *rport_art_at(u32 k) {
    return k < OBJ_SLOT_COUNT ? &s_art[k] : nullptr;
}
int rport_freeze_on(void) {
    return s_freeze;
}
void rport_set_narrow(int on) {
    s_narrow = on;
}
void rport_mark_margin(u32 k, int on) {
    if (k < OBJ_SLOT_COUNT) s_obj_margin[k] = static_cast<u8>(on != 0);
}
const rport_pool *rport_pool_seen(int k) {
    return k == 0 || k == 1 ? &s_pool_seen[k] : nullptr;
}
u32 rport_frame(void) {
    return s_frame;
}
void rport_frame_done(void) {
    s_frame++;
}

int rport_wide_extra(void) {
    return s_narrow ? 0 : margin();
}

int rport_wide_blocks(void) {
    const int m = margin();
    if (m <= 0) return 0;
    const int b = (m + PLANE_BLOCK_DOTS - 1) / PLANE_BLOCK_DOTS;
    return b < MAX_PLANE_BLOCKS ? b : MAX_PLANE_BLOCKS;
}

int rport_set_act_view(int on) {
    if (on) {
        r_set_act_view(1);
        s_refill.req = 1;
        s_tiles = tile_cache{};
        return 0;
    }
    const int leads_on = gv_rd(GV_special_stage_request) != 0 || mem_r16(PLAYER_LEADS_ON) == 1 ||
                         gv_rd(GV_act_done) != 0;
    if (gv_rd(GV_soft_reset) == 0 && !demo() && leads_on)
        r_hold_act_view();
    else
        r_set_act_view(0);
    return 0;
}

int rport_set_logo_view(int on) {
    r_set_logo_view(on);
    return 0;
}

int rport_pause_view(int on) {
    r_set_pause_view(on);
    return 0;
}

int rport_planes_refill(void) {
    const int m = margin();
    if (m <= 0) {
        // A frame at 4:3 forgets the pair, so that the next wide frame refills.
        if (m == 0) s_refill = refill_state{};
        return 0;
    }
    if (!s_refill.req && m == s_refill.margin) return 0;
    s_refill.req = 0;
    s_refill.margin = m;
    return 1;
}

void rport_planes_shown(void) {
    r_planes_drawn();
}

int rport_ring_cols(void) {
    return rport_wide_extra() > 0 ? RING_MARGIN_COLUMNS : 0;
}

// Unlike the console, which read on past the index at 4:3, no byte beyond the 246 of the
// index is read with or without margins.
int rport_ring_column(u32 address, u32 base) {
    if (address - base >= RING_COLUMNS) return 0;
    return mem_r8(address);
}

int rport_wide_run(void) {
    if (no_wide() || demo()) return 0;
    return rport_wide_extra();
}

void rport_wide_art_scan(u32 slots, int camera_x, int camera_y) {
    const int m = margin();
    if (demo()) {
        s_freeze = m > 0;
        if (!s_freeze) return;
    } else {
        s_freeze = 0;
        if (no_wide() || m == 0) return;
    }
    (void)slots; // the slots lie where they always do; the game passes slot 0's +18
    claims_clear();
    claim_run run = {};
    u8 cand[OBJ_SLOT_COUNT];
    u32 ncand = 0;
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        rport_art &a = s_art[k];
        a.was_shown = a.state == RPORT_ART_SHOWN;
        a.state = RPORT_ART_NONE;
        // A record left without a state by its Y distance is only half filled: the clash
        // tests read records in view or shown, and the cull fills again any not shown.
        if (!art_fields_y(k)) continue;
        const u16 dist_y = static_cast<u16>(a.y - camera_y);
        if (a.keep_y < dist_y) continue;
        art_fields_rest(k);
        const u16 dist_x = static_cast<u16>(a.x - camera_x);
        if (a.keep_x >= dist_x) {
            a.state = RPORT_ART_VIEW;
            claim_run_add(run, a);
        } else if (!beyond_wide(dist_x, static_cast<u16>(a.keep_x), m)) {
            a.state = RPORT_ART_CANDIDATE;
            cand[ncand++] = static_cast<u8>(k);
            // Only a candidate's own test in frozen-copy mode reads the resident rule.
            if (s_freeze) a.resident = art_resident(k);
        }
    }
    if (run.on) claims_merge(run.g);
    // Those shown last frame keep their claim on their tiles first. A candidate's test does
    // not depend on the order of the claimants before it.
    for (int pass = 0; pass < 2; pass++) {
        for (u32 c = 0; c < ncand; c++) {
            rport_art &a = s_art[cand[c]];
            if (a.was_shown != (pass == 0)) continue;
            if (art_clash_claims(cand[c])) {
                a.state = RPORT_ART_CLASH;
            } else {
                a.state = RPORT_ART_SHOWN;
                claims_merge(claim_of(a));
            }
        }
    }
}

int rport_wide_cull(int rel_x, int range, u32 screen_x, u32 slots) {
    const int k = slot_index(screen_x, slots);
    s_cur_margin = 0;
    if (k >= 0) s_obj_margin[k] = 0;
    const int own = own_cull(rel_x, range);
    if (no_wide() || demo()) return own;
    if (!own) return 0;
    const int m = margin();
    if (m == 0) return 1;
    if (beyond_wide(static_cast<u16>(rel_x), static_cast<u16>(range), m)) return 1;
    if (k < 0) {
        s_cur_margin = 1;
        return 0;
    }
    rport_art &a = s_art[k];
    if (a.state == RPORT_ART_CLASH) return 1;
    if (a.state != RPORT_ART_SHOWN) {
        if (!art_fields(static_cast<u32>(k))) return 1;
        if (s_freeze) a.resident = art_resident(static_cast<u32>(k));
        if (art_clash(static_cast<u32>(k))) {
            a.state = RPORT_ART_CLASH;
            return 1;
        }
        a.state = RPORT_ART_SHOWN;
    }
    s_cur_margin = 1;
    s_obj_margin[k] = 1;
    return 0;
}

void rport_obj_done(void) {
    s_cur_margin = 0;
}

int rport_obj_margin(u32 slot, u32 slots) {
    const int k = slot_index(slot, slots);
    return k >= 0 ? s_obj_margin[k] : 0;
}

int rport_dma_reserve(void) {
    return s_cur_margin && margin() > 0 ? MARGIN_DMA_ROOM : 0;
}

void rport_pool_scan(u32 pool, int n, int stride, int camera_x, int camera_y, int x_range,
                     int y_range, int row) {
    const int m = margin();
    s_pool.on = 0;
    s_pool.i = 0;
    s_pool.n = n > 0 ? static_cast<u32>(n) : 0;
    if ((no_wide() && !demo()) || m == 0) return;
    if (demo()) {
        const u32 owner = reg_l(reg_cell_b(11));
        if ((owner != POOL_OWNER_A && owner != POOL_OWNER_B) || n <= 0 || row <= 0) return;
        rport_pool &p = s_pool_seen[owner == POOL_OWNER_A ? 0 : 1];
        p.frame = s_frame + 1;
        p.owner = owner;
        p.pool = pool;
        p.cell = reg_l(reg_cell_b(6));
        p.n = static_cast<u32>(n);
        p.stride = static_cast<u32>(stride);
        p.x_range = x_range;
        p.y_range = y_range;
        p.row = row;
        return;
    }
    if (m < 0 || n < 1 || n > static_cast<int>(POOL_MAX_BLOCKS) || row < 1 || row > POOL_MAX_ROW)
        return;
    u8 taken[POOL_MAX_ROW] = {};
    const u32 count = static_cast<u32>(n);
    const u32 rows = static_cast<u32>(row);
    auto block = [&](u32 i) { return pool + i * static_cast<u32>(stride); };
    for (u32 i = 0; i < count; i++) {
        const u32 b = block(i);
        const u16 dx = static_cast<u16>(mem_r16(b) - camera_x);
        const u16 dy = static_cast<u16>(mem_r16(b + 2) - camera_y);
        s_pool.x_ok[i] = dx <= static_cast<u16>(x_range);
        if (s_pool.x_ok[i] && dy <= static_cast<u16>(y_range)) taken[(i + 1) % rows] = 1;
    }
    for (u32 i = 0; i < count; i++) {
        if (s_pool.x_ok[i]) continue;
        const u32 b = block(i);
        const u16 dy = static_cast<u16>(mem_r16(b + 2) - camera_y);
        const u16 wx = static_cast<u16>(mem_r16(b) + m - camera_x);
        const u32 pos = (i + 1) % rows;
        if (dy <= static_cast<u16>(y_range) &&
            wx <= static_cast<u32>(static_cast<u16>(x_range)) + 2u * static_cast<u32>(m) &&
            !taken[pos]) {
            s_pool.x_ok[i] = 1;
            taken[pos] = 1;
        }
    }
    s_pool.on = 1;
}

int rport_pool_miss_x(int dist_x, int x_range) {
    if (s_pool.on && s_pool.i < s_pool.n) return !s_pool.x_ok[s_pool.i++];
    return own_cull(dist_x, x_range);
}

void rport_reset_for_test(void) {
    s_no_wide = -1;
    s_refill = refill_state{};
    s_tiles = tile_cache{};
    for (rport_art &a : s_art) a = rport_art{};
    s_cur_margin = 0;
    for (u8 &f : s_obj_margin) f = 0;
    s_freeze = 0;
    s_narrow = 0;
    s_frame = 0;
    s_pool = pool_scan_state{};
    s_pool_seen[0] = s_pool_seen[1] = rport_pool{};
    claims_clear();
    rport_freeze_reset_for_test();
}
