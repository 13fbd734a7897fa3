// Logging, warn-once keys and fatal errors.
#include "host/log.h"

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

// Formats the message into out (cut to fit) and writes it on standard error after prefix,
// flushed at once.
V3D_PRINTF(4, 0)
void write_line(const char *prefix, char *out, size_t size, const char *fmt, va_list ap) {
    std::vsnprintf(out, size, fmt, ap);
    std::fprintf(stderr, "%s%s\n", prefix, out);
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
