// TrueMotion 1 decoder: pictures against ffmpeg's decoder, header checks and result codes.
#include "disc/tm1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/fuzz_seed.h"
#include "tests/support/avi_writer.h"
#include "tests/support/corpus_scale.h"
#include "tests/support/subprocess.h"
#include "tests/support/tm1_enc.h"

namespace {

// PicturesMatchFfmpeg probes this same path with access(), so a missing ffmpeg stops that test
// before it builds a movie.
const char *const k_ffmpeg = "/usr/bin/ffmpeg";

// Owns one decoder for the length of a scope. The implicit copy would share the pointer and
// destroy it twice, so keep it a plain local and pass d.d around.
struct decoder_ptr {
    tm1_decoder *d = tm1_create();
    ~decoder_ptr() { tm1_destroy(d); }
};

// Decodes the frames with ffmpeg as rgb24; one string of bytes for all frames.
std::string ffmpeg_frames(const std::vector<std::vector<u8>> &frames, int w, int h) {
    scratch_dir dir("tm1");
    avi_layout lay;
    lay.width = w;
    lay.height = h;
    std::vector<avi_chunk> chunks;
    for (const auto &f : frames) {
        avi_chunk c;
        c.data = f;
        chunks.push_back(c);
    }
    EXPECT_TRUE(avi_write_file(dir / "x.avi", lay, chunks));
    // Raw rgb24 on stdout has nothing between pictures, so frame i starts at i times the frame
    // size. Passthrough keeps ffmpeg from repeating or dropping frames to suit a frame rate, which
    // would shift every later picture.
    subprocess_result r = subprocess_run(k_ffmpeg,
                                         {"-v", "error", "-i", dir / "x.avi", "-f", "rawvideo",
                                          "-pix_fmt", "rgb24", "-vsync", "passthrough", "-"},
                                         {"PATH=/usr/bin:/bin"}, dir.path);
    // A fatal ASSERT needs a function returning void, so this only records the failure. Output
    // that comes out short is then stopped by the size check in compare_movie.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

struct movie_case {
    const char *name;
    int width, height, compression, delta_set, vector_table, header_type;
    int extra_flags; // on the inter frames
    int escapes;     // per mille
};

// ffmpeg shows the 24-bit frames at half width, one of its dots per luma pair: red and green
// of the pair's right dot and blue of its left dot. With every sum inside its byte, as in any
// real movie, our pair gives that dot exactly.
u32 ffmpeg_dot(u32 left_dot, u32 right_dot) {
    // The mask keeps alpha, red and green of the right dot. A left dot of 0xFF102030 and a right
    // dot of 0xFF405060 give 0xFF405030.
    return (right_dot & 0xFFFFFF00u) | (left_dot & 0xFF);
}

// Several frames through both decoders; every rendered pair must match ffmpeg's dot.
void compare_movie(const movie_case &c, int frames, u32 seed) {
    std::vector<std::vector<u8>> chunks;
    tm1_encoder enc;
    for (int i = 0; i < frames; i++) {
        tm1_enc_params p;
        p.width = c.width;
        p.height = c.height;
        p.compression = c.compression;
        p.delta_set = c.delta_set;
        p.vector_table = c.vector_table;
        p.header_type = c.header_type;
        // Frame 0 is the key frame and gets no extra flags; the others are inter frames, which
        // need the picture before them. The chunks must therefore be decoded in this order by a
        // single decoder.
        p.inter = i > 0;
        p.extra_flags = i > 0 ? c.extra_flags : 0;
        p.escape_per_mille = c.escapes;
        // Each frame gets its own seed, derived from the movie's, so a run can be repeated
        // exactly.
        p.seed = seed + u32(i);
        chunks.push_back(enc.frame(p));
    }
    std::vector<u8> corpus;
    for (const auto &ch : chunks) {
        // The seed file joins the chunks, each behind its length as two bytes, low byte first: a
        // chunk of 0x1234 bytes starts with 34 12. The prefix can hold lengths up to 65535.
        corpus.push_back(u8(ch.size()));
        corpus.push_back(u8(ch.size() >> 8));
        corpus.insert(corpus.end(), ch.begin(), ch.end());
    }
    fuzz_seed_write("tm1", std::string(c.name) + "-" + std::to_string(corpus.size()), corpus);
    std::string ref = ffmpeg_frames(chunks, c.width, c.height);
    const int fw = c.width / 2;
    const size_t frame_bytes = size_t(fw) * size_t(c.height) * 3;
    // The loops below index ref without further checks, so the total must be right first. A 64x48
    // movie has 32 * 48 * 3 = 4608 bytes per frame.
    ASSERT_EQ(ref.size(), frame_bytes * size_t(frames)) << c.name;
    decoder_ptr d;
    std::vector<u32> pic(size_t(c.width) * size_t(c.height));
    // Only whole multiples of eight are rendered, so only they are compared: 68 columns become 64.
    // The reference rows still have c.width / 2 dots, 34 here, which is why fw is not taken from
    // w8.
    const int w8 = c.width & ~7, h8 = c.height & ~7;
    for (int i = 0; i < frames; i++) {
        ASSERT_EQ(tm1_decode(d.d, chunks[size_t(i)].data(), u32(chunks[size_t(i)].size())), TM1_OK)
            << c.name << " frame " << i;
        tm1_render(d.d, pic.data(), c.width);
        const u8 *rf = reinterpret_cast<const u8 *>(ref.data()) + frame_bytes * size_t(i);
        int bad = 0;
        for (int y = 0; y < h8 && bad < 5; y++) {
            for (int x = 0; x < w8 / 2 && bad < 5; x++) {
                // Dot x of the reference stands for our dots 2x and 2x + 1, so both rows are
                // walked at different steps.
                const u8 *q = rf + (size_t(y) * size_t(fw) + size_t(x)) * 3;
                u32 want = 0xFF000000u | u32(q[0]) << 16 | u32(q[1]) << 8 | q[2];
                const u32 *o = &pic[size_t(y) * size_t(c.width) + size_t(2 * x)];
                u32 got = ffmpeg_dot(o[0], o[1]);
                if (got != want) {
                    ADD_FAILURE() << c.name << " frame " << i << " at " << x << "," << y << std::hex
                                  << ": ours " << got << ", ffmpeg " << want << " (pair " << o[0]
                                  << " " << o[1] << ")";
                    bad++;
                }
            }
        }
        // Leaves this movie at its first bad frame, since the inter frames after it build on the
        // wrong picture and would only repeat the mismatch. The caller still goes on to the next
        // case.
        ASSERT_EQ(bad, 0);
    }
}

TEST(Tm1, PicturesMatchFfmpeg) {
    ASSERT_EQ(access(k_ffmpeg, X_OK), 0)
        << "ffmpeg is needed as the reference decoder (tools/setup.sh installs it)";
    // The first four rows take the four block shapes through delta sets 0 to 3 and vector tables 1
    // to 3. The later ones stress escapes, an extra flag on inter frames, a larger picture, and a
    // width of 68 that leaves four columns outside the rendered area.
    const movie_case cases[] = {
        {"4x4 set0 book1", 64, 48, 10, 0, 1, 2, 0, 30},
        {"4x2 set1 book2", 64, 48, 12, 1, 2, 2, 0, 30},
        {"2x4 set2 book3", 64, 48, 14, 2, 3, 3, 0, 30},
        {"2x2 set3 book1", 64, 48, 16, 3, 1, 2, 0, 30},
        {"4x2 many escapes", 48, 32, 12, 3, 3, 2, 0, 400},
        {"flags 0x18 key", 64, 32, 10, 0, 2, 2, 0x10, 30},
        {"320x224 4x2", 320, 224, 12, 0, 1, 2, 0, 30},
        {"odd 68x40", 68, 40, 16, 1, 1, 2, 0, 30},
    };
    // At a scale of 1 each movie is one key frame and two inter frames.
    for (const movie_case &c : cases) compare_movie(c, 3 * test_corpus_scale(), 17);
}

} // namespace

namespace {

// A small key frame of the given type from the encoder.
std::vector<u8> key_frame(int w, int h, int compression, u32 seed = 5, int flags = 0) {
    tm1_encoder enc;
    tm1_enc_params p;
    p.extra_flags = flags;
    p.width = w;
    p.height = h;
    p.compression = compression;
    p.seed = seed;
    return enc.frame(p);
}

// A header followed by a few index bytes.
std::vector<u8> header_chunk(int compression, int delta_set, int vector_table, int w, int h,
                             int version, int header_type, int flags) {
    // The 21 is the header length, which HeaderFieldsAndFlags reads back as header_size. Four
    // bytes after it are far fewer than a picture needs, so this chunk suits tests that look at
    // the header alone.
    std::vector<u8> c =
        tm1_header(compression, delta_set, vector_table, w, h, version, header_type, flags, 21, 1);
    c.insert(c.end(), {1, 1, 1, 1});
    return c;
}

TEST(Tm1, HeaderChecksAndResultCodes) {
    struct code_case {
        const char *name;
        std::vector<u8> chunk;
        int want;
    };
    // Fifteen bytes are less than the 21 the header claims for itself.
    std::vector<u8> short_chunk = header_chunk(10, 0, 1, 16, 16, 2, 2, 0);
    short_chunk.resize(15);
    // The header_chunk rows start from type 10, delta set 0, vector table 1, 16x16, version 2,
    // header type 2 and no flags, and change just the values under test, so the code returned
    // points at them. Height 18 fails because it is no multiple of the 4-line blocks, although it
    // lies within the limits that 2049 breaks.
    const code_case cases[] = {
        {"empty", {}, TM1_ERR_EMPTY},
        {"first byte below 16", {0x0F, 0, 0, 0}, TM1_ERR_EMPTY},
        {"header size 0", {0x10, 0, 0, 0, 0}, TM1_NOTHING},
        {"compression 0", header_chunk(0, 0, 1, 16, 16, 2, 2, 0), TM1_NOTHING},
        {"shorter than its header", short_chunk, TM1_ERR_SHORT},
        {"header type 4", header_chunk(10, 0, 1, 16, 16, 2, 4, 0), TM1_ERR_HEADER_TYPE},
        {"compression 17", header_chunk(17, 0, 1, 16, 16, 2, 2, 0), TM1_ERR_COMPRESSION},
        {"type 10 with header type 1", header_chunk(10, 0, 1, 16, 16, 2, 1, 0),
         TM1_ERR_COMPRESSION},
        {"old header: type 0, 24-bit refused", header_chunk(10, 0, 1, 16, 16, 1, 2, 0),
         TM1_ERR_COMPRESSION},
        {"16-bit horizontal type 2", header_chunk(2, 0, 1, 16, 16, 2, 2, 0), TM1_ERR_NOT_24BIT},
        {"sprite flag", header_chunk(10, 0, 1, 16, 16, 2, 2, 0x20), TM1_ERR_SPRITE},
        {"interpolated 4-wide key", header_chunk(12, 0, 1, 16, 16, 2, 2, 0x04),
         TM1_ERR_INTERPOLATED},
        {"delta set 4", header_chunk(10, 4, 1, 16, 16, 2, 2, 0), TM1_ERR_TABLES},
        {"vector table 0", header_chunk(10, 0, 0, 16, 16, 2, 2, 0), TM1_ERR_TABLES},
        {"vector table 4", header_chunk(10, 0, 4, 16, 16, 2, 2, 0), TM1_ERR_TABLES},
        {"tables 255/255 on the first frame", header_chunk(10, 255, 255, 16, 16, 2, 2, 0),
         TM1_ERR_TABLES},
        {"width 322", header_chunk(10, 0, 1, 322, 16, 2, 2, 0), TM1_ERR_FIRST_SIZE},
        {"width 0", header_chunk(10, 0, 1, 0, 16, 2, 2, 0), TM1_ERR_FIRST_SIZE},
        {"height 2049", header_chunk(10, 0, 1, 16, 2049, 2, 2, 0), TM1_ERR_FIRST_SIZE},
        {"height not a block multiple", header_chunk(10, 0, 1, 16, 18, 2, 2, 0), TM1_ERR_SIZE},
        {"interpolated narrow key decodes", key_frame(16, 16, 14, 5, 0x04), TM1_OK},
    };
    for (const code_case &c : cases) {
        // A fresh decoder per row matters: the size and table checks depend on whether a frame was
        // decoded before.
        decoder_ptr d;
        EXPECT_EQ(tm1_decode(d.d, c.chunk.data(), u32(c.chunk.size())), c.want) << c.name;
        // A positive result means a picture was decoded, and the one row that expects it is 16x16.
        // After an error or TM1_NOTHING the decoder must still have no size.
        EXPECT_EQ(tm1_width(d.d), c.want > 0 ? 16 : 0) << c.name;
    }
}

TEST(Tm1, HeaderFieldsAndFlags) {
    struct flag_case {
        int flags, inter, key;
    };
    // Bit 0x08 makes an inter frame. The key mark is lost only when 0x08 stands without 0x10, so
    // 0x18 reports both at once.
    const flag_case cases[] = {{0x00, 0, 1}, {0x08, 1, 0}, {0x18, 1, 1}, {0x10, 0, 1}};
    for (const flag_case &c : cases) {
        decoder_ptr d;
        // This frame sets the size to 32x16 first. The chunk after it uses delta set 3, vector
        // table 2 and header type 3, and the info must show those values.
        std::vector<u8> k = key_frame(32, 16, 12);
        ASSERT_EQ(tm1_decode(d.d, k.data(), u32(k.size())), TM1_OK);
        std::vector<u8> chunk = header_chunk(12, 3, 2, 32, 16, 2, 3, c.flags);
        // The result is not checked, because the chunk carries only four bytes of picture data and
        // the test is about the parsed fields.
        tm1_decode(d.d, chunk.data(), u32(chunk.size()));
        const tm1_frame_info *in = tm1_info(d.d);
        EXPECT_EQ(in->inter_frame, c.inter) << c.flags;
        EXPECT_EQ(in->key_frame, c.key) << c.flags;
        EXPECT_EQ(in->compression, 12);
        EXPECT_EQ(in->delta_set, 3);
        EXPECT_EQ(in->vector_table, 2);
        EXPECT_EQ(in->width, 32);
        EXPECT_EQ(in->height, 16);
        EXPECT_EQ(in->header_type, 3);
        EXPECT_EQ(in->header_size, 21);
        EXPECT_EQ(in->block_mask, 1);
        EXPECT_EQ(in->narrow, 0);
    }
}

// Renders into a buffer of sentinels, so unwritten dots show.
std::vector<u32> render(const tm1_decoder *d, int w, int h) {
    // The sentinel's top byte is 0x12 while a rendered dot has 0xFF there, so no picture colour
    // can be mistaken for an unwritten dot.
    std::vector<u32> pic(size_t(w) * size_t(h), 0x12345678u);
    tm1_render(d, pic.data(), w);
    return pic;
}

TEST(Tm1, SizeIsFixedByTheFirstFrameAndFailuresKeepThePicture) {
    decoder_ptr d;
    EXPECT_EQ(tm1_width(d.d), 0);
    std::vector<u32> none = render(d.d, 16, 16);
    EXPECT_EQ(none, std::vector<u32>(256, 0x12345678u)) << "nothing before the first frame";

    std::vector<u8> first = key_frame(64, 32, 10);
    ASSERT_EQ(tm1_decode(d.d, first.data(), u32(first.size())), TM1_OK);
    std::vector<u32> before = render(d.d, 64, 32);
    // This key frame would be acceptable to a new decoder. It is refused only because the first
    // frame fixed the size at 64x32, and the refusal must leave size and dots as they were.
    std::vector<u8> other = key_frame(32, 32, 10);
    EXPECT_EQ(tm1_decode(d.d, other.data(), u32(other.size())), TM1_ERR_SIZE);
    EXPECT_EQ(tm1_width(d.d), 64);
    EXPECT_EQ(tm1_height(d.d), 32);
    EXPECT_EQ(render(d.d, 64, 32), before);

    // A truncated frame decodes with zeros for the missing bytes.
    std::vector<u8> next = key_frame(64, 32, 10, 99);
    // Half the bytes are gone, yet the frame counts as decoded. Its seed differs from the first
    // frame's, so the picture has to change.
    next.resize(next.size() / 2);
    EXPECT_EQ(tm1_decode(d.d, next.data(), u32(next.size())), TM1_TRUNCATED);
    EXPECT_NE(render(d.d, 64, 32), before);
}

TEST(Tm1, RendersWholeMultiplesOfEight) {
    struct dim_case {
        int w, h, compression;
    };
    // 324x16 renders 320x16 and 20x12 renders 16x8. 8x8 is the smallest picture that shows
    // anything, and 4x8 decodes but renders nothing.
    const dim_case cases[] = {{324, 16, 10}, {20, 12, 16}, {8, 8, 12}, {4, 8, 10}};
    for (const dim_case &c : cases) {
        decoder_ptr d;
        std::vector<u8> f = key_frame(c.w, c.h, c.compression);
        ASSERT_EQ(tm1_decode(d.d, f.data(), u32(f.size())), TM1_OK) << c.w;
        std::vector<u32> pic = render(d.d, c.w, c.h);
        const int w8 = c.w < 8 || c.h < 8 ? 0 : c.w & ~7, h8 = c.w < 8 ? 0 : c.h & ~7;
        for (int y = 0; y < c.h; y++) {
            for (int x = 0; x < c.w; x++) {
                bool inside = x < w8 && y < h8;
                u32 v = pic[size_t(y * c.w + x)];
                // Tests both directions: a dot inside must have been written, and one outside must
                // still hold the sentinel.
                EXPECT_EQ(inside, v != 0x12345678u) << c.w << "x" << c.h << " at " << x << "," << y;
                if (inside) {
                    EXPECT_EQ(v >> 24, 0xFFu);
                }
            }
        }
    }
}

TEST(Tm1, PredictionAndDotsOfACraftedFrame) {
    // An 8x8 frame of 4x4 blocks whose every read takes vector 225 of book 1, the single pair
    // 0x42: luma +3 left and +1 right, chroma +3 in the low half (red) and +1 in the high half
    // (blue). The sums carry along each row and down the picture.
    std::vector<u8> chunk = tm1_header(10, 0, 1, 8, 8, 2, 2, 0, 21, 225);
    chunk.insert(chunk.end(), 37, 225); // the start byte and one after each of the 36 reads
    decoder_ptr d;
    ASSERT_EQ(tm1_decode(d.d, chunk.data(), u32(chunk.size())), TM1_OK);
    std::vector<u32> pic = render(d.d, 8, 8);
    // The first row after its running sums: the left dots of the four pairs grow by 3 (3, 6, 9,
    // 12) and the right dots by 1 (1, 2, 3, 4).
    const int base[8] = {3, 1, 6, 2, 9, 3, 12, 4};
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // Each row adds the same amounts to the row above it, so row y holds y + 1 times the
            // first row.
            u32 l = u32((y + 1) * base[x]);
            // Chroma is read once per 4x4 block and adds up across and down, so the four blocks
            // hold 1, 2, 2 and 4 steps.
            u32 k = u32((y / 4 + 1) * (x / 4 + 1));
            // At x = 7, y = 7 the luma is 8 * 4 = 32 and k is 4, giving red 44, green 32 and blue
            // 36, or 0xFF2C2024. The largest sum is 108, so no channel spills into its neighbour.
            u32 want = 0xFF000000u | (l + 3 * k) << 16 | l << 8 | (l + k);
            EXPECT_EQ(pic[size_t(y * 8 + x)], want) << x << "," << y;
        }
    }
    // Both start at 1, so the zeros expected below show that the call wrote them.
    u32 lanes = 1, negative = 1;
    EXPECT_EQ(tm1_check_lanes(d.d, &lanes, &negative), 8);
    EXPECT_EQ(lanes, 0u);
    EXPECT_EQ(negative, 0u);

    // One byte short: the last read's next byte is missing.
    decoder_ptr d2;
    // The last byte is fetched after the 36th read and no pair comes from it. The result reports
    // the truncation, but the picture equals the whole frame's.
    EXPECT_EQ(tm1_decode(d2.d, chunk.data(), u32(chunk.size() - 1)), TM1_TRUNCATED);
    EXPECT_EQ(render(d2.d, 8, 8), pic);

    // An inter frame keeping every group changes nothing, whatever its index stream says.
    std::vector<u8> inter = tm1_header(10, 0, 1, 8, 8, 2, 2, 0x08, 21, 0xFF);
    // Three index bytes are enough for TM1_OK here, since kept groups read none.
    inter.insert(inter.end(), {0xFF, 0xFF, 7, 7, 7});
    EXPECT_EQ(tm1_decode(d.d, inter.data(), u32(inter.size())), TM1_OK);
    EXPECT_EQ(render(d.d, 8, 8), pic);
}

TEST(Tm1, EveryCutOfAFrameDecodesSafely) {
    // Frames whose sums wrap freely, cut at every length past the header: each decodes with
    // zeros for what is missing (result 2) and only the whole chunk gives 1.
    const int types[] = {10, 12, 14, 16};
    for (int t : types) {
        tm1_encoder enc;
        tm1_enc_params p;
        p.width = 24;
        p.height = 8;
        p.compression = t;
        p.in_range = 0;
        p.escape_per_mille = 200;
        std::vector<u8> key = enc.frame(p);
        // The inter frame reuses the key frame's settings and encoder; just the inter mark and the
        // seed change.
        p.inter = 1;
        p.seed = 2;
        std::vector<u8> inter = enc.frame(p);
        // Starts at 21 because a shorter chunk fails with TM1_ERR_SHORT instead. The key frame is
        // decoded again into a new decoder for each length, so one cut cannot affect the next.
        for (size_t cut = 21; cut <= inter.size(); cut++) {
            decoder_ptr d;
            ASSERT_EQ(tm1_decode(d.d, key.data(), u32(key.size())), TM1_OK) << t;
            int want = cut == inter.size() ? TM1_OK : TM1_TRUNCATED;
            EXPECT_EQ(tm1_decode(d.d, inter.data(), u32(cut)), want) << t << " cut " << cut;
            // The dots are not compared; the call runs the renderer over sums left by a partial
            // frame.
            render(d.d, 24, 8);
        }
    }
}

} // namespace
