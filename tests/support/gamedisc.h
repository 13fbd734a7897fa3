// Game test discs: made by tools/mkgamedisc (synthetic files in the game's formats) once per
// set of arguments and kept under the build folder, so every test program of a run, and every
// run until the makers change, shares one image.
#pragma once

#include <string>
#include <vector>

// The path of a disc made by mkgamedisc with these arguments (e.g. {"--release", "jp"}); made
// the first time and kept under cache_dir keyed by the arguments and both scripts' contents
// (and the contents of a file given to --vram, and of the files of a folder given to --act in
// place of its path). Parallel test programs wait for each other
// through a lock file. "" with the reason in *err when the tools are missing or the maker
// fails.
std::string gamedisc_path_in(const std::string &source_dir, const std::string &cache_dir,
                             const std::vector<std::string> &args, std::string *err);

// One file of the folder mkgamedisc writes ("PICTURES/TITLE.PIC"), read from its
// --folder-only output kept beside the discs; "" when it cannot be made or read.
std::string gamedisc_file_in(const std::string &source_dir, const std::string &cache_dir,
                             const std::string &path);

#if defined(BV_SOURCE_DIR) && defined(BV_BINARY_DIR)
inline std::string gamedisc_path(const std::vector<std::string> &args = {},
                                 std::string *err = nullptr) {
    return gamedisc_path_in(BV_SOURCE_DIR, BV_BINARY_DIR "/test-discs", args, err);
}
// One file of the default disc's folder ("PICTURES/TITLE.PIC", "DATA/VRAM.BIN").
inline std::string gamedisc_file(const std::string &path) {
    return gamedisc_file_in(BV_SOURCE_DIR, BV_BINARY_DIR "/test-discs", path);
}
#endif
