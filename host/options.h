// Options: named knobs given on the command line or in the options file "brisvane.cfg".
#pragma once

#include "host/types.h"

constexpr int CFG_ENTRIES_MAX = 96;
constexpr int CFG_KEY_MAX = 39;    // characters kept of a key
constexpr int CFG_VALUE_MAX = 399; // characters kept of a value
constexpr int CFG_READ_MAX = 511;  // characters kept of a line (the rest is dropped)

// One "key = value" line of a file, trimmed.
struct cfg_entry {
    char key[CFG_KEY_MAX + 1];
    char value[CFG_VALUE_MAX + 1];
};

// The entries of one file, in file order.
struct cfg_store {
    cfg_entry entry[CFG_ENTRIES_MAX];
    int count;
};

// Keeps argc and argv for the lookups below (the strings must live for the whole run).
void options_set_args(int argc, char **argv);

// The value of "--name=value" or "--name" alone ("1") among argv[1..]; the first matching
// argument wins. Null when the name is not given there.
const char *cmdline_arg(const char *name);

// The command line first, else the first entry of the options file with that exact key,
// where the values "0", "no", "off" and "false" (any case) count as absent. Null when absent;
// the text stays valid for the whole run.
const char *platform_arg(const char *name);

// platform_arg read as a decimal number (its leading digits, 0 when there are none; clamped
// to the int range); fallback when the option is absent.
int platform_arg_int(const char *name, int fallback);

// The value of the last entry with that key, unchanged (a later line overrides an earlier
// one); null when there is none.
const char *get_cfg(const char *key, const cfg_store *store);

// Adds the file's entries to the store in file order while there is room (the lines left out
// for want of room are logged once with the path). A key keeps two entries at most: its first
// and its latest value. 0 when the file cannot be opened, else 1.
int load_config_file(cfg_store *store, const char *path);

// Loads the named file into the options store: from the program's folder, else from the
// working folder. 0 when neither can be opened.
int load_config_named(const char *name);

// Start-up's load of the options file: "brisvane.cfg", else the older name "velko3d.cfg"
// (which then becomes the name in messages, with a log line saying so).
void options_load(void);

// The options file's name for messages, and its entries.
const char *options_file_name(void);
const cfg_store *options_store(void);

// Forgets the command line, the store and the file name (for tests).
void options_reset_for_test(void);
