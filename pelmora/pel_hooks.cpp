// The older look's hooks: the swap lock and the skipped steps from the version switches, the rest
// answering as the game without that look.
#include "pelmora/pel_hooks.h"

#include "game/runtime/port_calls.h"
#include "pelmora/pel.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"
#include "pelmora/pel.h"

namespace {

void answer_port_pel_act_start(void) {
    pel_act_start();
}
int answer_port_pel_behind(int cell) {
    return pel_port_behind(cell);
}
int answer_port_pel_card_wait(int answer) {
    return pel_port_card_wait(answer);
}
void answer_port_pel_dma(void) {
    pel_port_dma();
}
// The older look's endings: whether one has just run, and the escape before the final act.
int answer_port_pel_ending(void) {
    return pel_port_ending();
}
void answer_port_pel_floor_art(int kind) {
    pel_port_floor_art(kind);
}
void answer_port_pel_frame(void) {
    pel_port_frame();
}
int answer_port_pel_load_picture(int flag) {
    return pel_port_load_picture(flag);
}
void answer_port_pel_lock(int on) {
    pel_port_lock(on);
}
// The boot logos: the opening movie and the logo still.
int answer_port_pel_logos(void) {
    return pel_port_logos();
}
// The title menu.
int answer_port_pel_menu(int op, int a, int b, int c) {
    return pel_port_menu(op, a, b, c);
}
// The older look keeps no copy of the game's sprites yet.
void answer_port_pel_music(int kind, int arg) {
    pel_port_music(kind, arg);
}
void answer_port_pel_obj_sprites(u32 slot, u32 end) {
    pel_port_obj_sprites(slot, end);
}
void answer_port_pel_pal_keep(u32 address, int mask) {
    pel_port_pal_keep(address, mask);
}
void answer_port_pel_pre_finale(void) {
    pel_port_pre_finale();
}
void answer_port_pel_raise(void) {
    pel_port_raise();
}
// The front-end screens' hooks: the results sheets and the title screen.
int answer_port_pel_results(int kind, int arg) {
    return pel_port_results(kind, arg);
}
int answer_port_pel_skip(int kind) {
    return pel_port_skip(kind);
}
void answer_port_pel_sprites(void) {
    pel_port_sprites();
}
// The story before the first act of a new game.
void answer_port_pel_story(void) {
    pel_port_story();
}
// The front-end screens' hook of the game's title.
int answer_port_pel_title(int shown) {
    return pel_port_title(shown);
}

} // namespace

void pel_hooks_install(void) {
#define PORT_HOOK(ret, name, params, args)
#define PEL_HOOK(ret, name, params, args) g_port_calls.name = answer_##name;
#define APP_HOOK(ret, name, params, args)
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
}
