// CHD images made by chdman from a BIN/CUE made here: every frame against the source, and
// chdcat against `chdman extractcd`.
#include "disc/chd.h"
#include "tests/support/chd_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One BIN/CUE track.
struct cue_track {
    const char *cue_type; // "MODE1/2352", "MODE1/2048", "AUDIO"
    u32 frames;
    u32 index0; // frames of a pregap stored in the file (INDEX 00)
};

// The source tracks and, per track, the bytes chdman stores for each frame.
struct source {
    // The bytes of img.bin in track order, 2,048 per frame for a "MODE1/2048" track and 2,352 for
    // the others. An extraction of the CHD must reproduce exactly this.
    std::vector<u8> bin;
    std::vector<std::vector<u8>> frames; // per track: frames x 2,352 as the CHD stores them
};

// Cue sheet time MM:SS:FF with 75 frames to the second, so 4,500 frames make a minute. Frame 451
// gives 451 / 75 = 6 and 451 % 75 = 1, which is "00:06:01".
std::string msf(u32 f) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u:%02u:%02u", f / 4500, f / 75 % 60, f % 75);
    return b;
}

// Builds each track twice from the same generated data: as the BIN holds it and as a CHD frame
// should read. The two differ for audio (byte order) and for 2,048-byte tracks (padding), so a new
// track type needs both forms here.
source make_bincue(const std::string &dir, const std::vector<cue_track> &tracks) {
    source s;
    std::string cue = "FILE \"img.bin\" BINARY\n";
    // Both count frames from the start of the image. The cue times use frames and not bytes, so
    // they stay right although the tracks have different sector sizes.
    u32 at = 0, lba = 0;
    for (size_t t = 0; t < tracks.size(); t++) {
        const cue_track &c = tracks[t];
        char head[64];
        std::snprintf(head, sizeof head, "  TRACK %02zu %s\n", t + 1, c.cue_type);
        cue += head;
        if (c.index0) cue += "    INDEX 00 " + msf(at) + "\n";
        // INDEX 01 comes after the stored pregap. The third track of k_tracks starts at 150 + 301
        // = 451, so its INDEX 00 is 00:06:01 and its INDEX 01, 75 frames on, is 00:07:01.
        cue += "    INDEX 01 " + msf(at + c.index0) + "\n";
        // The zeros matter for 2,048-byte tracks: only the start of each 2,352-byte slot is
        // filled, and the rest is compared as zeros.
        std::vector<u8> stored(size_t(c.frames) * 2352, 0);
        const bool audio = !std::strcmp(c.cue_type, "AUDIO");
        const bool cooked = !std::strcmp(c.cue_type, "MODE1/2048");
        if (audio) {
            std::vector<u8> pcm(stored.size());
            chdt_audio_sectors(pcm.data(), c.frames, u32(t) + 11);
            s.bin.insert(s.bin.end(), pcm.begin(), pcm.end());
            // A CHD holds CD audio samples high byte first, while the BIN has them low byte first,
            // so each 16-bit sample is swapped. 2,352 is even, so i + 1 stays in range.
            for (size_t i = 0; i < pcm.size(); i += 2) {
                stored[i] = pcm[i + 1];
                stored[i + 1] = pcm[i];
            }
        } else {
            for (u32 f = 0; f < c.frames; f++) {
                u8 sec[2352];
                chdt_mode1_sector(sec, lba + f, u32(t));
                if (cooked) {
                    // Skips the 12 sync bytes and the 4 header bytes, leaving the 2,048 bytes of
                    // user data.
                    s.bin.insert(s.bin.end(), sec + 16, sec + 16 + 2048);
                    std::memcpy(&stored[size_t(f) * 2352], sec + 16, 2048);
                } else {
                    s.bin.insert(s.bin.end(), sec, sec + 2352);
                    std::memcpy(&stored[size_t(f) * 2352], sec, 2352);
                }
            }
        }
        s.frames.push_back(stored);
        at += c.frames;
        lba += c.frames;
    }
    chdt_write_file(dir + "/img.bin", s.bin);
    std::vector<u8> cue_bytes(cue.begin(), cue.end());
    chdt_write_file(dir + "/img.cue", cue_bytes);
    return s;
}

// The frame counts include the stored pregap: the third track has 77 frames, of which 75 are
// pregap and 2 follow INDEX 01.
const std::vector<cue_track> k_tracks = {
    {"MODE1/2352", 150, 0}, {"AUDIO", 301, 0}, {"AUDIO", 77, 75},
    {"MODE1/2048", 33, 0},  {"AUDIO", 40, 0},
};

std::string chdcat() {
    return std::string(BV_BINARY_DIR) + "/chdcat";
}

// Whether the chdcat program of this build exists (a build of only some targets may lack it).
bool have_chdcat() {
    return chdt_run("test -x " + chdcat()) == 0;
}

struct chdman_form {
    const char *what;
    const char *options;
    u32 version;
    const char *codecs; // as the track list names them
};

class Chdman : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running, so the tests below can call chdman without
    // checking for it.
    void SetUp() override {
        if (!chdt_have_chdman())
            GTEST_SKIP() << "chdman is not installed (package mame-tools; tools/setup.sh "
                            "installs it): images made by it are not checked";
    }
    chdt_tmpdir dir;
};

TEST_F(Chdman, FramesAndExtractMatchTheSource) {
    source src = make_bincue(dir.path, k_tracks);
    // A CHD frame is 2,448 bytes: 2,352 of sector and 96 of subcode. 27 frames make 66,096 bytes,
    // more than 16 bits can count, so the CD codecs then store a 3-byte length in place of a
    // 2-byte one.
    const std::vector<chdman_form> forms = {
        {"default codecs", "", 5, "cdlz cdzl cdfl"},
        {"cdlz", "-c cdlz", 5, "cdlz"},
        {"cdzl", "-c cdzl", 5, "cdzl"},
        {"cdfl", "-c cdfl", 5, "cdfl"},
        {"cdfl and cdzl", "-c cdfl,cdzl", 5, "cdfl cdzl"},
        {"no compression", "-c none", 5, "none"},
        {"hunks of one frame", "-hs 2448", 5, "cdlz cdzl cdfl"},
        {"hunks of 27 frames", "-hs 66096", 5, "cdlz cdzl cdfl"},
        {"cdzs", "-c cdzs", 5, "cdzs"},
    };
    for (const chdman_form &f : forms) {
        SCOPED_TRACE(f.what);
        std::string chd = dir.file("img.chd");
        // Every form writes to the same path, so -f is needed to let chdman overwrite the image of
        // the form before.
        std::string cmd = std::string("chdman createcd -f ") + f.options + " -i " +
                          dir.file("img.cue") + " -o " + chd;
        if (chdt_run(cmd) != 0) {
            // The packaged chdman writes "cdzs" only from version 0.262 on; the writer's images
            // cover that codec when it does not.
            if (!std::strcmp(f.what, "cdzs")) continue;
            FAIL() << "chdman failed: " << cmd;
        }
        chd_track_list list;
        char msg[256];
        int n = chd_open(chd.c_str(), &list, msg, sizeof msg);
        ASSERT_GE(n, 0) << msg;
        EXPECT_EQ(list.version, f.version);
        EXPECT_STREQ(list.codecs, f.codecs);
        ASSERT_EQ(list.count, k_tracks.size());
        chd_reader rd;
        chd_reader_init(&rd);
        std::vector<u8> hunk(list.hunk_bytes);
        // Number of the hunk now in the buffer. It is signed and wider than a hunk number, so -1
        // matches none of them.
        s64 held = -1;
        for (u32 t = 0; t < list.count; t++) {
            const chd_track &tr = list.tracks[t];
            const bool audio = !std::strcmp(k_tracks[t].cue_type, "AUDIO");
            EXPECT_EQ(tr.number, t + 1);
            EXPECT_EQ(tr.frames, k_tracks[t].frames);
            EXPECT_EQ(tr.type, audio ? u32(CHD_AUDIO)
                               : !std::strcmp(k_tracks[t].cue_type, "MODE1/2048")
                                   ? u32(CHD_MODE1)
                                   : u32(CHD_MODE1_RAW));
            EXPECT_EQ(tr.pregap, k_tracks[t].index0);
            EXPECT_EQ(tr.pregap_in_image, k_tracks[t].index0 ? 1u : 0u);
            for (u32 i = 0; i < tr.frames; i++) {
                // The track's start comes from the CHD's own list, not from adding up the source
                // lengths, as a CHD may pad between tracks.
                const u64 fr = u64(tr.first_frame) + i;
                const u8 *want = &src.frames[t][size_t(i) * 2352];
                const u8 *p = chd_frame(n, chd.c_str(), &rd, fr);
                ASSERT_NE(p, nullptr) << "track " << t + 1 << " frame " << i;
                // The frame path gives sectors without the sync and parity that the image left
                // out; the whole hunk has them rebuilt.
                char name[8];
                // Asked for every frame because, with several codecs, each hunk may use a
                // different one, and the codec decides which bytes the frame path leaves out.
                chd_hunk_info(n, u32(fr / list.frames_per_hunk), name, sizeof name, nullptr,
                              nullptr);
                const bool stripped = !audio &&
                                      std::strcmp(k_tracks[t].cue_type, "MODE1/2352") == 0 &&
                                      (!std::strcmp(name, "cdlz") || !std::strcmp(name, "cdzl") ||
                                       !std::strcmp(name, "cdzs"));
                u8 w[2352];
                std::memcpy(w, want, 2352);
                if (stripped) {
                    std::memset(w, 0, 12);
                    // The parity starts after sync (12), header (4), data (2,048), checksum (4)
                    // and 8 reserved bytes: 2,076. The last 276 bytes are cleared.
                    std::memset(w + 2076, 0, 2352 - 2076);
                }
                // Compare p before the whole-hunk read below, which uses the same reader and may
                // reuse the cache memory p points to.
                ASSERT_EQ(std::memcmp(p, w, 2352), 0)
                    << "track " << t + 1 << " frame " << i << " (" << name << ")";
                const u32 h = u32(fr / list.frames_per_hunk);
                // Frames are visited in order, so each hunk is decoded in full once and not once
                // per frame.
                if (s64(h) != held) {
                    ASSERT_EQ(chd_hunk_full(n, chd.c_str(), &rd, h, hunk.data()), 1)
                        << "hunk " << h;
                    held = h;
                }
                // With 8 frames per hunk, frame 13 is in hunk 1 at index 5, byte 12,240. Only the
                // sector is compared, not the subcode after it.
                const u8 *whole = &hunk[size_t(fr % list.frames_per_hunk) * 2448];
                ASSERT_EQ(std::memcmp(whole, want, 2352), 0) << "track " << t + 1 << " frame " << i;
            }
        }
        chd_reader_close(&rd);
        chd_close(n);

        // chdcat writes what chdman extracts.
        if (!have_chdcat()) {
            // Fails and goes on, so that the library checks above still run for the remaining
            // forms.
            ADD_FAILURE() << "chdcat is not built in " << BV_BINARY_DIR;
            continue;
        }
        std::string ours = dir.file("ours.bin"), theirs = dir.file("theirs.bin");
        ASSERT_EQ(chdt_shell(chdcat() + " " + chd + " > " + ours), 0);
        ASSERT_EQ(chdt_run("chdman extractcd -f -i " + chd + " -o " + dir.file("x.cue") + " -ob " +
                           theirs),
                  0);
        std::vector<u8> a, b;
        ASSERT_TRUE(chdt_read_file(ours, &a));
        ASSERT_TRUE(chdt_read_file(theirs, &b));
        // For k_tracks this is 568 x 2,352 + 33 x 2,048 = 1,403,520 bytes. The size check prints
        // both numbers, which the plain true-or-false comparisons below do not.
        EXPECT_EQ(a.size(), src.bin.size());
        EXPECT_TRUE(a == b) << "chdcat and chdman extractcd differ";
        EXPECT_TRUE(a == src.bin) << "chdcat differs from the source";
    }
}

TEST_F(Chdman, ChdcatInfoAndErrors) {
    if (!have_chdcat()) GTEST_SKIP() << "chdcat is not built in " << BV_BINARY_DIR;
    // (chdman 0.251 writes maps of a few hunks that it cannot read back itself; this image is
    // large enough not to be one.)
    make_bincue(dir.path, {{"MODE1/2352", 100, 0}, {"AUDIO", 60, 0}});
    std::string chd = dir.file("img.chd");
    ASSERT_EQ(chdt_run("chdman createcd -f -i " + dir.file("img.cue") + " -o " + chd), 0);
    std::string out = dir.file("info.txt");
    ASSERT_EQ(chdt_shell(chdcat() + " --info " + chd + " > " + out), 0);
    std::vector<u8> text;
    ASSERT_TRUE(chdt_read_file(out, &text));
    std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("codecs: cdlz cdzl cdfl"), std::string::npos) << s;
    EXPECT_NE(s.find("MODE1_RAW"), std::string::npos) << s;
    EXPECT_NE(s.find("AUDIO"), std::string::npos) << s;
    EXPECT_NE(s.find("hunks:"), std::string::npos) << s;

    // Bad input: a clear message and a non-zero status.
    struct bad {
        std::string args;
        // 2 for a wrong command line, 1 for an image that cannot be read.
        int status;
        const char *says;
    };
    std::vector<u8> junk(300, 0x41);
    chdt_write_file(dir.file("junk.chd"), junk);
    const std::vector<bad> cases = {
        {"", 2, "usage: chdcat"},
        {"--bogus " + chd, 2, "unknown option --bogus"},
        {chd + " " + chd, 2, "one image at a time"},
        {dir.file("missing.chd"), 1, "missing.chd: cannot open it"},
        {dir.file("junk.chd"), 1, "junk.chd: not a CHD file"},
    };
    for (const bad &b : cases) {
        SCOPED_TRACE(b.args);
        std::string err = dir.file("err.txt");
        // Only the error stream is kept, so a message printed to standard output would fail the
        // case.
        std::string cmd = chdcat() + " " + b.args + " > /dev/null 2> " + err;
        EXPECT_EQ(chdt_shell(cmd), b.status);
        std::vector<u8> e;
        ASSERT_TRUE(chdt_read_file(err, &e));
        std::string es(e.begin(), e.end());
        EXPECT_NE(es.find(b.says), std::string::npos) << es;
    }
    // A hunk that does not decompress stops the output with an error.
    std::vector<u8> img;
    ASSERT_TRUE(chdt_read_file(chd, &img));
    // Keeps the first 124 bytes, the length of a version 5 header, so the file still passes as a
    // CHD. The XOR changes every byte it touches, and the second bound guards against a short
    // image.
    for (size_t i = 124; i < 124 + 2000 && i < img.size(); i++) img[i] ^= 0xFF;
    chdt_write_file(dir.file("damaged.chd"), img);
    std::string err = dir.file("err2.txt");
    int st =
        std::system((chdcat() + " " + dir.file("damaged.chd") + " > /dev/null 2> " + err).c_str());
    // The exit status has a meaning only if the process ended normally, so this has to be checked
    // first.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
}

} // namespace
