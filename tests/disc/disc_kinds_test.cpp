// A disc path that names no regular file of a CD image's size (a pipe, a device, links that
// loop, a file larger than a CD image can be) is refused at once, by its name and what it is,
// by the program at start-up: nothing waits on a pipe or reads a device without end.
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A headless run of the program with the disc path (none: the usual places) in dir.
subprocess_result run(const scratch_dir &dir, const std::string &disc) {
    std::vector<std::string> args = {"--headless", "--frames=2"};
    if (!disc.empty()) args.push_back("--disc=" + disc);
    // A stall shows as a run killed at the limit, long before a test runner's own.
    return subprocess_run(BV_BINARY_DIR "/brisvane", args,
                          {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
                           "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
                          dir.path, 30000);
}

// A refusal that says what was met (and, unless it is a file of a CHD's size, not "not a CHD
// file" as a file of noise would be).
void expect_refused(const subprocess_result &r, const std::string &said, bool sized = false) {
    EXPECT_FALSE(r.timed_out) << "the start stalled on the disc path";
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(said), std::string::npos) << all;
    if (!sized) {
        EXPECT_EQ(all.find("not a CHD file\n"), std::string::npos) << all;
    }
    EXPECT_NE(r.status, 0) << all;
}

// The biggest file the CHD of a CD can be: 501,187 frames of 2,448 bytes (99 minutes of 75
// frames a second and an eighth more), and an eighth more for its map and track list.
constexpr unsigned long long k_cd_chd_max = 501187ull * 2448 + 501187ull * 2448 / 8;

TEST(DiscKinds, LargeFilesAreNamedAsSuch) {
    scratch_dir dir("disc-kinds");
    struct sized {
        const char *name;
        unsigned long long bytes;
    };
    // Sparse files: a 2 GB one, and one a byte past the limit. One at the limit is read as
    // a CHD (and is none).
    const sized files[] = {{"big.chd", 2147483648ull}, {"over.chd", k_cd_chd_max + 1}};
    for (const sized &f : files) {
        SCOPED_TRACE(f.name);
        std::error_code ec;
        {
            std::FILE *out = std::fopen((dir / f.name).c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fclose(out);
        }
        std::filesystem::resize_file(dir / f.name, f.bytes, ec);
        ASSERT_FALSE(ec) << ec.message();
        expect_refused(run(dir, f.name), std::string(f.name) + ": not a CD image: it has " +
                                             std::to_string(f.bytes) +
                                             " bytes, more than the CHD of a CD can have (" +
                                             std::to_string(k_cd_chd_max) + ")");
    }
    std::error_code ec;
    std::filesystem::resize_file(dir / "over.chd", k_cd_chd_max, ec);
    ASSERT_FALSE(ec) << ec.message();
    expect_refused(run(dir, "over.chd"), "over.chd: not a CHD file\n", true);
}

#ifndef _WIN32
TEST(DiscKinds, PipesDevicesAndLoopsAreRefusedByName) {
    scratch_dir dir("disc-kinds");
    ASSERT_EQ(mkfifo((dir / "d.chd").c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
    struct path_case {
        std::string disc, said;
    };
    const std::vector<path_case> cases = {
        {"d.chd", "d.chd: it is a pipe (FIFO), not a CHD file: name the CHD image file itself"},
        {"/dev/zero", "/dev/zero: it is a device, not a CHD file: name the CHD image file itself"},
        {"loop1", "loop1: it is a link that loops, not a CHD file: name the CHD image file itself"},
    };
    for (const path_case &c : cases) {
        SCOPED_TRACE(c.disc);
        expect_refused(run(dir, c.disc), c.said);
    }
    // A pipe by the usual name in the usual place.
    std::filesystem::create_directory(dir / "assets");
    ASSERT_EQ(mkfifo((dir / "assets/velko3d-korvix-us.chd").c_str(), 0600), 0);
    expect_refused(run(dir, ""), "velko3d-korvix-us.chd: it is a pipe (FIFO)");
}
#endif

} // namespace
