// Touch controls: the layout of the on-screen pad, the fingers on it and what it holds.
#include "host/touch.h"

#include <SDL.h>

#include <cmath>
#include <numbers>
#include <cstdlib>

#include "host/options.h"
#include "host/present.h"
#include "host/settings.h"

namespace {

// Size of the finger table. A further finger that lands while all ten slots are taken is ignored.
constexpr int FINGERS = 10;
constexpr int TARGET_NONE = -1;
// Stands for the whole group of face buttons, not a place index. The button is looked up again at
// each change, so a finger can slide from one to the next.
constexpr int TARGET_FACE = 100;
constexpr u32 PROMPT_MS = 4500;

constexpr u16 BIT_RIGHT = 0x8000, BIT_LEFT = 0x4000, BIT_DOWN = 0x2000, BIT_UP = 0x1000;

// Unit values of each place: centre x, y (from the left/top, or the right/bottom when the
// flag says so), half width, half height.
struct place_def {
    float x, y, hw, hh;
    u8 from_right, from_bottom;
};
// Indexed by the TOUCH_ place numbers, as is k_bit below, so the rows of both tables must keep the
// same order.
const place_def k_place[TOUCH_PLACES] = {
    {38, 17.5f, 13, 13, 0, 1},
    {15.5f, 38, 11, 11, 0, 1},
    {46, 13, 6.5f, 6.5f, 1, 1},
    {30, 17, 6.5f, 6.5f, 1, 1},
    {14, 23, 6.5f, 6.5f, 1, 1},
    {49, 28, 5, 5, 1, 1},
    {34.5f, 32, 5, 5, 1, 1},
    {20, 37.5f, 5, 5, 1, 1},
    {14.5f, 57.25f, 9.5f, 4.25f, 0, 1},
    {14.5f, 50.25f, 9.5f, 4.25f, 1, 1},
    {14.5f, 7.2f, 9.5f, 3.7f, 1, 0},
    {36.5f, 7.2f, 9.5f, 3.7f, 1, 0},
    {0, 9.5f, 21, 4.3f, 0, 1}, // the prompt: centred horizontally
};
// A 0 marks a place with no button of its own: the D-pad takes its bits from k_dir, the stick
// reports a position and the prompt only reacts to taps.
const u16 k_bit[TOUCH_PLACES] = {0,      0,      0x0400, 0x0100, 0x0200, 0x0040, 0x0020,
                                 0x0010, 0x0008, 0x0080, 0x0800, 0x0001, 0};
// Eight 45-degree sectors from the right, clockwise (y grows downwards).
const u16 k_dir[8] = {BIT_RIGHT, BIT_RIGHT | BIT_DOWN, BIT_DOWN, BIT_DOWN | BIT_LEFT,
                      BIT_LEFT,  BIT_LEFT | BIT_UP,    BIT_UP,   BIT_UP | BIT_RIGHT};

// A place in drawable pixels, worked out from its place_def for the current window.
struct place {
    float cx, cy, hw, hh;
};

// One touch from landing to lifting, known by device and id together, since two devices may use
// the same id.
struct finger {
    int active;
    s64 device, id;
    // Chosen once on landing and kept while the finger moves, so a stick finger that strays over a
    // button does not press it.
    int target;
    float x, y;
    // The point stick movement is measured from; set only when the target is the stick.
    float ax, ay;
};

// What the last touch_poll reported for drawing. The next poll compares against it to decide on a
// redraw.
struct picture_state {
    int on, menu;
    u16 held;
    int stick_active;
    float stick_x, stick_y;
    // Strength of the prompt: 0 hidden, 1 full, and in between while it fades.
    float prompt;
    int w, h;
    float unit;
};

int s_on;
int s_menu;
int s_lw, s_lh; // layout size; 0 = no layout yet
float s_dpi, s_unit;
place s_pl[TOUCH_PLACES];
finger s_f[FINGERS];
// s_held is what the fingers hold now. s_press and s_latch gather new presses until a poll takes
// them, so a tap that begins and ends between two polls is not lost.
u16 s_held, s_press, s_latch;
// One-shot flags for the next poll: a finger landed on a control, and the prompt was accepted.
int s_down, s_enable;
int s_prompt_on;
u32 s_prompt_t0;
picture_state s_pic;
u32 s_unit_ms;       // when the reported unit last changed
int s_dpi_stale = 1; // look the DPI up again at the next layout
float s_dpi_last;

float dist(float dx, float dy) {
    return std::sqrt(dx * dx + dy * dy);
}

// The nearest face button by distance / radius among those close enough; -1 when none.
int nearest_face(float x, float y, float *dout) {
    float m = 1.2f * s_unit;
    int best = -1;
    float best_q = 0, best_d = 0;
    for (int p = TOUCH_A; p <= TOUCH_Z; ++p) {
        float r = s_pl[p].hw;
        float d = dist(x - s_pl[p].cx, y - s_pl[p].cy);
        // The reach is 1.3 radii plus 1.2 units: for a radius of 6.5 units that is 9.65 from the
        // centre.
        if (d > 1.3f * r + m) continue;
        // Distance relative to size, so larger buttons reach further. A finger 6 units from a
        // button of radius 6.5 scores 0.92 and beats one 5 units from a button of radius 5, which
        // scores 1.0.
        float q = d / r;
        if (best < 0 || q < best_q) {
            best = p;
            best_q = q;
            best_d = d;
        }
    }
    if (dout) *dout = best_d;
    return best;
}

// The rectangle grown by 2.2 units on each side, to forgive a finger just off the edge.
int in_grown_rect(int p, float x, float y) {
    float g = 2.2f * s_unit;
    return std::fabs(x - s_pl[p].cx) <= s_pl[p].hw + g &&
           std::fabs(y - s_pl[p].cy) <= s_pl[p].hh + g;
}

u16 finger_bits(const finger &f) {
    switch (f.target) {
    case TOUCH_DPAD: {
        float dx = f.x - s_pl[0].cx, dy = f.y - s_pl[0].cy;
        // Dead zone of a fifth of the radius: close to the centre the angle would jump about with
        // tiny movements.
        if (dist(dx, dy) <= 0.2f * s_pl[0].hw) return 0;
        double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
        // Adding 8 keeps the value positive for atan2's negative angles, and the half centres each
        // sector on its direction. Straight up is -2 + 8.5 = 6.5, sector 6; straight left is 4 +
        // 8.5 = 12.5, and 12 % 8 = 4.
        int sector = static_cast<int>(std::floor(a / (std::numbers::pi / 4) + 8.5)) % 8;
        return k_dir[sector];
    }
    case TOUCH_L:
    case TOUCH_R:
    case TOUCH_START:
    // A finger that slides off lets the button go but keeps its target, so sliding back presses it
    // again.
    case TOUCH_SELECT: return in_grown_rect(f.target, f.x, f.y) ? k_bit[f.target] : 0;
    case TARGET_FACE: {
        int p = nearest_face(f.x, f.y, nullptr);
        return p >= 0 ? k_bit[p] : 0;
    }
    default: return 0;
    }
}

// Rebuilds the held bits from all fingers instead of changing single ones, so a button under two
// fingers stays down when one lifts. Call it after a change to a finger, to s_on or to a target.
void recompute(void) {
    u16 bits = 0;
    if (s_on)
        for (const finger &f : s_f)
            if (f.active) bits = static_cast<u16>(bits | finger_bits(f));
    // Bits that were not held before; a finger that merely stays on a button adds no new press.
    u16 fresh = static_cast<u16>(bits & ~s_held);
    s_press = static_cast<u16>(s_press | fresh);
    s_latch = static_cast<u16>(s_latch | fresh);
    s_held = bits;
}

// Leaves s_held as it is, so callers follow it with recompute or clear the bits themselves.
void drop_all(void) {
    for (finger &f : s_f) f.active = 0;
}

// Chooses what a finger landing at x, y holds (-1 for nothing).
int choose_target(float x, float y) {
    int cand = TARGET_NONE;
    float score = 0;
    float d;
    int face = nearest_face(x, y, &d);
    if (face >= 0) {
        cand = TARGET_FACE;
        score = std::fmax(0.0f, d - s_pl[face].hw);
    }
    for (int p = TOUCH_DPAD; p <= TOUCH_STICK; ++p) {
        float r = s_pl[p].hw;
        float dd = dist(x - s_pl[p].cx, y - s_pl[p].cy);
        if (dd > 1.2f * r) continue;
        float sc = std::fmax(0.0f, dd - r);
        if (cand == TARGET_NONE || sc < score) {
            cand = p;
            score = sc;
        }
    }
    // While the menu flag is set, L to SELECT cannot be picked.
    if (!s_menu) {
        for (int p = TOUCH_L; p <= TOUCH_SELECT; ++p) {
            if (!in_grown_rect(p, x, y)) continue;
            float ax = std::fabs(x - s_pl[p].cx), ay = std::fabs(y - s_pl[p].cy);
            float sc = std::fmax(0.0f, std::fmax(ax - s_pl[p].hw, ay - s_pl[p].hh));
            if (cand == TARGET_NONE || sc < score) {
                cand = p;
                score = sc;
            }
        }
    }
    return cand;
}

void finger_down(finger &f, s64 device, s64 id, float x, float y) {
    f.active = 1;
    f.device = device;
    f.id = id;
    f.target = choose_target(x, y);
    if (f.target == TOUCH_STICK) {
        const place &s = s_pl[TOUCH_STICK];
        // Landing in the inner 6.5/11 of the stick makes that point the rest position, so the
        // stick starts at zero. Further out the centre is the anchor: a landing 9 units to the
        // right is at once past the 7-unit limit and gives full deflection.
        if (dist(x - s.cx, y - s.cy) <= s.hw * (6.5f / 11.0f)) {
            f.ax = x;
            f.ay = y;
        } else {
            f.ax = s.cx;
            f.ay = s.cy;
        }
    }
    if (f.target != TARGET_NONE) s_down = 1;
    f.x = x;
    f.y = y;
}

// Handles taps while the pad is off. A first tap shows the prompt, and a second one on it within
// 4.5 seconds asks for the pad through s_enable. A tap elsewhere restarts the prompt's time.
void prompt_tap(s64 device, int action, float x, float y, u32 time_ms) {
    if (action != TOUCH_DOWN || device == TOUCH_MOUSE_DEVICE) return;
    // Unsigned subtraction gives the right age even when the millisecond counter wraps.
    if (s_prompt_on && time_ms - s_prompt_t0 < PROMPT_MS) {
        const place &p = s_pl[TOUCH_PROMPT];
        float g = 2.2f * s_unit;
        if (std::fabs(x - p.cx) <= p.hw + g && std::fabs(y - p.cy) <= p.hh + g) {
            s_prompt_on = 0;
            s_enable = 1;
            return;
        }
    }
    s_prompt_on = 1;
    s_prompt_t0 = time_ms;
}

// The option goes before the display's own value. 0 means unknown, including for text that is no
// finite number, and touch_set_window then sizes the pad by the window alone.
float display_dpi(void) {
    const char *opt = platform_arg("touch-dpi");
    if (opt) {
        char *end = nullptr;
        double v = std::strtod(opt, &end);
        return end != opt && std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    }
    SDL_Window *win = present_window();
    if (!win) return 0;
    int disp = SDL_GetWindowDisplayIndex(win);
    float ddpi = 0;
    if (disp < 0 || SDL_GetDisplayDPI(disp, &ddpi, nullptr, nullptr) != 0) return 0;
    return ddpi;
}

} // namespace

void touch_set_window(int w, int h, float dpi) {
    if (w <= 0 || h <= 0) return;
    if (w == s_lw && h == s_lh && dpi == s_dpi) return;
    s_lw = w;
    s_lh = h;
    s_dpi = dpi;
    // The largest unit at which 150 by 68 units still fit. A window of 1920 x 1080 gives min(12.8,
    // 15.9) = 12.8 pixels.
    float fit = std::fmin(static_cast<float>(w) / 150.0f, static_cast<float>(h) / 68.0f);
    float u;
    // The negated range also catches a NaN. Without a believable DPI the unit is three quarters of
    // the fit.
    if (!(dpi >= 40.0f && dpi <= 1200.0f)) {
        u = 0.75f * fit;
    } else {
        // Aims at 1.1 mm per unit for a like size on different screens, held between half the fit
        // and the fit. At 160 DPI that is 6.93 pixels, which with a fit of 12.8 lies above the
        // lower bound of 6.4 and is used.
        float mm = dpi / 25.4f * 1.1f;
        u = std::fmin(fit, std::fmax(mm, fit / 2.0f));
    }
    s_unit = u;
    // The window's size in units, from which places tied to the right or bottom edge are counted
    // back.
    float W = static_cast<float>(w) / u, H = static_cast<float>(h) / u;
    for (int p = 0; p < TOUCH_PLACES; ++p) {
        const place_def &d = k_place[p];
        float x = p == TOUCH_PROMPT ? W / 2 : d.from_right ? W - d.x : d.x;
        float y = d.from_bottom ? H - d.y : d.y;
        s_pl[p] = place{x * u, y * u, d.hw * u, d.hh * u};
    }
}

// Keeps the DPI between calls and asks for it again only after touch_window_event, since the
// window may then be on another display.
void touch_layout(int w, int h) {
    if (s_dpi_stale) {
        s_dpi_last = display_dpi();
        s_dpi_stale = 0;
    }
    touch_set_window(w, h, s_dpi_last);
}

void touch_window_event(void) {
    s_dpi_stale = 1;
}

// Returns 0 before the first layout or for a number out of range, leaving the outputs alone. Each
// output may be null.
int touch_place(int place_no, float *cx, float *cy, float *hw, float *hh) {
    if (s_lw <= 0 || place_no < 0 || place_no >= TOUCH_PLACES) return 0;
    const place &p = s_pl[place_no];
    if (cx) *cx = p.cx;
    if (cy) *cy = p.cy;
    if (hw) *hw = p.hw;
    if (hh) *hh = p.hh;
    return 1;
}

float touch_unit(void) {
    return s_lw > 0 ? s_unit : 0.0f;
}

// Coordinates are in the drawable pixels of the current layout; without a layout the event is
// dropped.
void touch_finger(s64 device, s64 id, int action, float x, float y, u32 time_ms) {
    if (s_lw <= 0) return;
    if (!s_on) {
        prompt_tap(device, action, x, y, time_ms);
        return;
    }
    finger *known = nullptr;
    for (finger &f : s_f)
        if (f.active && f.device == device && f.id == id) known = &f;
    switch (action) {
    case TOUCH_UP:
        if (known) known->active = 0;
        recompute();
        return;
    case TOUCH_MOVE:
        // An unknown finger may have landed while the pad was off or the table full; its movement
        // must not start a press.
        if (!known) return;
        known->x = x;
        known->y = y;
        recompute();
        return;
    case TOUCH_DOWN: {
        // A second landing with the same identity replaces the first, so a missed lift does not
        // leave a button held.
        if (known) known->active = 0;
        finger *slot = nullptr;
        for (finger &f : s_f)
            if (!f.active) {
                slot = &f;
                break;
            }
        if (!slot) {
            recompute();
            return;
        }
        finger_down(*slot, device, id, x, y);
        recompute();
        return;
    }
    default: return;
    }
}

void touch_mouse(u32 mouse_id, int action, int x, int y) {
    SDL_Window *win = present_window();
    // SDL also turns touches into mouse events under SDL_TOUCH_MOUSEID; taking those would count
    // each finger twice.
    if (!win || !platform_settings()->touch_controls || mouse_id == SDL_TOUCH_MOUSEID) return;
    if (SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE) SDL_ShowCursor(SDL_ENABLE);
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(win, &dw, &dh);
    SDL_GetWindowSize(win, &ww, &wh);
    if (dw < 1 || dh < 1 || ww < 1 || wh < 1) return;
    // Brings the layout up to date first, since the point is matched against places in drawable
    // pixels.
    touch_layout(dw, dh);
    // Mouse events come in window coordinates, which differ from pixels on scaled displays. The
    // half aims at the dot's middle: x = 100 in an 800-wide window with a 1600-wide drawable
    // becomes 201.
    float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(dw) / static_cast<float>(ww);
    float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(dh) / static_cast<float>(wh);
    touch_finger(TOUCH_MOUSE_DEVICE, 0, action, fx, fy, SDL_GetTicks());
}

// Lifts all fingers. Presses already gathered stay and are still reported by the next poll.
void touch_release(void) {
    drop_all();
    recompute();
}

void touch_set_enabled(int on) {
    on = on ? 1 : 0;
    // Setting the same state again must not drop fingers that are down.
    if (on == s_on) return;
    s_on = on;
    s_prompt_on = 0;
    drop_all();
    recompute();
    // Cleared after the switch so that presses from the old state do not show up in the next
    // report.
    s_down = 0;
    s_press = 0;
    s_latch = 0;
}

void touch_set_menu(int menu) {
    menu = menu ? 1 : 0;
    if (menu == s_menu) return;
    s_menu = menu;
    // These fingers stay active without a target, so leaving the menu does not press the button
    // again until they land anew.
    for (finger &f : s_f)
        if (f.active && f.target >= TOUCH_L && f.target <= TOUCH_SELECT) f.target = TARGET_NONE;
    recompute();
}

// Takes what has gathered since the last poll and returns 1 when the picture needs redrawing. The
// one-shot values are cleared even when out is null, so there should be a single caller per frame.
int touch_poll(u32 time_ms, touch_report *out) {
    picture_state now = {};
    now.on = s_on;
    now.menu = s_menu;
    now.w = s_lw;
    now.h = s_lh;
    now.unit = s_lw > 0 ? s_unit : 0.0f;
    touch_report r = {};
    for (const finger &f : s_f) {
        if (!f.active || f.target != TOUCH_STICK) continue;
        float dx = f.x - f.ax, dy = f.y - f.ay;
        float lim = 7.0f * s_unit;
        float len = dist(dx, dy);
        // Scaled back to a circle of 7 units, which keeps the direction: 14 units to the right
        // becomes 7 and reports 32767.
        if (len > lim && len > 0) {
            dx = dx * lim / len;
            dy = dy * lim / len;
        }
        now.stick_active = 1;
        now.stick_x = dx;
        now.stick_y = dy;
        r.stick_x = static_cast<s32>(std::trunc(dx * 32767.0f / lim));
        r.stick_y = static_cast<s32>(std::trunc(dy * 32767.0f / lim));
        // Float rounding may land just past the limit, so the results are clamped.
        if (r.stick_x > 32767) r.stick_x = 32767;
        if (r.stick_x < -32767) r.stick_x = -32767;
        if (r.stick_y > 32767) r.stick_y = 32767;
        if (r.stick_y < -32767) r.stick_y = -32767;
        // Only the first stick finger in the table counts.
        break;
    }
    // The latch adds presses already lifted, so a quick tap is seen as held for one poll.
    r.held = static_cast<u16>(s_held | s_latch);
    r.pressed = s_press;
    r.landed = s_down;
    r.enable = s_enable;
    s_down = 0;
    s_press = 0;
    s_latch = 0;
    s_enable = 0;
    if (out) *out = r;
    // Taken from the report, so a quick tap also lights its button for one picture.
    now.held = r.held;

    float prompt = 0;
    if (s_prompt_on) {
        u32 age = time_ms - s_prompt_t0;
        if (s_on || age >= PROMPT_MS) {
            s_prompt_on = 0;
        } else if (age > PROMPT_MS - 500) {
            // Fades out over the last 500 ms: at an age of 4250 the strength is 250 / 500 = 0.5.
            prompt = static_cast<float>(PROMPT_MS - age) / 500.0f;
        } else {
            prompt = 1;
        }
    }
    now.prompt = prompt;

    if (now.unit != s_pic.unit) s_unit_ms = time_ms;
    int redraw = 0;
    if (now.on != s_pic.on || now.menu != s_pic.menu || now.held != s_pic.held ||
        now.stick_active != s_pic.stick_active || now.stick_x != s_pic.stick_x ||
        now.stick_y != s_pic.stick_y || now.prompt != s_pic.prompt) {
        redraw = 1;
    } else if (now.on || now.prompt > 0) {
        if (now.w != s_pic.w || now.h != s_pic.h || now.unit != s_pic.unit)
            redraw = 1;
        else if (touch_atlas_wanted())
            redraw = 1;
        else if (now.unit != touch_atlas_unit() && time_ms - s_unit_ms > 149)
            redraw = 1;
    }
    // Stored after the comparisons above, which need the previous picture.
    s_pic = now;
    return redraw;
}

int touch_shown(void) {
    return s_pic.on || s_pic.prompt > 0;
}

// Gives the state of the last poll, not of the fingers right now, so a drawing matches what was
// reported. The result is 0 while there is no layout; null outputs are skipped.
int touch_pic_state(int *on, int *menu, u16 *held, int *stick_active, float *sx, float *sy,
                    float *prompt) {
    if (on) *on = s_pic.on;
    if (menu) *menu = s_pic.menu;
    if (held) *held = s_pic.held;
    if (stick_active) *stick_active = s_pic.stick_active;
    if (sx) *sx = s_pic.stick_x;
    if (sy) *sy = s_pic.stick_y;
    if (prompt) *prompt = s_pic.prompt;
    return s_lw > 0;
}

void touch_reset_for_test(void) {
    s_on = 0;
    s_menu = 0;
    // With no layout size the stale places in s_pl are not used until touch_set_window fills them
    // again.
    s_lw = s_lh = 0;
    s_dpi = s_unit = 0;
    drop_all();
    s_held = s_press = s_latch = 0;
    s_down = s_enable = 0;
    s_prompt_on = 0;
    s_prompt_t0 = 0;
    s_pic = picture_state{};
    s_unit_ms = 0;
    s_dpi_stale = 1;
    s_dpi_last = 0;
    touch_atlas_lost();
}
