// Fuzz target: CHD images. Opens the input as an image, then reads frames of each track and a
// few whole hunks through a reader, as the disc layer and chdcat do.
#include "disc/chd.h"
#include "fuzz/fuzz_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char path[64];
    if (!fuzz_file_put(data, size, path, sizeof path)) return 0;
    chd_track_list list;
    char msg[256];
    int chd = chd_open(path, &list, msg, sizeof msg);
    if (chd < 0) {
        if (!std::memchr(msg, 0, sizeof msg) || !msg[0]) std::abort(); // a message, terminated
        return 0;
    }
    if (list.count < 1 || list.count > CHD_MAX_TRACKS || !list.frames_per_hunk) std::abort();
    chd_reader rd;
    chd_reader_init(&rd);
    // The first and last frames of each track, and the frames just past them.
    int reads = 0;
    for (u32 t = 0; t < list.count && reads < 64; t++) {
        const chd_track &tr = list.tracks[t];
        const u64 first = tr.first_frame, last = first + (tr.frames ? tr.frames - 1 : 0);
        const u64 picks[] = {first, first + 1, last, last + 1};
        for (u64 f : picks) {
            const u8 *p = chd_frame(chd, path, &rd, f);
            if (p) {
                volatile u8 sink = p[0] ^ p[2351];
                (void)sink;
            }
            reads++;
        }
    }
    // A few whole hunks and their descriptions.
    std::vector<u8> hunk(list.hunk_bytes);
    for (u32 h = 0; h < list.hunk_count && h < 8; h++) {
        chd_hunk_full(chd, path, &rd, h, hunk.data());
        char name[8];
        u64 off;
        u32 len;
        chd_hunk_info(chd, h, name, sizeof name, &off, &len);
    }
    chd_reader_close(&rd);
    chd_close(chd);
    return 0;
}
