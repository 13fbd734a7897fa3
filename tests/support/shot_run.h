// A short headless run of brisvane that writes its shots (the "shots" option), and the small
// readers the shot checks share: big-endian numbers of a file, palette colours, colours alike
// within a 5-bit channel's rounding. (Header only: its includer's build names the program's
// folder, BV_BINARY_DIR, and the sources', BV_SOURCE_DIR.)
#pragma once

#include "tests/support/shot_bmp.h"
#include "tests/support/subprocess.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

inline std::string shot_env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

// The n bytes at at as a big-endian number; bytes past the end read as 0.
inline uint32_t shot_be(const std::string &s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 |
            (at + size_t(i) < s.size() ? static_cast<unsigned char>(s[at + size_t(i)]) : 0u);
    return v;
}

// Colour index of a palette of red, green, blue bytes as 0xRRGGBB.
inline uint32_t shot_rgb_of8(const std::string &pal, uint32_t index) {
    return shot_be(pal, 3 * size_t(index), 3);
}

// Two 0xRRGGBB colours alike within the rounding of a 5-bit channel.
inline bool shot_alike(uint32_t a, uint32_t b) {
    for (int sh = 0; sh <= 16; sh += 8)
        if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 8) return false;
    return true;
}

// A run's result: its shots by frame and, when a frame was asked for, high work RAM and
// sprite VRAM at that frame.
struct shot_run_result {
    subprocess_result r;
    std::map<unsigned, shot_bmp> shots;
    std::string hw, spe;
};

// brisvane headless on the disc, muted, unpaced, at 4:3, for frames frames with that input
// ("frame pad-word" lines), a shot every every frames (those from frame from on are read),
// its memory dumped at frame dump (0: none) and the more arguments after the others.
inline shot_run_result shot_run(const char *tag, const std::string &disc, const std::string &input,
                                unsigned frames, unsigned every, unsigned from, unsigned dump,
                                const std::vector<std::string> &more) {
    scratch_dir dir{tag};
    const std::string shots = dir / "shots", input_file = dir / "input.txt";
    write_text_file(input_file, input);
    std::filesystem::create_directories(shots);
    std::vector<std::string> args = {"--disc=" + disc,
                                     "--headless",
                                     "--mute",
                                     "--fast",
                                     "--aspect=4:3",
                                     "--frames=" + std::to_string(frames),
                                     "--input=" + input_file,
                                     "--shots=" + shots,
                                     "--shot-every=" + std::to_string(every),
                                     "--savedir=" + dir.path};
    if (dump) args.push_back("--dumpram=" + std::to_string(dump) + "," + dir.path);
    args.insert(args.end(), more.begin(), more.end());
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + dir.path,
        "SDL_VIDEODRIVER=dummy",
        "SDL_AUDIODRIVER=dummy",
        "LSAN_OPTIONS=" +
            shot_env_or("LSAN_OPTIONS", "suppressions=" BV_SOURCE_DIR "/tests/lsan.supp"),
        "UBSAN_OPTIONS=" + shot_env_or("UBSAN_OPTIONS", "")};
    shot_run_result out;
    out.r = subprocess_run(BV_BINARY_DIR "/brisvane", args, env, dir.path, 120000);
    for (unsigned f = (from + every - 1) / every * every; f < frames; f += every) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%06u.bmp", f);
        shot_bmp s;
        if (shot_bmp_read(shots + name, &s)) out.shots[f] = std::move(s);
    }
    if (dump) {
        out.hw = read_text_file(dir / "hwram.bin");
        out.spe = read_text_file(dir / "spe.bin");
    }
    return out;
}
