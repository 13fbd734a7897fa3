// The console library's CD calls (CDC_*): play requests, seeks and the drive status, read from
// and written to console-memory records and served by the CD-audio player.
#include "disc/cdc.h"

#include "disc/cdda.h"
#include "disc/disc_local.h"
#include "host/log.h"
#include "host/mem.h"

namespace {

struct cdc_pos {
    u32 kind;
    u32 fad;
    int track;
    int index;
};

cdc_pos read_pos(u32 addr) {
    cdc_pos p = {mem_r32(addr + CDC_POSITION_KIND), 0, 0, 0};
    if (p.kind == CDC_POS_FAD) {
        p.fad = mem_r32(addr + CDC_POSITION_FAD) & 0x7FFFFFu;
    } else if (p.kind == CDC_POS_TRACK) {
        p.track = mem_r8(addr + CDC_POSITION_TRACK);
        p.index = mem_r8(addr + CDC_POSITION_INDEX);
        if (p.track == 0 && p.index == 0) p.kind = CDC_POS_DEFAULT;
    } else if (p.kind != CDC_POS_KEEP) {
        p.kind = CDC_POS_DEFAULT;
    }
    return p;
}

// The track of a track-and-index position, kept inside the disc's tracks.
int clamp_track(int t) {
    if (t == 0) t = 1;
    int last = disc_track_count();
    if (t > last) t = last;
    return t;
}

// The FAD of index i (2 or more) of track t, or its start with a warning when it has none.
u32 index_or_start(int t, int i) {
    u32 f = disc_track_index_fad(t, i);
    if (f) return f;
    v3d_warn_once("cdc-index", "CDC: track %d has no index %d; playing from its start", t, i);
    return disc_track_start_fad(t);
}

u32 track_pos_fad(const cdc_pos &p) {
    int t = clamp_track(p.track);
    return p.index >= 2 ? index_or_start(t, p.index) : disc_track_start_fad(t);
}

} // namespace

void CDC_CdPlay(u32 req) {
    if (!g_disc_img) return;
    cdc_pos from = read_pos(req + CDC_PLAY_START);
    cdc_pos to = read_pos(req + CDC_PLAY_END);
    u8 mode = mem_r8(req + CDC_PLAY_MODE);
    s32 start = -1;
    switch (from.kind) {
    case CDC_POS_FAD: start = static_cast<s32>(from.fad); break;
    case CDC_POS_TRACK: start = static_cast<s32>(track_pos_fad(from)); break;
    case CDC_POS_KEEP: start = -1; break;
    default: start = static_cast<s32>(disc_track_start_fad(1)); break;
    }
    s32 end = -1;
    switch (to.kind) {
    case CDC_POS_FAD: {
        // A length from the start, or from the current range start when that is kept.
        u32 base = static_cast<u32>(start);
        if (start == -1) {
            cdda_status st;
            cdda_get_status(&st);
            base = st.range_start_fad;
        }
        end = static_cast<s32>(base + to.fad);
        break;
    }
    case CDC_POS_TRACK: {
        int t = clamp_track(to.track);
        int i = to.index;
        // The range ends where index i ends: at index i + 1, else at the track's end.
        u32 f = i <= 0 ? disc_track_index_fad(t, 2) : i < 99 ? disc_track_index_fad(t, i + 1) : 0;
        end = static_cast<s32>(f ? f : disc_track_end_fad(t));
        break;
    }
    case CDC_POS_KEEP: end = -1; break;
    default: end = static_cast<s32>(disc_leadout_fad()); break;
    }
    int repeat;
    if ((mode & 0x7F) == 0x7F) {
        repeat = -1;
    } else if (mode & 0x70) {
        repeat = 15;
    } else {
        repeat = mode & 0x0F;
    }
    cdda_play(start, end, repeat, (mode >> 7) & 1);
}

void CDC_CdSeek(u32 pos) {
    if (!g_disc_img) return;
    cdc_pos p = read_pos(pos);
    switch (p.kind) {
    case CDC_POS_FAD: cdda_seek(static_cast<s32>(p.fad)); break;
    case CDC_POS_TRACK: cdda_seek(static_cast<s32>(track_pos_fad(p))); break;
    case CDC_POS_KEEP: cdda_seek(-1); break;
    default: cdda_stop(); break;
    }
}

void CDC_GetCurStat(u32 stat) {
    cdda_status st;
    cdda_get_status(&st);
    mem_w8(stat + CDC_STATUS_STATUS, static_cast<u8>(st.status));
    mem_w8(stat + CDC_STATUS_FLAGS, st.flags);
    mem_w8(stat + CDC_STATUS_CONTROL, st.control);
    mem_w8(stat + CDC_STATUS_TRACK, static_cast<u8>(st.track));
    mem_w8(stat + CDC_STATUS_INDEX, static_cast<u8>(st.index));
    mem_w32(stat + CDC_STATUS_FAD, st.fad & 0xFFFFFFu);
}
