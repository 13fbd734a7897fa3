// Start-up as a whole process (exit statuses, the no-disc message, which subsystems come up
// in a headless run, the options file), plus the settings record start-up builds and the
// disc image's folder.
#include "host/file.h"
#include "host/frame.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"

#include "tests/support/odd_file.h"
#include "tests/support/subprocess.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <vector>

namespace {

// The no-disc message's headline, its headline for a file found that cannot be used, and the
// end of where it says the image goes (the folders searched come before).
const std::string NO_DISC =
    "fatal: No Velko 3D Quest / Velko 3D: Twibbos' Island disc image was found.\n\n";
const std::string FOUND_UNUSABLE = "fatal: A disc image was found, but cannot be used.\n\n";
#ifdef _WIN32
const std::string WHERE_END = "with a line such as:\ndisc = D:\\Games\\velko3d-korvix-us.chd";
#else
const std::string WHERE_END = "\nor name the file with --disc=PATH.";
#endif
const std::string OLD_LAYOUT_NOTE = "\n\nBIN/CUE images (the \"Game Disc\" folder) are no longer "
                                    "read: convert yours to a CHD as above.";
const std::string DEFAULT_SETTINGS =
    "settings: aspect 16:9, filter clean, full screen off, window size 3x, vsync on, fps "
    "unlimited, unlocked special stage off, true alpha off, homing attack always off, improved "
    "homing attack off, graphics korvix, music korvix, sound effects korvix, 0 music overrides, "
    "volume music 10 sound effects 10, stereo, pelmora audio filter on, touch controls off\n";

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

bool ends_with(const std::string &hay, const std::string &tail) {
    return hay.size() >= tail.size() &&
           hay.compare(hay.size() - tail.size(), tail.size(), tail) == 0;
}

// Start-up went as far as the no-disc message.
bool reached_disc(const std::string &err) {
    return contains(err, NO_DISC) || contains(err, FOUND_UNUSABLE);
}

class Startup : public ::testing::Test {
  protected:
    scratch_dir dir{"startup"};

    // Runs the program in the scratch folder with the dummy drivers (or those given).
    subprocess_result run(const std::vector<std::string> &args,
                          const std::vector<std::string> &extra_env = {}) {
        // No message box: the test reads the message on standard error.
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                        "BV_TEST_MESSAGE_BOX=none"};
        bool video = false, audio = false;
        for (const auto &e : extra_env) {
            video |= e.rfind("SDL_VIDEODRIVER=", 0) == 0;
            audio |= e.rfind("SDL_AUDIODRIVER=", 0) == 0;
            env.push_back(e);
        }
        if (!video) env.push_back("SDL_VIDEODRIVER=dummy");
        if (!audio) env.push_back("SDL_AUDIODRIVER=dummy");
        subprocess_result r = subprocess_run(BV_BINARY_DIR "/brisvane", args, env, dir.path);
        EXPECT_EQ(r.timed_out, 0) << r.err;
        return r;
    }
#ifndef _WIN32
    // The same, with the signal sent once standard error holds the text.
    subprocess_result run_signalled(const std::vector<std::string> &args, const std::string &after,
                                    int sig) {
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                              "BV_TEST_MESSAGE_BOX=none"};
        subprocess_result r = subprocess_run_signalled(BV_BINARY_DIR "/brisvane", args, env,
                                                       dir.path, after, sig, 20000);
        EXPECT_EQ(r.timed_out, 0) << "the signal did not end it\n" << r.err;
        return r;
    }
#endif
};

TEST_F(Startup, NoDiscIsFatalWithStatusOne) {
    subprocess_result r = run({"--headless"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, NO_DISC)) << r.err;
    EXPECT_TRUE(ends_with(lf_lines(r.err), WHERE_END + "\n")) << "the message ends the output:\n"
                                                              << r.err;
    EXPECT_EQ(r.out, "");
}

// The disc search comes before the window: where no OpenGL window can be had (SDL's dummy
// video driver) a missing disc is still what ends start-up, with no window tried.
TEST_F(Startup, TheDiscIsLookedForBeforeTheWindow) {
    subprocess_result r = run({});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(contains(r.err, "SDL_CreateWindow failed")) << r.err;
    EXPECT_TRUE(contains(r.err, NO_DISC)) << r.err;
}

TEST_F(Startup, OldDiscFolderAddsItsNote) {
    ASSERT_EQ(mkdir((dir / "game DISC").c_str(), 0755), 0);
    subprocess_result r = run({"--headless"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, NO_DISC)) << r.err;
    EXPECT_TRUE(ends_with(lf_lines(r.err), WHERE_END + OLD_LAYOUT_NOTE + "\n")) << r.err;

    // A file of that name is not the old layout.
    scratch_dir other("startup-file");
    ASSERT_TRUE(write_text_file(other / "Game Disc", "x"));
    subprocess_result r2 =
        subprocess_run(BV_BINARY_DIR "/brisvane", {"--headless"},
                       {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=dummy"}, other.path);
    EXPECT_EQ(r2.status, 1);
    EXPECT_FALSE(contains(r2.err, "BIN/CUE")) << r2.err;
}

TEST_F(Startup, SettingsLineShowsDefaultsThenTheOptionsFileThenTheCommandLine) {
    subprocess_result r = run({"--headless"});
    EXPECT_TRUE(contains(r.err, DEFAULT_SETTINGS)) << r.err;

    ASSERT_TRUE(write_text_file(dir / "brisvane.cfg",
                                "# my options\naspect = 4:3\nfilter = crt  # the TV look\n"
                                "scale = 11\nmusic_boss = korvix\n"));
    r = run({"--headless"});
    EXPECT_TRUE(contains(r.err, "settings: aspect 4:3, filter crt,")) << r.err;
    EXPECT_TRUE(contains(r.err, "1 music overrides")) << r.err;
    EXPECT_TRUE(contains(r.err, "brisvane.cfg: scale \"11\" is not 1 to 10 (ignored)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "window size 3x")) << r.err;

    // "smooth" on the command line turns the file's filter bilinear for this run.
    r = run({"--headless", "--aspect=16:10", "--scale=0", "--smooth", "--fullscreen"});
    EXPECT_TRUE(contains(r.err, "settings: aspect 16:10, filter bilinear, full screen on,"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "command line: --scale=0 is not 1 to 10 (ignored)\n")) << r.err;
    EXPECT_EQ(r.status, 1);
}

TEST_F(Startup, SettingsFileIsReadUnlessHeadless) {
    subprocess_result r;
#ifndef _WIN32
    // The preference folder under the home folder, taken over from its older name. (Windows
    // keeps it in the user's profile, which no variable moves: the take-over is tested there
    // in-process, PrefFolder in host/settings.)
    const std::string share = dir / ".local/share";
    ASSERT_EQ(mkdir((dir / ".local").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(share.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((share + "/Velko3DKorvixPC").c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(share + "/Velko3DKorvixPC/settings.cfg", "fps = 60\nscale = 2x\n"));
    r = run({});
    EXPECT_TRUE(contains(r.err, "settings: " + share + "/Velko3DKorvixPC renamed to " + share +
                                    "/Brisvane (the port's new name)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "window size 2x, vsync on, fps 60,")) << r.err;
    EXPECT_TRUE(contains(r.err, "; saved in " + share + "/Brisvane/settings.cfg\n")) << r.err;
#endif

    // "savedir" names the folder; the command line still wins for the run.
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", "aspect = 4:3\nfps = 120\n"));
    r = run({"--savedir=" + dir.path, "--fps=60"});
    EXPECT_TRUE(contains(r.err, "settings: aspect 4:3,")) << r.err;
    EXPECT_TRUE(contains(r.err, "fps 60,")) << r.err;
    EXPECT_TRUE(contains(r.err, "; saved in " + shown_path(dir / "settings.cfg") + "\n")) << r.err;

    // Headless: not read, and no path in the line.
    r = run({"--headless", "--savedir=" + dir.path});
    EXPECT_TRUE(contains(r.err, DEFAULT_SETTINGS)) << r.err;
    EXPECT_EQ(read_text_file(dir / "settings.cfg"), "aspect = 4:3\nfps = 120\n");
}

TEST_F(Startup, OldOptionsFileNameIsStillRead) {
    ASSERT_TRUE(write_text_file(dir / "velko3d.cfg", "fps = 60\nvsync = maybe\n"));
    subprocess_result r = run({"--headless"});
    EXPECT_TRUE(contains(r.err, "options: velko3d.cfg (the name of brisvane.cfg before the port "
                                "was named Brisvane)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "fps 60,")) << r.err;
    EXPECT_TRUE(contains(r.err, "velko3d.cfg: vsync \"maybe\" is not on or off (ignored)\n"))
        << r.err;

    // With both, only the new name is read.
    ASSERT_TRUE(write_text_file(dir / "brisvane.cfg", "fps = 120\n"));
    r = run({"--headless"});
    EXPECT_FALSE(contains(r.err, "options: velko3d.cfg")) << r.err;
    EXPECT_TRUE(contains(r.err, "fps 120,")) << r.err;
    EXPECT_FALSE(contains(r.err, "maybe")) << r.err;
}

// An audio driver that does not exist makes SDL's audio start-up fail, which shows whether a
// run asked for audio at all.
TEST_F(Startup, HeadlessStartsAudioOnlyWhenAsked) {
    const std::vector<std::string> bogus = {"SDL_AUDIODRIVER=no-such-driver"};
    struct audio_case {
        std::vector<std::string> args;
        const char *cfg; // options file text, or null
        bool sdl_fails;
    };
    const audio_case cases[] = {
        {{"--headless"}, nullptr, false},
        {{"--headless=0"}, nullptr, false}, // any value on the command line turns it on
        {{"--headless", "--audio"}, nullptr, true},
        {{"--headless", "--audio", "--mute"}, nullptr, true}, // "mute" only skips the device
        {{}, nullptr, true},
        {{}, "headless = 1\n", false},
        {{}, "headless = off\n", true}, // in the file, off means absent
        {{"--headless"}, "audio = yes\n", true},
    };
    for (const audio_case &c : cases) {
        std::string where = c.cfg ? c.cfg : (c.args.empty() ? "(none)" : c.args.back());
        file_remove((dir / "brisvane.cfg").c_str());
        if (c.cfg) {
            ASSERT_TRUE(write_text_file(dir / "brisvane.cfg", c.cfg));
        }
        subprocess_result r = run(c.args, bogus);
        EXPECT_EQ(r.status, 1) << where << "\n" << r.err;
        if (c.sdl_fails) {
            EXPECT_EQ(r.err.rfind("SDL_Init failed: ", 0), 0u) << where << "\n" << r.err;
            EXPECT_FALSE(contains(r.err, "fatal:")) << where;
            EXPECT_FALSE(contains(r.err, "settings:")) << "nothing after SDL fails: " << where;
        } else {
            EXPECT_TRUE(contains(r.err, NO_DISC)) << where << "\n" << r.err;
        }
    }
}

TEST_F(Startup, AudioDeviceOpensWithAudioAndNotWithMute) {
    // SDL's disk driver writes what the device plays to a file, so the file shows the device.
    std::vector<std::string> disk = {"SDL_AUDIODRIVER=disk",
                                     "SDL_DISKAUDIOFILE=" + (dir / "out.raw")};
    subprocess_result r = run({"--headless", "--audio", "--mute"}, disk);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists((dir / "out.raw").c_str())) << r.err;
    r = run({"--headless"}, disk);
    EXPECT_FALSE(file_exists((dir / "out.raw").c_str())) << r.err;
    // Asked for, it opens only once a disc is found: a refusal comes before the devices (a
    // run on a disc opens it: FirstRun.TheAudioDeviceOpensOnceADiscIsFound).
    r = run({"--headless", "--audio"}, disk);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists((dir / "out.raw").c_str())) << r.err;
}

TEST_F(Startup, WavFileHoldsAnEmptyHeaderAfterAFatalEnd) {
    subprocess_result r = run({"--headless", "--wav=sound.wav"});
    EXPECT_EQ(r.status, 1);
    std::string wav = read_text_file(dir / "sound.wav");
    ASSERT_EQ(wav.size(), 44u) << r.err;
    const unsigned char want[44] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                    'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                    2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                    0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    EXPECT_EQ(std::memcmp(wav.data(), want, 44), 0);

    // Only a headless run writes one.
    r = run({"--wav=window.wav"});
    EXPECT_FALSE(file_exists((dir / "window.wav").c_str()));
}

TEST_F(Startup, FrameHashFileIsOpened) {
    subprocess_result r = run({"--headless", "--frame-hash=hashes.txt"});
    EXPECT_TRUE(file_exists((dir / "hashes.txt").c_str()));
    EXPECT_FALSE(contains(r.err, "cannot write")) << r.err;
}

// Mistakes on the command line and in the options file: each is named, and an output that was
// asked for and cannot be written ends start-up before the disc search.
TEST_F(Startup, MistakesAreNamedAndUnwritableOutputsStopTheRun) {
    ASSERT_EQ(mkdir((dir / "named.chd").c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(dir / "game.bin", std::string(300, 'A')));
    const std::string no_such = ": No such file or directory\n";
    struct mistake_case {
        std::vector<std::string> args;
        const char *cfg; // options file text, or null
        std::string says;
        bool reaches_disc; // start-up goes on to the no-disc message
    };
    const mistake_case cases[] = {
        {{"--headless", "--foo=bar"}, nullptr, "options: unknown option --foo (ignored)\n", true},
        {{"--headless", "--threads=abc"},
         nullptr,
         "options: --threads=abc is not a number (the default is kept)\n",
         true},
        {{"--headless", "--frames=abc"},
         nullptr,
         "options: --frames=abc is not a number (the default is kept)\n",
         false},
        {{"--headless", "--windowed=maybe"},
         nullptr,
         "options: --windowed=maybe is not on or off (ignored)\n",
         true},
        {{"--headless", "--fast=sometimes"},
         nullptr,
         "options: --fast=sometimes is not on or off (taken as on)\n",
         true},
        {{"--headless", "--music-volume=3"},
         nullptr,
         "options: unknown option --music-volume (ignored): the name is --music_volume\n",
         true},
        {{"--headless", "-frames=5"},
         nullptr,
         "options: \"-frames=5\" is not an option (ignored): options begin with two dashes, as in "
         "--name or --name=value\n",
         true},
        {{"--headless"},
         "fast = 1\nfoo = bar\nfoo = baz\n",
         "options: brisvane.cfg line 2: unknown option \"foo\" (ignored)\n",
         true},
        {{"--headless"},
         "\n# threads\nthreads = many\n",
         "options: brisvane.cfg line 3: threads = many is not a number (the default is kept)\n",
         true},
        {{"--headless"},
         "frame-hash_late = 1\n",
         "options: brisvane.cfg line 1: unknown option \"frame-hash_late\" (ignored): the name is "
         "\"frame-hash-late\"\n",
         true},
        {{"--headless", "--wav=no/such/x.wav"},
         nullptr,
         "error: cannot write the WAV file no/such/x.wav" + no_such,
         false},
        {{"--headless", "--frame-hash=no/such/h.txt"},
         nullptr,
         "error: cannot write the frame-hash file no/such/h.txt" + no_such,
         false},
        {{"--headless"},
         "frame-hash = missing/hashes.txt\n",
         "error: cannot write the frame-hash file missing/hashes.txt" + no_such,
         false},
        {{"--headless", "--disc=game.bin"}, nullptr, "\n\ngame.bin: not a CHD file\n", true},
        {{"--headless", "--disc=gone.chd"},
         nullptr,
         "\n\ngone.chd: cannot open it" + no_such,
         true},
        {{"--headless", "--disc=named.chd"},
         nullptr,
         "\n\nnamed.chd: this is a folder, not a CHD file, and it holds no disc image named as "
         "below.\n",
         true},
        {{"--headless", "game.bin"},
         nullptr,
         "options: game.bin is taken as the disc image (--disc=game.bin)\n",
         true},
        {{"--headless"},
         "headless\nfast = 1\n",
         "options: brisvane.cfg line 1: \"headless\" has no value (ignored): in this file it is "
         "written \"headless = 1\" (or \"headless = VALUE\")\n",
         true},
        {{"--headless"},
         "fast = 1\n\x1B]0;owned\x07 = x\n",
         "options: brisvane.cfg line 2: unknown option \"\\x1B]0;owned\\x07\" (ignored)\n",
         true},
        {{"--headless", "game.bin", "more.bin"},
         nullptr,
         "options: \"more.bin\" is not an option (ignored): give the disc image as --disc=PATH, "
         "and options as --name or --name=value\n",
         true},
    };
    for (const mistake_case &c : cases) {
        std::string where = c.cfg ? c.cfg : c.args.back();
        file_remove((dir / "brisvane.cfg").c_str());
        if (c.cfg) {
            ASSERT_TRUE(write_text_file(dir / "brisvane.cfg", c.cfg));
        }
        subprocess_result r = run(c.args);
        EXPECT_EQ(r.status, 1) << where << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << where << "\n" << r.err;
        EXPECT_EQ(reached_disc(r.err), c.reaches_disc) << where << "\n" << r.err;
        // Each name is warned about once, however often it is given.
        EXPECT_EQ(r.err.find(c.says), r.err.rfind(c.says)) << where << "\n" << r.err;
    }
    // The bare path is the disc's: its own failure is the reason given.
    subprocess_result r = run({"--headless", "game.bin"});
    EXPECT_TRUE(contains(r.err, FOUND_UNUSABLE + "game.bin: not a CHD file\n\n")) << r.err;

    // Known names of every kind pass in silence: options, settings keys, bindings.
    file_remove((dir / "brisvane.cfg").c_str());
    ASSERT_TRUE(write_text_file(dir / "brisvane.cfg", "key_up = W\nmusic_boss = korvix\n"));
    r = run({"--headless", "--fast", "--frames=5", "--threads=2", "--music_volume=3",
             "--pad_jump=A", "--smooth=on", "--frame-hash-alpha=0.5"});
    EXPECT_FALSE(contains(r.err, "options:")) << r.err;
    EXPECT_FALSE(contains(r.err, "unknown")) << r.err;
}

// A number outside its option's range is named with the range, and start-up goes on; a
// headless run whose frame count is no count of at least 1 would never end (or end before a
// frame): it stops at start-up with status 1 and the reason, before any output is opened.
TEST_F(Startup, NumbersOutsideTheirRangeAreNamedAndHeadlessRunsNeedAFrameCount) {
    const std::string stops = " is not a frame count of at least 1; a headless run ends only at "
                              "its frame count\n";
    struct range_case {
        std::vector<std::string> args;
        const char *cfg; // options file text, or null
        std::vector<std::string> says;
        int status;
        bool reaches_disc;
    };
    const range_case cases[] = {
        {{"--headless", "--threads=-1"},
         nullptr,
         {"options: --threads=-1 is outside its range, 1 or more (taken as 1)\n"},
         1,
         true},
        {{"--headless", "--act=23"},
         nullptr,
         {"options: --act=23 is outside its range, 1 to 22 (the default is kept)\n"},
         1,
         true},
        {{"--headless", "--emeralds=-1", "--rings=1000"},
         nullptr,
         {"options: --emeralds=-1 is outside its range, 0 to 7 (the default is kept)\n",
          "options: --rings=1000 is outside its range, 1 to 999 (the default is kept)\n"},
         1,
         true},
        {{"--headless", "--frames=abc"}, nullptr, {"error: --frames=abc" + stops}, 1, false},
        {{"--headless", "--frames=-5"},
         nullptr,
         {"options: --frames=-5 is outside its range, 1 or more (the default is kept)\n",
          "error: --frames=-5" + stops},
         1,
         false},
        {{"--headless", "--frames=0", "--wav=out.wav"},
         nullptr,
         {"error: --frames=0" + stops},
         1,
         false},
        {{"--headless", "--frames="}, nullptr, {"error: --frames=" + stops}, 1, false},
        // A cycle of thread counts that is none stops the run too (before the disc).
        {{"--headless", "--frames=5", "--threads-cycle=1:17"},
         nullptr,
         {"error: threads-cycle \"1:17\" is not N[:N...][,FRAMES]: 1 to 16 thread counts of 1 "
          "to 16, each for FRAMES frames (1 to 100000, default 1): the run stops\n"},
         1,
         false},
        {{"--headless"},
         "# frames\nframes = -3\n",
         {"error: brisvane.cfg line 2: frames = -3" + stops},
         1,
         false},
        // A count, and a count the command line gives over the file's mistake, run.
        {{"--headless", "--frames=1", "--disc=none.chd"}, nullptr, {}, 1, true},
        {{"--headless", "--frames=2"}, "frames = x\n", {}, 1, true},
    };
    for (const range_case &c : cases) {
        std::string where = c.cfg ? c.cfg : c.args.back();
        file_remove((dir / "brisvane.cfg").c_str());
        if (c.cfg) {
            ASSERT_TRUE(write_text_file(dir / "brisvane.cfg", c.cfg));
        }
        subprocess_result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
        for (const std::string &line : c.says) {
            EXPECT_TRUE(contains(r.err, line)) << where << "\n" << r.err;
            EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << where << "\n" << r.err;
        }
        EXPECT_EQ(reached_disc(r.err), c.reaches_disc) << where << "\n" << r.err;
        if (c.says.empty()) {
            EXPECT_FALSE(contains(r.err, "error:")) << where << "\n" << r.err;
        }
    }
    // The run stopped before its outputs were opened: no WAV file was made.
    EXPECT_FALSE(file_exists((dir / "out.wav").c_str()));
    file_remove((dir / "brisvane.cfg").c_str());
}

TEST_F(Startup, NoDiscIsSaidOnce) {
    subprocess_result r = run({"--headless"});
    EXPECT_TRUE(contains(r.err, NO_DISC)) << r.err;
    EXPECT_FALSE(contains(r.err, "disc: no")) << r.err;
}

// The Windows program is a windowed one, started with no console: its lines also go to
// brisvane.log in the save folder (here one named outside ASCII), which the first of them
// names, and the no-disc message ends it. Elsewhere standard error is the log.
TEST_F(Startup, TheLogFileHoldsTheLinesOfARunOnWindows) {
    const std::string saves = dir / "Jos\xC3\xA9 \xC3\x85str\xC3\xB6m" + "/saves";
    subprocess_result r = run({"--headless", "--savedir=" + saves});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string log_path = saves + "/brisvane.log";
#ifdef _WIN32
    const std::string named = "log: these lines are also written to " + shown_path(log_path) + "\n";
    EXPECT_TRUE(contains(r.err, named)) << r.err;
    const std::string text = lf_lines(read_text_file(log_path));
    EXPECT_EQ(text, r.err) << "the same lines as on standard error";
    EXPECT_TRUE(contains(text, NO_DISC) && ends_with(text, WHERE_END + "\n")) << text;
#else
    EXPECT_FALSE(file_exists(log_path.c_str()));
    EXPECT_FALSE(contains(r.err, "log: ")) << r.err;
#endif
}

TEST_F(Startup, HelpAndVersionAnswerAndEnd) {
    subprocess_result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: brisvane", 0), 0u) << r.out;
    for (const char *named : {"--disc=PATH", "--fast", "brisvane.cfg", "settings.cfg", "assets"})
        EXPECT_TRUE(contains(r.out, named)) << named;
    EXPECT_EQ(r.err, "") << "nothing is started";
    // The options of tests come with the second level.
    r = run({"--help=all"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: brisvane", 0), 0u) << r.out;
    for (const char *named : {"--disc=PATH", "--headless", "--fast", "--frames=N"})
        EXPECT_TRUE(contains(r.out, named)) << named;
    EXPECT_EQ(r.err, "") << "nothing is started";
    r = run({"--headless", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "brisvane 0.1\n");
}

// Without a preference folder that can be made, start-up says once that changes cannot be kept.
TEST_F(Startup, SettingsThatCannotBeSavedAreNamed) {
#ifdef _WIN32
    // The profile's folder cannot be moved on Windows: a save folder below a file stands in.
    ASSERT_TRUE(write_text_file(dir / "plain", "x"));
    const std::vector<std::string> bad = {"--savedir=" + dir / "plain/sub"};
    const std::vector<std::string> good = {"--savedir=" + dir.path};
    subprocess_result r = run(bad);
#else
    const std::vector<std::string> good = {};
    subprocess_result r = run({}, {"XDG_DATA_HOME=/proc/no-such-folder"});
#endif
    EXPECT_TRUE(contains(r.err, "settings: changes made in the SETTINGS overlay and the games of "
                                "the save slots cannot be saved: "))
        << r.err;
    EXPECT_FALSE(contains(r.err, "saved in")) << r.err;
    // With a folder there is no such line.
    r = run(good);
    EXPECT_FALSE(contains(r.err, "cannot be saved")) << r.err;
}

#ifdef _WIN32
// A program run by the tests is done when it ends, also when a process it started holds its
// output on (as wine's system processes do when the program is the first of a session): the
// run does not wait for that process. Here the command interpreter ends at once and leaves a
// ping of about ten seconds holding its output.
TEST_F(Startup, ARunEndsWithTheProgramNotWithWhatHoldsItsOutput) {
    const char *root = std::getenv("SystemRoot");
    ASSERT_NE(root, nullptr);
    const std::string cmd = std::string(root) + "\\system32\\cmd.exe";
    const auto t0 = std::chrono::steady_clock::now();
    subprocess_result r = subprocess_run(cmd, {"/c", "echo ran& start /b ping -n 11 127.0.0.1"},
                                         {"PATH=" + std::string(root) + "\\system32"}, dir.path);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.timed_out, 0);
    EXPECT_TRUE(contains(r.out, "ran\n")) << r.out;
    EXPECT_LT(took, std::chrono::seconds(7)) << "the run waited for the ping";
}
#endif

TEST_F(Startup, WatchdogDoesNotStopAStartUpThatFailsFirst) {
    subprocess_result r = run({"--headless", "--watchdog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, NO_DISC)) << r.err;
    EXPECT_FALSE(contains(r.err, "watchdog:")) << r.err;
}

#ifndef _WIN32
// The files start-up reads by name (the options file, the settings file, the save slots) as
// something else than a regular file within their readers' limits: each is named with what it
// is, start-up goes on without waiting or reading without end, and nothing there is replaced.
TEST_F(Startup, FilesThatAreNoFilesAreNamedNeitherWaitedOnNorReplaced) {
    const std::string save = dir / "save";
    ASSERT_EQ(mkdir(save.c_str(), 0755), 0);
    const std::string huge(300000, '#');
    // The options file, the settings file, a save slot; each reader's limit.
    const std::string paths[] = {dir / "brisvane.cfg", save + "/settings.cfg", save + "/save1.sav"};
    const unsigned long long limits[] = {262144, 262144, 16384};
    for (odd_kind k : k_odd_kinds) {
        SCOPED_TRACE(odd_name(k));
        odd_identity_t was[3];
        std::string says[3];
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(odd_make(paths[i], k, huge));
            was[i] = odd_identity(paths[i]);
            says[i] = odd_says(k, limits[i], huge.size());
        }
        // Headless (no settings file), then with a window that cannot be had after the settings.
        subprocess_result r = run({"--headless", "--savedir=" + save});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "options: brisvane.cfg " + says[0] + "; it is not read\n"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "save: " + paths[2] + " " + says[2] +
                                        "; the slot will be kept as it is and not used\n"))
            << r.err;
        EXPECT_TRUE(contains(r.err, NO_DISC)) << "start-up went on: " << r.err;
        r = run({"--savedir=" + save});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "settings: " + paths[1] + " " + says[1] +
                                        ": it is not read, and changes made in the SETTINGS "
                                        "overlay cannot be saved\n"))
            << r.err;
        EXPECT_FALSE(contains(r.err, "saved in")) << r.err;
        for (int i = 0; i < 3; i++) EXPECT_TRUE(odd_untouched(paths[i], was[i])) << paths[i];
    }
}

// A "savedir" that does not exist is made, as the preference folder is; one that cannot be had
// says that settings and saved games will not be kept, and why. The settings file's lines that
// are not settings are counted once.
TEST_F(Startup, TheSaveFolderAndTheSettingsFileSayWhatTheyHold) {
    const std::string made = dir / "new/deeper";
    subprocess_result r = run({"--savedir=" + made});
    EXPECT_TRUE(contains(r.err, "; saved in " + shown_path(made + "/settings.cfg") + "\n"))
        << r.err;
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Headless too: the save slots are kept there.
    r = run({"--headless", "--savedir=" + dir / "other"});
    EXPECT_EQ(stat((dir / "other").c_str(), &st), 0) << r.err;

    ASSERT_TRUE(write_text_file(dir / "plain", "x"));
    r = run({"--savedir=" + dir / "plain/sub"});
    EXPECT_TRUE(contains(r.err, "settings: changes made in the SETTINGS overlay and the games of "
                                "the save slots cannot be saved: cannot make the folder " +
                                    dir / "plain/sub" + ": " + std::strerror(ENOTDIR) +
                                    " (--savedir=FOLDER names a folder for them)\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "saved in")) << r.err;
    r = run({"--headless", "--savedir=" + dir / "plain"});
    EXPECT_TRUE(contains(r.err, "save: the games of the save slots cannot be saved: " +
                                    dir / "plain" + " is not a folder\n"))
        << r.err;
    EXPECT_EQ(read_text_file(dir / "plain"), "x");

    ASSERT_TRUE(write_text_file(made + "/settings.cfg",
                                "scale = 2\nfulscreen = 1\nvsync\nfps = 60\nfsp = 120\n"));
    r = run({"--savedir=" + made});
    EXPECT_TRUE(contains(r.err, "settings: " + made +
                                    "/settings.cfg: 2 keys are no setting or binding "
                                    "(\"fulscreen\" first; kept as they are), 1 line is not "
                                    "\"key = value\" (line 3 first; left out when the file is "
                                    "written)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "window size 2x")) << r.err;
}

// SIGTERM and Ctrl+C end the program at any point of start-up. Here a sound file to write
// that nobody reads (a FIFO: a test output may well be a pipe to another program) holds
// start-up; the unknown option's warning, just before it, tells when to send the signal. (A
// disc image that is a FIFO no longer holds anything: it is refused at once.)
TEST_F(Startup, SignalsEndAStartUpThatWaits) {
    ASSERT_EQ(mkfifo((dir / "never.wav").c_str(), 0644), 0);
    struct signal_case {
        int sig;
        std::string name;
        std::vector<std::string> args;
    };
    const signal_case cases[] = {
        {SIGTERM, "SIGTERM", {"--headless", "--audio", "--wav=never.wav", "--held"}},
        {SIGINT, "SIGINT", {"--headless", "--audio", "--wav=never.wav", "--held"}},
        {SIGTERM, "SIGTERM", {"--headless", "--wav=never.wav", "--held"}},
    };
    for (const signal_case &c : cases) {
        SCOPED_TRACE(c.name + " " + c.args[1]);
        subprocess_result r = run_signalled(c.args, "unknown option --held", c.sig);
        EXPECT_EQ(r.status, 128 + c.sig) << r.err;
        EXPECT_TRUE(contains(r.err, "platform: " + c.name + " during start-up: the program ends\n"))
            << r.err;
        EXPECT_FALSE(contains(r.err, "fatal:")) << r.err;
    }
}

// The watchdog watches start-up too, and says that it stopped there.
TEST_F(Startup, WatchdogNamesAStartUpThatStops) {
    ASSERT_EQ(mkfifo((dir / "never.wav").c_str(), 0644), 0);
    subprocess_result r = run({"--headless", "--watchdog", "--wav=never.wav"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "watchdog: no frame for 4 s (at frame 0, during start-up)\n"))
        << r.err;
}
#endif

void hang_hook_marker(void) {
    std::fprintf(stderr, "hang hook ran\n");
}

// Fifty frames, then none.
[[noreturn]] void frames_then_stall(void) {
    static char prog[] = "brisvane";
    static char opt[] = "--watchdog";
    static char *argv[] = {prog, opt, nullptr};
    options_set_args(2, argv);
    platform_set_hang_hook(hang_hook_marker);
    // The watchdog checks every 250 ms here instead of every second (a loaded machine may hold
    // a frame back for a few hundred): frames for a while, then a stall of eight checks.
    watchdog_set_period_for_test(250);
    watchdog_start();
    for (int i = 0; i < 50; i++) {
        platform_vsync();
        SDL_Delay(10);
    }
    SDL_Delay(2000);
    std::exit(0);
}

// Frames keep the watchdog quiet; four checks without one end the process with status 3
// after the hang hook.
TEST(StartupDeathTest, WatchdogEndsAProcessWhoseFramesStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(frames_then_stall(), testing::ExitedWithCode(3),
                "watchdog: no frame for 4 s \\(at frame 50, in a frame of the game\\)\nhang hook "
                "ran");
}

// --- Pieces of start-up tested in this process ---------------------------------------------

TEST(StartupPieces, DiscImageFolder) {
    struct folder_case {
        const char *path;
        const char *want;
    };
    const folder_case cases[] = {
        {"C:\\games/disc.chd", "C:\\games"},
        {"C:/games\\disc.chd", "C:/games"},
        {"disc.chd", "."},
        {"assets/velko3d-korvix-us.chd", "assets"},
        {"/home/me/assets/disc.chd", "/home/me/assets"},
        {"a\\b\\c.chd", "a\\b"},
        {"/disc.chd", "/"},
        {"", "."},
        {nullptr, "."},
    };
    for (const folder_case &c : cases) {
        char out[1024];
        platform_image_folder(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.want) << (c.path ? c.path : "(null)");
    }
    // Only the first 1,023 characters of a path are looked at.
    std::string path = std::string(1100, 'x');
    path[1000] = '/';
    path[1050] = '/';
    char out[1024];
    platform_image_folder(path.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), path.substr(0, 1000));
}

TEST(StartupSettings, AcceptedValues) {
    struct value_case {
        const char *key;
        const char *text;
        int ok;
        s32 value;
    };
    const value_case cases[] = {
        {"filter", "none", 1, 0},
        {"filter", "Pixel-Perfect", 1, 0},
        {"filter", "SHARP", 1, 0},
        {"filter", "clean", 1, 1},
        {"filter", "Smooth", 1, 2},
        {"filter", "linear", 1, 2},
        {"filter", "crt-tv", 1, 3},
        {"filter", "TV", 1, 3},
        {"filter", "crt_flat", 1, 4},
        {"filter", "crt-tv-flat", 1, 4},
        {"filter", "blurry", 0, 0},
        {"aspect", "4/3", 1, 0},
        {"aspect", "16:9", 1, 1},
        {"aspect", "16/10", 1, 2},
        {"aspect", "8:5", 1, 2},
        {"aspect", "16x9", 0, 0},
        {"aspect", "16:9 ", 0, 0},
        {"scale", "3x", 1, 3},
        {"scale", "10X", 1, 10},
        {"scale", "1", 1, 1},
        {"scale", "0", 0, 0},
        {"scale", "11", 0, 0},
        {"scale", "3xx", 0, 0},
        {"scale", "x", 0, 0},
        {"scale", "99999999999", 0, 0},
        {"vsync", "auto", 1, 1},
        {"vsync", "AUTO", 1, 1},
        {"vsync", "Off", 1, 0},
        {"vsync", "2", 0, 0},
        {"fps", "60", 1, 0},
        {"fps", "120", 1, 1},
        {"fps", "max", 1, 2},
        {"fps", "Unlimited", 1, 2},
        {"fps", "0", 1, 2},
        {"fps", "30", 0, 0},
        {"music_volume", "0", 1, 0},
        {"music_volume", "10", 1, 10},
        {"sfx_volume", "11", 0, 0},
        {"sfx_volume", "5x", 0, 0},
        {"sfx_volume", "", 0, 0},
        {"audio_channels", "MONO", 1, 1},
        {"audio_channels", "stereo", 1, 0},
        {"audio_channels", "1", 0, 0},
        {"touch_controls", "yes", 1, 1},
        {"true_alpha", "TRUE", 1, 1},
        {"homing_always", "no", 1, 0},
        {"fullscreen", "2", 0, 0},
        {"music_title", "KORVIX", 1, 2},
        {"music_credits", "pelmora", 1, 1},
        {"music_boss", "Unset", 1, 0},
        {"music_boss", "1", 0, 0},
    };
    for (const value_case &c : cases) {
        int key = -1;
        for (int k = 0; k < SETTINGS_ALL_KEYS; k++)
            if (std::strcmp(settings_key_name(k), c.key) == 0) key = k;
        ASSERT_GE(key, 0) << c.key;
        s32 v = -7;
        EXPECT_EQ(parse_setting(key, c.text, &v), c.ok) << c.key << " = " << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.key << " = " << c.text;
        }
    }
}

TEST(StartupSettings, KeyNumbersMapToTheirFields) {
    // Key numbers 0..17 and the fields they set, which are stored in another order.
    const struct {
        int key;
        const char *name;
        size_t offset;
    } map[] = {
        {0, "filter", offsetof(settings_rec, filter)},
        {1, "aspect", offsetof(settings_rec, aspect)},
        {3, "scale", offsetof(settings_rec, scale)},
        {8, "music_volume", offsetof(settings_rec, music_volume)},
        {10, "audio_channels", offsetof(settings_rec, audio_channels)},
        {11, "homing_always", offsetof(settings_rec, homing_always)},
        {16, "pelmora_audio_filter", offsetof(settings_rec, pelmora_audio_filter)},
        {17, "touch_controls", offsetof(settings_rec, touch_controls)},
        {18, "music_title", offsetof(settings_rec, music[0])},
        {42, "music_credits", offsetof(settings_rec, music[24])},
    };
    settings_rec rec;
    for (const auto &m : map) {
        EXPECT_STREQ(settings_key_name(m.key), m.name);
        EXPECT_EQ(reinterpret_cast<u8 *>(set_field(&rec, m.key)) - reinterpret_cast<u8 *>(&rec),
                  std::ptrdiff_t(m.offset))
            << m.name;
    }
    // Every field is reached by exactly one key.
    int hits[43] = {};
    for (int k = 0; k < SETTINGS_ALL_KEYS; k++)
        hits[(reinterpret_cast<u8 *>(set_field(&rec, k)) - reinterpret_cast<u8 *>(&rec)) / 4]++;
    for (int f = 0; f < 43; f++) EXPECT_EQ(hits[f], 1) << "field " << f;
    EXPECT_EQ(set_field(&rec, 43), nullptr);
    EXPECT_EQ(settings_key_name(-1), nullptr);
    EXPECT_STREQ(platform_music_key(19), "zorin_emerald");
    EXPECT_STREQ(platform_music_name(24), "CREDITS");
    EXPECT_STREQ(platform_music_name(25), "");
}

TEST(StartupSettings, StoreAppliesLastEntriesAndExplicitKeysBeatTheSwitches) {
    auto store_of = [](std::initializer_list<std::pair<const char *, const char *>> lines) {
        cfg_store s{};
        for (auto [k, v] : lines) {
            std::snprintf(s.entry[s.count].key, sizeof s.entry[0].key, "%s", k);
            std::snprintf(s.entry[s.count].value, sizeof s.entry[0].value, "%s", v);
            s.count++;
        }
        return s;
    };
    settings_rec rec;
    settings_defaults(&rec);
    cfg_store s = store_of({{"filter", "none"},
                            {"smooth", "1"},
                            {"fullscreen", "1"},
                            {"windowed", "yes"},
                            {"scale", "2"},
                            {"scale", "4x"}});
    testing::internal::CaptureStderr();
    u64 mask = settings_from(&rec, &s, "test.cfg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rec.filter, 0) << "an explicit filter wins over smooth";
    EXPECT_EQ(rec.fullscreen, 1) << "an explicit fullscreen wins over windowed";
    EXPECT_EQ(rec.scale, 4) << "the last line of a key counts";
    EXPECT_EQ(mask, (u64(1) << 0) | (u64(1) << 2) | (u64(1) << 3));

    settings_defaults(&rec);
    s = store_of({{"smooth", "on"}, {"pelmora_audio", "1"}, {"aspect", "wide"}, {"windowed", "x"}});
    testing::internal::CaptureStderr();
    mask = settings_from(&rec, &s, "test.cfg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "test.cfg: aspect \"wide\" is not 4:3, 16:9 or 16:10 (ignored)\n");
    EXPECT_EQ(rec.filter, 2);
    EXPECT_EQ(rec.aspect, 1) << "an unknown value keeps the field";
    EXPECT_EQ(rec.pelmora_music, 1);
    EXPECT_EQ(rec.pelmora_sfx, 1);
    EXPECT_EQ(mask, (u64(1) << 14) | (u64(1) << 15)) << "pelmora_audio marks music and sfx only";
}

} // namespace
