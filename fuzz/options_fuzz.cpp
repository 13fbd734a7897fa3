// Fuzz target: the options file "brisvane.cfg" as start-up reads it from the working folder,
// then start-up's check of it and every option's lookup. Checks: the store's limits, a key
// without '=' or leading blanks, each lookup the file's first value of that key (absent for an
// off value) and the last one kept, and the messages on standard error free of control bytes
// (text echoed from the file is escaped).
#include "fuzz/fuzz_file.h"
#include "host/options.h"
#include "host/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string s_dir;
std::string s_path;
char s_prog[] = "brisvane";
char *s_argv[] = {s_prog, nullptr};
int s_log = -1;    // the memory file that takes standard error during an input
int s_stderr = -1; // standard error as it was

int blank(char c) {
    return c == ' ' || c == '\t';
}

int off_value(const char *v) {
    static const char *const k_off[] = {"0", "no", "off", "false"};
    for (const char *o : k_off)
        if (strcasecmp(v, o) == 0) return 1;
    return 0;
}

// The messages written while an input ran: no control byte but line feed and tab.
void check_messages(void) {
    const off_t n = lseek(s_log, 0, SEEK_END);
    if (n <= 0) return;
    std::string text(size_t(n), '\0');
    if (pread(s_log, text.data(), text.size(), 0) != n) return;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            std::fprintf(stderr, "options_fuzz: a control byte 0x%02X in the messages:\n%s", c,
                         text.c_str());
            std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    s_dir = fuzz_scratch_dir("options_fuzz");
    if (chdir(s_dir.c_str()) != 0) std::abort();
    s_path = s_dir + "/brisvane.cfg";
    s_log = memfd_create("options_log", 0);
    s_stderr = dup(2);
    if (s_log < 0 || s_stderr < 0) std::abort();
    platform_set_modes_for_test(0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A larger file is not read at all (the options tests show that).
    if (size > CFG_FILE_BYTES_MAX) return 0;
    FILE *f = std::fopen(s_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    if (ftruncate(s_log, 0) != 0 || lseek(s_log, 0, SEEK_SET) != 0) return 0;
    std::fflush(stderr);
    dup2(s_log, 2);
    options_reset_for_test();
    options_set_args(1, s_argv);
    options_load();
    options_check();
    options_headless_frames_ok();
    const cfg_store *store = options_store();
    for (int i = 0; i < options_count(); i++) {
        const char *name = options_name(i);
        const char *v = platform_arg(name);
        const char *first = nullptr, *last = nullptr;
        for (int k = 0; k < store->count; k++)
            if (std::strcmp(store->entry[k].key, name) == 0) {
                if (!first) first = store->entry[k].value;
                last = store->entry[k].value;
            }
        if (v && (!first || std::strcmp(v, first) != 0 || off_value(v))) std::abort();
        if (!v && first && !off_value(first)) std::abort();
        const char *got = get_cfg(name, store);
        if (got != last && (!got || !last || std::strcmp(got, last) != 0)) std::abort();
        platform_arg_int(name, 7);
        options_int(name, 7);
    }
    std::fflush(stderr);
    dup2(s_stderr, 2);

    if (store->count < 0 || store->count > CFG_ENTRIES_MAX) std::abort();
    for (int i = 0; i < store->count; i++) {
        const cfg_entry &e = store->entry[i];
        const size_t klen = std::strlen(e.key), vlen = std::strlen(e.value);
        if (!klen || klen > size_t(CFG_KEY_MAX) || vlen > size_t(CFG_VALUE_MAX)) std::abort();
        if (std::strchr(e.key, '=') || blank(e.key[0]) || (vlen && blank(e.value[0]))) std::abort();
        if (e.line < 1) std::abort();
    }
    check_messages();
    return 0;
}
