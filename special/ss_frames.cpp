// The stage state's write tracking, copy-on-write sessions and mirrors, and on them the
// stage's pictures for every tick: replays, draw records, in-between pictures and their checks.
#include "special/ss_bge.h"
#include "special/ss_frames.h"
#include "special/ss_hw.h"
#include "special/ss_model.h"
#include "special/ss_render.h"
#include "special/ss_sprite.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_tween.h"
#include "special/ss_vars.h"

#include "host/env.h"
#include "host/log.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"
#include "video/render.h"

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
    {SS_IMAGE_START, SS_TRK_R0_SIZE, 0}, // the stage image, command list, tables, ss_work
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
u32 s_outside;      // the mode a session ends in
u8 *s_vlive;        // the state at session start, under verification
int s_verify;       // V3D_SS_VERIFY: nonzero the state checks, bit 2 also the picture check
int s_tween_on;     // V3D_SS_TWEEN: the extra ticks take half steps
int s_opts_read;    // both read, once per process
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
                v3d_log("special stage: verify: frame %u: a replay writes %08X, outside the "
                        "stage's state",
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
        v3d_log("special stage: verify: frame %u: %s: %u chunks differ (first at %08X)",
                platform_frame_count(), text, count, first);
    }
}

// --- Pictures for every tick -----------------------------------------------------------------

int ss_frames_framed;

namespace {

constexpr u32 PIC_DOTS = 704u * 512u;  // the largest picture
constexpr u32 FLOOR_BYTES = 192;       // the floor's two 96-byte rotation-parameter tables
constexpr s64 TURN_JUMP = 0x8000;      // a matrix turn entry moving further is not smoothed
constexpr s64 MOVE_JUMP = 0xC80000;    // nor a translation moving further (200.0)
constexpr s64 SPRITE_JUMP = 0x3FFFFF;  // nor a sprite or floor-table long
constexpr u32 PIC_32 = 1, PIC_565 = 2; // picture flags, and the host's formats of the same bits
constexpr int FMT_BETWEEN = 4;         // the host will ask for in-between pictures

// A picture made for a tick.
struct ss_picture {
    u32 serial;
    u32 flags; // PIC_32, PIC_565: which pictures are held
    s32 w, h;
    u32 *px; // PIC_DOTS, allocated at first use
    u16 *px565;
    u32 cap565;
};

// The drawing calls of one replayed tick, with the floor tables it left.
struct ss_rec_set {
    ss_draw_rec rec[SS_REC_MAX];
    s32 count;
    u32 serial;
    u8 floor[FLOOR_BYTES];
};

// --- For the process ---
ss_picture s_pics[2]; // by serial & 1
ss_picture s_check;   // the picture check's re-made picture
ss_rec_set s_rec[2];
u32 *s_tmp; // the latest in-between picture
s32 s_tmp_w, s_tmp_h;
u32 s_picture_logs; // lines of "... differs from its replay"

// --- Per stage ---
int s_active;
int s_fmt;
int s_eager;
int s_pre_valid;
int s_tick_ok;
u32 s_capture;
int s_own;
int s_scene_valid;
int s_recording;
int s_cur;
u32 s_pre_serial;
u32 s_drawn_serial;
u32 s_verified;
int s_pillars_for_test; // every RGB565 picture composed as one that gets side pillars

// The live test without its first two conditions: a running stage in play, not paused.
int live_rest(void) {
    const u8 sub = ss_rd(SV_ss_submode);
    return sub >= 2 && sub <= 4 && ss_rd(SV_ss_pause_state) == 0 && ss_rd(SV_ss_mode) == 1;
}

int live(void) {
    return s_active && platform_settings()->ss_unlocked && live_rest();
}

void pic_alloc32(ss_picture *p) {
    if (!p->px) p->px = static_cast<u32 *>(ss_alloc(PIC_DOTS * sizeof(u32)));
}

void record_hook(u32 kind, u32 data, u32 model, u32 extra) {
    if (!s_recording) return;
    ss_rec_set &set = s_rec[s_cur];
    if (set.count >= static_cast<s32>(SS_REC_MAX)) return;
    ss_draw_rec &r = set.rec[set.count++];
    r.kind = static_cast<u8>(kind);
    r.data = data;
    r.model = model;
    r.extra = extra;
    r.mtx_addr = ss_rd(SV_ss_mtx_ptr);
    for (u32 k = 0; k < 12; k++) r.mtx[k] = mem_rs32(r.mtx_addr + 4 * k);
    mem_read(r.bytes, data & MEM_MASK, sizeof r.bytes);
    r.match = -1;
}

// One extra draw tick of the present state (inside a session); before a logic tick, with the
// half steps of the in-between tick unless they are off.
void replay_tick(void) {
    if (s_tween_on && ss_rd(SV_ss_tick_kind) == 0) {
        ss_tween = 1;
        ss_tween_begin();
    } else {
        ss_tween = 0;
    }
    ss_wr(SV_ss_tick_kind, 1);
    ss_frame_start_wrap();
    SS_FrameTick();
    ss_frame_end_wrap();
    ss_tween = 0;
}

// Brings the chip memories up to date as the stage's vertical blank would (inside a session).
void chips_as_at_blank(void) {
    ss_hw_flush_dma();
    Ss_UploadColourRam();
    ss_bge_vblank();
}

// The command list to SPE VRAM as a tracked bulk write.
void list_to_vram(u32 len) {
    if (!len) return;
    ss_copy(SS_SPE_VRAM, ST_ss_cmd_list.addr, len);
    memw_note_range(SS_SPE_VRAM, len);
}

// Composes the picture of the command list now in the image into p, in the formats f asks for
// (inside a session).
void own_scene(ss_picture *p, u32 f) {
    // Unlike the console, the list's length is held to the list area, as the vertical blank's
    // copy holds it: the size word comes from the image.
    const u32 len = ss_cmd_list_bytes();
    chips_as_at_blank();
    if (!render_own_draw(mem_rptr(ST_ss_cmd_list.addr, len), len)) {
        list_to_vram(len);
        render_own_draw(nullptr, 0);
    }
    if (p->serial != s_pre_serial) p->flags = 0;
    int w = 0, h = 0;
    int refused = 0;
    if (f & PIC_565) {
        if (p->cap565 < PIC_DOTS) {
            std::free(p->px565);
            p->px565 = nullptr;
            p->cap565 = 0;
            p->px565 = static_cast<u16 *>(ss_alloc(PIC_DOTS * sizeof(u16)));
            p->cap565 = PIC_DOTS;
        }
        if (!s_pillars_for_test && render_own_compose(nullptr, p->px565, &w, &h)) {
            p->flags |= PIC_565;
        } else {
            refused = 1; // the picture needs side pillars: a 32-bit one instead
        }
    }
    if ((f & PIC_32) || refused) {
        pic_alloc32(p);
        render_own_compose(p->px, nullptr, &w, &h);
        p->flags |= PIC_32;
    }
    p->serial = s_pre_serial;
    p->w = w;
    p->h = h;
}

// Makes the picture of serial s_pre_serial by replaying its tick from the state before it,
// recording the tick's drawing calls.
void replay(u32 f) {
    if (s_rec[s_cur].serial != s_pre_serial) s_cur ^= 1;
    ss_rec_set &cur = s_rec[s_cur];
    cur.serial = s_pre_serial;
    cur.count = 0;
    ss_session_begin();
    ss_session_load(&s_pre);
    s_recording = 1;
    ss_draw_hook = record_hook;
    replay_tick();
    s_recording = 0;
    ss_draw_hook = nullptr;
    mem_read(cur.floor, ST_ss_rot_a.addr, FLOOR_BYTES);
    const ss_rec_set &prev = s_rec[s_cur ^ 1];
    if (prev.serial + 1 == cur.serial) ss_frames_match(cur.rec, cur.count, prev.rec, prev.count);
    own_scene(&s_pics[s_pre_serial & 1], f);
    render_own_commit();
    s_scene_valid = 0;
    if (s_fmt & FMT_BETWEEN) {
        ss_mirror_sync(&s_scene);
        s_scene_valid = 1;
    }
    ss_session_end();
}

s64 gap(s32 a, s32 b) {
    const s64 d = static_cast<s64>(a) - b;
    return d < 0 ? -d : d;
}

// q + (r - q) x f, f a 16.16 fraction.
s32 lerp(s32 q, s32 r, s32 f) {
    return static_cast<s32>(q + ((static_cast<s64>(r) - q) * f >> 16));
}

void redraw(const ss_draw_rec &r) {
    switch (r.kind) {
    case 0: Ss_DrawModel(r.data, r.model); break;
    case 1: Ss_DrawModelBias(r.data, r.model, static_cast<s32>(r.extra)); break;
    case 2: Ss_DrawModelMirrored(r.data, r.model); break;
    case 3: Ss_DrawModelMaster(r.data, r.model); break;
    case 4: Ss_DrawModelScaled(r.data, r.model); break;
    case 5: Ss_DrawModelScaledMirrored(r.data, r.model); break;
    case 6: Ss_DrawModelCulled(r.data, r.model); break;
    case 7: ss_DrawModel_Culled(r.data, r.model); break;
    case 8: Ss_DrawScreenSprite(r.data); break;
    case 9: Ss_DrawScreenSpriteYScaled(r.data); break;
    case 10: Ss_DrawLayerSprite(r.data); break;
    case 11: Ss_DrawBillboard(r.data); break;
    case 12: Ss_DrawBillboardScaled(r.data); break;
    default: break;
    }
}

// One recorded call drawn again with its transforms f of the way from the tick before.
void redraw_between(const ss_draw_rec &r, const ss_rec_set &prev, s32 f) {
    s32 m[12];
    std::memcpy(m, r.mtx, sizeof m);
    ss_write(r.data, r.bytes, sizeof r.bytes);
    if (r.match >= 0) {
        const ss_draw_rec &q = prev.rec[r.match];
        int steady = 1;
        for (u32 k = 0; k < 12 && steady; k++)
            steady = gap(r.mtx[k], q.mtx[k]) <= (k % 4 == 3 ? MOVE_JUMP : TURN_JUMP);
        if (steady)
            for (u32 k = 0; k < 12; k++) m[k] = lerp(q.mtx[k], r.mtx[k], f);
        if (r.kind >= 8 && r.kind <= 10) {
            const s32 rx = static_cast<s32>(be32_load(r.bytes + 48));
            const s32 ry = static_cast<s32>(be32_load(r.bytes + 52));
            const s32 qx = static_cast<s32>(be32_load(q.bytes + 48));
            const s32 qy = static_cast<s32>(be32_load(q.bytes + 52));
            if (gap(rx, qx) <= SPRITE_JUMP && gap(ry, qy) <= SPRITE_JUMP) {
                ss_ws32(r.data + 48, lerp(qx, rx, f));
                ss_ws32(r.data + 52, lerp(qy, ry, f));
            }
        }
    }
    ss_wr(SV_ss_mtx_ptr, r.mtx_addr);
    for (u32 k = 0; k < 12; k++) ss_ws32(r.mtx_addr + 4 * k, m[k]);
    redraw(r);
}

// The floor tables' moving longs f of the way from the tick before; the viewpoint, centre and
// coefficient longs stay.
void floor_between(const ss_rec_set &cur, const ss_rec_set &prev, s32 f) {
    for (u32 t = 0; t < FLOOR_BYTES; t += SS_ROTP_SIZE)
        for (u32 o = 0; o <= SS_ROTP_KX + 4; o += 4) {
            if (o >= SS_ROTP_PX && o < SS_ROTP_MX) continue;
            const s32 c = static_cast<s32>(be32_load(cur.floor + t + o));
            const s32 p = static_cast<s32>(be32_load(prev.floor + t + o));
            if (gap(c, p) <= SPRITE_JUMP) ss_ws32(ST_ss_rot_a.addr + t + o, lerp(p, c, f));
        }
}

// The picture at fraction t between the last two recorded ticks.
const u32 *between(float t, int *w, int *h) {
    const s32 f = static_cast<s32>((t > 0 ? t : 0.0f) * 65536.0f);
    const ss_rec_set &cur = s_rec[s_cur], &prev = s_rec[s_cur ^ 1];
    ss_session_begin();
    ss_session_load(&s_scene);
    ss_frame_start_wrap();
    for (s32 i = 0; i < cur.count; i++) redraw_between(cur.rec[i], prev, f);
    ss_frame_end_wrap();
    floor_between(cur, prev, f);
    chips_as_at_blank();
    list_to_vram(ss_cmd_list_bytes());
    render_frame_immediate();
    int rw = 0, rh = 0;
    const u32 *px = render_get_frame(&rw, &rh);
    if (!s_tmp) s_tmp = static_cast<u32 *>(ss_alloc(PIC_DOTS * sizeof(u32)));
    const u32 n = px && rw > 0 && rh > 0 ? static_cast<u32>(rw) * static_cast<u32>(rh) : 0;
    if (n && n <= PIC_DOTS) std::memcpy(s_tmp, px, n * sizeof(u32));
    s_tmp_w = n && n <= PIC_DOTS ? rw : 0;
    s_tmp_h = n && n <= PIC_DOTS ? rh : 0;
    ss_session_end();
    if (w) *w = s_tmp_w;
    if (h) *h = s_tmp_h;
    return s_tmp;
}

const u32 *give(const ss_picture &p, int *w, int *h) {
    if (w) *w = p.w;
    if (h) *h = p.h;
    return p.px;
}

int holds(const ss_picture &p, u32 serial, u32 flag) {
    return p.serial == serial && (p.flags & flag);
}

// Dots of the re-made picture that differ from the one made as its tick ran; -1 for another
// size.
s32 picture_difference(const ss_picture &made, const ss_picture &again) {
    if (made.w != again.w || made.h != again.h) return -1;
    const u32 n = static_cast<u32>(made.w) * static_cast<u32>(made.h);
    s32 d = 0;
    if (!n) return 0;
    if ((made.flags & PIC_32) && (again.flags & PIC_32)) {
        for (u32 i = 0; i < n; i++) d += made.px[i] != again.px[i];
    } else if ((made.flags & PIC_565) && (again.flags & PIC_565)) {
        for (u32 i = 0; i < n; i++) d += made.px565[i] != again.px565[i];
    }
    return d;
}

// The tick's committed picture against the one its replay from the mirror makes.
void picture_check(void) {
    const ss_picture &made = s_pics[s_pre_serial & 1];
    ss_session_begin();
    ss_session_load(&s_pre);
    replay_tick();
    s_check.serial = 0;
    own_scene(&s_check, made.flags);
    render_own_drop();
    ss_session_end();
    const s32 d = picture_difference(made, s_check);
    if (d && s_picture_logs < SS_TRK_LOG_MAX) {
        s_picture_logs++;
        v3d_log(
            "special stage: verify: frame %u: the picture made as the %s tick ran differs from its "
            "replay (%d dots)",
            platform_frame_count(), ss_rd(SV_ss_tick_kind) ? "draw" : "logic", d);
    }
    s_verified++;
}

void pictures_reset(void) {
    s_active = 0;
    s_own = s_tick_ok = s_scene_valid = s_pre_valid = s_eager = s_fmt = 0;
    s_capture = 0;
    s_recording = 0;
    for (ss_picture &p : s_pics) p.serial = p.flags = 0;
    s_check.serial = s_check.flags = 0;
    for (ss_rec_set &r : s_rec) r.count = 0, r.serial = 0;
    s_cur = 0;
    s_drawn_serial = s_pre_serial = 100;
}

} // namespace

void ss_frames_begin(void) {
    ss_trk_build();
    if (!s_opts_read) {
        s_opts_read = 1;
        s_verify = env_int("V3D_SS_VERIFY", 0);
        s_tween_on = env_int("V3D_SS_TWEEN", 1) != 0;
    }
    pictures_reset();
    s_active = 1;
    s_full = 0;
    s_whole_checks = 8;
    s_pre.valid = 0;
    s_scene.valid = 0;
    s_outside = SS_TRK_OFF;
    g_ss_trk.mode = SS_TRK_OFF;
    platform_set_frame_source(ss_frame_at);
    platform_set_frame_source_rgb565(ss_frame_rgb565);
}

void ss_frames_end(void) {
    if (s_verify & 2)
        v3d_log("special stage: %u pictures made as their ticks ran, each the same as its replay "
                "unless logged",
                s_verified);
    s_verified = 0;
    s_active = 0;
    s_outside = SS_TRK_OFF;
    s_own = 0;
    s_capture = 0;
    g_ss_trk.mode = SS_TRK_OFF;
    render_skip_frame(0);
    platform_set_frame_source(nullptr);
}

void ss_frames_pre_pass(void) {
    if (!s_active || !platform_settings()->ss_unlocked) {
        s_outside = SS_TRK_OFF;
        g_ss_trk.mode = SS_TRK_OFF;
        s_pre_valid = s_tick_ok = 0;
        s_capture = 0;
        return;
    }
    if (!live_rest()) {
        s_pre_valid = s_tick_ok = 0;
        s_capture = 0;
        return;
    }
    s_fmt = platform_picture_formats();
    s_eager = !(s_fmt & FMT_BETWEEN);
    s_capture = 0;
    const int mirrored = (s_fmt & FMT_BETWEEN) || (s_verify & 2);
    if (mirrored) {
        if (s_outside != SS_TRK_TRACK) s_pre.valid = s_scene.valid = 0;
        s_outside = SS_TRK_TRACK;
    } else {
        s_outside = SS_TRK_OFF;
    }
    g_ss_trk.mode = s_outside;
    if (!s_fmt) {
        s_pre_valid = s_tick_ok = 0;
        return;
    }
    if (mirrored) ss_mirror_sync(&s_pre);
    s_pre_valid = mirrored;
    s_tick_ok = 1;
    s_pre_serial++;
    if (mirrored && !s_eager) return;
    if (ss_rd(SV_ss_tick_kind) && ss_frames_framed) {
        s_capture = s_pre_serial;
        return;
    }
    ss_session_begin();
    replay_tick();
    own_scene(&s_pics[s_pre_serial & 1], static_cast<u32>(s_fmt));
    ss_session_end();
}

void ss_frames_post_draw(void) {
    if (!s_capture || s_capture != s_pre_serial || !s_tick_ok || !live()) return;
    s_capture = 0;
    // The session only undoes the chip copies of the composition: the list is the real tick's.
    ss_session_begin();
    own_scene(&s_pics[s_pre_serial & 1], static_cast<u32>(s_fmt));
    ss_session_end();
}

int ss_frames_vblank_out(void) {
    const int wanted = platform_pictures_wanted();
    s_drawn_serial = s_pre_serial;
    int skip = 0;
    if (!s_eager) {
        s_own = live() && s_pre_valid;
        skip = s_own && wanted;
    } else if (!live() || !s_tick_ok || !wanted ||
               s_pics[s_pre_serial & 1].serial != s_pre_serial) {
        s_own = 0;
    } else {
        s_own = 1;
        render_own_commit();
        if (s_verify & 2) picture_check();
        skip = 1;
    }
    render_skip_frame(skip);
    return skip;
}

const u32 *ss_frame_at(float t, int *width, int *height) {
    if (!s_active || !s_own) return render_get_frame(width, height);
    ss_picture &p = s_pics[s_drawn_serial & 1];
    if (s_eager) {
        if (p.serial != s_drawn_serial) return render_get_frame(width, height);
        if (p.flags & PIC_32) return give(p, width, height);
        if (!(p.flags & PIC_565)) return render_get_frame(width, height);
        pic_alloc32(&p);
        ss_frames_widen_565(p.px565, p.px, static_cast<u32>(p.w) * static_cast<u32>(p.h));
        p.flags |= PIC_32;
        return give(p, width, height);
    }
    if (s_drawn_serial == s_pre_serial && !holds(p, s_drawn_serial, PIC_32)) replay(PIC_32);
    if (!holds(p, s_drawn_serial, PIC_32)) return render_get_frame(width, height);
    if (t < 0.999f && s_scene_valid && s_rec[s_cur ^ 1].serial + 1 == s_rec[s_cur].serial)
        return between(t, width, height);
    return give(p, width, height);
}

void ss_frames_match(ss_draw_rec *cur, s32 n, const ss_draw_rec *prev, s32 np) {
    for (s32 i = 0; i < n; i++) {
        ss_draw_rec &r = cur[i];
        r.match = -1;
        s32 k = 0;
        for (s32 j = 0; j < i; j++) {
            const ss_draw_rec &o = cur[j];
            if (o.data == r.data && o.model == r.model && o.kind == r.kind) k++;
        }
        for (s32 j = 0; j < np; j++) {
            const ss_draw_rec &o = prev[j];
            if (o.data != r.data || o.model != r.model || o.kind != r.kind) continue;
            if (k-- == 0) {
                r.match = j;
                break;
            }
        }
    }
}

void ss_frames_widen_565(const u16 *in, u32 *out, u32 n) {
    for (u32 i = 0; i < n; i++) {
        const u32 v = in[i];
        out[i] = 0xFF000000u | ((v << 8) & 0xF80000u) | ((v << 5) & 0xFC00u) | ((v << 3) & 0xFFu);
    }
}

const u16 *ss_frame_rgb565(float t, int *width, int *height) {
    if (!s_active || !s_own) return render_get_frame_rgb565(width, height);
    if (t < 0.999f) return nullptr;
    ss_picture &p = s_pics[s_drawn_serial & 1];
    if (!s_eager && s_drawn_serial == s_pre_serial && p.serial != s_drawn_serial) replay(PIC_565);
    if (!holds(p, s_drawn_serial, PIC_565)) return nullptr;
    if (width) *width = p.w;
    if (height) *height = p.h;
    return p.px565;
}

// --- Test seams ------------------------------------------------------------------------------

void ss_frames_set_verify_for_test(int on) {
    s_opts_read = 1;
    s_verify = on;
}

ss_draw_rec *ss_frames_records_for_test(int latest, int *count, u32 *serial) {
    ss_rec_set &r = s_rec[latest ? s_cur : s_cur ^ 1];
    if (count) *count = r.count;
    if (serial) *serial = r.serial;
    return r.rec;
}

u32 ss_frames_verified_for_test(void) {
    return s_verified;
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

void ss_frames_pillars_for_test(int on) {
    s_pillars_for_test = on;
}

void ss_frames_reset_for_test(void) {
    ss_trk_build();
    s_pillars_for_test = 0;
    std::memset(&g_ss_trk, 0, sizeof g_ss_trk);
    if (s_saved_in) std::memset(s_saved_in, 0, s_nck * sizeof(u32));
    s_nsaved = 0;
    s_session = 0;
    s_live_claim = 0;
    s_outside = SS_TRK_OFF;
    s_verify = 0;
    s_opts_read = 0;
    s_tween_on = 1;
    s_outside_logs = 0;
    s_picture_logs = 0;
    s_verified = 0;
    pictures_reset();
    ss_tween = 0;
    ss_frames_framed = 0;
    platform_set_frame_source(nullptr);
    s_verify_logs = 0;
    ss_replaying = 0;
    s_pre.valid = 0;
    s_scene.valid = 0;
    s_full = 0;
    s_whole_checks = 8;
    s_spot = 0;
}
