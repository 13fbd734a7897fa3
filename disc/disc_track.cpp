// The disc image as a CD drive sees it: the CHD's tracks laid out on the FAD axis, the track
// table, sector reads through readers, and the track queries on the open disc.
#include "disc/disc_local.h"

#include "host/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first growth goes from no array to 32 segments, and each later one doubles it: 32, 64, 128.
constexpr u32 SEG_CAP0 = 32;

// Appends a segment; 0 when out of memory.
int add_segment(disc_image *img, u32 first_fad, u32 count, s64 first_frame, s32 track) {
    if (img->nsegs == img->capsegs) {
        u32 cap = img->capsegs ? img->capsegs * 2 : SEG_CAP0;
        // The result goes into p first because a failed realloc leaves the old block alive;
        // img->segs still points to it, so the cleanup in img_load_chd can free it.
        void *p = std::realloc(img->segs, size_t(cap) * sizeof(disc_segment));
        if (!p) return 0;
        img->segs = static_cast<disc_segment *>(p);
        img->capsegs = cap;
    }
    img->segs[img->nsegs++] = {first_fad, count, first_frame, track};
    return 1;
}

void clear_image(disc_image *img) {
    std::memset(img, 0, sizeof *img);
    // The checks in this file accept 0 as a CHD handle, so an image without one has to hold -1 and
    // not the zero left by memset.
    img->chd = -1;
}

void set_msg(char *msg, size_t size, const char *text) {
    if (msg && size) std::snprintf(msg, size, "%s", text);
}

// The track record of a query on the open disc, or null (no disc, outside first to last,
// absent).
const disc_track *open_track(int track) {
    const disc_image *img = g_disc_img;
    // An image in which no track was accepted has first_track and last_track 0, so track 0 would
    // pass the range test; the separate test against 1 stops it.
    if (!img || track < img->first_track || track > img->last_track || track < 1 ||
        track >= DISC_MAX_TRACKS)
        return nullptr;
    const disc_track *t = &img->tracks[track];
    return t->present ? t : nullptr;
}

} // namespace

// ---- building the track table ---------------------------------------------------------------

int img_load_chd(disc_image *img, const char *path, char *msg, size_t msg_size) {
    // Whatever img held is overwritten, not freed, so the caller passes an image that owns
    // nothing. On success the image owns the CHD handle, the path copy and the segment array until
    // img_free; on failure it is left cleared and 0 is returned.
    clear_image(img);
    chd_track_list *list = static_cast<chd_track_list *>(std::calloc(1, sizeof(chd_track_list)));
    if (!list) {
        set_msg(msg, msg_size, "not enough memory");
        return 0;
    }
    int chd = chd_open(path, list, msg, msg_size);
    if (chd < 0) {
        std::free(list);
        return 0;
    }
    img->chd = chd;
    size_t plen = std::strlen(path);
    img->path = static_cast<char *>(std::malloc(plen + 1));
    // From here an allocation failure only clears ok; the loop then ends and the single cleanup
    // block below releases everything taken so far.
    int ok = img->path != nullptr;
    if (ok) std::memcpy(img->path, path, plen + 1);

    // cursor is the FAD where the next piece goes. It only grows, and a segment is added only with
    // a nonzero count, so the segments end up in ascending order without overlap, which the binary
    // search in segment_of relies on.
    u32 cursor = DISC_FIRST_FAD;
    int first = 0, last = 0;
    for (u32 i = 0; ok && i < list->count && i < CHD_MAX_TRACKS; i++) {
        const chd_track &ct = list->tracks[i];
        int n = int(ct.number);
        // A track number that does not fit the table is skipped before the cursor moves, so its
        // frames take no room on the FAD axis.
        if (n < 1 || n >= DISC_MAX_TRACKS) continue;
        if (!first) first = n;
        last = n;
        disc_track *t = &img->tracks[n];
        std::memset(t, 0, sizeof *t);
        // Nonzero because n is at least 1; the queries test it as a flag.
        t->present = n;
        t->kind = ct.type == CHD_AUDIO                                 ? DISC_KIND_AUDIO
                  : (ct.type == CHD_MODE1 || ct.type == CHD_MODE1_RAW) ? DISC_KIND_MODE1
                                                                       : DISC_KIND_MODE2;
        t->control = t->kind == DISC_KIND_AUDIO ? 0x01 : 0x41;
        t->user_offset = ct.data_offset;
        t->begin_fad = cursor;
        u32 p = ct.pregap;
        if (p == 0) {
            t->start_fad = cursor;
        } else if (ct.pregap_in_image) {
            // The pregap frames are part of ct.frames here, so the cursor stays put and the one
            // segment added below covers pregap and track. With the cursor at 1000 and a pregap of
            // 150, index 0 is 1000, start_fad is 1150 and the segment begins at 1000.
            t->index[0] = cursor;
            t->start_fad = cursor + p;
        } else {
            // The image has no frames for this pregap, so it gets a segment of its own with
            // first_frame -1, the mark of a gap that cannot be read. With the cursor at 1000 and a
            // pregap of 150, the gap covers 1000 to 1149, and start_fad and the track's first
            // stored frame are both at 1150.
            ok = add_segment(img, cursor, p, -1, n);
            cursor += p;
            t->index[0] = t->begin_fad;
            t->start_fad = cursor;
        }
        // Index 0 stays 0, meaning absent, for a track without a pregap; index 1 always equals
        // start_fad.
        t->index[1] = t->start_fad;
        if (ok && ct.frames > 0) {
            ok = add_segment(img, cursor, ct.frames, s64(ct.first_frame), n);
            cursor += ct.frames;
        }
        if (ok && ct.postgap > 0) {
            ok = add_segment(img, cursor, ct.postgap, -1, n);
            cursor += ct.postgap;
        }
    }
    if (!ok) {
        chd_close(chd);
        std::free(img->segs);
        std::free(img->path);
        std::free(list);
        clear_image(img);
        set_msg(msg, msg_size, "not enough memory");
        return 0;
    }
    img->leadout_fad = cursor;
    img->first_track = first;
    img->last_track = last;
    // A track ends where the next one begins, so postgaps and the next track's missing
    // pregap belong to the track before.
    for (int n = first; n && n <= last; n++) {
        disc_track *t = &img->tracks[n];
        if (!t->present) continue;
        int next = n + 1;
        while (next <= last && !img->tracks[next].present) next++;
        u32 end = next <= last ? img->tracks[next].begin_fad : img->leadout_fad;
        // Ends are exclusive. The clamp keeps end_fad from falling below start_fad, so the
        // unsigned subtraction in disc_track_length cannot wrap.
        t->end_fad = end > t->start_fad ? end : t->start_fad;
    }
    // Stays 0 when the disc has no data track, which name_damage takes as no file system to
    // search.
    img->data_fad = 0;
    for (int n = first; n && n <= last; n++)
        if (img->tracks[n].present && img->tracks[n].kind != DISC_KIND_AUDIO) {
            img->data_fad = img->tracks[n].start_fad;
            break;
        }
    v3d_log("disc: %s: CHD v%d, %s, %u hunks of %u frames, %d %s", v3d_path(path),
            int(list->version), list->codecs, list->hunk_count, list->frames_per_hunk,
            int(list->count), list->count == 1 ? "track" : "tracks");
    std::free(list);
    return 1;
}

// Reads every owning field, so img must have been through img_load_chd or be cleared. The image is
// cleared again at the end, so a second call finds nothing to close or free.
void img_free(disc_image *img) {
    if (!img) return;
    if (img->path && img->chd >= 0) chd_close(img->chd);
    std::free(img->segs);
    std::free(img->path);
    clear_image(img);
}

// ---- readers --------------------------------------------------------------------------------

namespace {

std::atomic<int> s_damage_named{0};

// The first hunk of the image that does not decompress, named once a process with what was
// being read: the disc file that holds the sector, or the CD audio track.
void name_damage(const img_reader *r, u32 fad, int track) {
    // exchange tests and sets the flag in one step, so when two threads meet damage at the same
    // time only one of them logs it.
    if (s_damage_named.exchange(1)) return;
    const disc_image *img = r->img;
    u32 hunk = 0;
    chd_reader_failures(&r->chd, &hunk);
    char what[512];
    const char *then = "that part of it reads as zeros";
    if (img->tracks[track].kind == DISC_KIND_AUDIO) {
        std::snprintf(what, sizeof what, "CD audio track %d", track);
        then = "that part of it plays as silence";
    } else if (img->data_fad && fad >= img->data_fad && img == g_disc_img &&
               iso_file_at(fad - img->data_fad, what, sizeof what)) {
        // The file's path is in what.
    } else {
        std::snprintf(what, sizeof what, "the sector at FAD %u (track %d), which no file holds",
                      fad, track);
        then = "it reads as zeros";
    }
    v3d_log("disc: %s: hunk %u does not decompress (a damaged CHD?) in %s: %s", v3d_path(img->path),
            hunk, what, then);
}

} // namespace

void img_damage_reset_for_test(void) {
    s_damage_named = 0;
}

// The reader keeps a pointer to img and does not own it, so the image has to outlive the reader.
// With no usable image the reader is still set up, and img_sector then returns null for it.
void img_reader_init(img_reader *r, const disc_image *img) {
    std::memset(r, 0, sizeof *r);
    r->img = img;
    r->last_seg = -1;
    chd_reader_init(&r->chd);
    chd_reader_owner_names_failures(&r->chd);
    if (img && img->path && img->chd >= 0) chd_reader_bind(img->chd, &r->chd);
}

// The reader is left with a null image, so later reads through it give zeros and a count of 0
// until img_reader_init is called again.
void img_reader_close(img_reader *r) {
    chd_reader_close(&r->chd);
    std::memset(r, 0, sizeof *r);
    r->last_seg = -1;
    chd_reader_init(&r->chd);
}

// Starts reading ahead for stored frames only, and never past the segment that holds fad. With a
// segment of 500 sectors from FAD 1000, fad 1400 and count 200, left is 100 and only 100 frames
// are asked for. When fad lies in a gap or outside the disc, or threads is below 2, any reading
// ahead is stopped and 0 is returned.
int img_reader_ahead(img_reader *r, u32 fad, u32 count, int threads) {
    const disc_image *img = r->img;
    if (!img || !img->path || img->chd < 0 || threads < 2 || !count) {
        img_reader_ahead_stop(r);
        return 0;
    }
    for (u32 i = 0; i < img->nsegs; i++) {
        const disc_segment *s = &img->segs[i];
        if (fad < s->first_fad || fad - s->first_fad >= s->count) continue;
        if (s->first_frame < 0) break;
        const u32 left = s->count - (fad - s->first_fad);
        return chd_reader_ahead(img->chd, img->path, &r->chd,
                                u64(s->first_frame) + (fad - s->first_fad),
                                count < left ? count : left, threads, 0);
    }
    img_reader_ahead_stop(r);
    return 0;
}

void img_reader_ahead_stop(img_reader *r) {
    chd_reader_ahead_stop(&r->chd);
}

namespace {

// The segment holding the FAD, null when none; *last (the one used last, -1 none) is tried first
// and updated.
const disc_segment *segment_of(const disc_image *img, u32 fad, s32 *last) {
    if (*last >= 0 && u32(*last) < img->nsegs) {
        const disc_segment *s = &img->segs[*last];
        // Written as a subtraction, after the test that fad is not below first_fad, so that
        // first_fad + count is never formed and cannot overflow.
        if (fad >= s->first_fad && fad - s->first_fad < s->count) return s;
    }
    // Signed bounds let hi reach -1, both for an image with no segments and for a FAD below the
    // first one, which ends the loop.
    s64 lo = 0, hi = s64(img->nsegs) - 1;
    while (lo <= hi) {
        s64 mid = (lo + hi) / 2;
        const disc_segment *s = &img->segs[mid];
        if (fad < s->first_fad) {
            hi = mid - 1;
        } else if (fad - s->first_fad >= s->count) {
            lo = mid + 1;
        } else {
            *last = s32(mid);
            return s;
        }
    }
    return nullptr;
}

} // namespace

// Maps the FAD to a segment and then to a CHD frame: FAD 1160 in a segment that starts at 1150
// with first_frame 300 is frame 310. Null comes back for gaps and for FADs outside the disc, with
// *trk null; when the frame itself fails to load, *trk is already set.
const u8 *img_sector(img_reader *r, u32 fad, const disc_track **trk) {
    if (trk) *trk = nullptr;
    const disc_image *img = r->img;
    if (!img || !img->path) return nullptr;
    const disc_segment *seg = segment_of(img, fad, &r->last_seg);
    if (!seg || seg->first_frame < 0) return nullptr;
    if (seg->track < 1 || seg->track >= DISC_MAX_TRACKS) return nullptr;
    if (trk) *trk = &img->tracks[seg->track];
    // The failure count is taken before the read, so that only a null that also raised it is
    // reported as damage; other nulls stay unnamed.
    const u32 before = chd_reader_failures(&r->chd, nullptr);
    const u8 *f =
        chd_frame(img->chd, img->path, &r->chd, u64(seg->first_frame) + (fad - seg->first_fad));
    if (!f && chd_reader_failures(&r->chd, nullptr) != before) name_damage(r, fad, seg->track);
    return f;
}

namespace {

// Copies one sector's user bytes (data tracks) or native-order samples (audio tracks); 0 when
// the frame's track is of the other kind.
int copy_user(const u8 *f, const disc_track *t, u8 *out) {
    // The offset test keeps the copy of DISC_SECTOR_BYTES inside the CHD_SECTOR_BYTES of the
    // frame.
    if (t->kind == DISC_KIND_AUDIO || t->user_offset > CHD_SECTOR_BYTES - DISC_SECTOR_BYTES)
        return 0;
    std::memcpy(out, f + t->user_offset, DISC_SECTOR_BYTES);
    return 1;
}

int copy_audio(const u8 *f, const disc_track *t, u8 *out) {
    if (t->kind != DISC_KIND_AUDIO) return 0;
    // The image stores samples big-endian; callers get them in native order.
    for (u32 k = 0; k < DISC_AUDIO_SECTOR_BYTES; k += 2) {
        // Bytes 12 34 load as the value 0x1234 whatever the host's byte order; memcpy then stores
        // it natively without asking for an aligned out.
        u16 v = be16_load(f + k);
        std::memcpy(out + k, &v, 2);
    }
    return 1;
}

// Reads count sectors of unit bytes each through copy; the others read as zeros.
u32 read_run(img_reader *r, u32 fad, u32 count, void *dst, u32 unit,
             int (*copy)(const u8 *, const disc_track *, u8 *)) {
    u8 *out = static_cast<u8 *>(dst);
    u32 got = 0;
    // A bad sector does not end the run. Of three sectors with a gap in the middle, the first and
    // third are copied, the second is zeros and the result is 2, so a short count does not say
    // which sector was missing.
    for (u32 i = 0; i < count; i++, out += unit) {
        const disc_track *t;
        const u8 *f = img_sector(r, fad + i, &t);
        if (f && t && copy(f, t, out))
            got++;
        else
            std::memset(out, 0, unit);
    }
    return got;
}

} // namespace

u32 img_read_user(img_reader *r, u32 fad, u32 count, void *dst) {
    return read_run(r, fad, count, dst, DISC_SECTOR_BYTES, copy_user);
}

u32 img_read_audio(img_reader *r, u32 fad, u32 count, void *dst) {
    return read_run(r, fad, count, dst, DISC_AUDIO_SECTOR_BYTES, copy_audio);
}

// All or nothing, unlike read_run: the first sector that is a gap, unreadable or audio ends it
// with 0, and dst then keeps the sectors copied so far with no zero filling. It goes through the
// caller's chd_private and a local segment hint, so no img_reader is touched.
int img_read_user_private(const disc_image *img, chd_private *p, u32 fad, u32 count, void *dst) {
    if (!img || !img->path || img->chd < 0 || !p) return 0;
    u8 *out = static_cast<u8 *>(dst);
    s32 last = -1;
    for (u32 i = 0; i < count; i++, out += DISC_SECTOR_BYTES) {
        const disc_segment *seg = segment_of(img, fad + i, &last);
        if (!seg || seg->first_frame < 0 || seg->track < 1 || seg->track >= DISC_MAX_TRACKS)
            return 0;
        const u8 *f =
            chd_private_frame(p, img->path, u64(seg->first_frame) + (fad + i - seg->first_fad));
        if (!f || !copy_user(f, &img->tracks[seg->track], out)) return 0;
    }
    return 1;
}

int img_track_of_fad(const disc_image *img, u32 fad, int *index) {
    if (index) *index = 0;
    if (!img) return 0;
    for (int n = img->first_track; n >= 1 && n <= img->last_track && n < DISC_MAX_TRACKS; n++) {
        const disc_track *t = &img->tracks[n];
        if (!t->present || fad < t->begin_fad || fad >= t->end_fad) continue;
        if (index) {
            // Highest index first, so the last one begun at fad wins; entries of 0 are absent. In
            // a track with index 0 at 1000 and index 1 at 1150, FAD 1100 finds none and *index
            // stays 0, while FAD 1150 gives 1.
            for (int i = DISC_MAX_INDEX - 1; i >= 1; i--)
                if (t->index[i] && t->index[i] <= fad) {
                    *index = i;
                    break;
                }
        }
        return n;
    }
    return 0;
}

// ---- queries on the open disc ---------------------------------------------------------------

int disc_track_count(void) {
    // This is the number of the last track, so numbers missing from the table count too; the track
    // queries answer 0 for those.
    return g_disc_img ? g_disc_img->last_track : 0;
}

int disc_track_is_audio(int track) {
    const disc_track *t = open_track(track);
    return t && t->kind == DISC_KIND_AUDIO ? 1 : 0;
}

u32 disc_track_start_fad(int track) {
    const disc_track *t = open_track(track);
    return t ? t->start_fad : 0;
}

u32 disc_track_index_fad(int track, int index) {
    const disc_track *t = open_track(track);
    return t && index >= 0 && index < DISC_MAX_INDEX ? t->index[index] : 0;
}

u32 disc_track_end_fad(int track) {
    const disc_track *t = open_track(track);
    return t ? t->end_fad : 0;
}

u32 disc_track_length(int track) {
    const disc_track *t = open_track(track);
    // Counts from index 1, so the track's own pregap is left out and its postgap is included.
    return t ? t->end_fad - t->start_fad : 0;
}

u32 disc_leadout_fad(void) {
    return g_disc_img ? g_disc_img->leadout_fad : 0;
}

u32 disc_data_start_fad(void) {
    return g_disc_img ? g_disc_img->data_fad : 0;
}

int disc_fad_to_track(u32 fad, int *index) {
    if (!g_disc_img) {
        if (index) *index = 0;
        return 0;
    }
    return img_track_of_fad(g_disc_img, fad, index);
}

// ---- sector reads on the open disc ----------------------------------------------------------

u32 disc_read_user(u32 fad, u32 count, void *dst) {
    // The lock is held for the whole read, covering both the test of g_disc_img and the use of the
    // game reader. With no disc open, dst is left untouched.
    disc_lock();
    u32 got = 0;
    if (g_disc_img) got = img_read_user(disc_game_reader(), fad, count, dst);
    disc_unlock();
    return got;
}

u32 disc_read_sectors(u32 lba, u32 count, void *dst) {
    disc_lock();
    u32 got = 0;
    // lba counts from the start of the first data track: with data_fad 150, lba 16 reads FAD 166.
    if (g_disc_img) got = img_read_user(disc_game_reader(), g_disc_img->data_fad + lba, count, dst);
    disc_unlock();
    return got;
}

u32 disc_read_audio(u32 fad, void *dst, int count) {
    // Must come before the conversion to u32, where a negative count would become a huge one. dst
    // is not written in this case; with no disc open it is filled with silence instead.
    if (count <= 0) return 0;
    disc_lock();
    u32 got = 0;
    if (g_disc_img)
        got = img_read_audio(disc_game_reader(), fad, u32(count), dst);
    else
        std::memset(dst, 0, size_t(count) * DISC_AUDIO_SECTOR_BYTES);
    disc_unlock();
    return got;
}
