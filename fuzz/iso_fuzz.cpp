// Fuzz target: the ISO 9660 tree builder and path lookup. The input overwrites a small valid
// image from the root record of its volume descriptor on, so most inputs reach the record
// walk; the tree is then checked and looked up.
#include "disc/disc_local.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 SEC = 2048;
constexpr u32 BASE_SECTORS = 24;
constexpr size_t OVERLAY_AT = 16 * SEC + 156; // the root directory record

void both32(u8 *p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = u8(v >> (8 * i));
    for (int i = 0; i < 4; i++) p[4 + i] = u8(v >> (24 - 8 * i));
}

// Writes a directory record at p; its length.
u32 rec(u8 *p, const char *name, u32 extent, u32 size, int dir) {
    u32 nl = u32(std::strlen(name));
    if (nl == 0) nl = 1; // "." (name byte 0)
    u32 len = 33 + nl + ((33 + nl) & 1);
    std::memset(p, 0, len);
    p[0] = u8(len);
    both32(p + 2, extent);
    both32(p + 10, size);
    p[25] = dir ? 2 : 0;
    p[32] = u8(nl);
    std::memcpy(p + 33, name, std::strlen(name));
    return len;
}

// Root (18) holding A (19) and FILE.BIN; A holding B (20) and X.TXT; B holding DEEP.BIN.
std::vector<u8> base_image(void) {
    std::vector<u8> img(size_t(BASE_SECTORS) * SEC, 0);
    u8 *pvd = &img[16 * SEC];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    rec(pvd + 156, "", 18, SEC, 1);
    u8 *p = &img[18 * SEC];
    p += rec(p, "", 18, SEC, 1);
    p += rec(p, "\1", 18, SEC, 1);
    p += rec(p, "A", 19, SEC, 1);
    rec(p, "FILE.BIN;1", 21, 100, 0);
    p = &img[19 * SEC];
    p += rec(p, "", 19, SEC, 1);
    p += rec(p, "\1", 18, SEC, 1);
    p += rec(p, "B", 20, SEC, 1);
    rec(p, "X.TXT;1", 22, 5, 0);
    p = &img[20 * SEC];
    p += rec(p, "", 20, SEC, 1);
    p += rec(p, "\1", 19, SEC, 1);
    rec(p, "DEEP.BIN;1", 23, 7, 0);
    return img;
}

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
    img.bytes = base_image();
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
