// The swap sounds in the program run whole: headless with a synthetic cartridge (this test
// program also serves as the program, its one disabled test starting up as the program does
// after making the image's digest the accepted one) on a mkgamedisc disc whose sound sets
// give SPRING a 441-Hz note, with the "wav" output and the music silent. An L+R swap plays
// the recorded effect through the swap voice, and the written WAV shows it from the swap's
// frame, its length and pitch measured by sox.
#include "tests/port/sound_rig.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/gamedisc.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_front_kit.h"
#include "tests/support/pel_program.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/subprocess.h"
#include "tests/support/wav_sox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_SWAP_RUN_ARGS"; // the program's arguments, one a line
constexpr const char *SHA1_VAR = "BV_SWAP_RUN_SHA1"; // the accepted digest, 40 hex digits
constexpr u32 SPF = 735;                             // output frames per video frame
constexpr u32 GATE = 250;                            // the note's ticks: 250 x 88 frames

// The program itself, when run by SwapSoundRun; skipped otherwise.
TEST(SwapSoundProgram, DISABLED_Program) {
    if (!pel_program_main(ARGS_VAR, SHA1_VAR)) GTEST_SKIP() << "run only as the program";
}

// The sound files of the rig's sets (the note kit's sine as the core tone bank), with SPRING's
// request valid in set 1 only: core song 0, key 60 held GATE ticks.
bool write_sound_sets(const std::string &root) {
    using namespace sound_rig;
    make_disc(1);
    g_files["SNDCORE/CORESEQ"] = note_bank(1, GATE, 60);
    g_files["SNDCORE/LEV1.MAP"] = request_map({{174, 0, 0}});
    for (const auto &f : g_files) {
        const std::filesystem::path p = std::filesystem::path(root) / f.first;
        std::filesystem::create_directories(p.parent_path());
        if (!write_text_file(p.string(), std::string(f.second.begin(), f.second.end())))
            return false;
    }
    g_files.clear();
    return true;
}

// The WAV's interleaved 16-bit frames after its 44-byte header.
std::vector<s16> wav_frames(const std::string &bytes) {
    std::vector<s16> out;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<s16>(u8(bytes[i]) | u8(bytes[i + 1]) << 8));
    return out;
}

class SwapSoundRun : public sound_rig::SoundRig {
  protected:
    static std::unique_ptr<scratch_dir> s_dir;
    static std::string s_disc, s_problem;

    static void SetUpTestSuite() {
        if (!disc_fixture_have_tools()) {
            s_problem = "genisoimage, sox or chdman missing";
            return;
        }
        s_dir = std::make_unique<scratch_dir>("swap-run");
        const std::string sets = *s_dir / "sets";
        if (!write_sound_sets(sets)) {
            s_problem = "the sound sets could not be written";
            return;
        }
        s_disc = gamedisc_path({"--act", sets, "--tracks", "2"}, &s_problem);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    struct run_result {
        subprocess_result r;
        std::vector<s16> pcm; // the WAV's interleaved frames
    };

    // Runs this program as the game with the front-end kit's cartridge, the input script and
    // the "wav" output, for the given frames, the music silent.
    static run_result run(const std::string &input, u32 frames) {
        scratch_dir dir{"swap-run-one"};
        const pel_cart_bytes cart = pel_front_kit_image();
        const std::string rom = dir / "velko3d-pel.pm";
        EXPECT_TRUE(pel_cart_write(rom, cart));
        write_text_file(dir / "input.txt", input);
        const std::string args =
            "--headless\n--fast\n--disc=" + s_disc + "\n--pelmora_rom=" + rom +
            "\n--savedir=" + dir.path + "\n--frames=" + std::to_string(frames) +
            "\n--wav=" + (dir / "out.wav") + "\n--input=" + (dir / "input.txt") +
            "\n--music_volume=0\n--pel-seq=0";
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        run_result out;
        out.r = subprocess_run(
            self,
            {"--gtest_also_run_disabled_tests", "--gtest_filter=SwapSoundProgram.DISABLED_Program"},
            {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
             "SDL_AUDIODRIVER=dummy", std::string(ARGS_VAR) + "=" + args,
             std::string(SHA1_VAR) + "=" + pel_program_hex(pel_cart_digest(cart))},
            dir.path, 240000);
        EXPECT_EQ(out.r.timed_out, 0) << out.r.err;
        out.pcm = wav_frames(read_text_file(dir / "out.wav"));
        return out;
    }

    // SPRING (KORVIX) as the swap sounds record it from the same sound sets in this process.
    static std::vector<s16> reference_clip(void) {
        using namespace sound_rig;
        make_disc(1);
        g_files["SNDCORE/CORESEQ"] = note_bank(1, GATE, 60);
        g_files["SNDCORE/LEV1.MAP"] = request_map({{174, 0, 0}});
        g_cart = 1;
        swap_sound_reset_for_test();
        test_stderr_of([] { swap_sound_init(); });
        for (int i = 0; i < swap_sound_clips_for_test(nullptr); i++) {
            const s16 *pcm = nullptr;
            u32 n = 0;
            if (std::string(swap_sound_clip_for_test(i, &pcm, &n, nullptr)) == "SPRING (KORVIX)")
                return std::vector<s16>(pcm, pcm + size_t(n) * 2);
        }
        return {};
    }
};
std::unique_ptr<scratch_dir> SwapSoundRun::s_dir;
std::string SwapSoundRun::s_disc, SwapSoundRun::s_problem;

bool quiet(const std::vector<s16> &pcm, size_t from, size_t to) {
    for (size_t i = 2 * from; i < 2 * to && i < pcm.size(); i++)
        if (pcm[i] < -16 || pcm[i] > 16) return false;
    return true;
}

// L+R on the title: the log names the effect the bag drew (the headless seed draws SPRING, the
// only console effect the disc's sets give), and the WAV is silent up to the swap's frame,
// then carries the clip sample for sample from within two frames of it, then is silent again.
TEST_F(SwapSoundRun, AnLrSwapPlaysTheRecordedEffectThroughTheSwapVoice) {
    if (s_disc.empty()) GTEST_SKIP() << s_problem;
    const std::vector<s16> clip = reference_clip();
    ASSERT_GT(clip.size(), 2u * 20000) << "the reference clip";
    const run_result a = run("1100 88\n1110 0\n", 1250);
    ASSERT_EQ(a.r.status, 0) << a.r.err.substr(0, 4000);
    EXPECT_NE(a.r.err.find("L+R: Pelmora graphics, music and sound effects"), std::string::npos)
        << a.r.err.substr(0, 4000);
    const std::string key = "L+R: SPRING (KORVIX) at frame ";
    const size_t at = a.r.err.find(key);
    ASSERT_NE(at, std::string::npos) << a.r.err.substr(0, 4000);
    const u32 frame = u32(std::atoi(a.r.err.c_str() + at + key.size()));
    EXPECT_GE(frame, 1100u);
    EXPECT_LE(frame, 1102u);
    const size_t frames = a.pcm.size() / 2;
    ASSERT_GE(frames, size_t(1249) * SPF) << "the WAV covers every frame";

    // The clip's first loud frame in the WAV, and the clip matched from the offset it gives.
    u32 lead = 0;
    while (2 * lead + 1 < clip.size() && std::abs(clip[2 * lead]) <= 16 &&
           std::abs(clip[2 * lead + 1]) <= 16)
        lead++;
    size_t onset = 0;
    while (onset < frames && quiet(a.pcm, onset, onset + 1)) onset++;
    ASSERT_LT(onset, frames) << "the effect is heard";
    ASSERT_GE(onset, lead);
    const size_t start = onset - lead;
    EXPECT_GE(start, size_t(frame) * SPF);
    EXPECT_LE(start, size_t(frame + 2) * SPF);
    EXPECT_TRUE(quiet(a.pcm, 0, start)) << "silent before the swap";
    const size_t n = clip.size() / 2;
    ASSERT_LE(start + n, frames);
    size_t diff = 0;
    for (size_t i = 0; i < 2 * n; i++) diff += a.pcm[2 * start + i] != clip[i];
    EXPECT_EQ(diff, 0u) << "at " << start;
    EXPECT_TRUE(quiet(a.pcm, start + n, frames)) << "silent after the clip";

    // sox on the heard part: its length and the note's pitch (key 60 on the kit's 100-sample
    // sine, 441 Hz).
    if (!test_have_sox()) return;
    const std::string path = ::testing::TempDir() + "swap_run_heard.wav";
    std::vector<s32> heard(a.pcm.begin() + long(2 * start), a.pcm.begin() + long(2 * (start + n)));
    ASSERT_TRUE(test_wav_write(path, heard, 2, 44100));
    EXPECT_EQ(std::atol(test_sox("--i -s " + path).c_str()), long(n));
    const std::string stat = test_sox(path + " -n remix 1 sinc -700 stat");
    EXPECT_NEAR(test_sox_value(stat, "Rough   frequency:"), 441.0, 10.0) << stat;
    EXPECT_GT(test_sox_value(stat, "RMS     amplitude:"), 0.01) << stat;
    std::remove(path.c_str());
}

} // namespace
