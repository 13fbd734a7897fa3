// Deflate decoder: against zlib on many inputs, hand-built streams for each fault, corruptions.
#include "disc/chd_codec.h"
#include "tests/support/codec_corpus.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace codec_corpus;

namespace {

typedef std::vector<u8> bytes;

bytes zdeflate(const bytes &src, int level, int strategy, int mem_level = 8) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, strategy), Z_OK);
    bytes out(deflateBound(&z, uLong(src.size())) + 16);
    z.next_in = const_cast<Bytef *>(src.data());
    z.avail_in = uInt(src.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's verdict: true when the stream ends properly after exactly out_len bytes.
bool zinflate(const u8 *in, size_t in_len, size_t out_len, bytes &out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out.assign(out_len + 1, 0);
    z.next_in = const_cast<Bytef *>(in);
    z.avail_in = uInt(in_len);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int r = inflate(&z, Z_FINISH);
    bool ok = r == Z_STREAM_END && z.total_out == out_len;
    inflateEnd(&z);
    out.resize(out_len);
    return ok;
}

// Decodes through exact-size heap copies of the input and the output.
int ours(const bytes &in, size_t out_len, bytes *got = nullptr) {
    exact_buf i(in), o(out_len);
    int r = chd_inflate(i.data(), u32(in.size()), o.data(), u32(out_len));
    if (got) got->assign(o.data(), o.data() + out_len);
    return r;
}

// Bytes with a steep frequency curve, so Huffman codes of 11 to 15 bits appear.
bytes skewed(size_t n, u64 seed) {
    rng r{seed};
    bytes v(n);
    for (auto &b : v) {
        u32 k = 0;
        while (k < 40 && (r.next() & 1)) k++;
        b = u8(k * 5 + 1);
    }
    return v;
}

struct level_cfg {
    const char *name;
    int level, strategy, mem_level;
};

const level_cfg k_levels[] = {
    {"stored", 0, Z_DEFAULT_STRATEGY, 8},
    {"fast", 1, Z_DEFAULT_STRATEGY, 8},
    {"default", 6, Z_DEFAULT_STRATEGY, 8},
    {"best", 9, Z_DEFAULT_STRATEGY, 9},
    {"fixed", 6, Z_FIXED, 8},
    {"huffman", 6, Z_HUFFMAN_ONLY, 8},
    {"rle", 6, Z_RLE, 8},
    {"filtered", 9, Z_FILTERED, 1},
};

TEST(Inflate, MatchesZlibOnEveryKindSizeAndLevel) {
    const size_t sizes[] = {0, 1, 2, 17, 300, 2352, 19584};
    for (int k = 0; k < K_COUNT; k++) {
        for (size_t n : sizes) {
            bytes src = make(kind(k), n, n + 7);
            for (const level_cfg &c : k_levels) {
                bytes z = zdeflate(src, c.level, c.strategy, c.mem_level);
                bytes got;
                SCOPED_TRACE(std::string(kind_name(kind(k))) + " " + std::to_string(n) + " " +
                             c.name);
                ASSERT_EQ(ours(z, n, &got), 1);
                ASSERT_EQ(got, src);
                if (n >= 300)
                    fuzz_seed("inflate",
                              std::string(kind_name(kind(k))) + "-" + std::to_string(n) + "-" +
                                  c.name,
                              u32(n), z);
            }
        }
    }
}

TEST(Inflate, DecodesLongCodesAndLargeStreams) {
    struct {
        const char *name;
        bytes src;
        int level, strategy;
    } cases[] = {
        {"skewed", skewed(300000, 1), 9, Z_HUFFMAN_ONLY},
        {"skewed-lz", skewed(300000, 2), 6, Z_DEFAULT_STRATEGY},
        {"sectors", make(K_SECTORS, 4u << 20, 3), 6, Z_DEFAULT_STRATEGY},
        {"text", make(K_TEXT, 3u << 20, 4), 1, Z_DEFAULT_STRATEGY},
        {"audio", make(K_AUDIO, 2u << 20, 5), 9, Z_DEFAULT_STRATEGY},
        {"random", make(K_RANDOM, 1u << 20, 6), 6, Z_DEFAULT_STRATEGY},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes z = zdeflate(c.src, c.level, c.strategy);
        bytes got;
        ASSERT_EQ(ours(z, c.src.size(), &got), 1);
        ASSERT_TRUE(got == c.src);
    }
}

TEST(Inflate, WrongExpectedLengthFails) {
    for (int k = 0; k < K_COUNT; k++) {
        bytes src = make(kind(k), 19584, 11);
        for (const level_cfg &c : k_levels) {
            bytes z = zdeflate(src, c.level, c.strategy, c.mem_level);
            SCOPED_TRACE(std::string(kind_name(kind(k))) + " " + c.name);
            EXPECT_EQ(ours(z, src.size() - 1), 0);
            EXPECT_EQ(ours(z, src.size() + 1), 0);
            EXPECT_EQ(ours(z, 0), 0);
        }
    }
}

// Every prefix of a stream is cut short inside its final block and must fail.
TEST(Inflate, EveryTruncationFails) {
    for (const level_cfg &c : k_levels) {
        bytes src = make(K_TEXT, 3000, 5);
        bytes z = zdeflate(src, c.level, c.strategy, c.mem_level);
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut < z.size(); cut++) {
            bytes t(z.begin(), z.begin() + long(cut));
            ASSERT_EQ(ours(t, src.size()), 0) << "cut at " << cut << " of " << z.size();
        }
    }
}

// LSB-first bit writer for hand-built streams.
struct bitw {
    bytes b;
    u64 acc = 0;
    u32 n = 0;
    void put(u32 v, u32 bits) {
        acc |= u64(v) << n;
        n += bits;
        while (n >= 8) {
            b.push_back(u8(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    void code(u32 c, u32 len) { // Huffman codes go most significant bit first
        for (u32 i = len; i-- > 0;) put((c >> i) & 1, 1);
    }
    bytes done() {
        bytes r = b;
        if (n) r.push_back(u8(acc));
        return r;
    }
};

std::vector<u32> canonical(const std::vector<u8> &lens) {
    u32 count[16] = {}, next[16] = {};
    for (u8 l : lens) count[l]++;
    count[0] = 0;
    u32 c = 0;
    for (u32 l = 1; l < 16; l++) {
        c = (c + count[l - 1]) << 1;
        next[l] = c;
    }
    std::vector<u32> codes(lens.size());
    for (size_t i = 0; i < lens.size(); i++)
        if (lens[i]) codes[i] = next[lens[i]]++;
    return codes;
}

// A symbol of a hand-built block: a literal/length code (with extra bits) and, for lengths,
// a distance code (with extra bits).
struct tok {
    u32 sym, extra = 0, extra_bits = 0;
    s32 dsym = -1;
    u32 dextra = 0, dextra_bits = 0;
};

void fixed_codes(std::vector<u8> &ll, std::vector<u8> &dl) {
    ll.assign(288, 8);
    for (u32 i = 144; i < 256; i++) ll[i] = 9;
    for (u32 i = 256; i < 280; i++) ll[i] = 7;
    dl.assign(32, 5);
}

void put_tokens(bitw &w, const std::vector<u8> &ll, const std::vector<u8> &dl,
                const std::vector<tok> &toks) {
    std::vector<u32> lc = canonical(ll), dc = canonical(dl);
    for (const tok &t : toks) {
        w.code(lc[t.sym], ll[t.sym]);
        w.put(t.extra, t.extra_bits);
        if (t.dsym >= 0) {
            w.code(dc[u32(t.dsym)], dl[u32(t.dsym)]);
            w.put(t.dextra, t.dextra_bits);
        }
    }
}

bytes fixed_block(const std::vector<tok> &toks, bool final = true) {
    bitw w;
    w.put(final, 1);
    w.put(1, 2);
    std::vector<u8> ll, dl;
    fixed_codes(ll, dl);
    put_tokens(w, ll, dl, toks);
    return w.done();
}

// A dynamic block; the lengths are sent with a code-length code of sixteen 4-bit codes
// (lengths 0-15, no repeats) unless raw code-length symbols are given.
bytes dynamic_block(const std::vector<u8> &ll, const std::vector<u8> &dl,
                    const std::vector<tok> &toks, const std::vector<tok> *clsyms = nullptr,
                    u32 hlit_field = ~0u, u32 hdist_field = ~0u) {
    bitw w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(hlit_field != ~0u ? hlit_field : u32(ll.size() - 257), 5);
    w.put(hdist_field != ~0u ? hdist_field : u32(dl.size() - 1), 5);
    w.put(19 - 4, 4);
    static const u8 order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<u8> cl(19, 4);
    cl[16] = cl[17] = cl[18] = 0;
    if (clsyms) cl.assign(19, 5); // 19 codes of 5 bits: incomplete but valid
    for (u32 i = 0; i < 19; i++) w.put(cl[order[i]], 3);
    std::vector<u32> cc = canonical(cl);
    if (clsyms) {
        for (const tok &t : *clsyms) {
            w.code(cc[t.sym], cl[t.sym]);
            w.put(t.extra, t.extra_bits);
        }
    } else {
        for (u8 l : ll) w.code(cc[l], cl[l]);
        for (u8 l : dl) w.code(cc[l], cl[l]);
    }
    put_tokens(w, ll, dl, toks);
    return w.done();
}

tok lit(u32 c) {
    return tok{c};
}
tok eob() {
    return tok{256};
}

struct edge_case {
    const char *name;
    bytes stream;
    u32 out_len;
    int result;
    std::string expect; // checked when the result is 1
};

std::vector<edge_case> edge_cases() {
    std::vector<edge_case> v;
    const bytes stored_empty = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    v.push_back({"stored empty final block, nothing expected", stored_empty, 0, 1, ""});
    v.push_back({"stored empty final block, one byte expected", stored_empty, 1, 0, ""});
    v.push_back({"stored block with LEN and NLEN not matching",
                 {0x01, 3, 0, 0xFC, 0xFE, 1, 2, 3},
                 3,
                 0,
                 ""});
    v.push_back(
        {"stored block longer than the input", {0x01, 4, 0, 0xFB, 0xFF, 1, 2, 3}, 4, 0, ""});
    v.push_back(
        {"stored block longer than the output", {0x01, 3, 0, 0xFC, 0xFF, 1, 2, 3}, 2, 0, ""});
    v.push_back({"stored block", {0x01, 3, 0, 0xFC, 0xFF, 'a', 'b', 'c'}, 3, 1, "abc"});
    v.push_back({"stored header cut short", {0x01, 3, 0, 0xFC}, 0, 0, ""});
    v.push_back({"block type 3", {0x07, 0, 0, 0}, 0, 0, ""});

    // Length 258 is symbol 285 with no extra bits; distance 1 is distance symbol 0.
    tok run258{285, 0, 0, 0, 0, 0};
    v.push_back({"distance 1, length 258 after one literal", fixed_block({lit('A'), run258, eob()}),
                 259, 1, std::string(259, 'A')});
    v.push_back(
        {"match longer than the room left", fixed_block({lit('A'), run258, eob()}), 258, 0, ""});
    v.push_back({"stream ends one byte early", fixed_block({lit('A'), run258, eob()}), 260, 0, ""});
    tok len3d2{257, 0, 0, 1, 0, 0};
    v.push_back({"distance past the first byte", fixed_block({lit('A'), len3d2, eob()}), 4, 0, ""});
    v.push_back(
        {"literal with the output full", fixed_block({lit('A'), lit('B'), eob()}), 1, 0, ""});
    v.push_back({"literal/length symbol 286", fixed_block({lit('A'), tok{286}, eob()}), 4, 0, ""});
    v.push_back({"literal/length symbol 287", fixed_block({lit('A'), tok{287}, eob()}), 4, 0, ""});
    v.push_back(
        {"distance symbol 30", fixed_block({lit('A'), tok{257, 0, 0, 30}, eob()}), 4, 0, ""});
    v.push_back(
        {"distance symbol 31", fixed_block({lit('A'), tok{257, 0, 0, 31}, eob()}), 4, 0, ""});
    // Two fixed blocks in a row, the second starting mid-byte; it copies length 10 from
    // distance 6 (symbol 4 and one extra bit) across the block boundary.
    {
        bitw w;
        std::vector<u8> ll, dl;
        fixed_codes(ll, dl);
        w.put(0, 1);
        w.put(1, 2);
        put_tokens(w, ll, dl, {lit('x'), lit('y'), lit('z'), eob()});
        w.put(1, 1);
        w.put(1, 2);
        put_tokens(w, ll, dl, {lit('1'), lit('2'), lit('3'), tok{264, 0, 0, 4, 1, 1}, eob()});
        v.push_back({"two fixed blocks", w.done(), 16, 1, "xyz123xyz123xyz1"});
    }
    // "A stream cut short inside its final end-of-block code": the 7-bit end code is all zero
    // bits, so the zeros read past the end would complete it.
    {
        bytes s = fixed_block({lit('A'), eob()});
        EXPECT_EQ(s.size(), 3u);
        v.push_back({"literal and end code", s, 1, 1, "A"});
        bytes cut(s.begin(), s.end() - 1);
        v.push_back({"cut inside the final end code", cut, 1, 0, ""});
    }

    // Dynamic blocks. A complete literal/length code: 'a' 'b' 256 257 of 2 bits each.
    std::vector<u8> ll(258, 0);
    ll['a'] = ll['b'] = ll[256] = ll[257] = 2;
    std::vector<u8> one_dist = {1}; // a single distance code of length 1: incomplete
    tok m3d1{257, 0, 0, 0, 0, 0};
    v.push_back({"single distance code of length 1",
                 dynamic_block(ll, one_dist, {lit('a'), lit('b'), m3d1, eob()}), 5, 1, "abbbb"});
    {
        // The only distance code is "0"; the pattern "1" is covered by no code.
        bytes s = dynamic_block(ll, one_dist, {lit('a'), m3d1, eob()});
        bitw w;
        w.put(1, 1);
        w.put(2, 2);
        w.put(1, 5);
        w.put(0, 5);
        w.put(15, 4);
        static const u8 order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::vector<u8> cl(19, 4);
        cl[16] = cl[17] = cl[18] = 0;
        for (u32 i = 0; i < 19; i++) w.put(cl[order[i]], 3);
        std::vector<u32> cc = canonical(cl);
        for (u8 l : ll) w.code(cc[l], cl[l]);
        w.code(cc[1], cl[1]);
        std::vector<u32> lc = canonical(ll);
        w.code(lc['a'], 2);
        w.code(lc[257], 2);
        w.put(1, 1); // distance pattern no code covers
        w.code(lc[256], 2);
        v.push_back({"distance pattern outside an incomplete code", w.done(), 4, 0, ""});
        v.push_back({"same stream with the covered pattern", s, 4, 1, "aaaa"});
    }
    {
        std::vector<u8> inc = ll;
        inc[257] = 0; // 'a' 'b' 256 of 2 bits: one pattern is left without a code
        v.push_back({"incomplete literal/length code decodes its codes",
                     dynamic_block(inc, {1}, {lit('a'), lit('b'), eob()}), 2, 1, "ab"});
    }
    {
        std::vector<u8> over = ll;
        over['c'] = 2; // five 2-bit codes: over-subscribed
        v.push_back({"over-subscribed literal/length code",
                     dynamic_block(over, one_dist, {lit('a'), eob()}), 1, 0, ""});
        std::vector<u8> overd = {1, 1, 1};
        v.push_back({"over-subscribed distance code", dynamic_block(ll, overd, {lit('a'), eob()}),
                     1, 0, ""});
    }
    {
        std::vector<u8> no_eob(258, 0);
        no_eob['a'] = no_eob['b'] = no_eob[257] = 2;
        no_eob['c'] = 2;
        v.push_back({"end-of-block code without a length",
                     dynamic_block(no_eob, one_dist, {lit('a')}), 1, 0, ""});
    }
    {
        // Code-length symbols sent raw: 16 first (nothing to repeat).
        std::vector<tok> cls = {tok{16, 0, 2}};
        v.push_back({"repeat code 16 with no previous length",
                     dynamic_block(ll, one_dist, {}, &cls), 1, 0, ""});
        // 18 with 138 zeros twice = 276, then 17 with 10 zeros passes 259 entries.
        std::vector<tok> past = {tok{18, 127, 7}, tok{18, 127, 7}, tok{17, 7, 3}};
        v.push_back({"repeat past the end of the lengths", dynamic_block(ll, one_dist, {}, &past),
                     1, 0, ""});
    }
    v.push_back({"HLIT of 287 codes", dynamic_block(ll, one_dist, {eob()}, nullptr, 30), 0, 0, ""});
    v.push_back(
        {"HDIST of 31 codes", dynamic_block(ll, one_dist, {eob()}, nullptr, ~0u, 30), 0, 0, ""});
    {
        // Lengths 1..14 for 'A'..'N', 15 for 'O' and for the end code: a complete code whose
        // longest codes need the second-level tables.
        std::vector<u8> deep(257, 0);
        for (u32 i = 0; i < 14; i++) deep['A' + i] = u8(i + 1);
        deep['O'] = 15;
        deep[256] = 15;
        std::vector<tok> t;
        std::string want = "ONMLKJIHGFEDCBAOOKLA";
        for (char c : want) t.push_back(lit(u8(c)));
        t.push_back(eob());
        v.push_back(
            {"codes of 1 to 15 bits", dynamic_block(deep, one_dist, t), u32(want.size()), 1, want});
    }
    return v;
}

TEST(Inflate, HandBuiltStreams) {
    std::vector<edge_case> cases = edge_cases();
    for (size_t i = 0; i < cases.size(); i++) {
        const edge_case &c = cases[i];
        SCOPED_TRACE(c.name);
        bytes got;
        ASSERT_EQ(ours(c.stream, c.out_len, &got), c.result);
        if (c.result) {
            EXPECT_EQ(std::string(got.begin(), got.end()), c.expect);
            // zlib agrees wherever the code is complete.
            bytes zref;
            if (zinflate(c.stream.data(), c.stream.size(), c.out_len, zref)) {
                EXPECT_EQ(zref, got);
            }
        }
        fuzz_seed("inflate", "edge-" + std::to_string(i), c.out_len, c.stream);
    }
}

// Random damage to valid streams: the decoder reads and writes only inside its buffers (the
// sanitizer build proves it), and wherever zlib accepts the damaged stream it gives the same
// bytes.
TEST(Inflate, CorruptedStreamsStayInsideTheirBuffers) {
    rng r{99};
    const int rounds = 600 * scale();
    std::vector<std::pair<bytes, size_t>> base;
    for (int k = 0; k < K_COUNT; k++) {
        for (const level_cfg &c : k_levels) {
            bytes src = make(kind(k), k == K_ZERO ? 5000 : 19584 / 4, u64(k));
            base.push_back({zdeflate(src, c.level, c.strategy, c.mem_level), src.size()});
        }
    }
    int accepted = 0;
    for (int i = 0; i < rounds; i++) {
        const auto &[orig, n] = base[r.below(u32(base.size()))];
        bytes s = damage(orig, r);
        size_t want = r.below(8) ? n : n + r.below(64) - 32;
        bytes got, ref;
        int ok = ours(s, want, &got);
        accepted += ok;
        if (zinflate(s.data(), s.size(), want, ref)) {
            ASSERT_EQ(ok, 1) << "round " << i;
            ASSERT_EQ(got, ref) << "round " << i;
        }
    }
    EXPECT_LT(accepted, rounds);
}

} // namespace
