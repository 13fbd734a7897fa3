// Game test discs made by tools/mkgamedisc and kept under the build folder.
#include "tests/support/gamedisc.h"

#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_util.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

uint64_t fnv(uint64_t h, const std::string &s) {
    return tu_fnv_unit(tu_fnv_bytes(h, s.data(), s.size()),
                       0xFF); // a separator, so ("ab","c") differs from ("a","bc")
}

// The names and contents of a folder's files, in name order (not where the folder is).
uint64_t fnv_folder(uint64_t h, const std::string &folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(fs::relative(it->path(), folder, ec).string());
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) h = fnv(fnv(h, n), read_text_file(folder + "/" + n));
    return h;
}

// Whether the arguments make the whole synthetic game (mkgamedisc's default: no --menus-only,
// --acts or --act), whose acts the act writer mkgameacts writes.
bool whole_game(const std::vector<std::string> &args) {
    for (const std::string &a : args)
        if (a == "--menus-only" || a == "--acts" || a == "--act") return false;
    return true;
}

// The act writer beside the test programs' build.
std::string act_writer(const std::string &cache_dir) {
    return std::filesystem::path(cache_dir).parent_path().string() + "/mkgameacts";
}

// A name for what the makers would produce from these arguments.
std::string cache_key(const std::string &source_dir, const std::string &cache_dir,
                      const std::vector<std::string> &args) {
    uint64_t h = TU_FNV64_BASIS;
    // The whole game's acts come from the act writer as built now: its size and time.
    if (whole_game(args)) {
        std::error_code ec;
        const std::string w = act_writer(cache_dir);
        const auto size = std::filesystem::file_size(w, ec);
        const auto time = std::filesystem::last_write_time(w, ec).time_since_epoch().count();
        h = fnv(h, std::to_string(size) + ":" + std::to_string(time));
    }
    h = fnv(h, read_text_file(source_dir + "/tools/mkgamedisc"));
    h = fnv(h, read_text_file(source_dir + "/tools/mkdisc"));
    // The glyphs and the overlay font come from the font's generator.
    h = fnv(h, read_text_file(source_dir + "/tools/gen_font16x8.py"));
    // The game program file is made from the initial data listing by its generator.
    h = fnv(h, read_text_file(source_dir + "/game/records/init_data.txt"));
    h = fnv(h, read_text_file(source_dir + "/game/records/gen_init_data.py"));
    for (size_t i = 0; i < args.size(); i++) {
        h = fnv(h, args[i]);
        if (args[i] == "--vram" && i + 1 < args.size()) h = fnv(h, read_text_file(args[i + 1]));
        // An act folder counts by what it holds: the same files from another scratch folder
        // give the same disc.
        if (args[i] == "--act" && i + 1 < args.size()) h = fnv_folder(h, args[++i]);
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Holds an exclusive lock on a file while it lives (another test program making the same
// disc waits).
struct file_lock {
    int fd;
    explicit file_lock(const std::string &path) : fd(open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~file_lock() {
        if (fd >= 0) {
            flock(fd, LOCK_UN);
            close(fd);
        }
    }
    file_lock(const file_lock &) = delete;
    file_lock &operator=(const file_lock &) = delete;
};

// Runs mkgamedisc with these arguments (and the act writer of this build for the whole game):
// 1, or 0 with its messages in *err.
int run_maker(const std::string &source_dir, const std::string &cache_dir,
              const std::vector<std::string> &args, std::string *err) {
    std::string program = source_dir + "/tools/mkgamedisc";
    std::vector<std::string> a;
    std::error_code ec;
    if (std::filesystem::is_regular_file("/usr/bin/python3", ec)) {
        a.push_back(program);
        program = "/usr/bin/python3";
    }
    if (whole_game(args)) {
        a.push_back("--game-acts");
        a.push_back(act_writer(cache_dir));
    }
    a.insert(a.end(), args.begin(), args.end());
    std::string text;
    int status = disc_fixture_exec(program, a, &text, 300000);
    if (status != 0 && err) *err = text.empty() ? "mkgamedisc did not run" : text;
    return status == 0;
}

} // namespace

std::string gamedisc_path_in(const std::string &source_dir, const std::string &cache_dir,
                             const std::vector<std::string> &args, std::string *err) {
    if (!disc_fixture_have_tools()) {
        if (err) *err = "genisoimage, sox or chdman missing";
        return "";
    }
    std::error_code ec;
    std::filesystem::create_directories(cache_dir, ec);
    std::string key = cache_key(source_dir, cache_dir, args);
    std::string chd = cache_dir + "/game-" + key + ".chd";
    file_lock lock(cache_dir + "/game-" + key + ".lock");
    if (std::filesystem::is_regular_file(chd, ec)) return chd;
    // Made under another name and moved in place, so a cut run never leaves half a disc.
    std::string tmp = chd + ".part.chd";
    std::vector<std::string> a = args;
    a.push_back(tmp);
    if (!run_maker(source_dir, cache_dir, a, err)) return "";
    std::filesystem::rename(tmp, chd, ec);
    if (ec) {
        if (err) *err = "cannot move the made disc into place";
        return "";
    }
    return chd;
}

std::string gamedisc_file_in(const std::string &source_dir, const std::string &cache_dir,
                             const std::string &path) {
    std::error_code ec;
    std::filesystem::create_directories(cache_dir, ec);
    std::string key = cache_key(source_dir, cache_dir, {"--folder-only"});
    std::string folder = cache_dir + "/files-" + key;
    {
        file_lock lock(cache_dir + "/files-" + key + ".lock");
        if (!std::filesystem::is_directory(folder, ec)) {
            std::string tmp = folder + ".part";
            std::filesystem::remove_all(tmp, ec);
            if (!run_maker(source_dir, cache_dir, {"--folder-only", tmp}, nullptr)) return "";
            std::filesystem::rename(tmp, folder, ec);
            if (ec) return "";
        }
    }
    return read_text_file(folder + "/" + path);
}
