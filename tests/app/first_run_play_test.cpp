// A first run on the made game disc, as a whole process: the title's demo in the log (when the
// title waits long for a button the game plays an act by itself and then goes back to the
// power-on logos; the log says when the demo starts and ends, so that the return to the logos
// does not read as a reset nothing explains), and a save folder that cannot be used, said once
// also when the save page opens.
#include "tests/support/gamedisc.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string STARTS = "game: the title waited for a button: its demo plays\n";
const std::string ENDS = "game: the title's demo ended\n";

subprocess_result play(const scratch_dir &dir, const std::string &disc,
                       const std::vector<std::string> &more) {
    std::vector<std::string> args = {"--headless", "--mute", "--disc=" + disc, "--savedir=saves"};
    args.insert(args.end(), more.begin(), more.end());
    subprocess_result r =
        subprocess_run(BV_BINARY_DIR "/brisvane", args,
                       {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
                        "SDL_AUDIODRIVER=dummy", "BV_TEST_MESSAGE_BOX=none"},
                       dir.path, 120000);
    EXPECT_EQ(r.timed_out, 0) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
}

TEST(FirstRunPlay, TheTitlesDemoIsSaidWhenItStartsAndEnds) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    scratch_dir dir("title-demo");

    // No button: the title's demo starts, plays and ends, each said once.
    subprocess_result r = play(dir, disc, {"--frames=3500"});
    const size_t start = r.err.find(STARTS), end = r.err.find(ENDS);
    ASSERT_NE(start, std::string::npos) << r.err;
    ASSERT_NE(end, std::string::npos) << r.err;
    EXPECT_LT(start, end) << r.err;
    EXPECT_EQ(start, r.err.rfind(STARTS)) << r.err;
    EXPECT_EQ(end, r.err.rfind(ENDS)) << r.err;

    // Start pressed on the title now and then: no demo, and nothing said.
    ASSERT_TRUE(write_text_file(dir / "pad.txt", "0 0\n700 800\n706 0\n1500 800\n1506 0\n"
                                                 "2300 800\n2306 0\n"));
    r = play(dir, disc, {"--frames=2500", "--input=pad.txt", "--act=1"});
    EXPECT_EQ(r.err.find("demo"), std::string::npos) << r.err;
}

// A save folder that is a file is named once at start-up; the save page, opened, does not
// name each of its eight slots again, and the file is left as it was.
TEST(FirstRunPlay, ASaveFolderThatIsAFileIsSaidOnceAlsoOnTheSavePage) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    scratch_dir dir("first-run-saves");
    ASSERT_TRUE(write_text_file(dir / "notes.txt", "mine"));
    // Start on the title, and Start on the menu: the save page.
    ASSERT_TRUE(write_text_file(dir / "pad.txt", "0 0\n1200 800\n1206 0\n1500 800\n1506 0\n"));
    subprocess_result r =
        subprocess_run(BV_BINARY_DIR "/brisvane",
                       {"--headless", "--mute", "--disc=" + disc, "--savedir=notes.txt",
                        "--input=pad.txt", "--frames=2000"},
                       {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
                        "SDL_AUDIODRIVER=dummy", "BV_TEST_MESSAGE_BOX=none"},
                       dir.path, 120000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("save slots:"), std::string::npos) << "the save page opened\n" << r.err;
    size_t lines = 0;
    for (size_t at = r.err.find("notes.txt"); at != std::string::npos;
         at = r.err.find("notes.txt", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << r.err;
    EXPECT_NE(r.err.find("save: the games of the save slots cannot be saved: notes.txt"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_text_file(dir / "notes.txt"), "mine");
}

} // namespace
