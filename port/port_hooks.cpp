// The port's hooks, answering as the normal game: no extended edition, no widescreen extras.
#include "port/port_hooks.h"

#include "port/port.h"
#include "port/port_local.h"
#include "port/wide_local.h"

#include "game/core/port_calls.h"
#include "host/mem.h"
#include "host/records/ring_rec.h"
#include "video/render.h"

namespace {

// The largest act time in frames (9:58.99 on the clock).
constexpr int TIME_CAP = 35939;
constexpr int MINUTE_FRAMES = 60;
constexpr int LIVES_MAX = 9;

constexpr auto answer_port_ashen_keep_sounds = homing_ashen_keep_sounds;
constexpr auto answer_port_cd_jingle = region_cd_jingle;
int answer_port_credits_roll(int end) {
    return end;
}
constexpr auto answer_port_demo_time = region_demo_time;
void answer_port_homing_frame(void) {}
constexpr auto answer_port_homing_pair = homing_pair;
constexpr auto answer_port_island_view = iw_island_view;
constexpr auto answer_port_jp_title_cheat = region_jp_title_cheat;
constexpr auto answer_port_level_loaded = region_level_loaded;
constexpr auto answer_port_menu_abandon = region_menu_abandon;
constexpr auto answer_port_menu_view = tw_menu_view;
constexpr auto answer_port_mono = region_mono;
int answer_port_pause_view(int on) {
    r_set_pause_view(on);
    return 0;
}
int answer_port_planes_refill(void) {
    return 0;
}
void answer_port_planes_shown(void) {
    r_planes_drawn();
}
constexpr auto answer_port_quor_logo = region_quor_logo;
constexpr auto answer_port_results_abort = region_results_abort;
constexpr auto answer_port_results_view = rw_results_view;
void answer_port_rp_act_clear(void) {}
void answer_port_rp_act_exit(void) {}
void answer_port_rp_act_start(int) {}
void answer_port_rp_boss_camera(int) {}
int answer_port_rp_camera_look(void) {
    return 0;
}
int answer_port_rp_challenge(void) {
    return 0;
}
void answer_port_rp_challenge_results(void) {}
int answer_port_rp_death(void) {
    return 0;
}
void answer_port_rp_ending_done(void) {}
void answer_port_rp_extra_life(void) {}
int answer_port_rp_game_over(void) {
    return 0;
}
int answer_port_rp_give_up(int) {
    return 0;
}
void answer_port_rp_level_fixups(void) {}
void answer_port_rp_level_frame(void) {}
int answer_port_rp_lives_max(void) {
    return LIVES_MAX;
}
// The act map is never wanted in the normal game; asked anyway, it plays on.
int answer_port_rp_map(void) {
    return 1;
}
int answer_port_rp_map_wanted(void) {
    return 0;
}
int answer_port_rp_minute_frames(void) {
    return MINUTE_FRAMES;
}
int answer_port_rp_par_time(void) {
    return 0;
}
void answer_port_rp_pre_player(void) {}
int answer_port_rp_restart_time(int frames) {
    return frames;
}
int answer_port_rp_resume(void) {
    return 0;
}
int answer_port_rp_resume_take(void) {
    return 0;
}
int answer_port_rp_resume_time(int frames) {
    return frames;
}
void answer_port_rp_score_cap(void) {}
// The score word as the normal game shows it: signed.
int answer_port_rp_score_shown(int score) {
    return static_cast<s16>(static_cast<u16>(score));
}
void answer_port_rp_special_stage(void) {}
void answer_port_rp_ss_emerald(void) {}
void answer_port_rp_start_point(void) {}
// The hero's super form and its after-images belong to the extended edition.
int answer_port_rp_super(void) {
    return 0;
}
void answer_port_rp_super_message(int) {}
void answer_port_rp_super_trail(void) {}
int answer_port_rp_time_bonus(int bonus) {
    return bonus;
}
int answer_port_rp_time_cap(void) {
    return TIME_CAP;
}
int answer_port_rp_time_shown(int frames) {
    return frames;
}
void answer_port_save_act_clear(void) {
    save_act_clear();
}
int answer_port_save_menu_done(void) {
    return 0;
}
int answer_port_save_menu_open(void) {
    return 0;
}
int answer_port_save_menu_page(int, int) {
    return 0;
}
int answer_port_save_menu_slide(int, int) {
    return 0;
}
void answer_port_save_special(int won) {
    save_special(won);
}
int answer_port_set_act_view(int on) {
    r_set_act_view(on);
    return 0;
}
constexpr auto answer_port_set_cd_jingle = region_set_cd_jingle;
constexpr auto answer_port_set_level_loaded = region_set_level_loaded;
int answer_port_set_logo_view(int on) {
    r_set_logo_view(on);
    return 0;
}
constexpr auto answer_port_sky_view = sw_sky_view;
constexpr auto answer_port_sound_request = region_sound_request;
constexpr auto answer_port_sound_request_start = region_sound_request_start;
int answer_port_sound_test(int, int) {
    return 0;
}
constexpr auto answer_port_start_zone = region_start_zone;
void answer_port_title_music(int) {}
int answer_port_title_music_carry(int) {
    return 0;
}
constexpr auto answer_port_title_view = tw_title_view;
int answer_port_wide_blocks(void) {
    return 0;
}

// The level objects: no widescreen margins and no extended edition, so nothing is marked,
// the keep-alive test is the plain one and no medal, crab or shadow work is done.
void answer_port_wide_art_scan(u32, int, int) {}
int answer_port_wide_cull(int rel_x, int range, u32, u32) {
    return static_cast<u16>(rel_x) > static_cast<u16>(range);
}
void answer_port_obj_done(void) {}
int answer_port_dma_reserve(void) {
    return 0;
}
void answer_port_rp_medal_scan(void) {}
int answer_port_rp_medal_init(void) {
    return 0;
}
void answer_port_rp_crab(void) {}
// The address of a zero long in the port heap, taken again when the heap was reset or the
// long written since.
u32 answer_port_rp_crab_desc(void) {
    static u32 s_zero_long;
    if (s_zero_long == 0 || s_zero_long >= mem_port_heap_next() || mem_r32(s_zero_long) != 0)
        s_zero_long = mem_port_alloc(4);
    return s_zero_long;
}
void answer_port_rp_shadow_cell(void) {}
// The extra width on each side (title card, sprite building): none without widescreen.
int answer_port_wide_extra(void) {
    return 0;
}

// The frame's sprite building: no margins, no extended edition's HUD, nothing kept for the
// frozen-copy demo.
void answer_port_demo_narrow(int) {}
void answer_port_sprites_drawn(void) {}
int answer_port_obj_margin(u32, u32) {
    return 0;
}
int answer_port_rp_hud(void) {
    return 0;
}
void answer_port_rp_hud_room(void) {}
int answer_port_rp_no_twibbo_hud(void) {
    return 0;
}
void answer_port_rp_twibbo_locate(void) {}
int answer_port_rp_twibbo_bounce(void) {
    return 0;
}
void answer_port_rp_twibbo_arrow(void) {}
void answer_port_rp_twibbo_delay(void) {}
// The sprite objects' hooks: the normal game's rules, nothing recorded for the bird locator.
int answer_port_rp_on(void) {
    return rp_on();
}
void answer_port_rp_sprobj_count(void) {}
void answer_port_rp_sprobj_record(u32, u32) {}
void answer_port_rp_sprobj_reset(void) {}
int answer_port_wide_run(void) {
    return 0;
}
// The level rings: no extra columns; a column's index byte, none outside the index.
int answer_port_ring_cols(void) {
    return 0;
}
int answer_port_ring_column(u32 address, u32 base) {
    if (address - base >= RING_COLUMNS) return 0;
    return mem_r8(address);
}
// The player's hooks: the normal game's movement, no extended-edition rules and no improved
// homing attack.
constexpr int PLAYER_TURN_RATE = 64;
void answer_port_homing_box(void) {}
void answer_port_homing_box_hit(int) {}
void answer_port_homing_landed(void) {}
void answer_port_homing_steer(void) {}
int answer_port_rp_box_no_crush(int) {
    return 0;
}
int answer_port_rp_box_step(void) {
    return 0;
}
int answer_port_rp_move_constants(void) {
    return 0;
}
void answer_port_rp_player_init(void) {}
void answer_port_rp_roll(void) {}
int answer_port_rp_shoes_slope(void) {
    return 0;
}
int answer_port_rp_turn_rate(void) {
    return PLAYER_TURN_RATE;
}
int answer_port_rp_wall_slide(void) {
    return 0;
}
// The hero's collisions and hurts: the normal game's window of 32, no shoes taking a hit, the
// full 120 invulnerable frames, no challenge run.
constexpr int STOMP_WINDOW = 32;
constexpr int HURT_RECOVER_FRAMES = 120;
int answer_port_rp_challenge_frozen(void) {
    return 0;
}
int answer_port_rp_stomp_window(void) {
    return STOMP_WINDOW;
}
int answer_port_rp_win(void) {
    return STOMP_WINDOW;
}
void answer_port_homing_bounce(int) {}
void answer_port_rp_stomp_bounce(void) {}
int answer_port_rp_time_over(void) {
    return 0;
}
int answer_port_rp_shoes_hit(void) {
    return 0;
}
void answer_port_rp_hurt_sound(void) {}
int answer_port_rp_twibbo_hit(void) {
    return 0;
}
int answer_port_rp_hurt_recover(void) {
    return HURT_RECOVER_FRAMES;
}
void answer_port_rp_shoes_hazard(void) {}
// The hero's items, shield and homing attack: every ring threshold gives its life, no
// improved homing attack.
int answer_port_homing_aim(void) {
    return 0;
}
int answer_port_homing_plus(void) {
    return 0;
}
constexpr auto answer_port_homing_sfx = homing_sfx;
int answer_port_rp_ring_life(int) {
    return 1;
}

} // namespace

void port_hooks_install(void) {
#define PORT_HOOK(ret, name, params, args) g_port_calls.name = answer_##name;
#define PEL_HOOK(ret, name, params, args)
#include "game/core/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
}

void port_hooks_reset_for_test(void) {
    region_load();
    region_sound_reset_for_test();
    homing_sound_reset_for_test();
}
