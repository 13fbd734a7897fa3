// Start-up's check of the options: every name some part of the program reads, and the
// warnings for names nothing reads, values of the wrong kind and arguments that are not options.
#include "host/options.h"

#include "host/controls.h"
#include "host/log.h"
#include "host/settings.h"

#include <cstdio>
#include <cstring>

namespace {

enum opt_kind {
    OPT_TEXT,   // any text (a path, a word, a list)
    OPT_NUMBER, // a decimal number, read with platform_arg_int
    OPT_FLAG,   // on when given with any value but off (read with platform_arg)
    OPT_SWITCH, // a settings switch: on or off, anything else is ignored
};

struct opt_def {
    const char *name;
    opt_kind kind;
};

// Every option of the program, sorted by name (the settings keys and the control bindings are
// known through their own modules). Options of parts still to come are known already, as text
// (their values are not checked), so that naming one is never called a mistake.
constexpr opt_def k_options[] = {
    {"act", OPT_NUMBER},
    {"aspect-cycle", OPT_NUMBER},
    {"audio", OPT_FLAG},
    {"disc", OPT_TEXT},
    {"dumpram", OPT_TEXT},
    {"emeralds", OPT_NUMBER},
    {"exit-to-title-at", OPT_NUMBER},
    {"fast", OPT_FLAG},
    {"frame-hash", OPT_TEXT},
    {"frame-hash-alpha", OPT_TEXT},
    {"frame-hash-late", OPT_FLAG},
    {"frames", OPT_NUMBER},
    {"gl-pot", OPT_TEXT},
    {"gl-soft", OPT_FLAG},
    {"headless", OPT_FLAG},
    {"help", OPT_FLAG},
    {"input", OPT_TEXT},
    {"interp-shots", OPT_TEXT},
    {"late-finish", OPT_TEXT},
    {"menu-loop", OPT_TEXT},
    {"menu-music-at", OPT_TEXT},
    {"mute", OPT_FLAG},
    {"no-shaders", OPT_FLAG},
    {"no-spe-split", OPT_FLAG},
    {"no-wide-objects", OPT_TEXT},
    {"overlay", OPT_TEXT},
    {"pel-dump", OPT_TEXT},
    {"pel-log", OPT_TEXT},
    {"pel-seq", OPT_TEXT},
    {"pelmora_audio", OPT_SWITCH},
    {"pelmora_rom", OPT_TEXT},
    {"pelseq-dump", OPT_TEXT},
    {"pelss-dump", OPT_TEXT},
    {"pelss-dumpram", OPT_TEXT},
    {"pelss-lives", OPT_TEXT},
    {"pelss-rings", OPT_TEXT},
    {"pokes", OPT_TEXT},
    {"pop-log", OPT_FLAG},
    {"region", OPT_TEXT},
    {"reprise", OPT_TEXT},
    {"rgb565", OPT_TEXT},
    {"rings", OPT_TEXT},
    {"savedir", OPT_TEXT},
    {"shot-every", OPT_NUMBER},
    {"shot-output", OPT_FLAG},
    {"shots", OPT_TEXT},
    {"smooth", OPT_SWITCH},
    {"special-at", OPT_TEXT},
    {"ss-trace", OPT_TEXT},
    {"stats", OPT_FLAG},
    {"test-pattern", OPT_FLAG},
    {"test-pattern-frames", OPT_NUMBER},
    {"test-pattern-shots", OPT_TEXT},
    {"threads", OPT_NUMBER},
    {"touch-dpi", OPT_TEXT},
    {"version", OPT_FLAG},
    {"watchdog", OPT_TEXT},
    {"wav", OPT_TEXT},
    {"windowed", OPT_SWITCH},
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
    if (d->kind == OPT_NUMBER && !options_is_number(value)) {
        what = "is not a number";
        then = "the default is kept";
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

const char *options_bare_disc(void) {
    return s_bare_disc;
}
