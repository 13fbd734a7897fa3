// The cartridge search in a whole headless run on a test disc: a synthetic image given by the
// option is refused under the release's digest, the disc's folder is searched, and a run
// without an image says so once.
#include "tests/support/disc_fixture.h"
#include "tests/support/pel_cart.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string NOT_FOUND =
    "pelmora: no velko3d-pel.pm (the Pelmora version, optional) in the assets folder\n";
// The last line when something was found under the name but none of it could be used.
const std::string NONE_USABLE = "pelmora: no velko3d-pel.pm this port can read (the Pelmora "
                                "version, optional): the Pelmora graphics and audio are off\n";

class PelStart : public ::testing::Test {
  protected:
    scratch_dir dir{"pel-start"};
    std::string disc;

    void SetUp() override {
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        const std::string src = dir / "src";
        ASSERT_TRUE(disc_fixture_write_tree(src, {{"FONTS/FONT16X8.BIN", "font"}}));
        std::filesystem::create_directories(dir / "discs");
        std::string err;
        disc = disc_fixture_make(dir / "discs/test.chd", src, {}, &err);
        ASSERT_FALSE(disc.empty()) << err;
    }

    // The pelmora lines of a 60-frame headless run in the scratch folder.
    std::string run(const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"--headless", "--fast", "--frames=60", "--disc=" + disc};
        args.insert(args.end(), extra.begin(), extra.end());
        subprocess_result r = subprocess_run(BV_BINARY_DIR "/brisvane", args,
                                             {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                                             dir.path);
        EXPECT_EQ(r.timed_out, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string lines;
        size_t at = 0;
        while (at < r.err.size()) {
            size_t end = r.err.find('\n', at);
            if (end == std::string::npos) end = r.err.size() - 1;
            if (r.err.compare(at, 9, "pelmora: ") == 0) lines += r.err.substr(at, end + 1 - at);
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(PelStart, SyntheticImageIsRefusedUnderTheReleaseDigest) {
    const std::string rom = dir / "synthetic.pm";
    ASSERT_TRUE(pel_cart_write(rom, pel_cart_image(31)));
    EXPECT_EQ(run({"--pelmora_rom=" + rom}),
              "pelmora: " + rom +
                  " is 4194304 bytes but not the Velko 3D Quest (USA, Europe) ROM this port "
                  "reads\n"
                  "pelmora: --pelmora_rom=" +
                  rom + " is not usable; looking in the usual places\n" + NONE_USABLE);
    // The disc's folder is one of the usual places.
    const std::string beside = dir / "discs/Velko3D-Pel.PM";
    ASSERT_TRUE(pel_cart_write(beside, pel_cart_interleaved(pel_cart_image(32), 1)));
    EXPECT_EQ(run({}), "pelmora: " + beside +
                           " is 4194816 bytes but not the Velko 3D Quest (USA, Europe) ROM "
                           "this port reads\n" +
                           NONE_USABLE);
}

TEST_F(PelStart, WithoutAnImage) {
    EXPECT_EQ(run({}), NOT_FOUND);
    EXPECT_EQ(run({"--pelmora_rom"}), NOT_FOUND); // a bare flag means nothing
}

} // namespace
