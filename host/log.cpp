// Logging, warn-once keys and fatal errors.
#include "host/log.h"

#include "host/types.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int WARN_KEYS_MAX = 512;
constexpr int WARN_KEY_LEN = 128;
// Buffer sizes, terminator included: a log or warning line, and a fatal message (which the
// message box shows too).
constexpr size_t LOG_LINE_MAX = 2048;
constexpr size_t FATAL_TEXT_MAX = 1024;
constexpr size_t LOG_SHOWN_MAX = 4 * LOG_LINE_MAX; // every byte escaped

// The warn-once list is reached from the main, audio and job threads, so a small
// spin lock guards it (it is held only for a lookup and a copy).
std::atomic_flag s_warn_lock = ATOMIC_FLAG_INIT;
char s_warn_keys[WARN_KEYS_MAX][WARN_KEY_LEN];
int s_warn_count;

std::atomic<int> s_fatal_active{0};
int s_message_box;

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
    if (s_message_box) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Brisvane", msg, nullptr);
    std::exit(1);
}

void v3d_set_message_box(int enabled) {
    s_message_box = enabled ? 1 : 0;
}

void v3d_warn_reset(void) {
    warn_lock();
    s_warn_count = 0;
    warn_unlock();
}
