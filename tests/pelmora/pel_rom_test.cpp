// Finding, loading and verifying the cartridge image: the search through the option and the
// usual folders with its log lines, the three file forms, rejected candidates, the bounded
// reads and the region.
#include "host/log.h"
#include "host/options.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel.h"
#include "tests/support/odd_file.h"
#include "tests/support/pel_cart.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the search for the cartridge image against real files: a test writes synthetic images into
// a scratch tree, calls pel_rom_open through the fixture's open, then compares the result, the
// loaded bytes, the path and the exact text on stderr. The string builders here hold the expected
// log lines, which the tables join in the order the search prints them. The loaded image, the
// program folder and the wanted digest are state shared by the whole process, so the reset comes
// first, then the folder and the digest, then the search. Later tests read the installed image
// through the bounded accessors and check the region switch.
const std::string NOT_FOUND =
    "pelmora: no velko3d-pel.pm (the Pelmora version, optional) in the assets folder\n";
// The last line when something was found under the name but none of it could be used.
const std::string NONE_USABLE = "pelmora: no velko3d-pel.pm this port can read (the Pelmora "
                                "version, optional): the Pelmora graphics and audio are off\n";

// The path is spelled as the search built it, so a hit in the working folder reads "assets/...",
// without the scratch folder. The line is the same for all three file forms.
std::string accepted(const std::string &path) {
    return "pelmora: " + path +
           " (Velko 3D Quest, Pelmora): the Pelmora graphics and audio are available\n";
}
// For a file of a size that is read but whose contents fail the digest. The size is the file's
// own, so a wrong interleaved image says 4194816, not the 4194304 left once its header is gone.
std::string rejected(const std::string &path, unsigned size) {
    return "pelmora: " + path + " is " + std::to_string(size) +
           " bytes but not the Velko 3D Quest (USA, Europe) ROM this port reads\n";
}
// A file under the name whose size is neither of the two read.
std::string sized(const std::string &path, unsigned long long size) {
    return "pelmora: " + path + " was found but is " + std::to_string(size) +
           " bytes; the sizes read are 4194304 bytes (the cartridge's image) and 4194816 bytes "
           "(the image with a 512-byte header)\n";
}
// Follows the line that says why the option's file was refused; it does not give the reason
// itself.
std::string unusable(const std::string &value) {
    return "pelmora: --pelmora_rom=" + value + " is not usable; looking in the usual places\n";
}
// The option's file is not there.
std::string missing(const std::string &value) {
    return "pelmora: --pelmora_rom=" + value +
           ": there is no such file; looking in the usual places\n";
}

// Program folder "prog", working folder "work", and the disc's folder "disc", all in a
// scratch folder; the image's digest is the wanted one.
class PelRom : public ::testing::Test {
  protected:
    // Joining a name with / gives text that goes straight into file calls and expected log lines.
    scratch_dir dir{"pel-rom"};
    test_args args;
    // The working folder belongs to the whole process, so it is saved before SetUp moves into the
    // scratch tree and put back by TearDown.
    std::string old_cwd;
    // The one synthetic image whose digest is wanted. Images from other seeds have the same size
    // and fail on their contents alone.
    pel_cart_bytes img = pel_cart_image(21);

    void SetUp() override {
        old_cwd = fs::current_path().string();
        for (const char *d : {"prog/assets", "work/assets", "disc/assets"})
            fs::create_directories(dir / d);
        // The search looks in "assets" relative to the working folder, so the test has to stand in
        // "work" for that place to be under its control.
        fs::current_path(dir / "work");
        options_reset_for_test();
        args.set({});
        pel_rom_reset_for_test();
        pel_rom_set_program_folder_for_test(prog().c_str());
        // Taken over the image in its plain order, so a swapped or interleaved file made from img
        // can match only after it has been brought back to that order.
        pel_cart_sha1 d = pel_cart_digest(img);
        pel_rom_set_want_sha1_for_test(d.data());
    }
    // Leaves the scratch folder before the fixture's members, and with them dir, are destroyed.
    void TearDown() override {
        fs::current_path(old_cwd);
        pel_rom_reset_for_test();
        options_reset_for_test();
    }
    std::string prog() const { return dir / "prog"; }
    // A fresh start with these arguments: nothing loaded, the image's digest the wanted one.
    void restart(const std::vector<std::string> &argv) {
        // An accepted image outlives a later failed search, so without this reset a table row that
        // expects nothing loaded would still find the image of the row before it.
        args.set(argv);
        pel_rom_reset_for_test();
        pel_rom_set_program_folder_for_test(prog().c_str());
        pel_cart_sha1 d = pel_cart_digest(img);
        pel_rom_set_want_sha1_for_test(d.data());
    }

    // The search with the disc's folder as its one extra folder: result and log.
    int open(std::string *log) {
        // Kept in a named string because the list below holds only a pointer to its text, which
        // must live until the search returns. The null pointer ends the list.
        const std::string disc = dir / "disc";
        const char *const folders[] = {disc.c_str(), nullptr};
        testing::internal::CaptureStderr();
        // 1 when this search accepted a file, otherwise 0, even if an image from an earlier call
        // is still loaded.
        int r = pel_rom_open(folders);
        *log = testing::internal::GetCapturedStderr();
        return r;
    }
};

// What put leaves at a path. The two interleaved forms are 4194816 bytes long, ODD is 4194305, the
// other files are 4194304, and FOLDER makes a directory.
enum form { GOOD, SWAPPED, INTERLEAVED, WRONG, WRONG_INTERLEAVED, ODD, FOLDER };

TEST_F(PelRom, SearchAndAcceptance) {
    // Right in size and wrong in contents, so the digest is the one thing that can refuse it.
    const pel_cart_bytes wrong = pel_cart_image(22);
    // A failed ASSERT_TRUE in here leaves only the lambda; the test is marked as failed but goes
    // on with the row.
    auto put = [&](const std::string &rel, form f) {
        const std::string path = dir / rel;
        switch (f) {
        case GOOD: ASSERT_TRUE(pel_cart_write(path, img)); break;
        case SWAPPED: ASSERT_TRUE(pel_cart_write(path, pel_cart_swapped(img))); break;
        case INTERLEAVED: ASSERT_TRUE(pel_cart_write(path, pel_cart_interleaved(img, 5))); break;
        case WRONG: ASSERT_TRUE(pel_cart_write(path, wrong)); break;
        case WRONG_INTERLEAVED:
            ASSERT_TRUE(pel_cart_write(path, pel_cart_interleaved(wrong, 6)));
            break;
        // One byte after a good image: 4194304 + 1 = 4194305. A loader that read just the first 4
        // MiB would find the right digest, so this shows that the size is checked as well.
        case ODD: {
            pel_cart_bytes odd(img);
            odd.push_back(0);
            ASSERT_TRUE(pel_cart_write(path, odd));
            break;
        }
        case FOLDER: fs::create_directories(path); break;
        }
    };
    // The folders as the log spells them: the program's and the disc's with the scratch path in
    // front, the working folder's relative.
    const std::string P = prog() + "/assets/", W = "assets/", D = dir / "disc/";
    struct file {
        const char *rel; // under the scratch folder
        form f;
    };
    struct row {
        const char *what;
        std::vector<file> files;
        // The text after "--pelmora_rom=". The value "1" stands for the bare flag and must not be
        // looked up as a file name, so its row expects no line about a missing file.
        std::string option; // "" none
        // Expected both from the search and from pel_rom_present, which agree here because each
        // row starts with nothing loaded.
        int result;
        std::string path; // accepted
        std::string log;
    };
    // Lies in the scratch root under a name the search does not try, so it can be reached only
    // through the option.
    const std::string opt_good = dir / "elsewhere.bin";
    // Rows with two files fix the order: the option's file first, then the program's assets, the
    // working folder's assets and the disc's folder. A refused file leaves its line in the log and
    // the search moves on, so one row can expect a rejection followed by an acceptance.
    const std::vector<row> rows = {
        {"nothing anywhere", {}, "", 0, "", NOT_FOUND},
        {"program's assets",
         {{"prog/assets/velko3d-pel.pm", GOOD}},
         "",
         1,
         P + "velko3d-pel.pm",
         accepted(P + "velko3d-pel.pm")},
        {"name in capitals, word-swapped",
         {{"prog/assets/VELKO3D-PEL.PM", SWAPPED}},
         "",
         1,
         P + "VELKO3D-PEL.PM",
         accepted(P + "VELKO3D-PEL.PM")},
        {"working folder's assets, interleaved",
         {{"work/assets/Velko3D-Pel.pm", INTERLEAVED}},
         "",
         1,
         W + "Velko3D-Pel.pm",
         accepted(W + "Velko3D-Pel.pm")},
        {"the disc's folder",
         {{"disc/velko3d-pel.pm", GOOD}},
         "",
         1,
         D + "velko3d-pel.pm",
         accepted(D + "velko3d-pel.pm")},
        {"the disc's assets",
         {{"disc/assets/velko3d-pel.pm", SWAPPED}},
         "",
         1,
         D + "assets/velko3d-pel.pm",
         accepted(D + "assets/velko3d-pel.pm")},
        {"a wrong image is checked twice and logged once",
         {{"prog/assets/velko3d-pel.pm", WRONG}},
         "",
         0,
         "",
         rejected(P + "velko3d-pel.pm", 4194304) + NONE_USABLE},
        {"a wrong interleaved image",
         {{"disc/velko3d-pel.pm", WRONG_INTERLEAVED}},
         "",
         0,
         "",
         rejected(D + "velko3d-pel.pm", 4194816) + NONE_USABLE},
        {"one byte too many is named with its size and the sizes read",
         {{"prog/assets/velko3d-pel.pm", ODD}},
         "",
         0,
         "",
         sized(P + "velko3d-pel.pm", 4194305) + NONE_USABLE},
        {"a folder of that name is passed over",
         {{"prog/assets/velko3d-pel.pm", FOLDER}, {"work/assets/velko3d-pel.pm", GOOD}},
         "",
         1,
         W + "velko3d-pel.pm",
         accepted(W + "velko3d-pel.pm")},
        {"other names are not tried",
         {{"prog/assets/velko3d-pel.bin", GOOD},
          {"prog/assets/velko3d-pel.pm.bak", GOOD},
          {"work/assets/xvelko3d-pel.pm", GOOD},
          {"disc/assets/velko3d-pel", GOOD}},
         "",
         0,
         "",
         NOT_FOUND},
        {"the program's folder before the working folder",
         {{"prog/assets/velko3d-pel.pm", GOOD}, {"work/assets/velko3d-pel.pm", WRONG}},
         "",
         1,
         P + "velko3d-pel.pm",
         accepted(P + "velko3d-pel.pm")},
        {"a rejected candidate, then the next place",
         {{"work/assets/velko3d-pel.pm", WRONG}, {"disc/velko3d-pel.pm", INTERLEAVED}},
         "",
         1,
         D + "velko3d-pel.pm",
         rejected(W + "velko3d-pel.pm", 4194304) + accepted(D + "velko3d-pel.pm")},
        {"the option as a bare flag",
         {{"disc/velko3d-pel.pm", GOOD}},
         "1",
         1,
         D + "velko3d-pel.pm",
         accepted(D + "velko3d-pel.pm")},
        {"the option's file, any name",
         {{"elsewhere.bin", SWAPPED}},
         opt_good,
         1,
         opt_good,
         accepted(opt_good)},
        {"the option's file beats the usual places",
         {{"elsewhere.bin", GOOD}, {"prog/assets/velko3d-pel.pm", GOOD}},
         opt_good,
         1,
         opt_good,
         accepted(opt_good)},
        {"an option path that does not exist",
         {{"prog/assets/velko3d-pel.pm", GOOD}},
         dir / "missing.pm",
         1,
         P + "velko3d-pel.pm",
         missing(dir / "missing.pm") + accepted(P + "velko3d-pel.pm")},
        {"an option naming a folder",
         {},
         dir / "disc",
         0,
         "",
         "pelmora: " + dir / "disc" + " is a folder; it is not read\n" + unusable(dir / "disc") +
             NONE_USABLE},
        {"an option naming a wrong image",
         {{"elsewhere.bin", WRONG}},
         opt_good,
         0,
         "",
         rejected(opt_good, 4194304) + unusable(opt_good) + NONE_USABLE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Wiping whole folders also removes the directory that the FOLDER row makes under the
        // image's name, and names in other capitals that a list of files would have to repeat.
        for (const char *d : {"prog/assets", "work/assets", "disc/assets"}) {
            fs::remove_all(dir / d);
            fs::create_directories(dir / d);
        }
        // These two lie outside the assets folders just wiped. remove_all does not mind a path
        // that is not there.
        for (const char *f : {"disc/velko3d-pel.pm", "elsewhere.bin"}) fs::remove_all(dir / f);
        for (const file &f : r.files) put(f.rel, f.f);
        restart(r.option.empty() ? std::vector<std::string>{}
                                 : std::vector<std::string>{"--pelmora_rom=" + r.option});
        std::string log;
        EXPECT_EQ(open(&log), r.result);
        // The whole text is compared, so an extra, repeated or reordered line fails the row; this
        // is what proves that a wrong image is logged once.
        EXPECT_EQ(log, r.log);
        EXPECT_EQ(pel_rom_present(), r.result);
        // With nothing loaded the path is an empty string, not a null pointer, which could not be
        // compared with a std::string.
        EXPECT_EQ(pel_rom_path(), r.path);
        if (r.result) {
            // Asserted, not just expected, because the memcmp below would read through the null
            // pointer.
            ASSERT_NE(pel_rom(), nullptr);
            // Compared with img whatever form was written, so swapped and interleaved files must
            // load as the same bytes as the plain one.
            EXPECT_EQ(std::memcmp(pel_rom(), img.data(), img.size()), 0);
        } else {
            EXPECT_EQ(pel_rom(), nullptr);
        }
    }
}

// The program's folder as the platform gives it, with its trailing separators.
TEST_F(PelRom, ProgramFolderWithTrailingSeparators) {
    ASSERT_TRUE(pel_cart_write(dir / "prog/assets/velko3d-pel.pm", img));
    // Adds a slash, a backslash and a slash. All three have to go before "/assets/" is joined on,
    // or the path in the log would not match.
    const std::string slashed = prog() + "/\\/";
    pel_rom_set_program_folder_for_test(slashed.c_str());
    std::string log;
    EXPECT_EQ(open(&log), 1);
    EXPECT_EQ(log, accepted(prog() + "/assets/velko3d-pel.pm"));
}

// A rejection never disturbs an image accepted before it.
TEST_F(PelRom, RejectionAfterAcceptance) {
    ASSERT_TRUE(pel_cart_install(img));
    EXPECT_STREQ(pel_rom_path(), "(memory)");
    // Kept to show that the buffer itself stays in place, not merely equal bytes in a new one.
    const u8 *before = pel_rom();
    ASSERT_TRUE(pel_cart_write(dir / "prog/assets/velko3d-pel.pm", pel_cart_image(23)));
    std::string log;
    // The result speaks of this search alone: 0, although the image installed from memory is still
    // present.
    EXPECT_EQ(open(&log), 0);
    EXPECT_EQ(log, rejected(prog() + "/assets/velko3d-pel.pm", 4194304) + NONE_USABLE);
    EXPECT_EQ(pel_rom_present(), 1);
    // A pointer taken from pel_rom before a failed search still points at the loaded image.
    EXPECT_EQ(pel_rom(), before);
    EXPECT_STREQ(pel_rom_path(), "(memory)");
    EXPECT_EQ(std::memcmp(pel_rom(), img.data(), img.size()), 0);
    // A second accepted file takes the place of the first.
    ASSERT_TRUE(pel_cart_write(dir / "disc/velko3d-pel.pm", pel_cart_swapped(img)));
    // The seed 23 file still lies in the program's assets and is refused again on the way, so the
    // log would start with its rejection; only the result is checked.
    EXPECT_EQ(open(&log), 1);
    // Both images hold the same bytes, so the changed path is what shows that the second took
    // over.
    EXPECT_EQ(pel_rom_path(), dir / "disc/velko3d-pel.pm");
    EXPECT_EQ(std::memcmp(pel_rom(), img.data(), img.size()), 0);
}

// The wanted digest is the release's unless a test sets one; a synthetic image never has it.
TEST_F(PelRom, ReleaseDigest) {
    const u8 *want = pel_rom_release_sha1();
    int zeros = 0;
    for (u32 i = 0; i < PEL_SHA1_BYTES; i++) zeros += want[i] == 0;
    // The count reaches 20 only if each byte of the digest is 0, so one nonzero byte is enough to
    // pass.
    EXPECT_LT(zeros, 20);
    for (u32 seed : {0u, 21u}) {
        pel_cart_sha1 d = pel_cart_digest(pel_cart_image(seed));
        EXPECT_NE(std::memcmp(d.data(), want, PEL_SHA1_BYTES), 0);
    }
    // Drops the digest set in SetUp and goes back to the release's. The same img that other tests
    // load must now be refused, both from memory and from a file.
    pel_rom_set_want_sha1_for_test(nullptr);
    EXPECT_EQ(pel_rom_install_for_test(img.data()), 0);
    EXPECT_EQ(pel_rom_present(), 0);
    ASSERT_TRUE(pel_cart_write(dir / "prog/assets/velko3d-pel.pm", img));
    std::string log;
    EXPECT_EQ(open(&log), 0);
    EXPECT_EQ(log, rejected(prog() + "/assets/velko3d-pel.pm", 4194304) + NONE_USABLE);
}

// The test option takes an image that fails the digest, with a warning line, as it is stored
// (a 4 MiB file: its order cannot be told without the digest) or deinterleaved; the supported
// release is still accepted as itself, a file of another size is still refused, and without the
// option nothing changes.
TEST_F(PelRom, UnverifiedOptionTakesAnImageThatFailsTheDigest) {
    // The wanted digest is still that of img, so in this test img plays the supported release and
    // this image the unknown one.
    const pel_cart_bytes wrong = pel_cart_image(24);
    const std::string at = prog() + "/assets/velko3d-pel.pm";
    // Two lines, each with the path: the warning, then an acceptance that says "(unverified)"
    // where the release's name would stand.
    auto taken = [&](const std::string &path) {
        return "warning: pelmora: " + path +
               " is not the supported release (Velko 3D Quest, USA and Europe) and is used only "
               "because --pelmora_unverified is set; what it shows and plays is the image's, not "
               "the game's\n"
               "pelmora: " +
               path + " (unverified): the Pelmora graphics and audio are available\n";
    };
    pel_cart_bytes odd(wrong);
    odd.push_back(0);
    struct row {
        const char *what;
        std::vector<std::string> option;
        pel_cart_bytes file;
        int result;
        // Differs from file where the loader changes the bytes: the interleaved form is undone,
        // and a swapped release is put in order because its digest can confirm that order. A
        // swapped unknown image keeps its swapped bytes.
        pel_cart_bytes image; // loaded, when result is 1
        std::string log;
    };
    const std::vector<row> rows = {
        {"as stored", {"--pelmora_unverified"}, wrong, 1, wrong, taken(at)},
        {"given as 1", {"--pelmora_unverified=1"}, wrong, 1, wrong, taken(at)},
        {"interleaved",
         {"--pelmora_unverified=1"},
         pel_cart_interleaved(wrong, 7),
         1,
         wrong,
         taken(at)},
        {"word-swapped stays as stored",
         {"--pelmora_unverified=1"},
         pel_cart_swapped(wrong),
         1,
         pel_cart_swapped(wrong),
         taken(at)},
        {"the release is itself",
         {"--pelmora_unverified=1"},
         pel_cart_swapped(img),
         1,
         img,
         accepted(at)},
        {"another size", {"--pelmora_unverified=1"}, odd, 0, {}, sized(at, 4194305) + NONE_USABLE},
        {"without the option", {}, wrong, 0, {}, rejected(at, 4194304) + NONE_USABLE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(pel_cart_write(at, r.file));
        // The last two rows expect nothing loaded, which holds only because the image taken by the
        // row before is dropped here.
        restart(r.option);
        std::string log;
        EXPECT_EQ(open(&log), r.result);
        EXPECT_EQ(log, r.log);
        EXPECT_EQ(pel_rom_present(), r.result);
        if (r.result) {
            ASSERT_NE(pel_rom(), nullptr);
            EXPECT_EQ(pel_rom_path(), at);
            EXPECT_EQ(std::memcmp(pel_rom(), r.image.data(), r.image.size()), 0);
        } else {
            EXPECT_EQ(pel_rom(), nullptr);
        }
    }
}

#ifndef _WIN32
// Whatever else is found under the name is named, with what it is, and not read: nothing here
// may wait (a pipe) or read without end (a device); a file of another size says its size.
TEST_F(PelRom, OtherThingsUnderTheNameAreNamedAndNotRead) {
    const std::string at = prog() + "/assets/velko3d-pel.pm";
    // Sets no digest after the reset: each case is refused for its kind or its size, before the
    // contents could matter.
    auto check = [&](const std::string &option, const std::string &want) {
        args.set(option.empty() ? std::vector<std::string>{}
                                : std::vector<std::string>{"--pelmora_rom=" + option});
        pel_rom_reset_for_test();
        pel_rom_set_program_folder_for_test(prog().c_str());
        std::string log;
        EXPECT_EQ(open(&log), 0);
        EXPECT_EQ(log, want);
        EXPECT_EQ(pel_rom_present(), 0);
    };
    for (odd_kind k : k_odd_kinds) {
        if (k == ODD_FOLDER) continue; // a folder of that name is passed over (above)
        SCOPED_TRACE(odd_name(k));
        ASSERT_TRUE(odd_make(at, k));
        // A regular file of 8 << 20 = 8388608 bytes. It is refused for its size, so it gets the
        // line with the sizes read and not one that names a kind.
        if (k == ODD_HUGE) fs::resize_file(at, 8u << 20);
        check("", k == ODD_HUGE
                      ? sized(at, 8u << 20) + NONE_USABLE
                      : "pelmora: " + at + " " + odd_says(k) + "; it is not read\n" + NONE_USABLE);
    }
    // 4194303 is one byte short of the image, the counterpart of the one byte too many above. An
    // empty file must be reported as found with 0 bytes, not as missing.
    for (unsigned long long size : {1000ull, 0ull, 4194303ull}) {
        SCOPED_TRACE(size);
        // Used here only to get a regular file, which the next line cuts to the size under test.
        ASSERT_TRUE(odd_make(at, ODD_HUGE));
        fs::resize_file(at, size);
        check("", sized(at, size) + NONE_USABLE);
    }
    // After the option fails the search goes on to the usual places, where the last file of the
    // loop would add its own line to the log.
    fs::remove(at);
    check("/dev/zero",
          "pelmora: /dev/zero is a device; it is not read\n" + unusable("/dev/zero") + NONE_USABLE);
}
#endif

// The digest the program wants is the published one of the supported release, as the data file
// beside this test gives it.
TEST_F(PelRom, ReleaseDigestIsThePublishedOne) {
    const std::string text = read_text_file(BV_SOURCE_DIR "/tests/pelmora/cartridge-digest.txt");
    ASSERT_FALSE(text.empty());
    std::string hex;
    size_t from = 0;
    // Takes the text line by line. When the last line has no newline, end becomes the text's size
    // and from goes one past it, which ends the loop.
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        // rfind with position 0 can match only at the start of the line, so a "sha1" further along
        // does not count.
        if (line.rfind("sha1", 0) != 0) continue;
        // Starts after the four characters of "sha1" and skips blanks: in "sha1  ab" the value
        // begins at index 6. A line with no value fails the test.
        const size_t v = line.find_first_not_of(" \t", 4);
        ASSERT_NE(v, std::string::npos);
        hex = line.substr(v);
    }
    // Two digits for each of the 20 bytes, 40 in all. The rest of the line was taken whole, so
    // even a trailing blank fails here. The check also keeps the substr calls below inside the
    // text.
    ASSERT_EQ(hex.size(), 2u * PEL_SHA1_BYTES) << hex;
    const u8 *want = pel_rom_release_sha1();
    // Byte i comes from digits 2i and 2i + 1, so byte 3 is read from digits 6 and 7.
    for (u32 i = 0; i < PEL_SHA1_BYTES; i++)
        EXPECT_EQ(want[i], std::stoul(hex.substr(2 * i, 2), nullptr, 16)) << "byte " << i;
}

TEST_F(PelRom, BoundedReads) {
    // Stored high byte first: offset 0 holds 0x11 and offset 3 holds 0x44. The known words at both
    // ends make the expected values below readable.
    pel_cart_put32(&img, 0, 0x11223344);
    pel_cart_put32(&img, PEL_CART_BYTES - 4, 0xA1B2C3D4);
    struct row {
        u32 at, r8, r16, r32;
    };
    // A 32-bit read behaves as two 16-bit halves, each checked against the end. At 0x3FFFFD the
    // high half gives 0xB2C3 and the low half would need offset 0x400000, so it counts as 0:
    // 0xB2C30000. A 16-bit read is not split: at 0x3FFFFF it gives 0, not 0xD400. At 0xFFFFFFFE,
    // adding 2 in 32 bits comes back to 0, and the low half must still not return 0x1122.
    const row rows[] = {
        {0, 0x11, 0x1122, 0x11223344},
        {1, 0x22, 0x2233, 0x22334400u | img[4]},
        {0x3FFFFC, 0xA1, 0xA1B2, 0xA1B2C3D4},
        {0x3FFFFD, 0xB2, 0xB2C3, 0xB2C30000}, // the low half would pass the end
        {0x3FFFFE, 0xC3, 0xC3D4, 0xC3D40000},
        {0x3FFFFF, 0xD4, 0, 0},
        {0x400000, 0, 0, 0},
        {0xFFFFFFFE, 0, 0, 0}, // no wrapping into the image's start
        {0xFFFFFFFF, 0, 0, 0},
    };
    // With no image loaded each of these reads gives 0, inside the image's range as well as past
    // it, so callers need not ask first whether one is present.
    for (const row &r : rows) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(pel_r8(r.at), 0u);
        EXPECT_EQ(pel_r16(r.at), 0u);
        EXPECT_EQ(pel_r32(r.at), 0u);
    }
    ASSERT_TRUE(pel_cart_install(img));
    for (const row &r : rows) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(pel_r8(r.at), r.r8);
        EXPECT_EQ(pel_r16(r.at), r.r16);
        EXPECT_EQ(pel_r32(r.at), r.r32);
    }
}

TEST_F(PelRom, RegionPicksTheTitleVariant) {
    // Indexed by the region number: 2 and 3 choose the variant, while 0, 1, 4 and 5 do not. No
    // image is installed, so the choice does not depend on one.
    const int want[] = {0, 0, 1, 1, 0, 0};
    for (int region = 0; region <= 5; region++) {
        pel_set_region(region);
        EXPECT_EQ(pel_title_pal(), want[region]) << region;
    }
}

} // namespace
