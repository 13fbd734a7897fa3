// Start-up and shutdown: the order in which the process comes up, how it fails, and how the
// platform is taken down. Start-up is the one place that reaches every layer.
#include "host/platform.h"

#include "host/audio.h"
#include "host/controls.h"
#include "host/frame.h"
#include "host/hub.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "host/touch.h"
#include "host/xlat.h"

#include "disc/disc.h"
#include "disc/movie.h"
#include "disc/prog_locate.h"
#include "game/core/g_main.h"
#include "game/core/xlat_table.h"
#include "pelmora/pel.h"
#include "sound/sound.h"
#include "game/core/bonus_stage.h"
#include "video/render.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Path length without the terminator, shared by platform_image_folder and the buffer its result
// goes to in SDL_main.
constexpr u32 IMAGE_PATH_MAX = 1023;
constexpr int PROBLEM_MAX = 699; // characters of the reason added to the no-disc message

// Used as a printf format: its one %s takes the extra paragraph no_disc picks, so another percent
// sign in the text would have to be doubled.
const char *const NO_DISC_TEXT =
    "No Velko 3D Quest / Velko 3D: Twibbos' Island disc image was found.\n\n"
    "Put your copy of the game as a CHD file in a folder named \"assets\" next to the program, "
    "named velko3d-korvix-us.chd (US), velko3d-korvix-eu.chd (Europe) or "
    "velko3d-korvix-jp.chd (Japan).%s";
const char *const OLD_LAYOUT_NOTE = "\n\nBIN/CUE images (the \"Game Disc\" folder) are no longer "
                                    "read: convert yours to a CHD as above.";

int s_headless;
int s_fast;

// Adds at most one paragraph to the message: the reason the disc layer gives, else the note on the
// old folder when that is present, else nothing. It does not return, so the start-up code after it
// can count on an open disc.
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
    // Passed as an argument, not as the format, so a percent sign in a file name within the reason
    // prints as it is.
    v3d_fatal("%s", msg);
}

// What the runner reaches of the higher layers, and the game's console-address table. Entries
// of subsystems that do not exist yet stay null (the runner then does nothing for them).
void wire_runner(void) {
    xlat_install_game_table();
    hub_entries e;
    std::memset(&e, 0, sizeof e);
    e.game_main = G_game_main;
    e.special_stage_run = special_stage_run;
    e.special_set_music_hooks = special_set_music_hooks;
    e.movie_play = movie_play;
    e.disc_region = disc_region;
    e.cdda_stop = cdda_stop;
    e.render_spe_clear = render_spe_clear;
    e.pel_graphics = pel_graphics;
    e.pel_music_of = pel_music_of;
    e.pel_set_special_stage = pel_set_special_stage;
    e.pel_lock = pel_lock;
    e.pel_lock_reset = pel_lock_reset;
    hub_set_entries(&e);
}

} // namespace

int platform_headless(void) {
    return s_headless;
}
int platform_fast(void) {
    return s_fast;
}
// Both values are reduced to 0 or 1, the same form platform_init stores.
void platform_set_modes_for_test(int headless, int fast) {
    s_headless = headless != 0;
    s_fast = fast != 0;
}

// Cuts the path at its last separator: "D:\games/x.chd" gives "D:\games", "/x.chd" gives "/", and
// a bare "x.chd" or a null path gives ".".
void platform_image_folder(const char *image_path, char *out, u32 size) {
    if (!out || size == 0) return;
    char path[IMAGE_PATH_MAX + 1];
    // A local copy, since the cut below writes into the text.
    std::snprintf(path, sizeof path, "%s", image_path ? image_path : "");
    char *fwd = std::strrchr(path, '/');
    char *back = std::strrchr(path, '\\');
    // Both kinds of slash may occur in one path; the later one ends the folder.
    char *cut = fwd > back ? fwd : back;
    if (!cut) {
        std::snprintf(out, size, ".");
        return;
    }
    // A file in the root keeps the root as its folder rather than an empty text.
    if (cut == path) cut++;
    *cut = 0;
    std::snprintf(out, size, "%s", path);
}

int platform_init(int argc, char **argv) {
    // The arguments and options must be in place first, because the mode flags and most steps
    // below ask platform_arg.
    options_set_args(argc, argv);
    options_load();
    s_headless = platform_arg("headless") != nullptr;
    s_fast = platform_arg("fast") != nullptr;

    u32 flags;
    if (s_headless) {
        // A headless run leaves out video and controllers, so it works without a display, and asks
        // for sound just when "audio" is given.
        flags = SDL_INIT_TIMER;
        if (platform_arg("audio")) flags |= SDL_INIT_AUDIO;
        const char *wav = platform_arg("wav");
        if (wav) audio_wav_open(wav);
    } else {
        flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    }
    // A hint about window scaling has to be set before SDL brings up its video part.
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "1");
    if (SDL_Init(flags) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }

    // Settings come first: the touch switch below reads them through platform_settings.
    settings_startup();
    controls_startup();
    touch_set_enabled(platform_settings()->touch_controls);
    if (!s_headless) {
        if (!present_open_window()) return 0;
        // Turned on after the window has opened, and in windowed runs alone, so a headless run
        // does not stop at a box nobody can close.
        v3d_set_message_box(1);
    }
    audio_open_device();
    watchdog_start();
    frame_hash_open();
    return 1;
}

// Files, sound and window are closed while SDL is still up; SDL_Quit goes last because it shuts
// down the subsystems they rest on.
void platform_shutdown(void) {
    stats_report(1);
    frame_hash_close();
    audio_close();
    present_close_window();
    SDL_Quit();
}

extern "C" int SDL_main(int argc, char **argv) {
    // Console memory comes before everything else, and a failure ends the process before SDL is
    // started.
    if (!mem_init()) return 1;
    if (!platform_init(argc, argv)) return 1;
    if (!disc_open(nullptr)) no_disc();
    v3d_log("disc: %s (%s)", disc_image_path(), disc_region_name());
    disc_prog_find_game();
    // Both options together put CD audio on the manual clock, for runs that write their sound to a
    // WAV file with no window.
    if (platform_arg("headless") && platform_arg("wav")) cdda_set_manual_clock(1);

    u32 font_len = 0;
    u8 *font = disc_read_file("FONTS/FONT16X8.BIN", &font_len);
    // The font is optional here: if it cannot be read, start-up goes on without handing one to the
    // overlay.
    if (font) {
        overlay_set_font(font, font_len);
        // The block from disc_read_file belongs to the caller, who frees it with free().
        std::free(font);
    }

    platform_set_hang_hook(xlat_trace_dump);
    sound_init();

    char folder[IMAGE_PATH_MAX + 1];
    // The folder that holds the disc image is the one place searched for the ROM; the null entry
    // ends the list.
    platform_image_folder(disc_image_path(), folder, sizeof folder);
    pel_set_region(disc_region());
    const char *const folders[] = {folder, nullptr};
    platform_set_pelmora(pel_rom_open(folders));

    pel_audio_init();
    render_init();
    pel_gfx_init();
    // The last step before the runner starts, as the entries point into the layers set up above.
    wire_runner();
    hub_run();
}
