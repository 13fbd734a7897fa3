// The AVI reader: walks the RIFF chunks through offset reads and builds the chunk lists of the
// first video and the first audio stream, from the index or by walking the movie data.
#include "disc/avi.h"

#include <cstdlib>
#include <cstring>

namespace {

// Everything avi_open learns goes into one avi_reader record. A single pass over the top-level
// chunks parses the stream headers and notes where the movie data and the index lie. The first
// video and audio streams are picked next, because add_chunk files a chunk by comparing its stream
// number with them. The chunk lists then come from the index, or from a walk of the movie data
// when the index gives none. The finished entries hold plain file offsets, so avi_read needs no
// further parsing.
constexpr int MAX_DEPTH = 4;
constexpr u32 LIST_FIRST_CAP = 1024;
constexpr u32 IDX_MIN = 16;
constexpr u32 IDX_MAX = 0x4000000; // 64 MiB

// Compares exactly four bytes, so t needs no terminator; lists_from_index passes raw index bytes
// as t.
bool tag_is(const u8 *p, const char *t) {
    return std::memcmp(p, t, 4) == 0;
}

// Four characters as text; a byte outside 0x20..0x7E ends it.
void fourcc_text(char out[5], const u8 *p) {
    int i = 0;
    for (; i < 4 && p[i] >= 0x20 && p[i] <= 0x7E; i++) out[i] = char(p[i]);
    for (; i < 5; i++) out[i] = 0;
}

// Reads up to len bytes at a 64-bit offset (nothing at or past 4 GiB).
u32 read_at(const avi_reader *r, u64 at, void *buf, u32 len) {
    // The file size is a u32, so an offset that passes this test fits the cast below.
    if (at >= r->rd.size) return 0;
    return r->rd.read_at(r->rd.user, u32(at), buf, len);
}

// RIFF pads chunks to even positions: one that ends at 1013 is followed by the next at 1014.
u64 even(u64 v) {
    return v + (v & 1);
}

bool is_digit(u8 c) {
    return c >= '0' && c <= '9';
}

// Shared by the index and the walk. The two leading digits of the id are the stream number, so
// "01wb" belongs to stream 1; ids without them, such as "JUNK", are dropped.
void add_chunk(avi_reader *r, const u8 *id, u64 data, u64 size, u8 key) {
    if (!is_digit(id[0]) || !is_digit(id[1])) return;
    if (data > r->rd.size) return;
    // Data that starts exactly at the file's end passes the test above and is kept with size 0.
    if (size > r->rd.size - data) size = r->rd.size - data;
    // Updated before the stream is chosen, so it also covers chunks of streams that get no list.
    if (size > r->largest) r->largest = u32(size);
    const int stream = (id[0] - '0') * 10 + (id[1] - '0');
    avi_entry **list;
    u32 *count, *cap;
    if (stream == r->video) {
        list = &r->video_chunks;
        count = &r->video_count;
        cap = &r->video_cap;
    } else if (stream == r->audio) {
        list = &r->audio_chunks;
        count = &r->audio_count;
        cap = &r->audio_cap;
    } else {
        return;
    }
    if (*count == *cap) {
        // Capacity runs 1024, 2048, 4096 and so on; the byte count must stay within 32 bits, else
        // the chunk is dropped.
        u64 want = *cap ? u64(*cap) * 2 : LIST_FIRST_CAP;
        if (want > 0xFFFFFFFFu / sizeof(avi_entry)) return;
        void *grown = std::realloc(*list, size_t(want) * sizeof(avi_entry));
        // A failed realloc leaves the old block valid, so the list keeps its entries and loses
        // only this chunk.
        if (!grown) return;
        *list = static_cast<avi_entry *>(grown);
        *cap = u32(want);
    }
    avi_entry &e = (*list)[(*count)++];
    e.offset = u32(data);
    e.size = u32(size);
    e.key = key;
}

void fill_main(avi_main_header *m, const u8 *b) {
    m->usec_per_frame = le32_load(b + 0);
    m->flags = le32_load(b + 12);
    m->total_frames = le32_load(b + 16);
    m->initial_frames = le32_load(b + 20);
    m->streams = le32_load(b + 24);
    m->width = le32_load(b + 32);
    m->height = le32_load(b + 36);
}

// Streams are numbered in the order their "strh" chunks arrive, and the digits in chunk ids refer
// to that number. A header below 36 bytes adds no stream.
void fill_strh(avi_reader *r, const u8 *b, u64 size) {
    if (r->stream_count >= AVI_MAX_STREAMS || size <= 35) return;
    avi_stream &s = r->streams[r->stream_count++];
    std::memset(&s, 0, sizeof s);
    fourcc_text(s.type, b);
    fourcc_text(s.handler, b + 4);
    s.scale = le32_load(b + 20);
    s.rate = le32_load(b + 24);
    s.start = le32_load(b + 28);
    s.length = le32_load(b + 32);
    // The sample size lies in bytes 44 to 47, so it is taken only from a header of at least 48
    // bytes; otherwise it stays 0.
    if (size > 47) s.sample_size = le32_load(b + 44);
}

// The format describes the stream added last, so "strh" has to come before its "strf". The
// stream's type decides whether the bytes are read as a bitmap header or a wave format.
void fill_strf(avi_reader *r, const u8 *b, u64 size) {
    if (r->stream_count == 0) return;
    avi_stream &s = r->streams[r->stream_count - 1];
    if (std::strcmp(s.type, "vids") == 0) {
        if (size <= 19) return;
        s.width = s32(le32_load(b + 4));
        s.height = s32(le32_load(b + 8));
        fourcc_text(s.compression, b + 16);
    } else if (std::strcmp(s.type, "auds") == 0) {
        if (size <= 15) return;
        s.format_tag = le16_load(b + 0);
        s.channels = le16_load(b + 2);
        s.sample_rate = le32_load(b + 4);
        s.bytes_per_sec = le32_load(b + 8);
        s.block_align = le16_load(b + 12);
        s.bits = le16_load(b + 14);
        if (size > 19) s.extra_size = le16_load(b + 16);
    }
}

// Reads the header of the chunk at pos into h (12 bytes, so a list's type too; what lies past
// the file reads as 0) and its size, clipped to a list ending at end. 0 when no whole 8-byte
// header can be read.
int chunk_at(const avi_reader *r, u64 pos, u64 end, u8 h[12], u64 *size) {
    std::memset(h, 0, 12);
    if (read_at(r, pos, h, 12) < 8) return 0;
    *size = le32_load(h + 4);
    // Callers must ensure pos + 8 <= end, or this subtraction would wrap. With pos 100, end 200
    // and a stored size of 500 the result is 92.
    if (*size > end - 8 - pos) *size = end - 8 - pos;
    return 1;
}

// The header list's contents from start to end, at depth 1..4.
void parse_header_list(avi_reader *r, u64 start, u64 end, int depth) {
    u64 pos = start;
    u8 h[12];
    u64 size;
    while (pos + 8 <= end && chunk_at(r, pos, end, h, &size)) {
        if (tag_is(h, "LIST")) {
            // A list needs its four type bytes before it can be entered, and its contents start
            // after them at pos + 12. The depth limit bounds the recursion on nested lists.
            if (size > 3 && depth < MAX_DEPTH)
                parse_header_list(r, pos + 12, pos + 8 + size, depth + 1);
        } else if (tag_is(h, "avih") || tag_is(h, "strh") || tag_is(h, "strf")) {
            // Zero-filled, so fields beyond a short chunk read as 0; the fillers get the real size
            // to tell absent fields apart.
            u8 b[64] = {};
            read_at(r, pos + 8, b, u32(size < 64 ? size : 64));
            if (tag_is(h, "avih"))
                fill_main(&r->main, b);
            else if (tag_is(h, "strh"))
                fill_strh(r, b, size);
            else
                fill_strf(r, b, size);
        }
        // Each step moves on by at least the 8 header bytes, so the loop ends even on chunks of
        // size 0.
        pos = even(pos + 8 + size);
    }
}

// The movie data from start to end, at depth 1..4: every chunk outside a nested list is added.
void walk_movie(avi_reader *r, u64 start, u64 end, int depth) {
    u64 pos = start;
    u8 h[12];
    u64 size;
    while (pos + 8 <= end && chunk_at(r, pos, end, h, &size)) {
        // A list at the depth limit falls through to add_chunk, which ignores it because "LIST"
        // does not begin with digits. Walked chunks have no flags to consult, so all are marked as
        // key.
        if (tag_is(h, "LIST") && size > 3 && depth < MAX_DEPTH)
            walk_movie(r, pos + 12, pos + 8 + size, depth + 1);
        else
            add_chunk(r, h, pos + 8, size, 1);
        pos = even(pos + 8 + size);
    }
}

// Works from the video stream's rate and scale through a whole-microsecond frame time. Rate 30000
// and scale 1001 give 1001 * 33 = 33033, and 1000000 / 33032 is 30.
int frames_per_second(const avi_reader *r) {
    s64 fps = 0;
    if (r->video >= 0) {
        const u64 R = r->streams[r->video].rate;
        const u64 S = r->streams[r->video].scale;
        if (R >= 1 && R <= 999999) {
            const u64 u = S * (1000000 / R); // the frame time in µs
            if (u > 1)
                fps = s64(1000000 / (u - 1));
            else if (u == 1)
                fps = 1000000;
        } else if (S > 1) {
            // For rates of a million or more 1000000 / R would be 1 or 0, so the rate is divided
            // directly: 1000000 over 33333 gives 30.
            fps = s64(R / (S - 1));
        } else if (S == 1) {
            fps = s64(R);
        }
    }
    if (fps > 0 && fps <= 0x7FFFFFFF) return int(fps);
    const u64 m = r->main.usec_per_frame;
    if (m == 0) return 15;
    // Rounds to the nearest whole rate: 66667 µs gives 1033333 / 66667 = 15. Frame times above two
    // seconds come out as 0 and fall back to 15.
    const u64 f = (m / 2 + 1000000) / m;
    return f ? int(f) : 15;
}

// Builds the lists from the index; 0 when it cannot be read or its offsets match no chunk.
int lists_from_index(avi_reader *r, u64 idx_at, u32 idx_size) {
    if (idx_size < IDX_MIN || idx_size > IDX_MAX) return 0;
    u8 *idx = static_cast<u8 *>(std::malloc(idx_size));
    if (!idx) return 0;
    if (read_at(r, idx_at, idx, idx_size) != idx_size) {
        std::free(idx);
        return 0;
    }
    const u32 n = idx_size / 16;
    int mode = 0;
    // The first entry with a stream number decides for the whole index: its id must be found in
    // the file at the relative or the absolute position. If neither matches, mode stays 0 and no
    // entry has been added, so the caller can walk into empty lists.
    for (u32 i = 0; i < n && !mode; i++) {
        const u8 *e = idx + size_t(i) * 16;
        if (!is_digit(e[0]) || !is_digit(e[1])) continue;
        const u64 off = le32_load(e + 8);
        u8 id[4];
        if (read_at(r, r->movi_offset + off, id, 4) == 4 &&
            tag_is(id, reinterpret_cast<const char *>(e)))
            mode = AVI_LISTS_INDEX_RELATIVE;
        else if (read_at(r, off, id, 4) == 4 && tag_is(id, reinterpret_cast<const char *>(e)))
            mode = AVI_LISTS_INDEX_ABSOLUTE;
        else
            break;
    }
    if (mode) {
        // The added 8 skips the chunk header. With the "movi" type at 2048 the first chunk lies at
        // 2052 and its data at 2060: 2056 + 4 for a relative index, 8 + 2052 for an absolute one.
        const u64 base = mode == AVI_LISTS_INDEX_RELATIVE ? u64(r->movi_offset) + 8 : 8;
        for (u32 i = 0; i < n; i++) {
            const u8 *e = idx + size_t(i) * 16;
            add_chunk(r, e, base + le32_load(e + 8), le32_load(e + 12),
                      (le32_load(e + 4) & 0x10) ? 1 : 0);
        }
        r->lists_from = mode;
    }
    std::free(idx);
    return mode != 0;
}

} // namespace

int avi_open(avi_reader *r, const movie_reader *rd) {
    std::memset(r, 0, sizeof *r);
    r->rd = *rd;
    // 0 is a valid stream index, so "none" needs -1, set before the first early return.
    r->video = -1;
    r->audio = -1;
    u8 h[12];
    if (r->rd.size < 12 || !r->rd.read_at || read_at(r, 0, h, 12) < 12) return AVI_ERR_EMPTY;
    if (!tag_is(h, "RIFF")) return AVI_ERR_NOT_RIFF;
    if (!tag_is(h + 8, "AVI ")) return AVI_ERR_NOT_AVI;
    const u64 file = r->rd.size;
    const u64 riff = le32_load(h + 4);
    // The RIFF size leaves out its own 8-byte header. The sum is 64-bit, so a huge stored size
    // cannot wrap.
    const u64 walk_end = riff + 8 < file ? riff + 8 : file;
    // Sizes are clipped to min(file size - 8, RIFF size) - position.
    const u64 clip_end = (file - 8 < riff ? file - 8 : riff) + 8;

    u64 idx_at = 0;
    u32 idx_size = 0;
    bool have_idx = false;
    u64 pos = 12;
    u8 c[12];
    u64 size;
    while (pos + 8 <= walk_end && chunk_at(r, pos, clip_end, c, &size)) {
        if (tag_is(c, "LIST") && tag_is(c + 8, "hdrl")) {
            if (size > 3) parse_header_list(r, pos + 12, pos + 8 + size, 1);
        } else if (tag_is(c, "LIST") && tag_is(c + 8, "movi")) {
            // The first movie data list is the one the index counts from.
            if (!r->movi_offset) {
                // pos is at least 12 here, so a found list never yields 0 and 0 can mean "none".
                r->movi_offset = u32(pos + 8);
                r->movi_end = u32(pos + 8 + size);
            }
        } else if (tag_is(c, "idx1") && !have_idx) {
            // Only the position is noted, as the index can be read only once the movie list and
            // the streams are known.
            have_idx = true;
            idx_at = pos + 8;
            idx_size = u32(size);
        }
        pos = even(pos + 8 + size);
    }
    if (!r->movi_offset) return AVI_ERR_NO_MOVI;

    for (int i = 0; i < r->stream_count; i++) {
        if (r->video < 0 && std::strcmp(r->streams[i].type, "vids") == 0) r->video = i;
        if (r->audio < 0 && std::strcmp(r->streams[i].type, "auds") == 0) r->audio = i;
    }
    r->fps = frames_per_second(r);

    if (!(have_idx && lists_from_index(r, idx_at, idx_size))) {
        // Skips the four bytes of the "movi" type to reach the first chunk.
        walk_movie(r, u64(r->movi_offset) + 4, r->movi_end, 1);
        r->lists_from = AVI_LISTS_WALKED;
    }
    return AVI_OK;
}

u32 avi_read(const avi_reader *r, const avi_entry *e, void *buf) {
    if (e->size == 0 || e->offset >= r->rd.size) return 0;
    u32 n = e->size;
    if (n > r->rd.size - e->offset) n = r->rd.size - e->offset;
    return r->rd.read_at(r->rd.user, e->offset, buf, n);
}

// Zeroed pointers and capacities make a second call harmless.
void avi_close(avi_reader *r) {
    std::free(r->video_chunks);
    std::free(r->audio_chunks);
    r->video_chunks = nullptr;
    r->audio_chunks = nullptr;
    r->video_count = r->audio_count = 0;
    r->video_cap = r->audio_cap = 0;
}
