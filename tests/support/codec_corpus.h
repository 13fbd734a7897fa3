// Test data for the stream decoders: deterministic sample inputs, exact-size heap buffers and
// the seed files the fuzz targets start from.
#pragma once

#include "host/types.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace codec_corpus {

// Deterministic generator (splitmix64).
struct rng {
    u64 s;
    u64 next();
    u32 below(u32 n) { return n ? u32(next() % n) : 0; }
};

enum kind { K_ZERO, K_RANDOM, K_RUNS, K_TEXT, K_SECTORS, K_AUDIO, K_COUNT };
const char *kind_name(kind k);
std::vector<u8> make(kind k, size_t n, u64 seed);

// A copy of a valid stream with random damage: flipped bits, a byte replaced, the end cut off,
// bytes removed or inserted. The first `keep` bytes are left alone.
std::vector<u8> damage(const std::vector<u8> &s, rng &r, size_t keep = 0);

// BV_CORPUS_SCALE (default 1): how many times the CI-sized corpora to run.
int scale();

// A heap block of exactly n bytes, so that AddressSanitizer catches a byte read or written
// past either end.
struct exact_buf {
    std::unique_ptr<u8, void (*)(void *)> p{nullptr, free};
    size_t n = 0;
    explicit exact_buf(size_t size);
    exact_buf(const std::vector<u8> &v);
    u8 *data() { return p.get(); }
};

// Writes one fuzz seed file <BV_FUZZ_CORPUS_DIR>/<target>/<file> when that variable is set:
// a 4-byte little-endian output length, then the stream.
void fuzz_seed(const char *target, const std::string &file, u32 out_len, const std::vector<u8> &s);

} // namespace codec_corpus
