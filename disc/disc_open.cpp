// Stand-in for the disc until disc images can be read: no disc is ever open, no file is on
// it and the CD-audio clock setting is only kept. The old-layout check is complete.
#include "disc/disc.h"

#include "host/log.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

int s_manual_clock;

// 1 when the folder holds a directory named "Game Disc" in any case.
int has_old_folder(const char *dir) {
#ifndef _WIN32
    DIR *d = opendir(dir);
    if (!d) return 0;
    int found = 0;
    while (!found) {
        dirent *e = readdir(d);
        if (!e) break;
        if (SDL_strcasecmp(e->d_name, "Game Disc") != 0) continue;
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        struct stat st;
        found = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    }
    closedir(d);
    return found;
#else
    (void)dir;
    return 0;
#endif
}

} // namespace

int disc_open(const char *) {
    v3d_log("disc: disc images cannot be read yet");
    return 0;
}

const char *disc_open_problem(void) {
    return "";
}

int disc_old_folder_present(void) {
    char *base = SDL_GetBasePath();
    int found = 0;
    if (base) {
        size_t n = std::strlen(base);
        while (n > 1 && (base[n - 1] == '/' || base[n - 1] == '\\')) base[--n] = 0;
        found = has_old_folder(base);
        SDL_free(base);
    }
    return found || has_old_folder(".");
}

const char *disc_image_path(void) {
    return nullptr;
}

int disc_region(void) {
    return 0;
}

const char *disc_region_name(void) {
    return "??";
}

u8 *disc_read_file(const char *, u32 *) {
    return nullptr;
}

void cdda_set_manual_clock(int flag) {
    s_manual_clock = flag;
}
