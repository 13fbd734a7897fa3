// The disc fuzz targets' small valid ISO 9660 image: a volume descriptor with the root at
// sector 18; the root holds A (19) and FILE.BIN, A holds B (20) and X.TXT, B holds DEEP.BIN.
// Inputs overwrite it from the root record of the volume descriptor on (FUZZ_ISO_OVERLAY_AT),
// so most of them reach the record walk.
#pragma once

#include "host/types.h"

#include <cstddef>
#include <cstring>
#include <vector>

constexpr u32 FUZZ_ISO_SEC = 2048;
constexpr u32 FUZZ_ISO_SECTORS = 24;
constexpr size_t FUZZ_ISO_OVERLAY_AT = 16 * FUZZ_ISO_SEC + 156; // the root directory record

inline void fuzz_iso_both32(u8 *p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = u8(v >> (8 * i));
    for (int i = 0; i < 4; i++) p[4 + i] = u8(v >> (24 - 8 * i));
}

// Writes a directory record at p; its length.
inline u32 fuzz_iso_rec(u8 *p, const char *name, u32 extent, u32 size, int dir) {
    u32 nl = u32(std::strlen(name));
    if (nl == 0) nl = 1; // "." (name byte 0)
    u32 len = 33 + nl + ((33 + nl) & 1);
    std::memset(p, 0, len);
    p[0] = u8(len);
    fuzz_iso_both32(p + 2, extent);
    fuzz_iso_both32(p + 10, size);
    p[25] = dir ? 2 : 0;
    p[32] = u8(nl);
    std::memcpy(p + 33, name, std::strlen(name));
    return len;
}

inline std::vector<u8> fuzz_iso_image(void) {
    const u32 SEC = FUZZ_ISO_SEC;
    std::vector<u8> img(size_t(FUZZ_ISO_SECTORS) * SEC, 0);
    u8 *pvd = &img[16 * SEC];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    fuzz_iso_rec(pvd + 156, "", 18, SEC, 1);
    u8 *p = &img[18 * SEC];
    p += fuzz_iso_rec(p, "", 18, SEC, 1);
    p += fuzz_iso_rec(p, "\1", 18, SEC, 1);
    p += fuzz_iso_rec(p, "A", 19, SEC, 1);
    fuzz_iso_rec(p, "FILE.BIN;1", 21, 100, 0);
    p = &img[19 * SEC];
    p += fuzz_iso_rec(p, "", 19, SEC, 1);
    p += fuzz_iso_rec(p, "\1", 18, SEC, 1);
    p += fuzz_iso_rec(p, "B", 20, SEC, 1);
    fuzz_iso_rec(p, "X.TXT;1", 22, 5, 0);
    p = &img[20 * SEC];
    p += fuzz_iso_rec(p, "", 20, SEC, 1);
    p += fuzz_iso_rec(p, "\1", 19, SEC, 1);
    fuzz_iso_rec(p, "DEEP.BIN;1", 23, 7, 0);
    return img;
}
