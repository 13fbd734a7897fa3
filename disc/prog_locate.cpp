// Locating a console program on the disc by the runs of its data, weighed by how much of them a
// file holds.
#include "disc/prog_locate.h"

#include "disc/disc.h"
#include "disc/disc_local.h"
#include "host/log.h"
#include "host/platform.h"

#include <SDL.h>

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

// Whether [addr, addr + len) lies in the file at the base.
bool covers(u32 len_file, u32 base, u32 addr, u32 len) {
    if (addr < base) return false;
    u32 off = addr - base;
    return off <= len_file && len <= len_file - off;
}

// The bytes of an anchor that the file at the base does not hold as given (all of them when
// the anchor lies outside the file); counting stops once more than stop differ.
u32 differing(const disc_prog_anchor &a, const u8 *file, u32 len, u32 base, u32 stop = ~0u) {
    if (!covers(len, base, a.addr, a.len)) return a.len;
    const u8 *f = file + (a.addr - base);
    u32 d = 0;
    for (u32 i = 0; i < a.len && d <= stop; i++) d += f[i] != a.bytes[i];
    return d;
}

// The most bytes of a numeric anchor that may differ where it counts.
u32 slack_of(const disc_prog_anchor &a) {
    return a.len / DISC_PROG_NUMERIC_SLACK;
}

bool numeric_fits(const disc_prog_anchor &a, const u8 *file, u32 len, u32 base) {
    const u32 d = differing(a, file, len, base, slack_of(a));
    return d < a.len && d <= slack_of(a);
}

// ---- the pieces searched for ----------------------------------------------------------------

// One piece of a program's guard anchor: q bytes that belong at console address addr.
struct probe {
    u32 want;
    u32 anchor;
    const u8 *bytes;
    u32 addr;
    u32 len;
    u16 last; // the last two bytes of its first key bytes (the scan's key)
};

// The pieces of every program, found in one scan of each file: a shift table over pairs of
// bytes (Wu and Manber's), keyed on the first m bytes of each piece, m the shortest piece.
struct probe_set {
    probe *p;
    u32 n;
    u32 m;
    u8 *shift; // 65536 entries when m >= 2
};

// How good the pieces of an anchor are to search for: their length first, then the fewest
// distinct byte values of any piece (a piece of one repeated value is met everywhere).
u32 piece_quality(const disc_prog_anchor &a) {
    const u32 pieces = slack_of(a) + 1;
    const u32 q = a.len / pieces;
    u32 worst = 256;
    for (u32 k = 0; k < pieces; k++) {
        bool seen[256] = {};
        u32 distinct = 0;
        for (u32 i = 0; i < q; i++) {
            const u8 b = a.bytes[k * q + i];
            if (!seen[b]) seen[b] = true, distinct++;
        }
        if (distinct < worst) worst = distinct;
    }
    return q * 512 + worst;
}

// The guard anchor of a program: its numeric anchor with the best pieces; count when none.
u32 guard_of(const disc_prog_want *w) {
    u32 best = w->count, quality = 0;
    for (u32 i = 0; i < w->count; i++) {
        const disc_prog_anchor &a = w->anchors[i];
        if (!a.numeric || a.len == 0) continue;
        const u32 q = piece_quality(a);
        if (q > quality) best = i, quality = q;
    }
    return best;
}

void free_probes(probe_set *ps) {
    std::free(ps->p);
    std::free(ps->shift);
    std::memset(ps, 0, sizeof *ps);
}

// The pieces of each program's guard anchor; false when one of them has no numeric anchor.
bool make_probes(const disc_prog_want *wants, u32 n, probe_set *ps) {
    std::memset(ps, 0, sizeof *ps);
    u32 total = 0;
    u32 guard[DISC_PROG_WANTS_MAX];
    for (u32 i = 0; i < n; i++) {
        guard[i] = guard_of(&wants[i]);
        if (guard[i] == wants[i].count) return false;
        total += slack_of(wants[i].anchors[guard[i]]) + 1;
    }
    ps->p = static_cast<probe *>(std::malloc(total * sizeof(probe)));
    if (!ps->p) return false;
    ps->m = ~0u;
    for (u32 i = 0; i < n; i++) {
        const disc_prog_anchor &a = wants[i].anchors[guard[i]];
        const u32 pieces = slack_of(a) + 1, q = a.len / pieces;
        for (u32 k = 0; k < pieces; k++)
            ps->p[ps->n++] = {i, guard[i], a.bytes + k * q, a.addr + k * q, q, 0};
        if (q < ps->m) ps->m = q;
    }
    const u32 m = ps->m;
    if (m < 2) return true; // a piece of one byte: every place is looked at
    ps->shift = static_cast<u8 *>(std::malloc(65536));
    if (!ps->shift) {
        free_probes(ps);
        return false;
    }
    // The skip is at most m - 1 (a pair ending the window may start a piece); kept in a byte.
    const u32 most = m - 1 < 255 ? m - 1 : 255;
    std::memset(ps->shift, static_cast<int>(most), 65536);
    for (u32 k = 0; k < ps->n; k++) {
        probe &pr = ps->p[k];
        const u32 from = m - 1 > most ? m - 1 - most : 0;
        for (u32 j = from; j + 1 < m; j++) {
            const u16 pair = static_cast<u16>(pr.bytes[j] << 8 | pr.bytes[j + 1]);
            const u32 s = m - 2 - j;
            if (s < ps->shift[pair]) ps->shift[pair] = static_cast<u8>(s);
        }
        pr.last = static_cast<u16>(pr.bytes[m - 2] << 8 | pr.bytes[m - 1]);
    }
    return true;
}

// Calls hit(k, at) for every place at of text[0..n) where piece k lies whole, in order.
template <class F>
void find_probes(const probe_set &ps, const u8 *text, u32 n, F hit) {
    const u32 m = ps.m;
    if (m > n) return;
    if (m < 2) {
        for (u32 at = 0; at < n; at++)
            for (u32 k = 0; k < ps.n; k++)
                if (ps.p[k].len <= n - at &&
                    std::memcmp(text + at, ps.p[k].bytes, ps.p[k].len) == 0)
                    hit(k, at);
        return;
    }
    const u8 *shift = ps.shift;
    for (u32 end = m - 1; end < n;) {
        const u16 pair = static_cast<u16>(text[end - 1] << 8 | text[end]);
        const u32 s = shift[pair];
        if (s) {
            end += s;
            continue;
        }
        const u32 at = end - (m - 1);
        for (u32 k = 0; k < ps.n; k++) {
            const probe &pr = ps.p[k];
            if (pr.last == pair && pr.len <= n - at &&
                std::memcmp(text + at, pr.bytes, pr.len) == 0)
                hit(k, at);
        }
        end++;
    }
}

// ---- weighing a candidate --------------------------------------------------------------------

// How a base of a file fares: not a candidate at all, one whose evidence is too thin, one that
// ends too soon, or one that counts with its score.
enum { BASE_NO = 0, BASE_WEAK = 1, BASE_SHORT = 2, BASE_COUNTS = 3 };

struct weighing {
    u32 score;
    u32 evidence; // bytes of the non-rule anchors that lie in the file
    u32 matching; // of them, those that match
};

int weigh(const disc_prog_want *w, const u8 *file, u32 len, u32 base, weighing *out) {
    weighing r = {0, 0, 0};
    for (u32 i = 0; i < w->count; i++) {
        const disc_prog_anchor &a = w->anchors[i];
        const u32 d = differing(a, file, len, base);
        if (a.numeric && (d == a.len || d > slack_of(a))) return BASE_NO;
        r.score += a.len - d;
        if (!a.rule && covers(len, base, a.addr, a.len)) {
            r.evidence += a.len;
            r.matching += a.len - d;
        }
    }
    *out = r;
    if (static_cast<u64>(r.matching) * DISC_PROG_EVIDENCE_SHARE < r.evidence) return BASE_WEAK;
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

// The candidate buffers: the one being read into and the ones the bests have given up. Every
// block is CANDIDATE_BUFFER bytes, so any of them takes the next file.
struct buffer_pool {
    u8 *spare[DISC_PROG_WANTS_MAX + 1];
    u32 n;
};

u8 *pool_take(buffer_pool *bp) {
    if (bp->n) return bp->spare[--bp->n];
    return static_cast<u8 *>(std::malloc(CANDIDATE_BUFFER));
}

void pool_give(buffer_pool *bp, u8 *b) {
    if (!b) return;
    if (bp->n < sizeof bp->spare / sizeof bp->spare[0])
        bp->spare[bp->n++] = b;
    else
        std::free(b);
}

// One program's search: its best so far and what it has to say at the end.
struct search_state {
    const disc_prog_want *w;
    disc_prog_match *best;
    int found;
    int tie; // a different program with the best score
    char tie_path[DISC_PROG_PATH_MAX];
};

// What the scan of one file found: each program's candidate bases, and whether it had too many.
struct file_scan {
    u32 bases[DISC_PROG_WANTS_MAX][DISC_PROG_BASES_MAX];
    u32 nbases[DISC_PROG_WANTS_MAX];
    u8 too_many[DISC_PROG_WANTS_MAX];
};

// Scans the file of size bytes for the pieces of every program sought (n of them).
void scan_file(const probe_set &probes, const disc_prog_want *wants, u32 n, const u8 *file,
               u32 size, file_scan *sc) {
    for (u32 i = 0; i < n; i++) sc->nbases[i] = 0, sc->too_many[i] = 0;
    find_probes(probes, file, size, [&](u32 k, u32 at) {
        const probe &pr = probes.p[k];
        const u32 i = pr.want;
        if (sc->too_many[i] || at > pr.addr) return; // too many already; below address 0
        const u32 base = pr.addr - at;
        for (u32 j = 0; j < sc->nbases[i]; j++)
            if (sc->bases[i][j] == base) return;
        // The piece's anchor must lie there as a whole, within its slack.
        if (!numeric_fits(wants[i].anchors[pr.anchor], file, size, base)) return;
        if (sc->nbases[i] == DISC_PROG_BASES_MAX) {
            sc->too_many[i] = 1;
            return;
        }
        sc->bases[i][sc->nbases[i]++] = base;
    });
}

// The file being looked at: its bytes, and which program's best holds them (-1: none yet).
struct candidate {
    const prog_entry *e;
    u8 *bytes;
    int holder;
};

// Makes the candidate's bytes the program's best, copying them when another program's best
// holds them already.
void take(search_state *st, u32 want, candidate *c, buffer_pool *bp, u32 base, u32 score) {
    disc_prog_match *b = st->best;
    u8 *bytes = c->bytes;
    if (c->holder >= 0 && c->holder != static_cast<int>(want)) {
        bytes = pool_take(bp);
        if (!bytes) v3d_fatal("disc: out of memory for %s", st->w->what);
        std::memcpy(bytes, c->bytes, c->e->size);
    } else {
        c->holder = static_cast<int>(want);
    }
    if (b->bytes != bytes) pool_give(bp, b->bytes);
    b->bytes = bytes;
    b->len = c->e->size;
    b->base = base;
    b->score = score;
    std::snprintf(b->path, sizeof b->path, "%s", c->e->path);
    st->found = 1;
}

// Weighs one counting candidate against the best so far and keeps it when it is better.
void consider(search_state *st, u32 want, candidate *c, buffer_pool *bp, u32 base, u32 score) {
    const disc_prog_want *w = st->w;
    disc_prog_match *b = st->best;
    if (st->found) {
        u32 n_new = 0, n_best = 0;
        const u8 *u_new = used_bytes(w, c->bytes, c->e->size, base, &n_new);
        const u8 *u_best = used_bytes(w, b->bytes, b->len, b->base, &n_best);
        const u32 common = n_new < n_best ? n_new : n_best;
        if (std::memcmp(u_new, u_best, common) == 0) {
            // A copy: the longer one is kept, of equal ones the better; the first stays else.
            if (n_new < n_best || (n_new == n_best && score <= b->score)) return;
            if (score > b->score) st->tie = 0;
        } else if (score < b->score) {
            return;
        } else if (score == b->score) {
            if (!st->tie) std::snprintf(st->tie_path, sizeof st->tie_path, "%s", c->e->path);
            st->tie = 1;
            return;
        } else {
            st->tie = 0; // the new best scores above any tie so far
        }
    }
    take(st, want, c, bp, base, score);
}

// Looks at every candidate base of one file for one program.
void weigh_file(search_state *st, u32 want, candidate *c, buffer_pool *bp, const file_scan &sc) {
    const disc_prog_want *w = st->w;
    const prog_entry &e = *c->e;
    if (sc.too_many[want]) {
        v3d_log("disc: %s holds pieces of %s at more than %u places; it is passed over", e.path,
                w->what, DISC_PROG_BASES_MAX);
        return;
    }
    int weak_said = 0;
    for (u32 i = 0; i < sc.nbases[want]; i++) {
        const u32 base = sc.bases[want][i];
        weighing r;
        const int k = weigh(w, c->bytes, e.size, base, &r);
        if (k == BASE_WEAK && !weak_said) {
            v3d_log("disc: %s holds tables of %s that follow from a rule but too little else of "
                    "it (%u of %u known bytes); it is not used",
                    e.path, w->what, r.matching, r.evidence);
            weak_said = 1;
        } else if (k == BASE_SHORT && base > w->need_start) {
            v3d_log("disc: %s holds %s but starts after 0x%08X; it cannot be used", e.path, w->what,
                    w->need_start);
        } else if (k == BASE_SHORT) {
            v3d_log("disc: %s holds %s but ends before 0x%08X; it cannot be used", e.path, w->what,
                    w->need_end);
        } else if (k == BASE_COUNTS) {
            consider(st, want, c, bp, base, r.score);
        }
    }
}

// One line naming the named anchors the found program differs in, when there are any.
void log_differences(const disc_prog_want *w, const disc_prog_match *m) {
    constexpr u32 LISTED = 8;
    char line[512];
    int n = std::snprintf(line, sizeof line, "disc: %s in %s differs from the known runs at",
                          w->what, m->path);
    u32 listed = 0, more = 0;
    for (u32 i = 0; i < w->count; i++) {
        if (!w->anchors[i].named) continue;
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

// "the game program or the stage program": the programs sought, for the line of a file that
// could not be read.
void join_names(const disc_prog_want *wants, u32 n, char *out, size_t size) {
    size_t at = 0;
    out[0] = 0;
    for (u32 i = 0; i < n && at < size; i++) {
        const int k = std::snprintf(out + at, size - at, "%s%s", i ? " or " : "", wants[i].what);
        if (k < 0) break;
        at += static_cast<size_t>(k);
    }
}

// ---- reading candidates on threads ------------------------------------------------------------

// Candidates are read and scanned ahead of the weighing on threads of their own, each with a
// private decoder of the image, a file a thread at a time; the weighing takes them in the order
// met, so what is found and said is what one thread finds and says. A file a thread could not
// read whole is read again by the weighing through the game's reader, which names the damage.
// A disc whose files pack makes the search the hunks' decoding, one reader a core: as many
// readers as the option "threads" says (by default the processors the process may use), at
// most READERS_MAX.
//
// Only a file in which a piece was found is weighed from its bytes: a reader hands such a
// file's buffer to the weighing and takes a free one, and keeps its buffer for the next file
// otherwise, so that the readers run ahead of the weighing by as many files as they find
// nothing in. A reader takes its buffer before it claims a candidate: the first candidate not
// yet read always has one.
constexpr u32 READERS_MAX = 16;
constexpr u32 BUFFERS_PER_READER = 2;
constexpr u32 BUFFERS_MAX = READERS_MAX * BUFFERS_PER_READER;

enum : u8 { SLOT_FREE = 0, SLOT_BUSY = 1, SLOT_READ = 2, SLOT_AGAIN = 3 };

// Candidate k's place: what the scan found, and the file's bytes when the weighing needs them
// (a piece was found in it; null otherwise), which the weighing may keep.
struct read_slot {
    u8 *buf;
    u8 state;
    file_scan scan;
};

// Whether the weighing needs the bytes of a file scanned so: a place of some program in it.
bool needs_bytes(const file_scan &sc, u32 n) {
    for (u32 i = 0; i < n; i++)
        if (sc.nbases[i]) return true;
    return false;
}

struct reading;

struct read_thread {
    reading *owner;
    SDL_Thread *thread;
    chd_private *dec;
    u8 *buf; // the buffer it reads into, null until it takes one
};

struct reading {
    // Fixed while the threads run.
    const prog_listing *l;
    const u32 *cand;
    u32 ncand;
    const probe_set *probes;
    const disc_prog_want *wants;
    u32 n;
    const disc_image *img;
    read_slot *slots; // one per candidate
    read_thread threads[READERS_MAX];
    SDL_mutex *lock;
    SDL_cond *work; // a candidate or a buffer can be had, or quit
    SDL_cond *done; // a candidate was read
    // Under the lock: the next candidate to claim, and the free buffers.
    u32 next;
    u8 *free_bufs[BUFFERS_MAX];
    u32 nfree;
    int quit;
};

int read_thread_main(void *arg) {
    read_thread *t = static_cast<read_thread *>(arg);
    reading *rd = t->owner;
    SDL_LockMutex(rd->lock);
    for (;;) {
        while (!rd->quit && rd->next < rd->ncand && !t->buf && !rd->nfree)
            SDL_CondWait(rd->work, rd->lock);
        if (rd->quit || rd->next >= rd->ncand) break;
        if (!t->buf) t->buf = rd->free_bufs[--rd->nfree];
        const u32 k = rd->next++;
        read_slot *slot = &rd->slots[k];
        slot->state = SLOT_BUSY;
        SDL_UnlockMutex(rd->lock);
        const prog_entry &e = rd->l->entries[rd->cand[k]];
        const u32 sectors = (e.size + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES;
        const u64 fad = u64(rd->img->data_fad) + e.sector;
        const int ok = fad + sectors <= 0xFFFFFFFFull &&
                       img_read_user_private(rd->img, t->dec, u32(fad), sectors, t->buf);
        if (ok) scan_file(*rd->probes, rd->wants, rd->n, t->buf, e.size, &slot->scan);
        SDL_LockMutex(rd->lock);
        if (ok && needs_bytes(slot->scan, rd->n)) {
            slot->buf = t->buf;
            t->buf = nullptr;
        }
        slot->state = ok ? SLOT_READ : SLOT_AGAIN;
        SDL_CondBroadcast(rd->done);
    }
    SDL_UnlockMutex(rd->lock);
    return 0;
}

// Stops the threads and frees everything (null allowed).
void reading_free(reading *rd) {
    if (!rd) return;
    if (rd->lock) {
        SDL_LockMutex(rd->lock);
        rd->quit = 1;
        if (rd->work) SDL_CondBroadcast(rd->work);
        SDL_UnlockMutex(rd->lock);
    }
    for (u32 i = 0; i < READERS_MAX; i++) {
        read_thread *t = &rd->threads[i];
        if (t->thread) SDL_WaitThread(t->thread, nullptr);
        chd_private_free(t->dec);
        std::free(t->buf);
    }
    for (u32 k = 0; rd->slots && k < rd->ncand; k++) std::free(rd->slots[k].buf);
    for (u32 i = 0; i < rd->nfree; i++) std::free(rd->free_bufs[i]);
    std::free(rd->slots);
    if (rd->work) SDL_DestroyCond(rd->work);
    if (rd->done) SDL_DestroyCond(rd->done);
    if (rd->lock) SDL_DestroyMutex(rd->lock);
    std::free(rd);
}

// The reading threads for the candidates, as many as the option "threads" says (at most
// READERS_MAX); null when one thread is asked for, the open disc has no CHD, or something could
// not be had (the weighing then reads every file itself).
reading *reading_new(const prog_listing *l, const u32 *cand, u32 ncand, const probe_set *probes,
                     const disc_prog_want *wants, u32 n) {
    const int threads = platform_threads();
    const disc_image *img = g_disc_img;
    if (threads < 2 || ncand < 2 || !img || img->chd < 0 || !img->path) return nullptr;
    const u32 readers = u32(threads) < READERS_MAX ? u32(threads) : READERS_MAX;
    reading *rd = static_cast<reading *>(std::calloc(1, sizeof(reading)));
    if (!rd) return nullptr;
    rd->l = l;
    rd->cand = cand;
    rd->ncand = ncand;
    rd->probes = probes;
    rd->wants = wants;
    rd->n = n;
    rd->img = img;
    rd->slots = static_cast<read_slot *>(std::calloc(ncand, sizeof(read_slot)));
    rd->lock = SDL_CreateMutex();
    rd->work = SDL_CreateCond();
    rd->done = SDL_CreateCond();
    int ok = rd->slots && rd->lock && rd->work && rd->done;
    for (u32 i = 0; ok && i < readers * BUFFERS_PER_READER; i++) {
        u8 *b = static_cast<u8 *>(std::malloc(CANDIDATE_BUFFER));
        if (b) rd->free_bufs[rd->nfree++] = b;
        ok = b != nullptr;
    }
    for (u32 i = 0; ok && i < readers; i++) {
        rd->threads[i].owner = rd;
        ok = (rd->threads[i].dec = chd_private_new(img->chd)) != nullptr;
    }
    for (u32 i = 0; ok && i < readers; i++)
        ok = (rd->threads[i].thread =
                  SDL_CreateThread(read_thread_main, "prog", &rd->threads[i])) != nullptr;
    if (!ok) {
        reading_free(rd);
        return nullptr;
    }
    return rd;
}

// Waits until candidate k has been read (or given back to be read again); its slot.
read_slot *reading_wait(reading *rd, u32 k) {
    read_slot *slot = &rd->slots[k];
    SDL_LockMutex(rd->lock);
    while (slot->state != SLOT_READ && slot->state != SLOT_AGAIN) SDL_CondWait(rd->done, rd->lock);
    SDL_UnlockMutex(rd->lock);
    return slot;
}

// The weighing is done with candidate k; buf (null: none) goes to the free buffers.
void reading_done(reading *rd, u32 k, u8 *buf) {
    read_slot *slot = &rd->slots[k];
    SDL_LockMutex(rd->lock);
    slot->buf = nullptr;
    slot->state = SLOT_FREE;
    if (buf) rd->free_bufs[rd->nfree++] = buf;
    SDL_CondBroadcast(rd->work);
    SDL_UnlockMutex(rd->lock);
}

} // namespace

void disc_prog_locate_all(const disc_prog_want *wants, u32 n, disc_prog_match *out, int *result) {
    if (n > DISC_PROG_WANTS_MAX) v3d_fatal("disc: %u programs sought at once", n);
    for (u32 i = 0; i < n; i++) {
        std::memset(&out[i], 0, sizeof out[i]);
        result[i] = DISC_PROG_NONE;
    }
    if (!n) return;
    for (u32 i = 0; i < n; i++)
        if (!wants[i].anchors || wants[i].count == 0) return;
    probe_set probes;
    if (!make_probes(wants, n, &probes)) return;
    prog_listing l;
    std::memset(&l, 0, sizeof l);
    l.entries = static_cast<prog_entry *>(std::malloc(DISC_PROG_MAX_ENTRIES * sizeof(prog_entry)));
    if (!l.entries) {
        free_probes(&probes);
        return;
    }
    list_tree(&l);
    if (l.full)
        v3d_log("disc: more than %u files and folders; the search for a console program looked "
                "at the first %u",
                DISC_PROG_MAX_ENTRIES, DISC_PROG_MAX_ENTRIES);
    search_state st[DISC_PROG_WANTS_MAX];
    std::memset(st, 0, sizeof st);
    for (u32 i = 0; i < n; i++) {
        st[i].w = &wants[i];
        st[i].best = &out[i];
    }
    char names[DISC_PROG_WANTS_MAX * 64];
    join_names(wants, n, names, sizeof names);
    buffer_pool pool;
    std::memset(&pool, 0, sizeof pool);
    u8 *file = nullptr; // the buffer the next candidate is read into
    file_scan sc;
    // The candidates, in the order met.
    u32 *cand = static_cast<u32 *>(std::malloc(DISC_PROG_MAX_ENTRIES * sizeof(u32)));
    u32 ncand = 0;
    for (u32 f = 0; cand && f < l.count; f++) {
        const prog_entry &e = l.entries[f];
        if (!e.is_dir && e.size >= DISC_PROG_MIN_SIZE && e.size <= DISC_PROG_MAX_SIZE)
            cand[ncand++] = f;
    }
    reading *rd = cand ? reading_new(&l, cand, ncand, &probes, wants, n) : nullptr;
    for (u32 k = 0; cand && k < ncand; k++) {
        const prog_entry &e = l.entries[cand[k]];
        read_slot *slot = rd ? reading_wait(rd, k) : nullptr;
        if (slot && slot->state == SLOT_READ) {
            // Read and scanned by a reading thread; its bytes come with it when a piece of a
            // program was found in it (nothing else of them is weighed).
            s_files_read++;
            s_bytes_read += e.size;
            candidate c = {&e, slot->buf, -1};
            for (u32 i = 0; i < n; i++) weigh_file(&st[i], i, &c, &pool, slot->scan);
            // A best that took the buffer keeps it; the readers get another.
            u8 *back = c.holder >= 0 ? pool_take(&pool) : slot->buf;
            reading_done(rd, k, back);
            if (!back && c.holder >= 0) break;
            continue;
        }
        if (!file) file = pool_take(&pool);
        if (!file) {
            if (rd) reading_done(rd, k, nullptr);
            break;
        }
        // Read here, through the game's reader, which names what cannot be read.
        if (!read_candidate(e, file)) {
            v3d_log("disc: %s could not be read whole (a damaged part of the image); it was not "
                    "searched for %s",
                    e.path, names);
            if (rd) reading_done(rd, k, nullptr);
            continue;
        }
        scan_file(probes, wants, n, file, e.size, &sc);
        candidate c = {&e, file, -1};
        for (u32 i = 0; i < n; i++) weigh_file(&st[i], i, &c, &pool, sc);
        // A best that took the buffer keeps it; the next file gets another.
        if (c.holder >= 0) file = nullptr;
        if (rd) reading_done(rd, k, nullptr);
    }
    reading_free(rd);
    std::free(cand);
    disc_read_ahead_stop();
    std::free(file);
    for (u32 i = 0; i < pool.n; i++) std::free(pool.spare[i]);
    std::free(l.entries);
    free_probes(&probes);
    for (u32 i = 0; i < n; i++) {
        const disc_prog_want *w = &wants[i];
        if (st[i].found && st[i].tie) {
            v3d_log("disc: %s and %s hold two different copies of %s that fit it equally well; "
                    "neither is used",
                    out[i].path, st[i].tie_path, w->what);
            disc_prog_match_free(&out[i]);
            result[i] = DISC_PROG_AMBIGUOUS;
        } else if (st[i].found) {
            log_differences(w, &out[i]);
            result[i] = DISC_PROG_FOUND;
        }
    }
}

int disc_prog_locate(const disc_prog_want *want, disc_prog_match *out) {
    int r = DISC_PROG_NONE;
    if (!want) {
        std::memset(out, 0, sizeof *out);
        return r;
    }
    disc_prog_locate_all(want, 1, out, &r);
    return r;
}

void disc_prog_match_free(disc_prog_match *m) {
    if (!m) return;
    std::free(m->bytes);
    std::memset(m, 0, sizeof *m);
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
