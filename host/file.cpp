// Host file functions common to every host: replace-on-write, SDL streams, UTF conversions.
#include "host/file.h"
#include "host/file_os.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Carries the host-independent half of the file calls, while the file_os_* functions do the
// opening, syncing and moving. A replacement runs file_write_begin, the caller's own writes, then
// file_write_end, which takes over the stream and closes it on success and failure alike; the
// reason for a failure stays in a per-thread text. Checked reading starts at file_open_regular, on
// which both the whole-file loader and the read-only SDL stream are built, with a file_check
// carrying any refusal. The UTF converters stand apart and share no state.
file_fault_fn s_fault;

// The reason for the last failed replace-on-write of this thread.
constexpr size_t WHY_MAX = 160;
// Starts empty and is not cleared by a later success, so it means something only straight after a
// failed call.
thread_local char s_write_why[WHY_MAX];

// 1 when the test seam wants this step of file_write_end to fail; the failure then reads as
// the host's input/output error.
int fault(int step) {
    if (!s_fault || s_fault(step) == 0) return 0;
    errno = EIO;
    return 1;
}

void note_error(int err) {
    // The text is copied at once because a later strerror call may overwrite it. A zero err reads
    // as EIO, so a failure is not described as success.
    std::snprintf(s_write_why, sizeof s_write_why, "%s", std::strerror(err ? err : EIO));
}

} // namespace

// One hook serves all threads, unlike the per-thread reason text, and nothing guards the pointer:
// change it while no other thread is finishing a write.
void file_set_fault_hook(file_fault_fn fn) {
    s_fault = fn;
}

FILE *file_write_begin(const char *path, char *tmp, size_t tmp_size, const char *mode) {
    if (!path || !tmp || tmp_size == 0 || !mode) return nullptr;
    int n = std::snprintf(tmp, tmp_size, "%s.tmp", path);
    // snprintf returns the length it wanted without the terminator, so n equal to tmp_size is
    // already a cut name: "a.cfg" becomes 9 characters and needs a tmp_size of 10. The cut name is
    // wiped so that it cannot be taken for a real path.
    if (n < 0 || static_cast<size_t>(n) >= tmp_size) {
        tmp[0] = 0;
        note_error(ENAMETOOLONG);
        return nullptr;
    }
    int is_pipe = 0;
    errno = 0;
    FILE *f = file_os_open_for_replace(tmp, mode, &is_pipe);
    if (!f) {
        // Finding a pipe is a refusal made by the host part, not a failed call, so errno may say
        // nothing and the text is written directly.
        if (is_pipe)
            std::snprintf(s_write_why, sizeof s_write_why, "%s is a pipe (FIFO)", tmp);
        else
            note_error(errno);
        return nullptr;
    }
    // The replacement keeps the old file's permissions (a private file stays private), set
    // before anything is written. A host that cannot set them (a file system without them)
    // writes the file all the same.
    file_os_keep_mode(f, path);
    return f;
}

const char *file_write_error(void) {
    // The pointer leads into this thread's buffer, so the next recorded failure on the thread
    // changes the text.
    return s_write_why[0] ? s_write_why : std::strerror(EIO);
}

// Counting goes on after the buffer is full: with size 4 the line "abcdef" leaves "abc" in buf and
// returns 6. A result of size or more therefore tells the caller that the line was cut.
long file_read_line(FILE *f, char *buf, size_t size) {
    if (!f || !buf || size == 0) return -1;
    long n = 0;
    int ch;
    while ((ch = std::getc(f)) != EOF && ch != '\n') {
        if (static_cast<size_t>(n) + 1 < size) buf[n] = static_cast<char>(ch);
        if (n < LONG_MAX) n++;
    }
    buf[static_cast<size_t>(n) + 1 < size ? static_cast<size_t>(n) : size - 1] = 0;
    // An empty line returns 0, and a last line without a line feed is still delivered. getc gives
    // EOF for a read error too, so only ferror tells the two apart.
    if (ch == EOF && n == 0) return -1;
    return n;
}

// The order matters: the data is synced before the rename, so the final name does not come to
// stand for contents that are not yet committed.
int file_write_end(FILE *f, const char *tmp, const char *final_path) {
    if (!f) return -1;
    if (!tmp || !final_path) {
        // The stream belongs to this function from the call on, so it is closed even when the
        // names are unusable.
        std::fclose(f);
        note_error(EINVAL);
        return -1;
    }
    // A write that failed earlier left its reason in errno (unless a later call changed it).
    const int failed_before = std::ferror(f) != 0;
    // Clearing errno keeps a stale value from being reported as the cause; left at zero, it makes
    // note_error fall back to EIO.
    if (!failed_before) errno = 0;
    if (failed_before || fault(FILE_STEP_FLUSH) || std::fflush(f) != 0) {
        note_error(errno);
        std::fclose(f);
        file_remove(tmp);
        return -1;
    }
    errno = 0;
    int synced = !fault(FILE_STEP_SYNC) && file_os_sync(f) == 0;
    // Kept aside because the fclose below can change errno, and it has to run even after a failed
    // sync to release the stream.
    const int sync_err = errno;
    errno = 0;
    int close_fails = fault(FILE_STEP_CLOSE);
    // Closing comes before the move because Windows does not let a file be renamed while the C
    // library holds it open.
    int closed = std::fclose(f) == 0 && !close_fails;
    const int close_err = errno;
    if (!synced || !closed) {
        note_error(!synced ? sync_err : close_err);
        file_remove(tmp);
        return -1;
    }
    errno = 0;
    if (fault(FILE_STEP_RENAME) || file_os_replace(tmp, final_path) != 0) {
        note_error(errno);
        file_remove(tmp);
        return -1;
    }
    errno = 0;
    if (fault(FILE_STEP_DIR_SYNC) || file_os_commit_move(final_path) != 0) {
        // tmp is not removed here: the rename has succeeded, so that name no longer exists.
        note_error(errno);
        return -1;
    }
    return 0;
}

// With "ab\ncd" and *pos 0, the calls return 2 (*pos 3), 2 (*pos 5), then -1. A final line feed
// opens no extra empty line: "ab\n" gives one line.
long file_text_line(const char *text, size_t len, size_t *pos, char *buf, size_t size) {
    if (!text || !pos || !buf || size == 0 || *pos >= len) {
        if (buf && size) buf[0] = 0;
        return -1;
    }
    const char *p = text + *pos;
    const size_t left = len - *pos;
    const void *lf = std::memchr(p, '\n', left);
    const size_t n = lf ? static_cast<size_t>(static_cast<const char *>(lf) - p) : left;
    // size is at least 1 here, so size - 1 cannot wrap. *pos still moves by the full n, which
    // skips the part of a long line that did not fit.
    const size_t kept = n < size - 1 ? n : size - 1;
    std::memcpy(buf, p, kept);
    buf[kept] = 0;
    *pos += lf ? n + 1 : n;
    // long has 32 bits on Windows even where size_t has 64.
    return n > static_cast<size_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(n);
}

FILE *file_open_regular(const char *path, u64 limit, file_check *check) {
    file_check local;
    // The local stands in when the caller wants no details, so the host part can fill the record
    // without testing for null.
    file_check *c = check ? check : &local;
    // The host part sets only the fields that apply to what it finds, so each starts with a
    // defined value. A null path is reported as missing.
    c->kind = FILE_KIND_MISSING;
    c->err = 0;
    c->size = 0;
    c->limit = limit;
    if (!path) return nullptr;
    return file_os_open_regular(path, limit, c);
}

u8 *file_load_regular(const char *path, u64 limit, size_t *len, file_check *check) {
    file_check local;
    file_check *c = check ? check : &local;
    if (len) *len = 0;
    FILE *f = file_open_regular(path, limit, c);
    if (!f) return nullptr;
    const size_t size = static_cast<size_t>(c->size);
    // The extra byte holds the terminator and also keeps the request above zero for an empty file,
    // so a null result can only mean that memory ran out.
    u8 *buf = static_cast<u8 *>(std::malloc(size + 1));
    if (!buf) {
        std::fclose(f);
        c->kind = FILE_KIND_UNREADABLE;
        c->err = ENOMEM;
        return nullptr;
    }
    errno = 0;
    // Never more than the size it had when opened: a file that grows is not followed.
    const size_t got = size ? std::fread(buf, 1, size, f) : 0;
    // Only ferror counts as failure. A file that shrank after opening gives a short read, which
    // succeeds with the smaller count in *len.
    if (std::ferror(f)) {
        c->kind = FILE_KIND_UNREADABLE;
        c->err = errno ? errno : EIO;
        std::fclose(f);
        std::free(buf);
        return nullptr;
    }
    std::fclose(f);
    buf[got] = 0;
    if (len) *len = got;
    return buf;
}

const char *file_check_text(const file_check *c, char *buf, size_t size) {
    if (!buf || size == 0) return "";
    buf[0] = 0;
    if (!c) return buf;
    switch (c->kind) {
    // buf was emptied above, so a regular file yields "".
    case FILE_KIND_REGULAR: break;
    case FILE_KIND_MISSING: std::snprintf(buf, size, "is not there"); break;
    case FILE_KIND_DANGLING: std::snprintf(buf, size, "is a link to nothing"); break;
    case FILE_KIND_LOOP: std::snprintf(buf, size, "is a link that loops"); break;
    case FILE_KIND_FOLDER: std::snprintf(buf, size, "is a folder"); break;
    case FILE_KIND_DEVICE: std::snprintf(buf, size, "is a device"); break;
    case FILE_KIND_FIFO: std::snprintf(buf, size, "is a pipe (FIFO)"); break;
    case FILE_KIND_SOCKET: std::snprintf(buf, size, "is a socket"); break;
    case FILE_KIND_TOO_LARGE:
        std::snprintf(buf, size, "is larger than %llu bytes (it has %llu)",
                      static_cast<unsigned long long>(c->limit),
                      static_cast<unsigned long long>(c->size));
        break;
    case FILE_KIND_UNREADABLE:
        std::snprintf(buf, size, "cannot be read: %s", std::strerror(c->err ? c->err : EIO));
        break;
    default: std::snprintf(buf, size, "is not a file"); break;
    }
    return buf;
}

int file_make_folder(const char *path, char *why, size_t size) {
    if (why && size) why[0] = 0;
    if (!path || !path[0]) {
        if (why && size) std::snprintf(why, size, "no folder is named");
        return -1;
    }
    int err = 0, stage = 0;
    if (file_os_make_folder(path, &err, &stage) == 0) return 0;
    if (why && size) {
        // The stage chooses the wording. Stage 0 needs no host error, since the path exists and is
        // simply something else.
        if (stage == 0)
            std::snprintf(why, size, "%s is not a folder", path);
        else if (stage == 1)
            std::snprintf(why, size, "cannot make the folder %s: %s", path,
                          std::strerror(err ? err : EIO));
        else
            std::snprintf(why, size, "cannot write in the folder %s: %s", path,
                          std::strerror(err ? err : EIO));
    }
    return -1;
}

namespace {

// An SDL stream over a stream of ours (SDL's own file streams open whatever the path names,
// and its stdio form may not take a stream from another C library).
int rw_seek64(FILE *f, Sint64 off, int whence) {
#ifdef _WIN32
    // fseek takes a long, which has 32 bits on Windows and could not reach offsets past 2 GB.
    return _fseeki64(f, off, whence);
#else
    return fseeko(f, static_cast<off_t>(off), whence);
#endif
}
Sint64 rw_tell64(FILE *f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<Sint64>(ftello(f));
#endif
}
FILE *rw_file(SDL_RWops *rw) {
    return static_cast<FILE *>(rw->hidden.unknown.data1);
}
// Measures by going to the end and back. If the old position cannot be restored the result is -1,
// since the next read would start in the wrong place.
Sint64 SDLCALL rw_size(SDL_RWops *rw) {
    FILE *f = rw_file(rw);
    const Sint64 at = rw_tell64(f);
    if (at < 0 || rw_seek64(f, 0, SEEK_END) != 0) return -1;
    const Sint64 size = rw_tell64(f);
    return rw_seek64(f, at, SEEK_SET) == 0 ? size : -1;
}
Sint64 SDLCALL rw_seek(SDL_RWops *rw, Sint64 off, int whence) {
    // SDL's whence values are translated rather than passed through; a value that is neither SET
    // nor CUR counts as END.
    const int w = whence == RW_SEEK_SET ? SEEK_SET : whence == RW_SEEK_CUR ? SEEK_CUR : SEEK_END;
    FILE *f = rw_file(rw);
    return rw_seek64(f, off, w) == 0 ? rw_tell64(f) : -1;
}
// Counts whole items, not bytes: with 10 bytes left, size 4 and n 3 give 2.
size_t SDLCALL rw_read(SDL_RWops *rw, void *p, size_t size, size_t n) {
    return size && n ? std::fread(p, size, n, rw_file(rw)) : 0;
}
size_t SDLCALL rw_write(SDL_RWops *, const void *, size_t, size_t) {
    return 0; // read-only
}
// Frees both halves of the stream. The file goes first because its pointer is kept inside rw.
int SDLCALL rw_close(SDL_RWops *rw) {
    const int r = std::fclose(rw_file(rw));
    SDL_FreeRW(rw);
    return r == 0 ? 0 : -1;
}

} // namespace

SDL_RWops *platform_rw_open_regular(const char *path, u64 limit, file_check *check) {
    FILE *f = file_open_regular(path, limit, check);
    if (!f) return nullptr;
    SDL_RWops *rw = SDL_AllocRW();
    if (!rw) {
        // No SDL stream exists to own f yet, so it is closed here; once data1 is set below,
        // closing the SDL stream does it through rw_close.
        std::fclose(f);
        if (check) {
            check->kind = FILE_KIND_UNREADABLE;
            check->err = ENOMEM;
        }
        return nullptr;
    }
    rw->size = rw_size;
    rw->seek = rw_seek;
    rw->read = rw_read;
    rw->write = rw_write;
    rw->close = rw_close;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = f;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}

// Only the exact modes "rb" and "r" take the checked path; others, "r+b" included, go to SDL.
// UINT64_MAX as limit means that no size is refused.
SDL_RWops *platform_rw_open(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    // Reading goes through the file-kind check as every other file the program reads does.
    if (std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r") == 0)
        return platform_rw_open_regular(path, UINT64_MAX, nullptr);
    // SDL takes UTF-8 paths on every host and converts them itself where the host needs it.
    return SDL_RWFromFile(path, mode);
}

// An empty text succeeds with 0. After -1, out may hold converted units with no terminator, so it
// must not be read as a string.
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
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        for (int i = 1; i < len; i++) {
            u8 t = p[i]; // a terminator here is not a continuation byte, so reading stops
            if ((t & 0xC0u) != 0x80u) return -1;
            c = (c << 6) | (t & 0x3Fu);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0 and ED A0 80 to the
        // surrogate 0xD800. In four bytes, F4 90 80 80 gives 0x110000.
        if (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) return -1;
        if (len == 4 && (c < 0x10000 || c > 0x10FFFF)) return -1;
        p += len;
        if (c >= 0x10000) {
            // Room for both halves of the pair and the terminator is checked first, so a pair is
            // not split.
            if (n + 3 > cap) return -1;
            // U+1F600 leaves 0xF600: its upper ten bits 0x3D give 0xD83D, its lower ten 0x200 give
            // 0xDE00.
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

// A unit needs at most 3 bytes, and a surrogate pair 4 for its two, so a cap of 3 bytes per unit
// plus 1 is enough for any valid text.
int file_utf16_to_utf8(const u16 *s, char *out, u32 cap) {
    if (!s || !out || cap == 0) return -1;
    u32 n = 0;
    for (u32 i = 0; s[i]; i++) {
        u32 c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            u32 lo = s[i + 1]; // the terminator is not a low surrogate, so reading stops
            if (lo < 0xDC00 || lo > 0xDFFF) return -1;
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra i++ steps over the
            // low half, which would otherwise be refused as unpaired.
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
        // Bytes are gathered in buf first so that a character goes out whole or not at all; the 1
        // keeps room for the terminator.
        if (n + len + 1 > cap) return -1;
        for (u32 k = 0; k < len; k++) out[n++] = static_cast<char>(buf[k]);
    }
    out[n] = 0;
    return static_cast<int>(n);
}
