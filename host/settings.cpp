// The settings record: its keys and values, the settings file in the save folder, the change
// of a setting, and the binding the name of what opens the SETTINGS overlay is made from.
#include "host/settings.h"

#include "host/audio.h"
#include "host/file.h"
#include "host/input.h"
#include "host/log.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/touch.h"

#include <SDL.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct key_def {
    const char *key;
    size_t field; // offset in settings_rec
};

#define FIELD(f) offsetof(settings_rec, f)
const key_def k_keys[SETTINGS_KEYS] = {
    {"filter", FIELD(filter)},
    {"aspect", FIELD(aspect)},
    {"fullscreen", FIELD(fullscreen)},
    {"scale", FIELD(scale)},
    {"vsync", FIELD(vsync)},
    {"fps", FIELD(fps)},
    {"ss_unlocked", FIELD(ss_unlocked)},
    {"true_alpha", FIELD(true_alpha)},
    {"music_volume", FIELD(music_volume)},
    {"sfx_volume", FIELD(sfx_volume)},
    {"audio_channels", FIELD(audio_channels)},
    {"homing_always", FIELD(homing_always)},
    {"homing_improved", FIELD(homing_improved)},
    {"pelmora_graphics", FIELD(pelmora_graphics)},
    {"pelmora_music", FIELD(pelmora_music)},
    {"pelmora_sfx", FIELD(pelmora_sfx)},
    {"pelmora_audio_filter", FIELD(pelmora_audio_filter)},
    {"touch_controls", FIELD(touch_controls)},
};
#undef FIELD

struct music_def {
    const char *name;
    const char *key;
    const char *option; // "music_" and the key
};

const music_def k_music[MUSIC_PIECES] = {
    {"TITLE SCREEN", "title", "music_title"},
    {"MAIN MENU", "menu", "music_menu"},
    {"FERN HOLLOW ACT 1", "fern_hollow_1", "music_fern_hollow_1"},
    {"FERN HOLLOW ACT 2", "fern_hollow_2", "music_fern_hollow_2"},
    {"ASHEN KEEP ACT 1", "ashen_keep_1", "music_ashen_keep_1"},
    {"ASHEN KEEP ACT 2", "ashen_keep_2", "music_ashen_keep_2"},
    {"BUMPER DOME ACT 1", "bumper_dome_1", "music_bumper_dome_1"},
    {"BUMPER DOME ACT 2", "bumper_dome_2", "music_bumper_dome_2"},
    {"FROST REACH ACT 1", "frost_reach_1", "music_frost_reach_1"},
    {"FROST REACH ACT 2", "frost_reach_2", "music_frost_reach_2"},
    {"EMBER DEEP ACT 1", "ember_deep_1", "music_ember_deep_1"},
    {"EMBER DEEP ACT 2", "ember_deep_2", "music_ember_deep_2"},
    {"COG WORKS ACT 1", "cog_works_1", "music_cog_works_1"},
    {"COG WORKS ACT 2", "cog_works_2", "music_cog_works_2"},
    {"CLOCK YARD ACT 1", "clock_yard_1", "music_clock_yard_1"},
    {"CLOCK YARD ACT 2", "clock_yard_2", "music_clock_yard_2"},
    {"BOSS", "boss", "music_boss"},
    {"THE LAST BOUT", "last_bout", "music_last_bout"},
    {"SPECIAL STAGE", "special_stage", "music_special_stage"},
    {"ZORIN EMERALD", "zorin_emerald", "music_zorin_emerald"},
    {"ACT CLEAR", "act_clear", "music_act_clear"},
    {"INVINCIBILITY", "invincibility", "music_invincibility"},
    {"GAME OVER", "game_over", "music_game_over"},
    {"CONTINUE", "continue", "music_continue"},
    {"CREDITS", "credits", "music_credits"},
};

// Accepted words of a key, each with its value; the first word of a value is the one shown.
struct word_def {
    const char *word;
    s32 value;
};

const word_def k_filter_words[] = {
    {"none", 0},   {"nearest", 0},  {"pixel", 0},    {"pixel-perfect", 0}, {"sharp", 0},
    {"clean", 1},  {"bilinear", 2}, {"smooth", 2},   {"linear", 2},        {"crt", 3},
    {"crt-tv", 3}, {"tv", 3},       {"crt-flat", 4}, {"crt_flat", 4},      {"crt-tv-flat", 4},
};
const word_def k_aspect_words[] = {{"4:3", 0},   {"4/3", 0},   {"16:9", 1}, {"16/9", 1},
                                   {"16:10", 2}, {"16/10", 2}, {"8:5", 2}};
const word_def k_fps_words[] = {{"60", SETTINGS_FPS_60},
                                {"120", SETTINGS_FPS_120},
                                {"unlimited", SETTINGS_FPS_UNLIMITED},
                                {"max", SETTINGS_FPS_UNLIMITED},
                                {"0", SETTINGS_FPS_UNLIMITED}};
const word_def k_channel_words[] = {{"stereo", 0}, {"mono", 1}};
const word_def k_music_words[] = {{"unset", 0}, {"pelmora", 1}, {"korvix", 2}};
const word_def k_bool_words[] = {{"1", 1}, {"on", 1},  {"yes", 1}, {"true", 1},
                                 {"0", 0}, {"off", 0}, {"no", 0},  {"false", 0}};

// Words written for the on/off keys (reading takes any truth value).
const word_def k_switch_words[] = {{"0", 0}, {"1", 1}};

constexpr const char *SETTINGS_FILE = "settings.cfg";
constexpr u32 SAVE_PATH_MAX = 1024;
constexpr const char *PREF_APP = "Brisvane";
constexpr const char *PREF_OLD_APP = "Velko3DKorvixPC"; // where earlier versions kept settings

settings_rec s_settings;
settings_rec s_saved;
u64 s_saved_mask;
char s_settings_path[SAVE_PATH_MAX];
int s_folder_state; // save_folder_check's answer at start-up
cfg_store s_file;   // the settings file's entries

// The preference folder, with its separator; worked out once ("" when SDL gives none).
char s_pref[SAVE_PATH_MAX];
int s_pref_done;

void (*s_binding_source)(settings_binding_view *out);
void (*s_binding_writer)(FILE *f);

template <size_t N>
int find_word(const word_def (&words)[N], const char *text, int exact_case, s32 *value) {
    for (const word_def &w : words) {
        int same = exact_case ? std::strcmp(w.word, text) == 0 : SDL_strcasecmp(w.word, text) == 0;
        if (same) {
            *value = w.value;
            return 1;
        }
    }
    return 0;
}

// The first word written for a value (the table's first word for a value outside it).
template <size_t N>
const char *word_of(const word_def (&words)[N], s32 value) {
    for (const word_def &w : words)
        if (w.value == value) return w.word;
    return words[0].word;
}

// A decimal number lo..hi; with allow_x one trailing "x" or "X" may follow.
int parse_number(const char *text, s32 lo, s32 hi, int allow_x, s32 *value) {
    s32 n = 0;
    int digits = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        n = n * 10 + (*p - '0');
        if (n > hi) return 0;
    }
    if (!digits) return 0;
    if (allow_x && (*p == 'x' || *p == 'X')) p++;
    if (*p || n < lo) return 0;
    *value = n;
    return 1;
}

// The decimal word of a number lo..hi; lo's word for a value outside.
const char *number_word(s32 value, s32 lo, s32 hi) {
    static const char *const words[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    return words[value >= lo && value <= hi ? value : lo];
}

const char *on_off(s32 v) {
    return v ? "on" : "off";
}
const char *look(s32 v) {
    return v ? "pelmora" : "korvix";
}

// A source of settings: the value text given for a key, or null.
typedef const char *(*setting_getter)(const char *key, const void *source);

const char *from_store(const char *key, const void *source) {
    return get_cfg(key, static_cast<const cfg_store *>(source));
}
const char *from_command_line(const char *key, const void *) {
    return cmdline_arg(key);
}

// Applies a source's switches ("smooth", "windowed", "pelmora_audio") and then its keys in
// key-number order to rec; a value that is not accepted is logged with the source's name and
// ignored. Returns one bit per key number that was set.
u64 apply_source(settings_rec *rec, setting_getter get, const void *source, const char *name) {
    u64 mask = 0;
    s32 v;
    const char *t = get("smooth", source);
    if (t && parse_bool(t, &v) && v) rec->filter = 2;
    t = get("windowed", source);
    if (t && parse_bool(t, &v) && v) rec->fullscreen = 0;
    t = get("pelmora_audio", source);
    if (t && parse_bool(t, &v)) {
        rec->pelmora_music = rec->pelmora_sfx = v;
        mask |= (u64(1) << SKEY_PELMORA_MUSIC) | (u64(1) << SKEY_PELMORA_SFX);
    }
    for (int k = 0; k < SETTINGS_ALL_KEYS; k++) {
        t = get(settings_key_name(k), source);
        if (!t) continue;
        if (parse_setting(k, t, &v)) {
            *set_field(rec, k) = v;
            mask |= u64(1) << k;
        } else {
            // The values it takes are named, as the options' check names an option's.
            char values[160];
            options_values_text(settings_key_name(k), values, sizeof values);
            if (std::strcmp(name, "command line") == 0)
                v3d_log("%s: --%s=%s is not %s (ignored)", name, settings_key_name(k), t, values);
            else
                v3d_log("%s: %s \"%s\" is not %s (ignored)", name, settings_key_name(k), t, values);
        }
    }
    return mask;
}

// A new scale for a window that is not full screen: the size as at start-up, around the old
// centre, kept with its borders inside the display's usable area.
void resize_window(SDL_Window *win) {
    if (SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(win);
    int fit = scale_fit();
    if (s_settings.scale > fit) s_settings.scale = fit;
    int w, h, x, y, old_w, old_h;
    window_size_for(s_settings.scale, s_settings.aspect, &w, &h);
    SDL_GetWindowPosition(win, &x, &y);
    SDL_GetWindowSize(win, &old_w, &old_h);
    x += (old_w - w) / 2;
    y += (old_h - h) / 2;
    window_keep_on_display(&x, &y, w, h);
    SDL_SetWindowSize(win, w, h);
    SDL_SetWindowPosition(win, x, y);
}

// The preference folder, and the one-time take-over of the folder earlier versions used: when
// it exists beside the new (empty) one, it is moved to the new name.
void pref_folder_work_out(void) {
    s_pref_done = 1;
    s_pref[0] = 0;
    char *pref = SDL_GetPrefPath(nullptr, PREF_APP);
    if (!pref) return;
    int len = std::snprintf(s_pref, sizeof s_pref, "%s", pref);
    SDL_free(pref);
    if (len < 0 || static_cast<size_t>(len) >= sizeof s_pref) {
        s_pref[0] = 0;
        return;
    }
    // The folder without its separator, and the folder it lies in.
    char now[SAVE_PATH_MAX];
    std::snprintf(now, sizeof now, "%s", s_pref);
    size_t n = std::strlen(now);
    char sep = '/';
    if (n > 0 && (now[n - 1] == '/' || now[n - 1] == '\\')) {
        sep = now[n - 1];
        now[--n] = 0;
    }
    size_t base = n;
    while (base > 0 && now[base - 1] != '/' && now[base - 1] != '\\') base--;
    if (std::strcmp(now + base, PREF_APP) != 0) return;
    char old[SAVE_PATH_MAX];
    len = std::snprintf(old, sizeof old, "%.*s%s", static_cast<int>(base), now, PREF_OLD_APP);
    if (len < 0 || static_cast<size_t>(len) >= sizeof old || !file_exists(old)) return;
    // A new folder that already holds something stays the save folder; the old one is left.
    if (file_remove_dir(now) != 0) return;
    if (file_rename(old, now) == 0) {
        v3d_log("settings: %s renamed to %s (the port's new name)", v3d_path(old), v3d_path(now));
        return;
    }
    const int err = errno;
    // Asking again makes the new folder again, so that nothing is left half done.
    pref = SDL_GetPrefPath(nullptr, PREF_APP);
    SDL_free(pref);
    v3d_log("settings: cannot rename %s to %s (%s): the old folder is used as it is", v3d_path(old),
            v3d_path(now), std::strerror(err));
    len = std::snprintf(s_pref, sizeof s_pref, "%s%c", old, sep);
    if (len < 0 || static_cast<size_t>(len) >= sizeof s_pref) s_pref[0] = 0;
}

// The save folder's state for this run, worked out at start-up: 1 usable, 0 none (a headless
// run without "savedir"), -1 unusable (why says so). Unlike the console, a "savedir" that does
// not exist is made as the preference folder is, instead of failing every save.
int save_folder_check(char *why, size_t size) {
    why[0] = 0;
    const char *dir = platform_arg("savedir");
    char folder[SAVE_PATH_MAX];
    if (dir) {
        // An empty folder is the working folder.
        std::snprintf(folder, sizeof folder, "%s", dir[0] ? dir : ".");
    } else {
        if (platform_headless()) return 0;
        if (!s_pref_done) pref_folder_work_out();
        if (!s_pref[0]) {
            const char *sdl = SDL_GetError();
            std::snprintf(why, size, "%s",
                          sdl && sdl[0] ? sdl : "the preference folder's path is too long");
            return -1;
        }
        std::snprintf(folder, sizeof folder, "%s", s_pref);
    }
    size_t n = std::strlen(folder);
    while (n > 1 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) folder[--n] = 0;
    return file_make_folder(folder, why, size) == 0 ? 1 : -1;
}

// 1 when the settings file's reader takes the key: a setting, one of its switches or a
// binding.
int settings_file_key(const char *key) {
    for (int k = 0; k < SETTINGS_ALL_KEYS; k++)
        if (std::strcmp(key, settings_key_name(k)) == 0) return 1;
    if (!std::strcmp(key, "smooth") || !std::strcmp(key, "windowed") ||
        !std::strcmp(key, "pelmora_audio"))
        return 1;
    return (!std::strncmp(key, "key_", 4) || !std::strncmp(key, "pad_", 4)) &&
           options_name_known(key);
}

// Appends ", " (after the first) and the formatted part to out.
V3D_PRINTF(3, 4) void add_part(char *out, size_t size, const char *fmt, ...) {
    size_t n = std::strlen(out);
    if (n + 3 >= size) return;
    if (n) {
        std::memcpy(out + n, ", ", 3);
        n += 2;
    }
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out + n, size - n, fmt, ap);
    va_end(ap);
}

// Unlike the console, the lines of the settings file that are not read as settings are
// reported once, with a count: a mistyped key or a damaged line no longer goes unnoticed.
void report_file_lines(const char *path, const cfg_read_report &r) {
    int unknown = 0;
    const char *first = nullptr;
    for (int i = 0; i < s_file.count; i++) {
        const cfg_entry *e = &s_file.entry[i];
        if (settings_file_key(e->key)) continue;
        int seen = 0;
        for (int j = 0; j < i && !seen; j++) seen = !std::strcmp(s_file.entry[j].key, e->key);
        if (seen) continue;
        if (!unknown++) first = e->key;
    }
    char text[512] = "";
    if (unknown)
        add_part(text, sizeof text, "%d %s no setting or binding (\"%s\" first; kept as %s)",
                 unknown, unknown == 1 ? "key is" : "keys are", first,
                 unknown == 1 ? "it is" : "they are");
    if (r.bare)
        add_part(text, sizeof text,
                 "%d %s not \"key = value\" (line %d first; left out when the file is written)",
                 r.bare, r.bare == 1 ? "line is" : "lines are", r.bare_first);
    if (r.unreadable)
        add_part(text, sizeof text,
                 "%d %s bytes that are not text (line %d first; a NUL byte ends what is read of "
                 "its line)",
                 r.unreadable, r.unreadable == 1 ? "line holds" : "lines hold", r.unreadable_first);
    if (r.long_lines)
        add_part(text, sizeof text, "%d %s longer than %d characters (line %d first; cut)",
                 r.long_lines, r.long_lines == 1 ? "line is" : "lines are", CFG_READ_MAX,
                 r.long_first);
    if (text[0]) v3d_log("settings: %s: %s", v3d_path(path), text);
}

} // namespace

int settings_save_folder_state(void) {
    return s_folder_state;
}

const settings_rec *platform_settings(void) {
    return &s_settings;
}

void settings_defaults(settings_rec *rec) {
    std::memset(rec, 0, sizeof *rec);
    rec->aspect = 1;
    rec->filter = 1;
    rec->scale = 3;
    rec->vsync = 1;
    rec->fps = SETTINGS_FPS_UNLIMITED;
    rec->pelmora_audio_filter = 1;
    rec->music_volume = 10;
    rec->sfx_volume = 10;
}

const char *settings_key_name(int key) {
    if (key < 0 || key >= SETTINGS_ALL_KEYS) return nullptr;
    return key < SETTINGS_KEYS ? k_keys[key].key : k_music[key - SETTINGS_KEYS].option;
}

s32 *set_field(settings_rec *rec, int key) {
    if (key < 0 || key >= SETTINGS_ALL_KEYS) return nullptr;
    if (key >= SETTINGS_KEYS) return &rec->music[key - SETTINGS_KEYS];
    return reinterpret_cast<s32 *>(reinterpret_cast<u8 *>(rec) + k_keys[key].field);
}

int parse_bool(const char *text, s32 *value) {
    return text && find_word(k_bool_words, text, 0, value);
}

int parse_setting(int key, const char *text, s32 *value) {
    if (!text || key < 0 || key >= SETTINGS_ALL_KEYS) return 0;
    if (key >= SETTINGS_KEYS) return find_word(k_music_words, text, 0, value);
    switch (key) {
    case SKEY_FILTER: return find_word(k_filter_words, text, 0, value);
    case SKEY_ASPECT: return find_word(k_aspect_words, text, 1, value);
    case SKEY_SCALE: return parse_number(text, 1, 10, 1, value);
    case SKEY_VSYNC:
        if (SDL_strcasecmp(text, "auto") == 0) {
            *value = 1;
            return 1;
        }
        return parse_bool(text, value);
    case SKEY_FPS: return find_word(k_fps_words, text, 0, value);
    case SKEY_MUSIC_VOLUME:
    case SKEY_SFX_VOLUME: return parse_number(text, 0, 10, 0, value);
    case SKEY_AUDIO_CHANNELS: return find_word(k_channel_words, text, 0, value);
    default: return parse_bool(text, value);
    }
}

u64 settings_from(settings_rec *rec, const cfg_store *store, const char *name) {
    return apply_source(rec, from_store, store, name);
}

void settings_startup(void) {
    settings_rec rec;
    settings_defaults(&rec);
    settings_from(&rec, options_store(), options_file_name());
    s_saved_mask = 0;
    s_file.count = 0;
    s_settings_path[0] = 0;
    SDL_ClearError();
    char why[SAVE_PATH_MAX + 256];
    const int folder = save_folder_check(why, sizeof why);
    s_folder_state = folder;
    // Unlike the console, a run whose changes cannot be kept says so once and why, instead of
    // dropping every change made in the overlay (and every saved game) without a word.
    if (folder < 0 && !platform_headless())
        v3d_log("settings: changes made in the SETTINGS overlay and the games of the save slots "
                "cannot be saved: %s (--savedir=FOLDER names a folder for them)",
                why);
    else if (folder < 0)
        v3d_log("save: the games of the save slots cannot be saved: %s", why);
    if (folder > 0 && !platform_headless()) {
        if (!platform_save_path(SETTINGS_FILE, s_settings_path, sizeof s_settings_path)) {
            v3d_log("settings: changes made in the SETTINGS overlay cannot be saved: the settings "
                    "file's path is too long (--savedir=FOLDER names a folder for them)");
        } else {
            cfg_read_report r{};
            const int got = load_config_report(&s_file, s_settings_path, &r);
            if (got > 0) {
                s_saved_mask = settings_from(&rec, &s_file, SETTINGS_FILE);
                report_file_lines(s_settings_path, r);
            } else if (got < 0) {
                // What is there is neither read nor replaced.
                char what[160];
                v3d_log("settings: %s %s: it is not read, and changes made in the SETTINGS "
                        "overlay cannot be saved",
                        v3d_path(s_settings_path), file_check_text(&r.check, what, sizeof what));
                s_settings_path[0] = 0;
            }
        }
    }
    s_saved = rec;
    // The command line's switches and keys reach the live record only.
    apply_source(&rec, from_command_line, nullptr, "command line");
    s_settings = rec;

    const char *path = s_settings_path;
    int overrides = 0;
    for (int i = 0; i < MUSIC_PIECES; i++) overrides += rec.music[i] != 0;
    v3d_log("settings: aspect %s, filter %s, full screen %s, window size %dx, vsync %s, fps %s, "
            "unlocked special stage %s, true alpha %s, homing attack always %s, improved homing "
            "attack %s, graphics %s, music %s, sound effects %s, %d music overrides, volume music "
            "%d sound effects %d, %s, pelmora audio filter %s, touch controls %s%s%s",
            word_of(k_aspect_words, rec.aspect), word_of(k_filter_words, rec.filter),
            on_off(rec.fullscreen), rec.scale, on_off(rec.vsync), word_of(k_fps_words, rec.fps),
            on_off(rec.ss_unlocked), on_off(rec.true_alpha), on_off(rec.homing_always),
            on_off(rec.homing_improved), look(rec.pelmora_graphics), look(rec.pelmora_music),
            look(rec.pelmora_sfx), overrides, rec.music_volume, rec.sfx_volume,
            rec.audio_channels ? "mono" : "stereo", on_off(rec.pelmora_audio_filter),
            on_off(rec.touch_controls), path[0] ? "; saved in " : "", v3d_path(path));
}

const char *settings_word(int key, s32 value) {
    if (key < 0 || key >= SETTINGS_ALL_KEYS) return nullptr;
    if (key >= SETTINGS_KEYS) return word_of(k_music_words, value);
    switch (key) {
    case SKEY_FILTER: return word_of(k_filter_words, value);
    case SKEY_ASPECT: return word_of(k_aspect_words, value);
    case SKEY_SCALE: return number_word(value, 1, 10);
    case SKEY_FPS: return word_of(k_fps_words, value);
    case SKEY_MUSIC_VOLUME:
    case SKEY_SFX_VOLUME: return number_word(value, 0, 10);
    case SKEY_AUDIO_CHANNELS: return word_of(k_channel_words, value);
    default: return word_of(k_switch_words, value);
    }
}

const settings_rec *settings_saved(void) {
    return &s_saved;
}
u64 settings_saved_mask(void) {
    return s_saved_mask;
}
const char *settings_path(void) {
    return s_settings_path;
}
const cfg_store *settings_file_store(void) {
    return &s_file;
}

namespace {

// The binding writer's lines, gathered in memory so that the file's own lines of those keys are
// not written twice; null (and the lines written straight into the file) when no temporary
// stream can be had. The caller frees it.
char *binding_lines(void) {
    if (!s_binding_writer) return nullptr;
    FILE *t = std::tmpfile();
    if (!t) return nullptr;
    s_binding_writer(t);
    long n = std::ftell(t);
    char *text =
        n >= 0 && !std::ferror(t) ? static_cast<char *>(std::malloc(size_t(n) + 2)) : nullptr;
    if (text) {
        std::rewind(t);
        text[0] = '\n'; // every line then starts after a line feed
        size_t got = std::fread(text + 1, 1, size_t(n), t);
        text[got + 1] = 0;
        if (got != size_t(n)) {
            std::free(text);
            text = nullptr;
        }
    }
    std::fclose(t);
    return text;
}

// 1 when the gathered binding lines hold a line of that key.
int binding_line_of(const char *lines, const char *key) {
    size_t n = std::strlen(key);
    for (const char *p = std::strchr(lines, '\n'); p; p = std::strchr(p + 1, '\n'))
        if (std::strncmp(p + 1, key, n) == 0 && std::strncmp(p + 1 + n, " = ", 3) == 0) return 1;
    return 0;
}

// The file's entries that the settings and bindings written do not stand for (options, the
// switches "smooth", "windowed" and "pelmora_audio", keys of other versions, bindings not
// taken), written back as they were read so that no line the user wrote is lost. The setting
// keys with a refused value were reported when read and are left out. They come last, so that
// a file grown past the store's room loses these rather than a setting. Without the binding
// lines gathered, no binding key is kept (a kept old value would follow the new one).
void write_kept_lines(FILE *f, const char *bindings) {
    for (int i = 0; i < s_file.count; i++) {
        const cfg_entry *e = &s_file.entry[i];
        int setting = 0;
        for (int k = 0; k < SETTINGS_ALL_KEYS && !setting; k++)
            setting = std::strcmp(e->key, settings_key_name(k)) == 0;
        if (setting) continue;
        if (bindings ? binding_line_of(bindings, e->key)
                     : s_binding_writer &&
                           (!std::strncmp(e->key, "key_", 4) || !std::strncmp(e->key, "pad_", 4)))
            continue;
        // A second entry of a key (its latest value) stands in for the first.
        int later = 0;
        for (int j = i + 1; j < s_file.count && !later; j++)
            later = std::strcmp(s_file.entry[j].key, e->key) == 0;
        if (later) continue;
        std::fprintf(f, "%s = %s\n", e->key, e->value);
    }
}

} // namespace

void settings_write(void) {
    if (platform_headless() || !s_settings_path[0]) return;
    char tmp[sizeof s_settings_path + 8];
    char *bindings = binding_lines();
    // Binary, so the file has the same bytes (line feeds only) on every host.
    FILE *f = file_write_begin(s_settings_path, tmp, sizeof tmp, "wb");
    int ok = f != nullptr;
    if (f) {
        std::fprintf(f, "# Brisvane: what the SETTINGS overlay (F1 / Select) sets, written by "
                        "the game\n");
        for (int k = 0; k < SETTINGS_ALL_KEYS; k++) {
            if (!(s_saved_mask & (u64(1) << k))) continue;
            std::fprintf(f, "%s = %s\n", settings_key_name(k),
                         settings_word(k, *set_field(&s_saved, k)));
        }
        if (bindings)
            std::fputs(bindings + 1, f);
        else if (s_binding_writer)
            s_binding_writer(f);
        // Unlike the console, the lines this writer does not make are kept, not dropped.
        write_kept_lines(f, bindings);
        ok = file_write_end(f, tmp, s_settings_path) == 0;
    }
    std::free(bindings);
    if (!ok)
        v3d_warn_once("settings-save", "cannot write %s: %s", v3d_path(s_settings_path),
                      file_write_error());
}

void settings_set(int key, s32 value) {
    settings_set_keys(&key, &value, 1);
}

void settings_set_keys(const int *keys, const s32 *values, int n) {
    settings_rec before = s_settings;
    int any = 0;
    // The mixer and its sources read the record on the audio thread (mono, the volumes).
    platform_audio_lock();
    for (int i = 0; i < n; i++) {
        s32 *live = set_field(&s_settings, keys[i]);
        if (!live) continue;
        *live = values[i];
        any = 1;
    }
    platform_audio_unlock();
    if (!any) return;
    settings_changed(&before);
    // What the change left in the live record (a scale may have been lowered to fit).
    for (int i = 0; i < n; i++) {
        const s32 *live = set_field(&s_settings, keys[i]);
        if (!live) continue;
        *set_field(&s_saved, keys[i]) = *live;
        s_saved_mask |= u64(1) << keys[i];
    }
    settings_write();
}

void settings_set_live(int key, s32 value) {
    s32 *live = set_field(&s_settings, key);
    if (!live) return;
    platform_audio_lock();
    *live = value;
    platform_audio_unlock();
}

void platform_apply_settings(const settings_rec *rec) {
    if (!rec) return;
    // Field by field in stored order, as the overlay numbers them.
    s32 want[SETTINGS_ALL_KEYS], now[SETTINGS_ALL_KEYS];
    static_assert(sizeof want == sizeof(settings_rec), "one integer a field");
    std::memcpy(want, rec, sizeof want);
    std::memcpy(now, &s_settings, sizeof now);
    const settings_rec before = s_settings;
    for (int f = 0; f < SETTINGS_ALL_KEYS; f++)
        if (overlay_value_offered(f, want[f])) now[f] = want[f];
    platform_audio_lock();
    std::memcpy(&s_settings, now, sizeof now);
    platform_audio_unlock();
    settings_changed(&before);
}

void settings_changed(const settings_rec *before) {
    settings_rec &now = s_settings;
    SDL_Window *win = present_window();
    if (now.fullscreen != before->fullscreen) {
        if (win) {
            int is_full = (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN) != 0;
            if (is_full != (now.fullscreen != 0) && !window_set_fullscreen(now.fullscreen))
                v3d_log("display: full screen %s failed: %s", on_off(now.fullscreen),
                        SDL_GetError());
        } else if (now.scale == before->scale && now.aspect != before->aspect) {
            window_fit_aspect();
        }
    } else if (now.scale != before->scale) {
        if (win && !(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN)) resize_window(win);
    } else if (now.aspect != before->aspect) {
        window_fit_aspect();
    }
    if (now.vsync != before->vsync || now.fps != before->fps) update_swap();
    if (now.touch_controls != before->touch_controls) touch_set_enabled(now.touch_controls);
    present_mark_dirty();
}

int platform_save_path(const char *name, char *buf, u32 size) {
    if (!name || !buf || size == 0) return 0;
    buf[0] = 0;
    const char *dir = platform_arg("savedir");
    char folder[SAVE_PATH_MAX];
    if (dir) {
        size_t n = std::strlen(dir);
        // An empty folder means the working folder, not the root.
        const char *sep = n == 0 || dir[n - 1] == '/' || dir[n - 1] == '\\' ? "" : "/";
        int len = std::snprintf(folder, sizeof folder, "%s%s", dir, sep);
        if (len < 0 || static_cast<size_t>(len) >= sizeof folder) return 0;
    } else {
        if (platform_headless()) return 0;
        if (!s_pref_done) pref_folder_work_out();
        if (!s_pref[0]) return 0;
        std::snprintf(folder, sizeof folder, "%s", s_pref);
    }
    // A path cut to the buffer would name another file, so a path that does not fit is none.
    int len = std::snprintf(buf, size, "%s%s", folder, name);
    if (len < 0 || static_cast<u32>(len) >= size) {
        buf[0] = 0;
        return 0;
    }
    return 1;
}

const char *platform_music_name(int i) {
    return i >= 0 && i < MUSIC_PIECES ? k_music[i].name : "";
}

const char *platform_music_key(int i) {
    return i >= 0 && i < MUSIC_PIECES ? k_music[i].key : "";
}

// --- The name of what opens the SETTINGS overlay (the naming itself is in settings_keys.cpp)

const char *platform_settings_name(int short_ok) {
    // The default binding of the SETTINGS control until the controls module supplies its own.
    settings_binding_view b = {SDLK_F1, 1, {"SELECT", nullptr}, {"SELECT", nullptr}};
    if (s_binding_source) s_binding_source(&b);
    return settings_binding_name(&b, short_ok, platform_last_device(),
                                 platform_controller_connected(), s_settings.touch_controls);
}

void settings_set_binding_source(void (*fn)(settings_binding_view *out)) {
    s_binding_source = fn;
}
void settings_set_binding_writer(void (*fn)(FILE *f)) {
    s_binding_writer = fn;
}

void settings_reset_for_test(void) {
    settings_defaults(&s_settings);
    s_saved = s_settings;
    s_saved_mask = 0;
    s_settings_path[0] = 0;
    s_file.count = 0;
    s_pref[0] = 0;
    s_pref_done = 0;
    s_binding_source = nullptr;
    s_binding_writer = nullptr;
}

void settings_set_live_for_test(const settings_rec *rec) {
    if (rec) s_settings = *rec;
}
