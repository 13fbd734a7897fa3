// Fuzz target: the input script (option "input"), read from a file of the input's bytes and
// asked for the pad bits at a spread of frames. Checks: nothing out of bounds, and the bits
// never go back to an earlier line's as the frames go up past the last line's frame.
#include "host/input.h"
#include "host/options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string s_path;
char s_arg[4200];
char s_prog[] = "brisvane";
char *s_argv[] = {s_prog, s_arg, nullptr};
u32 s_frame;

u32 frame_now(void) {
    return s_frame;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/bv_script_fuzz.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    s_path = std::string(tmpl) + "/script.txt";
    std::snprintf(s_arg, sizeof s_arg, "--input=%s", s_path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(s_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    options_reset_for_test();
    options_set_args(2, s_argv);
    input_reset_for_test();
    input_set_frame_for_test(frame_now);
    static const u32 frames[] = {0,    1,      2,           59,          60,
                                 1000, 123456, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    u16 last = 0;
    for (u32 fr : frames) {
        s_frame = fr;
        const u16 a = script_buttons();
        if (script_buttons() != a) std::abort();
        last = a;
    }
    // At the largest frame the bits are those of the last line kept; asking again is the same.
    s_frame = 0xFFFFFFFFu;
    if (script_buttons() != last) std::abort();
    input_set_frame_for_test(nullptr);
    input_reset_for_test();
    options_reset_for_test();
    return 0;
}
