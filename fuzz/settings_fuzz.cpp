// Fuzz target: the settings file with its bindings, as start-up reads it, written back after a
// change and read again. Checks: the store's limits, and that the file written reads back to
// the same record, saved keys and bindings, and is then written the same again.
#include "fuzz/fuzz_file.h"
#include "host/controls.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string s_dir;
std::string s_path;
char s_arg[4200];
char s_prog[] = "brisvane";
char *s_argv[] = {s_prog, s_arg, nullptr};

std::string read_all(void) {
    std::string out;
    FILE *f = std::fopen(s_path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

struct state {
    settings_rec rec;
    u64 mask;
    u32 keys, pads;
    ctl_binding file[CTL_COUNT];
};

// Start-up's reading of the settings file and the bindings.
state start(void) {
    options_reset_for_test();
    options_set_args(2, s_argv);
    settings_reset_for_test();
    controls_reset_for_test();
    settings_startup();
    controls_startup();
    state st;
    std::memset(&st, 0, sizeof st);
    st.rec = *settings_saved();
    st.mask = settings_saved_mask();
    st.keys = ctl_saved_keys();
    st.pads = ctl_saved_pads();
    for (int c = 0; c < CTL_COUNT; c++) st.file[c] = *ctl_file_binding_of(c);
    return st;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Each save commits the file to the disk: a memory file system keeps that quick.
    s_dir = fuzz_scratch_dir("settings_fuzz");
    s_path = s_dir + "/settings.cfg";
    std::snprintf(s_arg, sizeof s_arg, "--savedir=%s", s_dir.c_str());
    platform_set_modes_for_test(0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A larger file is not read at all (the settings tests show that).
    if (size > CFG_FILE_BYTES_MAX) return 0;
    FILE *f = std::fopen(s_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    cfg_store store{};
    if (load_config_file(&store, s_path.c_str()) != 1) std::abort();
    if (store.count < 0 || store.count > CFG_ENTRIES_MAX) std::abort();
    for (int i = 0; i < store.count; i++) {
        const cfg_entry &e = store.entry[i];
        if (!e.key[0] || std::strlen(e.key) > size_t(CFG_KEY_MAX) ||
            std::strlen(e.value) > size_t(CFG_VALUE_MAX))
            std::abort();
        int same = 0;
        for (int j = 0; j < store.count; j++) same += std::strcmp(store.entry[j].key, e.key) == 0;
        if (same > 2) std::abort();
    }

    const state first = start();
    // A change in the overlay writes the file; what it wrote reads back the same.
    settings_set(SKEY_TRUE_ALPHA, first.rec.true_alpha);
    const std::string written = read_all();
    state again = start();
    state want = first;
    want.mask |= u64(1) << SKEY_TRUE_ALPHA;
    // The settings and bindings come first in the file and always read back. A file that fills
    // the store reading it back loses its last kept lines: the options there (such as
    // "smooth", which picks the default filter) may then change the settings not saved.
    if (again.mask != want.mask || again.keys != want.keys || again.pads != want.pads ||
        std::memcmp(again.file, want.file, sizeof want.file) != 0)
        std::abort();
    if (settings_file_store()->count < CFG_ENTRIES_MAX) {
        if (std::memcmp(&again.rec, &want.rec, sizeof want.rec) != 0) std::abort();
    } else {
        for (int k = 0; k < SETTINGS_ALL_KEYS; k++) {
            if (!(want.mask & (u64(1) << k))) continue;
            if (*set_field(&again.rec, k) != *set_field(&want.rec, k)) std::abort();
        }
    }
    // Written again, the file is the same, unless reading it back found more keys than the
    // store holds (the entries kept as they were then lose their last ones).
    settings_set(SKEY_TRUE_ALPHA, first.rec.true_alpha);
    if (settings_file_store()->count < CFG_ENTRIES_MAX && read_all() != written) std::abort();
    return 0;
}
