// Small valid CHD images for the fuzzer's seed corpus, written when BV_FUZZ_CORPUS_DIR is set.
#include "tests/support/chd_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Writes four small CHD images into a chd folder under the corpus directory, and skips when the
// variable is unset or empty. The table rows set version, hunk size and codecs; the track layout
// is shared, and the hunk plan varies with version and codecs.
constexpr u32 CDLZ = chdt_tag("cdlz"), CDZL = chdt_tag("cdzl"), CDFL = chdt_tag("cdfl");

// Small valid images for the fuzzer's seed corpus.
TEST(ChdSeeds, WritesFuzzSeeds) {
    const char *dirname = std::getenv("BV_FUZZ_CORPUS_DIR");
    if (!dirname || !*dirname) GTEST_SKIP() << "BV_FUZZ_CORPUS_DIR not set: no seed corpus written";
    std::string out = std::string(dirname) + "/chd";
    std::filesystem::create_directories(out);
    struct seed {
        const char *name;
        u32 version, frames_per_hunk;
        u32 codecs[4];
    };
    const seed seeds[] = {
        {"v5-cd", 5, 2, {CDLZ, CDZL, CDFL, chdt_tag("cdzs")}},
        {"v5-none", 5, 1, {0}},
        {"v4-zlib", 4, 1, {1}},
        {"v3-none", 3, 2, {0}},
    };
    for (const seed &s : seeds) {
        chdw_image img;
        img.version = s.version;
        // A CD frame is 2352 bytes of sector and 96 of subcode, so two frames make a hunk of 4896
        // bytes.
        img.hunk_bytes = s.frames_per_hunk * 2448;
        std::memcpy(img.codecs, s.codecs, sizeof img.codecs);
        chdt_make_tracks({{"MODE1_RAW", 3}, {"AUDIO", 4}}, 1, &img);
        img.plan.resize(8);
        if (s.version < 5) img.plan[3].kind = CHDW_SELF, img.plan[3].ref = 1;
        // Hunks 0 to 3 name slots 0 to 3, one for each codec of v5-cd; v5-none has a zero first
        // codec and skips this.
        if (s.version == 5 && s.codecs[0]) {
            for (int h = 0; h < 4; h++) img.plan[h].kind = CHDW_CODEC, img.plan[h].slot = h;
            img.plan[5].kind = CHDW_SELF, img.plan[5].ref = 2;
        }
        ASSERT_TRUE(chdt_write_file(out + "/" + s.name, chdw_build(img)));
    }
}

} // namespace
