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

namespace {

// Sorts what stat found; 1 when it is a regular file within the limit.
int classify(const struct stat &st, u64 limit, file_check *c) {
    if (S_ISREG(st.st_mode)) {
        c->size = st.st_size < 0 ? 0 : static_cast<u64>(st.st_size);
        c->kind = c->size > limit ? FILE_KIND_TOO_LARGE : FILE_KIND_REGULAR;
    } else if (S_ISDIR(st.st_mode)) {
        c->kind = FILE_KIND_FOLDER;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        c->kind = FILE_KIND_DEVICE;
    } else if (S_ISFIFO(st.st_mode)) {
        c->kind = FILE_KIND_FIFO;
    } else if (S_ISSOCK(st.st_mode)) {
        c->kind = FILE_KIND_SOCKET;
    } else {
        c->kind = FILE_KIND_OTHER;
    }
    return c->kind == FILE_KIND_REGULAR;
}

void unreadable(file_check *c, int err) {
    c->kind = FILE_KIND_UNREADABLE;
    c->err = err ? err : EIO;
}

} // namespace

FILE *file_os_open_regular(const char *path, u64 limit, file_check *c) {
    struct stat st;
    if (stat(path, &st) != 0) {
        const int err = errno;
        struct stat link;
        if (err == ENOENT)
            c->kind = lstat(path, &link) == 0 && S_ISLNK(link.st_mode) ? FILE_KIND_DANGLING
                                                                       : FILE_KIND_MISSING;
        else if (err == ELOOP)
            c->kind = FILE_KIND_LOOP;
        else
            unreadable(c, err);
        return nullptr;
    }
    // Only a regular file is opened: opening a pipe waits for a writer, and a device may act
    // on being opened.
    if (!classify(st, limit, c)) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        unreadable(c, errno);
        return nullptr;
    }
    // The name may have been given to something else in between: what was opened is checked.
    struct stat now;
    if (fstat(fd, &now) != 0) {
        unreadable(c, errno);
        close(fd);
        return nullptr;
    }
    if (!classify(now, limit, c)) {
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        unreadable(c, errno);
        close(fd);
    }
    return f;
}

int file_os_make_folder(const char *path, int *err, int *stage) {
    struct stat st;
    if (stat(path, &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            *stage = 0;
            *err = ENOTDIR;
            return -1;
        }
    } else {
        // Each missing folder of the path in turn, as the preference folder is made.
        char buf[4096];
        const size_t n = std::strlen(path);
        if (n == 0 || n >= sizeof buf) {
            *stage = 1;
            *err = n ? ENAMETOOLONG : ENOENT;
            return -1;
        }
        std::memcpy(buf, path, n + 1);
        for (size_t i = 1; i <= n; i++) {
            if (buf[i] != '/' && buf[i] != 0) continue;
            const char keep = buf[i];
            buf[i] = 0;
            if (mkdir(buf, 0700) != 0 && errno != EEXIST) {
                *stage = 1;
                *err = errno;
                return -1;
            }
            buf[i] = keep;
        }
        if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
            *stage = 1;
            *err = errno ? errno : ENOTDIR;
            return -1;
        }
    }
    if (access(path, W_OK | X_OK) != 0) {
        *stage = 2;
        *err = errno;
        return -1;
    }
    return 0;
}

FILE *file_os_open_for_replace(const char *tmp, const char *mode, int *is_pipe) {
    *is_pipe = 0;
    // Unlike the console, a pipe left with the temporary file's name is refused: it would hold
    // the write until a reader came.
    struct stat st;
    if (stat(tmp, &st) == 0 && S_ISFIFO(st.st_mode)) {
        *is_pipe = 1;
        return nullptr;
    }
    const int fd =
        open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        *is_pipe = 1;
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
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
