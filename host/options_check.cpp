// Start-up's check of the options: every name some part of the program reads, and the
// warnings for names nothing reads, values of the wrong kind and arguments that are not options.
#include "host/options.h"

#include "host/controls.h"
#include "host/log.h"
#include "host/settings.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum opt_kind {
    OPT_TEXT,   // any text (a path, a word, a list)
    OPT_NUMBER, // a whole number in its range, read with options_int
    OPT_FLAG,   // on when given with any value but off (read with platform_arg)
    OPT_SWITCH, // a settings switch: on or off, anything else is ignored
};

// Where --help lists an option: the options a player uses (--help), those of the display,
// the drivers and the pacing (--help), and those of tests and diagnosis (--help=all only).
enum opt_group {
    OPT_PLAY,
    OPT_MORE,
    OPT_TEST,
};

constexpr int NO_LIMIT = INT_MAX;

struct opt_def {
    const char *name;
    opt_kind kind;
    opt_group group;
    const char *value; // the value as --help shows it ("=FILE"), "" for a flag
    const char *help;  // one line of --help
    int lo, hi;        // an OPT_NUMBER's range (hi NO_LIMIT: no upper limit)
    // What a number outside the range is taken as, when its reader does not keep the default.
    const char *outside = nullptr;
};

// Every option of the program, sorted by name, each with its line of --help (the settings
// keys and the control bindings are known through their own modules).
constexpr opt_def k_options[] = {
    {"act", OPT_NUMBER, OPT_TEST, "=N",
     "a new game starts at act N (1 to 22), without the save page", 1, 22},
    {"aspect-cycle", OPT_NUMBER, OPT_TEST, "=N", "the aspect ratio moves on every N frames", 1,
     NO_LIMIT},
    {"audio", OPT_FLAG, OPT_TEST, "", "with --headless: open the audio device all the same", 0, 0},
    {"disc", OPT_TEXT, OPT_PLAY, "=PATH",
     "the disc image (a CHD file of any name), or a folder to look in", 0, 0},
    {"dumpram", OPT_TEXT, OPT_TEST, "=N[:N...][,FOLDER]",
     "write the console's memory at frame N (at each of the frames: NAME-N.bin)", 0, 0},
    {"emeralds", OPT_NUMBER, OPT_TEST, "=N", "a new game starts with N gems (0 to 7)", 0, 7},
    {"exit-to-title-at", OPT_NUMBER, OPT_TEST, "=N", "ask for an exit to the title at frame N", 1,
     NO_LIMIT},
    {"fast", OPT_FLAG, OPT_MORE, "", "frames are not paced: the game runs as fast as it can", 0, 0},
    {"frame-hash", OPT_TEXT, OPT_TEST, "=FILE", "one hash line per drawn frame", 0, 0},
    {"frame-hash-alpha", OPT_TEXT, OPT_TEST, "=A",
     "also hash the in-between picture at fraction A (0 to 1)", 0, 0},
    {"frame-hash-late", OPT_FLAG, OPT_TEST, "", "take that in-between hash at the next frame", 0,
     0},
    {"frames", OPT_NUMBER, OPT_TEST, "=N", "quit at frame N, before it is drawn (N-1 are drawn)", 1,
     NO_LIMIT},
    {"gl-pot", OPT_TEXT, OPT_MORE, "[=0|1]", "textures of power-of-two sizes off or on", 0, 0},
    {"gl-soft", OPT_FLAG, OPT_MORE, "", "ask for an OpenGL context without hardware acceleration",
     0, 0},
    {"headless", OPT_FLAG, OPT_TEST, "",
     "no window, controllers, audio (unless --audio) or settings file", 0, 0},
    {"help", OPT_FLAG, OPT_PLAY, "[=all]", "this text; with =all every option", 0, 0},
    {"input", OPT_TEXT, OPT_TEST, "=FILE",
     "pad buttons from \"frame mask\" lines (mask in hexadecimal)", 0, 0},
    {"interp-shots", OPT_TEXT, OPT_TEST, "=N,FOLDER", "pictures of frame N's in-between steps", 0,
     0},
    {"late-finish", OPT_TEXT, OPT_MORE, "=0|1|2",
     "when the end of a buffer swap is waited for (default 1)", 0, 0},
    {"menu-loop", OPT_TEXT, OPT_TEST, "=A,B",
     "the title menu's music loops from second A to second B", 0, 0},
    {"menu-music-at", OPT_TEXT, OPT_TEST, "=S", "the title menu's music starts at second S", 0, 0},
    {"mute", OPT_FLAG, OPT_PLAY, "", "open no audio device", 0, 0},
    {"no-shaders", OPT_FLAG, OPT_MORE, "", "draw without the screen filters' shaders", 0, 0},
    {"no-spe-split", OPT_FLAG, OPT_TEST, "", "the sprite chip's list is drawn as one job", 0, 0},
    {"no-wide-objects", OPT_FLAG, OPT_TEST, "",
     "objects in the widescreen margins are not run or drawn", 0, 0},
    {"overlay", OPT_TEXT, OPT_PLAY, "=N|input",
     "open the SETTINGS overlay at start, on item N (1 to 43)", 0, 0},
    {"pel-dump", OPT_TEXT, OPT_TEST, "=N[,FOLDER]",
     "write the Pelmora look's video and colour memory at frame N", 0, 0},
    {"pel-log", OPT_TEXT, OPT_TEST, "[=1|2]", "log the Pelmora music and uploads (2: more)", 0, 0},
    {"pel-seq", OPT_TEXT, OPT_TEST, "=0", "0: the Pelmora cutscenes are not played", 0, 0},
    {"pelmora_audio", OPT_SWITCH, OPT_PLAY, "=on|off",
     "the Pelmora music and sound effects for this run", 0, 0},
    {"pelmora_rom", OPT_TEXT, OPT_PLAY, "=FILE",
     "the Pelmora cartridge image (else assets/velko3d-pel.pm)", 0, 0},
    {"pelmora_unverified", OPT_FLAG, OPT_TEST, "",
     "accept a cartridge image that is not the supported release, with a warning", 0, 0},
    {"pelseq-dump", OPT_TEXT, OPT_TEST, "=FILE", "write the Pelmora cutscenes' pictures", 0, 0},
    {"pelss-dump", OPT_TEXT, OPT_TEST, "=FILE", "write the Pelmora special stage's pictures", 0, 0},
    {"pelss-dumpram", OPT_TEXT, OPT_TEST, "=FILE",
     "write the Pelmora special stage's memory each frame", 0, 0},
    {"pelss-lives", OPT_TEXT, OPT_TEST, "=N", "the lives in the Pelmora special stage (0 to 9)", 0,
     0},
    {"pelss-rings", OPT_TEXT, OPT_TEST, "=N", "rings at the Pelmora special stage's start", 0, 0},
    {"pokes", OPT_TEXT, OPT_TEST, "=F,ADDR,VALUE[,BYTES];...",
     "write values into the console's memory at given frames", 0, 0},
    {"pop-log", OPT_FLAG, OPT_TEST, "", "log sprites that appear or vanish in the margins", 0, 0},
    {"region", OPT_TEXT, OPT_PLAY, "=us|eu|jp", "which release to look for first", 0, 0},
    {"reprise", OPT_FLAG, OPT_PLAY, "", "new games follow the extended edition's rules (REPRISE)",
     0, 0},
    {"rgb565", OPT_TEXT, OPT_MORE, "[=0|1]", "16-bit pictures on OpenGL 1.2 to 1.x off or on", 0,
     0},
    {"rings", OPT_NUMBER, OPT_TEST, "=N", "every act starts with N rings (1 to 999)", 1, 999},
    {"savedir", OPT_TEXT, OPT_PLAY, "=FOLDER",
     "keep settings.cfg and the save slots in that folder", 0, 0},
    {"shot-every", OPT_NUMBER, OPT_TEST, "=N", "with --shots: every N frames (default 60)", 1,
     NO_LIMIT},
    {"shot-output", OPT_FLAG, OPT_TEST, "", "with --shots: capture the window, filters and all", 0,
     0},
    {"shots", OPT_TEXT, OPT_TEST, "=FOLDER", "write screenshots (BMP) there", 0, 0},
    {"smooth", OPT_SWITCH, OPT_PLAY, "=on|off", "on: the bilinear screen filter for this run", 0,
     0},
    {"special-at", OPT_TEXT, OPT_TEST, "=N[,KIND]", "ask for a special stage at frame N", 0, 0},
    {"ss-trace", OPT_FLAG, OPT_TEST, "", "trace lines of the special stage's course and goal", 0,
     0},
    {"stats", OPT_FLAG, OPT_MORE, "", "a line of frame and picture figures every 5 seconds", 0, 0},
    {"test-pattern", OPT_FLAG, OPT_MORE, "",
     "show a test picture through every screen filter, then end", 0, 0},
    {"test-pattern-frames", OPT_NUMBER, OPT_TEST, "=N", "frames of each filter (default 90)", 1,
     NO_LIMIT},
    {"test-pattern-shots", OPT_TEXT, OPT_TEST, "=FOLDER", "a screenshot of each filter", 0, 0},
    {"threads", OPT_NUMBER, OPT_MORE, "=N",
     "drawing and disc read-ahead threads, 1: main thread only (default: cores)", 1, NO_LIMIT,
     "taken as 1"},
    {"threads-cycle", OPT_TEXT, OPT_TEST, "=N[:N...][,F]",
     "drawing threads N (1 to 16) in turn, each for F frames (default 1)", 0, 0},
    {"touch-dpi", OPT_TEXT, OPT_MORE, "=D", "the display's dots per inch, for the touch controls",
     0, 0},
    {"version", OPT_FLAG, OPT_PLAY, "", "print the version", 0, 0},
    {"watchdog", OPT_TEXT, OPT_MORE, "[=abort]",
     "end a run whose frames stop for 4 s (status 3, or abort())", 0, 0},
    {"wav", OPT_TEXT, OPT_TEST, "=FILE", "with --headless: write the mixed sound to a WAV file", 0,
     0},
    {"windowed", OPT_SWITCH, OPT_PLAY, "=on|off", "full screen off for this run", 0, 0},
};

constexpr bool sorted_names(void) {
    for (size_t i = 1; i < sizeof k_options / sizeof k_options[0]; i++) {
        const char *a = k_options[i - 1].name, *b = k_options[i].name;
        while (*a && *a == *b) a++, b++;
        if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b)) return false;
    }
    return true;
}
static_assert(sorted_names(), "k_options is sorted by name, each name once");

constexpr bool every_option_helped(void) {
    for (const opt_def &d : k_options) {
        if (!d.help || !d.help[0] || !d.value) return false;
        if (d.kind == OPT_NUMBER && d.lo > d.hi) return false;
    }
    return true;
}
static_assert(every_option_helped(), "every option has its line of --help (and a range)");

// The text options whose values are a choice: a number in a range and words (any case), what
// the messages call them, and what a value outside them is taken as.
struct opt_choice {
    const char *name;
    int lo, hi;          // the numbers taken (lo > hi: none)
    const char *words;   // the words taken, each followed by '|'
    const char *shown;   // the values in a message
    const char *outside; // what a value outside is taken as
};
constexpr opt_choice k_choices[] = {
    {"overlay", 1, 43, "input|", "1 to 43 or input", "the overlay opens on its first page"},
    {"region", 1, 0, "us|usa|eu|europe|jp|japan|", "us, eu or jp",
     "the first release found is played"},
};

// The options a run cannot go on without, once asked for: an output of a test. (A headless
// run's frame count is another, checked with the frame count's other mistakes.)
const char *const k_needed[] = {"frame-hash", "wav"};

// Binding names beyond the controls' own: the aliases of jump and coil rush, the extra controls
// and the retired ones (which controls still reads, to say they are no longer used).
const char *const k_binding_extra[] = {"a", "b", "x", "y", "z", "c", "l", "r"};

const char *s_bare_disc;

const opt_def *find_option(const char *name) {
    for (const opt_def &d : k_options)
        if (std::strcmp(d.name, name) == 0) return &d;
    return nullptr;
}

int binding_known(const char *name) {
    if (std::strncmp(name, "key_", 4) != 0 && std::strncmp(name, "pad_", 4) != 0) return 0;
    const char *rest = name + 4;
    for (int c = 0; c < CTL_COUNT; c++)
        if (std::strcmp(ctl_def_of(c)->key, rest) == 0) return 1;
    for (const char *e : k_binding_extra)
        if (std::strcmp(e, rest) == 0) return 1;
    return 0;
}

int setting_known(const char *name) {
    for (int k = 0; k < SETTINGS_ALL_KEYS; k++)
        if (std::strcmp(settings_key_name(k), name) == 0) return 1;
    return 0;
}

int truth_word(const char *v) {
    s32 ignored;
    return parse_bool(v, &ignored);
}

// The name with every '-' and '_' made the same separator, when that spelling is known
// (written to out); else 0.
int other_spelling(const char *name, char *out, size_t size) {
    size_t n = std::strlen(name);
    if (n + 1 > size) return 0;
    static const char k_seps[2] = {'-', '_'};
    for (char sep : k_seps) {
        for (size_t i = 0; i <= n; i++) out[i] = name[i] == '-' || name[i] == '_' ? sep : name[i];
        if (std::strcmp(out, name) != 0 && options_name_known(out)) return 1;
    }
    return 0;
}

const opt_choice *find_choice(const char *name) {
    for (const opt_choice &c : k_choices)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// 1 when value is one of the choice's numbers or words.
int choice_takes(const opt_choice *c, const char *value) {
    if (options_is_number(value)) {
        const long long v = std::strtoll(value, nullptr, 10);
        return v >= c->lo && v <= c->hi;
    }
    const size_t n = std::strlen(value);
    for (const char *w = c->words; *w;) {
        const char *bar = std::strchr(w, '|');
        const size_t len = static_cast<size_t>(bar - w);
        if (len == n && SDL_strncasecmp(w, value, n) == 0) return 1;
        w = bar + 1;
    }
    return 0;
}

// A number's value (a decimal number already) within the option's range.
int in_range(const opt_def *d, const char *value) {
    const long long v = std::strtoll(value, nullptr, 10);
    return v >= d->lo && v <= d->hi;
}

// The range as the warnings say it: "1 to 22", "1 or more", after a lead.
void range_text(const opt_def *d, const char *lead, char *out, size_t size) {
    if (d->hi == NO_LIMIT)
        std::snprintf(out, size, "%s%d or more", lead, d->lo);
    else
        std::snprintf(out, size, "%s%d to %d", lead, d->lo, d->hi);
}

// One checked option, from the command line (where_file null) or from the options file
// (where_file "FILE line N: "). Returns 1 when it was warned about.
int check_one(const char *where_file, const char *name, const char *value) {
    const int where_cmd = where_file == nullptr;
    char right[CFG_KEY_MAX + 64];
    if (!options_name_known(name)) {
        if (other_spelling(name, right, sizeof right)) {
            if (where_cmd)
                v3d_log("options: unknown option --%s (ignored): the name is --%s", name, right);
            else
                v3d_log("options: %sunknown option \"%s\" (ignored): the name is \"%s\"",
                        where_file, name, right);
        } else if (where_cmd) {
            v3d_log("options: unknown option --%s (ignored)", name);
        } else {
            v3d_log("options: %sunknown option \"%s\" (ignored)", where_file, name);
        }
        return 1;
    }
    const opt_def *d = find_option(name);
    if (!d) return 0;
    const char *what = nullptr, *then = nullptr;
    char range[64];
    const opt_choice *choice = find_choice(name);
    if (choice && !choice_takes(choice, value)) {
        std::snprintf(range, sizeof range, "is not %s", choice->shown);
        what = range;
        then = choice->outside;
    } else if (d->kind == OPT_NUMBER && !options_is_number(value)) {
        what = "is not a number";
        then = "the default is kept";
    } else if (d->kind == OPT_NUMBER && !in_range(d, value)) {
        range_text(d, "is outside its range, ", range, sizeof range);
        what = range;
        then = d->outside ? d->outside : "the default is kept";
    } else if (d->kind == OPT_SWITCH && !truth_word(value)) {
        what = "is not on or off";
        then = "ignored";
    } else if (d->kind == OPT_FLAG && !truth_word(value)) {
        what = "is not on or off";
        then = "taken as on";
    }
    if (!what) return 0;
    if (where_cmd)
        v3d_log("options: --%s=%s %s (%s)", name, value, what, then);
    else
        v3d_log("options: %s%s = %s %s (%s)", where_file, name, value, what, then);
    return 1;
}

// 1 when the command line gives the option bare, as the only form of it there.
int given_bare(const char *name) {
    const size_t n = std::strlen(name);
    int bare = 0;
    for (int i = 1; i < options_arg_count(); i++) {
        const char *a = options_arg(i);
        if (!a || a[0] != '-' || a[1] != '-' || std::strncmp(a + 2, name, n) != 0) continue;
        if (a[2 + n] == '=') return 0;
        bare |= a[2 + n] == 0;
    }
    return bare;
}

// 1 when the option is one a run cannot go without, the command line gives it bare and the
// options file gives it no value either.
int needed_bare(const char *name) {
    int needed = std::strcmp(name, "frames") == 0 && platform_arg("headless");
    for (const char *n : k_needed) needed |= std::strcmp(n, name) == 0;
    return needed && given_bare(name) && !platform_arg(name);
}

// How a bare option's value is given, for its message: "a number, 1 to 10", "one of us, eu or
// jp", "as in --savedir=FOLDER".
const char *value_hint(const char *name, char *out, size_t size) {
    char values[160];
    const opt_def *d = find_option(name);
    if (options_values_text(name, values, sizeof values)[0]) {
        const char *settings_values = options_setting_values(name);
        const int number =
            (d && d->kind == OPT_NUMBER) || (settings_values && std::strstr(settings_values, ".."));
        std::snprintf(out, size, "%s%s", number ? "a number, " : "one of ", values);
        return out;
    }
    const char *form = d && d->value[0] == '=' ? d->value : "=VALUE";
    if (!d && (std::strncmp(name, "key_", 4) == 0)) form = "=KEY";
    if (!d && (std::strncmp(name, "pad_", 4) == 0)) form = "=INPUT";
    std::snprintf(out, size, "as in --%s%s", name, form);
    return out;
}

// The name part of a command-line argument after its two dashes, cut at '='.
void arg_name(const char *a, char *out, size_t size) {
    const char *eq = std::strchr(a, '=');
    size_t n = eq ? size_t(eq - a) : std::strlen(a);
    if (n >= size) n = size - 1;
    std::memcpy(out, a, n);
    out[n] = 0;
}

} // namespace

int options_name_known(const char *name) {
    if (!name || !name[0]) return 0;
    return find_option(name) || setting_known(name) || binding_known(name);
}

int options_check(void) {
    int warnings = 0;
    s_bare_disc = nullptr;
    const char *disc = platform_arg("disc");
    const int argc = options_arg_count();
    for (int i = 1; i < argc; i++) {
        const char *a = options_arg(i);
        if (!a) continue;
        if (a[0] != '-') {
            if (!disc && !s_bare_disc) {
                s_bare_disc = a;
                v3d_log("options: %s is taken as the disc image (--disc=%s)", a, a);
            } else {
                v3d_log("options: \"%s\" is not an option (ignored): give the disc image as "
                        "--disc=PATH, and options as --name or --name=value",
                        a);
                warnings++;
            }
            continue;
        }
        if (a[1] != '-' || !a[2] || a[2] == '=') {
            v3d_log("options: \"%s\" is not an option (ignored): options begin with two dashes, "
                    "as in --name or --name=value",
                    a);
            warnings++;
            continue;
        }
        char name[CFG_KEY_MAX + 64];
        arg_name(a + 2, name, sizeof name);
        // Once for each name: a later argument of the same name was checked with the first.
        int seen = 0;
        for (int j = 1; j < i && !seen; j++) {
            char other[sizeof name];
            const char *b = options_arg(j);
            if (!b || b[0] != '-' || b[1] != '-') continue;
            arg_name(b + 2, other, sizeof other);
            seen = std::strcmp(other, name) == 0;
        }
        if (seen) continue;
        const char *eq = std::strchr(a + 2, '=');
        if (!eq && options_needs_value(name)) {
            // Those a run cannot go without are named by options_bare_ok, which stops it.
            if (!needed_bare(name)) {
                char how[CFG_KEY_MAX + 128];
                v3d_log("options: --%s needs a value, %s (ignored)", name,
                        value_hint(name, how, sizeof how));
            }
            warnings++;
            continue;
        }
        warnings += check_one(nullptr, name, eq ? eq + 1 : "1");
    }

    const cfg_store *store = options_store();
    for (int i = 0; i < store->count; i++) {
        const cfg_entry *e = &store->entry[i];
        int seen = 0;
        for (int j = 0; j < i && !seen; j++) seen = std::strcmp(store->entry[j].key, e->key) == 0;
        if (seen) continue;
        char where[CFG_KEY_MAX + 512];
        std::snprintf(where, sizeof where, "%s line %d: ", options_file_name(), e->line);
        warnings += check_one(where, e->key, e->value);
    }
    return warnings;
}

int options_needs_value(const char *name) {
    if (!name || !name[0]) return 0;
    const opt_def *d = find_option(name);
    if (d) return d->kind == OPT_NUMBER || (d->kind == OPT_TEXT && d->value[0] != '[');
    if (binding_known(name)) return 1;
    if (!setting_known(name)) return 0;
    const char *values = options_setting_values(name);
    return !values || std::strcmp(values, "on|off") != 0;
}

int options_bare_ok(void) {
    int ok = 1;
    const char *const names[] = {k_needed[0], k_needed[1], "frames"};
    static_assert(sizeof k_needed / sizeof k_needed[0] == 2, "every needed option is checked");
    for (const char *name : names) {
        if (!needed_bare(name)) continue;
        char how[CFG_KEY_MAX + 128];
        v3d_log("error: --%s needs a value, %s: the run stops", name,
                value_hint(name, how, sizeof how));
        ok = 0;
    }
    return ok;
}

const char *options_values_text(const char *name, char *out, size_t size) {
    if (!out || size == 0) return out;
    out[0] = 0;
    if (!name) return out;
    const opt_choice *c = find_choice(name);
    if (c) {
        std::snprintf(out, size, "%s", c->shown);
        return out;
    }
    const opt_def *d = find_option(name);
    if (d && d->kind == OPT_NUMBER) {
        range_text(d, "", out, size);
        return out;
    }
    if (d) return out;
    const char *values = options_setting_values(name);
    if (!values && std::strncmp(name, "music_", 6) == 0 && setting_known(name))
        values = "unset|pelmora|korvix";
    if (!values) return out;
    // "1..10" is a range; "a|b|c" is "a, b or c".
    const char *dots = std::strstr(values, "..");
    if (dots) {
        std::snprintf(out, size, "%.*s to %s", static_cast<int>(dots - values), values, dots + 2);
        return out;
    }
    size_t o = 0;
    for (const char *w = values; *w && o + 1 < size;) {
        const char *bar = std::strchr(w, '|');
        const size_t len = bar ? static_cast<size_t>(bar - w) : std::strlen(w);
        const char *sep = w == values ? "" : bar ? ", " : " or ";
        const int k = std::snprintf(out + o, size - o, "%s%.*s", sep, static_cast<int>(len), w);
        if (k < 0) break;
        o += static_cast<size_t>(k);
        if (o >= size) {
            o = size - 1;
            break;
        }
        w = bar ? bar + 1 : w + len;
    }
    return out;
}

const char *options_bare_disc(void) {
    return s_bare_disc;
}

int options_int(const char *name, int fallback) {
    const char *v = platform_arg(name);
    if (!v || !options_is_number(v)) return fallback;
    const opt_def *d = find_option(name);
    if (d && d->kind == OPT_NUMBER && !in_range(d, v)) return fallback;
    return platform_arg_int(name, fallback);
}

int options_headless_frames_ok(void) {
    const opt_def *d = find_option("frames");
    const char *v = platform_arg("frames");
    if (!d || !v || (options_is_number(v) && in_range(d, v))) return 1;
    char where[CFG_KEY_MAX + 512];
    if (cmdline_arg("frames")) {
        std::snprintf(where, sizeof where, "--frames=%s", v);
    } else {
        const cfg_store *store = options_store();
        int line = 0;
        for (int i = 0; i < store->count && !line; i++)
            if (std::strcmp(store->entry[i].key, "frames") == 0) line = store->entry[i].line;
        std::snprintf(where, sizeof where, "%s line %d: frames = %s", options_file_name(), line, v);
    }
    // The value comes from the user's file or command line: the log shows its control bytes
    // escaped.
    v3d_log("error: %s is not a frame count of at least 1; a headless run ends only at its frame "
            "count",
            where);
    return 0;
}

// --- The answer to --help -----------------------------------------------------------------

namespace {

// The settings keys' lines, in key-number order; the values shown are words each key accepts.
struct setting_help {
    const char *key;
    const char *values;
    const char *help;
};
constexpr setting_help k_setting_help[SETTINGS_KEYS] = {
    {"filter", "none|clean|bilinear|crt|crt-flat", "the screen filter (default clean)"},
    {"aspect", "4:3|16:9|16:10", "the picture's shape; the wide ones show more at the sides"},
    {"fullscreen", "on|off", "full screen (F11 or Alt+Enter switch it in play)"},
    {"scale", "1..10", "the window's size: 240 x N lines (default 3)"},
    {"vsync", "on|off", "wait for the display's refresh before each picture"},
    {"fps", "60|120|unlimited",
     "pictures a second; above 60, the extra ones are made between frames"},
    {"ss_unlocked", "on|off", "those extra pictures in the special stage too"},
    {"true_alpha", "on|off", "real see-through in place of the game's dot pattern (experimental)"},
    {"music_volume", "0..10", "the music's volume (default 10)"},
    {"sfx_volume", "0..10", "the sound effects' volume (default 10)"},
    {"audio_channels", "stereo|mono", "two channels or one"},
    {"homing_always", "on|off", "the homing attack with any shield or none"},
    {"homing_improved", "on|off", "the improved homing attack"},
    {"pelmora_graphics", "on|off", "the Pelmora version's look (needs its cartridge image)"},
    {"pelmora_music", "on|off", "the Pelmora version's music"},
    {"pelmora_sfx", "on|off", "the Pelmora version's sound effects"},
    {"pelmora_audio_filter", "on|off", "the Pelmora sound's low-pass filter (default on)"},
    {"touch_controls", "on|off", "the touch controls on the screen"},
};

constexpr int HELP_COLUMN = 24; // where the explanation of an option begins

void help_line(FILE *f, const char *name, const char *value, const char *help) {
    char left[96];
    std::snprintf(left, sizeof left, "  --%s%s", name, value);
    if (static_cast<int>(std::strlen(left)) + 2 > HELP_COLUMN)
        std::fprintf(f, "%s\n%*s%s\n", left, HELP_COLUMN, "", help);
    else
        std::fprintf(f, "%-*s%s\n", HELP_COLUMN, left, help);
}

void help_group(FILE *f, opt_group g, const char *heading) {
    std::fprintf(f, "\n%s\n", heading);
    for (const opt_def &d : k_options)
        if (d.group == g) help_line(f, d.name, d.value, d.help);
}

} // namespace

void options_help(FILE *f, int all) {
    help_group(f, OPT_PLAY, "Options for playing:");
    help_group(f, OPT_MORE, "Display, drivers and pacing:");
    std::fprintf(f, "\nSettings for one run (the SETTINGS overlay changes them and keeps them in "
                    "settings.cfg):\n");
    for (int k = 0; k < SETTINGS_KEYS; k++) {
        char value[64];
        std::snprintf(value, sizeof value, "=%s", k_setting_help[k].values);
        help_line(f, k_setting_help[k].key, value, k_setting_help[k].help);
    }
    help_line(f, "music_PIECE", "=unset|pelmora|korvix",
              "one piece's music from that version (the pieces: --help=all)");
    if (!all) {
        std::fprintf(f, "\nbrisvane --help=all lists the control bindings and the options of "
                        "tests and diagnosis too.\n");
        return;
    }
    std::fprintf(f, "\nMusic pieces:");
    for (int i = 0; i < MUSIC_PIECES; i++)
        std::fprintf(f, "%s%s", i % 6 ? " " : "\n  ", platform_music_key(i));
    std::fprintf(f, "\n\nControls (the SETTINGS overlay's INPUT page binds them too):\n");
    help_line(f, "key_CONTROL", "=KEY", "a keyboard key by its name (Z, Return, F1) or 0xCODE");
    help_line(f, "pad_CONTROL", "=INPUT[+INPUT]",
              "a controller input (a, b, dpup, leftx-, lefttrigger ...), or two");
    std::fprintf(f, "The controls:");
    for (int c = 0; c < CTL_COUNT; c++)
        std::fprintf(f, "%s%s", c % 6 ? " " : "\n  ", ctl_def_of(c)->key);
    std::fprintf(f, "\n  and x, y, z: the console pad's X, Y and Z buttons\n");
    help_group(f, OPT_TEST, "Options of tests and diagnosis:");
}

int options_count(void) {
    return static_cast<int>(sizeof k_options / sizeof k_options[0]);
}

const char *options_name(int i) {
    return i >= 0 && i < options_count() ? k_options[i].name : nullptr;
}

const char *options_setting_values(const char *key) {
    for (const setting_help &h : k_setting_help)
        if (key && std::strcmp(h.key, key) == 0) return h.values;
    return nullptr;
}
