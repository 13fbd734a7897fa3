// Host file calls for Windows: UTF-8 paths go to the wide-character calls, and a path that is
// not valid UTF-8 goes to the narrow calls with its bytes unchanged.
#ifdef _WIN32

#include "host/file.h"
#include "host/file_os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <direct.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <io.h>
#include <windows.h>

namespace {

constexpr u32 WPATH_MAX = 4096; // 16-bit units, terminator included
constexpr u32 WMODE_MAX = 16;

// 1 and the wide form of s in out (cap units) when s is valid UTF-8 and fits.
int widen(const char *s, wchar_t *out, u32 cap) {
    u16 units[WPATH_MAX];
    if (!s || cap > WPATH_MAX) return 0;
    int n = file_utf8_to_utf16(s, units, cap);
    if (n < 0) return 0;
    for (int i = 0; i <= n; i++) out[i] = static_cast<wchar_t>(units[i]);
    return 1;
}

} // namespace

FILE *file_open(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    wchar_t wpath[WPATH_MAX];
    wchar_t wmode[WMODE_MAX];
    if (widen(path, wpath, WPATH_MAX) && widen(mode, wmode, WMODE_MAX))
        return _wfopen(wpath, wmode);
    return std::fopen(path, mode);
}

int file_remove(const char *path) {
    if (!path) return -1;
    wchar_t w[WPATH_MAX];
    return widen(path, w, WPATH_MAX) ? _wremove(w) : std::remove(path);
}

int file_rename(const char *from, const char *to) {
    if (!from || !to) return -1;
    wchar_t wf[WPATH_MAX];
    wchar_t wt[WPATH_MAX];
    if (widen(from, wf, WPATH_MAX) && widen(to, wt, WPATH_MAX)) return _wrename(wf, wt);
    return std::rename(from, to);
}

int file_remove_dir(const char *path) {
    if (!path) return -1;
    wchar_t w[WPATH_MAX];
    return widen(path, w, WPATH_MAX) ? _wrmdir(w) : _rmdir(path);
}

int file_exists(const char *path) {
    if (!path) return 0;
    wchar_t w[WPATH_MAX];
    DWORD attr = widen(path, w, WPATH_MAX) ? GetFileAttributesW(w) : GetFileAttributesA(path);
    return attr != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

namespace {

// errno for a few of the host's own error codes (the rest read as an input/output error).
int errno_of(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

DWORD attributes(const char *path) {
    wchar_t w[WPATH_MAX];
    return widen(path, w, WPATH_MAX) ? GetFileAttributesW(w) : GetFileAttributesA(path);
}

} // namespace

FILE *file_os_open_regular(const char *path, u64 limit, file_check *c) {
    const DWORD attr = attributes(path);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
            c->kind = FILE_KIND_MISSING;
        } else if (e == ERROR_CANT_RESOLVE_FILENAME) {
            c->kind = FILE_KIND_LOOP;
        } else {
            c->kind = FILE_KIND_UNREADABLE;
            c->err = errno_of(e);
        }
        return nullptr;
    }
    if (attr & FILE_ATTRIBUTE_DIRECTORY) {
        c->kind = FILE_KIND_FOLDER;
        return nullptr;
    }
    FILE *f = file_open(path, "rb");
    if (!f) {
        // A link whose target is gone still has attributes of its own.
        const int e = errno;
        if (e == ENOENT && (attr & FILE_ATTRIBUTE_REPARSE_POINT)) {
            c->kind = FILE_KIND_DANGLING;
        } else {
            c->kind = FILE_KIND_UNREADABLE;
            c->err = e ? e : EIO;
        }
        return nullptr;
    }
    // Device names ("NUL", "CON") and pipes open like files: only a file on a disk is read.
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    const DWORD type = h == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        c->kind = type == FILE_TYPE_CHAR   ? FILE_KIND_DEVICE
                  : type == FILE_TYPE_PIPE ? FILE_KIND_FIFO
                                           : FILE_KIND_OTHER;
        std::fclose(f);
        return nullptr;
    }
    const __int64 size = _filelengthi64(_fileno(f));
    c->size = size < 0 ? 0 : static_cast<u64>(size);
    if (c->size > limit) {
        c->kind = FILE_KIND_TOO_LARGE;
        std::fclose(f);
        return nullptr;
    }
    c->kind = FILE_KIND_REGULAR;
    return f;
}

int file_os_make_folder(const char *path, int *err, int *stage) {
    DWORD attr = attributes(path);
    if (attr != INVALID_FILE_ATTRIBUTES) {
        if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
            *stage = 0;
            *err = ENOTDIR;
            return -1;
        }
        return 0;
    }
    // Each missing folder of the path in turn; a drive ("C:") or a share's start is not made.
    char buf[WPATH_MAX];
    const size_t n = std::strlen(path);
    if (n == 0 || n >= sizeof buf) {
        *stage = 1;
        *err = n ? ENAMETOOLONG : ENOENT;
        return -1;
    }
    std::memcpy(buf, path, n + 1);
    // A network share (two separators, a server and a share) is there or not: not made here.
    size_t from = 1, names = 0;
    if (n > 2 && (buf[0] == '/' || buf[0] == '\\') && (buf[1] == '/' || buf[1] == '\\')) {
        for (from = 2; from < n && names < 2; from++)
            if (buf[from] == '/' || buf[from] == '\\') names++;
    }
    for (size_t i = from; i <= n; i++) {
        if (buf[i] != '/' && buf[i] != '\\' && buf[i] != 0) continue;
        if (buf[i - 1] == ':' || buf[i - 1] == '/' || buf[i - 1] == '\\') continue;
        const char keep = buf[i];
        buf[i] = 0;
        // A file where a folder of the path should be: the host would call the rest of the
        // path missing, which says nothing of what is wrong.
        const DWORD part = attributes(buf);
        if (part != INVALID_FILE_ATTRIBUTES && !(part & FILE_ATTRIBUTE_DIRECTORY)) {
            *stage = 1;
            *err = ENOTDIR;
            return -1;
        }
        wchar_t w[WPATH_MAX];
        const int made = part != INVALID_FILE_ATTRIBUTES ? 0
                         : widen(buf, w, WPATH_MAX)      ? _wmkdir(w)
                                                         : _mkdir(buf);
        if (made != 0 && errno != EEXIST) {
            *stage = 1;
            *err = errno;
            return -1;
        }
        buf[i] = keep;
    }
    attr = attributes(path);
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
        *stage = 1;
        *err = ENOTDIR;
        return -1;
    }
    return 0;
}

FILE *file_os_open_for_replace(const char *tmp, const char *mode, int *is_pipe) {
    // A name cannot stand for a pipe here.
    *is_pipe = 0;
    return file_open(tmp, mode);
}

int file_os_keep_mode(FILE *, const char *) {
    // Windows keeps no permission bits that a replacement could lose: the new file takes the
    // folder's access rules, as the old one did.
    return 0;
}

int file_os_sync(FILE *f) {
    return _commit(_fileno(f)) == 0 ? 0 : -1;
}

int file_os_replace(const char *tmp, const char *final_path) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    wchar_t wt[WPATH_MAX];
    wchar_t wf[WPATH_MAX];
    BOOL ok;
    if (widen(tmp, wt, WPATH_MAX) && widen(final_path, wf, WPATH_MAX))
        ok = MoveFileExW(wt, wf, flags);
    else
        ok = MoveFileExA(tmp, final_path, flags);
    if (!ok) errno = errno_of(GetLastError());
    return ok ? 0 : -1;
}

// The move is written through by the replace itself.
int file_os_commit_move(const char *) {
    return 0;
}

int file_os_list_dir(const char *folder, file_os_list_fn fn, void *user) {
    if (!folder || !fn) return 0;
    // The pattern is the folder, a backslash and "*".
    char pattern[WPATH_MAX];
    int n = std::snprintf(pattern, sizeof pattern, "%s\\*", folder);
    if (n < 0 || u32(n) >= sizeof pattern) return 0;
    wchar_t wpattern[WPATH_MAX];
    if (!widen(pattern, wpattern, WPATH_MAX)) return 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(wpattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        u16 units[MAX_PATH + 1];
        u32 k = 0;
        for (; k < MAX_PATH && fd.cFileName[k]; k++) units[k] = static_cast<u16>(fd.cFileName[k]);
        units[k] = 0;
        char name[MAX_PATH * 3 + 1];
        if (file_utf16_to_utf8(units, name, sizeof name) < 0) continue;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
        fn(name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0, user);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return 1;
}

#endif
