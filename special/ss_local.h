// What the special stage's own files share: the tracked store, the named addresses, the routine
// registry and the records, routines and offsets of each part of the stage, by subject. Other
// folders use special/special.h; the stage's tests and benchmarks include this one too.
#pragma once

#include "special/special.h"

#include "host/gvars.h"
#include "host/hub.h"
#include "host/mem.h"
#include "host/types.h"

#include <type_traits>

// --- Tracked stores ------------------------------------------------------------------------------
// The special stage's tracked store: the one way its code writes into the stage state, so
// that extra ticks can be run inside copy-on-write sessions and undone (the write tracking, below).
//
//   ss_w16(data + 22, angle);              // one store
//   ss_fill(0x060CF000, 0, 0x1000);        // a bulk write
//
// Mode 0 (off): a plain store, stamped in the host's chip write generations as every store is.
// Mode 1 (tracking): the chunk and page words of the two work-RAM regions take the stage's
// generation; chip memory is stamped by the host's own generations.
// Mode 2 (session): as mode 1, and the first write to a chunk in the session saves the chunk.

// The two work-RAM regions of the state, whose generation words the stage keeps itself.
constexpr u32 SS_TRK_R0_BASE = 0x06040000u; // the stage program's image, lists and ss_work
constexpr u32 SS_TRK_R0_SIZE = 0x000C0000u;
constexpr u32 SS_TRK_R0_CHUNKS = SS_TRK_R0_SIZE >> 8; // 3072
constexpr u32 SS_TRK_R0_PAGES = SS_TRK_R0_SIZE >> 12; // 192
constexpr u32 SS_TRK_R1_BASE = MEM_LWRAM; // the course files at the start of low work RAM
constexpr u32 SS_TRK_R1_SIZE = 0x00010000u;
constexpr u32 SS_TRK_R1_CHUNKS = SS_TRK_R1_SIZE >> 8; // 256
constexpr u32 SS_TRK_R1_PAGES = SS_TRK_R1_SIZE >> 12; // 16

// The modes of g_ss_trk.mode.
enum : u32 {
    SS_TRK_OFF = 0,
    SS_TRK_TRACK = 1,
    SS_TRK_SESSION = 2,
};

// The tracking record. gen is the stage's write generation (0 at start, advanced only by
// ss_bump); sess_gen the generation at which the open session began, 0 while none is open.
struct ss_trk_rec {
    u32 mode;
    u32 gen;
    u32 sess_gen;
    u32 ck0[SS_TRK_R0_CHUNKS];
    u32 pg0[SS_TRK_R0_PAGES];
    u32 ck1[SS_TRK_R1_CHUNKS];
    u32 pg1[SS_TRK_R1_PAGES];
};
extern ss_trk_rec g_ss_trk;

// Saves state chunk `chunk` in the open session unless it is saved there already.
void ss_cow_hw_chunk(u32 chunk);
// The slow path of a store of n bytes at masked address a (modes 1 and 2): saves what a
// session must, and stamps the work-RAM chunk and page words the range touches.
void ss_mem_pre_slow(u32 a, u32 n);

// What a store of n (1, 2 or 4) bytes at a does before the store itself. The fast path is a
// store inside one chunk of the stage image. Every writer stamps a chunk's word and its page's
// word together, so a chunk that already holds the generation has its page stamped too and,
// being at or above the session's start, is saved already: such a store costs one load and
// one compare. Otherwise both words are stamped, and the save decision tests the generation
// first, so a chunk written earlier in the session costs no lookup.
inline void ss_trk_pre(u32 a, u32 n) {
    if (g_ss_trk.mode == SS_TRK_OFF) return;
    a &= MEM_MASK;
    u32 o = a - SS_TRK_R0_BASE;
    if (o < SS_TRK_R0_SIZE && (o & 0xFFu) + n <= 0x100u) {
        u32 c = o >> 8;
        u32 gen = g_ss_trk.gen;
        u32 old = g_ss_trk.ck0[c];
        if (old == gen) return;
        g_ss_trk.pg0[o >> 12] = gen;
        g_ss_trk.ck0[c] = gen;
        if (old < g_ss_trk.sess_gen) ss_cow_hw_chunk(c);
        return;
    }
    ss_mem_pre_slow(a, n);
}

// The tracked stores (big-endian). The store itself stamps the host's chip generations.
inline void ss_w8(u32 a, u8 v) {
    ss_trk_pre(a, 1);
    mem_w8(a, v);
}
inline void ss_w16(u32 a, u16 v) {
    ss_trk_pre(a, 2);
    mem_w16(a, v);
}
inline void ss_w32(u32 a, u32 v) {
    ss_trk_pre(a, 4);
    mem_w32(a, v);
}
// The same stores of signed record fields (the low bits of v).
inline void ss_ws32(u32 a, s32 v) {
    ss_w32(a, static_cast<u32>(v));
}
inline void ss_ws16(u32 a, s32 v) {
    ss_w16(a, static_cast<u16>(v));
}
inline void ss_ws8(u32 a, u32 v) {
    ss_w8(a, static_cast<u8>(v));
}

// Bulk writes into the stage state: the slow path over the whole range, then the write
// (which notes the chip part of the range in the host's generations).
inline void ss_bulk_pre(u32 a, u32 n) {
    if (g_ss_trk.mode != SS_TRK_OFF && n) ss_mem_pre_slow(a & MEM_MASK, n);
}
inline void ss_write(u32 dst, const void *src, u32 n) {
    ss_bulk_pre(dst, n);
    mem_write(dst, src, n);
}
inline void ss_fill(u32 dst, u8 value, u32 n) {
    ss_bulk_pre(dst, n);
    mem_fill(dst, value, n);
}
inline void ss_copy(u32 dst, u32 src, u32 n) {
    ss_bulk_pre(dst, n);
    mem_copy(dst, src, n);
}

// --- Named addresses -----------------------------------------------------------------------------
// The stage program's named addresses (made from ss_vars_list.inc): typed handles and their
// accessors, host/gvars.h's template with the stage's store. Reads are plain loads; writes go
// only through the tracked store.
//
//   ss_wr(SV_ss_snd_head, (ss_rd(SV_ss_snd_head) + 1) & 31);
//   u32 entry = ss_at(ST_ss_sound_ring, k);

// The tracked store as the template's write policy.
struct ss_store {
    static void w8(u32 a, u8 v) { ss_w8(a, v); }
    static void w16(u32 a, u16 v) { ss_w16(a, v); }
    static void w32(u32 a, u32 v) { ss_w32(a, v); }
};

// A scalar of type T (u8, s8, u16, s16, u32 or s32) at a console address of the stage.
template <typename T>
using ss_var = gvar<T, ss_store>;
// A table or record: count entries of size bytes from addr.
using ss_table = gtab;

template <typename T>
inline T ss_rd(ss_var<T> v) {
    return gv_rd(v);
}
// One tracked store of the variable's width.
template <typename T>
inline void ss_wr(ss_var<T> v, std::type_identity_t<T> x) {
    gv_wr(v, x);
}

// Console address of entry k of a table.
constexpr u32 ss_at(ss_table t, u32 k) {
    return gt_at(t, k);
}

#define SSVAR(name, address, type)        inline constexpr ss_var<type> SV_##name{address};
#define SSTAB(name, address, count, size) inline constexpr ss_table ST_##name{address, count, size};
#include "special/ss_vars_list.inc"
#undef SSVAR
#undef SSTAB

// The whole list as data, for checks. bits is 0 for a table.
struct ss_var_info {
    const char *name;
    u32 addr;
    u32 bits;
    u32 count;
    u32 size;
};

#define SSVAR(name, address, type)        {#name, address, 8 * sizeof(type), 1, sizeof(type)},
#define SSTAB(name, address, count, size) {#name, address, 0, count, size},
inline constexpr ss_var_info SS_VAR_LIST[] = {
#include "special/ss_vars_list.inc"
};
#undef SSVAR
#undef SSTAB
inline constexpr u32 SS_VAR_LIST_COUNT = sizeof SS_VAR_LIST / sizeof SS_VAR_LIST[0];

// Sorted by address, one name per address, and no name inside the extent of the one before.
constexpr int ss_var_list_sorted(void) {
    for (u32 i = 1; i < SS_VAR_LIST_COUNT; i++) {
        const ss_var_info &a = SS_VAR_LIST[i - 1];
        if (a.addr >= SS_VAR_LIST[i].addr) return 0;
        if (static_cast<u64>(a.addr) + static_cast<u64>(a.count) * a.size > SS_VAR_LIST[i].addr)
            return 0;
    }
    return 1;
}
static_assert(ss_var_list_sorted(),
              "ss_vars_list.inc must stay sorted by address, one name per address, no overlaps");

// --- Routine registry ----------------------------------------------------------------------------
// The special stage's routine registry: its routines by console address, and the two clamped
// divisions of its fixed-point math.
//
//   ss_call(mem_r32(rec + 12), rec + 16);   // run an object's routine on its data

// One stage routine as the host stands for it: takes one 32-bit argument (an object's data
// address, or 0 where the caller has none).
typedef void (*ss_host_fn)(u32 arg);

// The console address of every routine of special/ss_fn_list.inc, by its name in the list:
// SS_ADDR_<name>, the one place such an address is written.
#define SS_FN_STANDIN(address, name, table)       inline constexpr u32 SS_ADDR_##name = address;
#define SS_FN_REAL(address, name, host_fn, table) inline constexpr u32 SS_ADDR_##name = address;
#define SS_FN_LOCAL(address, name)                inline constexpr u32 SS_ADDR_##name = address;
#include "special/ss_fn_list.inc"
#undef SS_FN_STANDIN
#undef SS_FN_REAL
#undef SS_FN_LOCAL

// One registered routine. An entry whose address is 0 ends a table.
struct ss_fn_entry {
    u32 addr;
    ss_host_fn fn;
    const char *name;
};

// Builds the registry the first time; later calls do nothing. Every lookup below builds it too.
void ss_dispatch_init(void);

// The host function registered for a console routine address (masked, so the 0x2xxxxxxx
// alias finds the same one), or null. A routine not built yet has a stand-in that warns once.
ss_host_fn ss_lookup(u32 addr);
// The registry name of an address, or "?".
const char *ss_fn_name(u32 addr);
// Runs the routine registered for the address with arg. An unregistered address runs nothing
// and warns once per address value as passed (an alias warns on its own).
void ss_call(u32 addr, u32 arg);

// What the stand-in of a routine not built yet does when called: one warning by its name, once
// for the address and its cache-through alias alike.
void ss_standin_warn(u32 addr, const char *name);

// Signed 64-by-32 division truncating toward zero, clamped to the s32 range; a zero divisor
// gives 0x7FFFFFFF for n >= 0 and 0x80000000 for n < 0.
s32 ss_div64(s64 n, s32 d);
// The same for a 32-bit dividend (0x80000000 / -1 gives 0x7FFFFFFF).
s32 ss_div32(s32 n, s32 d);

// --- The static registration, for checks -------------------------------------------------

constexpr u32 SS_DISPATCH_MODULES = 13;
// Module list i (0..12): its tables, ending with a null pointer; each table ends with an
// entry whose address is 0. Null for i out of range.
const ss_fn_entry *const *ss_dispatch_module(u32 i);
// The module's name ("main", "hw", ... "items"), or null.
const char *ss_dispatch_module_name(u32 i);

// --- Test seams --------------------------------------------------------------------------

// Builds the registry afresh from n module lists of the caller's (which must outlive every
// lookup), logging duplicate addresses as a build does; null or 0 returns to the program's own
// lists at the next lookup.
void ss_dispatch_set_modules_for_test(const ss_fn_entry *const *const *modules, u32 n);

// Routines of the special stage that its later modules supply; until each lands, a stand-in
// in ss_pending.cpp answers for it (the declaration moves to that module's section then).
// None is pending now.

// --- Runner, mode machine and data image ---------------------------------------------------------
// The special stage as the runner starts it: the stage run from its loading to its result,
// its mode machine, its music calls up to the runner, and the loads of the stage's files and
// sound set.

// Nonzero when the option "ss-trace" asks for the stage's trace lines (set at a stage start,
// never cleared).
extern int ss_trace;

// Tells the runner the stage pauses (1) or resumes (0), through the stage's calls up
// (special/ss_up_calls.inc); nothing during a replay.
void ss_hook_music_pause(int on);
// Asks the runner about goal event kind (1 start, 2 arrival, 3 finish), through the stage's
// calls up: its answer (bit 0: the runner played the jingle; bit 1: leave CD audio playing), 0
// during a replay.
int ss_hook_goal_jingle(int kind);

// The stage program's two modes: mode 0 starts mode 1; mode 1 runs the sub-modes (fade in,
// create, warm-up, play, wind-down, restart, end) and answers 1 to go on, 0 at the end.
void Ss_Mode0Start(void);
int Ss_Mode1Main(void);
// The pause overlay, drawn when the pause begins.
void Ss_CallDrawOverlay9F(void);

// Installs the data image and loads the stage's four files; ss_bonus_load_course's answer.
int ss_load_stage(int stage);
// Loads the stage's course, course nodes, background and sprite patterns: 1 when all four
// files were found.
int ss_bonus_load_course(int stage);
// Loads the stage's sound set into the sound chip, with the CD-audio level and pan when flag
// is nonzero: 1 when all six files were found.
int ss_bonus_load_sound(int flag);

// Test seam: called after each pass of the main loop (null: none).
void ss_main_set_pass_hook_for_test(void (*hook)(void));

// The stage program's initial data image, taken from the user's disc: found by its content
// (the stage program's mode table and the tables whose bytes are known), kept for the process,
// and installed into high work RAM at each stage start.

// The console range the image occupies; the stage program's last named data lies just below
// SS_IMAGE_DATA_END.
constexpr u32 SS_IMAGE_START = 0x06040000u;
constexpr u32 SS_IMAGE_END = 0x060A5D50u;
constexpr u32 SS_IMAGE_DATA_END = 0x060A55C0u;
// The mode table's place in the image: where the search looks first.
constexpr u32 SS_IMAGE_MODE_TABLE = ST_ss_mode_table.addr;
// The stage program's mode routines as the mode table names them (the runner tells them apart
// itself; they are not in the routine registry).
constexpr u32 SS_MODE0_START = SS_ADDR_Ss_Mode0Start;
constexpr u32 SS_MODE1_MAIN = SS_ADDR_Ss_Mode1Main;
// The stage's work RAM, the work block included, cleared at every start and restart: it
// begins with the item list and runs to the end of high work RAM.
constexpr u32 SS_WORK_RAM = ST_ss_item_list.addr;
constexpr u32 SS_WORK_RAM_END = MEM_HWRAM + MEM_HWRAM_SIZE;

// A run of known bytes of the image at a console address; numeric: one of the tables that
// every release holds alike (the mode table, the player's handler tables, the shape tables).
struct ss_image_anchor {
    u32 addr;
    const u8 *bytes;
    u32 len;
    u8 numeric;
};

// The runs by which a disc file is found to be the stage program (the mode table first): the
// numeric ones must be there, the others add to its score (disc/prog_locate.h has the rule).
// Built once; the array lives for the process.
const ss_image_anchor *ss_image_anchors(u32 *count);
// The sine and arctangent tables as their formulas make them (entry i, 2.14 / angle units).
s16 ss_image_sine_entry(u32 i);
s16 ss_image_atan_entry(u32 i);

// 1 when the image was found. Answers from the result start-up's search kept
// (ss_programs_find); without one it searches the open disc itself, once per process. On the
// first failure it logs that special stages count as lost.
int ss_image_find(void);
// The found image: its bytes from console SS_IMAGE_START on and their count; null when none.
const u8 *ss_image_bytes(u32 *len);

// The stage program's release: 2 for a disc of region 3, 1 for region 2, else 0.
extern int ss_release;
// Sets ss_release from the disc's region, clears the image area and copies the found image
// into it (the area past the file's end stays zero).
void ss_data_install(void);

// Test seam: uses these bytes (from console SS_IMAGE_START on, copied) as the found image; a
// null pointer forgets the kept result so that the next ss_image_find searches again.
void ss_image_set_for_test(const u8 *bytes, u32 len);

// --- Write tracking, replays and in-between pictures ---------------------------------------------
// The stage state's write tracking, copy-on-write sessions and mirrors: what lets the system
// run extra ticks of the stage and put the state back afterwards.
//
// The state is seven console ranges cut into 5,396 chunks of at most 256 bytes (the stage
// image 0x06040000..0x060FFFFF, the course files 0x00200000..0x0020FFFF, SPE VRAM, the SPE
// registers' first 32 bytes, the 256 bytes of BGE VRAM holding the rotation tables, colour
// RAM and the BGE registers). Every chunk and 4 KB page carries the generation of its last
// write: the stage's own words (g_ss_trk) for the two work-RAM ranges, the host's chip write
// stamps (g_memw_chunk, g_memw_page) for the rest. Game thread only.
//
// On that ground the stage gives the host a picture of its own for every tick: made as the
// ticks run (an extra in-between draw tick before each logic tick, the real draw tick's list
// composed after it), or on demand by replaying the last tick from a mirror of the state taken
// before it, recording every drawing call, and redrawing the recorded calls with their
// transforms interpolated for pictures between two ticks. V3D_SS_VERIFY turns on checks that
// all of this leaves the state and the pictures exact; V3D_SS_TWEEN=0 makes the extra ticks
// plain draw ticks.

constexpr u32 SS_TRK_REGIONS = 7;
constexpr u32 SS_TRK_CHUNKS = 5396;
constexpr u32 SS_TRK_BYTES = 1381152; // a whole copy of the state, chunks end to end
constexpr u32 SS_TRK_LOG_MAX = 40;    // lines of each verification message per process

// One chunk of the state.
struct ss_chunk {
    u32 addr; // masked console address of its first byte
    u32 off;  // its offset in a state copy
    u32 len;  // 256, or what is left of its region
    u32 *gw;  // its generation word
    u32 *pw;  // its page's generation word
    u32 kind; // 0 stage generations (work RAM), 1 host generations (chip memory)
};

// A run of consecutive chunks of one region under one page word.
struct ss_chunk_group {
    u32 first;
    u32 count;
    u32 *pw;
    u32 kind;
};

// A whole copy of the state, brought up to date from the chunks written since its marks.
struct ss_mirror {
    u8 *copy;     // SS_TRK_BYTES, allocated at its first update
    int valid;    //
    u32 marks[2]; // the stage generation and g_memw_seq at the last update
    u32 wraps;    // g_memw_wraps at the last update
    int claim;    // the model-drawing claim state at the last update
};

// 1 while a session is open: code with effects outside the image leaves them out.
extern int ss_replaying;

// Builds the chunk and group tables once (later calls do nothing).
void ss_trk_build(void);
// At each stage start: the tables built, the options read (once per process), mode 0, mirrors
// invalid, whole comparisons again, the stage's picture sources registered.
void ss_frames_begin(void);
// At the stage's end: mode 0, the renderer's pictures again.
void ss_frames_end(void);
// Sets the mode outside sessions (0 or 1); a session ends back in it.
void ss_trk_set_mode(u32 mode);

// The tables (built by ss_trk_build).
const ss_chunk *ss_trk_chunks(void);
const ss_chunk_group *ss_trk_groups(u32 *count);
// The first chunk number of region r (0..6).
u32 ss_trk_region_first(u32 r);

// Saves every chunk of [a, a+n) in the open session (a store outside the state is logged
// under verification and survives the session).
void ss_cow_save(u32 a, u32 n);
// Advances the stage's generation and the host's; a wrap clears the stage words, invalidates
// both mirrors and keeps an open session's saves counted once.
void ss_bump(void);
// Stamps a chunk as written now.
void ss_note_written(u32 chunk);

// Opens a session (mode 2); closing it copies every saved chunk back and returns to the mode
// outside. Sessions do not nest.
void ss_session_begin(void);
void ss_session_end(void);
// Brings a mirror up to date with the image.
void ss_mirror_sync(ss_mirror *m);
// With a session open: puts the mirror's state into the image.
void ss_session_load(ss_mirror *m);
// Verification: compares the image with a state copy and logs the chunks that differ.
void ss_verify_against(const u8 *copy, const char *text);

// The two mirrors of the in-between pictures: 0 the state before the last tick, 1 the scene.
ss_mirror *ss_frames_mirror(int which);

// --- Pictures for every tick ------------------------------------------------------------

constexpr u32 SS_REC_MAX = 1024; // drawing calls recorded per replayed tick

// One recorded drawing call of a replayed tick (host byte order but the data bytes).
struct ss_draw_rec {
    u8 kind;      // draw kind 0..12
    u8 pad[3];    //
    u32 data;     // object data address as the routine received it
    u32 model;    // model address (0 for the sprite kinds)
    u32 extra;    // the depth bias of kind 1, else 0
    u32 mtx_addr; // console address of the current matrix
    s32 mtx[12];  // the current matrix: rows of three 16.16 turns and a translation
    u8 bytes[80]; // the object's first 80 data bytes, big-endian as stored
    s32 match;    // the matching record of the tick before, -1 for none
};
static_assert(sizeof(ss_draw_rec) == 152);

// 1 while the stage's main loop frames its draw tick itself (the list begun and ended around
// it, ss_frames_post_draw after it), 0 in its paused loop.
extern int ss_frames_framed;
// Before each tick, after the tick kind byte is set: the live test, the host's formats, the
// tracking mode, the tick's serial, and in eager mode the in-between picture of a logic tick.
void ss_frames_pre_pass(void);
// After the main loop's draw tick and the list's end: that tick's picture, in eager mode.
void ss_frames_post_draw(void);
// At the end of every vertical-blank-out: which picture is shown from now on, the stage's own
// or the renderer's. Returns the flag passed to render_skip_frame, 1 when the renderer's own
// drawing is skipped.
int ss_frames_vblank_out(void);
// The picture sources: the picture at fraction t of the tick (t >= 0.999 the tick's own), or
// the renderer's when the stage has none. The RGB565 source has no in-between pictures and
// gives null when it has no picture.
const u32 *ss_frame_at(float t, int *width, int *height);
const u16 *ss_frame_rgb565(float t, int *width, int *height);
// Matches each of the n records of a tick with the one of the np records of the tick before
// that has the same data, model and kind and stands at the same place among those (-1: none).
void ss_frames_match(ss_draw_rec *cur, s32 n, const ss_draw_rec *prev, s32 np);
// RGB565 dots widened to 0xFFRRGGBB (red and blue by three bits, green by two, low bits 0).
void ss_frames_widen_565(const u16 *in, u32 *out, u32 n);

// --- Test seams --------------------------------------------------------------------------

// Turns verification on or off.
void ss_frames_set_verify_for_test(int on);
// Sets the stage generation and the session number (to reach their wraps).
void ss_frames_set_gen_for_test(u32 gen);
void ss_frames_set_session_for_test(u32 session);
u32 ss_frames_session_for_test(void);
// The chunks saved in the open session, in the order saved.
const u32 *ss_frames_saved_for_test(u32 *count);
// The records of the latest replayed tick (latest nonzero) or of the one before, their count
// and their tick's serial.
ss_draw_rec *ss_frames_records_for_test(int latest, int *count, u32 *serial);
// Composes every RGB565 picture as one that needs side pillars (refused by the renderer), as
// the stage's own wide view never does.
void ss_frames_pillars_for_test(int on);
// Pictures compared with their replays since the stage began.
u32 ss_frames_verified_for_test(void);
// Back to the state at process start (tables and buffers kept; generation words, counters,
// log limits and mirrors cleared).
void ss_frames_reset_for_test(void);

// --- Background chip, hardware start-up and pads -------------------------------------------------
// The stage's background chip: its register image and rotation tables copied to the chip at
// every vertical blank and decoded into the renderer's live state, the stage's copy routine,
// the colour-RAM upload and the sprite chip's TV and framebuffer-change settings.

struct rot_params;

// Byte offsets of a rotation-parameter table (96 bytes, big-endian) as the chip reads it.
enum : u32 {
    SS_ROTP_XST = 0,       // screen start X, Y, Z (bits 6-28, sign bit 28)
    SS_ROTP_XST_LINE = 12, // start X, Y step per line (bits 6-18, sign bit 18)
    SS_ROTP_X_DOT = 20,    // X, Y step per dot (bits 6-18, sign bit 18)
    SS_ROTP_A = 28,        // matrix A..F (bits 6-19, sign bit 19)
    SS_ROTP_PX = 52,       // viewpoint X, Y, Z (14-bit words)
    SS_ROTP_CX = 60,       // centre X, Y, Z (14-bit words)
    SS_ROTP_MX = 68,       // translation X, Y (bits 6-29, sign bit 29)
    SS_ROTP_KX = 76,       // scale X, Y (bits 0-23, sign bit 23)
    SS_ROTP_KAST = 84,     // coefficient table start, its step per line and per dot (not read)
    SS_ROTP_SIZE = 96,
};

// A copy-table entry (12 bytes, big-endian): bit 31 of the source marks the last entry while
// the table runs.
enum : u32 {
    SS_DMA_LEN = 0,
    SS_DMA_DST = 4,
    SS_DMA_SRC = 8,
    SS_DMA_ENTRY = 12,
};

// Where the vertical blank puts the image and the tables.
constexpr u32 SS_BGE_REGS_CHIP = 0x25F80000u;
constexpr u32 SS_ROT_A_CHIP = 0x25E5FF20u;
constexpr u32 SS_ROT_B_CHIP = 0x25E5FFA0u;
constexpr u32 SS_BGE_REGS_SIZE = 288;

// The register image and both tables to the chip, then ss_bge_apply.
void ss_bge_vblank(void);
// Decodes the chip's registers at 0x05F80000 and the rotation tables they point to into the
// renderer's live state, widening a 320-dot display to the stage's view.
void ss_bge_apply(void);
// One decoded rotation set from the table at a console address.
void ss_read_rotparam(rot_params *out, u32 addr);
// A tracked copy of len bytes, noted in the write generations; during a replay only the
// 256-byte pieces that differ are written.
void ss_dma(u32 dst, u32 src, u32 len);
// len bytes at src to the start of colour RAM.
void ss_bge_upload_cram(u32 src, u32 len);
// The sprite chip's TV settings for the renderer; lines nonzero: 240 lines, else 224.
void ss_spe_set_tv(int lines);
// The sprite chip's erase window and colour for the renderer, then a framebuffer change.
void ss_spe_change_frame(int erase);

// --- Set-up ------------------------------------------------------------------------------------

// The stage's background set-up: VRAM cleared, the default register image with the resolution
// of flags & 7, both rotation tables, the stage's loader and the fog rows.
void ss_Bge_SetupStage(u32 flags);
void ss_Bge_InitRotParamBufs(void);
// Display on in the image (the chip gets it at the next blank); off at once in the chip too.
void ss_Bge_DisplayOn(void);
void ss_Bge_DisplayOff(void);

// The special stage's hardware layer below its tick: the tick itself with the pause button, the
// two vertical-blank handlers, the frame wait, the stage's start-up, restart and shut-down of
// the chips, the two copy tables that carry copies into chip memory to a later vertical blank,
// the CD-audio pause and the two pads in the stage's own layout.
//
// A runner installs the handlers (ss_hw_install_vblank) before SS_InitHardware and removes them
// when the stage ends, aborted or not. Everything runs on the game thread; the handlers run
// inside platform_vsync, between two ticks.

// --- Tick and vertical blank ---------------------------------------------------------------

// One tick: the pads, run lists 0-3 unless paused, the pause button, run list 5.
void SS_FrameTick(void);
// The vertical-blank handlers (platform_set_vblank_in / _out).
void ss_Vbl_VBlankIn(void);
void ss_Vbl_VBlankOut(void);
// Waits (reload + 1) vertical blanks through platform_vsync: one with the reload 0.
void ss_Vbl_WaitFrame(void);
// Draws the pause overlay when its byte is set.
void SS_DrawOverlayIfEnabled(void);

// --- Start-up, restart, shut-down ------------------------------------------------------------

// The chips and the pool for a new stage; selector 0 is 320 x 224 (the second argument has no
// effect).
void SS_InitHardware(u32 selector, u32 unused);
// The work area 0x060B8000..0x060FFFFF cleared and the start-up again with selector 0; the
// blank count 0, pause off, not paused, colour offsets reset.
void SS_Restart(void);
// Puts the sprite chip's TV mode aside at the stage's end.
void SS_Shutdown(void);
// The start values of the blank timing, the copy-table sizes and the pad words.
void ss_Vbl_InitInterrupts(u32 unused);
void ss_hw_install_vblank(void);
void ss_hw_remove_vblank(void);
// Nothing to do on this system (the handlers never run during a tick).
void ss_Int_Disable(void);
void ss_Int_Enable(void);

// --- Copy tables -------------------------------------------------------------------------------

constexpr u32 SS_DMA_TABLE_BYTES = 1024; // 85 whole entries
constexpr u32 SS_DMA_TABLE_FULL = 85 * SS_DMA_ENTRY;

// Queues a copy in the table of the current tick kind (logic ticks: run at the next blank
// without a framebuffer change; draw ticks: at the next one with a change). A full table
// refuses the entry with a warning.
void ss_Dma_QueueIndirect(u32 src, u32 dst, u32 len);
// Runs the copies of a table whose size word reads size (bytes); the caller clears the size.
void ss_run_indirect_table(u32 table, s32 size);
// Runs the logic-tick table, then the draw-tick table, and empties both.
void ss_hw_flush_dma(void);

// Bytes of the command list a blank copies to SPE VRAM: twice the size word at 0x060FFED4,
// at most the list area.
u32 ss_cmd_list_bytes(void);

// --- CD audio ----------------------------------------------------------------------------------

// Pause / resume CD audio and tell the host's music hook; nothing during a replayed tick.
void ss_Cd_PauseAudio(void);
void ss_Cd_ResumeAudio(void);
void ss_Cd_CheckLidOpen(void);

// --- Pads --------------------------------------------------------------------------------------

// The stage's pad bits.
enum : u16 {
    SS_PAD_UP = 0x0001,
    SS_PAD_DOWN = 0x0002,
    SS_PAD_LEFT = 0x0004,
    SS_PAD_RIGHT = 0x0008,
    SS_PAD_B = 0x0010,
    SS_PAD_C = 0x0020,
    SS_PAD_A = 0x0040,
    SS_PAD_START = 0x0080,
    SS_PAD_Z = 0x0100,
    SS_PAD_Y = 0x0200,
    SS_PAD_X = 0x0400,
    SS_PAD_R = 0x0800,
    SS_PAD_L = 0x1000,
    SS_PAD_DIRS = 0x000F,
};
// Pad 1's held word at the vertical blank equal to this (A, B, C and start) ends the stage.
constexpr u16 SS_PAD_RESET_COMBO = 0x00F0;
// Peripheral records (16 bytes, each followed by its tick copy).
constexpr u32 SS_PORT1_REC = ST_ss_port1_rec.addr;
constexpr u32 SS_PORT2_REC = ST_ss_port2_rec.addr;
constexpr u16 SS_PAD_REPEAT_FIRST = 30; // ticks before a held direction repeats
constexpr u16 SS_PAD_REPEAT_NEXT = 7;   // ticks between repeats

// The host's pad word in the stage's layout.
u16 ss_pad_from_host(u16 host);
// The vertical-blank step: both ports into the work block.
void ss_pads_read(void);
// The tick step: the blank's words into the tick's, the record copies, both direction words.
void ss_pads_take(void);
// One pad's direction word, repeat word and counter (all console addresses).
void ss_pad_update_directions(u32 kind, u32 axes, u32 pad, u32 dir, u32 rep, u32 counter);
void ss_Pad1_ResetRepeat(void);
void ss_Pad_ClearState(void);

// --- Test seams ------------------------------------------------------------------------------

// The pads read from these instead of the platform (null: the platform's own).
void ss_hw_set_pads_for_test(u16 (*buttons)(u32 port), int (*connected)(int port));
// The host-side pad memory cleared and the platform's pads back.
void ss_hw_reset_for_test(void);

// --- Object pool and records ---------------------------------------------------------------------
// The special stage's object pool: 384 records of 96 bytes in the console image, hung in
// eight doubly linked run lists whose ends are markers naming the list, and the walk that
// runs them through the routine registry.

// Eight empty run lists and every record free.
void ss_Obj_InitPool(void);
// Takes a free record, appends it to the list at head, clears its +8 word and its data and
// returns its console address; *ok (when given) gets 1. An empty pool warns once and hands
// out the scratch record (in no list, never run), with *ok 0.
u32 ss_Obj_Alloc(u32 head, int *ok);
// ss_Obj_Alloc and the routine word set; returns the record's data address.
u32 ss_obj_create(u32 head, u32 routine);
// Marks an object deleted (the walk frees it); returns the next record, or 0xFFFFFFFF.
u32 ss_Obj_Delete(u32 data);
// Unlinks and frees an object at once; returns the next record, or 0xFFFFFFFF.
u32 ss_obj_free(u32 data);
// Runs every record of the list at head: deleted ones are freed, others run through the
// registry on their data. Records a routine appends to the list run in the same walk.
void ss_Obj_RunList(u32 head);
void ss_Obj_FreeLists0To5(void);
void ss_Obj_FreeLists6And7(void);
// Moves an object to the end of the list at target, routine and data kept.
void ss_Obj_MoveToList(u32 data, u32 target);

// The special stage's object record and run lists in the console image, and the data offsets
// that its object routines share.

// An object record: 96 big-endian bytes in the pool. The stage names an object by its data
// address (record + 16); its routine word lies at data - 4.
constexpr u32 SS_OBJ_NEXT = 0;     // u32 next record, or the list's end marker
constexpr u32 SS_OBJ_PREV = 4;     // u32 previous record, or the list head
constexpr u32 SS_OBJ_CLEARED = 8;  // u32 cleared at allocation
constexpr u32 SS_OBJ_ROUTINE = 12; // u32 routine's console address; top bit set: deleted
constexpr u32 SS_OBJ_DATA = 16;    // 80 data bytes, cleared at allocation
constexpr u32 SS_OBJ_SIZE = 96;
constexpr u32 SS_OBJ_DATA_SIZE = 80;
constexpr u32 SS_OBJ_DELETED = 0xFFFFFFFFu;

// The routine word of the object whose data address is data, and its change: the new routine
// runs from the next time its list reaches the record.
constexpr u32 ss_obj_routine_word(u32 data) {
    return data - SS_OBJ_DATA + SS_OBJ_ROUTINE;
}
inline void ss_obj_set_routine(u32 data, u32 routine) {
    ss_w32(ss_obj_routine_word(data), routine);
}
// 1 in a draw tick, 0 in a logic tick.
inline int ss_draw_tick(void) {
    return ss_rd(SV_ss_tick_kind) != 0;
}

// The pool and its lists.
constexpr u32 SS_OBJ_POOL = ST_ss_obj_pool.addr; // 0x060D0000
constexpr u32 SS_OBJ_POOL_COUNT = ST_ss_obj_pool.count;
constexpr u32 SS_OBJ_SCRATCH = ST_ss_obj_scratch.addr; // handed out when the pool is empty
constexpr u32 SS_RUN_LISTS = 8;
// Run list i's head {first, last}; first is the list's end marker -8i when it is empty, and
// last the head itself.
constexpr u32 ss_run_list(u32 i) {
    return ss_at(ST_ss_run_lists, i);
}
constexpr u32 ss_run_list_marker(u32 i) {
    return 0u - 8u * i;
}
// The head of the list whose end marker is m.
constexpr u32 ss_run_list_of_marker(u32 m) {
    return ST_ss_run_lists.addr - m;
}

// Data offsets shared by the stage's object routines (counted from the data address).
constexpr u32 SS_OD_KIND_WORD = 0;   // i16 or u32, the kind's own word
constexpr u32 SS_OD_KIND_FLAG = 2;   // byte
constexpr u32 SS_OD_PHASE = 4;       // i16: bobber phase; radius scale of the scaled model
constexpr u32 SS_OD_ANIM_INDEX = 14; // byte
constexpr u32 SS_OD_ANIM_DELAY = 15; // byte
constexpr u32 SS_OD_MODEL2 = 16;     // u32 second model
constexpr u32 SS_OD_FRAME = 20;      // i16 billboard frame
constexpr u32 SS_OD_ANGLE_X = 22;    // i16; a billboard's scale (8.8)
constexpr u32 SS_OD_ANGLE_Y = 24;    // i16
constexpr u32 SS_OD_ANGLE_Z = 26;    // i16
constexpr u32 SS_OD_GOURAUD = 28;    // i16 gouraud base, SPE VRAM / 8
constexpr u32 SS_OD_DRAW_FLAGS = 30; // byte
constexpr u32 SS_OD_NODE = 31;       // byte course node
constexpr u32 SS_OD_PASS_KEY = 32;   // u32
constexpr u32 SS_OD_MODEL = 36;      // u32 model console address
constexpr u32 SS_OD_KIND_LONG = 40;  // u32, the kind's own long
constexpr u32 SS_OD_SPRITE = 44;     // u32 sprite definition
constexpr u32 SS_OD_X = 48;          // i32 16.16
constexpr u32 SS_OD_Y = 52;          // i32 16.16
constexpr u32 SS_OD_Z = 56;          // i32 16.16
constexpr u32 SS_OD_DIST = 60;       // i32 16.16 distance into the node

// --- Sound queue ---------------------------------------------------------------------------------
// The special stage's sound command queue: a ring of 32 sixteen-byte driver commands in the
// console image, filled by the stage's routines and handed to the sound driver once per
// vertical blank. A full ring drops the new command silently. Arguments keep their low byte.

void ss_Snd_StartSeq(int player, int bank, int song);    // 0x01, priority 0
void ss_Snd_StopSeq(int player);                         // 0x02
void ss_Snd_PauseAllSeqs(void);                          // 0x03 for players 7 down to 0
void ss_Snd_ContinueAllSeqs(void);                       // 0x04 for players 7 down to 0
void ss_Snd_SeqVolume(int player, int volume, int rate); // 0x05
void ss_Snd_StopAllSeqs(void);                           // 0x06
void ss_Snd_QueueMidiDirect(int a, int b, int c, int d); // 0x09
void ss_Snd_QueueCmd16(int player, int value);           // 0x16, value big-endian in P3-P4
void ss_Snd_QueueCmd18(int player, int level);           // 0x18
void ss_Snd_ChangeMixer(int bank, int mixer);            // 0x87

// Reserves the next entry, cleared; its console address, or 0 when the ring is full.
u32 ss_queue_slot(void);
// Hands every waiting command to the driver in queueing order and empties the ring.
void ss_Snd_FlushQueue(void);
// The driver's start sequence for the stage: all off now, the area map's loaded flags, then
// CD-audio levels and pan, stereo, area map, effect, mixer and full volumes queued.
void ss_Snd_InitDriver(void);
// Pauses CD audio (unless a replay runs) and tells the host's pause hook.
void ss_Cd_PauseAudioSaveRegs(void);

// --- Utilities and fixed-point math --------------------------------------------------------------
// The special stage's small shared routines: the random generator, the object distance test,
// the point transform and unit vectors, angle turning, element-wise copy and fill inside the
// console image, and the colour blends in eighths.
//
// Vectors are host triples (X, Y, Z, 16.16). Console addresses are masked element by element,
// so a run may start at a chip alias (0x25E01000); every store goes through the stage's tracked
// store.

// The stage number (ss_work+0x04) as the index of the tables by stage, 0 to 6.
u32 ss_stage_entry(void);

// The random state at ss_work+0x29C: seeded with 0xDEAD0BAD; each step rotates it left by 17,
// adds 1 and multiplies by 0x0D81A52B, and returns the new state.
void ss_Rand_Seed(void);
s32 ss_Rand_Next(void);

// 1 when the objects whose data lie at a and b are within range: the squared distance in whole
// units squared, rounded down (the high long of the 32.32 sum, taken as signed), <= limit.
u32 ss_Obj_WithinRange(u32 a, u32 b, s32 limit);

// out = the current matrix applied to in, with its translation; out may be in.
void ss_Mtx_TransformPoint(const s32 in[3], s32 out[3]);

// out = the 16.16 unit vector from `from` toward `to`. The length divided by is the 16.16
// length only while the squared distance is below 2^31 (about 0.7071 units); beyond that its
// high half is the whole distance and its low half the root of the square's low long, as on
// the console. out may be from or to.
void ss_Vec_UnitToward(const s32 from[3], const s32 to[3], s32 out[3]);
// The same; returns the whole-unit part of the distance.
u32 ss_Vec_UnitTowardDist(const s32 from[3], const s32 to[3], s32 out[3]);

// current turned by step toward target the shorter way, snapping onto the target when their
// plain 16-bit difference is below the step; the turned value is sign-extended from 16 bits.
u32 ss_Angle_TurnToward(u32 current, u32 target, s32 step);
// (b - a) as a signed 16-bit value.
s32 ss_Angle_Diff(u32 a, u32 b);

// count elements of 1, 2 or 4 bytes, one at a time in ascending order; the cursors (console
// addresses) end after the last element, unmasked. A count of 0 changes nothing.
void ss_Mem_Copy8(u32 *src, u32 *dst, u32 count);
void ss_Mem_Copy16(u32 *src, u32 *dst, u32 count);
void ss_Mem_Copy32(u32 *src, u32 *dst, u32 count);
void ss_Mem_Fill8(u32 *dst, u32 value, u32 count);
void ss_Mem_Fill16(u32 *dst, u32 value, u32 count);
void ss_Mem_Fill32(u32 *dst, u32 value, u32 count);

// 4 * groups colours at dst = weight eighths (low 16 bits, 0..8) of the way from `from` to
// `to`, per 5-bit channel, rounded down, bit 15 clear; dst may be from or to.
void ss_Pal_Blend(u32 groups, u32 dst, u32 to, u32 from, u32 weight);
// Rows 1..7 of the 8 x 16 fade table at `table` (row k at +32k), each from the row before it
// blended k eighths toward the colour at `target`, bit 15 set.
void ss_Pal_BuildFade(u32 table, u32 target);

// --- Text and number printers ----------------------------------------------------------------
// They print into the cells (big-endian words, rows 128 bytes apart) of a background map in
// BGE VRAM; a cell argument is the console address of a cell. Nothing in the stage calls them.

// 0x25E00000 + 0x2000 * (the byte at ss_work+0x129) + 2x + 128y.
u32 ss_Txt_CellAddress(u32 x, u32 y);
// Each byte of the zero-ended string into one cell as its own code.
void ss_Txt_PrintString(u32 str, u32 cell);
// The same; *str ends past the zero byte and *cell past the last cell.
void ss_Txt_PrintStringAdv(u32 *str, u32 *cell);
// Tall (two-cell) characters from the base word of colour 0..5; the pair 0x40 n switches the
// base word to the one at 0x06042E60 + 2n. Returns the address past the zero byte.
u32 ss_Txt_PrintTall(u32 str, u32 cell, u32 colour);
// A text block (s16 column, s16 row, then bytes: 0xFE end, 0xFF next line, 0 skipped), in
// one-cell or tall characters. Return the address past the 0xFE byte.
u32 ss_Txt_PrintBlock(u32 block);
u32 ss_Txt_PrintBlockTall(u32 block);
// The 8 nibbles of value in tall digits, the lowest at cell + 16; the blank form puts the blank
// glyph where the leading zeros would be (one digit at least).
void ss_Txt_PrintBcdTall(u32 value, u32 cell, u32 colour);
void ss_Txt_PrintBcdTallBlank(u32 value, u32 cell, u32 colour);
// n hex digits, the highest at cell; returns cell.
u32 ss_Txt_PrintHexN(u32 value, u32 cell, u32 n);
u32 ss_Txt_PrintHex8(u32 value, u32 cell);
// 8 hex digits with the leading zeros as the cell word 0 (one digit at least).
void ss_Txt_PrintHex8Pad(u32 value, u32 cell);
// One or two hex digits at column x, row y.
void ss_Txt_PrintHex1At(u32 value, u32 x, u32 y);
void ss_Txt_PrintHex2At(u32 value, u32 x, u32 y);
// value as a signed 16.16 number in 12 cells (sign and whole part right-aligned in cells 0..5,
// the point in 6, up to five fraction digits); returns cell + 24.
u32 ss_Txt_PrintFixed(u32 value, u32 cell);
// Twelve s32 16.16 values at matrix, three a line on four lines.
void ss_Txt_PrintMatrix(u32 matrix, u32 cell);
// n ASCII digits of the nibbles of value, the lowest at dst + n - 1, leading zeros as spaces
// (one digit at least).
void ss_Txt_BcdToAscii(u32 value, u32 dst, u32 n);
// The packed BCD of value's 8 decimal digits (value below 100000000).
u32 ss_Txt_ToBcd(u32 value);
// Digit sprite entries (20 bytes apart, from list + its first s16) for the nibbles of value,
// lowest first, each the nibble's 5-word record of table with its second word moved 15 left a
// digit; up to the highest non-zero nibble or maxdigits (0: no limit), then an end word 0xFFFF.
void ss_Txt_BuildBcdSprites(u32 value, u32 list, u32 table, u32 maxdigits);
u32 ss_Txt_SetR2To0(void);
u32 ss_Txt_SetR2To2(void);
// Runs a screen-writer script from cell; returns the address past its end command.
u32 ss_Txt_ScreenWriter(u32 script, u32 cell);

// The special stage's fixed-point math: table sines and arctangent, square roots, lengths,
// normalising and the matrix stack in the stage's image.
//
// Formats: 16.16 (1.0 = 0x10000) for positions, vectors, matrix elements and lengths; 2.14
// (1.0 = 0x4000) for the sine table's values; angles of 65536 steps a turn, of which only the
// low 16 bits count. The tables and the stack live in the console image, big-endian; every
// store into it goes through the stage's tracked store.

// --- Fixed-point products --------------------------------------------------------------------
// A sum of signed 64-bit products shifted right by 16 once, after the sum, and cut to its low 32
// bits. The sum wraps in 64 bits as the console's multiply-accumulate did; the bits kept do not
// depend on that wrap.
inline s32 ss_fx_mul(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(static_cast<u64>(s64{a} * b) >> 16));
}
inline s32 ss_fx_dot2(s32 a0, s32 b0, s32 a1, s32 b1) {
    u64 s = static_cast<u64>(s64{a0} * b0) + static_cast<u64>(s64{a1} * b1);
    return static_cast<s32>(static_cast<u32>(s >> 16));
}
inline s32 ss_fx_dot3(s32 a0, s32 b0, s32 a1, s32 b1, s32 a2, s32 b2) {
    u64 s = static_cast<u64>(s64{a0} * b0) + static_cast<u64>(s64{a1} * b1) +
            static_cast<u64>(s64{a2} * b2);
    return static_cast<s32>(static_cast<u32>(s >> 16));
}

// --- Tables ----------------------------------------------------------------------------------

// The entry of an angle in either view of the sine table: the angle rounded to the nearest
// 1/4096 turn (halves up), wrapping at a full turn.
// The cosine view: the sine table from entry 1024 on (entries 4096..5119 repeat 0..1023).
constexpr u32 SS_COSINE_VIEW = ST_ss_sine_table.addr + 2048;

inline u32 ss_sine_entry(u32 angle) {
    return ((angle + 8) >> 4) & 0xFFFu;
}

// 2.14 sine and cosine, sign-extended.
s32 ss_Math_SinTable(u32 angle);
s32 ss_Math_CosTable(u32 angle);
// 16.16 sine and cosine (the table value shifted left by 2).
s32 ss_Math_Sin(u32 angle);
s32 ss_Math_Cos(u32 angle);
// 2.14 sine and cosine and the byte offset of the entry; a null output is skipped.
void ss_Math_SinCosTable(u32 angle, s32 *sin_out, s32 *cos_out, u32 *offset_out);
// 16.16 sine and cosine; a null output is skipped.
void ss_Math_SinCos(u32 angle, s32 *sin_out, s32 *cos_out);
// The angle (0..0xFFFF) of the vector whose component a lies along angle 0 and b along 0x4000.
u32 ss_Math_Atan2(s32 a, s32 b);
u32 ss_Math_Atan2C(s32 a, s32 b);

// --- Roots and lengths -----------------------------------------------------------------------

// floor(sqrt(v)) for v up to 0x7FFFFFFF; for v with bit 31 set, the root of its low ten bits.
u32 ss_Math_Isqrt(u32 v);
// floor(sqrt(v)) of an unsigned 32-bit value.
u32 ss_Math_Isqrt32(u32 v);
// The 16.16 root of a 16.16 value (8 fraction bits of precision).
u32 ss_Math_Fsqrt(u32 v);
// ss_Math_Isqrt of the sum of squares of the low 16 bits (signed) of the differences or values.
u32 ss_Math_Distance2D(s32 x1, s32 y1, s32 x2, s32 y2);
u32 ss_Math_Length3D(s32 x, s32 y, s32 z);
// The length of the low 16 bits of the components, or the whole limit when the length reaches
// the limit's low 16 bits.
s32 ss_Math_Length2DClamp(s32 x, s32 y, s32 limit);
s32 ss_Math_Length3DClamp(s32 x, s32 y, s32 z, s32 limit);
// Scales the 16.16 pair to unit length in place; returns the 16.16 length it divided by.
s32 ss_Math_Normalize2DLen(s32 *x, s32 *y);
s32 ss_Math_Normalize2D(s32 *x, s32 *y);
s32 ss_Math_ReturnZero(void);

// --- Matrix stack ----------------------------------------------------------------------------
// Slots of 12 longs (r00 r01 r02 tx, r10 r11 r12 ty, r20 r21 r22 tz) from SS_MTX_SLOTS up; the
// long at ss_work+0x88 is the console address of the current (top) slot, the word at
// ss_work+0x3A the depth.

constexpr u32 SS_MTX_SLOTS = ST_ss_mtx_stack.addr;
constexpr u32 SS_MTX_SLOT_SIZE = 48;
constexpr u32 SS_MTX_SLOT_COUNT = ST_ss_mtx_stack.count; // up to the light record at 0x06042350
constexpr u32 SS_MTX_TOP_SLOT = SS_MTX_SLOTS + SS_MTX_SLOT_SIZE * (SS_MTX_SLOT_COUNT - 1);

// The console address of the current matrix, and element (row, col) of a matrix there.
u32 ss_mtx_current(void);
inline u32 ss_mtx_el(u32 m, int row, int col) {
    return m + 16u * row + 4u * col;
}

void ss_Mtx_Init(void);
void ss_Mtx_PushUnit(void);
void ss_Mtx_Push(void);
void ss_Mtx_Pop(void);
void ss_Mtx_RotX(u32 angle);
void ss_Mtx_RotY(u32 angle);
void ss_Mtx_RotZ(u32 angle);
void ss_Mtx_Translate(s32 x, s32 y, s32 z);
void ss_Mtx_Scale(s32 sx, s32 sy, s32 sz);
// n points (or vectors) of three longs from console src to console dst, which must not overlap.
void ss_Mtx_TransformPoints(u32 n, u32 src, u32 dst);
void ss_Mtx_RotateVectors(u32 n, u32 src, u32 dst);

// The console program's processor-cache calls: nothing to do here.
void ss_Cache_Enable(void);
void ss_Cache_Disable(void);
u32 ss_Cache_ReadCcr(void);

// --- Light and model shading -------------------------------------------------------------------
// The light record at 0x06042350: +0 the shade table in use, +4..+12 the light direction turned
// like the normals, +16..+24 the normal turned last, from +28 one shade word per vertex.

// Fills the light record for the next model; a length other than 1.0 divides the direction by
// it (the figure's scale), so that normals turned by a scaled matrix keep their proportion.
void ss_Light_Set(u32 table, s32 length, s32 x, s32 y, s32 z);
// Shades the model under the current matrix: one colour of the 64-entry table per vertex from
// its turned normal against the light, then four corner colours per polygon at the gouraud write
// pointer (ss_work+0x74), which moves on by 8 bytes a polygon.
void ss_Light_ShadeModel(u32 model);

// --- Drawing set-up, floor, lights and fades -----------------------------------------------------
// The special stage's drawing set-up at stage creation and the picture bracket around every
// frame's draw tick (and every replayed one).

// The drawing set-up: an empty first picture, the matrix stack with a unit matrix on the
// bottom one, the model drawing's depth limits and fog, the light directions, every drawing
// family on, the sprite table and the shade tables.
void ss_render_setup(void);
// Opens a picture (command list and z-sort buckets reset).
void ss_frame_start_wrap(void);
// Closes it: the buckets linked into the list, which is then marked ready for the vertical
// blank.
void ss_frame_end_wrap(void);

// --- Floor plane, colour fades and fog rows ------------------------------------------------------

// The colour-offset words of the register image (chip registers 0x110..0x11E); they lie inside
// ss_bge_regs, so they are named here by their register offset.
constexpr u32 SS_COLOUR_ENABLE = ST_ss_bge_regs.addr + 0x110; // one bit a layer
constexpr u32 SS_COLOUR_SELECT = ST_ss_bge_regs.addr + 0x112; // 0: every layer uses offset A
constexpr u32 SS_COLOUR_A = ST_ss_bge_regs.addr + 0x114;      // red, green, blue (s16 each)
constexpr u32 SS_COLOUR_B = ST_ss_bge_regs.addr + 0x11A;

// Bits of the floor flag long: skip one rebuild of the rotation tables; a fader is running.
constexpr u32 SS_FLOOR_SKIP = 0x10;
constexpr u32 SS_FADER_LOCK = 0x08;

// The floor object's data: the drift of stages 4 and 5, the stage's base height (16.16), the
// turn offsets of tables A and B, and table B's start Y offset from table A's (16.16).
constexpr u32 SS_FLOOR_DRIFT = 0;
constexpr u32 SS_FLOOR_BASE = 4;
constexpr u32 SS_FLOOR_SPARE = 8;
constexpr u32 SS_FLOOR_TURN_A = 16;
constexpr u32 SS_FLOOR_TURN_B = 18;
constexpr u32 SS_FLOOR_B_OFFSET = 32;

// The floor object in run list 2 and the item-stream object in run list 0.
void Ss_CreateFloor(void);
// The floor's first routine (flags cleared, the stage's set-up) and its routine from then on:
// rotation tables A and B from the camera's heading, pitch, height and roll, the time word and
// the spring lock counted down, and on logic ticks the fog-row cycle.
void Ss_FloorInit(u32 data);
void Ss_FloorUpdate(u32 data);
// The long written at +0x34 and +0x3C of a rotation table for a screen start (x, y): the
// halves (whole x + 160, whole y + 112), a carry out of either sum landing in the other's low
// bit.
u32 ss_floor_view_pair(u32 x, u32 y);

// A fader toward the colour offsets (r, g, b) (-255 black .. +255 white) in 2^speed runs in
// run list 2: Ss_FadeStart also sets the enable word to the layers of bits 0 and 4, the other
// keeps it. Both return the fader's data address. Faders wait for each other in list order.
u32 Ss_FadeStart(s32 r, s32 g, s32 b, s32 speed);
u32 Ss_FadeStartKeepEnable(s32 r, s32 g, s32 b, s32 speed);
void Ss_ObjFaderInit(u32 data);
void Ss_ObjFader(u32 data);
// Every layer's offsets A and B white, the fade state cleared.
void Ss_ResetColourOffsets(void);
// The whole-picture fade in from white and fade out to white (objects in run list 1).
void ss_fade_in_start(void);
void ss_fade_out_start(void);
void Ss_FadeInObject(u32 data);
void Ss_FadeOutObject(u32 data);
// Rows 1..7 of every fog row block of the list, toward the stage's fog colour.
void ss_bg_build_fog_rows(void);

// The last fader starts, kept for tests (host state).
struct ss_fade_call {
    s32 r, g, b;
    u32 n;
};
// Copies up to max of the calls since the last reset (oldest first); returns how many there were.
u32 ss_fade_calls_for_test(ss_fade_call *out, u32 max);
void ss_fade_calls_reset_for_test(void);
// --- The light -------------------------------------------------------------------------------
// The light object in run list 0 (routine 0x06048734): its point drifts toward a target chosen
// by the player's course node (once the stage is won, a wander target around the player), and
// the direction from it toward the camera's target, turned by the camera's pitch and heading,
// goes into all eight light slots.
void ss_light_create(void);
void Ss_LightUpdate(u32 data);
// The modes of the mode table (by the player's node flags 0..3).
void ss_Light_ModeFixed(u32 data);
void ss_Light_ModeAhead(u32 data);
void ss_Light_ModeSegStart(u32 data);
void ss_Light_ModeNextSeg(u32 data);
// Moves the point a quarter of the way to the target and writes the direction.
void ss_light_aim(u32 data, s32 x, s32 y, s32 z);
// ss_load_colour_table (the shade tables) is with the picture list, below.

// --- Course records, geometry and tables ---------------------------------------------------------
// The special stage's course records in the console image: the nodes of the course file, the
// shape table and its kinds, the curve tables, the tube's cross-section and secant tables, and
// the hit box of course objects. Offsets are of big-endian fields.

// --- ss_course_node: 16 bytes at ss_course_nodes + 16 n --------------------------------------
constexpr u32 SS_NODE_TYPE = 0;    // s8 shape type: 0 ends the course; above 60 is type - 60
constexpr u32 SS_NODE_HEADING = 2; // s16 heading at the node's start
constexpr u32 SS_NODE_X = 4;       // s32 16.16 start
constexpr u32 SS_NODE_Y = 8;
constexpr u32 SS_NODE_Z = 12;
constexpr u32 SS_NODE_SIZE = 16;
constexpr u32 SS_NODE_COUNT = 256; // the node area holds 256 nodes; the index is a byte
// A type above this names the shape of type - 60.
constexpr s32 SS_NODE_TYPE_FOLD = 60;

constexpr u32 ss_course_node(u32 n) {
    return ST_ss_course_nodes.addr + SS_NODE_SIZE * (n & 0xFFu);
}

// --- ss_course_shape: 12 bytes a type, types 0 to 55 -----------------------------------------
constexpr u32 SS_SHAPE_FLAGS = 0;      // u16, bits below
constexpr u32 SS_SHAPE_ANGLE = 2;      // s16 pitch of a straight or a spiral
constexpr u32 SS_SHAPE_BANK_START = 4; // s16 bank angle at the node's start
constexpr u32 SS_SHAPE_BANK_RATE = 6;  // s16 bank angle added per 256 units
constexpr u32 SS_SHAPE_LENGTH = 8;     // s32 16.16 length of the node
constexpr u32 SS_SHAPE_SIZE = 12;
constexpr u32 SS_SHAPE_COUNT = 56;
// Turn and spiral: bend the other way; bend: climb (clear: descend).
constexpr u32 SS_SHAPE_MIRROR = 0x0001;
// Spiral: climb (its height change is negated). Also the low bit of the curve index.
constexpr u32 SS_SHAPE_CLIMB = 0x0010;
constexpr u32 SS_SHAPE_CURVE_SHIFT = 4; // bits 4 to 7: the curve table index
constexpr u32 SS_SHAPE_NODE_SHIFT = 8;  // bits 8 to 11: the node flags (the tube has a ceiling)

constexpr u32 ss_course_shape(s32 type) {
    return ST_ss_course_shapes.addr + SS_SHAPE_SIZE * static_cast<u32>(type);
}
constexpr u32 ss_shape_curve_index(u32 flags) {
    return (flags >> SS_SHAPE_CURVE_SHIFT) & 15u;
}
constexpr u32 ss_shape_node_flags(u32 flags) {
    return (flags >> SS_SHAPE_NODE_SHIFT) & 15u;
}

// The shape kinds, by the routine address that ss_shape_routines holds for a type.
constexpr u32 SS_SHAPE_STRAIGHT =
    SS_ADDR_ShapeStraight;                           // a straight line pitched by the shape's angle
constexpr u32 SS_SHAPE_TURN = SS_ADDR_ShapeTurn;     // a level curve from a turn table
constexpr u32 SS_SHAPE_BEND = SS_ADDR_ShapeBend;     // a vertical curve from a bend table
constexpr u32 SS_SHAPE_SPIRAL = SS_ADDR_ShapeSpiral; // the spiral table, rising at a fixed rate

// --- ss_curve_entry: 12 bytes for every 16 units along the curve -----------------------------
constexpr u32 SS_CURVE_ANGLE = 2; // s16 heading turned (turn, spiral) or pitch (bend)
constexpr u32 SS_CURVE_A = 4;     // s32 16.16 forward (turn, spiral) or horizontal (bend)
constexpr u32 SS_CURVE_B = 8;     // s32 16.16 across (turn, spiral) or height (bend), >= 0
constexpr u32 SS_CURVE_SIZE = 12;
// ss_curve_tables holds T0, T1, T0, T2, T3, T4: a turn takes entry (curve index), a bend entry
// 2 + (curve index). The spiral always takes its own table.
constexpr u32 SS_CURVE_BEND_BASE = 2;

// --- ss_tube_profile: 8 bytes for every 4 units across ---------------------------------------
constexpr u32 SS_PROFILE_TILT = 2;  // s16 floor tilt at that offset
constexpr u32 SS_PROFILE_DEPTH = 4; // s32 16.16 floor depth below the course line
constexpr u32 SS_PROFILE_SIZE = 8;

// --- ss_hit_box: a course object's box, in whole units ---------------------------------------
constexpr u32 SS_BOX_REACH = 0;       // s32 squared-distance limit
constexpr u32 SS_BOX_FORWARD_MIN = 4; // s16 pairs, least then greatest
constexpr u32 SS_BOX_FORWARD_MAX = 6;
constexpr u32 SS_BOX_ACROSS_MIN = 8;
constexpr u32 SS_BOX_ACROSS_MAX = 10;
constexpr u32 SS_BOX_HEIGHT_MIN = 12;
constexpr u32 SS_BOX_HEIGHT_MAX = 14;
constexpr u32 SS_BOX_SIZE = 16;

// --- ss_item_entry: 20 bytes of the item list, sorted by course key --------------------------
// A course key is node << 24 | (16.16 distance into the node >> 8), compared unsigned.
constexpr u32 SS_ITEM_KEY = 0;  // u32 course key
constexpr u32 SS_ITEM_KIND = 4; // s8 index into ss_item_kinds
constexpr u32 SS_ITEM_X = 6;    // s16 whole units (the object's 16.16 is this << 16)
constexpr u32 SS_ITEM_Y = 8;    // s16
constexpr u32 SS_ITEM_Z = 10;   // s16
constexpr u32 SS_ITEM_ANGLE_X = 12;
constexpr u32 SS_ITEM_ANGLE_Y = 14;
constexpr u32 SS_ITEM_ANGLE_Z = 16;
constexpr u32 SS_ITEM_SIZE = 20;
// The list is the course file's first 7155 longs, copied to ss_item_list at stage start.
constexpr u32 SS_ITEM_LIST_BYTES = 7155u * 4u; // 28,620

constexpr u32 ss_course_key(u32 node, u32 distance) {
    return node << 24 | distance >> 8;
}

// --- ss_item_kind: 8 bytes a kind in ss_item_kinds -------------------------------------------
constexpr u32 SS_KIND_SETUP = 0;   // u32 set-up routine; 0xFFFFFFFF: no object
constexpr u32 SS_KIND_GOURAUD = 4; // u16 gouraud base given to the object (data +28)
constexpr u32 SS_KIND_SIZE = 8;

// --- ss_piece: 8 bytes a node type in ss_pieces (types 1 to 111) -----------------------------
constexpr u32 SS_PIECE_ANGLE_X = 0; // s16
constexpr u32 SS_PIECE_ANGLE_Z = 2; // s16
constexpr u32 SS_PIECE_MODEL = 4;   // s32 model; negative: the model at -value, X mirrored
constexpr u32 SS_PIECE_SIZE = 8;
constexpr u32 SS_PIECE_TYPES = 112;
// ss_piece_gouraud holds one u16 a folded type (0 to 60).
constexpr u32 SS_PIECE_GOURAUD_TYPES = 61;

// --- ss_event_entry: 8 bytes of an event script ----------------------------------------------
constexpr u32 SS_EVENT_TIME = 0;    // s32 ticks from the script's start; negative ends it
constexpr u32 SS_EVENT_ROUTINE = 4; // u32 registered routine started at that tick
constexpr u32 SS_EVENT_SIZE = 8;

// --- ss_colour_cycle: a colour-cycle table ---------------------------------------------------
constexpr u32 SS_CC_STAMP = 0;       // u32 vertical-blank count of the last advance
constexpr u32 SS_CC_ENTRIES = 8;     // entry k at +8 + 8k
constexpr u32 SS_CC_ENTRY_BLOCK = 0; // u32 colour block (RGB555 words)
constexpr u32 SS_CC_ENTRY_STEP = 4;  // s32 16.16 phase step while the phase is in entry k
constexpr u32 SS_CC_ENTRY_SIZE = 8;

// --- The checkpoints -------------------------------------------------------------------------
constexpr s32 SS_CHECKPOINT_TYPE = 39; // a course node of this type, folded
// The stage's phase (ss_stage_phase) and result flags (ss_result_flags).
constexpr u8 SS_PH_START = 0;
constexpr u8 SS_PH_FIRST_REACHED = 2;
constexpr u8 SS_PH_FINAL_REACHED = 4;
constexpr u8 SS_PH_OVER = 5;
constexpr u8 SS_RES_FIRST_MISSED = 0x01;
constexpr u8 SS_RES_FIRST_MET = 0x02;
constexpr u8 SS_RES_FINAL_MISSED = 0x04;
constexpr u8 SS_RES_FINAL_MET = 0x08;

// The special stage's course geometry: a course place (node and distance) to a world point,
// the node queries, distances along the course, the tests of course objects against the player,
// the tube's floor under an object, the ceiling clamp and the search that finds an object's
// place from its world position.
//
// An object's place is its node byte (data +31) and its 16.16 distance into the node (data
// +60); the world results land in ss_work (ss_course_* and the floor values) and describe the
// object handled last. Walks and searches over the course are bounded: a course file without an
// end, or with nodes of length 0, leaves the object off the course instead of hanging the tick.

// One sample of a curve table at distance d: the entry index i = d >> 20 (one entry per 16
// units), the fraction f in 256ths of the way to the next entry, the console address of entry i
// and the interpolated a and b.
struct ss_curve_pt {
    u32 i;
    u32 f;
    u32 entry;
    s32 a;
    s32 b;
};
void ss_curve_sample(u32 table, s32 d, ss_curve_pt *out);
// The world X and Z (in *x and *z) of the point `across` to the side of and `forward` along the
// node's heading from its start.
void ss_curve_place_xz(u32 node, s32 across, s32 forward, s32 *x, s32 *z);

// Brings the object's place into range across node ends (storing it back when it moved) and
// leaves its world point, heading and pitch in ss_work. 1 on the course; 0 at either end (a type
// 0 node, before node 0, a node whose type names no shape, or a walk past 256 nodes), the place
// then as the walk left it and the outputs unchanged.
u32 ss_CoursePosition(u32 data);
// The same walk on host values. Returns the length of the node it ends on; off the course both
// outputs are -1 and so is the result.
s32 ss_NodeWalk(s32 *node, s32 *distance);
// The raw signed type byte of node n (low byte), unfolded.
s32 ss_NodeType(u32 n);
// The first node whose type is 39 (folded), searching up to the course's end; 0xFF when none.
u32 ss_FindNode39(void);

// The player's queries (the player's data through ss_player_data).
// The roll on a corkscrew node (types 24 to 27), else 0; callers use its low 16 bits.
s32 ss_CorkscrewRoll(void);
// The bank angle of the player's node at the player's distance, 0..0xFFFF.
u32 ss_NodeAngle(void);
// The node flags (0..15) of the player's node's shape.
u32 ss_NodeFlags(void);

// From place A to place B along the course in 1/256 units; negative when B lies behind A.
s32 ss_CourseDistance(u32 node_a, u32 dist_a, u32 node_b, u32 dist_b);
// ss_CourseDistance from the object's place to the player's.
s32 ss_PlayerDistance(u32 data);
// 1 when the player is within the squared whole-unit limit of the object.
u32 ss_PlayerNear(u32 data, s32 limit);
// 2 when the player lies in the object's box 42 units above its height band, 1 in the band,
// else 0.
u32 ss_PlayerInBox(u32 data, u32 box);

// The floor under the object at its across offset from the course point that ss_CoursePosition
// computed last: ss_floor_roll, ss_ceiling_y and ss_floor_y.
void ss_FloorHeight(u32 data);
// ss_CoursePosition, and ss_FloorHeight when it is on the course; ss_CoursePosition's result.
u32 ss_CourseFloor(u32 data);
// Finds the object's place from its world position, starting near the player's node. 1 when it
// lies on the course (the floor values then set), else 0. The place is written once a start is
// chosen, even when the result is 0.
u32 ss_SnapToCourse(u32 data);
// Puts the object on its place's course point, 42 units below the line, facing along it.
void ss_PlaceOnCourse_Unused(u32 data);

// Object routines (registered by console address): the ceiling clamp of the airborne player,
// and the colour fades started by the player's node.
void ss_FloorClamp(u32 data);
void ss_FadeTrigger(u32 data);

// The special stage's course tables in play: the item stream that spawns the course's items
// ahead of the player and keeps the pass mark behind it, the course pieces that draw the nodes
// near the player, and the checkpoints with their event scripts, ring quotas and the finish.

// Stage creation: the piece spawner (run list 1); the checkpoint watcher, the stage script, the
// quotas and result flags, the ceiling clamp and the fade trigger.
void ss_CourseObjects_Init(void);
void ss_Checkpoints_Init(void);
// Nonzero once the stage is over (phase 5).
int ss_StageOver_Test(void);
// Copies the item list from the course file to its working place.
void ss_ItemStream_Copy(void);

// Object routines, reached by console address through the registry.
void ss_ItemStream_Init(u32 data);
void ss_ItemStream_Run(u32 data);
void ss_CourseObjects_Spawn(u32 data);
void ss_CoursePiece_Draw(u32 data);
void ss_Checkpoint_Watch(u32 data);
void ss_EventScript_Run(u32 data);
void ss_Evt_GetRingsMsg(u32 data);
void ss_Evt_ToGoMsg(u32 data);
void ss_Evt_NotEnoughMsg(u32 data);
void ss_Evt_BannerA(u32 data);
void ss_Evt_BannerB(u32 data);
void ss_Checkpoint_Judge(u32 data);
void ss_Stage_Finish(u32 data);

// --- Figures and in-between poses ----------------------------------------------------------------
// The figure record the special stage's figures share: 64 big-endian bytes in the stage image,
// one for the player (ss_player_figure) and one for the partner. The runner logic keeps the
// state, flags and requests in it; the figure code keeps the animation and face-sequence state.

// --- ss_figure_rec: offsets -------------------------------------------------------------------
constexpr u32 SS_FIG_STATE = 0;       // s8 state number of the figure's runner
constexpr u32 SS_FIG_FLAGS = 1;       // u8 state flags (below)
constexpr u32 SS_FIG_RESULTS = 2;     // u8 the stage's result flags as last seen (player)
constexpr u32 SS_FIG_POSE_KIND = 9;   // u8 pose kind / model set (bit 7: applied)
constexpr u32 SS_FIG_MORPH = 10;      // u8 morph countdown
constexpr u32 SS_FIG_BLEND = 11;      // u8 blend countdown, nonzero while a blend runs
constexpr u32 SS_FIG_JUMP = 20;       // s16 jump word: 0 grounded, then ticks of the jump hold
constexpr u32 SS_FIG_ANIM_REQ = 22;   // s16 requested animation
constexpr u32 SS_FIG_ANIM_CUR = 24;   // s16 animation playing; -1 none
constexpr u32 SS_FIG_ANIM_TICK = 26;  // s16 tick index into the animation's key table
constexpr u32 SS_FIG_ANIM_QUEUE = 28; // s16 queued animation; -1 none
constexpr u32 SS_FIG_FACE_REQ = 32;   // s8 requested face sequence
constexpr u32 SS_FIG_FACE_CUR = 33;   // s8 face sequence playing
constexpr u32 SS_FIG_FACE_STEP = 34;  // s8 step of the face sequence
constexpr u32 SS_FIG_FACE_WAIT = 36;  // s16 wait timer (face 0 while it runs)
constexpr u32 SS_FIG_FACE_TICKS = 38; // s16 ticks spent on the current step
constexpr u32 SS_FIG_ONE_PIECE = 60;  // s32 one-piece counter (player only)
constexpr u32 SS_FIG_SIZE = 64;

// --- State flags (SS_FIG_FLAGS) -----------------------------------------------------------------
constexpr u8 SS_FIGF_STANDING = 0x01; // set by every landing
constexpr u8 SS_FIGF_TOUCHING = 0x02; // on the course surface, or inside the tube not standing
constexpr u8 SS_FIGF_BOMB = 0x04;     // bomb hit, taken by the next input step
constexpr u8 SS_FIGF_THRUST = 0x08;   // bumper or spring thrust pending
constexpr u8 SS_FIGF_HELD_START = 0x10;
constexpr u8 SS_FIGF_HELD = 0x20; // also switches steering off
constexpr u8 SS_FIGF_PLATFORM = 0x40;
// What every placement that lands the player keeps: standing, touching and platform cleared.
constexpr u8 SS_FIGF_LAND_KEEP = 0xBC;

// --- ss_pose_buf: the pose last produced, and the deltas of a running blend (206 bytes) -----
constexpr u32 SS_POSE_ROOT = 0;          // s32 X, Y, Z root offset (16.16)
constexpr u32 SS_POSE_ANGLES = 12;       // 45 s16: parts 0..14, each Z, Y, X
constexpr u32 SS_POSE_ROOT_DELTA = 104;  // s32 X, Y, Z
constexpr u32 SS_POSE_ANGLE_DELTA = 116; // 45 s16
constexpr u32 SS_POSE_SIZE = 206;
constexpr u32 SS_FIG_PARTS = 15;
constexpr u32 SS_POSE_WORDS = 3 * SS_FIG_PARTS;

// --- ss_anim_entry (16 bytes) of a figure kind's animation table -----------------------------
constexpr u32 SS_ANIM_KEYS = 0;  // u32 key table: s16 offsets of the frames, 0 ends it
constexpr u32 SS_ANIM_BLEND = 8; // u16 blend length in ticks, 0 none
constexpr u32 SS_ANIM_END = 10;  // u16 end mode (below)
constexpr u32 SS_ANIM_NEXT = 12; // s16 next animation of the chain
constexpr u32 SS_ANIM_SIZE = 16;
constexpr u16 SS_ANIM_END_LOOP = 2;
constexpr u16 SS_ANIM_END_CHAIN = 4; // any other value holds the last key

// --- ss_pose_frame: root flags, angle mode, the root offsets present, the angle words --------
constexpr u32 SS_FRAME_ROOT_FLAGS = 0; // bit k: root offset k (X, Y, Z) follows
constexpr u32 SS_FRAME_MODE = 1;       // 0 three angles a part; 0x01..0x7F two (Z, Y);
                                       // 0x80..0xFF three for part 0, two for the others
constexpr u32 SS_FRAME_DATA = 2;

// --- ss_model_set (8 bytes) of a kind's drawing table: the part models and their pivots -------
constexpr u32 SS_MSET_MODELS = 0; // u32 15 model addresses
constexpr u32 SS_MSET_PIVOTS = 4; // u32 15 pivots of three s32 (16.16)
constexpr u32 SS_MSET_SIZE = 8;

// --- ss_morph_set (8 bytes) of a kind's model-set table ---------------------------------------
constexpr u32 SS_MORPH_LIST = 0;     // u32 model list
constexpr u32 SS_MORPH_LENGTH = 4;   // u8 morph length, 0 at once
constexpr u32 SS_MORPH_MODE = 5;     // u8 SS_MORPH_MODE_NEXT: go on to the next set
constexpr u32 SS_MORPH_NEXT = 6;     // u8 next set
constexpr u32 SS_MORPH_NEXT_LEN = 7; // u8 morph length toward it
constexpr u32 SS_MORPH_SIZE = 8;
constexpr u8 SS_MORPH_MODE_NEXT = 4;
constexpr u8 SS_POSE_KIND_APPLIED = 0x80; // SS_FIG_POSE_KIND: the set has been applied
constexpr u32 SS_MORPH_ROOM = 350;        // vertices the morph buffers hold

// The figure kinds (object data +6) and the figure's object data fields.
constexpr u32 SS_FD_KIND = 6;     // s8: 0 player, 1 Wexly, 2 Drummlet
constexpr u32 SS_FD_FIGURE = 8;   // u32 ss_figure_rec
constexpr u32 SS_FD_MOTION = 12;  // u32 motion record; its s16 at +16 is the motion angle
constexpr u32 SS_FD_POSE = 16;    // u32 ss_pose_buf
constexpr u32 SS_FD_GOURAUD = 28; // u16 gouraud slot
constexpr u32 SS_FD_FLAGS = 30;   // u8; SS_FD_UNSHADED: drawn without shading
constexpr u32 SS_FD_NODE = 31;
constexpr u32 SS_FD_SPEED = 32; // u32 the player's speed
constexpr u32 SS_FD_SCALE = 44; // s32 16.16
constexpr u8 SS_FD_UNSHADED = 0x20;
constexpr u32 SS_MOTION_ANGLE = 16;
constexpr s8 SS_KIND_PLAYER = 0, SS_KIND_WEXLY = 1, SS_KIND_DRUMMLET = 2;

// The model lists of the image's sets: player sets 0..3, the partners'; each with its pivot list
// 60 bytes behind it.
constexpr u32 SS_LIST_PLAYER0 = 0x0606B6ECu;
constexpr u32 SS_LIST_WEXLY = 0x06079704u;
constexpr u32 SS_LIST_DRUMMLET = 0x0607CB0Cu;
// The drawing table of the player (the face patches find the head model through it).
constexpr u32 SS_DRAW_TABLE_PLAYER = 0x0604B028u;
// The gouraud tables start at SPE VRAM console address SS_GOURAUD_BASE + 8 x slot.
constexpr u32 SS_GOURAUD_BASE = 0x25C00000u;

// ss_figure_lists: what Ss_ObjModelSetup hands the skeleton drawers (console addresses).
struct ss_figure_lists {
    u32 angles; // the pose's angle words
    u32 models; // 15 part models
    u32 pivots; // 15 pivots
};

// --- Poses and animation --------------------------------------------------------------------
// Each tick before drawing: the light by the node type and stage, the pose step, the gouraud
// pointer and the part lists; in an in-between tick the figure goes to ss_tween_figure.
void Ss_ObjModelSetup(u32 data, u32 figure, ss_figure_lists *lists);
// One tick of the figure's animation; returns the console address of the angle list.
u32 Ss_AnimPoseStep(u32 data, u32 figure);
// Starts a blend toward the key of the tick index in keys / steps a running one; both return
// pose buffer + 12.
u32 Ss_AnimBlendStart(u32 data, u32 figure, u32 keys, u32 length);
u32 Ss_AnimBlendStep(u32 data, u32 figure);
// Drops the queued animation when it is the requested one.
void Ss_AnimClearQueued(u32 figure);

// --- Skeletons (draw tick only; the matrix depth is the same after as before) -----------------
void Ss_ObjDrawSkeleton(u32 data, const ss_figure_lists *lists);  // the player
void Ss_ObjDrawSkeletonB(u32 data, const ss_figure_lists *lists); // a partner, raise 22.0
void Ss_ObjDrawSkeletonC(u32 data, const ss_figure_lists *lists); // a partner, raise 26.0
void ss_skel_pivot(u32 data, s32 x, s32 y, s32 z);
void ss_skel_player_root(u32 data, s32 x, s32 y, s32 z);
void ss_skel_bc(u32 data, const ss_figure_lists *lists, s32 raise);
void ss_skel_parts15(u32 data, u32 angles, u32 models, u32 pivots);

// --- Model sets, morphs and faces -----------------------------------------------------------
// Applies a newly written model set, steps a running morph, or keeps the current-model list.
void Ss_ObjPoseUpdate(u32 data, u32 figure);
// Starts a morph of the current shape toward the list's models over length ticks. Unlike the
// console, a list of more than 350 vertices is refused (one warning): the buffers hold no more.
void Ss_ObjMorphStart(u32 data, u32 list, u32 length);
void ss_pose_set_kind0(u32 data, u32 figure, u32 set, u32 length);
void ss_pose_copy(u32 list);
// One tick of the figure's face sequence; Restart asks for sequence 0 anew and runs one tick.
void Ss_ObjFaceSeqUpdate(u32 data, u32 figure);
void Ss_ObjFaceSeqRestart(u32 data, u32 figure);
void ss_face_show(u32 figure, u32 face);

// Test seam: forget the once-per-process log of a negative animation request.
void ss_figure_reset_for_test(void);

// The in-between tick's substitutes: half a step of each known course object's motion before
// its routine draws it, colour cycles set half-way between two steps and the figures' half-way
// poses. They run only while ss_tween is set, inside a replayed tick whose session undoes
// everything they write; they shape the in-between picture only. Game thread only.

struct ss_figure_lists;

// 1 during an in-between draw tick (set and cleared by the tick replay).
extern int ss_tween;

// Empties the tick's lists of figures and colour cycles; first step of every in-between tick.
void ss_tween_begin(void);
// Before the object routine at the console address runs in an in-between tick: gives the
// object its half step. Nonzero when the substitute drew the object itself, so the routine
// must not run.
int ss_tween_object(u32 routine, u32 data);
// Right after the figure's pose step of an in-between tick: puts the pose half-way between the
// one of the last real picture and the next one into the pose block, and points the set-up's
// angles at it.
void ss_tween_figure(u32 data, u32 figure, ss_figure_lists *setup);
// The colour cycle of the record half-way to its next step: the colour block of groups x 4
// words becomes the mean of its colours and those of the next step. Once per record and tick;
// nothing when the cycle already stepped at this vertical blank.
void ss_ccyc_half(u32 record, u32 phase, u32 colours, u32 groups);

// The figure's half-way pose from the pose P0 of the last real picture and P2 of the next
// (102 big-endian bytes each: three 16.16 root longs, 45 angle words); angles take the
// shorter way round.
void ss_tween_half_pose(const u8 *p0, const u8 *p2, u8 *out);
// The mean of two colour words per 5-bit channel, bit 15 from the blended one.
u16 ss_tween_half_colour(u16 kept, u16 blended);

// --- Player and partner --------------------------------------------------------------------------
// The special stage player's records besides its figure record: the fields of the player
// object's data that its motion uses, ss_player_motion (the accelerations of the tick and the
// thrusts of bumpers and springs) and ss_player_rail (the course point followed and the surface
// under the player). All big-endian in the stage image; speeds and positions 16.16, angles of
// 65536 a turn, Y growing downward.

// --- Player data (80 bytes, address at ss_player_data) ------------------------------------------
constexpr u32 SS_PD_FIGURE = 8;   // u32 address of ss_player_figure
constexpr u32 SS_PD_MOTION = 12;  // u32 address of ss_player_motion
constexpr u32 SS_PD_ANGLE_X = 22; // s16; the landings set it from the surface bank
constexpr u32 SS_PD_ANGLE_Y = 24; // s16 facing
constexpr u32 SS_PD_ANGLE_Z = 26; // s16; the landings set it from the course pitch
constexpr u32 SS_PD_NODE = 31;    // u8 course node
constexpr u32 SS_PD_FORWARD = 32; // s32 course distance covered a tick
constexpr u32 SS_PD_VERT = 36;    // s32 vertical speed, positive down
constexpr u32 SS_PD_SIDE = 40;    // s32 sideways speed
constexpr u32 SS_PD_X = 48;
constexpr u32 SS_PD_Y = 52;
constexpr u32 SS_PD_Z = 56;
constexpr u32 SS_PD_DIST = 60; // s32 distance within the node

// --- ss_player_motion (64 bytes)
// ------------------------------------------------------------------
constexpr u32 SS_PM_RAIL = 0;        // u32 address of ss_player_rail
constexpr u32 SS_PM_ROLL_STEP = 6;   // s16 roll step of this tick (tube placement)
constexpr u32 SS_PM_CORKSCREW = 8;   // s16 corkscrew roll of the last tick
constexpr u32 SS_PM_ACC_FWD = 36;    // s32 forward acceleration of this tick
constexpr u32 SS_PM_ACC_SIDE = 44;   // s32 sideways acceleration of this tick (steering)
constexpr u32 SS_PM_THRUST_FWD = 48; // s32 thrust speeds set by bumpers and springs
constexpr u32 SS_PM_THRUST_VERT = 52;
constexpr u32 SS_PM_THRUST_SIDE = 56;
constexpr u32 SS_PM_SIZE = 64;

// --- ss_player_rail (64 bytes)
// --------------------------------------------------------------------
constexpr u32 SS_PR_ROLL = 14;  // s16 angle around the tube's axis, 0 the bottom
constexpr u32 SS_PR_PITCH = 16; // s16 course pitch under the player
constexpr u32 SS_PR_BANK = 20;  // s16 surface bank under the player
constexpr u32 SS_PR_YAW = 24;   // s16 course yaw at the course point
constexpr u32 SS_PR_LOWER = 28; // s32 lower surface height (the floor's Y)
constexpr u32 SS_PR_UPPER = 32; // s32 upper surface height
constexpr u32 SS_PR_X = 36;     // s32 course point as of the last refresh
constexpr u32 SS_PR_Y = 40;
constexpr u32 SS_PR_Z = 44;
constexpr u32 SS_PR_MOVED_X = 52; // s32 how far the course point moved since the refresh before
constexpr u32 SS_PR_MOVED_Z = 60;
constexpr u32 SS_PR_SIZE = 64;

// --- Constants of the motion
// ------------------------------------------------------------------------
constexpr s32 SS_TUBE_RADIUS = 0x006EEEEE; // 110.93
constexpr s32 SS_TUBE_CIRCUMFERENCE = 697; // turns sideways speed into roll
constexpr s32 SS_RAIL_LIMIT = 89;          // ss_clamp_radius limits in whole units
constexpr s32 SS_TUBE_LIMIT = 111;
constexpr u32 SS_PLAYER_STATES = 19;

// The special stage's player: one step of its motion a tick (the input step of its state, then
// the state's motion rule, then the sound mixer for the course node under it), the jump, the
// thrust hand-over and the building blocks the motion rules are made of.
//
// The player's 19 states each have an input routine and a motion routine, found by console
// address through two offset tables of the stage image. They are not in the routine registry:
// the dispatchers compare the address they compute with the ones they know, and an address
// they do not know moves nothing (with "ss-trace" on, one line names it).

// The console addresses of the player's data, ss_player_figure and ss_player_motion, as the
// player's update hands them on; ss_player_rail is reached through ss_player_motion +0.
struct ss_player_blk {
    u32 data;
    u32 fig;
    u32 mot;
};

// --- Update and input ---------------------------------------------------------------------------
void Ss_PlayerUpdate(u32 data, u32 figure, u32 motion);
void Ss_PlayerStateInput(u32 data, u32 figure, u32 motion);
// The launch of a jump from the surface under the player (also the drop of state 0's release).
void Ss_PlayerJump(u32 data, u32 figure, u32 motion);
// One tick of the held jump's extra lift, for at most 29 ticks after the launch.
void Ss_PlayerJumpHold(u32 data, u32 figure, u32 motion);
// Takes the pending bumper or spring thrust into the speeds.
void Ss_PlayerCommitVel(u32 data, u32 figure, u32 motion);
void ss_plr_hit(const ss_player_blk &p);
void ss_plr_start_pose(const ss_player_blk &p, s32 anim, s32 state);

// The motion and input routines the offset tables lead to (console addresses).
constexpr u32 SS_PLR_MOTION_BASE = ST_ss_plr_motion_offs.addr;
constexpr u32 SS_PLR_INPUT_BASE = ST_ss_plr_input_offs.addr;
// The console address of state s's input or motion routine as the tables give it.
u32 ss_player_input_addr(s32 state);
u32 ss_player_motion_addr(s32 state);

// --- Running and steering ---------------------------------------------------------------------
void ss_plr_accel_nosteer(const ss_player_blk &p);
void ss_plr_steer(const ss_player_blk &p, u32 table);
// Turns the facing toward the course direction; the lag before the turn, within -0x1600..0x1600.
s32 ss_move_yaw(const ss_player_blk &p);
void ss_plr_run_step(const ss_player_blk &p);
// The roll's (state 5) accelerations, steering, facing and speeds.
void ss_move_roll_step(const ss_player_blk &p);
void ss_move_vertical(const ss_player_blk &p, s32 flag);
void ss_run_body(const ss_player_blk &p);

// --- Course following ---------------------------------------------------------------------------
void ss_plr_rail_moved(u32 motion);
void ss_plr_rail_take_place(u32 motion);
void ss_plr_rail_take_surface(u32 motion);
void ss_place_add_rotated(const ss_player_blk &p, const s32 point[3]);
void ss_plr_place_by_rail(const ss_player_blk &p);
void ss_plr_place_on_tube(const ss_player_blk &p);
void ss_clamp_radius(const ss_player_blk &p, s32 limit);
void ss_plr_land_tube(const ss_player_blk &p);
// What lies under the player after a course step.
enum ss_surface { SS_SURF_PLATFORM, SS_SURF_TUBE, SS_SURF_OFF };
ss_surface ss_player_surface_choice(const ss_player_blk &p);

// --- Airborne
// -------------------------------------------------------------------------------------
void ss_plr_accel_air(const ss_player_blk &p);
void ss_air_start(const ss_player_blk &p, s32 flag);
void ss_plr_air_rise(const ss_player_blk &p);
void ss_plr_air_fall(const ss_player_blk &p);
void ss_plr_land_floor(const ss_player_blk &p);
void ss_plr_land_floor_level(const ss_player_blk &p);

// The special stage's player object: its creation with the records its motion and figure work
// on, its routine in run list 1 and its ground shadow in run list 2.

// The shadow's data: the player it follows, its scale and its model.
constexpr u32 SS_SHADOW_PLAYER = 0; // u32 the player's data
constexpr u32 SS_SHADOW_SCALE = 32; // s32 16.16, all three axes
constexpr u32 SS_SHADOW_MODEL = 44; // u32 model

// Makes the player (run list 1) and its shadow (run list 2), once per stage.
void ss_player_create(void);
// The player's routine in every tick: motion, face, model set, pose and (draw tick) figure.
void Ss_ObjPlayer(u32 data);
// The shadow's first routine, then its routine in every tick (drawing in the draw tick only).
void Ss_ShadowInit(u32 data);
void Ss_ShadowDraw(u32 data);
// The shadow model's point list and the small hexagon's.
void ss_shadow_points(u32 data, u32 *points, u32 *small);

// The special stage's partner runner: Wexly or Drummlet comes in along the course carrying the
// player, lets it go after 180 frames, rises away and removes itself once far behind.

// The state routines the partners' state tables lead to (i16 offsets from the table to each
// state's routine): carrying, rising away, gone.
constexpr u32 SS_PARTNER_WEXLY_CARRY = SS_ADDR_PartnerWexlyCarry;
constexpr u32 SS_PARTNER_WEXLY_RISE = SS_ADDR_PartnerWexlyRise;
constexpr u32 SS_PARTNER_WEXLY_GONE = SS_ADDR_PartnerWexlyGone;
constexpr u32 SS_PARTNER_DRUMMLET_CARRY = SS_ADDR_PartnerDrummletCarry;
constexpr u32 SS_PARTNER_DRUMMLET_RISE = SS_ADDR_PartnerDrummletRise;
constexpr u32 SS_PARTNER_DRUMMLET_GONE = SS_ADDR_PartnerDrummletGone;

// The partner's data beyond the figure's fields.
constexpr u32 SS_PTD_FORWARD = 32;   // s32 course distance a run
constexpr u32 SS_PTD_VERT = 36;      // s32 Y a run
constexpr u32 SS_PTD_SIDE = 40;      // s32
constexpr u32 SS_PTF_COUNTDOWN = 20; // s16 runs until the player is let go
constexpr u32 SS_PTM_BOB = 6;        // s16 Wexly's bob phase (motion record)
constexpr s16 SS_PARTNER_CARRY_RUNS = 360;

typedef void (*ss_skeleton_fn)(u32 data, const ss_figure_lists *lists);

// Makes the stage's partner in run list 1 (the partner byte chooses which).
void Ss_SpawnPartner(void);
void ss_init_partner(u32 data, u32 kind, u32 figure_list, u32 routine);
// The partners' routines: the body with their state table and skeleton.
void Ss_ObjPartnerWexly(u32 data);
void Ss_ObjPartnerDrummlet(u32 data);
void ss_partner_body(u32 data, u32 table, ss_skeleton_fn draw);
// Forward along the course; Y down by the vertical speed, or up when back is nonzero.
void ss_partner_advance(u32 data, int back);

// --- Course objects, items, goal and HUD ---------------------------------------------------------
// The special stage's course objects: the scenery (statics, tumblers, the glowing tumbler, the
// spinner, the wheel and the bobber), rings and their sparkles, bumpers, springs and platforms,
// and the two services they share: the shadow under an object and the colour cycle of a kind.
//
// Every object is set up by its kind's routine on its first run and then runs its main routine
// twice a frame: deleted once passed, contact tests in either tick, motion in the logic tick and
// drawing in the draw tick.

// The shadow height under the object (16.16 Y; 0 for none); also sets the object's node and
// distance from its pass key.
u32 Ss_ObjShadowY(u32 data);
// Draws the object's shadow billboard at the height (nothing for 0); the object's sprite,
// frame and scale are kept.
void Ss_ObjDrawShadow(u32 data, u32 height);
// Advances the colour-cycle table's phase and blends groups gouraud tables into dst, at most
// once per vertical blank for a table.
void Ss_ColourCycle(u32 table, u32 phase, u32 dst, u32 groups);

// Object routines, reached by console address through the registry.
void Ss_ObjRingInit(u32 data);
void Ss_ObjRing(u32 data);
void Ss_ObjRingSparkleInit(u32 data);
void Ss_ObjRingSparkle(u32 data);
void Ss_ObjPlatformInit(u32 data);
void Ss_ObjPlatform(u32 data);
void Ss_ObjBumperInitNeg30(u32 data);
void Ss_ObjBumperInitPos30(u32 data);
void Ss_ObjBumperInit(u32 data);
void Ss_ObjBumper(u32 data);
void Ss_BumperPush0(u32 data);
void Ss_BumperPush1(u32 data);
void Ss_BumperPush2(u32 data);
void Ss_ObjSpringInit(u32 data);
void Ss_ObjSpring(u32 data);
void Ss_ObjStaticInitA(u32 data);
void Ss_ObjStaticInitB(u32 data);
void Ss_ObjStaticInitC(u32 data);
void Ss_ObjStatic(u32 data);
void Ss_ObjBobberInit(u32 data);
void Ss_ObjBobber(u32 data);
void Ss_ObjWheelInit(u32 data);
void Ss_ObjWheel(u32 data);
void Ss_ObjTumblerInitA(u32 data);
void Ss_ObjTumbler(u32 data);
void Ss_ObjTumblerInitB(u32 data);
void Ss_ObjTumblerB(u32 data);
void Ss_ObjGlowTumblerInit(u32 data);
void Ss_ObjGlowTumbler(u32 data);
void Ss_ObjSpinnerInit(u32 data);
void Ss_ObjSpinner(u32 data);

// The special stage's items: bombs with the hit flash and the scattered rings they throw, and
// the timed ring bonus: timer markers, time gates, the bonus rings a gate pays out and the
// bonus count it shows on the screen.

// Item routines, reached by console address through the registry.
void ss_Item_BombInit(u32 data);
void ss_Item_Bomb(u32 data);
void ss_HitFlash(u32 data);
void ss_RingScatter(u32 data);
void ss_Item_TimerMarkerAInit(u32 data);
void ss_Item_TimerMarkerBInit(u32 data);
void ss_Item_TimerMarkerA(u32 data);
void ss_Item_TimerMarkerB(u32 data);
void ss_Item_TimeGateInit(u32 data);
void ss_Item_TimeGate(u32 data);
void ss_BonusRing(u32 data);
void ss_BonusCount(u32 data);

// Places the hit flash `distance` whole units from the player, back along the player's heading
// turned by 1024, and draws it. The in-between pictures call it with half steps.
void ss_hitflash_draw(u32 flash, s32 distance);
// Creates one scattered ring at the player's place; returns its data address.
u32 ss_RingScatter_Spawn(void);
// Pushes the matrix of a gate-shaped object (its place, Y and X turn, half a turn about Y) and
// leaves it pushed for the caller to pop.
void ss_gate_matrix(u32 data);
// Creates the bonus count of a gate where the gate is seen; returns its data address.
u32 ss_BonusCount_Spawn(u32 gate);

// The special stage's goal sequence: the stage director and its three goal events, the goal
// object with its phases, the sparkle spawner and its sparkles, and the prize sign.
//
// Every routine takes the console address of its object's data (record + 16) and is reached
// by console address through the registry (ss_fn_list.inc); the director, the spawner, the
// goal and its phases count every tick, the sparkles and the sign move in the logic tick and
// draw in the draw tick.

// The two set-ups that ss_sparkle_setups names (not routines: the spawner tells them apart).
constexpr u32 SS_SPARKLE_SETUP_TRAIL = 0x0604F804u;
constexpr u32 SS_SPARKLE_SETUP_SCREEN = 0x0604F820u;

// Director data: the tick count and the next event entry.
constexpr u32 SS_DIR_COUNT = 0;
constexpr u32 SS_DIR_NEXT = 8;
// An event entry: {u32 tick, u32 routine}; the tick 0xFFFFFFFF ends the list.
constexpr u32 SS_GOAL_EVENT_SIZE = 8;
constexpr u32 SS_GOAL_EVENTS_END = 0xFFFFFFFFu;

// Goal data beyond the common fields.
constexpr u32 SS_GOAL_AHEAD = 0;    // s32 16.16 course distance ahead of the player
constexpr u32 SS_GOAL_RISE = 4;     // s32 16.16 added to the course point's Y
constexpr u32 SS_GOAL_PHASE = 8;    // u32 byte offset into ss_goal_phases
constexpr u32 SS_GOAL_COUNTER = 12; // u32 phase counter
constexpr u32 SS_GOAL_SPIN = 22;    // u16 spin about Y
constexpr u32 SS_GOAL_SCALE = 32;   // s32 16.16 model scale
// The phase offsets.
constexpr u32 SS_GPH_WAIT = 0;
constexpr u32 SS_GPH_DECIDE = 4;
constexpr u32 SS_GPH_IDLE = 8;
constexpr u32 SS_GPH_FLY_AWAY = 12;
constexpr u32 SS_GPH_APPROACH = 16;
constexpr u32 SS_GPH_GROW = 20;

// Spawner data: the countdown to the next spawn, the next trail heading, the set-up index.
constexpr u32 SS_SPAWNER_COUNTDOWN = 2;
constexpr u32 SS_SPAWNER_HEADING = 4;
constexpr u32 SS_SPAWNER_INDEX = 12;
// Trail sparkle data: its own heading, its lifetime and its back distance.
constexpr u32 SS_TSPARKLE_HEADING = 0;
constexpr u32 SS_TSPARKLE_LIFE = 2;
constexpr u32 SS_TSPARKLE_BACK = 32;
// Sign data: the wait counter (the X scale is the sprite scale at +22).
constexpr u32 SS_SIGN_WAIT = 0;

// The sparkles' colours in SPE VRAM (eight copies of the stage's 16 colours) and the goal's
// gouraud tables there.
constexpr u32 SS_SPARKLE_VRAM = 0x25C17100u;
constexpr u32 SS_GOAL_GOURAUD_VRAM = 0x25C0D638u;
constexpr u32 SS_GOAL_GOURAUD_GROUPS = 14;

// ---- Director and events -------------------------------------------------------------------
void Ss_StageDirectorInit(u32 data);
void Ss_StageDirector(u32 data);
void Ss_EvSpawnGoal(u32 data);
void Ss_EvStart(u32 data);
void Ss_EvCamera(u32 data);

// ---- The goal ------------------------------------------------------------------------------
void Ss_ObjGoalInit(u32 data);
void Ss_ObjGoal(u32 data);
void Ss_ObjGoalStill(u32 data);
void Ss_ObjGoalFollow(u32 data);
void Ss_GoalPhaseWait(u32 data);
void Ss_GoalPhaseGrow(u32 data);
void Ss_GoalPhaseDecide(u32 data);
void Ss_GoalPhaseApproach(u32 data);
void Ss_GoalPhaseIdle(u32 data);
void Ss_GoalPhaseFlyAway(u32 data);
// Puts the object at the player's course place plus d (16.16) and leaves the course point in
// ss_work; ss_CoursePosition's answer (0 at the course's ends).
u32 ss_goal_on_player(u32 data, s32 d);
// Places the goal its distance ahead of the player and its rise above the course point, facing
// along the course.
void Ss_GoalTrack(u32 data);

// ---- Sparkles and the sign -----------------------------------------------------------------
void Ss_ObjSparkleSpawnerInit(u32 data);
void Ss_ObjSparkleSpawner(u32 data);
// The spawner's two set-ups of a new record (its data's record address + 16 = data).
void Ss_SpawnTrailSparkle(u32 rec, u32 spawner);
void Ss_SpawnScreenSparkle(u32 rec);
void Ss_TrailSparkleInit(u32 data);
void Ss_TrailSparkle(u32 data);
// Puts a trail sparkle on the course its back distance from 128.0 ahead of the goal, at the
// goal's height where the goal is above the course line. The in-between drawing calls it too.
void ss_tsparkle_place(u32 data);
void Ss_ScreenSparkleInit(u32 data);
void Ss_ScreenSparkle(u32 data);
void Ss_GoalSparkleInit(u32 data);
void Ss_GoalSparkle(u32 data);
void Ss_ObjSignInit(u32 data);
void Ss_ObjSign(u32 data);
void Ss_ObjSignShown(u32 data);

// The special stage's HUD: the three text messages of the ring quotas, the ring counter with its
// number routines, the two banners of the first checkpoint and the pause overlay. All of them
// draw screen sprites in the draw tick only.

// Where a message's characters stand on the screen: every character on the line Y = 160.
constexpr s32 SS_HUD_TEXT_Y = 160;

// Object routines and spawns, reached by console address through the registry.
void ss_GetRingsMsg_Spawn(u32 unused);
void ss_GetRingsMsg(u32 data);
void ss_ToGoMsg_Spawn(u32 unused);
void ss_ToGoMsg(u32 data);
void ss_NotEnoughMsg_Spawn(u32 unused);
void ss_NotEnoughMsg(u32 data);
void ss_RingCounter(u32 data);
void ss_BannerA_Spawn(u32 unused);
void ss_BannerB_Spawn(u32 unused);
void ss_BannerA(u32 data);
void ss_BannerB(u32 data);
// Draws the pause overlay once into the picture being built.
void ss_DrawOverlay9F(u32 unused);

// Draws the text of a moving message for counter k (slide in up to 200, rest up to 500, fly out
// up to 700); returns 1 when k is past 700 (nothing drawn), else 0. The tables are the console
// addresses of the text's frames, speeds and resting X.
int ss_msg_phases(u32 data, s32 k, u32 frames, u32 speeds, u32 xs);
// Draws every character of the text at rest.
void ss_TextStatic(u32 data, u32 frames, u32 speeds, u32 xs);

// The decimal split: whole hundreds (not limited to 9), tens and units; a negative value gives
// 0, 0, 0. Returns the units.
s32 ss_SplitDigits(s32 v, s32 *hundreds, s32 *tens, s32 *units);
// The rings still missing for the active quota (phase 1: the first, phase 3: the final), or -1.
s32 ss_RingsToGo(void);
// Draws value right-aligned on the centre of its units digit at the record's X, each step left
// the advance table's entry of the digit just drawn; the record's X ends at the last digit.
void ss_rc_draw_digits(u32 rec, s32 value, u32 adv);
// Creates a banner object with the sprite definition and routine.
void ss_banner_spawn(u32 sprite, u32 routine);

// --- Cameras -------------------------------------------------------------------------------------
// The special stage camera object's record and the records its two cameras share: the course
// points and trail entries of the follow camera and the keys of the goal camera's scripts.
// All big-endian in the stage image; positions 16.16, angles of 65536 a turn, Y growing down.

// --- ss_cam_rec: the camera object's data (offsets from its data address) ---------------------
constexpr u32 SS_CAM_WORD0 = 0;      // u16 cleared by the goal camera's set-up
constexpr u32 SS_CAM_DIST = 2;       // s16 distance word: orbit distance, spiral radius
constexpr u32 SS_CAM_STATE = 4;      // s8 follow state 0..17; the goal camera's mode 0..4
constexpr u32 SS_CAM_TRAIL = 6;      // u16 index of the newest trail entry, 0..127
constexpr u32 SS_CAM_TICKS = 8;      // s32 tick counter of the running shot
constexpr u32 SS_CAM_SCRIPT = 12;    // u32 goal camera: console address of the key script
constexpr u32 SS_CAM_SURPLUS = 15;   // u8 quota-met shot: the surplus flag
constexpr u32 SS_CAM_PITCH_OFS = 16; // s16 pitch offset of the shots
constexpr u32 SS_CAM_KEY_PITCH = 16; // s16 goal camera: keyed pitch, heading and roll
constexpr u32 SS_CAM_KEY_HEADING = 18;
constexpr u32 SS_CAM_KEY_ROLL = 20;
constexpr u32 SS_CAM_PITCH = 22;   // s16 X angle
constexpr u32 SS_CAM_HEADING = 24; // s16 Y angle
constexpr u32 SS_CAM_ROLL = 26;    // s16 Z angle
constexpr u32 SS_CAM_NODE = 31;    // u8 course node of the camera's own course place
constexpr u32 SS_CAM_SWING_R = 32; // s32 swing radius
constexpr u32 SS_CAM_AIM_Y = 36;   // s32 aim height of the quota-met shot
constexpr u32 SS_CAM_SWING_A = 40; // s32 swing angle (low 16 bits)
constexpr u32 SS_CAM_LOOK = 32;    // goal camera: s32 look offset X, Y, Z
constexpr u32 SS_CAM_KEYPOS = 44;  // goal camera: s32 key position (16.16 keys)
constexpr u32 SS_CAM_X = 48;       // s32 position X, Y, Z
constexpr u32 SS_CAM_Y = 52;
constexpr u32 SS_CAM_Z = 56;
constexpr u32 SS_CAM_COURSE_DIST = 60; // s32 distance into the camera's node
constexpr u32 SS_CAM_WORK = 64;        // s32 x 3: shot work longs; the goal camera's view offset
constexpr u32 SS_CAM_VIEW = 64;

// --- ss_cam_course_point (18 bytes): cam_point_here, cam_point_behind ----------------------------
constexpr u32 SS_CCP_X = 0;
constexpr u32 SS_CCP_Y = 4;
constexpr u32 SS_CCP_Z = 8;
constexpr u32 SS_CCP_PITCH = 12;
constexpr u32 SS_CCP_HEADING = 14;
constexpr u32 SS_CCP_BANK = 16;

struct ss_cam_course_point {
    s32 x, y, z;
    s16 pitch, heading, bank;
};
inline ss_cam_course_point ss_cam_course_point_at(u32 a) {
    return {mem_rs32(a + SS_CCP_X),     mem_rs32(a + SS_CCP_Y),       mem_rs32(a + SS_CCP_Z),
            mem_rs16(a + SS_CCP_PITCH), mem_rs16(a + SS_CCP_HEADING), mem_rs16(a + SS_CCP_BANK)};
}

// --- ss_cam_trail_entry (32 bytes at cam_trail + 32 i)
// ---------------------------------------------
constexpr u32 SS_CTE_X = 0;
constexpr u32 SS_CTE_Y = 4; // the target's Y less 20.0
constexpr u32 SS_CTE_Z = 8;
constexpr u32 SS_CTE_DIST = 16;
constexpr u32 SS_CTE_ROLL = 20;
constexpr u32 SS_CTE_HEADING = 22;
constexpr u32 SS_CTE_PITCH = 24;
constexpr u32 SS_CAM_TRAIL_COUNT = ST_cam_trail.count;

struct ss_cam_trail_entry {
    s32 x, y, z, dist;
    s16 roll, heading, pitch;
};
inline ss_cam_trail_entry ss_cam_trail_entry_at(u32 i) {
    const u32 e = ss_at(ST_cam_trail, i & (SS_CAM_TRAIL_COUNT - 1));
    return {mem_rs32(e + SS_CTE_X),    mem_rs32(e + SS_CTE_Y),    mem_rs32(e + SS_CTE_Z),
            mem_rs32(e + SS_CTE_DIST), mem_rs16(e + SS_CTE_ROLL), mem_rs16(e + SS_CTE_HEADING),
            mem_rs16(e + SS_CTE_PITCH)};
}

// --- cam_smooth_pose: X, Y, Z longs, then pitch and heading words -------------------------------
constexpr u32 SS_CSP_X = 0;
constexpr u32 SS_CSP_PITCH = 12;
constexpr u32 SS_CSP_HEADING = 14;

// --- ss_cam_key (16 bytes) -------------------------------------------------------------------
constexpr u32 SS_KEY_DIST = 0;  // u16; pitch, heading (from the start heading), roll follow
constexpr u32 SS_KEY_TYPES = 8; // u8 x 4 interpolation type of each value toward the next key
constexpr u32 SS_KEY_RATE = 12; // s32 added to the key position each tick (16.16 keys)
constexpr u32 SS_KEY_SIZE = 16;

constexpr u32 SS_CAM_STATES = 18;
// The routines the interpolation table names, which select the weighting of a type.
constexpr u32 SS_INTERP_LINEAR = SS_ADDR_CamInterpLinear;
constexpr u32 SS_INTERP_EASE_IN = SS_ADDR_CamInterpEaseIn;
constexpr u32 SS_INTERP_EASE_OUT = SS_ADDR_CamInterpEaseOut;
constexpr u32 SS_INTERP_EASE_BOTH = SS_ADDR_CamInterpEaseBoth;
constexpr u32 SS_INTERP_CUT = SS_ADDR_CamInterpCut;

// The special stage's follow camera: the camera object, its course points, trail and smoothing,
// the states that follow the player along the course and the timed opening and checkpoint
// shots. Each routine takes the camera object's data address.

// Creates the camera object in run list 0 with its start values; the state byte stays 0, so its
// first tick runs the start state.
void ss_camera_create(void);

// Registered routines (console addresses in ss_fn_list.inc).
void Ss_CameraObject(u32 data);
void Ss_CamUpdateCoursePoints(u32 data);
void Ss_CamSmooth(u32 data);
void Ss_CamGateMissed(u32 data);

// The placements the states share.
void ss_cam_trail_record(u32 data);
void ss_cam_place_behind_half(u32 data);
void ss_cam_place_polar(u32 data, s32 distance, s32 heading_offset, s32 pitch, s32 height);
void ss_cam_swing(u32 data, s32 radius_step, s32 angle_step, s32 height_step);
void ss_cam_save_pose(u32 data);
// The pitch (a signed angle) at which the camera looks at its target.
s32 ss_cam_pitch_to_player(u32 data);
// 1 when the target lies within 115 whole units of the here point.
u32 ss_cam_player_near_centre(void);
// The point (0, 0, -distance word) turned by the camera's heading, pitch and roll.
void ss_camera_orbit_offset(u32 data, s32 out[3]);

// The states, by number; the start state, the pad orbit and the side shot included.
void ss_cam_run_state(u32 data, s32 state);
void ss_cam_st1_follow(u32 data);
void ss_cam_st2_offtrack(u32 data);
void ss_cam_st3_trail(u32 data);
void ss_cam_st4_rising(u32 data);
void ss_cam_st5_falling(u32 data);
void ss_cam_st6_climb(u32 data);
// Returns 1 while the pitch is still moving toward its platform value.
u32 ss_cam_st7_flag6(u32 data);
void ss_cam_st8_seg52(u32 data);
void ss_cam_st9_airborne(u32 data);
void ss_cam_st10_return(u32 data);
void ss_cam_st11_orbit(u32 data);
void ss_cam_st13_spiral(u32 data);
void ss_cam_st14_flyby(u32 data);
void ss_cam_st15_quota_met(u32 data);

// The bound on the hand-overs between states within one tick.
constexpr u32 SS_CAM_HANDOVER_LIMIT = 16;

// The special stage's scripted goal camera: set up by the goal event on the camera object, it
// plays one of three key scripts around the player or the goal object and builds the view.
// Each routine takes the camera object's data address.

// Registered routines (console addresses in ss_fn_list.inc).
void Ss_CameraInit(u32 data);
void Ss_Camera(u32 data);
void Ss_CamMode0_KeysFixed(u32 data);
void Ss_CamMode1_Target(u32 data);
void Ss_CamMode2_Fixed(u32 data);
void Ss_CamMode3_KeysFixed(u32 data);
void Ss_CamMode4_KeysTarget(u32 data);

// Interpolates distance, pitch, heading and roll of the current key and advances the key
// position by the key's rate.
void Ss_CamKeyframes(u32 data);
// One value between two keys (taken as unsigned 16-bit) at fraction f, weighted by the routine
// the interpolation table names for type, the short way across the wrap; *mark is the wrap mark
// (0x8000, or 0x10000 after a wrap). The caller keeps the low 16 bits.
s32 ss_cam_interp(u32 a, u32 b, u32 type, u32 f, u32 *mark);
// Look offset = the camera target's position less the player's; then Ss_CamPlace.
void Ss_CamOffsetTarget(u32 data);
// Look offset = (0, -42.0, 0); then Ss_CamPlace.
void Ss_CamOffsetFixed(u32 data);
// Heading from the start heading and the keyed heading; position = look offset + the player's
// position + the orbit offset.
void Ss_CamPlace(u32 data);
// Publishes the pose and builds the view: the view offset, the turns, then the position.
void ss_cam_build_view(u32 data);

// --- Picture list, models, sprites and backgrounds -----------------------------------------------
// The special stage's picture list: the sprite chip's start-up for the stage, the widened view,
// the command list in high work RAM with its two halves and z-sort buckets, the colour table
// and its upload, the gouraud and sprite tables, the sprite animation step and the switches of
// the drawing families.
//
// A drawing routine writes its 32-byte command at its half's cursor, hands it with its 16.16
// depth to the half's insertion routine and sets the cursor to the result + 32 (a dropped
// command leaves the cursor where it was). At the picture's end the buckets are chained far to
// near behind the three header commands, and the vertical blank copies the whole list area to
// the start of SPE VRAM, where every link is the chip's own.

// --- Layout ----------------------------------------------------------------------------------

constexpr u32 SS_LIST_BASE = ST_ss_cmd_list.addr;          // 0x060DC000, header commands first
constexpr u32 SS_LIST_HALF = 0x6000u;                      // bytes of one half (768 commands)
constexpr u32 SS_LIST_SLAVE = SS_LIST_BASE + SS_LIST_HALF; // 0x060E2000
constexpr u32 SS_LIST_HEADER = 96;                         // three header commands
constexpr u32 SS_CMD_KEY = 30;                             // the sort key word of a sorted command
constexpr u32 SS_ZBUCKETS = 512;
constexpr u32 SS_GOURAUD_TABLE = 0x05C0C000u; // in SPE VRAM, just behind the copied list area
constexpr u32 SS_SPRITE_FIRST_BANKED = 468;   // the first sprite entry converted to a bank
constexpr u32 SS_COLOUR_BANKS = 32;           // lookup tables the sprite conversion caches

// --- View ------------------------------------------------------------------------------------

// The stage's wide view: the display width for a 224-line picture clamped to 320..512 and made
// even, the margin beside the 320 game dots on each side, and width * 65536 / 320.
struct ss_view_rec {
    s32 width;
    s32 margin;
    u32 scale;
};
extern ss_view_rec ss_view;
void ss_view_update(void);

// --- Drawing families --------------------------------------------------------------------------

// One byte per drawing family, 1 = draws; a zero byte makes the families that test it draw
// nothing.
extern u8 ss_render_switch[8];
void Ss_RendererSwitchesOn(void);

// Every drawing entry reports itself here first when it is set (draw kind 0..12, object data
// address, model address, extra word); null in normal play.
typedef void (*ss_draw_hook_fn)(u32 kind, u32 data, u32 model, u32 extra);
extern ss_draw_hook_fn ss_draw_hook;

// --- Sprite chip and list --------------------------------------------------------------------

// Start-up of the chip for the stage; flags bit 2 chooses the 8-bit TV mode.
void Ss_SpeInit(u32 flags);
// The list size, its base and both halves' starts and cursors.
void Ss_SpeSetBufferSize(void);
// Begins a picture: the second CPU's half, both bucket tables, the view, the header commands,
// the master's cursor and budget.
void Ss_SpeFrameStart(void);
// Begins the second CPU's half; registered at 0x06044A5C (the argument is not used).
void Ss_SpeSlaveFrameStart(u32 unused);

// Links a finished command of the given 16.16 depth into a bucket of the table, charging the
// budget word at ss_work + budget_off. Returns cmd when it was taken, cmd - 32 when dropped.
u32 ss_zsort(u32 cmd, s32 depth, u32 budget_off, u32 table);
// ss_zsort for the master's and the second CPU's half.
u32 ss_zsort_insert(u32 cmd, s32 depth);
u32 Ss_ZSortInsertSlave(u32 cmd, s32 depth);
// Chains the buckets far to near behind the header (in each bucket the second CPU's commands
// first) and ends the list at the second CPU's cursor.
void Ss_SpeLinkBuckets(void);

// --- Colours, sprites, animation -------------------------------------------------------------

// The base palette into the colour table, the gouraud table into SPE VRAM.
void Ss_InitColours(void);
// The colour table to colour RAM: 4096 bytes in 2048-colour mode, else 2048.
void Ss_UploadColourRam(void);
// Copies the stage's sprite table and converts the listed entries to colour banks.
void Ss_SetupSpriteTable(void);
// One step of the {frame, delay} byte-pair animation of the object data: the new delay, or on a
// frame change the new frame.
s32 Ss_AnimStep(u32 data, u32 table);

// --- Services of neighbouring stage modules ----------------------------------------------------

// The model drawing's processor alternation back to its start (the first model of a picture
// goes to the second CPU).
void ss_render_jobs_frame_start(void);
// The alternation's state, saved and restored around replayed ticks (0: the next alternating
// model goes to the second CPU, 1: to the master).
int ss_render_claim_state(void);
void ss_render_set_claim_state(int claim);
// The lights' shade tables, built once at the drawing set-up.
void ss_load_colour_table(void);
// Copies len bytes of a colour table at the console address into colour RAM.
void ss_bge_upload_cram(u32 src, u32 len);

// The special stage's model and sprite records in the console image (big-endian), the work
// buffers of the two processors and the second CPU's job: offsets and sizes shared by the model
// drawing, the sprite drawing and the shading.

// --- Model (24 bytes) --------------------------------------------------------------------------
// For the scaled and culled kinds the vertex address names a 12-byte bounding record (its first
// long the 16.16 radius) with the vertices behind it.
constexpr u32 SS_MODEL_VERTS = 0;    // u32 vertex array (three i32 a vertex)
constexpr u32 SS_MODEL_NVERTS = 4;   // u32
constexpr u32 SS_MODEL_POLYS = 8;    // u32 ss_poly array
constexpr u32 SS_MODEL_NPOLYS = 12;  // u32
constexpr u32 SS_MODEL_ATTRS = 16;   // u32 ss_poly_attr array, one per polygon
constexpr u32 SS_MODEL_NORMALS = 20; // u32 normal array (three i32 a vertex)
constexpr u32 SS_MODEL_SIZE = 24;
constexpr u32 SS_VERTEX_SIZE = 12;
constexpr u32 SS_BOUND_SIZE = 12;

// --- Polygon (8 bytes): four i16 vertex offsets A, B, C, D (vertex number * 8) -----------------
// A negative C stands for the vertex at -C - 8 (the winding then uses A, C, D); a negative A
// with a negative attribute flag byte is a sprite polygon placed at B.
constexpr u32 SS_POLY_SIZE = 8;

// --- Polygon attribute (16 bytes) --------------------------------------------------------------
constexpr u32 SS_ATTR_FLAGS = 0;   // i8: <0 no winding test (and sprite polygon), 0 back culled,
                                   // >0 back drawn with the back colours
constexpr u32 SS_ATTR_DMODE = 1;   // bits 0..1: 0 average, 1 nearest, 2 farthest, 3 previous
constexpr u32 SS_ATTR_TEX = 2;     // i16: 0 none, >0 sprite-table number, <0 slot -tex - 1
constexpr u32 SS_ATTR_PMOD = 4;    // u16
constexpr u32 SS_ATTR_COLOUR = 6;  // u16 front colour
constexpr u32 SS_ATTR_GOURAUD = 8; // u16 added to the object's gouraud base
constexpr u32 SS_ATTR_CTRL = 10;   // u16
constexpr u32 SS_ATTR_BACK = 12;   // u32: back pmod in the high word, back colour in the low
constexpr u32 SS_ATTR_SIZE = 16;

// --- Work buffers --------------------------------------------------------------------------------
// Transformed vertex (8 bytes): i32 depth word, i16 screen x, i16 screen y. Polygon entry (8
// bytes): i32 depth, byte side marker, i8 vertices outside - 2, u16 polygon number * 8; the list
// ends with depth 0xFFFFFFFF.
constexpr u32 SS_TVERT_SIZE = 8;
constexpr u32 SS_TVERT_MAX = 512;
constexpr u32 SS_PENTRY_SIZE = 8;
constexpr u32 SS_PENTRY_MAX = 256; // the terminator included
constexpr u32 SS_PENTRY_SIDE = 4;
constexpr u32 SS_PENTRY_OUT = 5;
constexpr u32 SS_PENTRY_POLY = 6;
constexpr u32 SS_PENTRY_END = 0xFFFFFFFFu;
// Clip codes of a transformed vertex outside the view.
constexpr u32 SS_CLIP_RIGHT = 8, SS_CLIP_LEFT = 4, SS_CLIP_BELOW = 2, SS_CLIP_ABOVE = 1;
constexpr u32 SS_CLIP_FAR = 15;

// --- Second-CPU job (72 bytes at 0x060F6AC0) and its mailbox (the job from +4, 68 bytes)
// ----------
constexpr u32 SS_JOB_ROUTINE = 0;
constexpr u32 SS_JOB_DATA = 4;
constexpr u32 SS_JOB_MODEL = 8;
constexpr u32 SS_JOB_SCALE = 12;
constexpr u32 SS_JOB_BIAS = 16;
constexpr u32 SS_JOB_FACING = 20;
constexpr u32 SS_JOB_MATRIX = 24;
constexpr u32 SS_JOB_SIZE = 72;
constexpr u32 SS_MAILBOX_SIZE = SS_JOB_SIZE - 4;

// Facing bytes: 0x8B draws polygons of negative screen winding, 0x89 (mirrored) the others.
constexpr u8 SS_FACING_NORMAL = 0x8B;
constexpr u8 SS_FACING_MIRRORED = 0x89;

// --- Sprites -------------------------------------------------------------------------------------
// A sprite definition is a table of i16 offsets, one per frame, from the definition to the
// frame's part list: 20-byte parts up to one whose sprite number is 0 or negative.
constexpr u32 SS_PART_SPRITE = 0; // i16 ss_sprite_table number, from 1
constexpr u32 SS_PART_X = 2;      // i16 (rotated parts: pivot x)
constexpr u32 SS_PART_Y = 4;      // i16 (rotated parts: pivot y)
constexpr u32 SS_PART_PMOD = 6;   // u16; bit 11 takes the colour from the sprite table
constexpr u32 SS_PART_BANK = 8;   // byte: nonzero adds the palette number * 32
constexpr u32 SS_PART_CTRL = 9;   // byte, sign-extended into ctrl; bits 0..3 the part type
constexpr u32 SS_PART_ANGLE = 10; // i16 (rotated parts)
constexpr u32 SS_PART_RECT = 12;  // four i16: left, top, right, bottom (rotated parts)
constexpr u32 SS_PART_SIZE = 20;
constexpr u32 SS_PART_MAX = 768; // parts one draw reads at most (the master's half)
// A corner-stream record of distorted parts: i16 ox, i16 oy, i16 scale (8.8).
constexpr u32 SS_CORNER_SIZE = 6;

// A sprite-table entry (8 bytes, numbered from 1): u16 texture / 8, u16 size, u16 colour,
// u16 texture again.
constexpr u32 SS_SPRITE_ENTRY_SIZE = 8;
constexpr u32 SS_SPRITE_COLOUR = 4;
inline u32 ss_sprite_entry(s32 n) {
    return ST_ss_sprite_table.addr + static_cast<u32>(n - 1) * SS_SPRITE_ENTRY_SIZE;
}

// A texture slot (4 bytes): u16 sprite-table number, u16 ctrl bits.
constexpr u32 SS_TEX_SLOT_SIZE = 4;

// The special stage's model drawing: draw kinds 0 to 7. A model's vertices are turned by the
// current matrix and projected, its polygons culled by clip codes, depth and screen winding,
// and every polygon left becomes one SPE command sorted into its processor's z-sort buckets.
//
// Every other model of the alternating kinds is handed to the second CPU as a job, which is
// filled in and run at once on this thread with the second CPU's buffers, list half, buckets
// and budget; inside a bucket its commands draw under the master's.

// Kinds 0 to 7 (object data address, model address).
void Ss_DrawModel(u32 data, u32 model);
void Ss_DrawModelBias(u32 data, u32 model, s32 bias);
void Ss_DrawModelMirrored(u32 data, u32 model);
void Ss_DrawModelMaster(u32 data, u32 model);
void Ss_DrawModelScaled(u32 data, u32 model);
void Ss_DrawModelScaledMirrored(u32 data, u32 model);
void Ss_DrawModelCulled(u32 data, u32 model);
void ss_DrawModel_Culled(u32 data, u32 model);

// The second CPU's job routines (mailbox address), registered at 0x060457B8 and 0x060456CE.
void Ss_SlaveDrawModel(u32 mailbox);
void Ss_SlaveDrawModelScaled(u32 mailbox);

// Nonzero when the sphere at view position (x, y, z) with radius r may be seen (16.16).
int ss_frustum_visible(s32 x, s32 y, s32 z, s32 r);
// The depth cue of a textured command: its colr from the sprite-table entry and the depth.
void ss_dm_fog_textured(u32 cmd, u16 pmod, s32 depth, u32 entry);
// An untextured front colour blended toward the fog colour by the depth (16.16).
u16 ss_dm_fog_colour(u16 colour, s32 depth);
// The depth-cue level 0..7 of a 16.16 depth (negative before the fog starts).
s32 ss_dm_fog_level(s32 depth);
// The alternation state and its reset at picture start are with the picture list, above.

// The special stage's flat graphics, draw kinds 8 to 12: screen sprites, sprites on the
// 2048-dot layer and billboards that stand at a 3D point and face the viewer. A sprite is the
// part list of its current frame; every part becomes one SPE command in the master's half,
// sorted into the master's buckets, its corners written by the writer its part type names.

// Kinds 8 to 12 (object data address); all five are registered by console address.
void Ss_DrawScreenSprite(u32 data);
void Ss_DrawScreenSpriteYScaled(u32 data);
void Ss_DrawLayerSprite(u32 data);
void Ss_DrawBillboard(u32 data);
void Ss_DrawBillboardScaled(u32 data);

// The part loop: mode 0 screen, 1 layer, 2 billboard (at the position the billboard left in
// ss_work), with the console address of a 16-entry writer table.
void ss_spr_parts(u32 data, u32 mode, u32 table);
// Projects the current matrix's translation and draws the parts there, or marks the object out
// of view (data +30 bit 7) and flips the phase toggle.
void ss_billboard_body(u32 data);

// The special stage's background loaders: each copies its stage's plane maps, character data,
// colours and register words from the screen file at 0x00208000 to BGE VRAM, the colour table
// and the register image.

// rows rows of w words read one after another from src, written to destination rows 64 bytes
// apart, each word plus add (16-bit, wrapping); nothing when w is 0.
void ss_Bg_CopyMapRect(u32 src, u32 dst, u32 w, u32 rows, u32 add);

// The loaders by stage number: 0 and 1, 2 and 3, 4, 5, 6.
void ss_Bg_LoadStage0and1(void);
void ss_Bg_LoadStage2and3(void);
void ss_Bg_LoadStage4(void);
void ss_Bg_LoadStage5(void);
void ss_Bg_LoadStage6(void);
