// Host file calls for POSIX hosts, whose paths are UTF-8 bytes taken as they are.
#ifndef _WIN32

#include "host/file.h"
#include "host/file_os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *file_open(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(path, mode);
}

int file_remove(const char *path) {
    return path ? std::remove(path) : -1;
}

int file_rename(const char *from, const char *to) {
    return from && to ? std::rename(from, to) : -1;
}

int file_remove_dir(const char *path) {
    return path ? rmdir(path) : -1;
}

int file_exists(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 ? 1 : 0;
}

int file_os_keep_mode(FILE *f, const char *final_path) {
    struct stat st;
    if (!f || !final_path || stat(final_path, &st) != 0) return 0;
    return fchmod(fileno(f), st.st_mode & 07777) == 0 ? 0 : -1;
}

int file_os_sync(FILE *f) {
    return fsync(fileno(f)) == 0 ? 0 : -1;
}

int file_os_replace(const char *tmp, const char *final_path) {
    return std::rename(tmp, final_path) == 0 ? 0 : -1;
}

int file_os_commit_move(const char *final_path) {
    // A rename is on the disk once the folder holding the name is.
    char dir[4096];
    const char *slash = std::strrchr(final_path, '/');
    if (!slash) {
        std::snprintf(dir, sizeof dir, ".");
    } else {
        size_t len = static_cast<size_t>(slash - final_path);
        if (len == 0) len = 1; // the root folder itself
        if (len >= sizeof dir) return -1;
        std::memcpy(dir, final_path, len);
        dir[len] = 0;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fsync(fd);
    int err = errno;
    close(fd);
    // Some file systems cannot sync a folder at all; the move is as durable as they allow.
    if (r != 0 && err != EINVAL && err != ENOTSUP) return -1;
    return 0;
}

int file_os_list_dir(const char *folder, file_os_list_fn fn, void *user) {
    if (!folder || !fn) return 0;
    DIR *d = opendir(folder);
    if (!d) return 0;
    for (;;) {
        dirent *e = readdir(d);
        if (!e) break;
        const char *name = e->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
        int is_dir;
        if (e->d_type == DT_DIR) {
            is_dir = 1;
        } else if (e->d_type == DT_REG) {
            is_dir = 0;
        } else {
            // Links and file systems that do not tell the kind: ask for what the name leads to.
            char path[4096];
            struct stat st;
            int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
            is_dir =
                n > 0 && size_t(n) < sizeof path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        }
        fn(name, is_dir, user);
    }
    closedir(d);
    return 1;
}

#endif
