// Start-up: the order in which the process comes up and how it fails. It is the one place
// that reaches every layer, and it installs the calls the lower layers make up.
#include "app/app.h"
#include "app/runner.h"

#include "host/platform.h"

#include "host/log.h"
#include "host/log_file.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/xlat.h"

#include "disc/disc.h"
#include "disc/movie.h"
#include "disc/prog_locate.h"
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/program/xlat_table.h"
#include "pelmora/pel.h"
#include "pelmora/pel_hooks.h"
#include "port/port.h"
#include "port/port_hooks.h"
#include "port/quilt.h"
#include "port/save_draw.h"
#include "sound/sound.h"
#include "special/ss_main.h"
#include "video/render.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 IMAGE_PATH_MAX = PLATFORM_IMAGE_PATH_MAX;
constexpr int PROBLEM_MAX = 699; // characters of the reason added to the no-disc message

const char *const NO_DISC_TEXT =
    "No Velko 3D Quest / Velko 3D: Twibbos' Island disc image was found.\n\n"
    "Put your copy of the game as a CHD file in a folder named \"assets\" next to the program, "
    "named velko3d-korvix-us.chd (US), velko3d-korvix-eu.chd (Europe) or "
    "velko3d-korvix-jp.chd (Japan), or name the file with --disc=PATH.%s";

const char *const VERSION_TEXT = "brisvane 0.1\n";

// The answer to --help, before the options' own list: where the disc goes and the two ways to
// give options.
const char *const USAGE_TEXT =
    "Usage: brisvane [--disc=PATH] [--name[=value] ...]\n"
    "\n"
    "Brisvane plays your own Velko 3D Quest disc image (a CHD file). Put it in a folder named\n"
    "\"assets\" next to the program or in the working folder, named velko3d-korvix-us.chd,\n"
    "velko3d-korvix-eu.chd or velko3d-korvix-jp.chd, or name the file with --disc=PATH.\n"
    "\n"
    "Options are given on the command line as --name or --name=value, or as \"name = value\"\n"
    "lines in brisvane.cfg next to the program or in the working folder (# starts a comment).\n"
    "The settings (window, sound, controls) are changed in the SETTINGS overlay (F1) and kept\n"
    "in settings.cfg in the user's preference folder (--savedir=FOLDER names another).\n";
const char *const OLD_LAYOUT_NOTE = "\n\nBIN/CUE images (the \"Game Disc\" folder) are no longer "
                                    "read: convert yours to a CHD as above.";

[[noreturn]] void no_disc(void) {
    char extra[PROBLEM_MAX + 1];
    const char *problem = disc_open_problem();
    if (problem && problem[0])
        std::snprintf(extra, sizeof extra, "\n\n%s", problem);
    else if (disc_old_folder_present())
        std::snprintf(extra, sizeof extra, "%s", OLD_LAYOUT_NOTE);
    else
        extra[0] = 0;
    char msg[1024];
    std::snprintf(msg, sizeof msg, NO_DISC_TEXT, extra);
    v3d_fatal("%s", msg);
}

// The menu pages' quilted boards through the port's quilting.
int pel_quilt(const pel_quilt_source *p, u8 *out, s32 w, s32 h, u32 seed) {
    const quilt_src src = {p->pixels,   p->width,    p->height,    p->palette,
                           p->margin_l, p->margin_r, p->margin_t,  p->margin_b,
                           p->patch,    p->overlap,  p->tolerance, p->repeat_penalty};
    return quilt_board(&src, out, w, h, seed);
}

void wire_runner(void) {
    xlat_install_game_table();
    port_hooks_install();
    pel_hooks_install();
    runner_hooks_install();
    port_sound_calls sc;
    std::memset(&sc, 0, sizeof sc);
    sc.pel_present = pel_rom_present;
    sc.pel_sfx = pel_sfx;
    sc.pel_command = pel_audio_command;
    sc.pel_jingle = pel_audio_jingle;
    sc.pel_stop_music = pel_audio_stop_music;
    sc.pel_fade = pel_audio_fade;
    sc.pel_reset = pel_audio_reset;
    sc.pel_offline = pel_audio_offline;
    sc.pel_render_raw = pel_audio_render_raw;
    sc.pel_sfx_playing = pel_audio_sfx_playing;
    sc.pel_lowpass_want = pel_lowpass_want;
    sc.pel_music_hold = pel_music_hold;
    sc.pel_korvix_jingle = pel_special_korvix_jingle;
    sc.special_load_sound = special_load_sound;
    port_set_sound_calls(&sc);
    rp_set_super_look(pel_gfx_super);
    pel_map_calls mc{};
    mc.now = rpmap_now;
    mc.run = &g_rp;
    mc.scroll_zone = rpmap_scroll_zone;
    mc.zone_in_sight = rpmap_zone_in_sight;
    mc.zone_last = rpmap_zone_last;
    mc.challenge_mark = rpmap_challenge_mark;
    mc.zone_emerald = rp_zone_emerald;
    mc.percent = rp_percent;
    mc.choice = rpmap_choice;
    mc.choice_x = rpmap_choice_x;
    pel_map_set_calls(&mc);
    pel_story_new_game(save_new_game);
    const pel_menu_port_calls menu = {menu_hint_frame, save_menu_view_get, save_menu_slide};
    pel_menu_set_port(&menu);
    pel_menu_page_calls pages{};
    pages.save_menu_card = save_menu_card;
    pages.save_craft_view_get = save_craft_view_get;
    pages.save_card_run_frame = save_card_run_frame;
    pages.save_card_wait_frame = save_card_wait_frame;
    pages.save_card_ring = save_card_ring;
    pages.sound_test_view_get = sound_test_view_get;
    pages.menu_hint_get = menu_hint_get;
    pages.quilt_board = pel_quilt;
    pel_menu_set_page_calls(&pages);
    rpcrab_set_art(pel_gfx_art_add, pel_gfx_art_clear);
}

// 1 when the command line asks for the usage or the version (which is then printed).
int answer_help(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!a) continue;
        const int all = !std::strcmp(a, "--help=all");
        if (all || !std::strcmp(a, "--help") || !std::strcmp(a, "-h") || !std::strcmp(a, "-?")) {
            std::fputs(USAGE_TEXT, stdout);
            options_help(stdout, all);
            return 1;
        }
        if (!std::strcmp(a, "--version")) {
            std::fputs(VERSION_TEXT, stdout);
            return 1;
        }
    }
    return 0;
}

} // namespace

extern "C" int SDL_main(int argc, char **argv) {
    v3d_log_attach_console();
    if (answer_help(argc, argv)) return 0;
    if (!mem_init()) return 1;
    if (!platform_init(argc, argv)) return 1;
    save_slots_check();
    if (!disc_open(nullptr)) no_disc();
    v3d_log("disc: %s (%s)", disc_image_path(), disc_region_name());
    disc_prog_find_game();
    if (platform_arg("headless") && platform_arg("wav")) cdda_set_manual_clock(1);

    u32 font_len = 0;
    u8 *font = disc_read_file("FONTS/FONT16X8.BIN", &font_len);
    if (font) {
        overlay_set_font(font, font_len);
        std::free(font);
    }

    platform_set_hang_hook(xlat_trace_dump);
    sound_init();

    char folder[IMAGE_PATH_MAX + 1];
    platform_image_folder(disc_image_path(), folder, sizeof folder);
    pel_set_region(disc_region());
    const char *const folders[] = {folder, nullptr};
    platform_set_pelmora(pel_rom_open(folders));

    pel_audio_init();
    render_init();
    pel_gfx_init();
    wire_runner();
    runner_run();
}
