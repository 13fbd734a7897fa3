// The menu hint: after three idle seconds on the title menus a line naming the key of the
// settings overlay slides up from the bottom of the picture, and slides away again when the
// overlay opens or the menu moves on.
#include "port/port.h"
#include "port/save_draw.h"

#include "host/overlay.h"
#include "host/settings.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int IDLE_FRAMES = 180;
constexpr int SLIDE_FULL = 20;
constexpr int SLIDE_FALL = 2;
constexpr int SLIDE_SHOWN = 3; // below this a falling hint is no longer drawn
constexpr size_t TEXT_MAX = 38;
constexpr u16 HINT_COLOUR = 0x4100;
constexpr const char *HINT_FORMAT = "PRESS '%s' FOR MORE OPTIONS";

char s_text[96];
int s_slide;  // 0 hidden .. 20 fully up
int s_idle;   // idle menu frames, up to 180
int s_glyphs; // the save page's glyphs were added to the font
const char *(*s_name)(int short_ok) = platform_settings_name;

int row(int p) {
    const int d = SLIDE_FULL - p;
    return (d * d * d * 18 + 4000) / 8000 + 206;
}

void set_text(const char *name) {
    std::snprintf(s_text, sizeof s_text, HINT_FORMAT, name);
    if (std::strlen(s_text) <= TEXT_MAX) return;
    const char *brief = s_name(1);
    std::snprintf(s_text, sizeof s_text, HINT_FORMAT, brief ? brief : name);
}

void fall(void) {
    s_idle = 0;
    s_slide = s_slide > SLIDE_FALL ? s_slide - SLIDE_FALL : 0;
}

void draw(void) {
    if (platform_settings()->pelmora_graphics != 0 || s_text[0] == 0) return;
    if (!s_glyphs) {
        save_font_glyphs();
        s_glyphs = 1;
    }
    save_text(s_text, (321 - save_text_width(s_text)) / 2, row(s_slide), HINT_COLOUR);
}

} // namespace

void menu_hint_frame(int mode) {
    if (mode == 0 || mode == 4) {
        s_text[0] = 0;
        s_slide = 0;
        s_idle = 0;
        return;
    }
    const char *name = s_name(0);
    if (name) set_text(name);
    if (mode == 1 && name && !platform_overlay_is_open()) {
        if (s_idle < IDLE_FRAMES)
            s_idle++;
        else if (s_slide < SLIDE_FULL)
            s_slide++;
        if (s_slide > 0) draw();
        return;
    }
    const int was = s_slide;
    fall();
    if (was >= SLIDE_SHOWN) draw();
}

int menu_hint_get(const char **text, int *y) {
    if (s_slide == 0 || s_text[0] == 0) return 0;
    if (text) *text = s_text;
    if (y) *y = row(s_slide);
    return 1;
}

void menu_hint_reset_for_test(const char *(*name)(int short_ok)) {
    s_text[0] = 0;
    s_slide = s_idle = s_glyphs = 0;
    s_name = name ? name : platform_settings_name;
}
