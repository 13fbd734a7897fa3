// Reading CHD frames: every codec and map form, whole hunks with their checks, readers, slots
// and their caches, and damaged hunks.
#include "disc/chd.h"
#include "tests/support/chd_writer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr u32 CDLZ = chdt_tag("cdlz"), CDZL = chdt_tag("cdzl"), CDFL = chdt_tag("cdfl"),
              CDZS = chdt_tag("cdzs");

// An image on disk, open, with what its frames should read as.
struct open_image {
    std::string path;
    int chd = -1;
    chd_track_list list;
    chdw_layout lay;
    std::vector<u8> data;     // logical bytes
    std::vector<u8> stripped; // per frame: 1 when the image left its sync and parity out

    ~open_image() {
        if (chd >= 0) chd_close(chd);
    }
};

class ChdFrames : public ::testing::Test {
  protected:
    chdt_tmpdir dir;
    int n = 0;

    // Writes and opens the image; stripped frames are those of CD-codec hunks whose mode 1
    // sectors are correct.
    void make(const chdw_image &img, open_image *o) {
        o->path = dir.file(("f" + std::to_string(n++) + ".chd").c_str());
        std::string msg;
        o->chd = chdt_open_bytes(o->path, chdw_build(img, &o->lay), &o->list, &msg);
        ASSERT_GE(o->chd, 0) << msg;
        o->data = img.data;
        o->data.resize(size_t(o->list.hunk_count) * img.hunk_bytes);
        const u32 fph = img.hunk_bytes / 2448;
        o->stripped.assign(o->data.size() / 2448, 0);
        for (size_t fr = 0; fr < o->stripped.size(); fr++) {
            int slot = o->lay.hunk_codec[fr / fph];
            u32 code = slot >= 0 ? img.codecs[slot] : 0;
            if (img.version == 5 && img.strip_ecc && slot >= 0 && code != CDFL &&
                chdt_mode1_ok(&o->data[fr * 2448]))
                o->stripped[fr] = 1;
        }
    }
};

// The sector bytes a frame read should give.
void want_sector(const open_image &o, size_t fr, u8 *out) {
    std::memcpy(out, &o.data[fr * 2448], 2352);
    if (o.stripped[fr]) {
        std::memset(out, 0, 12);
        std::memset(out + 2076, 0, 2352 - 2076);
    }
}

void expect_all_frames(const open_image &o, chd_reader *rd) {
    const size_t frames = o.data.size() / 2448;
    u8 want[2352];
    for (size_t fr = 0; fr < frames; fr++) {
        const u8 *p = chd_frame(o.chd, o.path.c_str(), rd, fr);
        ASSERT_NE(p, nullptr) << "frame " << fr;
        want_sector(o, fr, want);
        ASSERT_EQ(std::memcmp(p, want, 2352), 0) << "frame " << fr;
    }
    EXPECT_EQ(chd_frame(o.chd, o.path.c_str(), rd, frames), nullptr);
}

void expect_all_hunks(const open_image &o, chd_reader *rd) {
    const u32 hb = o.list.hunk_bytes;
    std::vector<u8> buf(hb);
    for (u32 h = 0; h < o.list.hunk_count; h++) {
        ASSERT_EQ(chd_hunk_full(o.chd, o.path.c_str(), rd, h, buf.data()), 1) << "hunk " << h;
        ASSERT_EQ(std::memcmp(buf.data(), &o.data[size_t(h) * hb], hb), 0) << "hunk " << h;
    }
    EXPECT_EQ(chd_hunk_full(o.chd, o.path.c_str(), rd, o.list.hunk_count, buf.data()), 0);
}

const std::vector<chdt_track_def> k_tracks = {{"MODE1_RAW", 37}, {"AUDIO", 45}, {"MODE1", 9}};

struct codec_form {
    const char *what;
    u32 version, hunk_frames;
    u32 codecs[4];
    int slot; // -1: as the writer picks (the smallest)
};

TEST_F(ChdFrames, EveryCodecAndHunkSize) {
    const codec_form forms[] = {
        {"cdlz", 5, 8, {CDLZ}, 0},
        {"cdzl", 5, 8, {CDZL}, 0},
        {"cdzs", 5, 8, {CDZS}, 0},
        {"cdfl", 5, 8, {CDFL}, 0},
        {"the smallest of four", 5, 8, {CDLZ, CDZL, CDFL, CDZS}, -1},
        {"one frame per hunk", 5, 1, {CDZL, CDFL}, -1},
        {"26 frames: 2-byte lengths", 5, 26, {CDLZ, CDZS}, -1},
        {"27 frames: 3-byte lengths", 5, 27, {CDZL, CDZS, CDLZ}, -1},
        {"27 frames of FLAC", 5, 27, {CDFL}, 0},
        {"version 5 without codecs", 5, 8, {0}, -1},
        {"version 4 zlib", 4, 8, {1}, 0},
        {"version 4 zlib+", 4, 4, {2}, -1},
        {"version 4 stored", 4, 8, {0}, -1},
        {"version 3 zlib", 3, 8, {1}, -1},
        {"version 3 stored", 3, 3, {0}, -1},
    };
    for (const codec_form &f : forms) {
        SCOPED_TRACE(f.what);
        chdw_image img;
        img.version = f.version;
        img.hunk_bytes = f.hunk_frames * 2448;
        std::memcpy(img.codecs, f.codecs, sizeof img.codecs);
        chdt_make_tracks(k_tracks, 3, &img);
        if (f.slot >= 0) {
            img.plan.resize(img.data.size() / img.hunk_bytes + 1);
            for (chdw_hunk &h : img.plan) h.kind = CHDW_CODEC, h.slot = f.slot;
        }
        open_image o;
        make(img, &o);
        if (HasFatalFailure()) return;
        chd_reader rd;
        chd_reader_init(&rd);
        expect_all_frames(o, &rd);
        expect_all_hunks(o, &rd);
        // Frames again after whole hunks, from the cache or not.
        expect_all_frames(o, &rd);
        chd_reader_close(&rd);
        EXPECT_EQ(rd.file, nullptr);
        EXPECT_EQ(rd.slot, -1);
    }
}

TEST_F(ChdFrames, LargestHunks) {
    chdw_image img;
    img.hunk_bytes = 856 * 2448;
    img.codecs[0] = CDZL;
    img.codecs[1] = CDFL;
    chdt_make_tracks({{"MODE1_RAW", 900}, {"AUDIO", 800}}, 4, &img);
    open_image o;
    make(img, &o);
    if (HasFatalFailure()) return;
    chd_reader rd;
    chd_reader_init(&rd);
    expect_all_frames(o, &rd);
    expect_all_hunks(o, &rd);
    chd_reader_close(&rd);
}

// Entries that stand for other hunks or hold no data.
TEST_F(ChdFrames, MapEntryKinds) {
    chdw_image img;
    img.version = 4;
    img.codecs[0] = 1;
    img.hunk_bytes = 2 * 2448;
    chdt_make_tracks({{"MODE1_RAW", 40}}, 5, &img);
    const u32 hb = img.hunk_bytes;
    // Hunk 3 repeats 8 bytes; hunk 4 is zeros, stored as a repeat; 5 to 7 copy earlier hunks.
    for (u32 i = 0; i < hb; i++) img.data[3 * hb + i] = u8(0xA0 + i % 8);
    std::fill(img.data.begin() + 4 * hb, img.data.begin() + 5 * hb, 0);
    std::memcpy(&img.data[5 * hb], &img.data[4 * hb], hb);
    std::memcpy(&img.data[6 * hb], &img.data[5 * hb], hb);
    std::memcpy(&img.data[7 * hb], &img.data[1 * hb], hb);
    img.plan.resize(20);
    img.plan[1].kind = CHDW_NONE;
    img.plan[2].kind = CHDW_CODEC;
    img.plan[3].kind = CHDW_MINI;
    img.plan[4].kind = CHDW_MINI;
    img.plan[5].kind = CHDW_SELF, img.plan[5].ref = 4; // self, then a repeat of zeros
    img.plan[6].kind = CHDW_SELF, img.plan[6].ref = 5; // self, self, repeat of zeros
    img.plan[7].kind = CHDW_SELF, img.plan[7].ref = 1;
    open_image o;
    make(img, &o);
    if (HasFatalFailure()) return;
    chd_reader rd;
    chd_reader_init(&rd);
    expect_all_frames(o, &rd);
    expect_all_hunks(o, &rd);
    struct info {
        u32 hunk;
        const char *name;
    };
    const info names[] = {{0, "zlib"}, {1, "none"}, {2, "zlib"}, {3, "mini"}, {5, "self"}};
    for (const info &i : names) {
        char name[8];
        u64 off = 99;
        u32 len = 99;
        chd_hunk_info(o.chd, i.hunk, name, sizeof name, &off, &len);
        EXPECT_STREQ(name, i.name) << "hunk " << i.hunk;
        if (i.hunk == 0 || i.hunk == 2) {
            EXPECT_EQ(off, o.lay.hunk_offsets[i.hunk]);
            EXPECT_EQ(len, o.lay.hunk_lengths[i.hunk]);
        }
        if (i.hunk == 3) {
            EXPECT_EQ(off, 0xA0A1A2A3A4A5A6A7ull);
        }
        if (i.hunk == 5) {
            EXPECT_EQ(off, 4u);
        }
    }
    char name[8] = "x";
    u64 off = 7;
    u32 len = 7;
    chd_hunk_info(o.chd, 20, name, sizeof name, &off, &len);
    EXPECT_STREQ(name, "?");
    EXPECT_EQ(off, 7u);
    chd_hunk_info(4, 0, name, sizeof name, &off, &len);
    EXPECT_STREQ(name, "?");
    chd_hunk_info(-1, 0, name, sizeof name, &off, &len);
    EXPECT_STREQ(name, "?");
    EXPECT_EQ(len, 7u);
    chd_reader_close(&rd);
}

TEST_F(ChdFrames, SelfChainsEndAfterSixteenMoves) {
    chdw_image img;
    img.version = 3;
    img.hunk_bytes = 2448;
    chdt_make_tracks({{"MODE1", 20}}, 9, &img);
    img.plan.resize(20);
    for (u32 h = 1; h < 20; h++) {
        std::memcpy(&img.data[h * 2448], &img.data[0], 2448);
        img.plan[h].kind = CHDW_SELF, img.plan[h].ref = h - 1;
    }
    open_image o;
    make(img, &o);
    if (HasFatalFailure()) return;
    chd_reader rd;
    chd_reader_init(&rd);
    for (u32 h = 0; h < 20; h++) {
        const u8 *p = chd_frame(o.chd, o.path.c_str(), &rd, h);
        if (h <= 16) {
            ASSERT_NE(p, nullptr) << "hunk " << h;
            EXPECT_EQ(std::memcmp(p, &img.data[0], 2352), 0);
        } else {
            EXPECT_EQ(p, nullptr) << "hunk " << h;
        }
    }
    chd_reader_close(&rd);
}

TEST_F(ChdFrames, ParentHunksDoNotRead) {
    chdw_image img;
    img.codecs[0] = CDZL;
    chdt_make_tracks({{"MODE1", 40}}, 2, &img);
    img.plan.resize(5);
    img.plan[2].kind = CHDW_PARENT, img.plan[2].ref = 16;
    img.plan[3].kind = CHDW_SELF, img.plan[3].ref = 2;
    open_image o;
    make(img, &o);
    if (HasFatalFailure()) return;
    chd_reader rd;
    chd_reader_init(&rd);
    EXPECT_NE(chd_frame(o.chd, o.path.c_str(), &rd, 8), nullptr);
    EXPECT_EQ(chd_frame(o.chd, o.path.c_str(), &rd, 16), nullptr);
    EXPECT_EQ(chd_frame(o.chd, o.path.c_str(), &rd, 24), nullptr);
    EXPECT_NE(chd_frame(o.chd, o.path.c_str(), &rd, 32), nullptr);
    std::vector<u8> buf(img.hunk_bytes);
    EXPECT_EQ(chd_hunk_full(o.chd, o.path.c_str(), &rd, 2, buf.data()), 0);
    char name[8];
    chd_hunk_info(o.chd, 2, name, sizeof name, nullptr, nullptr);
    EXPECT_STREQ(name, "parent");
    chd_reader_close(&rd);
}

// The frame path checks no CRC; whole hunks do, unless the map says there is none.
TEST_F(ChdFrames, WholeHunkChecks) {
    struct form {
        const char *what;
        u32 version, codec;
        chdw_kind kind;
        int no_crc;
        int full_ok;
    };
    const form forms[] = {
        {"cdlz", 5, CDLZ, CHDW_CODEC, 0, 0},         {"cdfl", 5, CDFL, CHDW_CODEC, 0, 0},
        {"cdzs", 5, CDZS, CHDW_CODEC, 0, 0},         {"stored, v5", 5, CDZL, CHDW_NONE, 0, 0},
        {"zlib, v4", 4, 1, CHDW_CODEC, 0, 0},        {"stored, v4", 4, 1, CHDW_NONE, 0, 0},
        {"mini, v4", 4, 1, CHDW_MINI, 0, 0},         {"zlib, v4, no CRC", 4, 1, CHDW_CODEC, 1, 1},
        {"mini, v3, no CRC", 3, 0, CHDW_MINI, 1, 1},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.what);
        chdw_image img;
        img.version = f.version;
        img.codecs[0] = f.codec;
        chdt_make_tracks({{"MODE1_RAW", 16}, {"AUDIO", 16}}, 6, &img);
        if (f.kind == CHDW_MINI)
            for (u32 i = 0; i < img.hunk_bytes; i++) img.data[img.hunk_bytes + i] = u8(i % 8 * 3);
        img.plan.resize(4);
        img.plan[1].kind = f.kind;
        img.plan[1].bad_crc = 1;
        img.plan[1].no_crc = f.no_crc;
        open_image o;
        make(img, &o);
        if (HasFatalFailure()) return;
        chd_reader rd;
        chd_reader_init(&rd);
        expect_all_frames(o, &rd);
        std::vector<u8> buf(img.hunk_bytes);
        EXPECT_EQ(chd_hunk_full(o.chd, o.path.c_str(), &rd, 0, buf.data()), 1);
        EXPECT_EQ(chd_hunk_full(o.chd, o.path.c_str(), &rd, 1, buf.data()), f.full_ok);
        EXPECT_EQ(chd_hunk_full(o.chd, o.path.c_str(), &rd, 2, buf.data()), 1);
        chd_reader_close(&rd);
    }
}

TEST_F(ChdFrames, DamagedHunksFailAlone) {
    chdw_image img;
    img.codecs[0] = CDLZ;
    img.codecs[1] = CDZL;
    img.codecs[2] = CDFL;
    img.codecs[3] = CDZS;
    chdt_make_tracks({{"MODE1_RAW", 32}, {"AUDIO", 32}}, 8, &img);
    img.plan.resize(8);
    for (int h = 0; h < 8; h++) img.plan[h].kind = CHDW_CODEC, img.plan[h].slot = h % 4;
    img.plan[7].kind = CHDW_NONE;
    chdw_layout lay;
    std::vector<u8> f = chdw_build(img, &lay);
    const u32 fph = 8;
    // Each way of damaging a hunk, on a hunk of each codec.
    struct hit {
        const char *what;
        std::function<void(std::vector<u8> &, u64 off, u32 len)> fn;
        int frames_fail; // whether the frame path must fail too (on CD-codec hunks)
    };
    const std::vector<hit> hits = {
        {"a byte in the middle",
         [](std::vector<u8> &b, u64 off, u32 len) { b[off + len / 2] ^= 0x5A; }, 0},
        {"the sector length",
         [](std::vector<u8> &b, u64 off, u32) {
             b[off + 1] = 0xFF;
             b[off + 2] = 0xFF;
         },
         1},
        {"zeros",
         [](std::vector<u8> &b, u64 off, u32 len) { std::fill(&b[off], &b[off] + len, 0); }, 1},
        {"the first bytes",
         [](std::vector<u8> &b, u64 off, u32) { b[off] ^= 0xFF, b[off + 3] ^= 0x80; }, 0},
        {"a sector length one past the data",
         [](std::vector<u8> &b, u64 off, u32 len) {
             const u32 v = len - 3 + 1; // one ECC byte and two length bytes before the stream
             b[off + 1] = u8(v >> 8);
             b[off + 2] = u8(v);
         },
         1},
    };
    for (const hit &x : hits)
        for (u32 h = 0; h < 7; h++) {
            SCOPED_TRACE(std::string(x.what) + ", hunk " + std::to_string(h));
            std::vector<u8> bad = f;
            x.fn(bad, lay.hunk_offsets[h], lay.hunk_lengths[h]);
            std::string path = dir.file("bad.chd"), msg;
            chd_track_list l;
            int c = chdt_open_bytes(path, bad, &l, &msg);
            ASSERT_GE(c, 0) << msg;
            chd_reader rd;
            chd_reader_init(&rd);
            std::vector<u8> buf(img.hunk_bytes);
            for (u32 k = 0; k < 8; k++) {
                const u8 *p = chd_frame(c, path.c_str(), &rd, k * fph + 3);
                int full = chd_hunk_full(c, path.c_str(), &rd, k, buf.data());
                if (k != h) {
                    ASSERT_NE(p, nullptr) << "hunk " << k;
                    EXPECT_EQ(full, 1);
                } else {
                    // Damage the frame path does not look at (the subcode stream, the ECC
                    // bitmap) still reads there; only the whole hunk's check tells.
                    EXPECT_EQ(full, 0);
                    if (x.frames_fail) {
                        EXPECT_EQ(p, nullptr);
                    }
                }
            }
            chd_reader_close(&rd);
            chd_close(c);
        }
    // Damage at the end of a hunk, in its subcode stream: the frame path, which never decodes
    // subcode, still reads; the whole hunk does not.
    for (u32 h = 0; h < 7; h++) {
        SCOPED_TRACE("subcode of hunk " + std::to_string(h));
        std::vector<u8> bad = f;
        const u64 end = lay.hunk_offsets[h] + lay.hunk_lengths[h];
        bad[end - 1] ^= 0xFF;
        bad[end - 2] ^= 0xFF;
        bad[end - 3] ^= 0xFF;
        std::string path = dir.file("sub.chd"), msg;
        chd_track_list l;
        int c = chdt_open_bytes(path, bad, &l, &msg);
        ASSERT_GE(c, 0) << msg;
        chd_reader rd;
        chd_reader_init(&rd);
        std::vector<u8> buf(img.hunk_bytes);
        EXPECT_NE(chd_frame(c, path.c_str(), &rd, h * fph), nullptr);
        EXPECT_EQ(chd_hunk_full(c, path.c_str(), &rd, h, buf.data()), 0);
        chd_reader_close(&rd);
        chd_close(c);
    }
}

// Swaps the reader's file handle for one that reads nothing, so that only cached hunks read.
void starve(chd_reader *rd) {
    static const u8 nothing[1] = {0};
    if (rd->file) SDL_RWclose(rd->file);
    rd->file = SDL_RWFromConstMem(nothing, 1);
}

TEST_F(ChdFrames, CacheReplacesTheLeastRecentlyUsedHunk) {
    chdw_image img;
    img.version = 5;
    img.codecs[0] = CDZL;
    img.hunk_bytes = 2448;
    chdt_make_tracks({{"MODE1_RAW", 12}}, 1, &img);
    open_image o;
    make(img, &o);
    if (HasFatalFailure()) return;
    for (u32 h = 0; h < 12; h++) ASSERT_EQ(o.lay.hunk_codec[h], 0) << "hunk " << h;
    chd_reader rd;
    chd_reader_init(&rd);
    const char *p = o.path.c_str();
    // The ways of a new slot fill in order; a ninth hunk replaces the one read first, and the
    // first read again replaces the second.
    const u8 *way[8];
    for (u32 h = 0; h < 8; h++) {
        way[h] = chd_frame(o.chd, p, &rd, h);
        ASSERT_NE(way[h], nullptr);
        EXPECT_EQ(way[h], way[0] + h * 2352) << "hunk " << h;
    }
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 8), way[0]);
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 0), way[1]);
    // Without the file, the cached hunks still read, from the same ways, and hunk 1 does not.
    starve(&rd);
    for (u32 h = 2; h < 8; h++) EXPECT_EQ(chd_frame(o.chd, p, &rd, h), way[h]) << "hunk " << h;
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 8), way[0]);
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 0), way[1]);
    u8 want[2352];
    want_sector(o, 0, want);
    EXPECT_EQ(std::memcmp(chd_frame(o.chd, p, &rd, 0), want, 2352), 0);
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 1), nullptr);
    chd_reader_close(&rd);
    // A hit counts as a use: after hunk 0 is read again, the ninth hunk replaces hunk 1.
    chd_reader_init(&rd);
    for (u32 h = 0; h < 8; h++) ASSERT_NE(way[h] = chd_frame(o.chd, p, &rd, h), nullptr);
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 0), way[0]);
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 8), way[1]);
    chd_reader_close(&rd);
    // A whole-hunk read leaves the way it used empty.
    chd_reader_init(&rd);
    for (u32 h = 0; h < 8; h++) ASSERT_NE(chd_frame(o.chd, p, &rd, h), nullptr);
    std::vector<u8> buf(2448);
    ASSERT_EQ(chd_hunk_full(o.chd, p, &rd, 0, buf.data()), 1);
    starve(&rd);
    EXPECT_EQ(chd_frame(o.chd, p, &rd, 0), nullptr);
    chd_reader_close(&rd);
}

TEST_F(ChdFrames, ReadersAndSlots) {
    chdw_image a_img, b_img;
    a_img.codecs[0] = b_img.codecs[0] = CDZL;
    chdt_make_tracks({{"MODE1", 16}}, 1, &a_img);
    chdt_make_tracks({{"MODE1", 16}}, 2, &b_img);
    open_image a, b;
    make(a_img, &a);
    make(b_img, &b);
    if (HasFatalFailure()) return;
    ASSERT_NE(std::memcmp(a.data.data(), b.data.data(), 2352), 0);

    // Eight readers hold the eight slots; a ninth gets none, until one is closed.
    chd_reader rd[9];
    for (int i = 0; i < 9; i++) chd_reader_init(&rd[i]);
    for (int i = 0; i < 8; i++) ASSERT_EQ(chd_reader_bind(a.chd, &rd[i]), 1) << i;
    EXPECT_EQ(chd_reader_bind(a.chd, &rd[8]), 0);
    EXPECT_EQ(chd_frame(a.chd, a.path.c_str(), &rd[8], 0), nullptr);
    EXPECT_NE(chd_frame(a.chd, a.path.c_str(), &rd[7], 0), nullptr);
    chd_reader_close(&rd[3]);
    EXPECT_EQ(chd_reader_bind(a.chd, &rd[8]), 1);
    EXPECT_NE(chd_frame(a.chd, a.path.c_str(), &rd[8], 0), nullptr);
    // Binding to a CHD that is not open fails.
    chd_reader spare;
    chd_reader_init(&spare);
    EXPECT_EQ(chd_reader_bind(3, &spare), 0);
    EXPECT_EQ(chd_reader_bind(9, &spare), 0);
    EXPECT_EQ(chd_frame(9, a.path.c_str(), &spare, 0), nullptr);
    for (int i = 0; i < 9; i++) chd_reader_close(&rd[i]);

    // One reader moving between CHDs reads each one's own frames.
    chd_reader r;
    chd_reader_init(&r);
    const u8 *p = chd_frame(a.chd, a.path.c_str(), &r, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, &a.data[2448], 2352), 0);
    p = chd_frame(b.chd, b.path.c_str(), &r, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, &b.data[2448], 2352), 0);
    // Closing a CHD releases its slots; a CHD opened later under the same number is read from
    // its own file, not through the handle the reader had.
    chd_close(b.chd);
    EXPECT_EQ(chd_frame(b.chd, b.path.c_str(), &r, 1), nullptr);
    std::string c_path = dir.file("c.chd");
    chdw_image c_img;
    c_img.codecs[0] = CDZL;
    chdt_make_tracks({{"MODE1", 16}}, 3, &c_img);
    ASSERT_TRUE(chdt_write_file(c_path, chdw_build(c_img)));
    char msg[256];
    chd_track_list l;
    int c = chd_open(c_path.c_str(), &l, msg, sizeof msg);
    ASSERT_EQ(c, b.chd) << msg;
    b.chd = -1;
    p = chd_frame(c, c_path.c_str(), &r, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, &c_img.data[2448], 2352), 0);
    chd_close(c);
    chd_reader_close(&r);
    // A reader whose file cannot be opened fails its reads, and tries again later.
    chd_reader_init(&r);
    EXPECT_EQ(chd_frame(a.chd, dir.file("nowhere.chd").c_str(), &r, 0), nullptr);
    EXPECT_NE(chd_frame(a.chd, a.path.c_str(), &r, 0), nullptr);
    chd_reader_close(&r);
}

} // namespace
