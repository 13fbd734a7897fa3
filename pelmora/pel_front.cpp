// What the older console's front-end screens share: the picture width and its side margins, the
// test for a screen faded to black, the kept-picture mode with its verification log, the count
// of outside changes to the picture, and the register words of their video-chip screens.
#include "host/env.h"
#include "host/log.h"
#include "host/platform.h"
#include "host/present.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"

namespace {

constexpr int VERIFY_LOG_MAX = 40; // verification findings logged a run, over all screens

// Per process.
int s_static_mode = -1; // -1 not read yet
u32 s_touched;
int s_verify_logged;
int s_width_for_test; // 0: the platform's
void (*s_command)(int) = pel_audio_command;
void (*s_jingle)(int) = pel_audio_jingle;

} // namespace

// Display on, plane A at 0xC000, the window off, plane B at 0xE000, sprites at 0xF800, backdrop
// colour 0, whole-screen scrolling, 320 dots wide, scroll table at 0xFC00, 64 x 32 cells.
const u16 pel_front_regs[PEL_FRONT_REGS] = {0x8004, 0x8164, 0x8230, 0x8300, 0x8407, 0x857C, 0x8700,
                                            0x8B00, 0x8C81, 0x8D3F, 0x9001, 0x9100, 0x9200};

void pel_front_set_regs(pel_vdp *v) {
    for (u16 word : pel_front_regs) pel_vdp_set_reg(v, word);
}

int pel_front_width_for(int display) {
    if (display < 320) return 320;
    if (display > PEL_GFX_W_MAX) return PEL_GFX_W_MAX;
    return display;
}

int pel_front_width(void) {
    return pel_front_width_for(s_width_for_test ? s_width_for_test
                                                : platform_display_width(PEL_GFX_H));
}

void pel_front_sides(u32 *dots, int width, u32 colour) {
    const int m = (width - 320) / 2;
    for (int y = 0; y < PEL_GFX_H; y++) {
        u32 *row = dots + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < m; x++) row[x] = colour;
        for (int x = m + 320; x < width; x++) row[x] = colour;
    }
}

int pel_front_black(void) {
    s16 rgb[3];
    if (!pel_colour_offset_key(rgb)) return 0;
    return rgb[0] <= -255 && rgb[1] <= -255 && rgb[2] <= -255;
}

int pel_front_static_mode(void) {
    if (s_static_mode < 0) {
        s_static_mode = env_int("V3D_STATIC", 1) != 0 ? 1 : 0;
        if (env_int("V3D_STATIC_VERIFY", 0) != 0) s_static_mode = 2;
    }
    return s_static_mode;
}

void pel_front_touch(void) {
    s_touched++;
}

u32 pel_front_touched(void) {
    return s_touched;
}

int pel_front_verify_picture(const char *name, const u32 *kept, const u32 *rebuilt, int width,
                             int lines) {
    int differ = 0;
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    for (int y = 0; y < lines; y++) {
        const size_t at = static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; x++)
            if (kept[at + x] != rebuilt[at + x]) {
                differ++;
                break;
            }
    }
    if (differ && s_verify_logged < VERIFY_LOG_MAX) {
        s_verify_logged++;
        v3d_log("static-verify: frame %u: the %s picture kept differs in %d lines",
                platform_frame_count(), name, differ);
    }
    return differ;
}

void pel_front_command(int cmd) {
    s_command(cmd);
}

void pel_front_jingle(int cmd) {
    s_jingle(cmd);
}

void pel_front_set_audio_for_test(void (*command)(int), void (*jingle)(int)) {
    s_command = command ? command : pel_audio_command;
    s_jingle = jingle ? jingle : pel_audio_jingle;
}

void pel_front_set_width_for_test(int display) {
    s_width_for_test = display;
}

void pel_front_reset_for_test(void) {
    s_static_mode = -1;
    s_touched = 0;
    s_verify_logged = 0;
    s_width_for_test = 0;
}
