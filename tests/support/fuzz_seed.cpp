// Fuzz seeds from the tests (see fuzz_seed.h).
#include "tests/support/fuzz_seed.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Saves test inputs as files in a per-target folder, with the vector form passing through the
// pointer form; a folder or file that cannot be made is skipped silently, so tests go on.
void fuzz_seed_write(const char *target, const std::string &file, const void *data, size_t size,
                     size_t max_bytes) {
    const char *dir = std::getenv("BV_FUZZ_CORPUS_DIR");
    if (!dir || !*dir || !target || size > max_bytes) return;
    const std::string d = std::string(dir) + "/" + target;
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    FILE *f = std::fopen((d + "/" + file).c_str(), "wb");
    if (!f) return;
    // Size 0 still leaves an empty file, without touching data, which may be null.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void fuzz_seed_write(const char *target, const std::string &file,
                     const std::vector<unsigned char> &bytes, size_t max_bytes) {
    fuzz_seed_write(target, file, bytes.data(), bytes.size(), max_bytes);
}
