// Fuzz target of the help sign's lettering job. Input: 32 bytes of palette (16 big-endian
// words), a 2-byte big-endian sheet size (at most 20,074), then the sheets' bytes: sheet a,
// b and c each take size bytes in turn, repeating the input when it runs short. The sheets are
// exact-size heap blocks so that any stray read is caught; the job must end, and leave c
// unchanged whenever it answers 0. The board relaxation runs 4 iterations, not 300: its
// arithmetic takes no branch on the data, and at full length it took nearly all of an input's
// time.
#include "pelmora/pel_front_local.h"

#include <cstdlib>
#include <cstring>

namespace {

// Fills n bytes from the body, going on from byte *at of it and repeating it when it runs
// short (zeros when it is empty); in pieces, as a byte-by-byte loop cost a tenth of an input's
// time.
void fill(u8 *dst, u32 n, const u8 *body, size_t len, size_t *at) {
    if (!len) {
        memset(dst, 0, n);
        return;
    }
    for (u32 i = 0; i < n;) {
        const size_t from = *at % len;
        const size_t k = len - from < n - i ? len - from : n - i;
        memcpy(dst + i, body + from, k);
        i += u32(k);
        *at += k;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 34) return 0;
    pel_help_set_iterations_for_test(4);
    u16 pal[16];
    for (int i = 0; i < 16; i++) pal[i] = u16(data[2 * i] << 8 | data[2 * i + 1]);
    const u32 n = (u32(data[32]) << 8 | data[33]) % 20075;
    const u8 *body = data + 34;
    const size_t len = size - 34;
    u8 *sheet[3], *before = static_cast<u8 *>(malloc(n ? n : 1));
    size_t at = 0;
    for (int s = 0; s < 3; s++) {
        sheet[s] = static_cast<u8 *>(malloc(n ? n : 1));
        fill(sheet[s], n, body, len, &at);
    }
    memcpy(before, sheet[2], n);
    // Half the inputs go through the job ahead first.
    if (data[0] & 1) {
        pel_menu_help_ahead(sheet[2], n, sheet[0], sheet[1], pal);
        for (int i = 0; i < 40; i++) pel_menu_help_ahead_step(8);
    }
    if (!pel_menu_help_sign(sheet[2], n, sheet[0], sheet[1], pal) && memcmp(before, sheet[2], n))
        abort();
    for (int s = 0; s < 3; s++) free(sheet[s]);
    free(before);
    return 0;
}
