// Fuzz seeds from the tests: when BV_FUZZ_CORPUS_DIR is set (tools/fuzz.sh sets it while it runs
// the test programs a target's seed list names), inputs the tests make are kept as the target's
// first corpus, <BV_FUZZ_CORPUS_DIR>/<target>/<file>.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes the bytes as one seed of the target; nothing when the variable is not set or the
// seed is larger than max_bytes (seeds stay small so the fuzzer's first pass is quick).
void fuzz_seed_write(const char *target, const std::string &file, const void *data, size_t size,
                     size_t max_bytes = 65536);
void fuzz_seed_write(const char *target, const std::string &file,
                     const std::vector<unsigned char> &bytes, size_t max_bytes = 65536);
