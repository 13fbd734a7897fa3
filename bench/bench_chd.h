// A CHD image's hunks as the benchmarks that read one need them: how many of each codec, and
// the FLAC frames of the audio hunks to time a decoder on.
#pragma once

#include "disc/chd.h"
#include "disc/chd_flac.h"
#include "host/types.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct chd_hunks {
    u32 frames_per_hunk = 0;
    u32 hunk_count = 0;
    u32 lzma = 0, zlib = 0, flac = 0;         // hunks stored as "cdlz", "cdzl" and "cdfl"
    std::vector<std::vector<u8>> flac_frames; // each FLAC hunk that decodes, cut to its frames
};

// Reads the hunk table of the image at path and keeps the FLAC frames of its audio hunks;
// false with the reader's message in *why when the image does not open.
inline bool read_chd_hunks(const std::string &path, chd_hunks *out, std::string *why) {
    chd_track_list list;
    char msg[256];
    const int n = chd_open(path.c_str(), &list, msg, sizeof msg);
    if (n < 0) {
        *why = msg;
        return false;
    }
    out->frames_per_hunk = list.frames_per_hunk;
    out->hunk_count = list.hunk_count;
    std::vector<s32> scratch(size_t(list.frames_per_hunk) * 1176);
    std::vector<u8> pcm(size_t(list.frames_per_hunk) * 2352);
    SDL_RWops *rw = SDL_RWFromFile(path.c_str(), "rb");
    for (u32 h = 0; rw && h < list.hunk_count; h++) {
        char name[8];
        u64 off = 0;
        u32 len = 0;
        chd_hunk_info(n, h, name, sizeof name, &off, &len);
        if (!std::strcmp(name, "cdlz")) out->lzma++;
        if (!std::strcmp(name, "cdzl")) out->zlib++;
        if (std::strcmp(name, "cdfl") != 0) continue;
        out->flac++;
        std::vector<u8> d(len);
        SDL_RWseek(rw, Sint64(off), RW_SEEK_SET);
        if (SDL_RWread(rw, d.data(), 1, len) != len) continue;
        const u32 used =
            chd_flac(d.data(), len, pcm.data(), list.frames_per_hunk * 588, scratch.data());
        if (!used) continue;
        d.resize(used);
        out->flac_frames.push_back(d);
    }
    if (rw) SDL_RWclose(rw);
    chd_close(n);
    return true;
}

} // namespace bench
