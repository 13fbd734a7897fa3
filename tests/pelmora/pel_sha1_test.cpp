// SHA-1 of the cartridge check: the FIPS 180-4 example messages, the lengths around the
// padding's block boundary and seeded 4 MiB images, against sha1sum.
#include "pelmora/pel_cart_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string hex(const u8 *d) {
    char s[41];
    for (int i = 0; i < 20; i++) std::snprintf(s + 2 * i, 3, "%02x", d[i]);
    return s;
}

std::string sha1_hex(const std::string &m) {
    u8 d[PEL_SHA1_BYTES];
    pel_sha1(reinterpret_cast<const u8 *>(m.data()), m.size(), d);
    return hex(d);
}

TEST(PelSha1, FipsExamples) {
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha1_hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Every length where the padding changes shape (one last block or two), and whole images,
// hashed by sha1sum in one run.
TEST(PelSha1, AgreesWithSha1sum) {
    if (access("/usr/bin/sha1sum", X_OK) != 0) GTEST_SKIP() << "sha1sum missing";
    scratch_dir dir("pel-sha1");
    std::vector<std::string> files, want;
    std::vector<size_t> lens = {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
    for (size_t i = 0; i < lens.size() + 3; i++) {
        pel_cart_bytes m =
            i < lens.size() ? pel_cart_random(lens[i], u32(i + 1)) : pel_cart_image(u32(100 + i));
        std::string path = dir / ("m" + std::to_string(i));
        ASSERT_TRUE(pel_cart_write(path, m));
        files.push_back(path);
        u8 d[PEL_SHA1_BYTES];
        pel_sha1(m.data(), m.size(), d);
        want.push_back(hex(d));
    }
    subprocess_result r =
        subprocess_run("/usr/bin/sha1sum", files, {"PATH=/usr/bin:/bin"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expect;
    for (size_t i = 0; i < files.size(); i++) expect += want[i] + "  " + files[i] + "\n";
    EXPECT_EQ(r.out, expect);
}

} // namespace
