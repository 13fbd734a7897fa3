// Opening CHD images: headers, maps and track lists of versions 3 to 5, and every refusal.
#include "disc/chd.h"
#include "tests/support/chd_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BV_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BV_HEAP_HOOKS 1
#endif
#ifdef BV_HEAP_HOOKS
// The sanitizers' allocator interface (declared here: not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace {

constexpr u32 CDLZ = chdt_tag("cdlz"), CDZL = chdt_tag("cdzl"), CDFL = chdt_tag("cdfl"),
              CDZS = chdt_tag("cdzs");

struct opened {
    int chd;
    std::string msg;
    chd_track_list list;
};

// A way to damage an image: an edit of it (then it is built again) or of its bytes, and the
// message it must be refused with.
struct damage {
    const char *what;
    std::function<void(chdw_image &)> edit_image;
    std::function<void(std::vector<u8> &, const chdw_layout &)> edit_bytes;
    const char *msg;
};

class ChdOpen : public ::testing::Test {
  protected:
    chdt_tmpdir dir;
    int n = 0;

    opened open_bytes(const std::vector<u8> &bytes) {
        std::string path = dir.file(("img" + std::to_string(n++) + ".chd").c_str());
        opened o;
        o.chd = chdt_open_bytes(path, bytes, &o.list, &o.msg);
        if (o.chd >= 0) chd_close(o.chd);
        return o;
    }

    void expect_refusals(const chdw_image &base, const std::vector<damage> &cases) {
        chdw_layout base_lay;
        const std::vector<u8> base_bytes = chdw_build(base, &base_lay);
        for (const damage &d : cases) {
            SCOPED_TRACE(d.what);
            chdw_layout lay = base_lay;
            std::vector<u8> f = base_bytes;
            if (d.edit_image) {
                chdw_image img = base;
                d.edit_image(img);
                f = chdw_build(img, &lay);
            }
            if (d.edit_bytes) d.edit_bytes(f, lay);
            opened o = open_bytes(f);
            EXPECT_EQ(o.chd, -1);
            EXPECT_EQ(o.msg, d.msg);
        }
    }
};

// A small image of three tracks for the given form.
chdw_image base_image(u32 version, u32 codec0 = CDLZ, u32 hunk_frames = 8) {
    chdw_image img;
    img.version = version;
    img.hunk_bytes = hunk_frames * 2448;
    img.codecs[0] = codec0;
    if (version == 5 && codec0 == CDLZ) {
        img.codecs[1] = CDZL;
        img.codecs[2] = CDFL;
    }
    chdt_make_tracks({{"MODE1_RAW", 21}, {"AUDIO", 30}, {"MODE1", 5}}, 7, &img);
    return img;
}

TEST_F(ChdOpen, ReadsHeaderAndTrackList) {
    struct form {
        u32 version, codec0, hunk_frames;
        const char *codecs;
    };
    const form forms[] = {
        {5, CDLZ, 8, "cdlz cdzl cdfl"},
        {5, CDZS, 8, "cdzs"},
        {5, 0, 8, "none"},
        {5, CDFL, 1, "cdfl"},
        {4, 1, 8, "zlib"},
        {4, 2, 4, "zlib"},
        {4, 0, 8, "none"},
        {3, 1, 8, "zlib"},
        {3, 0, 2, "none"},
    };
    for (const form &f : forms) {
        SCOPED_TRACE("version " + std::to_string(f.version) + " " + f.codecs);
        chdw_image img = base_image(f.version, f.codec0, f.hunk_frames);
        opened o = open_bytes(chdw_build(img));
        ASSERT_GE(o.chd, 0) << o.msg;
        const chd_track_list &l = o.list;
        EXPECT_EQ(l.version, f.version);
        EXPECT_EQ(l.hunk_bytes, f.hunk_frames * 2448);
        EXPECT_EQ(l.frames_per_hunk, f.hunk_frames);
        EXPECT_EQ(l.hunk_count, (24 + 32 + 8 + f.hunk_frames - 1) / f.hunk_frames);
        EXPECT_STREQ(l.codecs, f.codecs);
        ASSERT_EQ(l.count, 3u);
        const chd_track want[3] = {
            {1, CHD_MODE1_RAW, 16, 21, 0, 0, 0, 0},
            {2, CHD_AUDIO, 0, 30, 0, 0, 0, 24},
            {3, CHD_MODE1, 0, 5, 0, 0, 0, 56},
        };
        for (int t = 0; t < 3; t++) {
            EXPECT_EQ(std::memcmp(&l.tracks[t], &want[t], sizeof want[t]), 0) << "track " << t + 1;
        }
        EXPECT_EQ(l.tracks[3].number, 0u);
    }
}

TEST_F(ChdOpen, HunkSizesAtTheLimits) {
    // One frame per hunk, and the largest multiple of 2,448 within 2 MiB (856 frames).
    for (u32 frames : {1u, 856u}) {
        chdw_image img;
        img.version = 5;
        img.hunk_bytes = frames * 2448;
        chdt_make_tracks({{"MODE1", 3}}, 1, &img);
        opened o = open_bytes(chdw_build(img));
        ASSERT_GE(o.chd, 0) << o.msg;
        EXPECT_EQ(o.list.frames_per_hunk, frames);
    }
}

// A compressed map of many kilobytes is read in pieces: its entries decode across the seams
// and its CRC over them holds.
TEST_F(ChdOpen, LargeCompressedMapsReadInPieces) {
    chdw_image img;
    img.version = 5;
    img.hunk_bytes = 2448;
    img.codecs[0] = CDZL;
    chdt_make_tracks({{"MODE1", 6000}, {"AUDIO", 2000}}, 3, &img);
    chdw_layout lay;
    const std::vector<u8> bytes = chdw_build(img, &lay);
    const u32 clen = u32(bytes[lay.map_offset]) << 24 | u32(bytes[lay.map_offset + 1]) << 16 |
                     u32(bytes[lay.map_offset + 2]) << 8 | bytes[lay.map_offset + 3];
    ASSERT_GT(clen, 3 * 4096u) << "a map of several pieces";
    opened o = open_bytes(bytes);
    ASSERT_GE(o.chd, 0) << o.msg;
    EXPECT_EQ(o.list.hunk_count, 8000u);
    EXPECT_EQ(o.list.count, 2u);
}

TEST_F(ChdOpen, LogicalBytesRoundUpToWholeHunks) {
    chdw_image img = base_image(5);
    img.data.resize(img.data.size() + img.hunk_bytes); // room for the extra hunk
    img.logical_bytes = 8 * u64(img.hunk_bytes) + 1;
    opened o = open_bytes(chdw_build(img));
    ASSERT_GE(o.chd, 0) << o.msg;
    EXPECT_EQ(o.list.hunk_count, 9u);
}

// ---- refusals -----------------------------------------------------------------------------

void put32(std::vector<u8> &f, size_t at, u32 v) {
    be32_store(&f[at], v);
}

TEST_F(ChdOpen, RefusesDamagedHeaders) {
    const auto none = nullptr;
    const auto keep = nullptr;
    const std::vector<damage> cases = {
        {"wrong magic", none, [](std::vector<u8> &f, const chdw_layout &) { f[0] = 'm'; },
         "not a CHD file"},
        {"short file", none, [](std::vector<u8> &f, const chdw_layout &) { f.resize(12); },
         "not a CHD file"},
        {"version 6", none, [](std::vector<u8> &f, const chdw_layout &) { put32(f, 12, 6); },
         "a CHD of version 6, which is not read (3, 4 and 5 are)"},
        {"version 2", none, [](std::vector<u8> &f, const chdw_layout &) { put32(f, 12, 2); },
         "a CHD of version 2, which is not read (3, 4 and 5 are)"},
        {"version 5 with a version 4 length", none,
         [](std::vector<u8> &f, const chdw_layout &) { put32(f, 8, 108); },
         "a CHD of version 5, which is not read (3, 4 and 5 are)"},
        {"cut inside the header", none,
         [](std::vector<u8> &f, const chdw_layout &) { f.resize(100); }, "cannot read its header"},
        {"parent digest", [](chdw_image &i) { i.parent_digest = 1; }, keep,
         "a CHD that needs its parent CHD"},
        {"units of 2,352", [](chdw_image &i) { i.unit_bytes = 2352; }, keep,
         "not a CD image (hunks of 19584 bytes, units of 2352)"},
        {"hunks of 0 bytes", none, [](std::vector<u8> &f, const chdw_layout &) { put32(f, 56, 0); },
         "not a CD image (hunks of 0 bytes, units of 2448)"},
        {"hunks of 2 MiB", none,
         [](std::vector<u8> &f, const chdw_layout &) { put32(f, 56, 2097152); },
         "not a CD image (hunks of 2097152 bytes, units of 2448)"},
        {"hunks of 857 frames", none,
         [](std::vector<u8> &f, const chdw_layout &) { put32(f, 56, 857 * 2448); },
         "not a CD image (hunks of 2097936 bytes, units of 2448)"},
        {"hunks of 4,096 bytes", none,
         [](std::vector<u8> &f, const chdw_layout &) { put32(f, 56, 4096); },
         "not a CD image (hunks of 4096 bytes, units of 2448)"},
        {"no logical bytes", none,
         [](std::vector<u8> &f, const chdw_layout &) { std::memset(&f[32], 0, 8); },
         "a damaged header"},
        // A CD holds 99 minutes of 75 frames a second, with an eighth more allowed: 501,187
        // frames of 2,448 bytes.
        {"more than a CD holds", none,
         [](std::vector<u8> &f, const chdw_layout &) {
             u64 v = u64(501187) * 2448 + 1;
             for (int i = 0; i < 8; i++) f[32 + i] = u8(v >> (56 - 8 * i));
         },
         "not a CD image (its header claims 1226905777 bytes, more than a CD holds)"},
        {"more than 16M hunks", none,
         [](std::vector<u8> &f, const chdw_layout &) {
             u64 v = (u64(16777216) * 19584) + 1;
             for (int i = 0; i < 8; i++) f[32 + i] = u8(v >> (56 - 8 * i));
         },
         "not a CD image (its header claims 328564998145 bytes, more than a CD holds)"},
        {"unknown codec", [](chdw_image &i) { i.codecs[3] = chdt_tag("abcd"); }, keep,
         "compressed with \"abcd\", which is not a CD codec"},
        {"a general codec", none,
         [](std::vector<u8> &f, const chdw_layout &) { put32(f, 20, chdt_tag("zlib")); },
         "compressed with \"zlib\", which is not a CD codec"},
    };
    expect_refusals(base_image(5), cases);
}

TEST_F(ChdOpen, RefusesDamagedOlderHeadersAndMaps) {
    const auto keep = nullptr;
    auto entry = [](u32 h) { return 108 + 16 * size_t(h); }; // version 4 map entries
    const std::vector<damage> cases = {
        {"compression 3", [](chdw_image &i) { i.codecs[0] = 3; }, keep,
         "a CHD compressed with codec 3, which is not read"},
        {"parent flag", [](chdw_image &i) { i.v34_flags = 1; }, keep,
         "a CHD that needs its parent CHD"},
        {"total hunks not matching", [](chdw_image &i) { i.v34_total_hunks = 9; }, keep,
         "a damaged header"},
        {"entry type 0", nullptr,
         [&](std::vector<u8> &f, const chdw_layout &) { f[entry(3) + 15] = 0; }, "a damaged map"},
        {"entry type 6", nullptr,
         [&](std::vector<u8> &f, const chdw_layout &) { f[entry(3) + 15] = 6; }, "a damaged map"},
        {"compressed length past the hunk", nullptr,
         [&](std::vector<u8> &f, const chdw_layout &) {
             f[entry(2) + 15] = 1;
             f[entry(2) + 12] = 0x4C; // 0x4C81 > 19,584
             f[entry(2) + 13] = 0x81;
             f[entry(2) + 14] = 0;
         },
         "a damaged map"},
        {"self reference to itself",
         [](chdw_image &i) {
             i.plan.resize(4);
             i.plan[3].kind = CHDW_SELF, i.plan[3].ref = 3;
         },
         keep, "a damaged map"},
        {"self reference forwards",
         [](chdw_image &i) {
             i.plan.resize(4);
             i.plan[2].kind = CHDW_SELF, i.plan[2].ref = 5;
         },
         keep, "a damaged map"},
        {"map cut short", nullptr,
         [](std::vector<u8> &f, const chdw_layout &) { f.resize(108 + 16 * 5); },
         "cannot read its map"},
    };
    expect_refusals(base_image(4, 1), cases);
}

TEST_F(ChdOpen, CompressedLengthOfAWholeHunkIsAccepted) {
    chdw_image img = base_image(4, 1);
    std::vector<u8> f = chdw_build(img);
    const size_t e = 108 + 16 * 2;
    f[e + 15] = 1;
    be16_store(&f[e + 12], u16(img.hunk_bytes));
    f[e + 14] = u8(img.hunk_bytes >> 16);
    opened o = open_bytes(f);
    EXPECT_GE(o.chd, 0) << o.msg;
}

TEST_F(ChdOpen, RefusesDamagedCompressedMaps) {
    const auto keep = nullptr;
    auto kind_at = [](u32 h, int k) {
        return [h, k](chdw_image &i) {
            i.plan.resize(h + 1);
            i.plan[h].map_kind = k;
        };
    };
    const std::vector<damage> cases = {
        {"33 bits per length", [](chdw_image &i) { i.len_bits = 33; }, keep, "a damaged map"},
        {"33 bits per self reference", [](chdw_image &i) { i.self_bits = 33; }, keep,
         "a damaged map"},
        {"33 bits per parent reference", [](chdw_image &i) { i.parent_bits = 33; }, keep,
         "a damaged map"},
        {"compressed map above 64 MiB", nullptr,
         [](std::vector<u8> &f, const chdw_layout &l) { put32(f, l.map_offset, 67108865); },
         "a damaged map"},
        {"compressed map past the file", nullptr,
         [](std::vector<u8> &f, const chdw_layout &l) { put32(f, l.map_offset, 1000000); },
         "cannot read its map"},
        {"map offset past the file", nullptr,
         [](std::vector<u8> &f, const chdw_layout &) { f[40] = 0x7F; }, "cannot read its map"},
        {"map CRC", nullptr,
         [](std::vector<u8> &f, const chdw_layout &l) { f[l.map_offset + 10] ^= 0x40; },
         "its map's CRC is wrong"},
        {"code length 9", nullptr,
         [](std::vector<u8> &f, const chdw_layout &l) { f[l.map_offset + 16] = 0x90; },
         "a damaged map"},
        {"code length run past 16 symbols", nullptr,
         [](std::vector<u8> &f, const chdw_layout &l) {
             f[l.map_offset + 16] = 0x14; // escape, length 4,
             f[l.map_offset + 17] = 0xF0; // 18 symbols
         },
         "a damaged map"},
        {"code of an odd count", nullptr,
         [](std::vector<u8> &f, const chdw_layout &l) {
             f[l.map_offset + 16] = 0x11; // symbol 0 of length 1,
             f[l.map_offset + 17] = 0x21; // symbol 1 of length 2, then escape,
             f[l.map_offset + 18] = 0x0B; // 14 symbols of length 0
         },
         "a damaged map"},
        {"over-full code", nullptr,
         [](std::vector<u8> &f, const chdw_layout &l) {
             f[l.map_offset + 16] = 0x12; // escape, length 2,
             f[l.map_offset + 17] = 0xD1; // 16 symbols; then
             f[l.map_offset + 18] = 0x10; // escape, length 1 (unreachable: list is full)
         },
         "a damaged map"},
        {"kind 14", kind_at(5, 14), keep, "a damaged map"},
        {"kind 15", kind_at(0, 15), keep, "a damaged map"},
        {"codec slot holding none", kind_at(3, 3), keep, "a damaged map"},
        {"self reference not backwards",
         [](chdw_image &i) {
             i.plan.resize(5);
             i.plan[4].kind = CHDW_SELF, i.plan[4].ref = 4, i.plan[4].self_explicit = 1;
         },
         keep, "a damaged map"},
        {"short self reference not backwards",
         [](chdw_image &i) {
             i.plan.resize(2);
             i.plan[1].kind = CHDW_SELF, i.plan[1].ref = 1; // last self 0 + 1
         },
         keep, "a damaged map"},
    };
    expect_refusals(base_image(5), cases);
}

TEST_F(ChdOpen, MapFormsThatAreAccepted) {
    // 32 bits per length; runs of kinds; explicit and short self references; parent entries
    // (refused only when read); code lengths of every size; a map without runs.
    struct form {
        const char *what;
        std::function<void(chdw_image &)> edit;
    };
    const std::vector<form> forms = {
        {"32 bits per field", [](chdw_image &i) { i.len_bits = i.self_bits = i.parent_bits = 32; }},
        {"no runs", [](chdw_image &i) { i.map_rle = 0; }},
        {"uneven code lengths",
         [](chdw_image &i) {
             const int l[16] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 0, 0, 0, 0, 0, 0};
             std::memcpy(i.map_lengths, l, sizeof l);
         }},
        {"references of every form",
         [](chdw_image &i) {
             i.plan.resize(8);
             i.plan[1].kind = CHDW_SELF, i.plan[1].ref = 0, i.plan[1].self_explicit = 1;
             i.plan[2].kind = CHDW_SELF, i.plan[2].ref = 0; // same as the last
             i.plan[3].kind = CHDW_SELF, i.plan[3].ref = 1; // the last plus one
             i.plan[4].kind = CHDW_PARENT, i.plan[4].ref = 4 * 8;
             i.plan[5].kind = CHDW_PARENT, i.plan[5].ref = 4 * 8;
             i.plan[6].kind = CHDW_PARENT, i.plan[6].ref = 5 * 8;
             i.plan[7].kind = CHDW_PARENT, i.plan[7].ref = 77, i.plan[7].parent_explicit = 1;
         }},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.what);
        chdw_image img = base_image(5);
        f.edit(img);
        opened o = open_bytes(chdw_build(img));
        EXPECT_GE(o.chd, 0) << o.msg;
    }
    // A long run of one kind (stored hunks of zeros, all the same codec).
    chdw_image img;
    img.version = 5;
    img.hunk_bytes = 2448;
    img.codecs[0] = CDZL;
    chdt_make_tracks({{"MODE1", 600}}, 1, &img);
    std::fill(img.data.begin(), img.data.end(), 0);
    opened o = open_bytes(chdw_build(img));
    ASSERT_GE(o.chd, 0) << o.msg;
    EXPECT_EQ(o.list.hunk_count, 600u);
}

// ---- track lists --------------------------------------------------------------------------

chdw_meta text(const char *s, const char *tag = "CHT2") {
    chdw_meta m;
    m.tag = chdt_tag(tag);
    m.data.assign(s, s + std::strlen(s) + 1);
    return m;
}

struct list_case {
    const char *what;
    std::vector<chdw_meta> meta;
    const char *msg; // null: opens
    std::vector<chd_track> want;
};

TEST_F(ChdOpen, TrackLists) {
    const chdw_meta t1 = chdw_track_text(1, "MODE1_RAW", 1001),
                    t2 = chdw_track_text(2, "AUDIO", 40);
    const chd_track w1 = {1, CHD_MODE1_RAW, 16, 1001, 0, 0, 0, 0},
                    w2 = {2, CHD_AUDIO, 0, 40, 0, 0, 0, 1004};
    chdw_meta other = text("unrelated", "GDDD");
    chdw_meta looped = other; // points at itself, set up below
    const std::vector<list_case> cases = {
        {"two text tracks", {t1, t2}, nullptr, {w1, w2}},
        {"in the other order", {t2, t1}, nullptr, {w1, w2}},
        {"among other entries", {other, t1, other, t2}, nullptr, {w1, w2}},
        {"old text entries",
         {text("TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:9", "CHTR")},
         nullptr,
         {{1, CHD_MODE2_RAW, 24, 9, 0, 0, 0, 0}}},
        {"gaps and their kinds",
         {text("TRACK:1 TYPE:MODE2_FORM_MIX FRAMES:10 PREGAP:150 PGTYPE:VAUDIO POSTGAP:2"),
          text("PGTYPE:MODE1 TRACK:2 POSTGAP:0 PREGAP:75 TYPE:MODE2_FORM1 FRAMES:3 X:Y noise")},
         nullptr,
         {{1, CHD_MODE2_FORM_MIX, 8, 10, 150, 1, 2, 0}, {2, CHD_MODE2_FORM1, 0, 3, 75, 0, 0, 12}}},
        {"every type",
         {text("TRACK:1 TYPE:MODE1 FRAMES:1"), text("TRACK:2 TYPE:MODE2 FRAMES:1"),
          text("TRACK:3 TYPE:MODE2_FORM2 FRAMES:1"), text("TRACK:4 TYPE:AUDIO FRAMES:1")},
         nullptr,
         {{1, CHD_MODE1, 0, 1, 0, 0, 0, 0},
          {2, CHD_MODE2, 8, 1, 0, 0, 0, 4},
          {3, CHD_MODE2_FORM2, 0, 1, 0, 0, 0, 8},
          {4, CHD_AUDIO, 0, 1, 0, 0, 0, 12}}},
        {"fixed records",
         {chdw_track_chcd({{CHD_MODE1_RAW, 1001, 2}, {CHD_AUDIO, 40, 0}})},
         nullptr,
         {{1, CHD_MODE1_RAW, 16, 1001, 0, 0, 0, 0}, {2, CHD_AUDIO, 0, 40, 0, 0, 0, 1003}}},
        {"fixed records stored little-endian",
         {chdw_track_chcd({{CHD_MODE2, 5, 0}, {CHD_AUDIO, 40, 1}}, true)},
         nullptr,
         {{1, CHD_MODE2, 8, 5, 0, 0, 0, 0}, {2, CHD_AUDIO, 0, 40, 0, 0, 0, 5}}},
        {"99 fixed records",
         {chdw_track_chcd(std::vector<chdw_chcd_track>(99, {CHD_AUDIO, 1, 0}))},
         nullptr,
         {}},
        {"no entries", {}, "not a CD image (no track list)", {}},
        {"no track entries", {other, other}, "not a CD image (no track list)", {}},
        {"a fixed list that is too short",
         {[] {
             chdw_meta m = chdw_track_chcd({{CHD_MODE1, 5, 0}});
             m.data.resize(2379);
             return m;
         }()},
         "not a CD image (no track list)",
         {}},
        {"unknown type", {text("TRACK:1 TYPE:MODE3 FRAMES:5")}, "a damaged track list", {}},
        {"no frames", {text("TRACK:1 TYPE:MODE1")}, "a damaged track list", {}},
        {"no track", {text("TYPE:MODE1 FRAMES:4")}, "a damaged track list", {}},
        {"track 0", {text("TRACK:0 TYPE:MODE1 FRAMES:4")}, "a damaged track list", {}},
        {"track 100", {text("TRACK:100 TYPE:MODE1 FRAMES:4")}, "a damaged track list", {}},
        {"track -1", {text("TRACK:-1 TYPE:MODE1 FRAMES:4")}, "a damaged track list", {}},
        {"track 1 twice", {t1, t1}, "a damaged track list", {}},
        {"fixed records with type 8", {chdw_track_chcd({{8, 5, 0}})}, "a damaged track list", {}},
        {"fixed records for no tracks", {chdw_track_chcd({})}, "a damaged track list", {}},
        {"fixed records for 100 tracks",
         {[] {
             chdw_meta m = chdw_track_chcd({{CHD_MODE1, 5, 0}});
             be32_store(m.data.data(), 100);
             return m;
         }()},
         "a damaged track list",
         {}},
        {"tracks 1 and 3",
         {t1, chdw_track_text(3, "AUDIO", 5)},
         "track 2 is missing from its track list",
         {}},
        {"another console's disc",
         {t1, text("TRACK:1 TYPE:MODE1 FRAMES:1", "CHGD")},
         "a HV-ROM (Lumenquay) image",
         {}},
        {"another console's tracks", {text("x", "CHGT")}, "a HV-ROM (Lumenquay) image", {}},
        {"longer than the data",
         {chdw_track_text(1, "MODE1", 1001), chdw_track_text(2, "AUDIO", 2000)},
         "its tracks are longer than its data",
         {}},
    };
    for (const list_case &c : cases) {
        SCOPED_TRACE(c.what);
        chdw_image img;
        img.version = 5;
        img.data.assign(size_t(1104) * 2448, 0); // room for the tracks above
        img.plan.assign(img.data.size() / img.hunk_bytes + 1, chdw_hunk());
        for (chdw_hunk &h : img.plan) h.kind = CHDW_ZERO;
        img.meta = c.meta;
        opened o = open_bytes(chdw_build(img));
        if (c.msg) {
            EXPECT_EQ(o.chd, -1);
            EXPECT_EQ(o.msg, c.msg);
            continue;
        }
        ASSERT_GE(o.chd, 0) << o.msg;
        if (c.want.empty()) { // the 99 fixed records
            EXPECT_EQ(o.list.count, 99u);
            EXPECT_EQ(o.list.tracks[98].first_frame, 98u);
            continue;
        }
        ASSERT_EQ(o.list.count, c.want.size());
        for (size_t t = 0; t < c.want.size(); t++) {
            const chd_track &g = o.list.tracks[t], &w = c.want[t];
            EXPECT_EQ(std::memcmp(&g, &w, sizeof g), 0)
                << "track " << t + 1 << ": " << g.number << " " << g.type << " " << g.data_offset
                << " " << g.frames << " " << g.pregap << " " << g.pregap_in_image << " "
                << g.postgap << " " << g.first_frame;
        }
    }
}

TEST_F(ChdOpen, MetadataChainsThatLoopOrBreak) {
    chdw_image img;
    img.version = 5;
    img.codecs[0] = CDZL;
    img.data.assign(size_t(8) * 2448, 0);
    img.meta = {text("unrelated", "GDDD"), chdw_track_text(1, "MODE1", 4)};
    chdw_layout lay;
    std::vector<u8> f = chdw_build(img, &lay);
    // The first entry points at itself: the walk gives up after a bounded number of entries.
    std::vector<u8> loop = f;
    for (int i = 0; i < 8; i++)
        loop[lay.meta_entries[0] + 8 + i] = u8(lay.meta_entries[0] >> (56 - 8 * i));
    opened o = open_bytes(loop);
    EXPECT_EQ(o.chd, -1);
    EXPECT_EQ(o.msg, "not a CD image (no track list)");
    // A track entry that points back at itself repeats its track.
    std::vector<u8> loop2 = f;
    for (int i = 0; i < 8; i++)
        loop2[lay.meta_entries[1] + 8 + i] = u8(lay.meta_entries[1] >> (56 - 8 * i));
    o = open_bytes(loop2);
    EXPECT_EQ(o.msg, "a damaged track list");
    // A next offset past the end of the file ends the walk quietly.
    std::vector<u8> away = f;
    for (int i = 0; i < 8; i++) away[lay.meta_entries[1] + 8 + i] = 0x70;
    o = open_bytes(away);
    EXPECT_GE(o.chd, 0) << o.msg;
    // A length past the end of the file makes the entry unreadable: the walk ends.
    std::vector<u8> cut = f;
    cut[lay.meta_entries[1] + 5] = 0x7F;
    o = open_bytes(cut);
    EXPECT_EQ(o.msg, "not a CD image (no track list)");
    // Text longer than 255 bytes is read up to there.
    img.meta = {text(("TRACK:1 TYPE:MODE1 FRAMES:4 " + std::string(400, ' ') + "TRACK:2").c_str())};
    o = open_bytes(chdw_build(img));
    ASSERT_GE(o.chd, 0) << o.msg;
    EXPECT_EQ(o.list.count, 1u);
}

TEST_F(ChdOpen, AtMostFourOpenAtOnce) {
    std::string path = dir.file("four.chd");
    ASSERT_TRUE(chdt_write_file(path, chdw_build(base_image(5))));
    chd_track_list l;
    char msg[256];
    int nums[4];
    for (int i = 0; i < 4; i++) {
        nums[i] = chd_open(path.c_str(), &l, msg, sizeof msg);
        ASSERT_EQ(nums[i], i) << msg;
    }
    EXPECT_EQ(chd_open(path.c_str(), &l, msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "too many CHD files open");
    chd_close(2);
    EXPECT_EQ(chd_open(path.c_str(), &l, msg, sizeof msg), 2) << msg;
    for (int i = 0; i < 4; i++) chd_close(i);
    // Numbers that are not open are ignored.
    chd_close(-1);
    chd_close(3);
    chd_close(4);
    EXPECT_EQ(chd_open(dir.file("missing.chd").c_str(), &l, msg, sizeof msg), -1);
    // The host's reason follows.
    EXPECT_STREQ(msg, "cannot open it: No such file or directory");
    // A message buffer too small is cut, not overrun.
    char tiny[5];
    EXPECT_EQ(chd_open(dir.file("missing.chd").c_str(), &l, tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "cann");
}

// ---- what a small header can buy ----------------------------------------------------------

#ifdef BV_HEAP_HOOKS
// The heap's bytes in use while counting, and their peak, from the sanitizer's hooks on every
// allocation and release (of any thread).
std::atomic<long long> s_heap_now, s_heap_peak;
std::atomic<int> s_heap_counting;

void heap_on_malloc(const volatile void *, size_t size) {
    if (!s_heap_counting) return;
    const long long now = s_heap_now += static_cast<long long>(size);
    long long peak = s_heap_peak;
    while (now > peak && !s_heap_peak.compare_exchange_weak(peak, now)) {
    }
}
void heap_on_free(const volatile void *p) {
    if (s_heap_counting && p)
        s_heap_now -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}
#endif

// Big-endian stores into a header being made by hand.
void put_be(std::vector<u8> &f, size_t at, u64 v, int bytes) {
    for (int i = 0; i < bytes; i++) f[at + i] = u8(v >> (8 * (bytes - 1 - i)));
}

// A file of 892 bytes: a header claiming the given data, then for version 5 a compressed map
// of noise (its Huffman table and runs as they fall).
[[maybe_unused]] std::vector<u8> small_chd(u32 version, u32 codec, u64 logical, u32 hunk_bytes) {
    std::vector<u8> f(892);
    u32 x = 0x9E3779B9u;
    for (u8 &b : f) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = u8(x);
    }
    std::memcpy(f.data(), "MComprHD", 8);
    const u32 hlen = version == 5 ? 124 : version == 4 ? 108 : 120;
    put_be(f, 8, hlen, 4);
    put_be(f, 12, version, 4);
    if (version == 5) {
        for (int i = 16; i < 124; i++) f[i] = 0;
        put_be(f, 16, codec, 4);
        put_be(f, 32, logical, 8);
        put_be(f, 40, 124, 8); // the map follows the header
        put_be(f, 56, hunk_bytes, 4);
        put_be(f, 60, 2448, 4);
        put_be(f, 124, 892 - 140, 4); // the compressed map fills the rest of the file
        f[136] = 24;                  // bits of a length
        f[137] = 20;                  // of a self reference
        f[138] = 0;
    } else {
        for (u32 i = 16; i < hlen; i++) f[i] = 0;
        put_be(f, 20, codec, 4);
        put_be(f, 24, (logical + hunk_bytes - 1) / hunk_bytes, 4);
        put_be(f, 28, logical, 8);
        put_be(f, version == 3 ? 76 : 44, hunk_bytes, 4);
    }
    return f;
}

// A header of under a kilobyte buys no more than a few megabytes, whatever it claims: its
// sizes are bounded by what a CD image can be (501,187 frames of 2,448 bytes), the map is
// read in pieces and its room in the file is checked before its memory is had.
TEST_F(ChdOpen, SmallHeadersBuyLittleMemory) {
#ifndef BV_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted through the sanitizers' hooks (the check preset)";
#else
    static const int installed =
        __sanitizer_install_malloc_and_free_hooks(heap_on_malloc, heap_on_free);
    ASSERT_NE(installed, 0);
    const u64 cd = u64(501187) * 2448;
    struct claim {
        const char *what;
        u32 version, codec;
        u64 logical;
        u32 hunk_bytes;
        long long peak_below;
    };
    // A map whose entries cannot lie in the file, and a header beyond a CD, are refused
    // before any memory for the map is had (a few kilobytes then); a compressed map is only
    // known to be damaged once decoded, into at most a whole CD's entries.
    const long long refused_early = 64 << 10, whole_map = 16 << 20;
    const claim claims[] = {
        {"16.7 million hunks of one frame, cdzl", 5, CDZL, u64(16777216) * 2448, 2448,
         refused_early},
        {"a whole CD of one-frame hunks, cdzl", 5, CDZL, cd, 2448, whole_map},
        {"a whole CD of 2 MiB hunks, cdlz", 5, CDLZ, cd, 856 * 2448, whole_map},
        {"a whole CD of one-frame hunks, uncompressed", 5, 0, cd, 2448, refused_early},
        {"a whole CD of one-frame hunks, version 4 zlib", 4, 1, cd, 2448, refused_early},
        {"a whole CD of one-frame hunks, version 3", 3, 0, cd, 2448, refused_early},
    };
    for (const claim &k : claims) {
        SCOPED_TRACE(k.what);
        const std::string path = dir.file(("small" + std::to_string(n++) + ".chd").c_str());
        ASSERT_TRUE(chdt_write_file(path, small_chd(k.version, k.codec, k.logical, k.hunk_bytes)));
        chd_track_list *list = new chd_track_list;
        char msg[256];
        s_heap_now = 0;
        s_heap_peak = 0;
        s_heap_counting = 1;
        const int chd = chd_open(path.c_str(), list, msg, sizeof msg);
        s_heap_counting = 0;
        delete list;
        EXPECT_EQ(chd, -1);
        EXPECT_LT(s_heap_peak.load(), k.peak_below) << msg;
        if (chd >= 0) chd_close(chd);
    }
#endif
}

} // namespace
