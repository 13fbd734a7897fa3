// The machine the older console's cutscenes run in: one video chip, the work RAM, the cartridge
// as read-only memory, a joypad byte, sound commands and a clock in the older processor's
// cycles; a picture is drawn at every frame change and shown through the look's frame.
#include "host/file.h"
#include "host/input.h"
#include "host/log.h"
#include "host/options.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel.h"
#include "video/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

pel_seq_state *g_pel_cutscene;

namespace {

constexpr int LINES = PEL_VDP_LINES;
constexpr u32 BLACK = 0xFF000000u;
constexpr u32 ADDR_RAM = 0xC00000; // either bit makes an address work RAM

// Per process.
pel_seq_state s_seq;
int s_running;
u32 s_out[PEL_SEQ_W_MAX * LINES];
u32 s_pic[PEL_SEQ_W_MAX * LINES];
u32 *s_field = s_out;
int s_field_w = 320;
FILE *s_dump;
int s_dump_tried;
int s_seq_piece = -1;
u16 s_dump_line[320];
u32 s_narrow[PEL_NARROW_DOTS];

// The calls made of the platform and the renderer (test seams).
u16 (*s_pad)(u32) = platform_pad_buttons;
void (*s_show)(const u32 *) = render_override_picture;
const u32 *(*s_shown)(void) = render_override_shown;

u32 *hidden_buffer(void) {
    return s_shown() == s_out ? s_pic : s_out;
}

// One line of the chip's dots (320, or 256 widened) from src into a picture row.
void put_line(const u32 *src, int chip_w, u32 *row) {
    if (chip_w == 320)
        std::memcpy(row, src, 320 * sizeof(u32));
    else
        pel_widen_320(src, row);
}

// 0 to 14 from an 8-bit channel, as the dump stores it.
u32 dump_channel(u32 v) {
    return (v * 14 + 127) / 255;
}

// The frame in s_pic (stride 320, chip_w dots a line) appended to the dump file.
void dump_frame(int chip_w) {
    u8 head[2] = {u8(chip_w), u8(chip_w >> 8)};
    std::fwrite(head, 1, 2, s_dump);
    for (int y = 0; y < LINES; y++) {
        const u32 *src = s_pic + y * 320;
        u8 bytes[2 * 320];
        for (int x = 0; x < chip_w; x++) {
            const u32 c = src[x];
            s_dump_line[x] = u16(dump_channel((c >> 16) & 0xFF) << 8 |
                                 dump_channel((c >> 8) & 0xFF) << 4 | dump_channel(c & 0xFF));
            bytes[2 * x] = u8(s_dump_line[x]);
            bytes[2 * x + 1] = u8(s_dump_line[x] >> 8);
        }
        std::fwrite(bytes, 1, size_t(2 * chip_w), s_dump);
    }
}

void draw(void) {
    pel_seq_state *q = &s_seq;
    int side = 0;
    if (q->wide) side = (pel_front_width() - 320) / 2;
    const int width = 320 + 2 * side;
    const int chip_w = pel_vdp_width(&q->vdp);
    const pel_seq_sides_fn sides = q->sides ? q->sides : gs_line_sides;
    if (!s_dump) {
        u32 *target = hidden_buffer();
        for (int y = 0; y < LINES; y++) {
            if (q->hint) q->hint(&q->vdp, y, nullptr);
            u32 *row = target + y * width + side;
            if (chip_w == 320) {
                pel_vdp_render_line(&q->vdp, y, row);
            } else {
                pel_vdp_render_line(&q->vdp, y, s_narrow);
                pel_widen_320(s_narrow, row);
            }
            if (side > 0) sides(y, row, side);
        }
        s_field = target;
        s_field_w = width;
        return;
    }
    // A dump keeps the chip's own dots of the whole frame; the picture is made from them.
    pel_vdp_render(&q->vdp, s_pic, 320, q->hint, nullptr);
    for (int y = 0; y < LINES; y++) {
        u32 *row = s_out + y * width + side;
        put_line(s_pic + y * 320, chip_w, row);
        if (side > 0) sides(y, row, side);
    }
    s_field = s_out;
    s_field_w = width;
    dump_frame(chip_w);
}

// A frame change: the picture, the host's frame wait, then the new frame's cycles.
void next_frame(void) {
    pel_seq_state *q = &s_seq;
    if (!q->aborted) {
        draw();
        if (q->wait) q->wait();
    }
    q->frames++;
    double c = q->vint ? q->vint() : PEL_SEQ_FRAME;
    // Unlike the console, whose program got whatever its interrupt left of a frame, a handler
    // that leaves no cycles (0 or less, or not a number) gives a plain frame's: gs_run would
    // otherwise start frames for ever.
    if (!(c > 0)) {
        v3d_warn_once("pelseq-vint",
                      "pelmora cutscene: a frame-start handler left %g cycles; its frames run "
                      "with %.0f",
                      c, PEL_SEQ_FRAME);
        c = PEL_SEQ_FRAME;
    }
    q->cycles_left = c;
}

u32 bus_w(u32 a) {
    if (a & ADDR_RAM) return pel_ram_r16(&s_seq.ram, a);
    return pel_r16(a & 0xFFFFFFu);
}

void vram_put16(u32 at, u32 word) {
    at &= 0xFFFEu;
    s_seq.vdp.vram[at] = u8(word >> 8);
    s_seq.vdp.vram[at + 1] = u8(word);
}

} // namespace

int gs_begin(void (*wait)(void)) {
    if (!pel_graphics()) return 0;
    if (const char *v = platform_arg("pel-seq"); v && std::atoi(v) == 0) return 0;
    pel_seq_state *q = &s_seq;
    if (!g_pel_cutscene) {
        g_pel_cutscene = q;
        pel_vdp_reset(&q->vdp);
        pel_vdp_set_reg(&q->vdp, 0x8164);
    }
    const u16 black[64] = {};
    pel_vdp_cram_write(&q->vdp, 0, black, 64);
    q->wait = wait;
    q->frames = 0;
    q->wide = 0;
    q->cycles_left = PEL_SEQ_FRAME;
    q->vint = nullptr;
    q->hint = nullptr;
    q->sides = nullptr;
    q->aborted = 0;
    if (!s_dump && !s_dump_tried) {
        if (const char *path = platform_arg("pelseq-dump")) {
            s_dump_tried = 1;
            s_dump = file_open(path, "wb"); // a file that cannot be opened: no dump
        }
    }
    u32 *target = s_dump ? s_out : hidden_buffer();
    for (int i = 0; i < 320 * LINES; i++) target[i] = BLACK;
    s_field = target;
    s_field_w = 320;
    pel_lock(1);
    s_running = 1;
    return 1;
}

void gs_end(void) {
    s_running = 0;
    pel_lock(0);
    if (s_dump) std::fflush(s_dump);
}

void pel_seq_abort(void) {
    s_running = 0;
}

void gs_vsync(void) {
    next_frame();
}

void gs_run(double t) {
    pel_seq_state *q = &s_seq;
    while (t > q->cycles_left) {
        t -= q->cycles_left;
        next_frame();
    }
    q->cycles_left -= t;
}

void gs_frame_wait(void) {
    gs_vsync();
    gs_run(PEL_SEQ_WAIT_SPENT);
}

u32 gs_bus_w(u32 address) {
    return bus_w(address);
}

void gs_clear(u32 ram, u32 count) {
    pel_ram_fill(&s_seq.ram, ram, count, 0);
}

void gs_from_rom(u32 ram, u32 offset, u32 count) {
    for (u32 i = 0; i < count; i++) pel_ram_w8(&s_seq.ram, ram + i, pel_r8(offset + i));
}

void gs_reg(u32 word) {
    pel_vdp_set_reg(&s_seq.vdp, u16(word));
}

void gs_vram_w(u32 vram, u32 word) {
    vram_put16(vram, word);
}

void gs_vram_l(u32 vram, u32 value) {
    vram_put16(vram, value >> 16);
    vram_put16(vram + 2, value);
}

void gs_vram_clear(u32 vram, u32 count) {
    for (u32 i = 0; i < count; i++) s_seq.vdp.vram[(vram + i) & 0xFFFFu] = 0;
}

void gs_vsram_w(int entry, u32 value) {
    const u16 v = u16(value);
    pel_vdp_vsram_write(&s_seq.vdp, entry, &v, 1);
}

void gs_dma(u32 words, u32 source, u32 vram) {
    const u32 step = s_seq.vdp.regs[15];
    for (u32 i = 0; i < words; i++) {
        vram_put16(vram, bus_w(source));
        source += 2;
        vram += step;
    }
}

void gs_cram_dma(u32 words, u32 source, int first) {
    for (u32 i = 0; i < words; i++) {
        const u16 c = u16(bus_w(source + 2 * i));
        pel_vdp_cram_write(&s_seq.vdp, int((u32(first) + i) & 63u), &c, 1);
    }
}

void gs_sprites_init(void) {
    static const u16 first[4] = {0x0001, 0x0000, 0x0000, 0x0001}; // Y 1, end of list, X 1
    gs_reg(0x857C);
    for (u32 k = 0; k < 4; k++) {
        vram_put16(0xF800 + 2 * k, first[k]);
        pel_ram_w16(&s_seq.ram, GS_SPRITES + 2 * k, first[k]);
    }
    const u32 step = s_seq.vdp.regs[15];
    for (u32 k = 1; k < 320; k++)
        vram_put16(0xF800 + k * step, pel_ram_r16(&s_seq.ram, GS_SPRITES + 2 * k));
}

void gs_setup_planes(void) {
    static const u16 regs[11] = {0x8230, 0x8300, 0x8407, 0x8700, 0x8B00, 0x8C81,
                                 0x8D3F, 0x8F02, 0x9001, 0x9100, 0x9200};
    for (u16 w : regs) gs_reg(w);
    gs_vsram_w(0, 0);
    gs_vsram_w(1, 0);
    gs_vram_clear(0xC000, 0x1000);
    gs_vram_clear(0xE000, 0x1000);
    gs_vram_clear(0x0000, 0x20);
    gs_vram_clear(0xFC00, 0x380);
    gs_sprites_init();
}

void gs_reset_screen(void) {
    s_seq.vint = nullptr;
    s_seq.hint = nullptr;
    gs_reg(0x8AFF);
    pel_ram_w16(&s_seq.ram, GS_REG10, 0x8AFF);
    gs_clear(GS_PAL_CURRENT, 128);
    gs_frame_wait();
    gs_reg(0x8C81);
    gs_cram_dma(64, GS_PAL_CURRENT, 0);
    gs_setup_planes();
}

void gs_clear_vars(void) {
    gs_clear(GS_VARS, GS_VARS_BYTES);
    pel_ram_w16(&s_seq.ram, GS_PAD, 0xFFFF);
    pel_ram_w8(&s_seq.ram, GS_PAD_PREV, 0xFF);
    gs_run(1077176.0);
}

void gs_joypad(void) {
    // The host's pad bits and the older 3-button pad's: A and C both give C, nothing gives A.
    static const struct {
        u16 host;
        u8 bit;
    } k_map[] = {{0x1000, 0x01}, {0x2000, 0x02}, {0x4000, 0x04}, {0x8000, 0x08},
                 {0x0100, 0x10}, {0x0400, 0x20}, {0x0200, 0x20}, {0x0800, 0x80}};
    const u16 pad = s_pad(0);
    u32 b = 0;
    for (const auto &m : k_map)
        if (pad & m.host) b |= m.bit;
    pel_ram_w8(&s_seq.ram, GS_PAD_PREV, pel_ram_r8(&s_seq.ram, GS_PAD));
    pel_ram_w8(&s_seq.ram, GS_PAD, ~b & 0xFF);
}

void gs_sound(int cmd) {
    cmd &= 0xFF;
    if (cmd <= 0x32 || cmd == 0xB8) {
        // Music: the credits and continue songs have their own music slots.
        s_seq_piece = cmd == 0x15 ? 24 : cmd == 0x17 ? 23 : -1;
        if (!pel_music_of(s_seq_piece)) return;
        if (cmd == 0xB8)
            pel_front_jingle(cmd);
        else
            pel_front_command(cmd);
    } else if (cmd <= 0xDF || cmd == 0xE4 || cmd == 0xFE || cmd == 0xFF) {
        if (pel_sfx()) pel_front_command(cmd);
    } else if (pel_music_of(s_seq_piece) || (cmd == 0xE2 && pel_sfx())) {
        // Driver controls follow the music; 0xE2 also silences the effects.
        pel_front_command(cmd);
    }
}

u32 gs_rnc1(u32 offset, u32 ram, u32 limit) {
    u32 size = 0;
    u8 *block = pel_rnc_rom(offset, &size);
    if (!block) return 0;
    const u32 n = size < limit ? size : limit;
    for (u32 i = 0; i < n; i++) pel_ram_w8(&s_seq.ram, ram + i, block[i]);
    std::free(block); // before any frame wait: a wait may leave by a long jump
    return size;
}

void gs_line_sides(int, u32 *dots, int n) {
    if (n <= 0) return;
    std::fill(dots - n, dots, dots[0]);
    std::fill(dots + 320, dots + 320 + n, dots[319]);
}

int pel_seq_picture(u32 *dst, int *w, int *h) {
    if (!s_running) return 0;
    if (s_dump)
        std::memcpy(dst, s_out, size_t(s_field_w) * LINES * sizeof(u32));
    else
        s_show(s_field);
    *w = s_field_w;
    *h = LINES;
    return 1;
}

void pel_seq_set_calls_for_test(u16 (*pad)(u32), void (*show)(const u32 *),
                                const u32 *(*shown)(void)) {
    s_pad = pad ? pad : platform_pad_buttons;
    s_show = show ? show : render_override_picture;
    s_shown = shown ? shown : render_override_shown;
}

const u32 *pel_seq_field_for_test(int *w) {
    if (w) *w = s_field_w;
    return s_field;
}

void pel_seq_reset_for_test(void) {
    g_pel_cutscene = nullptr;
    std::memset(&s_seq, 0, sizeof s_seq);
    s_running = 0;
    s_field = s_out;
    s_field_w = 320;
    if (s_dump) std::fclose(s_dump);
    s_dump = nullptr;
    s_dump_tried = 0;
    s_seq_piece = -1;
    pel_seq_set_calls_for_test(nullptr, nullptr, nullptr);
}
