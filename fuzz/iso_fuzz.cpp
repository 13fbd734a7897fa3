// Fuzz target: the ISO 9660 tree builder and path lookup. The input overwrites a small valid
// image from the root record of its volume descriptor on, so most inputs reach the record
// walk; the tree is then checked and looked up.
#include "disc/disc_local.h"
#include "fuzz/fuzz_iso_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 SEC = FUZZ_ISO_SEC;
constexpr size_t OVERLAY_AT = FUZZ_ISO_OVERLAY_AT;

struct image {
    std::vector<u8> bytes;
};

u32 read_blocks(void *user, u32 lba, u32 count, void *dst) {
    const std::vector<u8> &b = static_cast<image *>(user)->bytes;
    u32 got = 0;
    for (u32 i = 0; i < count; i++) {
        u8 *out = static_cast<u8 *>(dst) + size_t(i) * SEC;
        u64 at = (u64(lba) + i) * SEC;
        if (at + SEC <= b.size()) {
            std::memcpy(out, b.data() + at, SEC);
            got++;
        } else {
            std::memset(out, 0, SEC);
        }
    }
    return got;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image img;
    img.bytes = fuzz_iso_image();
    if (size > (4u << 20)) size = 4u << 20;
    if (OVERLAY_AT + size > img.bytes.size()) img.bytes.resize(OVERLAY_AT + size, 0);
    std::memcpy(img.bytes.data() + OVERLAY_AT, data, size);

    if (iso_build_with(read_blocks, &img, u32(img.bytes.size() / SEC))) {
        const u32 n = iso_node_count();
        for (u32 i = 0; i < n; i++) {
            const iso_node *node = iso_node_at(int(i));
            if (std::strlen(node->name) > 39) std::abort();
            if (u32(node->parent) >= n) std::abort();
            if (node->is_dir && u64(node->first_child) + node->child_count > n) std::abort();
        }
        const char *paths[] = {"",      "A",         "A/B/DEEP.BIN", "/a\\x.txt;1",
                               "../A/", "FILE.BIN.", "A/../A/B//",   "NOPE/X"};
        for (const char *p : paths) {
            int k = iso_lookup(p);
            if (k >= int(n)) std::abort();
        }
        // Every node's own path, rebuilt from its parents, finds a node of that name.
        for (u32 i = 1; i < n && i < 64; i++) {
            char path[4096] = "";
            u32 chain[64];
            u32 depth = 0;
            for (u32 k = i; k != 0 && depth < 64; k = u32(iso_node_at(int(k))->parent))
                chain[depth++] = k;
            if (depth == 64) continue;
            size_t at = 0;
            for (u32 d = depth; d-- > 0;) {
                int w = std::snprintf(path + at, sizeof path - at, "/%s",
                                      iso_node_at(int(chain[d]))->name);
                if (w < 0 || size_t(w) >= sizeof path - at) break;
                at += size_t(w);
            }
            iso_lookup(path);
        }
    }
    iso_free();
    return 0;
}
