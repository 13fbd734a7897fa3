// Decoding CHD hunks ahead of a reader on threads of its own, for reads that take a range of
// hunks in order: a fixed ring of hunk buffers that the threads fill and the reader empties.
#include "disc/chd_local.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

// What a ring entry holds. A hunk is claimed in order by one thread (BUSY), then either handed
// to the reader (DONE, then TAKEN while it is copied out) or given up; an entry given up while
// its thread still writes it stays DROPPED until that thread lets it go.
enum : u8 {
    ENTRY_FREE = 0,
    ENTRY_BUSY = 1,
    ENTRY_DONE = 2,
    ENTRY_FAILED = 3,
    ENTRY_DROPPED = 4,
    ENTRY_TAKEN = 5,
    ENTRY_SKIPPED = 6, // a hunk the read decodes itself
};

constexpr u32 NO_HUNK = 0xFFFFFFFFu;
constexpr u32 RING_PER_THREAD = 2;
constexpr u32 RING_MAX = CHD_AHEAD_MAX_THREADS * RING_PER_THREAD;

struct ring_entry {
    u32 hunk;
    u8 state;
    u8 *buf;
};

// One decoding thread's own file handle and buffers: nothing of them is shared.
struct ahead_worker {
    chd_ahead *owner;
    SDL_Thread *thread;
    chd_reader file; // only its file handle is used
    chd_scratch scratch;
    u8 *sectors; // the hunk's sector data when the ring holds whole hunks
};

} // namespace

struct chd_ahead {
    // Fixed while the threads run.
    int chd;
    const chd_file *f;
    char *path;
    int full;
    u32 threads;
    u32 ring;
    size_t buf_bytes;
    ahead_worker workers[CHD_AHEAD_MAX_THREADS];
    ring_entry entries[RING_MAX];
    SDL_mutex *lock;
    SDL_cond *work; // a hunk can be claimed, or quit
    SDL_cond *done; // a hunk was decoded or failed
    // Under the lock. Hunks [want, end) are the range still to be read; the threads claim
    // `next` while it lies within want + ring; entry hunk % ring holds the hunk.
    u32 want;
    u32 next;
    u32 end;
    u32 failed; // the first hunk a thread failed to decode, NO_HUNK when none
    int quit;
};

namespace {

// Whether the hunk is read faster than handed over: stored, zeros, a repeat of 8 bytes (also
// through copies of other hunks), or one that cannot be read at all. Such hunks are left to the
// read, so that threads pay only where there is decoding to do.
bool hunk_is_cheap(const chd_file *f, u32 h) {
    const chd_map_entry *m = &f->map[h];
    for (int moves = 0; m->kind == CHD_KIND_SELF && moves < 16 && m->offset < h; moves++) {
        h = u32(m->offset);
        m = &f->map[h];
    }
    return m->kind > 3;
}

ring_entry *entry_of(chd_ahead *a, u32 h) {
    return &a->entries[h % a->ring];
}

// Whether a thread may claim the next hunk (lock held).
bool can_claim(chd_ahead *a) {
    return a->failed == NO_HUNK && a->next < a->end && a->next - a->want < a->ring &&
           entry_of(a, a->next)->state == ENTRY_FREE;
}

// Gives up every entry held (lock held).
void give_up_all(chd_ahead *a) {
    for (u32 i = 0; i < a->ring; i++) {
        ring_entry *e = &a->entries[i];
        if (e->state == ENTRY_BUSY)
            e->state = ENTRY_DROPPED;
        else if (e->state != ENTRY_FREE && e->state != ENTRY_DROPPED)
            e->state = ENTRY_FREE;
    }
}

// Gives up the entries of hunks [want, h) and makes h the next hunk to read (lock held).
void give_up_before(chd_ahead *a, u32 h) {
    for (u32 i = 0; i < a->ring; i++) {
        ring_entry *e = &a->entries[i];
        if (e->state == ENTRY_FREE || e->state == ENTRY_DROPPED || e->state == ENTRY_TAKEN)
            continue;
        if (e->hunk >= h && e->hunk - h < a->ring) continue;
        e->state = e->state == ENTRY_BUSY ? ENTRY_DROPPED : ENTRY_FREE;
    }
    a->want = h;
    if (a->next < h) a->next = h;
    // A failure that the reads skip over is nobody's: the threads go on past it.
    if (a->failed != NO_HUNK && a->failed < h) a->failed = NO_HUNK;
    SDL_CondBroadcast(a->work);
}

int worker_main(void *arg) {
    ahead_worker *w = static_cast<ahead_worker *>(arg);
    chd_ahead *a = w->owner;
    SDL_LockMutex(a->lock);
    for (;;) {
        while (!a->quit && !can_claim(a)) SDL_CondWait(a->work, a->lock);
        if (a->quit) break;
        const u32 h = a->next++;
        ring_entry *e = entry_of(a, h);
        e->hunk = h;
        if (hunk_is_cheap(a->f, h)) {
            e->state = ENTRY_SKIPPED;
            continue;
        }
        e->state = ENTRY_BUSY;
        SDL_UnlockMutex(a->lock);
        const int ok = a->full ? chd_decode_hunk(a->chd, a->f, &w->scratch, &w->file, a->path, h,
                                                 w->sectors, e->buf)
                               : chd_decode_hunk(a->chd, a->f, &w->scratch, &w->file, a->path, h,
                                                 e->buf, nullptr);
        SDL_LockMutex(a->lock);
        if (e->state == ENTRY_DROPPED) {
            e->state = ENTRY_FREE;
            SDL_CondBroadcast(a->work);
            continue;
        }
        e->state = ok ? ENTRY_DONE : ENTRY_FAILED;
        if (!ok && (a->failed == NO_HUNK || h < a->failed)) a->failed = h;
        SDL_CondBroadcast(a->done);
    }
    SDL_UnlockMutex(a->lock);
    return 0;
}

// Stops and frees everything made so far (the threads that run are told to quit and waited for).
void ahead_free(chd_ahead *a) {
    if (a->lock) {
        SDL_LockMutex(a->lock);
        a->quit = 1;
        if (a->work) SDL_CondBroadcast(a->work);
        SDL_UnlockMutex(a->lock);
    }
    for (u32 i = 0; i < CHD_AHEAD_MAX_THREADS; i++) {
        ahead_worker *w = &a->workers[i];
        if (w->thread) SDL_WaitThread(w->thread, nullptr);
        if (w->file.file) SDL_RWclose(w->file.file);
        chd_scratch_free(&w->scratch);
        std::free(w->sectors);
    }
    for (u32 i = 0; i < RING_MAX; i++) std::free(a->entries[i].buf);
    if (a->work) SDL_DestroyCond(a->work);
    if (a->done) SDL_DestroyCond(a->done);
    if (a->lock) SDL_DestroyMutex(a->lock);
    std::free(a->path);
    std::free(a);
}

// A stream for the reader, its threads started; null when something could not be had.
chd_ahead *ahead_new(int chd, const chd_file *f, const char *path, u32 threads, int full, u32 first,
                     u32 end) {
    chd_ahead *a = static_cast<chd_ahead *>(std::calloc(1, sizeof(chd_ahead)));
    if (!a) return nullptr;
    a->chd = chd;
    a->f = f;
    a->full = full;
    a->threads = threads;
    a->ring = threads * RING_PER_THREAD;
    a->buf_bytes = full ? f->hunk_bytes : size_t(f->frames_per_hunk) * CHD_SECTOR_BYTES;
    a->want = a->next = first;
    a->end = end;
    a->failed = NO_HUNK;
    const size_t plen = std::strlen(path) + 1;
    a->path = static_cast<char *>(std::malloc(plen));
    a->lock = SDL_CreateMutex();
    a->work = SDL_CreateCond();
    a->done = SDL_CreateCond();
    int ok = a->path && a->lock && a->work && a->done;
    if (ok) std::memcpy(a->path, path, plen);
    for (u32 i = 0; ok && i < a->ring; i++) {
        a->entries[i].hunk = NO_HUNK;
        ok = (a->entries[i].buf = static_cast<u8 *>(std::malloc(a->buf_bytes))) != nullptr;
    }
    for (u32 i = 0; ok && i < threads; i++) {
        ahead_worker *w = &a->workers[i];
        w->owner = a;
        chd_reader_init(&w->file);
        ok = chd_scratch_init(&w->scratch, f);
        if (ok && full) {
            w->sectors =
                static_cast<u8 *>(std::malloc(size_t(f->frames_per_hunk) * CHD_SECTOR_BYTES));
            ok = w->sectors != nullptr;
        }
    }
    for (u32 i = 0; ok && i < threads; i++) {
        ahead_worker *w = &a->workers[i];
        ok = (w->thread = SDL_CreateThread(worker_main, "chd", w)) != nullptr;
    }
    if (!ok) {
        ahead_free(a);
        return nullptr;
    }
    return a;
}

} // namespace

int chd_reader_ahead(int chd, const char *path, chd_reader *r, u64 first_frame, u64 frames,
                     int threads, int full) {
    const chd_file *f = chd_file_of(chd);
    if (threads < 2 || !f || !path || !frames || !chd_reader_bind(chd, r)) {
        chd_reader_ahead_stop(r);
        return 0;
    }
    const u64 fph = f->frames_per_hunk;
    const u64 first = first_frame / fph;
    u64 last = first_frame + frames - 1;
    if (last < first_frame) last = UINT64_MAX; // the range wraps: to the end of the image
    last /= fph;
    if (first >= f->hunk_count) {
        chd_reader_ahead_stop(r);
        return 0;
    }
    const u32 end = last >= f->hunk_count ? f->hunk_count : u32(last) + 1;
    // A range without a hunk to decode reads as fast without threads.
    u32 costly = u32(first);
    while (costly < end && hunk_is_cheap(f, costly)) costly++;
    if (costly == end) {
        chd_reader_ahead_stop(r);
        return 0;
    }
    const u32 n =
        u32(threads) < u32(CHD_AHEAD_MAX_THREADS) ? u32(threads) : u32(CHD_AHEAD_MAX_THREADS);
    chd_ahead *a = r->ahead;
    if (a && a->chd == chd && a->f == f && a->full == (full != 0) && a->threads == n &&
        !std::strcmp(a->path, path)) {
        // The same threads read the new range: every entry held is given up.
        SDL_LockMutex(a->lock);
        give_up_all(a);
        a->want = a->next = u32(first);
        a->end = end;
        a->failed = NO_HUNK;
        SDL_CondBroadcast(a->work);
        SDL_UnlockMutex(a->lock);
        return 1;
    }
    chd_reader_ahead_stop(r);
    r->ahead = ahead_new(chd, f, path, n, full != 0, u32(first), end);
    return r->ahead != nullptr;
}

void chd_reader_ahead_stop(chd_reader *r) {
    if (!r->ahead) return;
    ahead_free(r->ahead);
    r->ahead = nullptr;
}

int chd_reader_ahead_running(const chd_reader *r) {
    return r->ahead != nullptr;
}

int chd_ahead_take(chd_reader *r, int chd, u32 h, int full, u8 *dst) {
    chd_ahead *a = r->ahead;
    if (!a || a->chd != chd || a->full != full) return 0;
    SDL_LockMutex(a->lock);
    if (h < a->want || h >= a->end) {
        SDL_UnlockMutex(a->lock);
        return 0;
    }
    if (hunk_is_cheap(a->f, h)) {
        // The read decodes it: the threads go on past it.
        give_up_before(a, h + 1);
        SDL_UnlockMutex(a->lock);
        return 0;
    }
    if (h > a->want) give_up_before(a, h);
    ring_entry *e = entry_of(a, h);
    while (!(e->hunk == h && (e->state == ENTRY_DONE || e->state == ENTRY_FAILED)) &&
           !(a->failed != NO_HUNK && a->failed <= h))
        SDL_CondWait(a->done, a->lock);
    if (e->hunk != h || e->state != ENTRY_DONE) {
        // A failure at or before this hunk: the read decodes it itself, and goes on serially.
        SDL_UnlockMutex(a->lock);
        chd_reader_ahead_stop(r);
        return 0;
    }
    e->state = ENTRY_TAKEN;
    SDL_UnlockMutex(a->lock);
    std::memcpy(dst, e->buf, a->buf_bytes);
    SDL_LockMutex(a->lock);
    e->state = ENTRY_FREE;
    a->want = h + 1;
    SDL_CondBroadcast(a->work);
    SDL_UnlockMutex(a->lock);
    return 1;
}
