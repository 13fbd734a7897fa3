// The restore of the game program, the game program's own tables kept from its file on the
// disc, the search of the disc for that file, and the act start's refusal without it.
#include "game/program/program_restore.h"

#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"

#include <cstring>

const char INIT_DATA_ACT_REFUSED[] =
    "game: the act cannot start: the game program's own tables were not found on this disc";

namespace {

constexpr u32 KEPT_BYTES = INIT_DATA_TABLES_END - GT_per_decoder_table.addr;

// The program file's bytes of the tables' range, while s_found is set (for the disc in use).
u8 s_kept[KEPT_BYTES];
int s_found;
int s_refusal_said; // the act start's refusal was logged for the tables kept now

// Whether [a, a + n) lies inside [lo, hi), without overflow.
bool inside(u32 a, u32 n, u32 lo, u32 hi) {
    return a >= lo && a <= hi && n <= hi - a;
}

const mem_run *run_starting_at(u32 addr) {
    for (u32 i = 0; i < xlat_c_data_count; i++)
        if (xlat_c_data[i].addr == addr) return &xlat_c_data[i];
    return nullptr;
}

// Calls fn for each span of unknown bytes of the run: those no given span covers.
void for_each_gap(const mem_run &r, void (*fn)(u32 addr, u32 len, void *user), void *user) {
    const u32 end = r.addr + r.len;
    u32 at = r.addr;
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        if (g.addr + g.len <= at) continue;
        if (g.addr >= end) break;
        if (g.addr > at) fn(at, g.addr - at, user);
        at = g.addr + g.len;
    }
    if (at < end) fn(at, end - at, user);
}

void write_kept(u32 addr, u32 len, void *) {
    mem_write(addr, s_kept + (addr - GT_per_decoder_table.addr), len);
}

} // namespace

int init_data_restore(void) {
    if (!g_ram) {
        v3d_warn_once("init-data-restore",
                      "game: no console image to restore the game program into");
        return 0;
    }
    mem_fill(INIT_DATA_AREA_START, 0, xlat_velko_link[3] - INIT_DATA_AREA_START);
    mem_write_runs(xlat_c_data, xlat_c_data_count);
    if (s_found) {
        for (u32 t : init_data_tables) {
            const mem_run *r = run_starting_at(t);
            if (r) for_each_gap(*r, write_kept, nullptr);
        }
    }
    for (u32 i = 0; i < 4; i++) mem_w32(INIT_DATA_LINK_ADDR + 4 * i, xlat_velko_link[i]);
    return 1;
}

int init_data_program_take(const u8 *image, u32 len, u32 base) {
    // The file must hold the whole range: byte i of it lies at base + i.
    if (!image || base > GT_per_decoder_table.addr) return 0;
    const u32 off = GT_per_decoder_table.addr - base;
    if (off > len || KEPT_BYTES > len - off) return 0;
    std::memcpy(s_kept, image + off, KEPT_BYTES);
    s_found = 1;
    s_refusal_said = 0;
    // Known values win; a file that disagrees with them is named by the first address only,
    // since the tables are the user's and are never logged. Only the three tables are looked
    // at: the small tables between them are what the program was found by, and its search
    // names their differences.
    u32 first = 0, places = 0;
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        bool in_table = false;
        for (u32 t : init_data_tables) {
            const mem_run *r = run_starting_at(t);
            in_table |= r && inside(g.addr, g.len, r->addr, r->addr + r->len);
        }
        if (!in_table) continue;
        const u8 *known = init_data_bytes_at(g.addr, g.len);
        const u8 *file = s_kept + (g.addr - GT_per_decoder_table.addr);
        for (u32 k = 0; known && k < g.len; k++) {
            if (known[k] == file[k]) continue;
            if (places++ == 0) first = g.addr + k;
        }
    }
    if (places)
        v3d_log("warning: game: the game program on the disc differs from the known table "
                "values at 0x%08X (%u bytes in all); the known values are kept",
                first, places);
    return 1;
}

void init_data_program_forget(void) {
    std::memset(s_kept, 0, sizeof s_kept);
    s_found = 0;
    s_refusal_said = 0;
}

int init_data_program_found(void) {
    return s_found;
}

int init_data_act_may_start(void) {
    if (s_found) return 1;
    if (!s_refusal_said) v3d_log("%s", INIT_DATA_ACT_REFUSED);
    s_refusal_said = 1;
    return 0;
}

namespace {

// The game program's anchors: its tables of numbers that follow from their rule, the given
// texts of two ranges of file and folder names, and the printed values inside its three large
// tables (which the restore names itself when they differ, so the search's line does not).
const mem_span k_game_numeric[] = {
    {GT_bit_masks.addr, 128u}, // 32 words, word i = 1 << i
    {0x06089738u, 200u},       // the BCD form of i mod 100 for i = 0 .. 199
    {0x06089800u, 160u},       // the value of each BCD byte 0x00 .. 0x9F
};
const mem_span k_game_text_ranges[] = {
    {0x0602D500u, 312u}, // the acts' file and folder names, 0x0602D500 .. 0x0602D637
    {0x0602E140u, 180u}, // the slots "DATA2.001" .. "DATA2.015"
};
constexpr u32 GAME_ANCHORS_MAX = 160;

const char GAME_NOT_FOUND[] =
    "game: the game program's own tables were not found on this disc; acts cannot be played";

// The run of initial data that starts at addr (one of the three large tables).
const mem_run *run_at(u32 addr) {
    if (const mem_run *r = run_starting_at(addr)) return r;
    v3d_fatal("game: no run of initial data at 0x%08X", addr);
}

// Adds the given spans that lie wholly inside [addr, addr + len) as anchors of no number.
u32 add_given(disc_prog_anchor *out, u32 n, u32 addr, u32 len, u8 named) {
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        if (g.addr < addr || g.addr - addr > len || g.len > len - (g.addr - addr)) continue;
        if (n == GAME_ANCHORS_MAX) v3d_fatal("game: too many anchors of the game program");
        const u8 *bytes = init_data_bytes_at(g.addr, g.len);
        if (!bytes) v3d_fatal("game: no known bytes at 0x%08X", g.addr);
        out[n++] = {g.addr, bytes, g.len, 0, 0, named};
    }
    return n;
}

u32 game_anchors(disc_prog_anchor *out) {
    u32 n = 0;
    for (const mem_span &t : k_game_numeric) {
        const u8 *bytes = init_data_bytes_at(t.addr, t.len);
        if (!bytes) v3d_fatal("game: no known bytes at 0x%08X", t.addr);
        out[n++] = {t.addr, bytes, t.len, 1, 1, 1};
    }
    for (const mem_span &r : k_game_text_ranges) n = add_given(out, n, r.addr, r.len, 1);
    for (u32 t : init_data_tables) {
        const mem_run *r = run_at(t);
        n = add_given(out, n, r->addr, r->len, 0);
    }
    return n;
}

// Hands the found program's tables to the restore, or forgets them and says acts cannot be
// played. 1 when kept.
int keep_game(int r, const disc_prog_match *m) {
    const int kept = r == DISC_PROG_FOUND && init_data_program_take(m->bytes, m->len, m->base);
    if (!kept) {
        init_data_program_forget();
        v3d_log("%s", GAME_NOT_FOUND);
    }
    return kept;
}

} // namespace

int init_data_find_game(void) {
    return init_data_find_game_and(nullptr, nullptr, nullptr);
}

int init_data_find_game_and(const disc_prog_want *other, disc_prog_match *other_out,
                            int *other_result) {
    disc_prog_anchor anchors[GAME_ANCHORS_MAX];
    disc_prog_want wants[2] = {{"the game program", anchors, game_anchors(anchors),
                                GT_per_decoder_table.addr, INIT_DATA_TABLES_END,
                                INIT_DATA_TABLES_END}};
    const u32 n = other ? 2 : 1;
    if (other) wants[1] = *other;
    disc_prog_match m[2];
    int r[2] = {DISC_PROG_NONE, DISC_PROG_NONE};
    std::memset(m, 0, sizeof m);
    if (disc_image_path()) disc_prog_locate_all(wants, n, m, r);
    const int kept = keep_game(r[0], &m[0]);
    disc_prog_match_free(&m[0]);
    if (other_out)
        *other_out = m[1];
    else
        disc_prog_match_free(&m[1]);
    if (other_result) *other_result = r[1];
    return kept;
}
