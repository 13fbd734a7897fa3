// Fuzz target: opening a disc image as start-up does: the CHD's track list, the disc header
// check on the data track's first sector and the ISO 9660 tree; then the track queries, a few
// lookups and file reads of the open disc, and the close.
#include "disc/disc_local.h"
#include "fuzz/fuzz_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char path[64];
    if (!fuzz_file_put(data, size, path, sizeof path)) return 0;
    if (open_chd(path, 0)) {
        const int last = disc_track_count();
        if (last < 1 || last >= DISC_MAX_TRACKS) std::abort();
        volatile u32 sink = 0;
        for (int t = 0; t <= last + 1; t++) {
            sink = sink + disc_track_start_fad(t) + disc_track_end_fad(t) + disc_track_length(t) +
                   u32(disc_track_is_audio(t)) + disc_track_index_fad(t, 0);
            int index = 0;
            sink = sink + u32(disc_fad_to_track(disc_track_start_fad(t), &index)) + u32(index);
        }
        const u32 n = iso_node_count();
        u8 sector[2 * DISC_SECTOR_BYTES];
        for (u32 i = 1; i < n && i < 16; i++) {
            const iso_node *node = iso_node_at(int(i));
            if (node->is_dir) continue;
            disc_read_sectors(node->first_sector, 2, sector);
        }
    }
    disc_close();
    return 0;
}
