// Finding the disc image, opening it, and telling whether and which release of the game it is.
#include "disc/disc_local.h"

#include "host/file.h"
#include "host/file_os.h"
#include "host/log.h"
#include "host/options.h"

#include <SDL.h>

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

disc_image *g_disc_img;

namespace {

constexpr size_t PROBLEM_MAX = 512;
constexpr size_t PATH_MAX_LEN = 4096;

const char *const k_system_id = "QUOR QUORKORVIX ";

const char *const k_asset_name[4] = {nullptr, "velko3d-korvix-us.chd", "velko3d-korvix-eu.chd",
                                     "velko3d-korvix-jp.chd"};

struct product {
    const char *number;
    int region;
};
const product k_products[] = {
    {"RV-35419", DISC_REGION_US}, {"RV-3541950", DISC_REGION_EU}, {"RV-35419-50", DISC_REGION_EU},
    {"TP-2286", DISC_REGION_JP},  {"TP-2275", DISC_REGION_JP},
};

// The open disc. A disc counts as open exactly while g_disc_img points at s_img.
disc_image s_img;
img_reader s_rd;
u8 s_ip[DISC_IP_BYTES];
int s_region;
char s_problem[PROBLEM_MAX];
int s_problem_found; // the problem noted is about a file that is there

// The usual places the last search looked in, full paths in search order.
constexpr int SEARCHED_MAX = 2;
char s_searched[SEARCHED_MAX][PATH_MAX_LEN];
int s_searched_count;

// The separator a path is joined with, the host's own.
#ifdef _WIN32
constexpr char SEP = '\\';
#else
constexpr char SEP = '/';
#endif

const char *region_name(int r) {
    switch (r) {
    case DISC_REGION_US: return "US";
    case DISC_REGION_EU: return "EU";
    case DISC_REGION_JP: return "JP";
    default: return "??";
    }
}

const char *asset_or_none(int r) {
    const char *n = disc_asset_name(r);
    return n ? n : "(none)";
}

// The image reader's reasons that mean the file is damaged or cut short, each with the words
// the message uses for it.
struct damage_words {
    const char *reason; // the reader's reason, or its start when it ends in a space
    const char *words;  // null: the reason as it is
};
const damage_words k_damage[] = {
    {"cannot read its header", "its header cannot be read"},
    {"a damaged header", "its header is damaged"},
    {"cannot read its map", "its map cannot be read"},
    {"a damaged map", "its map is damaged"},
    {"its map's CRC is wrong", nullptr},
    {"a damaged track list", "its track list is damaged"},
    {"its tracks are longer than its data", nullptr},
    {"track ", nullptr}, // "track N is missing from its track list"
};

// The words for a reason of the image reader that means the image is damaged or incomplete;
// null for any other reason.
const char *damage_of(const char *reason) {
    for (const damage_words &d : k_damage) {
        const size_t n = std::strlen(d.reason);
        const int whole = d.reason[n - 1] != ' ';
        if (whole ? std::strcmp(reason, d.reason) == 0 : std::strncmp(reason, d.reason, n) == 0)
            return d.words ? d.words : reason;
    }
    return nullptr;
}

int is_folder(const char *path);

// Keeps the first failure of a search: "<a>: <b>", or, for an image the reader finds damaged,
// what to do about it.
void note_problem(const char *a, const char *b) {
    if (s_problem[0]) return;
    const char *damage = damage_of(b);
    if (damage)
        std::snprintf(s_problem, sizeof s_problem,
                      "%s is damaged or incomplete (%s): make it again with chdman createcd.", a,
                      damage);
    else
        std::snprintf(s_problem, sizeof s_problem, "%s: %s", a, b);
    s_problem_found = file_exists(a) && !is_folder(a);
}

// The working folder's full path, or 0.
int working_folder(char *out, size_t size) {
#ifdef _WIN32
    wchar_t wide[PATH_MAX_LEN];
    if (!_wgetcwd(wide, PATH_MAX_LEN)) return 0;
    u16 w16[PATH_MAX_LEN];
    size_t i = 0;
    for (; wide[i] && i + 1 < PATH_MAX_LEN; i++) w16[i] = static_cast<u16>(wide[i]);
    w16[i] = 0;
    return file_utf16_to_utf8(w16, out, static_cast<u32>(size)) > 0;
#else
    return getcwd(out, size) != nullptr;
#endif
}

int ends_with_ci(const char *s, const char *tail) {
    size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && SDL_strcasecmp(s + n - t, tail) == 0;
}

// Copies a field of the header as a string without its trailing NUL and space bytes.
void header_text(const u8 *ip, u32 at, u32 len, char *out) {
    std::memcpy(out, ip + at, len);
    while (len > 0 && (out[len - 1] == 0 || out[len - 1] == ' ')) len--;
    out[len] = 0;
}

// ---- folder search --------------------------------------------------------------------------

struct find_ctx {
    const char *want;
    char found[PATH_MAX_LEN];
    int hit;
};

void find_entry(const char *name, int is_dir, void *user) {
    find_ctx *c = static_cast<find_ctx *>(user);
    if (c->hit || is_dir || SDL_strcasecmp(name, c->want) != 0) return;
    std::snprintf(c->found, sizeof c->found, "%s", name);
    c->hit = 1;
}

// Tries each release in order in each folder; 1 when one opened.
int search_folders(const char *const *folders, int nfolders) {
    int want = wanted_region();
    int order[3] = {1, 2, 3};
    if (want) {
        int k = 1;
        order[0] = want;
        for (int r = 1; r <= 3; r++)
            if (r != want) order[k++] = r;
    }
    for (int i = 0; i < 3; i++) {
        int r = order[i];
        for (int f = 0; f < nfolders; f++) {
            find_ctx c;
            c.want = k_asset_name[r];
            c.found[0] = 0;
            c.hit = 0;
            img_list_dir(folders[f], find_entry, &c);
            if (!c.hit) continue;
            char path[PATH_MAX_LEN];
            int n = folders[f][0]
                        ? std::snprintf(path, sizeof path, "%s%c%s", folders[f], SEP, c.found)
                        : std::snprintf(path, sizeof path, "%s", c.found);
            if (n < 0 || size_t(n) >= sizeof path) continue;
            if (!open_chd(path, r)) continue;
            if (want && want != r)
                v3d_log("disc: no %s for --region=%s: playing the %s release", k_asset_name[want],
                        platform_arg("region"), region_name(r));
            return 1;
        }
    }
    return 0;
}

// The program's folder without trailing separators (at least one character kept), or 0.
int base_folder(char *out, size_t size) {
    char *base = SDL_GetBasePath();
    if (!base) return 0;
    size_t n = std::strlen(base);
    while (n > 1 && (base[n - 1] == '/' || base[n - 1] == '\\')) base[--n] = 0;
    int n2 = std::snprintf(out, size, "%s", base);
    SDL_free(base);
    return n > 0 && n2 >= 0 && size_t(n2) < size;
}

void list_nothing(const char *, int, void *) {}

// 1 when path names a folder that can be listed.
int is_folder(const char *path) {
    return path[0] && file_os_list_dir(path, list_nothing, nullptr);
}

void find_old_folder(const char *name, int is_dir, void *user) {
    if (is_dir && SDL_strcasecmp(name, "Game Disc") == 0) *static_cast<int *>(user) = 1;
}

} // namespace

// ---- identification -----------------------------------------------------------------------

int img_identify(img_reader *r, u8 *ip, int *region, char *msg, size_t msg_size) {
    *region = 0;
    const disc_image *img = r ? r->img : nullptr;
    if (!img || !img->data_fad) {
        std::snprintf(msg, msg_size, "no data track");
        return 0;
    }
    const disc_track *t;
    const u8 *f = img_sector(r, img->data_fad, &t);
    if (!f || !t || t->kind == DISC_KIND_AUDIO ||
        t->user_offset > CHD_SECTOR_BYTES - DISC_SECTOR_BYTES) {
        std::snprintf(msg, msg_size, "cannot read the data track");
        return 0;
    }
    std::memcpy(ip, f + t->user_offset, DISC_IP_BYTES);
    if (std::memcmp(ip, k_system_id, 16) != 0) {
        std::snprintf(msg, msg_size, "not a Quor Korvix disc");
        return 0;
    }
    char number[11], area[11], title[113];
    header_text(ip, 32, 10, number);
    header_text(ip, 64, 10, area);
    header_text(ip, 96, 112, title);
    int found = 0;
    for (const product &p : k_products)
        if (!std::strcmp(number, p.number)) {
            found = p.region;
            break;
        }
    if (!found) {
        if (SDL_strncasecmp(title, "Velko 3D", 8) != 0) {
            std::snprintf(msg, msg_size, "a Korvix disc, but not Velko 3D (%s, \"%s\")", number,
                          title);
            return 0;
        }
        if (std::strchr(area, 'U'))
            found = DISC_REGION_US;
        else if (std::strchr(area, 'E'))
            found = DISC_REGION_EU;
        else if (std::strchr(area, 'J'))
            found = DISC_REGION_JP;
    }
    *region = found;
    std::snprintf(msg, msg_size, "%s \"%s\"", number, title);
    return 1;
}

int wanted_region(void) {
    const char *v = platform_arg("region");
    if (!v || !std::strcmp(v, "1")) return 0;
    if (!SDL_strcasecmp(v, "us") || !SDL_strcasecmp(v, "usa")) return DISC_REGION_US;
    if (!SDL_strcasecmp(v, "eu") || !SDL_strcasecmp(v, "europe")) return DISC_REGION_EU;
    if (!SDL_strcasecmp(v, "jp") || !SDL_strcasecmp(v, "japan")) return DISC_REGION_JP;
    return 0; // start-up's check of the options names a value that is none of these
}

int img_list_dir(const char *folder, img_list_fn fn, void *user) {
    return file_os_list_dir(folder && folder[0] ? folder : ".", fn, user);
}

// ---- opening and closing --------------------------------------------------------------------

namespace {

// Closes the open disc, if any, keeping what the search in progress noted.
void close_image(void) {
    // The CD-audio source goes first, so the audio thread never reads a disc being closed.
    cdda_detach();
    disc_lock();
    g_disc_img = nullptr;
    img_reader_close(&s_rd);
    img_free(&s_img);
    iso_free();
    s_region = 0;
    vfile_cache_clear();
    disc_unlock();
}

} // namespace

int open_chd(const char *path, int expected) {
    close_image();
    char msg[256];
    if (!img_load_chd(&s_img, path, msg, sizeof msg)) {
        const char *damage = damage_of(msg);
        if (damage)
            v3d_log("disc: %s is damaged or incomplete (%s)", v3d_path(path), damage);
        else
            v3d_log("disc: %s: %s", v3d_path(path), msg);
        note_problem(path, msg);
        return 0;
    }
    img_reader_init(&s_rd, &s_img);
    if (!img_identify(&s_rd, s_ip, &s_region, msg, sizeof msg)) {
        img_reader_close(&s_rd);
        img_free(&s_img);
        s_region = 0;
        v3d_log("disc: %s: %s", v3d_path(path), msg);
        note_problem(path, msg);
        return 0;
    }
    if (expected && expected != s_region) {
        const char *name = region_name(s_region), *file = asset_or_none(s_region);
        v3d_log("disc: %s is the %s release: it goes by the name %s", v3d_path(path), name, file);
        if (!s_problem[0]) {
            std::snprintf(s_problem, sizeof s_problem,
                          "%s is the %s release, so it must be named %s.", path, name, file);
            s_problem_found = 1;
        }
        img_reader_close(&s_rd);
        img_free(&s_img);
        s_region = 0;
        return 0;
    }
    g_disc_img = &s_img;
    disc_lock();
    int tree = iso_build(&s_rd);
    disc_unlock();
    if (!tree) {
        close_image();
        note_problem(path, "no ISO 9660 file system on its data track");
        return 0;
    }
    v3d_log("disc: %s - %s release, %s, %d %s", v3d_path(path), region_name(s_region), msg,
            s_img.last_track, s_img.last_track == 1 ? "track" : "tracks");
    cdda_attach(&s_img);
    return 1;
}

void disc_close(void) {
    close_image();
    // What an earlier search found does not describe the next one, which may be a path's:
    // a path search adds to the problem noted, it does not start a new one.
    s_problem[0] = 0;
    s_problem_found = 0;
}

int disc_open(const char *path) {
    if (path) {
        // A path that names a file is opened as one whatever its name ends in; a folder is
        // searched, even one named like an image.
        int folder = is_folder(path);
        if (folder && ends_with_ci(path, ".chd")) {
            v3d_log("disc: %s is a folder, not a CHD file: looking in it", v3d_path(path));
            note_problem(path, "this is a folder, not a CHD file, and it holds no disc image "
                               "named as below.");
        }
        if (!folder && ends_with_ci(path, ".cue")) {
            v3d_log("disc: %s: BIN/CUE images are no longer read; make a CHD of it (chdman "
                    "createcd)",
                    v3d_path(path));
            note_problem(path, "a BIN/CUE image. Those are no longer read: make a CHD of it with "
                               "chdman, as below.");
            return 0;
        }
        if (!folder) return open_chd(path, 0);
        char sub[PATH_MAX_LEN];
        int k = std::snprintf(sub, sizeof sub, "%s%cassets", path, SEP);
        const char *folders[2] = {path, sub};
        if (search_folders(folders, k >= 0 && size_t(k) < sizeof sub ? 2 : 1)) return 1;
        v3d_log("disc: no velko3d-korvix-us.chd, -eu.chd or -jp.chd in %s", v3d_path(path));
        if (!s_problem[0])
            std::snprintf(s_problem, sizeof s_problem,
                          "%s: this folder (and its \"assets\" folder) holds no disc image "
                          "named as below.",
                          path);
        return 0;
    }
    s_problem[0] = 0;
    s_problem_found = 0;
    s_searched_count = 0;
    const char *opt = platform_arg("disc");
    if (!opt) opt = options_bare_disc();
    if (opt && std::strcmp(opt, "1") != 0) {
        if (disc_open(opt)) return 1;
        v3d_log("disc: --disc=%s is not usable; looking in the usual places", opt);
    }
    // The "assets" folder beside the program, then the working folder's, each by its full
    // path (they are named in the message when nothing is found there), the same one once.
    char base[PATH_MAX_LEN], cwd[PATH_MAX_LEN];
    const char *roots[2];
    int nroots = 0;
    if (base_folder(base, sizeof base)) roots[nroots++] = base;
    roots[nroots++] = working_folder(cwd, sizeof cwd) ? cwd : nullptr;
    const char *folders[SEARCHED_MAX];
    for (int i = 0; i < nroots; i++) {
        char *into = s_searched[s_searched_count];
        const int k = roots[i] ? std::snprintf(into, PATH_MAX_LEN, "%s%cassets", roots[i], SEP)
                               : std::snprintf(into, PATH_MAX_LEN, "assets");
        if (k < 0 || k >= int(PATH_MAX_LEN)) continue;
        int same = 0;
        for (int j = 0; j < s_searched_count; j++) same |= std::strcmp(s_searched[j], into) == 0;
        if (same) continue;
        folders[s_searched_count] = into;
        s_searched_count++;
    }
    // The caller tells the user where the image goes (start-up's message), so nothing more is
    // said here.
    return search_folders(folders, s_searched_count);
}

int disc_probe(const char *path, int *region) {
    if (region) *region = 0;
    if (!path) return 0;
    // A scratch image and reader, so an open disc is left as it is.
    disc_image *img = static_cast<disc_image *>(std::malloc(sizeof(disc_image)));
    if (!img) return 0;
    char msg[256];
    int ok = 0, r = 0;
    if (img_load_chd(img, path, msg, sizeof msg)) {
        img_reader rd;
        img_reader_init(&rd, img);
        u8 ip[DISC_IP_BYTES];
        ok = img_identify(&rd, ip, &r, msg, sizeof msg);
        img_reader_close(&rd);
        img_free(img);
    }
    std::free(img);
    if (region) *region = ok ? r : 0;
    return ok;
}

// ---- queries ----------------------------------------------------------------------------------

img_reader *disc_game_reader(void) {
    return &s_rd;
}

int disc_region(void) {
    return s_region;
}

const char *disc_region_name(void) {
    return region_name(s_region);
}

const char *disc_image_path(void) {
    return g_disc_img ? g_disc_img->path : nullptr;
}

const u8 *disc_ip_header(void) {
    return g_disc_img ? s_ip : nullptr;
}

const char *disc_open_problem(void) {
    return s_problem;
}

int disc_open_problem_found(void) {
    return s_problem[0] && s_problem_found;
}

int disc_searched_count(void) {
    return s_searched_count;
}

const char *disc_searched_folder(int i) {
    return i >= 0 && i < s_searched_count ? s_searched[i] : nullptr;
}

const char *disc_asset_name(int region) {
    return region >= 1 && region <= 3 ? k_asset_name[region] : nullptr;
}

int disc_old_folder_present(void) {
    int found = 0;
    char base[PATH_MAX_LEN];
    if (base_folder(base, sizeof base)) img_list_dir(base, find_old_folder, &found);
    if (!found) img_list_dir(".", find_old_folder, &found);
    return found;
}
