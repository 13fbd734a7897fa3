// Decode throughput of the CHD stream decoders beside zlib, liblzma and libzstd in the same run
// ("speed_ratio": our speed over the library's).
#include "disc/chd_codec.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Builds repeatable disc-like buffers, packs them with zlib, liblzma or libzstd, then unpacks them
// with both our decoders and the library's. Each benchmark goes through bm_codec: make_sample
// seeds the shared generator and pairs raw data with its packed form, both decoders must reproduce
// every buffer, and only then does timing start. Packing and checking stay outside the timed loop.
// Our decoders and the references keep their working state in ours_state and refs for the whole of
// one bm_codec call.
typedef std::vector<u8> bytes;
constexpr u32 HUNK = 19584; // 8 frames of 2,448 bytes

// Shared by everything that draws random data. make_sample resets it, so a sample's contents
// depend on the seed and on the order of draws; an extra draw anywhere changes all data after it.
u64 s_seed = 1;
// SplitMix64: the state advances by a fixed odd step and the mixed copy is returned, so any seed,
// zero included, works.
u64 next_rand() {
    u64 z = (s_seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Disc-like data: data sectors (headers, zero fill, tables, packed data), text and audio.
bytes disc_data(size_t n) {
    bytes v;
    v.reserve(n);
    u32 lba = 0;
    while (v.size() < n) {
        u32 kind = u32(next_rand() % 8);
        u8 f[2352] = {};
        // Bytes 0 and 11 stay zero from the initializer, which completes the 12-byte CD sync
        // pattern around the ten FFs.
        memset(f + 1, 0xFF, 10);
        f[12] = u8(lba / 4500);
        f[13] = u8(lba / 75 % 60);
        f[14] = u8(lba % 75);
        f[15] = 1;
        for (u32 i = 16; i < 2352; i++) {
            switch (kind) {
            case 0: f[i] = 0; break;
            case 1: f[i] = u8(next_rand()); break;
            case 2: f[i] = u8(i * 3 + (i >> 6)); break;
            case 3: f[i] = u8(" etaoinshrdlu\n"[next_rand() % 14]); break;
            case 4: {
                // The integer halving gives both bytes of a 16-bit sample the same sine phase;
                // even offsets then take the high byte and odd ones the low, as in big-endian
                // audio.
                s32 s = s32(8000 * sin((lba * 2352 + i) / 2 * 0.031)) + s32(next_rand() % 32);
                f[i] = u8(i & 1 ? u32(s) : u32(s) >> 8);
                break;
            }
            default: f[i] = next_rand() % 6 ? f[i - 1 - next_rand() % 40] : u8(next_rand()); break;
            }
        }
        // The last sector is cut to fit: a 19,584-byte hunk takes eight whole sectors and 768
        // bytes of a ninth.
        for (u32 i = 0; i < 2352 && v.size() < n; i++) v.push_back(f[i]);
        lba++;
    }
    return v;
}

bytes deflate_raw(const bytes &src) {
    z_stream z{};
    // Negative window bits mean raw deflate with a 32 KiB window and no zlib header or checksum;
    // the reference inflater must be set up the same way.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    bytes out(deflateBound(&z, uLong(src.size())));
    z.next_in = const_cast<Bytef *>(src.data());
    z.avail_in = uInt(src.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Rounds up to the next size of the form 2 << i or 3 << i, with a floor of 4,096. A 19,584-byte
// hunk passes 16,384 and gets 24,576; 8 MiB is itself such a size and is returned unchanged.
u32 chd_dict(u32 n) {
    for (u32 i = 11; i <= 30; i++) {
        if (n <= (2u << i)) return 2u << i;
        if (n <= (3u << i)) return 3u << i;
    }
    return 3u << 30;
}

// A raw LZMA stream carries no header, so encoder and decoder both take their settings from here,
// with n the unpacked size. The preset fills the whole struct and must come first, or it would
// overwrite the fields set below it.
void lzma_opts(lzma_options_lzma &o, u32 n) {
    lzma_lzma_preset(&o, 8);
    o.lc = 3;
    o.lp = 0;
    o.pb = 2;
    o.dict_size = chd_dict(n);
    o.ext_flags = 0;
    // With no flags set, an end marker is not allowed, so liblzma has to be told the exact
    // unpacked size.
    o.ext_size_low = u32(n);
    o.ext_size_high = 0;
}

bytes lzma_raw(const bytes &src) {
    lzma_options_lzma o;
    lzma_opts(o, u32(src.size()));
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, f) != LZMA_OK) return {};
    bytes out(src.size() + src.size() / 2 + 1024);
    s.next_in = src.data();
    s.avail_in = src.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) return {};
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

bytes zstd_frame(const bytes &src) {
    // The bound is the worst case for one-shot compression; the buffer is then cut to the size
    // actually written.
    bytes out(ZSTD_compressBound(src.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), src.data(), src.size(), 19));
    return out;
}

// Parallel lists: comp[i] is the packed form of raw[i].
struct sample {
    std::vector<bytes> raw, comp;
};

enum codec { C_DEFLATE, C_LZMA, C_ZSTD };

sample make_sample(codec c, bool large) {
    sample s;
    // A fixed seed per size gives all three codecs identical input, so their packed_pct values
    // compare directly.
    s_seed = large ? 77 : 5;
    // Either 48 hunks of 19,584 bytes (940,032 in all), which shows the cost of starting a stream,
    // or a single 8 MiB buffer, where that cost nearly vanishes.
    for (int i = 0; i < (large ? 1 : 48); i++) {
        s.raw.push_back(disc_data(large ? 8u << 20 : HUNK));
        const bytes &r = s.raw.back();
        s.comp.push_back(c == C_DEFLATE ? deflate_raw(r)
                         : c == C_LZMA  ? lzma_raw(r)
                                        : zstd_frame(r));
    }
    return s;
}

// Reference decoders, each with its state kept from call to call as ours is.
struct refs {
    z_stream z{};
    lzma_stream x = LZMA_STREAM_INIT;
    ZSTD_DCtx *zd = ZSTD_createDCtx();
    refs() { inflateInit2(&z, -15); }
    ~refs() {
        inflateEnd(&z);
        lzma_end(&x);
        ZSTD_freeDCtx(zd);
    }
    bool run(codec c, const bytes &in, u8 *out, u32 n) {
        if (c == C_DEFLATE) {
            // Rewinds the stream but keeps its allocations and window setting, so setup is not
            // timed per hunk.
            inflateReset(&z);
            z.next_in = const_cast<Bytef *>(in.data());
            z.avail_in = uInt(in.size());
            z.next_out = out;
            z.avail_out = n;
            return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == n;
        }
        if (c == C_LZMA) {
            lzma_options_lzma o;
            lzma_opts(o, n);
            lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
            if (lzma_raw_decoder(&x, f) != LZMA_OK) return false;
            x.next_in = in.data();
            x.avail_in = in.size();
            x.next_out = out;
            x.avail_out = n;
            lzma_ret r = lzma_code(&x, LZMA_FINISH);
            // Without an end marker, liblzma may report LZMA_OK even when done, so a filled output
            // buffer is the real test.
            return (r == LZMA_STREAM_END || r == LZMA_OK) && x.avail_out == 0;
        }
        // An error comes back as a huge size_t code, which cannot equal n.
        return ZSTD_decompressDCtx(zd, out, n, in.data(), in.size()) == n;
    }
};

// Owns the LZMA and Zstandard states for one benchmark call; chd_inflate is passed none.
struct ours_state {
    chd_lzma_state *lz = chd_lzma_state_new();
    chd_zstd_dec *zs = chd_zstd_new();
    ~ours_state() {
        chd_lzma_state_free(lz);
        chd_zstd_free(zs);
    }
    int run(codec c, const bytes &in, u8 *out, u32 n) {
        if (c == C_DEFLATE) return chd_inflate(in.data(), u32(in.size()), out, n);
        if (c == C_LZMA) return chd_lzma(in.data(), u32(in.size()), out, n, lz);
        return chd_zstd(zs, in.data(), u32(in.size()), out, n);
    }
};

typedef std::chrono::steady_clock clk;

// Each iteration decodes the whole sample with ours and with the reference, timed apart.
void bm_codec(benchmark::State &st, codec c, bool large) {
    sample s = make_sample(c, large);
    ours_state o;
    refs r;
    // One buffer serves all entries because every raw buffer in a sample has the same size, which
    // also lets it be compared whole.
    bytes out(s.raw[0].size());
    size_t total = 0, packed = 0;
    for (size_t i = 0; i < s.raw.size(); i++) {
        total += s.raw[i].size();
        packed += s.comp[i].size();
        // Each decoder's output is compared straight after its own run, before the other
        // overwrites the buffer. A failure ends the benchmark with no counters.
        if (!o.run(c, s.comp[i], out.data(), u32(out.size())) || out != s.raw[i] ||
            !r.run(c, s.comp[i], out.data(), u32(out.size())) || out != s.raw[i]) {
            st.SkipWithError("a decoder does not give back the data");
            return;
        }
    }
    // Sums over all iterations, so the counters are averages, not best runs.
    double t_ours = 0, t_ref = 0;
    for (auto _ : st) {
        auto a = clk::now();
        for (size_t i = 0; i < s.comp.size(); i++)
            benchmark::DoNotOptimize(o.run(c, s.comp[i], out.data(), u32(out.size())));
        auto b = clk::now();
        for (size_t i = 0; i < s.comp.size(); i++)
            benchmark::DoNotOptimize(r.run(c, s.comp[i], out.data(), u32(out.size())));
        auto e = clk::now();
        t_ours += std::chrono::duration<double>(b - a).count();
        t_ref += std::chrono::duration<double>(e - b).count();
        benchmark::ClobberMemory();
    }
    // Throughput counts unpacked bytes: 100 passes over 940,032 bytes in 0.1 s give about 940
    // MB/s.
    double n = double(st.iterations()) * double(total);
    st.counters["ours_MBps"] = n / t_ours / 1e6;
    st.counters["ref_MBps"] = n / t_ref / 1e6;
    st.counters["speed_ratio"] = t_ref / t_ours;
    st.counters["packed_pct"] = 100.0 * double(packed) / double(total);
}

// No iteration count is fixed, so the library picks one and may call bm_codec several times while
// doing so, rebuilding the sample each time.
BENCHMARK_CAPTURE(bm_codec, deflate_vs_zlib_hunks, C_DEFLATE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_codec, deflate_vs_zlib_large, C_DEFLATE, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_codec, lzma_vs_liblzma_hunks, C_LZMA, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_codec, lzma_vs_liblzma_large, C_LZMA, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_codec, zstd_vs_libzstd_hunks, C_ZSTD, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_codec, zstd_vs_libzstd_large, C_ZSTD, true)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
