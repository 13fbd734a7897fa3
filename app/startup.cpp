// Start-up: the order in which the process comes up and how it fails. It is the one place
// that reaches every layer, and it installs the calls the lower layers make up.
#include "app/app.h"
#include "app/runner.h"
#include "app/threads_cycle.h"

#include "host/platform.h"

#include "host/log.h"
#include "host/log_file.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "host/xlat.h"

#include "disc/disc.h"
#include "disc/movie.h"
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/program/xlat_table.h"
#include "pelmora/pel.h"
#include "pelmora/pel_hooks.h"
#include "port/port.h"
#include "port/port_hooks.h"
#include "sound/sound.h"
#include "special/special.h"
#include "video/render.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 IMAGE_PATH_MAX = PLATFORM_IMAGE_PATH_MAX;
constexpr int PROBLEM_MAX = 699;   // characters of the reason added to the no-disc message
constexpr int FOLDERS_MAX = 1200;  // characters of the folders it names
constexpr int PATH_TEXT_MAX = 600; // characters of the program's folder it names

// The no-disc message: a headline, the reason (when a file was named or found), where the
// image goes, and a note on the old layout (when it is there).
const char *const NOT_FOUND_TEXT =
    "No Velko 3D Quest / Velko 3D: Twibbos' Island disc image was found.";
const char *const FOUND_UNUSABLE_TEXT = "A disc image was found, but cannot be used.";
const char *const NAMES_TEXT = "Put your copy of the game as a CHD file named "
                               "velko3d-korvix-us.chd (US), velko3d-korvix-eu.chd (Europe) or "
                               "velko3d-korvix-jp.chd (Japan)";
#ifdef _WIN32
// Started from the desktop, no command line can be given: the folder, or the options file.
const char *const WHERE_TEXT = "%s %s:\n%s\nor name it in brisvane.cfg beside the program "
                               "(%s\\brisvane.cfg), with a line such as:\n"
                               "disc = D:\\Games\\velko3d-korvix-us.chd";
#else
const char *const WHERE_TEXT = "%s %s:\n%s\nor name the file with --disc=PATH.";
#endif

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
    char reason[PROBLEM_MAX + 3];
    const char *problem = disc_open_problem();
    if (problem && problem[0])
        std::snprintf(reason, sizeof reason, "\n\n%s", problem);
    else
        reason[0] = 0;
    // The folders searched, one a line, in the order searched.
    char folders[FOLDERS_MAX + 1];
    folders[0] = 0;
    const int n = disc_searched_count();
    for (int i = 0; i < n; i++) {
        const size_t at = std::strlen(folders);
        std::snprintf(folders + at, sizeof folders - at, "%s%s", i ? "\n" : "",
                      disc_searched_folder(i));
    }
    const char *in = n == 1 ? "in this folder" : "in one of these folders, searched in this order";
    char where[FOLDERS_MAX + PATH_TEXT_MAX + 512];
#ifdef _WIN32
    char program[PATH_TEXT_MAX + 1] = ".";
    char *base = SDL_GetBasePath();
    if (base) {
        size_t len = std::strlen(base);
        while (len > 1 && (base[len - 1] == '\\' || base[len - 1] == '/')) base[--len] = 0;
        std::snprintf(program, sizeof program, "%s", base);
        SDL_free(base);
    }
    std::snprintf(where, sizeof where, WHERE_TEXT, NAMES_TEXT, in, folders, program);
#else
    std::snprintf(where, sizeof where, WHERE_TEXT, NAMES_TEXT, in, folders);
#endif
    const int found = disc_open_problem_found();
    const char *note = !reason[0] && disc_old_folder_present() ? OLD_LAYOUT_NOTE : "";
    char msg[sizeof reason + sizeof where + 256]; // v3d_fatal cuts what passes its limit
    std::snprintf(msg, sizeof msg, "%s%s\n\n%s%s", found ? FOUND_UNUSABLE_TEXT : NOT_FOUND_TEXT,
                  reason, where, note);
    v3d_fatal("%s", msg);
}

// Every list of calls up, each filled once: the game's (by the port, the older look and the
// runner), the older look's (by the port) and the special stage's (by the runner).
void wire_runner(void) {
    xlat_install_game_table();
    port_hooks_install();
    pel_hooks_install();
    runner_hooks_install();
    port_pel_calls_install();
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
    if (!threads_cycle_start()) return 1;
    // A save folder that cannot be used was named once; its slots are not each named again.
    if (settings_save_folder_state() >= 0) save_slots_check();
    // The disc is looked for before the window and the audio device open, so that a refusal
    // shows its message alone, with no empty window behind it. The display's test pattern
    // needs no disc: it runs (and ends) as the window opens.
    const int pattern = platform_arg("test-pattern") != nullptr;
    if (pattern && !platform_open_devices()) return 1;
    if (!disc_open(nullptr)) no_disc();
    if (!pattern && !platform_open_devices()) return 1;
    v3d_log("disc: %s (%s)", v3d_path(disc_image_path()), disc_region_name());
    ss_programs_find();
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
