// The line logged for a hunk that does not decompress: once per process, for the first one.
#include "disc/chd.h"
#include "tests/support/chd_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ChdLog, OnlyTheFirstFailingHunkIsLogged) {
    chdt_tmpdir dir;
    chdw_image img;
    img.codecs[0] = chdt_tag("cdzl");
    chdt_make_tracks({{"MODE1", 40}}, 1, &img);
    img.plan.resize(5);
    img.plan[2].kind = CHDW_PARENT, img.plan[2].ref = 16;
    img.plan[4].kind = CHDW_PARENT, img.plan[4].ref = 32;
    std::string path = dir.file("log.chd"), msg;
    chd_track_list list;
    int chd = chdt_open_bytes(path, chdw_build(img), &list, &msg);
    ASSERT_GE(chd, 0) << msg;
    chd_reader rd;
    chd_reader_init(&rd);
    // Earlier tests of the program may have met failing hunks.
    chd_failures_reset_for_test();
    ASSERT_EQ(chd_failures(), 0u);

    testing::internal::CaptureStderr();
    EXPECT_NE(chd_frame(chd, path.c_str(), &rd, 0), nullptr);
    EXPECT_EQ(chd_frame(chd, path.c_str(), &rd, 17), nullptr);
    std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, "disc: " + path + ": hunk 2 does not decompress (a damaged CHD?)\n");
    EXPECT_EQ(chd_failures(), 1u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(chd_frame(chd, path.c_str(), &rd, 33), nullptr);
    EXPECT_EQ(chd_frame(chd, path.c_str(), &rd, 17), nullptr);
    std::vector<u8> buf(img.hunk_bytes);
    EXPECT_EQ(chd_hunk_full(chd, path.c_str(), &rd, 4, buf.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(chd_failures(), 4u);
    chd_reader_close(&rd);
    chd_close(chd);
}

} // namespace
