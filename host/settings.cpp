// The settings record at start-up: defaults, the options file's and the command line's
// setting keys, and the summary line. The settings file in the save folder is not read or
// written yet; it comes with the SETTINGS overlay.
#include "host/settings.h"

#include "host/log.h"

#include <SDL.h>

#include <cstddef>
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

enum {
    KEY_FILTER = 0,
    KEY_ASPECT = 1,
    KEY_SCALE = 3,
    KEY_VSYNC = 4,
    KEY_FPS = 5,
    KEY_MUSIC_VOLUME = 8,
    KEY_SFX_VOLUME = 9,
    KEY_AUDIO_CHANNELS = 10,
    KEY_PELMORA_MUSIC = 14,
    KEY_PELMORA_SFX = 15,
};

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
const word_def k_fps_words[] = {{"60", 0}, {"120", 1}, {"unlimited", 2}, {"max", 2}, {"0", 2}};
const word_def k_channel_words[] = {{"stereo", 0}, {"mono", 1}};
const word_def k_music_words[] = {{"unset", 0}, {"pelmora", 1}, {"korvix", 2}};
const word_def k_bool_words[] = {{"1", 1}, {"on", 1},  {"yes", 1}, {"true", 1},
                                 {"0", 0}, {"off", 0}, {"no", 0},  {"false", 0}};

settings_rec s_settings;
settings_rec s_saved;
u64 s_saved_mask;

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

const char *on_off(s32 v) {
    return v ? "on" : "off";
}
const char *look(s32 v) {
    return v ? "pelmora" : "korvix";
}

// The command line's switches and keys, applied to the live record only.
void apply_command_line(settings_rec *rec) {
    s32 v;
    const char *t = cmdline_arg("smooth");
    if (t && parse_bool(t, &v) && v) rec->filter = 2;
    t = cmdline_arg("windowed");
    if (t && parse_bool(t, &v) && v) rec->fullscreen = 0;
    t = cmdline_arg("pelmora_audio");
    if (t && parse_bool(t, &v)) rec->pelmora_music = rec->pelmora_sfx = v;
    for (int k = 0; k < SETTINGS_ALL_KEYS; k++) {
        t = cmdline_arg(settings_key_name(k));
        if (!t) continue;
        if (parse_setting(k, t, &v))
            *set_field(rec, k) = v;
        else
            v3d_log("%s: unknown %s \"%s\" (ignored)", "command line", settings_key_name(k), t);
    }
}

} // namespace

const settings_rec *platform_settings(void) {
    return &s_settings;
}

void settings_defaults(settings_rec *rec) {
    std::memset(rec, 0, sizeof *rec);
    rec->aspect = 1;
    rec->filter = 1;
    rec->scale = 3;
    rec->vsync = 1;
    rec->fps = 2;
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
    case KEY_FILTER: return find_word(k_filter_words, text, 0, value);
    case KEY_ASPECT: return find_word(k_aspect_words, text, 1, value);
    case KEY_SCALE: return parse_number(text, 1, 10, 1, value);
    case KEY_VSYNC:
        if (SDL_strcasecmp(text, "auto") == 0) {
            *value = 1;
            return 1;
        }
        return parse_bool(text, value);
    case KEY_FPS: return find_word(k_fps_words, text, 0, value);
    case KEY_MUSIC_VOLUME:
    case KEY_SFX_VOLUME: return parse_number(text, 0, 10, 0, value);
    case KEY_AUDIO_CHANNELS: return find_word(k_channel_words, text, 0, value);
    default: return parse_bool(text, value);
    }
}

u64 settings_from(settings_rec *rec, const cfg_store *store, const char *name) {
    u64 mask = 0;
    s32 v;
    const char *t = get_cfg("smooth", store);
    if (t && parse_bool(t, &v) && v) rec->filter = 2;
    t = get_cfg("windowed", store);
    if (t && parse_bool(t, &v) && v) rec->fullscreen = 0;
    t = get_cfg("pelmora_audio", store);
    if (t && parse_bool(t, &v)) {
        rec->pelmora_music = rec->pelmora_sfx = v;
        mask |= (u64(1) << KEY_PELMORA_MUSIC) | (u64(1) << KEY_PELMORA_SFX);
    }
    for (int k = 0; k < SETTINGS_ALL_KEYS; k++) {
        t = get_cfg(settings_key_name(k), store);
        if (!t) continue;
        if (parse_setting(k, t, &v)) {
            *set_field(rec, k) = v;
            mask |= u64(1) << k;
        } else {
            v3d_log("%s: unknown %s \"%s\" (ignored)", name, settings_key_name(k), t);
        }
    }
    return mask;
}

void settings_startup(void) {
    settings_rec rec;
    settings_defaults(&rec);
    settings_from(&rec, options_store(), options_file_name());
    s_saved = rec;
    s_saved_mask = 0;
    apply_command_line(&rec);
    s_settings = rec;

    const char *path = ""; // the settings file's path, once there is one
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
            on_off(rec.touch_controls), path[0] ? "; saved in " : "", path);
}

const char *platform_music_name(int i) {
    return i >= 0 && i < MUSIC_PIECES ? k_music[i].name : "";
}

const char *platform_music_key(int i) {
    return i >= 0 && i < MUSIC_PIECES ? k_music[i].key : "";
}
