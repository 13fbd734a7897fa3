// Logging, warn-once keys and fatal errors.
#include "host/log.h"
#include "host/log_file.h"

#include "host/file.h"
#include "host/types.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

constexpr int WARN_KEYS_MAX = 512;
constexpr int WARN_KEY_LEN = 128;
// Buffer sizes, terminator included: a log or warning line, and a fatal message (which the
// message box shows too).
constexpr size_t LOG_LINE_MAX = 2048;
constexpr size_t FATAL_TEXT_MAX = LOG_LINE_MAX;
constexpr size_t LOG_SHOWN_MAX = 4 * LOG_LINE_MAX; // every byte escaped

// The warn-once list is reached from the main, audio and job threads, so a small
// spin lock guards it (it is held only for a lookup and a copy).
std::atomic_flag s_warn_lock = ATOMIC_FLAG_INIT;
char s_warn_keys[WARN_KEYS_MAX][WARN_KEY_LEN];
int s_warn_count;

// The log file, and the lines written before one was first opened (kept while they fit).
// Lines come from every thread: a spin lock guards these.
constexpr size_t EARLY_LOG_MAX = 64 * 1024;
std::atomic_flag s_file_lock = ATOMIC_FLAG_INIT;
FILE *s_log_file;
int s_early_done; // a file was opened: lines are no longer kept
char s_early[EARLY_LOG_MAX];
size_t s_early_len;

// Paths shown by v3d_path, in buffers used in turn.
constexpr int PATH_SHOWN_BUFS = 8;
constexpr size_t PATH_SHOWN_MAX = 4096;
char s_path_shown[PATH_SHOWN_BUFS][PATH_SHOWN_MAX];
std::atomic<unsigned> s_path_next{0};

std::atomic<int> s_fatal_active{0};
int s_message_box;

// The message box's columns: its lines are wrapped to this many characters, so that the box
// fits the screen (the box itself breaks lines only at line feeds). A display of w dots takes
// w / 10 characters, within these bounds.
constexpr int BOX_COLUMNS_MIN = 40;
constexpr int BOX_COLUMNS_MAX = 96;
constexpr int BOX_DOTS_PER_COLUMN = 10;

#ifndef _WIN32
// The box is shown by a forked child (the library forks one; so does the test double). A child
// forked while this is set ends with the program: once the parent is gone, by any road (a
// signal, a second fatal error, the box closed), the kernel ends it too, and with it the
// display connection it shares, which would keep the program's window on the screen.
std::atomic<int> s_box_forking{0};
pid_t s_box_parent;
int s_atfork_set;

void box_child_after_fork(void) {
    if (!s_box_forking.load()) return;
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // The parent may have ended before the line above took hold.
    if (getppid() != s_box_parent) _exit(1);
}

// The test double of the box: a forked child that writes its process number to the file
// BV_TEST_MESSAGE_BOX names and waits, as the box waits for OK (for 60 seconds at most, so
// that nothing outlives a test for long); the parent waits for it.
void box_double(const char *pid_file) {
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        FILE *f = std::fopen(pid_file, "w");
        if (f) {
            std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
            std::fclose(f);
        }
        for (int i = 0; i < 600; i++) usleep(100000);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
#endif

void show_message_box(const char *msg) {
    // Tests name a double for the box, or "none" for no box.
    const char *double_file = std::getenv("BV_TEST_MESSAGE_BOX");
    if (double_file && !std::strcmp(double_file, "none")) return;
#ifdef _WIN32
    if (double_file && double_file[0]) return;
    // The system's box wraps its own lines.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Brisvane", msg, nullptr);
#else
    int columns = BOX_COLUMNS_MAX;
    SDL_DisplayMode mode;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0)
        columns = mode.w / BOX_DOTS_PER_COLUMN;
    if (columns < BOX_COLUMNS_MIN) columns = BOX_COLUMNS_MIN;
    if (columns > BOX_COLUMNS_MAX) columns = BOX_COLUMNS_MAX;
    char text[FATAL_TEXT_MAX + FATAL_TEXT_MAX / BOX_COLUMNS_MIN + 1];
    v3d_wrap(msg, columns, text, sizeof text);
    if (!s_atfork_set) s_atfork_set = pthread_atfork(nullptr, nullptr, box_child_after_fork) == 0;
    s_box_parent = getpid();
    s_box_forking.store(1);
    if (double_file && double_file[0])
        box_double(double_file);
    else
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Brisvane", text, nullptr);
    s_box_forking.store(0);
#endif
}

void warn_lock() {
    while (s_warn_lock.test_and_set(std::memory_order_acquire)) {
    }
}
void warn_unlock() {
    s_warn_lock.clear(std::memory_order_release);
}

// Returns 1 when the key is new (and remembers it while there is room).
int warn_first_time(const char *key) {
    // Keys longer than a slot are compared by their first WARN_KEY_LEN - 1 characters.
    warn_lock();
    for (int i = 0; i < s_warn_count; i++) {
        if (std::strncmp(s_warn_keys[i], key, WARN_KEY_LEN - 1) == 0) {
            warn_unlock();
            return 0;
        }
    }
    if (s_warn_count < WARN_KEYS_MAX) {
        std::snprintf(s_warn_keys[s_warn_count], WARN_KEY_LEN, "%s", key);
        s_warn_count++;
    }
    warn_unlock();
    return 1;
}

// The length of the UTF-8 sequence at p (at most n bytes there) when it is a valid one and
// not a control character of the upper range (U+0080 .. U+009F); else 0.
size_t printable_sequence(const u8 *p, size_t n) {
    const u8 b = p[0];
    size_t len;
    u32 c;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07u;
    } else {
        return 0;
    }
    if (len > n) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0u) != 0x80u) return 0;
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    if (c < 0xA0 || (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return 0;
    return len;
}

} // namespace

size_t v3d_escape(const char *text, char *out, size_t size) {
    if (!out || size == 0) return 0;
    size_t o = 0;
    const u8 *p = reinterpret_cast<const u8 *>(text ? text : "");
    size_t n = std::strlen(reinterpret_cast<const char *>(p));
    static const char k_hex[] = "0123456789ABCDEF";
    while (n > 0) {
        const u8 b = *p;
        size_t take = 1;
        int plain = b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F);
        if (b >= 0x80) {
            take = printable_sequence(p, n);
            plain = take != 0;
            if (!take) take = 1;
        }
        if (plain) {
            if (o + take >= size) break;
            std::memcpy(out + o, p, take);
            o += take;
        } else {
            // Every byte of what a terminal could take as a command, as \xHH.
            if (o + 4 >= size) break;
            out[o++] = '\\';
            out[o++] = 'x';
            out[o++] = k_hex[b >> 4];
            out[o++] = k_hex[b & 15];
        }
        p += take;
        n -= take;
    }
    out[o] = 0;
    return o;
}

size_t v3d_wrap(const char *text, int columns, char *out, size_t size) {
    if (!out || size == 0) return 0;
    size_t o = 0;
    int col = 0;
    const char *p = text ? text : "";
    while (*p && o + 1 < size) {
        if (*p == '\n') {
            out[o++] = *p++;
            col = 0;
            continue;
        }
        if (*p == ' ' && col > 0) {
            // The length of the next word: the line breaks here when it would pass the edge.
            int len = 0;
            while (p[1 + len] && p[1 + len] != ' ' && p[1 + len] != '\n') len++;
            if (col + 1 + len > columns) {
                out[o++] = '\n';
                col = 0;
                p++;
                continue;
            }
        }
        out[o++] = *p++;
        // A UTF-8 sequence is one character.
        if ((static_cast<u8>(*(p - 1)) & 0xC0u) != 0x80u) col++;
    }
    out[o] = 0;
    return o;
}

namespace {

// Formats the message into out (cut to fit) and writes it on standard error after prefix,
// flushed at once. Unlike the console, what reaches the terminal has its control bytes
// escaped: messages echo the text of the user's files.
V3D_PRINTF(4, 0)
void write_line(const char *prefix, char *out, size_t size, const char *fmt, va_list ap) {
    std::vsnprintf(out, size, fmt, ap);
    char shown[LOG_SHOWN_MAX];
    v3d_escape(out, shown, sizeof shown);
    std::fprintf(stderr, "%s%s\n", prefix, shown);
    std::fflush(stderr);
    while (s_file_lock.test_and_set(std::memory_order_acquire)) {
    }
    if (s_log_file) {
        std::fprintf(s_log_file, "%s%s\n", prefix, shown);
        std::fflush(s_log_file);
    } else if (!s_early_done) {
        // Only whole lines are kept, so that the file never starts with half of one.
        const size_t a = std::strlen(prefix), b = std::strlen(shown);
        if (s_early_len + a + b + 1 <= EARLY_LOG_MAX) {
            std::memcpy(s_early + s_early_len, prefix, a);
            std::memcpy(s_early + s_early_len + a, shown, b);
            s_early[s_early_len + a + b] = '\n';
            s_early_len += a + b + 1;
        }
    }
    s_file_lock.clear(std::memory_order_release);
}

} // namespace

void v3d_log(const char *fmt, ...) {
    char line[LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    write_line("", line, sizeof line, fmt, ap);
    va_end(ap);
}

void v3d_warn_once(const char *key, const char *fmt, ...) {
    if (!warn_first_time(key ? key : "")) return;
    char line[LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    write_line("warning: ", line, sizeof line, fmt, ap);
    va_end(ap);
}

void v3d_fatal(const char *fmt, ...) {
    if (s_fatal_active.exchange(1)) std::_Exit(1);
    char msg[FATAL_TEXT_MAX];
    va_list ap;
    va_start(ap, fmt);
    write_line("fatal: ", msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (s_message_box) show_message_box(msg);
    std::exit(1);
}

int v3d_fatal_reporting(void) {
    return s_fatal_active.load();
}

void v3d_set_message_box(int enabled) {
    s_message_box = enabled ? 1 : 0;
}

int v3d_log_file_open(const char *path) {
    v3d_log_file_close();
    // Text mode: the host's own line ends, for its text editors.
    FILE *f = path ? file_open(path, "w") : nullptr;
    if (!f) return 0;
    while (s_file_lock.test_and_set(std::memory_order_acquire)) {
    }
    std::fwrite(s_early, 1, s_early_len, f);
    std::fflush(f);
    s_early_len = 0;
    s_early_done = 1;
    s_log_file = f;
    s_file_lock.clear(std::memory_order_release);
    return 1;
}

void v3d_log_file_close(void) {
    while (s_file_lock.test_and_set(std::memory_order_acquire)) {
    }
    FILE *f = s_log_file;
    s_log_file = nullptr;
    s_file_lock.clear(std::memory_order_release);
    if (f) std::fclose(f);
}

void v3d_log_file_reset_for_test(void) {
    v3d_log_file_close();
    while (s_file_lock.test_and_set(std::memory_order_acquire)) {
    }
    s_early_len = 0;
    s_early_done = 0;
    s_file_lock.clear(std::memory_order_release);
}

void v3d_log_attach_console(void) {
#ifdef _WIN32
    // Started from a console with its output taken (a pipe, a file), the streams are already
    // set; started from a console without, they lead nowhere until the console is joined.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const int has_err = err && err != INVALID_HANDLE_VALUE;
    const int has_out = out && out != INVALID_HANDLE_VALUE;
    if (has_err && has_out) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!has_err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (!has_out) std::freopen("CONOUT$", "w", stdout);
#endif
}

const char *v3d_path(const char *path) {
    char *out = s_path_shown[s_path_next.fetch_add(1, std::memory_order_relaxed) % PATH_SHOWN_BUFS];
    size_t n = 0;
    for (; path && path[n] && n + 1 < PATH_SHOWN_MAX; n++) {
#ifdef _WIN32
        out[n] = path[n] == '/' ? '\\' : path[n];
#else
        out[n] = path[n];
#endif
    }
    out[n] = 0;
    return out;
}

void v3d_warn_reset(void) {
    warn_lock();
    s_warn_count = 0;
    warn_unlock();
}
