// Disc contents for the benchmarks that make discs: bytes that pack as a game's files do.
#pragma once

#include "tests/support/chd_writer.h"

#include <string>

namespace bench {

// Bytes that pack about as a game's files do: in runs of 2 KiB, copies of earlier bytes at
// short distances with a few literals between, tables of small numbers and words of text.
inline std::string packable_bytes(size_t n, u32 seed) {
    chdt_rng r{seed};
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        const u32 kind = r.next() % 4;
        const size_t end = s.size() + 2048 < n ? s.size() + 2048 : n;
        while (s.size() < end) {
            if (kind == 0 && s.size() > 64 && r.next() % 3) {
                const size_t back = 1 + r.next() % (s.size() < 4096 ? s.size() : 4096);
                for (u32 len = 4 + r.next() % 40; len && s.size() < end; len--)
                    s.push_back(s[s.size() - back]);
            } else if (kind == 1) {
                s.push_back(char(r.next() % 16));
            } else if (kind == 2) {
                static const char *const words[] = {"ring ", "act ", "zone ", "boss ", "door "};
                for (const char *w = words[r.next() % 5]; *w && s.size() < end; w++)
                    s.push_back(*w);
            } else {
                s.push_back(char(r.next() >> 13));
            }
        }
    }
    return s;
}

} // namespace bench
