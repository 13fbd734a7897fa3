// AVI reader: files from the test writer and from ffmpeg, the index modes against the walk, the
// frame rate rules, header limits, and truncated or damaged files.
#include "disc/avi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/support/avi_writer.h"
#include "tests/support/corpus_scale.h"
#include "tests/support/subprocess.h"

namespace {

typedef std::vector<u8> bytes;

struct opened {
    bytes file;
    movie_reader rd;
    avi_reader r;
    int code;
    explicit opened(bytes b) : file(std::move(b)) {
        rd = avi_memory_reader(&file);
        code = avi_open(&r, &rd);
    }
    ~opened() { avi_close(&r); }
    opened(const opened &) = delete;
    opened &operator=(const opened &) = delete;
};

// Small RIFF pieces for files the writer would not make.
void put32(bytes &b, u32 v) {
    for (int i = 0; i < 4; i++) b.push_back(u8(v >> (8 * i)));
}
bytes chunk(const char *id, const bytes &data) {
    bytes b(id, id + 4);
    put32(b, u32(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (b.size() & 1) b.push_back(0);
    return b;
}
bytes list(const char *type, const std::vector<bytes> &children) {
    bytes d(type, type + 4);
    for (const bytes &c : children) d.insert(d.end(), c.begin(), c.end());
    return chunk("LIST", d);
}
bytes riff(const std::vector<bytes> &children) {
    bytes d = {'A', 'V', 'I', ' '};
    for (const bytes &c : children) d.insert(d.end(), c.begin(), c.end());
    return chunk("RIFF", d);
}
// A stream header of n bytes of that type with rate and scale.
bytes strh(const char *type, u32 n, u32 rate = 15, u32 scale = 1) {
    bytes d(n, 0);
    std::memcpy(d.data(), type, 4);
    for (int i = 0; i < 4 && 24 + i < int(n); i++) d[size_t(24 + i)] = u8(rate >> (8 * i));
    for (int i = 0; i < 4 && 20 + i < int(n); i++) d[size_t(20 + i)] = u8(scale >> (8 * i));
    return chunk("strh", d);
}
bytes data_of(u8 seed, size_t n) {
    bytes d(n);
    for (size_t i = 0; i < n; i++) d[i] = u8(seed + i * 7);
    return d;
}

// A movie with video and audio interleaved, chunk sizes varying (odd ones included).
std::vector<avi_chunk> mixed_chunks(int frames) {
    std::vector<avi_chunk> out;
    for (int i = 0; i < frames; i++) {
        avi_chunk v;
        v.data = data_of(u8(i), size_t(40 + i * 3));
        v.key = i % 4 == 0;
        out.push_back(v);
        avi_chunk a;
        a.audio = true;
        a.data = data_of(u8(100 + i), size_t(2 * (20 + i)));
        out.push_back(a);
    }
    return out;
}

// The chunks' data as the reader finds them, in list order.
std::vector<bytes> read_list(const avi_reader &r, const avi_entry *list, u32 n) {
    std::vector<bytes> out;
    for (u32 i = 0; i < n; i++) {
        bytes b(list[i].size + 1);
        u32 got = avi_read(&r, &list[i], b.data());
        EXPECT_EQ(got, list[i].size);
        b.resize(got);
        out.push_back(b);
    }
    return out;
}

TEST(Avi, WriterFilesGiveTheirStreamsAndChunksInEveryLayout) {
    struct layout {
        int index;
        bool rec_lists;
        bool audio_first;
        u32 junk;
        int mode;
    };
    const layout layouts[] = {
        {1, false, false, 0, AVI_LISTS_INDEX_RELATIVE},
        {2, false, false, 0, AVI_LISTS_INDEX_ABSOLUTE},
        {0, false, false, 0, AVI_LISTS_WALKED},
        {0, true, false, 3, AVI_LISTS_WALKED},
        {1, true, true, 10, AVI_LISTS_INDEX_RELATIVE},
        {0, false, true, 0, AVI_LISTS_WALKED},
    };
    const std::vector<avi_chunk> chunks = mixed_chunks(12);
    for (const layout &l : layouts) {
        SCOPED_TRACE(testing::Message() << "index " << l.index << " rec " << l.rec_lists
                                        << " audio first " << l.audio_first);
        avi_layout s;
        s.audio = true;
        s.width = 320;
        s.height = 224;
        s.channels = 1;
        s.bits = 8;
        s.index = l.index;
        s.rec_lists = l.rec_lists;
        s.audio_first = l.audio_first;
        s.movi_junk = l.junk;
        opened o(avi_build(s, chunks));
        ASSERT_EQ(o.code, AVI_OK);
        EXPECT_EQ(o.r.lists_from, l.mode);
        ASSERT_EQ(o.r.stream_count, 2);
        EXPECT_EQ(o.r.video, l.audio_first ? 1 : 0);
        EXPECT_EQ(o.r.audio, l.audio_first ? 0 : 1);
        const avi_stream &v = o.r.streams[o.r.video];
        const avi_stream &a = o.r.streams[o.r.audio];
        EXPECT_STREQ(v.type, "vids");
        EXPECT_STREQ(v.handler, "DUCK");
        EXPECT_STREQ(v.compression, "DUCK");
        EXPECT_EQ(v.width, 320);
        EXPECT_EQ(v.height, 224);
        EXPECT_EQ(v.length, 12u);
        EXPECT_STREQ(a.type, "auds");
        EXPECT_EQ(a.format_tag, 1);
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.sample_rate, 22050u);
        EXPECT_EQ(a.bytes_per_sec, 22050u);
        EXPECT_EQ(a.block_align, 1);
        EXPECT_EQ(a.bits, 8);
        EXPECT_EQ(o.r.main.usec_per_frame, 66667u);
        EXPECT_EQ(o.r.fps, 15);
        EXPECT_EQ(o.r.largest, u32(40 + 11 * 3));
        ASSERT_EQ(o.r.video_count, 12u);
        ASSERT_EQ(o.r.audio_count, 12u);
        std::vector<bytes> vd = read_list(o.r, o.r.video_chunks, o.r.video_count);
        std::vector<bytes> ad = read_list(o.r, o.r.audio_chunks, o.r.audio_count);
        for (int i = 0; i < 12; i++) {
            EXPECT_EQ(vd[size_t(i)], chunks[size_t(2 * i)].data) << "video " << i;
            EXPECT_EQ(ad[size_t(i)], chunks[size_t(2 * i + 1)].data) << "audio " << i;
            // From the index the key flag is the entry's; a walk marks every chunk key.
            const u8 key = l.index ? (i % 4 == 0) : 1;
            EXPECT_EQ(o.r.video_chunks[i].key, key) << i;
        }
    }
}

TEST(Avi, OpeningFailuresGiveTheirCodes) {
    struct bad {
        const char *what;
        bytes file;
        int code;
    };
    bytes riff_only = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    bytes not_riff = riff_only;
    not_riff[0] = 'X';
    bytes not_avi = riff_only;
    std::memcpy(&not_avi[8], "WAVE", 4);
    bytes no_movi = riff({list("hdrl", {strh("vids", 56)}), chunk("JUNK", bytes(5))});
    const bad cases[] = {
        {"empty", {}, AVI_ERR_EMPTY},
        {"11 bytes", bytes(riff_only.begin(), riff_only.end() - 1), AVI_ERR_EMPTY},
        {"not RIFF", not_riff, AVI_ERR_NOT_RIFF},
        {"not AVI", not_avi, AVI_ERR_NOT_AVI},
        {"12 bytes, no chunks", riff_only, AVI_ERR_NO_MOVI},
        {"headers, no movie data", no_movi, AVI_ERR_NO_MOVI},
    };
    for (const bad &c : cases) {
        opened o(c.file);
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_EQ(o.r.video_count + o.r.audio_count, 0u) << c.what;
    }
}

TEST(Avi, FrameRateFromRateScaleOrTheMainHeader) {
    struct rate_case {
        u32 rate, scale, usec;
        int fps;
    };
    const rate_case cases[] = {
        {15, 1, 0, 15},          {1000000, 66667, 0, 15}, // rate outside 1..999,999: R / (S - 1)
        {30000, 1001, 0, 30},                             // q = 33, u = 33,033
        {25, 1, 0, 25},          {1, 1, 0, 1000000 / 999999}, {2000000, 1, 0, 2000000},
        {0, 1, 66666, 15},       // R = 0: nothing, then the main header's 66,666 µs
        {15, 0, 40000, 25},      // u = 0: falls back
        {1, 5000, 0, 15},        // u = 5e9: 0 fps, the default
        {4000000000u, 1, 0, 15}, // too many to be an int: falls back
        {0, 0, 3000000000u, 15}, // (m / 2 + 1e6) / m = 0
        {0, 0, 1, 1000000},      // (0 + 1e6) / 1
    };
    for (const rate_case &c : cases) {
        avi_layout s;
        s.rate = c.rate;
        s.scale = c.scale;
        s.usec_per_frame = c.usec;
        opened o(avi_build(s, mixed_chunks(1)));
        ASSERT_EQ(o.code, AVI_OK);
        EXPECT_EQ(o.r.fps, c.fps) << c.rate << "/" << c.scale << " m " << c.usec;
    }
    // Without a video stream: the main header's rate.
    avi_layout s;
    s.video = false;
    s.audio = true;
    s.usec_per_frame = 40000;
    opened o(avi_build(s, {}));
    ASSERT_EQ(o.code, AVI_OK);
    EXPECT_EQ(o.r.video, -1);
    EXPECT_EQ(o.r.fps, 25);
}

TEST(Avi, HeaderListLimits) {
    const bytes movi = list("movi", {chunk("00dc", bytes(4, 1)), chunk("01wb", bytes(6, 2))});
    // A stream header of 36 bytes is a stream; one of 35 is not (so "01" becomes stream 0's).
    {
        opened o(riff({list("hdrl", {list("strl", {strh("vids", 36)})}), movi}));
        ASSERT_EQ(o.code, AVI_OK);
        EXPECT_EQ(o.r.stream_count, 1);
        EXPECT_EQ(o.r.video_count, 1u);
        EXPECT_EQ(o.r.streams[0].sample_size, 0u);
    }
    {
        opened o(riff({list("hdrl", {list("strl", {strh("vids", 35)}), strh("auds", 48)}), movi}));
        ASSERT_EQ(o.code, AVI_OK);
        EXPECT_EQ(o.r.stream_count, 1);
        EXPECT_EQ(o.r.video, -1);
        EXPECT_EQ(o.r.audio, 0);
        EXPECT_EQ(o.r.audio_count, 1u) << "stream 0 is the audio stream now";
        EXPECT_EQ(o.r.video_count, 0u);
    }
    // Headers nested four lists deep are read, five are not.
    for (int depth = 1; depth <= 6; depth++) {
        bytes inner = strh("vids", 56);
        for (int d = 1; d < depth; d++) inner = list("strl", {inner});
        opened o(riff({list("hdrl", {inner}), movi}));
        ASSERT_EQ(o.code, AVI_OK);
        EXPECT_EQ(o.r.stream_count, depth <= 4 ? 1 : 0) << depth;
    }
    // Streams beyond 8 are ignored; the ninth's chunks go nowhere.
    {
        std::vector<bytes> strls;
        for (int i = 0; i < 9; i++)
            strls.push_back(list("strl", {strh(i == 8 ? "vids" : "mids", 56)}));
        const bytes m = list("movi", {chunk("08dc", bytes(4))});
        opened o(riff({list("hdrl", strls), m}));
        ASSERT_EQ(o.code, AVI_OK);
        EXPECT_EQ(o.r.stream_count, 8);
        EXPECT_EQ(o.r.video, -1);
        EXPECT_EQ(o.r.largest, 4u) << "the largest size counts every numbered chunk";
    }
    // Type texts end at the first byte outside the printable range.
    {
        bytes h = strh("vi\x01s", 56);
        opened o(riff({list("hdrl", {h}), movi}));
        ASSERT_EQ(o.code, AVI_OK);
        EXPECT_STREQ(o.r.streams[0].type, "vi");
    }
}

TEST(Avi, MovieDataWalkKeepsNumberedChunksOfTheTwoStreams) {
    // Letters (an index or padding chunk), other streams' numbers, lists nested in the data
    // (entered to depth 4) and an odd size with its pad byte.
    bytes deep = chunk("00dc", bytes(2, 9));
    for (int d = 0; d < 4; d++) deep = list("rec ", {deep});
    const bytes movi =
        list("movi", {chunk("ix00", bytes(24)), chunk("00dc", bytes(3, 1)), chunk("02dc", bytes(8)),
                      chunk("JUNK", bytes(1)),
                      list("rec ", {chunk("01wb", bytes(5, 2)), chunk("00db", bytes(7, 3))}), deep,
                      chunk("0xdc", bytes(4))});
    avi_layout s;
    s.audio = true;
    bytes hdr = avi_build(s, {});
    // Take the header list of a writer file and put the hand-made movie data after it.
    opened ref(hdr);
    ASSERT_EQ(ref.code, AVI_OK);
    bytes hdrl(hdr.begin() + 12, hdr.begin() + std::ptrdiff_t(ref.r.movi_offset - 8));
    opened o(riff({hdrl, movi}));
    ASSERT_EQ(o.code, AVI_OK);
    EXPECT_EQ(o.r.lists_from, AVI_LISTS_WALKED);
    ASSERT_EQ(o.r.video_count, 2u) << "the chunk five lists deep is not reached";
    EXPECT_EQ(o.r.video_chunks[0].size, 3u);
    EXPECT_EQ(o.r.video_chunks[1].size, 7u);
    ASSERT_EQ(o.r.audio_count, 1u);
    EXPECT_EQ(o.r.audio_chunks[0].size, 5u);
    EXPECT_EQ(o.r.largest, 8u);
}

TEST(Avi, IndexIsUsedOnlyWhenItMatchesTheData) {
    avi_layout s;
    s.audio = true;
    const std::vector<avi_chunk> chunks = mixed_chunks(5);
    bytes good = avi_build(s, chunks);
    opened walked([&] {
        avi_layout w = s;
        w.index = 0;
        return avi_build(w, chunks);
    }());
    ASSERT_EQ(walked.code, AVI_OK);
    // The index's first numbered entry decides; an offset that points at no such chunk drops
    // the index for the walk, which finds the same chunks.
    const size_t idx = good.size() - 5 * 2 * 16 - 8;
    ASSERT_EQ(std::memcmp(&good[idx], "idx1", 4), 0);
    struct damage {
        const char *what;
        size_t at;
        u8 value;
        int mode;
    };
    const damage cases[] = {
        {"intact", 0, 0, AVI_LISTS_INDEX_RELATIVE},
        {"first offset wrong", idx + 8 + 8, 0x55, AVI_LISTS_WALKED},
        {"first id not numbered", idx + 8, 'i', AVI_LISTS_INDEX_RELATIVE},
        {"index size too small", idx + 4, 8, AVI_LISTS_WALKED},
    };
    for (const damage &d : cases) {
        bytes f = good;
        if (d.at) {
            if (d.at == idx + 4) {
                // A size below one entry: the index chunk keeps its room as padding.
                f[idx + 4] = 8;
                f[idx + 5] = f[idx + 6] = f[idx + 7] = 0;
            } else {
                f[d.at] = d.value;
            }
        }
        opened o(f);
        ASSERT_EQ(o.code, AVI_OK) << d.what;
        EXPECT_EQ(o.r.lists_from, d.mode) << d.what;
        const u32 skipped = std::strcmp(d.what, "first id not numbered") == 0 ? 1 : 0;
        ASSERT_EQ(o.r.video_count, walked.r.video_count - skipped) << d.what;
        for (u32 i = 0; i < o.r.video_count; i++) {
            EXPECT_EQ(o.r.video_chunks[i].offset, walked.r.video_chunks[i + skipped].offset);
            EXPECT_EQ(o.r.video_chunks[i].size, walked.r.video_chunks[i + skipped].size);
        }
        EXPECT_EQ(o.r.audio_count, walked.r.audio_count) << d.what;
    }
}

// Every entry lies inside the file and reads no further than its end.
void check_inside(const opened &o) {
    const avi_entry *lists[2] = {o.r.video_chunks, o.r.audio_chunks};
    const u32 counts[2] = {o.r.video_count, o.r.audio_count};
    for (int l = 0; l < 2; l++) {
        for (u32 i = 0; i < counts[l]; i++) {
            const avi_entry &e = lists[l][i];
            ASSERT_LE(u64(e.offset) + e.size, o.file.size());
            ASSERT_LE(e.size, o.r.largest);
            bytes b(e.size + 1);
            ASSERT_LE(avi_read(&o.r, &e, b.data()), e.size);
        }
    }
}

TEST(Avi, TruncatedFilesGiveTheChunksInsideThemClipped) {
    avi_layout s;
    s.audio = true;
    const std::vector<avi_chunk> chunks = mixed_chunks(6);
    const bytes whole = avi_build(s, chunks);
    opened full(whole);
    ASSERT_EQ(full.code, AVI_OK);
    // Up to the index the walk finds more chunks as the file grows; a cut index is used for
    // the entries it still holds.
    const size_t idx_at = whole.size() - 6 * 2 * 16 - 8;
    u32 last_video = 0;
    for (size_t n = 0; n <= whole.size(); n++) {
        opened o(bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
        if (n < 12) {
            EXPECT_EQ(o.code, AVI_ERR_EMPTY) << n;
            continue;
        }
        if (n < full.r.movi_offset + 4) {
            EXPECT_EQ(o.code, AVI_ERR_NO_MOVI) << n;
            continue;
        }
        ASSERT_EQ(o.code, AVI_OK) << n;
        ASSERT_NO_FATAL_FAILURE(check_inside(o)) << n;
        if (n > idx_at) continue;
        EXPECT_GE(o.r.video_count, last_video) << n;
        last_video = o.r.video_count;
        if (o.r.video_count) {
            const avi_entry &e = o.r.video_chunks[o.r.video_count - 1];
            EXPECT_EQ(e.offset, full.r.video_chunks[o.r.video_count - 1].offset) << n;
            EXPECT_LE(e.size, full.r.video_chunks[o.r.video_count - 1].size) << n;
        }
    }
    EXPECT_EQ(last_video, 6u);

    // Sizes larger than the file (a RIFF size, the movie list's and a chunk's) are clipped.
    bytes big = whole;
    for (int i = 4; i < 8; i++) big[size_t(i)] = 0xFF;
    const size_t movi_size = full.r.movi_offset - 4;
    for (int i = 0; i < 4; i++) big[movi_size + size_t(i)] = 0xFF;
    big.resize(full.r.video_chunks[5].offset + 10); // inside the last video chunk
    opened o(big);
    ASSERT_EQ(o.code, AVI_OK);
    ASSERT_NO_FATAL_FAILURE(check_inside(o));
    ASSERT_EQ(o.r.video_count, 6u);
    EXPECT_EQ(o.r.video_chunks[5].size, 10u);
}

TEST(Avi, DamagedFilesNeverReadOutside) {
    avi_layout s;
    s.audio = true;
    s.rec_lists = true;
    const bytes whole = avi_build(s, mixed_chunks(8));
    u64 st = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        st = st * 6364136223846793005ull + 1442695040888963407ull;
        return u32(st >> 33);
    };
    const int runs = 3000 * test_corpus_scale();
    for (int run = 0; run < runs; run++) {
        bytes f = whole;
        const int flips = 1 + int(next() % 8);
        for (int k = 0; k < flips; k++) {
            const size_t at = next() % f.size();
            // Mostly damage sizes and ids: set a byte to a telling value.
            const u8 vals[] = {0, 0xFF, 0x7F, 0x80, '0', '1', u8(next())};
            f[at] = vals[next() % 7];
        }
        if (next() % 4 == 0) f.resize(next() % f.size());
        opened o(f);
        if (o.code != AVI_OK) continue;
        ASSERT_NO_FATAL_FAILURE(check_inside(o)) << run;
        ASSERT_LE(o.r.stream_count, AVI_MAX_STREAMS);
    }
}

// ---- files made by ffmpeg ----

const char *const k_ffmpeg = "/usr/bin/ffmpeg";

bytes ffmpeg_avi(const scratch_dir &dir, const char *acodec, const std::string &name) {
    subprocess_result r =
        subprocess_run(k_ffmpeg,
                       {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=15", "-f",
                        "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "1", "-c:v",
                        "rawvideo", "-c:a", acodec, dir / name},
                       {"PATH=/usr/bin:/bin"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string s = read_text_file(dir / name);
    return bytes(s.begin(), s.end());
}

TEST(Avi, FfmpegFilesReadWithTheirStreamsAndChunks) {
    if (access(k_ffmpeg, X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    scratch_dir dir("avi");
    struct fmt {
        const char *codec;
        int bits;
    };
    const fmt fmts[] = {{"pcm_s16le", 16}, {"pcm_u8", 8}};
    for (const fmt &f : fmts) {
        SCOPED_TRACE(f.codec);
        bytes file = ffmpeg_avi(dir, f.codec, std::string(f.codec) + ".avi");
        ASSERT_GT(file.size(), 1000u);
        opened o(file);
        ASSERT_EQ(o.code, AVI_OK);
        ASSERT_GE(o.r.video, 0);
        ASSERT_GE(o.r.audio, 0);
        const avi_stream &v = o.r.streams[o.r.video];
        const avi_stream &a = o.r.streams[o.r.audio];
        EXPECT_EQ(v.width, 64);
        EXPECT_EQ(std::abs(v.height), 48) << "a top-down bitmap has a negative height";
        EXPECT_EQ(o.r.fps, 15);
        EXPECT_EQ(o.r.video_count, 15u);
        EXPECT_EQ(a.format_tag, 1);
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.sample_rate, 22050u);
        EXPECT_EQ(a.bits, f.bits);
        EXPECT_NE(o.r.lists_from, AVI_LISTS_WALKED) << "ffmpeg writes an index";
        u64 audio_bytes = 0;
        for (u32 i = 0; i < o.r.audio_count; i++) audio_bytes += o.r.audio_chunks[i].size;
        EXPECT_EQ(audio_bytes, 22050u * u32(f.bits / 8));
        for (u32 i = 0; i < o.r.video_count; i++)
            EXPECT_EQ(o.r.video_chunks[i].size, 64u * 48u * 3u) << i;
        // The offsets lie in file order and each chunk's header names its stream.
        for (u32 i = 0; i + 1 < o.r.video_count; i++)
            EXPECT_LT(o.r.video_chunks[i].offset, o.r.video_chunks[i + 1].offset);
        for (u32 i = 0; i < o.r.video_count; i++) {
            const u8 *h = &file[o.r.video_chunks[i].offset - 8];
            EXPECT_EQ(h[0], '0');
            EXPECT_EQ(h[1], '0' + o.r.video);
        }
        // The first audio chunk holds the sine: 16-bit starts at 0 and rises.
        bytes first(o.r.audio_chunks[0].size);
        ASSERT_EQ(avi_read(&o.r, &o.r.audio_chunks[0], first.data()), first.size());
        if (f.bits == 16) {
            ASSERT_GE(first.size(), 8u);
            s16 s0 = s16(u16(first[0] | first[1] << 8)), s3 = s16(u16(first[6] | first[7] << 8));
            EXPECT_LT(std::abs(int(s0)), 200);
            EXPECT_GT(s3, s0);
        }

        // Without its index (the file cut before "idx1") the walk finds the same lists.
        const avi_entry &lastv = o.r.video_chunks[o.r.video_count - 1];
        const avi_entry &lasta = o.r.audio_chunks[o.r.audio_count - 1];
        const u32 end = std::max(lastv.offset + lastv.size, lasta.offset + lasta.size);
        opened w(bytes(file.begin(), file.begin() + end));
        ASSERT_EQ(w.code, AVI_OK);
        EXPECT_EQ(w.r.lists_from, AVI_LISTS_WALKED);
        ASSERT_EQ(w.r.video_count, o.r.video_count);
        ASSERT_EQ(w.r.audio_count, o.r.audio_count);
        for (u32 i = 0; i < o.r.video_count; i++)
            EXPECT_EQ(w.r.video_chunks[i].offset, o.r.video_chunks[i].offset);
        for (u32 i = 0; i < o.r.audio_count; i++)
            EXPECT_EQ(w.r.audio_chunks[i].size, o.r.audio_chunks[i].size);
    }
}

// Small valid files for the fuzzer's seed corpus, in each layout the writer makes.
TEST(Avi, WritesFuzzSeeds) {
    const char *dir = std::getenv("BV_FUZZ_CORPUS_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "BV_FUZZ_CORPUS_DIR not set: no seed corpus written";
    const std::string out = std::string(dir) + "/avi";
    std::filesystem::create_directories(out);
    for (int k = 0; k < 6; k++) {
        avi_layout s;
        s.audio = k != 5;
        s.index = k % 3;
        s.rec_lists = k == 3;
        s.audio_first = k == 4;
        s.movi_junk = k == 2 ? 6 : 0;
        ASSERT_TRUE(avi_write_file(out + "/seed" + std::to_string(k), s, mixed_chunks(3)));
    }
}

} // namespace
