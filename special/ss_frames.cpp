// The stage state's write tracking, copy-on-write sessions and mirrors.
#include "special/ss_frames.h"

#include "host/log.h"
#include "host/platform.h"
#include "special/ss_bge.h"
#include "special/ss_pending.h"
#include "special/ss_render.h"

#include <cstdlib>
#include <cstring>

ss_trk_rec g_ss_trk;
int ss_replaying;

namespace {

struct ss_region {
    u32 start; // masked
    u32 size;
    u32 kind;
};

constexpr ss_region s_regions[SS_TRK_REGIONS] = {
    {SS_TRK_R0_BASE, SS_TRK_R0_SIZE, 0}, // the stage image, command list, tables, ss_work
    {SS_TRK_R1_BASE, SS_TRK_R1_SIZE, 0}, // the course files
    {0x05C00000u, 0x80000u, 1},          // SPE VRAM
    {0x05D00000u, 0x20u, 1},             // SPE registers
    {0x05E5FF00u, 0x100u, 1},            // BGE VRAM with the two rotation-parameter tables
    {0x05F00000u, 0x1000u, 1},           // colour RAM
    {0x05F80000u, 0x200u, 1},            // BGE registers
};

// --- Tables, for the process ---
ss_chunk *s_ck;
u32 s_nck;
ss_chunk_group *s_gr;
u32 s_ngr;
u32 s_bytes;
u32 s_first[SS_TRK_REGIONS];

// --- Sessions, for the process ---
u8 *s_save;      // s_nck slots of 256 bytes, in the order saved
u32 *s_saved;    // the chunk numbers saved in the open session
u32 s_nsaved;    //
u32 *s_saved_in; // per chunk, the session in which it was last saved
u32 s_session;   // the current session number (the first is 1)
int s_live_claim;
u32 s_outside; // the mode a session ends in
u8 *s_vlive;   // the state at session start, under verification
int s_verify;
u32 s_outside_logs; // lines of "a replay writes ... outside the stage's state"
u32 s_verify_logs;  // lines of "... chunks differ"

// --- Mirrors and comparisons, reset at each stage start ---
ss_mirror s_pre, s_scene;
int s_full;         // every update and load moves the whole state
u32 s_whole_checks; // updates and loads that still compare the whole state
u32 s_spot;         // the group the next partial comparison starts at

void *ss_alloc(size_t n) {
    void *p = std::calloc(1, n);
    if (!p) v3d_fatal("special stage: out of memory");
    return p;
}

// The region holding masked address a, or -1.
int ss_region_of(u32 a) {
    for (u32 r = 0; r < SS_TRK_REGIONS; r++)
        if (a - s_regions[r].start < s_regions[r].size) return static_cast<int>(r);
    return -1;
}

u32 ss_chunk_of(int r, u32 a) {
    return s_first[r] + ((a - s_regions[r].start) >> 8);
}

// Copies chunk c of the image into the copy, or the copy's bytes into the image.
void ss_chunk_out(u8 *copy, u32 c) {
    mem_read(copy + s_ck[c].off, s_ck[c].addr, s_ck[c].len);
}
void ss_chunk_in(const u8 *copy, u32 c) {
    mem_write(s_ck[c].addr, copy + s_ck[c].off, s_ck[c].len);
}
int ss_chunk_same(const u8 *copy, u32 c) {
    return mem_equal(s_ck[c].addr, copy + s_ck[c].off, s_ck[c].len);
}

// The whole state into a copy; the chunks of a region lie end to end in both.
void ss_take_whole(u8 *copy) {
    for (u32 r = 0; r < SS_TRK_REGIONS; r++)
        mem_read(copy + s_ck[s_first[r]].off, s_regions[r].start, s_regions[r].size);
}

// The first chunk of the image that differs from the copy, or s_nck.
u32 ss_first_difference(const u8 *copy) {
    for (u32 r = 0; r < SS_TRK_REGIONS; r++) {
        u32 c0 = s_first[r];
        if (mem_equal(s_regions[r].start, copy + s_ck[c0].off, s_regions[r].size)) continue;
        u32 end = r + 1 < SS_TRK_REGIONS ? s_first[r + 1] : s_nck;
        for (u32 c = c0; c < end; c++)
            if (!ss_chunk_same(copy, c)) return c;
    }
    return s_nck;
}

void ss_mirror_alloc(ss_mirror *m) {
    if (!m->copy) m->copy = static_cast<u8 *>(ss_alloc(s_bytes));
}

void ss_untracked(u32 c) {
    v3d_log("special stage: a write at %08X was not tracked: the state's copies are taken whole",
            s_ck[c].addr);
}

// The first difference in group g between the image and the copy, or s_nck.
u32 ss_group_difference(const u8 *copy, u32 g) {
    for (u32 c = s_gr[g].first; c < s_gr[g].first + s_gr[g].count; c++)
        if (!ss_chunk_same(copy, c)) return c;
    return s_nck;
}

// Stamps a chunk just copied into the image as written now; for a chip chunk the copy itself
// did (mem_write notes the chip window).
void ss_stamp_copied(u32 c) {
    if (s_ck[c].kind == 0) {
        *s_ck[c].gw = g_ss_trk.gen;
        *s_ck[c].pw = g_ss_trk.gen;
    }
}

// Saves a chunk unless saved, puts the copy's bytes into the image and stamps it.
void ss_load_chunk(const u8 *copy, u32 c) {
    ss_cow_hw_chunk(c);
    ss_chunk_in(copy, c);
    ss_stamp_copied(c);
}

} // namespace

// --- Tables --------------------------------------------------------------------------------

void ss_trk_build(void) {
    if (s_ck) return;
    s_ck = static_cast<ss_chunk *>(ss_alloc(SS_TRK_CHUNKS * sizeof(ss_chunk)));
    s_gr = static_cast<ss_chunk_group *>(ss_alloc(SS_TRK_CHUNKS * sizeof(ss_chunk_group)));
    u32 n = 0, bytes = 0, ng = 0;
    for (u32 r = 0; r < SS_TRK_REGIONS; r++) {
        const ss_region &rg = s_regions[r];
        s_first[r] = n;
        for (u32 o = 0; o < rg.size; o += 256) {
            ss_chunk &c = s_ck[n];
            c.addr = rg.start + o;
            c.off = bytes;
            c.len = rg.size - o < 256 ? rg.size - o : 256;
            c.kind = rg.kind;
            if (r == 0) {
                c.gw = &g_ss_trk.ck0[o >> 8];
                c.pw = &g_ss_trk.pg0[o >> 12];
            } else if (r == 1) {
                c.gw = &g_ss_trk.ck1[o >> 8];
                c.pw = &g_ss_trk.pg1[o >> 12];
            } else {
                c.gw = &g_memw_chunk[(c.addr - MEMW_BASE) >> 8];
                c.pw = &g_memw_page[(c.addr - MEMW_BASE) >> 12];
            }
            if (o == 0 || s_gr[ng - 1].pw != c.pw) s_gr[ng++] = ss_chunk_group{n, 0, c.pw, c.kind};
            s_gr[ng - 1].count++;
            bytes += c.len;
            n++;
        }
    }
    s_nck = n;
    s_ngr = ng;
    s_bytes = bytes;
}

const ss_chunk *ss_trk_chunks(void) {
    ss_trk_build();
    return s_ck;
}

const ss_chunk_group *ss_trk_groups(u32 *count) {
    ss_trk_build();
    if (count) *count = s_ngr;
    return s_gr;
}

u32 ss_trk_region_first(u32 r) {
    ss_trk_build();
    return r < SS_TRK_REGIONS ? s_first[r] : s_nck;
}

void ss_frames_begin(void) {
    ss_trk_build();
    s_full = 0;
    s_whole_checks = 8;
    s_pre.valid = 0;
    s_scene.valid = 0;
    g_ss_trk.mode = SS_TRK_OFF;
    s_outside = SS_TRK_OFF;
}

void ss_frames_end(void) {
    g_ss_trk.mode = SS_TRK_OFF;
    s_outside = SS_TRK_OFF;
}

void ss_trk_set_mode(u32 mode) {
    ss_trk_build();
    s_outside = mode ? SS_TRK_TRACK : SS_TRK_OFF;
    if (g_ss_trk.sess_gen == 0) g_ss_trk.mode = s_outside;
}

ss_mirror *ss_frames_mirror(int which) {
    return which ? &s_scene : &s_pre;
}

// --- The tracked store's slow path -----------------------------------------------------------

void ss_cow_hw_chunk(u32 chunk) {
    if (s_saved_in[chunk] == s_session) return;
    s_saved_in[chunk] = s_session;
    mem_read(s_save + static_cast<size_t>(s_nsaved) * 256, s_ck[chunk].addr, s_ck[chunk].len);
    s_saved[s_nsaved++] = chunk;
}

void ss_cow_save(u32 a, u32 n) {
    u64 end = static_cast<u64>(a) + n;
    u64 b = a;
    while (b < end) {
        u32 at = static_cast<u32>(b);
        int r = ss_region_of(at);
        if (r < 0) {
            if (s_verify && s_outside_logs < SS_TRK_LOG_MAX) {
                s_outside_logs++;
                v3d_log("ss-verify: frame %u: a replay writes %08X, outside the stage's state",
                        platform_frame_count(), at);
            }
            b = (b | 0xFFu) + 1;
            continue;
        }
        u32 c = ss_chunk_of(r, at);
        ss_cow_hw_chunk(c);
        b = static_cast<u64>(s_ck[c].addr) + s_ck[c].len;
    }
}

void ss_mem_pre_slow(u32 a, u32 n) {
    a &= MEM_MASK;
    if (n == 0) return;
    u32 ov = a - MEMW_BASE;
    if (g_ss_trk.mode == SS_TRK_SESSION) {
        u32 sv = a - MEM_SPE_VRAM;
        if (n <= 4 && sv <= 0x7FFFFu) {
            if ((sv & 0xFFu) + n <= 0x100u)
                ss_cow_hw_chunk(s_first[2] + (sv >> 8));
            else
                ss_cow_save(a, n);
            return;
        }
        ss_cow_save(a, n);
    }
    if (n <= 4 && ov < MEMW_SIZE) return; // the store stamps the host words itself
    u64 end = static_cast<u64>(a) + n;
    u32 gen = g_ss_trk.gen;
    for (u32 r = 0; r < 2; r++) {
        const ss_region &rg = s_regions[r];
        u64 lo = a > rg.start ? a : rg.start;
        u64 hi = end < static_cast<u64>(rg.start) + rg.size ? end : rg.start + rg.size;
        if (lo >= hi) continue;
        u32 o0 = static_cast<u32>(lo - rg.start), o1 = static_cast<u32>(hi - 1 - rg.start);
        u32 *ck = r == 0 ? g_ss_trk.ck0 : g_ss_trk.ck1;
        u32 *pg = r == 0 ? g_ss_trk.pg0 : g_ss_trk.pg1;
        for (u32 c = o0 >> 8; c <= o1 >> 8; c++) ck[c] = gen;
        for (u32 p = o0 >> 12; p <= o1 >> 12; p++) pg[p] = gen;
    }
}

// --- Generations -----------------------------------------------------------------------------

void ss_bump(void) {
    if (++g_ss_trk.gen == 0) {
        std::memset(g_ss_trk.ck0, 0, sizeof g_ss_trk.ck0);
        std::memset(g_ss_trk.pg0, 0, sizeof g_ss_trk.pg0);
        std::memset(g_ss_trk.ck1, 0, sizeof g_ss_trk.ck1);
        std::memset(g_ss_trk.pg1, 0, sizeof g_ss_trk.pg1);
        g_ss_trk.gen = 1;
        s_pre.valid = 0;
        s_scene.valid = 0;
        if (g_ss_trk.sess_gen) {
            // Saved chunks stay above the session's start, so they are not saved again;
            // unsaved ones, now 0, still are.
            g_ss_trk.sess_gen = 1;
            for (u32 i = 0; i < s_nsaved; i++)
                if (s_saved[i] < SS_TRK_R0_CHUNKS) g_ss_trk.ck0[s_saved[i]] = 1;
            g_ss_trk.gen = 2;
        }
    }
    memw_bump();
}

void ss_note_written(u32 chunk) {
    const ss_chunk &c = s_ck[chunk];
    if (c.kind == 0) {
        *c.gw = g_ss_trk.gen;
        *c.pw = g_ss_trk.gen;
    } else {
        memw_note_range(c.addr, c.len);
    }
}

// --- Sessions --------------------------------------------------------------------------------

void ss_session_begin(void) {
    ss_trk_build();
    if (!s_save) {
        s_save = static_cast<u8 *>(ss_alloc(static_cast<size_t>(s_nck) * 256));
        s_saved_in = static_cast<u32 *>(ss_alloc(s_nck * sizeof(u32)));
        s_saved = static_cast<u32 *>(ss_alloc(s_nck * sizeof(u32)));
    }
    if (++s_session == 0) {
        std::memset(s_saved_in, 0, s_nck * sizeof(u32));
        s_session = 1;
    }
    ss_bump();
    s_nsaved = 0;
    g_ss_trk.sess_gen = g_ss_trk.gen;
    s_live_claim = ss_render_claim_state();
    if (s_verify) {
        if (!s_vlive) s_vlive = static_cast<u8 *>(ss_alloc(s_bytes));
        ss_take_whole(s_vlive);
    }
    g_ss_trk.mode = SS_TRK_SESSION;
    ss_replaying = 1;
}

void ss_session_end(void) {
    g_ss_trk.mode = s_outside;
    g_ss_trk.sess_gen = 0;
    for (u32 i = 0; i < s_nsaved; i++) {
        const ss_chunk &c = s_ck[s_saved[i]];
        mem_write(c.addr, s_save + static_cast<size_t>(i) * 256, c.len);
        ss_stamp_copied(s_saved[i]);
    }
    ss_render_set_claim_state(s_live_claim);
    ss_bge_apply();
    ss_replaying = 0;
    if (s_verify) ss_verify_against(s_vlive, "the live state after a replay");
}

// --- Mirrors ---------------------------------------------------------------------------------

void ss_mirror_sync(ss_mirror *m) {
    ss_trk_build();
    ss_mirror_alloc(m);
    int whole = !m->valid || m->wraps != g_memw_wraps || s_full;
    if (!whole) {
        for (u32 g = 0; g < s_ngr; g++) {
            const ss_chunk_group &gr = s_gr[g];
            u32 mark = m->marks[gr.kind];
            if (!(mark < *gr.pw)) continue;
            const u32 *w = s_ck[gr.first].gw; // a group's chunk words lie side by side
            for (u32 i = 0; i < gr.count; i++)
                if (w[i] > mark) ss_chunk_out(m->copy, gr.first + i);
        }
        if (s_verify) ss_verify_against(m->copy, "a copy of the state");
        u32 diff = s_nck;
        if (s_whole_checks > 0) {
            s_whole_checks--;
            diff = ss_first_difference(m->copy);
        } else {
            for (u32 k = 0; k < 2 && diff == s_nck; k++) {
                diff = ss_group_difference(m->copy, s_spot);
                if (++s_spot >= s_ngr) s_spot = 0;
            }
        }
        if (diff != s_nck) {
            ss_untracked(diff);
            m->valid = 0;
            s_full = 1;
            whole = 1;
        }
    }
    if (whole) ss_take_whole(m->copy);
    m->wraps = g_memw_wraps;
    m->valid = 1;
    m->marks[0] = g_ss_trk.gen;
    m->marks[1] = g_memw_seq;
    ss_bump();
    m->claim = ss_render_claim_state();
}

void ss_session_load(ss_mirror *m) {
    ss_trk_build();
    ss_mirror_alloc(m);
    for (u32 g = 0; g < s_ngr; g++) {
        const ss_chunk_group &gr = s_gr[g];
        u32 mark = m->marks[gr.kind];
        if (!s_full && !(*gr.pw > mark)) continue;
        const u32 *w = s_ck[gr.first].gw;
        for (u32 i = 0; i < gr.count; i++)
            if (s_full || w[i] > mark) ss_load_chunk(m->copy, gr.first + i);
    }
    if (s_whole_checks > 0 && !s_full) {
        s_whole_checks--;
        u32 diff = ss_first_difference(m->copy);
        if (diff != s_nck) {
            ss_untracked(diff);
            s_full = 1;
            for (u32 c = 0; c < s_nck; c++) ss_load_chunk(m->copy, c);
        }
    }
    ss_render_set_claim_state(m->claim);
    if (s_verify) ss_verify_against(m->copy, "the copy put into the image");
}

void ss_verify_against(const u8 *copy, const char *text) {
    u32 count = 0, first = 0;
    for (u32 c = 0; c < s_nck; c++)
        if (!ss_chunk_same(copy, c)) {
            if (!count) first = s_ck[c].addr;
            count++;
        }
    if (count && s_verify_logs < SS_TRK_LOG_MAX) {
        s_verify_logs++;
        v3d_log("ss-verify: frame %u: %s: %u chunks differ (first at %08X)", platform_frame_count(),
                text, count, first);
    }
}

// --- Test seams ------------------------------------------------------------------------------

void ss_frames_set_verify_for_test(int on) {
    s_verify = on;
}

void ss_frames_set_gen_for_test(u32 gen) {
    g_ss_trk.gen = gen;
}

void ss_frames_set_session_for_test(u32 session) {
    s_session = session;
}

u32 ss_frames_session_for_test(void) {
    return s_session;
}

const u32 *ss_frames_saved_for_test(u32 *count) {
    if (count) *count = s_nsaved;
    return s_saved;
}

void ss_frames_reset_for_test(void) {
    ss_trk_build();
    std::memset(&g_ss_trk, 0, sizeof g_ss_trk);
    if (s_saved_in) std::memset(s_saved_in, 0, s_nck * sizeof(u32));
    s_nsaved = 0;
    s_session = 0;
    s_live_claim = 0;
    s_outside = SS_TRK_OFF;
    s_verify = 0;
    s_outside_logs = 0;
    s_verify_logs = 0;
    ss_replaying = 0;
    s_pre.valid = 0;
    s_scene.valid = 0;
    s_full = 0;
    s_whole_checks = 8;
    s_spot = 0;
}
