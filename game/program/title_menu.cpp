// The title menu: three option boxes on a turning carousel over the options picture, the
// opening and closing of the chosen box, and the sound, help and save pages behind it.
#include "game/runtime/runtime.h"
#include "game/program/program.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/mem.h"
#include "host/xlat.h"
#include "sound/snd_lib.h"
#include "video/spe.h"

namespace {

// Texts of the program.
constexpr u32 STR_PANEL = 0x06037F78u;    // "PANEL"
constexpr u32 STR_PALETTE = 0x06037F6Cu;  // "PALETTE.BIN"
constexpr u32 STR_BOXDATA = 0x06037F80u;  // "BOXDATA.BIN"
constexpr u32 STR_PANELBOX = 0x06037F8Cu; // "PANELBOX.BIN"
constexpr u32 STR_HELP = 0x06037F9Cu;     // "HELP.BIN"
constexpr u32 STR_SFX = 0x060388A0u;      // "SFX:"
constexpr u32 STR_BGM = 0x060388A8u;      // "BGM:"
constexpr u32 STR_STEREO = 0x060388B0u;   // "STEREO"
constexpr u32 STR_MONO = 0x060388B8u;     // "MONO"

// Routines the menu calls by their console addresses.

// Where the panel files go.
constexpr u32 BOXDATA = 0x00200000u; // the palette is read here first, then the geometry
constexpr u32 PANELBOX = 0x00240000u;
constexpr u32 PANELBOX_BYTES = 0x13600u;
constexpr u32 PANELBOX_FROM_IMAGE_BASE = 0x1B000u;
constexpr u32 HELP_FILE = 0x00270000u;

// Box geometry: 192 frames of six 32-byte face records.
constexpr s32 BOX_FRAMES = 192;
constexpr u32 BOX_FRAME_BYTES = 192;
constexpr u32 FACE_BYTES = 32;
constexpr u32 FACES_PER_BOX = 6;
constexpr u32 FACE_TABLES = 18; // gouraud tables of one bank: three boxes of six faces
constexpr s32 SCREEN_CX = 160, SCREEN_CY = 120;
constexpr s32 GOURAUD_FROM_IMAGE_BASE = -0xC000; // bank tables, 8 bytes each
constexpr u16 GOURAUD_BASE = 0x0800;             // the same place in units of 8 bytes

constexpr u16 FACE_CTRL = 0x0C02;      // a distorted sprite
constexpr u16 FACE_DRAW_MODE = 0x08AC; // 32K-colour direct dots with gouraud shading

// The option pictures (texture address words of the kind-0 faces).
constexpr u16 k_option_tex[3] = {0x5920, 0x6D20, 0x74F0};

struct face_art {
    u16 texture, size;
};
// Kinds 1 to 5; any other kind than 0 to 5 shows the whole-width strip.
constexpr face_art k_face_art[6] = {
    {0, 0x1928},      {0x5600, 0x1910}, {0x60F0, 0x1910},
    {0x60F0, 0x1928}, {0x6A00, 0x0228}, {0x6960, 0x0228},
};
constexpr face_art FACE_ART_OTHER = {0x1000, 0x2828};

// The older console's active-low joypad bits in pad_joypad.
constexpr u32 JOY_UP = 0x01, JOY_DOWN = 0x02, JOY_LEFT = 0x04, JOY_RIGHT = 0x08;
constexpr u32 JOY_B = 0x10, JOY_START = 0x80;
// A, B, C, X, Y and Z in pad_buttons.
constexpr u16 PAD_FACE_BUTTONS = 0x0400 | 0x0100 | 0x0200 | 0x0040 | 0x0020 | 0x0010;

constexpr s32 CAROUSEL_STEPS = 64;
constexpr s32 FOLD_FRAMES = 32;
constexpr s32 SLIDE_FRAMES = 43;
constexpr s32 SHOW_FRAMES = 2;
constexpr s32 PAGE_TEXT_IN = 236, PAGE_TEXT_OPEN = 64;
constexpr s32 PAGE_FACE_OPEN = -86;

// Sound page.
constexpr s32 SOUND_CURSOR_MAX = 24;
constexpr s32 SOUND_CURSOR_PER_ROW = 8;
constexpr s32 ROW_OUTPUT = 0, ROW_BGM = 1, ROW_SFX = 2;
constexpr s32 SOUND_NUMBER_MAX = 26;
constexpr u32 SFX_WAIT = 20, BGM_WAIT = 120;
constexpr u32 BGM_FIRST_TRACK = 2;
constexpr u32 BANK_ROW = 1, BANK_OTHER = 2;

constexpr u32 PAGE_SOUND = 1, PAGE_HELP = 2, PAGE_SAVE = 3;

int held(u32 pad, u32 bit) {
    return (pad & bit) == 0;
}
int start_held(void) {
    return held(gv_rd(GV_pad_joypad), JOY_START);
}
// The menu tests soft_reset outside region 0 only.
int reset_seen(void) {
    return port_region() != 0 && gv_rd(GV_soft_reset) != 0;
}

void end_frame(void) {
    xlat_call<void>(ADDR_G_Spe_EndCommandList);
    G_Sys_WaitFrame();
    G_Fade_InFromBlack(8192);
}

void frame_start(void) {
    gv_wr(GV_spe_cmd_count, 2);
    G_Pic_Show0();
    port_menu_view(1);
}

// The gouraud bank of this frame: 0 on frames with bit 0 of screen_frames set.
u32 gouraud_bank(void) {
    return (gv_rd(GV_screen_frames) & 1) ? 0 : 1;
}

// One face record drawn as a shaded distorted sprite with gouraud table n of the bank.
void draw_face(u32 rec, u32 n, u16 option_tex, s32 y_offset, u32 bank) {
    const u32 table = bank * FACE_TABLES + n;
    const u16 shade = mem_r8(rec + 7) & 0x1F;
    const u16 grey = static_cast<u16>(0x8000 | shade | shade << 5 | shade << 10);
    const u32 at =
        gv_rd(GV_vram_image_base) + static_cast<u32>(GOURAUD_FROM_IMAGE_BASE) + 8 * table;
    for (u32 c = 0; c < 4; c++) mem_w16(at + 2 * c, grey);

    const s32 xa = mem_rs16(rec + 0), ya = mem_rs16(rec + 2);
    const s32 xb = mem_rs16(rec + 8), yb = mem_rs16(rec + 10);
    const s32 xc = mem_rs16(rec + 16), yc = mem_rs16(rec + 18);
    const s32 xd = mem_rs16(rec + 24), yd = mem_rs16(rec + 26);
    // A face turned away from the viewer (corners not clockwise on screen) is not drawn.
    const s64 turn = s64(xa - xb) * (yc - yb) - s64(ya - yb) * (xc - xb);
    if (turn >= 0) return;

    const u16 kind = mem_r16(rec + 4);
    face_art art = kind < 6 ? k_face_art[kind] : FACE_ART_OTHER;
    if (kind == 0) art.texture = option_tex;
    const u32 cmd = spe_list_sprite(FACE_CTRL, FACE_DRAW_MODE, 0, art.texture, art.size,
                                    xa + SCREEN_CX, ya + SCREEN_CY + y_offset);
    if (!cmd) return;
    mem_w16(cmd + SPE_OFF_XB, static_cast<u16>(xb + SCREEN_CX));
    mem_w16(cmd + SPE_OFF_YB, static_cast<u16>(yb + SCREEN_CY + y_offset));
    mem_w16(cmd + SPE_OFF_XC, static_cast<u16>(xc + SCREEN_CX));
    mem_w16(cmd + SPE_OFF_YC, static_cast<u16>(yc + SCREEN_CY + y_offset));
    mem_w16(cmd + SPE_OFF_XD, static_cast<u16>(xd + SCREEN_CX));
    mem_w16(cmd + SPE_OFF_YD, static_cast<u16>(yd + SCREEN_CY + y_offset));
    mem_w16(cmd + SPE_OFF_GRDA, static_cast<u16>(GOURAUD_BASE + table));
}

// Box number box (0-2) drawn from geometry frame (0-191).
void draw_box(s32 frame, u32 box, u16 option_tex, s32 y_offset, u32 bank) {
    const u32 rec = BOXDATA + BOX_FRAME_BYTES * static_cast<u32>(frame);
    for (u32 j = 0; j < FACES_PER_BOX; j++)
        draw_face(rec + FACE_BYTES * j, FACES_PER_BOX * box + j, option_tex, y_offset, bank);
}

s32 clamp_number(s32 v) {
    return v < 0 ? 0 : v > SOUND_NUMBER_MAX ? SOUND_NUMBER_MAX : v;
}

// The sound page's content for one frame; h (-1, 0, +1) and press act once and are cleared.
void sound_page(s32 mode, s32 &h, int &press) {
    if (!gv_rd(GV_menu_sound_loaded)) {
        G_Sound_LoadLevelSet();
        gv_wr(GV_menu_sound_loaded, 1);
    }
    const s32 y = gv_rd(GV_sprscript_y_offset);
    if (port_sound_test(y, mode)) {
        h = 0;
        press = 0;
        return;
    }
    xlat_call<void>(ADDR_G_SprScript_DrawList3);
    const u32 pad = gv_rd(GV_pad_joypad);
    s32 cursor = gv_rd(GV_menu_sound_cursor);
    if (held(pad, JOY_UP)) cursor++;
    if (held(pad, JOY_DOWN)) cursor--;
    if (cursor < 0) cursor = 0;
    if (cursor > SOUND_CURSOR_MAX) cursor = SOUND_CURSOR_MAX;
    gv_wr(GV_menu_sound_cursor, cursor);
    s32 row = cursor / SOUND_CURSOR_PER_ROW;
    if (row > ROW_SFX) row = ROW_SFX;
    gv_wr(GV_menu_sound_row, row);

    if (row == ROW_SFX) {
        gv_wr(GV_menu_sfx_number, clamp_number(gv_rd(GV_menu_sfx_number) + h));
        if (press) {
            SND_StartSeq(0, 0, static_cast<u32>(gv_rd(GV_menu_sfx_number)), 0);
            sys_wait_frames(SFX_WAIT);
        }
    } else if (row == ROW_BGM) {
        gv_wr(GV_menu_bgm_number, clamp_number(gv_rd(GV_menu_bgm_number) + h));
        if (press) {
            G_Cd_PlayTrackLoop(static_cast<u32>(gv_rd(GV_menu_bgm_number)) + BGM_FIRST_TRACK, 0);
            sys_wait_frames(BGM_WAIT);
        }
    } else if (h) {
        gv_wr(GV_stereo_option, gv_rd(GV_stereo_option) ? 0 : 1);
    }
    h = 0;
    press = 0;

    const u32 ty = static_cast<u32>(y);
    const auto bank = [row](s32 r) { return r == row ? BANK_ROW : BANK_OTHER; };
    G_Text_PrintStringColor(STR_SFX, 124, ty + 13, bank(ROW_SFX));
    G_Text_PrintDecColor(gv_rd(GV_menu_sfx_number), 160, ty + 13, bank(ROW_SFX));
    G_Text_PrintStringColor(STR_BGM, 124, ty + 34, bank(ROW_BGM));
    G_Text_PrintDecColor(gv_rd(GV_menu_bgm_number), 160, ty + 34, bank(ROW_BGM));
    G_Text_PrintStringColor(gv_rd(GV_stereo_option) ? STR_STEREO : STR_MONO, 124, ty + 55,
                            bank(ROW_OUTPUT));
}

// Shows page 1 or 2: slid in, held until Start, slid out. 0 when a soft reset ended it.
int run_page(u16 tex, u32 page) {
    G_Kor_TitleMenuPage(tex, -2, page);
    if (reset_seen()) return 0;
    do {
        G_Kor_TitleMenuPage(tex, 0, page);
        if (reset_seen()) return 0;
    } while (!start_held());
    G_Kor_TitleMenuPage(tex, 2, page);
    return !reset_seen();
}

} // namespace

void G_Kor_TitleMenuPage(u32 texture, s32 mode, u32 page) {
    const u16 tex = static_cast<u16>(texture);
    gv_wr(GV_plane_scroll_x, 0);
    gv_wr(GV_plane_scroll_y, 0);
    s32 f;
    if (page == PAGE_SAVE) {
        // The page's start position (which 1) and face offset (which 0).
        gv_wr(GV_sprscript_y_offset, port_save_menu_slide(1, mode));
        f = port_save_menu_slide(0, mode);
    } else if (mode == -2) {
        gv_wr(GV_sprscript_y_offset, PAGE_TEXT_IN);
        f = 0;
    } else {
        gv_wr(GV_sprscript_y_offset, PAGE_TEXT_OPEN);
        f = PAGE_FACE_OPEN;
    }

    // The pad is sampled once per call: new presses against the previous call's.
    const u32 pad = gv_rd(GV_pad_joypad);
    const u32 prev = gv_rd(GV_menu_pad_prev);
    s32 h = 0;
    if (held(pad, JOY_LEFT) && !held(prev, JOY_LEFT)) h = -1;
    if (held(pad, JOY_RIGHT) && !held(prev, JOY_RIGHT)) h = 1;
    gv_wr(GV_menu_pad_prev, pad);
    const u32 down = held(pad, JOY_B) || (gv_rd(GV_pad_buttons) & PAD_FACE_BUTTONS) != 0;
    int press = down && !gv_rd(GV_menu_press_prev);
    gv_wr(GV_menu_press_prev, down);

    const s32 frames = mode == 0 ? SHOW_FRAMES : SLIDE_FRAMES;
    for (s32 i = 0; i < frames; i++) {
        if (reset_seen()) return;
        frame_start();
        const u32 bank = gouraud_bank();
        for (u32 b = 0; b < 3; b++) draw_box(0, b, tex, f, bank);
        if (page == PAGE_SOUND) {
            sound_page(mode, h, press);
        } else if (page == PAGE_HELP) {
            xlat_call<void>(ADDR_G_SprScript_DrawList2);
        } else if (page == PAGE_SAVE) {
            port_save_menu_page(gv_rd(GV_sprscript_y_offset), mode);
        }
        port_pel_menu(3, f, mode, static_cast<int>(page));
        const s32 y_step = page == PAGE_SAVE ? port_save_menu_slide(2, mode) : 2 * mode;
        gv_wr(GV_sprscript_y_offset, gv_rd(GV_sprscript_y_offset) + y_step);
        port_title_music(1);
        end_frame();
        f += page == PAGE_SAVE ? port_save_menu_slide(3, mode) : mode;
    }
}

void G_Kor_TitleMenuFold(u32 texture, s32 direction) {
    const u16 tex = static_cast<u16>(texture);
    for (s32 s = 1; s <= FOLD_FRAMES; s++) {
        if (reset_seen()) return;
        // Opening: the two side boxes turn from 64 and 128 to meet at 96; closing: back.
        const s32 t = direction > 0 ? s : FOLD_FRAMES + 1 - s;
        frame_start();
        const u32 bank = gouraud_bank();
        draw_box(64 + t, 0, tex, 0, bank);
        draw_box(128 - t, 1, tex, 0, bank);
        draw_box(0, 2, tex, 0, bank);
        port_pel_menu(2, 64 + t, direction, 0);
        end_frame();
    }
}

u32 G_Kor_TitleMenu(void) {
    gv_wr(GV_map_layout, 0x1A);
    gv_wr(GV_menu_sound_loaded, 0);
    G_Cd_LoadFile(STR_PANEL, STR_PALETTE, BOXDATA);
    xlat_call<void>(ADDR_G_Pal_UploadCram, u32{0}, BOXDATA);
    G_Cd_LoadFile(STR_PANEL, STR_BOXDATA, BOXDATA);
    G_Cd_LoadFile(STR_PANEL, STR_PANELBOX, PANELBOX);
    G_Mem_Copy(gv_rd(GV_vram_image_base) + PANELBOX_FROM_IMAGE_BASE, PANELBOX, PANELBOX_BYTES);
    G_Cd_LoadFile(STR_PANEL, STR_HELP, HELP_FILE);
    xlat_call<void>(ADDR_G_SprScript_Load, HELP_FILE);
    port_title_music(0);
    port_pel_menu(0, 0, 0, 0);

    while (start_held()) {
        if (reset_seen()) return 0;
        G_Sys_WaitFrame();
    }

    s32 pos = 0, left = 0, dir = 0;
    u32 box0_option = 0;
    for (;;) {
        // The carousel until a box is chosen; a Start during a move chooses at its end.
        int pending = 0;
        for (;;) {
            if (reset_seen()) return 0;
            const u32 pad = gv_rd(GV_pad_joypad);
            const int start = held(pad, JOY_START);
            if ((start || pending) && left == 0) break;
            if (start) {
                pending = 1;
            } else if (left == 0) {
                if (held(pad, JOY_DOWN)) {
                    left = CAROUSEL_STEPS;
                    dir = 1;
                } else if (held(pad, JOY_UP)) {
                    left = CAROUSEL_STEPS;
                    dir = -1;
                }
            }
            if (left > 0) {
                pos = ((pos + dir) % BOX_FRAMES + BOX_FRAMES) % BOX_FRAMES;
                left--;
            }
            frame_start();
            const u32 bank = gouraud_bank();
            draw_box(64 + (pos & 63), 0, k_option_tex[box0_option], 0, bank);
            draw_box(128 + (pos & 63), 1, k_option_tex[((pos + 48) % BOX_FRAMES) / 64], 0, bank);
            box0_option = static_cast<u32>(pos / 64);
            draw_box(pos & 63, 2, k_option_tex[box0_option], 0, bank);
            port_title_music(1);
            port_pel_menu(1, pos, dir, left);
            end_frame();
        }

        const u32 option = static_cast<u32>(pos / 64);
        const u16 tex = k_option_tex[option];
        if (option == 1) {
            port_title_music(3);
            G_Kor_TitleMenuFold(tex, 1);
            if (reset_seen() || !run_page(tex, PAGE_SOUND)) return 0;
            port_title_music(4);
            G_Kor_TitleMenuFold(tex, -1);
            if (reset_seen()) return 0;
            continue;
        }
        if (option == 2) {
            G_Kor_TitleMenuFold(tex, 1);
            if (reset_seen() || !run_page(tex, PAGE_HELP)) return 0;
            G_Kor_TitleMenuFold(tex, -1);
            if (reset_seen()) return 0;
            continue;
        }
        G_Kor_TitleMenuFold(tex, 1);
        if (reset_seen()) return 0;
        if (port_save_menu_open()) {
            G_Kor_TitleMenuPage(tex, -2, PAGE_SAVE);
            int done = 0;
            while (!done) {
                if (reset_seen()) return 0;
                G_Kor_TitleMenuPage(tex, 0, PAGE_SAVE);
                done = port_save_menu_done();
            }
            if (done != 1) {
                G_Kor_TitleMenuPage(tex, 2, PAGE_SAVE);
                G_Kor_TitleMenuFold(tex, -1);
                if (reset_seen()) return 0;
                continue;
            }
        }
        port_title_music(2);
        port_pel_menu(4, 0, 0, 0);
        return 1;
    }
}
