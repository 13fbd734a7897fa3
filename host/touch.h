// Touch controls: the on-screen pad, its layout, its fingers and its drawing.
#pragma once

#include "host/types.h"

// What one poll of the touch controls reports to event polling.
struct touch_report {
    u16 held;    // pad bits held now (a tap shorter than a frame counts for one poll)
    u16 pressed; // pad bits newly pressed since the last poll
    s32 landed;  // a finger landed on a control since the last poll
    s32 stick_x; // stick deflection, -32767 .. 32767 (right positive)
    s32 stick_y; // stick deflection, -32767 .. 32767 (down positive)
    s32 enable;  // the user tapped the "TOUCH CONTROLS" prompt: turn the controls on
};

// Finger actions of touch_finger and touch_mouse.
enum { TOUCH_DOWN = 0, TOUCH_MOVE = 1, TOUCH_UP = 2 };

// Places of the layout (touch_place).
enum {
    TOUCH_DPAD = 0,
    TOUCH_STICK = 1,
    TOUCH_A = 2,
    TOUCH_B = 3,
    TOUCH_C = 4,
    TOUCH_X = 5,
    TOUCH_Y = 6,
    TOUCH_Z = 7,
    TOUCH_L = 8,
    TOUCH_R = 9,
    TOUCH_START = 10,
    TOUCH_SELECT = 11,
    TOUCH_PROMPT = 12,
    TOUCH_PLACES = 13
};

// The device id the mouse's finger carries (the letters MOUSE, negated).
#define TOUCH_MOUSE_DEVICE (-0x4D4F555345LL)

// --- Layout and fingers --------------------------------------------------------------------

// Lays the controls out for a drawable of w x h pixels at dpi (below 40 or above 1200 counts
// as unknown). Nothing for a size of 0 or less or when nothing changed.
void touch_set_window(int w, int h, float dpi);
// Lays out for the drawable size, finding the DPI ("touch-dpi" option, else the display's)
// when a window event asked for it since the last layout.
void touch_layout(int w, int h);
// A window event happened: the DPI is looked up again at the next layout.
void touch_window_event(void);
// A place's centre and half sizes in pixels (each out may be null); 0 without a layout or
// for a place above 12.
int touch_place(int place, float *cx, float *cy, float *hw, float *hh);
// The layout unit in pixels (0 without a layout).
float touch_unit(void);
// A finger went down, moved or went up (TOUCH_*) at x, y pixels of the drawable; time in ms.
void touch_finger(s64 device, s64 finger, int action, float x, float y, u32 time_ms);
// The left mouse button as a finger: x, y in window coordinates (nothing while the setting
// "touch_controls" is off, without a window, or for mouse id -1, SDL's touch-made events).
void touch_mouse(u32 mouse_id, int action, int x, int y);
// Drops every finger (window hidden, minimized or out of focus): no button stays held.
void touch_release(void);
// Turns the touch controls on or off (start-up passes the setting "touch_controls").
void touch_set_enabled(int on);
// Menu mode while the SETTINGS overlay is open: L, R, START and SELECT cannot be held.
void touch_set_menu(int menu);
// Once a frame: fills out and clears the press latches; 1 when the controls' picture must be
// drawn again.
int touch_poll(u32 time_ms, touch_report *out);
// 1 when the last poll had the controls on or the prompt visible.
int touch_shown(void);
// The state the last poll reported, for drawing: controls on, menu mode, held bits, stick
// active and its offset in pixels, prompt opacity. 0 without a layout.
int touch_pic_state(int *on, int *menu, u16 *held, int *stick_active, float *sx, float *sy,
                    float *prompt);
// Forgets all touch state, as at start (for tests).
void touch_reset_for_test(void);

// --- Drawing -----------------------------------------------------------------------------

// One textured quad: four corners (top-left, top-right, bottom-right, bottom-left) of x, y in
// pixels and u, v as fractions of the atlas.
struct touch_quad {
    float v[4][4];
};

// Draws the controls over the presented picture (drawable size dw x dh); presentation calls
// it with its sprite texture bound and a top-left pixel projection.
void touch_draw(int dw, int dh);
// Paints a new atlas when one is due: the RGBA pixels (and their size), else null. The caller
// uploads them and calls touch_atlas_done.
const u8 *touch_atlas(int max_tex, int pot, u32 time_ms, int *w, int *h);
// Frees the painted pixels once uploaded (the atlas size stays).
void touch_atlas_done(void);
// The atlas texture was lost: the next draw paints a new one.
void touch_atlas_lost(void);
// The quads to draw now (at most room), with their opacity; the number written.
int touch_quads(touch_quad *out, int room, float *opacity);
// 1 when there is no atlas yet and no attempt failed (drawing will paint one).
int touch_atlas_wanted(void);
// The unit the current atlas was requested for (0 when none).
float touch_atlas_unit(void);
// A sprite's place and pixel size in the atlas; 0 without an atlas or for a number above 23.
int touch_sprite_rect(int sprite, int *x, int *y, int *w, int *h);
// The d-pad arm offset (pixels of the atlas) and the scale the atlas was painted at.
int touch_arm_offset(void);
float touch_atlas_scale(void);
// Places the sprites on shelves for an atlas of that width: the height needed, 0 when a sprite
// does not fit across.
int sprites_pack(int width);
