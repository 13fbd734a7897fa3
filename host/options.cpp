// Options from the command line and the options file, and the file store they share.
#include "host/options.h"

#include "host/file.h"
#include "host/log.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *CFG_NAME = "brisvane.cfg";
constexpr const char *CFG_OLD_NAME = "velko3d.cfg"; // the name before the port was Brisvane

int s_argc;
char **s_argv;
cfg_store s_cfg;
const char *s_cfg_name = CFG_NAME;

int is_blank(char c) {
    return c == ' ' || c == '\t';
}
int is_trailing(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims s in place: leading spaces and tabs, trailing spaces, tabs, CR and LF.
char *trim(char *s) {
    while (is_blank(*s)) s++;
    size_t n = std::strlen(s);
    while (n > 0 && is_trailing(s[n - 1])) n--;
    s[n] = 0;
    return s;
}

int same_word_nocase(const char *a, const char *b) {
    return SDL_strcasecmp(a, b) == 0;
}

// The file values that mean "not given".
int is_off_value(const char *v) {
    return std::strcmp(v, "0") == 0 || same_word_nocase(v, "no") || same_word_nocase(v, "off") ||
           same_word_nocase(v, "false");
}

// Parses one line into the store, with the file's line number. A key keeps at most two
// entries, its first and its last value (the options lookup takes the first, the settings and
// bindings the last): a key seen twice already takes the new value in its second entry. 0 when
// the line is a new key that finds no room, else 1.
int add_line(cfg_store *store, char *line, int number) {
    char *hash = std::strchr(line, '#');
    if (hash) *hash = 0;
    char *eq = std::strchr(line, '=');
    if (!eq) return 1;
    *eq = 0;
    char *key = trim(line);
    char *value = trim(eq + 1);
    if (!*key) return 1;
    char cut[CFG_KEY_MAX + 1];
    std::snprintf(cut, sizeof cut, "%.*s", CFG_KEY_MAX, key);
    trim(cut); // a key cut after a blank is trimmed again, as the same key read back would be
    if (!*cut) return 1; // a key of only line-end bytes in its first characters is no key
    // Unlike the console, repeated lines do not take an entry each: a file of many repeated
    // lines would otherwise fill the store and push the later keys out.
    cfg_entry *first = nullptr, *e = nullptr;
    for (int i = 0; i < store->count && !e; i++) {
        if (std::strcmp(store->entry[i].key, cut) != 0) continue;
        if (first)
            e = &store->entry[i];
        else
            first = &store->entry[i];
    }
    // A full store still takes a held key's latest value, in its only entry.
    if (!e && store->count >= CFG_ENTRIES_MAX) e = first;
    if (!e) {
        if (store->count >= CFG_ENTRIES_MAX) return 0;
        e = &store->entry[store->count++];
        std::snprintf(e->key, sizeof e->key, "%s", cut);
    }
    std::snprintf(e->value, sizeof e->value, "%.*s", CFG_VALUE_MAX, value);
    trim(e->value); // a value cut after a blank reads back trimmed: keep it so from the start
    e->line = number;
    return 1;
}

} // namespace

void options_set_args(int argc, char **argv) {
    s_argc = argv ? argc : 0;
    s_argv = argv;
}

int options_arg_count(void) {
    return s_argc;
}

const char *options_arg(int i) {
    return i >= 0 && i < s_argc ? s_argv[i] : nullptr;
}

const char *cmdline_arg(const char *name) {
    if (!name) return nullptr;
    size_t n = std::strlen(name);
    for (int i = 1; i < s_argc; i++) {
        const char *a = s_argv[i];
        if (!a || a[0] != '-' || a[1] != '-' || std::strncmp(a + 2, name, n) != 0) continue;
        const char *rest = a + 2 + n;
        if (*rest == '=') return rest + 1;
        if (*rest == 0) return "1";
    }
    return nullptr;
}

const char *platform_arg(const char *name) {
    const char *v = cmdline_arg(name);
    if (v) return v;
    if (!name) return nullptr;
    for (int i = 0; i < s_cfg.count; i++) {
        if (std::strcmp(s_cfg.entry[i].key, name) != 0) continue;
        return is_off_value(s_cfg.entry[i].value) ? nullptr : s_cfg.entry[i].value;
    }
    return nullptr;
}

int options_is_number(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (is_blank(*p)) p++;
    if (*p == '+' || *p == '-') p++;
    if (*p < '0' || *p > '9') return 0;
    while (*p >= '0' && *p <= '9') p++;
    while (is_trailing(*p)) p++;
    return *p == 0;
}

int platform_arg_int(const char *name, int fallback) {
    const char *v = platform_arg(name);
    // Unlike the console, a value that is not a number keeps the default instead of reading
    // as 0 ("--frames=abc" would otherwise end the run at once).
    if (!v || !options_is_number(v)) return fallback;
    long n = std::strtol(v, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

const char *get_cfg(const char *key, const cfg_store *store) {
    if (!key || !store) return nullptr;
    for (int i = store->count - 1; i >= 0; i--)
        if (std::strcmp(store->entry[i].key, key) == 0) return store->entry[i].value;
    return nullptr;
}

int load_config_file(cfg_store *store, const char *path) {
    FILE *f = file_open(path, "r");
    if (!f) return 0;
    // Unlike the console, a line is one line however long: what passes CFG_READ_MAX characters
    // is dropped, so the tail of a long comment never becomes an entry of its own.
    char line[CFG_READ_MAX + 1];
    int dropped = 0, number = 0;
    while (file_read_line(f, line, sizeof line) >= 0)
        if (!add_line(store, line, ++number)) dropped++;
    std::fclose(f);
    if (dropped)
        v3d_log("%s: more than %d keys; %d %s ignored", path, CFG_ENTRIES_MAX, dropped,
                dropped == 1 ? "line is" : "lines are");
    return 1;
}

int load_config_named(const char *name) {
    char *base = SDL_GetBasePath();
    if (base) {
        char path[4096];
        int n = std::snprintf(path, sizeof path, "%s%s", base, name);
        SDL_free(base);
        if (n > 0 && static_cast<size_t>(n) < sizeof path && load_config_file(&s_cfg, path))
            return 1;
    }
    return load_config_file(&s_cfg, name);
}

void options_load(void) {
    s_cfg_name = CFG_NAME;
    if (load_config_named(CFG_NAME)) return;
    if (load_config_named(CFG_OLD_NAME)) {
        s_cfg_name = CFG_OLD_NAME;
        v3d_log("options: %s (the name of %s before the port was named Brisvane)", CFG_OLD_NAME,
                CFG_NAME);
    }
}

const char *options_file_name(void) {
    return s_cfg_name;
}

const cfg_store *options_store(void) {
    return &s_cfg;
}

void options_reset_for_test(void) {
    s_argc = 0;
    s_argv = nullptr;
    s_cfg.count = 0;
    s_cfg_name = CFG_NAME;
}
