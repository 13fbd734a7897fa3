// Locating a console program on the disc by the runs of its data, weighed by how much of them a
// file holds, and the game program's tables taken from it for the restore of the game program.
#include "disc/prog_locate.h"

#include "disc/disc.h"
#include "disc/disc_local.h"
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

// Pieces of numeric anchors, all of one length m, searched for together in each file in one
// scan: Horspool's skip over the last byte of the window, the least of the pieces' skips.
constexpr u32 PROBES_MAX = 2;
struct probe_set {
    u32 n;
    u32 m;
    const u8 *pat[PROBES_MAX];
    u32 addr[PROBES_MAX]; // the console address of pat[k][0]
    u32 skip[256];
};

// The piece of w bytes of an anchor worth searching for: the one with the most distinct
// values, preferring one whose last byte is not zero (zero runs are common in files and would
// keep the skip short). Its quality, and its start in *from.
u32 best_window(const disc_prog_anchor &a, u32 w, u32 *from) {
    u32 best = 0;
    *from = 0;
    for (u32 at = 0; at + w <= a.len; at++) {
        bool seen[256] = {};
        u32 distinct = 0;
        for (u32 i = 0; i < w; i++)
            if (!seen[a.bytes[at + i]]) seen[a.bytes[at + i]] = true, distinct++;
        const u32 quality = 2 * distinct + (a.bytes[at + w - 1] != 0);
        if (quality > best) best = quality, *from = at;
    }
    return best;
}

u32 window_of(const disc_prog_anchor &a) {
    return a.len < DISC_PROG_PROBE_MAX ? a.len : DISC_PROG_PROBE_MAX;
}

// Pieces of the two numeric anchors with the best windows; false without a numeric anchor of
// at least one byte.
bool make_probes(const disc_prog_want *w, probe_set *p) {
    u32 q[PROBES_MAX] = {}, idx[PROBES_MAX] = {};
    for (u32 i = 0; i < w->count; i++) {
        const disc_prog_anchor &a = w->anchors[i];
        if (!a.numeric || a.len == 0) continue;
        u32 f = 0;
        const u32 quality = best_window(a, window_of(a), &f);
        if (quality > q[0]) {
            q[1] = q[0], idx[1] = idx[0];
            q[0] = quality, idx[0] = i;
        } else if (quality > q[1]) {
            q[1] = quality, idx[1] = i;
        }
    }
    p->n = 0;
    p->m = DISC_PROG_PROBE_MAX;
    for (u32 k = 0; k < PROBES_MAX; k++)
        if (q[k] && window_of(w->anchors[idx[k]]) < p->m) p->m = window_of(w->anchors[idx[k]]);
    for (u32 k = 0; k < PROBES_MAX; k++) {
        if (!q[k]) continue;
        const disc_prog_anchor &a = w->anchors[idx[k]];
        u32 f = 0;
        best_window(a, p->m, &f);
        p->pat[p->n] = a.bytes + f;
        p->addr[p->n] = a.addr + f;
        p->n++;
    }
    for (u32 &k : p->skip) k = p->m;
    for (u32 k = 0; k < p->n; k++)
        for (u32 i = 0; i + 1 < p->m; i++)
            if (p->m - 1 - i < p->skip[p->pat[k][i]]) p->skip[p->pat[k][i]] = p->m - 1 - i;
    return p->n > 0;
}

// Calls hit(k, at) for every place at of text[0..n) where piece k lies, in order; stops and
// returns 0 when hit does.
template <class F>
int find_probes(const probe_set &p, const u8 *text, u32 n, F hit) {
    const u32 m = p.m;
    if (m > n) return 1;
    for (u32 at = 0; at <= n - m; at += p.skip[text[at + m - 1]]) {
        const u8 last = text[at + m - 1];
        for (u32 k = 0; k < p.n; k++)
            if (last == p.pat[k][m - 1] && std::memcmp(text + at, p.pat[k], m - 1) == 0 &&
                !hit(k, at))
                return 0;
    }
    return 1;
}

// Whether [addr, addr + len) lies in the file at the base.
bool covers(u32 len_file, u32 base, u32 addr, u32 len) {
    if (addr < base) return false;
    u32 off = addr - base;
    return off <= len_file && len <= len_file - off;
}

// The bytes of an anchor that the file at the base does not hold as given (all of them when
// the anchor lies outside the file).
u32 differing(const disc_prog_anchor &a, const u8 *file, u32 len, u32 base) {
    if (!covers(len, base, a.addr, a.len)) return a.len;
    const u8 *f = file + (a.addr - base);
    u32 d = 0;
    for (u32 i = 0; i < a.len; i++) d += f[i] != a.bytes[i];
    return d;
}

// How a base of a file fares: not a candidate at all, one that ends too soon, or one that
// counts with its score.
enum { BASE_NO = 0, BASE_SHORT = 1, BASE_COUNTS = 2 };

int weigh(const disc_prog_want *w, const u8 *file, u32 len, u32 base, u32 *score) {
    u32 s = 0;
    for (u32 i = 0; i < w->count; i++) {
        const disc_prog_anchor &a = w->anchors[i];
        const u32 d = differing(a, file, len, base);
        if (a.numeric && (d == a.len || d * DISC_PROG_NUMERIC_SLACK > a.len)) return BASE_NO;
        s += a.len - d;
    }
    *score = s;
    if (w->need_end > w->need_start &&
        !covers(len, base, w->need_start, w->need_end - w->need_start))
        return BASE_SHORT;
    return BASE_COUNTS;
}

// The used bytes of a candidate: from need_start up to used_end or the file's end.
const u8 *used_bytes(const disc_prog_want *w, const u8 *file, u32 len, u32 base, u32 *n) {
    const u32 off = w->need_start - base;
    const u32 end = w->used_end > w->need_end ? w->used_end : w->need_end;
    const u32 want = end - w->need_start;
    *n = len - off < want ? len - off : want;
    return file + off;
}

bool same_program(const disc_prog_want *w, const u8 *a, u32 alen, u32 abase, const u8 *b, u32 blen,
                  u32 bbase) {
    u32 na = 0, nb = 0;
    const u8 *ua = used_bytes(w, a, alen, abase, &na);
    const u8 *ub = used_bytes(w, b, blen, bbase, &nb);
    return na == nb && std::memcmp(ua, ub, na) == 0;
}

// Reads the file once, in pieces, into buf (which holds DISC_PROG_MAX_SIZE rounded up to whole
// sectors); 0 when some sector of it could not be read.
int read_candidate(const prog_entry &e, u8 *buf) {
    const u32 sectors = (e.size + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES;
    int whole = 1;
    disc_read_ahead(e.sector, sectors);
    for (u32 at = 0; at < sectors; at += DISC_PROG_READ_SECTORS) {
        const u32 n = sectors - at < DISC_PROG_READ_SECTORS ? sectors - at : DISC_PROG_READ_SECTORS;
        if (disc_read_sectors(e.sector + at, n,
                              buf + static_cast<size_t>(at) * DISC_SECTOR_BYTES) != n)
            whole = 0;
    }
    s_files_read++;
    s_bytes_read += e.size;
    return whole;
}

constexpr size_t CANDIDATE_BUFFER =
    (DISC_PROG_MAX_SIZE + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES * DISC_SECTOR_BYTES;

// The best program so far and what the search has to say at its end.
struct search_state {
    disc_prog_match *best;
    u8 *spare; // the buffer the best held before it was replaced, for the next candidate
    int found;
    int tie; // a different program with the best score
    char tie_path[DISC_PROG_PATH_MAX];
};

// Weighs one counting candidate against the best so far. Returns 1 when the candidate's bytes
// become the best's (the caller then gives them up).
int consider(const disc_prog_want *w, search_state *st, const prog_entry &e, u8 *file, u32 base,
             u32 score) {
    disc_prog_match *b = st->best;
    if (st->found) {
        if (same_program(w, file, e.size, base, b->bytes, b->len, b->base)) {
            if (score <= b->score) return 0; // a copy: the first one found stays
        } else if (score < b->score) {
            return 0;
        } else if (score == b->score) {
            if (!st->tie) std::snprintf(st->tie_path, sizeof st->tie_path, "%s", e.path);
            st->tie = 1;
            return 0;
        }
        st->tie = 0; // the new best scores above any tie so far
    }
    if (b->bytes != file) st->spare = b->bytes;
    b->bytes = file;
    b->len = e.size;
    b->base = base;
    b->score = score;
    std::snprintf(b->path, sizeof b->path, "%s", e.path);
    st->found = 1;
    return 1;
}

// Looks at every candidate base of one file. Returns 1 when the file's bytes are kept.
int search_file(const disc_prog_want *w, const probe_set &probes, search_state *st,
                const prog_entry &e, u8 *file) {
    u32 bases[DISC_PROG_BASES_MAX];
    u32 nbases = 0;
    const int all = find_probes(probes, file, e.size, [&](u32 k, u32 at) {
        if (at > probes.addr[k]) return 1; // the base would lie below address 0
        const u32 b = probes.addr[k] - at;
        for (u32 i = 0; i < nbases; i++)
            if (bases[i] == b) return 1;
        if (nbases == DISC_PROG_BASES_MAX) return 0;
        bases[nbases++] = b;
        return 1;
    });
    if (!all) {
        v3d_log("disc: %s holds pieces of %s at more than %u places; it is passed over", e.path,
                w->what, DISC_PROG_BASES_MAX);
        return 0;
    }
    int kept = 0;
    for (u32 i = 0; i < nbases; i++) {
        u32 score = 0;
        const int r = weigh(w, file, e.size, bases[i], &score);
        if (r == BASE_SHORT && bases[i] > w->need_start) {
            v3d_log("disc: %s holds %s but starts after 0x%08X; it cannot be used", e.path, w->what,
                    w->need_start);
        } else if (r == BASE_SHORT) {
            v3d_log("disc: %s holds %s but ends before 0x%08X; it cannot be used", e.path, w->what,
                    w->need_end);
        } else if (r == BASE_COUNTS) {
            kept |= consider(w, st, e, file, bases[i], score);
        }
    }
    return kept;
}

// One line naming the anchors the found program differs in, when there are any.
void log_differences(const disc_prog_want *w, const disc_prog_match *m) {
    constexpr u32 LISTED = 8;
    char line[512];
    int n = std::snprintf(line, sizeof line, "disc: %s in %s differs from the known runs at",
                          w->what, m->path);
    u32 listed = 0, more = 0;
    for (u32 i = 0; i < w->count; i++) {
        const u32 d = differing(w->anchors[i], m->bytes, m->len, m->base);
        if (d == 0) continue;
        if (listed == LISTED) {
            more++;
            continue;
        }
        if (n > 0 && static_cast<size_t>(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s 0x%08X (%u %s)",
                               listed ? "," : "", w->anchors[i].addr, d, d == 1 ? "byte" : "bytes");
        listed++;
    }
    if (!listed) return;
    if (more && n > 0 && static_cast<size_t>(n) < sizeof line)
        std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " and %u more", more);
    v3d_log("%s; it is used", line);
}

} // namespace

int disc_prog_locate(const disc_prog_want *want, disc_prog_match *out) {
    std::memset(out, 0, sizeof *out);
    if (!want || !want->anchors || want->count == 0) return DISC_PROG_NONE;
    probe_set probes;
    if (!make_probes(want, &probes)) return DISC_PROG_NONE;
    prog_listing l;
    std::memset(&l, 0, sizeof l);
    l.entries = static_cast<prog_entry *>(std::malloc(DISC_PROG_MAX_ENTRIES * sizeof(prog_entry)));
    if (!l.entries) return DISC_PROG_NONE;
    list_tree(&l);
    if (l.full)
        v3d_log("disc: more than %u files and folders; the search for a console program looked "
                "at the first %u",
                DISC_PROG_MAX_ENTRIES, DISC_PROG_MAX_ENTRIES);
    search_state st;
    std::memset(&st, 0, sizeof st);
    st.best = out;
    u8 *file = nullptr; // one buffer for the candidates read, reused
    for (u32 i = 0; i < l.count; i++) {
        const prog_entry &e = l.entries[i];
        if (e.is_dir || e.size < DISC_PROG_MIN_SIZE || e.size > DISC_PROG_MAX_SIZE) continue;
        if (!file) file = static_cast<u8 *>(std::malloc(CANDIDATE_BUFFER));
        if (!file) break;
        if (!read_candidate(e, file)) {
            v3d_log("disc: %s could not be read whole (a damaged part of the image); it was not "
                    "searched for %s",
                    e.path, want->what);
            continue;
        }
        // A candidate that becomes the best keeps the buffer; the next one gets the spare.
        if (search_file(want, probes, &st, e, file)) {
            file = st.spare;
            st.spare = nullptr;
        }
    }
    disc_read_ahead_stop();
    std::free(file);
    std::free(l.entries);
    if (st.found && st.tie) {
        v3d_log("disc: %s and %s hold two different copies of %s that fit it equally well; "
                "neither is used",
                out->path, st.tie_path, want->what);
        disc_prog_match_free(out);
        return DISC_PROG_AMBIGUOUS;
    }
    if (!st.found) return DISC_PROG_NONE;
    log_differences(want, out);
    return DISC_PROG_FOUND;
}

void disc_prog_match_free(disc_prog_match *m) {
    if (!m) return;
    std::free(m->bytes);
    std::memset(m, 0, sizeof *m);
}

namespace {

// The game program's anchors: its tables of numbers that are known in full, and the given
// texts of two ranges of file and folder names.
const xlat_c_span k_game_numeric[] = {
    {0x060896B8u, 128u}, // 32 words, word i = 1 << i
    {0x06089738u, 200u}, // the BCD form of i mod 100 for i = 0 .. 199
    {0x06089800u, 160u}, // the value of each BCD byte 0x00 .. 0x9F
};
const xlat_c_span k_game_text_ranges[] = {
    {0x0602D500u, 312u}, // the acts' file and folder names, 0x0602D500 .. 0x0602D637
    {0x0602E140u, 180u}, // the slots "DATA2.001" .. "DATA2.015"
};
constexpr u32 GAME_ANCHORS_MAX = 64;

const char GAME_NOT_FOUND[] =
    "disc: the game program's own tables were not found on this disc; acts cannot be played";

u32 game_anchors(disc_prog_anchor *out) {
    u32 n = 0;
    for (const xlat_c_span &t : k_game_numeric) {
        const u8 *bytes = init_data_bytes_at(t.addr, t.len);
        if (!bytes) v3d_fatal("disc: no known bytes at 0x%08X", t.addr);
        out[n++] = {t.addr, bytes, t.len, 1};
    }
    for (const xlat_c_span &r : k_game_text_ranges) {
        for (u32 i = 0; i < xlat_c_given_count; i++) {
            const xlat_c_span &g = xlat_c_given[i];
            if (g.addr < r.addr || g.addr + g.len > r.addr + r.len) continue;
            if (n == GAME_ANCHORS_MAX) v3d_fatal("disc: too many anchors of the game program");
            const u8 *bytes = init_data_bytes_at(g.addr, g.len);
            if (!bytes) v3d_fatal("disc: no known bytes at 0x%08X", g.addr);
            out[n++] = {g.addr, bytes, g.len, 0};
        }
    }
    return n;
}

} // namespace

int disc_prog_find_game(void) {
    disc_prog_anchor anchors[GAME_ANCHORS_MAX];
    disc_prog_want want = {"the game program",    anchors,
                           game_anchors(anchors), INIT_DATA_TABLES_START,
                           INIT_DATA_TABLES_END,  INIT_DATA_TABLES_END};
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
