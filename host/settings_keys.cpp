// Printable names of keyboard keys and of the SETTINGS control's binding, as the overlay and
// the hints show them: the key-name table, SDL's own names where they print, and the fitting of
// a name to a width in the overlay's font.
#include "host/settings.h"

#include "host/overlay.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// The limit for a key name in settings_key_display_name and for a single pad label in
// settings_binding_name. A two-label pad binding is not measured again after joining.
constexpr int NAME_WIDTH_MAX = 312; // pixels of the overlay font a name may take
// Length without the terminator. printable() takes no size argument, so its output buffer must
// hold NAME_MAX + 1 = 64 bytes.
constexpr u32 NAME_MAX = 63;
// Upper bound for a name taken from SDL. It sizes the local copy in key_name_fit, which clamps its
// caller's limit to it.
constexpr u32 SDL_NAME_MAX = 47;

// One fixed name per key code. key_name_fit searches these rows before it tries other sources, so
// a row here wins over SDL's own name.
struct key_name_def {
    s32 key;
    const char *long_name;
    const char *short_name; // null: the long name
};

// The arrow keys name themselves with the arrow glyph codes 1 (up) to 4 (right).
const key_name_def k_key_names[] = {
    {SDLK_UP, "\x01", nullptr},
    {SDLK_DOWN, "\x02", nullptr},
    {SDLK_LEFT, "\x03", nullptr},
    {SDLK_RIGHT, "\x04", nullptr},
    {SDLK_ESCAPE, "ESC", nullptr},
    {SDLK_TAB, "TAB", nullptr},
    {SDLK_RETURN, "ENTER", nullptr},
    {SDLK_SPACE, "SPACE", nullptr},
    {SDLK_BACKSPACE, "BACKSPACE", "BKSP"},
    {SDLK_DELETE, "DELETE", "DEL"},
    {SDLK_INSERT, "INSERT", "INS"},
    {SDLK_HOME, "HOME", nullptr},
    {SDLK_END, "END", nullptr},
    {SDLK_PAGEUP, "PAGE UP", "PG UP"},
    {SDLK_PAGEDOWN, "PAGE DOWN", "PG DN"},
    {SDLK_CAPSLOCK, "CAPS LOCK", "CAPS"},
    {SDLK_NUMLOCKCLEAR, "NUM LOCK", "NUMLK"},
    {SDLK_SCROLLLOCK, "SCROLL LOCK", "SCRLK"},
    {SDLK_PRINTSCREEN, "PRINT SCREEN", "PRTSC"},
    {SDLK_PAUSE, "PAUSE", nullptr},
    {SDLK_APPLICATION, "MENU", nullptr},
    {SDLK_LSHIFT, "L SHIFT", nullptr},
    {SDLK_RSHIFT, "R SHIFT", nullptr},
    {SDLK_LCTRL, "L CTRL", nullptr},
    {SDLK_RCTRL, "R CTRL", nullptr},
    {SDLK_LALT, "L ALT", nullptr},
    {SDLK_RALT, "R ALT", nullptr},
    {SDLK_LGUI, "L WIN", nullptr},
    {SDLK_RGUI, "R WIN", nullptr},
    {SDLK_KP_ENTER, "KP ENTER", "KP ENT"},
    {SDLK_KP_PLUS, "KP +", nullptr},
    {SDLK_KP_MINUS, "KP -", nullptr},
    {SDLK_KP_MULTIPLY, "KP MULTIPLY", "KP MUL"},
    {SDLK_KP_DIVIDE, "KP /", nullptr},
    {SDLK_KP_PERIOD, "KP .", nullptr},
    {SDLK_KP_EQUALS, "KP EQUALS", "KP EQ"},
    {SDLK_COMMA, "COMMA", nullptr},
    {SDLK_PERIOD, "PERIOD", nullptr},
    {SDLK_SLASH, "SLASH", nullptr},
    {SDLK_SEMICOLON, "SEMICOLON", "SEMI"},
    {SDLK_QUOTE, "QUOTE", nullptr},
    {SDLK_MINUS, "MINUS", nullptr},
    {SDLK_EQUALS, "EQUALS", nullptr},
    {SDLK_LEFTBRACKET, "L BRACKET", "L BRKT"},
    {SDLK_RIGHTBRACKET, "R BRACKET", "R BRKT"},
    {SDLK_BACKSLASH, "BACKSLASH", "BSLASH"},
    {SDLK_BACKQUOTE, "BACKQUOTE", "BQUOTE"},
};

// Names are measured in the overlay's font.
int text_width(const char *s) {
    return overlay_text_width(s, 1);
}

// The test for c comes first because strchr also finds the terminator, so a zero byte would
// otherwise count as a member of the set.
int in_set(char c, const char *set) {
    return c && std::strchr(set, c) != nullptr;
}
// Plain ASCII ranges rather than the C library's classes, so the answer does not depend on the
// locale and bytes of a multi-byte character fail.
int is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The last resort, which works for whatever key value comes in. Bit 30 is SDL's mark for a key
// code built from a scancode; clearing it leaves the short scancode number, so 0x40000123 prints
// as "KEY 291".
void key_code_name(s32 key, char *out, u32 size) {
    std::snprintf(out, size, "KEY %u", static_cast<u32>(key) & ~(u32(1) << 30));
}

// The name as the hints print it: A-Z, 0-9, '+-./ and space kept; in a key name the arrow codes
// become words and any other character makes it "KEY %u"; from a controller name it is dropped.
void printable(const char *name, int is_key, s32 key, char *out) {
    // Indexed by glyph code minus 1, so the order must match codes 1 (up) to 4 (right). The spaces
    // keep the word apart from text around it.
    static const char *const arrows[] = {" UP ", " DOWN ", " LEFT ", " RIGHT "};
    u32 n = 0;
    for (const char *p = name; *p; p++) {
        char c = *p;
        const char *add = nullptr;
        // A one-character string, so that the copy loop below serves single characters and the
        // arrow words alike.
        char one[2] = {c, 0};
        if (is_key && c >= 1 && c <= 4)
            add = arrows[c - 1];
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || in_set(c, "'+-./ "))
            add = one;
        else if (is_key) {
            // Drops what was copied so far: a key name is shown whole or replaced by its number,
            // not with holes in it.
            key_code_name(key, out, NAME_MAX + 1);
            return;
        }
        // Stops at NAME_MAX characters, which leaves room for the terminator. A null add, from a
        // dropped pad character, copies nothing.
        for (; add && *add && n < NAME_MAX; add++) out[n++] = *add;
    }
    out[n] = 0;
}

} // namespace

// Passes the largest SDL name length key_name_fit accepts, so here the pixel width is the limit
// that callers can run into.
void settings_key_display_name(s32 key, char *out, u32 size) {
    key_name_fit(key, NAME_WIDTH_MAX, SDL_NAME_MAX, out, size);
}

// Tries the sources in order: the table, ASCII letters and digits, the keypad digits, SDL's name,
// then "KEY n". The width is checked for table names that have a short form and for SDL names.
void key_name_fit(s32 key, int width, u32 sdl_max, char *out, u32 size) {
    if (!out || size == 0) return;
    // Keeps len within the local name buffer further down, whatever limit the caller passes.
    if (sdl_max > SDL_NAME_MAX) sdl_max = SDL_NAME_MAX;
    for (const key_name_def &d : k_key_names) {
        if (d.key != key) continue;
        const char *name = d.long_name;
        if (d.short_name && text_width(name) > width) name = d.short_name;
        std::snprintf(out, size, "%s", name);
        return;
    }
    // The range test must come before the narrowing cast. Keypad 1 is 0x40000059, and its low byte
    // alone is 'Y', so without the test it would be named "Y".
    if (key > 0 && key < 128 && is_alnum(static_cast<char>(key))) {
        std::snprintf(out, size, "%c", upper(static_cast<char>(key)));
        return;
    }
    // SDL numbers the keypad digits 1 to 9 in a row with 0 after the 9, so 0 needs its own test
    // below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        std::snprintf(out, size, "KP %d", static_cast<int>(key - SDLK_KP_1) + 1);
        return;
    }
    if (key == SDLK_KP_0) {
        std::snprintf(out, size, "KP 0");
        return;
    }
    const char *sdl = SDL_GetKeyName(key);
    // SDL gives an empty name for a key it cannot name; a length of 0 then leads to the numbered
    // form.
    size_t len = sdl ? std::strlen(sdl) : 0;
    // Settled before the loop, so a name too long for the buffer is not copied at all.
    int ok = len > 0 && len <= sdl_max;
    char name[SDL_NAME_MAX + 1];
    for (size_t i = 0; ok && i < len; i++) {
        // One character outside this set rejects the whole name, so for instance a key named with
        // an accented letter falls back to its number.
        ok = is_alnum(sdl[i]) || in_set(sdl[i], " !\",-./:;&'()+");
        name[i] = upper(sdl[i]);
    }
    if (ok) {
        name[len] = 0;
        // Measured after upper-casing, because the capitals are what gets drawn and their widths
        // may differ.
        ok = text_width(name) <= width;
    }
    if (ok)
        std::snprintf(out, size, "%s", name);
    else
        key_code_name(key, out, size);
}

// Chooses between the key and the pad side of a binding and returns the hint text, or null when
// the binding has neither. The text lives in a static buffer that the next call overwrites, so a
// caller that needs two names at once must copy the first.
const char *settings_binding_name(const settings_binding_view *b, int short_ok, int device,
                                  int controller_connected, int touch_on) {
    static char s_name[NAME_MAX + 1];
    if (touch_on && device == 2) return "SELECT";
    int has_key = b && b->key != 0;
    int has_pad = b && b->pad_inputs > 0;
    // The pad goes first for device 1 with a controller connected, and for device 2 while touch is
    // off.
    int pad_first = (controller_connected && device == 1) || (device == 2 && !touch_on);
    // Whichever side goes first, the other is the fallback: a binding with just a key still shows
    // it when the pad is preferred, and the reverse.
    int use_pad = pad_first ? has_pad : !has_key && has_pad;
    if (!use_pad && !has_key) return nullptr;
    // Room for two labels of 47 characters, the "+" and the terminator; longer labels are cut by
    // snprintf.
    char raw[2 * (SDL_NAME_MAX + 1) + 2];
    if (use_pad) {
        raw[0] = 0;
        int count = b->pad_inputs > 2 ? 2 : b->pad_inputs;
        for (int i = 0; i < count; i++) {
            const char *label = b->pad_long[i] ? b->pad_long[i] : "";
            // The short label is taken on request or when the long one is too wide, but only where
            // there is one.
            if ((short_ok || text_width(label) > NAME_WIDTH_MAX) && b->pad_short[i])
                label = b->pad_short[i];
            size_t used = std::strlen(raw);
            std::snprintf(raw + used, sizeof raw - used, "%s%s", i ? "+" : "", label);
        }
    } else {
        settings_key_display_name(b->key, raw, sizeof raw);
    }
    // The key code is needed just for the "KEY n" fallback, which pad names do not use, so they
    // pass 0.
    printable(raw, !use_pad, use_pad ? 0 : b->key, s_name);
    return s_name;
}
