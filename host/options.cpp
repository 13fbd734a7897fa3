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

// What one line gave.
enum line_result {
    LINE_ENTRY, // an entry (new or a held key's)
    LINE_NONE,  // blank, or a comment only
    LINE_BARE,  // text without '=', or with nothing before it
    LINE_FULL,  // a new key that found no room
};

// Parses one line into the store, with the file's line number. A key keeps at most two
// entries, its first and its last value (the options lookup takes the first, the settings and
// bindings the last): a key seen twice already takes the new value in its second entry. The
// text of a line without '=' is left trimmed in line.
line_result add_line(cfg_store *store, char *line, int number, char **bare) {
    char *hash = std::strchr(line, '#');
    if (hash) *hash = 0;
    char *eq = std::strchr(line, '=');
    if (!eq) {
        *bare = trim(line);
        return **bare ? LINE_BARE : LINE_NONE;
    }
    *eq = 0;
    char *key = trim(line);
    char *value = trim(eq + 1);
    *bare = key;
    if (!*key) return LINE_BARE;
    char cut[CFG_KEY_MAX + 1];
    std::snprintf(cut, sizeof cut, "%.*s", CFG_KEY_MAX, key);
    trim(cut); // a key cut after a blank is trimmed again, as the same key read back would be
    if (!*cut) return LINE_NONE; // a key of only line-end bytes in its first characters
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
        if (store->count >= CFG_ENTRIES_MAX) return LINE_FULL;
        e = &store->entry[store->count++];
        std::snprintf(e->key, sizeof e->key, "%s", cut);
    }
    std::snprintf(e->value, sizeof e->value, "%.*s", CFG_VALUE_MAX, value);
    trim(e->value); // a value cut after a blank reads back trimmed: keep it so from the start
    e->line = number;
    return LINE_ENTRY;
}

// 1 when the line's bytes hold a NUL or a control byte other than tab (a carriage return
// before the line feed is the line's end, not its text).
int holds_control(const u8 *p, size_t n) {
    if (n > 0 && p[n - 1] == '\r') n--;
    for (size_t i = 0; i < n; i++)
        if ((p[i] < 0x20 && p[i] != '\t') || p[i] == 0x7F) return 1;
    return 0;
}

void count(int *n, int *first, int line) {
    if ((*n)++ == 0) *first = line;
}

// One line of the options file without '=': a name alone is not taken as a flag, as a
// command-line "--name" would be; it is named with the form that is.
void warn_bare(int line, const char *text, void *user) {
    const char *file = static_cast<const char *>(user);
    char shown[72];
    std::snprintf(shown, sizeof shown, "%.60s%s", text, std::strlen(text) > 60 ? "..." : "");
    const char *name = text[0] == '-' && text[1] == '-' ? text + 2 : text;
    if (options_name_known(name))
        v3d_log("options: %s line %d: \"%s\" has no value (ignored): in this file it is "
                "written \"%s = 1\" (or \"%s = VALUE\")",
                file, line, shown, name, name);
    else
        v3d_log("options: %s line %d: \"%s\" is not a \"name = value\" line (ignored)", file, line,
                shown);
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
        // An option that takes a value, given without one, is not given (start-up's check
        // names it): "--savedir" alone would otherwise be a folder named "1".
        if (*rest == 0 && !options_needs_value(name)) return "1";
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

int load_config_report(cfg_store *store, const char *path, cfg_read_report *report) {
    cfg_read_report local{};
    cfg_read_report *r = report ? report : &local;
    void (*on_bare)(int, const char *, void *) = r->on_bare;
    void *user = r->user;
    *r = cfg_read_report{};
    r->on_bare = on_bare;
    r->user = user;
    // Unlike the console, only a regular file within the limit is read: a device or a pipe
    // would feed the reader without end, and a file of millions of lines would stall start-up.
    size_t len = 0;
    u8 *text = file_load_regular(path, CFG_FILE_BYTES_MAX, &len, &r->check);
    if (!text) return r->check.kind == FILE_KIND_MISSING ? 0 : -1;
    // Unlike the console, a line is one line however long: what passes CFG_READ_MAX characters
    // is dropped, so the tail of a long comment never becomes an entry of its own.
    char line[CFG_READ_MAX + 1];
    int number = 0;
    size_t pos = 0;
    for (;;) {
        const size_t start = pos;
        const long n =
            file_text_line(reinterpret_cast<const char *>(text), len, &pos, line, sizeof line);
        if (n < 0) break;
        number++;
        if (holds_control(text + start, static_cast<size_t>(n)))
            count(&r->unreadable, &r->unreadable_first, number);
        if (n > CFG_READ_MAX) count(&r->long_lines, &r->long_first, number);
        char *bare = nullptr;
        const line_result got = add_line(store, line, number, &bare);
        if (got == LINE_FULL) r->dropped++;
        if (got == LINE_BARE) {
            count(&r->bare, &r->bare_first, number);
            if (r->on_bare) r->on_bare(number, bare, r->user);
        }
    }
    std::free(text);
    if (r->dropped)
        v3d_log("%s: more than %d keys; %d %s ignored", path, CFG_ENTRIES_MAX, r->dropped,
                r->dropped == 1 ? "line is" : "lines are");
    return 1;
}

int load_config_file(cfg_store *store, const char *path) {
    return load_config_report(store, path, nullptr) == 1;
}

namespace {

// Reads one options file into the store, naming it when it is there and is not read, and
// every line that holds no option; 1 when it was read.
int load_options_file(const char *path) {
    cfg_read_report r{};
    r.on_bare = warn_bare;
    r.user = const_cast<char *>(path);
    const int got = load_config_report(&s_cfg, path, &r);
    if (got < 0) {
        char why[160];
        v3d_log("options: %s %s; it is not read", path, file_check_text(&r.check, why, sizeof why));
    }
    if (got <= 0) return 0;
    if (r.unreadable)
        v3d_log("options: %s: %d %s bytes that are not text (line %d first); a NUL byte ends "
                "what is read of its line",
                path, r.unreadable, r.unreadable == 1 ? "line holds" : "lines hold",
                r.unreadable_first);
    if (r.long_lines)
        v3d_log("options: %s: %d %s longer than %d characters (line %d first); the rest of each "
                "is not read",
                path, r.long_lines, r.long_lines == 1 ? "line is" : "lines are", CFG_READ_MAX,
                r.long_first);
    return 1;
}

} // namespace

int load_config_named(const char *name) {
    char *base = SDL_GetBasePath();
    if (base) {
        char path[4096];
        int n = std::snprintf(path, sizeof path, "%s%s", base, name);
        SDL_free(base);
        if (n > 0 && static_cast<size_t>(n) < sizeof path && load_options_file(path)) return 1;
    }
    return load_options_file(name);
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
