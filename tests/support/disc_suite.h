// A test suite's own disc: a folder of files made into a CHD by mkdisc once for the suite, in
// a temporary folder that goes with the suite; tests skip when the tools are missing.
#pragma once

#include "disc/disc.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"

#include <string>
#include <vector>

struct disc_suite {
    chdt_tmpdir *dir = nullptr;
    std::string chd;     // the disc, "" when it could not be made
    std::string problem; // why not

    // Writes the files under a fresh folder's "src"; 0 (with the problem) when it cannot.
    int prepare(const std::vector<disc_fixture_file> &files) {
        if (!disc_fixture_have_tools()) {
            problem = "genisoimage, sox or chdman missing";
            return 0;
        }
        dir = new chdt_tmpdir;
        if (!disc_fixture_write_tree(dir->file("src"), files)) {
            problem = "cannot write the disc's files";
            return 0;
        }
        return 1;
    }
    // Makes "disc.chd" of "src" with the extra mkdisc arguments.
    void build(const std::vector<std::string> &args) {
        chd = disc_fixture_make(dir->file("disc.chd"), dir->file("src"), args, &problem);
    }
    // Both, for SetUpTestSuite.
    void make(const std::vector<disc_fixture_file> &files, const std::vector<std::string> &args) {
        if (prepare(files)) build(args);
    }
    // Closes the disc and removes the folder (TearDownTestSuite).
    void clear() {
        disc_close();
        delete dir;
        dir = nullptr;
    }
    // Opens the disc unless one is open; 1 when this suite's disc can be used.
    int open() {
        if (chd.empty()) return 0;
        return disc_image_path() || disc_open(chd.c_str());
    }
};

// The first lines of a test's SetUp: skips without a disc, fails when it does not open.
#define DISC_SUITE_SETUP(suite)                                                                    \
    do {                                                                                           \
        if ((suite).chd.empty()) GTEST_SKIP() << (suite).problem;                                  \
        ASSERT_EQ((suite).open(), 1);                                                              \
    } while (0)
