// The game's CD music: tracks played once or looping, jingles and mutes over the zone music
// with the return to the zone track where it was left, pause and resume around the pause
// screen, and the per-frame step that fades the music back in. The JP release keeps its own
// rules: its jingle state is the port's flag and a zone track comes back from its start.
#include "game/runtime/runtime.h"

#include "disc/cdc.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/regs.h"
#include "sound/snd_lib.h"

namespace {

constexpr u32 CDC_PLAY_SIZE = 20; // a cdc_play_request as the game keeps it on its stack

// The play modes the game uses.
constexpr u8 MODE_ONCE = 0;
constexpr u8 MODE_LOOP = 15;
constexpr u8 MODE_KEEP = 0xFF;
constexpr u8 INDEX_TRACK_END = 99;

constexpr u8 CDC_STAT_PAUSE = 1;
// Zone tracks are 1 to 20; the jingles come after them.
constexpr u8 LAST_ZONE_TRACK = 20;
constexpr s32 MUTE_FRAMES = 180;
constexpr s32 JINGLE_PLAYING = -1;

int jp(void) {
    return port_region() == 2;
}

// A play request from the track's index to its end; only the bytes the drive reads are
// written.
void put_track_request(u32 req, u32 track, u32 index, u8 mode) {
    const u32 start = req + CDC_PLAY_START, end = req + CDC_PLAY_END;
    mem_w32(start + CDC_POSITION_KIND, CDC_POS_TRACK);
    mem_w8(start + CDC_POSITION_TRACK, u8(track));
    mem_w8(start + CDC_POSITION_INDEX, u8(index));
    mem_w32(end + CDC_POSITION_KIND, CDC_POS_TRACK);
    mem_w8(end + CDC_POSITION_TRACK, u8(track));
    mem_w8(end + CDC_POSITION_INDEX, INDEX_TRACK_END);
    mem_w8(req + CDC_PLAY_MODE, mode);
}

// The request that plays on from where the drive is, keeping range and repeats.
void put_keep_request(u32 req) {
    mem_w32(req + CDC_PLAY_START + CDC_POSITION_KIND, CDC_POS_KEEP);
    mem_w32(req + CDC_PLAY_END + CDC_POSITION_KIND, CDC_POS_KEEP);
    mem_w8(req + CDC_PLAY_MODE, MODE_KEEP);
}

// Track played from the index with the translated stack's request record.
void play_track(u32 track, u32 index, u8 mode) {
    const u32 req = xlat_sp_lower(CDC_PLAY_SIZE);
    put_track_request(req, track, index, mode);
    port_pel_music(1, s32(track));
    CDC_CdPlay(req);
    xlat_sp_raise(CDC_PLAY_SIZE);
    if (!jp()) SND_SetCdDaLev(7, 7);
    G_Snd_VolumeFull();
}

} // namespace

void G_Cd_PlayTrackOnce(u32 track, u32 index) {
    play_track(track, index, MODE_ONCE);
}

void G_Cd_PlayTrackLoop(u32 track, u32 index) {
    play_track(track, index, MODE_LOOP);
}

void G_Cd_PlayTrackLoopAlt(u32 track) {
    const u32 req = gv_rd(GV_cd_play_ptr);
    put_track_request(req, track, 0, MODE_LOOP);
    CDC_CdPlay(req);
    SND_SetTlVl(15);
}

void G_Cd_PlayMusicTrack(u32 track) {
    port_pel_music(2, s32(track));
    const u32 stat = xlat_sp_lower(CDC_STATUS_SIZE);
    CDC_GetCurStat(stat);
    // The zone position is kept unless a jingle track is playing (or, outside JP, a mute is
    // still counting): a jingle over a jingle comes back to the first zone position.
    if ((gv_rd(GV_music_countdown) <= 0 || jp()) &&
        mem_r8(stat + CDC_STATUS_TRACK) <= LAST_ZONE_TRACK)
        CDC_GetCurStat(GT_cd_saved_status.addr);
    xlat_sp_raise(CDC_STATUS_SIZE);

    if (track != 0) {
        const u32 req = gv_rd(GV_cd_play_ptr);
        put_track_request(req, track, 0, MODE_ONCE);
        CDC_CdPlay(req);
        if (jp()) {
            port_set_cd_jingle(1);
            gv_wr(GV_music_level, 63);
        } else {
            gv_wr(GV_music_countdown, JINGLE_PLAYING);
        }
    } else if (jp()) {
        // The JP mute only holds the level at 0; the drive plays on.
        gv_wr(GV_music_countdown, MUTE_FRAMES);
        gv_wr(GV_music_level, 0);
    } else {
        const u32 pos = gv_rd(GV_cd_seek_ptr);
        mem_w32(pos + CDC_POSITION_KIND, CDC_POS_KEEP);
        CDC_CdSeek(pos);
        gv_wr(GV_music_countdown, MUTE_FRAMES);
    }
}

void G_Cd_UpdateMusic(void) {
    if (jp()) {
        if (port_cd_jingle() && G_Cd_IsPaused()) {
            port_set_cd_jingle(0);
            gv_wr(GV_music_level, 0);
            G_Cd_ResumeSavedMusic();
        }
        const s32 countdown = gv_rd(GV_music_countdown);
        if (countdown == 0) {
            if (gv_rd(GV_music_level) <= 62) gv_wr(GV_music_level, gv_rd(GV_music_level) + 1);
            G_Cd_SetMusicLevel(u32(gv_rd(GV_music_level)));
        } else if (countdown > 0) {
            gv_wr(GV_music_level, 0);
            gv_wr(GV_music_countdown, countdown - 1);
            G_Cd_SetMusicLevel(0);
        } else {
            G_Cd_SetMusicLevel(u32(gv_rd(GV_music_level)));
        }
        return;
    }
    // The once-played jingle has ended when the drive pauses at its end.
    if (gv_rd(GV_music_countdown) == JINGLE_PLAYING && G_Cd_IsPaused()) {
        G_Cd_SetMusicLevel(u32(gv_rd(GV_music_level)));
        gv_wr(GV_music_countdown, 0);
        gv_wr(GV_music_level, 0);
        G_Cd_ResumeSavedMusic();
    }
    if (gv_rd(GV_music_countdown) == 0 && gv_rd(GV_music_level) <= 63) {
        gv_wr(GV_music_level, gv_rd(GV_music_level) + 1);
        G_Cd_SetMusicLevel(u32(gv_rd(GV_music_level)));
    }
    const s32 countdown = gv_rd(GV_music_countdown);
    if (countdown > 0) {
        gv_wr(GV_music_countdown, countdown - 1);
        if (countdown == 1) {
            gv_wr(GV_music_level, 0);
            // Unlike the console, whose drive took longer than a frame to play again after the
            // seek, the level is set to 0 first: the track starts at once here and would
            // otherwise play its first frame at the level from before the mute.
            G_Cd_SetMusicLevel(0);
            G_Cd_ResumeSavedMusic();
        }
    }
}

void G_Cd_ResumeSavedMusic(void) {
    const u32 saved = GT_cd_saved_status.addr;
    const u8 t = mem_r8(saved + CDC_STATUS_TRACK);
    port_pel_music(3, t);
    const u32 req = gv_rd(GV_cd_play_ptr);
    put_track_request(req, t, 0, MODE_LOOP);
    CDC_CdPlay(req);
    if (jp()) return; // the track starts again from its beginning
    // Elsewhere the track goes on from the saved position and keeps looping.
    const u32 pos = gv_rd(GV_cd_seek_ptr);
    mem_w32(pos + CDC_POSITION_KIND, CDC_POS_FAD);
    mem_w32(pos + CDC_POSITION_FAD, mem_r32(saved + CDC_STATUS_FAD));
    CDC_CdSeek(pos);
    put_keep_request(req);
    CDC_CdPlay(req);
}

void G_Snd_PauseCd(void) {
    port_pel_music(4, 0);
    const u32 pos = gv_rd(GV_cd_pause_ptr);
    mem_w32(pos + CDC_POSITION_KIND, CDC_POS_KEEP);
    CDC_CdSeek(pos);
}

void G_Snd_ResumeCd(void) {
    port_pel_music(5, 0);
    const u32 req = gv_rd(GV_cd_resume_ptr);
    put_keep_request(req);
    CDC_CdPlay(req);
}

// Levels 0-63 give CD-audio levels 0-7; anything else (64, or negative as unsigned) is ignored.
void G_Cd_SetMusicLevel(u32 level) {
    if (level <= 63) SND_SetCdDaLev(level >> 3, level >> 3);
}

u32 G_Cd_IsPaused(void) {
    const u32 stat = xlat_sp_lower(CDC_STATUS_SIZE);
    CDC_GetCurStat(stat);
    const u32 paused = mem_r8(stat + CDC_STATUS_STATUS) == CDC_STAT_PAUSE;
    xlat_sp_raise(CDC_STATUS_SIZE);
    return paused;
}

// Program change on channel 1 of player 2, then note 68 at velocity 127.
void G_Snd_TestTone(u32 program) {
    SND_CtrlDirMidi(2, 0, 4, 1, program, 0);
    SND_CtrlDirMidi(2, 0, 1, 1, 68, 127);
}

void G_Snd_TestTonesAndHalt(void) {
    xlat_sp_lower(20);
    for (u32 program = 0; program < 3; program++) {
        SND_CtrlDirMidi(2, 0, 4, 1, program, 0);
        SND_CtrlDirMidi(2, 0, 1, 1, 68, 127);
        SND_CtrlDirMidi(2, 0, 0, 1, 68, 0);
    }
    // Unlike the console, which stays in a loop without frame waits after the notes (and so
    // hangs), this returns and gives its stack block back.
    xlat_sp_raise(20);
}
