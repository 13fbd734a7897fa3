// The special stage's drawing set-up and picture bracket (see ss_stage.h).
#include "special/ss_bge.h"
#include "special/ss_course.h"
#include "special/ss_hw.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"

// Fog and depth limits the model drawing starts from.
constexpr s16 SS_FOG_START = 0x0130; // in whole units of depth
constexpr s16 SS_FOG_SCALE = 0x0200;
constexpr s32 SS_DEPTH_LIMIT = 0x06800000; // 1664.0
constexpr u8 SS_LIST_IS_READY = 0xFF;

// --- The light and its shade tables -------------------------------------------------------------

namespace {
constexpr u8 SS_RESULT_WON = 0x08;
constexpr u32 LD_TARGET = 0;  // stored target of the ahead mode (3 longs)
constexpr u32 LD_COUNT = 16;  // u16 ticks since the win
constexpr u32 LD_NODE = 31;   // course node byte
constexpr u32 LD_WANDER = 32; // wander target (3 longs)
constexpr u32 LD_POINT = 48;  // the light's point (3 longs)
constexpr u32 LD_DIST = 60;   // course distance
constexpr s32 SS_AHEAD_KEEP = 0x13FFE;
constexpr u32 SS_AHEAD_STEP = 0x27FFE00u;
// Just under 128.0 in the 16.16 form of the light's point.
constexpr u32 SS_AHEAD_RAISE = 0x7FFFFEu;

void light_aim_at(u32 data, u32 rec) {
    ss_light_aim(data, mem_rs32(rec), mem_rs32(rec + 4), mem_rs32(rec + 8));
}

// The start of course node n, whose three longs from +4 are the target.
void light_aim_node(u32 data, u32 node) {
    // The node number is kept to a byte, so the node after 255 is node 0.
    light_aim_at(data, ST_ss_course_nodes.addr + 16u * (node & 0xFFu) + 4);
}
} // namespace

// The light is an object whose point starts at the image's whole-number start position, shifted up
// to 16.16. Ss_LightUpdate does the moving from then on.
void ss_light_create(void) {
    u32 rec = ss_Obj_Alloc(ss_run_list(0), nullptr);
    u32 data = rec + SS_OBJ_DATA;
    for (u32 k = 0; k < 3; k++)
        ss_w32(data + LD_POINT + 4 * k, static_cast<u32>(mem_rs16(ss_at(ST_ss_light_start, k)))
                                            << 16);
    ss_w8(data + LD_TARGET, 0);
    ss_w32(rec + SS_OBJ_ROUTINE, SS_ADDR_Ss_LightUpdate);
}

void Ss_LightUpdate(u32 data) {
    // Until the stage is won, the flags of the course node choose the light's mode from a table of
    // routine addresses; afterwards the light wanders about the player.
    if (!(ss_rd(SV_ss_result_flags) & SS_RESULT_WON)) {
        // Every course shape gives flags 0..3; the mask keeps the table read inside its four.
        u32 flags = ss_NodeFlags() & 3u;
        ss_call(mem_r32(ss_at(ST_ss_light_modes, flags)), data);
        return;
    }
    u16 count = static_cast<u16>(mem_r16(data + LD_COUNT) + 1);
    ss_w16(data + LD_COUNT, count);
    // A new wander target is picked on every eighth run; the runs between go on gliding toward the
    // last one.
    if ((count & 7u) == 0) {
        u32 h = static_cast<u32>(ss_Rand_Next());
        u32 player = ss_rd(SV_ss_player_data);
        // One random long yields three offsets: its low half, its high half, and its lowest byte
        // joined to its highest. Times 256, each lies from -128.0 to just under 128.0.
        const s32 off[3] = {s32{static_cast<s16>(h)} * 256, s32{static_cast<s16>(h >> 16)} * 256,
                            s32{static_cast<s16>(((h & 0xFFu) << 8) | (h >> 24))} * 256};
        for (u32 k = 0; k < 3; k++)
            ss_w32(data + LD_WANDER + 4 * k,
                   mem_r32(player + SS_OD_X + 4 * k) + static_cast<u32>(off[k]));
    }
    light_aim_at(data, data + LD_WANDER);
}

void ss_Light_ModeFixed(u32 data) {
    ss_light_aim(data, mem_rs16(ss_at(ST_ss_light_start, 0)) * 65536,
                 mem_rs16(ss_at(ST_ss_light_start, 1)) * 65536,
                 mem_rs16(ss_at(ST_ss_light_start, 2)) * 65536);
}

// Besides aiming at the player's node, this stores the player's node and course distance in the
// light's data. Ss_Light_ModeAhead advances that same distance, so it continues from here.
void ss_Light_ModeSegStart(u32 data) {
    u32 player = ss_rd(SV_ss_player_data);
    ss_w8(data + LD_NODE, mem_r8(player + SS_OD_NODE));
    ss_w32(data + LD_DIST, mem_r32(player + SS_OD_DIST));
    light_aim_node(data, mem_r8(data + LD_NODE));
}

void ss_Light_ModeNextSeg(u32 data) {
    light_aim_node(data, mem_r8(ss_rd(SV_ss_player_data) + SS_OD_NODE) + 1u);
}

void ss_Light_ModeAhead(u32 data) {
    // The target moves on along the course only while the measured distance is above the limit.
    // Otherwise the stored target is used again and the light closes in on it.
    if (ss_PlayerDistance(data) > SS_AHEAD_KEEP) {
        ss_w32(data + LD_DIST, mem_r32(data + LD_DIST) + SS_AHEAD_STEP);
        // This must run after the distance is advanced and before the reads below, which take the
        // position from ss_course_x, y and z.
        ss_CoursePosition(data);
        ss_w32(data + LD_TARGET, static_cast<u32>(ss_rd(SV_ss_course_x)));
        ss_w32(data + LD_TARGET + 4, static_cast<u32>(ss_rd(SV_ss_course_y)) - SS_AHEAD_RAISE);
        ss_w32(data + LD_TARGET + 8, static_cast<u32>(ss_rd(SV_ss_course_z)));
    }
    light_aim_at(data, data + LD_TARGET);
}

// Moves the light's point a quarter of the way to the target, then writes the unit direction from
// that point to the camera's target, turned into the camera's view, to the light slots. The modes
// differ only in the target they pass.
void ss_light_aim(u32 data, s32 x, s32 y, s32 z) {
    const s32 target[3] = {x, y, z};
    s32 point[3];
    for (u32 k = 0; k < 3; k++) {
        u32 a = data + LD_POINT + 4 * k;
        s32 p = mem_rs32(a);
        // The difference wraps in 32 bits and the shift rounds down. A gap of 100 moves the point
        // 25; a gap of 3 moves it 0, while -1 moves it -1, so the point reaches its target from
        // above but can rest up to 3 units short from below.
        s32 step = static_cast<s32>(static_cast<u32>(target[k]) - static_cast<u32>(p)) >> 2;
        point[k] = static_cast<s32>(static_cast<u32>(p) + static_cast<u32>(step));
        ss_w32(a, static_cast<u32>(point[k]));
    }
    // The unit matrix holds no translation, so after the two turns the transform only rotates the
    // direction. The pop at the end must match this push, or the matrix stack would grow with each
    // call.
    ss_Mtx_PushUnit();
    ss_Mtx_RotX(ss_rd(SV_ss_cam_pitch));
    ss_Mtx_RotY(static_cast<u32>(-s32{ss_rd(SV_ss_cam_heading)}));
    u32 seen = ss_rd(SV_ss_cam_target);
    const s32 to[3] = {mem_rs32(seen + SS_OD_X), mem_rs32(seen + SS_OD_Y),
                       mem_rs32(seen + SS_OD_Z)};
    s32 dir[3];
    ss_Vec_UnitToward(point, to, dir);
    ss_Mtx_TransformPoint(dir, dir);
    u8 slot[12];
    // The slot is built big-endian because it is copied as raw bytes into the console image, once
    // for every light entry.
    for (u32 k = 0; k < 3; k++) be32_store(slot + 4 * k, static_cast<u32>(dir[k]));
    for (u32 s = 0; s < ST_ss_light_dirs.count; s++) ss_write(ss_at(ST_ss_light_dirs, s), slot, 12);
    ss_Mtx_Pop();
}

void ss_load_colour_table(void) {
    u8 words[2 * 512];
    mem_read(words, ST_ss_shade_source.addr, sizeof words);
    // The high byte comes first, so this sets bit 15 of each colour word: 0x1234 becomes 0x9234.
    for (u32 i = 0; i < 512; i++) words[2 * i] |= 0x80u;
    ss_write(ST_ss_shade_tables.addr, words, sizeof words);
}

// Brings the command buffers, matrices, depth and fog values, lights and colour tables to their
// starting state. The matrix push relies on the init just before it, and one pass of frame start
// and bucket linking is made here as for an ordinary picture.
void ss_render_setup(void) {
    Ss_SpeSetBufferSize();
    Ss_SpeFrameStart();
    Ss_SpeLinkBuckets();
    ss_Mtx_Init();
    ss_Mtx_PushUnit();
    ss_wr(SV_ss_depth_limit2, SS_DEPTH_LIMIT);
    ss_wr(SV_ss_far_limit, SS_DEPTH_LIMIT);
    ss_wr(SV_ss_fog_start, SS_FOG_START);
    ss_wr(SV_ss_fog_scale, SS_FOG_SCALE);
    ss_wr(SV_ss_fog_red, 0);
    ss_wr(SV_ss_fog_green, 0);
    ss_wr(SV_ss_fog_blue, 0);
    for (u32 k = 0; k < ST_ss_light_dirs.count; k++) {
        u32 d = ss_at(ST_ss_light_dirs, k);
        // Until ss_light_aim first runs, the lights point along X with length 1.0.
        ss_w32(d, 0x10000u);
        ss_w32(d + 4, 0);
        ss_w32(d + 8, 0);
    }
    Ss_RendererSwitchesOn();
    ss_wr(SV_ss_list_ready, SS_LIST_IS_READY);
    Ss_SetupSpriteTable();
    ss_load_colour_table();
}

void ss_frame_start_wrap(void) {
    Ss_SpeFrameStart();
}

void ss_frame_end_wrap(void) {
    Ss_SpeLinkBuckets();
    // Set only after the buckets are linked, so the flag never goes up here for a list still
    // unlinked.
    ss_wr(SV_ss_list_ready, SS_LIST_IS_READY);
}

// --- Floor plane ---------------------------------------------------------------------------------

namespace {

// About 0.3 of a dot in 16.16.
constexpr u32 SS_FLOOR_DRIFT_STEP = 20000;
constexpr u32 SS_FOG_SEND_BYTES = 256;
constexpr u32 FX_ONE = 0x10000;

// A set-up: data+0 cleared, the base height and (where given) table B's offset.
void ss_floor_setup(u32 data, s32 base_whole, const s32 *b_offset_whole) {
    ss_w32(data + SS_FLOOR_DRIFT, 0);
    // Whole values become 16.16 through unsigned arithmetic, so -88 is stored as 0xFFA80000.
    ss_w32(data + SS_FLOOR_BASE, static_cast<u32>(base_whole) * FX_ONE);
    if (b_offset_whole)
        ss_w32(data + SS_FLOOR_B_OFFSET, static_cast<u32>(*b_offset_whole) * FX_ONE);
}

void ss_floor_setup_stage12(u32 data) {
    const s32 b = -88;
    ss_floor_setup(data, 940, &b);
    ss_w32(data + SS_FLOOR_SPARE, 0);
}

// Table A's screen start from the camera: X = heading * 2048 plus the drift, Y = the height
// shifted right (with the sign) plus the base plus pitch * 1536.
void ss_floor_param_a(u32 data, u32 shift, u32 drift) {
    const u32 a = ST_ss_rot_a.addr;
    // A heading step of 32 moves the start by one whole dot. The sums are unsigned so that they
    // wrap instead of overflowing.
    u32 x = static_cast<u32>(ss_rd(SV_ss_cam_heading)) * 2048u + drift;
    s32 pitch = ss_rd(SV_ss_cam_pitch);
    // The shift sets how strongly the camera's height moves the floor: a height of 64.0 counts as
    // 16.0, 8.0 or 4.0 for shifts 2, 3 and 4.
    u32 y = static_cast<u32>(ss_rd(SV_ss_cam_y) >> shift) + mem_r32(data + SS_FLOOR_BASE) +
            static_cast<u32>(pitch) * 1536u;
    ss_w32(a + SS_ROTP_XST, x);
    ss_w32(a + SS_ROTP_XST + 4, y);
}

// The drift of stages 4 and 5, advanced before it is used.
u32 ss_floor_drift(u32 data) {
    // The drift advances once per parameter call, so it stands still on a run where Ss_FloorUpdate
    // skips the tables.
    u32 d = mem_r32(data + SS_FLOOR_DRIFT) + SS_FLOOR_DRIFT_STEP;
    ss_w32(data + SS_FLOOR_DRIFT, d);
    return d;
}

// The turn of a table: the offset word of the floor's data plus the camera's roll.
void ss_floor_turn(u32 table, u32 data, u32 turn_off) {
    s32 roll = mem_rs16(ss_rd(SV_ss_camera_data) + SS_OD_ANGLE_Z);
    s32 angle = mem_rs16(data + turn_off) + roll;
    s32 sn = 0, cs = 0;
    ss_Math_SinCos(static_cast<u32>(angle), &sn, &cs);
    // These four longs are a plain rotation with no scaling. The words at +8 and +20 from
    // SS_ROTP_A are not touched and keep their former values.
    ss_w32(table + SS_ROTP_A, static_cast<u32>(cs));
    ss_w32(table + SS_ROTP_A + 4, 0u - static_cast<u32>(sn));
    ss_w32(table + SS_ROTP_A + 12, static_cast<u32>(sn));
    ss_w32(table + SS_ROTP_A + 16, static_cast<u32>(cs));
}

void ss_floor_write_pair(u32 table) {
    // Must follow the writing of the table's screen start, which it reads. View point and centre
    // get the same pair, so the two stay together as the floor scrolls.
    u32 pair = ss_floor_view_pair(mem_r32(table + SS_ROTP_XST), mem_r32(table + SS_ROTP_XST + 4));
    ss_w32(table + SS_ROTP_PX, pair);
    ss_w32(table + SS_ROTP_CX, pair);
}

// Every fourth logic tick the next fog row block goes to the sprite chip's lookup tables.
void ss_fog_cycle(void) {
    // The countdown is stepped before the test, so a reload value of 4 sends a block on every
    // fourth call.
    s8 c = static_cast<s8>(ss_rd(SV_ss_fog_countdown) - 1);
    if (c != 0) {
        ss_wr(SV_ss_fog_countdown, c);
        return;
    }
    ss_wr(SV_ss_fog_countdown, static_cast<s8>(ss_rd(SV_ss_fog_reload)));
    // With three blocks the index runs 0, 1, 2, 0. A step past 127 turns negative in 8 bits and is
    // caught by the range test below.
    s8 i = static_cast<s8>(ss_rd(SV_ss_fog_index) + 1);
    if (i == ss_rd(SV_ss_fog_blocks)) i = 0;
    // Unlike the console, the index wraps at the send list's end too: a number of blocks from
    // the image beyond its entries (or none) would take the words after the list as blocks.
    if (i < 0 || static_cast<u32>(i) >= ST_ss_fog_send_list.count) {
        v3d_warn_once("ss-fog-blocks",
                      "special stage: the fog cycle's number of row blocks, %d, is not 1 to %u; "
                      "it sends the blocks of its list in turn",
                      static_cast<int>(ss_rd(SV_ss_fog_blocks)), ST_ss_fog_send_list.count);
        i = 0;
    }
    ss_wr(SV_ss_fog_index, i);
    // The list holds block addresses, so the index picks a long and that long names the 256 bytes
    // to send.
    u32 block = mem_r32(ss_rd(SV_ss_fog_list) + 4u * static_cast<u32>(s32{i}));
    ss_Dma_QueueIndirect(block, ss_rd(SV_ss_fog_dest), SS_FOG_SEND_BYTES);
}

} // namespace

u32 ss_floor_view_pair(u32 x, u32 y) {
    // The whole parts get the offsets 160 and 112, and X goes into the upper half: X 10.0 and Y
    // 5.0 give 0x00AA0075.
    u32 hx = (x >> 16) + 160u, hy = (y >> 16) + 112u;
    return ((hx << 16) | (hx >> 16)) | hy;
}

// The floor's object goes into run list 2, the item stream's into list 0.
void Ss_CreateFloor(void) {
    ss_obj_create(ss_run_list(2), SS_ADDR_Ss_FloorInit);
    ss_obj_create(ss_run_list(0), SS_ADDR_ItemStream_Init);
}

void Ss_FloorInit(u32 data) {
    // The word is shared with the colour fader, so this clears SS_FADER_LOCK as well as
    // SS_FLOOR_SKIP.
    ss_wr(SV_ss_floor_flags, 0);
    // The data address lies SS_OBJ_DATA past the record's start, so this steps back to replace the
    // object's own routine. The set-up therefore runs once and later runs go to Ss_FloorUpdate.
    ss_w32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_FloorUpdate);
    ss_call(mem_r32(ss_at(ST_ss_floor_setups, ss_stage_entry())), data);
}

void Ss_FloorInitStage1(u32 data) {
    ss_floor_setup_stage12(data);
}
void Ss_FloorInitStage2(u32 data) {
    ss_floor_setup_stage12(data);
}
void Ss_FloorInitStage3(u32 data) {
    const s32 b = 0;
    ss_floor_setup(data, 680, &b);
}
void Ss_FloorInitStage4(u32 data) {
    const s32 b = 0;
    ss_floor_setup(data, 896, &b);
}
void Ss_FloorInitStage5(u32 data) {
    const s32 b = 0;
    ss_floor_setup(data, 168, &b);
}
void Ss_FloorInitStage6(u32 data) {
    // No offset is passed, so the table B offset word is left as it was.
    ss_floor_setup(data, 442, nullptr);
}
void Ss_FloorInitStage7(u32 data) {
    const s32 b = 0;
    ss_floor_setup(data, 912, &b);
}

void Ss_FloorParamA_Stage12(u32 data) {
    ss_floor_param_a(data, 3, 0);
}
void Ss_FloorParamA_Stage34(u32 data) {
    ss_floor_param_a(data, 4, 0);
}
void Ss_FloorParamA_Stage56(u32 data) {
    // Of the four variants, only this one adds the drift, and calling it also advances the drift.
    ss_floor_param_a(data, 2, ss_floor_drift(data));
}
void Ss_FloorParamA_Stage7(u32 data) {
    ss_floor_param_a(data, 2, 0);
}

// Table B follows table A: its start Y by the stage's offset, its start X at half speed.
void Ss_FloorParamBCopy(u32 data) {
    const u32 a = ST_ss_rot_a.addr, b = ST_ss_rot_b.addr;
    // Reads the start that table A received earlier in the same run, so table A's parameters must
    // be done first.
    ss_w32(b + SS_ROTP_XST + 4, mem_r32(data + SS_FLOOR_B_OFFSET) + mem_r32(a + SS_ROTP_XST + 4));
    // The signed shift keeps a negative start negative: -3.0 becomes -1.5.
    ss_w32(b + SS_ROTP_XST, static_cast<u32>(mem_rs32(a + SS_ROTP_XST) >> 1));
    ss_floor_write_pair(b);
    ss_floor_turn(b, data, SS_FLOOR_TURN_B);
}
// Table B keeps the template.
void Ss_FloorParamBNone(u32) {}

void Ss_FloorUpdate(u32 data) {
    u32 flags = ss_rd(SV_ss_floor_flags);
    // The skip request lasts one run: only its own bit is cleared, and both tables keep their
    // values until the next run.
    if (flags & SS_FLOOR_SKIP) {
        ss_wr(SV_ss_floor_flags, flags & ~SS_FLOOR_SKIP);
    } else {
        const u32 stage = ss_stage_entry();
        // The order matters: the stage's routine writes table A's start, the pair is derived from
        // it, and table B's routine may then build on table A.
        ss_call(mem_r32(ss_at(ST_ss_floor_param_a, stage)), data);
        ss_floor_write_pair(ST_ss_rot_a.addr);
        ss_floor_turn(ST_ss_rot_a.addr, data, SS_FLOOR_TURN_A);
        ss_call(mem_r32(ss_at(ST_ss_floor_param_b, stage)), data);
    }
    // The counters below run even when the floor is skipped, since they are not part of the
    // tables.
    s16 t = ss_rd(SV_ss_time_word);
    if (t != 0) ss_wr(SV_ss_time_word, static_cast<s16>(t - 1));
    u32 lock = ss_rd(SV_ss_spring_lock);
    if (lock != 0) ss_wr(SV_ss_spring_lock, lock - 1);
    // The fog cycle moves on only in ticks of kind 0.
    if (ss_rd(SV_ss_tick_kind) != 0) return;
    ss_fog_cycle();
}

// --- Colour fades --------------------------------------------------------------------------------

namespace {

constexpr u16 SS_ENABLE_ALL = 0x007F;
constexpr u16 SS_ENABLE_FADER = 0x0011;
constexpr u8 SS_FADE_IN = 1;
constexpr u8 SS_FADE_OUT = 255;
constexpr s16 SS_WHITE = 255;

// The fader's data.
constexpr u32 FADER_START = 0;   // s16 at +0, +4, +8
// Starts and targets alternate, so one channel's pair is 4 bytes from the next.
constexpr u32 FADER_TARGET = 2;  // s16 at +2, +6, +10
// Counts down while the step counts up, so the two weights in Ss_ObjFader always add up to their
// starting sum.
constexpr u32 FADER_WEIGHT = 12; // u16
constexpr u32 FADER_STEP = 14;   // u16
constexpr u32 FADER_SPEED = 16;  // s32

// The whole-picture fade's level.
constexpr u32 FADE_LEVEL = 0;

constexpr u32 SS_FADE_LOG = 16;
ss_fade_call s_fade_log[SS_FADE_LOG];
// Counts every logged call; the remainder by the log's size gives the entry to overwrite.
u32 s_fade_calls;

s16 ss_offset_a(u32 ch) {
    return mem_rs16(SS_COLOUR_A + 2 * ch);
}
void ss_set_offset_a(u32 ch, s32 v) {
    ss_w16(SS_COLOUR_A + 2 * ch, static_cast<u16>(v));
}
void ss_set_offsets_a(s32 v) {
    for (u32 ch = 0; ch < 3; ch++) ss_set_offset_a(ch, v);
}

void ss_whole_fade_start(u8 state, u32 routine) {
    // Fade objects compare this state with their own on each run, so a fade still running in the
    // other direction deletes itself.
    ss_wr(SV_ss_fade_state, state);
    u32 data = ss_obj_create(ss_run_list(1), routine);
    ss_w16(data + FADE_LEVEL, 0);
    ss_w16(SS_COLOUR_ENABLE, SS_ENABLE_ALL);
    ss_w16(SS_COLOUR_SELECT, 0);
}

} // namespace

// Logs the call and sets the fader's enable bits, then leaves the rest to Ss_FadeStartKeepEnable,
// which does not touch the enable register.
u32 Ss_FadeStart(s32 r, s32 g, s32 b, s32 speed) {
    s_fade_log[s_fade_calls % SS_FADE_LOG] = {r, g, b, static_cast<u32>(speed)};
    s_fade_calls++;
    ss_w16(SS_COLOUR_ENABLE, SS_ENABLE_FADER);
    return Ss_FadeStartKeepEnable(r, g, b, speed);
}

u32 Ss_FadeStartKeepEnable(s32 r, s32 g, s32 b, s32 speed) {
    ss_w16(SS_COLOUR_SELECT, 0);
    u32 data = ss_Obj_Alloc(ss_run_list(2), nullptr) + SS_OBJ_DATA;
    ss_w16(data + FADER_TARGET, static_cast<u16>(r));
    ss_w16(data + FADER_TARGET + 4, static_cast<u16>(g));
    ss_w16(data + FADER_TARGET + 8, static_cast<u16>(b));
    ss_w32(data + FADER_SPEED, static_cast<u32>(speed));
    // Kept in 16 bits as on the console: speeds of 16 and more start from 0.
    u16 w = speed > 0 && speed < 32 ? static_cast<u16>(1u << speed) : 0;
    ss_w16(data + FADER_WEIGHT, w);
    ss_w16(data + FADER_STEP, 0);
    // The starting colours are not read here but in Ss_ObjFaderInit, once the fader gets its turn,
    // so a waiting fade begins from whatever the one before it left.
    ss_w32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_ObjFaderInit);
    return data;
}

void Ss_ObjFaderInit(u32 data) {
    u32 flags = ss_rd(SV_ss_floor_flags);
    // One fader works at a time. While another holds the lock this routine stays installed and
    // tries again on its next run.
    if (flags & SS_FADER_LOCK) return;
    ss_wr(SV_ss_floor_flags, flags | SS_FADER_LOCK);
    for (u32 ch = 0; ch < 3; ch++)
        ss_w16(data + FADER_START + 4 * ch, static_cast<u16>(ss_offset_a(ch)));
    ss_w32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_ObjFader);
    // The first step is made in the same run, so taking the lock costs no extra tick.
    Ss_ObjFader(data);
}

// Blends start and target with weights adding up to 1 << speed. At speed 4 from 0 to 160, the
// first run has weights 15 and 1 and gives 10, and the sixteenth writes 160 itself.
void Ss_ObjFader(u32 data) {
    u16 k = static_cast<u16>(mem_r16(data + FADER_STEP) + 1);
    ss_w16(data + FADER_STEP, k);
    u16 w = mem_r16(data + FADER_WEIGHT);
    // The last step stores the target directly, so no rounding remains, and frees the lock before
    // the object goes. Without that release a waiting fader would never start.
    if (w == 1) {
        for (u32 ch = 0; ch < 3; ch++) ss_set_offset_a(ch, mem_rs16(data + FADER_TARGET + 4 * ch));
        ss_wr(SV_ss_floor_flags, ss_rd(SV_ss_floor_flags) & ~SS_FADER_LOCK);
        ss_Obj_Delete(data);
        return;
    }
    w = static_cast<u16>(w - 1);
    ss_w16(data + FADER_WEIGHT, w);
    s32 speed = mem_rs32(data + FADER_SPEED);
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined in C++, so other
    // speeds use 31.
    s32 shift = speed >= 1 && speed <= 31 ? speed : 31;
    s32 sw = static_cast<s16>(w), sk = static_cast<s16>(k);
    for (u32 ch = 0; ch < 3; ch++) {
        s32 start = mem_rs16(data + FADER_START + 4 * ch);
        s32 target = mem_rs16(data + FADER_TARGET + 4 * ch);
        ss_set_offset_a(ch, (start * sw + target * sk) >> shift);
    }
}

void Ss_ResetColourOffsets(void) {
    // State 0 matches neither fade, so a whole-picture fade still running deletes itself on its
    // next run and leaves the offsets alone.
    ss_wr(SV_ss_fade_state, 0);
    ss_w16(SS_COLOUR_ENABLE, SS_ENABLE_ALL);
    ss_w16(SS_COLOUR_SELECT, 0);
    for (u32 ch = 0; ch < 3; ch++) {
        ss_w16(SS_COLOUR_A + 2 * ch, static_cast<u16>(SS_WHITE));
        ss_w16(SS_COLOUR_B + 2 * ch, static_cast<u16>(SS_WHITE));
    }
}

void ss_fade_in_start(void) {
    ss_whole_fade_start(SS_FADE_IN, SS_ADDR_Ss_FadeInObject);
}

void ss_fade_out_start(void) {
    ss_whole_fade_start(SS_FADE_OUT, SS_ADDR_Ss_FadeOutObject);
}

// Red falls by 6 a run, green and blue by 8, until red reaches 0 or the level passes 254.
void Ss_FadeInObject(u32 data) {
    if (ss_rd(SV_ss_fade_state) != SS_FADE_IN) {
        ss_Obj_Delete(data);
        return;
    }
    s32 red = ss_offset_a(0);
    u16 level = mem_r16(data + FADE_LEVEL);
    // From 255 the level ends the fade first: 32 steps leave red at 63, green and blue at -1 and
    // the level at 256, and the next run sets the three to 0.
    if (red > 0 && level <= 254) {
        ss_w16(data + FADE_LEVEL, static_cast<u16>(level + 8));
        s32 r = red - 6;
        ss_set_offset_a(0, r > SS_WHITE ? SS_WHITE : r);
        ss_set_offset_a(1, ss_offset_a(1) - 8);
        ss_set_offset_a(2, ss_offset_a(2) - 8);
        return;
    }
    ss_set_offsets_a(0);
    // Cleared only by the fade that reached its end; one that was replaced leaves the new state in
    // place.
    ss_wr(SV_ss_fade_state, 0);
    ss_Obj_Delete(data);
}

// Red rises by 10 a run, green and blue by 8, until red passes 254 or the level passes 255.
void Ss_FadeOutObject(u32 data) {
    if (ss_rd(SV_ss_fade_state) != SS_FADE_OUT) {
        ss_Obj_Delete(data);
        return;
    }
    s32 red = ss_offset_a(0);
    u16 level = mem_r16(data + FADE_LEVEL);
    // From 0 red ends the fade first: 26 steps bring it to 255 by the clamp while green and blue
    // stand at 208, and the next run sets the three to 255.
    if (red <= 254 && level <= 255) {
        ss_w16(data + FADE_LEVEL, static_cast<u16>(level + 8));
        s32 r = red + 10;
        ss_set_offset_a(0, r > SS_WHITE ? SS_WHITE : r);
        ss_set_offset_a(1, ss_offset_a(1) + 8);
        ss_set_offset_a(2, ss_offset_a(2) + 8);
        return;
    }
    // The state is left at SS_FADE_OUT here, whereas the fade in returns it to 0.
    ss_set_offsets_a(SS_WHITE);
    ss_Obj_Delete(data);
}

namespace {

// Whether a fog row block's 256 bytes lie inside the rows' table.
bool fog_block_in_rows(u32 block) {
    // Both addresses are masked the same way before they are compared. The upper bound is the
    // start of the table's last entry, not its end, so that a block beginning there still fits.
    const u32 first = ST_ss_fog_rows.addr & MEM_MASK;
    const u32 last = first + (ST_ss_fog_rows.count - 1) * ST_ss_fog_rows.size;
    const u32 b = block & MEM_MASK;
    return b >= first && b <= last;
}

} // namespace

void ss_bg_build_fog_rows(void) {
    const u32 colour = ss_at(ST_ss_fog_colours, ss_stage_entry());
    // Unlike the console, the walk reads no further than the list's own entries and builds
    // only blocks inside the rows' table: a list without its 0 went on to take the send list
    // and then the rows' colours as blocks to write.
    for (u32 k = 0; k < ST_ss_fog_row_list.count; k++) {
        const u32 block = mem_r32(ss_at(ST_ss_fog_row_list, k));
        // A zero address is the list's normal end, so the warning after the loop is reached only
        // when no entry is zero.
        if (block == 0) return;
        if (fog_block_in_rows(block))
            ss_Pal_BuildFade(block, colour);
        else
            v3d_warn_once("ss-fog-block",
                          "special stage: a fog row block at %08X lies outside the fog rows; it "
                          "is not built",
                          block);
    }
    v3d_warn_once("ss-fog-list",
                  "special stage: the fog rows' list has no end within its %u entries; no more "
                  "blocks are built",
                  ST_ss_fog_row_list.count);
}

u32 ss_fade_calls_for_test(ss_fade_call *out, u32 max) {
    // Copies the newest calls, oldest first. After 20 calls 16 are kept and the copy starts at
    // entry 4. The result is the total number of calls, which may be more than was copied.
    const u32 kept = s_fade_calls < SS_FADE_LOG ? s_fade_calls : SS_FADE_LOG;
    for (u32 i = 0; i < kept && i < max; i++)
        out[i] = s_fade_log[(s_fade_calls - kept + i) % SS_FADE_LOG];
    return s_fade_calls;
}

void ss_fade_calls_reset_for_test(void) {
    // Resetting the count is enough, because the number of kept entries is worked out from it.
    s_fade_calls = 0;
}
