// Host file functions common to every host: replace-on-write, SDL streams, UTF conversions.
#include "host/file.h"
#include "host/file_os.h"

#include <SDL.h>

#include <climits>
#include <cstdio>

namespace {

file_fault_fn s_fault;

// 1 when the test seam wants this step of file_write_end to fail.
int fault(int step) {
    return s_fault && s_fault(step) != 0;
}

} // namespace

void file_set_fault_hook(file_fault_fn fn) {
    s_fault = fn;
}

FILE *file_write_begin(const char *path, char *tmp, size_t tmp_size, const char *mode) {
    if (!path || !tmp || tmp_size == 0 || !mode) return nullptr;
    int n = std::snprintf(tmp, tmp_size, "%s.tmp", path);
    if (n < 0 || static_cast<size_t>(n) >= tmp_size) {
        tmp[0] = 0;
        return nullptr;
    }
    FILE *f = file_open(tmp, mode);
    // The replacement keeps the old file's permissions (a private file stays private), set
    // before anything is written. A host that cannot set them (a file system without them)
    // writes the file all the same.
    if (f) file_os_keep_mode(f, path);
    return f;
}

long file_read_line(FILE *f, char *buf, size_t size) {
    if (!f || !buf || size == 0) return -1;
    long n = 0;
    int ch;
    while ((ch = std::getc(f)) != EOF && ch != '\n') {
        if (static_cast<size_t>(n) + 1 < size) buf[n] = static_cast<char>(ch);
        if (n < LONG_MAX) n++;
    }
    buf[static_cast<size_t>(n) + 1 < size ? static_cast<size_t>(n) : size - 1] = 0;
    if (ch == EOF && n == 0) return -1;
    return n;
}

int file_write_end(FILE *f, const char *tmp, const char *final_path) {
    if (!f) return -1;
    if (!tmp || !final_path) {
        std::fclose(f);
        return -1;
    }
    if (std::ferror(f) || fault(FILE_STEP_FLUSH) || std::fflush(f) != 0) {
        std::fclose(f);
        file_remove(tmp);
        return -1;
    }
    int synced = !fault(FILE_STEP_SYNC) && file_os_sync(f) == 0;
    int close_fails = fault(FILE_STEP_CLOSE);
    int closed = std::fclose(f) == 0 && !close_fails;
    if (!synced || !closed) {
        file_remove(tmp);
        return -1;
    }
    if (fault(FILE_STEP_RENAME) || file_os_replace(tmp, final_path) != 0) {
        file_remove(tmp);
        return -1;
    }
    if (fault(FILE_STEP_DIR_SYNC) || file_os_commit_move(final_path) != 0) return -1;
    return 0;
}

SDL_RWops *platform_rw_open(const char *path, const char *mode) {
    // SDL takes UTF-8 paths on every host and converts them itself where the host needs it.
    if (!path || !mode) return nullptr;
    return SDL_RWFromFile(path, mode);
}

int file_utf8_to_utf16(const char *s, u16 *out, u32 cap) {
    if (!s || !out || cap == 0) return -1;
    const u8 *p = reinterpret_cast<const u8 *>(s);
    u32 n = 0;
    while (*p) {
        u8 b = *p;
        u32 c;
        int len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1Fu;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0Fu;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07u;
            len = 4;
        } else {
            return -1; // a continuation byte, C0/C1 (always overlong) or F5..FF
        }
        for (int i = 1; i < len; i++) {
            u8 t = p[i]; // a terminator here is not a continuation byte, so reading stops
            if ((t & 0xC0u) != 0x80u) return -1;
            c = (c << 6) | (t & 0x3Fu);
        }
        if (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) return -1;
        if (len == 4 && (c < 0x10000 || c > 0x10FFFF)) return -1;
        p += len;
        if (c >= 0x10000) {
            if (n + 3 > cap) return -1;
            c -= 0x10000;
            out[n++] = static_cast<u16>(0xD800u | (c >> 10));
            out[n++] = static_cast<u16>(0xDC00u | (c & 0x3FFu));
        } else {
            if (n + 2 > cap) return -1;
            out[n++] = static_cast<u16>(c);
        }
    }
    out[n] = 0;
    return static_cast<int>(n);
}

int file_utf16_to_utf8(const u16 *s, char *out, u32 cap) {
    if (!s || !out || cap == 0) return -1;
    u32 n = 0;
    for (u32 i = 0; s[i]; i++) {
        u32 c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            u32 lo = s[i + 1]; // the terminator is not a low surrogate, so reading stops
            if (lo < 0xDC00 || lo > 0xDFFF) return -1;
            c = 0x10000u + ((c - 0xD800u) << 10) + (lo - 0xDC00u);
            i++;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return -1;
        }
        u8 buf[4];
        u32 len;
        if (c < 0x80) {
            buf[0] = static_cast<u8>(c);
            len = 1;
        } else if (c < 0x800) {
            buf[0] = static_cast<u8>(0xC0u | (c >> 6));
            buf[1] = static_cast<u8>(0x80u | (c & 0x3Fu));
            len = 2;
        } else if (c < 0x10000) {
            buf[0] = static_cast<u8>(0xE0u | (c >> 12));
            buf[1] = static_cast<u8>(0x80u | ((c >> 6) & 0x3Fu));
            buf[2] = static_cast<u8>(0x80u | (c & 0x3Fu));
            len = 3;
        } else {
            buf[0] = static_cast<u8>(0xF0u | (c >> 18));
            buf[1] = static_cast<u8>(0x80u | ((c >> 12) & 0x3Fu));
            buf[2] = static_cast<u8>(0x80u | ((c >> 6) & 0x3Fu));
            buf[3] = static_cast<u8>(0x80u | (c & 0x3Fu));
            len = 4;
        }
        if (n + len + 1 > cap) return -1;
        for (u32 k = 0; k < len; k++) out[n++] = static_cast<char>(buf[k]);
    }
    out[n] = 0;
    return static_cast<int>(n);
}
