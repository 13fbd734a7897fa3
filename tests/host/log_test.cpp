// Log lines: what is echoed from a user's file reaches the terminal with its control bytes
// escaped, whole characters kept; warnings print once per key; paths show one separator.
#include "host/file.h"
#include "host/log.h"
#include "host/log_file.h"

#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string escaped(const std::string &text, size_t size = 256) {
    char out[256];
    const size_t n = v3d_escape(text.c_str(), out, size);
    EXPECT_EQ(n, std::string(out).size());
    return out;
}

TEST(LogEscape, ControlBytesAndBrokenUtf8AreShownAsHex) {
    struct escape_case {
        std::string text, shown;
    };
    const escape_case cases[] = {
        {"settings: plain text, 100%", "settings: plain text, 100%"},
        {"tab\tand\nline feed", "tab\tand\nline feed"},
        {"red \x1B[31mtext\x1B[0m", "red \\x1B[31mtext\\x1B[0m"},
        {"back\rover", "back\\x0Dover"},
        {"bell\a, del\x7F", "bell\\x07, del\\x7F"},
        {"\x01\x1F", "\\x01\\x1F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
        {"\xC2\xA0", "\xC2\xA0"}, // U+00A0, the first after the controls
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B"
         "2J"},                                       // U+009B, the one-character CSI
        {"\xC2\x80", "\\xC2\\x80"},                   // U+0080
        {"\x9B", "\\x9B"},                            // a lone continuation byte
        {"\xFF\xFE", "\\xFF\\xFE"},                   // never in UTF-8
        {"\xC0\x80", "\\xC0\\x80"},                   // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
        {"cut \xE2\x82", "cut \\xE2\\x82"},           // a sequence cut by the end
        {"\xE2\x82x", "\\xE2\\x82x"},                 // ... or by another byte
        {"", ""},
    };
    for (const escape_case &c : cases) EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
}

TEST(LogEscape, CutToFitAtAWholeCharacterOrEscape) {
    EXPECT_EQ(escaped("abcdef", 4), "abc");
    EXPECT_EQ(escaped("ab\x1B", 6), "ab") << "an escape needs its four bytes";
    EXPECT_EQ(escaped("ab\x1B", 7), "ab\\x1B");
    EXPECT_EQ(escaped("a\xE2\x82\xAC", 4), "a") << "never half a character";
    EXPECT_EQ(escaped("a\xE2\x82\xAC", 5), "a\xE2\x82\xAC");
    char one[1];
    EXPECT_EQ(v3d_escape("abc", one, 1), 0u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(v3d_escape(nullptr, one, 1), 0u);
}

TEST(LogLines, WhatIsPrintedIsEscaped) {
    v3d_warn_reset();
    testing::internal::CaptureStderr();
    v3d_log("options: %s", "x = \x1B]0;title\x07");
    v3d_warn_once("log-test", "file says \"%s\"", "\r\x1B[2K");
    v3d_warn_once("log-test", "not again");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "options: x = \\x1B]0;title\\x07\n"
                   "warning: file says \"\\x0D\\x1B[2K\"\n");
    v3d_warn_reset();
}

// The file's text with the host's line ends read as line feeds.
std::string log_text(const std::string &path) {
    return lf_lines(read_text_file(path));
}

// The lines before the first log file are in it, escaped like on standard error, and each
// later line follows; a closed file takes no more, and a second one starts empty. The folder
// has a name outside ASCII.
TEST(LogLines, TheLogFileTakesTheEarlierLinesOnceThenEachLine) {
    scratch_dir dir{"log"};
    const std::string folder = dir / "J\xC3\xA9r\xC3\xB4me \xE6\x97\xA5";
    char why[256];
    ASSERT_EQ(file_make_folder(folder.c_str(), why, sizeof why), 0) << why;
    v3d_warn_reset();
    v3d_log_file_reset_for_test();
    testing::internal::CaptureStderr();
    v3d_log("early: before any file \x1B");
    ASSERT_EQ(v3d_log_file_open((folder + "/one.log").c_str()), 1);
    v3d_log("one: %d", 1);
    v3d_warn_once("log-file-test", "once");
    v3d_warn_once("log-file-test", "not again");
    v3d_log_file_close();
    v3d_log("between: in no file");
    ASSERT_EQ(v3d_log_file_open((folder + "/two.log").c_str()), 1);
    v3d_log("two: caf\xC3\xA9");
    v3d_log_file_close();
    testing::internal::GetCapturedStderr();
    const std::string one = log_text(folder + "/one.log");
    EXPECT_NE(one.find("early: before any file \\x1B\n"), std::string::npos) << one;
    const std::string tail = "one: 1\nwarning: once\n";
    EXPECT_TRUE(one.size() >= tail.size() &&
                one.compare(one.size() - tail.size(), tail.size(), tail) == 0)
        << one;
    EXPECT_EQ(log_text(folder + "/two.log"), "two: caf\xC3\xA9\n");
    // A folder that is not there: no file, and the lines go on reaching standard error.
    EXPECT_EQ(v3d_log_file_open((dir / "gone/three.log").c_str()), 0);
    testing::internal::CaptureStderr();
    v3d_log("after: %s", "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "after: x\n");
    v3d_warn_reset();
}

// A path joined from a folder the system named and names of ours shows the host's one
// separator; several paths in one line each keep their text.
TEST(LogLines, PathsShowOneSeparator) {
#ifdef _WIN32
    const char *joined = "C:\\Games\\Brisvane\\assets\\velko3d-korvix-us.chd";
    const char *plain = "\\tmp\\x y\\brisvane.log";
#else
    const char *joined = "C:\\Games\\Brisvane/assets/velko3d-korvix-us.chd";
    const char *plain = "/tmp/x y/brisvane.log";
#endif
    testing::internal::CaptureStderr();
    v3d_log("disc: %s, log: %s", v3d_path("C:\\Games\\Brisvane/assets/velko3d-korvix-us.chd"),
            v3d_path("/tmp/x y/brisvane.log"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("disc: ") + joined + ", log: " + plain + "\n");
    EXPECT_STREQ(v3d_path(nullptr), "");
    // Eight at a time keep their text; a path past the buffer is cut.
    const char *shown[8];
    const std::string names = "abcdefgh";
    for (int i = 0; i < 8; i++) shown[i] = v3d_path(names.substr(size_t(i), 1).c_str());
    for (int i = 0; i < 8; i++) EXPECT_EQ(shown[i], names.substr(size_t(i), 1));
    EXPECT_EQ(std::string(v3d_path(std::string(5000, 'x').c_str())), std::string(4095, 'x'));
}

} // namespace
