// The stage program's data image from the user's disc: the search by content, the kept result
// and the install at each stage start.
#include "special/special.h"
#include "special/ss_course.h"
#include "special/ss_image.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "game/program/program_restore.h"

#include "disc/disc.h"
#include "disc/prog_locate.h"
#include "host/log.h"
#include "host/mem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The release the stage behaves as, set by ss_data_install from the disc's region: region 3 gives
// 2, region 2 gives 1 and any other 0. SS_FrameTick tests it for 0 when a pause has just begun.
int ss_release;

namespace {

// The stage program's two mode routines, at the start of the mode table.
const u32 k_mode_table[] = {SS_MODE0_START, SS_MODE1_MAIN};

// One routine per course shape type 0..54.
const u32 k_shape_routines[55] = {
    SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_TURN,     SS_SHAPE_BEND,     SS_SHAPE_BEND,
    SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_BEND,     SS_SHAPE_BEND,     SS_SHAPE_TURN,
    SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_BEND,     SS_SHAPE_BEND,     SS_SHAPE_BEND,
    SS_SHAPE_BEND,     SS_SHAPE_STRAIGHT, SS_SHAPE_SPIRAL,   SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT,
    SS_SHAPE_SPIRAL,   SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT,
    SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT,
    SS_SHAPE_STRAIGHT, SS_SHAPE_TURN,     SS_SHAPE_TURN,     SS_SHAPE_BEND,     SS_SHAPE_BEND,
    SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_BEND,     SS_SHAPE_BEND,     SS_SHAPE_STRAIGHT,
    SS_SHAPE_STRAIGHT, SS_SHAPE_TURN,     SS_SHAPE_TURN,     SS_SHAPE_TURN,     SS_SHAPE_TURN,
    SS_SHAPE_STRAIGHT, SS_SHAPE_SPIRAL,   SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_SPIRAL,
    SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT, SS_SHAPE_STRAIGHT,
};

// The shape table that follows the routines: 56 records of 12 bytes.
struct shape_row {
    // build_anchors writes the fields one by one in this order, 12 bytes a row, so the order here
    // has to follow the disc's data while the host's padding and byte order do not matter.
    u16 flags;
    s16 angle, bank_start, bank_rate;
    u32 length;
};
constexpr u32 L_LONG = 0x03552E44u, L_TURN = 0x053C38DCu, L_BEND = 0x00D851EBu,
              L_HALF = 0x01AAAAAAu, L_SPIRAL = 0x02B5D91Fu, L_TURN_B = 0x029E34B2u,
              L_TURN_C = 0x029E3462u;
// These rows are compared with the disc, not used to run the course, so the all-zero rows count
// too. With the 55 routines in front they form one anchor of 220 + 672 = 892 bytes.
const shape_row k_shapes[56] = {
    {0x0000, 0, 0, 0, 0},
    {0x0000, 0, 0, 0, L_LONG},
    {0x0000, 0, 0, 0, L_TURN},
    {0x0001, 0, 0, 0, L_BEND},
    {0x0011, 2730, 0, 0, L_BEND},
    {0x0000, 2730, 0, 0, L_LONG},
    {0x0000, -2730, 0, 0, L_LONG},
    {0x0000, 0, 0, 0, L_BEND},
    {0x0010, -2730, 0, 0, L_BEND},
    {0x0001, 0, 0, 0, L_TURN},
    {0x0000, -5461, 0, 0, L_LONG},
    {0x0000, 5461, 0, 0, L_LONG},
    {0x0021, 2730, 0, 0, L_BEND},
    {0x0031, 5461, 0, 0, L_BEND},
    {0x0020, -2730, 0, 0, L_BEND},
    {0x0030, -5461, 0, 0, L_BEND},
    {0x0000, -2730, 0, 6563, L_HALF},
    {0x0000, -2730, 10922, 0, L_SPIRAL},
    {0x0000, 0, 0, 0, 0},
    {0x0000, -2730, 0, -6563, L_HALF},
    {0x0001, -2730, -10922, 0, L_SPIRAL},
    {0x0000, 0, 0, 0, 0},
    {0x0000, -2730, 10922, -6563, L_HALF},
    {0x0000, -2730, -10922, 6563, L_HALF},
    {0x0000, 0, 0, 9845, L_HALF},
    {0x0000, 0, 16384, 9845, L_HALF},
    {0x0000, 0, -32768, 9845, L_HALF},
    {0x0000, 0, -16384, 9845, L_HALF},
    {0x0200, 0, 0, 0, L_HALF},
    {0x0300, 0, 0, 0, L_HALF},
    {0x0100, 0, 0, 0, L_HALF},
    {0x0110, 0, 0, 0, L_TURN_B},
    {0x0111, 0, 0, 0, L_TURN_B},
    {0x0101, 0, 0, 0, L_BEND},
    {0x0111, 2730, 0, 0, L_BEND},
    {0x0100, 2730, 0, 0, L_HALF},
    {0x0100, -2730, 0, 0, L_HALF},
    {0x0100, 0, 0, 0, L_BEND},
    {0x0110, -2730, 0, 0, L_BEND},
    {0x0000, 0, 0, 0, L_LONG},
    {0x0000, 0, 0, 0, L_LONG},
    {0x0000, 0, 0, 0, L_TURN_C},
    {0x0001, 0, 0, 0, L_TURN_C},
    {0x0100, 0, 0, 0, L_TURN_C},
    {0x0101, 0, 0, 0, L_TURN_C},
    {0x0000, 2730, 0, 6563, L_HALF},
    {0x0010, 2730, 10922, 0, L_SPIRAL},
    {0x0000, 2730, 10922, -6563, L_HALF},
    {0x0000, 2730, 0, -6563, L_HALF},
    {0x0011, 2730, -10922, 0, L_SPIRAL},
    {0x0000, 2730, -10922, 6563, L_HALF},
    {0x0000, 0, 0, 0, L_HALF},
    {0x0000, 0, 0, 0, 0},
    {0x0000, 0, 0, 0, 0},
    {0x0000, 0, 0, 0, 0},
    {0x0000, 0, 0, 0, 0},
};

// The curve tables each turn or bend index names: T0, T1, T0, T2, T3, T4.
const u32 k_curve_tables[] = {ST_ss_curve_t0.addr, ST_ss_curve_t1.addr, ST_ss_curve_t0.addr,
                              ST_ss_curve_t2.addr, ST_ss_curve_t3.addr, ST_ss_curve_t4.addr};

// The player's handler tables: offsets from each table's own address, by state.
const u16 k_motion_offsets[19] = {0x0614, 0x06BE, 0x078C, 0x0908, 0x09F0, 0x0AF0, 0x0BA0,
                                  0x0BE0, 0x0992, 0x0A94, 0x0820, 0x0820, 0x087E, 0x087E,
                                  0x087E, 0x0ADC, 0x0AE6, 0x08BC, 0x087E};
const u16 k_input_offsets[19] = {0x0026, 0x0074, 0x008E, 0x018C, 0x01C4, 0x022C, 0x02BC,
                                 0x02DA, 0x0304, 0x0304, 0x036C, 0x0382, 0x0398, 0x03A0,
                                 0x0388, 0x03C2, 0x03C2, 0x03A6, 0x03A6};

// The course item kinds: set-up routine (all ones: none) and gouraud base.
struct kind_row {
    u32 routine;
    // A zero halfword follows it in the image, so a kind takes 8 bytes there.
    u16 gouraud;
};
const kind_row k_kinds[21] = {
    {SS_ADDR_Ss_ObjRingInit, 0x0000},
    {SS_ADDR_Ss_ObjBumperInit, 0x1A2C},
    {SS_ADDR_Ss_ObjPlatformInit, 0x1A08},
    {SS_ADDR_Ss_ObjSpringInit, 0x1A5E},
    {SS_ADDR_Ss_ObjGlowTumblerInit, 0x1B29},
    {SS_ADDR_Ss_ObjStaticInitA, 0x1AAF},
    {SS_ADDR_Ss_ObjWheelInit, 0x1AD5},
    {SS_ADDR_Item_TimerMarkerAInit, 0x1A88},
    {SS_ADDR_Item_TimeGateInit, 0x1A88},
    {SS_ADDR_Item_BombInit, 0x0000},
    {0xFFFFFFFFu, 0x0000},
    {SS_ADDR_Ss_ObjTumblerInitA, 0x1AF7},
    {SS_ADDR_Ss_ObjTumblerInitB, 0x1B15},
    {SS_ADDR_Ss_ObjStaticInitC, 0x1B59},
    {0xFFFFFFFFu, 0x0000},
    {SS_ADDR_Ss_ObjBumperInitNeg30, 0x1A2C},
    {SS_ADDR_Ss_ObjBumperInitPos30, 0x1A2C},
    {SS_ADDR_Ss_ObjStaticInitB, 0x1BBF},
    {SS_ADDR_Ss_ObjBobberInit, 0x1B8F},
    {SS_ADDR_Ss_ObjSpinnerInit, 0x1BF6},
    {SS_ADDR_Item_TimerMarkerBInit, 0x1A88},
};

// Ring quotas by stage (first, final).
const u16 k_quotas[14] = {50, 100, 50, 110, 70, 120, 50, 100, 70, 120, 70, 150, 80, 160};
// The four checkpoint triggers' scripts.
const u32 k_triggers[] = {ST_ss_script_near1.addr, ST_ss_script_reached1.addr,
                          ST_ss_script_near2.addr, ST_ss_script_reached2.addr};
// The event scripts from 0x06056198: {tick, routine} pairs, each script ended by a negative
// tick; the last script's last entry and end lie past the compared run.
constexpr u32 E_END = 0xFFFFFFFFu;
constexpr u32 EV_RINGS = SS_ADDR_Evt_GetRingsMsg, EV_TOGO = SS_ADDR_Evt_ToGoMsg,
              EV_NOTENOUGH = SS_ADDR_Evt_NotEnoughMsg, EV_BANNER_A = SS_ADDR_Evt_BannerA,
              EV_BANNER_B = SS_ADDR_Evt_BannerB, EV_JUDGE = SS_ADDR_Checkpoint_Judge,
              EV_FINISH = SS_ADDR_Stage_Finish, EV_SPARKLES = SS_ADDR_Ss_ObjSparkleSpawnerInit,
              EV_DIRECTOR = SS_ADDR_Ss_StageDirectorInit;
// The rows below do not line up with the pairs, because an end mark is a single word. The first
// script reads 480, EV_RINGS, end; the second 0, EV_TOGO, end; the third 0, EV_JUDGE, end. The
// banner script later reads 0, EV_BANNER_A, 360, EV_RINGS, end.
const u32 k_scripts[38] = {
    480,         EV_RINGS,
    E_END,       0,
    EV_TOGO,     E_END,
    0,           EV_JUDGE,
    E_END,       0,
    EV_TOGO,     E_END,
    0,           EV_JUDGE,
    E_END,       0,
    EV_BANNER_A, 360,
    EV_RINGS,    E_END,
    0,           EV_BANNER_B,
    120,         EV_FINISH,
    E_END,       0,
    EV_SPARKLES, 0,
    EV_DIRECTOR, 720,
    EV_FINISH,   E_END,
    0,           EV_SPARKLES,
    0,           EV_DIRECTOR,
    360,         EV_NOTENOUGH,
};

// A full turn of 4096 entries and another quarter of 1024, so a cosine can be read 1024 entries
// further on without wrapping the index.
constexpr u32 SINE_ADDR = ST_ss_sine_table.addr, SINE_COUNT = 5120;
// One more than 4096 because both ends of the ratio, 0 and 1, have an entry.
constexpr u32 ATAN_ADDR = ST_ss_atan_table.addr, ATAN_COUNT = 4097;

// The anchors' bytes, encoded once.
u8 s_mode[8], s_shape[55 * 4 + 56 * 12], s_curves[24], s_motion[38], s_input[38], s_kinds[21 * 8],
    s_quotas[28], s_trig[16], s_scripts[38 * 4];
// The entries point into the byte arrays above, which are static, so they stay valid for the whole
// process.
ss_image_anchor s_anchors[9];
// 0 until build_anchors has run; ss_image_anchors takes it as the sign that the anchors are still
// to be built.
u32 s_anchor_count;

// The kept search result: 0 not searched, 1 found, -1 not found.
int s_state;
// A copy owned here, starting at SS_IMAGE_START. It stays until keep replaces it or a test clears
// it.
u8 *s_image;
u32 s_image_len;

// Stores big-endian, as the data stands on the disc, and returns the place after it so that calls
// can be chained.
u8 *put32(u8 *p, u32 v) {
    be32_store(p, v);
    return p + 4;
}
u8 *put16(u8 *p, u16 v) {
    be16_store(p, v);
    return p + 2;
}

// Turns each table above into the bytes it has in the stage program and lists them with their
// addresses. The writes are not checked against the arrays' ends, so a table that grows needs its
// byte array made larger in step.
void build_anchors(void) {
    u8 *p = s_mode;
    for (u32 v : k_mode_table) p = put32(p, v);
    p = s_shape;
    for (u32 v : k_shape_routines) p = put32(p, v);
    for (const shape_row &r : k_shapes) {
        p = put16(p, r.flags);
        p = put16(p, static_cast<u16>(r.angle));
        p = put16(p, static_cast<u16>(r.bank_start));
        p = put16(p, static_cast<u16>(r.bank_rate));
        p = put32(p, r.length);
    }
    p = s_curves;
    for (u32 v : k_curve_tables) p = put32(p, v);
    p = s_motion;
    for (u16 v : k_motion_offsets) p = put16(p, v);
    p = s_input;
    for (u16 v : k_input_offsets) p = put16(p, v);
    p = s_kinds;
    for (const kind_row &k : k_kinds) {
        p = put32(p, k.routine);
        p = put16(p, k.gouraud);
        // The halfword that fills a kind's row up to 8 bytes is part of the comparison.
        p = put16(p, 0);
    }
    p = s_quotas;
    for (u16 v : k_quotas) p = put16(p, v);
    p = s_trig;
    for (u32 v : k_triggers) p = put32(p, v);
    p = s_scripts;
    for (u32 v : k_scripts) p = put32(p, v);
    const ss_image_anchor a[] = {
        {ST_ss_mode_table.addr, s_mode, sizeof s_mode, 1},
        {ST_ss_plr_motion_offs.addr, s_motion, sizeof s_motion, 1},
        {ST_ss_plr_input_offs.addr, s_input, sizeof s_input, 1},
        {ST_ss_curve_tables.addr, s_curves, sizeof s_curves, 0},
        {ST_ss_shape_routines.addr, s_shape, sizeof s_shape, 1},
        {ST_ss_quotas.addr, s_quotas, sizeof s_quotas, 0},
        {0x06056188u, s_trig, sizeof s_trig, 0},
        {ST_ss_script_stage.addr, s_scripts, sizeof s_scripts, 0},
        {ST_ss_item_kinds.addr, s_kinds, sizeof s_kinds, 0},
    };
    // The copy below takes its size from the local list, so a tenth anchor without a larger
    // s_anchors has to stop the build.
    static_assert(sizeof a / sizeof a[0] == sizeof s_anchors / sizeof s_anchors[0]);
    std::memcpy(s_anchors, a, sizeof a);
    // Set last, so a count other than 0 means that the bytes and the list are complete.
    s_anchor_count = sizeof a / sizeof a[0];
}

// The first entry of a formula table that the image does not hold, or count when all match.
u32 first_table_difference(u32 addr, u32 count, s16 (*f)(u32)) {
    for (u32 i = 0; i < count; i++) {
        // The kept image starts at SS_IMAGE_START, so a console address becomes an offset by
        // subtraction; entry 3 lies 6 bytes into its table.
        u32 off = addr - SS_IMAGE_START + 2 * i;
        // An entry beyond the end of a short image counts as a difference and is not read.
        if (off + 2 > s_image_len) return i;
        if (static_cast<s16>(be16_load(s_image + off)) != f(i)) return i;
    }
    return count;
}

// A difference is logged and nothing more: the image is kept and installed with the disc's own
// tables.
void check_tables(void) {
    u32 i = first_table_difference(SINE_ADDR, SINE_COUNT, ss_image_sine_entry);
    if (i < SINE_COUNT)
        v3d_log("special stage: the stage program's sine table differs from its formula from "
                "0x%08X on",
                SINE_ADDR + 2 * i);
    i = first_table_difference(ATAN_ADDR, ATAN_COUNT, ss_image_atan_entry);
    if (i < ATAN_COUNT)
        v3d_log("special stage: the stage program's arctangent table differs from its formula "
                "from 0x%08X on",
                ATAN_ADDR + 2 * i);
}

// Copies the bytes, so the caller may free its own afterwards. At most the range SS_IMAGE_START to
// SS_IMAGE_END is kept, and a shorter image is kept at its own length.
void keep(const u8 *bytes, u32 len) {
    // The old image is freed before the copy, so bytes must not point into it.
    std::free(s_image);
    s_image = nullptr;
    s_image_len = 0;
    u32 n = len < SS_IMAGE_END - SS_IMAGE_START ? len : SS_IMAGE_END - SS_IMAGE_START;
    // At least one byte is asked for, because malloc may answer a size of 0 with null, which would
    // look like a lack of memory.
    s_image = static_cast<u8 *>(std::malloc(n ? n : 1));
    if (!s_image) v3d_fatal("special stage: out of memory for the stage program");
    std::memcpy(s_image, bytes, n);
    s_image_len = n;
}

// The stage program as the search looks for it; da receives its anchors.
disc_prog_want stage_want(disc_prog_anchor *da) {
    // da needs room for every anchor, and the result points into it, so it has to live as long as
    // the result is used. Both callers keep it beside the result on their own stack.
    u32 n = 0;
    const ss_image_anchor *a = ss_image_anchors(&n);
    for (u32 i = 0; i < n; i++) da[i] = {a[i].addr, a[i].bytes, a[i].len, a[i].numeric};
    // The whole image is used; the file must hold it up to the last named data.
    return {"the stage program", da, n, SS_IMAGE_START, SS_IMAGE_DATA_END, SS_IMAGE_END};
}

// Keeps the search's answer for the process.
void take_result(int r, const disc_prog_match *m) {
    if (r == DISC_PROG_FOUND) {
        // The file may load below SS_IMAGE_START. A base 0x100 lower means that the first 0x100
        // bytes are skipped and the length shrinks by as much, so the kept copy starts at the
        // image's own start.
        keep(m->bytes + (SS_IMAGE_START - m->base), m->len - (SS_IMAGE_START - m->base));
        s_state = 1;
        v3d_log("special stage: the stage program is %s", m->path);
        check_tables();
    } else {
        // A failure is kept as well: ss_image_find searches only in state 0, so the disc is not
        // read again for each special stage.
        s_state = -1;
        v3d_log("special stage: the stage program is not on this disc; special stages count as "
                "lost");
    }
}

void search(void) {
    disc_prog_anchor da[sizeof s_anchors / sizeof s_anchors[0]];
    const disc_prog_want want = stage_want(da);
    disc_prog_match m;
    // Cleared first because without a disc image no search fills it, and it is still handed to
    // take_result and freed below.
    std::memset(&m, 0, sizeof m);
    int r = disc_image_path() ? disc_prog_locate(&want, &m) : DISC_PROG_NONE;
    take_result(r, &m);
    // Comes after take_result, which has copied what it needs out of the match.
    disc_prog_match_free(&m);
}

} // namespace

const ss_image_anchor *ss_image_anchors(u32 *count) {
    // Built on the first call and reused afterwards.
    if (!s_anchor_count) build_anchors();
    if (count) *count = s_anchor_count;
    return s_anchors;
}

s16 ss_image_sine_entry(u32 i) {
    const double pi = 3.14159265358979323846;
    // The fraction is cut toward zero, so both halves of the wave mirror each other: entry 512 is
    // 11585 (from 11585.2) and entry 2560 is -11585, where rounding down would give -11586. Entry
    // 1024 is the full 16384, and indexes from 4096 on repeat the turn.
    return static_cast<s16>(std::trunc(std::sin(2.0 * pi * (i % 4096) / 4096.0) * 16384.0));
}

// Rounded up; the tiny allowance keeps the library's rounding from lifting the whole values
// at 0 and 4096.
s16 ss_image_atan_entry(u32 i) {
    const double pi = 3.14159265358979323846;
    // A half turn is 32768, so a ratio of 1 at entry 4096 gives exactly 8192. Entry 2048, a ratio
    // of one half, comes to 4836.02 and is stored as 4837.
    return static_cast<s16>(std::ceil(std::atan(i / 4096.0) * 32768.0 / pi - 1e-9));
}

int ss_image_find(void) {
    // Start-up has searched (ss_programs_find); a search here is for a process that did not.
    if (s_state == 0) search();
    return s_state == 1;
}

// Looks for the game's own data and the stage program in one call. The result returned is the
// game's; the stage program's goes into the kept state, where ss_image_find picks it up.
int ss_programs_find(void) {
    disc_prog_anchor da[sizeof s_anchors / sizeof s_anchors[0]];
    const disc_prog_want want = stage_want(da);
    disc_prog_match m;
    std::memset(&m, 0, sizeof m);
    // Counts as not found unless the call reports otherwise.
    int r = DISC_PROG_NONE;
    const int game = init_data_find_game_and(&want, &m, &r);
    take_result(r, &m);
    disc_prog_match_free(&m);
    return game;
}

// Gives null and a length of 0 unless the program was found. The pointer remains owned here and is
// good until the image is replaced or cleared, so callers must not free it.
const u8 *ss_image_bytes(u32 *len) {
    if (len) *len = s_state == 1 ? s_image_len : 0;
    return s_state == 1 ? s_image : nullptr;
}

// Lays a fresh copy into console memory, so anything an earlier stage changed inside the image
// range is undone. It does not search: ss_image_find or ss_programs_find has to have run before,
// or the range is left at zero.
void ss_data_install(void) {
    int region = disc_region();
    ss_release = region == 3 ? 2 : region == 2 ? 1 : 0;
    // A disc's own stage program already is its release's: no differences are laid over it.
    ss_fill(SS_IMAGE_START, 0, SS_IMAGE_END - SS_IMAGE_START);
    u32 len = 0;
    const u8 *b = ss_image_bytes(&len);
    // An image shorter than the range leaves zeros behind its end from the clear above.
    if (b && len) ss_write(SS_IMAGE_START, b, len);
}

// Null goes back to the state before any search, so the next ss_image_find looks at the disc
// again. Other bytes are copied, have to begin with the data of SS_IMAGE_START, and count as found
// without the check of the sine and arctangent tables.
void ss_image_set_for_test(const u8 *bytes, u32 len) {
    if (!bytes) {
        std::free(s_image);
        s_image = nullptr;
        s_image_len = 0;
        s_state = 0;
        return;
    }
    keep(bytes, len);
    s_state = 1;
}
