// Locating a console program on the disc by the runs of its data, and the game program's tables
// taken from it for the restore of the game program.
#include "disc/prog_locate.h"

#include "disc/disc.h"
#include "host/init_data.h"
#include "host/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One file or folder met by the search; depth is that of the folder holding it (0: the root).
struct prog_entry {
    char path[DISC_PROG_PATH_MAX];
    u32 sector;
    u32 size;
    u8 is_dir;
    u8 depth;
};

struct prog_listing {
    prog_entry *entries;
    u32 count;
    int full;
    const char *parent;
    u8 depth;
};

u32 s_files_read;
u64 s_bytes_read;

void add_entry(const char *name, u32 sector, u32 size, int is_dir, void *user) {
    prog_listing *l = static_cast<prog_listing *>(user);
    if (l->count >= DISC_PROG_MAX_ENTRIES) {
        l->full = 1;
        return;
    }
    prog_entry &e = l->entries[l->count];
    int n =
        std::snprintf(e.path, sizeof e.path, "%s%s%s", l->parent, l->parent[0] ? "/" : "", name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof e.path) return; // names are at most 39 long
    e.sector = sector;
    e.size = size;
    e.is_dir = is_dir ? 1 : 0;
    e.depth = l->depth;
    l->count++;
}

// Lists the root, then each folder in the order met (so the root's files come first, then
// those one folder down, and so on) down to the depth limit.
void list_tree(prog_listing *l) {
    l->parent = "";
    l->depth = 0;
    disc_list_dir("", add_entry, l);
    for (u32 i = 0; i < l->count && !l->full; i++) {
        const prog_entry &e = l->entries[i];
        if (!e.is_dir || e.depth + 1u > DISC_PROG_MAX_DEPTH) continue;
        l->parent = e.path;
        l->depth = static_cast<u8>(e.depth + 1);
        disc_list_dir(e.path, add_entry, l);
    }
}

// The first place at or after from where pat[0..m) occurs in text[0..n), or n when none
// (Horspool's skip over the last byte of the window).
u32 find_bytes(const u8 *text, u32 n, const u8 *pat, u32 m, u32 from) {
    if (m == 0 || m > n) return n;
    u32 skip[256];
    for (u32 &s : skip) s = m;
    for (u32 i = 0; i + 1 < m; i++) skip[pat[i]] = m - 1 - i;
    for (u32 at = from; at <= n - m; at += skip[text[at + m - 1]]) {
        if (text[at + m - 1] == pat[m - 1] && std::memcmp(text + at, pat, m - 1) == 0) return at;
    }
    return n;
}

// Whether [addr, addr + len) lies in the file at the base.
bool covers(u32 len_file, u32 base, u32 addr, u32 len) {
    if (addr < base) return false;
    u32 off = addr - base;
    return off <= len_file && len <= len_file - off;
}

bool confirms(const disc_prog_want *w, const u8 *file, u32 len, u32 base) {
    if (w->need_end > w->need_start &&
        !covers(len, base, w->need_start, w->need_end - w->need_start))
        return false;
    for (u32 i = 0; i < w->count; i++) {
        const disc_prog_anchor &a = w->anchors[i];
        if (!covers(len, base, a.addr, a.len)) return false;
        if (std::memcmp(file + (a.addr - base), a.bytes, a.len) != 0) return false;
    }
    return true;
}

// The bases at which the file matches: 0 none, 1 one (in *base), 2 more than one.
int match_file(const disc_prog_want *w, const u8 *file, u32 len, u32 *base) {
    const disc_prog_anchor &first = w->anchors[0];
    int found = 0;
    for (u32 at = find_bytes(file, len, first.bytes, first.len, 0); at < len;
         at = find_bytes(file, len, first.bytes, first.len, at + 1)) {
        if (at > first.addr) break; // the base would lie below address 0
        u32 b = first.addr - at;
        if (!confirms(w, file, len, b)) continue;
        if (found) return 2;
        *base = b;
        found = 1;
    }
    return found;
}

// The file's bytes, read once; null when it cannot be allocated.
u8 *read_candidate(const prog_entry &e) {
    u32 sectors = (e.size + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES;
    u8 *b = static_cast<u8 *>(std::malloc(static_cast<size_t>(sectors) * DISC_SECTOR_BYTES));
    if (!b) return nullptr;
    disc_read_sectors(e.sector, sectors, b);
    s_files_read++;
    s_bytes_read += e.size;
    return b;
}

} // namespace

int disc_prog_locate(const disc_prog_want *want, disc_prog_match *out) {
    std::memset(out, 0, sizeof *out);
    if (!want || !want->anchors || want->count == 0 || want->anchors[0].len == 0) return 0;
    prog_listing l;
    std::memset(&l, 0, sizeof l);
    l.entries = static_cast<prog_entry *>(std::malloc(DISC_PROG_MAX_ENTRIES * sizeof(prog_entry)));
    if (!l.entries) return DISC_PROG_NONE;
    list_tree(&l);
    if (l.full)
        v3d_log("disc: more than %u files and folders; the search for a console program looked "
                "at the first %u",
                DISC_PROG_MAX_ENTRIES, DISC_PROG_MAX_ENTRIES);
    int result = DISC_PROG_NONE;
    for (u32 i = 0; i < l.count && result != DISC_PROG_AMBIGUOUS; i++) {
        const prog_entry &e = l.entries[i];
        if (e.is_dir || e.size < DISC_PROG_MIN_SIZE || e.size > DISC_PROG_MAX_SIZE) continue;
        u8 *file = read_candidate(e);
        if (!file) continue;
        u32 base = 0;
        int m = match_file(want, file, e.size, &base);
        if (m == 2) {
            result = DISC_PROG_AMBIGUOUS;
        } else if (m == 1 && result == DISC_PROG_NONE) {
            out->bytes = file;
            out->len = e.size;
            out->base = base;
            std::snprintf(out->path, sizeof out->path, "%s", e.path);
            result = DISC_PROG_FOUND;
            continue; // the match owns the bytes now
        } else if (m == 1) {
            // A copy of the same program is the same answer; anything else is two answers.
            bool same = base == out->base && e.size == out->len &&
                        std::memcmp(file, out->bytes, e.size) == 0;
            if (!same) result = DISC_PROG_AMBIGUOUS;
        }
        std::free(file);
    }
    std::free(l.entries);
    if (result != DISC_PROG_FOUND) disc_prog_match_free(out);
    return result;
}

void disc_prog_match_free(disc_prog_match *m) {
    if (!m) return;
    std::free(m->bytes);
    std::memset(m, 0, sizeof *m);
}

namespace {

// The runs of the game program's data that are known in full, as ranges whose given bytes
// are the anchors. The word table comes first: its place in a file gives the candidate base.
const xlat_c_span k_game_anchor_ranges[] = {
    {0x060896B8u, 128u}, // 32 words, word i = 1 << i
    {0x06089738u, 360u}, // the two BCD tables
    {0x0602D500u, 312u}, // the acts' file and folder names, 0x0602D500 .. 0x0602D637
    {0x0602E140u, 180u}, // the slots "DATA2.001" .. "DATA2.015"
};
constexpr u32 GAME_ANCHORS_MAX = 64;

const char GAME_NOT_FOUND[] =
    "disc: the game program's own tables were not found on this disc; acts cannot be played";

u32 game_anchors(disc_prog_anchor *out) {
    u32 n = 0;
    for (const xlat_c_span &r : k_game_anchor_ranges) {
        for (u32 i = 0; i < xlat_c_given_count; i++) {
            const xlat_c_span &g = xlat_c_given[i];
            if (g.addr < r.addr || g.addr + g.len > r.addr + r.len) continue;
            if (n == GAME_ANCHORS_MAX) v3d_fatal("disc: too many anchors of the game program");
            const u8 *bytes = init_data_bytes_at(g.addr, g.len);
            if (!bytes) v3d_fatal("disc: no known bytes at 0x%08X", g.addr);
            out[n++] = {g.addr, bytes, g.len};
        }
    }
    return n;
}

} // namespace

int disc_prog_find_game(void) {
    disc_prog_anchor anchors[GAME_ANCHORS_MAX];
    disc_prog_want want = {anchors, game_anchors(anchors), INIT_DATA_TABLES_START,
                           INIT_DATA_TABLES_END};
    disc_prog_match m;
    std::memset(&m, 0, sizeof m);
    int r = disc_image_path() ? disc_prog_locate(&want, &m) : DISC_PROG_NONE;
    int kept = r == DISC_PROG_FOUND && init_data_program_take(m.bytes, m.len, m.base);
    disc_prog_match_free(&m);
    if (!kept) {
        init_data_program_forget();
        v3d_log("%s", GAME_NOT_FOUND);
    }
    return kept;
}

u32 disc_prog_files_read(void) {
    return s_files_read;
}

u64 disc_prog_bytes_read(void) {
    return s_bytes_read;
}

void disc_prog_reset_counts(void) {
    s_files_read = 0;
    s_bytes_read = 0;
}
