// Test-side cartridge kit: synthetic 4 MiB images in the cartridge's own byte order, big-endian
// writers, the three file forms a user's image comes in, and the digest that makes an image
// the accepted one for a test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PEL_CART_BYTES = 0x400000;

typedef std::vector<uint8_t> pel_cart_bytes;
typedef std::array<uint8_t, 20> pel_cart_sha1;

struct pel_vdp;
// The big-endian word at byte at of the video chip's memory (the address wraps at 64 KiB, as
// the chip's does).
uint16_t pel_vram16(const pel_vdp *v, uint32_t at);

// A 4 MiB image of deterministic bytes made from seed; seed 0 gives all zeros.
pel_cart_bytes pel_cart_image(uint32_t seed);
// n deterministic bytes made from seed.
pel_cart_bytes pel_cart_random(size_t n, uint32_t seed);

// Big-endian writers into an image (or any buffer); bytes past its end are dropped.
void pel_cart_put8(pel_cart_bytes *img, uint32_t at, uint32_t v);
void pel_cart_put16(pel_cart_bytes *img, uint32_t at, uint32_t v);
void pel_cart_put32(pel_cart_bytes *img, uint32_t at, uint32_t v);
void pel_cart_put(pel_cart_bytes *img, uint32_t at, const pel_cart_bytes &bytes);

// The file forms: the image as it is, with every 16-bit word byte-swapped, and interleaved
// (a 512-byte header made from header_seed, then 16 KiB blocks of the odd bytes followed by
// the even bytes).
pel_cart_bytes pel_cart_swapped(const pel_cart_bytes &img);
pel_cart_bytes pel_cart_interleaved(const pel_cart_bytes &img, uint32_t header_seed);

// The image's SHA-1 digest (through the cartridge module's own SHA-1).
pel_cart_sha1 pel_cart_digest(const pel_cart_bytes &img);
// Makes the image's digest the wanted one and installs the image from memory; true when it
// is loaded.
bool pel_cart_install(const pel_cart_bytes &img);

// Writes the bytes to a file, replacing it; false on failure.
bool pel_cart_write(const std::string &path, const pel_cart_bytes &bytes);
