// The program run whole from a test program with a synthetic cartridge: the test program's own
// disabled test starts up exactly as the program does, after making the synthetic image's
// digest the accepted one; the test that runs it passes the arguments (one a line) and the
// digest (40 hex digits) through two environment variables. The test program links bv_app.
#pragma once

#include "pelmora/pel_cart_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/program_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// The digest as 40 hex digits.
inline std::string pel_program_hex(const pel_cart_sha1 &d) {
    std::string s;
    char b[3];
    for (uint8_t v : d) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

// Starts up as the program with the arguments and digest the two variables give, and ends the
// process with its status; returns 0 when either variable is not set. With a hook, it is called
// once a frame as program_start_hooked calls it.
inline int pel_program_main(const char *args_var, const char *sha1_var,
                            void (*hook)(u32 frame) = nullptr) {
    const char *args = std::getenv(args_var);
    const char *digest = std::getenv(sha1_var);
    if (!args || !digest) return 0;
    u8 want[PEL_SHA1_BYTES] = {};
    for (u32 i = 0; i < PEL_SHA1_BYTES && digest[2 * i] && digest[2 * i + 1]; i++) {
        const char pair[3] = {digest[2 * i], digest[2 * i + 1], 0};
        want[i] = static_cast<u8>(std::strtoul(pair, nullptr, 16));
    }
    pel_rom_set_want_sha1_for_test(want);
    if (hook) program_start_hooked(args, hook);
    program_start(args);
}
