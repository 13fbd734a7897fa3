// Zstandard decoder: against libzstd on many inputs and frame layouts, hand-built frames for
// each rule, corruptions.
#define ZSTD_STATIC_LINKING_ONLY
#include "disc/chd_codec.h"
#include "tests/support/codec_corpus.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace codec_corpus;

namespace {

typedef std::vector<u8> bytes;

// Settings for one libzstd frame. A zero in raw_literals or block_target means that zcompress
// leaves that parameter at the library's default.
struct zcfg {
    const char *name;
    int level;
    int checksum, content_size, raw_literals, block_target;
};

// Other tests pick entries by index, and fuzz seed names contain it, so the order matters.
// EditedLibzstdFrames needs entry 0 to store the content size without a checksum, and entry 1 to
// have a checksum.
const zcfg k_cfgs[] = {
    {"level 1", 1, 0, 1, 0, 0},          {"level 3 checksum", 3, 1, 1, 0, 0},
    {"level 9 no size", 9, 0, 0, 0, 0},  {"level 19", 19, 1, 1, 0, 0},
    {"fast -5", -5, 0, 1, 0, 0},         {"raw literals", 6, 0, 1, 1, 0},
    {"small blocks", 12, 0, 1, 0, 1340},
};

bytes zcompress(const bytes &src, const zcfg &c) {
    ZSTD_CCtx *cx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cx, ZSTD_c_compressionLevel, c.level);
    ZSTD_CCtx_setParameter(cx, ZSTD_c_checksumFlag, c.checksum);
    ZSTD_CCtx_setParameter(cx, ZSTD_c_contentSizeFlag, c.content_size);
    // The literal mode belongs to libzstd's experimental interface, which zstd.h declares only
    // when ZSTD_STATIC_LINKING_ONLY is defined before it is included.
    if (c.raw_literals) ZSTD_CCtx_setParameter(cx, ZSTD_c_literalCompressionMode, ZSTD_ps_disable);
    if (c.block_target) ZSTD_CCtx_setParameter(cx, ZSTD_c_targetCBlockSize, c.block_target);
    // ZSTD_compressBound covers the worst case, so one ZSTD_compress2 call can write the complete
    // frame even for random input.
    bytes out(ZSTD_compressBound(src.size()));
    size_t n = ZSTD_compress2(cx, out.data(), out.size(), src.data(), src.size());
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    ZSTD_freeCCtx(cx);
    return out;
}

// libzstd's verdict: true when all the frames decode to exactly out_len bytes.
bool zdecode(const bytes &in, size_t out_len, bytes &out) {
    // The extra byte exposes input that decodes to too much: one byte over gives n = out_len + 1,
    // and anything longer is an error. Without it, output that is too long and other errors would
    // look the same. It is cut off again before the comparison.
    out.assign(out_len + 1, 0);
    size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
    out.resize(out_len);
    return !ZSTD_isError(n) && n == out_len;
}

struct dec_holder {
    chd_zstd_dec *d = chd_zstd_new();
    ~dec_holder() { chd_zstd_free(d); }
};

// Runs the decoder under test and returns its result, 1 for success and 0 for failure. With dec
// given, that decoder is used and keeps its state between calls; otherwise a new one serves this
// call alone. The output is copied to got even after a failure, so callers must look at the result
// first.
int ours(const bytes &in, size_t out_len, bytes *got = nullptr, chd_zstd_dec *dec = nullptr) {
    dec_holder h;
    exact_buf i(in), o(out_len);
    int r = chd_zstd(dec ? dec : h.d, i.data(), u32(in.size()), o.data(), u32(out_len));
    if (got) got->assign(o.data(), o.data() + out_len);
    return r;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes r;
    for (const bytes &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

bytes skippable(u32 nibble, const bytes &payload) {
    // The magic number is 0x184D2A50 to 0x184D2A5F, stored low byte first, followed by the payload
    // size in four bytes. Nibble 15 with no payload gives 5F 2A 4D 18 00 00 00 00.
    bytes r = {u8(0x50 | nibble), 0x2A, 0x4D, 0x18};
    u32 n = u32(payload.size());
    for (int i = 0; i < 4; i++) r.push_back(u8(n >> (8 * i)));
    return cat({r, payload});
}

TEST(Zstd, MatchesLibzstdOnEveryKindSizeAndSetting) {
    // One decoder takes all the streams in turn, so tables or offsets left over from one of them
    // would show up as wrong output in the next.
    dec_holder dec;
    const size_t sizes[] = {1, 17, 300, 2352, 19584};
    for (int k = 0; k < K_COUNT; k++) {
        for (size_t n : sizes) {
            bytes src = make(kind(k), n, n + 5);
            for (const zcfg &c : k_cfgs) {
                bytes z = zcompress(src, c);
                bytes got;
                SCOPED_TRACE(std::string(kind_name(kind(k))) + " " + std::to_string(n) + " " +
                             c.name);
                ASSERT_EQ(ours(z, n, &got, dec.d), 1);
                ASSERT_EQ(got, src);
                // c refers to an element of k_cfgs itself, so the pointer difference is its index.
                // Copying c in the loop would break the seed name.
                if (n >= 300)
                    fuzz_seed("zstd",
                              std::string(kind_name(kind(k))) + "-" + std::to_string(n) + "-" +
                                  std::to_string(&c - k_cfgs),
                              u32(n), z);
            }
        }
    }
}

TEST(Zstd, DecodesLargeStreams) {
    // A zstd block holds at most 128 KiB of output, so even the 1 MiB inputs need eight or more
    // blocks, and matches and repeated tables can cross block borders.
    struct {
        const char *name;
        bytes src;
        zcfg c;
    } cases[] = {
        {"sectors", make(K_SECTORS, 4u << 20, 3), {"", 3, 1, 1, 0, 0}},
        {"text", make(K_TEXT, 3u << 20, 4), {"", 19, 0, 1, 0, 0}},
        {"audio", make(K_AUDIO, 1u << 20, 5), {"", 9, 0, 0, 0, 0}},
        {"runs", make(K_RUNS, 2u << 20, 6), {"", 1, 0, 1, 0, 0}},
        {"random", make(K_RANDOM, 1u << 20, 7), {"", 3, 0, 1, 0, 0}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes z = zcompress(c.src, c.c);
        bytes got;
        ASSERT_EQ(ours(z, c.src.size(), &got), 1);
        // Comparing inside ASSERT_TRUE keeps a mismatch from printing megabytes of bytes.
        ASSERT_TRUE(got == c.src);
    }
}

// Several frames, skippable frames among them: one result. The CHD reader decodes the sector
// and subcode streams of a hunk with one decoder in turn, so it is reused throughout.
TEST(Zstd, FrameSequences) {
    dec_holder dec;
    bytes a = make(K_TEXT, 9000, 1), b = make(K_SECTORS, 7056, 2), c = make(K_ZERO, 2000, 3);
    bytes za = zcompress(a, k_cfgs[1]), zb = zcompress(b, k_cfgs[3]), zc = zcompress(c, k_cfgs[0]);
    // a_more is 1000 bytes longer than a, while the frame zc makes 2000 zeros. Its first half
    // would match, so the case can fail only for running past the output.
    bytes ab = cat({a, b}), abc = cat({a, b, c}), a_more = cat({a, bytes(1000, 0)});
    // The frame announces nine payload bytes and keeps eight.
    bytes sk_cut = skippable(0, bytes(9, 1));
    sk_cut.pop_back();
    struct {
        const char *name;
        bytes in;
        const bytes *want;
        int result;
    } cases[] = {
        {"two frames filling the output", cat({za, zb}), &ab, 1},
        {"skippable frame first", cat({skippable(0, bytes(33, 7)), za, zb}), &ab, 1},
        {"skippable frames between and after",
         cat({za, skippable(15, {}), zb, skippable(3, bytes(5, 1)), zc}), &abc, 1},
        {"third frame after the output is full is ignored", cat({za, zb, zc}), &ab, 1},
        {"garbage after the output is full is ignored", cat({za, zb, bytes(3, 0xEE)}), &ab, 1},
        {"input ends after a frame with room left", cat({za}), &ab, 0},
        {"skippable frame longer than the input", cat({za, sk_cut}), &ab, 0},
        {"frame writing past the output", cat({za, zc}), &a_more, 0},
        {"three bytes left at a frame start", cat({za, {0x28, 0xB5, 0x2F}}), &ab, 0},
        {"unknown magic", cat({za, {0x29, 0xB5, 0x2F, 0xFD, 0, 0}}), &ab, 0},
    };
    for (auto &t : cases) {
        SCOPED_TRACE(t.name);
        bytes got;
        // The output length comes from want for failing cases too, so each of them states how much
        // room the decoder was offered.
        ASSERT_EQ(ours(t.in, t.want->size(), &got, dec.d), t.result);
        if (t.result) {
            EXPECT_TRUE(got == *t.want);
        }
    }
}

// Bits of a backward stream, given in the order the decoder reads them.
struct back_writer {
    std::vector<int> msb_first;
    void put(u32 v, u32 n) {
        // The highest bit goes first, as the reader builds a value from the top down. A width of 0
        // queues nothing, which offset code 0 relies on.
        for (u32 i = n; i-- > 0;) msb_first.push_back(int((v >> i) & 1));
    }
    bytes done() const {
        std::vector<int> lsb(msb_first.rbegin(), msb_first.rend());
        lsb.push_back(1); // the start mark sits above the first bit read
        bytes r((lsb.size() + 7) / 8, 0);
        for (size_t i = 0; i < lsb.size(); i++) r[i / 8] |= u8(lsb[i] << (i % 8));
        return r;
    }
};

// A frame header with a 4 MiB window and no content size.
bytes frame_header(bool checksum = false) {
    // With no content size in the header, the decoder learns where the frame ends only from the
    // last-block bit. Bit 2 of the descriptor announces a four-byte checksum, which the caller has
    // to append after the last block.
    return {0x28, 0xB5, 0x2F, 0xFD, u8(checksum ? 4 : 0), 0x90};
}

bytes block(bool last, u32 type, const bytes &body, u32 size = ~0u) {
    // For an RLE block (type 1) the size is the repeat count, not the body length, so callers must
    // pass it. An explicit 0 is a real size, which is why the default is ~0u.
    u32 s = size != ~0u ? size : u32(type == 1 ? 0 : body.size());
    // Bit 0 marks the last block, bits 1 and 2 hold the type and the rest the size. A last raw
    // block of four bytes is 1 | 0 | 32 = 0x21, stored as 21 00 00.
    u32 h = (last ? 1 : 0) | (type << 1) | (s << 3);
    return cat({{u8(h), u8(h >> 8), u8(h >> 16)}, body});
}

bytes raw_literals(const std::string &lits) {
    // The header grows with the count: up to 31 literals fit one byte, up to 4095 two, and beyond
    // that three. The low two bits stay 0 for raw literals. Five literals give 28, forty give 84
    // 02, and 5000 give 8C 38 01.
    u32 n = u32(lits.size());
    bytes h;
    if (n < 32)
        h = {u8(n << 3)};
    else if (n < 4096)
        h = {u8(((n & 15) << 4) | 4), u8(n >> 4)};
    else
        h = {u8(((n & 15) << 4) | 12), u8(n >> 4), u8(n >> 12)};
    return cat({h, bytes(lits.begin(), lits.end())});
}

// One sequence per block with all three codes in RLE mode, so the bit stream holds only the
// extra bits: offset, match length, literal length.
struct seq1 {
    u32 ll_code, of_code, of_extra, ml_code;
};

bytes rle_sequences(const std::vector<seq1> &seqs) {
    // Every sequence of one block shares the codes; the extra bits may differ.
    back_writer w;
    for (const seq1 &s : seqs) {
        // of_extra must fit in of_code bits, as higher ones are dropped. Match-length codes below
        // 32 and literal-length codes below 16 have no extra bits, so nothing else is queued.
        w.put(s.of_extra, s.of_code);
        // match-length and literal-length codes used here have no extra bits
    }
    // The count fits one byte only below 128 sequences, and the list must not be empty because its
    // first entry supplies the codes. 0x54 selects RLE mode in three 2-bit fields and leaves the
    // low two reserved bits 0. One code byte each follows for literal length, offset and match
    // length.
    bytes r = {u8(seqs.size()), 0x54, u8(seqs[0].ll_code), u8(seqs[0].of_code),
               u8(seqs[0].ml_code)};
    return cat({r, w.done()});
}

bytes compressed(bool last, const std::string &lits, const std::vector<seq1> &seqs) {
    bytes body = raw_literals(lits);
    // A block without sequences ends with the count byte 0, and neither a modes byte nor a bit
    // stream may follow.
    if (seqs.empty())
        body.push_back(0);
    else
        body = cat({body, rle_sequences(seqs)});
    return block(last, 2, body);
}

// For a failing case expect is unused, and out_len is the room the decoder is given.
struct frame_case {
    const char *name;
    bytes in;
    u32 out_len;
    int result;
    std::string expect;      // checked on success
    bool libzstd_too = true; // libzstd decodes it alike (it checks content checksums)
};

// Builds the table for HandBuiltFrames. The position of a case becomes the number in its fuzz seed
// name, so inserting one in the middle renumbers those after it.
std::vector<frame_case> frame_cases() {
    std::vector<frame_case> v;
    bytes raw4 = block(true, 0, {'w', 'x', 'y', 'z'});
    v.push_back({"raw block", cat({frame_header(), raw4}), 4, 1, "wxyz"});
    v.push_back({"rle block", cat({frame_header(), block(true, 1, {'q'}, 5)}), 5, 1, "qqqqq"});
    v.push_back(
        {"reserved block type", cat({frame_header(), block(true, 3, {1, 2, 3, 4})}), 4, 0, ""});
    // Descriptor 0x28 is a single-segment frame (0x20) with the reserved bit 0x08 set. The rest is
    // a well-formed four-byte raw frame, so that bit alone must cause the refusal.
    v.push_back({"reserved bit of the frame header",
                 {0x28, 0xB5, 0x2F, 0xFD, 0x28, 4, 0x21, 0, 0, 1, 2, 3, 4},
                 4,
                 0,
                 ""});
    v.push_back(
        {"block cut short", cat({frame_header(), bytes(raw4.begin(), raw4.end() - 1)}), 4, 0, ""});
    v.push_back({"block header cut short", cat({frame_header(), {0x21, 0x00}}), 4, 0, ""});
    v.push_back(
        {"no last block", cat({frame_header(), block(false, 0, {'w', 'x', 'y', 'z'})}), 4, 0, ""});
    // Blocks that produce nothing are allowed before the last one. An RLE block with a count of 0
    // still carries its one byte, which has to be skipped.
    v.push_back({"empty raw blocks before the data",
                 cat({frame_header(), block(false, 0, {}), block(false, 1, {'k'}, 0), raw4}), 4, 1,
                 "wxyz"});
    {
        // Window descriptor, no content size, a checksum that is not checked.
        bytes h = {0x28, 0xB5, 0x2F, 0xFD, 0x04, 0x00};
        v.push_back(
            {"checksum bytes not checked", cat({h, raw4, {1, 2, 3, 4}}), 4, 1, "wxyz", false});
        // The value of the checksum is ignored but its four bytes must be there, so three are a
        // truncated frame.
        v.push_back({"checksum bytes missing", cat({h, raw4, {1, 2, 3}}), 4, 0, ""});
        // Descriptor 0x01 adds a one-byte dictionary ID after the window byte. An ID of 0 means no
        // dictionary, so the next case decodes, while ID 1 names one the decoder does not have.
        bytes d1 = {0x28, 0xB5, 0x2F, 0xFD, 0x01, 0x00, 0x01};
        v.push_back({"dictionary ID 1", cat({d1, raw4}), 4, 0, ""});
        bytes d0 = {0x28, 0xB5, 0x2F, 0xFD, 0x01, 0x00, 0x00};
        v.push_back({"dictionary ID field holding 0", cat({d0, raw4}), 4, 1, "wxyz"});
        // 0xE3 combines an 8-byte content size (0xC0), a single segment (0x20) and a 4-byte
        // dictionary ID (3). A single segment has no window byte, so the ID follows directly and
        // then the size, 4.
        bytes d4 = {0x28, 0xB5, 0x2F, 0xFD, 0xE3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
        v.push_back(
            {"4-byte dictionary ID 0 and 8-byte content size", cat({d4, raw4}), 4, 1, "wxyz"});
    }
    // Compressed blocks: size limits.
    v.push_back(
        {"compressed block of size 0", cat({frame_header(), block(true, 2, {})}), 4, 0, ""});
    {
        // 131073 is one byte over the 128 KiB limit.
        bytes big = block(true, 2, bytes(131073, 0));
        v.push_back({"compressed block over 128 KiB", cat({frame_header(), big}), 4, 0, ""});
    }
    v.push_back(
        {"literals only", cat({frame_header(), compressed(true, "hello", {})}), 5, 1, "hello"});
    {
        // Forty literals are past the 31 that fit a one-byte header, and 5000 are past the 4095 of
        // the two-byte form.
        std::string l40(40, 'r'), l5000;
        for (int i = 0; i < 5000; i++) l5000.push_back(char('a' + i % 26));
        v.push_back({"2-byte literal header", cat({frame_header(), compressed(true, l40, {})}), 40,
                     1, l40});
        bytes h5000 = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x58};
        v.push_back(
            {"3-byte literal header", cat({h5000, compressed(true, l5000, {})}), 5000, 1, l5000});
        // The count 7 stands above the type bits (1 = RLE), then comes the repeated byte, and the
        // closing 0 says that there are no sequences.
        bytes rle_lits = block(true, 2, {u8((7 << 3) | 1), 'm', 0});
        v.push_back({"RLE literals", cat({frame_header(), rle_lits}), 7, 1, "mmmmmmm"});
    }
    v.push_back({"no sequences, then stray bytes",
                 cat({frame_header(), block(true, 2, {u8(2 << 3), 'h', 'i', 0, 0})}), 2, 0, ""});
    // Offset value 1/2/3 with literals: the repeat offsets 1, 4, 8; ML code 0 = 3 bytes.
    v.push_back({"repeat offset 1 after literals",
                 cat({frame_header(), compressed(true, "ab", {{2, 0, 0, 0}})}), 5, 1, "abbbb"});
    // Code 1 with extra bit 0 is offset value 2, which selects the repeat offset 4. Match-length
    // code 1 copies four bytes, so the literals appear twice.
    v.push_back({"repeat offset 2 after literals",
                 cat({frame_header(), compressed(true, "abcd", {{4, 1, 0, 1}})}), 8, 1,
                 "abcdabcd"});
    v.push_back({"repeat offset 3 after literals",
                 cat({frame_header(), compressed(true, "abcdefgh", {{8, 1, 1, 0}})}), 11, 1,
                 "abcdefghabc"});
    // Without literals the repeat offsets shift: 1 -> second (4), 2 -> third (8), 3 -> first - 1.
    v.push_back({"no literals, offset value 1 takes the second",
                 cat({frame_header(), block(false, 0, {'w', 'x', 'y', 'z'}),
                      compressed(true, "", {{0, 0, 0, 0}})}),
                 7, 1, "wxyzwxy"});
    // Match-length code 1 copies four bytes from eight back, which are the digits 0 to 3.
    v.push_back({"no literals, offset value 2 takes the third",
                 cat({frame_header(), block(false, 0, {'0', '1', '2', '3', '4', '5', '6', '7'}),
                      compressed(true, "", {{0, 1, 0, 1}})}),
                 12, 1, "012345670123"});
    // The first repeat offset starts at 1, so first minus 1 is 0, and an offset of 0 has to be
    // refused.
    v.push_back({"no literals, offset value 3 gives offset 0",
                 cat({frame_header(), block(false, 0, {'w', 'x', 'y', 'z'}),
                      compressed(true, "", {{0, 1, 1, 0}})}),
                 7, 0, ""});
    // A real offset (value 8 = offset 5), then value 1 without literals takes the second (1)
    // and swaps, then value 1 again takes 5.
    v.push_back({"repeat offsets move along",
                 cat({frame_header(), block(false, 0, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}),
                      compressed(false, "", {{0, 3, 0, 0}}), compressed(false, "", {{0, 0, 0, 0}}),
                      compressed(true, "", {{0, 0, 0, 0}})}),
                 17, 1, "abcdefghdeffffeff"});
    // Value 3 selects the repeat offset 8 when only two bytes have been written.
    v.push_back({"match reaching before the output",
                 cat({frame_header(), compressed(true, "ab", {{2, 1, 1, 0}})}), 5, 0, ""});
    // Two literals and a match of four make six bytes, one more than the output holds.
    v.push_back({"match longer than the room",
                 cat({frame_header(), compressed(true, "ab", {{2, 0, 0, 1}})}), 5, 0, ""});
    // The sequence asks for three literals and the block has two.
    v.push_back({"literal length past the literals",
                 cat({frame_header(), compressed(true, "ab", {{3, 0, 0, 0}})}), 6, 0, ""});
    {
        // A match may not reach into an earlier frame: the second frame starts its repeat
        // offsets at 1, 4, 8 and has written nothing yet.
        bytes f1 = cat({frame_header(), raw4});
        // Without literals, value 1 takes the second repeat offset, 4, exactly the length of the
        // first frame. Those bytes are in the output buffer, so a check against the start of the
        // buffer instead of the frame would accept the match.
        bytes f2 = cat({frame_header(), compressed(true, "", {{0, 0, 0, 0}})});
        v.push_back({"match into the previous frame", cat({f1, f2}), 7, 0, ""});
    }
    {
        // Sequence bit stream with a bit left over, or with the start mark missing.
        bytes extra = block(true, 2, cat({raw_literals("ab"), {1, 0x54, 2, 0, 0, 0x03}}));
        // The right stream for these codes is 0x01, the bare mark. In 0x03 the mark sits one place
        // higher and leaves a bit below it that no code reads.
        v.push_back({"sequence bits left over", cat({frame_header(), extra}), 5, 0, ""});
        bytes nomark = block(true, 2, cat({raw_literals("ab"), {1, 0x54, 2, 0, 0, 0x00}}));
        v.push_back(
            {"sequence stream without its start mark", cat({frame_header(), nomark}), 5, 0, ""});
        bytes reserved = block(true, 2, cat({raw_literals("ab"), {1, 0x55, 2, 0, 0, 0x01}}));
        v.push_back({"reserved bits of the modes byte", cat({frame_header(), reserved}), 5, 0, ""});
        // Literal-length codes end at 35 and match-length codes at 52, and offset codes are
        // accepted up to 31. This case and the next two go one past each end, which must be
        // refused before the code is used to look anything up.
        bytes big_ll = block(true, 2, cat({raw_literals("ab"), {1, 0x54, 36, 0, 0, 0x01}}));
        v.push_back({"RLE literal-length code 36", cat({frame_header(), big_ll}), 5, 0, ""});
        bytes big_of = block(true, 2, cat({raw_literals("ab"), {1, 0x54, 2, 32, 0, 0x01}}));
        v.push_back({"RLE offset code 32", cat({frame_header(), big_of}), 5, 0, ""});
        bytes big_ml = block(true, 2, cat({raw_literals("ab"), {1, 0x54, 2, 0, 53, 0x01}}));
        v.push_back({"RLE match-length code 53", cat({frame_header(), big_ml}), 5, 0, ""});
    }
    // Repeat modes need a table from an earlier block of the same frame.
    {
        // 0xFC asks for the previous table in all three fields, so no code bytes follow and the
        // stream is just its mark.
        bytes rep_first = block(true, 2, cat({raw_literals("ab"), {1, 0xFC, 0x01}}));
        v.push_back(
            {"repeat modes in the first block", cat({frame_header(), rep_first}), 5, 0, ""});
        // The RLE codes of the first block count as a table: two literals, offset value 1 and a
        // match of three. Applied to "cd" they give "cdddd".
        bytes rep_second = block(true, 2, cat({raw_literals("cd"), {1, 0xFC, 0x01}}));
        v.push_back({"repeat modes after an RLE block",
                     cat({frame_header(), compressed(false, "ab", {{2, 0, 0, 0}}), rep_second}), 10,
                     1, "abbbbcdddd"});
        bytes f1 = cat({frame_header(), compressed(true, "ab", {{2, 0, 0, 0}})});
        // The raw block contributes two bytes but no table. The output length of 12 is what would
        // come out if the first frame's tables were still in use.
        bytes f2 = cat({frame_header(), block(false, 0, {'x', 'y'}), rep_second});
        v.push_back({"repeat modes do not carry into the next frame", cat({f1, f2}), 12, 0, ""});
    }
    // Huffman literals with direct weights: symbols 0-97 explicit (only 'a' = 97 has weight 1),
    // 'b' takes the last weight; both codes are one bit, 'a' = 0, 'b' = 1.
    {
        // A first byte of 128 or more means plain 4-bit weights, and their count is that byte
        // minus 127, so 98 weights fill 49 bytes. The weight of symbol 98 is not stored: it
        // follows as whatever brings the total up to a power of two.
        bytes desc = {u8(127 + 98)};
        for (int i = 0; i < 49; i++) desc.push_back(0);
        desc[1 + 97 / 2] = 0x01; // symbol 97 is the low nibble of byte 48
        back_writer s;
        // "abba" queues 0, 1, 1, 0, which with the mark becomes the single byte 0x16.
        for (char c : std::string("abba")) s.put(c == 'b', 1);
        bytes stream = s.done();
        // The compressed size counts the weight description as well as the stream, here 50 + 1 =
        // 51 bytes.
        u32 regen = 4, comp = u32(desc.size() + stream.size());
        // Type 2 brings its own table, and size format 0 means one stream with 10-bit sizes: the
        // decoded size from bit 4 and the compressed size from bit 14. For 4 and 51 the bytes are
        // 42 C0 0C.
        u32 h = 2 | (0 << 2) | (regen << 4) | (comp << 14);
        bytes lit = cat({{u8(h), u8(h >> 8), u8(h >> 16)}, desc, stream, {0}});
        v.push_back({"Huffman literals with direct weights",
                     cat({frame_header(), block(true, 2, lit)}), 4, 1, "abba"});
        back_writer s2;
        for (char c : std::string("bab")) s2.put(c == 'b', 1);
        bytes st2 = s2.done();
        // Type 3 has no weight description, so the compressed size is that of the stream alone.
        u32 h2 = 3 | (3u << 4) | (u32(st2.size()) << 14);
        bytes treeless = cat({{u8(h2), u8(h2 >> 8), u8(h2 >> 16)}, st2, {0}});
        v.push_back({"treeless literals reuse the table of an earlier block",
                     cat({frame_header(), block(false, 2, lit), block(true, 2, treeless)}), 7, 1,
                     "abbabab"});
        v.push_back({"treeless literals in the first block",
                     cat({frame_header(), block(true, 2, treeless)}), 3, 0, ""});
        bytes f1 = cat({frame_header(), block(true, 2, lit)});
        // Seven bytes of room fit "abba" plus three more literals, so the missing table is the
        // only reason left to fail.
        bytes f2 = cat({frame_header(), block(true, 2, treeless)});
        v.push_back(
            {"treeless literals do not carry into the next frame", cat({f1, f2}), 7, 0, ""});
        back_writer s3;
        for (char c : std::string("abb")) s3.put(c == 'b', 1);
        s3.put(0, 1); // one bit more than the three codes
        bytes st3 = s3.done();
        u32 h3 = 3 | (3u << 4) | (u32(st3.size()) << 14);
        bytes loose = cat({{u8(h3), u8(h3 >> 8), u8(h3 >> 16)}, st3, {0}});
        v.push_back({"Huffman stream with bits left over",
                     cat({frame_header(), block(false, 2, lit), block(true, 2, loose)}), 7, 0, ""});
        // Four streams of 208, 208, 208 and 207 codes after a 6-byte jump table.
        std::string l831;
        // Decoded size 831 splits into streams of (831 + 3) / 4 = 208 codes, with the remaining
        // 207 in the last.
        for (int i = 0; i < 831; i++) l831.push_back(i % 3 ? 'b' : 'a');
        // Builds a whole frame. loose_stream names the stream that gets one bit too many, and -1
        // leaves all four exact.
        auto four = [&](int loose_stream) {
            bytes body = desc, st[4];
            for (int k = 0; k < 4; k++) {
                back_writer w4;
                for (int i = 208 * k; i < (k < 3 ? 208 * (k + 1) : 831); i++)
                    w4.put(l831[size_t(i)] == 'b', 1);
                if (k == loose_stream) w4.put(0, 1);
                st[k] = w4.done();
            }
            // The jump table gives three sizes of two bytes each; the fourth is what remains. 208
            // one-bit codes and the mark fill 27 bytes, or still 27 with the loose bit, so the
            // high byte can be a constant 0.
            for (int k = 0; k < 3; k++) body = cat({body, {u8(st[k].size()), 0}});
            for (int k = 0; k < 4; k++) body = cat({body, st[k]});
            // Size format 2 means four streams with 14-bit sizes in a four-byte header, so the
            // compressed size moves up to bit 18.
            u32 h4 = 2 | (2u << 2) | (831u << 4) | (u32(body.size()) << 18);
            return cat(
                {frame_header(),
                 block(true, 2,
                       cat({{u8(h4), u8(h4 >> 8), u8(h4 >> 16), u8(h4 >> 24)}, body, {0}}))});
        };
        v.push_back({"four Huffman streams", four(-1), 831, 1, l831});
        v.push_back({"four Huffman streams, bits left over in the second", four(1), 831, 0, ""});
        v.push_back({"four Huffman streams, bits left over in the last", four(3), 831, 0, ""});
        // Symbol 0 is the high nibble of the first weight byte. Literal codes may be at most 11
        // bits long, and a weight of 12 needs a longer one. The description keeps its length, so
        // the header value h still fits.
        bytes heavy = desc;
        heavy[1] = 0xC0; // weight 12 for symbol 0
        bytes lit12 = cat({{u8(h), u8(h >> 8), u8(h >> 16)}, heavy, stream, {0}});
        v.push_back({"Huffman weight 12", cat({frame_header(), block(true, 2, lit12)}), 4, 0, ""});
    }
    return v;
}

TEST(Zstd, HandBuiltFrames) {
    std::vector<frame_case> cases = frame_cases();
    // Shared by all cases, so a good frame often follows a refused one, and what the refused one
    // left behind must not matter.
    dec_holder dec;
    for (size_t i = 0; i < cases.size(); i++) {
        const frame_case &c = cases[i];
        SCOPED_TRACE(c.name);
        bytes got;
        ASSERT_EQ(ours(c.in, c.out_len, &got, dec.d), c.result);
        if (c.result) {
            EXPECT_EQ(std::string(got.begin(), got.end()), c.expect);
            bytes ref;
            // Only accepted cases are put to libzstd, because a refusal here is allowed to be
            // stricter than its own.
            if (c.libzstd_too) {
                EXPECT_TRUE(zdecode(c.in, c.out_len, ref));
                EXPECT_EQ(ref, got);
            }
        }
        fuzz_seed("zstd", "edge-" + std::to_string(i), c.out_len, c.in);
    }
}

TEST(Zstd, EditedLibzstdFrames) {
    bytes src = make(K_TEXT, 19584, 9);
    bytes z = zcompress(src, k_cfgs[0]);
    // Single segment frame of a known size: 4 magic, 1 descriptor, 2 content size, then the
    // first block's header and its literals header (compressed with a Huffman description).
    ASSERT_EQ(z[4] >> 6, 1);
    // Tests that the single-segment bit is set and both dictionary ID bits are clear; otherwise
    // the fixed offsets below would point at the wrong bytes.
    ASSERT_EQ(z[4] & 0x23, 0x20);
    const size_t bh = 7, lh = bh + 3;
    ASSERT_EQ((z[bh] >> 1) & 3, 2);
    ASSERT_EQ(z[lh] & 3, 2);
    bytes got;
    ASSERT_EQ(ours(z, src.size(), &got), 1);
    bytes treeless = z;
    // Turns literals type 2 into type 3, so the first block asks for a table that no earlier block
    // has set.
    treeless[lh] |= 3;
    EXPECT_EQ(ours(treeless, src.size()), 0);
    // Checksum bytes that are wrong: libzstd refuses them, the data still decodes here.
    bytes zc = zcompress(src, k_cfgs[1]);
    // The checksum is the last field of the frame, so this changes nothing but one of its bytes.
    zc.back() ^= 0x5A;
    EXPECT_FALSE(zdecode(zc, src.size(), got));
    ASSERT_EQ(ours(zc, src.size(), &got), 1);
    EXPECT_TRUE(got == src);
    // One byte too little room makes the last data run past the output, and one byte too much
    // makes the input end before the output is full. Both must fail, so a caller has to know the
    // exact length.
    EXPECT_EQ(ours(z, src.size() - 1), 0);
    EXPECT_EQ(ours(z, src.size() + 1), 0);
}

TEST(Zstd, EveryTruncationFails) {
    for (const zcfg &c : k_cfgs) {
        bytes src = make(K_TEXT, 3000, 4);
        bytes z = zcompress(src, c);
        SCOPED_TRACE(c.name);
        dec_holder dec;
        // Covers the empty input, and for the settings with a checksum also cuts that remove
        // nothing but checksum bytes.
        for (size_t cut = 0; cut < z.size(); cut++) {
            bytes t(z.begin(), z.begin() + long(cut));
            ASSERT_EQ(ours(t, src.size(), nullptr, dec.d), 0) << "cut at " << cut;
        }
    }
}

// Random damage: only the buffers are touched, and what both decoders take to the expected
// length they decode alike. Neither verdict implies the other: libzstd checks the window size
// and the content checksum, which are not read here, and its fast path for four-stream
// literals lets bits left over in a stream pass, which fails here.
TEST(Zstd, CorruptedStreamsStayInsideTheirBuffers) {
    // A fixed seed makes every run damage the same bytes; a larger scale only adds rounds.
    rng r{321};
    const int rounds = 1500 * scale();
    std::vector<std::pair<bytes, size_t>> base;
    for (int k = 0; k < K_COUNT; k++) {
        bytes src = make(kind(k), 19584, u64(k) + 60);
        for (const zcfg &c : k_cfgs) base.push_back({zcompress(src, c), src.size()});
    }
    dec_holder dec;
    int accepted = 0, agreed = 0;
    for (int i = 0; i < rounds; i++) {
        const auto &[orig, n] = base[r.below(u32(base.size()))];
        bytes s = damage(orig, r);
        // About one round in eight asks for a length from 32 below to 31 above the true one. The
        // sources are 19584 bytes long, so the unsigned sum cannot drop below zero.
        size_t want = r.below(8) ? n : n + r.below(64) - 32;
        bytes got, ref;
        int ok = ours(s, want, &got, dec.d);
        accepted += ok;
        bool ref_ok = zdecode(s, want, ref);
        if (ok && ref_ok) {
            ASSERT_EQ(got, ref) << "round " << i;
            agreed++;
        }
    }
    // These two keep the test from passing idly: some damaged streams must be refused, and at
    // least one must have been accepted by both decoders and compared.
    EXPECT_LT(accepted, rounds);
    EXPECT_GT(agreed, 0);
}

// Inputs the fuzz target found faults with, in its form: a 4-byte little-endian output length,
// then the frames.
TEST(Zstd, FuzzFindings) {
    const struct {
        const char *name;
        bytes in;
    } cases[] = {
        {"FSE-coded Huffman weight of 16",
         {0x30, 0x09, 0x00, 0x00, 0x28, 0xb5, 0x2f, 0xfd, 0x30, 0x08, 0x2d, 0x01, 0x00,
          0x22, 0x03, 0x08, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x60,
          0xd0, 0x00, 0x02, 0x12, 0xee, 0x01, 0x00, 0x00, 0x01, 0x0a, 0x4e, 0xee, 0x01,
          0x0a, 0x4e, 0x87, 0x90, 0x12, 0x01, 0x00, 0x00, 0x01, 0x0a, 0x4e}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first four bytes are the output length, 30 09 00 00 = 2352 for this entry, and are
        // not part of the stream.
        bytes stream(c.in.begin() + 4, c.in.end());
        EXPECT_EQ(ours(stream, le32_load(c.in.data())), 0);
    }
}

TEST(Zstd, NewDecoderAndNullDecoder) {
    chd_zstd_dec *d = chd_zstd_new();
    ASSERT_NE(d, nullptr);
    chd_zstd_free(d);
    // Freeing a null decoder must do nothing, like free().
    chd_zstd_free(nullptr);
    u8 out[4];
    // A complete frame with one raw block of four bytes, so the result 0 comes from the null
    // decoder and not from the input.
    const u8 in[] = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 4, 0x21, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(chd_zstd(nullptr, in, sizeof in, out, 4), 0);
}

} // namespace
