// Host file functions: replace-on-write under injected and real failures, UTF-8 paths, the
// temporary-name buffer, and the strict UTF-8 / UTF-16 conversions against the C library's.
#include "host/file.h"
#include "host/file_os.h"

#include "tests/support/subprocess.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <iconv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// The two texts differ in length as well as content, so a file that was cut short or half
// overwritten equals neither.
const std::string OLD_TEXT = "scale = 2\nfps = 60\n";
const std::string NEW_TEXT = "scale = 3\nfps = unlimited\nfilter = crt\n";

// The step that fail_at makes fail, with -1 standing for none. It has to be a global because the
// hook is a plain function that is told only the step.
int s_fail_step = -1;
// Installed with file_set_fault_hook and asked at the steps of a write; a nonzero answer makes
// that step count as failed.
int fail_at(int step) {
    return step == s_fail_step;
}

class FileFns : public ::testing::Test {
  protected:
    scratch_dir dir{"file"};
    // Runs even when an ASSERT leaves a test early, so a hook set there cannot make the writes of
    // later tests fail.
    void TearDown() override {
        file_set_fault_hook(nullptr);
        s_fail_step = -1;
    }

    // Replaces path with text through the temporary file; returns file_write_end's result
    // (or -2 when the begin already failed).
    int replace(const std::string &path, const std::string &text) {
        char tmp[4096];
        FILE *f = file_write_begin(path.c_str(), tmp, sizeof tmp, "wb");
        if (!f) return -2;
        // The temporary file lies beside its target, so the final rename stays within one folder.
        EXPECT_EQ(std::string(tmp), path + ".tmp");
        // The count is not looked at on purpose: a short write must be noticed by file_write_end,
        // which is what the full-disk test relies on.
        std::fwrite(text.data(), 1, text.size(), f);
        return file_write_end(f, tmp, path.c_str());
    }

    // The names in the scratch folder (UTF-8), in sorted order, as the standard library lists
    // them.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        std::error_code ec;
        // A path built from char8_t is taken as UTF-8 on every platform, whereas plain char would
        // be read in the system's own encoding on Windows.
        const std::u8string folder(dir.path.begin(), dir.path.end());
        // With ec, a folder that cannot be opened gives an empty list instead of an exception.
        for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
            const std::u8string n = e.path().filename().u8string();
            out.emplace_back(n.begin(), n.end());
        }
        // The order of a directory listing is unspecified, so it is sorted before it is compared.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The same through the host's own listing.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        // The lambda captures nothing so that it converts to a plain function pointer; the vector
        // travels through user instead.
        auto add = [](const char *name, int, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(name);
        };
        EXPECT_EQ(file_os_list_dir(dir.path.c_str(), add, &out), 1);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(FileFns, ReplaceOnWriteReplacesTheOldFileAndLeavesNoTemporary) {
    std::string path = dir / "settings.cfg";
    ASSERT_EQ(replace(path, OLD_TEXT), 0); // no file before
    EXPECT_EQ(read_text_file(path), OLD_TEXT);
    ASSERT_EQ(replace(path, NEW_TEXT), 0); // over an existing one
    EXPECT_EQ(read_text_file(path), NEW_TEXT);
    // With nothing else in the folder, the temporary file was moved and not copied.
    EXPECT_EQ(names(), std::vector<std::string>{"settings.cfg"});
}

#ifndef _WIN32
// The replacement takes the old file's permissions, whatever the umask; even a temporary file
// left behind by an earlier run is given them before anything is written.
TEST_F(FileFns, ReplacementKeepsTheOldFilesMode) {
    std::string path = dir / "settings.cfg";
    // The list holds modes narrower and wider than a usual umask leaves, so a replacement that
    // merely took the default mode would fail on at least one of them.
    for (mode_t m : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0755)}) {
        SCOPED_TRACE(m);
        ASSERT_EQ(replace(path, OLD_TEXT), 0);
        ASSERT_EQ(chmod(path.c_str(), m), 0);
        ASSERT_TRUE(write_text_file(path + ".tmp", "left over"));
        // Set with chmod because the umask would trim the mode at creation. The leftover is now
        // open to everybody, and reusing it without narrowing it would show in the check below.
        ASSERT_EQ(chmod((path + ".tmp").c_str(), 0666), 0);
        char tmp[4096];
        FILE *f = file_write_begin(path.c_str(), tmp, sizeof tmp, "wb");
        ASSERT_NE(f, nullptr);
        struct stat st;
        // Asked through the open stream before anything is written: if the mode were set only at
        // the end, the new content of a 0600 file could be read by others in the meantime.
        ASSERT_EQ(fstat(fileno(f), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, m) << "before the first byte";
        std::fwrite(NEW_TEXT.data(), 1, NEW_TEXT.size(), f);
        ASSERT_EQ(file_write_end(f, tmp, path.c_str()), 0);
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, m);
        EXPECT_EQ(read_text_file(path), NEW_TEXT);
    }
}

#endif

// Lines of any length, with and without a last line feed, NUL bytes kept and counted.
TEST(FileReadLine, WholeLinesCutToTheBuffer) {
    // lens holds the full length of each line, even where the buffer kept less of it. kept is what
    // a C string reader sees, so the line of 3 bytes with a NUL in the middle shows only "a".
    struct line_case {
        std::string text;
        std::vector<long> lens; // per line, then -1
        std::vector<std::string> kept;
    };
    // A line feed at the end does not start another line: "\n" is one empty line and then the end.
    // "abcd" just fits and "abcde" is the first length to be cut. After a cut line the rest is
    // skipped, so "x" and "q" are still read as lines of their own.
    const line_case cases[] = {
        {"", {-1}, {}},
        {"\n", {0, -1}, {""}},
        {"ab\ncd", {2, 2, -1}, {"ab", "cd"}},
        {"abcdefgh\nx\n", {8, 1, -1}, {"abcd", "x"}},
        {"abcd\n", {4, -1}, {"abcd"}},
        {"abcde", {5, -1}, {"abcd"}},
        {std::string("a\0b\nc\n", 6), {3, 1, -1}, {"a", "c"}},
        {std::string(100000, 'z') + "\nq", {100000, 1, -1}, {"zzzz", "q"}},
    };
    for (const line_case &c : cases) {
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::rewind(f);
        // Room for four characters and the terminator.
        char buf[5];
        for (size_t i = 0; i < c.lens.size(); i++) {
            long n = file_read_line(f, buf, sizeof buf);
            EXPECT_EQ(n, c.lens[i]) << i;
            // The closing -1 has no entry in kept.
            if (n >= 0) {
                EXPECT_EQ(std::string(buf), c.kept[i]) << i;
            }
        }
        std::fclose(f);
    }
}

TEST_F(FileFns, FailureAtAnyStepBeforeTheMoveKeepsTheOldFileWhole) {
    const int steps[] = {FILE_STEP_FLUSH, FILE_STEP_SYNC, FILE_STEP_CLOSE, FILE_STEP_RENAME};
    std::string path = dir / "settings.cfg";
    for (int step : steps) {
        // Written afresh for each step, so no round can pass or fail because of what the one
        // before it left.
        ASSERT_TRUE(write_text_file(path, OLD_TEXT));
        s_fail_step = step;
        file_set_fault_hook(fail_at);
        EXPECT_EQ(replace(path, NEW_TEXT), -1) << "step " << step;
        file_set_fault_hook(nullptr);
        EXPECT_EQ(read_text_file(path), OLD_TEXT) << "step " << step;
        EXPECT_EQ(names(), std::vector<std::string>{"settings.cfg"}) << "step " << step;
    }
}

// The folder is synced after the rename, so by then the new file already has the name. A result of
// -1 therefore does not prove that the old content is still there; here it says only that the move
// may not last.
TEST_F(FileFns, FailureToCommitTheMoveIsReportedWithTheNewFileInPlace) {
    std::string path = dir / "settings.cfg";
    ASSERT_TRUE(write_text_file(path, OLD_TEXT));
    s_fail_step = FILE_STEP_DIR_SYNC;
    file_set_fault_hook(fail_at);
    EXPECT_EQ(replace(path, NEW_TEXT), -1);
    EXPECT_EQ(read_text_file(path), NEW_TEXT);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.cfg"});
}

#ifndef _WIN32
TEST_F(FileFns, FullDiskKeepsTheOldFileAndRemovesTheTemporary) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::string path = dir / "save1.sav";
    // The temporary file is made to be the always-full device: a small write fails only when
    // flushed, a large one already while writing (the stream's error flag).
    const std::string texts[] = {NEW_TEXT, std::string(256 * 1024, 'x')};
    for (const std::string &text : texts) {
        ASSERT_TRUE(write_text_file(path, OLD_TEXT));
        ASSERT_EQ(symlink("/dev/full", (path + ".tmp").c_str()), 0);
        // The result is -1 and not -2: opening the device works, and the lack of room comes to
        // light only in file_write_end, whichever way the write failed.
        EXPECT_EQ(replace(path, text), -1) << text.size();
        EXPECT_EQ(read_text_file(path), OLD_TEXT);
        // The link itself must be gone, not just what was written through it.
        EXPECT_EQ(names(), std::vector<std::string>{"save1.sav"});
    }
}

#endif

TEST_F(FileFns, MoveOntoAFolderFailsAndRemovesTheTemporary) {
    std::string path = dir / "taken";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    // A file inside makes sure that the folder can be neither replaced nor emptied without the
    // checks below noticing.
    ASSERT_TRUE(write_text_file(path + "/inside", "x"));
    EXPECT_EQ(replace(path, NEW_TEXT), -1);
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
    EXPECT_EQ(read_text_file(path + "/inside"), "x");
}

#ifndef _WIN32
TEST_F(FileFns, ReadOnlyFolderRefusesTheWriteAndKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::string path = dir / "settings.cfg";
    ASSERT_TRUE(write_text_file(path, OLD_TEXT));
    // Without write permission on the folder the temporary file cannot be created, so the failure
    // comes from the begin, as -2, before the old file is touched.
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    EXPECT_EQ(replace(path, NEW_TEXT), -2);
    // Given back before the checks, so the scratch folder can be cleaned up whatever they find.
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(read_text_file(path), OLD_TEXT);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.cfg"});
}
#endif

TEST_F(FileFns, TemporaryNameMustFitTheBuffer) {
    std::string path = dir / "settings.cfg";
    // ".tmp" takes 4 bytes and the terminator 1. The first call below is told one byte less and
    // must refuse, the last one is told the exact size and must work.
    std::vector<char> tmp(path.size() + 5); // exactly room for ".tmp" and the terminator
    FILE *f = file_write_begin(path.c_str(), tmp.data(), tmp.size() - 1, "wb");
    EXPECT_EQ(f, nullptr);
    EXPECT_TRUE(names().empty()) << "nothing may be created";
    // With a capacity of 0 not even a terminator may be written.
    f = file_write_begin(path.c_str(), tmp.data(), 0, "wb");
    EXPECT_EQ(f, nullptr);
    f = file_write_begin(path.c_str(), tmp.data(), tmp.size(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(tmp.data(), (path + ".tmp").c_str());
    EXPECT_EQ(file_write_end(f, tmp.data(), path.c_str()), 0);
    // A null stream, as a failed begin returns it, is answered with -1, so a caller may pass the
    // result of the begin straight on.
    EXPECT_EQ(file_write_end(nullptr, tmp.data(), path.c_str()), -1);
}

TEST_F(FileFns, NonAsciiPathsReachTheRightFile) {
    // Characters of two, three and four bytes in UTF-8, with a space between them. The four-byte
    // one needs a surrogate pair in UTF-16.
    const std::string name = "r\xC3\xA9glages \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB "
                             "\xF0\x9F\x8E\xAE.cfg";
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // unsplit, the b and e of "ber" would become part of \x9C.
    const std::string other = "\xC3\x9C"
                              "ber.cfg";
    std::string path = dir / name;
    ASSERT_EQ(replace(path, OLD_TEXT), 0);
    ASSERT_EQ(replace(path, NEW_TEXT), 0);
    EXPECT_EQ(names(), std::vector<std::string>{name}) << "the name on disk is the same bytes";
    EXPECT_EQ(listed(), std::vector<std::string>{name});
    // A replace that fails at the move keeps the old file under its non-ASCII name.
    s_fail_step = FILE_STEP_RENAME;
    file_set_fault_hook(fail_at);
    EXPECT_EQ(replace(path, OLD_TEXT), -1);
    file_set_fault_hook(nullptr);
    EXPECT_EQ(read_text_file(path), NEW_TEXT);
    EXPECT_EQ(names(), std::vector<std::string>{name});
    EXPECT_EQ(file_exists(path.c_str()), 1);
    FILE *f = file_open(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[128] = {};
    // The buffer is larger than the text, so content too long by a little would be seen too.
    size_t got = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, got), NEW_TEXT);

    EXPECT_EQ(file_rename(path.c_str(), (dir / other).c_str()), 0);
    EXPECT_EQ(file_exists(path.c_str()), 0);
    EXPECT_EQ(read_text_file(dir / other), NEW_TEXT);
    EXPECT_EQ(file_remove((dir / other).c_str()), 0);
    EXPECT_TRUE(names().empty());
}

TEST_F(FileFns, ExistsRemoveAndRemoveDir) {
    std::string file = dir / "f";
    std::string sub = dir / "d";
    ASSERT_TRUE(write_text_file(file, "x"));
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    EXPECT_EQ(file_exists(file.c_str()), 1);
    // file_exists answers for folders as well as for files.
    EXPECT_EQ(file_exists(sub.c_str()), 1);
    EXPECT_EQ(file_exists((dir / "absent").c_str()), 0);
    EXPECT_NE(file_remove((dir / "absent").c_str()), 0);
    EXPECT_EQ(file_open((dir / "absent").c_str(), "rb"), nullptr);

    ASSERT_TRUE(write_text_file(sub + "/inner", "x"));
    // The removal does not reach into the folder: what is inside has to be removed first, as the
    // next two lines do.
    EXPECT_NE(file_remove_dir(sub.c_str()), 0) << "a folder that is not empty stays";
    EXPECT_EQ(file_remove((sub + "/inner").c_str()), 0);
    EXPECT_EQ(file_remove_dir(sub.c_str()), 0);
    EXPECT_EQ(file_exists(sub.c_str()), 0);
}

TEST_F(FileFns, SdlStreamReadsTheFile) {
    std::string path = dir / "image \xC3\xA9.chd";
    ASSERT_TRUE(write_text_file(path, "MComprHD"));
    SDL_RWops *rw = platform_rw_open(path.c_str(), "rb");
    ASSERT_NE(rw, nullptr);
    // Exactly the eight bytes with no terminator, which is why they are compared with memcmp.
    char buf[8];
    EXPECT_EQ(SDL_RWread(rw, buf, 1, 8), 8u);
    EXPECT_EQ(std::memcmp(buf, "MComprHD", 8), 0);
    SDL_RWclose(rw);
    EXPECT_EQ(platform_rw_open((dir / "absent.chd").c_str(), "rb"), nullptr);
}

// --- Files named by the user ---------------------------------------------------------------

TEST_F(FileFns, RegularFilesAreLoadedWholeWithATerminator) {
    // 18 counts the literal's own terminator as well: 12 bytes up to the line feed, a NUL, 4 of
    // "tail" and the closing NUL. The content thus ends in a zero byte, and p[18] below is the one
    // the loader adds after it.
    const std::string text = std::string("key = value\n\0tail", 18);
    ASSERT_TRUE(write_text_file(dir / "a.cfg", text));
    // Starts at a wrong value to show that the loader sets it, both on success and, further down,
    // to 0 on a refusal.
    size_t len = 99;
    file_check c;
    // The limit is inclusive: 18 bytes are accepted with a limit of 18.
    u8 *p = file_load_regular((dir / "a.cfg").c_str(), 18, &len, &c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(c.kind, FILE_KIND_REGULAR);
    EXPECT_EQ(c.size, 18u);
    EXPECT_EQ(len, 18u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p), len), text);
    EXPECT_EQ(p[18], 0);
    // The caller owns the buffer and releases it with free.
    std::free(p);
    // One byte over the limit is refused whole, and says both sizes.
    EXPECT_EQ(file_load_regular((dir / "a.cfg").c_str(), 17, &len, &c), nullptr);
    EXPECT_EQ(c.kind, FILE_KIND_TOO_LARGE);
    EXPECT_EQ(c.size, 18u);
    EXPECT_EQ(len, 0u);
    char why[128];
    EXPECT_STREQ(file_check_text(&c, why, sizeof why), "is larger than 17 bytes (it has 18)");
    // An empty file is a buffer of its terminator alone.
    ASSERT_TRUE(write_text_file(dir / "empty", ""));
    // Even with a limit of 0 an empty file gives a buffer, so null means failure and not
    // emptiness.
    p = file_load_regular((dir / "empty").c_str(), 0, &len, &c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(p[0], 0);
    std::free(p);
    // The stream form reads the same file.
    FILE *f = file_open_regular((dir / "a.cfg").c_str(), 1024, nullptr);
    // The file_check pointer may be null when the caller does not need the reason, as in this
    // call.
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 18u);
    std::fclose(f);
    EXPECT_EQ(file_open_regular((dir / "absent").c_str(), 1024, &c), nullptr);
    EXPECT_EQ(c.kind, FILE_KIND_MISSING);
}

#ifndef _WIN32
// Whatever lies at the path, only a regular file (through links) is opened: nothing here may
// wait (a pipe nobody writes) or read without end (a device).
TEST_F(FileFns, OnlyRegularFilesAreOpenedWhateverLiesAtThePath) {
    ASSERT_TRUE(write_text_file(dir / "plain", "abc"));
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    // Opening a pipe for reading normally blocks until somebody opens it for writing, so a loader
    // that opened first and asked later would hang the test here.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("plain", (dir / "to-plain").c_str()), 0);
    ASSERT_EQ(symlink("to-plain", (dir / "to-to-plain").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir / "to-zero").c_str()), 0);
    ASSERT_EQ(symlink("gone", (dir / "dangling").c_str()), 0);
    // The two links point at each other, so following them never reaches a file.
    ASSERT_EQ(symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir / "loop-b").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir / "to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("folder", (dir / "to-folder").c_str()), 0);
    // One byte more than the limit of 4096 used below.
    ASSERT_TRUE(write_text_file(dir / "big", std::string(4097, 'b')));
    // A socket bound at a path in the folder.
    const std::string sock_path = dir / "sock";
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array; a strictly smaller path leaves room for the terminator
    // copied with it.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    // Not every file system lets a socket be bound in it, so a failure is remembered and only the
    // socket's row is passed over.
    const bool bound = bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;

    struct kind_case {
        const char *name;
        int kind;
        const char *says;
    };
    // A link is reported as what it leads to, through two links as well. Two kinds exist for links
    // alone: one whose target is gone is told apart from a name that is absent, and a loop from
    // both. "plain/under" uses a file as if it were a folder, which counts as unreadable, with the
    // host's reason, and not as missing.
    const kind_case cases[] = {
        {"plain", FILE_KIND_REGULAR, ""},
        {"to-plain", FILE_KIND_REGULAR, ""},
        {"to-to-plain", FILE_KIND_REGULAR, ""},
        {"absent", FILE_KIND_MISSING, "is not there"},
        {"folder", FILE_KIND_FOLDER, "is a folder"},
        {"to-folder", FILE_KIND_FOLDER, "is a folder"},
        {"fifo", FILE_KIND_FIFO, "is a pipe (FIFO)"},
        {"to-fifo", FILE_KIND_FIFO, "is a pipe (FIFO)"},
        {"to-zero", FILE_KIND_DEVICE, "is a device"},
        {"dangling", FILE_KIND_DANGLING, "is a link to nothing"},
        {"loop-a", FILE_KIND_LOOP, "is a link that loops"},
        {"big", FILE_KIND_TOO_LARGE, "is larger than 4096 bytes (it has 4097)"},
        {"plain/under", FILE_KIND_UNREADABLE, "cannot be read: Not a directory"},
        {"sock", FILE_KIND_SOCKET, "is a socket"},
    };
    for (const kind_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == FILE_KIND_SOCKET && !bound) continue;
        file_check check;
        size_t len = 7;
        u8 *p = file_load_regular((dir / c.name).c_str(), 4096, &len, &check);
        EXPECT_EQ(check.kind, c.kind);
        EXPECT_EQ(p != nullptr, c.kind == FILE_KIND_REGULAR);
        if (p) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(p), len), "abc");
        }
        // For the refused rows p is null, which free accepts.
        std::free(p);
        char why[128];
        EXPECT_STREQ(file_check_text(&check, why, sizeof why), c.says);
    }
    // A device named directly, not through a link.
    file_check check;
    // Reading this device would end at once, so it is refused for its kind and not for its
    // behaviour.
    EXPECT_EQ(file_open_regular("/dev/null", 4096, &check), nullptr);
    EXPECT_EQ(check.kind, FILE_KIND_DEVICE);
    close(sock);
}

TEST_F(FileFns, AFileThatCannotBeReadSaysWhy) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ASSERT_TRUE(write_text_file(dir / "secret", "x"));
    ASSERT_EQ(chmod((dir / "secret").c_str(), 0), 0);
    file_check c;
    // The length pointer may be null as well.
    EXPECT_EQ(file_load_regular((dir / "secret").c_str(), 16, nullptr, &c), nullptr);
    EXPECT_EQ(c.kind, FILE_KIND_UNREADABLE);
    // err keeps the errno value, from which file_check_text takes the words after the colon.
    EXPECT_EQ(c.err, EACCES);
    char why[128];
    EXPECT_EQ(std::string(file_check_text(&c, why, sizeof why)),
              std::string("cannot be read: ") + std::strerror(EACCES));
}

TEST_F(FileFns, FoldersAreMadeWithTheirParentsOrSayWhyNot) {
    const std::string deep = dir / "a/b/c";
    char why[512];
    // None of the three folders exists yet, so one call has to make a, then a/b, then a/b/c.
    ASSERT_EQ(file_make_folder(deep.c_str(), why, sizeof why), 0) << why;
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "as the preference folder is made";
    // The parents made on the way get the same private mode as the last folder, not the default
    // one.
    ASSERT_EQ(stat((dir / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A slash at the end is accepted, and a folder that is already there counts as success.
    EXPECT_EQ(file_make_folder((deep + "/").c_str(), why, sizeof why), 0) << why;
    EXPECT_EQ(file_make_folder(deep.c_str(), why, sizeof why), 0) << "there already";

    ASSERT_TRUE(write_text_file(dir / "file", "x"));
    // A file with the wanted name is refused by its own message, while a file further up the path
    // gives the host's error for making the folder.
    EXPECT_EQ(file_make_folder((dir / "file").c_str(), why, sizeof why), -1);
    EXPECT_EQ(std::string(why), dir / "file" + " is not a folder");
    EXPECT_EQ(file_make_folder((dir / "file/sub").c_str(), why, sizeof why), -1);
    EXPECT_EQ(std::string(why),
              "cannot make the folder " + (dir / "file/sub") + ": " + std::strerror(ENOTDIR));
    EXPECT_EQ(read_text_file(dir / "file"), "x");
    EXPECT_EQ(file_make_folder("", why, sizeof why), -1);

    // A return and not a skip, so the checks already made still count for root.
    if (geteuid() == 0) return; // root writes into read-only folders
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
    // The folder exists, yet the call fails: being there is not enough, it must also be writable.
    EXPECT_EQ(file_make_folder((dir / "locked").c_str(), why, sizeof why), -1);
    EXPECT_EQ(std::string(why),
              "cannot write in the folder " + (dir / "locked") + ": " + std::strerror(EACCES));
    EXPECT_EQ(file_make_folder((dir / "locked/in").c_str(), why, sizeof why), -1);
    EXPECT_EQ(std::string(why),
              "cannot make the folder " + (dir / "locked/in") + ": " + std::strerror(EACCES));
    // Made writable again so that the scratch folder can be cleaned up.
    chmod((dir / "locked").c_str(), 0755);
}

// A failed replace-on-write keeps the host's reason; a pipe with the temporary name is not
// waited on.
TEST_F(FileFns, FailedWritesKeepTheHostsReason) {
    std::string path = dir / "settings.cfg";
    char tmp[4096];
    // The folder "none" does not exist, so the temporary file cannot be created.
    EXPECT_EQ(file_write_begin((dir / "none/x.cfg").c_str(), tmp, sizeof tmp, "wb"), nullptr);
    EXPECT_STREQ(file_write_error(), std::strerror(ENOENT));
    s_fail_step = FILE_STEP_SYNC;
    file_set_fault_hook(fail_at);
    EXPECT_EQ(replace(path, NEW_TEXT), -1);
    // The hook says only that the step failed. The file code puts EIO in as the reason, so an
    // injected failure has a text like a real one.
    EXPECT_STREQ(file_write_error(), std::strerror(EIO));
    file_set_fault_hook(nullptr);

    ASSERT_TRUE(write_text_file(path, OLD_TEXT));
    // Opening a pipe for writing would wait for a reader. The begin has to look at what lies at
    // the temporary name first, and it refuses with -2.
    ASSERT_EQ(mkfifo((path + ".tmp").c_str(), 0644), 0);
    EXPECT_EQ(replace(path, NEW_TEXT), -2);
    EXPECT_EQ(std::string(file_write_error()), path + ".tmp is a pipe (FIFO)");
    EXPECT_EQ(read_text_file(path), OLD_TEXT);
    if (access("/dev/full", W_OK) == 0) {
        // The pipe has to go first, because symlink does not replace an existing name.
        file_remove((path + ".tmp").c_str());
        ASSERT_EQ(symlink("/dev/full", (path + ".tmp").c_str()), 0);
        EXPECT_EQ(replace(path, NEW_TEXT), -1);
        EXPECT_STREQ(file_write_error(), std::strerror(ENOSPC));
    }
}
#endif

// Lines from memory are cut and counted as lines read from a stream are.
TEST(FileTextLine, SameLinesAsFromAStream) {
    const std::string texts[] = {
        "",
        "\n",
        "ab\ncd",
        "abcdefgh\nx\n",
        "abcd\n",
        "abcde",
        std::string("a\0b\nc\n", 6),
        std::string(100000, 'z') + "\nq",
        "\n\n\nlast",
    };
    for (const std::string &t : texts) {
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(t.data(), 1, t.size(), f);
        std::rewind(f);
        // Carries the reading position from call to call, as the stream does for itself;
        // file_text_line moves it past each line and its line feed.
        size_t pos = 0;
        for (int i = 0;; i++) {
            char a[5], b[5];
            const long from_stream = file_read_line(f, a, sizeof a);
            const long from_memory = file_text_line(t.data(), t.size(), &pos, b, sizeof b);
            // An ASSERT because the loop ends only when the stream does: if the two readers
            // disagreed, going on would compare lines that do not belong together.
            ASSERT_EQ(from_memory, from_stream) << i;
            if (from_stream < 0) break;
            // The kept bytes and the terminator; what follows it is not written.
            const size_t kept = static_cast<size_t>(from_stream) < sizeof a - 1
                                    ? static_cast<size_t>(from_stream)
                                    : sizeof a - 1;
            // A line of 8 keeps 4 bytes, so 5 are compared. The line of 3 with a NUL inside
            // compares 4, and memcmp looks past that NUL where a string comparison would stop.
            EXPECT_EQ(std::memcmp(a, b, kept + 1), 0) << i;
        }
        std::fclose(f);
        // At the end the whole text is used up, including the part of a long line that did not fit
        // and, for the empty text, nothing at all.
        EXPECT_EQ(pos, t.size());
    }
}

// --- UTF conversions -----------------------------------------------------------------------

struct utf_case {
    // The expected units include the terminator, so a valid empty text is {0} and cannot be
    // confused with the empty vector of a refused one.
    const char *utf8;
    std::vector<u16> utf16; // empty: invalid
};

TEST(FileUtf, StrictUtf8ToUtf16) {
    // The valid rows sit on the edges: U+07FF and U+0800 where two bytes turn into three, U+D7FF
    // and U+E000 on either side of the surrogates, U+FFFF and U+10000 where one unit turns into
    // two. For U+1F3AE, taking off 0x10000 leaves 0xF3AE; its upper bits 0x3C give 0xD83C and its
    // lower ten bits 0x3AE give 0xDFAE.
    const utf_case cases[] = {
        {"", {0}},
        {"abc", {'a', 'b', 'c', 0}},
        {"\xC3\xA9", {0xE9, 0}},
        {"\xDF\xBF", {0x7FF, 0}},
        {"\xE0\xA0\x80", {0x800, 0}},
        {"\xED\x9F\xBF", {0xD7FF, 0}},
        {"\xEE\x80\x80", {0xE000, 0}},
        {"\xEF\xBF\xBF", {0xFFFF, 0}},
        {"\xF0\x90\x80\x80", {0xD800, 0xDC00, 0}},
        {"\xF0\x9F\x8E\xAE", {0xD83C, 0xDFAE, 0}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}},
        {"\xC0\xAF", {}},         // overlong '/'
        {"\xC1\xBF", {}},         // overlong
        {"\xE0\x80\xAF", {}},     // overlong '/'
        {"\xE0\x9F\xBF", {}},     // overlong U+07FF
        {"\xF0\x80\x80\xAF", {}}, // overlong '/'
        {"\xF0\x8F\xBF\xBF", {}}, // overlong U+FFFF
        {"\xED\xA0\x80", {}},     // a surrogate
        {"\xED\xBF\xBF", {}},     // a surrogate
        {"\xF4\x90\x80\x80", {}}, // above U+10FFFF
        {"\xF5\x80\x80\x80", {}}, //
        {"\xE3\x81", {}},         // cut short
        {"a\xC3", {}},            // cut short at the end
        {"\x80", {}},             // a lone continuation byte
        {"\xC3\xA9\xA9", {}},     // one continuation too many
        {"\xFF", {}},             //
        {"\xE3\x41\x81", {}},     // not a continuation byte
    };
    for (const utf_case &c : cases) {
        u16 out[8];
        int n = file_utf8_to_utf16(c.utf8, out, 8);
        if (c.utf16.empty()) {
            EXPECT_EQ(n, -1) << testing::PrintToString(c.utf8);
            continue;
        }
        // The result counts units without the terminator, hence the minus 1.
        ASSERT_EQ(n, int(c.utf16.size()) - 1) << testing::PrintToString(c.utf8);
        EXPECT_EQ(std::vector<u16>(out, out + n + 1), c.utf16);
        // And back to the same bytes.
        char back[16];
        ASSERT_EQ(file_utf16_to_utf8(out, back, sizeof back), int(std::strlen(c.utf8)));
        EXPECT_STREQ(back, c.utf8);
    }
}

TEST(FileUtf, CapacityCountsEveryUnitAndTheTerminator) {
    // Three units hold "ab" and the terminator, or one surrogate pair and the terminator; "abc"
    // would need a fourth.
    u16 out[3];
    EXPECT_EQ(file_utf8_to_utf16("ab", out, 3), 2);
    EXPECT_EQ(file_utf8_to_utf16("abc", out, 3), -1);
    EXPECT_EQ(file_utf8_to_utf16("\xF0\x9F\x8E\xAE", out, 3), 2);
    EXPECT_EQ(file_utf8_to_utf16("\xF0\x9F\x8E\xAE", out, 2), -1) << "a pair is not split";
    // Even an empty text needs one unit for its terminator.
    EXPECT_EQ(file_utf8_to_utf16("", out, 0), -1);
    char back[5];
    const u16 e_acute[] = {0xE9, 0xE9, 0};
    // Each of the two characters takes 2 bytes in UTF-8, so 4 bytes are filled before the
    // terminator and 5 is the smallest size that works.
    EXPECT_EQ(file_utf16_to_utf8(e_acute, back, 4), -1);
    EXPECT_EQ(file_utf16_to_utf8(e_acute, back, 5), 4);
}

TEST(FileUtf, UnpairedSurrogatesDoNotConvertBack) {
    // A high half at the end, a low half alone, a high half before a letter, a low half after one,
    // and two high halves in a row.
    const std::vector<u16> bad[] = {
        {0xD800, 0}, {0xDC00, 0}, {0xD800, 'A', 0}, {'A', 0xDFFF, 0}, {0xDBFF, 0xDBFF, 0}};
    for (const auto &s : bad) {
        char out[16];
        EXPECT_EQ(file_utf16_to_utf8(s.data(), out, sizeof out), -1) << s[0];
    }
}

#ifndef _WIN32
// The C library's converter decides what valid UTF-8 is for random short byte strings made
// of the bytes where decoders go wrong.
TEST(FileUtf, AgreesWithTheCLibraryOnRandomBytes) {
    // Naming the byte order keeps iconv from putting a byte order mark in front of its output.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    const u8 pool[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                       0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // A fixed start value and a generator written out here give the same strings on every run, so
    // a failure can be repeated.
    u64 seed = 0x9E3779B97F4A7C15ull;
    int valid = 0;
    for (int iter = 0; iter < 200000; iter++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The top three bits give 0 to 7, so the length is 1 to 8 and in[9] has room for the
        // terminator.
        int len = 1 + int((seed >> 60) & 7);
        char in[9];
        // Each byte is drawn five bits further up. The last one, i = 7, shifts by 8 + 35 = 43,
        // still within the 64 bits. The lowest eight are left out because they are the least
        // random in a generator of this kind.
        for (int i = 0; i < len; i++) in[i] = char(pool[(seed >> (8 + 5 * i)) % sizeof pool]);
        in[len] = 0;

        u16 ours[16];
        int n = file_utf8_to_utf16(in, ours, 16);

        char ref[32];
        char *src = in;
        size_t src_left = size_t(len);
        char *dst = ref;
        size_t dst_left = sizeof ref;
        // Called without buffers, iconv goes back to its initial state, so a text that failed in
        // one round cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        // A text cut short inside a character is an error for iconv too; valid means no error and
        // no input left.
        bool ref_ok = r != size_t(-1) && src_left == 0;
        ASSERT_EQ(n >= 0, ref_ok) << testing::PrintToString(std::string(in, size_t(len)));
        if (!ref_ok) continue;
        valid++;
        // What was used of ref is in bytes, two to a unit. iconv writes no terminator here, and n
        // does not count one either.
        size_t units = (sizeof ref - dst_left) / 2;
        ASSERT_EQ(size_t(n), units);
        // The reference is put together low byte first. The casts to u8 keep a byte above 0x7F
        // from being sign-extended into the upper half.
        for (size_t i = 0; i < units; i++)
            ASSERT_EQ(ours[i], u16(u8(ref[2 * i]) | (u8(ref[2 * i + 1]) << 8)));
    }
    iconv_close(cd);
    EXPECT_GT(valid, 1000) << "the sample must hold valid texts too";
}
#endif

} // namespace
