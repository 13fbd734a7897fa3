// The older console's cartridge sub-area: the image, SHA-1, RNC unpacking and the mode switches
// (pel_rom, pel_sha1, pel_rnc, pel_mode).
#pragma once

#include "host/types.h"

#include <cstddef>

constexpr u32 PEL_ROM_BYTES = 0x400000u;              // the 4 MiB image, offsets 0 to 0x3FFFFF
constexpr u32 PEL_ROM_HEADED_BYTES = 0x400000u + 512; // the interleaved file form
constexpr u32 PEL_SHA1_BYTES = 20;

// The image in the cartridge's own byte order (null without one), for callers that walk large
// stretches of it; read-only.
const u8 *pel_rom(void);
// Bounded big-endian reads at a cartridge offset: 0 without an image or outside it (tested on
// the true sums, never wrapped). pel_r32 keeps the half that lies inside when it straddles
// the end.
u32 pel_r8(u32 offset);
u32 pel_r16(u32 offset);
u32 pel_r32(u32 offset);

// SHA-1 (FIPS 180-4) of a whole message.
void pel_sha1(const u8 *data, size_t len, u8 out[PEL_SHA1_BYTES]);
// The digest of the one supported release, in the cartridge's own order.
const u8 *pel_rom_release_sha1(void);

// CRC-16/ARC (reflected polynomial 0xA001, start 0, no final xor), as RNC blocks carry it.
u16 pel_crc16(const u8 *data, size_t len);

constexpr u32 PEL_RNC_HEADER = 18;        // "RNC", method, sizes, CRCs
constexpr u32 PEL_RNC2_RAW_HEADER = 10;   // a header-less method-2 stream's own header
constexpr u32 PEL_RNC_ROM_MAX = 0x100000; // the largest block unpacked out of the image

// The unpacked size of an RNC block of method 1 or 2, else 0 (also when length < 8).
u32 pel_rnc_size(const u8 *block, u32 length);
// Unpacks a whole block (header included) into dst; the unpacked size, or 0 when the block is
// short, not RNC, empty, larger than cap, or does not unpack to its size with its CRC.
u32 pel_rnc_unpack(const u8 *block, u32 length, u8 *dst, u32 cap);
// Unpacks a header-less method-2 stream of exactly want bytes into dst; 1 when it unpacks to
// that size with its CRC, else 0.
int pel_rnc2_raw(const u8 *stream, u32 length, u8 *dst, u32 want);
// The block at a cartridge offset unpacked into a fresh heap block the caller frees with
// std::free (its size in *size when given), or null. A block whose packed data passes the
// image's end, does not unpack to its size or fails its CRC is warned about once a run.
u8 *pel_rnc_rom(u32 offset, u32 *size);

// Test seams of the cartridge image and the mode switches.

// The digest the check compares with (null: the release's again).
void pel_rom_set_want_sha1_for_test(const u8 *digest);
// Checks a 4 MiB image in memory against the wanted digest and, when it matches, installs a
// copy as a file would be (path "(memory)", nothing logged). 1 when installed.
int pel_rom_install_for_test(const u8 *image);
// The program folder the search looks in, copied (null or "": the platform's again).
void pel_rom_set_program_folder_for_test(const char *folder);
// Forgets the image, its path, the region, the wanted digest and the program folder.
void pel_rom_reset_for_test(void);
// Forgets the lock count and the special-stage state (the platform's lock is left as it is).
void pel_mode_reset_for_test(void);
