// Hunks decoded ahead on threads against the serial reader: the same bytes, results, failure
// counts and messages, step by step, on whole reads, reads that stop early, moved ranges and
// damaged hunks, at 1, 2, 4 and 8 threads.
#include "disc/chd.h"
#include "tests/support/chd_writer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 CDLZ = chdt_tag("cdlz"), CDZL = chdt_tag("cdzl"), CDFL = chdt_tag("cdfl"),
              CDZS = chdt_tag("cdzs");
const int k_threads[] = {1, 2, 4, 8};

enum read_kind { FRAMES, HUNKS };

// What a read returned, one step per hunk: the bytes of its frames (a frame that read as null
// leaves a mark instead) or of the whole hunk, the step's results, and what it logged.
struct step {
    std::vector<u8> bytes;
    std::vector<int> results; // per frame 1 or 0; or the whole hunk's result
    std::string messages;
    u32 failures; // the reader's, after the step
    u32 last_failed;
};

struct read_log {
    std::vector<step> steps;
    u32 process_failures = 0; // chd_failures() after the read
    int started = 1;          // each range's read ahead began (threads above 1)
    int ran_ahead = 0;        // the threads were still there after the first step
    int stopped = 0;          // no threads after the last step
};

// A run of hunks [first, end) to read, as one range given to the read ahead.
struct range {
    u32 first, end;
};

// Reads each range's hunks in order through one reader: for FRAMES every frame of each hunk,
// for HUNKS each whole hunk; threads 1 is the serial reader (no read ahead asked for). With
// stop_at_failure a failing step ends the read, as chdcat does.
read_log read_ranges(int chd, const std::string &path, const chd_track_list &l,
                     const std::vector<range> &ranges, int threads, read_kind kind,
                     bool stop_at_failure) {
    read_log log;
    chd_reader rd;
    chd_reader_init(&rd);
    chd_failures_reset_for_test();
    const u32 fph = l.frames_per_hunk;
    std::vector<u8> hunk(l.hunk_bytes);
    bool failed = false;
    for (const range &rg : ranges) {
        if (threads > 1)
            log.started &= chd_reader_ahead(chd, path.c_str(), &rd, u64(rg.first) * fph,
                                            u64(rg.end - rg.first) * fph, threads, kind == HUNKS);
        for (u32 h = rg.first; h < rg.end && !failed; h++) {
            step s;
            testing::internal::CaptureStderr();
            if (kind == FRAMES) {
                for (u32 k = 0; k < fph; k++) {
                    const u8 *p = chd_frame(chd, path.c_str(), &rd, u64(h) * fph + k);
                    s.results.push_back(p != nullptr);
                    if (p)
                        s.bytes.insert(s.bytes.end(), p, p + CHD_SECTOR_BYTES);
                    else
                        s.bytes.push_back(0xEE);
                }
            } else {
                const int ok = chd_hunk_full(chd, path.c_str(), &rd, h, hunk.data());
                s.results.push_back(ok);
                if (ok) s.bytes = hunk;
            }
            s.messages = testing::internal::GetCapturedStderr();
            s.failures = chd_reader_failures(&rd, &s.last_failed);
            for (int r : s.results) failed |= stop_at_failure && !r;
            log.steps.push_back(s);
            if (log.steps.size() == 1) log.ran_ahead = chd_reader_ahead_running(&rd);
        }
    }
    log.stopped = !chd_reader_ahead_running(&rd);
    log.process_failures = chd_failures();
    chd_reader_close(&rd);
    EXPECT_FALSE(chd_reader_ahead_running(&rd));
    return log;
}

// The two reads step by step: the first step that differs is named.
void expect_same(const read_log &serial, const read_log &ahead) {
    ASSERT_EQ(ahead.steps.size(), serial.steps.size());
    for (size_t i = 0; i < serial.steps.size(); i++) {
        const step &a = serial.steps[i], &b = ahead.steps[i];
        ASSERT_EQ(b.results, a.results) << "step " << i;
        ASSERT_TRUE(b.bytes == a.bytes) << "step " << i;
        ASSERT_EQ(b.messages, a.messages) << "step " << i;
        ASSERT_EQ(b.failures, a.failures) << "step " << i;
        ASSERT_EQ(b.last_failed, a.last_failed) << "step " << i;
    }
    EXPECT_EQ(ahead.process_failures, serial.process_failures);
}

// An image written to the test's folder and opened.
struct image {
    std::string path;
    int chd = -1;
    chd_track_list list{};
    chdw_layout lay;
    image() = default;
    image(const image &) = delete;
    image &operator=(const image &) = delete;
    ~image() {
        if (chd >= 0) chd_close(chd);
    }
};

class ChdAhead : public ::testing::Test {
  protected:
    chdt_tmpdir dir;
    int n = 0;

    void open_bytes(const std::vector<u8> &bytes, image *im) {
        im->path = dir.file(("a" + std::to_string(n++) + ".chd").c_str());
        std::string msg;
        im->chd = chdt_open_bytes(im->path, bytes, &im->list, &msg);
        ASSERT_GE(im->chd, 0) << msg;
    }

    void make(const chdw_image &img, image *im) { open_bytes(chdw_build(img, &im->lay), im); }

    // An image chdman makes of a BIN/CUE of a data track and an audio track.
    bool make_chdman(const char *options, image *im) {
        std::vector<u8> bin;
        u8 sec[2352];
        for (u32 f = 0; f < 300; f++) {
            chdt_mode1_sector(sec, f, 1);
            bin.insert(bin.end(), sec, sec + sizeof sec);
        }
        std::vector<u8> pcm(200 * 2352);
        chdt_audio_sectors(pcm.data(), 200, 2);
        bin.insert(bin.end(), pcm.begin(), pcm.end());
        const std::string cue_text = "FILE \"img.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                     "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                     "    INDEX 01 00:04:00\n";
        const std::string chd = dir.file(("m" + std::to_string(n++) + ".chd").c_str());
        if (!chdt_write_file(dir.file("img.bin"), bin) ||
            !chdt_write_file(dir.file("img.cue"),
                             std::vector<u8>(cue_text.begin(), cue_text.end())) ||
            chdt_run(std::string("chdman createcd -f ") + options + " -i " + dir.file("img.cue") +
                     " -o " + chd) != 0)
            return false;
        std::vector<u8> bytes;
        if (!chdt_read_file(chd, &bytes)) return false;
        open_bytes(bytes, im);
        return !HasFatalFailure();
    }
};

// The forms of image the reader knows, as the writer makes them: every codec, stored hunks,
// copies of other hunks, repeats of 8 bytes, one frame a hunk, the oldest versions.
struct form {
    const char *what;
    u32 version;
    u32 hunk_frames;
    u32 codecs[4];
};

const form k_forms[] = {
    {"four codecs", 5, 8, {CDLZ, CDZL, CDFL, CDZS}},
    {"one frame a hunk", 5, 1, {CDZL, CDFL}},
    {"27 frames a hunk", 5, 27, {CDZS, CDLZ}},
    {"no codecs", 5, 8, {0}},
    {"version 4 zlib", 4, 4, {1}},
    {"version 3 zlib", 3, 8, {1}},
};

void build_form(const form &f, chdw_image *img) {
    img->version = f.version;
    img->hunk_bytes = f.hunk_frames * 2448;
    std::memcpy(img->codecs, f.codecs, sizeof img->codecs);
    chdt_make_tracks({{"MODE1_RAW", 260}, {"AUDIO", 120}, {"MODE1", 40}}, 7, img);
    const u32 hunks = u32(img->data.size() / img->hunk_bytes);
    img->plan.resize(hunks);
    // A stored hunk and, after it, copies of earlier hunks and (older versions) a repeat.
    img->plan[hunks / 3].kind = CHDW_NONE;
    const u32 hb = img->hunk_bytes;
    for (u32 h : {hunks / 2, hunks / 2 + 1}) {
        std::memcpy(&img->data[size_t(h) * hb], &img->data[size_t(h - 5) * hb], hb);
        img->plan[h].kind = CHDW_SELF, img->plan[h].ref = h - 5;
    }
    if (f.version < 5) {
        const u32 h = hunks / 2 + 3;
        for (u32 i = 0; i < hb; i++) img->data[size_t(h) * hb + i] = u8(0x30 + i % 8);
        img->plan[h].kind = CHDW_MINI;
    }
}

TEST_F(ChdAhead, WholeReadsEqualTheSerialReader) {
    for (const form &f : k_forms) {
        SCOPED_TRACE(f.what);
        chdw_image img;
        build_form(f, &img);
        image im;
        make(img, &im);
        if (HasFatalFailure()) return;
        const std::vector<range> whole = {{0, im.list.hunk_count}};
        for (read_kind kind : {FRAMES, HUNKS}) {
            const read_log serial = read_ranges(im.chd, im.path, im.list, whole, 1, kind, false);
            ASSERT_EQ(serial.steps.back().failures, 0u);
            for (int t : k_threads) {
                SCOPED_TRACE(std::string(kind == FRAMES ? "frames" : "hunks") + ", threads " +
                             std::to_string(t));
                const read_log ahead = read_ranges(im.chd, im.path, im.list, whole, t, kind, false);
                expect_same(serial, ahead);
                // An image without codecs has no hunk to decode: no threads for it.
                const int threaded = t > 1 && f.codecs[0] != 0;
                EXPECT_EQ(ahead.started, t > 1 ? threaded : 1);
                EXPECT_EQ(ahead.ran_ahead, threaded);
            }
        }
    }
}

TEST_F(ChdAhead, ChdmanImagesEqualTheSerialReader) {
    if (!chdt_have_chdman()) GTEST_SKIP() << "chdman is not installed (package mame-tools)";
    for (const char *options : {"", "-c cdzs,cdfl", "-hs 66096"}) {
        SCOPED_TRACE(std::string("chdman createcd ") + options);
        image im;
        if (!make_chdman(options, &im)) {
            // The packaged chdman writes "cdzs" only from version 0.262 on.
            if (!std::strncmp(options, "-c cdzs", 7)) continue;
            FAIL() << "chdman failed";
        }
        const std::vector<range> whole = {{0, im.list.hunk_count}};
        for (read_kind kind : {FRAMES, HUNKS}) {
            const read_log serial = read_ranges(im.chd, im.path, im.list, whole, 1, kind, false);
            for (int t : k_threads) {
                SCOPED_TRACE("threads " + std::to_string(t));
                const read_log ahead = read_ranges(im.chd, im.path, im.list, whole, t, kind, false);
                expect_same(serial, ahead);
                EXPECT_EQ(ahead.started, 1);
            }
        }
    }
}

// Hunks that came from the threads: the reader's own file handle is swapped for one that
// reads nothing, so a hunk it had to decode itself would fail.
TEST_F(ChdAhead, HunksComeFromTheThreads) {
    chdw_image img;
    build_form(k_forms[0], &img);
    image im;
    make(img, &im);
    if (HasFatalFailure()) return;
    const u32 fph = im.list.frames_per_hunk, hunks = im.list.hunk_count;
    for (int t : {2, 8}) {
        SCOPED_TRACE("threads " + std::to_string(t));
        chd_reader rd;
        chd_reader_init(&rd);
        // A serial read first, so that the reader opens its handle for this CHD.
        ASSERT_NE(chd_frame(im.chd, im.path.c_str(), &rd, 0), nullptr);
        ASSERT_NE(rd.file, nullptr);
        static const u8 nothing[1] = {0};
        SDL_RWclose(rd.file);
        rd.file = SDL_RWFromConstMem(nothing, 1);
        ASSERT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 0, u64(hunks) * fph, t, 0), 1);
        u32 stored = 0;
        for (u32 h = 0; h < hunks; h++) {
            char name[8];
            chd_hunk_info(im.chd, h, name, sizeof name, nullptr, nullptr);
            const u8 *p = chd_frame(im.chd, im.path.c_str(), &rd, u64(h) * fph);
            // A stored hunk is read by the reader itself, which reads nothing now.
            if (!std::strcmp(name, "none")) {
                EXPECT_EQ(p, nullptr) << "hunk " << h;
                stored++;
            } else {
                ASSERT_NE(p, nullptr) << "hunk " << h << " (" << name << ")";
            }
        }
        EXPECT_EQ(stored, 1u);
        chd_reader_close(&rd);
    }
}

// Reads that stop early, ranges moved on, skipped over or behind the read, and reads outside
// the range: the same as the serial reader, and the threads end with the reader or the CHD.
TEST_F(ChdAhead, EarlyStopsAndMovedRanges) {
    chdw_image img;
    build_form(k_forms[0], &img);
    image im;
    make(img, &im);
    if (HasFatalFailure()) return;
    const u32 hunks = im.list.hunk_count;
    ASSERT_GE(hunks, 40u);
    // Files of a disc read one after another: ranges that share a hunk, a jump forward, one
    // behind what was read, a range of one hunk, a range past the image's end.
    const std::vector<std::vector<range>> plans = {
        {{0, 3}},
        {{2, 6}, {5, 9}, {20, 31}, {3, 7}, {30, 31}, {31, 40}},
        {{10, 12}, {0, hunks}},
    };
    for (read_kind kind : {FRAMES, HUNKS})
        for (size_t p = 0; p < plans.size(); p++) {
            SCOPED_TRACE("plan " + std::to_string(p));
            const read_log serial = read_ranges(im.chd, im.path, im.list, plans[p], 1, kind, 0);
            for (int t : k_threads) {
                SCOPED_TRACE("threads " + std::to_string(t));
                const read_log ahead = read_ranges(im.chd, im.path, im.list, plans[p], t, kind, 0);
                expect_same(serial, ahead);
                EXPECT_EQ(ahead.started, 1);
            }
        }

    const u32 fph = im.list.frames_per_hunk;
    std::vector<u8> want(CHD_SECTOR_BYTES);
    chd_reader serial;
    chd_reader_init(&serial);
    for (int t : {2, 4, 8}) {
        SCOPED_TRACE("threads " + std::to_string(t));
        chd_reader rd;
        chd_reader_init(&rd);
        // A range that reads ahead is not read at all, or only a hunk of it, before the close.
        ASSERT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 0, u64(hunks) * fph, t, 0), 1);
        chd_reader_close(&rd);
        EXPECT_FALSE(chd_reader_ahead_running(&rd));
        ASSERT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 8 * fph, 16 * fph, t, 0), 1);
        // Outside the range and behind it: the serial path, the threads kept.
        for (u64 fr : {u64(30) * fph + 1, u64(2) * fph, u64(8) * fph + 3, u64(1) * fph}) {
            const u8 *p = chd_frame(im.chd, im.path.c_str(), &rd, fr);
            const u8 *q = chd_frame(im.chd, im.path.c_str(), &serial, fr);
            ASSERT_NE(p, nullptr);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(std::memcmp(p, q, CHD_SECTOR_BYTES), 0) << "frame " << fr;
        }
        EXPECT_TRUE(chd_reader_ahead_running(&rd));
        // The other kind of read: whole hunks while the threads decode frames.
        std::vector<u8> a(im.list.hunk_bytes), b(im.list.hunk_bytes);
        ASSERT_EQ(chd_hunk_full(im.chd, im.path.c_str(), &rd, 9, a.data()), 1);
        ASSERT_EQ(chd_hunk_full(im.chd, im.path.c_str(), &serial, 9, b.data()), 1);
        EXPECT_TRUE(a == b);
        // Threads below 2, empty ranges and a range of a stored hunk alone stop the read ahead.
        const u32 stored = hunks / 3;
        char name[8];
        chd_hunk_info(im.chd, stored, name, sizeof name, nullptr, nullptr);
        ASSERT_STREQ(name, "none");
        EXPECT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, u64(stored) * fph, fph, t, 0), 0);
        EXPECT_FALSE(chd_reader_ahead_running(&rd));
        ASSERT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 0, u64(hunks) * fph, t, 0), 1);
        EXPECT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 0, u64(hunks) * fph, 1, 0), 0);
        EXPECT_FALSE(chd_reader_ahead_running(&rd));
        ASSERT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 0, u64(hunks) * fph, t, 1), 1);
        EXPECT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 0, 0, t, 1), 0);
        EXPECT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, u64(hunks) * fph, 8, t, 1), 0);
        EXPECT_EQ(chd_reader_ahead(7, im.path.c_str(), &rd, 0, 8, t, 1), 0);
        EXPECT_FALSE(chd_reader_ahead_running(&rd));
        chd_reader_close(&rd);
    }
    chd_reader_close(&serial);

    // Closing the CHD ends the threads of the readers bound to it.
    chd_reader rd;
    chd_reader_init(&rd);
    ASSERT_EQ(chd_reader_ahead(im.chd, im.path.c_str(), &rd, 0, u64(hunks) * fph, 8, 1), 1);
    ASSERT_NE(chd_frame(im.chd, im.path.c_str(), &rd, 0), nullptr);
    const int closed = im.chd;
    chd_close(im.chd);
    im.chd = -1;
    EXPECT_FALSE(chd_reader_ahead_running(&rd));
    EXPECT_EQ(chd_frame(closed, im.path.c_str(), &rd, 0), nullptr);
    chd_reader_close(&rd);
}

// A damaged hunk in the middle of a whole read: the serial reader's failures and message at
// the same step, the threads stopped there, and for a read that stops at the failure nothing
// after it.
TEST_F(ChdAhead, DamagedHunksReadAsSerially) {
    chdw_image img;
    build_form(k_forms[0], &img);
    chdw_layout lay;
    const std::vector<u8> good = chdw_build(img, &lay);
    const u32 hunks = u32(lay.hunk_offsets.size());
    // A hunk of each codec in the middle, and two damaged hunks close together.
    std::vector<std::vector<u32>> damage;
    for (int slot = 0; slot < 4; slot++)
        for (u32 h = hunks / 4; h < hunks; h++)
            if (lay.hunk_codec[h] == slot) {
                damage.push_back({h});
                break;
            }
    ASSERT_EQ(damage.size(), 4u);
    damage.push_back({damage[0][0], damage[0][0] + 2});
    for (const std::vector<u32> &bad : damage) {
        std::vector<u8> bytes = good;
        std::string what = "hunks";
        for (u32 h : bad) {
            ASSERT_GT(lay.hunk_lengths[h], 8u);
            // The sector stream's length and its first bytes: the frames fail too.
            const u64 off = lay.hunk_offsets[h];
            bytes[off + 1] ^= 0x7F;
            for (u32 i = 3; i < 8; i++) bytes[off + i] ^= 0xA5;
            what += " " + std::to_string(h);
        }
        SCOPED_TRACE(what);
        image im;
        open_bytes(bytes, &im);
        if (HasFatalFailure()) return;
        const std::vector<range> whole = {{0, hunks}};
        for (read_kind kind : {FRAMES, HUNKS})
            for (bool stop : {false, true}) {
                SCOPED_TRACE(std::string(kind == FRAMES ? "frames" : "hunks") +
                             (stop ? ", stopping at the failure" : ""));
                const read_log serial = read_ranges(im.chd, im.path, im.list, whole, 1, kind, stop);
                ASSERT_GT(serial.steps.back().failures, 0u);
                ASSERT_NE(serial.steps[bad[0]].messages, "");
                for (int t : k_threads) {
                    SCOPED_TRACE("threads " + std::to_string(t));
                    const read_log ahead =
                        read_ranges(im.chd, im.path, im.list, whole, t, kind, stop);
                    expect_same(serial, ahead);
                    EXPECT_EQ(ahead.started, 1);
                    EXPECT_TRUE(ahead.stopped);
                }
            }
    }
}

} // namespace
