// chdcat: writes the tracks of a CHD image of a CD to standard output, or describes the image.
//
//   chdcat IMAGE.chd          every track's frames in track order, as a BIN/CUE image stores
//                             them (audio little-endian, each frame's stored data bytes)
//   chdcat --info IMAGE.chd   the track list, the codecs and what the hunks hold
//   --threads N               hunks decoded ahead on N threads (default: the processors, at
//                             most 8); 1 decodes each hunk when it is written
#include "disc/chd.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: chdcat [--threads N] IMAGE.chd (the tracks' data to standard output)\n"
                 "       chdcat --info IMAGE.chd          (the track list and codecs)\n");
}

int info(const char *path, int chd, const chd_track_list *list) {
    std::printf("%s: CHD version %u, %u hunks of %u bytes (%u frames each), codecs: %s\n", path,
                list->version, list->hunk_count, list->hunk_bytes, list->frames_per_hunk,
                list->codecs);
    std::printf("track  type            frames  pregap  postgap  first frame\n");
    for (u32 n = 1; n <= list->count; n++) {
        const chd_track *t = &list->tracks[n - 1];
        std::printf("%5u  %-14s  %6u  %6u%s  %7u  %11u\n", t->number, chd_type_name(t->type),
                    t->frames, t->pregap, t->pregap_in_image ? "*" : " ", t->postgap,
                    t->first_frame);
    }
    // How the hunks are stored, by kind or codec.
    static const char *const kinds[] = {"none", "self", "parent", "mini", "zero",
                                        "zlib", "cdzl", "cdlz",   "cdzs", "cdfl"};
    u32 counts[10] = {};
    for (u32 h = 0; h < list->hunk_count; h++) {
        char name[8];
        chd_hunk_info(chd, h, name, sizeof name, nullptr, nullptr);
        for (int k = 0; k < 10; k++)
            if (!std::strcmp(name, kinds[k])) counts[k]++;
    }
    std::printf("hunks:");
    for (int k = 0; k < 10; k++)
        if (counts[k]) std::printf(" %u %s", counts[k], kinds[k]);
    std::printf("\n(* pregap stored in the image)\n");
    return 0;
}

int cat(const char *path, int chd, const chd_track_list *list, int threads) {
    chd_reader rd;
    chd_reader_init(&rd);
    // The tracks lie in hunk order, so the whole image is one run of hunks read in order.
    chd_reader_ahead(chd, path, &rd, 0, u64(list->hunk_count) * list->frames_per_hunk, threads, 1);
    u8 *hunk = static_cast<u8 *>(std::malloc(list->hunk_bytes));
    if (!hunk) {
        std::fprintf(stderr, "chdcat: %s: not enough memory for a hunk\n", path);
        return 1;
    }
    u8 frame_out[CHD_SECTOR_BYTES];
    s64 held = -1;
    int status = 0;
    for (u32 n = 1; n <= list->count && !status; n++) {
        const chd_track *t = &list->tracks[n - 1];
        const u32 bytes = chd_type_data_bytes(t->type);
        for (u32 i = 0; i < t->frames; i++) {
            u64 f = u64(t->first_frame) + i;
            u32 h = u32(f / list->frames_per_hunk);
            if (held != s64(h)) {
                if (!chd_hunk_full(chd, path, &rd, h, hunk)) {
                    std::fprintf(stderr,
                                 "chdcat: %s: hunk %u (track %u) does not decompress or fails "
                                 "its CRC\n",
                                 path, h, n);
                    status = 1;
                    break;
                }
                held = h;
            }
            const u8 *src = hunk + size_t(f % list->frames_per_hunk) * CHD_FRAME_BYTES;
            if (t->type == CHD_AUDIO) {
                // The image keeps samples big-endian; BIN files hold them little-endian.
                for (u32 k = 0; k < CHD_SECTOR_BYTES; k += 2) {
                    frame_out[k] = src[k + 1];
                    frame_out[k + 1] = src[k];
                }
                src = frame_out;
            }
            if (std::fwrite(src, 1, bytes, stdout) != bytes) {
                std::fprintf(stderr, "chdcat: cannot write to standard output\n");
                status = 1;
                break;
            }
        }
    }
    if (!status && std::fflush(stdout) != 0) {
        std::fprintf(stderr, "chdcat: cannot write to standard output\n");
        status = 1;
    }
    chd_reader_close(&rd);
    std::free(hunk);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    int show_info = 0;
    const char *path = nullptr;
    int threads = SDL_GetCPUCount();
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--info")) {
            show_info = 1;
        } else if (!std::strcmp(argv[i], "--threads")) {
            char *end = nullptr;
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (!end || *end || n < 1 || n > 1024) {
                std::fprintf(stderr, "chdcat: --threads takes a count of 1 or more\n");
                usage();
                return 2;
            }
            threads = int(n);
            i++;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage();
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            std::fprintf(stderr, "chdcat: unknown option %s\n", argv[i]);
            usage();
            return 2;
        } else if (!path) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "chdcat: one image at a time\n");
            usage();
            return 2;
        }
    }
    if (!path) {
        usage();
        return 2;
    }
    chd_track_list list;
    char msg[256];
    int chd = chd_open(path, &list, msg, sizeof msg);
    if (chd < 0) {
        std::fprintf(stderr, "chdcat: %s: %s\n", path, msg);
        return 1;
    }
    int status = show_info ? info(path, chd, &list) : cat(path, chd, &list, threads);
    chd_close(chd);
    return status;
}
