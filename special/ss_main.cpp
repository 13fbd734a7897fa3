// The special stage's runner: start-up, the main loop over the stage program's mode table,
// its two exits, the mode machine with its normal and paused frames, its music calls up,
// and the loads of the stage's disc files and sound set.
#include "special/special.h"
#include "special/ss_camera.h"
#include "special/ss_coursetab.h"
#include "special/ss_frames.h"
#include "special/ss_hw.h"
#include "special/ss_image.h"
#include "special/ss_pad.h"
#include "special/ss_partner.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "sound/snd_lib.h"
#include "video/render.h"

#include <cstdio>
#include <cstring>

int ss_trace;

namespace {

constexpr u8 SS_LIST_READY = 0xFF;
constexpr u8 SS_RESULT_WON = 0x08; // final quota met
constexpr u8 SS_RESULT_FINAL_MISSED = 0x04;
constexpr int SS_START_WAITS = 7;
constexpr u8 SS_WARMUP_FRAMES = 59; // the count above which warm-up and wind-down end
constexpr int SS_MUSIC_TRACK = 19;
constexpr int SS_MUSIC_MIN_TRACKS = 18;
constexpr int SS_REPEAT_FOREVER = 15;

void (*s_pass_hook)(void);

// ---- Stage files ------------------------------------------------------------------------

// The background file's number by stage.
const int k_bg_file[7] = {1, 1, 4, 4, 3, 3, 2};

// One file of the stage or its sound set: where it goes and the most that fits there.
// Unlike the console, a file longer than its place is cut there (with one warning): whole it
// would run into the game's saved state, the hand-over block, SPE VRAM past the patterns or
// past the end of high work RAM.
struct ss_file {
    const char *fmt; // name format, %d the number (or none)
    u32 addr;
    u32 max;
};
// The sound files are staged from SS_IMAGE_START, before the stage program's image is laid.
constexpr u32 SS_SOUND_MAP = 0x06048000u;
constexpr u32 SS_DRIVER_LEN = 0x5FE0u;
constexpr u16 SS_MAP_SIZE = 0x002A;
const ss_file k_course_files[4] = {
    {"COURSE%d.BIN", ST_ss_lwram_course.addr, 0x7000u},
    {"SDRDAT%d.BIN", ST_ss_course_nodes.addr, 0x1000u},
    {"RD%dSCR.BIN", ST_ss_screen_file.addr, 0xC8000u},
    {"RD%d.BIN", 0x25C0D040u, 0x72FC0u},
};
// The sound files are staged in high work RAM, which the stage's data image and work RAM
// replace afterwards: each may fill the room up to its end, whatever the hand-over length.
constexpr u32 SS_STAGING_END = MEM_HWRAM + MEM_HWRAM_SIZE;
const ss_file k_driver_file = {"BONDRVS.TSK", SS_IMAGE_START, SS_STAGING_END - SS_IMAGE_START};
const ss_file k_map_file = {"BONUSMAP.BIN", SS_SOUND_MAP, SS_STAGING_END - SS_SOUND_MAP};
// The banks, each handed to the sound chip with its fixed length, type and id.
struct ss_bank {
    const char *name;
    u32 len;
    u32 type;
    u32 id;
};
const ss_bank k_banks[4] = {
    {"BONUSBNK", 1430u, 1, 0},
    {"BTESTTON.BIN", 261630u, 0, 0},
    {"BONUST1.BIN", 61346u, 0, 1},
    {"BONUSDSP.EXB", 1344u, 2, 0},
};

// The sound start record, taken from the port heap once per process and rewritten at each
// load. Unlike the console, which took a new block at every load and never freed it.
u32 s_sound_record;

// Loads BONUS/<name> at addr, at most max bytes; 1 when it was read.
int load_file(const char *name, u32 addr, u32 max) {
    char path[48];
    std::snprintf(path, sizeof path, "BONUS/%s", name);
    u32 n = disc_load_to_image(path, addr, 0, max);
    if (n == 0) {
        v3d_log("special stage: %s is missing on the disc", path);
        return 0;
    }
    s64 size = disc_file_size(path);
    if (size > static_cast<s64>(max)) {
        char key[64];
        std::snprintf(key, sizeof key, "ss-long:%s", path);
        v3d_warn_once(key, "special stage: %s is longer than its place", path);
    }
    return 1;
}

int load_numbered(const ss_file &f, int number) {
    char name[24];
    std::snprintf(name, sizeof name, f.fmt, number);
    return load_file(name, f.addr, f.max);
}

// ---- Frames -----------------------------------------------------------------------------

void normal_frame(void) {
    ss_frame_start_wrap();
    ss_frames_framed = 1;
    ss_frames_pre_pass();
    SS_FrameTick();
    ss_Vbl_WaitFrame();
    ss_wr(SV_ss_tick_kind, 1);
    ss_frames_pre_pass();
    SS_FrameTick();
    ss_frame_end_wrap();
    ss_frames_post_draw();
    ss_Vbl_WaitFrame();
}

// The list of the last picture, with the overlay drawn into it when the pause began, is sent
// again.
void paused_frame(void) {
    ss_frames_framed = 0;
    ss_frames_pre_pass();
    SS_FrameTick();
    ss_Vbl_WaitFrame();
    ss_wr(SV_ss_tick_kind, 1);
    ss_frames_pre_pass();
    SS_FrameTick();
    ss_wr(SV_ss_list_ready, SS_LIST_READY);
    ss_Vbl_WaitFrame();
}

// Counts a waiting sub-mode's frames: 1 once the count was above 59 (and is 0 again).
int count_done(void) {
    u8 n = ss_rd(SV_ss_submode_count);
    ss_wr(SV_ss_submode_count, static_cast<u8>(n + 1));
    if (n <= SS_WARMUP_FRAMES) return 0;
    ss_wr(SV_ss_submode_count, 0);
    return 1;
}

void submode_create(void) {
    ss_Rand_Seed();
    ss_render_setup();
    ss_camera_create();
    ss_player_create();
    ss_light_create();
    Ss_CreateFloor();
    ss_CourseObjects_Init();
    ss_Checkpoints_Init();
    Ss_SpawnPartner();
    ss_wr(SV_ss_submode, 2);
}

// ---- Exits ------------------------------------------------------------------------------

void log_over(const char *how, const ss_result *r) {
    v3d_log("special stage: over: %s, won %d, rings %d, frames %d", how, r->won,
            be16_load(r->rings_be), be16_load(r->frames_be));
}

int finish_exit(ss_result *out) {
    const u32 rc = ST_ss_result_copy.addr;
    ss_w8(rc + 0, ss_rd(SV_ss_prize));
    ss_w8(rc + 1, static_cast<u8>(ss_rd(SV_ss_stage_no)));
    ss_w8(rc + 2, ss_rd(SV_ss_partner));
    ss_w8(rc + 3, (ss_rd(SV_ss_result_flags) & SS_RESULT_WON) ? 1 : 0);
    ss_w16(rc + 4, ss_rd(SV_ss_rings));
    ss_w16(rc + 6, static_cast<u16>(ss_rd(SV_ss_vblank_count)));
    ss_frames_end();
    ss_hw_remove_vblank();
    cdda_stop();
    mem_read(out, rc, sizeof *out);
    log_over("finished", out);
    return 1;
}

int abandon_exit(const ss_result *out) {
    ss_frames_end();
    ss_hw_remove_vblank();
    cdda_stop();
    log_over("aborted", out);
    return 0;
}

} // namespace

// ---- Hooks --------------------------------------------------------------------------------

void ss_hook_music_pause(int on) {
    if (!ss_replaying) ss_up_music_pause(on);
}

int ss_hook_goal_jingle(int kind) {
    if (ss_replaying) return 0;
    int flag = (ss_rd(SV_ss_result_flags) & SS_RESULT_FINAL_MISSED) ? 0 : 1;
    return ss_up_goal_jingle(kind, static_cast<s8>(ss_rd(SV_ss_prize)), flag);
}

// ---- Files ----------------------------------------------------------------------------------

int ss_bonus_load_course(int stage) {
    int n = stage + 1;
    int k = stage >= 0 && stage < 7 ? k_bg_file[stage] : 0;
    int ok = 1;
    ok &= load_numbered(k_course_files[0], n);
    ok &= load_numbered(k_course_files[1], n);
    ok &= load_numbered(k_course_files[2], k);
    ok &= load_numbered(k_course_files[3], n);
    return ok;
}

int ss_bonus_load_sound(int flag) {
    if (!s_sound_record) s_sound_record = mem_port_alloc(16);
    int ok = 1;
    ok &= load_file(k_driver_file.fmt, k_driver_file.addr, k_driver_file.max);
    ok &= load_file(k_map_file.fmt, k_map_file.addr, k_map_file.max);
    const u32 rec = s_sound_record;
    mem_fill(rec, 0, 16);
    mem_w32(rec + 0, SS_IMAGE_START);
    mem_w16(rec + 4, static_cast<u16>(SS_DRIVER_LEN));
    mem_w32(rec + 8, SS_SOUND_MAP);
    mem_w16(rec + 12, SS_MAP_SIZE);
    SND_Init(rec);
    SND_ChgMap(0);
    for (const ss_bank &b : k_banks) {
        ok &= load_file(b.name, SS_IMAGE_START, SS_STAGING_END - SS_IMAGE_START);
        SND_MoveData(SS_IMAGE_START, b.len, b.type, b.id);
    }
    SND_ChgEfct(0);
    SND_ChgMix(0, 0);
    SND_SetTlVl(15);
    if (flag) {
        SND_SetCdDaLev(127, 127);
        SND_SetCdDaPan(static_cast<u32>(-7), 7);
    }
    return ok;
}

int ss_load_sound(void) {
    return ss_bonus_load_sound(0);
}

int ss_load_stage(int stage) {
    ss_data_install();
    return ss_bonus_load_course(stage);
}

// ---- Modes ----------------------------------------------------------------------------------

void Ss_Mode0Start(void) {
    ss_wr(SV_ss_mode, 1);
    ss_wr(SV_ss_submode, 0);
}

int Ss_Mode1Main(void) {
    // Begins only once a blank without a picture change has passed since the last change.
    while (ss_rd(SV_ss_vbl_phase) == 0) ss_Vbl_WaitFrame();
    ss_wr(SV_ss_tick_kind, 0);
    switch (ss_rd(SV_ss_submode)) {
    case 0: // fade in: no tick runs
        Ss_ResetColourOffsets();
        ss_fade_in_start();
        ss_wr(SV_ss_submode, 1);
        ss_wr(SV_ss_submode_count, 0);
        ss_wr(SV_ss_pause_lock, 1);
        ss_wr(SV_ss_overlay_on, 1);
        ss_Vbl_WaitFrame();
        return 1;
    case 1: // create, then the warm-up's step in the same call
        submode_create();
        [[fallthrough]];
    case 2: // warm-up
        if (count_done()) {
            ss_wr(SV_ss_submode, 3);
            ss_wr(SV_ss_pause_lock, 0);
        }
        normal_frame();
        return 1;
    case 3: // play
        if (ss_StageOver_Test()) {
            ss_wr(SV_ss_submode_count, 0);
            ss_wr(SV_ss_submode, 4);
            ss_wr(SV_ss_pause_lock, 1);
            ss_fade_out_start();
        }
        if (ss_rd(SV_ss_pause_state) == 1)
            paused_frame();
        else
            normal_frame();
        return 1;
    case 4: // wind-down
        if (count_done()) ss_wr(SV_ss_submode, 6);
        normal_frame();
        return 1;
    case 5: // restart (no routine of the stage program asks for it)
        Ss_ResetColourOffsets();
        ss_Vbl_WaitFrame();
        SS_Restart();
        ss_wr(SV_ss_submode, 0);
        ss_Vbl_WaitFrame();
        return 1;
    case 6: // end
        Ss_ResetColourOffsets();
        ss_Vbl_WaitFrame();
        ss_Vbl_WaitFrame();
        SS_Shutdown();
        return 0;
    default: ss_Vbl_WaitFrame(); return 1;
    }
}

void Ss_CallDrawOverlay9F(void) {
    ss_call(SS_ADDR_DrawOverlay9F, 0);
}

// ---- The run ----------------------------------------------------------------------------------

int ss_special_stage_run(int partner, u32 stage, int prize, ss_result *out) {
    std::memset(out, 0, sizeof *out);
    if (platform_arg("ss-trace")) ss_trace = 1;
    if (stage > 6) {
        v3d_log("special stage: no stage %d", static_cast<int>(stage));
        return 1;
    }
    if (!ss_image_find()) {
        // Without the stage program the stage counts as played and lost.
        out->prize = static_cast<u8>(prize);
        out->stage = static_cast<u8>(stage);
        out->partner = static_cast<u8>(partner);
        return 1;
    }
    ss_dispatch_init();
    // The sound set is staged through the start of the image area, which the image then
    // replaces.
    ss_bonus_load_sound(1);
    ss_data_install();
    if (!ss_bonus_load_course(static_cast<int>(stage)))
        v3d_log("special stage: stage %d: files missing, running anyway",
                static_cast<int>(stage) + 1);
    if (disc_track_count() > SS_MUSIC_MIN_TRACKS)
        cdda_play_tracks(SS_MUSIC_TRACK, SS_MUSIC_TRACK, SS_REPEAT_FOREVER);
    render_reset();
    ss_view_update();
    ss_hw_install_vblank();
    ss_frames_begin();
    v3d_log("special stage: stage %d (%s, prize %s)", static_cast<int>(stage) + 1,
            partner ? "Drummlet" : "Wexly", prize ? "life" : "emerald");
    ss_fill(ST_ss_item_list.addr, 0, SS_WORK_RAM_END - ST_ss_item_list.addr);
    ss_wr(SV_ss_prize, static_cast<u8>(prize));
    ss_wr(SV_ss_stage_no, static_cast<s8>(stage));
    ss_wr(SV_ss_partner, static_cast<u8>(partner));
    ss_wr(SV_ss_draw_flags, 0);
    SS_InitHardware(0, 1);
    ss_wr(SV_ss_pause_lock, 1);
    ss_wr(SV_ss_pause_state, 0);
    Ss_ResetColourOffsets();
    for (int i = 0; i < SS_START_WAITS; i++) ss_Vbl_WaitFrame();

    for (;;) {
        if (ss_rd(SV_ss_vbl_pad1_held) == SS_PAD_RESET_COMBO) {
            SS_Shutdown();
            return abandon_exit(out);
        }
        u8 mode = ss_rd(SV_ss_mode);
        u32 entry = mem_r32(ss_at(ST_ss_mode_table, mode));
        if (entry == SS_MODE0_START) {
            Ss_Mode0Start();
        } else if (entry == SS_MODE1_MAIN) {
            if (!Ss_Mode1Main()) return finish_exit(out);
        } else {
            v3d_log("special stage: bad mode %u", static_cast<unsigned>(mode));
            return finish_exit(out);
        }
        if (s_pass_hook) s_pass_hook();
        if (platform_should_quit() || platform_exit_to_title_pending()) return abandon_exit(out);
    }
}

void ss_main_set_pass_hook_for_test(void (*hook)(void)) {
    s_pass_hook = hook;
}
