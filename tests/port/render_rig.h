// The act view's widescreen set-up for the port's tests: the aspect, the act view on, the
// options of the command line, objects placed at chosen screen positions, and the runner's answers
// around the sprite building.
#pragma once

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/options.h"
#include "game/records/obj_slot.h"
#include "host/settings.h"
#include "port/port.h"
#include "port/port_local.h"
#include "tests/support/world_kit.h"
#include "video/bge.h"
#include "video/render.h"

#include <string>
#include <vector>

// The margins per side at 224 lines: 4:3, 16:10 and 16:9.
inline constexpr int RR_ASPECT_43 = 0, RR_ASPECT_169 = 1, RR_ASPECT_1610 = 2;
inline constexpr int RR_MARGIN_169 = 54, RR_MARGIN_1610 = 32;

// The command line "rr" + args (each "--name" or "--name=value"); the act view's option cache
// is read again.
inline void rr_args(const std::vector<std::string> &args) {
    static std::vector<std::string> text;
    static std::vector<char *> argv;
    text = {"rr"};
    text.insert(text.end(), args.begin(), args.end());
    argv.clear();
    for (std::string &s : text) argv.push_back(s.data());
    argv.push_back(nullptr);
    options_set_args(static_cast<int>(text.size()), argv.data());
}

// The aspect of the live settings, the renderer fresh.
inline void rr_aspect(int aspect) {
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = aspect;
    settings_set_live_for_test(&rec);
}

// The act view turned on through the hook at the aspect (the hooks' state fresh).
inline void rr_act(int aspect) {
    rr_aspect(aspect);
    render_reset_for_test();
    // The act's screen as the display library leaves it: 320 x 224.
    g_rlive.width = 320;
    g_rlive.height = 224;
    rport_reset_for_test();
    port_set_act_view(1);
    r_planes_drawn();
}

// Ends the act view and the test's options.
inline void rr_done(void) {
    r_set_act_view(0);
    rr_args({});
    rr_aspect(RR_ASPECT_43);
    g_port_calls.port_sprites_begin = nullptr;
    g_port_calls.port_sprites_end = nullptr;
}

// The runner's answers around the sprite building, with an upload that counts its calls.
inline int g_rr_uploads;
inline void rr_upload(u32, u32, u32, u32) {
    g_rr_uploads++;
}
inline void rr_hub(void) {
    g_port_calls.port_sprites_begin = [] { render_wide_begin(rr_upload); };
    g_port_calls.port_sprites_end = render_wide_end;
}

// Slot k of the type with its descriptor at desc, with its projected words +18 and +20 and
// attribute word (first tile) set directly.
inline u32 rr_slot(u32 k, u16 type, u32 desc, u16 sx, u16 sy, u16 attr) {
    wk_obj o;
    o.type = type;
    o.attr = attr;
    const u32 s = wk_slot(k, o);
    mem_w32(s + OBJ_SLOT_DESC, desc);
    mem_w16(s + OBJ_SLOT_SCREEN_X, sx);
    mem_w16(s + OBJ_SLOT_SCREEN_Y, sy);
    mem_w16(s + OBJ_SLOT_ATTR, attr);
    return s;
}

inline u32 rr_slot_addr(u32 k) {
    return GT_obj_slot.addr + OBJ_SLOT_SIZE * k;
}
inline u32 rr_first_x(void) {
    return rr_slot_addr(0) + OBJ_SLOT_SCREEN_X;
}
