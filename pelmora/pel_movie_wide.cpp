// The opening movie's margins on wide displays: each of the pictures 101 to 135 continued into
// its sides from other movie pictures, scaled, turned and moved, through smoothly interpolated
// signed distance fields; a made picture is kept only when its check matches. Without a carried
// plan that fits, each picture's sides are planned from the picture itself (the port's shared
// planner, through the list of calls up), as wide as the view asks.
#include "host/log.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_up_calls.h"

#include <cstdlib>
#include <cstring>

namespace {

#include "pelmora/pel_movie_wide_plan.inc"

constexpr u32 MOVIE_TABLE = 0x184AEE;
constexpr u32 BLOCK = 0x7000;         // an unpacked movie picture
constexpr u32 STREAM_LAST = 0x3FFFF5; // the latest start of a block's stream
constexpr int W = 256, H = 224;       // a movie picture's dots
constexpr int PICTURES = PEL_MW_LAST - PEL_MW_FIRST + 1;
constexpr int SLOTS = 16;
constexpr int KIND_MAX = 135;
constexpr int FAR = 48;      // the field value beyond three dots
constexpr int NEAR_ROWS = 3; // rows looked at either side of a dot
constexpr int ROW_REACH = 4; // a row distance's cap (also: no other dot in the row)
constexpr int CONTRIBUTORS = 4;
constexpr int SQ_MAX = 9;
constexpr int TILES = 2 * PEL_WIDE_MOVIE_TILES; // a planned picture's entries, both sides
static_assert(PEL_MW_WORDS * 64 >= PEL_WIDE_MOVIE_COLUMNS, "a row holds the widest side");

struct field_slot {
    s8 field[H][W];
    int kind1; // kind + 1; 0 free
    int x0, y0, x1, y1;
};

// A plan made from one picture: an entry of one source (the picture itself, shifted) per tile.
struct planned {
    int picture; // 0 none
    pel_mw_plan plan;
    pel_mw_entry entries[TILES];
    pel_mw_source sources[TILES];
};

struct work {
    u64 sides[PICTURES][2][H * PEL_MW_WORDS];
    u8 status[PICTURES];       // 0 not made, 1 accepted, 2 refused
    u8 columns[PICTURES];      // columns a side of the made margins holds
    u8 from_picture[PICTURES]; // 1: planned from the picture
    planned made;
    int half_planned; // the picture whose left side alone is planned (0 none)
    u8 plan_bits[H][W];
    pel_wide_movie_plan tiles;
    field_slot slots[SLOTS];
    u8 block[BLOCK];
    int block1; // block + 1 unpacked in `block`; 0 none
    u8 bits[H][W];
    u8 row_dist[H][W];
    int ahead_picture, ahead_units; // field units spent ahead on one picture
};

const pel_mw_plan k_shipped = {k_gmv_entries, int(sizeof k_gmv_entries / sizeof k_gmv_entries[0]),
                               nullptr,       0,
                               k_gmv_dist,    nullptr};

work *s_w;
int s_said; // the acceptance line was logged
const pel_mw_plan *s_plan = &k_shipped;
int s_planning = 1;                  // sides may be planned from the picture
int s_view_columns = PEL_MW_COLUMNS; // columns a planned side takes

work *get(void) {
    if (!s_w) s_w = static_cast<work *>(std::calloc(1, sizeof(work)));
    return s_w;
}

// Kind k's block (k / 4) unpacked into the work record: a header-less method-2 stream of
// exactly one picture, kept until another block is needed.
bool load_block(work *w, int block) {
    if (w->block1 == block + 1) return true;
    w->block1 = 0;
    const u8 *rom = pel_rom();
    if (!rom) return false;
    const u32 at = MOVIE_TABLE + pel_r32(MOVIE_TABLE + 4 * u32(block));
    if (at > STREAM_LAST) return false;
    if (!pel_rnc2_raw(rom + at, PEL_ROM_BYTES - at, w->block, BLOCK)) return false;
    w->block1 = block + 1;
    return true;
}

// Bit `plane` of the dot's nibble: tiles of 8 x 8 stored column by column, 28 to a column.
u8 block_bit(const work *w, int x, int y, int plane) {
    const u32 tile = u32((x >> 3) * 28 + (y >> 3)) * 32;
    const u8 b = w->block[tile + u32((y & 7) * 4 + (x & 7) / 2)];
    const int nibble = (x & 1) ? b & 15 : b >> 4;
    return u8(nibble >> plane & 1);
}

void clamp_rect(int *x0, int *y0, int *x1, int *y1) {
    if (*x1 > W - 1) *x1 = W - 1;
    if (*y1 > H - 1) *y1 = H - 1;
    (void)x0;
    (void)y0;
}

// The signed distance field of one-bit picture `kind` covering at least the rectangle
// (inclusive), or null when the kind is out of range or its block does not unpack.
const field_slot *distances(work *w, int kind, int x0, int y0, int x1, int y1) {
    if (kind < 0 || kind > KIND_MAX) return nullptr;
    clamp_rect(&x0, &y0, &x1, &y1);
    field_slot *s = &w->slots[kind % SLOTS];
    if (s->kind1 == kind + 1) {
        if (s->x0 <= x0 && s->y0 <= y0 && s->x1 >= x1 && s->y1 >= y1) return s;
        if (s->x0 < x0) x0 = s->x0;
        if (s->y0 < y0) y0 = s->y0;
        if (s->x1 > x1) x1 = s->x1;
        if (s->y1 > y1) y1 = s->y1;
    }
    s->kind1 = 0;
    if (!load_block(w, kind / 4)) return nullptr;
    const int plane = kind % 4;
    int ya = y0 - NEAR_ROWS, yb = y1 + NEAR_ROWS;
    ya = (ya < 0 ? 0 : ya) & ~7; // whole tile rows
    yb = (yb > H - 1 ? H - 1 : yb) | 7;
    if (yb > H - 1) yb = H - 1;
    for (int y = ya; y <= yb; y++)
        for (int x = 0; x < W; x++) w->bits[y][x] = block_bit(w, x, y, plane);
    // The distance to the nearest dot of the other value in the same row, capped; the row's
    // ends are no border.
    for (int y = ya; y <= yb; y++) {
        const u8 *row = w->bits[y];
        for (int x = 0; x < W; x++) {
            int h = ROW_REACH;
            for (int d = 1; d < ROW_REACH; d++) {
                if ((x - d >= 0 && row[x - d] != row[x]) || (x + d < W && row[x + d] != row[x])) {
                    h = d;
                    break;
                }
            }
            w->row_dist[y][x] = u8(h);
        }
    }
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            const u8 v = w->bits[y][x];
            int best = SQ_MAX + 1;
            for (int dy = -NEAR_ROWS; dy <= NEAR_ROWS; dy++) {
                const int yy = y + dy;
                if (yy < 0 || yy > H - 1) continue;
                const int h = w->row_dist[yy][x];
                const int d2 = w->bits[yy][x] != v ? dy * dy : dy * dy + h * h;
                if (d2 < best) best = d2;
            }
            const int mag = best <= SQ_MAX ? s_plan->dist[best] : FAR;
            s->field[y][x] = s8(v ? mag : -mag);
        }
    }
    s->kind1 = kind + 1;
    s->x0 = x0;
    s->y0 = y0;
    s->x1 = x1;
    s->y1 = y1;
    return s;
}

bool field_present(const work *w, const pel_mw_source &src) {
    int x0 = src.x0, y0 = src.y0, x1 = src.x1, y1 = src.y1;
    clamp_rect(&x0, &y0, &x1, &y1);
    const field_slot *s = &w->slots[src.kind % SLOTS];
    return s->kind1 == src.kind + 1 && s->x0 <= x0 && s->y0 <= y0 && s->x1 >= x1 && s->y1 >= y1;
}

// Whether an entry can be worked on at all: not too many sources, and all of them carried (a
// carried plan also carries its checks).
bool entry_usable(const work *w, const pel_mw_plan *plan, const pel_mw_entry &e) {
    return e.count <= PEL_MW_SOURCES && plan->sources && (plan->check || plan == &w->made.plan) &&
           int(e.first) + int(e.count) <= plan->source_count;
}

// One margin dot's bit: the weighted, interpolated fields of the first four sources whose
// mapped point falls inside their rectangle; set when the sum is above 0.
bool margin_dot(const pel_mw_plan *plan, const pel_mw_entry &e, const field_slot *const *fields,
                int c, int r) {
    const u32 wx = u32(2 * c + 1), uy = u32(2 * r + 1); // the dot's centre in half dots
    s64 sum = 0;
    int used = 0;
    for (int i = 0; i < e.count && used < CONTRIBUTORS; i++) {
        const pel_mw_source &s = plan->sources[e.first + i];
        const s32 X = s32(u32(s.a) * wx - u32(s.b) * uy + u32(s.cx) - 0x8000u);
        const s32 Y = s32(u32(s.a) * uy + u32(s.b) * wx + u32(s.cy) - 0x8000u);
        if (X < 0 || Y < 0) continue;
        const int x = X >> 16, y = Y >> 16;
        if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1 || x + 1 > W - 1 || y + 1 > H - 1)
            continue;
        const s8(*f)[W] = fields[i]->field;
        const s64 fx = (X >> 8) & 0xFF, fy = (Y >> 8) & 0xFF;
        const s64 top = f[y][x] * (256 - fx) + f[y][x + 1] * fx;
        const s64 bottom = f[y + 1][x] * (256 - fx) + f[y + 1][x + 1] * fx;
        sum += s64(s.weight) * (top * (256 - fy) + bottom * fy);
        used++;
    }
    return sum > 0;
}

void refuse(work *w, int p, const pel_mw_plan *plan) {
    w->status[p - PEL_MW_FIRST] = 2;
    std::memset(w->sides[p - PEL_MW_FIRST], 0, sizeof w->sides[0]);
    if (plan == &w->made.plan)
        v3d_warn_once("pel-movie-wide-none",
                      "pelmora cutscene: no widescreen margins could be planned from the opening "
                      "movie's picture %d (its sides show the background colour)",
                      p);
    // Without the plan's sources and without planning no picture can have margins: one line
    // says so for the movie.
    else if (!s_plan->sources || !s_plan->check)
        v3d_warn_once(
            "pel-movie-wide-none",
            "pelmora cutscene: the opening movie's widescreen margins are not made (their plan is "
            "not built into this program): its sides show the background colour");
    else
        v3d_warn_once("pel-movie-wide-none",
                      "pelmora cutscene: no widescreen margins for the opening movie's picture %d",
                      p);
}

// Makes picture p's margins by a plan: 1 made (a carried plan's check matched, or the plan was
// made from the picture), else 0.
int make_by(work *w, int p, const pel_mw_plan *plan, int *entries) {
    const int idx = p - PEL_MW_FIRST;
    u64 *left = w->sides[idx][0], *right = w->sides[idx][1];
    std::memset(w->sides[idx], 0, sizeof w->sides[idx]);
    *entries = 0;
    for (int n = 0; n < plan->entry_count; n++) {
        const pel_mw_entry &e = plan->entries[n];
        if (e.picture != p) continue;
        (*entries)++;
        if (!entry_usable(w, plan, e)) return 0;
        const field_slot *fields[PEL_MW_SOURCES];
        for (int i = 0; i < e.count; i++) {
            const pel_mw_source &s = plan->sources[e.first + i];
            fields[i] = distances(w, s.kind, s.x0, s.y0, s.x1, s.y1);
            if (!fields[i]) return 0;
        }
        // Two sources of one entry in the same slot would leave the first one's field gone.
        for (int i = 0; i < e.count; i++)
            if (!field_present(w, plan->sources[e.first + i])) return 0;
        const struct {
            int c0, c1, r0, r1;
            u64 *rows;
            int right;
        } k_sides[2] = {{e.l_c0, e.l_c1, e.l_r0, e.l_r1, left, 0},
                        {e.r_c0, e.r_c1, e.r_r0, e.r_r1, right, 1}};
        for (const auto &sd : k_sides) {
            for (int r = sd.r0 < 0 ? 0 : sd.r0; r <= sd.r1 && r < H; r++) {
                for (int c = sd.c0; c <= sd.c1; c++) {
                    const int k = sd.right ? c - W : -1 - c;
                    if (k < 0 || k >= PEL_MW_WORDS * 64) continue;
                    if (margin_dot(plan, e, fields, c, r))
                        sd.rows[r * PEL_MW_WORDS + k / 64] |= u64(1) << (k % 64);
                }
            }
        }
    }
    if (plan == &w->made.plan) return 1;
    const u32 want = plan->check ? plan->check[idx] : PEL_MW_EMPTY_HASH;
    return pel_movie_wide_hash(left, right) == want;
}

// Kind k's one-bit picture into the planning copy: 1, or 0 when its block does not unpack.
int picture_bits(work *w, int kind) {
    if (kind < 0 || kind > KIND_MAX || !load_block(w, kind / 4)) return 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) w->plan_bits[y][x] = block_bit(w, x, y, kind % 4);
    return 1;
}

// Plans one side of picture p from the picture itself (the left side first: it takes the
// picture's bits): 1 planned, 0 when the port's planner is not there, the picture does not
// unpack or the planner fails.
int plan_side(work *w, int p, int side) {
    if (side == 0) {
        w->half_planned = 0;
        if (!pel_up_call_ready(PEL_UP_CALL_pel_up_wide_plan_movie) || !picture_bits(w, p)) return 0;
    } else if (w->half_planned != p) {
        return 0;
    }
    if (!pel_up_wide_plan_movie(&w->plan_bits[0][0], side, s_view_columns, &w->tiles)) return 0;
    w->half_planned = side == 0 ? p : 0;
    return 1;
}

// The planned tiles of both sides as the work record's plan: one entry a tile, its one source
// the picture shifted one for one (a mapping of scale 1 at whole dots, so each margin dot shows
// the copied dot's own value). 1 when every tile keeps the planner's promise.
int plan_entries(work *w, int p) {
    planned &m = w->made;
    const int columns = s_view_columns;
    int n = 0;
    for (int side = 0; side < 2; side++) {
        const int count = w->tiles.count[side];
        if (count < 0 || count > PEL_WIDE_MOVIE_TILES) return 0;
        for (int i = 0; i < count; i++) {
            const pel_wide_movie_tile &t = w->tiles.tile[side][i];
            const int x0 = t.c0 + t.dx, x1 = t.c1 + t.dx, y0 = t.r0 + t.dy, y1 = t.r1 + t.dy;
            // Every copied dot inside the picture, and the tile inside the side.
            const int inside =
                side ? t.c0 >= W && t.c1 < W + columns : t.c0 >= -columns && t.c1 < 0;
            if (!inside || t.c0 > t.c1 || t.r0 > t.r1 || t.r0 < 0 || t.r1 > H - 1 || x0 < 0 ||
                x1 > W - 2 || y0 < 0 || y1 > H - 2)
                return 0;
            pel_mw_entry &e = m.entries[n];
            e = {u8(p), u8(n), 1, 1, 0, 1, 0, 1, 0, 1, 0};
            if (side) {
                e.r_c0 = t.c0, e.r_c1 = t.c1, e.r_r0 = t.r0, e.r_r1 = t.r1;
            } else {
                e.l_c0 = t.c0, e.l_c1 = t.c1, e.l_r0 = t.r0, e.l_r1 = t.r1;
            }
            // X = 0x8000 (2c + 1) + (dx << 16) - 0x8000 = (c + dx) << 16: the dot itself.
            m.sources[n] = {u8(p),
                            1,
                            u8(x0),
                            u8(y0),
                            u8(x1 + 1),
                            u8(y1 + 1),
                            0x8000,
                            0,
                            s32(u32(t.dx) << 16),
                            s32(u32(t.dy) << 16)};
            n++;
        }
    }
    m.plan = {m.entries, n, m.sources, n, s_plan->dist, nullptr};
    m.picture = p;
    return 1;
}

// Both sides of picture p planned at once.
int plan_picture(work *w, int p) {
    w->made.picture = 0;
    return plan_side(w, p, 0) && plan_side(w, p, 1) && plan_entries(w, p);
}

void accepted(work *w, int p, int entries, int planned_here) {
    const int idx = p - PEL_MW_FIRST;
    w->status[idx] = 1;
    w->columns[idx] = u8(planned_here ? s_view_columns : PEL_MW_COLUMNS);
    w->from_picture[idx] = u8(planned_here);
    if (entries && !s_said) {
        s_said = 1;
        v3d_log("pelmora cutscene: the opening movie's widescreen margins made of its own "
                "pictures%s",
                planned_here ? ", planned from the picture" : "");
    }
}

// 1 when the pictures are planned from themselves: planning is on and the carried plan cannot
// make any (no sources or checks).
bool plans_itself(void) {
    return s_planning && (!s_plan->sources || !s_plan->check);
}

// Makes and checks picture p's margins: by the carried plan, else (or when it refuses the
// picture) by a plan made from the picture.
void make(work *w, int p) {
    int entries = 0;
    if (!plans_itself()) {
        if (make_by(w, p, s_plan, &entries)) return accepted(w, p, entries, 0);
        if (!s_planning) return refuse(w, p, s_plan);
    }
    if (w->made.picture != p && !plan_picture(w, p)) return refuse(w, p, &w->made.plan);
    const int ok = make_by(w, p, &w->made.plan, &entries);
    w->made.picture = 0;
    w->half_planned = 0;
    if (!ok) return refuse(w, p, &w->made.plan);
    accepted(w, p, entries, 1);
}

} // namespace

u32 pel_movie_wide_hash(const u64 *left, const u64 *right) {
    u32 h = 0x811C9DC5u;
    const auto mix = [&h](u64 bit) { h = (h ^ u32(bit)) * 16777619u; };
    for (int r = 0; r < H; r++)
        for (int k = PEL_MW_COLUMNS - 1; k >= 0; k--) mix(left[r * PEL_MW_WORDS] >> k & 1);
    for (int r = 0; r < H; r++)
        for (int k = 0; k < PEL_MW_COLUMNS; k++) mix(right[r * PEL_MW_WORDS] >> k & 1);
    return h;
}

const u64 *pel_movie_wide(int frame, int side) {
    if (frame < PEL_MW_FIRST || frame > PEL_MW_LAST) return nullptr;
    work *w = get();
    if (!w) return nullptr;
    const int idx = frame - PEL_MW_FIRST;
    if (w->status[idx] == 0) make(w, frame);
    if (w->status[idx] == 2) return nullptr;
    return w->sides[idx][side ? 1 : 0];
}

int pel_movie_wide_columns(int frame) {
    if (!s_w || frame < PEL_MW_FIRST || frame > PEL_MW_LAST ||
        s_w->status[frame - PEL_MW_FIRST] != 1)
        return PEL_MW_COLUMNS;
    return s_w->columns[frame - PEL_MW_FIRST];
}

void pel_movie_wide_view(int dots) {
    int columns = (4 * dots + 4) / 5;
    columns = columns < 1 ? 1 : columns > PEL_WIDE_MOVIE_COLUMNS ? PEL_WIDE_MOVIE_COLUMNS : columns;
    if (columns == s_view_columns) return;
    s_view_columns = columns;
    // Sides planned for another width are planned again when next asked for.
    if (s_w)
        for (int i = 0; i < PICTURES; i++)
            if (s_w->from_picture[i]) s_w->status[i] = 0, s_w->from_picture[i] = 0;
}

const void *pel_movie_wide_ahead(void) {
    work *w = get();
    if (!w) return nullptr;
    int p = PEL_MW_FIRST;
    while (p <= PEL_MW_LAST && w->status[p - PEL_MW_FIRST]) p++;
    if (p > PEL_MW_LAST) return w;
    if (w->ahead_picture != p) {
        w->ahead_picture = p;
        w->ahead_units = 0;
    }
    if (plans_itself()) {
        // Planned from the picture: the left side's plan, the right side's, the picture's
        // field, then the sides made.
        if (w->made.picture != p) {
            const int side = w->half_planned == p ? 1 : 0;
            if (!plan_side(w, p, side) || (side == 1 && !plan_entries(w, p)))
                refuse(w, p, &w->made.plan);
            return w;
        }
        if (!field_present(w, w->made.sources[0]) && w->ahead_units++ == 0) {
            distances(w, p, 0, 0, W - 1, H - 1);
            return w;
        }
        make(w, p);
        return w;
    }
    // One missing field of the picture's sources; once all are there (or after as many units
    // as it has sources, should two of them share a slot), the picture itself.
    int sources = 0;
    const pel_mw_source *missing = nullptr;
    for (int n = 0; n < s_plan->entry_count; n++) {
        const pel_mw_entry &e = s_plan->entries[n];
        if (e.picture != p) continue;
        if (!entry_usable(w, s_plan, e)) {
            missing = nullptr;
            break;
        }
        sources += e.count;
        for (int i = 0; i < e.count && !missing; i++)
            if (!field_present(w, s_plan->sources[e.first + i]))
                missing = &s_plan->sources[e.first + i];
    }
    if (missing && w->ahead_units < sources) {
        w->ahead_units++;
        if (distances(w, missing->kind, missing->x0, missing->y0, missing->x1, missing->y1))
            return w;
    }
    make(w, p);
    return w;
}

void pel_movie_wide_end(void) {
    std::free(s_w);
    s_w = nullptr;
}

int pel_movie_wide_status_for_test(int frame) {
    if (!s_w || frame < PEL_MW_FIRST || frame > PEL_MW_LAST) return -1;
    return s_w->status[frame - PEL_MW_FIRST];
}

void pel_movie_wide_set_plan_for_test(const pel_mw_plan *plan) {
    pel_movie_wide_end();
    s_plan = plan ? plan : &k_shipped;
    s_said = 0;
}

void pel_movie_wide_set_planning_for_test(int on) {
    pel_movie_wide_end();
    s_planning = on != 0;
    s_said = 0;
}
