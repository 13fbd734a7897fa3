// Options: named knobs given on the command line or in the options file "brisvane.cfg".
#pragma once

#include "host/file.h"
#include "host/types.h"

#include <cstdio>

constexpr int CFG_ENTRIES_MAX = 96;
constexpr int CFG_KEY_MAX = 39;    // characters kept of a key
constexpr int CFG_VALUE_MAX = 399; // characters kept of a value
constexpr int CFG_READ_MAX = 511;  // characters kept of a line (the rest is dropped)

// One "key = value" line of a file, trimmed.
struct cfg_entry {
    char key[CFG_KEY_MAX + 1];
    char value[CFG_VALUE_MAX + 1];
    int line; // the file's line it was read from (1 for the first); 0 when not from a file
};

// The entries of one file, in file order.
struct cfg_store {
    cfg_entry entry[CFG_ENTRIES_MAX];
    int count;
};

// Keeps argc and argv for the lookups below (the strings must live for the whole run).
void options_set_args(int argc, char **argv);

// The number of arguments kept (argv[0] included) and argument i (null outside 0..count-1).
int options_arg_count(void);
const char *options_arg(int i);

// The value of "--name=value" or "--name" alone ("1") among argv[1..]; the first matching
// argument wins. Null when the name is not given there; "--name" alone does not count for an
// option that needs a value (options_needs_value).
const char *cmdline_arg(const char *name);

// The command line first, else the first entry of the options file with that exact key,
// where the values "0", "no", "off" and "false" (any case) count as absent. Null when absent;
// the text stays valid for the whole run.
const char *platform_arg(const char *name);

// platform_arg read as a decimal number (clamped to the int range); fallback when the option
// is absent or its value is not a number (options_check warns about those at start-up).
int platform_arg_int(const char *name, int fallback);
// 1 when text is a decimal number: blanks, an optional sign, digits and nothing else but
// trailing blanks.
int options_is_number(const char *text);

// The value of the last entry with that key, unchanged (a later line overrides an earlier
// one); null when there is none.
const char *get_cfg(const char *key, const cfg_store *store);

// The most an options or settings file may hold: far more than 96 entries of the longest
// lines with their comments. A larger file is not read at all.
constexpr u64 CFG_FILE_BYTES_MAX = 256 * 1024;

// What reading a file found besides its entries: its lines that gave no entry or only part
// of one, counted with the number of the first of each kind.
struct cfg_read_report {
    file_check check;                 // what was at the path (FILE_KIND_REGULAR when it was read)
    int bare, bare_first;             // text without '=' (or with nothing before it)
    int unreadable, unreadable_first; // a NUL byte (it ends what is read of the line) or
                                      // another control byte but tab
    int long_lines, long_first;       // longer than CFG_READ_MAX characters (the rest is dropped)
    int dropped;                      // new keys the store had no room for
    // Told about every line of text without '=', with its number and its text (trimmed, the
    // comment cut off); may be null.
    void (*on_bare)(int line, const char *text, void *user);
    void *user;
};

// Adds the file's entries to the store in file order while there is room (the lines left out
// for want of room are logged once with the path). A key keeps two entries at most: its first
// and its latest value. The file is read only when it is a regular file of at most
// CFG_FILE_BYTES_MAX bytes. 0 when it is missing or is not read, else 1.
int load_config_file(cfg_store *store, const char *path);
// The same with what the reading found in report (set up its callback before the call, the
// rest is filled): 1 read, 0 missing, -1 there but not read (report->check says why).
int load_config_report(cfg_store *store, const char *path, cfg_read_report *report);

// Loads the named file into the options store: from the program's folder, else from the
// working folder. 0 when neither can be opened.
int load_config_named(const char *name);

// Start-up's load of the options file: "brisvane.cfg", else the older name "velko3d.cfg"
// (which then becomes the name in messages, with a log line saying so).
void options_load(void);

// The options file's name for messages, and its entries.
const char *options_file_name(void);
const cfg_store *options_store(void);

// Start-up's check of the command line and the options file: warns once for every option
// name that nothing reads (naming the file and line for the file's), for a number option
// whose value is not a number, for a switch whose value is not on or off, and for arguments
// that are not options. A single bare argument is kept as the disc's path. Returns the
// number of warnings.
int options_check(void);
// The bare argument of the command line taken as the disc's path ("brisvane game.chd"),
// when --disc is not given; else null.
const char *options_bare_disc(void);
// 1 when some part of the program reads an option or setting of that name.
int options_name_known(const char *name);
// 1 when the option or setting of that name takes a value that "--name" alone cannot give (a
// path, a number, a choice of words, a binding); 0 for a flag, a switch or an unknown name.
int options_needs_value(const char *name);
// A run that cannot go on without an option's value given bare (an output of a test, a
// headless run's frame count): 0, with the reason on standard error; else 1.
int options_bare_ok(void);
// The values an option or a settings key takes, in words for a message ("1 to 10", "4:3, 16:9
// or 16:10", "us, eu or jp"), in out; "" when the name has no such list.
const char *options_values_text(const char *name, char *out, size_t size);
// platform_arg_int within the option's range (the --help list gives it): fallback when the
// option is absent, not a number or outside its range (options_check warns about those). The
// readers of options whose values outside the range mean something else use platform_arg_int.
int options_int(const char *name, int fallback);
// A headless run ends only at its "frames" count: 0, with the reason on standard error, when
// "frames" is given and is not a count of at least 1; else 1.
int options_headless_frames_ok(void);
// The options' part of the answer to --help: the options for playing, those of the display
// and the drivers, and the settings keys; with all, also the music pieces, the control
// bindings and the options of tests and diagnosis. Each option has one line.
void options_help(FILE *f, int all);
// The options the program reads (the settings keys and bindings aside), sorted by name: their
// count and option i's name (null outside 0..count-1).
int options_count(void);
const char *options_name(int i);
// The values --help shows for a settings key ("on|off", "1..10", ...); null for another name.
const char *options_setting_values(const char *key);

// Forgets the command line, the store and the file name (for tests).
void options_reset_for_test(void);
