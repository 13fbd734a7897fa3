// Virtual files: resolvers, the cache of the last eight files made, copies owned by the
// caller, normalised paths, and their place behind the disc's own files.
#include "disc/disc_local.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

// What the resolvers were asked, and the files they know: "V/<n>.BIN" holds n bytes of n.
std::map<std::string, int> s_asked;
int s_reentered;

u8 *numbered(const char *path, u32 *len) {
    s_asked[path]++;
    unsigned n = 0;
    if (std::sscanf(path, "V/%u.BIN", &n) != 1) return nullptr;
    *len = n;
    u8 *p = static_cast<u8 *>(std::malloc(n ? n : 1));
    std::memset(p, int(n), n);
    return p;
}

u8 *never(const char *path, u32 *) {
    s_asked[std::string("never:") + path]++;
    return nullptr;
}

// A resolver that reads a disc file while it works (the lock must not be held).
u8 *reentrant(const char *path, u32 *len) {
    if (std::strcmp(path, "COPY/OF/MID.BIN") != 0) return nullptr;
    s_reentered++;
    return disc_read_file("DATA/MID.BIN", len);
}

class DiscVfile : public ::testing::Test {
  protected:
    void SetUp() override {
        vfile_reset_for_test();
        s_asked.clear();
    }
    void TearDown() override { vfile_reset_for_test(); }
};

TEST_F(DiscVfile, Normalise) {
    struct row {
        const char *in, *out;
    };
    const row rows[] = {
        {"sound\\lev1map.bin;1", "SOUND/LEV1MAP.BIN"},
        {"//\\a/b", "A/B"},
        {"dir;2\\file.x;1", "DIR/FILE.X"},
        {"a;1;2/b", "A/B"},
        {"Mixed/Case.Bin", "MIXED/CASE.BIN"},
        {"", ""},
    };
    char out[256];
    for (const row &r : rows) {
        disc_normalise(r.in, out, sizeof out);
        EXPECT_STREQ(out, r.out) << r.in;
    }
    disc_normalise(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    char small[4];
    disc_normalise("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "ABC");
}

TEST_F(DiscVfile, RegistrationAndCopies) {
    u32 len = 77;
    EXPECT_EQ(disc_virtual_dup("V/3.BIN", &len), nullptr); // no resolver yet
    EXPECT_EQ(len, 77u);
    disc_add_virtual_resolver(never);
    disc_add_virtual_resolver(numbered);
    disc_add_virtual_resolver(never); // a repeat keeps one registration
    u8 *a = disc_virtual_dup("v/3.bin;1", &len);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(s_asked["never:V/3.BIN"], 1);
    EXPECT_EQ(s_asked["V/3.BIN"], 1);
    // The caller's copy is its own: changing it does not change the next one.
    a[0] = 99;
    std::free(a);
    u8 *b = disc_virtual_dup("V\\3.BIN", &len);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 3);
    std::free(b);
    EXPECT_EQ(s_asked["V/3.BIN"], 1); // served from the cache
    EXPECT_EQ(s_asked["never:V/3.BIN"], 1);

    // Length 0: a 1-byte block, and the file exists.
    u8 *z = disc_virtual_dup("V/0.BIN", &len);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(len, 0u);
    std::free(z);
    EXPECT_EQ(disc_file_exists("V/0.BIN"), 1);
    EXPECT_EQ(disc_file_size("V/0.BIN"), 0);
    EXPECT_EQ(disc_file_exists("V/X.BIN"), 0);
}

template <int N>
u8 *counted(const char *, u32 *) {
    s_asked["r" + std::to_string(N)]++;
    return nullptr;
}

template <int... N>
void register_all(std::integer_sequence<int, N...>) {
    (disc_add_virtual_resolver(counted<N>), ...);
}

TEST_F(DiscVfile, SixteenResolversAtMost) {
    register_all(std::make_integer_sequence<int, 17>{});
    EXPECT_EQ(disc_virtual_dup("ANY", nullptr), nullptr);
    for (int i = 0; i < 17; i++) EXPECT_EQ(s_asked["r" + std::to_string(i)], i < 16 ? 1 : 0) << i;
}

TEST_F(DiscVfile, EightEntriesLeastRecentlyUsedGoes) {
    disc_add_virtual_resolver(numbered);
    char p[32];
    for (int i = 1; i <= 8; i++) {
        std::snprintf(p, sizeof p, "V/%d.BIN", i);
        std::free(disc_virtual_dup(p, nullptr));
    }
    std::free(disc_virtual_dup("V/1.BIN", nullptr)); // 1 is now the most recent; 2 the least
    std::free(disc_virtual_dup("V/9.BIN", nullptr)); // replaces 2
    for (int i : {1, 3, 4, 5, 6, 7, 8, 9}) {
        std::snprintf(p, sizeof p, "V/%d.BIN", i);
        std::free(disc_virtual_dup(p, nullptr));
        EXPECT_EQ(s_asked[p], 1) << p; // all still cached
    }
    std::free(disc_virtual_dup("V/2.BIN", nullptr));
    EXPECT_EQ(s_asked["V/2.BIN"], 2); // made again
}

TEST(DiscVfileDisc, BehindTheDiscFiles) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    vfile_reset_for_test();
    s_asked.clear();
    scratch_dir d("disc-vfile");
    ASSERT_TRUE(disc_fixture_write_tree(
        d / "src", {{"DATA/MID.BIN", std::string(3000, 'm')}, {"V/4.BIN", "disc"}}));
    std::string err, chd = disc_fixture_make(d / "t.chd", d / "src", {}, &err);
    ASSERT_FALSE(chd.empty()) << err;
    ASSERT_EQ(disc_open(chd.c_str()), 1);
    disc_add_virtual_resolver(numbered);
    disc_add_virtual_resolver(reentrant);
    // A file on the disc wins; its resolver is never asked.
    u32 len = 0;
    u8 *p = disc_read_file("V/4.BIN", &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p), len), "disc");
    std::free(p);
    EXPECT_EQ(s_asked.count("V/4.BIN"), 0u);
    // A directory of the tree falls through to the virtual files.
    EXPECT_EQ(disc_read_file("DATA", nullptr), nullptr);
    EXPECT_EQ(s_asked["DATA"], 1);
    // A resolver may read the disc itself.
    p = disc_read_file("copy/of/mid.bin", &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 3000u);
    EXPECT_EQ(p[2999], 'm');
    std::free(p);
    EXPECT_EQ(s_reentered, 1);
    u8 part[4];
    EXPECT_EQ(disc_read_file_part("V/7.BIN", 5, part, 4), 2u);
    EXPECT_EQ(part[0], 7);
    EXPECT_EQ(disc_read_file_part("V/7.BIN", 7, part, 4), 0u);
    // Closing the disc empties the cache; the resolvers stay.
    disc_close();
    std::free(disc_virtual_dup("V/7.BIN", nullptr));
    EXPECT_EQ(s_asked["V/7.BIN"], 2);
    vfile_reset_for_test();
}

} // namespace
