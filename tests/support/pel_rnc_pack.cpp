// Test-side RNC packer (see pel_rnc_pack.h).
#include "tests/support/pel_rnc_pack.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs bytes into RNC method 1 or 2 data and wraps the result in a block or stream header. Both
// packers first run tokenize, which cuts the input into literal runs, each followed by a match,
// and ends the list with a token of length 0. Method 1 then groups tokens into chunks, counting a
// chunk's values to build its three Huffman tables before writing any of them; method 2 writes
// each token at once with fixed codes. In both, bits and whole bytes share one output, so the bit
// writers reserve a place for bits and fill it in after later bytes have been appended.
struct token {
    uint32_t lit_at, lit_len; // literal bytes before the match
    uint32_t dist, len;       // the match; len 0 for the closing literals
};

// Greedy matching with hash chains over 3 bytes and the latest position of each byte pair.
std::vector<token> tokenize(const rnc_bytes &in, uint32_t max_dist, uint32_t max_len,
                            uint32_t pair_dist, bool matches) {
    std::vector<token> out;
    const uint32_t n = uint32_t(in.size());
    std::vector<int32_t> head(1 << 16, -1), prev(n, -1), pair(1 << 16, -1);
    // Different triples can share a hash, so a chain hit proves nothing: the search compares the
    // bytes themselves and drops results shorter than 3.
    auto h3 = [&](uint32_t i) {
        return ((in[i] << 8) ^ (in[i + 1] << 4) ^ in[i + 2] ^ (in[i] >> 3)) & 0xFFFF;
    };
    uint32_t lit_at = 0;
    // Must run once for each position in rising order, matched bytes included, so that chains lead
    // from the newest position to older ones.
    auto note = [&](uint32_t i) {
        if (i + 2 < n) {
            uint32_t h = h3(i);
            prev[i] = head[h];
            head[h] = int32_t(i);
        }
        if (i + 1 < n) pair[(in[i] << 8) | in[i + 1]] = int32_t(i);
    };
    uint32_t i = 0;
    while (i < n) {
        uint32_t best = 0, best_d = 0;
        if (matches && i + 2 < n) {
            int chain = 48;
            // The search runs before position i is noted, so a distance is at least 1. Distances
            // grow along the chain, which lets the first one over max_dist end it. A match may run
            // past i into its own output: in "aaaa", position 1 matches position 0 with length 3.
            for (int32_t c = head[h3(i)]; c >= 0 && chain-- > 0; c = prev[c]) {
                uint32_t d = i - uint32_t(c);
                if (d > max_dist) break;
                uint32_t l = 0;
                while (l < max_len && i + l < n && in[c + l] == in[i + l]) l++;
                // The strict comparison keeps the nearest of equally long matches.
                if (l > best) best = l, best_d = d;
            }
        }
        if (best < 3) best = 0; // a pair match is only taken at a near distance
        if (matches && best < 3 && i + 1 < n) {
            // The key is the two bytes themselves, so a hit needs no comparison.
            int32_t c = pair[(in[i] << 8) | in[i + 1]];
            if (c >= 0 && i - uint32_t(c) <= pair_dist) best = 2, best_d = i - uint32_t(c);
        }
        if (best >= 2) {
            out.push_back({lit_at, i - lit_at, best_d, best});
            for (uint32_t k = 0; k < best; k++) note(i + k);
            i += best;
            lit_at = i;
        } else {
            note(i);
            i++;
        }
    }
    // The closing token is pushed even when no literals are left, so empty input still gives one
    // token, which the method 1 loop relies on.
    out.push_back({lit_at, n - lit_at, 0, 0});
    return out;
}

// ---- method 1 ---------------------------------------------------------------------------

struct bitw1 {
    rnc_bytes out;
    size_t word_at = 0;
    // Starting at 16 makes the first bit open a word. The word keeps its place while literals go
    // in behind it: after two bits and one literal, the third bit still lands in byte 0 and the
    // literal is byte 2.
    int used = 16; // bits of the open word; 16: none open
    void bit(uint32_t b) {
        if (used == 16) {
            word_at = out.size();
            out.push_back(0);
            out.push_back(0);
            used = 0;
        }
        if (b) out[word_at + size_t(used / 8)] |= uint8_t(1u << (used % 8));
        used++;
    }
    void num(uint32_t v, int k) { // lowest bit first
        for (int i = 0; i < k; i++) bit((v >> i) & 1);
    }
    // Literal bytes lie after the open word (or the last full one) in the stream.
    void bytes(const uint8_t *p, size_t n) { out.insert(out.end(), p, p + n); }
};

// The symbol is the value's bit length: 0 and 1 stand for themselves, 2 and 3 give 2, 4 to 7 give
// 3. Values must stay below 2^30, since the tables hold symbols 0 to 30.
int sym_of(uint32_t v) {
    int s = 0;
    while (v >> s) s++;
    return v < 2 ? int(v) : s;
}

struct table1 {
    int n = 0;
    int len[31] = {};
    uint32_t code[31] = {}; // canonical, first bit highest
};

// Huffman lengths (at most 15) from the symbols' counts, then canonical codes.
table1 make_table(const std::vector<uint32_t> &values) {
    table1 t;
    std::vector<uint64_t> freq(31, 0);
    for (uint32_t v : values) freq[size_t(sym_of(v))]++;
    for (int s = 0; s < 31; s++)
        if (freq[size_t(s)]) t.n = s + 1;
    std::vector<int> used;
    for (int s = 0; s < t.n; s++)
        if (freq[size_t(s)]) used.push_back(s);
    // A lone symbol would get depth 0 from the merging and so no code at all; it is given one bit.
    if (used.size() == 1) t.len[used[0]] = 1;
    for (;;) {
        if (used.size() < 2) break;
        // Merge the two lightest groups until one is left; each merge deepens its members.
        std::vector<std::pair<uint64_t, std::vector<int>>> g;
        for (int s : used) g.push_back({freq[size_t(s)], {s}});
        int depth[31] = {};
        while (g.size() > 1) {
            std::sort(g.begin(), g.end(), [](auto &a, auto &b) { return a.first > b.first; });
            auto a = g.back();
            g.pop_back();
            auto b = g.back();
            g.pop_back();
            for (int s : a.second) depth[s]++;
            for (int s : b.second) depth[s]++;
            a.second.insert(a.second.end(), b.second.begin(), b.second.end());
            g.push_back({a.first + b.first, a.second});
        }
        int longest = 0;
        for (int s : used) longest = std::max(longest, depth[s]);
        if (longest <= 15) {
            for (int s : used) t.len[s] = depth[s];
            break;
        }
        // Lengths are stored in 4 bits, so a deeper tree is rebuilt from flattened counts. Halving
        // draws the counts together until each is 1 or 2, which cannot give a tree that deep, so
        // the loop ends.
        for (int s : used) freq[size_t(s)] = freq[size_t(s)] / 2 + 1;
    }
    // Codes rise by length, then by symbol, so the lengths alone are enough to rebuild them.
    // Lengths 1, 2, 2 for symbols 0, 1, 2 give 0, 10, 11.
    uint32_t code = 0;
    for (int l = 1; l <= 15; l++) {
        for (int s = 0; s < t.n; s++)
            if (t.len[s] == l) t.code[s] = code++;
        code <<= 1;
    }
    return t;
}

void put_table(bitw1 *w, const table1 &t) {
    w->num(uint32_t(t.n), 5);
    for (int s = 0; s < t.n; s++) w->num(uint32_t(t.len[s]), 4);
}

// The symbol's code goes out highest bit first, then the bits below the value's top bit, lowest
// first. For 13 that is symbol 4 and then 13 - 8 = 5 in three bits. The table must have been made
// from a list holding a value of the same symbol; otherwise the length is 0 and the code is lost.
void put_value(bitw1 *w, const table1 &t, uint32_t v) {
    int s = sym_of(v);
    for (int b = t.len[s] - 1; b >= 0; b--) w->bit((t.code[s] >> b) & 1);
    if (s >= 2) w->num(v - (1u << (s - 1)), s - 1);
}

// ---- method 2 ---------------------------------------------------------------------------

struct bitw2 {
    rnc_bytes out{0};
    size_t bit_at = 0;
    int used = 2; // the first bit byte's two top bits are not codes
    void bit(uint32_t b) {
        // A new bit byte is placed only when a bit needs it, behind the bytes written so far; bits
        // fill it from the top down.
        if (used == 8) {
            bit_at = out.size();
            out.push_back(0);
            used = 0;
        }
        if (b) out[bit_at] |= uint8_t(0x80 >> used);
        used++;
    }
    void bits(const char *s) {
        for (; *s; s++) bit(*s == '1');
    }
    void byte(uint32_t v) { out.push_back(uint8_t(v)); }
};

// Takes offsets 1 to 4096: a prefix code for the high part of off - 1, then its low byte. Offset
// 1500 gives 1499 = 0x5DB, so high is 5, the bits are 10111 and the byte is 0xDB. In the two
// longest forms the fifth bit tells 4 to 7 (1) from 8 to 15 (0).
void put_offset2(bitw2 *w, uint32_t off) {
    uint32_t high = (off - 1) >> 8;
    if (high == 0) {
        w->bit(0);
    } else if (high == 1) {
        w->bits("110");
    } else if (high <= 3) {
        w->bits("100");
        w->bit(high - 2);
    } else if (high <= 7) {
        w->bit(1);
        w->bit((high - 4) >> 1);
        w->bit(1);
        w->bit((high - 4) & 1);
        w->bit(1);
    } else {
        uint32_t mid = (high >> 1) - 4;
        w->bit(1);
        w->bit(mid >> 1);
        w->bit(1);
        w->bit(mid & 1);
        w->bit(0);
        w->bit(high & 1);
    }
    w->byte((off - 1) & 0xFF);
}

void put_literals2(bitw2 *w, const uint8_t *p, uint32_t n, uint32_t *codes, const rnc_pack_opts &o);

void code_done(bitw2 *w, uint32_t *codes, const rnc_pack_opts &o) {
    // The marker is the long match code with length byte 0, which put_match2 never writes since
    // its smallest is 9 - 8 = 1. The 1 bit after it means go on, where the final marker has 0. The
    // zero test also keeps the modulo from dividing by zero.
    if (o.go_on_every && ++*codes % o.go_on_every == 0) {
        w->bits("1111");
        w->byte(0);
        w->bit(1);
    }
}

void put_literals2(bitw2 *w, const uint8_t *p, uint32_t n, uint32_t *codes,
                   const rnc_pack_opts &o) {
    while (n >= 12) {
        // Runs are multiples of 4 from 12 to 72, so that run / 4 - 3 fits four bits. 30 literals
        // become a run of 28 with value 4 and two single ones.
        uint32_t run = std::min<uint32_t>(72, n / 4 * 4);
        uint32_t v = run / 4 - 3;
        w->bits("10111");
        for (int b = 3; b >= 0; b--) w->bit((v >> b) & 1);
        w->out.insert(w->out.end(), p, p + run);
        p += run;
        n -= run;
        code_done(w, codes, o);
    }
    for (; n > 0; n--, p++) {
        w->bit(0);
        w->byte(*p);
        code_done(w, codes, o);
    }
}

// Length 2 has a one-byte offset, so off must be at most 256, the pair distance rnc_pack2 asks
// for. Lengths from 9 store len - 8 in a byte, which sets the limit of 263.
void put_match2(bitw2 *w, uint32_t len, uint32_t off) {
    switch (len) {
    case 2:
        w->bits("110");
        w->byte(off - 1);
        return;
    case 3: w->bits("1110"); break;
    case 4: w->bits("1000"); break;
    case 5: w->bits("1010"); break;
    case 6: w->bits("10010"); break;
    case 7: w->bits("10011"); break;
    case 8: w->bits("10110"); break;
    default:
        w->bits("1111");
        w->byte(len - 8);
        break;
    }
    put_offset2(w, off);
}

void put_be32(rnc_bytes *b, uint32_t v) {
    for (int i = 3; i >= 0; i--) b->push_back(uint8_t(v >> (8 * i)));
}
void put_be16(rnc_bytes *b, uint32_t v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}

} // namespace

rnc_bytes rnc_pack1(const rnc_bytes &in, const rnc_pack_opts &o) {
    std::vector<token> toks = tokenize(in, 32768, 4096, 65536, o.matches);
    bitw1 w;
    w.num(0, 2);
    // The step count is a 16-bit field. At least 2 steps are needed because one is the closing
    // run: with 1, a chunk would take no match and the loop would not advance.
    uint32_t max_steps = std::max<uint32_t>(2, std::min<uint32_t>(o.max_steps, 65535));
    // Each chunk: up to max_steps - 1 literal runs with matches, then a literal run alone.
    size_t next = 0;
    while (next < toks.size()) {
        size_t pairs = 0;
        while (next + pairs < toks.size() && toks[next + pairs].len && pairs + 1 < max_steps)
            pairs++;
        // True when the closing token comes right after the pairs and can serve as the chunk's
        // lone run. Otherwise that run is an empty one: with max_steps 3 and four matches, the
        // first chunk holds two matches and a run of 0, the second the other two and the closing
        // literals.
        bool last = next + pairs < toks.size() && toks[next + pairs].len == 0;
        std::vector<uint32_t> lits, dists, lens;
        for (size_t k = 0; k < pairs; k++) {
            lits.push_back(toks[next + k].lit_len);
            dists.push_back(toks[next + k].dist - 1);
            lens.push_back(toks[next + k].len - 2);
        }
        lits.push_back(last ? toks[next + pairs].lit_len : 0);
        // The lists must hold exactly the values written below, or a symbol could lack a code.
        table1 tl = make_table(lits), td = make_table(dists), tm = make_table(lens);
        put_table(&w, tl);
        put_table(&w, td);
        put_table(&w, tm);
        w.num(uint32_t(pairs + 1), 16);
        for (size_t k = 0; k <= pairs; k++) {
            const token *t = k < pairs || last ? &toks[next + k] : nullptr;
            uint32_t run = t ? t->lit_len : 0;
            put_value(&w, tl, run);
            if (run) w.bytes(in.data() + t->lit_at, run);
            if (k == pairs) break;
            put_value(&w, td, t->dist - 1);
            put_value(&w, tm, t->len - 2);
        }
        next += pairs + (last ? 1 : 0);
        if (last && in.empty()) break;
    }
    return w.out;
}

// The limits passed to tokenize are those of the codes: offsets to 4096, lengths to 263, pairs
// within 256.
rnc_bytes rnc_pack2(const rnc_bytes &in, const rnc_pack_opts &o) {
    std::vector<token> toks = tokenize(in, 4096, 263, 256, o.matches);
    bitw2 w;
    uint32_t codes = 0;
    for (const token &t : toks) {
        put_literals2(&w, in.data() + t.lit_at, t.lit_len, &codes, o);
        if (t.len) {
            put_match2(&w, t.len, t.dist);
            code_done(&w, &codes, o);
        }
    }
    w.bits("1111");
    w.byte(0);
    w.bit(0);
    return w.out;
}

// Starts from 0 and takes each byte lowest bit first, so no bytes give 0 and the single byte 0x01
// gives 0xC0C1.
uint16_t rnc_crc_ref(const uint8_t *p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// Size and CRC of the unpacked data are stored as passed, without a check against packed; the
// packed size and CRC are computed here.
rnc_bytes rnc_block_of(int method, uint32_t unpacked, uint16_t crc, const rnc_bytes &packed) {
    rnc_bytes b = {'R', 'N', 'C', uint8_t(method)};
    put_be32(&b, unpacked);
    put_be32(&b, uint32_t(packed.size()));
    put_be16(&b, crc);
    put_be16(&b, rnc_crc_ref(packed.data(), packed.size()));
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

rnc_bytes rnc_block(int method, const rnc_bytes &in, const rnc_pack_opts &o) {
    return rnc_block_of(method, uint32_t(in.size()), rnc_crc_ref(in.data(), in.size()),
                        method == 1 ? rnc_pack1(in, o) : rnc_pack2(in, o));
}

// The packed data starts at byte 10; the CRC of the packed data and two zeros fill the four unread
// bytes.
rnc_bytes rnc2_stream_of(uint16_t crc, const rnc_bytes &packed) {
    rnc_bytes b;
    put_be32(&b, uint32_t(packed.size()));
    put_be16(&b, crc);
    put_be16(&b, rnc_crc_ref(packed.data(), packed.size()));
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

rnc_bytes rnc2_stream(const rnc_bytes &in, const rnc_pack_opts &o) {
    return rnc2_stream_of(rnc_crc_ref(in.data(), in.size()), rnc_pack2(in, o));
}
