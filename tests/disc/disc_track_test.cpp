// The track table on the FAD axis and sector reads: images with exact pregap and postgap
// layouts made by the test's CHD writer, and audio tracks made by mkdisc against sox's output.
#include "disc/disc_local.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Track 1: 300 frames of MODE1_RAW data (FAD 150-449). Track 2: 100 audio frames after a
// pregap of 150 that is either left out of the image or stored in it; track 1 may carry a
// postgap.
struct layout {
    int pregap_stored = 0;
    u32 postgap = 0;
};

struct made_image {
    chdw_image img;
    std::string path;
};

made_image build(const chdt_tmpdir &dir, const layout &l, const char *name) {
    made_image m;
    const u32 audio_frames = 100 + (l.pregap_stored ? 150 : 0);
    chdt_make_tracks({{"MODE1_RAW", 300}, {"AUDIO", audio_frames}}, 7, &m.img);
    m.img.meta.clear();
    m.img.meta.push_back(chdw_track_text(1, "MODE1_RAW", 300, 0, "MODE1", l.postgap));
    m.img.meta.push_back(
        chdw_track_text(2, "AUDIO", audio_frames, 150, l.pregap_stored ? "VAUDIO" : "AUDIO"));
    m.path = dir.file(name);
    chdt_write_file(m.path, chdw_build(m.img));
    return m;
}

// The 2,352 stored bytes of a CHD frame of the writer's data.
const u8 *frame_of(const chdw_image &img, u64 frame) {
    return img.data.data() + frame * CHD_FRAME_BYTES;
}

class DiscTrack : public ::testing::Test {
  protected:
    chdt_tmpdir dir;
    disc_image img{};
    img_reader rd{};
    void TearDown() override {
        g_disc_img = nullptr;
        img_reader_close(&rd);
        img_free(&img);
    }
    void load(const made_image &m) {
        char msg[256];
        ASSERT_EQ(img_load_chd(&img, m.path.c_str(), msg, sizeof msg), 1) << msg;
        img_reader_init(&rd, &img);
    }
};

// A disc of one data track is told as one track, not "1 tracks".
TEST_F(DiscTrack, OneTrackIsCountedInTheSingular) {
    made_image m;
    chdt_make_tracks({{"MODE1_RAW", 300}}, 7, &m.img);
    m.img.meta.clear();
    m.img.meta.push_back(chdw_track_text(1, "MODE1_RAW", 300, 0, "MODE1", 0));
    m.path = dir.file("one.chd");
    chdt_write_file(m.path, chdw_build(m.img));
    testing::internal::CaptureStderr();
    load(m);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(" frames, 1 track\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("1 tracks"), std::string::npos) << log;
}

TEST_F(DiscTrack, PregapLeftOutOfTheImage) {
    made_image m = build(dir, {}, "gap.chd");
    testing::internal::CaptureStderr();
    load(m);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("disc: " + shown_path(m.path) + ": CHD v5, none, "), std::string::npos)
        << log;
    EXPECT_NE(log.find(" frames, 2 tracks"), std::string::npos) << log;

    EXPECT_EQ(img.first_track, 1);
    EXPECT_EQ(img.last_track, 2);
    EXPECT_EQ(img.data_fad, 150u);
    const disc_track &t1 = img.tracks[1], &t2 = img.tracks[2];
    EXPECT_EQ(t1.kind, DISC_KIND_MODE1);
    EXPECT_EQ(t1.control, 0x41);
    EXPECT_EQ(t1.user_offset, 16u);
    EXPECT_EQ(t1.begin_fad, 150u);
    EXPECT_EQ(t1.start_fad, 150u);
    EXPECT_EQ(t1.index[0], 0u);
    EXPECT_EQ(t1.index[1], 150u);
    EXPECT_EQ(t1.end_fad, 450u);
    EXPECT_EQ(t2.kind, DISC_KIND_AUDIO);
    EXPECT_EQ(t2.control, 0x01);
    EXPECT_EQ(t2.begin_fad, 450u);
    EXPECT_EQ(t2.index[0], 450u);
    EXPECT_EQ(t2.start_fad, 600u);
    EXPECT_EQ(t2.index[1], 600u);
    EXPECT_EQ(t2.end_fad, 700u);
    EXPECT_EQ(img.leadout_fad, 700u);

    // The pregap reads as zeros and counts nothing; the track's audio follows it.
    std::vector<u8> buf(150 * 2352, 0xEE);
    EXPECT_EQ(img_read_audio(&rd, 450, 150, buf.data()), 0u);
    EXPECT_EQ(std::vector<u8>(buf.size(), 0), buf);
    std::vector<u8> one(2352);
    EXPECT_EQ(img_read_audio(&rd, 600, 1, one.data()), 1u);
    // The writer's track 2 frames start at CHD frame 300 (track 1 is a multiple of 4).
    const u8 *src = frame_of(m.img, 300);
    for (u32 k = 0; k < 2352; k += 2) {
        u16 native;
        std::memcpy(&native, &one[k], 2);
        ASSERT_EQ(native, be16_load(src + k)) << k;
    }

    int index = -1;
    EXPECT_EQ(img_track_of_fad(&img, 460, &index), 2);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(img_track_of_fad(&img, 600, &index), 2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(img_track_of_fad(&img, 449, &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(img_track_of_fad(&img, 700, &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(img_track_of_fad(&img, 149, &index), 0);

    // The queries on the open disc.
    g_disc_img = &img;
    EXPECT_EQ(disc_track_count(), 2);
    EXPECT_EQ(disc_track_end_fad(1), 450u);
    EXPECT_EQ(disc_track_start_fad(2), 600u);
    EXPECT_EQ(disc_track_index_fad(2, 0), 450u);
    EXPECT_EQ(disc_track_index_fad(2, 1), 600u);
    EXPECT_EQ(disc_track_index_fad(2, 2), 0u);
    EXPECT_EQ(disc_track_index_fad(2, 100), 0u);
    EXPECT_EQ(disc_track_index_fad(2, -1), 0u);
    EXPECT_EQ(disc_track_length(2), 100u);
    EXPECT_EQ(disc_track_is_audio(2), 1);
    EXPECT_EQ(disc_track_is_audio(1), 0);
    EXPECT_EQ(disc_track_start_fad(3), 0u);
    EXPECT_EQ(disc_track_start_fad(0), 0u);
    EXPECT_EQ(disc_leadout_fad(), 700u);
    EXPECT_EQ(disc_data_start_fad(), 150u);
    EXPECT_EQ(disc_fad_to_track(455, &index), 2);
    EXPECT_EQ(index, 0);
    g_disc_img = nullptr;
    index = 5;
    EXPECT_EQ(disc_fad_to_track(455, &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(disc_track_count(), 0);
    EXPECT_EQ(disc_leadout_fad(), 0u);
}

TEST_F(DiscTrack, PregapStoredInTheImage) {
    made_image m = build(dir, {1, 0}, "stored.chd");
    load(m);
    const disc_track &t2 = img.tracks[2];
    EXPECT_EQ(t2.begin_fad, 450u);
    EXPECT_EQ(t2.index[0], 450u);
    EXPECT_EQ(t2.start_fad, 600u);
    EXPECT_EQ(t2.end_fad, 700u);
    EXPECT_EQ(img.leadout_fad, 700u);
    // FADs 450-599 are the track's first stored frames.
    std::vector<u8> buf(150 * 2352);
    EXPECT_EQ(img_read_audio(&rd, 450, 150, buf.data()), 150u);
    u16 first;
    std::memcpy(&first, buf.data(), 2);
    EXPECT_EQ(first, be16_load(frame_of(m.img, 300)));
    int index = -1;
    EXPECT_EQ(img_track_of_fad(&img, 500, &index), 2);
    EXPECT_EQ(index, 0);
}

TEST_F(DiscTrack, PostgapBelongsToItsTrack) {
    made_image m = build(dir, {0, 75}, "post.chd");
    load(m);
    const disc_track &t1 = img.tracks[1], &t2 = img.tracks[2];
    EXPECT_EQ(t1.end_fad, 525u);
    EXPECT_EQ(t2.begin_fad, 525u);
    EXPECT_EQ(t2.start_fad, 675u);
    EXPECT_EQ(img.leadout_fad, 775u);
    EXPECT_EQ(img_track_of_fad(&img, 500, nullptr), 1);
    std::vector<u8> buf(75 * 2048, 0xEE);
    EXPECT_EQ(img_read_user(&rd, 450, 75, buf.data()), 0u);
    EXPECT_EQ(std::vector<u8>(buf.size(), 0), buf);
}

// Data reads give the user bytes of data tracks only, audio reads the samples of audio tracks
// only; the other kind, the lead-out and FADs outside every segment read as zeros.
TEST_F(DiscTrack, ReadsByKind) {
    made_image m = build(dir, {}, "kinds.chd");
    load(m);
    struct row {
        u32 fad, count;
        int audio;
        u32 want;
    };
    const row rows[] = {
        {150, 300, 0, 300}, {440, 20, 0, 10}, {600, 4, 0, 0},
        {600, 100, 1, 100}, {690, 20, 1, 10}, {150, 2, 1, 0},
        {700, 5, 1, 0},     {0, 150, 0, 0},   {0xFFFFFFF0u, 8, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.fad);
        const u32 unit = r.audio ? 2352 : 2048;
        std::vector<u8> buf(size_t(r.count) * unit, 0xEE);
        u32 got = r.audio ? img_read_audio(&rd, r.fad, r.count, buf.data())
                          : img_read_user(&rd, r.fad, r.count, buf.data());
        EXPECT_EQ(got, r.want);
        for (u32 i = 0; i < r.count; i++) {
            const u8 *s = buf.data() + size_t(i) * unit;
            const disc_track *t;
            const u8 *f = img_sector(&rd, r.fad + i, &t);
            bool readable = f && t && (t->kind == DISC_KIND_AUDIO) == (r.audio != 0);
            if (!readable) {
                ASSERT_EQ(std::vector<u8>(s, s + unit), std::vector<u8>(unit, 0)) << i;
            } else if (!r.audio) {
                // A raw mode 1 frame holds its user bytes after the 16 bytes of sync and header.
                u64 frame = r.fad + i - 150;
                ASSERT_EQ(std::memcmp(s, frame_of(m.img, frame) + 16, 2048), 0) << i;
            }
        }
    }
}

TEST_F(DiscTrack, AllAudioDiscHasNoDataTrack) {
    made_image m;
    chdt_make_tracks({{"AUDIO", 40}, {"AUDIO", 40}}, 3, &m.img);
    m.path = dir.file("audio.chd");
    chdt_write_file(m.path, chdw_build(m.img));
    load(m);
    EXPECT_EQ(img.data_fad, 0u);
    u8 ip[256];
    int region = -1;
    char msg[128];
    EXPECT_EQ(img_identify(&rd, ip, &region, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "no data track");
    EXPECT_EQ(region, 0);
}

TEST_F(DiscTrack, UnloadedImageAndClosedReader) {
    char msg[256];
    EXPECT_EQ(img_load_chd(&img, dir.file("missing.chd").c_str(), msg, sizeof msg), 0);
    EXPECT_STRNE(msg, "");
    EXPECT_EQ(img.chd, -1);
    EXPECT_EQ(img.path, nullptr);
    img_reader_init(&rd, &img);
    u8 buf[2048];
    EXPECT_EQ(img_read_user(&rd, 150, 1, buf), 0u);
    img_reader_close(&rd);
    EXPECT_EQ(img_sector(&rd, 150, nullptr), nullptr);
    EXPECT_EQ(img_track_of_fad(nullptr, 150, nullptr), 0);
}

// Audio tracks made by mkdisc from sox tones read back as the very samples sox wrote.
TEST(DiscTrackMkdisc, AudioTracksEqualTheirSource) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    scratch_dir d("disc-track");
    ASSERT_TRUE(disc_fixture_write_tree(d / "src", {{"A.BIN", "a"}}));
    std::string err;
    std::string chd = disc_fixture_make(
        d / "t.chd", d / "src",
        {"--tone", "2:440", "--tone", "1.5:1000", "--pregap", "150", "--keep", d / "work"}, &err);
    ASSERT_FALSE(chd.empty()) << err;
    ASSERT_EQ(disc_open(chd.c_str()), 1);
    ASSERT_EQ(disc_track_count(), 3);
    for (int t = 2; t <= 3; t++) {
        SCOPED_TRACE(t);
        std::string raw = read_text_file(d / ("work/audio0" + std::to_string(t - 1) + ".bin"));
        ASSERT_EQ(raw.size() % 2352, 0u);
        const u32 sectors = u32(raw.size() / 2352);
        EXPECT_EQ(disc_track_is_audio(t), 1);
        EXPECT_EQ(disc_track_length(t), sectors);
        EXPECT_EQ(disc_track_start_fad(t), disc_track_index_fad(t, 0) + 150);
        std::vector<u8> got(raw.size());
        EXPECT_EQ(disc_read_audio(disc_track_start_fad(t), got.data(), int(sectors)), sectors);
        // The source is little-endian; native order on this host is the same bytes.
        u16 probe = 1;
        if (*reinterpret_cast<u8 *>(&probe) == 1) {
            EXPECT_EQ(std::memcmp(got.data(), raw.data(), raw.size()), 0);
        }
        // The pregap before it reads as silence and counts nothing.
        std::vector<u8> gap(150 * 2352, 1);
        EXPECT_EQ(disc_read_audio(disc_track_index_fad(t, 0), gap.data(), 150), 0u);
        EXPECT_EQ(gap, std::vector<u8>(gap.size(), 0));
    }
    u8 sec[2048];
    EXPECT_EQ(disc_read_audio(150, sec, 0), 0u);
    EXPECT_EQ(disc_read_sectors(0, 1, sec), 1u);
    disc_close();
    EXPECT_EQ(disc_read_sectors(0, 1, sec), 0u);
    EXPECT_EQ(disc_track_count(), 0);
}

} // namespace

namespace {

// A data track of raw 2,352-byte sectors: mkdisc writes correct mode 1 sectors, and the user
// bytes are taken from offset 16 of each frame.
TEST(DiscTrackMkdisc, RawDataTrack) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    scratch_dir d("disc-raw");
    const std::string body = disc_fixture_bytes(10000, 9);
    ASSERT_TRUE(disc_fixture_write_tree(d / "src", {{"DATA/F.BIN", body}}));
    std::string err;
    std::string chd = disc_fixture_make(d / "r.chd", d / "src", {"--raw", "--keep", d / "w"}, &err);
    ASSERT_FALSE(chd.empty()) << err;
    std::string bin = read_text_file(d / "w/data.bin");
    ASSERT_EQ(bin.size(), 300u * 2352);
    for (u32 s : {0u, 16u, 17u, 150u, 299u})
        EXPECT_EQ(chdt_mode1_ok(reinterpret_cast<const u8 *>(bin.data()) + size_t(s) * 2352), 1)
            << s;
    ASSERT_EQ(disc_open(chd.c_str()), 1);
    ASSERT_NE(g_disc_img, nullptr);
    EXPECT_EQ(g_disc_img->tracks[1].user_offset, 16u);
    EXPECT_EQ(g_disc_img->tracks[1].kind, DISC_KIND_MODE1);
    u32 len = 0;
    u8 *p = disc_read_file("DATA/F.BIN", &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p), len), body);
    std::free(p);
    disc_close();
}

} // namespace
