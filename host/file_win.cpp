// Host file calls for Windows: UTF-8 paths go to the wide-character calls, and a path that is
// not valid UTF-8 goes to the narrow calls with its bytes unchanged.
#ifdef _WIN32

#include "host/file.h"
#include "host/file_os.h"

#include <cstdio>
#include <cstring>

#include <direct.h>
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
