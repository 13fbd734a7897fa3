// Test-side cartridge kit (see pel_cart.h).
#include "tests/support/pel_cart.h"

#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"

#include <cstdio>

// Makes reproducible byte buffers, writes big-endian values into them, rearranges an image into
// the other file layouts, and hands images to the cartridge module or a file. The put helpers all
// end in pel_cart_put8, so its bounds check covers them too. The random bytes come from a xorshift
// generator, where the + 1 gives seed 0 a nonzero state; a zero state would stay zero for ever.
pel_cart_bytes pel_cart_random(size_t n, uint32_t seed) {
    pel_cart_bytes out(n);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = uint8_t(x >> 24);
    }
    return out;
}

pel_cart_bytes pel_cart_image(uint32_t seed) {
    if (seed == 0) return pel_cart_bytes(PEL_CART_BYTES, 0);
    return pel_cart_random(PEL_CART_BYTES, seed);
}

void pel_cart_put8(pel_cart_bytes *img, uint32_t at, uint32_t v) {
    if (at < img->size()) (*img)[at] = uint8_t(v);
}
void pel_cart_put16(pel_cart_bytes *img, uint32_t at, uint32_t v) {
    pel_cart_put8(img, at, v >> 8);
    pel_cart_put8(img, at + 1, v);
}
void pel_cart_put32(pel_cart_bytes *img, uint32_t at, uint32_t v) {
    pel_cart_put16(img, at, v >> 16);
    pel_cart_put16(img, at + 2, v);
}
void pel_cart_put(pel_cart_bytes *img, uint32_t at, const pel_cart_bytes &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) pel_cart_put8(img, uint32_t(at + i), bytes[i]);
}

pel_cart_bytes pel_cart_swapped(const pel_cart_bytes &img) {
    pel_cart_bytes out(img);
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

// Only whole 16 KiB blocks are copied; a shorter remainder stays zero from the resize. In the
// first block, image byte 1 lands at 512 and byte 0 at 512 + 8192 = 8704.
pel_cart_bytes pel_cart_interleaved(const pel_cart_bytes &img, uint32_t header_seed) {
    pel_cart_bytes out = pel_cart_random(512, header_seed);
    out.resize(512 + img.size());
    const size_t block = 16384, half = block / 2;
    for (size_t b = 0; b < img.size() / block; b++)
        for (size_t k = 0; k < half; k++) {
            out[512 + b * block + k] = img[b * block + 2 * k + 1];
            out[512 + b * block + half + k] = img[b * block + 2 * k];
        }
    return out;
}

pel_cart_sha1 pel_cart_digest(const pel_cart_bytes &img) {
    pel_cart_sha1 d;
    pel_sha1(img.data(), img.size(), d.data());
    return d;
}

bool pel_cart_install(const pel_cart_bytes &img) {
    // The install call takes no length, so the size is checked first; the wanted digest must also
    // be set before it.
    if (img.size() != PEL_CART_BYTES) return false;
    pel_cart_sha1 d = pel_cart_digest(img);
    pel_rom_set_want_sha1_for_test(d.data());
    return pel_rom_install_for_test(img.data()) == 1;
}

bool pel_cart_write(const std::string &path, const pel_cart_bytes &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first, so the file is closed even after a short write, and a failed flush still
    // counts.
    return std::fclose(f) == 0 && ok;
}

uint16_t pel_vram16(const pel_vdp *v, uint32_t at) {
    return uint16_t(v->vram[at & 0xFFFF] << 8 | v->vram[(at + 1) & 0xFFFF]);
}
