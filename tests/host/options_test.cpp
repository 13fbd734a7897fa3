// Options: command-line matching, the options file's syntax and limits, lookup order and the
// older file name.
#include "host/options.h"

#include "tests/support/fuzz_seed.h"
#include "tests/support/odd_file.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes an options file; its text is also a first input of the options fuzz target.
bool write_options_file(const std::string &path, const std::string &text) {
    static int s_seeds;
    fuzz_seed_write("options", "options-" + std::to_string(s_seeds++), text.data(), text.size());
    return write_text_file(path, text);
}

class Options : public ::testing::Test {
  protected:
    scratch_dir dir{"options"};
    std::vector<std::string> args_;
    std::vector<char *> argv_;

    void SetUp() override { options_reset_for_test(); }
    void TearDown() override { options_reset_for_test(); }

    // The command line of this test: argv[0] is the program name.
    void set_args(std::vector<std::string> args) {
        args_ = std::move(args);
        args_.insert(args_.begin(), "brisvane");
        argv_.clear();
        for (auto &a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        options_set_args(static_cast<int>(args_.size()), argv_.data());
    }

    // Loads text as a file into store.
    void load(cfg_store *store, const std::string &text, const char *name = "test.cfg") {
        std::string path = dir / name;
        ASSERT_TRUE(write_text_file(path, text));
        ASSERT_EQ(load_config_file(store, path.c_str()), 1);
    }
};

// Runs with the working folder set to dir, putting the old one back afterwards.
struct in_folder {
    char old[4096];
    explicit in_folder(const std::string &dir) {
        EXPECT_NE(getcwd(old, sizeof old), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~in_folder() { EXPECT_EQ(chdir(old), 0); }
};

struct arg_case {
    std::vector<std::string> args;
    const char *name;
    const char *want; // null: not given
};

TEST_F(Options, CommandLineMatchesOnlyTwoDashesAndTheWholeName) {
    const arg_case cases[] = {
        {{"--frames=100"}, "frames", "100"},
        // Alone, a flag is on; an option that takes a value is not given.
        {{"--frames"}, "frames", nullptr},
        {{"--frames", "--frames=3"}, "frames", "3"},
        {{"--savedir"}, "savedir", nullptr},
        {{"--scale"}, "scale", nullptr},
        {{"--fullscreen"}, "fullscreen", "1"},
        {{"--stats"}, "stats", "1"},
        {{"--watchdog"}, "watchdog", "1"},
        {{"--frames="}, "frames", ""},
        {{"-frames=100"}, "frames", nullptr},
        {{"frames=100"}, "frames", nullptr},
        {{"--framesx=3"}, "frames", nullptr},
        {{"--frame-hash-alpha=0.5"}, "frame-hash", nullptr},
        {{"--frame-hash-alpha=0.5", "--frame-hash=h.txt"}, "frame-hash", "h.txt"},
        {{"--frames=1", "--frames=2"}, "frames", "1"},
        {{"--Frames=7"}, "frames", nullptr},
        {{"--disc=a=b"}, "disc", "a=b"},
        {{"--headless=0"}, "headless", "0"},
        {{}, "frames", nullptr},
    };
    for (const arg_case &c : cases) {
        set_args(c.args);
        const char *got = cmdline_arg(c.name);
        std::string where = c.args.empty() ? "(none)" : c.args[0];
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << where;
        } else {
            ASSERT_NE(got, nullptr) << where;
            EXPECT_STREQ(got, c.want) << where;
        }
    }
}

// A frame count that is no count is refused with its text shown as it is written, control
// bytes escaped (from the file, or from the command line): the terminal is not told to act.
TEST_F(Options, ARefusedFrameCountShowsItsControlBytesEscaped) {
    in_folder here(dir.path);
    ASSERT_TRUE(write_options_file(dir / "brisvane.cfg", "frames = \x13"
                                                         "10\x1b[2J\n"));
    options_load();
    testing::internal::CaptureStderr();
    EXPECT_EQ(options_headless_frames_ok(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: brisvane.cfg line 1: frames = \\x1310\\x1B[2J is not a frame count of at "
              "least 1; a headless run ends only at its frame count\n");
    options_reset_for_test();
    set_args({"--frames=\x07"
              "5"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(options_headless_frames_ok(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: --frames=\\x075 is not a frame count of at least 1; a headless run ends "
              "only at its frame count\n");
}

TEST_F(Options, ProgramNameIsNeverAnOption) {
    std::vector<std::string> args = {"--frames=9"};
    std::vector<char *> argv = {args[0].data(), nullptr};
    options_set_args(1, argv.data());
    EXPECT_EQ(cmdline_arg("frames"), nullptr);
}

struct line_case {
    const char *text;
    int count;
    const char *key; // of the first entry, when count > 0
    const char *value;
};

TEST_F(Options, FileLinesAreCutAtCommentsSplitAtTheFirstEqualsAndTrimmed) {
    const line_case cases[] = {
        {"  fast \t=\t yes  # a comment\n", 1, "fast", "yes"},
        {"stats = off\r\n", 1, "stats", "off"},
        {"a=b=c\n", 1, "a", "b=c"},
        {"key with space = v\n", 1, "key with space", "v"},
        {"k = v # c = d\n", 1, "k", "v"},
        {"k =\n", 1, "k", ""},
        {"k = v", 1, "k", "v"}, // last line without a line feed
        {"\tk\t=\t\tv w\t \n", 1, "k", "v w"},
        {"no equals sign\n", 0, nullptr, nullptr},
        {" = value\n", 0, nullptr, nullptr},
        {"# fast = 1\n", 0, nullptr, nullptr},
        {"fast # = 1\n", 0, nullptr, nullptr},
        {"\n\n\n", 0, nullptr, nullptr},
    };
    for (const line_case &c : cases) {
        cfg_store store{};
        load(&store, c.text);
        ASSERT_EQ(store.count, c.count) << c.text;
        if (c.count) {
            EXPECT_STREQ(store.entry[0].key, c.key) << c.text;
            EXPECT_STREQ(store.entry[0].value, c.value) << c.text;
        }
    }
}

TEST_F(Options, MissingFileLoadsNothing) {
    cfg_store store{};
    EXPECT_EQ(load_config_file(&store, (dir / "absent.cfg").c_str()), 0);
    EXPECT_EQ(store.count, 0);
    load(&store, "");
    EXPECT_EQ(store.count, 0);
}

TEST_F(Options, StoreHoldsAtMost96EntriesAcrossFiles) {
    std::string fifty;
    for (int i = 0; i < 50; i++)
        fifty += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    cfg_store store{};
    load(&store, fifty, "a.cfg");
    EXPECT_EQ(store.count, 50);
    load(&store, fifty, "b.cfg");
    ASSERT_EQ(store.count, CFG_ENTRIES_MAX);
    EXPECT_STREQ(store.entry[95].key, "k45"); // the 46th line of the second file
    load(&store, "late = 1\n", "c.cfg");
    EXPECT_EQ(store.count, CFG_ENTRIES_MAX);
    EXPECT_EQ(get_cfg("late", &store), nullptr);
}

TEST_F(Options, LongLinesAreOneLineAndAreCut) {
    // One line of 511 + 9 characters: what passes the first 511 is dropped with the line, so
    // "tail=end" is no entry.
    std::string value(CFG_READ_MAX - 2, 'v');
    std::string line = "k=" + value + "tail=end\n";
    std::string long_key(50, 'q');
    cfg_store store{};
    load(&store, line + long_key + " = x\n" + "n=" + std::string(CFG_READ_MAX - 2, 'w') + "\n");
    ASSERT_EQ(store.count, 3);
    EXPECT_STREQ(store.entry[0].key, "k");
    EXPECT_EQ(std::strlen(store.entry[0].value), size_t(CFG_VALUE_MAX));
    EXPECT_EQ(std::string(store.entry[0].value), value.substr(0, CFG_VALUE_MAX));
    EXPECT_EQ(std::string(store.entry[1].key), long_key.substr(0, CFG_KEY_MAX));
    EXPECT_STREQ(store.entry[1].value, "x");
    // A line of exactly 511 characters: its line feed ends it and adds nothing.
    EXPECT_STREQ(store.entry[2].key, "n");
    EXPECT_EQ(get_cfg("tail", &store), nullptr);
    // The file's line of each entry.
    const int lines[3] = {1, 2, 3};
    for (int i = 0; i < 3; i++) EXPECT_EQ(store.entry[i].line, lines[i]) << i;
}

// A key whose kept characters are all trimmed away (carriage returns, then the name past the
// cut) is no key: it takes no empty entry, and does not repeat as one.
TEST_F(Options, KeysCutToNothingAreNoEntries) {
    const std::string crs(CFG_KEY_MAX + 20, '\r');
    cfg_store store{};
    load(&store, crs + "alpha = off\nfps = 60\n" + crs + "alpha = on\n" + crs + "beta = 1\n");
    ASSERT_EQ(store.count, 1);
    EXPECT_STREQ(store.entry[0].key, "fps");
    EXPECT_EQ(store.entry[0].line, 2);
}

// A value cut just after a blank keeps no trailing blank, as the same value read back from a
// file written with it would not.
TEST_F(Options, ValuesCutAfterABlankAreTrimmed) {
    cfg_store store{};
    load(&store, "k = " + std::string(CFG_VALUE_MAX - 2, 'v') + "   tail\n");
    ASSERT_EQ(store.count, 1);
    EXPECT_EQ(std::string(store.entry[0].value), std::string(CFG_VALUE_MAX - 2, 'v'));
}

// A comment ends at its line feed however long it is: nothing after it on that line is read,
// and the next line is.
TEST_F(Options, LongCommentsNeverBecomeEntries) {
    for (size_t n :
         {size_t(CFG_READ_MAX - 1), size_t(CFG_READ_MAX), size_t(CFG_READ_MAX + 1), size_t(5000)}) {
        cfg_store store{};
        load(&store, "#" + std::string(n - 1, 'c') + "scale = 9\nfps = 60\n");
        EXPECT_EQ(get_cfg("scale", &store), nullptr) << n;
        ASSERT_NE(get_cfg("fps", &store), nullptr) << n;
        EXPECT_EQ(store.count, 1) << n;
    }
}

// Repeated lines keep a key's first and latest value in two entries, so they never crowd the
// later keys out; a full store still takes a held key's latest value; new keys past the
// store's room are logged once, with the file's path.
TEST_F(Options, RepeatedKeysTakeTwoEntriesAtMost) {
    std::string text;
    for (int i = 0; i < 200; i++) text += "scale = " + std::to_string(i % 10 + 1) + "\n";
    for (int i = 0; i < 94; i++) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "k3 = again\nscale = 7\nlate = 1\nlater = 2\n";
    cfg_store store{};
    testing::internal::CaptureStderr();
    load(&store, text, "many.cfg");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(store.count, CFG_ENTRIES_MAX);
    EXPECT_STREQ(store.entry[0].value, "1");
    EXPECT_STREQ(get_cfg("scale", &store), "7");
    EXPECT_STREQ(get_cfg("k3", &store), "again");
    EXPECT_STREQ(get_cfg("k93", &store), "93");
    EXPECT_EQ(get_cfg("late", &store), nullptr);
    EXPECT_NE(err.find("many.cfg: more than 96 keys; 2 lines are ignored"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("many.cfg", err.find("many.cfg") + 1), std::string::npos) << err;
}

TEST_F(Options, EntriesCarryTheirLineThroughCommentsAndBlankLines) {
    cfg_store store{};
    load(&store, "# options\n\na = 1\r\nno equals sign\nb = 2 # note\n");
    ASSERT_EQ(store.count, 2);
    EXPECT_EQ(store.entry[0].line, 3);
    EXPECT_EQ(store.entry[1].line, 5);
}

// Every name some part of the program reads is known; a misspelling is not.
TEST_F(Options, KnownNames) {
    for (const char *known : {"headless", "frames", "frame-hash-late", "wav", "disc", "smooth",
                              "windowed", "pelmora_audio", "music_volume", "music_title", "scale",
                              "key_up", "pad_jump", "key_a", "pad_z", "key_c", "help"})
        EXPECT_TRUE(options_name_known(known)) << known;
    for (const char *unknown : {"", "foo", "music-volume", "frame_hash", "key_", "key_nothing",
                                "pad", "Headless", "frames "})
        EXPECT_FALSE(options_name_known(unknown)) << unknown;
}

struct lookup_case {
    const char *file;
    std::vector<std::string> args;
    const char *name;
    const char *want;
};

TEST_F(Options, CommandLineFirstThenTheFirstFileEntryWithOffValuesAbsent) {
    const lookup_case cases[] = {
        {"stats = off\n", {}, "stats", nullptr},
        {"stats = OFF\n", {}, "stats", nullptr},
        {"stats = No\n", {}, "stats", nullptr},
        {"stats = FALSE\n", {}, "stats", nullptr},
        {"stats = 0\n", {}, "stats", nullptr},
        {"stats = 0x1\n", {}, "stats", "0x1"},
        {"stats = 00\n", {}, "stats", "00"},
        {"stats = nope\n", {}, "stats", "nope"},
        {"stats =\n", {}, "stats", ""},
        {"frames = 10\nframes = 20\n", {}, "frames", "10"},
        {"stats = off\nstats = 1\n", {}, "stats", nullptr},
        {"Fast = 1\n", {}, "fast", nullptr},
        {"fast = no\n", {"--fast"}, "fast", "1"},
        {"stats = 1\n", {"--stats=off"}, "stats", "off"},
        {"frames = 10\n", {"--frames=30"}, "frames", "30"},
        {"frames = 10\n", {"-frames=30"}, "frames", "10"},
    };
    for (const lookup_case &c : cases) {
        options_reset_for_test();
        set_args(c.args);
        in_folder here(dir.path);
        ASSERT_TRUE(write_options_file(dir / "brisvane.cfg", c.file));
        options_load();
        const char *got = platform_arg(c.name);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.file;
        } else {
            ASSERT_NE(got, nullptr) << c.file;
            EXPECT_STREQ(got, c.want) << c.file;
        }
    }
}

TEST_F(Options, LastEntryLookupTakesTheLaterLineUnchanged) {
    cfg_store store{};
    load(&store, "scale = 2\nother = 1\nscale = off\n");
    ASSERT_NE(get_cfg("scale", &store), nullptr);
    EXPECT_STREQ(get_cfg("scale", &store), "off");
    EXPECT_EQ(get_cfg("Scale", &store), nullptr);
    EXPECT_EQ(get_cfg("absent", &store), nullptr);
}

// A value that is not wholly a number keeps the default.
TEST_F(Options, NumbersAreWholeNumbersOrTheDefault) {
    struct num_case {
        const char *arg;
        int want;
    };
    const num_case cases[] = {
        {"--frames=100", 100},
        {"--frames=12abc", -1},
        {"--frames=abc", -1},
        {"--frames=", -1},
        {"--frames", -1},
        {"--frames=-5", -5},
        {"--frames= 7", 7},
        {"--frames=+7 ", 7},
        {"--frames=-", -1},
        {"--frames=99999999999", INT_MAX},
        {"--frames=-99999999999", INT_MIN},
        {"--other=1", -1},
    };
    for (const num_case &c : cases) {
        set_args({c.arg});
        EXPECT_EQ(platform_arg_int("frames", -1), c.want) << c.arg;
    }
}

TEST_F(Options, OldFileNameIsReadWhenTheNewOneIsMissing) {
    in_folder here(dir.path);
    ASSERT_TRUE(write_text_file(dir / "velko3d.cfg", "frames = 5\n"));
    testing::internal::CaptureStderr();
    options_load();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(options_file_name(), "velko3d.cfg");
    ASSERT_NE(platform_arg("frames"), nullptr);
    EXPECT_STREQ(platform_arg("frames"), "5");
    EXPECT_EQ(err, "options: velko3d.cfg (the name of brisvane.cfg before the port was named "
                   "Brisvane)\n");

    // With both names present the new one wins and only it is read.
    options_reset_for_test();
    ASSERT_TRUE(write_options_file(dir / "brisvane.cfg", "stats = 1\n"));
    testing::internal::CaptureStderr();
    options_load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(options_file_name(), "brisvane.cfg");
    EXPECT_EQ(platform_arg("frames"), nullptr);
    EXPECT_NE(platform_arg("stats"), nullptr);
}

// Lines that give no entry, or only a part of one, are counted with the first of each kind
// and each line without '=' is told with its text.
TEST_F(Options, LinesThatGiveNoWholeEntryAreCounted) {
    struct report_case {
        std::string text;
        int entries;
        int bare, bare_first, unreadable, unreadable_first, long_lines, long_first;
        std::vector<std::string> told; // "line: text" of each line without '='
    };
    const std::string long_line = "k = " + std::string(CFG_READ_MAX, 'v') + "\n";
    const report_case cases[] = {
        {"a = 1\r\nb = 2\r\n", 2, 0, 0, 0, 0, 0, 0, {}},
        {"# only comments\n\n   \n\t# x = 1\n", 0, 0, 0, 0, 0, 0, 0, {}},
        {"headless\na = 1\n  two words  # c\n",
         1,
         2,
         1,
         0,
         0,
         0,
         0,
         {"1: headless", "3: two words"}},
        {"= 5\na = 1\n", 1, 1, 1, 0, 0, 0, 0, {"1: "}},
        {std::string("a = 1\nb = x\0y\nc\x1B[31m = 2\nd = \x7F\n", 31), 4, 0, 0, 3, 2, 0, 0, {}},
        {"a = 1\rb = 2\n", 1, 0, 0, 1, 1, 0, 0, {}},
        {"a = 1\n" + long_line + long_line, 3, 0, 0, 0, 0, 2, 2, {}},
    };
    for (const report_case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ASSERT_TRUE(write_text_file(dir / "r.cfg", c.text));
        std::vector<std::string> told;
        cfg_read_report r{};
        r.on_bare = [](int line, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(std::to_string(line) + ": " +
                                                                     text);
        };
        r.user = &told;
        cfg_store store{};
        EXPECT_EQ(load_config_report(&store, (dir / "r.cfg").c_str(), &r), 1);
        EXPECT_EQ(r.check.kind, FILE_KIND_REGULAR);
        EXPECT_EQ(store.count, c.entries);
        EXPECT_EQ(r.bare, c.bare);
        EXPECT_EQ(r.unreadable, c.unreadable);
        EXPECT_EQ(r.long_lines, c.long_lines);
        if (c.bare) {
            EXPECT_EQ(r.bare_first, c.bare_first);
        }
        if (c.unreadable) {
            EXPECT_EQ(r.unreadable_first, c.unreadable_first);
        }
        if (c.long_lines) {
            EXPECT_EQ(r.long_first, c.long_first);
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(r.dropped, 0);
    }
    cfg_read_report r{};
    cfg_store store{};
    EXPECT_EQ(load_config_report(&store, (dir / "absent.cfg").c_str(), &r), 0);
    EXPECT_EQ(r.check.kind, FILE_KIND_MISSING);
}

// A name alone on a line of the options file is not an option (only "name = value" lines are),
// and says so with the form that is; other lines without '=' are named too, each once.
TEST_F(Options, BareLinesOfTheOptionsFileAreNamed) {
    in_folder here(dir.path);
    ASSERT_TRUE(write_options_file(dir / "brisvane.cfg",
                                   "headless\nfast = 1\n--mute   # as on the command line\n"
                                   "what is \x1B[2J this\n\n# comment\nsavedir\n"));
    testing::internal::CaptureStderr();
    options_load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "options: brisvane.cfg line 1: \"headless\" has no value (ignored): in this "
                   "file it is written \"headless = 1\" (or \"headless = VALUE\")\n"
                   "options: brisvane.cfg line 3: \"--mute\" has no value (ignored): in this "
                   "file it is written \"mute = 1\" (or \"mute = VALUE\")\n"
                   "options: brisvane.cfg line 4: \"what is \\x1B[2J this\" is not a \"name = "
                   "value\" line (ignored)\n"
                   "options: brisvane.cfg line 7: \"savedir\" has no value (ignored): in this "
                   "file it is written \"savedir = 1\" (or \"savedir = VALUE\")\n"
                   "options: brisvane.cfg: 1 line holds bytes that are not text (line 4 first); "
                   "a NUL byte ends what is read of its line\n")
        << err;
    EXPECT_EQ(platform_arg("headless"), nullptr) << "a name alone turns nothing on";
    EXPECT_EQ(platform_arg("mute"), nullptr);
    EXPECT_NE(platform_arg("fast"), nullptr);
}

#ifndef _WIN32
// An options file that is not a regular file within the limit is named and not read: nothing
// here may wait or read without end. The older name is then looked for, as when the file is
// missing.
TEST_F(Options, OptionsFileThatIsNoFileIsNamedAndNotRead) {
    in_folder here(dir.path);
    std::string huge = "fast = 1\n";
    huge += std::string(CFG_FILE_BYTES_MAX + 1 - huge.size(), '#');
    for (odd_kind k : k_odd_kinds) {
        SCOPED_TRACE(odd_name(k));
        options_reset_for_test();
        ASSERT_TRUE(odd_make(dir / "brisvane.cfg", k, huge));
        testing::internal::CaptureStderr();
        options_load();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "options: brisvane.cfg " + odd_says(k, CFG_FILE_BYTES_MAX, huge.size()) +
                           "; it is not read\n");
        EXPECT_EQ(options_store()->count, 0);
        // The older name is read in its place.
        options_reset_for_test();
        ASSERT_TRUE(write_text_file(dir / "velko3d.cfg", "frames = 5\n"));
        testing::internal::CaptureStderr();
        options_load();
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("options: velko3d.cfg (the name of"), std::string::npos) << err;
        EXPECT_STREQ(platform_arg("frames"), "5");
        std::filesystem::remove(dir / "velko3d.cfg");
    }
}
#endif

TEST_F(Options, NoFileLeavesTheStoreEmpty) {
    in_folder here(dir.path);
    options_load();
    EXPECT_EQ(options_store()->count, 0);
    EXPECT_STREQ(options_file_name(), "brisvane.cfg");
}

} // namespace
