// Disc search, opening and release identification on discs made by mkdisc (and by the
// test's own CHD writer, for a table of headers).
#include "disc/disc_local.h"
#include "host/options.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DiscOpen : public ::testing::Test {
  protected:
    scratch_dir dir{"disc-open"};
    std::string src;
    test_args args;

    void SetUp() override {
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        options_reset_for_test();
        args.set({});
        src = dir / "src";
        ASSERT_TRUE(disc_fixture_write_tree(src, {{"FONTS/FONT16X8.BIN", "font"}}));
    }
    void TearDown() override {
        disc_close();
        options_reset_for_test();
    }

    // A disc made with these mkdisc arguments at dir/name.
    std::string make(const std::string &name, const std::vector<std::string> &a) {
        std::string err;
        std::string out = disc_fixture_make(dir / name, src, a, &err);
        EXPECT_FALSE(out.empty()) << err;
        return out;
    }
};

// A header as a mastering tool writes it: text fields padded with spaces or NUL bytes.
struct header_fields {
    const char *system = "QUOR QUORKORVIX ";
    const char *product = "RV-35419";
    const char *area = "U";
    const char *title = "Velko 3D";
    char pad = ' ';
};

void put_field(std::string *ip, size_t at, size_t len, const char *text, char pad) {
    std::string t(text);
    t.resize(len, pad);
    ip->replace(at, len, t);
}

// The ISO image with this header in its first 256 bytes, as one MODE1 track of an
// uncompressed CHD written by the test's own writer (fast, so a table of headers stays cheap).
std::string image_with_header(const std::string &iso, const header_fields &h,
                              const std::string &path) {
    std::string ip(256, ' ');
    put_field(&ip, 0, 16, h.system, ' ');
    put_field(&ip, 32, 10, h.product, h.pad);
    put_field(&ip, 64, 10, h.area, h.pad);
    put_field(&ip, 96, 112, h.title, h.pad);
    std::string data = iso;
    data.replace(0, 256, ip);
    chdw_image img;
    const u32 frames = u32(data.size() / 2048), padded = (frames + 3) / 4 * 4;
    img.data.assign(size_t(padded) * CHD_FRAME_BYTES, 0);
    for (u32 f = 0; f < frames; f++)
        std::memcpy(&img.data[size_t(f) * CHD_FRAME_BYTES], data.data() + size_t(f) * 2048, 2048);
    img.meta.push_back(chdw_track_text(1, "MODE1", frames));
    chdt_write_file(path, chdw_build(img));
    return path;
}

// Identification by the header alone: release and message, or the reason for a refusal.
TEST_F(DiscOpen, IdentifiesTheReleaseFromTheHeader) {
    const std::string iso_path = dir / "base.iso";
    make("base.chd", {"--iso-out", iso_path});
    const std::string iso = read_text_file(iso_path);
    ASSERT_GT(iso.size(), 17u * 2048);
    struct row {
        header_fields h;
        int ok, region;
        const char *msg; // of the identification (the log line of opening)
    };
    auto hf = [](const char *product, const char *area, const char *title = "Velko 3D",
                 char pad = ' ') {
        header_fields h;
        h.product = product;
        h.area = area;
        h.title = title;
        h.pad = pad;
        return h;
    };
    header_fields other_system;
    other_system.system = "QUOR QUORSOMEOTH";
    const row rows[] = {
        {hf("RV-35419", "U"), 1, 1, "RV-35419 \"Velko 3D\""},
        {hf("RV-3541950", "E"), 1, 2, "RV-3541950 \"Velko 3D\""},
        {hf("TP-2286", "J"), 1, 3, "TP-2286 \"Velko 3D\""},
        {hf("TP-2275", "U"), 1, 3, "TP-2275 \"Velko 3D\""}, // the table beats the letters
        // Not in the table: the title decides, then the area letters (U before E before J).
        {hf("XX-1", "JUE", "velko 3d: twibbos"), 1, 1, "XX-1 \"velko 3d: twibbos\""},
        {hf("XX-1", "EJ"), 1, 2, "XX-1 \"Velko 3D\""},
        {hf("XX-1", "J"), 1, 3, "XX-1 \"Velko 3D\""},
        {hf("XX-1", "KT"), 1, 0, "XX-1 \"Velko 3D\""},
        // NUL padding is trimmed like space padding.
        {hf("RV-3541950", "E", "Velko 3D Quest", '\0'), 1, 2, "RV-3541950 \"Velko 3D Quest\""},
        {hf("XX-1", "U", "Another Game"), 0, 0,
         "a Korvix disc, but not Velko 3D (XX-1, \"Another Game\")"},
        {other_system, 0, 0, "not a Quor Korvix disc"},
    };
    int i = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(i);
        std::string chd = image_with_header(iso, r.h, dir / ("id" + std::to_string(i++) + ".chd"));
        disc_close();
        int region = -1;
        EXPECT_EQ(disc_probe(chd.c_str(), &region), r.ok);
        EXPECT_EQ(region, r.ok ? r.region : 0);
        EXPECT_EQ(g_disc_img, nullptr); // the probe leaves nothing open

        testing::internal::CaptureStderr();
        int opened = disc_open(chd.c_str());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, r.ok);
        EXPECT_NE(log.find(r.msg), std::string::npos) << log;
        if (r.ok) {
            EXPECT_EQ(disc_region(), r.region);
            EXPECT_STREQ(disc_image_path(), chd.c_str());
            ASSERT_NE(disc_ip_header(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(disc_ip_header()), 16),
                      "QUOR QUORKORVIX ");
        } else {
            EXPECT_EQ(disc_region(), 0);
            EXPECT_EQ(disc_image_path(), nullptr);
            EXPECT_EQ(disc_ip_header(), nullptr);
        }
    }
    // mkdisc's own header fields, and a disc without a data track.
    disc_close();
    int region = -1;
    EXPECT_EQ(disc_probe(make("m.chd", {"--release", "jp", "--pad", "nul"}).c_str(), &region), 1);
    EXPECT_EQ(region, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open(make("a.chd", {"--no-data", "--tone", "1"}).c_str()), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("a.chd: no data track"), std::string::npos) << log;
}

TEST_F(DiscOpen, RegionNamesAndFileNames) {
    const char *names[] = {"??", "US", "EU", "JP"};
    for (int r = 0; r <= 3; r++) {
        std::string chd;
        if (r)
            chd = make("r.chd", {"--release", r == 1 ? "us" : r == 2 ? "eu" : "jp"});
        else
            chd = make("r.chd", {"--product", "XX", "--area", "Z"});
        ASSERT_EQ(disc_open(chd.c_str()), 1);
        EXPECT_STREQ(disc_region_name(), names[r]);
    }
    EXPECT_STREQ(disc_asset_name(1), "velko3d-korvix-us.chd");
    EXPECT_STREQ(disc_asset_name(2), "velko3d-korvix-eu.chd");
    EXPECT_STREQ(disc_asset_name(3), "velko3d-korvix-jp.chd");
    EXPECT_EQ(disc_asset_name(0), nullptr);
    EXPECT_EQ(disc_asset_name(4), nullptr);
    disc_close();
    EXPECT_STREQ(disc_region_name(), "??");
    EXPECT_EQ(disc_region(), 0);
}

TEST_F(DiscOpen, WantedRegionOption) {
    struct row {
        const char *value;
        int region;
    };
    const row rows[] = {{"us", 1}, {"USA", 1},   {"eu", 2}, {"Europe", 2},
                        {"jp", 3}, {"JAPAN", 3}, {"1", 0},  {"mars", 0}};
    for (const row &r : rows) {
        args.set({std::string("--region=") + r.value});
        testing::internal::CaptureStderr();
        EXPECT_EQ(wanted_region(), r.region) << r.value;
        // A value that is none of these is named by start-up's check of the options, once.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << r.value;
    }
    args.set({});
    EXPECT_EQ(wanted_region(), 0);
}

// An explicit .chd path opens whatever its name and release; a folder search refuses an image
// found under another release's name, keeps the first refusal and goes on to the next one.
TEST_F(DiscOpen, FolderSearchChecksTheName) {
    std::string us = make("us.chd", {"--release", "us"});
    std::string jp = make("jp.chd", {"--release", "jp"});
    fs::create_directories(dir / "a");
    fs::copy_file(us, dir / "a/GAME.CHD");
    args.set({"--disc=" + (dir / "a/GAME.CHD")});
    ASSERT_EQ(disc_open(nullptr), 1);
    EXPECT_EQ(disc_region(), 1);

    // The US disc under the EU name, the JP disc under the JP name: EU is refused first.
    fs::create_directories(dir / "b");
    fs::copy_file(us, dir / "b/velko3d-korvix-eu.chd");
    fs::copy_file(jp, dir / "b/velko3d-korvix-jp.chd");
    args.set({"--disc=" + (dir / "b")});
    testing::internal::CaptureStderr();
    ASSERT_EQ(disc_open(nullptr), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(disc_region(), 3);
    EXPECT_STREQ(disc_image_path(), (dir / "b/velko3d-korvix-jp.chd").c_str());
    const std::string eu_path = dir / "b/velko3d-korvix-eu.chd";
    EXPECT_NE(log.find("disc: " + eu_path +
                       " is the US release: it goes by the name velko3d-korvix-us.chd"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::string(disc_open_problem()),
              eu_path + " is the US release, so it must be named velko3d-korvix-us.chd.");

    // A second refusal does not replace the first (a path search never clears it).
    fs::remove(dir / "b/velko3d-korvix-jp.chd");
    fs::copy_file(jp, dir / "b/velko3d-korvix-us.chd");
    EXPECT_EQ(disc_open((dir / "b").c_str()), 0);
    EXPECT_EQ(std::string(disc_open_problem()),
              eu_path + " is the US release, so it must be named velko3d-korvix-us.chd.");
    EXPECT_EQ(g_disc_img, nullptr);
}

// A release 0 disc opens as a .chd path but not under any release's file name.
TEST_F(DiscOpen, UnknownReleaseOnlyByPath) {
    std::string z = make("z.chd", {"--product", "XX-1", "--area", "KT"});
    ASSERT_EQ(disc_open(z.c_str()), 1);
    EXPECT_EQ(disc_region(), 0);
    fs::create_directories(dir / "c");
    fs::copy_file(z, dir / "c/velko3d-korvix-us.chd");
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open((dir / "c").c_str()), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("is the ?? release: it goes by the name (none)"), std::string::npos) << log;
    EXPECT_NE(log.find("disc: no velko3d-korvix-us.chd, -eu.chd or -jp.chd in " + (dir / "c")),
              std::string::npos)
        << log;
}

// A path that names a file is opened as an image whatever its name ends in; a folder is
// searched even when it is named like an image, and says so when it holds none.
TEST_F(DiscOpen, FilesOpenByAnyNameAndFoldersAreSearched) {
    std::string us = make("us.chd", {"--release", "us"});
    fs::copy_file(us, dir / "my disc.img");
    ASSERT_EQ(disc_open((dir / "my disc.img").c_str()), 1);
    EXPECT_EQ(disc_region(), 1);
    disc_close();

    fs::create_directories(dir / "f.chd");
    EXPECT_EQ(disc_open((dir / "f.chd").c_str()), 0);
    EXPECT_EQ(std::string(disc_open_problem()),
              dir / "f.chd" +
                  ": this is a folder, not a CHD file, and it holds no disc image named as below.");
    fs::copy_file(us, dir / "f.chd/velko3d-korvix-us.chd");
    ASSERT_EQ(disc_open((dir / "f.chd").c_str()), 1);
    EXPECT_EQ(std::string(disc_image_path()), dir / "f.chd/velko3d-korvix-us.chd");
}

// Closing the disc forgets the problem the last search noted: a later path search names its
// own (a path search adds to a problem noted, so a refusal left from before would stand).
TEST_F(DiscOpen, AClosedDiscForgetsTheLastSearchsProblem) {
    ASSERT_TRUE(write_text_file(dir / "game.cue", "FILE \"game.bin\" BINARY\n"));
    fs::create_directories(dir / "g.chd");
    ASSERT_TRUE(write_text_file(dir / "plain.bin", "not a disc image"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open((dir / "game.cue").c_str()), 0);
    const std::string cue = disc_open_problem();
    disc_close();
    EXPECT_STREQ(disc_open_problem(), "");
    EXPECT_EQ(disc_open((dir / "g.chd").c_str()), 0);
    const std::string folder = disc_open_problem();
    disc_close();
    EXPECT_EQ(disc_open((dir / "plain.bin").c_str()), 0);
    const std::string plain = disc_open_problem();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cue.rfind(dir / "game.cue" + ": a BIN/CUE image.", 0), 0u) << cue;
    EXPECT_EQ(folder, dir / "g.chd" +
                          ": this is a folder, not a CHD file, and it holds no disc image named "
                          "as below.");
    EXPECT_EQ(plain.rfind(dir / "plain.bin" + ": ", 0), 0u) << plain;
}

// The wanted release comes first; names match in any case and keep their case on disk.
TEST_F(DiscOpen, RegionChoiceAndFallback) {
    std::string us = make("us.chd", {"--release", "us"});
    std::string jp = make("jp.chd", {"--release", "jp"});
    fs::create_directories(dir / "d");
    fs::copy_file(us, dir / "d/velko3d-korvix-us.chd");
    fs::copy_file(jp, dir / "d/VELKO3D-KORVIX-JP.CHD");
    args.set({"--region=japan"});
    ASSERT_EQ(disc_open((dir / "d").c_str()), 1);
    EXPECT_EQ(disc_region(), 3);
    EXPECT_STREQ(disc_image_path(), (dir / "d/VELKO3D-KORVIX-JP.CHD").c_str());

    args.set({});
    ASSERT_EQ(disc_open((dir / "d").c_str()), 1);
    EXPECT_EQ(disc_region(), 1);

    // Only the US image, region jp: the US release plays, with a note. The images may sit
    // in the folder's "assets" subfolder.
    fs::create_directories(dir / "e/assets");
    fs::copy_file(us, dir / "e/assets/velko3d-korvix-us.chd");
    args.set({"--region=jp"});
    testing::internal::CaptureStderr();
    ASSERT_EQ(disc_open((dir / "e").c_str()), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(disc_region(), 1);
    EXPECT_NE(log.find("disc: no velko3d-korvix-jp.chd for --region=jp: playing the US release"),
              std::string::npos)
        << log;
}

// Working-folder searches: the option "disc" first (1 is ignored, a .cue refused), then the
// usual places; the open log line; the old-layout check.
class DiscOpenCwd : public DiscOpen {
  protected:
    fs::path old_cwd;
    void SetUp() override {
        DiscOpen::SetUp();
        if (IsSkipped()) return;
        old_cwd = fs::current_path();
        fs::create_directories(dir / "cwd");
        fs::current_path(dir / "cwd");
    }
    void TearDown() override {
        if (!old_cwd.empty()) fs::current_path(old_cwd);
        DiscOpen::TearDown();
    }
};

TEST_F(DiscOpenCwd, UsualPlacesAfterTheOption) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open(nullptr), 0);
    std::string log = testing::internal::GetCapturedStderr();
    // Where the image goes is start-up's one message: the search itself adds none.
    EXPECT_EQ(log, "") << log;
    EXPECT_STREQ(disc_open_problem(), "");

    std::string eu = make("eu.chd", {"--release", "eu", "--tone", "1"});
    fs::create_directories("assets");
    fs::copy_file(eu, "assets/velko3d-korvix-eu.chd");
    args.set({"--disc=1"});
    testing::internal::CaptureStderr();
    ASSERT_EQ(disc_open(nullptr), 1);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("is not usable"), std::string::npos) << log;
    // The working folder's "assets" is searched by its full path.
    const std::string found = dir / "cwd/assets/velko3d-korvix-eu.chd";
    EXPECT_EQ(std::string(disc_image_path()), found);
    EXPECT_NE(
        log.find("disc: " + shown_path(found) + " - EU release, RV-3541950 \"Velko 3D\", 2 tracks"),
        std::string::npos)
        << log;

    args.set({"--disc=old/disc.CUE"});
    testing::internal::CaptureStderr();
    ASSERT_EQ(disc_open(nullptr), 1);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("disc: old/disc.CUE: BIN/CUE images are no longer read; make a CHD of it "
                       "(chdman createcd)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("disc: --disc=old/disc.CUE is not usable; looking in the usual places"),
              std::string::npos);
    EXPECT_STREQ(disc_open_problem(), "old/disc.CUE: a BIN/CUE image. Those are no longer read: "
                                      "make a CHD of it with chdman, as below.");
    EXPECT_EQ(disc_region(), 2);
}

// The usual places are named for the message by their full paths, in the order searched: the
// program's "assets", then the working folder's; the same folder once.
TEST_F(DiscOpenCwd, TheFoldersSearchedAreNamedInOrder) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open(nullptr), 0);
    testing::internal::GetCapturedStderr();
    const std::string program = fs::path(subprocess_self_path()).parent_path().string();
    ASSERT_EQ(disc_searched_count(), 2);
    EXPECT_EQ(std::string(disc_searched_folder(0)), program + "/assets");
    EXPECT_EQ(std::string(disc_searched_folder(1)), dir / "cwd/assets");
    EXPECT_EQ(disc_searched_folder(2), nullptr);

    fs::current_path(program);
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open(nullptr), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(disc_searched_count(), 1);
    EXPECT_EQ(std::string(disc_searched_folder(0)), program + "/assets");
}

// An image that is found but damaged or cut short says so, and what to do, whatever the part
// that cannot be read; a file that is not there is not "found".
TEST_F(DiscOpenCwd, DamagedImagesAreToldToBeMadeAgain) {
    const std::string us = make("us.chd", {"--release", "us"});
    const std::string whole = read_text_file(us);
    ASSERT_GT(whole.size(), 200u);
    // The version 5 header's map offset (big-endian, at byte 40).
    u64 map = 0;
    for (int i = 0; i < 8; i++) map = map << 8 | u8(whole[40 + i]);
    ASSERT_LT(map + 8, whole.size());
    struct cut_case {
        size_t keep;
        const char *words;
    };
    const cut_case cases[] = {
        {100, "its header cannot be read"},
        {size_t(map) + 8, "its map cannot be read"},
    };
    fs::create_directories("assets");
    const std::string path = dir / "cwd/assets/velko3d-korvix-us.chd";
    for (const cut_case &c : cases) {
        ASSERT_TRUE(write_text_file(path, whole.substr(0, c.keep)));
        testing::internal::CaptureStderr();
        EXPECT_EQ(disc_open(nullptr), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(disc_open_problem()), path + " is damaged or incomplete (" + c.words +
                                                        "): make it again with chdman createcd.")
            << c.keep;
        EXPECT_EQ(disc_open_problem_found(), 1);
        EXPECT_NE(log.find("disc: " + path + " is damaged or incomplete (" + c.words + ")\n"),
                  std::string::npos)
            << log;
        disc_close();
    }
    // A file named that is not there was not found; one that is no CHD was.
    args.set({"--disc=gone.chd"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open(nullptr), 0);
    EXPECT_EQ(disc_open_problem_found(), 0) << disc_open_problem();
    ASSERT_TRUE(write_text_file("plain.bin", "not a disc image"));
    args.set({"--disc=plain.bin"});
    EXPECT_EQ(disc_open(nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(disc_open_problem_found(), 1) << disc_open_problem();
}

TEST_F(DiscOpenCwd, OldFolderPresent) {
    EXPECT_EQ(disc_old_folder_present(), 0);
    ASSERT_TRUE(write_text_file("game disc", "a file, not a folder"));
    EXPECT_EQ(disc_old_folder_present(), 0);
    fs::remove("game disc");
    fs::create_directories("GAME DISC");
    EXPECT_EQ(disc_old_folder_present(), 1);
}

TEST(DiscListDir, ListsEntriesWithKinds) {
    scratch_dir d("disc-list");
    ASSERT_TRUE(disc_fixture_write_tree(d.path, {{"f1", "x"}, {"sub/f2", "y"}}));
    std::vector<std::pair<std::string, int>> seen;
    auto fn = [](const char *name, int is_dir, void *user) {
        static_cast<std::vector<std::pair<std::string, int>> *>(user)->push_back({name, is_dir});
    };
    ASSERT_EQ(img_list_dir(d.path.c_str(), fn, &seen), 1);
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("f1"), 0));
    EXPECT_EQ(seen[1], std::make_pair(std::string("sub"), 1));
    EXPECT_EQ(img_list_dir((d / "missing").c_str(), fn, &seen), 0);
}

} // namespace
