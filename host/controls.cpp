// Controls and bindings: the controls table, the binding records, their text forms in options,
// the settings file and on screen, the pad bits of a key or a held controller binding, and the
// capture of a new binding that the INPUT page starts.
#include "host/controls.h"

#include "host/input.h"
#include "host/log.h"
#include "host/overlay.h"
#include "host/settings.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A row's position is its control number, so the order must match the CTL_ enum. The analog rows
// carry the same pad bits as the four direction rows, and COIL RUSH and MENU BACK share 0x0100.
// The last two texts of a row go through parse_key and parse_pad, so they must be spelled as a
// settings file would spell them.
const ctl_def k_ctl[CTL_COUNT] = {
    {"up", "UP", 0x1000, "Up", "dpup"},
    {"down", "DOWN", 0x2000, "Down", "dpdown"},
    {"left", "LEFT", 0x4000, "Left", "dpleft"},
    {"right", "RIGHT", 0x8000, "Right", "dpright"},
    {"analog_up", "ANALOG UP", 0x1000, "none", "lefty-"},
    {"analog_down", "ANALOG DOWN", 0x2000, "none", "lefty+"},
    {"analog_left", "ANALOG LEFT", 0x4000, "none", "leftx-"},
    {"analog_right", "ANALOG RIGHT", 0x8000, "none", "leftx+"},
    {"jump", "JUMP / MENU ACCEPT", 0x0600, "Z", "a"},
    {"coil_rush", "COIL RUSH", 0x0100, "X", "x"},
    {"menu_back", "MENU BACK", 0x0100, "C", "b"},
    {"start", "START / PAUSE", 0x0800, "Return", "start"},
    {"settings", "SETTINGS", 0, "F1", "back"},
    {"pelmora_korvix", "PELMORA/KORVIX", 0, "Tab", "lefttrigger+righttrigger"},
};

// Extras sit outside the controls table: key_bits looks at them only when no control has the key,
// and write_bindings leaves them out of the settings file.
struct extra_def {
    const char *key;
    u16 bit;
    const char *def_key;
    const char *def_pad;
};
const extra_def k_extra[EXTRA_COUNT] = {
    {"x", 0x0040, "A", "leftshoulder"},
    {"y", 0x0020, "S", "y"},
    {"z", 0x0010, "D", "rightshoulder"},
};

// The name is what pin_of_name matches and pad_text writes; the two labels are for the screen, and
// pad_shown picks the one that fits. In the labels the bytes 1 to 4 stand for up, down, left and
// right.
struct pin_def {
    const char *name;
    const char *long_label;
    const char *short_label;
};
// Inputs 1..21 are controller buttons n - 1; 22..29 the stick axes (n / 2) - 11, the odd one
// the positive direction; 30 and 31 the trigger axes 4 and 5.
const pin_def k_pin[PIN_COUNT] = {
    {"none", "-", "-"},
    {"a", "A", "A"},
    {"b", "B", "B"},
    {"x", "X", "X"},
    {"y", "Y", "Y"},
    {"back", "SELECT", "SELECT"},
    {"guide", "GUIDE", "GUIDE"},
    {"start", "START", "START"},
    {"leftstick", "L3", "L3"},
    {"rightstick", "R3", "R3"},
    {"leftshoulder", "LB", "LB"},
    {"rightshoulder", "RB", "RB"},
    {"dpup", "D-PAD \x01", "D\x01"},
    {"dpdown", "D-PAD \x02", "D\x02"},
    {"dpleft", "D-PAD \x03", "D\x03"},
    {"dpright", "D-PAD \x04", "D\x04"},
    {"misc1", "MISC", "MISC"},
    {"paddle1", "P1", "P1"},
    {"paddle2", "P2", "P2"},
    {"paddle3", "P3", "P3"},
    {"paddle4", "P4", "P4"},
    {"touchpad", "TOUCHPAD", "TOUCH"},
    {"leftx-", "L STICK \x03", "LS\x03"},
    {"leftx+", "L STICK \x04", "LS\x04"},
    {"lefty-", "L STICK \x01", "LS\x01"},
    {"lefty+", "L STICK \x02", "LS\x02"},
    {"rightx-", "R STICK \x03", "RS\x03"},
    {"rightx+", "R STICK \x04", "RS\x04"},
    {"righty-", "R STICK \x01", "RS\x01"},
    {"righty+", "R STICK \x02", "RS\x02"},
    {"lefttrigger", "LT", "LT"},
    {"righttrigger", "RT", "RT"},
};

// An axis must be strictly above this, about half of SDL's 32767. pins_held also uses it as the
// stick threshold, so a slight lean is not captured.
constexpr int TRIGGER_ON = 16000;
// Longest word parse_pad looks up, counted before a stick's sign is added; the longest name in
// k_pin, "rightshoulder", has 13 characters.
constexpr int PIN_NAME_MAX = 20;
constexpr int WAIT_SECONDS = 5;
constexpr u64 NS_PER_S = 1000000000ull;

// Bindings: live, defaults, and the copy the settings file is written from.
ctl_binding s_ctl[CTL_COUNT];
// Live bindings of x, y and z. in2 stays 0 here, as bindings_read refuses a pair for them.
ctl_binding s_extra[EXTRA_COUNT];
ctl_binding s_ctl_default[CTL_COUNT];
// Kept apart from s_ctl so that a binding from the options file or the command line works for this
// run without being saved. Only the halves marked in s_saved_keys and s_saved_pads are written
// from it.
ctl_binding s_bind_file[CTL_COUNT];
u32 s_saved_keys; // bit c: control c's key is in the settings file
u32 s_saved_pads;

// The capture of a new binding.
int s_wait;     // 0 none, 1 key, 2 controller input
// Still holds its value after the capture ends; only s_wait tells whether one is running.
int s_wait_ctl; // the control being bound
u64 s_wait_t0;
// The seconds last shown; capture_poll redraws the overlay only when this changes.
int s_wait_left;
u32 s_wait_ignore; // inputs held when it started (bit n - 1)
// The inputs taken so far in the order they were taken, 0 for a free place.
u8 s_wait_in[2];
s32 s_wait_swallow; // the key that ended the last key capture

int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
int is_alnum(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
// Compares at most n characters without regard to case. Two texts that both end before n are
// equal, and so are any two when n is 0.
int ieq_n(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return 0;
        if (!a[i]) return 1;
    }
    return 1;
}
int is_none(const char *t) {
    return SDL_strcasecmp(t, "none") == 0;
}

// SDL's name lookup gives the key of the current keyboard layout, which exists only once
// video is up; without it a name still finds its key through the scancode.
s32 key_from_name(const char *name) {
    // The layout's own answer comes first; the scancode route below serves only names this lookup
    // does not know yet.
    s32 k = SDL_GetKeyFromName(name);
    if (k != SDLK_UNKNOWN) return k;
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    // The codes of these keys are characters, not numbers derived from the scancode. Delete needs
    // its case although it lies past Caps Lock, since its code is character 127.
    switch (sc) {
    case SDL_SCANCODE_RETURN: return SDLK_RETURN;
    case SDL_SCANCODE_ESCAPE: return SDLK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return SDLK_BACKSPACE;
    case SDL_SCANCODE_TAB: return SDLK_TAB;
    case SDL_SCANCODE_SPACE: return SDLK_SPACE;
    case SDL_SCANCODE_DELETE: return SDLK_DELETE;
    default: break;
    }
    // From Caps Lock on, SDL's key code is the scancode with bit 30 set: F1, scancode 58, gives
    // 0x4000003A. Keys below that depend on the layout, so they are reported as unknown rather
    // than guessed.
    return sc >= SDL_SCANCODE_CAPSLOCK ? static_cast<s32>(SDL_SCANCODE_TO_KEYCODE(sc)) : 0;
}

// The lengths must agree, so a prefix such as "left" finds nothing. The search starts at 1, which
// makes 0 mean unknown and keeps "none" from being one half of a pair.
int pin_of_name(const char *name, size_t n) {
    for (int i = 1; i < PIN_COUNT; i++)
        if (std::strlen(k_pin[i].name) == n && ieq_n(k_pin[i].name, name, n)) return i;
    return 0;
}

// The order of a pair does not matter: 10 and 1 (leftshoulder+a) equal 1 and 10. Two empty
// bindings are equal too, so callers that look for a conflict check in1 first.
int same_pair(u8 a1, u8 a2, u8 b1, u8 b2) {
    return (a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1);
}

void log_unknown(const char *source, const char *key, const char *value) {
    v3d_log("%s: unknown %s \"%s\" (ignored)", source, key, value);
}

// Has the shape of get_cfg, so that bindings_read can run the same steps over a key-value table or
// the command line; the latter ignores the store.
typedef const char *(*lookup_fn)(const char *key, const cfg_store *store);

const char *cmdline_lookup(const char *key, const cfg_store *) {
    return cmdline_arg(key);
}

// The bindings found through a lookup (a file's last entries or the command line).
void bindings_read(lookup_fn get, const cfg_store *store, const char *source, int mark) {
    char name[48];
    for (int c = 0; c < CTL_COUNT; c++) {
        std::snprintf(name, sizeof name, "key_%s", k_ctl[c].key);
        const char *v = get(name, store);
        // Jump and coil rush also answer to key_a and key_b, but only when their own name is
        // absent. name is overwritten so that the log line below shows the option that was really
        // found.
        if (!v && (c == CTL_JUMP || c == CTL_COIL_RUSH)) {
            std::snprintf(name, sizeof name, "key_%s", c == CTL_JUMP ? "a" : "b");
            v = get(name, store);
        }
        if (v) {
            s32 k;
            // The text is parsed into a local, so an unknown key leaves the earlier binding in
            // place. "none" is valid and clears it.
            if (!parse_key(v, &k)) {
                log_unknown(source, name, v);
            } else {
                s_ctl[c].key = k;
                if (mark) {
                    // The whole binding is copied, yet only the key is marked; the controller half
                    // is not written unless its own bit is set.
                    s_bind_file[c] = s_ctl[c];
                    s_saved_keys |= 1u << c;
                }
            }
        }
        std::snprintf(name, sizeof name, "pad_%s", k_ctl[c].key);
        v = get(name, store);
        // The controller half follows the same rule, with pad_a and pad_b as the second names.
        if (!v && (c == CTL_JUMP || c == CTL_COIL_RUSH)) {
            std::snprintf(name, sizeof name, "pad_%s", c == CTL_JUMP ? "a" : "b");
            v = get(name, store);
        }
        if (v) {
            u8 a, b;
            if (!parse_pad(v, &a, &b)) {
                log_unknown(source, name, v);
            } else {
                s_ctl[c].in1 = a;
                s_ctl[c].in2 = b;
                if (mark) {
                    s_bind_file[c] = s_ctl[c];
                    s_saved_pads |= 1u << c;
                }
            }
        }
    }
    // The extras ignore mark, since the settings file never holds them.
    for (int e = 0; e < EXTRA_COUNT; e++) {
        std::snprintf(name, sizeof name, "key_%s", k_extra[e].key);
        const char *v = get(name, store);
        s32 k;
        if (v && !parse_key(v, &k))
            log_unknown(source, name, v);
        else if (v)
            s_extra[e].key = k;
        std::snprintf(name, sizeof name, "pad_%s", k_extra[e].key);
        v = get(name, store);
        u8 a, b;
        // An extra control is bound to a single input.
        if (v && (!parse_pad(v, &a, &b) || b))
            log_unknown(source, name, v);
        else if (v)
            s_extra[e].in1 = a;
    }
    // These names are looked up only to tell the user; their values change nothing.
    static const char *const retired[] = {"key_c", "pad_c", "key_l", "pad_l", "key_r", "pad_r"};
    for (const char *r : retired)
        if (get(r, store))
            v3d_log("%s: %s is no longer used (the SETTINGS overlay's INPUT page binds the "
                    "controls)",
                    source, r);
}

// Also run by bindings_reset_default, so the key names are looked up afresh then rather than taken
// from start-up.
void defaults_make(void) {
    for (int c = 0; c < CTL_COUNT; c++) {
        ctl_binding b = {};
        parse_key(k_ctl[c].def_key, &b.key);
        parse_pad(k_ctl[c].def_pad, &b.in1, &b.in2);
        s_ctl_default[c] = b;
    }
}

// The settings file's binding lines: every marked key and controller binding.
void write_bindings(FILE *f) {
    char text[64];
    for (int c = 0; c < CTL_COUNT; c++) {
        // A cleared control stays marked and is written as "key_up = none", so the clearing
        // outlasts a restart. An unmarked one gets no line and keeps following the defaults and
        // the options file.
        if (s_saved_keys & (1u << c)) {
            key_text(s_bind_file[c].key, text, sizeof text);
            std::fprintf(f, "key_%s = %s\n", k_ctl[c].key, text);
        }
        if (s_saved_pads & (1u << c)) {
            pad_text(s_bind_file[c].in1, s_bind_file[c].in2, text, sizeof text);
            std::fprintf(f, "pad_%s = %s\n", k_ctl[c].key, text);
        }
    }
}

// The SETTINGS control's binding for the name of what opens the overlay.
void settings_binding(settings_binding_view *out) {
    const ctl_binding &b = s_ctl[CTL_SETTINGS];
    out->key = b.key;
    // in2 is set only together with in1, so testing in1 first gives the count. Entry 0 of k_pin
    // supplies "-" for an unused place.
    out->pad_inputs = b.in1 ? (b.in2 ? 2 : 1) : 0;
    out->pad_long[0] = k_pin[b.in1].long_label;
    out->pad_short[0] = k_pin[b.in1].short_label;
    out->pad_long[1] = k_pin[b.in2].long_label;
    out->pad_short[1] = k_pin[b.in2].short_label;
}

// Changes the live binding and the file copy together and marks the key, even when k is 0. The
// file itself is not written here: callers make all their changes first and then call
// settings_write once.
void set_key(int c, s32 k) {
    s_ctl[c].key = k;
    s_bind_file[c].key = k;
    s_saved_keys |= 1u << c;
}
void set_pad(int c, u8 a, u8 b) {
    s_ctl[c].in1 = a;
    s_ctl[c].in2 = b;
    s_bind_file[c].in1 = a;
    s_bind_file[c].in2 = b;
    s_saved_pads |= 1u << c;
}

// Clears s_wait alone; capture_pad_done still reads s_wait_in after this call.
void capture_end(void) {
    s_wait = 0;
    input_nav_refresh();
    overlay_mark_dirty();
}

// The button events and the polls both report the same press, so an input already taken is
// skipped. A third input is ignored while two are held.
void capture_take(int n) {
    if (n < 1 || n >= PIN_COUNT || s_wait_in[0] == n || s_wait_in[1] == n) return;
    if (!s_wait_in[0])
        s_wait_in[0] = static_cast<u8>(n);
    else if (!s_wait_in[1])
        s_wait_in[1] = static_cast<u8>(n);
}

// Called with at least one input taken. A conflict means the same whole pair: "a" on one control
// and "a+b" on another may stand side by side.
void capture_pad_done(void) {
    int c = s_wait_ctl;
    capture_end();
    u8 a = s_wait_in[0], b = s_wait_in[1];
    ctl_binding old = s_ctl[c];
    // Pressing the binding the control already has ends the capture without a note or a file
    // write.
    if (old.in1 && same_pair(old.in1, old.in2, a, b)) return;
    const ctl_binding &set = s_ctl[CTL_SETTINGS];
    // With no old binding to hand over, taking this one would leave SETTINGS without a controller
    // binding, so it is refused. When there is an old binding, the loop below swaps the two
    // instead.
    if (c != CTL_SETTINGS && same_pair(set.in1, set.in2, a, b) && !old.in1) {
        overlay_note("IN USE BY SETTINGS");
        return;
    }
    // Each other control with this pair receives the old binding: with JUMP on a and COIL RUSH on
    // x, capturing x for JUMP moves COIL RUSH to a. When the old binding was empty, the other
    // control is left with none.
    for (int d = 0; d < CTL_COUNT; d++) {
        if (d == c || !s_ctl[d].in1 || !same_pair(s_ctl[d].in1, s_ctl[d].in2, a, b)) continue;
        set_pad(d, old.in1, old.in2);
        overlay_note(old.in1 ? "SWAPPED WITH %s" : "TAKEN FROM %s", k_ctl[d].label);
    }
    set_pad(c, a, b);
    settings_write();
}

} // namespace

const ctl_def *ctl_def_of(int c) {
    return c >= 0 && c < CTL_COUNT ? &k_ctl[c] : nullptr;
}
const ctl_binding *ctl_binding_of(int c) {
    return c >= 0 && c < CTL_COUNT ? &s_ctl[c] : nullptr;
}
const ctl_binding *extra_binding_of(int e) {
    return e >= 0 && e < EXTRA_COUNT ? &s_extra[e] : nullptr;
}
const ctl_binding *ctl_file_binding_of(int c) {
    return c >= 0 && c < CTL_COUNT ? &s_bind_file[c] : nullptr;
}
u32 ctl_saved_keys(void) {
    return s_saved_keys;
}
u32 ctl_saved_pads(void) {
    return s_saved_pads;
}

// Reads one or two input names joined by '+', with blanks allowed around each. The outputs are
// filled in only after the whole text has passed, so a refused text leaves both at 0.
int parse_pad(const char *text, u8 *in1, u8 *in2) {
    *in1 = 0;
    *in2 = 0;
    if (!text) return 1;
    const char *p = text;
    while (*p == ' ') p++;
    if (!*p || is_none(p)) return 1;
    // Starting at 0 leaves the second input empty for a single name. The same name twice counts
    // once: "a+a" reads as a alone.
    int got[2] = {0, 0};
    int count = 0;
    for (;;) {
        while (*p == ' ') p++;
        const char *start = p;
        while (is_alnum(static_cast<unsigned char>(*p))) p++;
        size_t n = static_cast<size_t>(p - start);
        // An empty word is refused, which covers "+a", "a+" and "a++b".
        if (n == 0 || n > PIN_NAME_MAX) return 0;
        // "leftx-" and "righty+": a stick direction takes its sign as its last character.
        int last = lower(static_cast<unsigned char>(start[n - 1]));
        // '+' is both a sign and the separator, so a stick name takes the first one for itself:
        // "leftx++a" is leftx+ with a, while "leftx+a" is refused because no separator is left
        // before the a.
        if (n >= 5 && (last == 'x' || last == 'y') &&
            (ieq_n(start, "left", 4) || ieq_n(start, "right", 5)) && (*p == '+' || *p == '-')) {
            p++;
            n++;
        }
        int pin = pin_of_name(start, n);
        // Refusing a third name here also keeps the store below within got.
        if (!pin || count == 2) return 0;
        got[count++] = pin;
        while (*p == ' ') p++;
        if (!*p) break;
        if (*p != '+') return 0;
        p++;
    }
    *in1 = static_cast<u8>(got[0]);
    *in2 = got[1] != got[0] ? static_cast<u8>(got[1]) : 0;
    return 1;
}

int parse_key(const char *text, s32 *key) {
    *key = 0;
    if (!text || !*text || is_none(text)) return 1;
    // Needs at least one character after 0x, so "0" and "0x" go to the name lookup. "0x1B" gives
    // 27, the Escape key.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2]) {
        unsigned long v = std::strtoul(text + 2, nullptr, 16);
        // Only the digits that follow count, as far as they go; a code past 32 bits is none.
        if (text[2] == '-' || text[2] == '+' || text[2] == ' ' || v > 0xFFFFFFFFul) v = 0;
        *key = static_cast<s32>(static_cast<u32>(v));
        // Code 0 means no key, so a number that comes to 0 is refused; only an empty text or
        // "none" may clear a key.
        return *key != 0;
    }
    *key = key_from_name(text);
    return *key != 0;
}

// 1 when a key name can stand as a value in the settings file: no control byte (the name of
// a code below 32 is that byte itself: a line feed would end the line), no comment mark, and
// no blank at either end (it would be trimmed away).
namespace {
int name_fits_a_line(const char *name) {
    size_t n = std::strlen(name);
    if (!n || name[0] == ' ' || name[n - 1] == ' ') return 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '#') return 0;
    }
    return 1;
}
} // namespace

void key_text(s32 key, char *out, u32 size) {
    if (key == 0) {
        std::snprintf(out, size, "none");
        return;
    }
    const char *name = SDL_GetKeyName(key);
    s32 back = 0;
    // The name is used only when parse_key turns it back into the same code. Otherwise the number
    // is written, which parse_key can read again: the '#' key becomes 0x23.
    if (name && name_fits_a_line(name) && parse_key(name, &back) && back == key)
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "0x%X", static_cast<u32>(key));
}

// An input number outside the table is never used as an index: a bad in1 gives "none", a bad in2
// is dropped.
void pad_text(u8 in1, u8 in2, char *out, u32 size) {
    if (!in1 || in1 >= PIN_COUNT)
        std::snprintf(out, size, "none");
    else if (in2 && in2 < PIN_COUNT)
        std::snprintf(out, size, "%s+%s", k_pin[in1].name, k_pin[in2].name);
    else
        std::snprintf(out, size, "%s", k_pin[in1].name);
}

const char *pin_name(int n) {
    return n > 0 && n < PIN_COUNT ? k_pin[n].name : "none";
}

void bindings_from(const cfg_store *store, const char *source, int mark) {
    if (store) bindings_read(get_cfg, store, source, mark);
}

void bindings_from_cmdline(void) {
    bindings_read(cmdline_lookup, nullptr, "command line", 0);
}

// Each source overrides the ones before it, control by control. With key_jump set to K in the
// options file, J in settings.cfg and L on the command line, L is live while the file copy keeps
// J.
void controls_startup(void) {
    defaults_make();
    for (int c = 0; c < CTL_COUNT; c++) s_ctl[c] = s_ctl_default[c];
    for (int e = 0; e < EXTRA_COUNT; e++) {
        ctl_binding b = {};
        parse_key(k_extra[e].def_key, &b.key);
        parse_pad(k_extra[e].def_pad, &b.in1, &b.in2);
        s_extra[e] = b;
    }
    // Must come before any source is read, so that the file copy starts from the defaults with
    // nothing marked.
    for (int c = 0; c < CTL_COUNT; c++) s_bind_file[c] = s_ctl[c];
    s_saved_keys = 0;
    s_saved_pads = 0;
    bindings_from(options_store(), options_file_name(), 0);
    // The only source read with mark set: what the file held is written back the next time it is
    // saved.
    if (settings_path()[0] && settings_file_store()->count > 0)
        bindings_from(settings_file_store(), "settings.cfg", 1);
    bindings_from_cmdline();
    char text[64];
    for (int c = 0; c < CTL_COUNT; c++) {
        if (s_ctl[c].key != s_ctl_default[c].key) {
            key_text(s_ctl[c].key, text, sizeof text);
            v3d_log("input: %s on the keyboard: %s", k_ctl[c].key, text);
        }
        if (s_ctl[c].in1 != s_ctl_default[c].in1 || s_ctl[c].in2 != s_ctl_default[c].in2) {
            pad_text(s_ctl[c].in1, s_ctl[c].in2, text, sizeof text);
            v3d_log("input: %s on a controller: %s", k_ctl[c].key, text);
        }
    }
    settings_set_binding_writer(write_bindings);
    settings_set_binding_source(settings_binding);
}

// Controls that share a key add their bits together. The extras count only when no control has the
// key.
u16 key_bits(s32 key) {
    if (key == 0) return 0;
    u16 bits = 0;
    int bound = 0;
    for (int c = 0; c < CTL_COUNT; c++) {
        if (s_ctl[c].key != key) continue;
        bound = 1;
        // In the game this key would give COIL RUSH's bit, so it is skipped there. bound is
        // already set, so the key does not fall through to an extra either.
        if (c == CTL_MENU_BACK && platform_in_game()) continue;
        bits |= k_ctl[c].bits;
    }
    // A bound key ends here even with no bits, as the one for SETTINGS does.
    if (bound) return bits;
    for (int e = 0; e < EXTRA_COUNT; e++)
        if (s_extra[e].key == key) bits |= k_extra[e].bit;
    return bits;
}

int pin_held(_SDL_GameController *pad, int n, int dead) {
    if (!pad || n <= 0 || n >= PIN_COUNT) return 0;
    if (n <= 21)
        return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(n - 1)) != 0;
    if (n <= 29) {
        // Halving pairs up the two directions of an axis: 22 and 23 give axis 0, 28 and 29 give
        // axis 3. An odd number tests the positive side, an even one the negative.
        int v = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(n / 2 - 11));
        return (n & 1) ? v > dead : v < -dead;
    }
    // 30 and 31 become axes 4 and 5; the dead zone passed in plays no part for triggers.
    return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(n - 26)) > TRIGGER_ON;
}

int ctl_held(int c) {
    if (c < 0 || c >= CTL_COUNT || !s_ctl[c].in1) return 0;
    int dead = input_stick_dead();
    for (int s = 0; s < INPUT_PADS; s++) {
        _SDL_GameController *pad = input_pad(s);
        if (!pad || !pin_held(pad, s_ctl[c].in1, dead)) continue;
        // Both inputs of a pair must be held on the same controller.
        if (!s_ctl[c].in2 || pin_held(pad, s_ctl[c].in2, dead)) return 1;
    }
    return 0;
}

u32 pins_held(void) {
    u32 held = 0;
    for (int s = 0; s < INPUT_PADS; s++) {
        _SDL_GameController *pad = input_pad(s);
        if (!pad) continue;
        for (int n = 1; n < PIN_COUNT; n++)
            if (pin_held(pad, n, TRIGGER_ON)) held |= 1u << (n - 1);
    }
    return held;
}

// buf must have room for KEY_SHOWN_MAX bytes, as no size is passed.
const char *key_shown(s32 key, int width, char *buf) {
    if (key == 0)
        std::snprintf(buf, KEY_SHOWN_MAX, "-");
    else
        key_name_fit(key, width, KEY_SHOWN_MAX - 1, buf, KEY_SHOWN_MAX);
    return buf;
}

const char *pad_shown(const ctl_binding *b, int width, char *buf, u32 size) {
    if (!b || !b->in1 || b->in1 >= PIN_COUNT) {
        std::snprintf(buf, size, "-");
        return buf;
    }
    const pin_def &p1 = k_pin[b->in1];
    if (!b->in2 || b->in2 >= PIN_COUNT) {
        const char *t =
            overlay_text_width(p1.long_label, 1) > width ? p1.short_label : p1.long_label;
        std::snprintf(buf, size, "%s", t);
        return buf;
    }
    const pin_def &p2 = k_pin[b->in2];
    // Tries both long labels first, then both short ones; the short form is used without being
    // measured again.
    std::snprintf(buf, size, "%s+%s", p1.long_label, p2.long_label);
    if (overlay_text_width(buf, 1) > width)
        std::snprintf(buf, size, "%s+%s", p1.short_label, p2.short_label);
    return buf;
}

const char *platform_binding(int c, int pad) {
    static char s_text[48];
    if (c < 0 || c >= CTL_COUNT) {
        std::snprintf(s_text, sizeof s_text, "none");
        return s_text;
    }
    if (pad)
        pad_text(s_ctl[c].in1, s_ctl[c].in2, s_text, sizeof s_text);
    else
        key_text(s_ctl[c].key, s_text, sizeof s_text);
    return s_text;
}

void bindings_reset_default(void) {
    defaults_make();
    for (int c = 0; c < CTL_COUNT; c++) {
        s_ctl[c] = s_ctl_default[c];
        s_bind_file[c] = s_ctl[c];
    }
    // 14 controls give 0x3FFF, every bit set. The defaults are thus written out in full, and at
    // the next start they override bindings in the options file. The extras are left as they are.
    s_saved_keys = (1u << CTL_COUNT) - 1;
    s_saved_pads = (1u << CTL_COUNT) - 1;
    settings_write();
}

// The cleared half is marked and saved as "none", so the default does not come back at the next
// start.
int binding_clear(int c, int pad) {
    if (c < 0 || c >= CTL_COUNT) return 0;
    if (pad) {
        if (!s_ctl[c].in1) return 0;
        set_pad(c, 0, 0);
    } else {
        if (!s_ctl[c].key) return 0;
        set_key(c, 0);
    }
    settings_write();
    return 1;
}

// A wrong kind or control leaves a running capture alone; a valid call replaces it and restarts
// the countdown.
void capture_start(int kind, int c, u64 now_ns) {
    if ((kind != 1 && kind != 2) || c < 0 || c >= CTL_COUNT) return;
    s_wait = kind;
    s_wait_ctl = c;
    s_wait_t0 = now_ns;
    s_wait_left = WAIT_SECONDS;
    // Without this, a button still held from choosing the row would be taken as the new binding at
    // once.
    s_wait_ignore = pins_held();
    s_wait_in[0] = 0;
    s_wait_in[1] = 0;
    overlay_mark_dirty();
}

int capture_kind(void) {
    return s_wait;
}
int capture_control(void) {
    return s_wait_ctl;
}
int capture_left(void) {
    return s_wait_left;
}

void capture_cancel(int note) {
    if (!s_wait) return;
    capture_end();
    if (note) overlay_note("NOT CHANGED");
}

void capture_key(s32 key) {
    if (s_wait != 1 || key == 0) return;
    int c = s_wait_ctl;
    capture_end();
    // Set even when the key changes nothing below, because its repeats still arrive until it is
    // released.
    s_wait_swallow = key;
    s32 old = s_ctl[c].key;
    if (old != 0 && key == old) return;
    // The same protection as in capture_pad_done: SETTINGS may swap its key, but does not lose it
    // to a control that has none to give.
    if (c != CTL_SETTINGS && key == s_ctl[CTL_SETTINGS].key && old == 0) {
        overlay_note("IN USE BY SETTINGS");
        return;
    }
    // With JUMP on Z and COIL RUSH on X, pressing X for JUMP gives COIL RUSH the Z. With no old
    // key the other control ends up with none.
    for (int d = 0; d < CTL_COUNT; d++) {
        if (d == c || s_ctl[d].key != key) continue;
        set_key(d, old);
        overlay_note(old ? "SWAPPED WITH %s" : "TAKEN FROM %s", k_ctl[d].label);
    }
    set_key(c, key);
    settings_write();
}

void capture_button(int n) {
    if (s_wait != 2 || n < 1 || n >= PIN_COUNT) return;
    // A press event proves that the button went down anew, even if no poll saw it released, so it
    // stops being ignored. Taking it here also catches a tap too short for a poll to see; the next
    // poll then finds it released and finishes.
    s_wait_ignore &= ~(1u << (n - 1));
    capture_take(n);
    overlay_mark_dirty();
}

void capture_poll(u64 now_ns) {
    if (!s_wait) return;
    // A time before the start counts as 0 seconds, since the unsigned difference would otherwise
    // wrap to a huge value and end the capture.
    u64 secs = now_ns > s_wait_t0 ? (now_ns - s_wait_t0) / NS_PER_S : 0;
    if (secs >= WAIT_SECONDS) {
        capture_cancel(1);
        return;
    }
    // Counts down in whole seconds: 4.2 seconds after the start, 1 is left.
    int left = WAIT_SECONDS - static_cast<int>(secs);
    if (left != s_wait_left) {
        s_wait_left = left;
        overlay_mark_dirty();
    }
    // A key capture needs only the countdown; its key arrives through capture_key.
    if (s_wait != 2) return;
    u32 held = pins_held();
    // An ignored input leaves the mask once it is let go, so pressing it again counts.
    s_wait_ignore &= held;
    for (int n = 1; n < PIN_COUNT; n++)
        if ((held & (1u << (n - 1))) && !(s_wait_ignore & (1u << (n - 1)))) capture_take(n);
    // The first taken input to be released ends the capture. Until then a second one can join,
    // which is how holding LB and pressing A becomes a pair.
    int released = (s_wait_in[0] && !(held & (1u << (s_wait_in[0] - 1)))) ||
                   (s_wait_in[1] && !(held & (1u << (s_wait_in[1] - 1))));
    if (released) capture_pad_done();
}

// 0 stands for nothing to swallow, so it must not match as a key.
int capture_swallowed(s32 key) {
    return key != 0 && key == s_wait_swallow;
}
void capture_key_released(s32 key) {
    if (key == s_wait_swallow) s_wait_swallow = 0;
}

// The capture's start time is left alone, since capture_start sets it before capture_poll reads
// it.
void controls_reset_for_test(void) {
    for (int c = 0; c < CTL_COUNT; c++) s_ctl[c] = s_bind_file[c] = s_ctl_default[c] = {};
    for (int e = 0; e < EXTRA_COUNT; e++) s_extra[e] = {};
    s_saved_keys = 0;
    s_saved_pads = 0;
    s_wait = 0;
    s_wait_ctl = 0;
    s_wait_left = 0;
    s_wait_ignore = 0;
    s_wait_in[0] = s_wait_in[1] = 0;
    s_wait_swallow = 0;
}
