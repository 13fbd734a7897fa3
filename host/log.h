// Diagnostics: log lines, warnings printed once per key, and the one fatal path.
#pragma once

#include <cstdarg>
#include <cstddef>

#if defined(__GNUC__)
#define V3D_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define V3D_PRINTF(f, a)
#endif

// One line on standard error (a newline is added), flushed at once. The three functions below
// write what they format with its control bytes shown as \xHH (see v3d_escape).
void v3d_log(const char *fmt, ...) V3D_PRINTF(1, 2);

// "warning: " and the message, the first time the key's text is seen. The list keeps
// 512 keys; once full, new keys warn every time. Safe to call from any thread.
void v3d_warn_once(const char *key, const char *fmt, ...) V3D_PRINTF(2, 3);

// "fatal: " and the message (cut to 2,047 characters), a message box titled "Brisvane"
// when enabled, then exit status 1. A fatal error raised while one is being reported
// ends the process at once.
[[noreturn]] void v3d_fatal(const char *fmt, ...) V3D_PRINTF(1, 2);

// Whether v3d_fatal shows a message box; the platform turns it on when a run is not headless.
// The box's lines are wrapped to fit the screen. On Linux the box's process ends with the
// program, however the program ends. For tests, the environment's BV_TEST_MESSAGE_BOX set to
// "none" shows no box, and set to a file puts a test double in the box's place: a child
// process that writes its process number there and waits, as the box would (on Windows, any
// value shows no box).
void v3d_set_message_box(int enabled);
// 1 from the moment v3d_fatal begins (its message, its box): the program then ends at once on
// a signal.
int v3d_fatal_reporting(void);

// Copies text to out (size bytes, terminator included, cut to fit at a whole character) with
// every control byte (below 0x20 but tab and line feed, and 0x7F), every control character of
// the upper range (U+0080 .. U+009F) and every byte that is not part of valid UTF-8 written as
// \xHH: what is echoed from a file cannot act on the terminal. Returns the length written.
size_t v3d_escape(const char *text, char *out, size_t size);

// A host path as log lines and messages show it: with one separator between its names. On
// Windows every '/' is shown as '\' (a path joined from a folder the system named and names of
// ours reads "C:\Games\assets/x.chd" otherwise); elsewhere the path is shown as it is. The
// text is in one of eight buffers used in turn (a line may show several paths), each of 4,096
// bytes (a longer path is cut); null shows as an empty text. Safe to call from any thread.
const char *v3d_path(const char *path);
// Copies text to out (size bytes, terminator included, cut to fit) with its lines broken at
// spaces so that none is longer than columns characters; a word longer than that (a path)
// stays whole on a line of its own. Returns the length written.
size_t v3d_wrap(const char *text, int columns, char *out, size_t size);

// Forgets every remembered warning key (for tests).
void v3d_warn_reset(void);
