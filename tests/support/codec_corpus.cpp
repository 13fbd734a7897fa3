// Test data for the stream decoders: sample inputs, exact-size buffers and fuzz seeds.
#include "tests/support/codec_corpus.h"
#include "tests/support/corpus_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace codec_corpus {

// Makes repeatable byte streams of several textures, damages copies of them, and holds or saves
// the results for decoder tests. All randomness comes from the caller's seed or rng, whose state
// advances with each draw, so adding, dropping or reordering a draw changes the data that follows.
// make picks a filler by kind, and the fillers append until n bytes are reached; damage then works
// on a copy and leaves the original stream usable for comparison.
u64 rng::next() {
    u64 z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

const char *kind_name(kind k) {
    static const char *const names[K_COUNT] = {"zero", "random",  "runs",
                                               "text", "sectors", "audio"};
    return k < K_COUNT ? names[k] : "?";
}

namespace {

void text(std::vector<u8> &v, size_t n, rng &r) {
    static const char *const words[] = {
        "the",   "disc",  "track", "sector", "frame", "hunk",   "data", "of",   "and",
        "read",  "map",   "zone",  "ring",   "boss",  "stage",  "to",   "a",    "in",
        "music", "level", "act",   "score",  "time",  "bonus!", "(c)",  "1995", "\n"};
    const size_t nw = sizeof(words) / sizeof(words[0]);
    while (v.size() < n) {
        // Words go in whole, so the text can run past n; make cuts it back.
        for (const char *c = words[r.below(u32(nw))]; *c; c++) v.push_back(u8(*c));
        v.push_back(' ');
    }
}

// Frames of a data track: sync, header, a mix of zero fill, tables and small counters.
void sectors(std::vector<u8> &v, size_t n, rng &r) {
    u32 lba = r.below(1000);
    while (v.size() < n) {
        u8 f[2352] = {};
        f[0] = 0;
        memset(f + 1, 0xFF, 10);
        // Minute, second and frame as plain binary at 75 frames a second: lba 999 gives 0, 13, 24.
        f[12] = u8(lba / 4500);
        f[13] = u8(lba / 75 % 60);
        f[14] = u8(lba % 75);
        f[15] = 1;
        u32 mode = r.below(4);
        for (u32 i = 16; i < 2064; i++) {
            if (mode == 0)
                f[i] = 0;
            else if (mode == 1)
                f[i] = u8(i * 7 + lba);
            else if (mode == 2)
                f[i] = r.below(8) ? f[i - 1 - r.below(12)] : u8(r.next());
            else
                f[i] = u8(r.next());
        }
        for (u32 i = 2064; i < 2352; i++) f[i] = u8(r.next());
        for (u32 i = 0; i < 2352 && v.size() < n; i++) v.push_back(f[i]);
        lba++;
    }
}

// 16-bit stereo samples of a few mixed tones with a little noise.
void audio(std::vector<u8> &v, size_t n, rng &r) {
    double f1 = 110 + r.below(400), f2 = 220 + r.below(900);
    for (u32 t = 0; v.size() < n; t++) {
        double x = 9000 * sin(t * f1 * 2 * M_PI / 44100) + 4000 * sin(t * f2 * 2 * M_PI / 44100);
        s32 s = s32(x) + s32(r.below(64)) - 32;
        // High byte first. The tones peak at 13000 and the noise adds -32 to 31, so a sample fits
        // 16 bits; an odd n ends on a high byte.
        v.push_back(u8(u32(s) >> 8));
        if (v.size() < n) v.push_back(u8(u32(s)));
    }
}

} // namespace

std::vector<u8> make(kind k, size_t n, u64 seed) {
    // Adding the kind gives the kinds different streams from the same seed.
    rng r{seed * 0x2545F4914F6CDD1Dull + u64(k)};
    std::vector<u8> v;
    v.reserve(n);
    switch (k) {
    case K_ZERO: v.assign(n, 0); break;
    case K_RANDOM:
        while (v.size() < n) v.push_back(u8(r.next()));
        break;
    case K_RUNS:
        while (v.size() < n) {
            u8 b = u8(r.below(4) ? r.below(4) : r.next());
            // Three runs in four are 1 to 8 bytes long, the rest 1 to 600.
            u32 len = 1 + r.below(r.below(4) ? 8 : 600);
            for (u32 i = 0; i < len && v.size() < n; i++) v.push_back(b);
        }
        break;
    case K_TEXT: text(v, n, r); break;
    case K_SECTORS: sectors(v, n, r); break;
    case K_AUDIO: audio(v, n, r); break;
    default: break;
    }
    // Trims text to n, and gives n zeros for a kind without a case.
    v.resize(n);
    return v;
}

std::vector<u8> damage(const std::vector<u8> &orig, rng &r, size_t keep) {
    std::vector<u8> s = orig;
    // With nothing beyond the kept bytes there is no position to damage, so the copy goes back
    // unchanged.
    if (s.size() <= keep) return s;
    // Reads the size at the time of the call, so positions stay valid while the insertions below
    // lengthen s.
    auto at = [&]() { return keep + r.below(u32(s.size() - keep)); };
    switch (r.below(5)) {
    case 0:
        for (u32 f = 1 + r.below(4); f-- > 0;) s[at()] ^= u8(1u << r.below(8));
        break;
    case 1: s[at()] = u8(r.next()); break;
    case 2: s.resize(at()); break;
    case 3: {
        size_t from = at(), len = 1 + r.below(16);
        // The end is clamped: from 95 in a stream of 100, a length of 16 removes 5 bytes.
        s.erase(s.begin() + long(from), s.begin() + long(std::min(s.size(), from + len)));
        break;
    }
    default:
        for (u32 j = 1 + r.below(3); j-- > 0;) s.insert(s.begin() + long(at()), u8(r.next()));
        break;
    }
    return s;
}

int scale() {
    return test_corpus_scale();
}

// malloc(0) may return null, so an empty buffer still asks for one byte while n stays 0.
exact_buf::exact_buf(size_t size) : p(static_cast<u8 *>(malloc(size ? size : 1)), free), n(size) {}

exact_buf::exact_buf(const std::vector<u8> &v) : exact_buf(v.size()) {
    if (n) memcpy(p.get(), v.data(), n);
}

void fuzz_seed(const char *target, const std::string &file, u32 out_len, const std::vector<u8> &s) {
    const char *dir = getenv("BV_FUZZ_CORPUS_DIR");
    if (!dir || !*dir) return;
    std::string d = std::string(dir) + "/" + target;
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    FILE *f = fopen((d + "/" + file).c_str(), "wb");
    if (!f) return;
    // An out_len of 2352 (0x930) is written as 30 09 00 00.
    u8 h[4] = {u8(out_len), u8(out_len >> 8), u8(out_len >> 16), u8(out_len >> 24)};
    fwrite(h, 1, 4, f);
    if (!s.empty()) fwrite(s.data(), 1, s.size(), f);
    fclose(f);
}

} // namespace codec_corpus
