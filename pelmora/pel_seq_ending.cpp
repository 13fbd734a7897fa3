// The older look's endings in place of the game's movies 1 and 2 (the pre-finale scene, the good
// ending's scenes and closing text or the villain's escape and the try-again screen, then the
// credits), and the escape before the final act with all seven gems.
#include "game/records/gvars.h"
#include "host/input.h"
#include "host/log.h"
#include "host/platform.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"
#include "pelmora/pel.h"

namespace {

constexpr u32 WHITE = 0x0EEE;
constexpr u32 T1 = 0xFF0AF4, T2 = 0xFF0AF6, T3 = 0xFF0AF8, T4 = 0xFF0AFA;

// Per process.
int s_played; // an ending ran and the game has not asked yet
void (*s_vsync)(void) = platform_vsync;

// A countdown word lowered by one; 1 while it has not gone below 0.
int count_down(u32 at) {
    const s32 v = cs_s16(cs_r16(at)) - 1;
    cs_w16(at, u32(v));
    return v >= 0;
}

// The endings' frame wait. Unlike the console, a quit or an exit to the title does not jump
// back out of the waits between: it stops the runtime, whose frame changes then return at once
// and whose every loop here leaves on it.
void tick(void) {
    s_vsync();
    if (platform_should_quit() || platform_exit_to_title_pending()) g_pel_cutscene->aborted = 1;
}

void palettes_white(void) {
    for (u32 i = 0; i < 64; i++) {
        cs_w16(GS_PAL_TARGET + 2 * i, WHITE);
        cs_w16(GS_PAL_CURRENT + 2 * i, WHITE);
    }
}

// The scene before either ending (flag 1: the bad ending's and the escape's): one still object
// and a run of sounds picked by a cartridge table.
void prefinale(int flag) {
    const s32 f0 = g_pel_cutscene->frames;
    gs_clear_vars();
    gs_reset_screen();
    gs_sprites_init();
    cs_load_screen(flag ? 0x240D0 : 0x240C0);
    gs_rnc1(0x16EA9A, CS_UNPACK, cs_cap(CS_UNPACK));
    gs_from_rom(CS_OBJECTS, 0x240E0, CS_OBJECT_BYTES);
    cs_w16(0xFF0B80, 0);
    cs_w16(0xFF0B82, 240);
    cs_draw_objects(1);
    cs_wait_since(f0, flag ? 47 : 40);
    gs_pal_fade_in();
    while (!cs_stopped()) {
        gs_vsync();
        if (cs_r16(T1) == 0 && cs_s16(cs_r16(0xFF0B82)) > 49) {
            const u32 p = cs_r16(0xFF0B80);
            const u32 v = pel_r16(0xFAB40 + p);
            if (v <= 0x2000)
                gs_sound(0x83);
            else if (v <= 0x4000)
                gs_sound(0x59);
            else if (v <= 0x6000)
                gs_sound(0x6E);
            cs_w16(0xFF0B80, p + 2);
        }
        cs_timers_update();
        const u32 was = cs_r16(0xFF0B82);
        cs_w16(0xFF0B82, was - 1);
        if (was == 0) break;
    }
    gs_sound(0xE2);
    gs_pal_fade_to_white();
}

void good_step(void) {
    gs_vsync();
    cs_draw_objects(4);
    const u32 phase = cs_r16(0xFF0BB4);
    cs_bob(4, 0x234B2, phase, 360, 4);
    cs_w16(0xFF0BB4, (phase + 8) & 0x7FE);
    cs_frame_end();
    cs_w16(0xFF0BB6, cs_r16(0xFF0BB6) - 1);
}

// The good ending's two picture scenes.
void good_ending(int scene) {
    const s32 f0 = g_pel_cutscene->frames;
    gs_clear_vars();
    gs_reset_screen();
    gs_sprites_init();
    cs_load_font(0x254C2);
    gs_pal_load(1, 0x25762);
    gs_pal_load(2, 0x250C2);
    gs_rnc1(0x17FC44, CS_UNPACK, cs_cap(CS_UNPACK));
    cs_dma_chunked(0x3E10, 0xFF377E, 0x0000);
    if (scene == 0) {
        gs_pal_load(0, 0x25742);
        gs_vsync();
        gs_dma(0x580, CS_UNPACK, 0xE182);
        gs_dma(0x580, 0xFF237E, 0xC182);
        cs_w16(0xFF0BB6, 360);
        cs_wait_since(f0, 64);
        gs_pal_fade_in();
        while (!cs_stopped()) {
            gs_vsync();
            if (!count_down(0xFF0BB6)) break;
        }
    } else {
        gs_pal_load(0, 0x25842);
        gs_vsync();
        gs_dma(0x480, 0xFF1A7E, 0xE082);
        gs_dma(0x480, 0xFF2E7E, 0xC082);
        cs_draw_text(CS_UNPACK, 0x234E2, 0xE780);
        gs_dma(0x1C0, CS_UNPACK, 0xCA00);
        gs_rnc1(0x166482, CS_UNPACK, cs_cap(CS_UNPACK));
        gs_from_rom(CS_OBJECTS, 0x2346A, 4 * CS_OBJECT_BYTES);
        cs_w16(0xFF0BB4, 0);
        cs_w16(0xFF0BB6, 600);
        cs_wait_since(f0, 88);
        good_step();
        good_step();
        gs_pal_fade_in();
        while (!cs_stopped() && cs_s16(cs_r16(0xFF0BB6)) >= 0) good_step();
    }
    gs_pal_fade_out();
}

void closing_text(void) {
    const s32 f0 = g_pel_cutscene->frames;
    gs_clear_vars();
    gs_reset_screen();
    gs_sprites_init();
    cs_load_font(0x254C2);
    cs_load_screen(0x23688);
    cs_w16(CS_OBJECTS, 510);
    cs_draw_text(CS_UNPACK, 0x23698, 0xE780);
    gs_dma(0xC0, CS_UNPACK, 0xCC00);
    cs_wait_since(f0, 67);
    gs_pal_fade_in();
    while (!cs_stopped()) {
        gs_vsync();
        if (!count_down(CS_OBJECTS)) break;
    }
    gs_pal_fade_out();
}

// An animation step when the timer reads 0: the next 0x90 words of patterns from src + the
// offset kept at `at` to VRAM, the offset moving on by 0x120 and back to 0 past 0x8FF.
void animate(u32 timer, u32 at, u32 src, u32 vram) {
    if (cs_r16(timer) != 0) return;
    const u32 o = cs_r16(at);
    gs_dma(0x90, src + o, vram);
    cs_w16(at, o + 0x120 > 0x8FF ? 0 : o + 0x120);
}

// Seven gems circle the villain (with all seven held): four in front of the objects, three
// behind them.
void escapes_frame(void) {
    gs_vsram_w(0, cs_r16(0xFF0BD0));
    const int all = cs_r16(CS_GEMS) == 7;
    const u32 e = cs_r16(0xFF0BC6), r = cs_r16(0xFF0BCE);
    u32 list = CS_LIST, link = 1;
    auto gem = [&](u32 k, u32 patterns) {
        const u32 a = (e + 292 * k) & 0x7FE;
        const u32 y = u32(((cs_cosine(a) * 32) >> 16)) + cs_r16(CS_OBJECTS + 2);
        const u32 x = u32(((cs_sine(a) * 128) >> 16) + 272);
        list = cs_list_add(list, y, 0x0A00 | (link & 0xFF), gs_bus_w(patterns), x);
        link++;
    };
    if (all)
        for (u32 k = 0; k < 4; k++) gem(k, 0x24B84 + r + 2 * k);
    u32 e2 = e + 16, r2 = r;
    if (e2 > 1751) {
        e2 -= 292;
        r2 = cs_s16(r2) - 2 < 0 ? 12 : r2 - 2;
    }
    cs_w16(0xFF0BC6, e2);
    cs_w16(0xFF0BCE, r2);
    for (u32 k = 0; k < 5; k++)
        list = cs_draw_object(CS_OBJECTS + CS_OBJECT_BYTES * k, list, &link);
    animate(T2, 0xFF0BCA, 0xFFA0FC, 0x0D60);
    animate(T3, 0xFF0BCC, 0xFFAAFC, 0x0E80);
    if (all)
        for (u32 k = 4; k < 7; k++) gem(k, 0x24B8C + r + 2 * (k - 4));
    cs_list_close(list);
    const u32 phase = cs_r16(0xFF0BC8);
    cs_bob(5, 0x24B3E, phase, 540, 5);
    cs_w16(0xFF0BC8, (phase + 8) & 0x7FE);
    cs_w16(0xFF0BD0, (cs_r16(0xFF0BD0) + 489) & 0x1FF);
    cs_frame_end();
}

// The villain's escape and its text (0x24CD6 with all seven gems held).
void escapes(void) {
    s32 f0 = g_pel_cutscene->frames;
    gs_clear_vars();
    gs_setup_planes(); // colour RAM stays white from the fade before
    gs_sprites_init();
    static const u32 k_pals[4] = {0x25402, 0x25422, 0x25462, 0x25442};
    for (int l = 0; l < 4; l++) gs_pal_load(l, k_pals[l]);
    gs_rnc1(0x163EAC, CS_UNPACK, cs_cap(CS_UNPACK));
    gs_dma(0x800, CS_UNPACK, 0xC000);
    gs_dma(0x1010, 0xFF1F7E, 0x8000);
    gs_rnc1(0x15ED5C, CS_UNPACK, cs_cap(CS_UNPACK));
    gs_rnc1(0x15E800, 0xFFA0FC, cs_cap(0xFFA0FC));
    gs_rnc1(0x1637A4, 0xFFB2FC, cs_cap(0xFFB2FC));
    gs_from_rom(CS_OBJECTS, 0x24B9E, 5 * CS_OBJECT_BYTES);
    static const u32 k_cells[8][2] = {{0xFF0BC6, 1460}, {0xFF0BC8, 0},  {0xFF0BCA, 0},
                                      {0xFF0BCC, 0},    {0xFF0BCE, 0},  {0xFF0BD0, 0},
                                      {0xFF0BD2, 300},  {0xFF0BD4, 190}};
    for (const auto &c : k_cells) cs_w16(c[0], c[1]);
    cs_wait_since(f0, 81);
    escapes_frame();
    escapes_frame();
    gs_pal_fade_from_white();
    gs_sound(0x6A);
    while (!cs_stopped()) {
        gs_vsync();
        escapes_frame();
        const int on = count_down(0xFF0BD2);
        if (cs_r16(0xFF0BD2) == cs_r16(0xFF0BD4)) gs_sound(0xB8);
        if (!on) break;
    }
    gs_sound(0xE2);
    gs_pal_fade_to_white();
    if (cs_stopped()) return;

    f0 = g_pel_cutscene->frames;
    gs_setup_planes();
    gs_sprites_init();
    cs_load_font(0x254C2);
    cs_load_screen(0x24C4C);
    cs_w16(CS_OBJECTS, 360);
    cs_draw_text(CS_UNPACK, cs_r16(CS_GEMS) == 7 ? 0x24CD6 : 0x24C5C, 0xE780);
    gs_dma(0xC0, CS_UNPACK, 0xCC00);
    cs_wait_since(f0, 32);
    gs_pal_fade_from_white();
    while (!cs_stopped()) {
        gs_vsync();
        cs_timers_update();
        if (cs_r16(T4) == 0) gs_sound(0xC6);
        const u32 was = cs_r16(CS_OBJECTS);
        cs_w16(CS_OBJECTS, was - 1);
        if (was == 0) break;
    }
    gs_sound(0x66);
    for (int i = 0; i < 11 && !cs_stopped(); i++) gs_vsync();
    gs_pal_fade_to_white();
    for (int i = 0; i < 41 && !cs_stopped(); i++) gs_vsync();
    palettes_white();
    gs_pal_fade_out();
}

void try_again(void) {
    const s32 f0 = g_pel_cutscene->frames;
    gs_clear_vars();
    gs_reset_screen();
    gs_vram_w(0xFC00, 0xFFF6); // plane A 10 dots to the left
    gs_sprites_init();
    gs_pal_load(3, 0x25442);
    gs_pal_load(2, 0x25462);
    cs_load_screen(0x231EC);
    gs_rnc1(0x15DEBA, CS_UNPACK, cs_cap(CS_UNPACK));
    gs_dma(0x860, CS_UNPACK, 0x8000);
    gs_rnc1(0x15E800, CS_UNPACK, cs_cap(CS_UNPACK));
    cs_w16(0xFF0B6C, 600);
    for (u32 a = 0xFF0B6E; a <= 0xFF0B72; a += 2) cs_w16(a, 0);
    cs_wait_since(f0, 27);
    cs_try_frame();
    cs_try_frame();
    gs_pal_fade_in();
    gs_sound(0x17);
    while (!cs_stopped()) {
        gs_vsync();
        cs_try_frame();
        if (!(pel_ram_r8(&g_pel_cutscene->ram, GS_PAD) & 0x80)) break;
        if (!count_down(0xFF0B6C)) break;
    }
    gs_sound(0xE1);
    gs_pal_fade_out();
    for (int i = 0; i < 101 && !cs_stopped(); i++) gs_vsync();
}

} // namespace

// One frame of the try-again screen: the missing gems circling and the cartridge's letter rows.
void cs_try_frame(void) {
    animate(T2, 0xFF0B70, CS_UNPACK, 0x2000);
    animate(T3, 0xFF0B72, 0xFF187E, 0x2120);
    gs_dma(320, CS_LIST, 0xF800);
    const u32 p = cs_r16(0xFF0B6E);
    const u32 g = cs_r16(CS_GEMS);
    u32 list = CS_LIST, sl = 0;
    for (u32 k = 0; g < 7 && k < 7 - g; k++) {
        const u32 a = (p + 96 * k) & 0x7FE;
        const s32 c = (cs_cosine(a) * 120) >> 16;
        const u32 y = u32(224 - (c < 0 ? -c : c)) & 0xFF;
        const u32 x = u32(((cs_sine(a) * 120) >> 16) + 268);
        sl = 0x0A00 | (k + 1);
        list = cs_list_add(list, y, sl, pel_r16(0x231DE + 2 * k), x);
    }
    // Unlike the console, the letter rows stop at the list's end and at the cartridge's end.
    int full = 0;
    for (u32 at = 0x231C0; at + 10 <= PEL_ROM_BYTES && !full;) {
        if (pel_r16(at) & 0x8000) break;
        u32 x = pel_r16(at);
        const u32 y = pel_r16(at + 2), step = pel_r16(at + 4);
        const u32 n = pel_r16(at + 8);
        sl = ((sl & 0xFF) + pel_r16(at + 6)) & 0xFFFF;
        for (u32 i = 0; i <= n && !full; i++) {
            const u32 pattern = pel_r16(at + 10 + 2 * i);
            if (pattern != 0) {
                full = list >= CS_LIST + 8 * CS_LIST_ENTRIES;
                sl = (sl + 1) & 0xFFFF;
                list = cs_list_add(list, y, sl, pattern, x); // warns when full
            }
            x = (x + step) & 0xFFFF;
        }
        at += 12 + 2 * n;
    }
    if (list > CS_LIST) pel_ram_w8(&g_pel_cutscene->ram, list - 5, 0);
    cs_timers_update();
    gs_joypad();
    cs_w16(0xFF0B6E, (p + 16) & 0x7FE);
}

int pel_seq_ending(int type) {
    s_played = 0;
    if (type != 1 && type != 2) return 0;
    if (!gs_begin(tick)) return 0;
    v3d_log(type == 1 ? "pelmora cutscene: the good ending" : "pelmora cutscene: the bad ending");
    s_played = 1;
    cs_w16(CS_GEMS, gv_rd(GV_emerald_count));
    prefinale(type == 2);
    if (type == 1) {
        if (!cs_stopped()) {
            palettes_white();
            gs_pal_fade_out();
            gs_sound(0x0F);
        }
        for (int scene = 0; scene < 2 && !cs_stopped(); scene++) good_ending(scene);
        if (!cs_stopped()) closing_text();
        if (!cs_stopped()) {
            gs_sound(0x15); // the credits music
            cs_credits();
        }
    } else {
        if (!cs_stopped()) escapes();
        if (!cs_stopped()) {
            gs_sound(0x15);
            cs_credits();
        }
        if (!cs_stopped()) try_again();
    }
    if (!cs_stopped()) gs_run(1076256.0);
    gs_end();
    return 1;
}

int pel_port_ending(void) {
    const int played = s_played;
    s_played = 0;
    return played;
}

void pel_port_pre_finale(void) {
    if (gv_rd(GV_progress_step) != 22 || gv_rd(GV_emerald_count) <= 6) return;
    if (!cs_begin_in_game()) return;
    v3d_log("pelmora cutscene: Gravlock escapes");
    cs_w16(CS_GEMS, 7);
    prefinale(1);
    if (!cs_stopped()) escapes();
    gs_end();
}

void pel_ending_set_vsync_for_test(void (*vsync)(void)) {
    s_vsync = vsync ? vsync : platform_vsync;
}

void pel_ending_reset_for_test(void) {
    s_played = 0;
}
