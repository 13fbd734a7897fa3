// The wait for one displayed frame, the fatal halt, the CD-audio volume and stop steps around
// music changes, and the change of the disc directory the file loader reads from.
//
// Every routine here that waits ends in SCL_DisplayFrame and so in platform_vsync, out of
// which the runner may jump: nothing is held across those calls (the translated stack's
// records are given back before the wait).
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"

#include "disc/cdc.h"
#include "disc/gfs.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "sound/snd_lib.h"
#include "video/render.h"

namespace {

// The drive status the console's library reported for an open tray; this system never does.
constexpr u8 CDC_STAT_TRAY_OPEN = 6;
// The console vector whose routine ends the program (the CD player).

// The loader's directory table: named entries, room for 50.
constexpr u32 CD_DIR_ENTRIES = 0x0608E178u;
constexpr u32 CD_DIR_CAPACITY = 50;

// The drive status read every frame wait; an open tray calls the console's CD player.
void check_tray(void) {
    const u32 stat = xlat_sp_lower(CDC_STATUS_SIZE);
    CDC_GetCurStat(stat);
    const u8 status = mem_r8(stat + CDC_STATUS_STATUS);
    xlat_sp_raise(CDC_STATUS_SIZE);
    if (status == CDC_STAT_TRAY_OPEN) xlat_fn(mem_r32(GV_system_vector.addr))();
}

} // namespace

void G_Sys_WaitFrame(void) {
    check_tray();
    SCL_DisplayFrame();
}

void sys_wait_frames(u32 n) {
    gv_wr(GV_wait_counter, 0);
    while (gv_rd(GV_wait_counter) < n) {
        G_Sys_WaitFrame();
        gv_wr(GV_wait_counter, gv_rd(GV_wait_counter) + 1);
    }
}

void G_Kor_FatalError(u32 text) {
    char msg[64];
    mem_read_str(msg, sizeof msg, text);
    v3d_log("game: halted: %s", msg);
    // The message joins whatever the command list holds: it is neither reset nor closed.
    G_Text_PrintString(text, 0, 100);
    for (;;) G_Sys_WaitFrame();
}

void G_Snd_StopCd(void) {
    port_pel_music(6, 0);
    const u32 pos = xlat_sp_lower(CDC_POSITION_SIZE);
    mem_w32(pos + CDC_POSITION_KIND, CDC_POS_DEFAULT); // stop
    CDC_CdSeek(pos);
    xlat_sp_raise(CDC_POSITION_SIZE);
    SND_SetTlVl(0);
}

void G_Snd_VolumeFull(void) {
    if (port_region() != 2) {
        SND_SetCdDaLev(7, 7);
        SND_SetTlVl(15);
    } else if (port_mono()) {
        SND_SetCdDaLev(6, 6);
        SND_SetTlVl(13);
    } else {
        SND_SetCdDaLev(7, 7);
        SND_SetTlVl(14);
    }
    G_Sys_WaitFrame();
}

void G_Snd_VolumeOff(void) {
    SND_SetCdDaLev(0, 0);
    G_Sys_WaitFrame();
    SND_SetTlVl(0);
}

// The level falls by one every 16 frames: 7 ... 0 (6 ... 0 in mono), the last step 15 frames.
void G_Snd_FadeOutCd(void) {
    port_pel_music(7, 0);
    for (u32 n = port_mono() ? 96 : 112; n != 0; n--) {
        SND_SetCdDaLev(n >> 4, n >> 4);
        G_Sys_WaitFrame();
    }
    SND_SetTlVl(0);
    G_Snd_PauseCd();
}

s32 G_Cd_ChangeDir(u32 name) {
    const s32 id = GFS_NameToId(name);
    mem_w32(GT_cd_dir_table.addr + GFS_DIR_TABLE_KIND, 1);
    mem_w32(GT_cd_dir_table.addr + GFS_DIR_TABLE_CAPACITY, CD_DIR_CAPACITY);
    mem_w32(GT_cd_dir_table.addr + GFS_DIR_TABLE_ENTRIES, CD_DIR_ENTRIES);
    // A name not found gives -9, with which both calls report their own errors.
    GFS_LoadDir(id, GT_cd_dir_table.addr);
    return GFS_SetDir(GT_cd_dir_table.addr);
}
