// A damaged hunk of the disc image is named once, with the disc file or CD audio track being
// read when it is met, and its sectors read as zeros while the rest reads as it should; the
// program names it at start-up when the overlay font lies in it.
#include "disc/disc_local.h"
#include "host/options.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 FRAMES_PER_HUNK = 8; // the writer's default hunk of 8 frames
constexpr u32 FONT_BYTES = 65536;  // 32 blocks: a whole hunk lies inside it
constexpr u32 AUDIO_FRAMES = 200;

class DiscDamage : public ::testing::Test {
  protected:
    scratch_dir dir{"disc-damage"};
    test_args args;
    std::string font = disc_fixture_bytes(FONT_BYTES, 11);
    std::vector<u8> iso;

    void SetUp() override {
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        options_reset_for_test();
        args.set({});
        img_damage_reset_for_test();
        const std::string src = dir / "src", iso_path = dir / "made.iso";
        ASSERT_TRUE(disc_fixture_write_tree(
            src, {{"FONTS/FONT16X8.BIN", font}, {"DATA/OTHER.BIN", disc_fixture_bytes(5000, 3)}}));
        std::string err;
        ASSERT_FALSE(
            disc_fixture_make(dir / "made.chd", src, {"--iso-out", iso_path}, &err).empty())
            << err;
        ASSERT_TRUE(chdt_read_file(iso_path, &iso));
        ASSERT_EQ(iso.size() % 2048, 0u);
    }
    void TearDown() override {
        disc_close();
        options_reset_for_test();
        img_damage_reset_for_test();
    }

    u32 iso_frames() const { return u32(iso.size() / 2048); }
    // The first CHD frame of the audio track (the data track's frames are padded to 4).
    u32 audio_frame0() const { return (iso_frames() + 3) / 4 * 4; }

    // The made ISO as a data track and a tone track, compressed with zlib, the hunks of
    // `damaged` stored as units of a parent the image does not have (so they cannot be read).
    std::string image(const std::string &name, const std::vector<u32> &damaged) {
        chdw_image img;
        img.codecs[0] = chdt_tag("cdzl");
        chdt_make_tracks({{"MODE1", iso_frames()}, {"AUDIO", AUDIO_FRAMES}}, 5, &img);
        for (u32 f = 0; f < iso_frames(); f++)
            std::memcpy(&img.data[size_t(f) * CHD_FRAME_BYTES], &iso[size_t(f) * 2048], 2048);
        for (u32 h : damaged) {
            if (img.plan.size() <= h) img.plan.resize(h + 1);
            img.plan[h].kind = CHDW_PARENT;
            img.plan[h].ref = 0;
        }
        const std::string path = dir / name;
        EXPECT_TRUE(chdt_write_file(path, chdw_build(img)));
        return path;
    }
};

TEST_F(DiscDamage, TheFirstDamagedHunkIsNamedOnceWithWhatWasRead) {
    // Where the font lies, from an image without damage.
    ASSERT_EQ(disc_open(image("whole.chd", {}).c_str()), 1);
    u32 first = 0, size = 0;
    ASSERT_EQ(disc_file_location("FONTS/FONT16X8.BIN", &first, &size), 1);
    ASSERT_EQ(size, FONT_BYTES);
    disc_close();
    const u32 font_hunk = (first + 16) / FRAMES_PER_HUNK;
    const u32 audio_hunk = (audio_frame0() + 40) / FRAMES_PER_HUNK;
    ASSERT_GT(audio_hunk, font_hunk);
    const std::string path = image("damaged.chd", {font_hunk, audio_hunk});

    testing::internal::CaptureStderr();
    const int opened = disc_open(path.c_str());
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, 1) << said;
    EXPECT_EQ(said.find("does not decompress"), std::string::npos) << said;

    // The font: its damaged hunk reads as zeros, the rest as written, and the file is named.
    testing::internal::CaptureStderr();
    u32 len = 0;
    u8 *bytes = disc_read_file("FONTS/FONT16X8.BIN", &len);
    said = testing::internal::GetCapturedStderr();
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(len, FONT_BYTES);
    EXPECT_EQ(said, "disc: " + path + ": hunk " + std::to_string(font_hunk) +
                        " does not decompress (a damaged CHD?) in FONTS/FONT16X8.BIN: that part "
                        "of it reads as zeros\n");
    const size_t lost_from = size_t(font_hunk * FRAMES_PER_HUNK - first) * 2048;
    const size_t lost_to = lost_from + FRAMES_PER_HUNK * 2048;
    for (size_t i = 0; i < len; i++) {
        const u8 want = i >= lost_from && i < lost_to ? 0 : u8(font[i]);
        if (bytes[i] != want) {
            ADD_FAILURE() << "byte " << i << " reads " << int(bytes[i]) << ", not " << int(want);
            break;
        }
    }
    std::free(bytes);

    // Once a process: the same hunk again, and another one, say nothing more.
    testing::internal::CaptureStderr();
    std::free(disc_read_file("FONTS/FONT16X8.BIN", &len));
    std::vector<u8> audio(2352);
    EXPECT_EQ(disc_read_audio(disc_track_start_fad(2) + 40, audio.data(), 1), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // An audio track is named as such.
    img_damage_reset_for_test();
    disc_close();
    ASSERT_EQ(disc_open(path.c_str()), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_read_audio(disc_track_start_fad(2) + 40, audio.data(), 1), 0u);
    EXPECT_EQ(disc_read_audio(disc_track_start_fad(2) + 32, audio.data(), 1), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "disc: " + path + ": hunk " + std::to_string(audio_hunk) +
                  " does not decompress (a damaged CHD?) in CD audio track 2: that part of it "
                  "plays as silence\n");

    // The program reads the font at start-up and says so there, once, and plays on.
    scratch_dir run_dir("disc-damage-run");
    subprocess_result r =
        subprocess_run(BV_BINARY_DIR "/brisvane", {"--headless", "--frames=2", "--disc=" + path},
                       {"PATH=/usr/bin:/bin", "HOME=" + run_dir.path, "SDL_VIDEODRIVER=dummy",
                        "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
                       run_dir.path, 60000);
    const std::string line = "in FONTS/FONT16X8.BIN: that part of it reads as zeros\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << r.err;
    EXPECT_EQ(r.err.find("fatal:"), std::string::npos) << r.err;
}

} // namespace
