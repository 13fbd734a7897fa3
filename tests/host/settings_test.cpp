// The settings file: written and read back, damaged files, failed writes that keep the old
// file, the save folder (the option, the preference folder and the take-over of the older
// one), headless runs, and the printable name of what opens the overlay.
#include "host/settings.h"

#include "host/file.h"
#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"

#include "tests/support/fuzz_seed.h"
#include "tests/support/odd_file.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

int s_seeds; // fuzz seeds written so far

const std::string HEADER =
    "# Brisvane: what the SETTINGS overlay (F1 / Select) sets, written by the game\n";

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

class Settings : public ::testing::Test {
  protected:
    scratch_dir dir{"settings"};
    test_args cmdline;

    void SetUp() override {
        options_reset_for_test();
        settings_reset_for_test();
        v3d_warn_reset();
        platform_set_modes_for_test(0, 0);
        file_set_fault_hook(nullptr);
    }
    void TearDown() override {
        file_set_fault_hook(nullptr);
        options_reset_for_test();
        settings_reset_for_test();
        platform_set_modes_for_test(0, 0);
    }
    void use_args(std::vector<std::string> a) { cmdline.set(std::move(a)); }
    // Start-up's settings with the save folder in the scratch folder; returns the log.
    std::string start(std::vector<std::string> extra = {}) {
        // The files the tests read are the settings reader's fuzz seeds.
        const std::string text = read_text_file(dir / "settings.cfg");
        if (!text.empty())
            fuzz_seed_write("settings", "settings-" + std::to_string(s_seeds++), text.data(),
                            text.size());
        extra.insert(extra.begin(), "--savedir=" + dir.path);
        use_args(extra);
        settings_reset_for_test();
        testing::internal::CaptureStderr();
        settings_startup();
        return testing::internal::GetCapturedStderr();
    }
    std::string file() { return read_text_file(dir / "settings.cfg"); }
};

TEST_F(Settings, OverlayChangesAreWrittenAndReadBack) {
    std::string log = start();
    EXPECT_TRUE(
        contains(log, "touch controls off; saved in " + shown_path(dir / "settings.cfg") + "\n"))
        << log;
    EXPECT_STREQ(settings_path(), (dir / "settings.cfg").c_str());
    EXPECT_FALSE(file_exists((dir / "settings.cfg").c_str())) << "nothing written at start";

    settings_set(SKEY_FPS, 0);
    settings_set(SKEY_SCALE, 5);
    settings_set(SETTINGS_KEYS + 19, 1); // music_zorin_emerald
    settings_set(SKEY_AUDIO_CHANNELS, 1);
    EXPECT_EQ(file(), HEADER + "scale = 5\nfps = 60\naudio_channels = mono\n"
                               "music_zorin_emerald = pelmora\n");
    EXPECT_EQ(platform_settings()->scale, 5);

    log = start();
    EXPECT_TRUE(contains(log, "window size 5x, vsync on, fps 60,")) << log;
    EXPECT_TRUE(contains(log, "1 music overrides")) << log;
    EXPECT_EQ(settings_saved_mask(), (u64(1) << SKEY_SCALE) | (u64(1) << SKEY_FPS) |
                                         (u64(1) << SKEY_AUDIO_CHANNELS) |
                                         (u64(1) << (SETTINGS_KEYS + 19)));
    EXPECT_EQ(platform_settings()->audio_channels, 1);
    EXPECT_EQ(platform_settings()->music[19], 1);
}

TEST_F(Settings, CommandLineKeysAreNotSavedAndReadWordsAreWrittenInTheirOwnForm) {
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", "scale = 3x\nfps = max\naspect = 16:9   \n"));
    start({"--fullscreen=1", "--filter=crt"});
    EXPECT_EQ(platform_settings()->fullscreen, 1);
    EXPECT_EQ(platform_settings()->filter, 3);
    EXPECT_EQ(settings_saved()->fullscreen, 0) << "the command line is for this run only";
    settings_set(SKEY_VSYNC, 0);
    EXPECT_EQ(file(), HEADER + "aspect = 16:9\nscale = 3\nvsync = 0\nfps = unlimited\n");
    EXPECT_FALSE(contains(file(), "fullscreen"));
    EXPECT_FALSE(contains(file(), "filter"));
}

TEST_F(Settings, DamagedFilesGiveWarningsAndDefaultsForTheBadKeys) {
    struct damage_case {
        const char *what;
        std::string text;
        std::vector<std::string> logged;
        int scale, fps, aspect;
    };
    std::string long_line = "scale = " + std::string(600, '4') + "\nfps = 120\n";
    std::string many;
    for (int i = 0; i < 100; i++) many += "junk" + std::to_string(i) + " = 1\n";
    many += "scale = 9\n";
    const damage_case cases[] = {
        {"cut in the middle of a value",
         "scale = 7\nfps = unli",
         {"settings.cfg: fps \"unli\" is not 60, 120 or unlimited (ignored)"},
         7,
         2,
         1},
        {"cut in the middle of a key", "scale = 6\nfp", {}, 6, 2, 1},
        {"binary junk",
         std::string("\x01\xFF\x00scale=2\n\xFE=\xFD\nscale = 4\n", 25),
         {},
         4,
         2,
         1},
        {"an empty value",
         "scale =\nfps = 60\n",
         {"settings.cfg: scale \"\" is not 1 to 10 (ignored)"},
         3,
         0,
         1},
        {"a key in upper case is not a key", "ASPECT = 4:3\n", {}, 3, 2, 1},
        {"an unknown aspect word",
         "aspect = 16x9\nscale=2\n",
         {"settings.cfg: aspect \"16x9\" is not 4:3, 16:9 or 16:10 (ignored)"},
         2,
         2,
         1},
        {"a line longer than a read", long_line, {"settings.cfg: scale \""}, 3, 1, 1},
        {"more entries than the store holds", many, {}, 3, 2, 1},
        {"only signs", "=\n==\n#=\n = = \n", {}, 3, 2, 1},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_text_file(dir / "settings.cfg", c.text));
        std::string log = start();
        for (const std::string &l : c.logged) EXPECT_TRUE(contains(log, l)) << log;
        if (c.logged.empty()) {
            EXPECT_FALSE(contains(log, "(ignored)")) << log;
        }
        EXPECT_EQ(platform_settings()->scale, c.scale);
        EXPECT_EQ(platform_settings()->fps, c.fps);
        EXPECT_EQ(platform_settings()->aspect, c.aspect);
        // A bad value is not marked saved, so the next write leaves it out.
        settings_set(SKEY_TRUE_ALPHA, 1);
        EXPECT_FALSE(contains(file(), "unli"));
        EXPECT_FALSE(contains(file(), "16x9"));
    }
}

// A hand-edited file of 96 repeated lines before the real ones: every key is read, and a save
// made in the overlay keeps each of them (options and switches it does not write among them).
TEST_F(Settings, RepeatedLinesNeitherHideNorDropTheLaterKeys) {
    std::string text;
    for (int i = 0; i < 96; i++) text += "scale = 2\n";
    text += "scale = 4\nfps = 60\nmusic_volume = 3\nfilter = crt\nmusic_boss = korvix\n"
            "# " +
            std::string(600, 'c') +
            " scale = 9\n"
            "smooth = 1\nthreads = 2\nkey_jump = J\n";
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", text));
    std::string log = start();
    EXPECT_FALSE(contains(log, "ignored")) << log;
    const settings_rec read = *platform_settings();
    EXPECT_EQ(read.scale, 4);
    EXPECT_EQ(read.fps, 0);
    EXPECT_EQ(read.music_volume, 3);
    EXPECT_EQ(read.filter, 3);
    EXPECT_EQ(read.music[16], 2);
    const u64 mask = settings_saved_mask();

    settings_set(SKEY_TRUE_ALPHA, 1);
    const std::string saved = file();
    for (const char *l : {"\nsmooth = 1\n", "\nthreads = 2\n", "\nkey_jump = J\n", "\nscale = 4\n",
                          "\nfps = 60\n", "\nmusic_volume = 3\n", "\nfilter = crt\n",
                          "\nmusic_boss = korvix\n", "\ntrue_alpha = 1\n"})
        EXPECT_TRUE(contains(saved, l)) << l << saved;
    EXPECT_FALSE(contains(saved, "scale = 2")) << saved;

    start();
    settings_rec want = read;
    want.true_alpha = 1;
    EXPECT_EQ(std::memcmp(platform_settings(), &want, sizeof want), 0);
    EXPECT_EQ(settings_saved_mask(), mask | (u64(1) << SKEY_TRUE_ALPHA));
    // A second save of what was read back is the same file.
    settings_set(SKEY_TRUE_ALPHA, 1);
    EXPECT_EQ(file(), saved);
}

#ifndef _WIN32
// A private settings file stays private through a save (Windows files carry no mode).
TEST_F(Settings, ASaveKeepsTheFilesMode) {
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", "scale = 2\n"));
    ASSERT_EQ(chmod((dir / "settings.cfg").c_str(), 0600), 0);
    start();
    settings_set(SKEY_SCALE, 5);
    struct stat st;
    ASSERT_EQ(stat((dir / "settings.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(file(), HEADER + "scale = 5\n");
}
#endif

// The settings file and the command line go through one parser: the same entries give the same
// record from either, and a refused value is logged with the name of its source.
TEST_F(Settings, TheFileAndTheCommandLineReadEntriesAlike) {
    struct entry {
        const char *key, *value;
    };
    const entry entries[] = {
        {"smooth", "yes"},         {"windowed", "on"},
        {"pelmora_audio", "TRUE"}, {"fullscreen", "1"},
        {"scale", "4X"},           {"fps", "120"},
        {"aspect", "16/10"},       {"vsync", "auto"},
        {"true_alpha", "off"},     {"sfx_volume", "11"},
        {"music_volume", "7"},     {"touch_controls", "maybe"},
        {"music_boss", "Korvix"},  {"music_credits", "pelmora"},
    };
    std::string text;
    std::vector<std::string> args;
    for (const entry &e : entries) {
        text += std::string(e.key) + " = " + e.value + "\n";
        args.push_back(std::string("--") + e.key + "=" + e.value);
    }
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", text));
    std::string file_log = start();
    const settings_rec from_file = *platform_settings();
    std::remove((dir / "settings.cfg").c_str());
    std::string args_log = start(args);
    const settings_rec from_args = *platform_settings();

    EXPECT_EQ(std::memcmp(&from_file, &from_args, sizeof from_file), 0);
    EXPECT_EQ(from_args.filter, 2) << "smooth";
    EXPECT_EQ(from_args.fullscreen, 1) << "the key comes after the switch";
    EXPECT_EQ(from_args.pelmora_music, 1);
    EXPECT_EQ(from_args.pelmora_sfx, 1);
    EXPECT_EQ(from_args.scale, 4);
    EXPECT_EQ(from_args.fps, SETTINGS_FPS_120);
    EXPECT_EQ(from_args.aspect, 2);
    EXPECT_EQ(from_args.sfx_volume, 10) << "refused, the default stays";
    EXPECT_EQ(from_args.music_volume, 7);
    EXPECT_EQ(from_args.music[16], 2);
    EXPECT_EQ(from_args.music[24], 1);
    for (const char *bad : {"sfx_volume \"11\" is not 0 to 10 (ignored)",
                            "touch_controls \"maybe\" is not on or off (ignored)"})
        EXPECT_TRUE(contains(file_log, std::string("settings.cfg: ") + bad)) << file_log;
    for (const char *bad : {"--sfx_volume=11 is not 0 to 10 (ignored)",
                            "--touch_controls=maybe is not on or off (ignored)"})
        EXPECT_TRUE(contains(args_log, std::string("command line: ") + bad)) << args_log;
    EXPECT_EQ(settings_saved_mask(), 0u) << "the command line is for this run only";
}

int s_fail_step = -1;
int fail_at(int step) {
    return step == s_fail_step;
}

TEST_F(Settings, AFailedWriteKeepsTheOldFileAndWarnsOnce) {
    start();
    settings_set(SKEY_SCALE, 4);
    const std::string old = file();
    ASSERT_EQ(old, HEADER + "scale = 4\n");
    struct fault_case {
        int step;
        bool new_file_in_place; // only the commit of the move to the folder failed
    };
    const fault_case cases[] = {{FILE_STEP_FLUSH, false},
                                {FILE_STEP_SYNC, false},
                                {FILE_STEP_CLOSE, false},
                                {FILE_STEP_RENAME, false},
                                {FILE_STEP_DIR_SYNC, true}};
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.step);
        v3d_warn_reset();
        s_fail_step = c.step;
        file_set_fault_hook(fail_at);
        testing::internal::CaptureStderr();
        settings_set(SKEY_SCALE, 6);
        settings_set(SKEY_SCALE, 7);
        std::string err = testing::internal::GetCapturedStderr();
        // The injected failure reads as the host's input/output error.
        EXPECT_EQ(err, "warning: cannot write " + shown_path(dir / "settings.cfg") + ": " +
                           std::strerror(EIO) + "\n")
            << "once a run";
        EXPECT_EQ(file(), c.new_file_in_place ? HEADER + "scale = 7\n" : old);
        EXPECT_FALSE(file_exists((dir / "settings.cfg.tmp").c_str()));
        file_set_fault_hook(nullptr);
        settings_set(SKEY_SCALE, 4);
        ASSERT_EQ(file(), old);
    }

    // A save folder that does not exist is made, and then written into.
    v3d_warn_reset();
    use_args({"--savedir=" + dir.path + "/gone/deeper"});
    settings_reset_for_test();
    testing::internal::CaptureStderr();
    settings_startup();
    settings_set(SKEY_SCALE, 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "; saved in " + shown_path(dir / "gone/deeper/settings.cfg") + "\n"))
        << err;
    EXPECT_FALSE(contains(err, "cannot")) << err;
    EXPECT_EQ(read_text_file(dir / "gone/deeper/settings.cfg"), HEADER + "scale = 2\n");

    // The folder cannot be written into once it is gone: the host's reason is given.
    std::filesystem::remove_all(dir / "gone");
    testing::internal::CaptureStderr();
    settings_set(SKEY_SCALE, 3);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "warning: cannot write " + shown_path(dir / "gone/deeper/settings.cfg") + ": " +
                       std::strerror(ENOENT) + "\n");
}

// The lines of the file that are not read as settings are reported once, with a count and the
// first of each kind; the keys it does not take are still kept when the file is written.
TEST_F(Settings, LinesNotReadAsSettingsAreReportedOnceWithACount) {
    const std::string text = "fulscreen = 1\nscale = 2\nfast = 1\nfulscreen = 0\njust words\n"
                             "key_jump = Space\nfps = \x1B[2J\n\x7F = 1\nsmooth = 1\n"
                             "aspect = 4:3" +
                             std::string(1, '\0') + "junk\nhoming\n";
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", text));
    const std::string log = start();
    const std::string path = shown_path(dir / "settings.cfg");
    EXPECT_TRUE(
        contains(log, "settings.cfg: fps \"\\x1B[2J\" is not 60, 120 or unlimited (ignored)\n"))
        << log;
    EXPECT_TRUE(contains(log, "settings: " + path +
                                  ": 3 keys are no setting or binding (\"fulscreen\" first; kept "
                                  "as they are), 2 lines are not \"key = value\" (line 5 first; "
                                  "left out when the file is written), 3 lines hold bytes that "
                                  "are not text (line 7 first; a NUL byte ends what is read of "
                                  "its line)\n"))
        << log;
    EXPECT_EQ(log.find("settings: " + path + ":"), log.rfind("settings: " + path + ":"));
    EXPECT_EQ(platform_settings()->scale, 2);
    EXPECT_EQ(platform_settings()->aspect, 0) << "read up to the NUL byte";
    settings_set(SKEY_SCALE, 4);
    EXPECT_TRUE(contains(file(), "fulscreen = 0\n")) << file();
    EXPECT_TRUE(contains(file(), "fast = 1\n")) << file();
    // A file with nothing odd in it reports nothing.
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", "# mine\n\nscale = 2\nkey_jump = Space\n"));
    EXPECT_FALSE(contains(start(), "settings: " + path + ":"));
}

// A save folder that does not exist is made; one that cannot be had is named at start-up,
// with what follows for the settings and the save slots.
TEST_F(Settings, ASaveFolderThatCannotBeHadIsNamed) {
    ASSERT_TRUE(write_text_file(dir / "plain", "x"));
    struct folder_case {
        std::string savedir;
        bool headless;
        std::string says; // "" nothing
    };
    const std::string tail = " (--savedir=FOLDER names a folder for them)\n";
    const std::string both =
        "settings: changes made in the SETTINGS overlay and the games of the save slots cannot "
        "be saved: ";
    const folder_case cases[] = {
        {dir / "plain", false, both + dir / "plain" + " is not a folder" + tail},
        {dir / "plain/sub", false,
         both + "cannot make the folder " + dir / "plain/sub" + ": " + std::strerror(ENOTDIR) +
             tail},
        {dir / "plain/", false, both + dir / "plain" + " is not a folder" + tail},
        {dir / "plain", true,
         "save: the games of the save slots cannot be saved: " + dir / "plain" +
             " is not a folder\n"},
        {dir / "new/one/", true, ""},
    };
    for (const folder_case &c : cases) {
        SCOPED_TRACE(c.savedir);
        platform_set_modes_for_test(c.headless, 0);
        use_args({"--savedir=" + c.savedir});
        settings_reset_for_test();
        testing::internal::CaptureStderr();
        settings_startup();
        settings_set(SKEY_SCALE, 5);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.says.empty()) {
            EXPECT_FALSE(contains(log, "cannot")) << log;
        } else {
            EXPECT_TRUE(contains(log, c.says)) << log;
        }
        EXPECT_FALSE(contains(log, "saved in")) << log;
        EXPECT_FALSE(contains(log, "warning")) << "nothing is tried: " << log;
    }
    EXPECT_EQ(read_text_file(dir / "plain"), "x");
    struct stat st;
    ASSERT_EQ(stat((dir / "new/one").c_str(), &st), 0) << "made also in a headless run";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

#ifndef _WIN32
// A settings file that is not a regular file within the limit is named at start-up and is
// neither read nor replaced: changes of this run are not saved.
TEST_F(Settings, ASettingsFileThatIsNoFileIsNamedAndKeptAsItIs) {
    const std::string path = dir / "settings.cfg";
    const std::string huge = "scale = 9\n" + std::string(300000 - 10, '#');
    for (odd_kind k : k_odd_kinds) {
        SCOPED_TRACE(odd_name(k));
        ASSERT_TRUE(odd_make(path, k, huge));
        const odd_identity_t was = odd_identity(path);
        // As start() does, without reading the file for a fuzz seed.
        use_args({"--savedir=" + dir.path});
        settings_reset_for_test();
        testing::internal::CaptureStderr();
        settings_startup();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(contains(log, "settings: " + shown_path(path) + " " +
                                      odd_says(k, CFG_FILE_BYTES_MAX, huge.size()) +
                                      ": it is not read, and changes made in the SETTINGS "
                                      "overlay cannot be saved\n"))
            << log;
        EXPECT_FALSE(contains(log, "saved in")) << log;
        EXPECT_STREQ(settings_path(), "");
        EXPECT_EQ(platform_settings()->scale, 3);
        settings_set(SKEY_SCALE, 5);
        EXPECT_TRUE(odd_untouched(path, was)) << "nothing replaced";
        if (k == ODD_HUGE) {
            EXPECT_EQ(file(), huge);
        }
    }
}
#endif

TEST_F(Settings, HeadlessRunsNeitherReadNorWriteTheFile) {
    ASSERT_TRUE(write_text_file(dir / "settings.cfg", "scale = 8\n"));
    platform_set_modes_for_test(1, 0);
    std::string log = start();
    EXPECT_EQ(platform_settings()->scale, 3);
    EXPECT_FALSE(contains(log, "saved in")) << log;
    settings_set(SKEY_SCALE, 2);
    EXPECT_EQ(file(), "scale = 8\n");
    // The path is still there to be had, with "savedir".
    char path[512];
    ASSERT_EQ(platform_save_path("settings.cfg", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir / "settings.cfg");
    use_args({});
    settings_reset_for_test();
    EXPECT_EQ(platform_save_path("settings.cfg", path, sizeof path), 0);
}

TEST_F(Settings, SaveFolderFromTheOption) {
    struct path_case {
        const char *savedir;
        const char *want; // null: none
        u32 size;
    };
    const path_case cases[] = {
        {"out", "out/settings.cfg", 512},
        {"out/", "out/settings.cfg", 512},
        {"C:\\games\\", "C:\\games\\settings.cfg", 512},
        {"", "settings.cfg", 512}, // the working folder, not the root
        {"out", "out/settings.cfg", 17},
        {"out", nullptr, 16}, // a cut path would name another file
    };
    for (const path_case &c : cases) {
        SCOPED_TRACE(std::string(c.savedir) + " " + std::to_string(c.size));
        use_args({std::string("--savedir=") + c.savedir});
        char buf[512] = "x";
        int ok = platform_save_path("settings.cfg", buf, c.size);
        EXPECT_EQ(ok, c.want ? 1 : 0);
        EXPECT_EQ(std::string(buf), c.want ? c.want : "");
    }
}

#ifndef _WIN32
// The preference folder lies under XDG_DATA_HOME on this host (on Windows it is the user's
// application-data folder, which a test cannot move).
class PrefFolder : public Settings {
  protected:
    void SetUp() override {
        Settings::SetUp();
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        Settings::TearDown();
    }
    std::string path_of(std::string *log) {
        char buf[1024];
        testing::internal::CaptureStderr();
        int ok = platform_save_path("settings.cfg", buf, sizeof buf);
        *log = testing::internal::GetCapturedStderr();
        return ok ? buf : "";
    }
};

TEST_F(PrefFolder, NewFolderWhenThereIsNoOldOne) {
    std::string log;
    EXPECT_EQ(path_of(&log), dir / "Brisvane/settings.cfg");
    EXPECT_EQ(log, "");
    EXPECT_TRUE(file_exists((dir / "Brisvane").c_str()));
}

TEST_F(PrefFolder, OldFolderIsTakenOverOnce) {
    ASSERT_EQ(mkdir((dir / "Velko3DKorvixPC").c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(dir / "Velko3DKorvixPC/settings.cfg", "scale = 6\n"));
    std::string log;
    EXPECT_EQ(path_of(&log), dir / "Brisvane/settings.cfg");
    EXPECT_EQ(log, "settings: " + shown_path(dir / "Velko3DKorvixPC") + " renamed to " +
                       shown_path(dir / "Brisvane") + " (the port's new name)\n");
    EXPECT_EQ(read_text_file(dir / "Brisvane/settings.cfg"), "scale = 6\n");
    EXPECT_FALSE(file_exists((dir / "Velko3DKorvixPC").c_str()));
    // Worked out once: asking again says nothing more.
    EXPECT_EQ(path_of(&log), dir / "Brisvane/settings.cfg");
    EXPECT_EQ(log, "");
    // And start-up reads the settings that were taken over.
    use_args({});
    settings_reset_for_test();
    testing::internal::CaptureStderr();
    settings_startup();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform_settings()->scale, 6);
}

TEST_F(PrefFolder, ANewFolderInUseStaysAndTheOldOneIsLeftAlone) {
    ASSERT_EQ(mkdir((dir / "Velko3DKorvixPC").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "Brisvane").c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(dir / "Brisvane/settings.cfg", "scale = 2\n"));
    std::string log;
    EXPECT_EQ(path_of(&log), dir / "Brisvane/settings.cfg");
    EXPECT_EQ(log, "");
    EXPECT_TRUE(file_exists((dir / "Velko3DKorvixPC").c_str()));
    EXPECT_EQ(read_text_file(dir / "Brisvane/settings.cfg"), "scale = 2\n");
}

#endif

TEST(SettingsName, WhatOpensTheOverlayForTheInputUsedLast) {
    const settings_binding_view f1 = {SDLK_F1, 1, {"SELECT", nullptr}, {"SELECT", nullptr}};
    const settings_binding_view both = {SDLK_TAB, 2, {"LT", "D-PAD \x01"}, {"LT", "D\x01"}};
    const settings_binding_view key_only = {SDLK_RETURN, 0, {}, {}};
    const settings_binding_view pad_only = {0, 1, {"SELECT", nullptr}, {"SELECT", nullptr}};
    const settings_binding_view none = {0, 0, {}, {}};
    struct name_case {
        const char *what;
        const settings_binding_view *b;
        int short_ok, device, controller, touch;
        const char *want; // null: none
    };
    const name_case cases[] = {
        {"keyboard", &f1, 0, 0, 0, 0, "F1"},
        {"nothing used yet", &f1, 0, -1, 1, 0, "F1"},
        {"touch with the touch controls on", &f1, 0, 2, 0, 1, "SELECT"},
        {"touch without them names the controller", &f1, 0, 2, 0, 0, "SELECT"},
        {"controller last used", &both, 0, 1, 1, 0, "LT+D-PAD "},
        {"controller short labels", &both, 1, 1, 1, 0, "LT+D"},
        {"controller used but gone", &both, 0, 1, 0, 0, "TAB"},
        {"controller without a binding falls back to the key", &key_only, 0, 1, 1, 0, "ENTER"},
        {"keyboard without a key names the controller", &pad_only, 0, 0, 0, 0, "SELECT"},
        {"nothing bound", &none, 0, 0, 1, 0, nullptr},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.what);
        const char *got = settings_binding_name(c.b, c.short_ok, c.device, c.controller, c.touch);
        if (!c.want) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.want);
        }
    }
}

TEST(SettingsName, KeyNames) {
    struct key_case {
        s32 key;
        const char *display; // settings_key_display_name
        const char *printed; // as the hints print it
    };
    const key_case cases[] = {
        {SDLK_UP, "\x01", " UP "},
        {SDLK_RIGHT, "\x04", " RIGHT "},
        {SDLK_PAGEUP, "PAGE UP", "PAGE UP"},
        {SDLK_KP_ENTER, "KP ENTER", "KP ENTER"},
        {SDLK_RGUI, "R WIN", "R WIN"},
        {'a', "A", "A"},
        {'7', "7", "7"},
        {SDLK_KP_5, "KP 5", "KP 5"},
        {SDLK_KP_0, "KP 0", "KP 0"},
        {SDLK_F12, "F12", "F12"},
        {SDLK_AUDIOMUTE, "AUDIOMUTE", "AUDIOMUTE"},
        {0x40000123, "KEY 291", "KEY 291"},         // a scan code SDL has no name for
        {'$', "KEY 36", "KEY 36"},                  // a name with a character outside the set
        {SDLK_KP_LEFTPAREN, "KEYPAD (", "KEY 182"}, // SDL's name; its '(' is not printed
    };
    for (const key_case &c : cases) {
        SCOPED_TRACE(c.key);
        char buf[64];
        settings_key_display_name(c.key, buf, sizeof buf);
        EXPECT_STREQ(buf, c.display);
        const settings_binding_view b = {c.key, 0, {}, {}};
        EXPECT_STREQ(settings_binding_name(&b, 0, 0, 0, 0), c.printed);
    }
    // Until the controls supply the binding, the default one: F1.
    EXPECT_STREQ(platform_settings_name(0), "F1");
}

// A whole record applied at once takes only the values the overlay offers for each field and
// saves nothing.
TEST_F(Settings, ApplyingARecordTakesOfferedValuesOnly) {
    start();
    settings_rec rec = *platform_settings();
    rec.aspect = 2;       // 16:10: offered
    rec.filter = 9;       // no such filter
    rec.scale = 0;        // below the smallest window
    rec.music_volume = 3; // offered
    rec.music[4] = 7;     // not a music choice
    rec.music[5] = 2;     // korvix
    const settings_rec before = *platform_settings();
    platform_apply_settings(&rec);
    const settings_rec *now = platform_settings();
    EXPECT_EQ(now->aspect, 2);
    EXPECT_EQ(now->filter, before.filter);
    EXPECT_EQ(now->scale, before.scale);
    EXPECT_EQ(now->music_volume, 3);
    EXPECT_EQ(now->music[4], before.music[4]);
    EXPECT_EQ(now->music[5], 2);
    EXPECT_FALSE(file_exists((dir / "settings.cfg").c_str())) << "applying saves nothing";
    platform_apply_settings(nullptr); // nothing happens
    EXPECT_EQ(platform_settings()->aspect, 2);
}

static int s_renames;
static int count_renames(int step) {
    if (step == FILE_STEP_RENAME) s_renames++;
    return 0;
}

// Several keys changed at once are applied together and the file is written once; a key
// number outside the record is passed over.
TEST_F(Settings, SeveralKeysAtOnceWriteTheFileOnce) {
    start();
    s_renames = 0;
    file_set_fault_hook(count_renames);
    const int keys[4] = {SKEY_PELMORA_GRAPHICS, SETTINGS_ALL_KEYS, SKEY_PELMORA_MUSIC,
                         SKEY_PELMORA_SFX};
    const s32 values[4] = {1, 1, 1, 1};
    settings_set_keys(keys, values, 4);
    EXPECT_EQ(s_renames, 1);
    EXPECT_EQ(platform_settings()->pelmora_graphics, 1);
    EXPECT_EQ(platform_settings()->pelmora_music, 1);
    EXPECT_EQ(platform_settings()->pelmora_sfx, 1);
    const std::string f = file();
    EXPECT_TRUE(contains(f, "pelmora_graphics = ")) << f;
    EXPECT_TRUE(contains(f, "pelmora_music = ")) << f;
    EXPECT_TRUE(contains(f, "pelmora_sfx = ")) << f;
    const int none[1] = {-1};
    settings_set_keys(none, values, 1); // nothing to change: nothing written
    EXPECT_EQ(s_renames, 1);
    file_set_fault_hook(nullptr);
}

} // namespace
