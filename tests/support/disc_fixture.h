// Test discs: a folder of files written by the test, turned into a CHD by tools/mkdisc at test
// time (ISO 9660 data track with the console's disc header, optional audio tracks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct disc_fixture_file {
    std::string path;  // relative, "/" separated ("DATA/FILE.BIN")
    std::string bytes; // contents
};

// Writes the files under folder, making the folders they need; false on any failure.
bool disc_fixture_write_tree(const std::string &folder,
                             const std::vector<disc_fixture_file> &files);

// Runs the mkdisc script: "-o out", the extra arguments, then the source folder (left out
// when src is empty). Returns out, or "" with mkdisc's messages in *err when given. Unless
// font is set, "--no-font" is passed too, so the disc holds exactly the folder's files.
std::string disc_fixture_run(const std::string &mkdisc, const std::string &out,
                             const std::string &src, const std::vector<std::string> &args,
                             std::string *err = nullptr, bool font = false);

// n deterministic bytes made from seed.
std::string disc_fixture_bytes(size_t n, uint32_t seed);

// Reads count 2,048-byte blocks from block lba of an ISO image held in memory (user points at
// a std::vector<uint8_t>), zeros past its end; the blocks read. The form in which the ISO
// tree builder reads.
uint32_t disc_fixture_iso_read(void *user, uint32_t lba, uint32_t count, void *dst);

// Whether genisoimage, sox and chdman can all be run.
bool disc_fixture_have_tools();

// Runs the program with arguments in the working folder; its exit status (-1 when it never
// ran) with standard output in *out when given.
int disc_fixture_exec(const std::string &program, const std::vector<std::string> &args,
                      std::string *out = nullptr, int timeout_ms = 60000);

#ifdef BV_SOURCE_DIR
// The mkdisc script of this source tree.
inline std::string disc_fixture_mkdisc() {
    return BV_SOURCE_DIR "/tools/mkdisc";
}
// A disc made by this tree's mkdisc (see disc_fixture_run).
inline std::string disc_fixture_make(const std::string &out, const std::string &src,
                                     const std::vector<std::string> &args = {},
                                     std::string *err = nullptr, bool font = false) {
    return disc_fixture_run(disc_fixture_mkdisc(), out, src, args, err, font);
}
#endif
