// Fuzz target of the timed method-2 unpacking: the input becomes the tail of a cartridge image
// (the stream's block near the image's end, so reads run past it), unpacked with a limit and a
// variant taken from the first bytes. It must always end, and write nothing at or past the
// limit.
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 TAIL_MAX = 0x20000;
constexpr u8 UNTOUCHED = 0x5A;

pel_ram s_ram;
u8 *s_image;

// An image whose digest is the one wanted: installed once, its tail rewritten in place.
u8 *image(void) {
    if (s_image) return s_image;
    static u8 img[PEL_ROM_BYTES];
    u8 sha[PEL_SHA1_BYTES];
    pel_sha1(img, sizeof img, sha);
    pel_rom_set_want_sha1_for_test(sha);
    if (!pel_rom_install_for_test(img)) std::abort();
    s_image = const_cast<u8 *>(pel_rom()); // test-only: the loaded copy is rewritten
    return s_image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 4) return 0;
    u8 *img = image();
    const u32 limit = (u32(data[0]) << 8 | data[1]) & 0xFFFF;
    const int variant = data[2] & 1;
    const u32 tail = u32(size - 3) < TAIL_MAX ? u32(size - 3) : TAIL_MAX;
    const u32 offset = PEL_ROM_BYTES - tail;
    std::memcpy(img + offset, data + 3, tail);
    std::memset(s_ram.b, UNTOUCHED, sizeof s_ram.b);
    const double t = pel_seq_rnc2_into(&s_ram, offset, 0xFF0000, limit, variant);
    if (!(t >= 210.0)) std::abort();
    for (u32 a = limit; a < PEL_RAM_BYTES; a++)
        if (s_ram.b[a] != UNTOUCHED) std::abort();
    std::memset(img + offset, 0, tail);
    return 0;
}
