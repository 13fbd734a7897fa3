// Test discs made by tools/mkdisc, and the folders of files they are made from.
#include "tests/support/fuzz_seed.h"
#include "tests/support/disc_fixture.h"

#include "tests/support/subprocess.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// The environment a tool runs in: the search path and home of this process, nothing else.
std::vector<std::string> tool_env() {
    std::vector<std::string> env;
    const char *path = std::getenv("PATH");
    // The same fallback as in which(), so the child searches the folders its own program was
    // looked up in.
    env.push_back(std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"));
    const char *home = std::getenv("HOME");
    if (home) env.push_back(std::string("HOME=") + home);
    // TMPDIR is passed on as well, when it is set.
    const char *tmp = std::getenv("TMPDIR");
    if (tmp) env.push_back(std::string("TMPDIR=") + tmp);
    return env;
}

// The full path of a program found on the search path, or "".
std::string which(const std::string &name) {
    // A name with a slash is taken as a path and returned without checking that it exists.
    if (name.find('/') != std::string::npos) return name;
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= p.size()) {
        size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        std::string cand = p.substr(at, end - at) + "/" + name;
        std::error_code ec;
        // Empty entries of the path are skipped, and a candidate counts when it is a regular file;
        // its execute permission is not looked at.
        if (end > at && std::filesystem::is_regular_file(cand, ec)) return cand;
        at = end + 1;
    }
    return "";
}

} // namespace

bool disc_fixture_write_tree(const std::string &folder,
                             const std::vector<disc_fixture_file> &files) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    for (const disc_fixture_file &f : files) {
        std::filesystem::path p = std::filesystem::path(folder) / f.path;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) return false;
        std::ofstream o(p, std::ios::binary);
        o.write(f.bytes.data(), std::streamsize(f.bytes.size()));
        // A failed open also leaves the stream in a failed state, so this one test covers opening
        // and writing.
        if (!o) return false;
    }
    return true;
}

int disc_fixture_exec(const std::string &program, const std::vector<std::string> &args,
                      std::string *out, int timeout_ms) {
    std::string full = which(program);
    if (full.empty()) return -1;
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) cwd = "/";
    subprocess_result r = subprocess_run(full, args, tool_env(), cwd, timeout_ms);
    // Standard error follows standard output in *out, which is how disc_fixture_run gets the
    // script's messages.
    if (out) *out = r.out + r.err;
    // A timeout gives -1 just as a program that was not found does; the text in *out is kept for
    // the timeout.
    return r.timed_out ? -1 : r.status;
}

std::string disc_fixture_run(const std::string &mkdisc, const std::string &out,
                             const std::string &src, const std::vector<std::string> &args,
                             std::string *err, bool font) {
    // The system interpreter when there is one, so the script does not depend on the
    // environment's own Python set-up.
    std::string program = mkdisc;
    std::vector<std::string> a;
    std::error_code ec;
    if (std::filesystem::is_regular_file("/usr/bin/python3", ec)) {
        program = "/usr/bin/python3";
        // The interpreter becomes the program, so the script's path has to come before its own
        // arguments.
        a.push_back(mkdisc);
    }
    a.push_back("-o");
    a.push_back(out);
    a.insert(a.end(), args.begin(), args.end());
    if (!font) a.push_back("--no-font");
    if (!src.empty()) a.push_back(src);
    std::string text;
    int status = disc_fixture_exec(program, a, &text, 120000);
    if (status != 0) {
        // The text is empty when the program was not found, and also when it failed without
        // printing.
        if (err) *err = text.empty() ? "mkdisc did not run" : text;
        return "";
    }
    // The small discs are the disc opening's fuzz seeds.
    const std::string disc = read_text_file(out);
    fuzz_seed_write("disc_open",
                    std::filesystem::path(out).filename().string() + "-" +
                        std::to_string(disc.size()),
                    disc.data(), disc.size(), 256 * 1024);
    return out;
}

bool disc_fixture_have_tools() {
    return !which("genisoimage").empty() && !which("sox").empty() && !which("chdman").empty();
}

std::string disc_fixture_bytes(size_t n, uint32_t seed) {
    std::string s(n, 0);
    for (char &c : s) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte of the 32-bit state, which wraps on overflow: seed 0 steps to 0x3C6EF35F
        // and gives 0x3C first.
        c = char(seed >> 24);
    }
    return s;
}

uint32_t disc_fixture_iso_read(void *user, uint32_t lba, uint32_t count, void *dst) {
    const std::vector<uint8_t> &b = *static_cast<const std::vector<uint8_t> *>(user);
    uint32_t got = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *out = static_cast<uint8_t *>(dst) + size_t(i) * 2048;
        // Widened to 64 bits before multiplying, so a large lba cannot wrap round to an offset
        // inside the image.
        uint64_t at = (uint64_t(lba) + i) * 2048;
        // A block counts only when it lies wholly in the image: with 5000 bytes, lba 1 and count
        // 2, block 1 is copied, block 2 is zeroed and 1 is returned.
        if (at + 2048 <= b.size()) {
            std::memcpy(out, b.data() + at, 2048);
            got++;
        } else {
            std::memset(out, 0, 2048);
        }
    }
    return got;
}
