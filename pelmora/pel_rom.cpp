// The user's cartridge image of the older console's version: found at start-up, brought into
// the cartridge's own byte order, proved by its SHA-1 digest (or, for tests, taken without it
// under the option "pelmora_unverified"), kept for the whole run and read through bounded
// big-endian reads.
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel.h"

#include "host/file.h"
#include "host/file_os.h"
#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 PATH_MAX_LEN = 4096;
constexpr u32 ROM_PATH_MAX = 1023; // characters kept of the accepted path
constexpr u32 HEADER_BYTES = 512;  // the interleaved form's header, never read
constexpr u32 IL_BLOCK = 16384;    // the interleaved form's blocks: odd bytes, then even bytes
const char *const ROM_NAME = "velko3d-pel.pm";

// The supported release's digest (4,194,304 bytes in the cartridge's order; the release's
// CRC-32 is 44a2ca44, and its header carries the checksum word 0xA934 at offset 0x18E).
const u8 k_release_sha1[PEL_SHA1_BYTES] = {0x89, 0x95, 0x75, 0x68, 0x38, 0x6a, 0x50,
                                           0x23, 0xd1, 0x98, 0xac, 0x22, 0x51, 0xde,
                                           0xd9, 0xdf, 0xb2, 0xab, 0x65, 0xe7};

// For the whole run.
u8 *s_rom; // PEL_ROM_BYTES, or null
char s_rom_path[ROM_PATH_MAX + 1];
int s_region;                           // 0 unknown, 1 US, 2 EU, 3 JP
const u8 *s_want_sha1 = k_release_sha1; // the test's digest when one is set
u8 s_test_sha1[PEL_SHA1_BYTES];
char s_program_folder[PATH_MAX_LEN]; // the test's program folder, else empty
int s_found; // the search came upon something by the image's name (or the option's path)

// The big-endian word at a true (unwrapped) offset; 0 unless both bytes lie in the image.
u32 rom_be16(u64 at) {
    if (!s_rom || at + 1 >= PEL_ROM_BYTES) return 0;
    return u32(s_rom[at]) << 8 | s_rom[at + 1];
}

// Exchanges the two bytes of every 16-bit word of a 4 MiB image.
void swap_words(u8 *image) {
    for (u32 i = 0; i < PEL_ROM_BYTES; i += 2) {
        const u8 t = image[i];
        image[i] = image[i + 1];
        image[i + 1] = t;
    }
}

int digest_ok(const u8 *image) {
    u8 d[PEL_SHA1_BYTES];
    pel_sha1(image, PEL_ROM_BYTES, d);
    return std::memcmp(d, s_want_sha1, PEL_SHA1_BYTES) == 0;
}

void accept(u8 *image, const char *path) {
    std::free(s_rom);
    s_rom = image;
    std::snprintf(s_rom_path, sizeof s_rom_path, "%s", path);
}

// Loads the file, brings it into the cartridge's order and checks it; 1 when accepted. Only a
// regular file of one of the two accepted sizes is read (the larger is the limit).
int try_file(const char *path) {
    file_check c;
    FILE *f = file_open_regular(path, PEL_ROM_HEADED_BYTES, &c);
    if (c.kind != FILE_KIND_MISSING) s_found = 1;
    if (!f && c.kind != FILE_KIND_TOO_LARGE) {
        if (c.kind != FILE_KIND_MISSING) {
            char what[160];
            v3d_log("pelmora: %s %s; it is not read", path, file_check_text(&c, what, sizeof what));
        }
        return 0;
    }
    const u64 size = c.size;
    // Unlike the console, a file of another size is named with its size, not passed over as if
    // there were none.
    if (size != PEL_ROM_BYTES && size != PEL_ROM_HEADED_BYTES) {
        if (f) std::fclose(f);
        v3d_log("pelmora: %s was found but is %llu bytes; the sizes read are %u bytes (the "
                "cartridge's image) and %u bytes (the image with a %u-byte header)",
                path, static_cast<unsigned long long>(size), unsigned(PEL_ROM_BYTES),
                unsigned(PEL_ROM_HEADED_BYTES), unsigned(HEADER_BYTES));
        return 0;
    }
    u8 *file = static_cast<u8 *>(std::malloc(size_t(size)));
    const size_t got = file ? std::fread(file, 1, size_t(size), f) : 0;
    std::fclose(f);
    if (!file || got != size_t(size)) {
        std::free(file);
        v3d_log("pelmora: %s cannot be read whole (%llu of its %llu bytes); it is not used", path,
                static_cast<unsigned long long>(got), static_cast<unsigned long long>(size));
        return 0;
    }

    u8 *image = file;
    int ok;
    if (size == Sint64(PEL_ROM_BYTES)) {
        ok = digest_ok(image);
        if (!ok) {
            // Some dumps store the 16-bit words low byte first.
            swap_words(image);
            ok = digest_ok(image);
        }
    } else {
        image = static_cast<u8 *>(std::malloc(PEL_ROM_BYTES));
        if (!image) {
            std::free(file);
            return 0;
        }
        const u8 *blocks = file + HEADER_BYTES;
        for (u32 b = 0; b < PEL_ROM_BYTES / IL_BLOCK; b++) {
            const u8 *in = blocks + b * IL_BLOCK;
            u8 *out = image + b * IL_BLOCK;
            for (u32 k = 0; k < IL_BLOCK / 2; k++) {
                out[2 * k] = in[IL_BLOCK / 2 + k];
                out[2 * k + 1] = in[k];
            }
        }
        std::free(file);
        ok = digest_ok(image);
    }
    if (!ok && platform_arg("pelmora_unverified")) {
        // A test's own image: without the digest the byte order cannot be told, so a 4 MiB
        // file is taken as it is stored.
        if (size == Sint64(PEL_ROM_BYTES)) swap_words(image);
        accept(image, path);
        v3d_log("warning: pelmora: %s is not the supported release (Velko 3D Quest, USA and "
                "Europe) and is used only because --pelmora_unverified is set; what it shows and "
                "plays is the image's, not the game's",
                path);
        v3d_log("pelmora: %s (unverified): the Pelmora graphics and audio are available", path);
        return 1;
    }
    if (!ok) {
        v3d_log("pelmora: %s is %u bytes but not the Velko 3D Quest (USA, Europe) ROM this port "
                "reads",
                path, unsigned(size));
        std::free(image);
        return 0;
    }
    accept(image, path);
    v3d_log("pelmora: %s (Velko 3D Quest, Pelmora): the Pelmora graphics and audio are available",
            path);
    return 1;
}

struct scan_ctx {
    const char *folder;
    int accepted;
};

void scan_entry(const char *name, int is_dir, void *user) {
    scan_ctx *c = static_cast<scan_ctx *>(user);
    if (c->accepted || is_dir || SDL_strcasecmp(name, ROM_NAME) != 0) return;
    char path[PATH_MAX_LEN];
    int n = std::snprintf(path, sizeof path, "%s/%s", c->folder, name);
    if (n < 0 || u32(n) >= sizeof path) return;
    c->accepted = try_file(path);
}

// Tries every entry of the folder named like the image (any case); 1 when one was accepted.
// A folder that cannot be listed holds nothing.
int scan_folder(const char *folder) {
    scan_ctx c = {folder, 0};
    file_os_list_dir(folder, scan_entry, &c);
    return c.accepted;
}

int scan_assets_of(const char *folder) {
    char path[PATH_MAX_LEN];
    int n = std::snprintf(path, sizeof path, "%s/assets", folder);
    if (n < 0 || u32(n) >= sizeof path) return 0;
    return scan_folder(path);
}

// The program's folder without trailing separators (its first character kept); 0 when the
// platform cannot tell it.
int program_folder(char *out, u32 size) {
    char *base = nullptr;
    const char *from = s_program_folder;
    if (!from[0]) {
        base = SDL_GetBasePath();
        if (!base) return 0;
        from = base;
    }
    int n = std::snprintf(out, size, "%s", from);
    SDL_free(base);
    if (n <= 0 || u32(n) >= size) return 0;
    while (n > 1 && (out[n - 1] == '/' || out[n - 1] == '\\')) out[--n] = 0;
    return 1;
}

int search(const char *const *folders) {
    const char *opt = platform_arg("pelmora_rom");
    if (opt && std::strcmp(opt, "1") != 0) {
        if (try_file(opt)) return 1;
        // A file that is there said why it is not used; one that is not is said so here.
        if (file_exists(opt))
            v3d_log("pelmora: --pelmora_rom=%s is not usable; looking in the usual places", opt);
        else
            v3d_log("pelmora: --pelmora_rom=%s: there is no such file; looking in the usual places",
                    opt);
    }
    char base[PATH_MAX_LEN];
    if (program_folder(base, sizeof base) && scan_assets_of(base)) return 1;
    if (scan_folder("assets")) return 1;
    for (u32 i = 0; folders && folders[i]; i++)
        if (scan_folder(folders[i]) || scan_assets_of(folders[i])) return 1;
    return 0;
}

} // namespace

int pel_rom_open(const char *const *folders) {
    s_found = 0;
    platform_set_stage("reading the cartridge");
    const int got = search(folders);
    platform_set_stage(nullptr);
    if (got) return 1;
    if (s_found)
        v3d_log("pelmora: no %s this port can read (the Pelmora version, optional): the Pelmora "
                "graphics and audio are off",
                ROM_NAME);
    else
        v3d_log("pelmora: no %s (the Pelmora version, optional) in the assets folder", ROM_NAME);
    return 0;
}

int pel_rom_present(void) {
    return s_rom != nullptr;
}
const u8 *pel_rom(void) {
    return s_rom;
}
const char *pel_rom_path(void) {
    return s_rom_path;
}
const u8 *pel_rom_release_sha1(void) {
    return k_release_sha1;
}

void pel_set_region(int region) {
    s_region = region;
}
int pel_title_pal(void) {
    return s_region == 2 || s_region == 3;
}

u32 pel_r8(u32 offset) {
    return s_rom && offset < PEL_ROM_BYTES ? s_rom[offset] : 0;
}
u32 pel_r16(u32 offset) {
    return rom_be16(offset);
}
u32 pel_r32(u32 offset) {
    // Each half is read on its own, so a read straddling the end keeps the half inside.
    return rom_be16(offset) << 16 | rom_be16(u64(offset) + 2);
}

void pel_rom_set_want_sha1_for_test(const u8 *digest) {
    if (digest) std::memcpy(s_test_sha1, digest, PEL_SHA1_BYTES);
    s_want_sha1 = digest ? s_test_sha1 : k_release_sha1;
}
int pel_rom_install_for_test(const u8 *image) {
    if (!image || !digest_ok(image)) return 0;
    u8 *copy = static_cast<u8 *>(std::malloc(PEL_ROM_BYTES));
    if (!copy) return 0;
    std::memcpy(copy, image, PEL_ROM_BYTES);
    accept(copy, "(memory)");
    return 1;
}
void pel_rom_set_program_folder_for_test(const char *folder) {
    std::snprintf(s_program_folder, sizeof s_program_folder, "%s", folder ? folder : "");
}
void pel_rom_reset_for_test(void) {
    std::free(s_rom);
    s_rom = nullptr;
    s_rom_path[0] = 0;
    s_region = 0;
    s_program_folder[0] = 0;
    s_want_sha1 = k_release_sha1;
    s_found = 0;
}
