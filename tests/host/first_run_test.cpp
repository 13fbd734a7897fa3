// A first run as a whole process: options given without their value or outside their values,
// the message for a disc that is missing or damaged (where it looked, what to do), and the
// message box's process, which ends with the program.
#include "host/log.h"
#include "pelmora/pel.h"

#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <dlfcn.h>
#endif

namespace {

namespace fs = std::filesystem;

const std::string NOT_FOUND =
    "fatal: No Velko 3D Quest / Velko 3D: Twibbos' Island disc image was found.\n\n";
const std::string FOUND_UNUSABLE = "fatal: A disc image was found, but cannot be used.\n\n";
const std::string NAMES = "Put your copy of the game as a CHD file named velko3d-korvix-us.chd "
                          "(US), velko3d-korvix-eu.chd (Europe) or velko3d-korvix-jp.chd (Japan)";

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

size_t count_of(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

bool reached_disc(const std::string &err) {
    return contains(err, NOT_FOUND) || contains(err, FOUND_UNUSABLE);
}

// The names in a folder.
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FirstRun : public ::testing::Test {
  protected:
    scratch_dir dir{"first-run"};

    // The program in the scratch folder with the dummy drivers, no message box, and the
    // environment given besides.
    subprocess_result run(const std::vector<std::string> &args,
                          const std::vector<std::string> &extra_env = {}) {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path};
        bool video = false, audio = false, box = false;
        for (const auto &e : extra_env) {
            video |= e.rfind("SDL_VIDEODRIVER=", 0) == 0;
            audio |= e.rfind("SDL_AUDIODRIVER=", 0) == 0;
            box |= e.rfind("BV_TEST_MESSAGE_BOX=", 0) == 0;
            env.push_back(e);
        }
        if (!video) env.push_back("SDL_VIDEODRIVER=dummy");
        if (!audio) env.push_back("SDL_AUDIODRIVER=dummy");
        if (!box) env.push_back("BV_TEST_MESSAGE_BOX=none");
        subprocess_result r = subprocess_run(BV_BINARY_DIR "/brisvane", args, env, dir.path);
        EXPECT_EQ(r.timed_out, 0) << r.err;
        r.err = lf_lines(r.err);
        return r;
    }
};

// An option that takes a value, given without one, is named with the values it takes and is
// not taken as "1" (no folder or file named "1" is made); start-up goes on with the default,
// except for an output asked for, or a headless run's frame count, which end the run.
TEST_F(FirstRun, OptionsThatNeedAValueRefuseToBeBare) {
    struct bare_case {
        std::vector<std::string> args;
        std::string says;
        bool reaches_disc;
    };
    const bare_case cases[] = {
        {{"--headless", "--savedir"},
         "options: --savedir needs a value, as in --savedir=FOLDER (ignored)\n",
         true},
        {{"--headless", "--disc"},
         "options: --disc needs a value, as in --disc=PATH (ignored)\n",
         true},
        {{"--headless", "--pelmora_rom"},
         "options: --pelmora_rom needs a value, as in --pelmora_rom=FILE (ignored)\n",
         true},
        {{"--headless", "--region"},
         "options: --region needs a value, one of us, eu or jp (ignored)\n",
         true},
        {{"--headless", "--overlay"},
         "options: --overlay needs a value, one of 1 to 43 or input (ignored)\n",
         true},
        {{"--headless", "--scale"},
         "options: --scale needs a value, a number, 1 to 10 (ignored)\n",
         true},
        {{"--headless", "--fps"},
         "options: --fps needs a value, one of 60, 120 or unlimited (ignored)\n",
         true},
        {{"--headless", "--aspect"},
         "options: --aspect needs a value, one of 4:3, 16:9 or 16:10 (ignored)\n",
         true},
        {{"--headless", "--music_volume"},
         "options: --music_volume needs a value, a number, 0 to 10 (ignored)\n",
         true},
        {{"--headless", "--music_boss"},
         "options: --music_boss needs a value, one of unset, pelmora or korvix (ignored)\n",
         true},
        {{"--headless", "--key_jump"},
         "options: --key_jump needs a value, as in --key_jump=KEY (ignored)\n",
         true},
        {{"--headless", "--threads"},
         "options: --threads needs a value, a number, 1 or more (ignored)\n",
         true},
        {{"--headless", "--frame-hash"},
         "error: --frame-hash needs a value, as in --frame-hash=FILE: the run stops\n",
         false},
        {{"--headless", "--wav"},
         "error: --wav needs a value, as in --wav=FILE: the run stops\n",
         false},
        {{"--headless", "--frames"},
         "error: --frames needs a value, a number, 1 or more: the run stops\n",
         false},
        // A later value counts; a flag or a switch alone is on, and is said nothing about.
        {{"--headless", "--scale", "--scale=2"}, "window size 2x", true},
    };
    for (const bare_case &c : cases) {
        const std::string where = c.args.back();
        subprocess_result r = run(c.args);
        EXPECT_EQ(r.status, 1) << where << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, c.says), 1u) << where << "\n" << r.err;
        EXPECT_EQ(reached_disc(r.err), c.reaches_disc) << where << "\n" << r.err;
    }
    // Every option and settings key at once, each bare: nothing is made in the working folder.
    const subprocess_result r =
        run({"--headless", "--savedir", "--shots", "--dumpram", "--input", "--test-pattern-shots",
             "--pelseq-dump", "--pelss-dump", "--pelss-dumpram", "--interp-shots", "--pel-dump",
             "--fullscreen", "--vsync", "--stats", "--watchdog", "--smooth", "--mute"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{}) << r.err;
    EXPECT_FALSE(contains(r.err, "--fullscreen")) << r.err;
    EXPECT_FALSE(contains(r.err, "--watchdog")) << r.err;
    EXPECT_TRUE(contains(r.err, "full screen on,")) << r.err;
}

// A value outside an option's or a setting's values is named with the values it takes, in
// one line.
TEST_F(FirstRun, ValuesOutsideTheirRangeAreNamedWithTheValuesTaken) {
    struct range_case {
        std::string arg;
        std::string says; // "" when the value is taken in silence
    };
    const range_case cases[] = {
        {"--overlay=99",
         "options: --overlay=99 is not 1 to 43 or input (the overlay opens on its first page)\n"},
        {"--overlay=0",
         "options: --overlay=0 is not 1 to 43 or input (the overlay opens on its first page)\n"},
        {"--overlay=43", ""},
        {"--overlay=INPUT", ""},
        {"--region=xx", "options: --region=xx is not us, eu or jp (the first release found is "
                        "played)\n"},
        {"--region=EU", ""},
        {"--scale=-1", "command line: --scale=-1 is not 1 to 10 (ignored)\n"},
        {"--scale=11", "command line: --scale=11 is not 1 to 10 (ignored)\n"},
        {"--scale=4x", ""},
        {"--fps=30", "command line: --fps=30 is not 60, 120 or unlimited (ignored)\n"},
        {"--aspect=21:9", "command line: --aspect=21:9 is not 4:3, 16:9 or 16:10 (ignored)\n"},
        {"--filter=sepia",
         "command line: --filter=sepia is not none, clean, bilinear, crt or crt-flat (ignored)\n"},
        {"--sfx_volume=11", "command line: --sfx_volume=11 is not 0 to 10 (ignored)\n"},
        {"--audio_channels=5.1",
         "command line: --audio_channels=5.1 is not stereo or mono (ignored)\n"},
        {"--threads=0", "options: --threads=0 is outside its range, 1 or more (taken as 1)\n"},
    };
    for (const range_case &c : cases) {
        subprocess_result r = run({"--headless", c.arg});
        EXPECT_EQ(r.status, 1) << c.arg << "\n" << r.err;
        EXPECT_TRUE(reached_disc(r.err)) << c.arg << "\n" << r.err;
        if (c.says.empty()) {
            EXPECT_FALSE(contains(r.err, "options:")) << c.arg << "\n" << r.err;
            EXPECT_FALSE(contains(r.err, "command line:")) << c.arg << "\n" << r.err;
        } else {
            EXPECT_EQ(count_of(r.err, c.says), 1u) << c.arg << "\n" << r.err;
            EXPECT_EQ(count_of(r.err, c.arg), 1u) << "said once\n" << r.err;
        }
    }
    // The options file's value is named with its key.
    ASSERT_TRUE(write_text_file(dir / "brisvane.cfg", "aspect = 21:9\n"));
    subprocess_result r = run({"--headless"});
    EXPECT_TRUE(
        contains(r.err, "brisvane.cfg: aspect \"21:9\" is not 4:3, 16:9 or 16:10 (ignored)\n"))
        << r.err;
}

// A save folder that is a file is named once; its slots are not named each again.
TEST_F(FirstRun, ASaveFolderThatIsAFileIsSaidOnce) {
    ASSERT_TRUE(write_text_file(dir / "notes.txt", "mine"));
    subprocess_result r = run({"--savedir=notes.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(count_of(r.err, "notes.txt"), 1u) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot be saved")) << r.err;
    EXPECT_EQ(read_text_file(dir / "notes.txt"), "mine");
}

// The audio device opens after the disc search, when a disc is found, and not with --mute.
// (SDL's disk driver writes what the device plays to a file, so the file shows the device.)
TEST_F(FirstRun, TheAudioDeviceOpensOnceADiscIsFound) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    ASSERT_TRUE(disc_fixture_write_tree(dir / "src", {{"README.TXT", "a test disc of ours"}}));
    std::string err;
    ASSERT_FALSE(disc_fixture_make(dir / "made.chd", dir / "src", {}, &err).empty()) << err;
    const std::vector<std::string> disk = {"SDL_AUDIODRIVER=disk",
                                           "SDL_DISKAUDIOFILE=" + (dir / "out.raw")};
    subprocess_result r =
        run({"--headless", "--audio", "--mute", "--frames=3", "--disc=made.chd"}, disk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.raw")) << r.err;
    r = run({"--headless", "--audio", "--frames=3", "--disc=made.chd"}, disk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.raw")) << r.err;
    EXPECT_FALSE(contains(r.err, "no audio device")) << r.err;
#ifdef __linux__
    // Without a sound card the system's sound library's own complaints stay off the terminal;
    // one line of ours says so.
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa || fs::exists("/dev/snd")) GTEST_SKIP() << "no sound library, or a sound card";
    dlclose(alsa);
    r = run({"--headless", "--audio", "--frames=3", "--disc=made.chd"}, {"SDL_AUDIODRIVER=alsa"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "ALSA lib")) << r.err;
    EXPECT_EQ(count_of(r.err, " of the sound library are not shown: it found no sound card\n"), 1u)
        << r.err;
#endif
}

// A cartridge image named that is not there says so, before the usual places are searched.
TEST(FirstRunCartridge, ACartridgeImageThatIsNotThereIsSaidSo) {
    scratch_dir dir("first-run-cart");
    const std::string gone = dir / "gone.pm";
    test_args args;
    args.set({"--pelmora_rom=" + gone});
    testing::internal::CaptureStderr();
    const char *const none[] = {nullptr};
    EXPECT_EQ(pel_rom_open(none), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "pelmora: --pelmora_rom=" + gone +
                                  ": there is no such file; looking in the usual places\n"))
        << log;
    // One that is there and is not a cartridge image says why it is not used instead.
    ASSERT_TRUE(write_text_file(gone, "short"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(pel_rom_open(none), 0);
    const std::string log2 = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(contains(log2, "no such file")) << log2;
    EXPECT_TRUE(contains(log2, "--pelmora_rom=" + gone + " is not usable")) << log2;
    args.set({});
}

#ifndef _WIN32
// Without a disc, the message names the folders searched, by their full paths, in the order
// searched: the program's "assets", then the working folder's.
TEST_F(FirstRun, TheNoDiscMessageNamesTheFoldersSearched) {
    subprocess_result r = run({"--headless"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string want = NOT_FOUND + NAMES +
                             " in one of these folders, searched in this order:\n" BV_BINARY_DIR
                             "/assets\n" +
                             dir.path + "/assets\nor name the file with --disc=PATH.\n";
    ASSERT_GE(r.err.size(), want.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - want.size()), want) << "the message ends the output";

    // Started in the program's folder, that folder is named once.
    subprocess_result same = subprocess_run(
        BV_BINARY_DIR "/brisvane", {"--headless", "--savedir=" + dir.path},
        {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=dummy", "BV_TEST_MESSAGE_BOX=none"}, BV_BINARY_DIR);
    EXPECT_TRUE(
        contains(same.err, NAMES + " in this folder:\n" BV_BINARY_DIR "/assets\nor name the file"))
        << same.err;
}

// An image that is found and cannot be read is called damaged or incomplete, with what to do,
// under a headline that says it was found; a file that is not the game's is found too.
TEST_F(FirstRun, ADamagedImageIsToldToBeMadeAgain) {
    fs::create_directories(dir / "assets");
    // The start of a version 5 CHD header, cut at 100 bytes.
    std::string head("MComprHD\0\0\0\x7C\0\0\0\x05", 16);
    head.resize(100, '\0');
    ASSERT_TRUE(write_text_file(dir / "assets/velko3d-korvix-us.chd", head));
    subprocess_result r = run({"--headless"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string path = dir / "assets/velko3d-korvix-us.chd";
    EXPECT_TRUE(contains(r.err, FOUND_UNUSABLE + path +
                                    " is damaged or incomplete (its header cannot be read): make "
                                    "it again with chdman createcd.\n\n" +
                                    NAMES))
        << r.err;
    EXPECT_FALSE(contains(r.err, "was found.")) << r.err;

    ASSERT_TRUE(write_text_file(dir / "plain.bin", std::string(300, 'A')));
    r = run({"--headless", "--disc=plain.bin"});
    EXPECT_TRUE(contains(r.err, FOUND_UNUSABLE + "plain.bin: not a CHD file\n\n" + NAMES)) << r.err;
    // A file named that is not there is not found.
    fs::remove(dir / "assets/velko3d-korvix-us.chd");
    r = run({"--headless", "--disc=gone.chd"});
    EXPECT_TRUE(contains(r.err, NOT_FOUND + "gone.chd: cannot open it")) << r.err;
}

// The message box's process ends with the program: a signal, or the watchdog, ends the program
// while its box is open, and the box's process (here the test double) is gone with it. The disc is
// looked for before the window opens: where no window can be had, a missing disc is still what is
// said.
TEST_F(FirstRun, TheMessageBoxEndsWithTheProgram) {
    struct end_case {
        const char *what;
        int sig;                       // sent once the message is out; 0 none
        std::vector<std::string> args; // the program's
        int status;
    };
    const end_case cases[] = {
        {"Ctrl+C", SIGINT, {}, 128 + SIGINT},
        {"SIGTERM", SIGTERM, {}, 128 + SIGTERM},
        // The watchdog ends a start-up that stops for 4 s, the box's wait included.
        {"the watchdog", 0, {"--watchdog"}, 3},
    };
    for (const end_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pid_file = dir / "box.pid";
        std::remove(pid_file.c_str());
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                              "BV_TEST_MESSAGE_BOX=" + pid_file};
        subprocess_result r =
            c.sig ? subprocess_run_signalled(BV_BINARY_DIR "/brisvane", c.args, env, dir.path,
                                             "fatal: ", c.sig, 20000)
                  : subprocess_run(BV_BINARY_DIR "/brisvane", c.args, env, dir.path, 20000);
        EXPECT_EQ(r.timed_out, 0) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, NOT_FOUND)) << r.err;
        EXPECT_FALSE(contains(r.err, "SDL_CreateWindow")) << "no window before the disc\n" << r.err;
        long pid = 0;
        FILE *f = std::fopen(pid_file.c_str(), "r");
        ASSERT_NE(f, nullptr) << "the box was not shown\n" << r.err;
        EXPECT_EQ(std::fscanf(f, "%ld", &pid), 1);
        std::fclose(f);
        ASSERT_GT(pid, 1);
        // Gone, or a zombie waiting for a parent that does not reap: in neither does it run.
        bool running = true;
        for (int i = 0; i < 100 && running; i++) {
            FILE *st = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
            char state = 'Z';
            if (st) {
                if (std::fscanf(st, "%*d (%*[^)]) %c", &state) != 1) state = '?';
                std::fclose(st);
            }
            running = st && state != 'Z' && state != 'X';
            if (running) usleep(20000);
        }
        EXPECT_FALSE(running) << "the box's process " << pid << " outlived the program";
        if (running) kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

// tools/mkgamedisc in a fresh clone (its tools folder and the initial data listing alone,
// nothing built): a program it needs that is missing is named in one line with the package that
// holds it, and so is how to have its act writer when nothing here can build it; nothing is
// left behind. A disc without acts needs no act writer and is made. (Building the act writer
// itself, with the release preset, is the work of a whole build: not done here.)
TEST(FreshClone, MakingTheTestDiscSaysWhatItNeeds) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    scratch_dir clone("fresh-clone");
    fs::copy(BV_SOURCE_DIR "/tools", clone / "tools", fs::copy_options::recursive);
    // The game program file is made from the initial data listing by its reader.
    fs::create_directories(clone / "game/records");
    for (const char *f : {"game/records/init_data.txt", "game/records/gen_init_data.py"})
        fs::copy(BV_SOURCE_DIR "/" + std::string(f), clone / f);
    fs::create_directories(clone / "bin");
    const auto link = [&](const char *name, const std::string &to) {
        fs::create_symlink(to, clone / ("bin/" + std::string(name)));
    };
    link("python3", "/usr/bin/python3");
    const std::vector<std::string> env = {"PATH=" + (clone / "bin"), "HOME=" + clone.path};
    const std::string maker = clone / "tools/mkgamedisc";
    const std::vector<std::string> made_before = names_in(clone.path);

    subprocess_result r = subprocess_run(maker, {"game.chd"}, env, clone.path, 60000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "mkgamedisc: making the disc needs genisoimage, sox, chdman: install "
                     "genisoimage sox mame-tools (tools/setup.sh test installs them)\n");
    EXPECT_EQ(names_in(clone.path), made_before);

    bool tools = true;
    for (const char *t : {"genisoimage", "sox", "chdman"}) {
        const std::string at = std::string("/usr/bin/") + t;
        tools &= fs::exists(at);
        if (fs::exists(at)) link(t, at);
    }
    if (!tools) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    r = subprocess_run(maker, {"game.chd"}, env, clone.path, 60000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "mkgamedisc: the act writer mkgameacts is not built, and building it needs "
                     "the test packages: tools/setup.sh test && cmake --preset release && cmake "
                     "--build --preset release --target mkgameacts (or give --game-acts PROGRAM; "
                     "--menus-only makes a disc without acts)\n");
    EXPECT_EQ(names_in(clone.path), made_before);

    r = subprocess_run(maker, {"--menus-only", "menus.chd"}, env, clone.path, 120000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(clone / "menus.chd"), 1000u);
}
#else
// On Windows the message names the program's own "assets" folder and the line to write in
// brisvane.cfg beside the program, for a program started from the desktop.
TEST_F(FirstRun, TheNoDiscMessageNamesTheFolderAndTheOptionsFile) {
    subprocess_result r = run({"--headless"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, NOT_FOUND + NAMES + " in ")) << r.err;
    EXPECT_TRUE(contains(r.err, "\\assets\nor name it in brisvane.cfg beside the program ("))
        << r.err;
    EXPECT_TRUE(contains(r.err, "\\brisvane.cfg), with a line such as:\n"
                                "disc = D:\\Games\\velko3d-korvix-us.chd\n"))
        << r.err;
}
#endif

// The box's lines are broken at spaces to fit its width; a word longer than a line (a path)
// stays whole.
TEST(MessageBoxText, LinesAreWrappedAtSpaces) {
    struct wrap_case {
        const char *text;
        int columns;
        const char *want;
    };
    const wrap_case cases[] = {
        {"one two three four", 9, "one two\nthree\nfour"},
        {"one two three four", 40, "one two three four"},
        {"a\n\nb c", 1, "a\n\nb\nc"},
        {"put it in\n/a/very/long/path/to/assets\nor not", 8,
         "put it\nin\n/a/very/long/path/to/assets\nor not"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9 abc", 7, "\xC3\xA9\xC3\xA9\xC3\xA9 abc"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9 abcd", 7, "\xC3\xA9\xC3\xA9\xC3\xA9\nabcd"},
        {"", 10, ""},
    };
    for (const wrap_case &c : cases) {
        char out[256];
        const size_t n = v3d_wrap(c.text, c.columns, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.text;
        EXPECT_EQ(n, std::strlen(c.want));
    }
    // A small buffer cuts, terminated.
    char small[5];
    EXPECT_EQ(v3d_wrap("abcdefgh", 3, small, sizeof small), 4u);
    EXPECT_STREQ(small, "abcd");
}

} // namespace
