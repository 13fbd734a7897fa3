// How large the random test corpora run: BV_CORPUS_SCALE (at least 1, default 1) times their
// CI size.
#pragma once

#include <cstdlib>

inline int test_corpus_scale() {
    const char *s = std::getenv("BV_CORPUS_SCALE");
    long v = s ? std::strtol(s, nullptr, 10) : 1;
    return v < 1 ? 1 : v > 1000000 ? 1000000 : int(v);
}
