// Event polling and the pad word: the held keys, the controller slots, the hold-off mask, the
// input script, the device used last, the overlay's directional repeat, the hot keys and the
// L+R switch between the two versions.
#include "host/input.h"

#include "host/controls.h"
#include "host/file.h"
#include "host/log.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/touch.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Half of the 32768 full scale that platform_set_stick_threshold works with. Stick tests against
// it are strict, so a touch stick at exactly 16384 does not count.
constexpr int STICK_DEAD_DEFAULT = 16384;
// Overlay navigation uses this fixed threshold, so changing the game's dead zone leaves menu
// movement as it was.
constexpr int NAV_STICK = 16000;
// A held direction fires at once, again after 400 ms and then every 120 ms: a press at 0 ms
// repeats at about 400, 520 and 640 ms, as the polls allow.
constexpr u64 NAV_FIRST_NS = 400000000ull;
constexpr u64 NAV_NEXT_NS = 120000000ull;
constexpr u32 CURSOR_HIDE_MS = 3000;
// The overlay page on which the Y button clears an entry; on other pages Y does nothing there.
constexpr int INPUT_PAGE = 4;

// Flags the game and its modules set.
int s_in_game;
int s_rush;
int s_exit_to_title;
int s_stick_dead = STICK_DEAD_DEFAULT;

// Keys, controllers, touch.
s32 s_held[INPUT_HELD_MAX];
// Number of keys in s_held. The list holds each key once and in no lasting order, since a removal
// moves the last key into the gap.
int s_held_n;
// Pad bits per port that are withheld from the game until they are released. input_hold_now sets
// them; releases and platform_pad_buttons clear them.
u16 s_hold_off[2];
SDL_GameController *s_pads[INPUT_PADS];
touch_report s_touch;
// The device used last: -1 none yet, 0 keyboard, 1 controller, 2 touch.
int s_play_pad = -1;
u32 s_play_pins;
u32 s_nav_held;
// Earliest time of the next repeat for each direction, indexed up, down, left, right like the bits
// 1, 2, 4, 8 of s_nav_held.
u64 s_nav_next[4];
// State of these controls at the previous poll, so that controller_step acts on the press and not
// on every poll of a hold.
int s_pad_settings_held, s_pad_accept_held, s_pad_back_held;
int s_cursor_on;
u32 s_cursor_ms;
int s_swap_held, s_swaps;
int s_polled; // the first poll has run

// The input script.
struct script_pair {
    u32 frame;
    u16 bits;
};
script_pair s_script[SCRIPT_MAX];
int s_script_n;
// Set on the first attempt to load, even a failed one, so the file is not tried again at every
// read of the pad.
int s_script_loaded;

u64 (*s_now_ns)(void);
u32 (*s_frame)(void);
SDL_Window *s_test_window;

// Whole seconds and the remainder are scaled apart, because c * 1000000000 would overflow 64 bits
// after about half an hour at 10 MHz. At that rate c = 25000000 gives 2 s plus 5000000 *
// 1000000000 / 10000000, which is 2500000000 ns.
u64 real_now_ns(void) {
    static u64 freq = SDL_GetPerformanceFrequency();
    u64 c = SDL_GetPerformanceCounter();
    return c / freq * 1000000000ull + c % freq * 1000000000ull / freq;
}
u64 now_ns(void) {
    return s_now_ns ? s_now_ns() : real_now_ns();
}
SDL_Window *window(void) {
    return s_test_window ? s_test_window : present_window();
}

int key_is_overlay_key(s32 k) {
    switch (k) {
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
    case SDLK_DELETE: return 1;
    default: return 0;
    }
}

int key_is_bound(s32 k) {
    for (int c = 0; c < CTL_COUNT; c++)
        if (ctl_binding_of(c)->key == k) return 1;
    for (int e = 0; e < EXTRA_COUNT; e++)
        if (extra_binding_of(e)->key == k) return 1;
    return 0;
}

// key_down calls this for auto-repeats too, so duplicates must be refused: held_remove takes out
// one entry, and a second would leave the key stuck. A key beyond INPUT_HELD_MAX is dropped.
void held_add(s32 k) {
    for (int i = 0; i < s_held_n; i++)
        if (s_held[i] == k) return;
    if (s_held_n < INPUT_HELD_MAX) s_held[s_held_n++] = k;
}
void held_remove(s32 k) {
    for (int i = 0; i < s_held_n; i++) {
        if (s_held[i] != k) continue;
        // The last key fills the gap. The order does not matter, because pad_raw only ORs the
        // keys' bits together.
        s_held[i] = s_held[--s_held_n];
        return;
    }
}
int held_has(s32 k) {
    for (int i = 0; i < s_held_n; i++)
        if (s_held[i] == k) return 1;
    return 0;
}

// The touch controls' bits: held without SELECT, and the stick against the dead zone.
u16 touch_bits(const touch_report &t) {
    // Bit 0 is SELECT, which touch_step uses to open and close the overlay, so it must not reach
    // the game's pad word.
    u16 b = static_cast<u16>(t.held & ~1u);
    if (t.stick_x > s_stick_dead) b |= PAD_RIGHT;
    if (t.stick_x < -s_stick_dead) b |= PAD_LEFT;
    if (t.stick_y > s_stick_dead) b |= PAD_DOWN;
    if (t.stick_y < -s_stick_dead) b |= PAD_UP;
    return b;
}

// The SETTINGS key closes the overlay only when it means nothing inside it.
int settings_key_closes(s32 k) {
    // When this returns 0, key_down goes on and gives the key its meaning in the overlay. A key
    // bound to both SETTINGS and JUMP therefore selects there and does not close.
    if (key_is_overlay_key(k) || (key_bits(k) & PAD_DIRS)) return 0;
    return k != ctl_binding_of(CTL_JUMP)->key && k != ctl_binding_of(CTL_MENU_BACK)->key;
}

void overlay_close_from_poll(void) {
    overlay_set_device(0);
    platform_overlay_set(0, ~0u);
}

void fullscreen_toggle(void) {
    settings_set(SKEY_FULLSCREEN, platform_settings()->fullscreen ? 0 : 1);
}

// Keys reach the game through s_held, which pad_raw reads later; what is done here directly serves
// the overlay, a running capture and the hot keys. The tests run in order of precedence: hot keys,
// capture, the SETTINGS key, then navigation.
void key_down(const SDL_KeyboardEvent &e) {
    s32 k = e.keysym.sym;
    if (k == 0) return;
    int repeat = e.repeat != 0;
    u16 mod = e.keysym.mod;
    if (k == SDLK_ESCAPE && (mod & KMOD_SHIFT)) platform_request_quit();
    // Returns before held_add, so F11 and Alt+Enter never show up as held keys. Auto-repeats are
    // swallowed as well, otherwise holding the key would flip the mode again and again.
    if (k == SDLK_F11 || (k == SDLK_RETURN && (mod & KMOD_ALT))) {
        if (window() && !repeat) fullscreen_toggle();
        return;
    }
    held_add(k);
    int open = platform_overlay_is_open();
    // Auto-repeat is of use only for moving through an open overlay. It is dropped in the game,
    // during a capture and for a key that capture_swallowed reports.
    if (repeat && (!open || capture_kind() || capture_swallowed(k))) return;
    if (key_is_bound(k) || key_is_overlay_key(k)) s_play_pad = 0;
    s32 settings_key = ctl_binding_of(CTL_SETTINGS)->key;
    if (!open) {
        if (!repeat && k == settings_key) {
            overlay_set_device(0);
            platform_overlay_set(1, ~0u);
        }
        return;
    }
    // Kind 1 waits for a key and kind 2 for a controller button. Input from the other device
    // cancels the capture, here and in pad_button_down.
    if (capture_kind() == 1) {
        capture_key(k);
        return;
    }
    if (capture_kind() == 2) {
        overlay_set_device(0);
        capture_cancel(1);
        return;
    }
    if (!repeat && k == settings_key && settings_key_closes(k)) {
        overlay_close_from_poll();
        return;
    }
    overlay_set_device(0);
    overlay_mark_dirty();
    // An overlay key keeps its fixed meaning whatever it is bound to; any other key acts
    // through its bindings.
    int fixed = key_is_overlay_key(k);
    u16 bits = fixed ? 0 : key_bits(k);
    // Directions are tested before the empty repeat branch, so a held arrow keeps moving while a
    // held Enter, Escape or Delete acts once per press.
    if (k == SDLK_UP || (bits & PAD_UP)) {
        overlay_nav(0);
    } else if (k == SDLK_DOWN || (bits & PAD_DOWN)) {
        overlay_nav(1);
    } else if (k == SDLK_LEFT || (bits & PAD_LEFT)) {
        overlay_nav(2);
    } else if (k == SDLK_RIGHT || (bits & PAD_RIGHT)) {
        overlay_nav(3);
    } else if (repeat) {
    } else if (k == SDLK_ESCAPE) {
        overlay_back();
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE) {
        overlay_select();
    } else if (k == SDLK_BACKSPACE || k == SDLK_DELETE) {
        overlay_clear();
    } else if (k == ctl_binding_of(CTL_MENU_BACK)->key) {
        overlay_back();
    } else if (k == ctl_binding_of(CTL_JUMP)->key) {
        overlay_select();
    }
}

void key_up(const SDL_KeyboardEvent &e) {
    s32 k = e.keysym.sym;
    if (k == 0) return;
    held_remove(k);
    // Frees the key's bits at the release itself. A release and new press between two pad reads,
    // or a release while the overlay is open, would go unseen by platform_pad_buttons and leave
    // the new press withheld.
    s_hold_off[0] = static_cast<u16>(s_hold_off[0] & ~key_bits(k));
    capture_key_released(k);
}

void pad_button_down(const SDL_ControllerButtonEvent &e) {
    // Inputs are numbered from 1 because 0 in a binding means no input; SDL's button 0 thus
    // becomes 1.
    int n = e.button + 1;
    if (capture_kind() == 2) {
        capture_button(n);
        return;
    }
    if (capture_kind() == 1) {
        overlay_set_device(1);
        capture_cancel(1);
        return;
    }
    // With the overlay closed, button events do nothing here: the game gets the buttons from
    // pad_raw, which asks the controllers for their state.
    if (!platform_overlay_is_open()) return;
    if (e.button == SDL_CONTROLLER_BUTTON_B) {
        overlay_set_device(1);
        overlay_back();
    } else if (e.button == SDL_CONTROLLER_BUTTON_A) {
        overlay_set_device(1);
        overlay_select();
    } else if (e.button == SDL_CONTROLLER_BUTTON_Y && overlay_page() == INPUT_PAGE) {
        overlay_set_device(1);
        overlay_clear();
    }
}

// Lifts the hold-off from all pad bits the released button takes part in. For a two-input binding
// either half is enough, since the combination is broken once one of them is up.
void pad_button_up(const SDL_ControllerButtonEvent &e) {
    int n = e.button + 1;
    for (int s = 0; s < INPUT_PADS; s++) {
        if (!s_pads[s]) continue;
        // The event carries an instance id and not a slot, so the slot is found by comparing ids;
        // a controller that is not open here matches none.
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s_pads[s])) != e.which) continue;
        u16 bits = 0;
        int used = 0;
        for (int c = 0; c < CTL_COUNT; c++) {
            const ctl_binding *b = ctl_binding_of(c);
            if (b->in1 != n && b->in2 != n) continue;
            used = 1;
            // During a game this control gives no pad bits in pad_raw, so there is nothing of it
            // to free.
            if (c == CTL_MENU_BACK && s_in_game) continue;
            bits |= ctl_def_of(c)->bits;
        }
        // X, Y and Z count only when no control uses the same button, the same rule as in pad_raw.
        if (!used) {
            static const u16 extra_bits[EXTRA_COUNT] = {PAD_X, PAD_Y, PAD_Z};
            for (int x = 0; x < EXTRA_COUNT; x++)
                if (extra_binding_of(x)->in1 == n) bits |= extra_bits[x];
        }
        s_hold_off[0] = static_cast<u16>(s_hold_off[0] & ~bits);
    }
}

// Serves both arrival and removal. Detached controllers are closed first, so that their slots are
// free for the new ones in the same pass.
void pads_rescan(void) {
    for (int s = 0; s < INPUT_PADS; s++) {
        if (s_pads[s] && !SDL_GameControllerGetAttached(s_pads[s])) {
            SDL_GameControllerClose(s_pads[s]);
            s_pads[s] = nullptr;
        }
    }
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        if (!SDL_IsGameController(i)) continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        int open = 0, free_slot = -1;
        for (int s = 0; s < INPUT_PADS; s++) {
            if (!s_pads[s]) {
                if (free_slot < 0) free_slot = s;
                continue;
            }
            // The device index i can change as controllers come and go, but the instance id stays,
            // so it tells whether this one is already open. Without the check a rescan would open
            // it into a second slot.
            if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s_pads[s])) == id) open = 1;
        }
        // Once all INPUT_PADS slots are taken, further controllers are passed over until a later
        // rescan finds a free slot.
        if (open || free_slot < 0) continue;
        SDL_GameController *gc = SDL_GameControllerOpen(i);
        if (!gc) continue;
        s_pads[free_slot] = gc;
        const char *name = SDL_GameControllerName(gc);
        char *mapping = SDL_GameControllerMapping(gc);
        v3d_log("controller %d: %s (%s)", free_slot + 1, name ? name : "?",
                mapping ? mapping : "no mapping");
        // SDL hands the mapping string to the caller, who must free it; the name stays SDL's own.
        if (mapping) SDL_free(mapping);
    }
}

void cursor_hide(void) {
    SDL_ShowCursor(SDL_DISABLE);
    s_cursor_on = 0;
}

void finger(const SDL_TouchFingerEvent &e, int action) {
    SDL_Window *win = window();
    // SDL can report the mouse as a finger under this id. Those events are dropped because mouse()
    // already gets the same action.
    if (!win || e.touchId == SDL_MOUSE_TOUCHID) return;
    SDL_TouchDeviceType type = SDL_GetTouchDeviceType(e.touchId);
    // Indirect devices such as trackpads do not point at a place on the window, so their fingers
    // cannot press the touch controls.
    if (type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE)
        return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(win, &w, &h);
    if (w < 1 || h < 1) return;
    touch_layout(w, h);
    cursor_hide();
    // SDL gives finger positions as fractions of the window, scaled here to drawable pixels: x =
    // 0.5 on a width of 1280 becomes 640. The layout is set for the same size just before.
    touch_finger(e.touchId, e.fingerId, action, e.x * static_cast<float>(w),
                 e.y * static_cast<float>(h), SDL_GetTicks());
}

void mouse(u32 which, int action, int x, int y) {
    touch_mouse(which, action, x, y);
    // The touch controls show the cursor for a mouse that plays them; it hides again later.
    if (SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE) {
        // Each mouse event restarts the time while the cursor is visible, so it hides only after
        // the mouse has been idle.
        s_cursor_on = 1;
        s_cursor_ms = SDL_GetTicks();
    }
}

void window_event(const SDL_WindowEvent &e) {
    switch (e.event) {
#if SDL_VERSION_ATLEAST(2, 0, 18)
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: update_swap(); break;
#endif
    // A window that is hidden or loses the focus may not get the matching release events, so
    // touches are let go here.
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_FOCUS_LOST: touch_release(); break;
    default: break;
    }
    touch_window_event();
    present_mark_dirty();
}

void handle(const SDL_Event &ev) {
    switch (ev.type) {
    case SDL_QUIT: platform_request_quit(); break;
    case SDL_WINDOWEVENT: window_event(ev.window); break;
    case SDL_KEYDOWN: key_down(ev.key); break;
    case SDL_KEYUP: key_up(ev.key); break;
    case SDL_MOUSEMOTION: mouse(ev.motion.which, TOUCH_MOVE, ev.motion.x, ev.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT)
            mouse(ev.button.which, ev.type == SDL_MOUSEBUTTONDOWN ? TOUCH_DOWN : TOUCH_UP,
                  ev.button.x, ev.button.y);
        break;
    case SDL_CONTROLLERBUTTONDOWN: pad_button_down(ev.cbutton); break;
    case SDL_CONTROLLERBUTTONUP: pad_button_up(ev.cbutton); break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: pads_rescan(); break;
    case SDL_FINGERDOWN: finger(ev.tfinger, TOUCH_DOWN); break;
    case SDL_FINGERUP: finger(ev.tfinger, TOUCH_UP); break;
    case SDL_FINGERMOTION: finger(ev.tfinger, TOUCH_MOVE); break;
    default: break;
    }
}

// A controller binding acts inside the overlay through the button events when it uses one of
// these inputs, so it does not act again through its binding.
int pin_acts_in_overlay(int n, int y_too) {
    // The range tests need the four d-pad inputs, and likewise the four left-stick inputs, to have
    // consecutive numbers.
    return n == PIN_A || n == PIN_B || (y_too && n == PIN_Y) ||
           (n >= PIN_DPUP && n <= PIN_DPRIGHT) || (n >= PIN_LEFTX_NEG && n <= PIN_LEFTY_POS);
}
int binding_acts_in_overlay(int c, int y_too) {
    const ctl_binding *b = ctl_binding_of(c);
    // One such input is enough in a two-input binding, as its own event or direction already acts
    // in the overlay.
    return pin_acts_in_overlay(b->in1, y_too) || pin_acts_in_overlay(b->in2, y_too);
}

void touch_step(int capture_at_start) {
    u16 before = touch_bits(s_touch);
    if (touch_poll(SDL_GetTicks(), &s_touch)) present_mark_dirty();
    u16 now = touch_bits(s_touch);
    // before & ~now is the set of bits released in this poll. If A and B were held and only B
    // still is, the hold-off on A ends.
    s_hold_off[0] = static_cast<u16>(s_hold_off[0] & ~(before & ~now));

    if (s_cursor_on) {
        // With the touch controls off the cursor hides at once. Otherwise it waits for more than
        // 3000 ms without a mouse event and for the left button to be up; the unsigned difference
        // stays right when the tick count wraps.
        int hide = !platform_settings()->touch_controls;
        if (!hide) {
            u32 t = SDL_GetTicks();
            int left_down = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
            hide = t - s_cursor_ms > CURSOR_HIDE_MS && !left_down;
        }
        if (hide) cursor_hide();
    }

    if (s_touch.enable && !platform_settings()->touch_controls) {
        settings_set(SKEY_TOUCH_CONTROLS, 1);
        v3d_log("touch controls on (their button pressed)");
    }

    // What follows needs a newly landed touch; a finger that merely stays down neither changes the
    // last device nor acts in the overlay.
    if (!s_touch.landed) return;
    s_play_pad = 2;
    if (capture_kind()) {
        overlay_set_device(2);
        capture_cancel(1);
        return;
    }
    // If a capture was running when the poll began and has ended since, this touch must not act in
    // the overlay as well.
    if (capture_at_start) return;
    u16 pressed = s_touch.pressed;
    if (pressed & 0x0001) {
        overlay_set_device(2);
        platform_overlay_set(platform_overlay_is_open() ? 0 : 1, ~0u);
    } else if (platform_overlay_is_open()) {
        if (pressed & PAD_B) {
            overlay_set_device(2);
            overlay_back();
        } else if (pressed & (PAD_A | PAD_C)) {
            overlay_set_device(2);
            overlay_select();
        } else if ((pressed & PAD_Y) && overlay_page() == INPUT_PAGE) {
            overlay_set_device(2);
            overlay_clear();
        }
    }
}

void controller_step(int capture_at_start, u64 now) {
    u32 pins = pins_held();
    // Only an input that was not held at the last poll counts as use, so a button kept down does
    // not take the role of last device back from the keyboard.
    if (pins & ~s_play_pins) s_play_pad = 1;
    s_play_pins = pins;

    capture_poll(now);

    int held = ctl_held(CTL_SETTINGS);
    // Acts on the press alone and opens the overlay in any case. It closes it only when no input
    // of the binding already has a meaning inside, or one press would act twice.
    if (held && !s_pad_settings_held && !capture_kind()) {
        if (!platform_overlay_is_open()) {
            overlay_set_device(1);
            platform_overlay_set(1, ~0u);
        } else if (!binding_acts_in_overlay(CTL_SETTINGS, 1)) {
            overlay_set_device(1);
            platform_overlay_set(0, ~0u);
        }
    }
    s_pad_settings_held = held;

    int accept = ctl_held(CTL_JUMP);
    int back = ctl_held(CTL_MENU_BACK);
    if (platform_overlay_is_open() && !capture_at_start && !capture_kind()) {
        int y_too = overlay_page() == INPUT_PAGE;
        // Bindings whose inputs act through button events or navigation are left out, so a press
        // is not handled twice. If both controls are pressed in one poll, going back wins.
        if (back && !s_pad_back_held && !binding_acts_in_overlay(CTL_MENU_BACK, y_too)) {
            overlay_set_device(1);
            overlay_back();
        } else if (accept && !s_pad_accept_held && !binding_acts_in_overlay(CTL_JUMP, y_too)) {
            overlay_set_device(1);
            overlay_select();
        }
    }
    // Updated even while the overlay is closed, so a button already down when it opens is not
    // taken for a fresh press.
    s_pad_accept_held = accept;
    s_pad_back_held = back;
}

void nav_step(u64 now) {
    if (!platform_overlay_is_open() || capture_kind()) return;
    u32 dirs = pad_nav_bits();
    // Touch directions word the hints as touch.
    u32 touch_dirs = 0;
    if (s_touch.held & PAD_UP || s_touch.stick_y < -NAV_STICK) touch_dirs |= 1;
    if (s_touch.held & PAD_DOWN || s_touch.stick_y > NAV_STICK) touch_dirs |= 2;
    if (s_touch.held & PAD_LEFT || s_touch.stick_x < -NAV_STICK) touch_dirs |= 4;
    if (s_touch.held & PAD_RIGHT || s_touch.stick_x > NAV_STICK) touch_dirs |= 8;
    // The overlay is checked again before each direction, so if one move closes it the remaining
    // directions are not sent.
    for (int d = 0; d < 4 && platform_overlay_is_open(); d++) {
        u32 bit = 1u << d;
        if (!(dirs & bit)) continue;
        int fire = 0;
        // A new press fires at once and starts the long delay; later polls fire only when the
        // stored time has come, and then set the short one.
        if (!(s_nav_held & bit)) {
            fire = 1;
            s_nav_next[d] = now + NAV_FIRST_NS;
        } else if (now >= s_nav_next[d]) {
            fire = 1;
            s_nav_next[d] = now + NAV_NEXT_NS;
        }
        if (!fire) continue;
        overlay_set_device(touch_dirs & bit ? 2 : 1);
        overlay_nav(d);
    }
    s_nav_held = dirs;
}

void swap_step(void) {
    s32 k = ctl_binding_of(CTL_PELMORA_KORVIX)->key;
    // The switch can come from the bound key, the controller binding, or L and R together from the
    // script or touch controls. Both bits are needed in the last case; L alone does nothing.
    int held = (k != 0 && held_has(k)) || ctl_held(CTL_PELMORA_KORVIX);
    u16 lr = static_cast<u16>(script_buttons() | s_touch.held);
    held = held || (lr & (PAD_L | PAD_R)) == (PAD_L | PAD_R);
    if (held && !s_swap_held && overlay_pel_avail() && !overlay_pel_locked() &&
        !platform_overlay_is_open()) {
        // The graphics setting decides for all three: with graphics on and music off, all three
        // are turned off, so they agree afterwards.
        s32 v = platform_settings()->pelmora_graphics ? 0 : 1;
        const int keys[3] = {SKEY_PELMORA_GRAPHICS, SKEY_PELMORA_MUSIC, SKEY_PELMORA_SFX};
        const s32 values[3] = {v, v, v};
        settings_set_keys(keys, values, 3);
        s_swaps++;
        v3d_log("L+R: %s graphics, music and sound effects", v ? "Pelmora" : "Korvix");
    }
    // Recorded even when the switch was refused, so holding the buttons until the overlay closes
    // does not switch late; a new press is needed.
    s_swap_held = held;
}

int script_line_blank(const char *s) {
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return 0;
    return 1;
}

// One "frame bits" line: a decimal frame and a hexadecimal mask of at most 16 bits.
int script_parse(const char *s, u32 *frame, u16 *bits) {
    char *end;
    while (*s == ' ' || *s == '\t') s++;
    // strtoull would accept a sign and wrap a negative number round, so the first character must
    // be a digit.
    if (*s < '0' || *s > '9') return 0;
    unsigned long long f = std::strtoull(s, &end, 10);
    if (end == s || f > 0xFFFFFFFFull || (*end != ' ' && *end != '\t')) return 0;
    s = end;
    while (*s == ' ' || *s == '\t') s++;
    if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'f') || (*s >= 'A' && *s <= 'F')))
        return 0;
    // Base 16 also takes a 0x prefix: "120 0x0040" gives frame 120 and mask 0x0040, while "120
    // 1FFFF" fails the 16-bit limit. The outputs are written only once the whole line has passed.
    unsigned long long b = std::strtoull(s, &end, 16);
    if (b > 0xFFFFull || !script_line_blank(end)) return 0;
    *frame = static_cast<u32>(f);
    *bits = static_cast<u16>(b);
    return 1;
}

void script_load(void) {
    s_script_loaded = 1;
    s_script_n = 0;
    const char *path = platform_arg("input");
    if (!path) return;
    // Unlike the console, a script is read only as a regular file of at most SCRIPT_MAX lines of
    // the longest line read whole: a device or a pipe would feed the reader without end.
    file_check check;
    size_t size = 0;
    u8 *text = file_load_regular(path, SCRIPT_FILE_BYTES_MAX, &size, &check);
    if (!text) {
        char what[160];
        if (check.kind != FILE_KIND_MISSING)
            v3d_log("input: %s %s; no input script is played", path,
                    file_check_text(&check, what, sizeof what));
        return;
    }
    char line[SCRIPT_LINE_BYTES];
    int line_no = 0;
    long len;
    size_t pos = 0;
    while ((len = file_text_line(reinterpret_cast<const char *>(text), size, &pos, line,
                                 sizeof line)) >= 0) {
        line_no++;
        // Unlike the console, a NUL byte makes its own line malformed and nothing more (the
        // next line is read), and so does a line longer than the buffer.
        const size_t kept = static_cast<size_t>(len) < sizeof line ? size_t(len) : sizeof line - 1;
        // A line that did not fit has a length of at least the buffer's size. A NUL inside makes
        // strlen stop early: a line of 10 bytes with a NUL at index 4 measures 4.
        const int damaged = static_cast<size_t>(len) >= sizeof line || std::strlen(line) != kept;
        if (!damaged && script_line_blank(line)) continue;
        // Tested after the blank-line check, so empty lines at the end of a full script do not
        // bring up the message.
        if (s_script_n == SCRIPT_MAX) {
            v3d_log("input: %s: more than %d lines; the rest is ignored", path, SCRIPT_MAX);
            break;
        }
        u32 frame;
        u16 bits;
        if (damaged || !script_parse(line, &frame, &bits)) {
            v3d_log("input: %s line %d: not a frame and a mask (skipped)", path, line_no);
            continue;
        }
        // Unlike the console, a frame before an earlier line's is reported and left out: the
        // walk stops at the first larger frame, so the lines after it would never be reached.
        if (s_script_n > 0 && frame < s_script[s_script_n - 1].frame) {
            v3d_log("input: %s line %d: frame %u comes before frame %u of an earlier line "
                    "(skipped)",
                    path, line_no, frame, s_script[s_script_n - 1].frame);
            continue;
        }
        // Lines with equal frames are all kept. script_buttons takes the last one that matches, so
        // the later line wins.
        s_script[s_script_n].frame = frame;
        s_script[s_script_n].bits = bits;
        s_script_n++;
    }
    std::free(text);
}

} // namespace

// Events are drained first because the steps after them read the state they leave: touches, open
// controllers and held keys. The touch, controller and navigation steps then act on the overlay,
// and the version switch comes last.
void platform_poll_events(void) {
    if (!s_polled) {
        s_polled = 1;
        overlay_startup_option();
    }
    // Taken before the events, since one of them may end the capture; the steps below must still
    // know that this poll's input belonged to it.
    int capture_at_start = capture_kind() != 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handle(ev);
    u64 now = now_ns();
    touch_step(capture_at_start);
    controller_step(capture_at_start, now);
    nav_step(now);
    overlay_note_expire(now);
    swap_step();
}

// Merges held keys, script, touch and all open controllers into one word for port 0; other ports
// give 0. The hold-off is not applied here, which lets input_hold_now record the true state.
u16 pad_raw(u32 port) {
    if (port != 0) return 0;
    u16 raw = 0;
    for (int i = 0; i < s_held_n; i++) raw |= key_bits(s_held[i]);
    raw |= script_buttons();
    raw |= touch_bits(s_touch);
    int dead = s_stick_dead;
    static const u16 extra_bits[EXTRA_COUNT] = {PAD_X, PAD_Y, PAD_Z};
    for (int s = 0; s < INPUT_PADS; s++) {
        SDL_GameController *pad = s_pads[s];
        if (!pad) continue;
        for (int c = 0; c < CTL_COUNT; c++) {
            const ctl_binding *b = ctl_binding_of(c);
            u16 bits = ctl_def_of(c)->bits;
            if (!bits || !b->in1 || (c == CTL_MENU_BACK && s_in_game)) continue;
            // A second input of 0 means a single-input binding; otherwise both must be held.
            if (pin_held(pad, b->in1, dead) && (!b->in2 || pin_held(pad, b->in2, dead)))
                raw |= bits;
        }
        for (int e = 0; e < EXTRA_COUNT; e++) {
            u8 n = extra_binding_of(e)->in1;
            if (!n) continue;
            int used = 0;
            for (int c = 0; c < CTL_COUNT && !used; c++)
                used = ctl_binding_of(c)->in1 == n || ctl_binding_of(c)->in2 == n;
            if (!used && pin_held(pad, n, dead)) raw |= extra_bits[e];
        }
    }
    // Opposite directions can arrive together from two devices. The game is never given both: up
    // wins over down, and left over right.
    if ((raw & PAD_UP) && (raw & PAD_DOWN)) raw = static_cast<u16>(raw & ~PAD_DOWN);
    if ((raw & PAD_LEFT) && (raw & PAD_RIGHT)) raw = static_cast<u16>(raw & ~PAD_RIGHT);
    return raw;
}

u16 platform_pad_buttons(u32 port) {
    if (port >= 2) return 0;
    u16 raw = pad_raw(port);
    if (platform_overlay_is_open()) return 0;
    // The hold-off shrinks to what is still down. With 0x0300 withheld and only 0x0100 held,
    // 0x0100 stays withheld and 0 is returned; after a read with nothing held, the next press
    // passes.
    u16 hold = static_cast<u16>(s_hold_off[port] & raw);
    s_hold_off[port] = hold;
    return static_cast<u16>(raw & ~hold);
}

int platform_pad_connected(int port) {
    return port == 0;
}

// Directions for the overlay as bits 1 up, 2 down, 4 left, 8 right. They come from the d-pad, left
// stick and touch controls directly, so rebinding cannot take menu movement away.
u32 pad_nav_bits(void) {
    u32 d = 0;
    if (s_touch.held & PAD_UP) d |= 1;
    if (s_touch.held & PAD_DOWN) d |= 2;
    if (s_touch.held & PAD_LEFT) d |= 4;
    if (s_touch.held & PAD_RIGHT) d |= 8;
    if (s_touch.stick_x > NAV_STICK)
        d |= 8;
    else if (s_touch.stick_x < -NAV_STICK)
        d |= 4;
    if (s_touch.stick_y > NAV_STICK)
        d |= 2;
    else if (s_touch.stick_y < -NAV_STICK)
        d |= 1;
    for (int s = 0; s < INPUT_PADS; s++) {
        SDL_GameController *pad = s_pads[s];
        if (!pad) continue;
        if (pin_held(pad, PIN_DPUP, 0) || pin_held(pad, PIN_LEFTY_NEG, NAV_STICK)) d |= 1;
        if (pin_held(pad, PIN_DPDOWN, 0) || pin_held(pad, PIN_LEFTY_POS, NAV_STICK)) d |= 2;
        if (pin_held(pad, PIN_DPLEFT, 0) || pin_held(pad, PIN_LEFTX_NEG, NAV_STICK)) d |= 4;
        if (pin_held(pad, PIN_DPRIGHT, 0) || pin_held(pad, PIN_LEFTX_POS, NAV_STICK)) d |= 8;
    }
    return d;
}

u16 script_buttons(void) {
    if (!s_script_loaded) script_load();
    u32 frame = s_frame ? s_frame() : platform_frame_count();
    u16 bits = 0;
    // An entry holds until the next one's frame. With lines "10 0040" and "20 0000" the mask is 0
    // before frame 10, 0x0040 in frames 10 to 19 and 0 from 20 on. The early stop relies on
    // script_load keeping frames in order.
    for (int i = 0; i < s_script_n && s_script[i].frame <= frame; i++) bits = s_script[i].bits;
    return bits;
}

void platform_set_in_game(int flag) {
    int v = flag != 0;
    if (v != s_in_game) overlay_mark_dirty();
    s_in_game = v;
}
int platform_in_game(void) {
    return s_in_game;
}

int platform_set_rush(int flag) {
    s_rush = flag != 0;
    return s_rush;
}
int platform_rush(void) {
    return s_rush;
}

// Only raises a flag, which stays up until platform_exit_to_title_clear; port_title_reached looks
// at it when the title screen is up.
void platform_request_exit_to_title(void) {
    s_exit_to_title = 1;
}
int platform_exit_to_title_pending(void) {
    return s_exit_to_title;
}
void platform_exit_to_title_clear(void) {
    s_exit_to_title = 0;
}

void platform_set_stick_threshold(int percent) {
    // Turns a percentage of full scale into stick units: 25 gives 8192 and 50 gives 16384. Zero or
    // less restores the default, and the wider product keeps large values from overflowing.
    s_stick_dead = percent > 0 ? static_cast<int>(static_cast<long long>(percent) * 32768 / 100)
                               : STICK_DEAD_DEFAULT;
}
int input_stick_dead(void) {
    return s_stick_dead;
}

int platform_last_device(void) {
    return s_play_pad;
}
int platform_controller_connected(void) {
    for (SDL_GameController *p : s_pads)
        if (p) return 1;
    return 0;
}
int platform_pelmora_swaps(void) {
    return s_swaps;
}

// Null for an empty slot or one out of range. The controller stays owned by this module, which
// closes it in pads_rescan once it is detached, so the pointer should not be kept across polls.
SDL_GameController *input_pad(int slot) {
    return slot >= 0 && slot < INPUT_PADS ? s_pads[slot] : nullptr;
}

void input_nav_refresh(void) {
    s_nav_held = pad_nav_bits();
    // A direction already held waits for its release: a repeat time left from an earlier press
    // would otherwise fire it at once.
    for (int d = 0; d < 4; d++)
        if (s_nav_held & (1u << d)) s_nav_next[d] = ~u64(0);
}
// Withholds everything that is down now until it is released, so that a button still held from
// before does not act in the game.
void input_hold_now(void) {
    s_hold_off[0] = pad_raw(0);
    s_hold_off[1] = 0;
}

u64 input_now_ns(void) {
    return now_ns();
}

void input_set_clock_for_test(u64 (*fn)(void)) {
    s_now_ns = fn;
}
void input_set_frame_for_test(u32 (*frame)(void)) {
    s_frame = frame;
}
void input_set_window_for_test(SDL_Window *win) {
    s_test_window = win;
}

// Closes the open controllers and lets the script be read again at its next use. The clock, frame
// and window set for a test stay in place and must be set back to null separately.
void input_reset_for_test(void) {
    s_in_game = 0;
    s_rush = 0;
    s_exit_to_title = 0;
    s_stick_dead = STICK_DEAD_DEFAULT;
    s_held_n = 0;
    s_hold_off[0] = s_hold_off[1] = 0;
    for (SDL_GameController *&p : s_pads) {
        if (p) SDL_GameControllerClose(p);
        p = nullptr;
    }
    s_touch = {};
    s_play_pad = -1;
    s_play_pins = 0;
    s_nav_held = 0;
    for (u64 &t : s_nav_next) t = 0;
    s_pad_settings_held = s_pad_accept_held = s_pad_back_held = 0;
    s_cursor_on = 0;
    s_cursor_ms = 0;
    s_swap_held = 0;
    s_swaps = 0;
    s_polled = 0;
    s_script_n = 0;
    s_script_loaded = 0;
}
