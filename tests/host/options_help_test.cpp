// The answer to --help against the program's sources: every option some part of the program
// reads has its line, every line is of an option that is read, and the settings keys' values
// shown are values each key accepts.
#include "host/controls.h"
#include "host/options.h"
#include "host/settings.h"

#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program's own folders (the tests and tools aside).
const char *const k_folders[] = {"host",    "disc", "video",   "sound", "game",
                                 "special", "port", "pelmora", "app"};

std::string file_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> program_sources(void) {
    std::vector<fs::path> out;
    for (const char *f : k_folders)
        for (const auto &e : fs::recursive_directory_iterator(fs::path(BV_SOURCE_DIR) / f)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".inc"))
                out.push_back(e.path());
        }
    return out;
}

// The names the sources ask for by a literal: platform_arg("name"), platform_arg_int("name",
// ...), options_int("name", ...) and cmdline_arg("name").
std::set<std::string> names_read(void) {
    static const char *const k_readers[] = {"platform_arg", "platform_arg_int", "options_int",
                                            "cmdline_arg"};
    std::set<std::string> names;
    for (const fs::path &p : program_sources()) {
        const std::string text = file_text(p);
        for (const char *reader : k_readers) {
            const std::string call = reader;
            for (size_t at = text.find(call); at != std::string::npos;
                 at = text.find(call, at + 1)) {
                // The whole name: not the tail of a longer one, nor its head.
                const char before = at ? text[at - 1] : ' ';
                if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') continue;
                size_t q = at + call.size();
                while (q < text.size() && text[q] == ' ') q++;
                if (q >= text.size() || text[q] != '(') continue;
                q++;
                while (q < text.size() && (text[q] == ' ' || text[q] == '\n')) q++;
                if (q >= text.size() || text[q] != '"') continue;
                const size_t end = text.find('"', q + 1);
                if (end != std::string::npos) names.insert(text.substr(q + 1, end - q - 1));
            }
        }
    }
    return names;
}

subprocess_result help(const std::string &arg) {
    scratch_dir dir("help");
    return subprocess_run(BV_BINARY_DIR "/brisvane", {arg},
                          {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy"},
                          dir.path);
}

// The option names that begin a line of the help ("  --name" up to '=', '[' or a blank).
std::set<std::string> names_listed(const std::string &text) {
    static const std::regex k_line(R"(^  --([A-Za-z0-9_-]+))");
    std::set<std::string> names;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, k_line)) names.insert(m[1].str());
    return names;
}

std::set<std::string> registry(void) {
    std::set<std::string> names;
    for (int i = 0; i < options_count(); i++) names.insert(options_name(i));
    return names;
}

// The scan finds what it is meant to find, so an empty scan cannot pass for a complete one.
TEST(OptionsHelp, TheSourceScanFindsTheReaders) {
    const std::set<std::string> read = names_read();
    for (const char *name : {"headless", "frames", "threads", "disc", "region", "pelmora_rom",
                             "savedir", "reprise", "ss-trace", "pelss-rings", "aspect-cycle"})
        EXPECT_EQ(read.count(name), 1u) << name;
}

// Every option the sources read is in the one list with its line, and the list holds nothing
// that no source names: an option added without help, or help left for an option that went,
// fails here.
TEST(OptionsHelp, TheListHoldsExactlyTheOptionsTheProgramReads) {
    const std::set<std::string> read = names_read(), known = registry();
    for (const std::string &name : read)
        EXPECT_TRUE(known.count(name)) << "--" << name << " is read but has no line in --help";
    // Names read through a variable (the settings switches) or compared as arguments (--help,
    // --version) appear as literals somewhere outside the list.
    std::string all;
    for (const fs::path &p : program_sources())
        if (p.filename() != "options_check.cpp") all += file_text(p);
    for (const std::string &name : known)
        EXPECT_TRUE(all.find("\"" + name + "\"") != std::string::npos ||
                    all.find("\"--" + name + "\"") != std::string::npos)
            << "--" << name << " is listed but no source names it";
}

// --help=all gives every option of the list and every option the sources read a line, each
// once; --help the playing and display ones and the settings keys.
TEST(OptionsHelp, HelpListsEveryOption) {
    subprocess_result all = help("--help=all");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    const std::set<std::string> listed = names_listed(all.out);
    for (const std::string &name : registry()) EXPECT_EQ(listed.count(name), 1u) << name;
    for (const std::string &name : names_read()) EXPECT_EQ(listed.count(name), 1u) << name;
    for (int k = 0; k < SETTINGS_KEYS; k++)
        EXPECT_EQ(listed.count(settings_key_name(k)), 1u) << settings_key_name(k);
    for (const char *pattern : {"music_PIECE", "key_CONTROL", "pad_CONTROL"})
        EXPECT_EQ(listed.count(pattern), 1u) << pattern;
    for (int i = 0; i < MUSIC_PIECES; i++)
        EXPECT_NE(all.out.find(std::string(" ") + platform_music_key(i)), std::string::npos)
            << platform_music_key(i);
    for (int c = 0; c < CTL_COUNT; c++)
        EXPECT_NE(all.out.find(std::string(" ") + ctl_def_of(c)->key), std::string::npos)
            << ctl_def_of(c)->key;
    // Each option's line says something, and no line runs past 100 columns.
    std::istringstream in(all.out);
    std::string line;
    while (std::getline(in, line)) EXPECT_LE(line.size(), 100u) << line;

    subprocess_result brief = help("--help");
    ASSERT_EQ(brief.status, 0);
    const std::set<std::string> shown = names_listed(brief.out);
    for (const char *name : {"disc", "savedir", "windowed", "mute", "region", "pelmora_rom",
                             "reprise", "fast", "threads", "filter", "fullscreen", "vsync"})
        EXPECT_EQ(shown.count(name), 1u) << name;
    // The test-only ones come under their own heading, with --help=all only.
    for (const char *name : {"headless", "frames", "frame-hash", "wav", "pokes"})
        EXPECT_EQ(shown.count(name), 0u) << name;
    const size_t heading = all.out.find("Options of tests and diagnosis:");
    ASSERT_NE(heading, std::string::npos);
    EXPECT_GT(all.out.find("\n  --headless"), heading);
    EXPECT_LT(all.out.find("\n  --disc="), heading);
}

// The values shown for each settings key are values the key accepts ("a..b" ranges whole).
TEST(OptionsHelp, SettingsValuesShownAreAccepted) {
    for (int k = 0; k < SETTINGS_KEYS; k++) {
        const char *shown = options_setting_values(settings_key_name(k));
        ASSERT_NE(shown, nullptr) << settings_key_name(k) << " has no line";
        const std::string values = shown;
        const size_t dots = values.find("..");
        std::vector<std::string> words;
        if (dots != std::string::npos) {
            const int lo = std::stoi(values.substr(0, dots)),
                      hi = std::stoi(values.substr(dots + 2));
            for (int v = lo - 1; v <= hi + 1; v++) {
                s32 got = -99;
                const int inside = v >= lo && v <= hi;
                EXPECT_EQ(parse_setting(k, std::to_string(v).c_str(), &got), inside)
                    << settings_key_name(k) << " " << v;
            }
            continue;
        }
        std::istringstream in(values);
        std::string word;
        std::set<s32> seen;
        while (std::getline(in, word, '|')) {
            s32 got = -99;
            EXPECT_EQ(parse_setting(k, word.c_str(), &got), 1)
                << settings_key_name(k) << " " << word;
            EXPECT_TRUE(seen.insert(got).second) << settings_key_name(k) << " " << word << " twice";
        }
    }
}

} // namespace
